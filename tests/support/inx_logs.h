#pragma once

// Fixtures of the tests that read back what the INX sequences leave in the
// logs and in the report file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/machine_state.h"
#include "support/test_support.h"

namespace vorq::test {

// A product folder with its logs folder, the logs prepared for it, and
// c:\logs present.
class LoggedTest : public ::testing::Test {
 protected:
  LogsFolder debugFolder;
  TempDir dir;
  std::wstring product = dir.Sub(L"product");
  std::wstring logs = Join(product, L"logs");
  std::wstring productLog = logs + L"\\bkupcft.log";
  std::wstring debugLog = L"c:\\logs\\ztdebug.log";

  void SetUp() override;
  std::vector<std::wstring> Messages();
  // The product log's messages also stand, in the same order, at the end of
  // the debug log.
  void ExpectDebugLogHasTheSame();
  // Empties the product log.
  void ClearLogs();
};

// A scanner folder with reporting enabled, so that corruption reports reach
// the MRS file.
class ReportingTest : public LoggedTest {
 protected:
  TempDir scanner;
  ScannerRegistration registration{scanner.path() + L"\\"};
  std::string settings = Narrow(scanner / L"section.ini");

  void SetUp() override;
  std::vector<std::string> Reports();
  // Forgets the reports made so far, so that the next corruption is reported.
  void ResetReports();
};

}  // namespace vorq::test
