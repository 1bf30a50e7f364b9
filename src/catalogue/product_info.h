#pragma once

// The product information library "dorvex.dll" in productFolder.

#include <cstddef>

namespace vorq {

// The two RPI texts (publisher folder, product), each into at least 100
// bytes. False when the library, its export or its answer is missing; the
// library is released before the texts are used.
bool ProductInfoTexts(const wchar_t* productFolder, char* first, char* second);

}  // namespace vorq
