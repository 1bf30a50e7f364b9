// Stand-in of the product information library. Its answers come from
// "dorvex.txt" beside it (rpi, first, second, gsv, version, number); each call
// is noted in "dorvex.calls".

#include <cstdlib>

#include "fake_common.h"

namespace {

int Answer(const char* name, const char* key1, char* out1, const char* key2, char* out2,
           size_t limit) {
  fake::Note(L"dorvex.calls", name);
  std::string a = fake::Setting(L"dorvex.txt", key1, "");
  std::string b = fake::Setting(L"dorvex.txt", key2, "");
  std::memcpy(out1, a.c_str(), a.size() < limit ? a.size() + 1 : limit);
  std::memcpy(out2, b.c_str(), b.size() < limit ? b.size() + 1 : limit);
  return std::atoi(fake::Setting(L"dorvex.txt", name, "0").c_str());
}

}  // namespace

extern "C" __declspec(dllexport) int RPI(char* first, char* second) {
  return Answer("rpi", "first", first, "second", second, 100);
}

#ifndef FAKE_NO_GSV
extern "C" __declspec(dllexport) int GSV(char* version, char* number) {
  return Answer("gsv", "version", version, "number", number, 50);
}
#endif

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
