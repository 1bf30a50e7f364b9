/*
 * Opens a key, reads one text value and closes the key within a single call, so the caller has no
 * handle to look after.
 */
#include "platform/registry_read.h"

#include <windows.h>

namespace vorq::platform {

bool ReadLocalMachineString(const wchar_t* subKey, const wchar_t* valueName, wchar_t* buffer,
                            size_t capacityBytes) {
  if (!subKey || !buffer || capacityBytes < sizeof(wchar_t)) return false;
  buffer[0] = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0;
  // Room for a terminator the stored value may lack.
  DWORD size = static_cast<DWORD>(capacityBytes - sizeof(wchar_t));
  LONG r = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    buffer[0] = 0;
    return false;
  }
  // The query was offered one character less than the buffer holds, so this index stays inside: of
  // 10 bytes 8 are offered, and the terminator lands at index 4 at the latest.
  buffer[size / sizeof(wchar_t)] = 0;
  return true;
}

}  // namespace vorq::platform
