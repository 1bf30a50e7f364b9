#pragma once

#include <cstdint>

#include "vorqupdt.h"

namespace vorq {

// Every status code the library writes through a caller's status pointer.
// The values are the public header's, so that what a host compares against
// and what the library writes are the same numbers.
enum Status : uint32_t {
  kStatusOk = VORQ_STATUS_OK,

  kStatusListCannotOpen = VORQ_STATUS_LIST_CANNOT_OPEN,
  kStatusListMissing = VORQ_STATUS_LIST_MISSING,
  kStatusVerifyFolderMissing = VORQ_STATUS_VERIFY_FOLDER_MISSING,
  kStatusListTooShort = VORQ_STATUS_LIST_TOO_SHORT,
  kStatusListOutOfMemory = VORQ_STATUS_LIST_OUT_OF_MEMORY,
  kStatusListShortRead = VORQ_STATUS_LIST_SHORT_READ,
  kStatusListBadHeader = VORQ_STATUS_LIST_BAD_HEADER,
  kStatusListRecordOverrun = VORQ_STATUS_LIST_RECORD_OVERRUN,
  kStatusListDigestFailed = VORQ_STATUS_LIST_DIGEST_FAILED,

  kStatusMissingArgument = VORQ_STATUS_MISSING_ARGUMENT,
  kStatusInvalidRequest = VORQ_STATUS_INVALID_REQUEST,
  kStatusCopyFailed = VORQ_STATUS_COPY_FAILED,
  kStatusPathOrNewerInstalled = VORQ_STATUS_PATH_OR_NEWER_INSTALLED,
  kStatusNameOrEqualVersions = VORQ_STATUS_NAME_OR_EQUAL_VERSIONS,
  kStatusOpenOrSeriesFailed = VORQ_STATUS_OPEN_OR_SERIES_FAILED,
  kStatusNoApplicableUpdate = VORQ_STATUS_NO_APPLICABLE_UPDATE,
  kStatusOutOfMemory = VORQ_STATUS_OUT_OF_MEMORY,
  kStatusAddToListFailed = VORQ_STATUS_ADD_TO_LIST_FAILED,
  kStatusShortRead = VORQ_STATUS_SHORT_READ,
  kStatusShortWrite = VORQ_STATUS_SHORT_WRITE,
  kStatusCorrupt = VORQ_STATUS_CORRUPT,
  kStatusSeriesFailed = VORQ_STATUS_SERIES_FAILED,
  kStatusFamilyMergeFailed = VORQ_STATUS_FAMILY_MERGE_FAILED,
  kStatusConversionFailed = VORQ_STATUS_CONVERSION_FAILED,
  kStatusComponentCheckFailed = VORQ_STATUS_COMPONENT_CHECK_FAILED,
  // Past the end of the description's table: another call holds the update
  // folder (one call at a time per folder); no code a host knows changes.
  kStatusUpdateFolderBusy = VORQ_STATUS_UPDATE_FOLDER_BUSY,
};

// The meaning of a status code as one line of text (the public header's), for
// hosts and logs.
// Unknown codes give "unknown status code".
const char* StatusMeaning(uint32_t code);

// Writes a status through an optional out-parameter.
inline void SetStatus(unsigned* status, uint32_t code) {
  if (status) *status = code;
}

}  // namespace vorq
