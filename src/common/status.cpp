#include "common/status.h"

namespace vorq {

const char* StatusMeaning(uint32_t code) {
  switch (code) {
    case kStatusOk:
      return "no error";
    case kStatusListCannotOpen:
      return "the component list cannot be opened";
    case kStatusListMissing:
      return "the component list does not exist";
    case kStatusVerifyFolderMissing:
      return "a folder to verify against does not exist";
    case kStatusListTooShort:
      return "the component list is shorter than its 80-byte header";
    case kStatusListOutOfMemory:
      return "memory could not be allocated";
    case kStatusListShortRead:
      return "the component list could not be read completely";
    case kStatusListBadHeader:
      return "the component list's magic, version bytes, owner text or checksum is wrong";
    case kStatusListRecordOverrun:
      return "a component list record or its name runs past the end of the file";
    case kStatusListDigestFailed:
      return "a listed file's MD5 digest could not be computed";
    case kStatusMissingArgument:
      return "a required argument is missing";
    case kStatusInvalidRequest:
      return "invalid request, or the new update index is unreadable";
    case kStatusCopyFailed:
      return "an installed family file cannot be copied into the update folder";
    case kStatusPathOrNewerInstalled:
      return "a path cannot be composed, or the installed version is newer";
    case kStatusNameOrEqualVersions:
      return "a file name cannot be formatted, or the versions are equal";
    case kStatusOpenOrSeriesFailed:
      return "a file cannot be opened or created, or the update series cannot be built";
    case kStatusNoApplicableUpdate:
      return "no applicable update file";
    case kStatusOutOfMemory:
      return "out of memory, or a path or text buffer is too small";
    case kStatusAddToListFailed:
      return "the data of an incremental file cannot be added to the working list";
    case kStatusShortRead:
      return "a read returned fewer bytes than required";
    case kStatusShortWrite:
      return "a write wrote fewer bytes than required";
    case kStatusCorrupt:
      return "a file is corrupt or inconsistent";
    case kStatusSeriesFailed:
      return "the list of applicable updates cannot be built";
    case kStatusFamilyMergeFailed:
      return "a family merge failed, or the retired-family clean-up failed";
    case kStatusConversionFailed:
      return "a text conversion failed";
    case kStatusComponentCheckFailed:
      return "the incremental component check failed";
    default:
      return "unknown status code";
  }
}

}  // namespace vorq
