#!/bin/sh
# A signed component list and the files it names, for the component update
# tests: the list is written by vorqpack (run under Wine), its bare MD5
# digest signed with the test key by the openssl command line, and once more
# with a key made here. One more signed list names a file that a package
# patches, taken from a bsdiff case, in the packed form of the stand-in engine
# library ("KPCK", then every byte exclusive-or 0x5A) for an engine. The test key is copied beside them for
# the lists that the tests sign while they run.
# Usage: make_component_lists.sh OPENSSL TEST_KEY OUTDIR RUNNER VORQPACK BSDIFF_CASE
set -e
O=$1
K=$2
mkdir -p "$3/engine"
cd "$3"
yes 'engine core bytes' | head -c 5000 > core.bin
printf 'component settings\r\nlevel=2\r\n' > data.txt
"$4" "$5" complist list.lst core.bin data.txt -gone.dat > /dev/null
"$O" dgst -md5 -binary list.lst > list.md5
cp "$K" test_key.pem
"$O" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out stranger.pem 2>/dev/null
"$O" pkeyutl -sign -inkey "$K" -pkeyopt rsa_padding_mode:pkcs1 -in list.md5 -out list.sig
"$O" pkeyutl -sign -inkey stranger.pem -pkeyopt rsa_padding_mode:pkcs1 -in list.md5 -out stranger.sig
{ printf KPCK; perl -0777 -pe '$_ ^= chr(0x5A) x length' "$6/new.bin"; } > engine/table.bin
"$4" "$5" complist engine.lst core.bin data.txt engine/table.bin -gone.dat > /dev/null
"$O" dgst -md5 -binary engine.lst > engine.md5
"$O" pkeyutl -sign -inkey "$K" -pkeyopt rsa_padding_mode:pkcs1 -in engine.md5 -out engine.sig
