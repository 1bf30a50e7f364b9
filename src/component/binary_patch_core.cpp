#include "component/binary_patch_core.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>

namespace vorq {

namespace {

constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;

bool Fail(BinaryPatchFailure* why, BinaryPatchFailure failure) {
  if (why) *why = failure;
  return false;
}

// One bzip2 stream of the patch, read in exact amounts. The stream is given
// every byte up to the end of the patch and stops at the end of its own data.
class BzSource {
 public:
  BzSource() { std::memset(&stream_, 0, sizeof(stream_)); }
  ~BzSource() {
    if (started_) BZ2_bzDecompressEnd(&stream_);
  }
  BzSource(const BzSource&) = delete;
  BzSource& operator=(const BzSource&) = delete;

  bool Start(ByteView input) {
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) return false;
    started_ = true;
    // libbz2 never writes through next_in.
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
    stream_.avail_in = static_cast<unsigned>(input.size());
    return true;
  }

  // Exactly `length` bytes into `out`. One call suffices: with all its input
  // at hand the decompressor stops only when the window is full, the data
  // ends or the data is damaged. Nothing wanted asks nothing of the stream,
  // so runs of length 0 after its end are fine.
  bool Read(uint8_t* out, uint32_t length) {
    if (length == 0) return true;
    stream_.next_out = reinterpret_cast<char*>(out);
    stream_.avail_out = length;
    int result = BZ2_bzDecompress(&stream_);
    return (result == BZ_OK || result == BZ_STREAM_END) && stream_.avail_out == 0;
  }

 private:
  bz_stream stream_;
  bool started_ = false;
};

bool ReadControl(BzSource* control, int32_t* value, BinaryPatchFailure* why) {
  SignMagnitude64 raw;
  if (!control->Read(raw.bytes, sizeof(raw.bytes))) {
    return Fail(why, BinaryPatchFailure::kControlStream);
  }
  if (!raw.Get(value)) return Fail(why, BinaryPatchFailure::kControlValue);
  return true;
}

}  // namespace

bool SignMagnitude64::Get(int32_t* out) const {
  uint64_t magnitude = bytes[7] & 0x7F;
  for (int i = 6; i >= 0; --i) magnitude = (magnitude << 8) | bytes[i];
  if (magnitude > static_cast<uint64_t>(kInt32Max)) return false;
  int64_t value = static_cast<int64_t>(magnitude);
  *out = static_cast<int32_t>((bytes[7] & 0x80) ? -value : value);
  return true;
}

void SignMagnitude64::Set(int64_t value) {
  uint64_t magnitude = value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(magnitude >> (8 * i));
  bytes[7] = static_cast<uint8_t>((bytes[7] & 0x7F) | (value < 0 ? 0x80 : 0));
}

bool BinaryPatchReadHeader(ByteView patch, BinaryPatchLayout* out, BinaryPatchFailure* why,
                           uint32_t newSizeLimit) {
  if (why) *why = BinaryPatchFailure::kNone;
  ByteCursor cursor(patch);
  BinaryPatchHeader header;
  if (!cursor.ReadRecord(&header)) return Fail(why, BinaryPatchFailure::kShortHeader);
  if (std::memcmp(header.magic, kBinaryPatchMagic, sizeof(header.magic)) != 0) {
    return Fail(why, BinaryPatchFailure::kBadMagic);
  }
  // The stream offsets and the bzip2 input windows are 32-bit numbers.
  if (patch.size() > UINT32_MAX) return Fail(why, BinaryPatchFailure::kTooLarge);
  int32_t controlLength = 0, differenceLength = 0, newSize = 0;
  if (!header.controlLength.Get(&controlLength) ||
      !header.differenceLength.Get(&differenceLength) || !header.newSize.Get(&newSize) ||
      controlLength < 0 || differenceLength < 0 || newSize <= 0) {
    return Fail(why, BinaryPatchFailure::kHeaderOutOfRange);
  }
  if (static_cast<uint32_t>(newSize) > newSizeLimit) {
    return Fail(why, BinaryPatchFailure::kNewSizeAboveLimit);
  }
  uint64_t differenceOffset = sizeof(header) + static_cast<uint64_t>(controlLength);
  uint64_t extraOffset = differenceOffset + static_cast<uint64_t>(differenceLength);
  if (extraOffset > patch.size()) return Fail(why, BinaryPatchFailure::kHeaderOutOfRange);
  out->patch = patch;
  out->controlOffset = sizeof(header);
  out->differenceOffset = static_cast<uint32_t>(differenceOffset);
  out->extraOffset = static_cast<uint32_t>(extraOffset);
  out->newSize = newSize;
  return true;
}

bool BinaryPatchApply(const BinaryPatchLayout& layout, ByteView source, MutableByteView target,
                      BinaryPatchFailure* why) {
  if (why) *why = BinaryPatchFailure::kNone;
  if (layout.newSize <= 0 || target.size() != static_cast<size_t>(layout.newSize)) {
    return Fail(why, BinaryPatchFailure::kTargetSize);
  }
  if (source.size() > static_cast<uint64_t>(kInt32Max)) {
    return Fail(why, BinaryPatchFailure::kTooLarge);
  }
  ByteView controlData, differenceData, extraData;
  if (!layout.patch.Tail(layout.controlOffset, &controlData) ||
      !layout.patch.Tail(layout.differenceOffset, &differenceData) ||
      !layout.patch.Tail(layout.extraOffset, &extraData) || layout.patch.size() > UINT32_MAX) {
    return Fail(why, BinaryPatchFailure::kHeaderOutOfRange);
  }
  BzSource control, difference, extra;
  if (!control.Start(controlData) || !difference.Start(differenceData) || !extra.Start(extraData)) {
    return Fail(why, BinaryPatchFailure::kStreamStart);
  }

  const int64_t newSize = layout.newSize;
  const int64_t oldSize = static_cast<int64_t>(source.size());
  const uint8_t* old = source.data();
  uint8_t* created = target.data();
  int64_t newPos = 0, oldPos = 0;
  while (newPos < newSize) {
    int32_t add = 0, copy = 0, seek = 0;
    if (!ReadControl(&control, &add, why) || !ReadControl(&control, &copy, why) ||
        !ReadControl(&control, &seek, why)) {
      return false;
    }

    if (add < 0 || newPos + add > newSize) return Fail(why, BinaryPatchFailure::kAddOutOfRange);
    uint8_t* run = created + newPos;
    if (!difference.Read(run, static_cast<uint32_t>(add))) {
      return Fail(why, BinaryPatchFailure::kDifferenceStream);
    }
    // Only the part of the run that overlaps the source takes an old byte;
    // the rest keeps the difference byte alone.
    int64_t from = std::clamp<int64_t>(-oldPos, 0, add);
    int64_t to = std::clamp<int64_t>(oldSize - oldPos, from, add);
    if (from < to) {
      const uint8_t* oldRun = old + (oldPos + from);
      uint8_t* newRun = run + from;
      for (int64_t i = 0, n = to - from; i < n; ++i) {
        newRun[i] = static_cast<uint8_t>(newRun[i] + oldRun[i]);
      }
    }
    newPos += add;
    oldPos += add;
    if (oldPos > kInt32Max) return Fail(why, BinaryPatchFailure::kSeekOutOfRange);

    if (copy < 0 || newPos + copy > newSize) return Fail(why, BinaryPatchFailure::kCopyOutOfRange);
    if (!extra.Read(created + newPos, static_cast<uint32_t>(copy))) {
      return Fail(why, BinaryPatchFailure::kExtraStream);
    }
    newPos += copy;
    oldPos += seek;
    if (oldPos < kInt32Min || oldPos > kInt32Max) {
      return Fail(why, BinaryPatchFailure::kSeekOutOfRange);
    }
  }
  return true;
}

}  // namespace vorq
