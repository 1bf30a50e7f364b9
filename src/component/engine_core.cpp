#include "component/engine_core.h"

#include <cstddef>
#include <cstring>

#include "common/os_util.h"
#include "common/text.h"
#include "common/text_convert.h"

namespace vorq {
namespace {

static_assert(offsetof(EngineCoreInitBlock, folder) == 8);
static_assert(offsetof(EngineCoreInitBlock, folderAgain) == 16);
static_assert(offsetof(EngineCoreInitBlock, one) == 64);
static_assert(offsetof(EngineCoreInitBlock, pack) == 72);
static_assert(offsetof(EngineCoreInitBlock, unpack) == 80);

using CoreInitFn = int (*)(EngineCoreInitBlock*);
using CoreUninitFn = int (*)();

EngineCoreInitBlock g_block;
// The folder text the block points at; kept with the block rather than on the
// stack so that its address never dangles.
char g_folderText[kPathCapacity];

const char* const kExports[] = {"CoreInitEx",         "CoreUninit", "CoreNewInstance",
                                "CoreDeleteInstance", "CoreSet",    "CoreGet"};

}  // namespace

bool EngineCoreOpen(const wchar_t* engineFolder, void** library) {
  if (!engineFolder || !library) return false;
  *library = nullptr;
  wchar_t path[kPathCapacity];
  if (!PathJoin(engineFolder, kEngineCoreLibrary, path, kPathCapacity)) return false;
  // What the engine's library imports is taken from its own folder, whose
  // files the caller has checked, or from the system folder: never from the
  // current folder or the PATH.
  void* handle = LibLoadFromItsFolder(path);
  if (!handle) return false;
  for (const char* name : kExports) {
    if (!LibGetProc(handle, name)) {
      LibFree(handle);
      return false;
    }
  }
  auto init = reinterpret_cast<CoreInitFn>(LibGetProc(handle, "CoreInitEx"));
  std::memset(&g_block, 0, sizeof(g_block));
  std::memset(g_folderText, 0, sizeof(g_folderText));
  if (!WideToAnsi(engineFolder, g_folderText, sizeof(g_folderText))) {
    LibFree(handle);
    return false;
  }
  g_block.size = sizeof(g_block);
  g_block.folder = reinterpret_cast<uintptr_t>(g_folderText);
  g_block.folderAgain = g_block.folder;
  g_block.one = 1;
  if (init(&g_block) != 0) {
    // What a failing library filled in dies with it when it is unloaded.
    g_block.pack = 0;
    g_block.unpack = 0;
    LibFree(handle);
    return false;
  }
  *library = handle;
  return true;
}

void EngineCoreClose(void* library) {
  if (!library) return;
  if (auto uninit = reinterpret_cast<CoreUninitFn>(LibGetProc(library, "CoreUninit"))) uninit();
  LibFree(library);
}

EngineFileFunction EngineCorePack() {
  return reinterpret_cast<EngineFileFunction>(static_cast<uintptr_t>(g_block.pack));
}

EngineFileFunction EngineCoreUnpack() {
  return reinterpret_cast<EngineFileFunction>(static_cast<uintptr_t>(g_block.unpack));
}

}  // namespace vorq
