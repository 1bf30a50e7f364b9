// The component merge of an Apex client index, reached as every package
// entry reaches its strategy: through a CMergeUpdate pointer.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "apex_pack.h"
#include "merge/merge_update.h"
#include "support/test_support.h"

namespace vorq::test {
namespace {

Bytes ApexPatch(const std::vector<uint32_t>& deleted, const std::vector<ApexRecord>& added) {
  Bytes out;
  auto put = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(static_cast<uint32_t>(deleted.size()));
  put(static_cast<uint32_t>(added.size()));
  for (uint32_t id : deleted) put(id);
  for (const ApexRecord& r : added) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    out.insert(out.end(), p, p + sizeof r);
  }
  return out;
}

TEST(CApexMerge, PatchesAClientIndexThroughTheBaseClass) {
  using pack::MakeApexRecord;
  const ApexRecord a = MakeApexRecord(0x00010005, 1, 1), b = MakeApexRecord(0x00010007, 2, 2),
                   c = MakeApexRecord(0x00020001, 3, 3), n = MakeApexRecord(0x00010006, 9, 9);
  struct {
    const char* what;
    Bytes patch;
    bool ok;
    Bytes expected;  // the target's bytes; empty: no target
  } cases[] = {
      {"delete one, add one", ApexPatch({2}, {n}), true, pack::BuildApexClientFile({a, n, c})},
      {"delete every record", ApexPatch({1, 2, 3}, {}), true, pack::BuildApexClientFile({})},
      {"nothing: the records again", ApexPatch({}, {}), true, pack::BuildApexClientFile({a, b, c})},
      {"a deleted id not held, one added", ApexPatch({40}, {n}), false, {}},
      {"shorter than declared",
       [&] {
         Bytes p = ApexPatch({2}, {n});
         p.pop_back();
         return p;
       }(),
       false,
       {}},
  };
  for (const auto& k : cases) {
    TempDir dir;
    std::wstring source = dir / L"apx00001.inx", target = dir / L"merged.inx";
    WriteFileBytes(source, pack::BuildApexClientFile({a, b, c}));
    std::unique_ptr<CMergeUpdate> merge = std::make_unique<CApexMerge>();
    unsigned status = 0xDEADBEEF;
    bool ok = merge->Merge(source.c_str(), MAX_PATH, target.c_str(), MAX_PATH, k.patch.data(),
                           static_cast<uint32_t>(k.patch.size()), &status);
    EXPECT_EQ(ok, k.ok) << k.what;
    EXPECT_EQ(status, 0u) << k.what;
    if (k.ok)
      EXPECT_EQ(ReadFileBytes(target), k.expected) << k.what;
    else
      EXPECT_FALSE(Exists(target)) << k.what;
  }
  // A missing source passes the loader's status on.
  TempDir dir;
  Bytes patch = ApexPatch({}, {});
  unsigned status = 0;
  std::unique_ptr<CMergeUpdate> merge = std::make_unique<CApexMerge>();
  EXPECT_FALSE(merge->Merge((dir / L"none.inx").c_str(), 0, (dir / L"t.inx").c_str(), 0,
                            patch.data(), static_cast<uint32_t>(patch.size()), &status));
  EXPECT_EQ(status, 1005u);
}

}  // namespace
}  // namespace vorq::test
