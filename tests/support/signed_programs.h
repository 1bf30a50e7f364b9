#pragma once

// The program files that the build padded and signed for the safeguards
// (testdata/programs): each under "ours" (signed by the product's publisher),
// "other" (signed by another publisher) and "unsigned".
//
//   host_marked.exe    588,619 bytes before signing, the marked-build marker
//                      at its place, tag 'N'
//   host_unmarked.exe  as long, no marker, tag 'O'
//   host_small_old.exe, host_small_new.exe
//                      shorter than either marker's place, tags 'O' and 'N'
//   scanner4.exe, scanner5.exe, incupdt.dll
//                      tags '4', '5' and 'L'

#include <string>

#include "support/test_support.h"

namespace vorq::test {

Bytes SignedProgram(const std::wstring& signer, const std::wstring& name);

// A copy with one byte changed halfway through what the signature covers,
// as a file altered after it was signed.
Bytes Tampered(Bytes program);

// The file name of the running test program, which the safeguards take for
// the host executable's name.
std::wstring HostName();

}  // namespace vorq::test
