/*
 * Implements the fixtures that prepare the product log and the report settings, and read both back
 * after a test. Setup runs from the base fixture outwards, and the readers return plain lines for
 * comparison.
 */
#include "support/inx_logs.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "common/log.h"
#include "common/mrs_record.h"
#include "support/log_lines.h"

namespace vorq::test {

void LoggedTest::SetUp() {
  // The logs folder is created before LogPrepare is called for the product.
  CreateDirectoryW(logs.c_str(), nullptr);
  ASSERT_TRUE(LogPrepare(product.c_str()));
}

std::vector<std::wstring> LoggedTest::Messages() {
  return LogMessages(productLog);
}

void LoggedTest::ExpectDebugLogHasTheSame() {
  std::vector<std::wstring> mine = Messages(), debug = LogMessages(debugLog);
  // Must stop the check here: with fewer debug lines than product lines, the subtraction below
  // would point before the start. With 5 and 2 lines, the comparison starts at index 3.
  ASSERT_GE(debug.size(), mine.size());
  EXPECT_TRUE(std::equal(mine.begin(), mine.end(), debug.end() - mine.size()));
}

// The debug log lies outside this folder and keeps its older lines, which is why only its end is
// compared.
void LoggedTest::ClearLogs() {
  RemoveTree(logs);
  CreateDirectoryW(logs.c_str(), nullptr);
}

void ReportingTest::SetUp() {
  LoggedTest::SetUp();
  WritePrivateProfileStringA("UPDATE", "ZTSRPT", "1", settings.c_str());
  WritePrivateProfileStringA("SCAN_OPTIONS", "MRS", "1", settings.c_str());
}

std::vector<std::string> ReportingTest::Reports() {
  Bytes bytes = ReadFileBytes(scanner / L"mrsinfo.dat");
  std::vector<std::string> lines;
  if (bytes.size() < sizeof(MrsFileHeader)) return lines;
  MrsFileHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  for (uint32_t i = 0; i < header.count.get(); ++i) {
    MrsRecord r;
    std::memcpy(&r, bytes.data() + MrsSlotOffset(i), sizeof r);
    MrsUnscramble(reinterpret_cast<uint8_t*>(&r), sizeof r);
    lines.push_back(r.line);
  }
  return lines;
}

void ReportingTest::ResetReports() {
  // Deleting the file is not enough: the setting must return to 0 as well before another
  // corruption is reported.
  DeleteFileW((scanner / L"mrsinfo.dat").c_str());
  WritePrivateProfileStringA("UPDATE", "ZTSRPT_ZTINXCOR", "0", settings.c_str());
}

}  // namespace vorq::test
