// Component lists on disk: reading, verifying the listed files, the
// component version record and the patch decision.

#include "component/component_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/update_index.h"
#include "common/status.h"
#include "component_list_pack.h"
#include "inx/inx_scramble.h"
#include "platform/file.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::Bytes;
using test::TempDir;

// Files made from different letters have equal length and differ only in their bytes, so a
// mismatch between two of them cannot come from the size.
Bytes Contents(char c, size_t n = 100) {
  return Bytes(n, static_cast<uint8_t>(c));
}

std::vector<std::string> Names(const OwnedArray<ComponentEntry>& entries) {
  std::vector<std::string> names;
  for (const ComponentEntry& e : entries) names.push_back(e.name);
  return names;
}

TEST(ReadComponentList, StatusesOfTheFileItself) {
  TempDir dir;
  std::wstring path = dir / L"00000007_compns.lst";
  // path is captured by reference, so giving it a new value further down points this same lambda
  // at another file.
  auto read = [&](size_t* count) {
    // A list left from an earlier read is replaced, or emptied on failure.
    OwnedArray<ComponentEntry> entries;
    EXPECT_TRUE(entries.Allocate(3));
    // 99 is neither success nor an expected failure code, so a status that ReadComponentList
    // leaves unwritten shows up in the comparisons.
    unsigned status = 99;
    bool ok = ReadComponentList(path.c_str(), &entries, &status);
    EXPECT_EQ(ok, status == 0);
    if (!ok) EXPECT_EQ(entries.data(), nullptr);
    *count = entries.size();
    return status;
  };
  size_t count = 5;
  EXPECT_EQ(read(&count), kStatusListMissing);
  Bytes empty = pack::BuildComponentList({});
  // The first 79 bytes alone are refused as too short, while the complete empty list is accepted
  // just below. A list without records is therefore valid and differs from a truncated one.
  test::WriteFileBytes(path, Bytes(empty.begin(), empty.begin() + 79));
  EXPECT_EQ(read(&count), kStatusListTooShort);
  test::WriteFileBytes(path, empty);
  EXPECT_EQ(read(&count), kStatusOk);
  EXPECT_EQ(count, 0u);
  pack::ComponentListSpec one;
  // The count announces one record although no item has been added, so reading that record would
  // run past the end of the file.
  one.count = 1;
  test::WriteFileBytes(path, pack::BuildComponentList(one));
  EXPECT_EQ(read(&count), kStatusListRecordOverrun);
  Bytes damaged = pack::BuildComponentList({{}, {}, Bytes(4, 0)});
  // A single flipped bit is enough for the list to be refused, with a status of its own rather
  // than one of the two length codes.
  damaged[81] ^= 1;
  test::WriteFileBytes(path, damaged);
  EXPECT_EQ(read(&count), kStatusListBadHeader);
  // A folder under the list's name is no list.
  path = dir.Sub(L"00000008_compns.lst");
  EXPECT_EQ(read(&count), kStatusListMissing);

  // No status pointer: nothing is written.
  OwnedArray<ComponentEntry> entries;
  // path still names the folder, so this call fails, and a failure has to cope with a null status
  // pointer as well.
  EXPECT_FALSE(ReadComponentList(path.c_str(), &entries, nullptr));
}

// The members are initialised in the order of declaration: dir has to exist before the two folders
// are made in it, and update before list is joined to it. Keep that order when adding members.
class VerifyList : public ::testing::Test {
 protected:
  TempDir dir;
  std::wstring update = dir.Sub(L"update");
  std::wstring product = dir.Sub(L"product");
  std::wstring list = Join(update, L"00000007_compns.lst");

  static std::wstring Join(const std::wstring& a, const std::wstring& b) {
    return test::Join(a, b);
  }

  // May be called repeatedly in one test; the list file is then written anew under the same path.
  void WriteList(std::vector<pack::ComponentListItem> items) {
    pack::ComponentListSpec plan;
    plan.items = std::move(items);
    test::WriteFileBytes(list, pack::BuildComponentList(plan));
  }
  // The names of the mismatches, or "(failed N)".
  std::vector<std::string> Verify(const wchar_t* second) {
    // A mismatch is a finding and not a failure: the call still returns true with status 0, and
    // the names come back in the array. Only a check that could not be carried out gives the
    // "(failed N)" form.
    OwnedArray<ComponentEntry> mismatches;
    unsigned status = 99;
    if (!VerifyComponentList(list.c_str(), update.c_str(), second, &mismatches, &status))
      return {"(failed " + std::to_string(status) + ")"};
    EXPECT_EQ(status, 0u);
    if (mismatches.empty()) EXPECT_EQ(mismatches.data(), nullptr);
    return Names(mismatches);
  }
};

// The seven items cover each outcome: missing.dll is in neither folder, good.dll matches, two
// items are marked as removed, both.dll is judged by the wrong copy in update, kept.dll is found
// in product, and bad.dll holds 'x' where 'b' is expected. That leaves three names, in the order
// of the list.
TEST_F(VerifyList, MismatchesInListOrder) {
  test::WriteFileBytes(Join(update, L"good.dll"), Contents('g'));
  test::WriteFileBytes(Join(update, L"bad.dll"), Contents('x'));
  test::WriteFileBytes(Join(product, L"kept.dll"), Contents('k'));
  // The first folder's copy is the one digested, even when the second one
  // would match.
  test::WriteFileBytes(Join(update, L"both.dll"), Contents('w'));
  test::WriteFileBytes(Join(product, L"both.dll"), Contents('b'));
  pack::ComponentListItem removed = pack::ComponentItemFor("gone.dll", Contents('r'));
  removed.action = 0;  // never examined, though absent
  // bad.dll does exist here with other contents, so only the action of 0 keeps this item out of
  // the result. The same name comes again as the last item and must be reported once, for that
  // item alone.
  pack::ComponentListItem removedWrong = pack::ComponentItemFor("bad.dll", Contents('r'));
  removedWrong.action = 0;
  WriteList({pack::ComponentItemFor("missing.dll", Contents('m')),
             pack::ComponentItemFor("good.dll", Contents('g')), removed, removedWrong,
             pack::ComponentItemFor("both.dll", Contents('b')),
             pack::ComponentItemFor("kept.dll", Contents('k')),
             pack::ComponentItemFor("bad.dll", Contents('b'))});
  EXPECT_EQ(Verify(product.c_str()),
            (std::vector<std::string>{"missing.dll", "both.dll", "bad.dll"}));
  // Without the second folder, kept.dll is missing too.
  EXPECT_EQ(Verify(nullptr),
            (std::vector<std::string>{"missing.dll", "both.dll", "kept.dll", "bad.dll"}));

  // With nothing to report, Verify also checks that the array holds no allocation.
  WriteList({pack::ComponentItemFor("good.dll", Contents('g'))});
  EXPECT_EQ(Verify(product.c_str()), std::vector<std::string>{});
}

TEST_F(VerifyList, FailuresOfTheCheckItself) {
  // The fixture is new for each test and no list has been written yet, so code 8 stands for the
  // list that cannot be read.
  EXPECT_EQ(Verify(product.c_str()), std::vector<std::string>{"(failed 8)"});
  // An empty list leaves no file to examine, so the two failures below come from the second folder
  // itself: a folder that never existed and one that was removed both give 9.
  WriteList({});
  std::wstring absent = Join(dir.path(), L"absent");
  EXPECT_EQ(Verify(absent.c_str()), std::vector<std::string>{"(failed 9)"});
  test::RemoveTree(product);
  EXPECT_EQ(Verify(product.c_str()), std::vector<std::string>{"(failed 9)"});
}

// ---- Component version and patch decision ----------------------------------

class PatchDecisionOnDisk : public ::testing::Test {
 protected:
  TempDir dir;
  std::wstring product = dir.Sub(L"product");
  std::wstring index = dir / L"00000007_index.dat";

  void WriteIndex(const pack::ComponentSectionSpec& plan, bool breakChecksum = false) {
    pack::UpdateIndexSpec frame;
    frame.entryCount = 1;
    Bytes b = pack::BuildComponentIndex(frame, plan);
    // The record starts with its checksum, so adding 1 there spoils the checksum and leaves the
    // data it covers intact.
    if (breakChecksum) {
      size_t at = pack::ComponentRecordOffset(1);
      pack::SetU32(b, at, pack::GetU32(b, at) + 1);
    }
    test::WriteFileBytes(index, b);
  }
  void Settings(const std::string& text) {
    test::WriteFileText(test::Join(product, L"section.ini"), "[UPDATE]\r\n" + text);
  }
  // The applies flag, or -1 when the decision failed.
  int Applies(uint32_t installed, int32_t internet = 1) {
    // Both start values are impossible answers. The status must become 0 even when the decision
    // fails, so a caller learns of such a failure from the return value alone.
    uint32_t applies = 77;
    unsigned status = 99;
    bool ok = PatchApplies(internet, product.c_str(), index.c_str(), installed, &applies, &status);
    EXPECT_EQ(status, 0u);
    return ok ? static_cast<int>(applies) : -1;
  }
};

TEST_F(PatchDecisionOnDisk, ReadComponentVersionChecksTheSection) {
  pack::ComponentSectionSpec plan;
  plan.componentVersion = 42;
  plan.descriptorParts = {3};
  WriteIndex(plan);
  ComponentVersionRecord record;
  unsigned status = 99;
  ASSERT_TRUE(ReadComponentVersion(index.c_str(), &record, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(record.componentVersion.get(), 42u);
  EXPECT_EQ(record.descriptorCount.get(), 1u);
  WriteIndex(plan, true);
  // Reset to 99 to show that a bad checksum yields false together with a status that is actively
  // set to 0.
  status = 99;
  EXPECT_FALSE(ReadComponentVersion(index.c_str(), &record, &status));
  EXPECT_EQ(status, 0u);
  test::WriteFileBytes(index, Bytes(60 + 16 + 35, 0));  // ends inside the record
  EXPECT_FALSE(ReadComponentVersion(index.c_str(), &record, &status));
  EXPECT_FALSE(ReadComponentVersion((dir / L"none.dat").c_str(), &record, &status));
}

TEST_F(PatchDecisionOnDisk, SettingsWindowAndInstallationType) {
  // The bases are 5 to 8. With a window of 2 a managed installation sees only 7 and 8, so version
  // 6 is refused and 7 accepted; an unmanaged one sees all four, so 6 is accepted and 4 still
  // refused.
  pack::ComponentSectionSpec plan;
  plan.descriptorParts = {10, 0};
  plan.patchBases = {5, 6, 7, 8};
  WriteIndex(plan);
  // Without both switches on, nothing is read.
  EXPECT_EQ(Applies(6), 0);
  Settings("DIFF_FTR=1\r\nDIFF_AVL=0\r\n");
  EXPECT_EQ(Applies(6), 0);
  Settings("DIFF_FTR=1\r\nDIFF_AVL=1\r\nDIFF_WND_SIZE=2\r\n");
  EXPECT_EQ(Applies(6, 0), 0);  // not on the Internet road
  EXPECT_EQ(Applies(6), 1);     // unmanaged: the whole list
  EXPECT_EQ(Applies(4), 0);
  // The file is empty: its presence alone turns the installation into a managed one.
  test::WriteFileText(test::Join(product, L"admnlink.dat"), "");
  EXPECT_EQ(Applies(6), 0);  // managed: the last two only
  EXPECT_EQ(Applies(7), 1);
  // Without DIFF_WND_SIZE the default exceeds the four bases, so even the oldest one, 5, lies
  // inside the window.
  Settings("DIFF_FTR=1\r\nDIFF_AVL=1\r\n");  // default window 7
  EXPECT_EQ(Applies(5), 1);

  WriteIndex(plan, true);
  EXPECT_EQ(Applies(5), -1);
  // Without descriptors no patch is offered, whatever the checksum says.
  plan.descriptorParts = {};
  WriteIndex(plan, true);
  EXPECT_EQ(Applies(5), 0);
  // A variable part that runs past the end.
  plan.descriptorParts = {5000};
  plan.patchBases = {};
  WriteIndex(plan);
  Bytes b = test::ReadFileBytes(index);
  b.resize(b.size() - 12 - 100);
  size_t at = pack::ComponentRecordOffset(1);
  // The checksum is computed again over the shortened data, everything after the checksum word
  // itself. Otherwise the damaged checksum would cause the refusal and the length check would go
  // untested.
  pack::SetU32(b, at, TailBlockCrc32(ByteView(b.data() + at + 4, b.size() - at - 4)));
  test::WriteFileBytes(index, b);
  EXPECT_EQ(Applies(5), -1);
  platform::RemoveFile(index.c_str());
  EXPECT_EQ(Applies(5), -1);
}

}  // namespace
}  // namespace vorq
