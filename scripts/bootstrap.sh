#!/usr/bin/env bash
# Installs everything the build and the tests need and builds the static
# MinGW-w64 dependencies (OpenSSL libcrypto, libbz2) once into a cache folder
# outside the checkout. Safe to run again: with everything in place it only
# checks and exits.
set -euo pipefail

PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64 wine64 googletest
  libssl-dev libbz2-dev bsdiff openssl dpkg-dev xz-utils perl make
  clang-format gnuplot-nox llvm osslsigncode clang-14 libclang-rt-14-dev lld)

CACHE_ROOT="${VORQ_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorqupdt-deps}"
mkdir -p "$CACHE_ROOT"

log() { printf '[bootstrap] %s\n' "$*" >&2; }

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  log "installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

# The cache records which versions it holds; when the recorded build is there,
# nothing is fetched or rebuilt.
CURRENT="$CACHE_ROOT/current"
if [[ -f $CURRENT ]]; then
  prefix=$(cat "$CURRENT")
  if [[ -f $prefix/lib/libcrypto.a && -f $prefix/lib/libbz2.a && -f $prefix/include/openssl/evp.h ]]; then
    log "dependencies present in $prefix"
    exit 0
  fi
fi

# A private apt configuration that knows only the deb-src line of the base
# suite, taken from the system's own sources; the system's apt state is never
# changed.
archive_uri() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk '
      /^[[:space:]]*$/ { if (uri != "" && suites ~ /(^| )bookworm( |$)/) { print uri; exit } uri=""; suites="" }
      /^URIs:/ { uri=$2 }
      /^Suites:/ { $1=""; suites=$0 " " }
      END { if (uri != "" && suites ~ /(^| )bookworm( |$)/) print uri }
    ' "$f" | head -n1
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    awk '$1 == "deb" && $3 == "bookworm" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$f"
  done
}
URI=$(archive_uri | head -n1)
[[ -n $URI ]] || { log "no bookworm archive found in the apt sources"; exit 1; }

WORK=$(mktemp -d "$CACHE_ROOT/work.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/lists/partial" "$WORK/src"
echo "deb-src $URI bookworm main" > "$WORK/sources.list"
APT_OPTS=(-o "Dir::Etc::SourceList=$WORK/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$WORK/lists" -o Debug::NoLocking=1)
log "reading source index from $URI"
apt-get "${APT_OPTS[@]}" update -q >&2
(cd "$WORK/src" && apt-get "${APT_OPTS[@]}" source --download-only openssl bzip2 >&2)

ssl_tar=$(ls "$WORK"/src/openssl_*.orig.tar.* | head -n1)
bz_tar=$(ls "$WORK"/src/bzip2_*.orig.tar.* | head -n1)
ssl_ver=$(basename "$ssl_tar" | sed -E 's/^openssl_([^.]+\.[^.]+\.[^.]+)\.orig.*/\1/')
bz_ver=$(basename "$bz_tar" | sed -E 's/^bzip2_([^.]+\.[^.]+\.[^.]+)\.orig.*/\1/')
prefix="$CACHE_ROOT/openssl-$ssl_ver-bzip2-$bz_ver"

if [[ ! -f $prefix/lib/libcrypto.a ]]; then
  log "building OpenSSL $ssl_ver for MinGW-w64"
  mkdir -p "$WORK/ssl" "$prefix/lib" "$prefix/include"
  tar -xf "$ssl_tar" -C "$WORK/ssl" --strip-components=1
  (cd "$WORK/ssl" &&
    ./Configure mingw64 no-shared no-tests no-engine no-module no-legacy no-dso \
      no-async no-comp no-ui-console --cross-compile-prefix=x86_64-w64-mingw32- >&2 &&
    make -j"$(nproc)" build_libs >&2)
  cp "$WORK/ssl/libcrypto.a" "$prefix/lib/"
  cp -r "$WORK/ssl/include/openssl" "$prefix/include/"
fi
if [[ ! -f $prefix/lib/libbz2.a ]]; then
  log "building bzip2 $bz_ver for MinGW-w64"
  mkdir -p "$WORK/bz"
  tar -xf "$bz_tar" -C "$WORK/bz" --strip-components=1
  (cd "$WORK/bz" &&
    for f in blocksort huffman crctable randtable compress decompress bzlib; do
      x86_64-w64-mingw32-gcc-posix -O2 -D_FILE_OFFSET_BITS=64 -c "$f.c" -o "$f.o"
    done &&
    x86_64-w64-mingw32-ar rcs libbz2.a ./*.o)
  cp "$WORK/bz/libbz2.a" "$prefix/lib/"
  cp "$WORK/bz/bzlib.h" "$prefix/include/"
fi
echo "$prefix" > "$CURRENT"
log "dependencies built into $prefix"
