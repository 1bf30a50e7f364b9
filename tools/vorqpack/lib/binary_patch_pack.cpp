/*
 * Writes BSDIFF40 patches from pieces the caller supplies, without comparing any buffers. The
 * triples become a control stream, which is compressed separately from the difference and extra
 * bytes, and the results are joined behind a header. The triples, stream lengths and new size are
 * not checked against each other, so keeping them consistent is up to the caller.
 */
#include "binary_patch_pack.h"

#include <bzlib.h>

#include <stdexcept>

#include "component/binary_patch_core.h"

namespace vorq::pack {

namespace {

// The sign is the top bit of the last byte, not two's complement: -5 is stored as 05 00 00 00 00
// 00 00 80.
void PutNumber(Bytes& b, int64_t value) {
  SignMagnitude64 field;
  field.Set(value);
  PutBytes(b, field.bytes, sizeof(field.bytes));
}

}  // namespace

Bytes Bzip2(const Bytes& data) {
  // bzip2's bound on its output: 1% and 600 bytes over the input.
  Bytes out(data.size() + data.size() / 100 + 601);
  // Capacity on entry, compressed size on return, hence the resize below. 1000 input bytes get a
  // capacity of 1611.
  unsigned length = static_cast<unsigned>(out.size());
  // The interface takes a non-const pointer, and a null one even for no data
  // is refused.
  Bytes input = data;
  input.reserve(1);
  int result = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                        reinterpret_cast<char*>(input.data()),
                                        static_cast<unsigned>(input.size()), 9, 0, 0);
  if (result != BZ_OK) throw std::runtime_error("bzip2 compression failed");
  out.resize(length);
  return out;
}

Bytes BinaryPatchControl(const std::vector<BinaryPatchTriple>& triples) {
  Bytes b;
  for (const auto& t : triples) {
    PutNumber(b, t.add);
    PutNumber(b, t.copy);
    PutNumber(b, t.seek);
  }
  return b;
}

Bytes AssembleBinaryPatch(int64_t controlLength, int64_t differenceLength, int64_t newSize,
                          const Bytes& control, const Bytes& difference, const Bytes& extra) {
  Bytes b;
  PutBytes(b, kBinaryPatchMagic, sizeof(kBinaryPatchMagic));
  PutNumber(b, controlLength);
  PutNumber(b, differenceLength);
  PutNumber(b, newSize);
  PutBytes(b, control.data(), control.size());
  PutBytes(b, difference.data(), difference.size());
  PutBytes(b, extra.data(), extra.size());
  return b;
}

Bytes BuildBinaryPatch(const std::vector<BinaryPatchTriple>& triples, const Bytes& difference,
                       const Bytes& extra, int64_t newSize) {
  Bytes control = Bzip2(BinaryPatchControl(triples));
  Bytes diff = Bzip2(difference);
  // The header has no length for the extra stream, which simply runs to the end of the patch.
  return AssembleBinaryPatch(static_cast<int64_t>(control.size()),
                             static_cast<int64_t>(diff.size()), newSize, control, diff,
                             Bzip2(extra));
}

}  // namespace vorq::pack
