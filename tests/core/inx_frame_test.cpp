/*
 * Checks the coding of stored records, and the readers built on it, against a plain byte-at-a-time
 * rule, files packed in memory and deliberately altered bytes. A record's bytes are rotated and
 * then summed in their stored form, except for a short exempt run that stays plain and out of the
 * sum; the total has to agree with the checksum in the header. Files of fixed-size records are
 * decoded whole or fed to a reader in the order header, count block, records, finish. Records that
 * carry their own length go through a frame first and their area second.
 */
#include "inx/inx_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "inx/component_file_format.h"
#include "inx/gn_format.h"
#include "inx/inx_sum_behind.h"
#include "inx_pack.h"

namespace vorq {
namespace {

using pack::Bytes;

// The reference form of the stored records, byte by byte.
uint32_t ReferenceEncode(uint8_t* data, size_t count, size_t size, InxExempt ex) {
  uint32_t sum = 0;
  for (size_t r = 0; r < count; ++r)
    for (size_t k = 0; k < size; ++k) {
      uint8_t& b = data[r * size + k];
      // An exemption of {38, 2} leaves out bytes 38 and 39 of each record. A zero length exempts
      // nothing, since k cannot be both at least the offset and below it.
      bool exempt = k >= ex.offset && k < size_t{ex.offset} + ex.length;
      if (!exempt) {
        b = InxScrambleByte(b);
        // The byte is added after it has been scrambled, so a plain 0x01 adds 8 and not 1. Because
        // of this a checksum can be checked on the stored bytes alone.
        sum += b;
      }
    }
  return sum;
}

// Encoding, summing and decoding have to report the same number for the same records, and decoding
// has to restore the plain bytes exactly.
TEST(InxRecords, WordwiseCodingAgreesWithTheByteRule) {
  std::mt19937 rng(7);
  // Sizes such as 41, 39 and 19 make each record start at a different offset from a machine word,
  // and the exempt pair lies at the end of a record ({41, {39, 2}}) or inside it ({39, {29, 2}}).
  // Code that works in words must still leave exactly those bytes alone.
  struct Case {
    size_t size;
    InxExempt exempt;
  } cases[] = {{40, {38, 2}}, {41, {39, 2}}, {39, {29, 2}}, {19, {}}, {8, {}}, {276, {}}, {1, {}}};
  for (const Case& c : cases) {
    // A count of 0 gives an empty vector, for which the coding has to report a sum of 0 and touch
    // nothing.
    for (size_t count : {0, 1, 3, 129, 300}) {
      std::vector<uint8_t> plain(count * c.size);
      for (auto& b : plain) b = static_cast<uint8_t>(rng());
      auto fast = plain, slow = plain;
      uint32_t a = InxEncodeRecords(fast.data(), count, c.size, c.exempt);
      uint32_t b = ReferenceEncode(slow.data(), count, c.size, c.exempt);
      ASSERT_EQ(fast, slow) << c.size << " x " << count;
      ASSERT_EQ(a, b);
      ASSERT_EQ(InxSumRecords(fast.data(), count, c.size, c.exempt), a);
      // Summing must not write, so the bytes are compared again before they are decoded. The
      // decode then returns the same sum, as it too counts the stored values and not the restored
      // ones.
      ASSERT_EQ(fast, slow);
      ASSERT_EQ(InxDecodeRecords(fast.data(), count, c.size, c.exempt), a);
      ASSERT_EQ(fast, plain);
    }
  }
  // An all-0xFF area of 1,000,000 bytes sums past 16 bits in every lane.
  std::vector<uint8_t> ff(1000000, 0xFF);
  EXPECT_EQ(InxUnscrambleSum(ff.data(), ff.size()), 255u * 1000000u);
  // Rotating 0xFF gives 0xFF, so the buffer is unchanged by the call above and can be summed
  // again. Starting three bytes in moves the sum off the buffer's own alignment and leaves 999997
  // bytes.
  EXPECT_EQ(InxByteSum(ff.data() + 3, ff.size() - 3), 255u * 999997u);
}

// Each key also supplies the record's 16-bit value, cut to its low half: 0x12345678 gives 0x5678.
// An empty key list gives a file with no records.
Bytes GnFile(std::vector<uint32_t> keys) {
  std::vector<GnRecord> recs;
  for (uint32_t k : keys) recs.push_back(pack::MakeGnRecord(k, 3, static_cast<uint16_t>(k)));
  return pack::BuildGnFile(recs);
}

// The bytes are taken by value because decoding works in place; the caller's copy keeps its stored
// form and can be used for further cases.
InxCheck Decode(const InxFamily& family, Bytes bytes, InxFileView* view = nullptr) {
  InxFileView local;
  return InxDecodeFile(family, MutableByteView(bytes.data(), bytes.size()), view ? view : &local);
}

TEST(InxFrame, GnFilesDecodeOrFailWithTheirNumbers) {
  Bytes good = GnFile({5, 9, 0x12345678});
  // 76 bytes stand before the records, a 60-byte header and a 16-byte count block, and three
  // records of 40 bytes make the other 120.
  ASSERT_EQ(good.size(), 76u + 120);
  // The checksum is the 32-bit word at offset 56, the last four bytes of the header.
  uint32_t stored = pack::GetU32(good, 56);

  // The meaning of the two numbers depends on the finding. A length mismatch gives the count in
  // the file and the number of whole records its length has room for; a header mismatch gives the
  // stored checksum and the computed one. Both are 0 for a good or a truncated file.
  struct Case {
    const char* what;
    Bytes bytes;
    InxFinding finding;
    uint32_t first, second;
  };
  Bytes longer = good;
  longer.push_back(0);
  // One byte less leaves 119 bytes of records, so 119 / 40 = 2 whole records against a count of 3.
  // One byte more leaves 121, which still holds 3, so that case reports 3 and 3 and is a mismatch
  // all the same.
  Bytes shorter(good.begin(), good.end() - 1);
  // The header is not part of the sum, so a wrong magic, version or owner leaves the checksum
  // correct. The finding is a header mismatch whose two numbers are equal.
  Bytes magic = good;
  magic[0] = 'X';
  Bytes version = good;
  version[5] = 2;
  Bytes ownerTail = good;  // bytes after the owner's terminator are not examined
  ownerTail[6 + 33] = 'z';
  ownerTail[6 + 49] = 0x7F;
  Bytes ownerCase = good;
  ownerCase[6] = 'o';
  Bytes plainWord = good;  // neither scrambled nor summed
  // Offset 38 of the second record is the first of its two exempt bytes, so the change goes
  // unnoticed by the checksum.
  plainWord[76 + 40 + 38] ^= 0x5A;
  Bytes payload = good;
  payload[76 + 40 + 4] ^= 0x01;
  // Only one stored byte differs, so the expected sum is the old one less the old byte plus the
  // new one.
  uint32_t payloadSum = stored - good[76 + 44] + payload[76 + 44];
  // 70 bytes hold the header but only part of the count block.
  Bytes truncated(good.begin(), good.begin() + 70);
  Bytes wrapped = good;  // 40 * 536870915 is 120 modulo 2^32
  // The product must be compared in more than 32 bits. Cut to 32 bits it would equal the 120 bytes
  // present, and the file would pass with a count of 536870915.
  pack::SetU32(wrapped, 60, 536870915u);

  Case cases[] = {
      {"good", good, InxFinding::kOk, 0, 0},
      {"one byte longer", longer, InxFinding::kLengthMismatch, 3, 3},
      {"one byte shorter", shorter, InxFinding::kLengthMismatch, 3, 2},
      {"wrong magic, right checksum", magic, InxFinding::kHeaderMismatch, stored, stored},
      {"version 1.2", version, InxFinding::kHeaderMismatch, stored, stored},
      {"owner tail", ownerTail, InxFinding::kOk, 0, 0},
      {"owner case", ownerCase, InxFinding::kHeaderMismatch, stored, stored},
      {"plain word", plainWord, InxFinding::kOk, 0, 0},
      {"payload", payload, InxFinding::kHeaderMismatch, stored, payloadSum},
      {"truncated", truncated, InxFinding::kTruncated, 0, 0},
      {"count wrapping 32 bits", wrapped, InxFinding::kLengthMismatch, 536870915u, 3},
  };
  for (const Case& c : cases) {
    InxCheck check = Decode(kGnFamily, c.bytes);
    EXPECT_EQ(check.finding, c.finding) << c.what;
    EXPECT_EQ(check.first, c.first) << c.what;
    EXPECT_EQ(check.second, c.second) << c.what;
  }

  InxFileView view;
  Bytes copy = good;
  ASSERT_EQ(InxDecodeFile(kGnFamily, MutableByteView(copy.data(), copy.size()), &view).finding,
            InxFinding::kOk);
  ASSERT_EQ(view.count, 3u);
  GnRecord rec[3];
  // The records are copied out into typed objects, and the middle one is compared whole with a
  // freshly made record, which also covers its exempt bytes.
  std::memcpy(rec, view.records.data(), sizeof rec);
  EXPECT_EQ(rec[2].key.get(), 0x12345678u);
  GnRecord expect = pack::MakeGnRecord(9, 3, 9);
  EXPECT_EQ(std::memcmp(&rec[1], &expect, sizeof expect), 0);
  EXPECT_EQ(LoadLeU32(view.countBlock.data() + 4), 5u);           // lowest non-zero key
  EXPECT_EQ(LoadLeU32(view.countBlock.data() + 8), 0x12345678u);  // highest key
}

// The frame reader fed part by part, as the file readers feed it: blocks of
// any number of whole records, straight into a destination of the caller's
// (here at an offset inside a larger array), with the same results as the
// whole-file decode; parts out of order, partial records or more records than
// counted are refused, and a file is finished only when done.
TEST(InxFrameReader, TakesRecordsInBlocksIntoTheCallersArray) {
  Bytes good = GnFile({5, 9, 0x12345678, 70, 71});
  // The file is cut at the reader's own part boundaries: header up to 60, count block up to 76,
  // then the stored records.
  ByteView head(good.data(), 60), count(good.data() + 60, 16);
  Bytes area(good.begin() + 76, good.end());
  InxFileView whole;
  Bytes copy = good;
  ASSERT_EQ(InxDecodeFile(kGnFamily, MutableByteView(copy.data(), copy.size()), &whole).finding,
            InxFinding::kOk);

  // With a block of 2 the five records arrive as 2, 2 and 1; the sizes 1 and 5 give single records
  // and everything at once.
  for (size_t block : {1, 2, 5}) {
    InxFrameReader reader(kGnFamily);
    InxCheck check;
    ASSERT_TRUE(reader.TakeHeader(head));
    // A second header is refused, and the refusal leaves the reader able to go on with the count
    // block.
    EXPECT_FALSE(reader.TakeHeader(head));
    ASSERT_TRUE(reader.TakeCountBlock(count, good.size(), &check));
    EXPECT_EQ(check.finding, InxFinding::kOk);
    EXPECT_EQ(reader.count(), 5u);
    Bytes dest(40 * 7, 0);  // two records of someone else's before ours
    // The stored bytes are placed in the destination first, since TakeRecords decodes them where
    // they lie.
    std::memcpy(dest.data() + 80, area.data(), area.size());
    for (size_t at = 0; at < 5; at += block) {
      // Asking too early reports a truncated file without ending the read; the next block is still
      // accepted.
      EXPECT_EQ(reader.Finish().finding, InxFinding::kTruncated);
      size_t n = std::min<size_t>(block, 5 - at);
      ASSERT_TRUE(reader.TakeRecords(MutableByteView(dest.data() + 80 + 40 * at, 40 * n)));
    }
    EXPECT_TRUE(reader.done());
    EXPECT_EQ(reader.Finish().finding, InxFinding::kOk) << block;
    EXPECT_EQ(0, std::memcmp(dest.data() + 80, whole.records.data(), 200)) << block;
    EXPECT_EQ(dest[0], 0);
    // Once all counted records are in, one more whole record is refused.
    Bytes more(40, 0);
    EXPECT_FALSE(reader.TakeRecords(MutableByteView(more.data(), more.size())));
  }

  // Taken in their stored form the records stay as the file holds them, and
  // the checksum still finds a changed byte.
  for (size_t flip : {size_t{0}, size_t{41}, size_t{200}}) {
    InxFrameReader reader(kGnFamily);
    InxCheck check;
    ASSERT_TRUE(reader.TakeHeader(head));
    ASSERT_TRUE(reader.TakeCountBlock(count, good.size(), &check));
    Bytes stored = area;
    if (flip < stored.size()) stored[flip] ^= 0x10;
    ASSERT_TRUE(reader.TakeStored(ByteView(stored.data(), 80)));
    // 39 bytes are not a whole record. The refused call must add nothing to the running sum, or
    // the unchanged round would not finish as good.
    EXPECT_FALSE(reader.TakeStored(ByteView(stored.data() + 80, 39)));
    ASSERT_TRUE(reader.TakeStored(ByteView(stored.data() + 80, 120)));
    EXPECT_FALSE(reader.TakeStored(ByteView(stored.data(), 40)));
    EXPECT_EQ(reader.Finish().finding,
              flip < stored.size() ? InxFinding::kHeaderMismatch : InxFinding::kOk);
    // The flip is undone before the comparison, so any other difference would come from the reader
    // having written to the bytes.
    if (flip < stored.size()) stored[flip] ^= 0x10;
    EXPECT_EQ(stored, area);
  }

  // Each refused call here is followed by a correct one on the same reader, which shows that a
  // refusal does not use up the step.
  InxFrameReader early(kGnFamily);
  InxCheck check;
  EXPECT_FALSE(early.TakeCountBlock(count, good.size(), &check));
  EXPECT_FALSE(early.TakeHeader(ByteView(good.data(), 59)));
  ASSERT_TRUE(early.TakeHeader(head));
  EXPECT_FALSE(early.TakeCountBlock(ByteView(good.data() + 60, 12), good.size(), &check));
  ASSERT_TRUE(early.TakeCountBlock(count, good.size(), &check));
  EXPECT_FALSE(early.TakeRecords(MutableByteView(area.data(), 39)));
  EXPECT_FALSE(early.TakeRecords(MutableByteView(area.data(), 41)));
  // Six whole records are more than the five counted, so the block is refused as a whole and not
  // taken in part.
  Bytes six(40 * 6, 0);
  EXPECT_FALSE(early.TakeRecords(MutableByteView(six.data(), six.size())));

  // A length that disagrees with the count takes no record at all.
  InxFrameReader longer(kGnFamily);
  ASSERT_TRUE(longer.TakeHeader(head));
  // The call succeeds because the count block was fed correctly; the verdict on the file is in
  // check. Callers have to look at both.
  ASSERT_TRUE(longer.TakeCountBlock(count, good.size() + 1, &check));
  EXPECT_EQ(check.finding, InxFinding::kLengthMismatch);
  EXPECT_EQ(check.first, 5u);
  EXPECT_EQ(check.second, 5u);
  EXPECT_FALSE(longer.TakeRecords(MutableByteView(area.data(), 40)));
  EXPECT_EQ(longer.Finish().finding, InxFinding::kTruncated);
}

TEST(InxFrame, ZeroFilesAndStoredBytes) {
  Bytes zero = GnFile({});
  ASSERT_EQ(zero.size(), 76u);
  EXPECT_EQ(pack::GetU32(zero, 56), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(zero.data()), 4), "GNIX");
  EXPECT_EQ(zero[4], 1);
  EXPECT_EQ(zero[5], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(zero.data() + 6), kOwnerPrivate);
  // The owner's text takes 32 bytes from offset 6, so its terminator is at 38, and everything from
  // there to the checksum at 56 is zero in a new file.
  for (size_t i = 6 + 32; i < 56; ++i) EXPECT_EQ(zero[i], 0) << i;
  EXPECT_EQ(Decode(kGnFamily, zero).finding, InxFinding::kOk);

  // The key 0x01020304 is stored rotated left by 3; the plain word as it is.
  Bytes one = GnFile({0x01020304});
  // Keys are stored low byte first, so 0x04 is at the start of the record and 0x01 three bytes
  // later. Rotated, they are 0x20 and 0x08.
  EXPECT_EQ(one[76], InxScrambleByte(0x04));
  EXPECT_EQ(one[79], InxScrambleByte(0x01));
  // The upper half of the word at offset 36 is bytes 38 and 39, the exempt pair. It holds the low
  // 16 bits of the key unrotated.
  EXPECT_EQ(pack::GetU32(one, 76 + 36) >> 16, 0x0304u);
  uint32_t sum = 0;
  // The sum stops after 38 bytes because the remaining two are exempt.
  for (size_t i = 76; i < 76 + 38; ++i) sum += one[i];
  EXPECT_EQ(pack::GetU32(one, 56), sum);

  Bytes list = pack::BuildComponentFile({});
  EXPECT_EQ(list.size(), 68u);
  EXPECT_EQ(Decode(kComponentFileFamily, list).finding, InxFinding::kOk);
}

// What arrives in steps of any size is summed behind the caller as the
// reader sums it block by block; a read that stops early leaves the worker
// nothing to wait for.
TEST(InxSumBehind, SumsWhatArrivesAsTheReaderWould) {
  std::mt19937 rng(11);
  const uint32_t count = 50000;
  // Random bytes will do in place of real records, since the sum depends only on the stored bytes
  // and the exempt offsets.
  std::vector<uint8_t> area(size_t{count} * sizeof(GnRecord));
  for (auto& b : area) b = static_cast<uint8_t>(rng());
  const uint32_t whole = InxSumRecords(area.data(), count, sizeof(GnRecord), kGnFamily.exempt);
  InxSumBehind behind(kGnFamily, area.data(), count);
  ASSERT_TRUE(behind.Start());
  for (uint32_t at = 0; at < count;) {
    // Steps are between 1 and 9000 records, cut to what is left. Arrived is told the total so far
    // and not the size of the step.
    at += std::min<uint32_t>(count - at, 1 + rng() % 9000);
    behind.Arrived(at);
  }
  EXPECT_EQ(behind.Finish(), whole);

  InxSumBehind stopped(kGnFamily, area.data(), count);
  ASSERT_TRUE(stopped.Start());
  // Only 100 of the 50000 records are announced, so Stop must return without the rest ever
  // arriving.
  stopped.Arrived(100);
  stopped.Stop();

  InxFrameReader reader(kGnFamily);
  Bytes file = GnFile({5, 9, 70});
  InxCheck check;
  ASSERT_TRUE(reader.TakeHeader(ByteView(file.data(), 60)));
  ASSERT_TRUE(reader.TakeCountBlock(ByteView(file.data() + 60, 16), file.size(), &check));
  const uint32_t sum = InxSumRecords(file.data() + 76, 3, 40, kGnFamily.exempt);
  // A sum made elsewhere can stand in for feeding the records, but it has to cover exactly the
  // counted number: 4 is refused for a file of 3. Finish then compares the sum with the header's.
  EXPECT_FALSE(reader.TakeSummed(4, sum));
  ASSERT_TRUE(reader.TakeSummed(3, sum));
  EXPECT_EQ(reader.Finish().finding, InxFinding::kOk);
}

TEST(GenArea, WalksRecordsByTheirLengths) {
  auto area = [](std::vector<Bytes> recs) {
    Bytes file = pack::BuildGenFile(recs);
    return Bytes(file.begin() + kGenFrame, file.end());
  };
  Bytes two = area({pack::MakeGenRecord(4, 41), pack::MakeGenRecord(9, 60)});
  // There is room for three starts because one of the bad cases below asks for three records.
  uint8_t* starts[3];
  uint32_t sum = 0;
  Bytes work = two;
  ASSERT_TRUE(GenDecodeArea(work.data(), work.size(), 2, starts, &sum));
  EXPECT_EQ(starts[0], work.data());
  EXPECT_EQ(starts[1], work.data() + 41);
  Bytes plain2 = pack::MakeGenRecord(9, 60);
  EXPECT_TRUE(std::equal(plain2.begin(), plain2.end(), work.begin() + 41));
  // Bytes 39 and 40 of each record are stored plain and not summed.
  EXPECT_EQ(two[39], pack::MakeGenRecord(4, 41)[39]);
  uint32_t expect = 0;
  for (size_t i = 0; i < two.size(); ++i) {
    // k is the offset within the record's own bytes: the second record starts at 41, so area
    // offsets 80 and 81 are its bytes 39 and 40.
    size_t k = i < 41 ? i : i - 41;
    if (k != 39 && k != 40) expect += two[i];
  }
  EXPECT_EQ(sum, expect);

  Bytes pastEnd = two;  // the last record's length points one byte past the end
  // The length is at offset 2 of a record and is scrambled like its neighbours. 41 + 61 = 102 is
  // one more than the 101 bytes of the area.
  pastEnd[41 + 2] = InxScrambleByte(61);
  Bytes notGr = two;
  notGr[41] = InxScrambleByte('g');
  Bytes extra = two;
  extra.push_back(0);
  Bytes shortRecord = area({pack::MakeGenRecord(4, 41), pack::MakeGenRecord(5, 41)});
  shortRecord[2] = InxScrambleByte(40);  // 40 would put its exempt bytes in the next record
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t count;
  } bad[] = {{"past end", pastEnd, 2},
             {"not GR", notGr, 2},
             {"left over", extra, 2},
             {"count too high", two, 3},
             {"length below 41", shortRecord, 2}};
  for (const Case& c : bad) {
    Bytes w = c.bytes;
    EXPECT_FALSE(GenDecodeArea(w.data(), w.size(), c.count, starts, &sum)) << c.what;
  }
}

// The Gen frame is judged on its count and the length the file gives,
// before the area is wanted; the area then decodes where the caller put it.
TEST(GenFrameReader, JudgesTheCountAgainstTheLengthFirst) {
  Bytes file = pack::BuildGenFile({pack::MakeGenRecord(4, 41), pack::MakeGenRecord(9, 60)});
  using F = GenFrameReader::Finding;
  // The shortest record is 41 bytes, so two records need at least 82 and an area of 81 is refused.
  // With a count of 0 the area has to be empty. An area of 101 passes here without the records'
  // own lengths having been looked at.
  struct Case {
    uint32_t count;
    uint64_t areaLength;
    F finding;
  } cases[] = {{0, 0, F::kOk},
               {0, 1, F::kCorrupt},
               {1, 0, F::kCorrupt},
               {2, 81, F::kCorrupt},
               {2, 82, F::kOk},
               {2, 101, F::kOk},
               {1, uint64_t{1} << 32, F::kCorrupt}};
  for (const Case& c : cases) {
    Bytes frame(file.begin(), file.begin() + kGenFrame);
    pack::SetU32(frame, 60, c.count);
    GenFrameReader reader;
    EXPECT_EQ(reader.TakeFrame(ByteView(frame.data(), frame.size()), kGenFrame + c.areaLength),
              c.finding)
        << c.count << " in " << c.areaLength;
  }
  GenFrameReader shortFrame;
  // Misfed means that the caller handed over a part of the wrong size; corrupt is a verdict on the
  // file's contents.
  EXPECT_EQ(shortFrame.TakeFrame(ByteView(file.data(), kGenFrame - 1), file.size()), F::kMisfed);

  GenFrameReader reader;
  ASSERT_EQ(reader.TakeFrame(ByteView(file.data(), kGenFrame), file.size()), F::kOk);
  ASSERT_EQ(reader.areaLength(), 101u);
  Bytes area(file.begin() + kGenFrame, file.end());
  uint8_t* starts[2];
  // The area has to be passed whole. 100 of its 101 bytes are refused, and the same reader then
  // takes the full area.
  EXPECT_EQ(reader.TakeArea(MutableByteView(area.data(), 100), starts), F::kMisfed);
  EXPECT_EQ(reader.TakeArea(MutableByteView(area.data(), area.size()), starts), F::kOk);
  EXPECT_EQ(starts[1], area.data() + 41);
  EXPECT_EQ(0, std::memcmp(area.data(), pack::MakeGenRecord(4, 41).data(), 41));

  // A header whose checksum disagrees with the area.
  Bytes bad = file;
  // The frame alone cannot show a wrong checksum, so TakeFrame accepts it and the fault appears
  // only once TakeArea has summed the records.
  bad[56] ^= 1;
  GenFrameReader badReader;
  ASSERT_EQ(badReader.TakeFrame(ByteView(bad.data(), kGenFrame), bad.size()), F::kOk);
  Bytes badArea(bad.begin() + kGenFrame, bad.end());
  EXPECT_EQ(badReader.TakeArea(MutableByteView(badArea.data(), badArea.size()), starts),
            F::kCorrupt);
}

TEST(ByteCursor, FailsOnMissingDataAndKnowsWhenDone) {
  const uint8_t bytes[] = {1, 0, 2, 0, 0, 0, 9};
  // The seven bytes are a 16-bit 1, a 32-bit 2, both low byte first, and one byte left over.
  ByteCursor c(ByteView(bytes, sizeof bytes));
  uint16_t a = 0;
  uint32_t b = 0;
  ASSERT_TRUE(c.ReadU16(&a));
  ASSERT_TRUE(c.ReadU32(&b));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2u);
  EXPECT_FALSE(c.done());
  EXPECT_FALSE(c.ReadU16(&a));  // one byte left
  EXPECT_FALSE(c.ok());
  uint8_t u = 0;
  // The last byte is still there and would satisfy this read, but the earlier failure decides. A
  // caller can therefore make several reads and check ok() once.
  EXPECT_FALSE(c.ReadU8(&u));  // a failed cursor stays failed

  ByteCursor d(ByteView(bytes, sizeof bytes));
  EXPECT_FALSE(d.Skip(UINT64_MAX));
  ByteView v(bytes, sizeof bytes), sub;
  // UINT64_MAX + 2 wraps to 1, so adding offset and length unchecked would let this range pass. A
  // range of 2 from offset 5 ends exactly at 7 and is allowed; from 6 it would end at 8.
  EXPECT_FALSE(v.Sub(UINT64_MAX, 2, &sub));
  EXPECT_TRUE(v.Sub(5, 2, &sub));
  EXPECT_FALSE(v.Sub(6, 2, &sub));
  uint64_t r = 0;
  EXPECT_FALSE(CheckedMul(UINT64_MAX / 2, 3, &r));
  EXPECT_FALSE(CheckedAdd(UINT64_MAX, 1, &r));
}

}  // namespace
}  // namespace vorq
