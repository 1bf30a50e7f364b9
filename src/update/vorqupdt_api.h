/*
 * Gives a host the function pointer types for calling the exports and the one structure that
 * crosses the boundary. The merge and finalize types have an A twin that takes char strings; the
 * two engine map types exist for wide strings alone. A host that casts a looked-up address to one
 * of these types gets no check from the compiler, so parameter order and widths must match the
 * library exactly.
 */
#pragma once

// The exported interface of vorqupdt.dll, as hosts call it. Every export
// returns 1 for success and 0 for failure; where it has one, the status code
// is written through the last parameter.

#include <cstdint>

extern "C" {

// Element of the array handed to IncUpdtMergeInxForUpdateIdList.
struct UpdateIdEntry {
  // ProcessUpdateIdList sends 1 and 3 to the signature merge and other values to a component
  // update, in array order.
  uint32_t updateId;
  uint8_t reserved[12];  // never read
};
// Entries lie 16 bytes apart, so entry 2 has its ID at byte 32; another size would misplace the
// IDs after the first.
static_assert(sizeof(UpdateIdEntry) == 16, "UpdateIdEntry is 16 bytes");

typedef int (*IncUpdtMergeInxForInternetFn)(const wchar_t* productFolder,
                                            const wchar_t* downloadFolder,
                                            const wchar_t* updateFolder, unsigned* status);
// The parameters equal those of the Internet form, so one pointer type fits both.
typedef IncUpdtMergeInxForInternetFn IncUpdtMergeInxForPathFn;
typedef int (*IncUpdtMergeInxForInternetAFn)(const char* productFolder, const char* downloadFolder,
                                             const char* updateFolder, unsigned* status);
typedef IncUpdtMergeInxForInternetAFn IncUpdtMergeInxForPathAFn;
typedef int (*IncUpdtMergeInxForUpdateIdListFn)(const UpdateIdEntry* entries, uint32_t count,
                                                int32_t reserved, int32_t internetFlag,
                                                const wchar_t* productFolder,
                                                const wchar_t* downloadFolder,
                                                const wchar_t* updateFolder, unsigned* status);
typedef int (*IncUpdtMergeInxForUpdateIdListAFn)(const UpdateIdEntry* entries, uint32_t count,
                                                 int32_t reserved, int32_t internetFlag,
                                                 const char* productFolder,
                                                 const char* downloadFolder,
                                                 const char* updateFolder, unsigned* status);
// reserved64 stays 64 bits wide in a 32-bit host too, where a narrower type would shift status.
typedef int (*IncUpdtMergeInxFinalizeFn)(const wchar_t* productFolder, const wchar_t* folder2,
                                         const wchar_t* folder3, int32_t reserved,
                                         uint64_t reserved64, unsigned* status);
typedef int (*IncUpdtMergeInxFinalizeAFn)(const char* productFolder, const char* folder2,
                                          const char* folder3, int32_t reserved,
                                          uint64_t reserved64, unsigned* status);
typedef int (*SetEngnMapLocationInfoFn)(const wchar_t* productFolder, int32_t reserved,
                                        const wchar_t* location, const wchar_t* engineRoot,
                                        unsigned* status);
// buffer is the only string parameter here that is not const: the caller provides it for the
// answer.
typedef int (*GetEngnMapCurrentEngineLocationFn)(const wchar_t* productFolder, int32_t reserved,
                                                 wchar_t* buffer, int32_t capacity,
                                                 unsigned* status);

}  // extern "C"
