/*
 * Recognises a file by its name, or else by its first four bytes, and describes whether it is well
 * formed. InspectFile picks one routine, which fills the shared Inspection with a kind, a verdict
 * and indented text lines. Decoders that need mutable bytes get a copy, so the input stays as it
 * was read. Digests and signatures are compared with neighbouring files from the folder snapshot,
 * and a missing neighbour is reported without changing the verdict.
 */
#include "file_verify.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>

#include "catalogue/install_info.h"
#include "catalogue/update_index.h"
#include "catalogue/update_series.h"
#include "component/binary_patch_core.h"
#include "component/component_list_format.h"
#include "component/package_format.h"
#include "engine_map_text.h"
#include "gn_case.h"
#include "inx/apex_format.h"
#include "inx/apexcfc_format.h"
#include "inx/apxx_format.h"
#include "inx/component_file_format.h"
#include "inx/gn_format.h"
#include "inx/sml_format.h"
#include "inx/smlx_format.h"
#include "merge/gn_merge_core.h"
#include "update/update_config.h"

namespace vorq::pack {
namespace {

// Formats one indented line. Text beyond 511 characters is cut, and strings must be passed as C
// strings because the values go straight to snprintf.
template <typename... T>
std::string Line(const char* format, T... values) {
  char b[512];
  std::snprintf(b, sizeof b, format, values...);
  return std::string("  ") + b + "\n";
}

bool EndsWith(const std::string& s, const char* suffix) {
  // The size comparison must come first, since the unsigned subtraction would wrap for a name
  // shorter than the suffix.
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The payload a signature recovers to with a public key; empty when none.
Bytes Recover(const Bytes& pem, ByteView signature) {
  // A failure at any step leaves a null pointer or a zero length, skips what depends on it and
  // ends in an empty result. The OpenSSL free functions accept null, so the cleanup needs no
  // conditions.
  Bytes out;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  EVP_PKEY_CTX* ctx = key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr;
  size_t length = 0;
  if (ctx && EVP_PKEY_verify_recover_init(ctx) > 0 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
      EVP_PKEY_verify_recover(ctx, nullptr, &length, signature.data(), signature.size()) > 0) {
    // The first call gives an upper bound for the payload. The second sets its real length once
    // the padding is removed, hence the second resize.
    out.resize(length);
    if (EVP_PKEY_verify_recover(ctx, out.data(), &length, signature.data(), signature.size()) > 0)
      out.resize(length);
    else
      out.clear();
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  return out;
}

void UpdateIndex(const std::string& name, const Bytes& bytes, const FolderSnapshot& folder,
                 const Bytes& pem, Inspection* out) {
  out->kind = "update index";
  UpdateIndexView view;
  const ByteView file(bytes.data(), bytes.size());
  UpdateIndexFinding finding = DecodeUpdateIndex(file, &view);
  if (finding != UpdateIndexFinding::kOk) {
    out->text += Line("version block: %s", finding == UpdateIndexFinding::kTruncated
                                               ? "the file ends before it"
                                           : finding == UpdateIndexFinding::kChecksumMismatch
                                               ? "checksum wrong"
                                               : "body shorter than its length");
    return;
  }
  // Indexes whose names begin with one of these two ids carry a series text in the body where
  // others have a component section.
  const bool signatures = name.rfind("00000001", 0) == 0 || name.rfind("00000003", 0) == 0;
  out->text += Line("version (%u, %u), A %u, B %u", view.Major, view.Minor, view.A, view.B);
  if (signatures) {
    // The extra element keeps the buffer non-empty even for an empty body.
    std::vector<SeriesEntry> entries(view.body.size() + 1);
    size_t count = 0;
    if (!ParseSeriesText(reinterpret_cast<const char*>(view.body.data()), view.body.size(),
                         entries.data(), entries.size(), &count)) {
      out->text += Line("series text of %zu bytes: does not parse", view.body.size());
      return;
    }
    out->text += Line("series of %zu steps, the last (%u, %u)", count,
                      count ? entries[count - 1].Major : 0, count ? entries[count - 1].Minor : 0);
    out->valid = true;
    return;
  }
  ComponentSection section;
  ByteView bases, rest, signature;
  uint32_t baseCount = 0;
  // The order matters: the checksum test needs the section that LocateComponentRecord fills.
  // Nothing further is read from a section that fails either test.
  if (!LocateComponentRecord(file, &section) || !ComponentRecordChecksumMatches(file, section)) {
    out->text += Line("component section: missing or its checksum is wrong");
    return;
  }
  out->text += Line("component version %u, %u descriptors", section.record.componentVersion.get(),
                    section.record.descriptorCount.get());
  if (!LocatePatchBases(section, &bases, &baseCount, &rest)) {
    out->text += Line("patch base list: runs past the end");
    return;
  }
  std::string list;
  for (uint32_t i = 0; i < baseCount; ++i) {
    // The bases are stored with each byte rotated left by three bits, so a copy of the four bytes
    // is rotated back before the number is read. A stored 0x29 becomes 0x05 | 0x20, which is 0x25.
    Bytes v(bases.data() + 4 * i, bases.data() + 4 * i + 4);
    for (uint8_t& b : v) b = static_cast<uint8_t>((b >> 3) | (b << 5));
    list += (i ? "," : "") + std::to_string(GetU32(v, 0));
  }
  out->text +=
      Line("patch bases: %s%s", baseCount ? list.c_str() : "none",
           section.record.descriptorCount.get() == 0 ? " (no descriptor: never patched)" : "");
  if (!LocateSignature(rest, &signature)) {
    out->text += Line("signature: missing or longer than the file");
    return;
  }
  out->text += Line("signature of %zu bytes", signature.size());
  // The structure is complete at this point, so the index counts as valid even if the signature
  // cannot be checked for want of a key or a list. Only a comparison that fails below takes this
  // back.
  out->valid = true;
  const std::string listName = name.substr(0, 8) + "_compns.lst";
  auto listFile = folder.find(listName);
  if (pem.empty() || listFile == folder.end()) {
    out->text += Line("signature not checked (%s)", pem.empty() ? "no --key" : "no list beside it");
    return;
  }
  uint8_t digest[16];
  Md5Of(listFile->second, digest);
  Bytes payload = Recover(pem, signature);
  // A failed recovery gives an empty payload, which the size test turns into a mismatch before
  // memcmp could read past its end.
  const bool match = payload.size() >= 16 && std::memcmp(payload.data(), digest, 16) == 0;
  out->text += Line("signature over %s: %s", listName.c_str(),
                    match ? "matches" : "does NOT match (the library refuses the list)");
  out->valid = match;
}

void ComponentList(const Bytes& bytes, const FolderSnapshot& folder, Inspection* out) {
  out->kind = "component list";
  Bytes copy = bytes;
  uint32_t count = 0;
  ByteView area;
  ComponentListFinding f =
      DecodeComponentListArea(MutableByteView(copy.data(), copy.size()), &count, &area);
  std::vector<ComponentEntry> entries;
  if (f == ComponentListFinding::kOk) {
    // The count is held against the size of the area before it sizes the vector, so a damaged
    // count cannot cause a huge allocation. Such a count is reported like a record that overruns.
    if (!ComponentListCountFits(count, area.size())) {
      f = ComponentListFinding::kRecordOverrun;
    } else {
      entries.resize(count);
      f = DecodeComponentRecords(area, count, entries.data());
    }
  }
  if (f != ComponentListFinding::kOk) {
    out->text += Line("refused with status %u", static_cast<unsigned>(f));
    return;
  }
  out->valid = true;
  for (const ComponentEntry& e : entries) {
    // A removed name has no contents to compare, so a file of that name in the folder does not
    // affect the verdict.
    if (e.action == kComponentRemoved) {
      out->text += Line("remove  %s", e.name);
      continue;
    }
    std::string state = "not beside the list";
    auto it = folder.find(e.name);
    if (it != folder.end()) {
      uint8_t d[16];
      Md5Of(it->second, d);
      const bool same = std::memcmp(d, e.digest, 16) == 0 && it->second.size() == e.fileSize;
      state = same ? "present, digest right" : "present, DIGEST WRONG";
      // One wrong file makes the whole list invalid and later correct ones do not restore it. A
      // file that is absent leaves the verdict alone.
      out->valid = out->valid && same;
    }
    out->text += Line("present %s  %u bytes  %s  %s", e.name, e.fileSize,
                      DigestHex(e.digest).c_str(), state.c_str());
  }
}

void Package(const Bytes& bytes, Inspection* out) {
  out->kind = "patch package";
  Bytes copy = bytes;
  PackageLayout layout;
  PackageFinding f = DecodePackage(MutableByteView(copy.data(), copy.size()), &layout);
  // Indexed by the numeric value of PackageFinding, so the texts must stay in the order of that
  // enumeration.
  static const char* const kFindings[] = {"ok",
                                          "too short",
                                          "no payload",
                                          "bytes without entries",
                                          "magic wrong",
                                          "checksum wrong",
                                          "entry overruns",
                                          "bad name",
                                          "bytes left over"};
  if (f != PackageFinding::kOk) {
    out->text += Line("refused: %s", kFindings[static_cast<int>(f)]);
    return;
  }
  out->valid = true;
  PackageEntryCursor cursor(layout.payload);
  for (uint32_t i = 0; i < layout.entryCount; ++i) {
    PackageEntry e;
    PackageFinding why;
    if (!cursor.Next(&e, &why)) break;
    std::string data = "kind " + std::to_string(e.mergeKind);
    // A kind above the last known one makes the package invalid. Binary and Gen data are also
    // opened below, while the remaining kinds are judged by their number alone.
    bool ok = e.mergeKind <= kMergeKindSml;
    if (e.mergeKind == kMergeKindBinaryPatch) {
      BinaryPatchLayout patch;
      BinaryPatchFailure failure;
      // The header must parse and also announce the same new size as the package entry. The check
      // stops at the header; the patch is not applied.
      ok = BinaryPatchReadHeader(e.data, &patch, &failure) &&
           static_cast<uint32_t>(patch.newSize) == e.producedSize;
      data = ok ? "BSDIFF40" : "BSDIFF40, header refused or size disagrees";
    } else if (e.mergeKind == kMergeKindGen) {
      GenPatch gen;
      ok = GenReadPatch(e.data, &gen);
      // If the header was refused, its count is not used: the table stays empty and the walk is
      // skipped.
      std::vector<const uint8_t*> starts(ok ? gen.addCount : 0);
      ok = ok && GenWalkAdded(gen, starts.data());
      data = ok ? "Gen records: " + std::to_string(gen.deleteCount) + " deleted, " +
                      std::to_string(gen.addCount) + " added"
                : "Gen records, refused";
    }
    out->valid = out->valid && ok;
    out->text +=
        Line("%s  %u -> %u bytes%s  %s, %zu bytes of data", e.name, e.sourceSize, e.producedSize,
             e.flags & kPackageFlagPacked ? ", packed" : "", data.c_str(), e.data.size());
  }
}

// Tries the bytes as one family and puts the reason for a refusal into `why`. The decoded copy is
// dropped on return, so a caller that wants the records must decode again.
bool Frame(const InxFamily& family, const Bytes& bytes, uint32_t* count, std::string* why) {
  Bytes copy = bytes;
  InxFileView view;
  InxCheck c = InxDecodeFile(family, MutableByteView(copy.data(), copy.size()), &view);
  *count = view.count;
  // The meaning of `first` and `second` depends on the finding: two counts for a length mismatch,
  // two checksums for a header mismatch.
  if (c.finding == InxFinding::kLengthMismatch)
    *why = "length: count " + std::to_string(c.first) + ", the length implies " +
           std::to_string(c.second);
  else if (c.finding == InxFinding::kHeaderMismatch)
    *why = "header or checksum wrong (stored " + std::to_string(c.first) + ", computed " +
           std::to_string(c.second) + ")";
  else if (c.finding == InxFinding::kTruncated)
    *why = "shorter than its header and count block";
  return c.finding == InxFinding::kOk;
}

void Inx(const Bytes& bytes, const FolderSnapshot& folder, Inspection* out) {
  // Reads four bytes without a test, so the caller must pass at least that many.
  const std::string magic(reinterpret_cast<const char*>(bytes.data()), 4);
  // Candidates are tried from top to bottom and the first that decodes wins. "APEX" stands here
  // twice because two families share it, and a file that fits neither goes on to the client reader
  // further down.
  struct Try {
    const char* magic;
    const char* kind;
    const InxFamily* family;
  } tries[] = {
      {"GNIX", "Gn index", &kGnFamily},
      {"APEX", "Apex server index", &kApexServerFamily},
      {"APEX", "Apexcfc index", &kApexcfcFamily},
      {"APEM", "Apex meta index", &kApexMetaFamily},
      {"APEE", "Apxx exclusions", &kApxxFamily},
      {"SMLE", "SMLx exclusions", &kSmlxFamily},
      {"INCM", "incremental component file", &kComponentFileFamily},
  };
  // Keeps the reason from the first candidate that failed. It is shown only if no later attempt
  // recognises the file either.
  std::string firstWhy;
  for (const Try& t : tries) {
    if (magic != t.magic) continue;
    uint32_t count = 0;
    std::string why;
    if (!Frame(*t.family, bytes, &count, &why)) {
      if (firstWhy.empty()) firstWhy = std::string(t.kind) + ": " + why;
      continue;
    }
    out->kind = t.kind;
    out->valid = true;
    out->text += Line("%u records", count);
    if (t.family == &kComponentFileFamily) {
      // Decoded a second time because Frame discarded its copy, and the records are now read one
      // by one.
      Bytes copy = bytes;
      InxFileView view;
      InxDecodeFile(kComponentFileFamily, MutableByteView(copy.data(), copy.size()), &view);
      for (uint32_t i = 0; i < view.count; ++i) {
        ComponentFileRecord r;
        // Copying the record avoids any assumption about its alignment and lets the name be
        // terminated by force before it is used as a string.
        std::memcpy(&r, view.records.data() + i * sizeof r, sizeof r);
        r.fileName[sizeof r.fileName - 1] = 0;
        auto it = folder.find(r.fileName);
        std::string state = "not beside it";
        if (it != folder.end()) {
          uint8_t d[16];
          Md5Of(it->second, d);
          const bool same = std::memcmp(d, r.digest, 16) == 0;
          state = same ? "digest right" : "DIGEST WRONG";
          // As in a component list, one wrong digest settles the verdict for the whole file.
          out->valid = out->valid && same;
        }
        out->text += Line("%s  %s  %s", r.fileName, DigestHex(r.digest).c_str(), state.c_str());
      }
    }
    return;
  }
  if (magic == "GNIX") {
    // Not a Gn index: perhaps a Gen index of a component.
    Bytes patch;
    // Sixteen zero bytes form a patch whose four counters are all zero, so nothing is deleted or
    // added. Success therefore shows that the bytes decode as a Gen index, and the merged output
    // is not used.
    if (ApplyGenPatch(bytes, Bytes(16, 0), &patch)) {
      out->kind = "Gen index";
      out->valid = true;
      // The record count directly follows the header. Reading it is in bounds because the decoder
      // has already accepted the frame.
      out->text += Line("%u records", GetU32(bytes, sizeof(InxHeader)));
      return;
    }
  }
  if (magic == "QLJC") {
    out->kind = "SML index";
    Bytes copy = bytes;
    SmlFileView view;
    out->valid =
        SmlDecodeFile(MutableByteView(copy.data(), copy.size()), &view).finding == SmlFinding::kOk;
    out->text += out->valid ? Line("%u entries, %u data bytes", view.count, view.dataSize)
                            : Line("refused by the SML reader");
    return;
  }
  if (magic == "APEX") {
    // A client part: its records in columns, grouped by range key.
    out->kind = "Apex client index";
    Bytes copy = bytes;
    // The reader takes its parts in file order: header, block, table, columns, then the final
    // check. The lengths of the table and the columns come from the reader itself, so no step can
    // be moved ahead of the one before it.
    ApexClientReader reader;
    using F = ApexClientReader::Finding;
    const uint64_t length = copy.size();
    // A file shorter than the frame stops here, because the views of the header and the block
    // would reach past its end.
    F f = length < kApexClientFrame ? F::kTruncated
                                    : reader.TakeHeader(ByteView(copy.data(), sizeof(InxHeader)));
    if (f == F::kOk)
      f = reader.TakeBlock(ByteView(copy.data() + sizeof(InxHeader), sizeof(ApexClientBlock)),
                           length);
    uint64_t at = kApexClientFrame;
    if (f == F::kOk) {
      f = reader.TakeTable(MutableByteView(copy.data() + at, reader.tableLength()));
      at += reader.tableLength();
    }
    // Columns that would run past the end of the file are not handed over, which leaves the
    // verdict to Finish.
    if (f == F::kOk && reader.columnsLength() <= length - at)
      f = reader.TakeColumns(MutableByteView(copy.data() + at, reader.columnsLength()));
    if (f == F::kOk) f = reader.Finish();
    out->valid = f == F::kOk;
    out->text += out->valid ? Line("%u groups, %u records", reader.groups(), reader.recordCount())
                 : f == F::kHeaderMismatch ? Line("header or checksum wrong")
                                           : Line("its length disagrees with its group table");
    return;
  }
  // Reached when no attempt recognised the file. An unknown magic has no stored reason, so `out`
  // then stays untouched.
  if (!firstWhy.empty()) {
    out->kind = "INX file";
    out->text += Line("%s", firstWhy.c_str());
  }
}

}  // namespace

// Names decide before contents: suffixes for files whose names carry an id or version, whole names
// for the fixed ones. A file with another name and fewer than four bytes comes back as a default
// Inspection.
Inspection InspectFile(const std::string& name, const Bytes& bytes, const FolderSnapshot& folder,
                       const Bytes& publicKeyPem) {
  Inspection out;
  if (EndsWith(name, "_index.dat")) {
    UpdateIndex(name, bytes, folder, publicKeyPem, &out);
  } else if (EndsWith(name, "_compns.lst")) {
    ComponentList(bytes, folder, &out);
  } else if (EndsWith(name, ".patch")) {
    Package(bytes, &out);
  } else if (name == "updtconf.dat") {
    out.kind = "update configuration";
    bool lists = false;
    UpdateConfigFinding f =
        DecodeUpdateConfig(ByteView(bytes.data(), bytes.size()), kUpdateIdNewUpdater, &lists);
    // The text is chosen by this verdict, so the count at byte 8 is read only from a file the
    // decoder has accepted.
    out.valid = f == UpdateConfigFinding::kOk;
    out.text = out.valid ? Line("%u records; update ID %u %s", GetU32(bytes, 8),
                                kUpdateIdNewUpdater, lists ? "listed" : "not listed")
                         : Line("refused (finding %d)", static_cast<int>(f));
  } else if (name == "scanver.cnf") {
    out.kind = "scan version";
    // A longer file passes as well; only the record at its start is read.
    out.valid = bytes.size() >= sizeof(ScanVersionRecord);
    if (out.valid) {
      ScanVersionRecord r;
      std::memcpy(&r, bytes.data(), sizeof r);
      out.text = Line("version %d.%u of %04u-%02u-%02u, host rule mode %d", r.version1, r.version2,
                      r.year, r.month, r.day, ScanVersionMode(&r));
    } else {
      out.text = Line("shorter than its 20-byte record");
    }
  } else if (name == "engnmap.dat") {
    out.kind = "engine map";
    // The map's verdict arrives through the pointer, so the flag and the text come from the same
    // decoding.
    out.text = DescribeEngineMap(bytes.data(), bytes.size(), &out.valid);
  } else if (bytes.size() >= 4) {
    Inx(bytes, folder, &out);
  }
  return out;
}

}  // namespace vorq::pack
