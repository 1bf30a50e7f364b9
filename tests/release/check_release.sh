#!/bin/sh
# What a host's developer receives, checked as they would use it: the install
# tree holds exactly the release's files; the example host, compiled as C and
# as C++ against the installed include/ and lib/ only (the C build against the
# MinGW import library, the C++ build against the MSVC one), merges the
# sample that the installed vorqpack lays out, under Wine; the MSVC import
# library lists the ten exports at the .def's ordinals; the shipped programs
# carry no debug information but a link to the separate file that has it; and
# vorqhost --version shows the project's version for itself and the DLL.
#
# The MSVC side, as far as this machine can: the header compiles for the MSVC
# target as C++, and a host compiled for that target and linked by lld-link
# (MSVC's linker interface) against vorqupdt.lib, with no C runtime, merges
# the sample too.
#
#   check_release.sh BUILD_DIR SOURCE_DIR VERSION CC CXX OBJDUMP CLANG LLD_LINK DLLTOOL
set -eu
BUILD=$1 SRC=$2 VERSION=$3 CC=$4 CXX=$5 OBJDUMP=$6 CLANG=$7 LLD_LINK=$8 DLLTOOL=$9
RUN=$BUILD/wine-run.sh
WORK=$BUILD/release-check
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

rm -rf "$WORK"
mkdir -p "$WORK"
P=$WORK/prefix
cmake --install "$BUILD" --prefix "$P" >/dev/null

# The tree, file for file.
(cd "$P" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$WORK/tree.txt"
LC_ALL=C sort >"$WORK/expected-tree.txt" <<EOF
bin/vorqhost.exe
bin/vorqpack.exe
bin/vorqupdt.dll
debug/vorqhost.exe.debug
debug/vorqpack.exe.debug
debug/vorqupdt.dll.debug
include/vorqupdt.h
lib/libvorqupdt.dll.a
lib/vorqupdt.lib
share/doc/vorqupdt/README.md
share/doc/vorqupdt/examples/merge_host.c
share/doc/vorqupdt/formats.md
share/doc/vorqupdt/host-guide.md
EOF
diff -u "$WORK/expected-tree.txt" "$WORK/tree.txt" || fail "the install tree is not the release's"

# The example host, from the installed copy, against the installed files only.
FLAGS="-Wall -Wextra -Werror -pedantic -municode -static -I$P/include"
mkdir -p "$WORK/c" "$WORK/cxx"
"$CC" -std=c99 $FLAGS "$P/share/doc/vorqupdt/examples/merge_host.c" -o "$WORK/c/merge_host.exe" \
  -L"$P/lib" -lvorqupdt || fail "the example host does not build as C"
"$CXX" -x c++ -std=c++17 $FLAGS "$P/share/doc/vorqupdt/examples/merge_host.c" -x none \
  "$P/lib/vorqupdt.lib" -o "$WORK/cxx/merge_host.exe" || fail "the example host does not build as C++"

# For the MSVC target: the header alone as C++, then the runtime-free host.
MSVC="--target=x86_64-pc-windows-msvc -ffreestanding -Wall -Wextra -Werror -pedantic -I$P/include"
"$CLANG" $MSVC -x c++ -std=c++17 -fsyntax-only "$P/include/vorqupdt.h" ||
  fail "the header does not compile as C++ for the MSVC target"
mkdir -p "$WORK/msvc"
printf 'LIBRARY kernel32.dll\nEXPORTS\n  GetCommandLineW\n  ExitProcess\n' >"$WORK/msvc/kernel32.def"
"$DLLTOOL" -m i386:x86-64 -d "$WORK/msvc/kernel32.def" -l "$WORK/msvc/kernel32.lib"
"$CLANG" $MSVC -x c -std=c99 -O0 -c "$SRC/tests/release/msvc_host.c" -o "$WORK/msvc/msvc_host.obj" ||
  fail "the MSVC host does not compile"
"$LLD_LINK" /nologo /entry:start /subsystem:console /nodefaultlib /out:"$WORK/msvc/merge_host.exe" \
  "$WORK/msvc/msvc_host.obj" "$P/lib/vorqupdt.lib" "$WORK/msvc/kernel32.lib" ||
  fail "lld-link does not link the MSVC host against vorqupdt.lib"

for lang in c cxx msvc; do
  cp "$P/bin/vorqupdt.dll" "$WORK/$lang/"
  S=$WORK/$lang/sample
  "$RUN" "$P/bin/vorqpack.exe" sample "$(winpath "$S")" >/dev/null || fail "vorqpack sample"
  rc=0
  if [ "$lang" = msvc ]; then
    # It prints nothing (no C runtime); its exit code is the status.
    "$RUN" "$WORK/$lang/merge_host.exe" "$(winpath "$S")" || rc=$?
    [ "$rc" -eq 0 ] || fail "the msvc host's merge failed: exit code $rc"
  else
    "$RUN" "$WORK/$lang/merge_host.exe" "$(winpath "$S/product")" "$(winpath "$S/download")" \
      "$(winpath "$S/update")" >"$WORK/$lang/out.txt" || rc=$?
    out=$(tr -d '\r' <"$WORK/$lang/out.txt")
    [ "$rc" -eq 0 ] || fail "the $lang host's merge failed: $out"
    echo "$out" | grep -qx 'status: 0 (no error)' || fail "the $lang host printed: $out"
  fi
  compared=0
  for f in "$S"/expected/*; do
    cmp -s "$f" "$S/update/$(basename "$f")" || fail "$lang host: update/$(basename "$f") is not the expected file"
    compared=$((compared + 1))
  done
  [ "$compared" -gt 0 ] || fail "the sample has no expected files"
  echo "$lang host merged the sample: $compared files as expected"
done

# The MSVC import library: each export imported by name with the .def's
# ordinal as its hint (objdump shows the hint/name entry of every member).
sed -n 's/^ *\([A-Za-z][A-Za-z0-9_]*\) *@\([0-9][0-9]*\).*/\2 \1/p' "$SRC/src/update/vorqupdt.def" |
  sort -n >"$WORK/def-ordinals.txt"
"$OBJDUMP" -s -j '.idata$6' "$P/lib/vorqupdt.lib" | awk '
  /^Contents of section/ { if (hex != "") emit(); hex = ""; next }
  /^ [0-9a-f][0-9a-f][0-9a-f][0-9a-f] / { h = substr($0, 7, 35); gsub(/ /, "", h); hex = hex h }
  END { if (hex != "") emit() }
  function byte(at) { return index("0123456789abcdef", substr(hex, at, 1)) * 16 - 16 + \
                             index("0123456789abcdef", substr(hex, at + 1, 1)) - 1 }
  function emit(   hint, name, i, c) {
    hint = byte(1) + 256 * byte(3)
    name = ""
    for (i = 5; i < length(hex); i += 2) {
      c = byte(i); if (c == 0) break
      name = name sprintf("%c", c)
    }
    if (name !~ /\.dll$/) print hint, name
    hex = ""
  }' | sort -n >"$WORK/lib-ordinals.txt"
diff -u "$WORK/def-ordinals.txt" "$WORK/lib-ordinals.txt" || fail "vorqupdt.lib does not list the exports at their ordinals"
[ "$(wc -l <"$WORK/lib-ordinals.txt")" -eq 10 ] || fail "vorqupdt.lib does not list ten exports"

# Debug information: none in the shipped programs, all of it in debug/.
for f in vorqupdt.dll vorqhost.exe vorqpack.exe; do
  sections=$("$OBJDUMP" -h "$P/bin/$f")
  echo "$sections" | grep -q '\.debug_info' && fail "bin/$f still carries debug information"
  echo "$sections" | grep -q '\.gnu_debuglink' || fail "bin/$f has no debug link"
  "$OBJDUMP" -s -j .gnu_debuglink "$P/bin/$f" | grep -q "$(printf '%s' "$f.debug" | cut -c1-12)" ||
    fail "bin/$f does not link to $f.debug"
  "$OBJDUMP" -h "$P/debug/$f.debug" | grep -q '\.debug_info' || fail "debug/$f.debug has no debug information"
done

# One version everywhere.
v=$("$RUN" "$P/bin/vorqhost.exe" --version | tr -d '\r')
[ "$v" = "vorqhost $VERSION
vorqupdt.dll $VERSION.0" ] || fail "vorqhost --version printed: $v"
echo "release check passed"
