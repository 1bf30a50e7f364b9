// The update index: the version block's checksum, the series text behind it
// and its selection, and the component section with its patch bases and
// signature. The series text is also fuzzed on its own (series_text).

#include <cstdlib>
#include <cstring>

#include "catalogue/update_index.h"
#include "catalogue/update_series.h"
#include "component/component_list_format.h"
#include "fuzz_support.h"

using namespace vorq;

namespace {

// The series text as the Internet road takes it: parsed, the installed
// version found, the steps selected and listed.
[[maybe_unused]] void Series(const char* text, size_t length) {
  // The text is lent, not handed over: both callers still own it after Series returns.
  UpdateIndexInfo info{1, 0, 244, 11, const_cast<char*>(text), static_cast<uint32_t>(length)};
  for (uint32_t major : {0u, 1u, 244u})
    for (int variant = 0; variant < 2; ++variant) {
      UpdateSeriesList* list = nullptr;
      if (BuildSeriesByIndex(&info, major, 11, variant, &list) && list) FreeSeriesList(list);
    }
}

[[maybe_unused]] void VersionBlock(fuzz::Bytes& file) {
  if (fuzz::kFixChecksum && file.size() >= sizeof(UpdateIndexHead)) {
    // The offset comes from the input's own entry count, so it is kept in 64 bits and nothing is
    // stored unless the whole block fits. The checksum starts 4 bytes in, behind its own word, and
    // runs to the end of the file.
    uint64_t at =
        UpdateVersionBlockOffset(LoadLeU32(file.data() + offsetof(UpdateIndexHead, entryCount)));
    if (at + sizeof(UpdateVersionBlock) <= file.size())
      StoreLeU32(file.data() + at,
                 TailBlockCrc32(ByteView(file.data() + at + 4, file.size() - at - 4)));
  }
  UpdateIndexView view;
  if (DecodeUpdateIndex(fuzz::ConstView(file), &view) != UpdateIndexFinding::kOk) return;
  // The body is a view into file, not a copy.
  FUZZ_CHECK(view.body.data() >= file.data() && view.body.end() <= file.data() + file.size());
  UpdateIndexInfo info;
  FUZZ_CHECK(UpdateIndexInfoFrom(view, &info));
  FUZZ_CHECK(info.textLength == view.body.size() && info.text[info.textLength] == 0);
  Series(info.text, info.textLength);
  // The text is a separate allocation, released only after Series has finished reading it.
  std::free(info.text);
}

[[maybe_unused]] void Section(fuzz::Bytes& file) {
  ComponentSection section;
  if (fuzz::kFixChecksum && LocateComponentRecord(fuzz::ConstView(file), &section))
    StoreLeU32(file.data() + section.recordOffset,
               TailBlockCrc32(ByteView(file.data() + section.recordOffset + 4,
                                       file.size() - section.recordOffset - 4)));
  // Located again because the repair above changed the bytes, and because without kFixChecksum
  // nothing has been located yet.
  if (!LocateComponentRecord(fuzz::ConstView(file), &section)) return;
  if (!ComponentRecordChecksumMatches(fuzz::ConstView(file), section)) return;
  ByteView bases, rest, signature;
  uint32_t baseCount = 0;
  if (!LocatePatchBases(section, &bases, &baseCount, &rest)) return;
  FUZZ_CHECK(bases.size() == uint64_t{baseCount} * 4);
  // The results are ignored; the eight calls only exercise the reads over the bases.
  for (bool managed : {false, true})
    for (uint32_t window : {0u, 1u, 3u, 1000u})
      PatchBaseSelected(bases, baseCount, managed, window, 7);
  // A missing signature is accepted; one that is found must lie within rest.
  if (LocateSignature(rest, &signature))
    FUZZ_CHECK(signature.data() >= rest.data() && signature.end() <= rest.end());
}

}  // namespace

// A build macro selects one of three targets, which leaves some helpers unused in each build.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef VORQ_FUZZ_SERIES_ONLY
  fuzz::Bytes text = fuzz::Copy(data, size);
  text.push_back(0);
  // The length leaves out the added zero, as textLength does in VersionBlock.
  Series(reinterpret_cast<const char*>(text.data()), size);
#elif defined(VORQ_FUZZ_SECTION)
  fuzz::Bytes file = fuzz::Copy(data, size);
  Section(file);
#else
  fuzz::Bytes file = fuzz::Copy(data, size);
  VersionBlock(file);
#endif
  return 0;
}
