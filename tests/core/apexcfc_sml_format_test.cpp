// Layouts, scrambling and checksums of the Apexcfc, SML and SMLx indexes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "apexcfc_pack.h"
#include "inx/apexcfc_format.h"
#include "inx/sml_format.h"
#include "inx/smlx_format.h"
#include "inx_pack.h"
#include "sml_pack.h"

namespace vorq {
namespace {

using pack::Bytes;

Bytes FromHex(const std::string& hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

InxCheck Decode(const InxFamily& family, Bytes bytes, InxFileView* view = nullptr,
                Bytes* keep = nullptr) {
  InxFileView local;
  Bytes& b = keep ? *keep : bytes;
  if (keep) *keep = bytes;
  return InxDecodeFile(family, MutableByteView(b.data(), b.size()), view ? view : &local);
}

TEST(ApexcfcFormat, ComputeModeStoresTheCrcOfTheStoredRecord) {
  // An all-zero record stays zero when rotated: its crc is the CRC-16/CCITT-
  // FALSE of 39 zero bytes, and its checksum 0.
  ApexcfcRecord zero{};
  EXPECT_EQ(ApexcfcEncodeRecords(&zero, 1, ApexcfcCrcMode::kCompute), 0u);
  EXPECT_EQ(zero.crc.get(), 0xF60Au);
  const uint8_t* z = reinterpret_cast<const uint8_t*>(&zero);
  EXPECT_EQ(z[29], 0x0A);  // little-endian at offset 29
  EXPECT_EQ(z[30], 0xF6);

  std::vector<ApexcfcRecord> plain = {pack::MakeApexcfcRecord(0x00070001, 9, 1),
                                      pack::MakeApexcfcRecord(0x00070002, 4, 2)};
  plain[0].crc.set(0x1234);  // whatever a record brings is replaced
  plain[1].crc.set(0xBEEF);
  auto computed = plain, carried = plain;
  uint32_t a = ApexcfcEncodeRecords(computed.data(), 2, ApexcfcCrcMode::kCompute);
  uint32_t b = ApexcfcEncodeRecords(carried.data(), 2, ApexcfcCrcMode::kCarry);
  EXPECT_EQ(a, b);
  EXPECT_EQ(carried[0].crc.get(), 0x1234u);
  EXPECT_EQ(carried[1].crc.get(), 0xBEEFu);
  for (int i = 0; i < 2; ++i) {
    // Every other byte is rotated left by 3; the sum leaves the crc out.
    const auto* p = reinterpret_cast<const uint8_t*>(&plain[i]);
    const auto* s = reinterpret_cast<const uint8_t*>(&computed[i]);
    for (size_t k = 0; k < 39; ++k)
      if (k != 29 && k != 30) ASSERT_EQ(s[k], InxScrambleByte(p[k]));
    EXPECT_EQ(computed[i].crc.get(), ApexcfcStoredCrc(computed[i]));
    EXPECT_NE(computed[i].crc.get(), 0u);
  }
  // Records go four at a time with the rest one by one: each gets its own.
  std::vector<ApexcfcRecord> many;
  for (uint32_t i = 0; i < 11; ++i)
    many.push_back(pack::MakeApexcfcRecord(0x00070000 + i * 977, 100 + i, static_cast<uint8_t>(i)));
  ApexcfcEncodeRecords(many.data(), many.size(), ApexcfcCrcMode::kCompute);
  for (const ApexcfcRecord& r : many) EXPECT_EQ(r.crc.get(), ApexcfcStoredCrc(r));
  uint32_t sum = 0;
  for (const ApexcfcRecord& r : carried)
    for (size_t k = 0; k < 39; ++k)
      if (k != 29 && k != 30) sum += reinterpret_cast<const uint8_t*>(&r)[k];
  EXPECT_EQ(a, sum);

  // The reader's decoding gives the plain bytes back with the stored crc.
  Bytes file = pack::BuildApexcfcFile(plain);
  ASSERT_EQ(file.size(), 64u + 2 * 39);
  Bytes held;
  InxFileView view;
  ASSERT_EQ(Decode(kApexcfcFamily, file, &view, &held).finding, InxFinding::kOk);
  const auto* back = reinterpret_cast<const ApexcfcRecord*>(view.records.data());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(std::memcmp(&back[i], &plain[i], 29), 0);
    EXPECT_EQ(std::memcmp(back[i].payload3, plain[i].payload3, 8), 0);
    EXPECT_EQ(back[i].crc.get(), computed[i].crc.get());
  }
}

TEST(ApexcfcFormat, FilesDecodeOrFailWithTheirNumbers) {
  std::vector<ApexcfcRecord> recs;
  for (uint32_t i = 0; i < 3; ++i) recs.push_back(pack::MakeApexcfcRecord(0x10000 + i, i, 5));
  Bytes good = pack::BuildApexcfcFile(recs);
  uint32_t sum = pack::GetU32(good, 56);
  Bytes crcChanged = good;  // crc bytes of the second record
  crcChanged[64 + 39 + 29] ^= 0xFF;
  crcChanged[64 + 39 + 30] ^= 0x0F;
  Bytes longer = good;
  longer.push_back(0);
  Bytes payload = good;
  payload[64 + 39 + 31] ^= 1;
  Bytes owner = good;
  owner[6 + 3] = 'x';
  // A server index of the same magic and owner with 19-byte records.
  Bytes server = pack::BuildApexcfcFile({});
  pack::SetU32(server, 60, 2);
  server.resize(64 + 38, 0);
  struct Case {
    const char* what;
    Bytes bytes;
    InxFinding finding;
    uint32_t first, second;
  } cases[] = {
      {"good", good, InxFinding::kOk, 0, 0},
      {"crc changed", crcChanged, InxFinding::kOk, 0, 0},
      {"one byte longer", longer, InxFinding::kLengthMismatch, 3, 3},
      {"payload changed", payload, InxFinding::kHeaderMismatch, sum, sum + 1},
      {"owner", owner, InxFinding::kHeaderMismatch, sum, sum},
      {"server index", server, InxFinding::kLengthMismatch, 2, 0},
      {"empty server index", pack::BuildApexcfcFile({}), InxFinding::kOk, 0, 0},
  };
  for (const Case& c : cases) {
    InxCheck check = Decode(kApexcfcFamily, c.bytes);
    EXPECT_EQ(check.finding, c.finding) << c.what;
    if (c.finding == InxFinding::kHeaderMismatch && c.first == c.second) {
      EXPECT_EQ(check.first, check.second) << c.what;
    } else if (c.finding != InxFinding::kOk && c.first != 0xFFFFFFFF) {
      EXPECT_EQ(check.first, c.first) << c.what;
      if (c.finding == InxFinding::kLengthMismatch) EXPECT_EQ(check.second, c.second) << c.what;
    }
  }
  EXPECT_EQ(pack::BuildApexcfcFile({}).size(), 64u);
}

TEST(SmlScramble, ReversesGroupsAndMasksAllButZeroAndTheMask) {
  Bytes block = {0x01, 0x02, 0x03, 0x04, 0x05, 0xA5, 0x00};
  Bytes stored = block;
  SmlScramble(stored.data(), stored.size());
  // Two trailing bytes of an odd group stay in place, only masked.
  EXPECT_EQ(stored, (Bytes{0xA1, 0xA6, 0xA7, 0xA4, 0xA0, 0xA5, 0x00}));
  SmlScramble(stored.data(), stored.size());
  EXPECT_EQ(stored, block);
  for (unsigned v = 0; v < 256; ++v) {
    uint8_t b = static_cast<uint8_t>(v);
    SmlScramble(&b, 1);
    EXPECT_EQ(b, v == 0 || v == kSmlMask ? v : (v ^ kSmlMask));
  }
  // Long blocks go eight bytes at a time: the same bytes as one at a time,
  // for every byte value in every place of a word and every tail length.
  uint32_t state = 7;
  for (size_t length = 0; length < 300; ++length) {
    Bytes in(length);
    for (size_t i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      uint8_t r = static_cast<uint8_t>(state >> 16);
      in[i] = r % 4 == 0 ? 0 : r % 4 == 1 ? kSmlMask : static_cast<uint8_t>(length * 7 + i);
    }
    Bytes want = in, got = in;
    for (size_t i = 0; i + 4 <= length; i += 4)
      std::reverse(want.begin() + i, want.begin() + i + 4);
    for (uint8_t& b : want) b = b == 0 || b == kSmlMask ? b : static_cast<uint8_t>(b ^ kSmlMask);
    SmlScramble(got.data(), got.size());
    EXPECT_EQ(got, want) << length;
    // Scrambling and summing in one pass: the sum of the stored bytes, from
    // any state, in both directions.
    uint32_t from = state;
    Bytes fused = in;
    EXPECT_EQ(SmlScrambleSum(from, fused.data(), length), SmlChecksum(from, want.data(), length))
        << length;
    EXPECT_EQ(fused, want) << length;
    EXPECT_EQ(SmlUnscrambleSum(from, fused.data(), length), SmlChecksum(from, want.data(), length))
        << length;
    EXPECT_EQ(fused, in) << length;
  }
  EXPECT_EQ(kSmlChecksumKey, 0xA5A5A5A5u);
  // s = (s ^ K) + b over the stored bytes; four zeros bring 0 back to 0.
  uint8_t zeros[4] = {};
  EXPECT_EQ(SmlChecksum(0, zeros, 4), 0u);
  uint8_t one[2] = {0x10, 0x20};
  EXPECT_EQ(SmlChecksum(0, one, 2), ((0xA5A5A5A5u + 0x10) ^ 0xA5A5A5A5u) + 0x20);
}

// Entries held each with its data right behind it, as a caller hands them.
struct HeldEntries {
  std::vector<Bytes> held;
  std::vector<SmlEntryRef> pointers;
  void Add(uint32_t id, uint32_t key, const Bytes& data) {
    SMLEntry e{};
    e.id.set(id);
    e.key.set(key);
    e.dataOffset.set(sizeof(SMLEntry));
    e.dataSize.set(static_cast<uint32_t>(data.size()));
    Bytes& b = held.emplace_back();
    pack::PutBytes(b, &e, sizeof e);
    pack::PutBytes(b, data.data(), data.size());
  }
  Bytes Encode();
};

// The stored file that SmlEncodeEntries makes of `entries`.
Bytes EncodeToBytes(const std::vector<SmlEntryRef>& entries) {
  SmlEncoded e;
  EXPECT_TRUE(SmlEncodeEntries(entries.data(), static_cast<uint32_t>(entries.size()), &e));
  Bytes out;
  pack::PutBytes(out, &e.header, sizeof e.header);
  pack::PutBytes(out, e.countBlock, 4);
  if (e.table.data()) pack::PutBytes(out, e.table.data(), size_t{e.count} * 26);
  if (e.data.data()) pack::PutBytes(out, e.data.data(), e.dataSize);
  return out;
}

Bytes HeldEntries::Encode() {
  pointers.clear();
  for (const Bytes& b : held) pointers.push_back(SmlEntryRef(b.data()));
  return EncodeToBytes(pointers);
}

TEST(SmlFormat, GoldenFilesOfTheLayoutScramblingAndChecksum) {
  HeldEntries none;
  Bytes zero = none.Encode();
  ASSERT_EQ(zero.size(), 68u);
  InxHeader h = InxMakeHeader(kSmlFamily, 0);
  EXPECT_EQ(std::memcmp(zero.data(), &h, 60), 0);
  EXPECT_EQ(Bytes(zero.begin() + 60, zero.end()), Bytes(8, 0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(zero.data()), 4), "QLJC");

  HeldEntries two;
  two.Add(0x11223344, 0x00050007, {0x00, 0xA5, 0x10});
  two.Add(2, 0x00050008, {'x', 'y', 'z', 'w', '1'});
  Bytes file = two.Encode();
  ASSERT_EQ(file.size(), 68u + 52 + 8);
  EXPECT_EQ(pack::GetU32(file, 56), 0x7B2u);
  EXPECT_EQ(Bytes(file.begin() + 60, file.end()),
            FromHex("00000000000000a7b48796e1000000dd000000a600a20000000000a00000000000a700"
                    "0000de000000a000000000000000a000ad0000000000000000ddb5a50094d2dfdc"));
}

SmlCheck DecodeSml(Bytes& bytes, SmlFileView* view) {
  return SmlDecodeFile(MutableByteView(bytes.data(), bytes.size()), view);
}

TEST(SmlFormat, DecodedEntriesFindTheirDataAndWriteTheSameFileAgain) {
  HeldEntries in;
  for (uint32_t i = 0; i < 5; ++i) in.Add(i * 7, 0x00030000 + i, Bytes(i * 3 + 1, 0x40 + i));
  Bytes file = in.Encode();
  Bytes copy = file;
  SmlFileView view;
  ASSERT_EQ(DecodeSml(copy, &view).finding, SmlFinding::kOk);
  ASSERT_EQ(view.count, 5u);
  EXPECT_EQ(view.dataSize, 1u + 4 + 7 + 10 + 13);
  EXPECT_EQ(view.data, copy.data() + 68 + 5 * 26);
  std::vector<SmlEntryRef> back;
  for (uint32_t i = 0; i < 5; ++i) {
    const SMLEntry e = view.entries.At(i);
    // In memory the offset counts from the entry's own first byte.
    const uint8_t* d = copy.data() + 68 + 26 * i + e.dataOffset.get();
    EXPECT_EQ(view.entries.Data(i), d) << i;
    EXPECT_EQ(Bytes(d, d + e.dataSize.get()), Bytes(i * 3 + 1, 0x40 + i)) << i;
    EXPECT_EQ(e.id.get(), i * 7);
    back.push_back(view.entries[i]);
  }
  SmlEncoded again;
  ASSERT_TRUE(SmlEncodeEntries(back.data(), 5, &again));
  Bytes rebuilt;
  pack::PutBytes(rebuilt, &again.header, 64);
  pack::PutBytes(rebuilt, again.countBlock, 4);
  pack::PutBytes(rebuilt, again.table.data(), 5 * 26);
  pack::PutBytes(rebuilt, again.data.data(), again.dataSize);
  EXPECT_EQ(rebuilt, file);

  // Entries whose data is all empty still get their table.
  HeldEntries empty;
  empty.Add(1, 2, {});
  empty.Add(3, 4, {});
  Bytes bare = empty.Encode();
  ASSERT_EQ(bare.size(), 68u + 52);
  EXPECT_EQ(DecodeSml(bare, &view).finding, SmlFinding::kOk);
  EXPECT_EQ(view.count, 2u);
}

TEST(SmlFormat, DamagedFilesFailWithTheirNumbers) {
  HeldEntries in;
  in.Add(1, 0x00010000, Bytes(6, 0x31));
  in.Add(2, 0x00010001, Bytes(4, 0x32));
  Bytes good = in.Encode();
  uint32_t sum = pack::GetU32(good, 56);
  const size_t dataStart = 68 + 52;
  Bytes longer = good;
  longer.push_back(0);
  Bytes reserved = good;
  reserved[61] = 0x77;
  Bytes data = good;
  data[dataStart + 2] ^= 0x01;
  Bytes magic = good;
  magic[0] = 'q';
  Bytes ownerTail = good;
  ownerTail[6 + 40] = 'z';
  // The count claims a third entry that the file cannot hold.
  Bytes count = good;
  uint8_t three[4] = {3, 0, 0, 0};
  SmlScramble(three, 4);
  std::memcpy(count.data() + 64, three, 4);
  // The second entry's data offset moved before the data area: the file's
  // length still agrees, but the block would lie inside the entry table.
  // The table is scrambled as one block: its groups of four do not follow
  // the entries.
  auto setSecondOffset = [&](uint32_t value) {
    Bytes b = good;
    SmlScramble(b.data() + 68, 52);
    StoreLeU32(b.data() + 68 + 26 + 4, value);
    SmlScramble(b.data() + 68, 52);
    return b;
  };
  Bytes offset = setSecondOffset(68);
  Bytes beyond = setSecondOffset(0xFFFFFFF0u);  // past the end of the file
  struct Case {
    const char* what;
    Bytes bytes;
    SmlFinding finding;
    uint32_t first, second;
  } cases[] = {
      {"good", good, SmlFinding::kOk, 0, 0},
      {"reserved bytes", reserved, SmlFinding::kOk, 0, 0},
      {"owner tail", ownerTail, SmlFinding::kOk, 0, 0},
      {"67 bytes", Bytes(good.begin(), good.begin() + 67), SmlFinding::kTooShort, 0, 0},
      {"count beyond length", count, SmlFinding::kTooShort, 0, 0},
      {"one byte longer", longer, SmlFinding::kLengthMismatch, 131, 10},
      {"one byte shorter", Bytes(good.begin(), good.end() - 1), SmlFinding::kLengthMismatch, 129,
       10},
      {"data changed", data, SmlFinding::kHeaderMismatch, sum, 0},
      {"magic", magic, SmlFinding::kHeaderMismatch, sum, sum},
      {"offset inside the table", offset, SmlFinding::kLengthMismatch, 130, 10},
      {"offset past the end", beyond, SmlFinding::kLengthMismatch, 130, 10},
  };
  for (const Case& c : cases) {
    Bytes b = c.bytes;
    SmlFileView view;
    SmlCheck check = DecodeSml(b, &view);
    EXPECT_EQ(check.finding, c.finding) << c.what;
    if (c.finding == SmlFinding::kOk || c.finding == SmlFinding::kTooShort) continue;
    EXPECT_EQ(check.first, c.first) << c.what;
    if (c.second != 0) {
      EXPECT_EQ(check.second, c.second) << c.what;
    } else {
      EXPECT_NE(check.second, c.first) << c.what;
    }
  }
}

TEST(SmlFormat, AnEmptyBlockIsAcceptedWhereverItsOffsetPoints) {
  // No byte of an empty block is read: its offset decides nothing, and the
  // entry is written again at its place behind the previous block.
  HeldEntries in;
  in.Add(1, 0x00010000, Bytes(6, 0x31));
  in.Add(2, 0x00010001, {});
  in.Add(3, 0x00010002, Bytes(2, 0x33));
  const Bytes good = in.Encode();
  for (uint32_t offset : {0u, 68u, 0xFFFFFFF0u}) {
    Bytes b = good;
    SmlScramble(b.data() + 68, 78);
    StoreLeU32(b.data() + 68 + 26 + 4, offset);
    SmlScramble(b.data() + 68, 78);
    uint32_t sum = SmlChecksum(0, b.data() + 64, b.size() - 64);
    StoreLeU32(b.data() + 56, sum);
    SmlFileView view;
    ASSERT_EQ(DecodeSml(b, &view).finding, SmlFinding::kOk) << offset;
    std::vector<SmlEntryRef> back;
    for (uint32_t i = 0; i < view.count; ++i) back.push_back(view.entries[i]);
    EXPECT_EQ(EncodeToBytes(back), good) << offset;
  }
}

TEST(SmlxFormat, ItsOwnMagicAndNoOwnerText) {
  Bytes good = pack::BuildSmlxFile(
      {pack::MakeSmlxRecord(7, 0x00020001), pack::MakeSmlxRecord(3, 0x00010005)});
  ASSERT_EQ(good.size(), 64u + 16);
  // Every record byte rotated left by 3 and summed.
  Bytes plain = {7, 0, 0, 0, 1, 0, 2, 0, 3, 0, 0, 0, 5, 0, 1, 0};
  uint32_t sum = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(good[64 + i], InxScrambleByte(plain[i]));
    sum += InxScrambleByte(plain[i]);
  }
  EXPECT_EQ(pack::GetU32(good, 56), sum);
  InxFileView view;
  Bytes held;
  ASSERT_EQ(Decode(kSmlxFamily, good, &view, &held).finding, InxFinding::kOk);
  EXPECT_EQ(reinterpret_cast<const SmlxRecord*>(view.records.data())[1].key.get(), 0x00010005u);

  Bytes owner = good;
  std::memcpy(owner.data() + 6, "any text at all", 15);
  EXPECT_EQ(Decode(kSmlxFamily, owner).finding, InxFinding::kOk);
  // The exclusion list of the part families, same layout, other magic.
  Bytes other = good;
  std::memcpy(other.data(), "APEE", 4);
  InxCheck check = Decode(kSmlxFamily, other);
  EXPECT_EQ(check.finding, InxFinding::kHeaderMismatch);
  EXPECT_EQ(check.first, check.second);
  Bytes longer = good;
  longer.push_back(0);
  check = Decode(kSmlxFamily, longer);
  EXPECT_EQ(check.finding, InxFinding::kLengthMismatch);
  EXPECT_EQ(check.first, 2u);
  EXPECT_EQ(check.second, 2u);
}

}  // namespace
}  // namespace vorq
