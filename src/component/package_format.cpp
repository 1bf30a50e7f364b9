#include "component/package_format.h"

#include <cstring>

#include "inx/component_file_format.h"
#include "inx/inx_scramble.h"

namespace vorq {

bool PackageEntryCursor::Next(PackageEntry* out, PackageFinding* finding) {
  PackageEntryHead head;
  ByteView name, data;
  if (!cursor_.ReadRecord(&head) || !cursor_.ReadBytes(head.nameLength.get(), &name) ||
      !cursor_.ReadBytes(head.dataLength.get(), &data)) {
    *finding = PackageFinding::kEntryOverrun;
    return false;
  }
  // The name needs no terminator; one inside its length ends it. It must fit
  // a path buffer and name a file inside the folders it is joined to.
  if (name.size() >= kPackageNameCapacity) {
    *finding = PackageFinding::kBadName;
    return false;
  }
  std::memset(out->name, 0, sizeof out->name);
  std::memcpy(out->name, name.data(), name.size());
  if (!IsBareFileName(out->name, sizeof out->name)) {
    *finding = PackageFinding::kBadName;
    return false;
  }
  out->sourceSize = head.sourceSize.get();
  out->producedSize = head.producedSize.get();
  out->flags = head.flags.get();
  out->mergeKind = head.mergeKind.get();
  // Below 2^32: the name is under 260 bytes and the data lies in a payload
  // whose length was checked to fit 32 bits.
  out->storedLength = static_cast<uint32_t>(sizeof head + name.size() + data.size());
  out->data = data;
  *finding = PackageFinding::kOk;
  return true;
}

PackageFinding DecodePackage(MutableByteView file, PackageLayout* out) {
  if (file.size() < sizeof(PackageHeader) || file.size() > UINT32_MAX)
    return PackageFinding::kTooShort;
  PackageHeader header;
  std::memcpy(&header, file.data(), sizeof header);
  uint32_t count = header.entryCount.get();
  uint8_t* stored = file.data() + sizeof header;
  size_t length = file.size() - sizeof header;
  if (count != 0 && length == 0) return PackageFinding::kNoPayload;
  if (count == 0 && length != 0) return PackageFinding::kUnexpectedBytes;
  // A package without entries is its header alone and changes nothing: it is
  // taken as it is, without looking at its magic or checksum.
  if (count == 0) {
    out->payload = ByteView();
    out->entryCount = 0;
    return PackageFinding::kOk;
  }
  uint32_t sum = InxUnscrambleSum(stored, length);
  if (std::memcmp(header.magic, kPackageMagic, sizeof kPackageMagic) != 0)
    return PackageFinding::kBadMagic;
  if (sum != header.checksum.get()) return PackageFinding::kBadChecksum;

  ByteView payload(stored, length);
  PackageEntryCursor cursor(payload);
  for (uint32_t i = 0; i < count; ++i) {
    PackageEntry entry;
    PackageFinding finding;
    if (!cursor.Next(&entry, &finding)) return finding;
  }
  if (!cursor.done()) return PackageFinding::kLeftOver;
  out->payload = payload;
  out->entryCount = count;
  return PackageFinding::kOk;
}

}  // namespace vorq
