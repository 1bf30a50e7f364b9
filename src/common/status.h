#pragma once

#include <cstdint>

namespace vorq {

// Every status code the library writes through a caller's status pointer.
// 0 means no error; 7 to 20 are the component-list codes, passed through
// unchanged by the component driver; 1000 and above are the library's own.
enum Status : uint32_t {
  kStatusOk = 0,

  kStatusListCannotOpen = 7,
  kStatusListMissing = 8,
  kStatusVerifyFolderMissing = 9,
  kStatusListTooShort = 10,
  kStatusListOutOfMemory = 11,
  kStatusListShortRead = 13,
  kStatusListBadHeader = 17,
  kStatusListRecordOverrun = 18,
  kStatusListDigestFailed = 20,

  kStatusMissingArgument = 1000,
  kStatusInvalidRequest = 1001,
  kStatusCopyFailed = 1002,
  kStatusPathOrNewerInstalled = 1003,
  kStatusNameOrEqualVersions = 1004,
  kStatusOpenOrSeriesFailed = 1005,
  kStatusNoApplicableUpdate = 1006,
  kStatusOutOfMemory = 1007,
  kStatusAddToListFailed = 1008,
  kStatusShortRead = 1009,
  kStatusShortWrite = 1010,
  kStatusCorrupt = 1012,
  kStatusSeriesFailed = 1013,
  kStatusFamilyMergeFailed = 1015,
  kStatusConversionFailed = 1017,
  kStatusComponentCheckFailed = 1019,
};

// The meaning of a status code as one line of text, for hosts and logs.
// Unknown codes give "unknown status code".
const char* StatusMeaning(uint32_t code);

// Writes a status through an optional out-parameter.
inline void SetStatus(unsigned* status, uint32_t code) {
  if (status) *status = code;
}

}  // namespace vorq
