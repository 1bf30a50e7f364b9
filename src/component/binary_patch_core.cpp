#include "component/binary_patch_core.h"

#include <bzlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "platform/sync.h"

namespace vorq {

namespace {

constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;
// The add loop takes the new file in pieces of this size, and hands it on
// in pieces of at least this size; a decoding thread publishes its progress
// after each piece of this size.
constexpr int64_t kLoopPiece = 1 << 20;
constexpr int64_t kAheadPiece = 256 << 10;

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
  // so runs of length 0 after its end are fine. A run read in several
  // windows gives what one window gives: a window that ends inside the run
  // only moves work (the next block's decoding, a check) to the window after
  // it, which reads on from the same point.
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

// Adds the old bytes to the difference bytes, modulo 256, sixteen at a time.
void AddOldBytes(uint8_t* out, const uint8_t* old, size_t n) {
  typedef uint8_t Lanes __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + sizeof(Lanes) <= n; i += sizeof(Lanes)) {
    Lanes a, b;
    std::memcpy(&a, out + i, sizeof(a));
    std::memcpy(&b, old + i, sizeof(b));
    a += b;
    std::memcpy(out + i, &a, sizeof(a));
  }
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(out[i] + old[i]);
}

// How far a thread that decodes a stream has filled its runs.
class Progress {
 public:
  void Publish(int64_t done) {
    done_.store(done);
    if (waiting_.load() > 0) {
      std::lock_guard<platform::Mutex> lock(mutex_);
      wake_.notify_all();
    }
  }
  void End(bool streamFailed) {
    std::lock_guard<platform::Mutex> lock(mutex_);
    streamFailed_ = streamFailed;
    ended_ = true;
    wake_.notify_all();
  }
  // Waits until `want` is reached or the publisher has ended; how far it
  // came.
  int64_t Wait(int64_t want) {
    int64_t done = done_.load();
    if (done >= want) return done;
    std::unique_lock<platform::Mutex> lock(mutex_);
    waiting_.fetch_add(1);
    wake_.wait(lock, [&] { return done_.load() >= want || ended_; });
    waiting_.fetch_sub(1);
    return done_.load();
  }
  // After Wait came back short: whether the thread's stream failed.
  bool streamFailed() {
    std::lock_guard<platform::Mutex> lock(mutex_);
    return streamFailed_;
  }

 private:
  std::atomic<int64_t> done_{0};
  std::atomic<int> waiting_{0};
  platform::Mutex mutex_;
  platform::CondVar wake_;
  bool ended_ = false;
  bool streamFailed_ = false;
};

// A fresh buffer's pages fault on their first write. The calling thread
// takes those faults piece by piece, in order, while the streams decode; a
// decoder that reaches a piece first takes that piece's faults itself. Each
// piece is claimed once, so the two never write the same bytes.
class PageClaims {
 public:
  bool Allocate(int64_t newSize) {
    count_ = static_cast<size_t>((newSize + kAheadPiece - 1) / kAheadPiece);
    states_.reset(new (std::nothrow) std::atomic<uint8_t>[count_]);
    if (!states_) return false;
    for (size_t i = 0; i < count_; ++i) states_[i].store(kFree);
    return true;
  }

  // The calling thread: touches every page of the pieces no decoder has
  // claimed.
  void TouchAll(uint8_t* target, int64_t newSize) {
    constexpr int64_t kPage = 4096;
    for (size_t i = 0; states_ && i < count_; ++i) {
      uint8_t free = kFree;
      if (!states_[i].compare_exchange_strong(free, kTouching)) continue;
      int64_t at = static_cast<int64_t>(i) * kAheadPiece;
      int64_t end = std::min(newSize, at + kAheadPiece);
      for (int64_t page = at; page < end; page += kPage) target[page] = 0;
      states_[i].store(kTouched);
    }
  }

  // A decoder, before it writes target[from, to): claims the pieces not yet
  // touched, and waits for one that is being touched.
  void Enter(int64_t from, int64_t to) {
    if (!states_ || from >= to) return;
    for (size_t i = static_cast<size_t>(from / kAheadPiece);
         i <= static_cast<size_t>((to - 1) / kAheadPiece); ++i) {
      uint8_t free = kFree;
      if (states_[i].compare_exchange_strong(free, kDecoding)) continue;
      while (states_[i].load() == kTouching) std::this_thread::yield();
    }
  }

 private:
  static constexpr uint8_t kFree = 0, kTouching = 1, kTouched = 2, kDecoding = 3;
  std::unique_ptr<std::atomic<uint8_t>[]> states_;
  size_t count_ = 0;
};

// The stream that fills one kind of run: the difference stream the add
// runs, the extra stream the copy runs.
enum class RunKind : uint8_t { kAdd, kCopy };

class RunFeed {
 public:
  RunFeed(RunKind kind, int64_t newSize, uint8_t* target, PageClaims* pages)
      : kind_(kind), newSize_(newSize), target_(target), pages_(pages) {}
  ~RunFeed() { Stop(); }
  RunFeed(const RunFeed&) = delete;
  RunFeed& operator=(const RunFeed&) = delete;

  bool Start(ByteView data) { return data_.Start(data); }

  // Decodes ahead on a thread of its own that reads the control triples from
  // `control`. When no decoder or thread can be had the runs are decoded as
  // they are asked for.
  void StartAhead(ByteView control) {
    if (!control_.Start(control)) return;
    try {
      thread_ = std::thread(&RunFeed::Follow, this);
      ahead_ = wentAhead_ = true;
    } catch (...) {
    }
  }

  // target[from, to): the next bytes of this stream's runs, asked for in
  // order.
  bool Fill(int64_t from, int64_t to) {
    if (ahead_) {
      int64_t done = progress_.Wait(to);
      if (done >= to) return true;
      // The thread ended short of `to`. Unless its own stream failed, it
      // stopped on something of its own (its control decoder ran short of
      // memory): the stream is taken over where the thread left it.
      Stop();
      if (progress_.streamFailed()) return false;
      from = std::max(from, done);
    }
    return data_.Read(target_ + from, static_cast<uint32_t>(to - from));
  }

  bool wentAhead() const { return wentAhead_; }

  // Waits until the thread has ended.
  void Await() {
    if (ahead_) progress_.Wait(INT64_MAX);
  }

  void Stop() {
    if (!thread_.joinable()) return;
    stop_.store(true);
    thread_.join();
    ahead_ = false;
  }

 private:
  // The thread: the control triples read and checked as the add loop does,
  // this stream's runs decoded in the same windows the add loop would ask
  // for, cut into pieces.
  void Follow() {
    int64_t newPos = 0;
    bool streamFailed = false;
    while (newPos < newSize_ && !stop_.load()) {
      int32_t add = 0, copy = 0, seek = 0;
      if (!ReadControl(&control_, &add, nullptr) || !ReadControl(&control_, &copy, nullptr) ||
          !ReadControl(&control_, &seek, nullptr) || add < 0 || newPos + add > newSize_)
        break;
      if (kind_ == RunKind::kAdd && !Decode(newPos, newPos + add)) {
        streamFailed = true;
        break;
      }
      newPos += add;
      progress_.Publish(newPos);
      if (copy < 0 || newPos + copy > newSize_) break;
      if (kind_ == RunKind::kCopy && !Decode(newPos, newPos + copy)) {
        streamFailed = true;
        break;
      }
      newPos += copy;
      progress_.Publish(newPos);
    }
    progress_.End(streamFailed);
  }

  bool Decode(int64_t from, int64_t to) {
    while (from < to) {
      if (stop_.load()) return false;
      int64_t end = std::min(to, from + kAheadPiece);
      pages_->Enter(from, end);
      if (!data_.Read(target_ + from, static_cast<uint32_t>(end - from))) return false;
      from = end;
      progress_.Publish(from);
    }
    return true;
  }

  const RunKind kind_;
  const int64_t newSize_;
  uint8_t* const target_;
  PageClaims* const pages_;
  BzSource data_;
  BzSource control_;
  Progress progress_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  bool ahead_ = false;
  bool wentAhead_ = false;
};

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

struct BinaryPatchRun::State {
  State(int64_t newSize, uint8_t* target)
      : difference(RunKind::kAdd, newSize, target, &pages),
        extra(RunKind::kCopy, newSize, target, &pages) {}
  PageClaims pages;
  BzSource control;
  RunFeed difference;
  RunFeed extra;
  bool started = false;
};

BinaryPatchRun::BinaryPatchRun(const BinaryPatchLayout& layout, MutableByteView target,
                               BinaryPatchDecode decode)
    : layout_(layout), target_(target) {
  ByteView controlData, differenceData, extraData;
  if (layout.newSize <= 0 || target.size() != static_cast<size_t>(layout.newSize) ||
      !layout.patch.Tail(layout.controlOffset, &controlData) ||
      !layout.patch.Tail(layout.differenceOffset, &differenceData) ||
      !layout.patch.Tail(layout.extraOffset, &extraData) || layout.patch.size() > UINT32_MAX) {
    return;
  }
  state_.reset(new (std::nothrow) State(layout.newSize, target.data()));
  if (!state_) return;
  state_->started = state_->control.Start(controlData) &&
                    state_->difference.Start(differenceData) && state_->extra.Start(extraData);
  if (state_->started && decode == BinaryPatchDecode::kAhead) {
    // The claims come before the threads, which consult them.
    const bool touch = state_->pages.Allocate(layout.newSize);
    state_->difference.StartAhead(controlData);
    state_->extra.StartAhead(controlData);
    if (touch && (state_->difference.wentAhead() || state_->extra.wentAhead())) {
      state_->pages.TouchAll(target.data(), layout.newSize);
    }
  }
}

void BinaryPatchRun::AwaitStreams() {
  if (!state_) return;
  state_->difference.Await();
  state_->extra.Await();
}

BinaryPatchRun::~BinaryPatchRun() = default;

bool BinaryPatchRun::decodedAhead() const {
  return state_ && state_->difference.wentAhead() && state_->extra.wentAhead();
}

bool BinaryPatchRun::Apply(ByteView source, BinaryPatchSink* sink, BinaryPatchFailure* why) {
  if (why) *why = BinaryPatchFailure::kNone;
  if (layout_.newSize <= 0 || target_.size() != static_cast<size_t>(layout_.newSize)) {
    return Fail(why, BinaryPatchFailure::kTargetSize);
  }
  if (source.size() > static_cast<uint64_t>(kInt32Max)) {
    return Fail(why, BinaryPatchFailure::kTooLarge);
  }
  ByteView unused;
  if (!layout_.patch.Tail(layout_.controlOffset, &unused) ||
      !layout_.patch.Tail(layout_.differenceOffset, &unused) ||
      !layout_.patch.Tail(layout_.extraOffset, &unused) || layout_.patch.size() > UINT32_MAX) {
    return Fail(why, BinaryPatchFailure::kHeaderOutOfRange);
  }
  if (!state_ || !state_->started) return Fail(why, BinaryPatchFailure::kStreamStart);
  // Whatever way this ends, the threads stop before the buffers go.
  struct StopFeeds {
    State* state;
    ~StopFeeds() {
      state->difference.Stop();
      state->extra.Stop();
    }
  } stopFeeds{state_.get()};

  BzSource& control = state_->control;
  const int64_t newSize = layout_.newSize;
  const int64_t oldSize = static_cast<int64_t>(source.size());
  const uint8_t* old = source.data();
  uint8_t* created = target_.data();
  int64_t newPos = 0, oldPos = 0, handed = 0;
  // Hands on what is final before `upTo` once there is enough of it.
  auto handOn = [&](int64_t upTo, int64_t least) {
    if (!sink || upTo - handed < least) return true;
    if (!sink->Put(created + handed, static_cast<size_t>(upTo - handed))) return false;
    handed = upTo;
    return true;
  };
  while (newPos < newSize) {
    int32_t add = 0, copy = 0, seek = 0;
    if (!ReadControl(&control, &add, why) || !ReadControl(&control, &copy, why) ||
        !ReadControl(&control, &seek, why)) {
      return false;
    }

    if (add < 0 || newPos + add > newSize) return Fail(why, BinaryPatchFailure::kAddOutOfRange);
    for (int64_t at = 0; at < add;) {
      int64_t length = std::min<int64_t>(add - at, kLoopPiece);
      if (!state_->difference.Fill(newPos + at, newPos + at + length)) {
        return Fail(why, BinaryPatchFailure::kDifferenceStream);
      }
      // Only the part of the piece that overlaps the source takes an old
      // byte; the rest keeps the difference byte alone.
      int64_t piecePos = oldPos + at;
      int64_t from = std::clamp<int64_t>(-piecePos, 0, length);
      int64_t to = std::clamp<int64_t>(oldSize - piecePos, from, length);
      if (from < to) {
        AddOldBytes(created + newPos + at + from, old + piecePos + from,
                    static_cast<size_t>(to - from));
      }
      at += length;
      if (!handOn(newPos + at, kLoopPiece)) return Fail(why, BinaryPatchFailure::kOutputRefused);
    }
    newPos += add;
    oldPos += add;
    if (oldPos > kInt32Max) return Fail(why, BinaryPatchFailure::kSeekOutOfRange);

    if (copy < 0 || newPos + copy > newSize) return Fail(why, BinaryPatchFailure::kCopyOutOfRange);
    for (int64_t at = 0; at < copy;) {
      int64_t length = std::min<int64_t>(copy - at, kLoopPiece);
      if (!state_->extra.Fill(newPos + at, newPos + at + length)) {
        return Fail(why, BinaryPatchFailure::kExtraStream);
      }
      at += length;
      if (!handOn(newPos + at, kLoopPiece)) return Fail(why, BinaryPatchFailure::kOutputRefused);
    }
    newPos += copy;
    oldPos += seek;
    if (oldPos < kInt32Min || oldPos > kInt32Max) {
      return Fail(why, BinaryPatchFailure::kSeekOutOfRange);
    }
  }
  if (!handOn(newSize, 1)) return Fail(why, BinaryPatchFailure::kOutputRefused);
  return true;
}

bool BinaryPatchApply(const BinaryPatchLayout& layout, ByteView source, MutableByteView target,
                      BinaryPatchFailure* why, BinaryPatchDecode decode) {
  BinaryPatchRun run(layout, target, decode);
  return run.Apply(source, nullptr, why);
}

}  // namespace vorq
