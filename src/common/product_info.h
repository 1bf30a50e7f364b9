#pragma once

// The product information library "dorvex.dll" in productFolder.

#include <cstddef>

namespace vorq {

// The two RPI texts (publisher folder, product), each into at least 100
// bytes. False when the library, its export or its answer is missing; the
// library is released before the texts are used.
bool ProductInfoTexts(const wchar_t* productFolder, char* first, char* second);
// The same from the library at `libraryPath`.
bool ProductInfoTextsFrom(const wchar_t* libraryPath, char* first, char* second);

constexpr size_t kProductTextCapacity = 100;
constexpr size_t kProductVersionCapacity = 50;
// The "GSV" answer of the library at the narrow `libraryPath`: the version
// text (50 bytes) and the number text (at least 50 bytes), both terminated.
// False when the library, its export or its answer is missing.
bool ProductVersionFrom(const char* libraryPath, char* version, char* number);

}  // namespace vorq
