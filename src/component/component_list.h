#pragma once

// Component lists "%08x_compns.lst" and the component version record of a
// component's update index: reading, verifying the listed files by MD5, and
// the decision whether a binary patch from the installed version applies.
// Each operation returns false without a status for a null required pointer,
// and otherwise sets the status to 0 first; the list codes 7 to 20 are
// passed to the caller unchanged.

#include <cstdint>

#include "common/owned_array.h"
#include "component/component_list_format.h"

namespace vorq {

// The entries, in list order (empty when the count is 0). On failure the
// caller holds no entries.
bool ReadComponentList(const wchar_t* path, OwnedArray<ComponentEntry>* entries, unsigned* status);

// True when the check could be carried out; the entries of action 1 whose
// file is in neither folder or has another digest come back as copies, in
// list order. A file is looked for in `firstFolder`, then in `secondFolder`
// when one is given.
bool VerifyComponentList(const wchar_t* listPath, const wchar_t* firstFolder,
                         const wchar_t* secondFolder, OwnedArray<ComponentEntry>* mismatches,
                         unsigned* status);

// The record of an index whose component section checksum is right. Writes
// no status other than 0.
bool ReadComponentVersion(const wchar_t* indexPath, ComponentVersionRecord* record,
                          unsigned* status);

// Sets `applies` to 1 when the downloaded index lists the installed version
// among its patch bases within the installation's window. False only when the
// downloaded index cannot be read; the status stays 0.
bool PatchApplies(int32_t internetFlag, const wchar_t* productFolder, const wchar_t* indexPath,
                  uint32_t installedVersion, uint32_t* applies, unsigned* status);

}  // namespace vorq
