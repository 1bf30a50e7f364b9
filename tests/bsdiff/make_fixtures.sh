#!/bin/sh
# Builds the binary-patch fixtures into $1: for every case an old and a new
# file, the patch that bsdiff makes between them and the file that bspatch
# makes from the old file and the patch. The contents are pseudo-random but
# fixed, so every build makes the same files.
set -eu
out=$1
bsdiff=$2
bspatch=$3
rm -rf "$out"
mkdir -p "$out"

# rand SEED COUNT: COUNT fixed pseudo-random bytes.
rand() {
  openssl enc -aes-128-ctr -nosalt -K "$(printf '%032x' "$1")" -iv 0 -in /dev/zero 2>/dev/null |
    head -c "$2"
}

make_case() {
  d="$out/$1"
  mkdir -p "$d"
  cat > "$d/old.bin"
}

# The same file: nothing but add runs of zero differences.
rand 1 200000 | make_case identical
cp "$out/identical/old.bin" "$out/identical/new.bin"

# A binary file with a block replaced and a tail appended.
rand 2 300000 | make_case edited
{ head -c 100000 "$out/edited/old.bin"; rand 3 5000; tail -c +120001 "$out/edited/old.bin"; rand 4 1000; } \
  > "$out/edited/new.bin"

# Text with scattered changes: add runs whose differences are not zero.
seq 1 100000 | make_case text
seq 1 100000 | sed -e 's/^\(.*\)3\(.\)$/\1Z\2/' -e '/99$/d' -e 's/^5000$/five thousand/' \
  > "$out/text/new.bin"

# Almost all new bytes, more than one bzip2 block of them in the extra stream.
rand 5 1000 | make_case grown
rand 6 1200000 > "$out/grown/new.bin"

# A slice of the old file: the first seek moves far forward.
rand 7 500000 | make_case shrunk
head -c 300000 "$out/shrunk/old.bin" | tail -c 100000 > "$out/shrunk/new.bin"

# The halves swapped: seeks backwards.
rand 8 262144 | make_case swapped
{ tail -c 131072 "$out/swapped/old.bin"; head -c 131072 "$out/swapped/old.bin"; } \
  > "$out/swapped/new.bin"

# Next to nothing to start from (bsdiff cannot start from an empty file).
printf 'x' | make_case from_one_byte
rand 9 3000 > "$out/from_one_byte/new.bin"

for d in "$out"/*/; do
  "$bsdiff" "$d/old.bin" "$d/new.bin" "$d/patch.bin"
  "$bspatch" "$d/old.bin" "$d/bspatch.bin" "$d/patch.bin"
  cmp "$d/new.bin" "$d/bspatch.bin"
done
touch "$out/stamp"
