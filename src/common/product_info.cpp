/*
 * Asks the product information library for pairs of texts: load it, find the export, let it fill
 * the caller's two buffers, release it, then force a terminator into each. An export that answers
 * 0 counts as failure even if it wrote something.
 */
#include "common/product_info.h"

#include <cstring>

#include "common/text.h"
#include "platform/system.h"

namespace vorq {
namespace {

using TextsFn = int (*)(char*, char*);

}  // namespace

bool ProductInfoTextsFrom(const wchar_t* libraryPath, char* first, char* second) {
  if (!libraryPath || !first || !second) return false;
  // Declared outside the block because it must outlive the library, which is released at the
  // block's end.
  int answer = 0;
  {
    platform::Library library;
    if (!library.Load(libraryPath)) return false;
    auto rpi = reinterpret_cast<TextsFn>(library.Proc("RPI"));
    if (!rpi) return false;
    answer = rpi(first, second);
  }  // released before the texts are used
  // The library promises terminated texts within 100 bytes; hold it to that.
  first[kProductTextCapacity - 1] = 0;
  second[kProductTextCapacity - 1] = 0;
  return answer != 0;
}

bool ProductInfoTexts(const wchar_t* productFolder, char* first, char* second) {
  wchar_t path[kPathCapacity];
  if (!PathJoin(productFolder, L"dorvex.dll", path, kPathCapacity)) return false;
  return ProductInfoTextsFrom(path, first, second);
}

bool ProductVersionFrom(const char* libraryPath, char* version, char* number) {
  if (!libraryPath || !version || !number) return false;
  // Cleared up front, so a library that does not load or lacks the export leaves two empty texts.
  // Both buffers must really hold 50 bytes.
  std::memset(version, 0, kProductVersionCapacity);
  std::memset(number, 0, kProductVersionCapacity);
  void* handle = platform::LoadLibraryAlteredA(libraryPath);
  if (!handle) return false;
  auto gsv = reinterpret_cast<TextsFn>(platform::LibraryProc(handle, "GSV"));
  if (!gsv) {
    // The handle is a plain pointer here, so each exit after a successful load has to free it.
    platform::FreeLibraryHandle(handle);
    return false;
  }
  int answer = gsv(version, number);
  platform::FreeLibraryHandle(handle);
  version[kProductVersionCapacity - 1] = 0;
  number[kProductVersionCapacity - 1] = 0;
  return answer != 0;
}

}  // namespace vorq
