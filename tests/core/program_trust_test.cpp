/*
 * Tests the rule that decides whether a program file may be installed, and the log line written
 * when it may not. Each table row pairs a finding about the installed host executable with one
 * about the new file; both are built by hand, so no file is opened and no signature is verified
 * here. The verdict of JudgeProgramFile goes straight into FormatProgramRefusal, so a row checks
 * the reason, which of the two files it concerns and the exact text.
 */
#include "update/program_trust.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorq {
namespace {

const std::vector<uint8_t> kOurKey{0x30, 0x82, 0x01, 0x22, 1, 2, 3};
// Differs from kOurKey in the last byte only, so a comparison that stops early would accept it.
const std::vector<uint8_t> kOtherKey{0x30, 0x82, 0x01, 0x22, 1, 2, 4};
// All seven bytes of kOurKey and one more: the lengths must be compared too, not just the common
// start.
const std::vector<uint8_t> kLongerKey{0x30, 0x82, 0x01, 0x22, 1, 2, 3, 0};

// The finding only views the key's bytes, so the vector must outlive it. The keys above live as
// long as the program; the temporary in Signed({}) leaves a view of length zero.
SignerFinding Signed(const std::vector<uint8_t>& key) {
  return SignerFinding{true, 0, ByteView(key.data(), key.size())};
}
SignerFinding Refused(uint32_t result) {
  return SignerFinding{true, result, {}};
}
// Here the number is a system error, not a trust result, which is why the expected lines print it
// in decimal as "error 32" and not in hexadecimal.
SignerFinding NotOpened(uint32_t error) {
  return SignerFinding{false, error, {}};
}

constexpr uint32_t kBadDigest = 0x80096010;      // TRUST_E_BAD_DIGEST
constexpr uint32_t kUntrustedRoot = 0x800B0109;  // CERT_E_UNTRUSTEDROOT

TEST(JudgeProgramFile, OnlyASoundSignatureWithTheHostsKeyIsOurs) {
  const struct {
    const char* name;
    SignerFinding host, file;
    ProgramRefusal refusal;
    bool aboutHost;
    const wchar_t* line;  // null: nothing to log
  } cases[] = {
      {"our signer", Signed(kOurKey), Signed(kOurKey), ProgramRefusal::kNone, false, nullptr},
      {"another signer", Signed(kOurKey), Signed(kOtherKey), ProgramRefusal::kOtherSigner, false,
       L"u\\new.exe not installed: signed by another publisher"},
      {"a key that only starts like ours", Signed(kOurKey), Signed(kLongerKey),
       ProgramRefusal::kOtherSigner, false,
       L"u\\new.exe not installed: signed by another publisher"},
      {"no signature", Signed(kOurKey), Refused(kTrustNoSignature), ProgramRefusal::kUnsigned,
       false, L"u\\new.exe not installed: unsigned (0x800B0100)"},
      {"not a signable file", Signed(kOurKey), Refused(kTrustSubjectUnknown),
       ProgramRefusal::kUnsigned, false, L"u\\new.exe not installed: unsigned (0x800B0003)"},
      {"altered after signing", Signed(kOurKey), Refused(kBadDigest), ProgramRefusal::kBadSignature,
       false, L"u\\new.exe not installed: bad signature (0x80096010)"},
      {"untrusted chain", Signed(kOurKey), Refused(kUntrustedRoot), ProgramRefusal::kBadSignature,
       false, L"u\\new.exe not installed: bad signature (0x800B0109)"},
      {"accepted without a key", Signed(kOurKey), Signed({}), ProgramRefusal::kBadSignature, false,
       L"u\\new.exe not installed: bad signature"},
      {"file cannot be held", Signed(kOurKey), NotOpened(32), ProgramRefusal::kUnreadable, false,
       L"u\\new.exe not installed: cannot be opened (error 32)"},
      // Without our own key nothing is ours, not even a file signed soundly.
      {"host unsigned", Refused(kTrustNoSignature), Signed(kOurKey), ProgramRefusal::kUnsigned,
       true,
       L"u\\new.exe not installed: installed host executable p\\host.exe unsigned (0x800B0100)"},
      {"host altered", Refused(kBadDigest), Signed(kOurKey), ProgramRefusal::kBadSignature, true,
       L"u\\new.exe not installed: installed host executable p\\host.exe bad signature "
       L"(0x80096010)"},
      {"host missing", NotOpened(2), Signed(kOurKey), ProgramRefusal::kUnreadable, true,
       L"u\\new.exe not installed: installed host executable p\\host.exe cannot be opened (error "
       L"2)"},
      {"both unsigned: the host is named", Refused(kTrustNoSignature), Refused(kTrustNoSignature),
       ProgramRefusal::kUnsigned, true,
       L"u\\new.exe not installed: installed host executable p\\host.exe unsigned (0x800B0100)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramVerdict v = JudgeProgramFile(c.host, c.file);
    EXPECT_EQ(v.refusal, c.refusal);
    EXPECT_EQ(v.host, c.aboutHost);
    wchar_t line[200];
    const bool logged = FormatProgramRefusal(v, L"u\\new.exe", L"p\\host.exe", line, 200);
    // An accepted file yields false and no text. The assertion ends the test on a mismatch, before
    // the next line could read a buffer that was never filled.
    ASSERT_EQ(logged, c.line != nullptr);
    if (c.line) EXPECT_EQ(std::wstring(line), c.line);
  }
}

TEST(FormatProgramRefusal, ALineThatDoesNotFitIsNotWritten) {
  const ProgramVerdict v = JudgeProgramFile(Signed(kOurKey), Signed(kOtherKey));
  // The full line needs 52 characters and a terminator, so 20 cannot hold it. False therefore has
  // two meanings: nothing to log, or no room.
  wchar_t line[20];
  EXPECT_FALSE(FormatProgramRefusal(v, L"u\\new.exe", L"p\\host.exe", line, 20));
}

}  // namespace
}  // namespace vorq
