// The Gen index as GenLoadInx reads it: the frame judged against the length,
// then the area walked and decoded. A file that loads is encoded again and
// loads to the same records.

#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "inx/gn_format.h"

using namespace vorq;

namespace {

using Finding = GenFrameReader::Finding;

Finding Load(fuzz::Bytes& file, std::vector<uint8_t*>* starts) {
  GenFrameReader reader;
  if (file.size() < kGenFrame) return Finding::kMisfed;
  Finding f = reader.TakeFrame(ByteView(file.data(), kGenFrame), file.size());
  if (f != Finding::kOk) return f;
  FUZZ_CHECK(reader.areaLength() == file.size() - kGenFrame);
  FUZZ_CHECK(uint64_t{reader.count()} * kGenMinRecord <= reader.areaLength());
  starts->assign(reader.count() ? reader.count() : 1, nullptr);
  return reader.TakeArea(MutableByteView(file.data() + kGenFrame, file.size() - kGenFrame),
                         starts->data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes file = fuzz::Copy(data, size);
  if (fuzz::kFixChecksum && file.size() >= kGenFrame)
    StoreLeU32(
        file.data() + offsetof(InxHeader, checksum),
        fuzz::StoredSum(file.data() + kGenFrame, file.size() - kGenFrame, 0, {}) - [&] {
          // The exempt bytes 39 and 40 of each record, as far as the
          // stored length fields lead.
          uint32_t exempt = 0;
          size_t at = kGenFrame;
          while (file.size() - at >= kGenMinRecord) {
            size_t n = static_cast<uint16_t>(InxUnscrambleByte(file[at + 2]) |
                                             InxUnscrambleByte(file[at + 3]) << 8);
            exempt += file[at + 39] + file[at + 40];
            if (n < kGenMinRecord || n > file.size() - at) break;
            at += n;
          }
          return exempt;
        }());
  std::vector<uint8_t*> starts;
  if (Load(file, &starts) != Finding::kOk) return 0;
  const uint32_t count = LoadLeU32(file.data() + sizeof(InxHeader));
  fuzz::Bytes plain(file.begin() + kGenFrame, file.end());
  fuzz::Bytes again(file.begin(), file.begin() + kGenFrame);
  uint32_t sum = 0;
  FUZZ_CHECK(count == 0 || GenEncodeArea(plain.data(), plain.size(), count, &sum));
  FUZZ_CHECK(sum == LoadLeU32(file.data() + offsetof(InxHeader, checksum)));
  again.insert(again.end(), plain.begin(), plain.end());
  fuzz::Bytes decoded = again;
  std::vector<uint8_t*> starts2;
  FUZZ_CHECK(Load(decoded, &starts2) == Finding::kOk);
  FUZZ_CHECK(std::equal(decoded.begin(), decoded.end(), file.begin()));
  return 0;
}
