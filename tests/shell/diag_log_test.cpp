/*
 * Checks the diagnostic log by the files it leaves on disk. LogPrepare derives the paths and
 * rotates an oversized log, after which OperationLog writes to the product log and, where c:\logs
 * exists, to the debug log as well; other tests fill a LogContext by hand and call LogPrint
 * directly. The paths from LogPrepare are shared state read back through functions without
 * arguments, so a test that depends on them calls it first. ReadLog, Lines and CheckDateTime then
 * take the file apart, leaving text that can be compared exactly.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "support/machine_state.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::Bytes;
using test::TempDir;

// The file as UTF-16LE text; fails the test on an odd size or a byte-order
// mark.
std::wstring ReadLog(const std::wstring& path) {
  Bytes bytes = test::ReadFileBytes(path);
  EXPECT_EQ(bytes.size() % 2, 0u);
  std::wstring text;
  // Stopping at i + 1 keeps an odd last byte from being read as half a character. The low byte
  // comes first: 0x4F, 0x00 gives 'O'.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8);
  if (!text.empty()) EXPECT_NE(text[0], 0xFEFF);
  return text;
}

// After the last terminator start must equal the text's length, which proves that nothing
// unterminated follows. For "a\r\nb\r\n" start goes 0, 3, 6 and the result is two lines; an empty
// text gives none.
std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "a line without its \\r\\n";
  return lines;
}

std::wstring Format(const wchar_t* format, unsigned long value) {
  wchar_t buffer[32];
  swprintf(buffer, 32, format, value);
  return buffer;
}

// "dd-mm-yy hh:mm:ss " and the rest of the line.
std::wstring CheckDateTime(const std::wstring& line) {
  // A '0' in the shape accepts any digit, and the other characters must match literally. The loop
  // is bounded by both lengths, so a short line fails the checks without being read past its end.
  const std::wstring shape = L"00-00-00 00:00:00 ";
  EXPECT_GE(line.size(), shape.size());
  for (size_t i = 0; i < shape.size() && i < line.size(); ++i) {
    if (shape[i] == L'0')
      EXPECT_TRUE(std::iswdigit(line[i])) << i << " in " << line;
    else
      EXPECT_EQ(line[i], shape[i]) << i << " in " << line;
  }
  return line.size() < shape.size() ? L"" : line.substr(shape.size());
}

// The process id is decimal with at least five digits, the thread id eight upper-case hex digits:
// process 812 gives "00812 ". The result fits only lines written by the calling thread.
std::wstring ThisProcessAndThread() {
  return Format(L"%05lu ", GetCurrentProcessId()) + Format(L"%08lX ", GetCurrentThreadId());
}

// The logs folder has to be created here because logging never creates it: a line for a missing
// folder is dropped.
class DiagLog : public ::testing::Test {
 protected:
  TempDir dir;
  std::wstring logs = dir.Sub(L"logs");
  std::wstring log = logs + L"\\bkupcft.log";
};

TEST_F(DiagLog, PrepareSetsTheThreePaths) {
  ASSERT_TRUE(LogPrepare(dir.c_str()));
  EXPECT_EQ(std::wstring(ProductLogPath()), log);
  EXPECT_EQ(std::wstring(DebugLogPath()), L"c:\\logs\\ztdebug.log");
  EXPECT_EQ(std::wstring(FingerprintFilePath()), logs + L"\\updt.ini");
  EXPECT_FALSE(LogPrepare(nullptr));
  // The folder comes to 251 characters, and "\logs\bkupcft.log" adds 17, which makes 268 and
  // exceeds MAX_PATH. LogPrepare still succeeds but falls back to c:\logs.
  std::wstring deep = dir.path() + L"\\" + std::wstring(250 - dir.path().size(), L'd');
  ASSERT_TRUE(LogPrepare(deep.c_str()));
  EXPECT_EQ(std::wstring(ProductLogPath()), L"c:\\logs\\bkupcft.log");
  EXPECT_EQ(std::wstring(FingerprintFilePath()), L"c:\\logs\\updt.ini");
}

TEST_F(DiagLog, LineCarriesAllSixFieldsInOrder) {
  ASSERT_TRUE(LogPrepare(dir.c_str()));
  OperationLog op(L"GnCheckCopyRequiredFiles");
  op.Print(L"CopyFile failed : %d %ls %hs", 5, L"wide", "narrow");
  op.Print(L"");
  std::vector<std::wstring> lines = Lines(ReadLog(log));
  ASSERT_EQ(lines.size(), 2u);
  // CheckDateTime removes the first two fields, so this prefix holds the remaining four in their
  // order.
  const std::wstring prefix = ThisProcessAndThread() + L"vorqupdt.dll GnCheckCopyRequiredFiles ";
  EXPECT_EQ(CheckDateTime(lines[0]), prefix + L"CopyFile failed : 5 wide narrow");
  EXPECT_EQ(CheckDateTime(lines[1]), prefix);  // an empty message still makes a line
}

TEST_F(DiagLog, FieldSelectionAndContextDefaults) {
  // The module is right-aligned in 12 columns: m.dll gets seven spaces before it, while the
  // 22-character name is printed whole and not cut. A null module or context is replaced by its
  // default.
  struct {
    uint32_t fields;
    const wchar_t* module;
    const wchar_t* context;
    std::wstring expected;  // after any date and time
    bool dated;
  } table[] = {
      {kLogFieldContext, L"m.dll", L"Op", L"Op msg", false},
      {kLogFieldModule, L"m.dll", L"Op", L"       m.dll msg", false},
      {kLogFieldModule, L"a-very-long-module.dll", L"Op", L"a-very-long-module.dll msg", false},
      {kLogFieldModule | kLogFieldContext, nullptr, nullptr, L"vorqupdt.dll UNKNOWN msg", false},
      {0, L"m.dll", L"Op", L"msg", false},
      {kLogFieldThread, L"m.dll", L"Op", Format(L"%08lX ", GetCurrentThreadId()) + L"msg", false},
      {kLogFieldDate | kLogFieldTime, L"m.dll", L"Op", L"msg", true},
  };
  for (const auto& c : table) {
    // Lines are appended to an existing log, so each case needs an empty folder to find exactly
    // one line.
    test::RemoveTree(logs);
    CreateDirectoryW(logs.c_str(), nullptr);
    LogContext context;
    LogContextInit(&context, log.c_str(), c.module, c.context, c.fields);
    LogPrint(&context, kLogLevel, L"%ls", L"msg");
    std::vector<std::wstring> lines = Lines(ReadLog(log));
    ASSERT_EQ(lines.size(), 1u) << c.fields;
    EXPECT_EQ(c.dated ? CheckDateTime(lines[0]) : lines[0], c.expected) << c.fields;
  }
  LogContext context;
  // 260 characters leave no room for the terminator in these fields. Text that is too long is
  // replaced by a default and not truncated, and the default path differs from the one used for a
  // null path.
  std::wstring longText(260, L'x');
  LogContextInit(&context, nullptr, longText.c_str(), longText.c_str(), 63);
  EXPECT_EQ(std::wstring(context.path), L"c:\\logs\\vorqupdt.log");
  EXPECT_EQ(std::wstring(context.module), L"UNKNOWN");
  EXPECT_EQ(std::wstring(context.context), L"UNKNOWN");
  LogContextInit(&context, longText.c_str(), L"m", L"c", 63);
  EXPECT_EQ(std::wstring(context.path), L"c:\\logs\\ztlog.log");
  EXPECT_EQ(context.fields, 63u);
}

TEST_F(DiagLog, OverlongMessageIsReplacedAndLevelsFiltered) {
  LogContext context;
  LogContextInit(&context, log.c_str(), L"vorqupdt.dll", L"Op", kLogFieldContext);
  // The limit is 1024 characters with the terminator, and it applies to the message alone: 1023
  // still go through behind the "Op " prefix, one more gives the replacement text. The three calls
  // after these two write nothing, hence two lines.
  std::wstring fits(1023, L'f'), tooLong(1024, L't');
  LogPrint(&context, kLogLevel, L"%ls", fits.c_str());
  LogPrint(&context, kLogLevel, L"%ls", tooLong.c_str());
  LogPrint(&context, 4, L"filtered by the level mask");
  LogPrint(&context, kLogLevel, nullptr);
  LogPrint(nullptr, kLogLevel, L"no context");
  std::vector<std::wstring> lines = Lines(ReadLog(log));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], L"Op " + fits);
  EXPECT_EQ(lines[1], L"Op INSUFFICIENT BUFFER.");
}

TEST_F(DiagLog, NothingWithoutTheFolderOrBeforePrepare) {
  LogContext context;
  std::wstring missing = dir / L"nofolder\\bkupcft.log";
  LogContextInit(&context, missing.c_str(), L"vorqupdt.dll", L"Op", 63);
  LogPrint(&context, kLogLevel, L"lost");
  EXPECT_FALSE(test::Exists(dir / L"nofolder"));
  LogContextInit(&context, L"", L"vorqupdt.dll", L"Op", 63);
  LogPrint(&context, kLogLevel, L"lost");  // the state before LogPrepare: an empty path
  // The check on c:\logs below needs that folder to be absent, so this object is created before
  // anything is printed and lives until the test ends.
  test::NoLogsFolder noDebugLog;
  ASSERT_TRUE(LogPrepare(dir.c_str()));
  OperationLog(L"Op").Print(L"only the product-folder log");
  EXPECT_FALSE(test::Exists(L"c:\\logs"));
  EXPECT_EQ(Lines(ReadLog(log)).size(), 1u);
}

TEST_F(DiagLog, RotationAbove512000Bytes) {
  struct {
    size_t size;
    // The limit itself does not rotate, one byte more does and overwrites the earlier .bak. The
    // rotated case must stay last, because the lines after the loop expect the log to be gone.
    bool rotated;
  } table[] = {{512000, false}, {512001, true}};
  for (const auto& c : table) {
    Bytes old(c.size, 'o');
    test::WriteFileBytes(log, old);
    test::WriteFileBytes(log + L".bak", Bytes{'b', 'a', 'k'});
    ASSERT_TRUE(LogPrepare(dir.c_str())) << c.size;
    if (c.rotated) {
      EXPECT_FALSE(test::Exists(log));
      EXPECT_EQ(test::ReadFileBytes(log + L".bak"), old);
    } else {
      EXPECT_EQ(test::ReadFileBytes(log), old);
      EXPECT_EQ(test::ReadFileBytes(log + L".bak"), (Bytes{'b', 'a', 'k'}));
    }
  }
  LogContext context;
  LogContextInit(&context, ProductLogPath(), L"vorqupdt.dll", L"Op", kLogFieldContext);
  LogPrint(&context, kLogLevel, L"first of the new file");
  EXPECT_EQ(ReadLog(log), L"Op first of the new file\r\n");
}

TEST_F(DiagLog, DebugLogInCLogsGetsTheSameLines) {
  test::LogsFolder folder;
  const std::wstring debug = L"c:\\logs\\ztdebug.log";
  ASSERT_TRUE(LogPrepare(dir.c_str()));
  OperationLog op(L"DiagLogDebugProbe");
  op.Print(L"to both %d", 2);
  op.PrintProductOnly(L"product only");
  std::vector<std::wstring> product = Lines(ReadLog(log)), mine;
  // The debug log lies outside the temporary folder and may hold lines of other operations, so
  // only those carrying this test's own context are counted.
  for (const std::wstring& line : Lines(ReadLog(debug)))
    if (line.find(L" DiagLogDebugProbe ") != std::wstring::npos) mine.push_back(line);
  ASSERT_EQ(mine.size(), 1u);
  ASSERT_EQ(product.size(), 2u);
  const std::wstring prefix = ThisProcessAndThread() + L"vorqupdt.dll DiagLogDebugProbe ";
  EXPECT_EQ(CheckDateTime(mine[0]), prefix + L"to both 2");
  EXPECT_EQ(CheckDateTime(product[0]), prefix + L"to both 2");
  EXPECT_EQ(CheckDateTime(product[1]), prefix + L"product only");
}

TEST_F(DiagLog, ConcurrentThreadsWriteWholeLines) {
  constexpr int kThreads = 4, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread has its own LogContext, and only the file is shared. t is captured by value
    // because the loop goes on changing it.
    threads.emplace_back([this, t] {
      LogContext context;
      wchar_t name[16];
      swprintf(name, 16, L"T%d", t);
      LogContextInit(&context, log.c_str(), L"vorqupdt.dll", name, kLogAllFields);
      for (int i = 0; i < kLines; ++i) LogPrint(&context, kLogLevel, L"line %d of %ls", i, name);
    });
  }
  for (auto& t : threads) t.join();
  std::vector<std::wstring> lines = Lines(ReadLog(log));
  ASSERT_EQ(lines.size(), size_t{kThreads * kLines});
  // Threads may interleave in any way, but each one's lines must keep their order: next[t] is the
  // line number expected next from thread t.
  std::vector<int> next(kThreads, 0);
  for (const std::wstring& line : lines) {
    std::wstring rest = CheckDateTime(line);
    // pid, tid, module, then "T<n> line <i> of T<n>"
    size_t at = rest.find(L"vorqupdt.dll T");
    ASSERT_NE(at, std::wstring::npos) << line;
    // "vorqupdt.dll T" is 14 characters long, so the digit follows at offset 14. A single digit is
    // read, which allows for at most ten threads.
    int t = rest[at + 14] - L'0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(rest.substr(at), L"vorqupdt.dll T" + std::to_wstring(t) + L" line " +
                                   std::to_wstring(next[t]) + L" of T" + std::to_wstring(t));
    ++next[t];
  }
}

}  // namespace
}  // namespace vorq
