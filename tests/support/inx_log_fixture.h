#pragma once

// Fixtures of the tests that look at what the INX operations leave in the
// two logs and on the report channel.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/mrs_record.h"
#include "support/log_lines.h"
#include "support/machine_state.h"
#include "support/test_support.h"

namespace vorq::test {

inline std::wstring Hex(uint32_t v) {
  wchar_t b[16];
  swprintf(b, 16, L"%08X", v);
  return b;
}

// A product folder with its logs folder, the logs prepared for it, and
// c:\logs present.
class Logged : public ::testing::Test {
 protected:
  LogsFolder debugFolder;
  TempDir dir;
  std::wstring product = dir.Sub(L"product");
  std::wstring logs = Join(product, L"logs");
  std::wstring productLog = logs + L"\\bkupcft.log";
  std::wstring debugLog = L"c:\\logs\\ztdebug.log";

  void SetUp() override {
    CreateDirectoryW(logs.c_str(), nullptr);
    ASSERT_TRUE(LogPrepare(product.c_str()));
  }
  std::vector<std::wstring> Messages() { return LogMessages(productLog); }
  // Starts the product log afresh.
  void ClearMessages() {
    RemoveTree(logs);
    CreateDirectoryW(logs.c_str(), nullptr);
  }
  void ClearLogs() { ClearMessages(); }
  // The product log's messages also stand, in the same order, at the end of
  // the debug log.
  void ExpectDebugLogHasTheSame() {
    std::vector<std::wstring> mine = Messages(), debug = LogMessages(debugLog);
    ASSERT_GE(debug.size(), mine.size());
    EXPECT_TRUE(std::equal(mine.begin(), mine.end(), debug.end() - mine.size()));
  }
};

// A scanner folder with reporting enabled, so that corruption reports reach
// the MRS file.
class Reporting : public Logged {
 protected:
  TempDir scanner;
  ScannerRegistration registration{scanner.path() + L"\\"};
  std::string settings = Narrow(scanner / L"section.ini");

  void SetUp() override {
    Logged::SetUp();
    WritePrivateProfileStringA("UPDATE", "ZTSRPT", "1", settings.c_str());
    WritePrivateProfileStringA("SCAN_OPTIONS", "MRS", "1", settings.c_str());
  }
  std::vector<std::string> Reports() { return MrsLines(scanner / L"mrsinfo.dat"); }
  // Forgets the reports so far: the next corruption is reported again.
  void ResetReports() {
    DeleteFileW((scanner / L"mrsinfo.dat").c_str());
    WritePrivateProfileStringA("UPDATE", "ZTSRPT_ZTINXCOR", "0", settings.c_str());
  }
  using Validator = bool (*)(const wchar_t* path, int32_t role, uint32_t writtenChecksum,
                             bool* valid, unsigned* status);
  // After a reset, a validator given `bytes` writes the three corruption
  // messages under its name, ending with `numbers`, and reports `site`.
  void ExpectValidatorFinding(Validator validator, const std::wstring& validatorName,
                              const std::wstring& path, const Bytes& bytes, uint32_t written,
                              uint32_t site, const std::wstring& numbers) {
    ResetReports();
    ClearMessages();
    WriteFileBytes(path, bytes);
    bool valid = true;
    unsigned status = 0;
    validator(path.c_str(), 0, written, &valid, &status);
    const std::wstring prefix = validatorName + L" ";
    EXPECT_EQ(Messages(),
              (std::vector<std::wstring>{prefix + L"File is corrupt",
                                         prefix + L"File name : " + path, prefix + numbers}));
    EXPECT_EQ(Reports(), std::vector<std::string>{CorruptLine(site, 0)});
  }
  // The report line of an INX corruption at a site (hexadecimal in the line).
  static std::string CorruptLine(uint32_t site, int32_t role) {
    char b[96];
    snprintf(b, sizeof b, "ZTSRPT_INX_CORRUPT%%2C2%%2C%X%%2CN%%2FA%%2C%d", site, role);
    return b;
  }
};

using LoggedTest = Logged;
using ReportingTest = Reporting;

}  // namespace vorq::test
