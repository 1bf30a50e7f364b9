/*
 * Checks three readers that each take a product folder: naming texts from a fake dorvex library,
 * the numbers in scanver.cnf, and a client flag from a marker file or the registry. The fake takes
 * its answers from dorvex.txt and logs its calls in dorvex.calls, so a test can tell whether the
 * library was asked. Outputs of the flag reader start from values it is not expected to give,
 * which shows that the call wrote them.
 */
#include "common/product_info.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "catalogue/install_info.h"
#include "support/machine_state.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::TempDir;

std::string Calls(const TempDir& dir) {
  test::Bytes b = test::ReadFileBytes(dir / L"dorvex.calls");
  return std::string(b.begin(), b.end());
}

TEST(ProductInfo, TextsFromTheLibrary) {
  TempDir product;
  char first[100], second[100];
  EXPECT_FALSE(ProductInfoTexts(product.c_str(), first, second));  // no library
  test::InstallFake(L"dorvex", product.path());
  EXPECT_FALSE(ProductInfoTexts(product.c_str(), first, second));  // a zero answer
  test::WriteFileText(product / L"dorvex.txt", "rpi=1\nfirst=Selvoranthix\nsecond=Guard Pro\n");
  ASSERT_TRUE(ProductInfoTexts(product.c_str(), first, second));
  EXPECT_STREQ(first, "Selvoranthix");
  EXPECT_STREQ(second, "Guard Pro");
  // Two entries, for the zero answer and the successful one; the first attempt had no library to
  // log it.
  EXPECT_EQ(Calls(product), "rpi\nrpi\n");
  // The library is released at once: it can be replaced right away.
  EXPECT_TRUE(DeleteFileW((product / L"dorvex.dll").c_str()));
}

TEST(ScanVersion, FirstTwentyBytes) {
  TempDir product;
  ScanVersionRecord r;
  EXPECT_FALSE(ReadScanVersion(product.c_str(), &r));
  test::Bytes bytes(24);
  // Byte i holds i + 1, so each expected number shows its offset: bytes 18 and 19 hold 0x13 and
  // 0x14, read in little-endian order as milliseconds 0x1413.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  bytes[0] = 0xF5;  // -11 as a signed first number
  bytes[1] = 0xFF;
  // One byte short of the record is refused; the 24 bytes written next are accepted and their last
  // four ignored.
  test::WriteFileBytes(product / L"scanver.cnf", test::Bytes(bytes.begin(), bytes.begin() + 19));
  EXPECT_FALSE(ReadScanVersion(product.c_str(), &r));
  test::WriteFileBytes(product / L"scanver.cnf", bytes);
  ASSERT_TRUE(ReadScanVersion(product.c_str(), &r));
  EXPECT_EQ(r.version1, -11);
  EXPECT_EQ(r.version2, 0x0403);
  EXPECT_EQ(r.year, 0x0605);
  EXPECT_EQ(r.milliseconds, 0x1413);
  EXPECT_FALSE(ReadScanVersion(nullptr, &r));
}

class ClientType : public ::testing::Test {
 protected:
  TempDir product;
  uint32_t flag = 7;
  unsigned status = 9;
  void Library(const std::string& answers) {
    test::InstallFake(L"dorvex", product.path());
    test::WriteFileText(product / L"dorvex.txt", answers);
  }
};

TEST_F(ClientType, MarkerFileFirstWithoutLoadingTheLibrary) {
  Library("rpi=1\nfirst=A\nsecond=B\n");
  test::WriteFileText(product / L"admnlink.dat", "");
  ASSERT_TRUE(ClientTypeFlag(product.c_str(), &flag, &status));
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(Calls(product), "");
}

TEST_F(ClientType, RegistryValueUnderTheProductKey) {
  EXPECT_FALSE(ClientTypeFlag(product.c_str(), &flag, &status));  // no library
  EXPECT_EQ(status, 0u);
  Library("rpi=1\nfirst=VorqTestPublisher\nsecond=VorqTestProduct\n");
  EXPECT_FALSE(ClientTypeFlag(product.c_str(), &flag, &status));  // no key
  const std::wstring key = L"SOFTWARE\\VorqTestPublisher\\VorqTestProduct";
  // The flag turns on between 2 and 3. Text without a number counts as 0, and five digits fail
  // where four still pass.
  struct {
    std::wstring value;
    bool ok;
    uint32_t flag;
  } table[] = {{L"3", true, 1},    {L"2", true, 0},   {L"0", true, 0},
               {L"1000", true, 1}, {L"abc", true, 0}, {L"12345", false, 0}};
  for (const auto& c : table) {
    test::RegistryValue value(key, L"CType", c.value);
    // Reset for each row, so that a flag left by the row before cannot pass for this one's.
    flag = 7;
    EXPECT_EQ(ClientTypeFlag(product.c_str(), &flag, &status), c.ok) << test::Narrow(c.value);
    if (c.ok) EXPECT_EQ(flag, c.flag) << test::Narrow(c.value);
  }
  {
    test::RegistryValue other(key, L"Other", L"3");
    EXPECT_FALSE(ClientTypeFlag(product.c_str(), &flag, &status));  // the value is missing
  }
  EXPECT_FALSE(ClientTypeFlag(nullptr, &flag, &status));
  EXPECT_FALSE(ClientTypeFlag(product.c_str(), nullptr, &status));
}

}  // namespace
}  // namespace vorq
