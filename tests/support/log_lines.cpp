/*
 * Reads a UTF-16LE log and an MRS report file back into lines that tests can compare. Both readers
 * work on a copy of the whole file in memory.
 */
#include "support/log_lines.h"

#include <cstring>

#include "common/mrs_record.h"
#include "support/test_support.h"

namespace vorq::test {

std::vector<std::wstring> LogMessages(const std::wstring& path) {
  Bytes bytes = ReadFileBytes(path);
  std::wstring text;
  // Joins two bytes, low one first, so 41 00 gives "A"; an odd last byte is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8);
  std::vector<std::wstring> out;
  const std::wstring module = L" vorqupdt.dll ";
  size_t start = 0;
  // Only lines closed by CR LF count, so a partly written last line is left out.
  for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
    std::wstring line = text.substr(start, end - start);
    size_t at = line.find(module);
    if (at != std::wstring::npos) out.push_back(line.substr(at + module.size()));
  }
  return out;
}

std::vector<std::string> MrsLines(const std::wstring& path) {
  Bytes bytes = ReadFileBytes(path);
  std::vector<std::string> lines;
  if (bytes.size() < sizeof(MrsFileHeader)) return lines;
  MrsFileHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  // The start of slot i + 1 is the end of slot i, so a count of 3 in a file with two whole slots
  // gives two lines.
  for (uint32_t i = 0; i < header.count.get() && MrsSlotOffset(i + 1) <= bytes.size(); ++i) {
    MrsRecord r;
    std::memcpy(&r, bytes.data() + MrsSlotOffset(i), sizeof r);
    MrsUnscramble(reinterpret_cast<uint8_t*>(&r), sizeof r);
    // Ends the text inside the record even if the stored line fills the field, before it is read
    // as a C string.
    r.line[sizeof r.line - 1] = '\0';
    lines.push_back(r.line);
  }
  return lines;
}

}  // namespace vorq::test
