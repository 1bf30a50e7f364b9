#include "component/binary_patch.h"

#include <cstring>

#include "common/owned_array.h"
#include "component/binary_patch_core.h"
#include "platform/file.h"

namespace vorq {

namespace {

// The new file's pieces go to its temporary file as they become final.
class StagedSink : public BinaryPatchSink {
 public:
  explicit StagedSink(platform::File* file) : file_(file) {}
  bool Put(const uint8_t* data, size_t length) override { return file_->WriteExact(data, length); }

 private:
  platform::File* file_;
};

}  // namespace

bool ApplyBinaryPatch(const wchar_t* sourcePath, const wchar_t* targetPath, const uint8_t* patch,
                      uint32_t patchLength) {
  if (!sourcePath || !targetPath || !patch) return false;
  BinaryPatchLayout layout;
  if (!BinaryPatchReadHeader(ByteView(patch, patchLength), &layout, nullptr)) return false;
  // The old file is read whole; its offsets are signed 32-bit numbers.
  platform::File file;
  uint64_t size = 0;
  OwnedArray<uint8_t> source;
  if (!file.Open(sourcePath, platform::FileAccess::kRead, platform::FileCreate::kOpenExisting) ||
      !file.Size(&size) || size > INT32_MAX ||
      (size != 0 && !source.Allocate(static_cast<size_t>(size))))
    return false;
  // Every byte of the new buffer is written by the patch before it is read.
  OwnedArray<uint8_t> created;
  if (!created.Allocate(static_cast<size_t>(layout.newSize))) return false;
  MutableByteView target(created.data(), created.size());
  // From 1 MiB on, the difference and extra streams decode into the new
  // buffer on threads of their own (below it, starting the threads costs
  // more than it saves). Meanwhile this thread takes the page faults of both
  // buffers; the old file is read only once the streams are done, as a large
  // read runs several times slower under Wine while another thread of the
  // process is busy.
  constexpr int32_t kAheadFrom = 1 << 20;
  BinaryPatchRun run(
      layout, target,
      layout.newSize >= kAheadFrom ? BinaryPatchDecode::kAhead : BinaryPatchDecode::kInline);
  if (size != 0) std::memset(source.data(), 0, source.size());
  run.AwaitStreams();
  if (size != 0 && !file.ReadExact(source.data(), source.size())) return false;
  file.Close();
  // The new file is written under its temporary name while the patch is
  // applied, and moved onto the target only when complete; a patch that
  // fails removes it and leaves the target as it was. The caller checks the
  // size.
  platform::StagedFile staged;
  if (!staged.Create(targetPath)) return false;
  StagedSink sink(&staged.file());
  if (!run.Apply(ByteView(source.data(), source.size()), &sink, nullptr)) return false;
  source.reset();
  return staged.Finish() && staged.Commit();
}

}  // namespace vorq
