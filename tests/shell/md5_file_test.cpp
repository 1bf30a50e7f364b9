#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "apex_pack.h"
#include "common/log.h"
#include "common/md5.h"
#include "common/proven_digest.h"
#include "common/write_behind.h"
#include "inx/apex_index.h"
#include "inx/apexcfc_index.h"
#include "inx/component_file.h"
#include "inx/gn_index.h"
#include "inx/inx_file.h"
#include "inx/sml_index.h"
#include "inx_pack.h"
#include "merge/gn_merge.h"
#include "merge/gn_merge_core.h"
#include "platform/crypto.h"
#include "sml_pack.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::TempDir;

std::string Hex(const uint8_t* d, const char* format = "%02x") {
  std::string s;
  char two[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(two, sizeof(two), format, d[i]);
    s += two;
  }
  return s;
}

std::wstring IniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  wchar_t out[260];
  GetPrivateProfileStringW(section, key, L"<none>", out, 260, file.c_str());
  return out;
}

// A Gn index written as a merge writes it, from `n` records with the keys
// `key` gives.
template <typename Key>
bool WriteGnMerged(const wchar_t* path, uint32_t n, Key key, unsigned* status) {
  InxDataList<GnRecord> list;
  InxData<GnRecord> data;
  if (!data.records.Allocate(n)) return false;
  for (uint32_t i = 0; i < n; ++i) data.records[i] = pack::MakeGnRecord(key(i), uint8_t(i));
  bool ok = InxDataListAppend(&list, &data) && GnWriteInxFromInxDataList(path, &list, status);
  InxDataListRelease(&list);
  return ok;
}

// Files of assorted sizes written at build time, with the digests md5sum gave
// for them.
TEST(FileMd5, AgreesWithMd5sumThroughTheSystemServiceAndCMd5) {
  std::wstring folder = test::ProgramFolder() + L"\\testdata\\md5";
  std::ifstream sums(test::Narrow(folder + L"\\md5sums.txt"));
  ASSERT_TRUE(sums.good());
  std::string line;
  int files = 0;
  CMd5 md5;
  while (std::getline(sums, line)) {
    std::istringstream fields(line);
    std::string digest, name;
    fields >> digest >> name;
    std::string path = test::Narrow(folder) + "\\" + name;
    uint8_t viaSystem[16], viaOwn[16];
    ASSERT_TRUE(FileMd5(path.c_str(), viaSystem)) << name;
    ASSERT_EQ(md5.DigestFile(path.c_str(), viaOwn), 1) << name;
    EXPECT_EQ(Hex(viaSystem), digest) << name;
    EXPECT_EQ(Hex(viaOwn), digest) << name;
    int match = -1;
    viaOwn[15] ^= 0x80;
    EXPECT_EQ(md5.MatchFile(path.c_str(), viaOwn, &match), 1);
    EXPECT_EQ(match, 0);
    viaOwn[15] ^= 0x80;
    EXPECT_EQ(md5.MatchFile(path.c_str(), viaOwn, &match), 1);
    EXPECT_EQ(match, 1);
    ++files;
  }
  EXPECT_GE(files, 8);
  uint8_t digest[16];
  EXPECT_FALSE(FileMd5((test::Narrow(folder) + "\\absent.bin").c_str(), digest));
  EXPECT_FALSE(FileMd5(nullptr, digest));
}

// The system service itself answers, so FileMd5 is not silently running on
// its fall-back.
TEST(FileMd5, SystemServiceIsAvailable) {
  platform::SystemMd5 md5;
  ASSERT_TRUE(md5.Open());
  ASSERT_TRUE(md5.Add("ab", 2));
  ASSERT_TRUE(md5.Add("c", 1));
  uint8_t digest[16];
  ASSERT_TRUE(md5.Value(digest));
  EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Fingerprint, WrittenReplacedAndSkippedWithoutLogsFolder) {
  TempDir product, elsewhere;
  std::wstring logs = product.Sub(L"logs");
  ASSERT_TRUE(LogPrepare(product.c_str()));
  std::wstring ini = logs + L"\\updt.ini";
  std::wstring file = elsewhere / L"genmlwnm.inx";
  CMd5 md5;
  uint8_t digest[16];
  struct {
    std::string content;
  } versions[] = {{"first content"}, {std::string(5000, 'x') + "second"}};
  for (const auto& v : versions) {
    test::WriteFileText(file, v.content);
    ASSERT_TRUE(RecordFingerprint(file.c_str()));
    md5.DigestBuffer(v.content.data(), v.content.size(), digest);
    EXPECT_EQ(IniValue(ini, L"genmlwnm.inx", L"vorqlen"), std::to_wstring(v.content.size()));
    EXPECT_EQ(IniValue(ini, L"genmlwnm.inx", L"vorqmd5"), test::Wide(Hex(digest, "%02X")));
  }
  EXPECT_FALSE(RecordFingerprint(nullptr));
  EXPECT_FALSE(RecordFingerprint(L"genmlwnm.inx"));
  EXPECT_FALSE(RecordFingerprint((elsewhere / L"absent.inx").c_str()));

  TempDir bare;  // no "logs" folder: true, and nothing is created
  ASSERT_TRUE(LogPrepare(bare.c_str()));
  EXPECT_TRUE(RecordFingerprint(file.c_str()));
  EXPECT_FALSE(test::Exists(bare / L"logs"));
  EXPECT_TRUE(test::ListFolder(bare.path()).empty());
}

TEST(Fingerprint, EveryWriterRecordsTheDigestOfWhatItsProofReadBack) {
  TempDir product, update;
  ASSERT_TRUE(LogPrepare(product.c_str()));
  std::wstring logs = product.Sub(L"logs"), ini = logs + L"\\updt.ini";
  std::vector<ApexRecord> apex{pack::MakeApexRecord(0x00010005, 7, 1),
                               pack::MakeApexRecord(0x00030001, 9, 2)};
  // SML entries as a merge holds them: where a loaded file put them.
  std::wstring smlSource = update / L"source.inx";
  test::WriteFileBytes(smlSource, pack::BuildSmlFile({{4, 0x00020000, pack::Bytes(5, 0x33), 1},
                                                      {6, 0x00040000, {}, 2}}));
  SMLInxData sml;
  unsigned status = 0;
  ASSERT_TRUE(SMLLoadInx(smlSource.c_str(), &sml, &status));
  const SmlEntryRef entries[] = {sml.entries[0], sml.entries[1]};
  struct Case {
    const wchar_t* name;
    std::function<bool(const wchar_t*, unsigned*)> write;
  } cases[] = {
      {L"genmlwnm.inx",
       [](const wchar_t* path, unsigned* st) {
         return WriteGnMerged(
             path, 3, [](uint32_t i) { return i == 1 ? 2u : 9u; }, st);
       }},
      {L"gn-zero.inx", GnCreateZeroInx},
      // Large enough to be flushed behind its writer and for its proof to
      // digest it on a thread of its own.
      {L"genmlwbg.inx",
       [](const wchar_t* path, unsigned* st) {
         constexpr uint32_t n =
             std::max(kInxProofDigestAheadFrom, WriteBehind::kFrom) / sizeof(GnRecord) + 4097;
         return WriteGnMerged(
             path, n, [](uint32_t i) { return i * 7919 % n; }, st);
       }},
      {L"apx00001.inx",
       [&](const wchar_t* path, unsigned* st) {
         return ApexWriteClientRecords(path, apex.data(), 2, st);
       }},
      {L"apx00002.inx", ApexCreateZeroClientInx},
      {L"cfc00001.inx", ApexcfcCreateZeroInx},
      {L"sai00001.inx",
       [&](const wchar_t* path, unsigned* st) { return SMLWriteEntries(path, entries, 2, st); }},
      {L"sai00002.inx", SMLCreateZeroClientInx},
  };
  ProvenDigestScope scope;
  CMd5 md5;
  for (const Case& c : cases) {
    std::wstring path = update / c.name;
    ASSERT_TRUE(c.write(path.c_str(), &status)) << test::Narrow(c.name) << " " << status;
    test::Bytes bytes = test::ReadFileBytes(path);
    uint8_t expected[16], kept[16];
    md5.DigestBuffer(bytes.data(), bytes.size(), expected);
    EXPECT_EQ(IniValue(ini, c.name, L"vorqlen"), std::to_wstring(bytes.size()));
    EXPECT_EQ(IniValue(ini, c.name, L"vorqmd5"), test::Wide(Hex(expected, "%02X")));
    ASSERT_TRUE(RecallProvenDigest(path.c_str(), bytes.size(), kept)) << test::Narrow(c.name);
    EXPECT_EQ(Hex(kept), Hex(expected));
  }
  SMLInxDataRelease(&sml);

  // The component check takes a kept digest only for a file of the length
  // it was kept for: one changed since is digested again.
  std::wstring path = update / L"genmlwnm.inx";
  test::Bytes written = test::ReadFileBytes(path);
  pack::ComponentFileEntry entry{"genmlwnm.inx", {}};
  md5.DigestBuffer(written.data(), written.size(), entry.digest.data());
  std::wstring list = update / L"inccmpnt.lst";
  test::WriteFileBytes(list, pack::BuildComponentFile({entry}));
  EXPECT_TRUE(IncCheckComponentFiles(list.c_str(), update.c_str(), &status));
  written.push_back(0);
  test::WriteFileBytes(path, written);
  EXPECT_FALSE(IncCheckComponentFiles(list.c_str(), update.c_str(), &status));
}

// Writes and proves a Gn index of the header, the count block and the
// records' piece, as the Gn writer does.
bool WriteGnPieces(const std::wstring& path, const InxHeader& header, const GnCountBlock& block,
                   const InxWritePiece& recordPiece, uint32_t checksum, unsigned* status) {
  const InxWritePiece pieces[] = {
      {&header, sizeof header, 0}, {&block, sizeof block, 0}, recordPiece};
  OperationLog log(L"GnWriteInx");
  return InxWriteAndProve(path.c_str(), pieces, 3, checksum, kGnFamily.validatorName, GnIsInxValid,
                          log, status);
}

// The fingerprint and the kept digest of the Gn index at `path`, whose
// bytes are `bytes`, are the digest of those bytes.
void ExpectTheFilesOwnDigest(const test::Bytes& bytes, const std::wstring& path,
                             const std::wstring& ini) {
  uint8_t expected[16], kept[16];
  CMd5().DigestBuffer(bytes.data(), bytes.size(), expected);
  EXPECT_EQ(IniValue(ini, L"genmlwnm.inx", L"vorqmd5"), test::Wide(Hex(expected, "%02X")));
  ASSERT_TRUE(RecallProvenDigest(path.c_str(), bytes.size(), kept));
  EXPECT_EQ(Hex(kept), Hex(expected));
}

// A large file's digest is taken from its pieces beside the write, and is
// kept only where the proof finds every byte it reads back to be the pieces'
// byte. Here the pieces give other bytes each time they are asked (two
// payload bytes of a chunk's first record swapped, which keeps every sum and
// key): the file holds one version, the digest was taken from another, the
// proof sees a third, so the fingerprint must be the file's own digest.
TEST(Fingerprint, ALargeFileWhoseBytesReadBackAreNotTheDigestedOnesIsDigestedItself) {
  TempDir product, update;
  ASSERT_TRUE(LogPrepare(product.c_str()));
  std::wstring ini = product.Sub(L"logs") + L"\\updt.ini";
  constexpr uint32_t n = kInxProofDigestAheadFrom / sizeof(GnRecord) + 4097;
  std::vector<GnRecord> records(n);
  for (uint32_t i = 0; i < n; ++i) {
    records[i] = pack::MakeGnRecord(i + 1, uint8_t(i));
    for (int b = 0; b < 4; ++b) records[i].payload[b] = uint8_t(0x10 + b);
  }
  GnCountBlock block = GnMakeCountBlock(records.data(), n);
  uint32_t checksum = InxEncodeArea(kGnFamily, reinterpret_cast<uint8_t*>(records.data()), n);
  InxHeader header = InxMakeHeader(kGnFamily, checksum);
  constexpr size_t kChunk = size_t{kGnBlockRecords} * sizeof(GnRecord);
  struct Source {
    const uint8_t* stored;
    std::vector<std::atomic<int>> calls;
  } source{reinterpret_cast<const uint8_t*>(records.data()),
           std::vector<std::atomic<int>>(n * sizeof(GnRecord) / kChunk + 1)};
  auto fill = [](const void* context, size_t offset, uint8_t* out, size_t size) {
    auto* s = static_cast<Source*>(const_cast<void*>(context));
    std::memcpy(out, s->stored + offset, size);
    const int call = s->calls[offset / kChunk]++;
    const size_t at = offsetof(GnRecord, payload) + (call == 1 ? 0 : 2);
    if (call > 0) std::swap(out[at], out[at + 1]);
  };
  InxWritePiece recordPiece{nullptr, size_t{n} * sizeof(GnRecord), kChunk};
  recordPiece.fill = fill;
  recordPiece.context = &source;
  // The digest cannot go on from a file it does not match: the pieces are
  // not let go early.
  bool released = false;
  recordPiece.release = [](void* flag) { *static_cast<bool*>(flag) = true; };
  recordPiece.releaseContext = &released;
  std::wstring path = update / L"genmlwnm.inx";
  ProvenDigestScope scope;
  unsigned status = 0;
  ASSERT_TRUE(WriteGnPieces(path, header, block, recordPiece, checksum, &status)) << status;
  EXPECT_FALSE(released);
  test::Bytes bytes = test::ReadFileBytes(path);
  ExpectTheFilesOwnDigest(bytes, path, ini);
}

// Once a large file is proved, its pieces are let go while its digest goes
// on from the file. Here letting go spoils the pieces' memory, and asking
// them for bytes after it is counted: none is asked for, and the digest
// kept is still the file's.
TEST(Fingerprint, ALargeFilesPiecesLetGoAfterItsProofAreReadNoMore) {
  TempDir product, update;
  ASSERT_TRUE(LogPrepare(product.c_str()));
  std::wstring ini = product.Sub(L"logs") + L"\\updt.ini";
  constexpr uint32_t n = 4 * kInxProofDigestAheadFrom / sizeof(GnRecord) + 4097;
  std::vector<GnRecord> records(n);
  for (uint32_t i = 0; i < n; ++i) records[i] = pack::MakeGnRecord(i + 1, uint8_t(i), uint16_t(i));
  GnCountBlock block = GnMakeCountBlock(records.data(), n);
  uint32_t checksum = InxEncodeArea(kGnFamily, reinterpret_cast<uint8_t*>(records.data()), n);
  InxHeader header = InxMakeHeader(kGnFamily, checksum);
  struct Source {
    std::vector<GnRecord>* records;
    std::atomic<int> released{0};
    std::atomic<int> askedAfter{0};
  } source{&records};
  auto fill = [](const void* context, size_t offset, uint8_t* out, size_t size) {
    auto* s = static_cast<Source*>(const_cast<void*>(context));
    if (s->released.load() != 0) ++s->askedAfter;
    std::memcpy(out, reinterpret_cast<const uint8_t*>(s->records->data()) + offset, size);
  };
  InxWritePiece recordPiece{nullptr, size_t{n} * sizeof(GnRecord),
                            size_t{kGnBlockRecords} * sizeof(GnRecord)};
  recordPiece.fill = fill;
  recordPiece.context = &source;
  recordPiece.release = [](void* context) {
    auto* s = static_cast<Source*>(context);
    ++s->released;
    std::memset(s->records->data(), 0xEE, s->records->size() * sizeof(GnRecord));
  };
  recordPiece.releaseContext = &source;
  std::wstring path = update / L"genmlwnm.inx";
  ProvenDigestScope scope;
  unsigned status = 0;
  ASSERT_TRUE(WriteGnPieces(path, header, block, recordPiece, checksum, &status)) << status;
  EXPECT_EQ(source.released.load(), 1);
  EXPECT_EQ(source.askedAfter.load(), 0);
  test::Bytes bytes = test::ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), sizeof header + sizeof block + size_t{n} * sizeof(GnRecord));
  ExpectTheFilesOwnDigest(bytes, path, ini);
}

}  // namespace
}  // namespace vorq
