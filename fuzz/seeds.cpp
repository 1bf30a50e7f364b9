// Writes the seed corpus of every fuzz target: real files of each format as
// the publisher library builds them, one folder per target.
//   fuzz_seeds DIR

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "apex_pack.h"
#include "apexcfc_pack.h"
#include "binary_patch_pack.h"
#include "common/mrs_record.h"
#include "component_list_pack.h"
#include "enginemap/engine_map_format.h"
#include "inx_pack.h"
#include "package_pack.h"
#include "safeguard_files.h"
#include "sml_pack.h"
#include "update/update_config.h"
#include "update_index_pack.h"

namespace fs = std::filesystem;
using namespace vorq;
using pack::Bytes;

namespace {

// Builds small files in memory with the pack helpers and writes them below one root, a subfolder
// per target name. main sets g_root before the first Put, which joins every target name to it.
// Many targets get an empty file and a filled one; targets that need a base and a patch get one
// blob, the base framed by PutPart and the patch bytes bare behind it. Values such as apex, cfc,
// oldGen and patch serve several targets, so a change to one alters more than one folder.
fs::path g_root;

// Names follow position: seed0, seed1 and so on. A file of the same name is replaced, but higher
// numbers left by an earlier, longer list stay in the folder. A file that cannot be opened ends
// the process with status 1.
void Put(const std::string& target, const std::vector<Bytes>& seeds) {
  fs::path dir = g_root / target;
  fs::create_directories(dir);
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::FILE* f = std::fopen((dir / ("seed" + std::to_string(i))).c_str(), "wb");
    if (!f) std::exit(1);
    // An empty seed still leaves a file of zero bytes; the test only avoids handing fwrite the
    // possibly null pointer of an empty vector.
    if (!seeds[i].empty()) std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
    std::fclose(f);
  }
}

// A length word and the part it announces, as the fuzz Splitter reads it.
void PutPart(Bytes& out, const Bytes& part) {
  pack::PutU32(out, static_cast<uint32_t>(part.size()));
  out.insert(out.end(), part.begin(), part.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  g_root = argv[1];

  std::vector<GnRecord> gn;
  for (uint32_t k : {1u, 5u, 9u, 0x12345678u}) gn.push_back(pack::MakeGnRecord(k, 3, 7));
  Put("inx_gn", {pack::BuildGnFile({}), pack::BuildGnFile(gn)});

  // Integer division groups the first arguments in pairs: i = 0 to 5 gives 0, 1, 0x10002, 0x10003,
  // 0x20004 and 0x20005.
  std::vector<ApexRecord> apex;
  for (uint32_t i = 0; i < 6; ++i)
    apex.push_back(pack::MakeApexRecord(0x10000u * (i / 2) + i, i, 2));
  Put("inx_apex_server", {pack::BuildApexServerFile({}), pack::BuildApexServerFile(apex)});
  Put("apex_client", {pack::BuildApexClientFile({}), pack::BuildApexClientFile(apex)});
  std::vector<ApexMetaRecord> metas = {pack::MakeApexMeta(1, 0, 9, 1),
                                       pack::MakeApexMeta(1, 10, 99, 2),
                                       pack::MakeApexMeta(2, 0, 0xFFFF, 1)};
  Put("inx_apex_meta", {pack::BuildApexMetaFile({}), pack::BuildApexMetaFile(metas)});
  Put("inx_component_file",
      {pack::BuildComponentFile({}),
       pack::BuildComponentFile({{"gn024001.inx", {1, 2, 3}}, {"sigapmta.inx", {9}}})});
  Put("inx_apxx", {pack::BuildApxxFile({}), pack::BuildApxxFile({{1, 0x10002}, {4, 0x20001}})});
  std::vector<ApexcfcRecord> cfc;
  for (uint32_t i = 0; i < 4; ++i) cfc.push_back(pack::MakeApexcfcRecord(0x10000u * i + 3, i, 5));
  Put("inx_apexcfc", {pack::BuildApexcfcFile({}), pack::BuildApexcfcFile(cfc)});
  Put("inx_smlx", {pack::BuildSmlxFile({}), pack::BuildSmlxFile({pack::MakeSmlxRecord(1, 0x10001),
                                                                 pack::MakeSmlxRecord(2, 7)})});
  // The filled file mixes data sizes: three bytes, none, and forty bytes of value 7.
  Put("sml", {pack::BuildSmlFile({}),
              pack::BuildSmlFile(
                  {{1, 0x10000, {1, 2, 3}, 4}, {2, 0x20000, {}, 5}, {3, 9, Bytes(40, 7), 6}})});

  Bytes smlMerge;
  PutPart(smlMerge, pack::BuildSmlFile({{1, 0x10000, {1, 2, 3}, 4}, {2, 0x20000, {}, 5}}));
  Bytes smlPatch = pack::BuildSmlPatch({2}, {{7, 0x30000, {9, 9}, 1}, {8, 0x30001, {}, 2}});
  // The patch goes last without a length word, because the target takes everything left after the
  // first part as the patch.
  smlMerge.insert(smlMerge.end(), smlPatch.begin(), smlPatch.end());
  Put("sml_patch", {smlMerge});

  Bytes r1 = pack::MakeGenRecord(1, 41, 1), r4 = pack::MakeGenRecord(4, 70, 2),
        r7 = pack::MakeGenRecord(7, 50, 3), a5 = pack::MakeGenRecord(5, 44, 4);
  Bytes oldGen = pack::BuildGenFile({r1, r4, r7});
  Put("gen_index", {pack::BuildGenFile({}), oldGen});
  Bytes genMerge;
  PutPart(genMerge, oldGen);
  // 4 and 70 repeat the first two numbers r4 is made from. With r4 gone and a5 added, oldGen
  // becomes r1, a5, r7, which the package below stores as its new gnrec.inx, so keep the two in
  // step.
  Bytes genPatch = pack::BuildGenPatch({4}, 70, {a5});
  genMerge.insert(genMerge.end(), genPatch.begin(), genPatch.end());
  Put("gen_patch", {genMerge});

  Bytes apexMerge;
  PutPart(apexMerge, pack::BuildApexClientFile(apex));
  // 1 and 3 are second arguments of records in apex, as 0 is for cfc below. The added records
  // carry 9 and 8, which neither base uses.
  Bytes apexPatch = pack::BuildIdPatch<ApexRecord>({1, 3}, {pack::MakeApexRecord(0x30000, 9, 1)});
  apexMerge.insert(apexMerge.end(), apexPatch.begin(), apexPatch.end());
  Put("apex_patch", {apexMerge});
  Bytes cfcMerge;
  PutPart(cfcMerge, pack::BuildApexcfcFile(cfc));
  Bytes cfcPatch = pack::BuildIdPatch<ApexcfcRecord>({0}, {pack::MakeApexcfcRecord(0x50000, 8, 1)});
  cfcMerge.insert(cfcMerge.end(), cfcPatch.begin(), cfcPatch.end());
  Put("apexcfc_patch", {cfcMerge});

  pack::UpdateIndexSpec index;
  // 244 and 11 are also the numbers the update index target puts in its own series requests.
  index.major = 244;
  index.minor = 11;
  index.entryCount = 2;
  index.body = pack::TextBytes(pack::BuildSeriesText("DDWDX"));
  Put("update_index", {pack::BuildUpdateIndex(index), pack::BuildUpdateIndex({})});
  Put("series_text",
      {index.body, pack::TextBytes(pack::BuildSeriesText("D")), pack::TextBytes("")});
  pack::ComponentSectionSpec section;
  section.descriptorParts = {0, 5};
  section.patchBases = {3, 4, 5};
  // Filler is enough here: the target checks only where the signature lies, not its value.
  section.signature = Bytes(256, 0x5C);
  Put("component_section",
      {pack::BuildComponentIndex({}, section), pack::BuildComponentIndex({}, {})});

  pack::ComponentListSpec list;
  list.items = {pack::ComponentItemFor("engine.bin", {1, 2, 3}),
                pack::ComponentItemFor("sigapmta.inx", Bytes(100, 9))};
  Put("component_list", {pack::BuildComponentList({}), pack::BuildComponentList(list)});

  Bytes oldBin(300), newBin(320);
  for (size_t i = 0; i < oldBin.size(); ++i) oldBin[i] = static_cast<uint8_t>(i * 7);
  // The new bytes equal the old up to index 100 and are one higher from 101 on, so diff holds 0
  // for 0 to 100 and 1 for 101 to 299.
  for (size_t i = 0; i < newBin.size(); ++i) newBin[i] = static_cast<uint8_t>(i * 7 + (i > 100));
  Bytes diff(300);
  for (size_t i = 0; i < diff.size(); ++i) diff[i] = static_cast<uint8_t>(newBin[i] - oldBin[i]);
  // The control triple follows bsdiff: add 300 diff bytes to the old data, copy 20 extra bytes,
  // then move the old position by 0. 300 + 20 must equal the new size, 320.
  Bytes patch =
      pack::BuildBinaryPatch({{300, 20, 0}}, diff, Bytes(newBin.begin() + 300, newBin.end()), 320);
  pack::PackageSpec package;
  package.entries = {
      pack::PackageEntryFor("engine.bin", 0, oldBin, newBin, patch),
      pack::PackageEntryFor("gnrec.inx", 1, oldGen, pack::BuildGenFile({r1, a5, r7}), genPatch)};
  Put("package", {pack::BuildPackage({}), pack::BuildPackage(package)});
  Bytes bsdiff;
  PutPart(bsdiff, oldBin);
  bsdiff.insert(bsdiff.end(), patch.begin(), patch.end());
  Put("bsdiff", {bsdiff});

  EngineMapEntry entry = FreshEngineMapEntry();
  // The switched entry is derived from the fresh one. The first seed encodes only the fresh entry,
  // the second both.
  std::vector<EngineMapEntry> entries = {entry, SwitchedEngineMapEntry(entry)};
  Put("engine_map", {EncodeEngineMap(entries.data(), 1), EncodeEngineMap(entries.data(), 2)});

  Put("update_config", {pack::BuildUpdateConfig({1229}), pack::BuildUpdateConfig({3, 7, 1229})});
  Bytes longScan = pack::BuildScanVersion(12, 4, {2026, 3, 1, 9, 14, 5, 7, 0});
  // The target reads the first 20 bytes and accepts longer files, so this filler covers input with
  // a tail.
  longScan.resize(longScan.size() + 12, 0x5A);
  Put("scan_version", {pack::BuildScanVersion(11, 0), longScan});
  Bytes hostExpected =
      pack::BuildHostExecutable(kHostMarkerExpected.offset + 300, &kHostMarkerExpected);
  Bytes hostMarked = pack::BuildHostExecutable(kHostMarkerMarked.offset + 40, &kHostMarkerMarked);
  // Cutting at the marker's offset makes each seed begin there. The built image must be at least
  // that long, or the start iterator would pass its end.
  Put("host_marker", {Bytes(hostExpected.begin() + kHostMarkerExpected.offset, hostExpected.end()),
                      Bytes(hostMarked.begin() + kHostMarkerMarked.offset, hostMarked.end())});
  // A report file with two records, and a fresh one.
  Bytes mrs(sizeof(MrsFileHeader));
  MrsFileHeader mrsHeader = MrsNewHeader();
  // Both numbers must match the two records the loop below appends.
  mrsHeader.count.set(2);
  mrsHeader.nextSlot.set(2);
  std::memcpy(mrs.data(), &mrsHeader, sizeof mrsHeader);
  for (const char* line : {"2,117,ABC", "2,118,gn024001.inx"}) {
    MrsRecord record;
    // Stopping here leaves the seeds already written in place, but no mrs or part_walk folder is
    // filled by this run.
    if (!MrsBuildRecord(line, "x y", &record)) return 1;
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    mrs.insert(mrs.end(), p, p + sizeof record);
  }
  Bytes freshMrs(sizeof(MrsFileHeader));
  MrsFileHeader fresh = MrsNewHeader();
  std::memcpy(freshMrs.data(), &fresh, sizeof fresh);
  Put("mrs", {mrs, freshMrs});

  // The part walk reads its structure from any bytes: a few shapes to start
  // from (kept and split parts, with and without installed part files).
  std::vector<Bytes> walks;
  for (uint8_t flags : {0, 1}) {
    Bytes w = {flags, 0, 3};
    // The cast wraps at 256: for flags 0 the filler runs 0, 37, 74 and reaches 3 at i = 7 (259).
    // Flags 1 shifts every filler byte up by one.
    for (uint8_t i = 0; i < 60; ++i) w.push_back(static_cast<uint8_t>(i * 37 + flags));
    walks.push_back(w);
  }
  Put("part_walk", walks);
  return 0;
}
