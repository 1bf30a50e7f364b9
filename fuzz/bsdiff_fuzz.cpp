// BSDIFF40: a source (a length-prefixed part of the input) and a patch (the
// rest). N is bounded the way the package bounds it, by a produced size the
// caller knows, so no header alone decides the allocation. The patch is
// applied twice, with the streams decoded on the calling thread and ahead on
// threads of their own: both must give the same result, the same failure
// and the same bytes.

#include "component/binary_patch_core.h"
#include "fuzz_support.h"

using namespace vorq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Splitter split(data, size);
  fuzz::Bytes source = split.Part(1 << 16);
  fuzz::Bytes patch = split.Rest();
  constexpr uint32_t kProduced = 1 << 20;
  BinaryPatchLayout layout;
  BinaryPatchFailure why;
  if (!BinaryPatchReadHeader(fuzz::ConstView(patch), &layout, &why, kProduced)) return 0;
  FUZZ_CHECK(layout.newSize > 0 && uint32_t(layout.newSize) <= kProduced);
  fuzz::Bytes created(static_cast<size_t>(layout.newSize));
  bool ok = BinaryPatchApply(layout, fuzz::ConstView(source), fuzz::View(created), &why,
                             BinaryPatchDecode::kInline);
  fuzz::Bytes ahead(created.size());
  BinaryPatchFailure aheadWhy;
  FUZZ_CHECK(BinaryPatchApply(layout, fuzz::ConstView(source), fuzz::View(ahead), &aheadWhy,
                              BinaryPatchDecode::kAhead) == ok);
  FUZZ_CHECK(aheadWhy == why);
  FUZZ_CHECK(!ok || ahead == created);
  return 0;
}
