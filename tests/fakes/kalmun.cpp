// Stand-in of the engine core library. CoreInitEx checks the block it is
// given and fills in pack and unpack functions: packing writes "KPCK" and the
// bytes exclusive-or 0x5A, unpacking undoes it. "kalmun.txt" beside it may
// say fail=init, fail=pack or fail=unpack, probe=NAME, and replace=FROM|TO;
// calls are noted in "kalmun.calls".

#include <cstdint>
#include <vector>

#include "fake_common.h"

namespace {

constexpr char kMagic[4] = {'K', 'P', 'C', 'K'};

bool Fails(const char* what) {
  return fake::Setting(L"kalmun.txt", "fail", "") == what;
}

bool ReadAll(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t piece[4096];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof(piece), f)) > 0)
    out->insert(out->end(), piece, piece + n);
  std::fclose(f);
  return true;
}

bool WriteAll(const char* path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

int Pack(const char* input, const char* output, const char* entry) {
  fake::Note(L"kalmun.calls", std::string("pack ") + (entry ? entry : "(null)"));
  std::vector<uint8_t> data;
  if (Fails("pack") || !ReadAll(input, &data)) return 1;
  std::vector<uint8_t> packed(kMagic, kMagic + 4);
  for (uint8_t b : data) packed.push_back(b ^ 0x5A);
  return WriteAll(output, packed.data(), packed.size()) ? 0 : 1;
}

int Unpack(const char* input, const char* output, const char* entry) {
  fake::Note(L"kalmun.calls", std::string("unpack ") + (entry ? entry : "(null)"));
  // "replace=FROM|TO": someone else copies FROM over TO while the engine
  // unpacks, as a writer of the update folder could at any time.
  std::string replace = fake::Setting(L"kalmun.txt", "replace", "");
  if (size_t bar = replace.find('|'); bar != std::string::npos) {
    const bool done =
        CopyFileA(replace.substr(0, bar).c_str(), replace.substr(bar + 1).c_str(), FALSE);
    fake::Note(L"kalmun.calls", done ? "replace done" : "replace held");
  }
  std::vector<uint8_t> data;
  if (Fails("unpack") || !ReadAll(input, &data) || data.size() < 4 ||
      std::memcmp(data.data(), kMagic, 4) != 0)
    return 1;
  for (size_t i = 4; i < data.size(); ++i) data[i] ^= 0x5A;
  return WriteAll(output, data.data() + 4, data.size() - 4) ? 0 : 1;
}

#pragma pack(push, 1)
struct Block {
  uint32_t size, pad0;
  const char* folder;
  const char* folderAgain;
  uint8_t pad1[40];
  uint32_t one, pad2;
  void* pack;
  void* unpack;
  uint8_t pad3[16];
};
#pragma pack(pop)
static_assert(sizeof(Block) == 104);

}  // namespace

#ifdef FAKE_WITH_DEPENDENCY
extern "C" __declspec(dllimport) int KalmunDependency();
#endif

extern "C" __declspec(dllexport) int CoreInitEx(Block* block) {
  if (!block || block->size != 104 || block->one != 1 || !block->folder ||
      block->folder != block->folderAgain) {
    fake::Note(L"kalmun.calls", "init bad-block");
    return 2;
  }
  fake::Note(L"kalmun.calls", std::string("init ") + block->folder);
#ifdef FAKE_WITH_DEPENDENCY
  fake::Note(L"kalmun.calls", "dependency " + std::to_string(KalmunDependency()));
#endif
  // "probe=NAME" in the answers: whether the file NAME beside the library
  // can be opened for writing while the library initialises.
  std::string probe = fake::Setting(L"kalmun.txt", "probe", "");
  if (!probe.empty()) {
    HANDLE h = CreateFileW(fake::Beside(std::wstring(probe.begin(), probe.end()).c_str()).c_str(),
                           GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    fake::Note(L"kalmun.calls",
               "probe " + probe + (h == INVALID_HANDLE_VALUE ? " held" : " writable"));
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // The functions are filled in before the answer, so a failing init leaves
  // them behind in the block.
  block->pack = reinterpret_cast<void*>(&Pack);
  block->unpack = reinterpret_cast<void*>(&Unpack);
  return Fails("init") ? 1 : 0;
}

extern "C" __declspec(dllexport) int CoreUninit() {
  fake::Note(L"kalmun.calls", "uninit");
  return 0;
}

extern "C" __declspec(dllexport) int CoreNewInstance() {
  return 0;
}
extern "C" __declspec(dllexport) int CoreDeleteInstance() {
  return 0;
}
extern "C" __declspec(dllexport) int CoreSet() {
  return 0;
}
#ifndef FAKE_NO_COREGET
extern "C" __declspec(dllexport) int CoreGet() {
  return 0;
}
#endif

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
