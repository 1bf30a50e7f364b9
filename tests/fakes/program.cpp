// A program file for the safeguards to judge: it does nothing when run, and
// only its bytes matter. Built once as a program and once as a library, then
// padded and signed by the build (tests/keys/make_signed_programs.sh).

#ifdef FAKE_LIBRARY
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
#else
int main() {
  return 0;
}
#endif
