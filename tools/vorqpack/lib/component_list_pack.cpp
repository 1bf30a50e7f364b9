/*
 * Builds a list index of file items, and the component section carried at the tail of an update
 * index. Both are assembled in memory first, because their leading sum or checksum depends on the
 * bytes that follow. Optional values in the specs replace computed counts and lengths without
 * changing the items themselves.
 */
#include "component_list_pack.h"

#include <cstring>
#include <stdexcept>

#include "catalogue/update_index.h"
#include "common/md5.h"
#include "component/component_list_format.h"
#include "inx/inx_scramble.h"

namespace vorq::pack {

Bytes BuildComponentList(const ComponentListSpec& plan) {
  Bytes area;
  for (const auto& item : plan.items) {
    // The default counts the terminating zero, so "a.bin" gives 6. A given length also cuts or
    // pads the stored name: 3 stores "a.b" with no terminator.
    uint32_t nameLength =
        item.nameLength ? *item.nameLength : static_cast<uint32_t>(item.name.size() + 1);
    PutU32(area, item.action);
    PutU32(area, item.fileSize);
    PutBytes(area, item.digest.data(), item.digest.size());
    PutU32(area, 0);
    PutU32(area, nameLength);
    for (int i = 0; i < 8; ++i) PutU8(area, 0);
    Bytes name(item.name.begin(), item.name.end());
    name.resize(nameLength, 0);
    PutBytes(area, name.data(), name.size());
  }
  PutBytes(area, plan.trailing.data(), plan.trailing.size());
  // The sum covers the trailing bytes too, although the default record count leaves them out, so
  // nothing may be appended to the area after this.
  uint32_t sum = InxScrambleSum(area.data(), area.size());
  ComponentListHeader header{};
  header.inx = InxMakeHeader(kComponentListFamily, sum);
  header.recordCount.set(plan.count ? *plan.count : static_cast<uint32_t>(plan.items.size()));
  Bytes out;
  PutBytes(out, &header, sizeof header);
  PutBytes(out, area.data(), area.size());
  return out;
}

ComponentListItem ComponentItemFor(const std::string& name, const Bytes& contents) {
  ComponentListItem item;
  item.name = name;
  item.fileSize = static_cast<uint32_t>(contents.size());
  Md5Of(contents, item.digest.data());
  return item;
}

Bytes BuildComponentSection(const ComponentSectionSpec& plan) {
  Bytes out;
  PutU32(out, 0);  // checksum, set below
  for (int i = 0; i < 8; ++i) PutU8(out, static_cast<uint8_t>(0xC0 + i));
  PutU32(out, plan.componentVersion);
  PutU32(out, static_cast<uint32_t>(plan.descriptorParts.size()));
  for (int i = 0; i < 16; ++i) PutU8(out, static_cast<uint8_t>(0xD0 + i));
  // Each descriptor is a 35-byte block (19 + 4 + 12) scrambled on its own, with the part length at
  // offset 19. The part's bytes follow unscrambled; a length of 3 adds 00 01 02.
  for (size_t d = 0; d < plan.descriptorParts.size(); ++d) {
    Bytes block;
    for (int i = 0; i < 19; ++i) PutU8(block, static_cast<uint8_t>(d * 3 + i));
    PutU32(block, plan.descriptorParts[d]);
    for (int i = 0; i < 12; ++i) PutU8(block, static_cast<uint8_t>(0xE0 + i));
    InxScramble(block.data(), block.size());
    PutBytes(out, block.data(), block.size());
    for (uint32_t i = 0; i < plan.descriptorParts[d]; ++i) PutU8(out, static_cast<uint8_t>(i));
  }
  PutU32(out, static_cast<uint32_t>(plan.patchBases.size()));
  for (int i = 0; i < 8; ++i) PutU8(out, 0);
  Bytes bases;
  for (uint32_t v : plan.patchBases) PutU32(bases, v);
  InxScramble(bases.data(), bases.size());
  PutBytes(out, bases.data(), bases.size());
  // Without a signature nothing is written here, not even a zero length.
  if (plan.signature) {
    PutU32(out, plan.signatureLength ? *plan.signatureLength
                                     : static_cast<uint32_t>(plan.signature->size()));
    for (int i = 0; i < 8; ++i) PutU8(out, 0);
    PutBytes(out, plan.signature->data(), plan.signature->size());
  }
  // Must come last, since it covers the scrambled bytes as stored, except its own four. The fixed
  // fields alone take 48 bytes, so the subtraction can't wrap.
  SetU32(out, 0, TailBlockCrc32(ByteView(out.data() + 4, out.size() - 4)));
  return out;
}

// The frame is a copy, so the caller's body and trailing bytes survive being replaced here.
Bytes BuildComponentIndex(UpdateIndexSpec frame, const ComponentSectionSpec& plan) {
  frame.body.clear();
  frame.trailing = BuildComponentSection(plan);
  return BuildUpdateIndex(frame);
}

size_t ComponentRecordOffset(uint32_t entryCount) {
  return UpdateVersionBlockOffset(entryCount) + sizeof(UpdateVersionBlock);
}

}  // namespace vorq::pack
