#!/bin/sh
# Signature fixtures, made with the openssl command line on the build host.
# Usage: make_signatures.sh OPENSSL TEST_KEY OUTDIR
set -e
O=$1
K=$2
mkdir -p "$3"
cd "$3"
yes 'component list bytes' | head -c 3000 > list.bin
yes 'another file' | head -c 700 > other.bin
"$O" dgst -md5 -binary list.bin > list.md5
"$O" dgst -md5 -binary other.bin > other.md5
"$O" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out stranger.pem 2>/dev/null
# The bare 16-byte digest, PKCS #1 v1.5 block type 1.
"$O" pkeyutl -sign -inkey "$K" -pkeyopt rsa_padding_mode:pkcs1 -in other.md5 -out other_file.sig
"$O" pkeyutl -sign -inkey stranger.pem -pkeyopt rsa_padding_mode:pkcs1 -in list.md5 -out other_key.sig
# The digest wrapped in a DigestInfo: a payload longer than the digest.
"$O" pkeyutl -sign -inkey "$K" -pkeyopt digest:md5 -in list.md5 -out digest_info.sig
"$O" pkeyutl -sign -inkey "$K" -pkeyopt rsa_padding_mode:pkcs1 -in list.md5 -out list.sig
