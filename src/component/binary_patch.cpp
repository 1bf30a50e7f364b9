#include "component/binary_patch.h"

#include "common/owned_array.h"
#include "component/binary_patch_core.h"
#include "platform/file.h"

namespace vorq {

bool ApplyBinaryPatch(const wchar_t* sourcePath, const wchar_t* targetPath, const uint8_t* patch,
                      uint32_t patchLength) {
  if (!sourcePath || !targetPath || !patch) return false;
  BinaryPatchLayout layout;
  if (!BinaryPatchReadHeader(ByteView(patch, patchLength), &layout, nullptr)) return false;
  // The old file is read whole; its offsets are signed 32-bit numbers. Its
  // bytes are read straight into an array that is not cleared first.
  OwnedArray<uint8_t> source;
  {
    platform::File file;
    uint64_t size = 0;
    if (!file.Open(sourcePath, platform::FileAccess::kRead, platform::FileCreate::kOpenExisting) ||
        !file.Size(&size) || size > INT32_MAX ||
        (size != 0 && (!source.Allocate(static_cast<size_t>(size)) ||
                       !file.ReadExact(source.data(), source.size()))))
      return false;
  }
  // Every byte of the new buffer is written by the patch before it is read,
  // so it is not cleared first.
  OwnedArray<uint8_t> created;
  if (!created.Allocate(static_cast<size_t>(layout.newSize))) return false;
  MutableByteView target(created.data(), created.size());
  if (!BinaryPatchApply(layout, ByteView(source.data(), source.size()), target, nullptr)) {
    return false;
  }
  source.reset();
  // The whole new file, written under its temporary name and moved onto the
  // target only when complete; the caller checks its size.
  return platform::WriteWholeFile(targetPath, target.data(), target.size());
}

}  // namespace vorq
