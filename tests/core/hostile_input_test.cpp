// Damaged and hostile input for every platform-free decoder: valid files
// built by the publisher's writers or the core encoders are mutated by a
// fixed-seed sequence (byte sets, bit flips, count and length fields set to
// huge or wrapping values, truncation, extension) and decoded. Under the
// sanitizers any overrun or undefined behaviour fails the run; beyond that a
// decode must either fail or give records that re-encode to a file decoding
// to the same records, with counts that agree with the lengths.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalogue/update_index.h"
#include "catalogue/update_series.h"
#include "common/crc.h"
#include "common/mrs_record.h"
#include "component/package_format.h"
#include "enginemap/engine_map_format.h"
#include "gn_case.h"
#include "inx/component_file_format.h"
#include "inx/gn_format.h"
#include "inx/inx_frame.h"
#include "inx_pack.h"
#include "merge/gn_merge_core.h"
#include "package_pack.h"
#include "safeguard_files.h"
#include "update/update_config.h"
#include "update_index_pack.h"

namespace vorq {
namespace {

using pack::Bytes;

// What a user observes of one decode: a finding (nothing), or the records in
// a canonical form that the row's encoder turns back into a file.
using Observed = std::optional<Bytes>;

// A copy of exactly the input's length on the heap, so that the sanitizer
// sees a read or write one byte past the end.
struct Exact {
  explicit Exact(const Bytes& b) : size(b.size()), data(new uint8_t[b.size() ? b.size() : 1]) {
    if (size) std::memcpy(data.get(), b.data(), size);
  }
  size_t size;
  std::unique_ptr<uint8_t[]> data;
};

// A count or length field of a layout: where it lies, how wide it is, what
// one unit of it weighs in bytes, and whether it is stored scrambled.
struct Field {
  size_t offset;
  unsigned width;  // 2 or 4
  uint32_t unit;
  bool scrambled = false;
};

struct Sample {
  Bytes file;
  // Shorter lengths at which the format itself ends validly; every other
  // truncation must fail.
  std::vector<size_t> validPrefixes;
};

struct DecoderRow {
  const char* name;
  std::vector<Sample> (*samples)();
  Observed (*decode)(const Bytes& file);
  Bytes (*encode)(const Bytes& observed);
  void (*seal)(Bytes& file);  // puts the checksum right after a mutation; may be null
  std::vector<Field> (*fields)(const Bytes& file);
  std::vector<uint8_t> extraValues = {};  // byte values that mean something to this format
  bool valuesStoredScrambled = false;     // the values above are plain bytes of a scrambled area
  bool trailingAllowed = false;           // bytes after the end the layout declares are ignored
};

void Append32(Bytes& b, uint32_t v) {
  pack::PutU32(b, v);
}
uint32_t Get32(const Bytes& b, size_t offset) {
  return LoadLeU32(b.data() + offset);
}

std::vector<Sample> Whole(std::vector<Bytes> files) {
  std::vector<Sample> out;
  for (Bytes& f : files) out.push_back({std::move(f), {}});
  return out;
}

// ---- fixed-record INX families ------------------------------------------------

// count block + plain records, as the frame decodes them.
Observed DecodeFixed(const InxFamily& family, const Bytes& file) {
  Exact e(file);
  InxFileView view;
  InxCheck check = InxDecodeFile(family, MutableByteView(e.data.get(), e.size), &view);
  if (check.finding != InxFinding::kOk) return std::nullopt;
  EXPECT_EQ(uint64_t{view.count} * family.recordSize, view.records.size()) << family.magic;
  EXPECT_EQ(InxExpectedFileLength(family, view.count), file.size()) << family.magic;
  Bytes out(view.countBlock.begin(), view.countBlock.end());
  out.insert(out.end(), view.records.data(), view.records.data() + view.records.size());
  return out;
}

Bytes EncodeFixed(const InxFamily& family, const Bytes& observed) {
  Bytes block(observed.begin(), observed.begin() + family.countBlockLength);
  return pack::BuildInxFile(family, block,
                            Bytes(observed.begin() + family.countBlockLength, observed.end()));
}

// The byte sum of whatever whole records the file holds, into the header.
void SealFixed(const InxFamily& family, Bytes& file) {
  uint64_t frame = uint64_t{family.headerLength} + family.countBlockLength;
  if (file.size() < frame) return;
  size_t n = static_cast<size_t>((file.size() - frame) / family.recordSize);
  Bytes area(file.begin() + frame, file.begin() + frame + n * family.recordSize);
  StoreLeU32(file.data() + offsetof(InxHeader, checksum),
             InxDecodeRecords(area.data(), n, family.recordSize, family.exempt));
}

std::vector<Sample> GnSamples() {
  return Whole({pack::BuildGnFile({}),
                pack::BuildGnFile({pack::MakeGnRecord(0, 1, 7), pack::MakeGnRecord(5, 2, 9),
                                   pack::MakeGnRecord(0xFFFFFFFF, 3, 0xFFFF)}),
                pack::BuildGnFile(pack::GnRandomRecords(6, 4, 11, 0x5A))});
}

std::vector<Sample> ComponentSamples() {
  std::array<uint8_t, 16> d{};
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(0xF0 + i);
  return Whole({pack::BuildComponentFile({}), pack::BuildComponentFile({{"vorqscan.dll", d}}),
                pack::BuildComponentFile({{"a", d}, {std::string(259, 'n'), {}}})});
}

// The names up to their terminators and the digests: what the list check
// uses of each record.
Observed DecodeComponent(const Bytes& file) {
  Observed fixed = DecodeFixed(kComponentFileFamily, file);
  if (!fixed) return std::nullopt;
  Bytes out(fixed->begin(), fixed->begin() + sizeof(LeU32));  // the reserved field is not read
  for (size_t at = sizeof(ComponentFileCountBlock); at < fixed->size();
       at += sizeof(ComponentFileRecord)) {
    ComponentFileRecord r;
    std::memcpy(&r, fixed->data() + at, sizeof r);
    if (!IsBareFileName(r.fileName, sizeof r.fileName)) return std::nullopt;
    // Accepted names stay inside the folder.
    size_t n = strnlen(r.fileName, sizeof r.fileName);
    EXPECT_LT(n, sizeof r.fileName);
    std::string name(r.fileName, n);
    EXPECT_TRUE(name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..")
        << name;
    out.insert(out.end(), r.fileName, r.fileName + n + 1);
    out.insert(out.end(), r.digest, r.digest + sizeof r.digest);
  }
  return out;
}

Bytes EncodeComponent(const Bytes& observed) {
  std::vector<pack::ComponentFileEntry> entries;
  for (size_t at = sizeof(LeU32); at < observed.size();) {
    pack::ComponentFileEntry e;
    e.name = reinterpret_cast<const char*>(observed.data() + at);
    at += e.name.size() + 1;
    std::memcpy(e.digest.data(), observed.data() + at, e.digest.size());
    at += e.digest.size();
    entries.push_back(e);
  }
  return pack::BuildComponentFile(entries);
}

std::vector<Sample> EngineMapSamples() {
  EngineMapEntry fresh = FreshEngineMapEntry();
  EngineMapEntry other = SwitchedEngineMapEntry(fresh);
  other.key = 7;
  SetFieldText(other.locationFolder, sizeof other.locationFolder, "C:\\Vorq\\Location");
  EngineMapEntry two[] = {other, fresh};
  return Whole({EncodeEngineMap(nullptr, 0), EncodeEngineMap(&fresh, 1), EncodeEngineMap(two, 2)});
}

Observed DecodeEngine(const Bytes& file) {
  Exact e(file);
  EngineMapHeader header;
  std::vector<EngineMapEntry> entries;
  if (DecodeEngineMap(e.data.get(), e.size, &header, &entries) != EngineMapDefect::kNone)
    return std::nullopt;
  EXPECT_EQ(entries.size(), header.count.get());
  Bytes out;
  Append32(out, header.count.get());
  const auto* p = reinterpret_cast<const uint8_t*>(entries.data());
  out.insert(out.end(), p, p + entries.size() * sizeof(EngineMapEntry));
  return out;
}

Bytes EncodeEngine(const Bytes& observed) {
  std::vector<EngineMapEntry> entries(Get32(observed, 0));
  if (!entries.empty()) std::memcpy(entries.data(), observed.data() + 4, observed.size() - 4);
  return EncodeEngineMap(entries.data(), entries.size());
}

// ---- Gen index ------------------------------------------------------------------

std::vector<Bytes> GenRecords(std::initializer_list<std::pair<uint32_t, uint16_t>> keys) {
  std::vector<Bytes> out;
  for (auto [key, length] : keys) out.push_back(pack::MakeGenRecord(key, length, 3));
  return out;
}

std::vector<Sample> GenSamples() {
  return Whole({pack::BuildGenFile({}), pack::BuildGenFile(GenRecords({{10, 41}, {20, 60}})),
                pack::BuildGenFile(GenRecords({{1, 41}, {2, 41}, {0xFFFFFFFF, 300}}))});
}

// The reading of a whole Gen index: the frame, the record walk and the
// header. The caller allocates a start for every record the header counts,
// so it first refuses a count that the area cannot hold.
Observed DecodeGen(const Bytes& file) {
  if (file.size() < kGenFrame) return std::nullopt;
  InxHeader header;
  std::memcpy(&header, file.data(), sizeof header);
  uint32_t n = Get32(file, sizeof header);
  Bytes areaBytes(file.begin() + kGenFrame, file.end());
  Exact area(areaBytes);
  if ((n == 0) != (area.size == 0) || area.size / kGenMinRecord < n) return std::nullopt;
  std::vector<uint8_t*> starts(n);
  uint32_t sum = 0;
  if (n && !GenDecodeArea(area.data.get(), area.size, n, starts.data(), &sum)) return std::nullopt;
  if (!InxHeaderMatches(header, kGnFamily, sum)) return std::nullopt;
  // The starts walk the area record by record, each beginning with "GR".
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* end = i + 1 < n ? starts[i + 1] : area.data.get() + area.size;
    EXPECT_EQ(end - starts[i], LoadLeU16(starts[i] + 2));
    EXPECT_EQ(std::memcmp(starts[i], "GR", 2), 0);
  }
  Bytes out;
  Append32(out, n);
  out.insert(out.end(), area.data.get(), area.data.get() + area.size);
  return out;
}

std::vector<Bytes> SplitGenArea(const uint8_t* area, size_t length) {
  std::vector<Bytes> records;
  for (size_t at = 0; at + kGenMinRecord <= length;) {
    size_t n = LoadLeU16(area + at + 2);
    if (n < kGenMinRecord || n > length - at) break;
    records.emplace_back(area + at, area + at + n);
    at += n;
  }
  return records;
}

Bytes EncodeGen(const Bytes& observed) {
  return pack::BuildGenFile(SplitGenArea(observed.data() + 4, observed.size() - 4));
}

void SealGen(Bytes& file) {
  if (file.size() < kGenFrame) return;
  uint32_t n = Get32(file, sizeof(InxHeader));
  Bytes area(file.begin() + kGenFrame, file.end());
  if (n == 0 || area.size() / kGenMinRecord < n) return;
  std::vector<uint8_t*> starts(n);
  uint32_t sum = 0;
  if (GenDecodeArea(area.data(), area.size(), n, starts.data(), &sum))
    StoreLeU32(file.data() + offsetof(InxHeader, checksum), sum);
}

std::vector<Field> GenFields(const Bytes& file) {
  std::vector<Field> f{{sizeof(InxHeader), 4, uint32_t{kGenMinRecord}}};
  // The length fields of the records, stored scrambled.
  for (size_t at = kGenFrame; at + kGenMinRecord <= file.size();) {
    f.push_back({at + 2, 2, 1, true});
    size_t n = InxUnscrambleByte(file[at + 2]) | InxUnscrambleByte(file[at + 3]) << 8;
    if (n < kGenMinRecord) break;
    at += n;
  }
  return f;
}

// ---- Gen patch ------------------------------------------------------------------

// The installed index that the patches apply to.
struct Installed {
  Installed() {
    Bytes file = pack::BuildGenFile(GenRecords({{10, 41}, {20, 50}, {30, 41}, {40, 70}}));
    area.assign(file.begin() + kGenFrame, file.end());
    starts.resize(4);
    uint32_t sum = 0;
    EXPECT_TRUE(GenDecodeArea(area.data(), area.size(), 4, starts.data(), &sum));
  }
  Bytes area;
  std::vector<uint8_t*> starts;
};
const Installed& TheInstalled() {
  static const Installed installed;
  return installed;
}

std::vector<Sample> PatchSamples() {
  return Whole({pack::BuildGenPatch({20}, 50, GenRecords({{15, 41}, {50, 45}})),
                pack::BuildGenPatch({}, 0, GenRecords({{25, 41}})),
                pack::BuildGenPatch({10, 40}, 111, {})});
}

// The patch as read, and what merging it into the installed index gives:
// the merged area must be one that a Gen index can be framed around.
Observed DecodePatch(const Bytes& file) {
  Exact e(file);
  GenPatch patch;
  if (!GenReadPatch(ByteView(e.data.get(), e.size), &patch)) return std::nullopt;
  // The caller allocates a start for every added record the head declares:
  // the count must be one that the declared area can hold.
  EXPECT_LE(uint64_t{patch.addCount} * kGenMinRecord, patch.added.size()) << patch.addCount;
  if (uint64_t{patch.addCount} * kGenMinRecord > patch.added.size()) return std::nullopt;
  EXPECT_EQ(patch.deletedKeys.size(), uint64_t{patch.deleteCount} * 4);
  EXPECT_EQ(patch.added.size(), patch.addedLength);
  std::vector<const uint8_t*> added(patch.addCount);
  if (!GenWalkAdded(patch, added.data())) return std::nullopt;

  const Installed& inst = TheInstalled();
  GenMergeOutput merged;
  bool ok = GenMergeRecords(patch, added.data(), inst.starts.data(), 4,
                            static_cast<uint32_t>(inst.area.size()), &merged);
  Bytes out;
  Append32(out, patch.deleteCount);
  Append32(out, patch.deletedLength);
  out.insert(out.end(), patch.deletedKeys.begin(), patch.deletedKeys.end());
  Append32(out, patch.addCount);
  Append32(out, patch.addedLength);
  out.insert(out.end(), patch.added.begin(), patch.added.end());
  out.push_back(ok);
  if (ok && merged.count) {
    // Framed as the merge frames it, the result reads back as a Gen index.
    Bytes area(merged.area.data(), merged.area.data() + merged.length);
    Observed framed = DecodeGen(pack::BuildGenFile(SplitGenArea(area.data(), area.size())));
    EXPECT_TRUE(framed.has_value());
    if (framed) EXPECT_EQ(Get32(*framed, 0), merged.count);
    out.insert(out.end(), area.begin(), area.end());
  } else if (ok) {
    EXPECT_EQ(merged.length, 0u);
  }
  return out;
}

Bytes EncodePatch(const Bytes& observed) {
  uint32_t deleteCount = Get32(observed, 0), deletedLength = Get32(observed, 4);
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < deleteCount; ++i) keys.push_back(Get32(observed, 8 + 4 * i));
  size_t at = 8 + size_t{4} * deleteCount;
  uint32_t addedLength = Get32(observed, at + 4);
  return pack::BuildGenPatch(keys, deletedLength,
                             SplitGenArea(observed.data() + at + 8, addedLength));
}

std::vector<Field> PatchFields(const Bytes& file) {
  std::vector<Field> f{{0, 4, 4}, {4, 4, 1}, {8, 4, uint32_t{kGenMinRecord}}, {12, 4, 1}};
  if (file.size() >= kGenPatchHead) {
    uint64_t at = kGenPatchHead + uint64_t{Get32(file, 0)} * 4;
    for (; at + kGenMinRecord <= file.size(); at += LoadLeU16(file.data() + at + 2)) {
      f.push_back({static_cast<size_t>(at + 2), 2, 1});
      if (LoadLeU16(file.data() + at + 2) < kGenMinRecord) break;
    }
  }
  return f;
}

// ---- update index and series text ---------------------------------------------

std::vector<Sample> UpdateIndexSamples() {
  pack::UpdateIndexSpec a;
  a.body = pack::TextBytes(pack::BuildSeriesText("DDWDX"));
  pack::UpdateIndexSpec b;
  b.A = 3, b.B = 4, b.major = 438, b.minor = 2, b.entryCount = 3;
  b.body = pack::TextBytes(pack::LongSeries(300, "DDW"));  // past one block of 1,024
  b.trailing = {1, 2, 3, 4, 5};
  pack::UpdateIndexSpec c;
  return Whole({pack::BuildUpdateIndex(a), pack::BuildUpdateIndex(b), pack::BuildUpdateIndex(c)});
}

Observed DecodeIndex(const Bytes& file) {
  Exact e(file);
  UpdateIndexView view;
  if (DecodeUpdateIndex(ByteView(e.data.get(), e.size), &view) != UpdateIndexFinding::kOk)
    return std::nullopt;
  // The entries, the version block and the body all lie inside the file.
  uint32_t entries = Get32(file, offsetof(UpdateIndexHead, entryCount));
  EXPECT_LE(UpdateVersionBlockOffset(entries) + sizeof(UpdateVersionBlock) + view.body.size(),
            file.size())
      << entries;
  UpdateIndexInfo info{};
  EXPECT_TRUE(UpdateIndexInfoFrom(view, &info));
  EXPECT_EQ(info.textLength, view.body.size());
  EXPECT_EQ(info.text[info.textLength], 0);
  Bytes out;
  for (uint32_t v : {view.A, view.B, view.Major, view.Minor}) Append32(out, v);
  out.insert(out.end(), info.text, info.text + info.textLength);
  ReleaseUpdateIndex(&info);
  return out;
}

Bytes EncodeIndex(const Bytes& observed) {
  pack::UpdateIndexSpec s;
  s.A = Get32(observed, 0), s.B = Get32(observed, 4);
  s.major = Get32(observed, 8), s.minor = Get32(observed, 12);
  s.body.assign(observed.begin() + 16, observed.end());
  return pack::BuildUpdateIndex(s);
}

void SealIndex(Bytes& file) {
  if (file.size() < sizeof(UpdateIndexHead)) return;
  uint64_t block = UpdateVersionBlockOffset(Get32(file, offsetof(UpdateIndexHead, entryCount)));
  if (block + sizeof(UpdateVersionBlock) > file.size()) return;
  ByteView covered(file.data() + block + 4, file.size() - block - 4);
  StoreLeU32(file.data() + block, TailBlockCrc32(covered));
}

std::vector<Field> IndexFields(const Bytes& file) {
  std::vector<Field> f{{offsetof(UpdateIndexHead, entryCount), 4, 16}};
  if (file.size() >= sizeof(UpdateIndexHead)) {
    uint64_t block = UpdateVersionBlockOffset(Get32(file, offsetof(UpdateIndexHead, entryCount)));
    if (block + sizeof(UpdateVersionBlock) <= file.size())
      f.push_back({static_cast<size_t>(block + offsetof(UpdateVersionBlock, bodyLength)), 4, 1});
  }
  return f;
}

// A series text with the lengths at which a token ends (where it may be cut).
Sample SeriesSample(const std::string& steps) {
  Sample s;
  size_t at = 0;
  for (char c : steps) {
    s.validPrefixes.push_back(at);
    at += c == 'D' ? 1 : 5;
  }
  s.file = pack::TextBytes(pack::BuildSeriesText(steps));
  EXPECT_EQ(s.file.size(), at);
  return s;
}

std::vector<Sample> SeriesSamples() {
  return {SeriesSample("DDWDDXDW"), SeriesSample("D"), SeriesSample("XWWDXDD")};
}

// The entries as parsed; the selections that follow the parse run over them
// for every installed entry and variant.
Observed DecodeSeries(const Bytes& file) {
  Exact e(file);
  size_t length = e.size;
  std::unique_ptr<SeriesEntry[]> entries(new SeriesEntry[length ? length : 1]);
  size_t count = 0;
  if (!ParseSeriesText(reinterpret_cast<const char*>(e.data.get()), length, entries.get(), length,
                       &count))
    return std::nullopt;
  EXPECT_LE(count, length);
  Bytes out;
  for (size_t i = 0; i < count; ++i) {
    const SeriesEntry& s = entries[i];
    out.push_back(s.letter);
    for (uint32_t v : {s.Major, s.Minor, s.stepType}) Append32(out, v);
  }
  UpdateIndexInfo info{
      1, 0, 1, 0, reinterpret_cast<char*>(e.data.get()), static_cast<uint32_t>(length)};
  for (size_t i = 0; i <= count; i += count > 8 ? count / 4 : 1) {
    uint32_t major = i ? entries[i - 1].Major : 1, minor = i ? entries[i - 1].Minor : 0;
    for (int variant : {0, 1}) {
      UpdateSeriesList* list = nullptr;
      if (BuildSeriesByIndex(&info, major, minor, variant, &list) && list) FreeSeriesList(list);
    }
  }
  return out;
}

Bytes EncodeSeries(const Bytes& observed) {
  std::string text;
  for (size_t at = 0; at < observed.size(); at += 13) {
    switch (observed[at]) {
      case kStepDaily:
        text += "1";
        break;
      case kStepWeekly:
        text += "0001;";
        break;
      case kStepMonthly:
        text += "0010;";
        break;
      default:
        text += "?";
    }
  }
  return pack::TextBytes(text);
}

// ---- updtconf.dat, host markers, MRS header ------------------------------------

constexpr uint32_t kProbeIds[] = {kUpdateIdNewUpdater, 7, 0};

std::vector<Sample> ConfigSamples() {
  std::vector<uint32_t> many;
  for (uint32_t i = 0; i < 3; ++i) many.push_back(1000 + i * 13);
  many.push_back(kUpdateIdNewUpdater);
  return Whole({pack::BuildUpdateConfig({kUpdateIdNewUpdater}), pack::BuildUpdateConfig({5, 0, 7}),
                pack::BuildUpdateConfig(many)});
}

// Which of the probe IDs the file lists.
Observed DecodeConfig(const Bytes& file) {
  Exact e(file);
  Bytes out;
  for (uint32_t id : kProbeIds) {
    bool lists = true;
    if (DecodeUpdateConfig(ByteView(e.data.get(), e.size), id, &lists) !=
        UpdateConfigFinding::kOk) {
      EXPECT_FALSE(lists);
      return std::nullopt;
    }
    out.push_back(lists);
  }
  return out;
}

Bytes EncodeConfig(const Bytes& observed) {
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < observed.size(); ++i)
    if (observed[i]) ids.push_back(kProbeIds[i]);
  if (ids.empty()) ids.push_back(42);
  return pack::BuildUpdateConfig(ids);
}

void SealConfig(Bytes& file) {
  if (file.size() < sizeof(UpdateConfigHeader)) return;
  uint32_t check = 0;
  Crc32Compute(Crc32(), file.data() + sizeof(UpdateConfigHeader),
               file.size() - sizeof(UpdateConfigHeader), &check);
  StoreLeU32(file.data() + offsetof(UpdateConfigHeader, checkValue), check);
}

std::vector<Sample> HostMarkerSamples() {
  std::vector<Sample> out;
  for (const HostMarkerRule* rule : {&kHostMarkerExpected, &kHostMarkerMarked}) {
    Bytes exe = pack::BuildHostExecutable(rule->offset + kHostMarkerReadSize, rule);
    Sample s{Bytes(exe.begin() + rule->offset, exe.end()), {}};
    for (size_t n = rule->marker.size(); n < s.file.size(); ++n) s.validPrefixes.push_back(n);
    out.push_back(s);
  }
  return out;
}

// The marker that the read shows, when it shows one of the two.
Observed DecodeHostMarker(const Bytes& file) {
  Exact e(file);
  for (const HostMarkerRule* rule : {&kHostMarkerExpected, &kHostMarkerMarked}) {
    HostMarkerFinding f = CompareHostMarker(*rule, ByteView(e.data.get(), e.size));
    if (e.size < rule->marker.size())
      EXPECT_EQ(f, e.size ? HostMarkerFinding::kShortRead : HostMarkerFinding::kMismatch);
    if (f == HostMarkerFinding::kMatch) return Bytes(rule->marker.begin(), rule->marker.end());
  }
  return std::nullopt;
}

Bytes EncodeHostMarker(const Bytes& observed) {
  return observed;
}

std::vector<Sample> MrsSamples() {
  MrsFileHeader fresh = MrsNewHeader(), some = fresh, full = fresh;
  for (int i = 0; i < 3; ++i) MrsAdvance(&some);
  for (int i = 0; i < 199; ++i) MrsAdvance(&full);
  full.flag = 1;
  auto bytes = [](const MrsFileHeader& h) {
    const auto* p = reinterpret_cast<const uint8_t*>(&h);
    return Bytes(p, p + sizeof h);
  };
  return Whole({bytes(fresh), bytes(some), bytes(full)});
}

// The ring state of a header the appender accepts.
Observed DecodeMrs(const Bytes& file) {
  if (file.size() < sizeof(MrsFileHeader)) return std::nullopt;
  MrsFileHeader h;
  std::memcpy(&h, file.data(), sizeof h);
  if (!MrsHeaderValid(h)) return std::nullopt;
  EXPECT_LE(h.count.get(), kMrsSlots);
  EXPECT_LT(h.nextSlot.get(), kMrsSlots);
  EXPECT_LE(MrsSlotOffset(h.nextSlot.get()) + sizeof(MrsRecord), MrsSlotOffset(kMrsSlots));
  Bytes out;
  Append32(out, h.count.get());
  Append32(out, h.nextSlot.get());
  out.push_back(h.flag);
  return out;
}

Bytes EncodeMrs(const Bytes& observed) {
  MrsFileHeader h = MrsNewHeader();
  h.count.set(Get32(observed, 0));
  h.nextSlot.set(Get32(observed, 4));
  h.flag = observed[8];
  const auto* p = reinterpret_cast<const uint8_t*>(&h);
  return Bytes(p, p + sizeof h);
}

std::vector<Field> MrsFields(const Bytes&) {
  return {{offsetof(MrsFileHeader, count), 4, sizeof(MrsRecord)},
          {offsetof(MrsFileHeader, nextSlot), 4, sizeof(MrsRecord)}};
}

std::vector<Field> NoFields(const Bytes&) {
  return {};
}

// ---- patch package --------------------------------------------------------------

std::vector<Sample> PackageSamples() {
  pack::PackageSpec two;
  two.entries = {pack::PackageEntryFor("a.dll", 0, Bytes(7), Bytes(9), {1, 2, 3, 0x31}),
                 pack::PackageEntryFor("gnrec.inx", 1, Bytes(3), Bytes(5), {9, 8}, 1)};
  pack::PackageSpec one;
  one.entries = {pack::PackageEntryFor("x", 4, {}, Bytes(1), {})};
  return Whole({pack::BuildPackage({}), pack::BuildPackage(one), pack::BuildPackage(two)});
}

// Every entry as the dispatcher uses it: sizes, flags, kind, the name up to
// its terminator and the data.
Observed DecodePackageFile(const Bytes& file) {
  Exact e(file);
  PackageLayout layout;
  if (DecodePackage(MutableByteView(e.data.get(), e.size), &layout) != PackageFinding::kOk)
    return std::nullopt;
  Bytes out;
  PackageEntryCursor cursor(layout.payload);
  uint64_t total = sizeof(PackageHeader);
  for (uint32_t i = 0; i < layout.entryCount; ++i) {
    PackageEntry entry;
    PackageFinding finding;
    EXPECT_TRUE(cursor.Next(&entry, &finding));
    std::string name = entry.name;
    EXPECT_TRUE(!name.empty() && name.size() < kPackageNameCapacity &&
                name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..")
        << name;
    total += entry.storedLength;
    Append32(out, entry.sourceSize);
    Append32(out, entry.producedSize);
    Append32(out, entry.flags);
    Append32(out, entry.mergeKind);
    Append32(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    Append32(out, static_cast<uint32_t>(entry.data.size()));
    out.insert(out.end(), entry.data.begin(), entry.data.end());
  }
  EXPECT_TRUE(cursor.done());
  EXPECT_EQ(total, file.size());  // the entries fill the file exactly
  return out;
}

Bytes EncodePackageFile(const Bytes& observed) {
  pack::PackageSpec plan;
  for (size_t at = 0; at < observed.size();) {
    pack::PackageEntrySpec e;
    e.sourceSize = Get32(observed, at);
    e.producedSize = Get32(observed, at + 4);
    e.flags = Get32(observed, at + 8);
    e.mergeKind = static_cast<uint16_t>(Get32(observed, at + 12));
    uint32_t nameLength = Get32(observed, at + 16);
    at += 20;
    e.name.assign(reinterpret_cast<const char*>(observed.data() + at), nameLength);
    at += nameLength;
    uint32_t dataLength = Get32(observed, at);
    at += 4;
    e.data.assign(observed.begin() + at, observed.begin() + at + dataLength);
    at += dataLength;
    plan.entries.push_back(std::move(e));
  }
  return pack::BuildPackage(plan);
}

void SealPackage(Bytes& file) {
  if (file.size() >= sizeof(PackageHeader))
    pack::SetU32(
        file, offsetof(PackageHeader, checksum),
        InxByteSum(file.data() + sizeof(PackageHeader), file.size() - sizeof(PackageHeader)));
}

// The entry count, then every entry's data and name lengths, stored scrambled.
std::vector<Field> PackageFields(const Bytes& file) {
  std::vector<Field> f{{offsetof(PackageHeader, entryCount), 4, sizeof(PackageEntryHead)}};
  Bytes plain = file;
  if (plain.size() < sizeof(PackageHeader)) return f;
  InxUnscramble(plain.data() + sizeof(PackageHeader), plain.size() - sizeof(PackageHeader));
  for (uint64_t at = sizeof(PackageHeader); at + sizeof(PackageEntryHead) <= plain.size();) {
    f.push_back({static_cast<size_t>(at + offsetof(PackageEntryHead, dataLength)), 4, 1, true});
    f.push_back({static_cast<size_t>(at + offsetof(PackageEntryHead, nameLength)), 2, 1, true});
    at += sizeof(PackageEntryHead) + LoadLeU16(plain.data() + at + 16) +
          uint64_t{LoadLeU32(plain.data() + at)};
  }
  return f;
}

// ---- the table --------------------------------------------------------------------

const DecoderRow kRows[] = {
    {.name = "Gn index",
     .samples = GnSamples,
     .decode = [](const Bytes& f) { return DecodeFixed(kGnFamily, f); },
     .encode = [](const Bytes& o) { return EncodeFixed(kGnFamily, o); },
     .seal = [](Bytes& f) { SealFixed(kGnFamily, f); },
     .fields =
         [](const Bytes&) {
           return std::vector<Field>{{sizeof(InxHeader), 4, sizeof(GnRecord)}};
         }},
    {.name = "Gen index",
     .samples = GenSamples,
     .decode = DecodeGen,
     .encode = EncodeGen,
     .seal = SealGen,
     .fields = GenFields},
    {.name = "component file",
     .samples = ComponentSamples,
     .decode = DecodeComponent,
     .encode = EncodeComponent,
     .seal = [](Bytes& f) { SealFixed(kComponentFileFamily, f); },
     .fields =
         [](const Bytes&) {
           return std::vector<Field>{{sizeof(InxHeader), 4, sizeof(ComponentFileRecord)}};
         },
     .extraValues = {'.', '/', '\\', ':'},
     .valuesStoredScrambled = true},
    {.name = "engine map",
     .samples = EngineMapSamples,
     .decode = DecodeEngine,
     .encode = EncodeEngine,
     .seal = [](Bytes& f) { SealFixed(kEngineMapFamily, f); },
     .fields =
         [](const Bytes&) {
           return std::vector<Field>{{offsetof(EngineMapHeader, count), 4, sizeof(EngineMapEntry)}};
         }},
    {.name = "Gen patch",
     .samples = PatchSamples,
     .decode = DecodePatch,
     .encode = EncodePatch,
     .seal = nullptr,
     .fields = PatchFields,
     .extraValues = {'G', 'R'},
     .trailingAllowed = true},
    {.name = "update index",
     .samples = UpdateIndexSamples,
     .decode = DecodeIndex,
     .encode = EncodeIndex,
     .seal = SealIndex,
     .fields = IndexFields,
     .trailingAllowed = true},
    {.name = "series text",
     .samples = SeriesSamples,
     .decode = DecodeSeries,
     .encode = EncodeSeries,
     .seal = nullptr,
     .fields = NoFields,
     .extraValues = {'0', '1', ';'},
     .trailingAllowed = true},
    {.name = "updtconf.dat",
     .samples = ConfigSamples,
     .decode = DecodeConfig,
     .encode = EncodeConfig,
     .seal = SealConfig,
     .fields =
         [](const Bytes&) {
           return std::vector<Field>{
               {offsetof(UpdateConfigHeader, recordCount), 4, sizeof(UpdateConfigRecord)}};
         }},
    {.name = "host marker",
     .samples = HostMarkerSamples,
     .decode = DecodeHostMarker,
     .encode = EncodeHostMarker,
     .seal = nullptr,
     .fields = NoFields,
     .trailingAllowed = true},
    {.name = "patch package",
     .samples = PackageSamples,
     .decode = DecodePackageFile,
     .encode = EncodePackageFile,
     .seal = SealPackage,
     .fields = PackageFields,
     .extraValues = {'.', '/', '\\', ':', 0},
     .valuesStoredScrambled = true},
    {.name = "MRS header",
     .samples = MrsSamples,
     .decode = DecodeMrs,
     .encode = EncodeMrs,
     .seal = nullptr,
     .fields = MrsFields,
     .trailingAllowed = true},
};

// ---- the walker -------------------------------------------------------------------

// A count that, multiplied by `unit` in 32 bits, gives the same product as
// `value`: the classic way past a length check done in 32 bits.
uint32_t WrapPartner(uint32_t value, uint32_t unit) {
  uint64_t g = std::gcd(uint64_t{unit}, uint64_t{1} << 32);
  return static_cast<uint32_t>(value + (uint64_t{1} << 32) / g);
}

void SetField(Bytes& file, const Field& f, uint32_t v) {
  for (unsigned i = 0; i < f.width; ++i) {
    uint8_t b = static_cast<uint8_t>(v >> (8 * i));
    file[f.offset + i] = f.scrambled ? InxScrambleByte(b) : b;
  }
}
uint32_t GetField(const Bytes& file, const Field& f) {
  uint32_t v = 0;
  for (unsigned i = 0; i < f.width; ++i) {
    uint8_t b = file[f.offset + i];
    v |= uint32_t{f.scrambled ? InxUnscrambleByte(b) : b} << (8 * i);
  }
  return v;
}

// The fixed sequence of mutations of one valid file.
std::vector<Bytes> Mutations(const DecoderRow& row, const Bytes& good, std::mt19937& rng) {
  std::vector<Bytes> out;
  const size_t n = good.size();
  auto pick = [&](size_t bound) { return bound ? static_cast<size_t>(rng() % bound) : 0; };
  std::vector<uint8_t> values{0x00, 0xFF, 0x7F, 0x80};
  for (uint8_t v : row.extraValues)
    values.push_back(row.valuesStoredScrambled ? InxScrambleByte(v) : v);
  // Byte sets: every position of a small file; of a large one its headers
  // and a sample of the rest.
  std::vector<size_t> positions(std::min<size_t>(n, 400));
  for (size_t i = 0; i < positions.size(); ++i)
    positions[i] = n <= 400 || i < 128 ? i : 128 + pick(n - 128);
  for (size_t at : positions)
    for (uint8_t v : values) {
      if (good[at] == v) continue;
      Bytes m = good;
      m[at] = v;
      out.push_back(std::move(m));
    }
  // Bit flips, single and in bursts.
  for (int i = 0; n && i < 300; ++i) {
    Bytes m = good;
    int flips = i < 200 ? 1 : 2 + static_cast<int>(pick(6));
    for (int k = 0; k < flips; ++k) m[pick(n)] ^= static_cast<uint8_t>(1u << pick(8));
    out.push_back(std::move(m));
  }
  // Count and length fields set to edge, huge and wrapping values, alone and
  // with the file cut or grown to what the value implies.
  for (const Field& f : row.fields(good)) {
    if (f.offset + f.width > n) continue;
    uint32_t orig = GetField(good, f);
    uint32_t mask = f.width == 2 ? 0xFFFF : 0xFFFFFFFF;
    std::vector<uint32_t> vs{0,        1,          2,          orig - 1,   orig + 1,
                             orig * 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE,
                             0x7FFF,   0x8000,     0xFFFF,     40,         41};
    if (f.unit > 1) {
      vs.push_back(WrapPartner(orig, f.unit));
      vs.push_back(WrapPartner(WrapPartner(orig, f.unit), f.unit));
      vs.push_back(static_cast<uint32_t>((uint64_t{1} << 32) / f.unit));
      vs.push_back(static_cast<uint32_t>((uint64_t{1} << 32) / f.unit + 1));
      vs.push_back(static_cast<uint32_t>(((uint64_t{1} << 32) + f.unit - 1) / f.unit));
    }
    for (uint32_t v : vs) {
      v &= mask;
      Bytes m = good;
      SetField(m, f, v);
      out.push_back(m);
      // Grown or cut by what the change of the field implies, as far as that
      // stays small.
      int64_t delta = (static_cast<int64_t>(v) - static_cast<int64_t>(orig)) * f.unit;
      if (delta != 0 && delta > -static_cast<int64_t>(n) && delta < 16384) {
        m.resize(static_cast<size_t>(static_cast<int64_t>(n) + delta), 0x41);
        out.push_back(std::move(m));
      }
    }
  }
  // Extension by a few bytes and by about a record.
  for (size_t extra : {1, 2, 3, 4, 16, 40, 41, 276, 540}) {
    for (uint8_t fill : {0x00, 0xFF}) {
      Bytes m = good;
      m.resize(n + extra, fill);
      out.push_back(std::move(m));
    }
  }
  // Damage and a cut together.
  for (int i = 0; n && i < 100; ++i) {
    Bytes m = good;
    m[pick(n)] = static_cast<uint8_t>(rng());
    m.resize(pick(n + 1));
    out.push_back(std::move(m));
  }
  return out;
}

// Decodes one input: a failure is always acceptable; a success must give
// records that survive re-encoding.
bool CheckOne(const DecoderRow& row, const Bytes& file, const char* what) {
  Observed seen = row.decode(file);
  if (!seen) return false;
  Bytes again = row.encode(*seen);
  Observed reread = row.decode(again);
  EXPECT_TRUE(reread.has_value()) << row.name << ": " << what << " re-encoded does not decode";
  if (reread) EXPECT_TRUE(*reread == *seen) << row.name << ": " << what << " re-encodes otherwise";
  return true;
}

TEST(HostileInput, EveryDecoderFailsOrStaysConsistentUnderMutation) {
  for (const DecoderRow& row : kRows) {
    std::mt19937 rng(0x5EED);
    size_t tried = 0, accepted = 0;
    for (const Sample& s : row.samples()) {
      ASSERT_TRUE(CheckOne(row, s.file, "valid sample")) << row.name;
      for (Bytes& m : Mutations(row, s.file, rng)) {
        accepted += CheckOne(row, m, "mutated");
        ++tried;
        if (row.seal) {
          row.seal(m);
          accepted += CheckOne(row, m, "mutated and resealed");
          ++tried;
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
    EXPECT_GT(tried, 1000u) << row.name;
    EXPECT_LT(accepted, tried) << row.name;
  }
}

TEST(HostileInput, EveryCutOrGrowthOfAValidFileFails) {
  for (const DecoderRow& row : kRows) {
    for (const Sample& s : row.samples()) {
      if (s.file.size() > 16384) continue;
      for (size_t len = 0; len < s.file.size(); ++len) {
        bool valid =
            std::find(s.validPrefixes.begin(), s.validPrefixes.end(), len) != s.validPrefixes.end();
        Bytes cut(s.file.begin(), s.file.begin() + len);
        EXPECT_EQ(CheckOne(row, cut, "truncated"), valid) << row.name << " cut to " << len;
        if (::testing::Test::HasFailure()) return;
      }
      // Grown, with the checksum put right: only a layout that ignores what
      // follows its declared end may accept it.
      for (size_t extra : {1, 2, 3, 4, 7, 8, 16, 40, 41, 264, 276, 540, 3112}) {
        for (uint8_t fill : {0x00, 0xFF, 0x31}) {
          Bytes grown = s.file;
          grown.resize(grown.size() + extra, fill);
          if (row.seal) row.seal(grown);
          bool accepted = CheckOne(row, grown, "grown");
          if (!row.trailingAllowed) EXPECT_FALSE(accepted) << row.name << " grown by " << extra;
        }
      }
    }
  }
}

// Inputs that once got past a decoder, and shapes that one mutation cannot
// reach: records that still fill their area exactly while one of them is
// shorter than the 41 bytes a record needs.
TEST(HostileInput, RegressionCasesFail) {
  struct Case {
    const char* row;
    const char* what;
    Bytes file;
    bool headRefuses;  // refused by the patch head, before a caller sizes anything by it
  };
  Bytes hugeAdd;
  for (uint32_t v : {0u, 0u, 0xFFFFFFFFu, 0u}) Append32(hugeAdd, v);
  Bytes moreThanFit = pack::BuildGenPatch({}, 0, GenRecords({{1, 41}, {2, 41}}));
  SetField(moreThanFit, {8, 4, 1}, 3);
  // A 40-byte record followed by a 42-byte one: 82 bytes, two records.
  Bytes r40 = pack::MakeGenRecord(1, 41);
  r40.resize(40);
  r40[2] = 40;
  std::vector<Bytes> shortFirst{r40, pack::MakeGenRecord(2, 42)};
  Bytes shortPatch = pack::BuildGenPatch({}, 0, shortFirst);
  // Stored as a writer would store it, bytes 39 and 40 of each record plain
  // and outside the sum, so that only the length rule can refuse it.
  Bytes area;
  uint32_t sum = 0;
  for (const Bytes& r : shortFirst) {
    for (size_t k = 0; k < r.size(); ++k) {
      bool exempt = k >= kGenExempt.offset && k < size_t{kGenExempt.offset} + kGenExempt.length;
      area.push_back(exempt ? r[k] : InxScrambleByte(r[k]));
      if (!exempt) sum += area.back();
    }
  }
  InxHeader header = InxMakeHeader(kGnFamily, sum);
  Bytes shortIndex(reinterpret_cast<const uint8_t*>(&header),
                   reinterpret_cast<const uint8_t*>(&header) + sizeof header);
  for (uint32_t v : {2u, 0u, 0u}) Append32(shortIndex, v);
  shortIndex.insert(shortIndex.end(), area.begin(), area.end());
  const Case cases[] = {
      {"Gen patch", "an added count of 2^32 - 1 over an empty area", hugeAdd, true},
      {"Gen patch", "three added records declared in 82 bytes", moreThanFit, true},
      {"Gen patch", "an added record of 40 bytes", shortPatch, false},
      {"Gen index", "a record of 40 bytes", shortIndex, false},
  };
  for (const Case& c : cases) {
    const DecoderRow* row = nullptr;
    for (const DecoderRow& r : kRows)
      if (std::strcmp(r.name, c.row) == 0) row = &r;
    ASSERT_NE(row, nullptr) << c.row;
    EXPECT_FALSE(CheckOne(*row, c.file, c.what)) << c.what;
    GenPatch patch;
    if (c.headRefuses)
      EXPECT_FALSE(GenReadPatch(ByteView(c.file.data(), c.file.size()), &patch)) << c.what;
  }
}

}  // namespace
}  // namespace vorq
