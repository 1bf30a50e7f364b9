// Files written ahead: what the logs, the report channel, the fingerprint
// file and the folder show must be what writing the files one after the
// other shows, up to the first file that fails.

#include "inx/inx_write_ahead.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/status.h"
#include "inx/gn_index.h"
#include "inx_pack.h"
#include "platform/file.h"
#include "support/inx_log_fixture.h"
#include "support/test_support.h"

namespace vorq::test {
namespace {

// One Gn file to write: its records encoded as GnWriteInx takes them, the
// bytes it must give, and a header that fails its proof when `bad`.
struct GnWrite {
  std::vector<GnRecord> records;
  Bytes expected;
  InxHeader header;
  GnCountBlock block;
  uint32_t sum = 0;

  GnWrite(uint32_t first, size_t count, bool bad) {
    for (size_t i = 0; i < count; ++i)
      records.push_back(pack::MakeGnRecord(first + static_cast<uint32_t>(i)));
    expected = pack::BuildGnFile(records);
    sum = InxEncodeRecords(reinterpret_cast<uint8_t*>(records.data()), records.size(),
                           sizeof(GnRecord), kGnFamily.exempt);
    header = InxMakeHeader(kGnFamily, bad ? sum + 1 : sum);
    std::memcpy(&block, expected.data() + 60, sizeof block);
  }
  bool Write(const std::wstring& path, unsigned* status) const {
    return GnWriteInx(path.c_str(), &header, &block, records.data(), status);
  }
};

std::vector<std::string> FingerprintSections(const std::wstring& logs) {
  char names[4096] = {};
  DWORD n =
      GetPrivateProfileSectionNamesA(names, sizeof names, Narrow(logs + L"\\updt.ini").c_str());
  std::vector<std::string> out;
  for (const char* p = names; p < names + n && *p; p += std::strlen(p) + 1) out.push_back(p);
  return out;
}

// The thread field of every line of a log.
std::vector<std::wstring> LogThreads(const std::wstring& path) {
  const Bytes bytes = ReadFileBytes(path);
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  std::vector<std::wstring> threads;
  for (size_t at = text.find(L" vorqupdt.dll "); at != std::wstring::npos;
       at = text.find(L" vorqupdt.dll ", at + 1))
    if (at >= 8) threads.push_back(text.substr(at - 8, 8));
  return threads;
}

class WriteAheadTest : public Reporting {
 public:
  void WrittenAheadInOrder();
  void WorkTakenUpBeforeTheNextStepIsSeen();
  void WorkTakenUpBeforeTheNextStepIsSeen(bool inTurn);
  // On workers, and on the calling thread alone (a pool of no threads, as
  // where none can be had), each time from empty folders.
  void OnWorkersAndAlone(void (WriteAheadTest::*body)()) {
    for (size_t threads : {InxWorkerPool::kMaxThreads, size_t{0}}) {
      SCOPED_TRACE(threads);
      InxWorkerPool pool(true, threads);
      RemoveTree(dir / L"files");
      ClearMessages();
      ResetReports();
      (this->*body)();
    }
  }
};

// Work handed over whole: it writes one Gn file.
struct GnWork : InxAheadWork {
  GnWork(const std::wstring& to, uint32_t first, bool bad) : file(first, 20, bad), path(to) {}
  bool Run(unsigned* status) override { return file.Write(path, status); }
  GnWrite file;
  std::wstring path;
};

// On workers, and on the calling thread alone (a pool of no threads, as
// where none can be had): the same files, lines, reports and fingerprints.
TEST_F(WriteAheadTest, FilesWrittenAheadKeepTheOrderOfFilesWrittenOneAfterAnother) {
  OnWorkersAndAlone(&WriteAheadTest::WrittenAheadInOrder);
}

// A step's file handed over whole to the merge's scope, while the next step
// writes ahead in a scope of its own: the next step's lines, its files and
// any change the calling thread makes come after the first file, and after
// that file failed nothing of the next step is seen.
TEST_F(WriteAheadTest, WorkOfAStepIsTakenUpBeforeAnythingOfTheNextStepIsSeen) {
  OnWorkersAndAlone(&WriteAheadTest::WorkTakenUpBeforeTheNextStepIsSeen);
}

// The merge's scope takes its files up on the calling thread, or on a thread
// of its own in turn: the same order either way.
void WriteAheadTest::WorkTakenUpBeforeTheNextStepIsSeen() {
  for (bool inTurn : {false, true}) {
    SCOPED_TRACE(inTurn);
    RemoveTree(dir / L"files");
    ClearMessages();
    ResetReports();
    WorkTakenUpBeforeTheNextStepIsSeen(inTurn);
  }
}

void WriteAheadTest::WorkTakenUpBeforeTheNextStepIsSeen(bool inTurn) {
  const std::wstring folder = dir.Sub(L"files");
  auto path = [&](int i) { return Join(folder, L"part" + std::to_wstring(i) + L".inx"); };
  OperationLog caller(L"Caller");
  const std::wstring kept = Join(folder, L"kept.txt");
  WriteFileBytes(kept, Bytes{1, 2, 3});

  // Good: the inner scope's line finds the first file moved; a change the
  // calling thread makes between the steps finds the inner files moved; the
  // fingerprints keep the order of the steps.
  {
    InxWriteAhead merge(inTurn);
    unsigned status = 9;
    EXPECT_TRUE(merge.SubmitWork(new GnWork(path(1), 100, false), caller, &status));
    EXPECT_EQ(status, kStatusOk);
    {
      InxWriteAhead step;
      EXPECT_TRUE(GnWrite(200, 20, false).Write(path(2), &status));
      caller.Print(L"inner");
      EXPECT_EQ(ReadFileBytes(path(1)), GnWrite(100, 20, false).expected);
      EXPECT_TRUE(GnWrite(300, 20, false).Write(path(3), &status));
      EXPECT_TRUE(step.Finish(&status));
    }
    EXPECT_TRUE(merge.SubmitWork(new GnWork(path(4), 400, false), caller, &status));
    {
      InxWriteAhead step;  // nothing seen: its file goes to the merge's scope
      EXPECT_TRUE(GnWrite(500, 20, false).Write(path(5), &status));
      EXPECT_TRUE(step.Finish(&status));
    }
    // Taken up on the calling thread, it waits for the next change.
    if (!inTurn) EXPECT_TRUE(ReadFileBytes(path(5)).empty());
    EXPECT_TRUE(platform::WriteWholeFile(Join(folder, L"plain.txt").c_str(), "x", 1));
    for (int i = 1; i <= 5; ++i)
      EXPECT_EQ(ReadFileBytes(path(i)), GnWrite(100 * i, 20, false).expected) << i;
    EXPECT_TRUE(merge.Finish(&status));
    EXPECT_EQ(status, kStatusOk);
  }
  EXPECT_EQ(
      FingerprintSections(logs),
      (std::vector<std::string>{"part1.inx", "part2.inx", "part3.inx", "part4.inx", "part5.inx"}));
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"Caller inner"});
  EXPECT_TRUE(Reports().empty());

  // The handed-over file fails its proof: its messages and report are told
  // when the next step's line would be written, that line is dropped, the
  // next step's files are discarded and its scope ends with the first
  // file's status; a change the calling thread asks for is refused.
  RemoveTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  WriteFileBytes(kept, Bytes{1, 2, 3});
  ClearMessages();
  {
    InxWriteAhead merge(inTurn);
    unsigned status = 9;
    EXPECT_TRUE(merge.SubmitWork(new GnWork(path(1), 100, true), caller, &status));
    {
      InxWriteAhead step;
      EXPECT_TRUE(GnWrite(200, 20, false).Write(path(2), &status));
      caller.Print(L"inner");
      EXPECT_FALSE(GnWrite(300, 20, false).Write(path(3), &status));
      EXPECT_EQ(status, kStatusCorrupt);
      status = 9;
      EXPECT_FALSE(step.Finish(&status));
      EXPECT_EQ(status, kStatusCorrupt);
    }
    EXPECT_FALSE(platform::RemoveFile(kept.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
    unsigned status2 = 9;
    EXPECT_FALSE(merge.Finish(&status2));
    EXPECT_EQ(status2, kStatusCorrupt);
  }
  const std::wstring bad = path(1);
  const GnWrite failed(100, 20, true);
  EXPECT_EQ(Messages(),
            (std::vector<std::wstring>{
                L"GnIsInxValid File is corrupt", L"GnIsInxValid File name : " + bad,
                L"GnIsInxValid [FileChecksum : " + Hex(failed.sum + 1) +
                    L"] [CalculatedChecksum : " + Hex(failed.sum) + L"]",
                L"GnWriteInx File is invalid (corrupt)", L"GnWriteInx File name : " + bad}));
  EXPECT_EQ(Reports(), std::vector<std::string>{CorruptLine(kGnFamily.sites.validatorChecksum, 0)});
  EXPECT_EQ(ListFolder(folder), std::vector<std::wstring>{L"kept.txt"});
  // Taken up by whichever thread, the lines show the calling thread.
  const std::vector<std::wstring> threads = LogThreads(productLog);
  EXPECT_EQ(threads.size(), 5u);
  for (const std::wstring& thread : threads) EXPECT_EQ(thread, Hex(GetCurrentThreadId()));
}

void WriteAheadTest::WrittenAheadInOrder() {
  const std::wstring folder = dir.Sub(L"files");
  auto name = [](int i) { return L"part" + std::to_wstring(i) + L".inx"; };
  OperationLog caller(L"Caller");

  // Ten good files, more than are ever pending at once: each one whole
  // under its final name, and the fingerprints recorded in the order given.
  {
    InxWriteAhead ahead;
    for (int i = 1; i <= 10; ++i) {
      unsigned status = 9;
      EXPECT_TRUE(GnWrite(100 * i, 50 + i, false).Write(Join(folder, name(i)), &status)) << i;
      EXPECT_EQ(status, kStatusOk);
    }
    unsigned status = 9;
    EXPECT_TRUE(ahead.Finish(&status));
    EXPECT_EQ(status, 9u);
  }
  std::vector<std::string> sections;
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(ReadFileBytes(Join(folder, name(i))), GnWrite(100 * i, 50 + i, false).expected) << i;
    sections.push_back(Narrow(name(i)));
  }
  EXPECT_EQ(ListFolder(folder).size(), 10u);
  EXPECT_EQ(FingerprintSections(logs), sections);
  EXPECT_TRUE(Messages().empty());

  // The fourth of six files fails its proof. The caller's line between the
  // second and the third stands where it was written; the fourth file's
  // messages and report follow the third file's move; the fifth is
  // discarded, the caller's line after it is dropped, the sixth is refused
  // with the fourth's status, and the scope ends with it.
  RemoveTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  ClearMessages();
  const std::wstring bad = Join(folder, name(4));
  {
    InxWriteAhead ahead;
    unsigned status = 9;
    for (int i = 1; i <= 5; ++i) {
      EXPECT_TRUE(GnWrite(100 * i, 20, i == 4).Write(Join(folder, name(i)), &status)) << i;
      EXPECT_EQ(status, kStatusOk);
      if (i == 2) caller.Print(L"between");
    }
    caller.Print(L"after");
    EXPECT_FALSE(GnWrite(600, 20, false).Write(Join(folder, name(6)), &status));
    EXPECT_EQ(status, kStatusCorrupt);
    status = 9;
    EXPECT_FALSE(ahead.Finish(&status));
    EXPECT_EQ(status, kStatusCorrupt);
    caller.Print(L"finished");
  }
  const GnWrite failed(400, 20, true);
  EXPECT_EQ(Messages(),
            (std::vector<std::wstring>{L"Caller between", L"GnIsInxValid File is corrupt",
                                       L"GnIsInxValid File name : " + bad,
                                       L"GnIsInxValid [FileChecksum : " + Hex(failed.sum + 1) +
                                           L"] [CalculatedChecksum : " + Hex(failed.sum) + L"]",
                                       L"GnWriteInx File is invalid (corrupt)",
                                       L"GnWriteInx File name : " + bad, L"Caller finished"}));
  ExpectDebugLogHasTheSame();
  EXPECT_EQ(Reports(), std::vector<std::string>{CorruptLine(kGnFamily.sites.validatorChecksum, 0)});
  EXPECT_EQ(ListFolder(folder), (std::vector<std::wstring>{name(1), name(2), name(3)}));
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(ReadFileBytes(Join(folder, name(i))), GnWrite(100 * i, 20, false).expected) << i;
  // The logs folder was started afresh: the fingerprints of the files moved.
  EXPECT_EQ(FingerprintSections(logs),
            (std::vector<std::string>{"part1.inx", "part2.inx", "part3.inx"}));
  EXPECT_EQ(GetPrivateProfileIntA("part3.inx", "vorqlen", -1, Narrow(logs + L"\\updt.ini").c_str()),
            static_cast<int>(GnWrite(300, 20, false).expected.size()));
}

}  // namespace
}  // namespace vorq::test
