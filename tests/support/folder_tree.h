#pragma once

// A folder's files and their bytes, and the checks that an interrupted call
// left no final name holding an unfinished file.

#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vorq::test {

// Every file below a folder, by its path relative to it, with its bytes. The
// logs, the settings files and the stand-in engine's call record are not an
// update's files and are left out.
using Tree = std::map<std::wstring, Bytes>;
Tree Snapshot(const std::wstring& root);

// The part of a snapshot under one sub-folder.
Tree Under(const Tree& tree, const std::wstring& folder);

// Whether a file name is a temporary name of the library's writers.
bool TemporaryName(const std::wstring& name);

// The final names that hold neither what was there before nor what the
// uninterrupted call leaves, nor one of the whole files of `alsoFinished`
// (a step's finished result on its way, such as the current engine's files
// copied into the next engine folder): an unfinished file. Temporary names
// are not final names.
std::vector<std::wstring> Unfinished(const Tree& now, const Tree& before, const Tree& done,
                                     const std::vector<Tree>& alsoFinished = {});

// The files that the uninterrupted call made or changed and that `now` does
// not hold with the same bytes.
std::vector<std::wstring> MissingResults(const Tree& now, const Tree& before, const Tree& done);

}  // namespace vorq::test
