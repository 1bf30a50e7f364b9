// The publisher's side against the library's core: the suffix array against
// plain sorting, binary patches made here applied by the core patcher (and
// by Debian's bspatch, natively), and the round trip of whole component
// updates over random folders: published from OLD to NEW, checked and
// applied with the library's decoders, patcher and record merge, the result
// is NEW byte for byte and the signature recovers the list's digest.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "binary_diff.h"
#include "common/md5.h"
#include "component/binary_patch_core.h"
#include "component/component_list_format.h"
#include "component/package_format.h"
#include "component_case.h"
#include "component_list_pack.h"
#include "component_publish.h"
#include "digest_signing.h"
#include "file_verify.h"
#include "gn_case.h"
#include "inx/gn_format.h"
#include "inx_pack.h"
#include "package_pack.h"
#include "safeguard_files.h"
#include "signature_publish.h"
#include "suffix_sort.h"

namespace vorq::pack {
namespace {

Bytes ReadAll(const std::string& path) {
  // A file that cannot be opened is reported but does not stop the caller, which then goes on with
  // empty bytes.
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform; the
// remainder keeps that, where a library distribution might not. A small alphabet makes repeated
// substrings frequent.
Bytes Random(uint32_t seed, size_t size, uint32_t alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (uint8_t& c : b) c = static_cast<uint8_t>(rng() % alphabet);
  return b;
}

// A suffix that is the beginning of another sorts before it: "banana" gives 5, 3, 1, 0, 4, 2, and
// 300 equal bytes give 299 down to 0. The empty text must give an empty array, with no extra entry
// for the end.
TEST(SuffixArray, OrdersEverySuffixAsSortingDoes) {
  std::vector<Bytes> texts = {{},
                              {'a'},
                              {'b', 'a', 'n', 'a', 'n', 'a'},
                              Bytes(300, 7),
                              Random(1, 1000, 2),
                              Random(2, 5000, 4),
                              Random(3, 4000)};
  // One hundred repeats of a five-byte period: the suffixes at 0 and 5 agree for 495 bytes, so
  // their order is decided only where the shorter one ends.
  Bytes periodic;
  for (int i = 0; i < 500; ++i) periodic.push_back("abcab"[i % 5]);
  texts.push_back(periodic);
  for (const Bytes& t : texts) {
    std::vector<int32_t> expected(t.size());
    for (size_t i = 0; i < t.size(); ++i) expected[i] = static_cast<int32_t>(i);
    // No two suffixes have the same length, so none compare equal and the sorted order is the only
    // possible one, although std::sort is not stable.
    std::sort(expected.begin(), expected.end(), [&t](int32_t a, int32_t b) {
      return std::lexicographical_compare(t.begin() + a, t.end(), t.begin() + b, t.end());
    });
    EXPECT_EQ(SuffixArray(t.data(), t.size()), expected) << "length " << t.size();
  }
}

// Applies a patch with the library's core patcher. The caller must pass the exact size of the new
// file, because the output buffer is allocated here before anything is applied.
Bytes CorePatch(const Bytes& before, const Bytes& patch, size_t size) {
  BinaryPatchLayout layout;
  BinaryPatchFailure why;
  Bytes out(size);
  EXPECT_TRUE(BinaryPatchReadHeader(ByteView(patch.data(), patch.size()), &layout, &why));
  EXPECT_TRUE(BinaryPatchApply(layout, ByteView(before.data(), before.size()),
                               MutableByteView(out.data(), out.size()), &why))
      << static_cast<int>(why);
  return out;
}

TEST(BinaryDiff, PatchesRebuildTheNewFileAndStaySmallForSmallEdits) {
  Bytes base = Random(10, 200000, 16);
  struct Case {
    const char* what;
    Bytes before, after;
    size_t atMost;  // bytes of patch, 0: no bound
  };
  std::vector<Case> cases;
  Bytes edited = base;
  // Changes 200 bytes, at 0, 1000 and so on up to 199000. The base holds only values 0 to 15, so
  // each edited byte becomes 0x50 to 0x5F and occurs nowhere else in the old file. The bound of
  // 3000 leaves 15 bytes of patch for each edit.
  for (size_t i = 0; i < edited.size(); i += 1000) edited[i] ^= 0x55;
  cases.push_back({"one byte in a thousand changed", base, edited, 3000});
  Bytes inserted = base;
  inserted.insert(inserted.begin() + 70000, 5000, 0xEE);
  cases.push_back({"a run inserted", base, inserted, 1200});
  Bytes cut = base;
  cut.erase(cut.begin() + 1000, cut.begin() + 90000);
  cases.push_back({"most of it cut", base, cut, 1200});
  // The new file begins with the old one's second half and goes on with its first, so a small
  // patch is possible only if the read position in the old file can move backwards.
  Bytes moved(base.begin() + 100000, base.end());
  moved.insert(moved.end(), base.begin(), base.begin() + 100000);
  cases.push_back({"halves swapped", base, moved, 1200});
  cases.push_back({"from nothing", {}, Random(11, 3000), 0});
  cases.push_back({"to one byte", base, {9}, 0});
  cases.push_back({"unrelated", Random(12, 5000), Random(13, 7000), 0});
  // Every old position matches equally well here, and the new file is one byte longer than the
  // old, so no single match can cover it.
  cases.push_back({"runs of one value", Bytes(100000, 0), Bytes(100001, 0), 400});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes patch = MakeBinaryPatch(c.before, c.after);
    EXPECT_EQ(CorePatch(c.before, patch, c.after.size()), c.after);
    if (c.atMost) EXPECT_LE(patch.size(), c.atMost);
#ifndef _WIN32
    // The peer reads our patches as we read its own.
    std::string dir = ::testing::TempDir();
    // The stream is a temporary, destroyed at the end of the statement; that flushes and closes
    // the file before bspatch reads it. The same holds for the patch below.
    std::ofstream(dir + "/old.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(c.before.data()), c.before.size());
    std::ofstream(dir + "/patch.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(patch.data()), patch.size());
    // bspatch takes the old file, the new file and the patch in that order. The single quotes keep
    // a temporary folder with spaces in one argument.
    std::string command =
        "bspatch '" + dir + "/old.bin' '" + dir + "/new.bin' '" + dir + "/patch.bin'";
    // Must stop the test on failure: new.bin is reused by all cases, and a result left by the
    // previous one could otherwise be read.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadAll(dir + "/new.bin"), c.after);
#endif
  }
  // An old file may be empty, as in "from nothing", but an empty new file is refused with an
  // exception.
  EXPECT_THROW(MakeBinaryPatch(base, {}), std::invalid_argument);
}

// The payload the library recovers from a signature with the public key of
// the build.
Bytes Recover(const Bytes& signature) {
  Bytes pem = ReadAll(VORQ_SIGNING_PUBLIC_KEY);
  // The BIO reads from pem without copying it, so pem has to stay alive until the key is parsed.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  Bytes out(512);
  // Goes in as the capacity of the buffer and comes back as the length of the payload; 512 bytes
  // suffice for a key of up to 4096 bits.
  size_t length = out.size();
  // These OpenSSL calls report failure as zero or a negative number, hence the tests for more than
  // zero. No digest algorithm is set, so what comes back is the bare content of the padding, which
  // the caller compares with 16 digest bytes.
  bool ok =
      ctx && EVP_PKEY_verify_recover_init(ctx) > 0 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
      EVP_PKEY_verify_recover(ctx, out.data(), &length, signature.data(), signature.size()) > 0;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  // Any failure gives an empty result, which can never equal a digest.
  out.resize(ok ? length : 0);
  return out;
}

// The result points into `files` and is valid only while that vector is unchanged; null when no
// file has both the folder and the name.
const PublishedFile* Find(const std::vector<PublishedFile>& files, const std::string& folder,
                          const std::string& name) {
  for (const PublishedFile& f : files)
    if (f.folder == folder && f.name == name) return &f;
  return nullptr;
}

// What an installation at `base` holds after the update, as the library's
// decoders and patchers make it and a host puts it in place: the list
// checked against the signature, the update folder's files taken whole, the
// package's other entries applied from the installed files, the removed
// names gone, every listed file's digest right.
FolderSnapshot ApplyWithCore(const ComponentPublication& pub, uint32_t id, uint32_t version,
                             const ComponentBase& base) {
  const PublishedFile* index = Find(pub.files, "download", UpdateIndexName(id));
  const PublishedFile* listFile = Find(pub.files, "update", ComponentListName(id));
  EXPECT_TRUE(index && listFile);
  // EXPECT_TRUE does not leave the function, and everything below dereferences both pointers.
  if (!index || !listFile) return {};
  ByteView indexView(index->bytes.data(), index->bytes.size());
  ComponentSection section;
  ByteView bases, rest, signature;
  uint32_t baseCount = 0;
  EXPECT_TRUE(LocateComponentRecord(indexView, &section));
  EXPECT_TRUE(ComponentRecordChecksumMatches(indexView, section));
  EXPECT_EQ(section.record.componentVersion.get(), version);
  // The record's variable part is read front to back: what LocatePatchBases leaves in `rest` is
  // where LocateSignature looks.
  EXPECT_TRUE(LocatePatchBases(section, &bases, &baseCount, &rest));
  EXPECT_TRUE(LocateSignature(rest, &signature));
  EXPECT_TRUE(PatchBaseSelected(bases, baseCount, false, 7, base.version));
  uint8_t digest[16];
  // The digest covers the list as published, so it is taken from the stored bytes and not from the
  // copy decoded below.
  Md5Of(listFile->bytes, digest);
  EXPECT_EQ(Recover(Bytes(signature.data(), signature.data() + signature.size())),
            Bytes(digest, digest + 16));

  // The decoder takes a writable view, so it gets a copy and the publication stays as it was.
  // `area` must not outlive that copy.
  Bytes list = listFile->bytes;
  uint32_t count = 0;
  ByteView area;
  EXPECT_EQ(DecodeComponentListArea(MutableByteView(list.data(), list.size()), &count, &area),
            ComponentListFinding::kOk);
  std::vector<ComponentEntry> entries(count);
  EXPECT_EQ(DecodeComponentRecords(area, count, entries.data()), ComponentListFinding::kOk);

  // Starts with the files shipped whole: everything in "update" except the list and the packages.
  FolderSnapshot staged;  // the update folder
  for (const PublishedFile& f : pub.files)
    if (f.folder == "update" && f.name != listFile->name &&
        f.name.find(".patch") == std::string::npos)
      staged[f.name] = f.bytes;
  // The base version is part of the package's name, so each base has a package of its own.
  const PublishedFile* package =
      Find(pub.files, "update", PackageFileName(id, version, base.version));
  EXPECT_TRUE(package);
  if (package) {
    // The entries' data are views into this decoded copy, which therefore has to live through the
    // whole loop.
    Bytes file = package->bytes;
    PackageLayout layout;
    EXPECT_EQ(DecodePackage(MutableByteView(file.data(), file.size()), &layout),
              PackageFinding::kOk);
    PackageEntryCursor cursor(layout.payload);
    for (uint32_t i = 0; i < layout.entryCount; ++i) {
      PackageEntry e;
      PackageFinding finding;
      if (!cursor.Next(&e, &finding)) {
        ADD_FAILURE() << "entry " << i << " of the package";
        break;
      }
      // A file already present whole wins; its entry in the package is passed over and never
      // applied.
      if (staged.count(e.name)) continue;
      // An entry needs an installed file to start from. A file new to the folder has none and must
      // have come whole; otherwise at() throws and the test fails.
      const Bytes& source = base.files.at(e.name);
      EXPECT_EQ(e.sourceSize, source.size()) << e.name;
      Bytes data(e.data.data(), e.data.data() + e.data.size()), produced;
      // The merge kind picks the route: a binary patch needs the produced size beforehand for its
      // buffer, while the record merges size their own output, which is compared with the entry
      // afterwards.
      if (e.mergeKind == kMergeKindBinaryPatch) {
        produced = CorePatch(source, data, e.producedSize);
      } else {
        EXPECT_TRUE(ApplyRecordPatch(static_cast<uint16_t>(e.mergeKind), source, data, &produced))
            << e.name;
      }
      EXPECT_EQ(e.producedSize, produced.size()) << e.name;
      staged[e.name] = produced;
    }
    EXPECT_TRUE(cursor.done());
  }
  // Starting from the old folder means that a file which should have gone, but is not listed as
  // removed, stays in the result and breaks the caller's comparison.
  FolderSnapshot result = base.files;
  for (const ComponentEntry& e : entries) {
    if (e.action == kComponentRemoved) {
      result.erase(e.name);
      continue;
    }
    if (staged.count(e.name)) result[e.name] = staged[e.name];
    // Has to come before the digest below, because result[e.name] would create a missing file as
    // an empty one.
    EXPECT_TRUE(result.count(e.name)) << e.name;
    uint8_t d[16];
    Md5Of(result[e.name], d);
    EXPECT_TRUE(std::equal(d, d + 16, e.digest)) << e.name;
  }
  return result;
}

class TestKey {
 public:
  TestKey() : key_(ReadAll(VORQ_TEST_PRIVATE_KEY)) {}
  // The signer captures this object by pointer, so the TestKey must outlive every use of it; the
  // tests hold it as a local for their whole length.
  DigestSigner Signer() const {
    return [this](const uint8_t* d) { return key_.Sign(d); };
  }

 private:
  DigestSigningKey key_;
};

TEST(ComponentPublish, RoundTripOverRandomFoldersGivesTheNewFolder) {
  TestKey key;
  std::set<uint16_t> kinds;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // One large case; the others small, so that many run.
    const bool large = seed == 1;
    ComponentCase c = RandomComponentCase(seed, large ? 100000 : 300, large ? 1000000 : 60000);
    ComponentRelease release;
    // Odd seeds publish under id 7 and even ones under id 4. The base is always one version back:
    // seed 1 goes from 20 to 21.
    release.updateId = seed % 2 ? 7 : 4;
    release.version = 20 + seed;
    release.files = c.after;
    release.bases = {{release.version - 1, c.before}};
    ComponentPublication pub = PublishComponent(release, key.Signer());
    for (const PublishedChange& ch : pub.changes) kinds.insert(ch.mergeKind);
    // Compared inside EXPECT_TRUE so that a failure does not print whole folders; the trace above
    // names the seed to repeat.
    EXPECT_TRUE(ApplyWithCore(pub, release.updateId, release.version, release.bases[0]) == c.after);
    // The full update is the new folder itself.
    FolderSnapshot full;
    for (const PublishedFile& f : pub.files)
      if (f.folder == "full") full[f.name] = f.bytes;
    EXPECT_TRUE(full == c.after);
  }
  // The seeds exercised every way of carrying a change.
  EXPECT_EQ(kinds, (std::set<uint16_t>{kWholeFile, kMergeKindBinaryPatch, kMergeKindGen,
                                       kMergeKindApex, kMergeKindApexcfc, kMergeKindSml}));
}

TEST(ComponentPublish, GenPatchOnlyWhereTheMergeRebuildsTheFile) {
  auto gen = [](std::vector<uint32_t> keys, uint8_t seed) {
    std::vector<Bytes> records;
    for (uint32_t k : keys) records.push_back(MakeGenRecord(k, 50, seed));
    return BuildGenFile(records);
  };
  Bytes patch;
  // Deleted and added keys: a record patch.
  ASSERT_TRUE(MakeGenPatch(gen({1, 5, 9}, 0), gen({1, 7, 9, 12}, 0), &patch));
  // From keys 1, 5, 9 to 1, 7, 9, 12: the first word of the patch counts the deletions and the
  // word at offset 8 the additions. Keys 1 and 9 are in both files and count in neither.
  EXPECT_EQ(GetU32(patch, 0), 1u);  // key 5 deleted
  EXPECT_EQ(GetU32(patch, 8), 2u);  // 7 and 12 added
  // A record changed under its key, and files out of key order, need a
  // binary patch.
  EXPECT_FALSE(MakeGenPatch(gen({1, 5}, 0), gen({1, 5}, 1), &patch));
  EXPECT_FALSE(MakeGenPatch(gen({1, 5}, 0), gen({9, 2}, 0), &patch));
  // An old file that BuildGenFile did not make is answered with false too, not with an exception.
  EXPECT_FALSE(MakeGenPatch(Bytes(100, 0), gen({1}, 0), &patch));
}

TEST(ComponentPublish, RefusesWhatTheFormatsCannotCarry) {
  TestKey key;
  // The release lists id, version, files, bases and removed names, in that order. Each row breaks
  // one rule; two bases of version 2, for instance, would both claim the same package name.
  struct Case {
    const char* what;
    ComponentRelease release;
  } cases[] = {
      {"a name with a folder", {7, 2, {{"sub\\x.bin", {1}}}, {}, {}}},
      {"the name ..", {7, 2, {{"..", {1}}}, {}, {}}},
      {"a name outside ASCII", {7, 2, {{"caf\xc3\xa9.bin", {1}}}, {}, {}}},
      {"a base not older", {7, 2, {{"x.bin", {1}}}, {{2, {}}}, {}}},
      {"a base given twice", {7, 5, {{"x.bin", {1}}}, {{2, {}}, {2, {}}}, {}}},
      {"a name both new and removed", {7, 5, {{"x.bin", {1}}}, {}, {"x.bin"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(PublishComponent(c.release, key.Signer()), std::invalid_argument);
  }
}

TEST(Inspect, PublishedFilesAreValidAndDamageIsFound) {
  TestKey key;
  ComponentCase c = RandomComponentCase(5, 200, 20000);
  ComponentRelease release{7, 3, c.after, {{2, c.before}}, {}};
  ComponentPublication pub = PublishComponent(release, key.Signer());
  FolderSnapshot folder;
  // Puts the index, the list and the packages side by side in one map, so that inspecting one can
  // look at the others. "full" is left out because its files carry the same names as those shipped
  // whole in "update".
  for (const PublishedFile& f : pub.files)
    if (f.folder != "full") folder[f.name] = f.bytes;
  const Bytes pem = ReadAll(VORQ_SIGNING_PUBLIC_KEY);
  for (const auto& [name, bytes] : folder) {
    Inspection in = InspectFile(name, bytes, folder, pem);
    // Only the index, the list and the packages must be found valid; whole component files are
    // inspected as well, but nothing is asked of the verdict.
    if (name.find("_index.dat") != std::string::npos ||
        name.find("_compns.lst") != std::string::npos || name.find(".patch") != std::string::npos)
      EXPECT_TRUE(in.valid) << name << "\n" << in.text;
  }
  SignatureCase s = RandomSignatureCase(3, 300);
  for (const auto& [name, bytes] : s.before)
    EXPECT_TRUE(InspectFile(name, bytes, s.before, {}).valid) << name;

  struct Case {
    const char* what;
    std::string name;
    // Counted so that 1 is the last byte; 0 would index past the end.
    size_t at;  // from the end
    const char* says;
  } cases[] = {
      {"a list byte changed", ComponentListName(7), 1, "refused with status 17"},
      {"a package byte changed", PackageFileName(7, 3, 2), 1, "checksum wrong"},
      {"the index's signature changed", UpdateIndexName(7), 1, "checksum"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case damages a fresh copy, so the faults do not add up. `b` refers into that copy, so
    // the inspected bytes and the folder passed along agree.
    FolderSnapshot damaged = folder;
    Bytes& b = damaged.at(k.name);
    b[b.size() - k.at] ^= 0x10;
    Inspection in = InspectFile(k.name, b, damaged, pem);
    EXPECT_FALSE(in.valid);
    // The text is checked as well as the verdict, so that a file refused for some other reason
    // does not pass.
    EXPECT_NE(in.text.find(k.says), std::string::npos) << in.text;
  }
  // A list that is not the signed one: the index's signature no longer
  // matches what lies beside it.
  FolderSnapshot other = folder;
  other[ComponentListName(7)] = BuildComponentList({});
  // The index itself is untouched, so its checksum still holds; only comparing the signed digest
  // with the list beside it can find this.
  Inspection in = InspectFile(UpdateIndexName(7), other.at(UpdateIndexName(7)), other, pem);
  EXPECT_FALSE(in.valid);
  EXPECT_NE(in.text.find("does NOT match"), std::string::npos) << in.text;
  Inspection conf = InspectFile("updtconf.dat", BuildUpdateConfig({7, 1229}), {}, {});
  EXPECT_TRUE(conf.valid);
  EXPECT_NE(conf.text.find("1229 listed"), std::string::npos) << conf.text;
  Bytes shortConf = BuildUpdateConfig({7});
  // One byte short of what its count of ids calls for.
  shortConf.pop_back();
  EXPECT_FALSE(InspectFile("updtconf.dat", shortConf, {}, {}).valid);
  Inspection scan = InspectFile("scanver.cnf", BuildScanVersion(12, 3), {}, {});
  EXPECT_NE(scan.text.find("version 12.3 of 2024-01-01, host rule mode 2"), std::string::npos)
      << scan.text;
  Bytes gn = s.before.at("genmlwnm.inx");
  gn[gn.size() - 3] ^= 1;  // the last two bytes are the plain word, which no check covers
  // The folder passed is empty, so the damage has to be found from the file's own contents.
  EXPECT_FALSE(InspectFile("genmlwnm.inx", gn, {}, {}).valid);
}

}  // namespace
}  // namespace vorq::pack
