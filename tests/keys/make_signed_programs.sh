#!/bin/sh
# Program files for the safeguard tests: the test program and library, padded
# by vorqpack (run under Wine) with a tag byte and, for the host executable,
# its build marker, then signed by osslsigncode with certificates that the
# openssl command line makes here: "ours", the product's publisher, and
# "other", another publisher. unsigned/ holds the files as padded, ours/ and
# other/ the same files signed by each.
# Usage: make_signed_programs.sh OPENSSL OSSLSIGNCODE OUTDIR RUNNER VORQPACK PROGRAM LIBRARY
set -e
O=$1
S=$2
RUNNER=$4
VORQPACK=$5
mkdir -p "$3/unsigned" "$3/ours" "$3/other"
cp "$6" "$3/program.exe"
cp "$7" "$3/library.dll"
cd "$3"
for who in ours other; do
  "$O" req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Test publisher $who" \
    -addext extendedKeyUsage=codeSigning -keyout $who.key -out $who.crt 2>/dev/null
done
exe=$(stat -c %s program.exe)
dll=$(stat -c %s library.dll)
# pad NAME IMAGE SIZE MARKER TAG
pad() { "$RUNNER" "$VORQPACK" program "unsigned/$1" "$2" "$3" "$4" "$5" > /dev/null; }
# Marked and unmarked builds reach past the marked build's marker.
pad host_marked.exe program.exe 588619 marked N
pad host_unmarked.exe program.exe 588619 none O
# Shorter than either marker's place.
pad host_small_old.exe program.exe $((exe + 64)) none O
pad host_small_new.exe program.exe $((exe + 64)) none N
pad scanner4.exe program.exe $((exe + 64)) none 4
pad scanner5.exe program.exe $((exe + 64)) none 5
pad incupdt.dll library.dll $((dll + 64)) none L
for f in unsigned/*; do
  for who in ours other; do
    rm -f "$who/${f#unsigned/}"
    "$S" sign -certs $who.crt -key $who.key -in "$f" -out "$who/${f#unsigned/}" > /dev/null
  done
done
touch stamp
