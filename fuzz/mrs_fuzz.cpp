// The report file "mrsinfo.dat" as an append reads it: the header, then every
// stored record compared with the one to append. The file has no checksum:
// the fixed variant puts a valid header's fixed bytes in front so that the
// records are reached. The record of a text taken from the input is built,
// turned back and percent-decoded to the same text.

#include <cstring>
#include <string>

#include "common/mrs_record.h"
#include "fuzz_support.h"

using namespace vorq;

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    int hi = HexValue(p[1]), lo = hi < 0 ? -1 : HexValue(p[2]);
    FUZZ_CHECK(hi >= 0 && lo >= 0);
    out += static_cast<char>(hi * 16 + lo);
    p += 2;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes file = fuzz::Copy(data, size);
  if (fuzz::kFixChecksum && file.size() >= sizeof(MrsFileHeader)) {
    MrsFileHeader fresh = MrsNewHeader();
    std::memcpy(file.data(), &fresh, offsetof(MrsFileHeader, count));
  }
  // The record to append: the text at the end of the input, up to its
  // first zero, as long as it fits.
  std::string text(reinterpret_cast<const char*>(file.data()) + file.size() / 2,
                   file.size() - file.size() / 2);
  text = text.substr(0, std::strlen(text.c_str()));
  MrsRecord wanted;
  if (MrsBuildRecord(text.c_str(), "", &wanted)) {
    MrsRecord plain = wanted;
    MrsUnscramble(reinterpret_cast<uint8_t*>(&plain), sizeof plain);
    FUZZ_CHECK(plain.line[sizeof plain.line - 1] == 0);
    FUZZ_CHECK(PercentDecode(plain.line) == text);
  } else {
    std::memset(&wanted, 0, sizeof wanted);
  }

  MrsFileReader reader;
  ByteCursor cursor(fuzz::ConstView(file));
  ByteView part;
  if (!cursor.ReadBytes(sizeof(MrsFileHeader), &part) || !reader.TakeHeader(part)) return 0;
  FUZZ_CHECK(reader.header().count.get() <= kMrsSlots &&
             reader.header().nextSlot.get() < kMrsSlots);
  while (!reader.done()) {
    bool same = false;
    if (!cursor.ReadBytes(sizeof(MrsRecord), &part)) break;
    FUZZ_CHECK(reader.TakeRecord(part, wanted, &same));
    if (same) FUZZ_CHECK(std::memcmp(part.data() + 1, wanted.line, sizeof wanted.line) == 0);
  }
  bool same = false;
  FUZZ_CHECK(!reader.done() || !reader.TakeRecord(part, wanted, &same));
  return 0;
}
