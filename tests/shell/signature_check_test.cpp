// The signature of a component list in its update index, with signatures
// made by the openssl command line at build time (tests/keys).

#include "component/signature_check.h"

#include <gtest/gtest.h>

#include <string>

#include "catalogue/update_index.h"
#include "component/signing_key.h"
#include "component_list_pack.h"
#include "platform/file.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::Bytes;
using test::TempDir;

// A missing or empty fixture marks the test failed but still returns, since this is an expectation
// and not an assertion. The check matters for the refusal cases: an empty fixture used as a bad
// signature would be refused anyway, and its case would pass for the wrong reason.
Bytes Fixture(const wchar_t* name) {
  Bytes b = test::ReadFileBytes(test::ProgramFolder() + L"\\testdata\\signature\\" + name);
  EXPECT_FALSE(b.empty()) << test::Narrow(name);
  return b;
}

// Gives each test its own folder with the intact list already in it, while the index is written
// anew by Check. A test that changes or removes the list has to do so after the cases that need it
// intact.
class SignatureCheck : public ::testing::Test {
 protected:
  TempDir dir;
  std::wstring index = dir / L"00000007_index.dat";
  std::wstring list = dir / L"00000007_compns.lst";

  void SetUp() override { test::WriteFileBytes(list, Fixture(L"list.bin")); }

  static pack::ComponentSectionSpec Plan(const Bytes& signature) {
    pack::ComponentSectionSpec plan;
    plan.componentVersion = 3;
    plan.descriptorParts = {7, 0};
    plan.patchBases = {1, 2};
    plan.signature = signature;
    return plan;
  }
  bool Check(const Bytes& indexBytes) {
    test::WriteFileBytes(index, indexBytes);
    // Starts at 99 so that the call has to overwrite it. Status comes back 0 for a refusal as well
    // as for an acceptance, so the return value alone tells the two apart.
    unsigned status = 99;
    bool ok = VerifyComponentListSignature(index.c_str(), list.c_str(), &status);
    EXPECT_EQ(status, 0u);
    return ok;
  }
  bool Check(const pack::ComponentSectionSpec& plan) {
    pack::UpdateIndexSpec frame;
    frame.entryCount = 2;
    return Check(pack::BuildComponentIndex(frame, plan));
  }
};

TEST_F(SignatureCheck, AcceptsOnlyTheMakersSignatureOfThisList) {
  Bytes good = Fixture(L"list.sig");
  ASSERT_EQ(good.size(), 256u);
  EXPECT_TRUE(Check(Plan(good)));
  // Emptying both lists shortens what stands before the signature, so the check has to work out
  // its position and cannot rely on a fixed one.
  pack::ComponentSectionSpec noDescriptors = Plan(good);
  noDescriptors.descriptorParts = {};
  noDescriptors.patchBases = {};
  EXPECT_TRUE(Check(noDescriptors));

  struct Case {
    const char* what;
    Bytes signature;
  } refused[] = {
      {"another key", Fixture(L"other_key.sig")},
      {"digest of another file", Fixture(L"other_file.sig")},
      {"payload wrapped in a DigestInfo", Fixture(L"digest_info.sig")},
      {"one bit changed",
       [&] {
         Bytes b = good;
         // Flips a single bit and keeps the size at 256, so a length check cannot be what refuses
         // it.
         b[100] ^= 0x04;
         return b;
       }()},
      {"empty", {}},
      {"longer than the key",
       [&] {
         Bytes b = good;
         b.push_back(0);
         return b;
       }()},
  };
  for (const Case& c : refused) EXPECT_FALSE(Check(Plan(c.signature))) << c.what;

  // The list changed by one byte after signing.
  Bytes changed = Fixture(L"list.bin");
  // Needs a list of at least 1,235 bytes. The signature stays the good one, so only the digest of
  // the list differs.
  changed[1234] ^= 1;
  test::WriteFileBytes(list, changed);
  EXPECT_FALSE(Check(Plan(good)));
  platform::RemoveFile(list.c_str());
  EXPECT_FALSE(Check(Plan(good)));
}

TEST_F(SignatureCheck, RefusesDamagedIndexes) {
  Bytes good = Fixture(L"list.sig");
  pack::UpdateIndexSpec frame;
  frame.entryCount = 2;
  Bytes whole = pack::BuildComponentIndex(frame, Plan(good));
  size_t record = pack::ComponentRecordOffset(2);
  // Stores at the start of the record the checksum of everything from record + 4 to the end. A
  // shortened index then carries a matching checksum, and its refusal has to come from the bounds
  // checks.
  auto resum = [&](Bytes b) {
    pack::SetU32(b, record, TailBlockCrc32(ByteView(b.data() + record + 4, b.size() - record - 4)));
    return b;
  };
  Bytes wrongChecksum = whole;
  pack::SetU32(wrongChecksum, record, pack::GetU32(whole, record) ^ 1);
  EXPECT_FALSE(Check(wrongChecksum));
  // Ends before the signature block, inside its head, inside the signature.
  for (size_t cut : {size_t{256 + 12}, size_t{256 + 5}, size_t{1}})
    EXPECT_FALSE(Check(resum(Bytes(whole.begin(), whole.end() - cut)))) << cut;
  // S larger than the bytes left.
  pack::ComponentSectionSpec longer = Plan(good);
  // The signature still has 256 bytes at the end of the index, so a stated length of 257 asks for
  // one more than is left.
  longer.signatureLength = 257;
  EXPECT_FALSE(Check(longer));
  EXPECT_TRUE(Check(whole));
  platform::RemoveFile(index.c_str());
  unsigned status = 99;
  EXPECT_FALSE(VerifyComponentListSignature(index.c_str(), list.c_str(), &status));
  EXPECT_EQ(status, 0u);
}

TEST(RsaRecoverSignedData, RecoversTheBareDigest) {
  Bytes signature = Fixture(L"list.sig");
  Bytes digest = Fixture(L"list.md5");
  uint8_t payload[512];
  int length = 0;
  ASSERT_TRUE(RsaRecoverSignedData(signature.data(), signature.size(), kUpdateSigningKeyPem,
                                   payload, sizeof payload, &length));
  // Sixteen bytes are a bare MD5 digest; a DigestInfo around it would make the payload longer.
  ASSERT_EQ(length, 16);
  EXPECT_EQ(Bytes(payload, payload + 16), digest);
  // The key as the build embeds it.
  EXPECT_EQ(std::string(kUpdateSigningKeyPem).size(), kUpdateSigningKeyPemLength);
  EXPECT_EQ(kUpdateSigningKeyPemLength, 451u);

  // Cleared first, so the -1 expected below must have been written by the failing call.
  length = 0;
  EXPECT_FALSE(RsaRecoverSignedData(signature.data(), signature.size(), "not a key", payload,
                                    sizeof payload, &length));
  EXPECT_EQ(length, -1);
  // A buffer smaller than the key's block is never written past.
  EXPECT_FALSE(RsaRecoverSignedData(signature.data(), signature.size(), kUpdateSigningKeyPem,
                                    payload, 255, &length));
  EXPECT_FALSE(
      RsaRecoverSignedData(nullptr, 0, kUpdateSigningKeyPem, payload, sizeof payload, &length));
}

}  // namespace
}  // namespace vorq
