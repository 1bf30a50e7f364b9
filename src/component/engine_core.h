#pragma once

// The engine core library "kalmun.dll" of an engine folder, used only for the
// pack and unpack functions it fills in when initialised.

#include <cstdint>

namespace vorq {

// Both return 0 for success; all three texts are narrow ANSI: the input file,
// the output file and the entry name of the package.
// The library's file name inside an engine folder.
constexpr wchar_t kEngineCoreLibrary[] = L"kalmun.dll";
constexpr char kEngineCoreLibraryA[] = "kalmun.dll";

using EngineFileFunction = int (*)(const char* input, const char* output, const char* entry);

#pragma pack(push, 1)
// The initialisation block handed to CoreInitEx.
struct EngineCoreInitBlock {
  uint32_t size;  // 104
  uint32_t reserved0;
  uint64_t folder;  // address of the engine folder text
  uint64_t folderAgain;
  uint8_t reserved1[40];
  uint32_t one;  // 1
  uint32_t reserved2;
  uint64_t pack;    // filled by the library
  uint64_t unpack;  // filled by the library
  uint8_t reserved3[16];
};
#pragma pack(pop)
static_assert(sizeof(EngineCoreInitBlock) == 104);

// Loads and initialises the library of `engineFolder`. At most one is open
// at a time: the block is process-wide and a second open overwrites it.
bool EngineCoreOpen(const wchar_t* engineFolder, void** library);
void EngineCoreClose(void* library);
// The functions of the library opened last; null when it filled in none.
EngineFileFunction EngineCorePack();
EngineFileFunction EngineCoreUnpack();

}  // namespace vorq
