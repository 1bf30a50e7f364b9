#include "catalogue/update_series.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "inx/family_desc.h"
#include "update_index_pack.h"

namespace vorq {
namespace {

struct Node {
  int kind;
  uint32_t major, minor, stepType;
  bool operator==(const Node&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Node& n) {
  return os << "(" << n.major << "," << n.minor << ") kind " << n.kind << " type " << n.stepType;
}

std::vector<Node> Nodes(const UpdateSeriesList* list) {
  std::vector<Node> out;
  for (; list; list = list->next)
    out.push_back({list->kind, list->Major, list->Minor, list->stepType});
  return out;
}

bool InSet(void* context, const wchar_t* name) {
  return static_cast<std::set<std::wstring>*>(context)->count(name) != 0;
}

// Every file of every step, gn and bk, except the ones named.
std::set<std::wstring> AllFilesExcept(const std::string& steps, std::set<std::wstring> absent) {
  std::set<std::wstring> present;
  for (const pack::SeriesStep& s : pack::SeriesSteps(steps)) {
    for (const wchar_t* p : {L"gn%04u%02u.inx", L"bk%04u%02u.inx"}) {
      wchar_t name[32];
      swprintf(name, 32, p, s.major, s.minor);
      if (!absent.count(name)) present.insert(name);
    }
  }
  return present;
}

enum Road { kIndex0, kIndex1, kFiles };
constexpr uint32_t D = kStepTypeDaily, W = kStepTypeWeekly, X = kStepTypeMonthly;

struct Case {
  const char* what;
  std::string text;
  uint32_t major, minor;
  Road road;
  std::set<std::wstring> files;  // for kFiles
  bool ok;
  std::vector<Node> nodes;
};

TEST(UpdateSeries, SelectionsBuildTheListsOfTheirPasses) {
  const std::string t1 =
      "111"
      "0001;"
      "11";
  const std::string t2 =
      "1"
      "0001;"
      "1";
  // D(1,1) W(1,2) D(2,1) X(2,2) D(3,1) X(3,2) D(4,1)
  const std::string tA =
      "1"
      "0001;"
      "1"
      "0010;"
      "1"
      "0010;"
      "1";
  // D(1,1) W(1,2) D(2,1) X(2,2) D(3,1)
  const std::string tB =
      "1"
      "0001;"
      "1"
      "0010;"
      "1";
  // D(1,1) D(1,2) W(1,3) D(2,1) D(2,2) X(2,3) D(3,1)
  const std::string tC =
      "11"
      "0001;"
      "11"
      "0010;"
      "1";
  // D(1,1) W(1,2) X(2,1) D(3,1)
  const std::string tD =
      "1"
      "0001;"
      "0010;"
      "1";
  // D(1,1) W(1,2) D(2,1) W(2,2) D(3,1) X(3,2) D(4,1)
  const std::string tE =
      "1"
      "0001;"
      "1"
      "0001;"
      "1"
      "0010;"
      "1";

  Case cases[] = {
      {"worked example, (1,1) variant 0",
       t1,
       1,
       1,
       kIndex0,
       {},
       true,
       {{0, 1, 2, D}, {0, 1, 3, D}, {1, 1, 4, W}, {0, 2, 1, D}, {0, 2, 2, D}}},
      {"worked example, (1,0) by index", t2, 1, 0, kIndex0, {}, true, {{0, 1, 2, W}, {0, 2, 1, D}}},
      {"worked example, (1,0) by files, all present",
       t2,
       1,
       0,
       kFiles,
       AllFilesExcept("DWD", {}),
       true,
       {{0, 1, 2, W}, {0, 2, 1, D}}},
      {"by files, weekly absent: the dailies before it are needed",
       t2,
       1,
       0,
       kFiles,
       AllFilesExcept("DWD", {L"gn000102.inx", L"bk000102.inx"}),
       true,
       {{0, 1, 1, D}, {1, 1, 2, W}, {0, 2, 1, D}}},
      {"by files, weekly and its daily absent: no series",
       t2,
       1,
       0,
       kFiles,
       AllFilesExcept("DWD", {L"gn000102.inx", L"bk000102.inx", L"gn000101.inx", L"bk000101.inx"}),
       false,
       {}},
      {"by files, either file of a step will do",
       t2,
       1,
       0,
       kFiles,
       AllFilesExcept("DWD", {L"gn000102.inx", L"bk000201.inx"}),
       true,
       {{0, 1, 2, W}, {0, 2, 1, D}}},
      {"last 0 fewer than five characters before the end", "110001", 1, 0, kIndex0, {}, false, {}},
      {"five characters that are no step", "10011;1", 1, 0, kIndex0, {}, false, {}},
      {"installed version not in the text, by index", t1, 3, 1, kIndex0, {}, false, {}},
      {"installed version not in the text, by files",
       t1,
       1,
       9,
       kFiles,
       AllFilesExcept("DDDWDD", {}),
       false,
       {}},
      {"a space takes a Minor and is never selected",
       "1 1",
       1,
       0,
       kIndex0,
       {},
       true,
       {{0, 1, 1, D}, {0, 1, 3, D}}},
      {"nothing after the installed version", t2, 2, 1, kIndex0, {}, true, {}},
      // Variant 1, derived by hand below each case.
      // Forward from D(1,1): W marked 1, X(2,2) marked 2, X(3,2) selected;
      // backward takes D(4,1). Monthly pass: D(4,1) passed, X(3,2) meets an X,
      // D(2,1) cleared, X(2,2) kind 2 becomes applied, W(1,2) marker cleared.
      {"variant 1, monthly pass",
       tA,
       1,
       1,
       kIndex0,
       {},
       true,
       {{1, 1, 2, W}, {2, 2, 2, X}, {0, 3, 2, X}, {0, 4, 1, D}}},
      {"variant 1, monthly pass",
       tA,
       1,
       1,
       kIndex1,
       {},
       true,
       {{0, 2, 2, X}, {0, 3, 2, X}, {0, 4, 1, D}}},
      // Forward from D(1,1): D(1,2) selected, W(1,3) marked 1, X(2,3) marked 2;
      // backward takes D(3,1). Monthly pass stops at X(2,3) (a marker before
      // any X was met). Marker pass: X(2,3) is not preceded by a weekly
      // marker, so W(1,3) becomes applied and D(1,2) loses its selection.
      {"variant 1, marker pass",
       tC,
       1,
       1,
       kIndex0,
       {},
       true,
       {{0, 1, 2, D}, {1, 1, 3, W}, {2, 2, 3, X}, {0, 3, 1, D}}},
      {"variant 1, marker pass",
       tC,
       1,
       1,
       kIndex1,
       {},
       true,
       {{0, 1, 3, W}, {2, 2, 3, X}, {0, 3, 1, D}}},
      // As above with no daily between: W(1,2) applied, X(2,2) stays a marker.
      {"variant 1, marker pass over a skipped daily",
       tB,
       1,
       1,
       kIndex1,
       {},
       true,
       {{0, 1, 2, W}, {2, 2, 2, X}, {0, 3, 1, D}}},
      // X(2,1) directly follows the weekly marker W(1,2): the marker pass
      // stops there and variant 1 changes nothing.
      {"variant 1, monthly marker right after a weekly marker",
       tD,
       1,
       1,
       kIndex1,
       {},
       true,
       {{1, 1, 2, W}, {2, 2, 1, X}, {0, 3, 1, D}}},
      // From W(1,2): W(2,2) selected, X(3,2) marked 2, D(4,1) taken backward.
      // The marker pass leaves the selected W(2,2) alone and finds no weekly
      // marker to apply: the same list as variant 0.
      {"variant 1 from a weekly step",
       tE,
       1,
       2,
       kIndex1,
       {},
       true,
       {{0, 2, 2, W}, {2, 3, 2, X}, {0, 4, 1, D}}},
      // From (1,0) the level starts at X: every X selected, nothing marked.
      {"variant 1 from (1,0)",
       tA,
       1,
       0,
       kIndex1,
       {},
       true,
       {{0, 2, 2, X}, {0, 3, 2, X}, {0, 4, 1, D}}},
      {"variant 1 without any monthly step",
       t2,
       1,
       0,
       kIndex1,
       {},
       true,
       {{0, 1, 2, W}, {0, 2, 1, D}}},
  };
  for (const Case& c : cases) {
    UpdateIndexInfo index{};
    index.Major = 99;
    index.text = const_cast<char*>(c.text.c_str());
    index.textLength = static_cast<uint32_t>(c.text.size());
    UpdateSeriesList* list = reinterpret_cast<UpdateSeriesList*>(1);
    bool ok;
    if (c.road == kFiles) {
      std::set<std::wstring> files = c.files;
      ok = BuildSeriesByFiles(1, FilePresence{InSet, &files}, &index, c.major, c.minor, &list);
    } else {
      ok = BuildSeriesByIndex(&index, c.major, c.minor, c.road == kIndex1 ? 1 : 0, &list);
    }
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(Nodes(list), c.nodes) << c.what << (c.road == kIndex1 ? " (variant 1)" : "");
    if (!ok) EXPECT_EQ(list, nullptr) << c.what;
    if (list) EXPECT_TRUE(FreeSeriesList(list));
  }
}

TEST(UpdateSeries, ParseNumbersStepsAndFilesFollowTheUpdateId) {
  const std::string text =
      "11"
      "0001;"
      "1";
  SeriesEntry entries[8];
  size_t count = 0;
  ASSERT_TRUE(ParseSeriesText(text.data(), text.size(), entries, 8, &count));
  ASSERT_EQ(count, 4u);
  struct {
    uint8_t letter;
    uint32_t major, minor, type;
  } expect[] = {{'D', 1, 1, D}, {'D', 1, 2, D}, {'W', 1, 3, W}, {'D', 2, 1, D}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].letter, expect[i].letter) << i;
    EXPECT_EQ(entries[i].Major, expect[i].major) << i;
    EXPECT_EQ(entries[i].Minor, expect[i].minor) << i;
    EXPECT_EQ(entries[i].stepType, expect[i].type) << i;
  }
  EXPECT_FALSE(ParseSeriesText(text.data(), text.size(), entries, text.size() - 1, &count));

  // Update ID 3 looks for "ec" files instead of "bk".
  const std::string t2 =
      "1"
      "0001;"
      "1";
  UpdateIndexInfo index{};
  index.text = const_cast<char*>(t2.c_str());
  index.textLength = static_cast<uint32_t>(t2.size());
  std::set<std::wstring> files = {L"ec000102.inx", L"ec000201.inx"};
  UpdateSeriesList* list = nullptr;
  ASSERT_TRUE(BuildSeriesByFiles(3, FilePresence{InSet, &files}, &index, 1, 0, &list));
  EXPECT_EQ(Nodes(list), (std::vector<Node>{{0, 1, 2, W}, {0, 2, 1, D}}));
  FreeSeriesList(list);
  EXPECT_FALSE(BuildSeriesByFiles(1, FilePresence{InSet, &files}, &index, 1, 0, &list));
  EXPECT_FALSE(FreeSeriesList(nullptr));
}

TEST(FamilyDesc, BaseVersionDecidesMajorFirst) {
  InxFamilyRangeDesc range{};
  range.baseMajor = 438;
  range.baseMinor = 1;
  InxFamilyPartDesc part{};
  part.baseMajor = 438;
  part.baseMinor = 1;
  struct {
    uint8_t kind;
    uint32_t major, minor;
    bool applies;
  } cases[] = {{0, 438, 0, false}, {0, 438, 1, true},  {0, 439, 0, true},
               {1, 439, 0, false}, {2, 500, 0, false}, {0, 1, 0xFFFFFFFF, false}};
  for (const auto& c : cases) {
    UpdateSeriesList node{};
    node.kind = c.kind;
    node.Major = c.major;
    node.Minor = c.minor;
    EXPECT_EQ(DescAppliesNode(range, node), c.applies) << c.major << "," << c.minor;
    EXPECT_EQ(DescAppliesNode(part, node), c.applies) << c.major << "," << c.minor;
  }
  EXPECT_EQ(offsetof(InxFamilyPartDesc, familySet), 8 + 2 * sizeof(void*));
}

TEST(SeriesText, BuilderWritesTheStepForms) {
  EXPECT_EQ(pack::BuildSeriesText("DDDWDD"),
            "111"
            "0001;"
            "11");
  EXPECT_EQ(pack::BuildSeriesText("DXD"),
            "1"
            "0010;"
            "1");
  EXPECT_THROW(pack::BuildSeriesText("DQ"), std::invalid_argument);
}

}  // namespace
}  // namespace vorq
