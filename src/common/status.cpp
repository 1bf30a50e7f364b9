/*
 * Looks up a status code's text in a switch whose cases are generated from the VORQ_STATUS_CODES
 * list.
 */
#include "common/status.h"

namespace vorq {

const char* StatusMeaning(uint32_t code) {
  switch (code) {
#define VORQ_STATUS_MEANING_(name, value, meaning) \
  case value:                                      \
    return meaning;
    VORQ_STATUS_CODES(VORQ_STATUS_MEANING_)
#undef VORQ_STATUS_MEANING_
    default:
      return "unknown status code";
  }
}

}  // namespace vorq
