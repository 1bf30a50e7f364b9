#include "update/roads.h"

namespace vorq {

bool FinalizeUpdate(const wchar_t* productFolder, const wchar_t* folder2, const wchar_t* folder3,
                    unsigned* status) {
  if (!productFolder || !folder2 || !folder3 || !status) return false;
  // The finalisation is not built yet: fail.
  return false;
}

}  // namespace vorq
