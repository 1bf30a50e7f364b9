#pragma once

// The finalisation after an update has been put in place: stale component
// data files leave the shared definitions folder, and the next engine folder
// is emptied for the following update.

#include <cstddef>

namespace vorq {

// <common program files>\<publisher folder>\Definitions, the publisher folder
// being the first text of the product information library. Status 1007 when
// that text or the folder does not fit.
bool DefinitionsFolder(const wchar_t* productFolder, wchar_t* buffer, size_t capacity,
                       unsigned* status);

// Deletes the stale data files directly in the folder; true also when there
// are none or the folder is missing.
bool DeleteStaleDefinitionFiles(const wchar_t* folder, size_t capacity, unsigned* status);

// Deletes every file directly in the folder (not its sub-folders), ignoring
// files that resist; false only when the folder cannot be listed.
bool DeleteFolderFiles(const wchar_t* folder);

}  // namespace vorq
