/*
 * Renders an engine map as readable text, one block per entry. DecodeEngineMap does all the
 * checking, and its finding decides both the valid flag and how much is described. The helpers
 * quote fixed-size fields, name folder bases and append formatted lines.
 */
#include "engine_map_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "enginemap/engine_map_format.h"

namespace vorq::pack {
namespace {

template <size_t N>
std::string Text(const char (&field)[N]) {
  // The search stops at the end of the field, so a text without a terminator is shown whole and
  // marked.
  size_t n = strnlen(field, N);
  std::string s = "\"" + std::string(field, n) + "\"";
  if (n == N) s += " (unterminated)";
  return s;
}

const char* BaseName(uint32_t selector) {
  switch (selector) {
    case kEngineBaseLocation:
      return "the location folder";
    case kEngineBaseRoot:
      return "the engine root";
    default:
      return "productFolder";
  }
}

void Append(std::string& out, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
  // One call adds at most 1599 characters and vsnprintf cuts the rest, so longer output has to be
  // split over several calls.
  char line[1600];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}

}  // namespace

std::string DescribeEngineMap(const uint8_t* data, size_t size, bool* valid) {
  std::string out;
  EngineMapHeader header{};
  std::vector<EngineMapEntry> entries;
  EngineMapDefect defect = DecodeEngineMap(data, size, &header, &entries);
  if (valid) *valid = defect == EngineMapDefect::kNone;
  // After these two findings no entries are described. A wrong length also shows the size that the
  // stored count implies. Other defects are named in the summary line and the decoded entries
  // still follow.
  if (defect == EngineMapDefect::kShortHeader || defect == EngineMapDefect::kLength) {
    Append(out, "engine map: %zu bytes, %s", size, EngineMapDefectText(defect));
    if (defect == EngineMapDefect::kLength)
      Append(out, " (count %u needs %llu bytes)", header.count.get(),
             static_cast<unsigned long long>(EngineMapFileLength(header.count)));
    out += "\n";
    return out;
  }
  Append(out, "engine map: %u entr%s, %zu bytes, checksum 0x%08X: %s\n", header.count.get(),
         header.count == 1 ? "y" : "ies", size, header.frame.checksum.get(),
         EngineMapDefectText(defect));
  // Indexed by slot number, so it needs a name for each of the kEngineSlotCount slots.
  static const char* kRoles[] = {"previous", "current", "next"};
  for (size_t i = 0; i < entries.size(); ++i) {
    const EngineMapEntry& e = entries[i];
    Append(out, "entry %zu: key %u%s\n", i, e.key.get(), e.key == 0 ? " (in use)" : "");
    Append(out, "  location folder:  %s%s\n", Text(e.locationFolder).c_str(),
           e.locationFolder[0] ? "" : " (productFolder)");
    Append(out, "  engine root:      %s%s\n", Text(e.engineRootFolder).c_str(),
           e.engineRootFolder[0] ? "" : " (productFolder)");
    Append(out, "  engine subfolder: %s\n", Text(e.engineSubfolder.name).c_str());
    for (uint32_t s = 0; s < kEngineSlotCount; ++s)
      Append(out, "  slot %u %-8s    %s under %s (selector %u)\n", s, kRoles[s],
             Text(e.slots[s].name).c_str(), BaseName(e.slots[s].selector),
             e.slots[s].selector.get());
  }
  return out;
}

}  // namespace vorq::pack
