#include "inx/component_file_format.h"

#include <cstring>

namespace vorq {

const InxFamily kComponentFileFamily = {
    .magic = "INCM",
    .owner = kOwnerPrivate,
    .headerLength = sizeof(InxHeader),
    .countBlockLength = sizeof(ComponentFileCountBlock),
    .recordSize = sizeof(ComponentFileRecord),
    .exempt = {},
    .blockRecords = 0,
    .validatorName = nullptr,
    .sites = {},
    .validatorChecksumStatus = 0,
};

bool IsBareFileName(const char* name, size_t field) {
  const void* end = std::memchr(name, 0, field);
  if (!end) return false;
  size_t n = static_cast<const char*>(end) - name;
  if (n == 0) return false;
  if ((n == 1 && name[0] == '.') || (n == 2 && name[0] == '.' && name[1] == '.')) return false;
  for (size_t i = 0; i < n; ++i)
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':') return false;
  return true;
}

}  // namespace vorq
