#pragma once

// BSDIFF40 binary patches applied to buffers. A patch is a header and three
// bzip2 streams: the control triples (add x, copy y, seek z), the byte
// differences that the add runs lay over the old bytes, and the new bytes
// that the copy runs take as they are. Every number is checked against the
// buffers before it is used, so a damaged or hostile patch fails and never
// reads or writes outside them.

#include <cstdint>
#include <memory>

#include "common/byte_view.h"

namespace vorq {

// An 8-byte number of a patch, in sign-magnitude form: the magnitude in bytes
// 0 to 6 and the low 7 bits of byte 7, least significant first; the top bit
// of byte 7 is the sign.
struct SignMagnitude64 {
  uint8_t bytes[8];
  // The value, which must fit signed 32-bit arithmetic: false when its
  // magnitude is 2^31 or more.
  bool Get(int32_t* out) const;
  void Set(int64_t value);
};
static_assert(sizeof(SignMagnitude64) == 8 && alignof(SignMagnitude64) == 1);

inline constexpr uint8_t kBinaryPatchMagic[8] = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0'};

struct BinaryPatchHeader {
  uint8_t magic[8];                  // "BSDIFF40"
  SignMagnitude64 controlLength;     // P: the compressed control stream
  SignMagnitude64 differenceLength;  // Q: the compressed difference stream
  SignMagnitude64 newSize;           // N: the size of the file to produce
};
static_assert(sizeof(BinaryPatchHeader) == 32);

// Which check refused a patch.
enum class BinaryPatchFailure : uint8_t {
  kNone,
  kShortHeader,        // fewer than 32 bytes
  kBadMagic,           // not "BSDIFF40"
  kHeaderOutOfRange,   // P or Q negative, N not positive, a value outside 32 bits,
                       // or the two streams longer than the patch
  kTooLarge,           // a patch or source of 2^32 or 2^31 bytes or more
  kTargetSize,         // the output buffer is not N bytes long
  kStreamStart,        // a decompression stream could not be started
  kControlStream,      // the control stream ended early or is damaged
  kControlValue,       // a control number outside 32 bits
  kAddOutOfRange,      // x negative or past N
  kDifferenceStream,   // the difference stream ended early or is damaged
  kCopyOutOfRange,     // y negative or past N
  kExtraStream,        // the extra stream ended early or is damaged
  kSeekOutOfRange,     // the old position left signed 32-bit range
  kNewSizeAboveLimit,  // N larger than the caller knows the file to produce can be
  kOutputRefused,      // the caller could not take the new file's bytes
};

// A patch whose header passed its checks.
struct BinaryPatchLayout {
  ByteView patch;
  // Where each bzip2 stream starts; each may read to the end of the patch and
  // stops by itself at the end of its data.
  uint32_t controlOffset = 0;
  uint32_t differenceOffset = 0;
  uint32_t extraOffset = 0;
  int32_t newSize = 0;
};

// Checks the header of `patch`. The view must outlive the layout. N is taken
// only up to `newSizeLimit`, what the caller knows of the file to produce,
// so that no header alone decides how much the caller allocates.
bool BinaryPatchReadHeader(ByteView patch, BinaryPatchLayout* out, BinaryPatchFailure* why,
                           uint32_t newSizeLimit = INT32_MAX);

// Takes the new file in order, piece by piece, as its bytes become final.
class BinaryPatchSink {
 public:
  virtual bool Put(const uint8_t* data, size_t length) = 0;

 protected:
  ~BinaryPatchSink() = default;
};

// Where the difference and extra streams are decompressed.
enum class BinaryPatchDecode : uint8_t {
  // Each on a thread of its own, ahead of the add loop, straight into the
  // new file's buffer (on the calling thread when no thread can be had).
  kAhead,
  // On the calling thread, run by run as the add loop reaches it.
  kInline,
};

// One application of a patch. The difference and the extra stream start
// decoding into `target` when the object is made, so that the caller can
// read the source meanwhile. Each decoding thread follows the control
// triples with a decoder of its own and asks its stream for exactly the runs
// that the add loop asks for, in the same order, so the result and the
// failure are those of decoding on one thread. `layout`'s patch and `target`
// must outlive the object; the source and `target` must not overlap.
class BinaryPatchRun {
 public:
  BinaryPatchRun(const BinaryPatchLayout& layout, MutableByteView target,
                 BinaryPatchDecode decode = BinaryPatchDecode::kAhead);
  ~BinaryPatchRun();
  BinaryPatchRun(const BinaryPatchRun&) = delete;
  BinaryPatchRun& operator=(const BinaryPatchRun&) = delete;

  // Waits until the threads that decode ahead have filled every run they
  // could (at once when there are none).
  void AwaitStreams();

  // Applies the patch to `source`, filling `target`, which must be exactly N
  // bytes long, in one pass, and hands each final piece to `sink` (which may
  // be null) in order. Called once. On failure `target` holds partial output.
  bool Apply(ByteView source, BinaryPatchSink* sink, BinaryPatchFailure* why);

  // Whether both streams were decoded ahead on threads of their own.
  bool decodedAhead() const;

  struct State;

 private:
  BinaryPatchLayout layout_;
  MutableByteView target_;
  std::unique_ptr<State> state_;
};

// Applies the patch to `source`, filling `target`, which must be exactly N
// bytes long, in one pass. On failure `target` holds partial output.
bool BinaryPatchApply(const BinaryPatchLayout& layout, ByteView source, MutableByteView target,
                      BinaryPatchFailure* why,
                      BinaryPatchDecode decode = BinaryPatchDecode::kAhead);

}  // namespace vorq
