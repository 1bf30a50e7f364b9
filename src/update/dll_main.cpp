#include <windows.h>

#include "component/signature_check.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // On an unload by FreeLibrary the crypto library is released here; at
  // process exit the system reclaims it and other threads may be gone, so
  // nothing is done then.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) vorq::CryptoLibraryRelease();
  return TRUE;
}
