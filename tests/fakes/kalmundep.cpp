// A library that the stand-in engine library may import, so that a test can
// see where the loader looks for an engine library's dependencies.

#include <windows.h>

extern "C" __declspec(dllexport) int KalmunDependency() {
  return 7;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
