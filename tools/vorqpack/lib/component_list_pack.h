#pragma once

// Writers of component lists "%08x_compns.lst" and of the component section
// of a component's update index: version record, descriptors, patch base
// list and signature block.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack_bytes.h"
#include "update_index_pack.h"

namespace vorq::pack {

struct ComponentListItem {
  uint32_t action = 1;  // 1 present, 0 removed
  uint32_t fileSize = 0;
  std::array<uint8_t, 16> digest{};
  std::string name;
  // Bytes stored for the name; none: its length and the terminator.
  std::optional<uint32_t> nameLength;
};
struct ComponentListSpec {
  std::vector<ComponentListItem> items;
  std::optional<uint32_t> count;  // the header's record count; default: the items
  Bytes trailing;                 // stored bytes after the last record
};
Bytes BuildComponentList(const ComponentListSpec& plan);
// The item of a file's contents: action 1, its size and digest.
ComponentListItem ComponentItemFor(const std::string& name, const Bytes& contents);

struct ComponentSectionSpec {
  uint32_t componentVersion = 1;
  // One descriptor per entry, with a variable part of that many bytes.
  std::vector<uint32_t> descriptorParts;
  std::vector<uint32_t> patchBases;
  std::optional<Bytes> signature;           // none: the section ends after the bases
  std::optional<uint32_t> signatureLength;  // the S stored; default: the bytes
};
// The section with its record's checksum over everything after the field.
Bytes BuildComponentSection(const ComponentSectionSpec& plan);
// A component's update index: the frame of `frame` with the section after its
// version block.
Bytes BuildComponentIndex(UpdateIndexSpec frame, const ComponentSectionSpec& plan);
// Where the record lies in such an index.
size_t ComponentRecordOffset(uint32_t entryCount);

}  // namespace vorq::pack
