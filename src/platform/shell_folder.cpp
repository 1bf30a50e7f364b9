/*
 * Asks the shell for the common program files path in a local buffer and copies it out only when
 * it fits whole, terminator included.
 */
#include "platform/shell_folder.h"

#include <shlobj.h>
#include <windows.h>

#include <cwchar>

namespace vorq::platform {

bool CommonProgramFilesFolder(wchar_t* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  wchar_t folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PROGRAM_FILES_COMMON, FALSE)) return false;
  size_t n = wcsnlen(folder, MAX_PATH);
  if (n >= MAX_PATH || n >= capacity) return false;
  std::wmemcpy(out, folder, n + 1);
  return true;
}

}  // namespace vorq::platform
