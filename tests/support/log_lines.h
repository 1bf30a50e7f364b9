#pragma once

// The messages of a diagnostic log, read back from its file.

#include <string>
#include <vector>

namespace vorq::test {

// Every line of a UTF-16LE log as "context message": what follows the
// module field "vorqupdt.dll ". Lines of other modules are left out.
std::vector<std::wstring> LogMessages(const std::wstring& path);

}  // namespace vorq::test
