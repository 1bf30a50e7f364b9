#pragma once

// Removing the engine components' files from an engine folder.

namespace vorq {

// Deletes a file, read-only or not, when it is there; false when it stays.
bool DeleteFileIfPresent(const wchar_t* path);

// Deletes every file that `folder\listName` lists, whatever its action, and
// then the fixed engine files. A folder without that list counts as done and
// nothing is deleted there; a list that cannot be read is a failure.
bool RemoveEngineFiles(const wchar_t* folder, const wchar_t* listName);

}  // namespace vorq
