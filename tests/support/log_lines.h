#pragma once

// The messages of a diagnostic log and the report lines of an MRS file,
// read back from their files.

#include <string>
#include <vector>

namespace vorq::test {

// Every line of a UTF-16LE log as "context message": what follows the
// module field "vorqupdt.dll ". Lines of other modules are left out.
std::vector<std::wstring> LogMessages(const std::wstring& path);

// The stored (percent-encoded) line of every record of an MRS file, in slot
// order; none when the file is absent or shorter than its header.
std::vector<std::string> MrsLines(const std::wstring& path);

}  // namespace vorq::test
