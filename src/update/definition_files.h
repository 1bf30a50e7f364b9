#pragma once

// The component data files of the shared definitions folder that the
// finalisation removes: "%08x_%08x_%08x.dat" of the engine and definition
// components.

namespace vorq {

constexpr wchar_t kDefinitionFilePattern[] = L"????????_????????_????????.dat";

// True for a name of the pattern above, one character for each "?", whose
// first eight characters name one of the stale update IDs (compared without
// regard to case).
bool IsStaleDefinitionFileName(const wchar_t* name);

}  // namespace vorq
