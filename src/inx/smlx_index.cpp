#include "inx/smlx_index.h"

#include "common/log.h"
#include "inx/inx_file.h"

namespace vorq {

bool SMLxGetInxData(const wchar_t* path, int32_t role, uint8_t /*familySet*/, InxData* out,
                    unsigned* status) {
  OperationLog log(L"SMLxGetInxData");
  return InxReadFile(kSmlxFamily, path, role, log, out, nullptr, status);
}

}  // namespace vorq
