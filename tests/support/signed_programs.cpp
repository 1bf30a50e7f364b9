#include "support/signed_programs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/byte_view.h"

namespace vorq::test {

Bytes SignedProgram(const std::wstring& signer, const std::wstring& name) {
  Bytes b = ReadFileBytes(ProgramFolder() + L"\\testdata\\programs\\" + signer + L"\\" + name);
  EXPECT_FALSE(b.empty()) << "missing program " << Narrow(signer + L"\\" + name);
  return b;
}

Bytes Tampered(Bytes program) {
  // The attribute certificate table, where the signature lies, is the fifth
  // data directory of the PE32+ optional header; everything before it is
  // covered by the signature.
  uint32_t certificates = 0;
  if (program.size() >= 0x40) {
    const uint32_t pe = LoadLeU32(&program[0x3C]);
    const uint64_t entry = uint64_t{pe} + 24 + 112 + 4 * 8;
    if (entry + 4 <= program.size()) certificates = LoadLeU32(&program[entry]);
  }
  EXPECT_TRUE(certificates > 0x1000 && certificates < program.size()) << "not a signed program";
  if (certificates > 0 && certificates < program.size()) program[certificates / 2] ^= 0x01;
  return program;
}

std::wstring HostName() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(p.rfind(L'\\') + 1);
}

}  // namespace vorq::test
