/*
 * Exercises the append path of a ring file on real disk: the tests write through MrsAppendRecord,
 * and ReadStore then parses the raw bytes independently to judge what landed. The fixture gives
 * each test its own temporary folder with the switch in section.ini turned on, since that setting
 * decides whether a record is stored. Wrap-around, duplicates, refused input, damaged files and
 * the named mutex shared by threads and processes are covered.
 */
#include "common/mrs_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/mrs_record.h"
#include "support/machine_state.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::Bytes;
using test::TempDir;

// count and next repeat the header even when valid is false, and stay 0 if the file is too short
// to hold one.
struct Stored {
  bool valid = false;
  uint32_t count = 0, next = 0;
  std::vector<std::string> lines;  // decoded, slot order
};

Stored ReadStore(const std::wstring& path) {
  Stored s;
  Bytes bytes = test::ReadFileBytes(path);
  if (bytes.size() < sizeof(MrsFileHeader)) return s;
  MrsFileHeader h;
  std::memcpy(&h, bytes.data(), sizeof(h));
  // The offset of slot number count is the end of the last record, so a file cut short of its
  // promised records is invalid. The header is checked first, before its count is relied on.
  s.valid = MrsHeaderValid(h) && bytes.size() >= MrsSlotOffset(h.count.get());
  s.count = h.count.get();
  s.next = h.nextSlot.get();
  for (uint32_t i = 0; s.valid && i < s.count; ++i) {
    MrsRecord r;
    // Records are packed without alignment, at 65, 586, 1107 and so on, so each is copied out
    // before use, and unscrambling changes the copy alone.
    std::memcpy(&r, bytes.data() + MrsSlotOffset(i), sizeof(r));
    MrsUnscramble(reinterpret_cast<uint8_t*>(&r), sizeof(r));
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.line[sizeof(r.line) - 1], 0);
    s.lines.push_back(r.line);
  }
  return s;
}

class MrsFile : public ::testing::Test {
 protected:
  TempDir dir;
  std::wstring store = dir / L"mrsinfo.dat";
  test::ScannerRegistration registration{dir.path() + L"\\"};

  void SetUp() override { SetMrs("1"); }
  void SetMrs(const char* value) {
    WritePrivateProfileStringA("SCAN_OPTIONS", "MRS", value,
                               test::Narrow(dir / L"section.ini").c_str());
  }
};

TEST_F(MrsFile, RingOfOneHundredSlots) {
  ASSERT_TRUE(MrsAppendRecord("first", ""));
  Bytes bytes = test::ReadFileBytes(store);
  ASSERT_EQ(bytes.size(), 65u + 521u);
  EXPECT_EQ(std::memcmp(bytes.data(), "MRSF\x01\x01Orvanelkin Technologies (P) Ltd.", 38), 0);
  for (int i = 1; i < 101; ++i)
    ASSERT_TRUE(MrsAppendRecord(("line" + std::to_string(i)).c_str(), ""));
  Stored s = ReadStore(store);
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.count, 100u);
  // 101 appends over 100 slots leave next at 1, which is now the oldest record and the one to be
  // replaced next.
  EXPECT_EQ(s.next, 1u);
  EXPECT_EQ(s.lines[0], "line100");  // the 101st overwrote slot 0
  EXPECT_EQ(s.lines[1], "line1");
  EXPECT_EQ(test::ReadFileBytes(store).size(), 65u + 521u * 100);
  // A line still in the ring is a duplicate; the one that was overwritten is not.
  ASSERT_TRUE(MrsAppendRecord("line50", ""));
  EXPECT_EQ(ReadStore(store).next, 1u);
  ASSERT_TRUE(MrsAppendRecord("first", ""));
  EXPECT_EQ(ReadStore(store).lines[1], "first");
}

TEST_F(MrsFile, DuplicatesLimitsAndSwitch) {
  ASSERT_TRUE(MrsAppendRecord("same,line", "one"));
  ASSERT_TRUE(MrsAppendRecord("same,line", "two"));  // the extra text is not compared
  Stored s = ReadStore(store);
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(s.lines, std::vector<std::string>{"same%2Cline"});
  EXPECT_TRUE(MrsAppendRecord(std::string(259, 'L').c_str(), ""));
  // The limit applies to the encoded text: the comma becomes %2C, so 258 + 3 = 261 characters
  // exceed the 259 that fit, though the raw line has just 259.
  EXPECT_FALSE(MrsAppendRecord((std::string(258, 'L') + ",").c_str(), ""));
  EXPECT_FALSE(MrsAppendRecord(std::string(260, 'L').c_str(), ""));
  EXPECT_FALSE(MrsAppendRecord(nullptr, ""));
  EXPECT_EQ(ReadStore(store).count, 2u);
  SetMrs("0");
  test::RemoveTree(dir.path());  // keep the folder, drop the store
  CreateDirectoryW(dir.c_str(), nullptr);
  // section.ini went with the folder, so the switch has to be written again before the append.
  SetMrs("0");
  EXPECT_FALSE(MrsAppendRecord("disabled", ""));
  EXPECT_FALSE(test::Exists(store));
}

TEST_F(MrsFile, DamagedFileIsDeletedThenRecreated) {
  ASSERT_TRUE(MrsAppendRecord("kept", ""));
  struct {
    size_t offset;
    uint8_t value;
  } damage[] = {{64, 2}, {0, 'X'}, {5, 3}, {10, 'z'}, {56, 101}, {60, 100}};
  // Each pass starts from a valid one-record file, because the append that meets the damage
  // deletes the store and fails, and the one after it creates the store anew.
  for (const auto& d : damage) {
    Bytes bytes = test::ReadFileBytes(store);
    ASSERT_FALSE(bytes.empty());
    bytes[d.offset] = d.value;
    test::WriteFileBytes(store, bytes);
    EXPECT_FALSE(MrsAppendRecord("after damage", "")) << d.offset;
    EXPECT_FALSE(test::Exists(store)) << d.offset;
    ASSERT_TRUE(MrsAppendRecord("kept", ""));
    EXPECT_EQ(ReadStore(store).lines, std::vector<std::string>{"kept"});
  }
  // A count that promises more records than the file holds.
  Bytes bytes = test::ReadFileBytes(store);
  // The file holds one record in 586 bytes, while a count of 2 needs 65 + 2 * 521 = 1107.
  bytes[56] = 2;
  test::WriteFileBytes(store, bytes);
  EXPECT_FALSE(MrsAppendRecord("short", ""));
  EXPECT_FALSE(test::Exists(store));
  // A read-only file is made writable first.
  ASSERT_TRUE(MrsAppendRecord("kept", ""));
  SetFileAttributesW(store.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(MrsAppendRecord("second", ""));
  EXPECT_EQ(ReadStore(store).count, 2u);
}

TEST_F(MrsFile, HeldMutexDropsTheRecord) {
  void* lock = nullptr;
  ASSERT_TRUE(MrsLock(kMrsMutexName, 0, &lock));
  bool stored = true;
  // The append runs on another thread because a Windows mutex can be taken again by the thread
  // that owns it, so on this one it would not be refused.
  std::thread other([&] { stored = MrsAppendRecord("dropped", ""); });
  other.join();
  MrsUnlock(lock);
  EXPECT_FALSE(stored);
  EXPECT_FALSE(test::Exists(store));
  EXPECT_FALSE(MrsLock(nullptr, 0, &lock));
  EXPECT_FALSE(MrsLock(kMrsMutexName, 0, nullptr));
}

// A writer that died holding the mutex leaves it abandoned: the next writer
// owns it, stores its record and releases it for the one after.
TEST_F(MrsFile, AbandonedMutexIsTakenOver) {
  std::thread dying([] {
    void* lock = nullptr;
    ASSERT_TRUE(MrsLock(kMrsMutexName, 0, &lock));
    // Ends without MrsUnlock; the handle stays open, as a killed process's
    // would until the system closes it.
  });
  dying.join();
  EXPECT_TRUE(MrsAppendRecord("after,abandoned", ""));
  bool next = false;
  // A different thread is needed here too: this one could re-enter a mutex it still owned, which
  // would hide a missing release.
  std::thread other([&] { next = MrsAppendRecord("and,the,next", ""); });
  other.join();
  EXPECT_TRUE(next);
  EXPECT_EQ(ReadStore(store).lines,
            (std::vector<std::string>{"after%2Cabandoned", "and%2Cthe%2Cnext"}));
}

TEST_F(MrsFile, SeveralProcessesAtOnceLeaveAValidFile) {
  // The 60 distinct lines fit in the 100 slots, so the ring cannot wrap and overwrite a record
  // before it is checked.
  constexpr int kWriters = 4, kLines = 15;
  std::wstring writer = test::ProgramFolder() + L"\\vorqtest_mrs_writer.exe";
  std::set<std::string> sent;
  std::vector<PROCESS_INFORMATION> processes;
  for (int w = 0; w < kWriters; ++w) {
    std::wstring command = L"\"" + writer + L"\"";
    for (int i = 0; i < kLines; ++i) {
      std::string line = "writer" + std::to_string(w) + ",line" + std::to_string(i);
      sent.insert(line);
      command += L" " + test::Wide(line);
    }
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &si, &pi);
    const DWORD error = started ? 0 : GetLastError();
    ASSERT_TRUE(started) << "writer " << w << ": error " << error;
    processes.push_back(pi);
  }
  for (PROCESS_INFORMATION& pi : processes) {
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  Stored s = ReadStore(store);
  ASSERT_TRUE(s.valid);
  // The exact count is left open, since a writer that fails to get the mutex may drop its record.
  EXPECT_GT(s.count, 0u);
  EXPECT_EQ(s.lines.size(), s.count);
  std::set<std::string> seen;
  for (std::string line : s.lines) {
    // Turns the stored form back into the sent one; no sent line contains %2C itself, so the
    // reversal is exact.
    for (size_t at; (at = line.find("%2C")) != std::string::npos;) line.replace(at, 3, ",");
    EXPECT_TRUE(sent.count(line)) << line;
    EXPECT_TRUE(seen.insert(line).second) << "stored twice: " << line;
  }
}

}  // namespace
}  // namespace vorq
