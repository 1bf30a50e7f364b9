/*
 * vorqupdt.h: the interface of vorqupdt.dll for hosts written in C or C++.
 *
 * Link against the import library (libvorqupdt.dll.a for MinGW, vorqupdt.lib
 * for MSVC) and call the exports by name, or load the DLL yourself and use the
 * function-pointer types below with GetProcAddress.
 *
 * Every export runs to completion on the caller's thread and returns 1 for
 * success and 0 for failure. Where an export has a status parameter (always
 * the last one), the status code is written through it; see VORQ_STATUS_CODES
 * for what each code means. A few early failures leave the status exactly as
 * the caller set it, so set it to a value of your own before the call when you
 * need to tell the two apart.
 *
 * Folder parameters are paths of at most 260 characters including the
 * terminator: wide (UTF-16) for the plain exports, text in the system ANSI
 * code page for the exports whose names end in A.
 */
#ifndef VORQUPDT_H
#define VORQUPDT_H

#include <stddef.h>
#include <stdint.h>

/* The library itself is built with VORQUPDT_BUILDING defined; a host is not. */
#if defined(_WIN32)
#if defined(VORQUPDT_BUILDING)
#define VORQUPDT_API __declspec(dllexport)
#else
#define VORQUPDT_API __declspec(dllimport)
#endif
#else
#define VORQUPDT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Every status code the library writes, as X(name, value, meaning): 0 is no
 * error, 7 to 20 come from reading a component list, 1000 and above are the
 * library's own. No other value is ever written; 1011, 1014, 1016 and 1018
 * are not used.
 */
#define VORQ_STATUS_CODES(X)                                                                     \
  X(VORQ_STATUS_OK, 0, "no error")                                                               \
  X(VORQ_STATUS_LIST_CANNOT_OPEN, 7, "the component list cannot be opened")                      \
  X(VORQ_STATUS_LIST_MISSING, 8, "the component list does not exist")                            \
  X(VORQ_STATUS_VERIFY_FOLDER_MISSING, 9, "a folder to verify against does not exist")           \
  X(VORQ_STATUS_LIST_TOO_SHORT, 10, "the component list is shorter than its 80-byte header")     \
  X(VORQ_STATUS_LIST_OUT_OF_MEMORY, 11, "memory could not be allocated")                         \
  X(VORQ_STATUS_LIST_SHORT_READ, 13, "the component list could not be read completely")          \
  X(VORQ_STATUS_LIST_BAD_HEADER, 17,                                                             \
    "the component list's magic, version bytes, owner text or checksum is wrong")                \
  X(VORQ_STATUS_LIST_RECORD_OVERRUN, 18,                                                         \
    "a component list record or its name runs past the end of the file")                         \
  X(VORQ_STATUS_LIST_DIGEST_FAILED, 20, "a listed file's MD5 digest could not be computed")      \
  X(VORQ_STATUS_MISSING_ARGUMENT, 1000, "a required argument is missing")                        \
  X(VORQ_STATUS_INVALID_REQUEST, 1001, "invalid request, or the new update index is unreadable") \
  X(VORQ_STATUS_COPY_FAILED, 1002,                                                               \
    "an installed family file cannot be copied into the update folder")                          \
  X(VORQ_STATUS_PATH_OR_NEWER_INSTALLED, 1003,                                                   \
    "a path cannot be composed, or the installed version is newer")                              \
  X(VORQ_STATUS_NAME_OR_EQUAL_VERSIONS, 1004,                                                    \
    "a file name cannot be formatted, or the versions are equal")                                \
  X(VORQ_STATUS_OPEN_OR_SERIES_FAILED, 1005,                                                     \
    "a file cannot be opened or created, or the update series cannot be built")                  \
  X(VORQ_STATUS_NO_APPLICABLE_UPDATE, 1006, "no applicable update file")                         \
  X(VORQ_STATUS_OUT_OF_MEMORY, 1007, "out of memory, or a path or text buffer is too small")     \
  X(VORQ_STATUS_ADD_TO_LIST_FAILED, 1008,                                                        \
    "the data of an incremental file cannot be added to the working list")                       \
  X(VORQ_STATUS_SHORT_READ, 1009, "a read returned fewer bytes than required")                   \
  X(VORQ_STATUS_SHORT_WRITE, 1010, "a write wrote fewer bytes than required")                    \
  X(VORQ_STATUS_CORRUPT, 1012, "a file is corrupt or inconsistent")                              \
  X(VORQ_STATUS_SERIES_FAILED, 1013, "the list of applicable updates cannot be built")           \
  X(VORQ_STATUS_FAMILY_MERGE_FAILED, 1015,                                                       \
    "a family merge failed, or the retired-family clean-up failed")                              \
  X(VORQ_STATUS_CONVERSION_FAILED, 1017, "a text conversion failed")                             \
  X(VORQ_STATUS_COMPONENT_CHECK_FAILED, 1019, "the incremental component check failed")          \
  X(VORQ_STATUS_UPDATE_FOLDER_BUSY, 1020, "another call is running on this update folder")

/* The status codes as named constants of type VorqStatus. */
#define VORQ_STATUS_ENUMERATOR_(name, value, meaning) name = value,
typedef enum VorqStatus { VORQ_STATUS_CODES(VORQ_STATUS_ENUMERATOR_) } VorqStatus;
#undef VORQ_STATUS_ENUMERATOR_

/* One element of the array handed to IncUpdtMergeInxForUpdateIdList. */
typedef struct UpdateIdEntry {
  uint32_t updateId;    /* 1 and 3: signature databases; any other: a component */
  uint8_t reserved[12]; /* never read */
} UpdateIdEntry;
typedef char VorqUpdateIdEntryIs16Bytes[sizeof(UpdateIdEntry) == 16 ? 1 : -1];

/* Ordinal 1. Signature-database merge of update ID 1 on the Internet road: the
 * version steps come from the new update index in downloadFolder. */
VORQUPDT_API int IncUpdtMergeInxForInternet(const wchar_t* productFolder,
                                            const wchar_t* downloadFolder,
                                            const wchar_t* updateFolder, unsigned* status);
/* Ordinal 2. The same merge on the Path road: the version steps are those
 * whose incremental files lie in updateFolder. */
VORQUPDT_API int IncUpdtMergeInxForPath(const wchar_t* productFolder, const wchar_t* downloadFolder,
                                        const wchar_t* updateFolder, unsigned* status);
/* Ordinals 3 and 4: ordinals 1 and 2 with ANSI folder texts. */
VORQUPDT_API int IncUpdtMergeInxForInternetA(const char* productFolder, const char* downloadFolder,
                                             const char* updateFolder, unsigned* status);
VORQUPDT_API int IncUpdtMergeInxForPathA(const char* productFolder, const char* downloadFolder,
                                         const char* updateFolder, unsigned* status);
/* Ordinal 7. Each update ID of `entries` in order: IDs 1 and 3 through the
 * signature merge (internetFlag's low byte 1: the Internet road), every other
 * ID as a component update. Returns the first step's result. */
VORQUPDT_API int IncUpdtMergeInxForUpdateIdList(const UpdateIdEntry* entries, uint32_t count,
                                                int32_t reserved, int32_t internetFlag,
                                                const wchar_t* productFolder,
                                                const wchar_t* downloadFolder,
                                                const wchar_t* updateFolder, unsigned* status);
/* Ordinal 8: ordinal 7 with ANSI folder texts. */
VORQUPDT_API int IncUpdtMergeInxForUpdateIdListA(const UpdateIdEntry* entries, uint32_t count,
                                                 int32_t reserved, int32_t internetFlag,
                                                 const char* productFolder,
                                                 const char* downloadFolder,
                                                 const char* updateFolder, unsigned* status);
/* Ordinal 11. Finalisation, after the host has put an update in place; folder2
 * and folder3 must not be null but are not otherwise used. */
VORQUPDT_API int IncUpdtMergeInxFinalize(const wchar_t* productFolder, const wchar_t* folder2,
                                         const wchar_t* folder3, int32_t reserved,
                                         uint64_t reserved64, unsigned* status);
/* Ordinal 12. Creates or rewrites the engine map engnmap.dat in productFolder. */
VORQUPDT_API int SetEngnMapLocationInfo(const wchar_t* productFolder, int32_t reserved,
                                        const wchar_t* location, const wchar_t* engineRoot,
                                        unsigned* status);
/* Ordinal 13. Writes the current engine folder into buffer (capacity in
 * characters). */
VORQUPDT_API int GetEngnMapCurrentEngineLocation(const wchar_t* productFolder, int32_t reserved,
                                                 wchar_t* buffer, int32_t capacity,
                                                 unsigned* status);
/* Ordinal 14: ordinal 11 with ANSI folder texts. */
VORQUPDT_API int IncUpdtMergeInxFinalizeA(const char* productFolder, const char* folder2,
                                          const char* folder3, int32_t reserved,
                                          uint64_t reserved64, unsigned* status);

/* The same exports as function-pointer types, for hosts that load the DLL
 * with LoadLibrary and resolve them with GetProcAddress. */
typedef int (*IncUpdtMergeInxForInternetFn)(const wchar_t* productFolder,
                                            const wchar_t* downloadFolder,
                                            const wchar_t* updateFolder, unsigned* status);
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
typedef int (*IncUpdtMergeInxFinalizeFn)(const wchar_t* productFolder, const wchar_t* folder2,
                                         const wchar_t* folder3, int32_t reserved,
                                         uint64_t reserved64, unsigned* status);
typedef int (*IncUpdtMergeInxFinalizeAFn)(const char* productFolder, const char* folder2,
                                          const char* folder3, int32_t reserved,
                                          uint64_t reserved64, unsigned* status);
typedef int (*SetEngnMapLocationInfoFn)(const wchar_t* productFolder, int32_t reserved,
                                        const wchar_t* location, const wchar_t* engineRoot,
                                        unsigned* status);
typedef int (*GetEngnMapCurrentEngineLocationFn)(const wchar_t* productFolder, int32_t reserved,
                                                 wchar_t* buffer, int32_t capacity,
                                                 unsigned* status);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VORQUPDT_H */
