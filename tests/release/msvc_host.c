/*
 * A host built the way an MSVC toolchain builds one: compiled for the MSVC
 * target, linked by an MSVC-compatible linker against vorqupdt.lib and a
 * kernel32 import library, with no C runtime at all. It merges the sample
 * laid out under the folder given on its command line and exits 0 when the
 * merge succeeded, else with the status (or 1 for a failure without one).
 */
#include <stddef.h>
#include <stdint.h>

#include "vorqupdt.h"

__declspec(dllimport) wchar_t* GetCommandLineW(void);
__declspec(dllimport) void ExitProcess(unsigned exitCode);

static wchar_t product[260], download[260], update[260];

/* root + "\" + leaf into out; 0 when it does not fit. */
static int Join(wchar_t* out, const wchar_t* root, const wchar_t* leaf) {
  size_t n = 0, i;
  for (i = 0; root[i]; ++i) {
    if (n + 1 >= 260) return 0;
    out[n++] = root[i];
  }
  if (n + 1 >= 260) return 0;
  out[n++] = L'\\';
  for (i = 0; leaf[i]; ++i) {
    if (n + 1 >= 260) return 0;
    out[n++] = leaf[i];
  }
  out[n] = 0;
  return 1;
}

void start(void) {
  const wchar_t* root = GetCommandLineW();
  unsigned status = 0xFFFFFFFFu;
  int result;
  /* Past the program's own name, quoted or not, and the blanks after it. */
  if (*root == L'"') {
    ++root;
    while (*root && *root != L'"') ++root;
    if (*root) ++root;
  } else {
    while (*root && *root != L' ') ++root;
  }
  while (*root == L' ') ++root;
  if (!*root || !Join(product, root, L"product") || !Join(download, root, L"download") ||
      !Join(update, root, L"update"))
    ExitProcess(2);
  result = IncUpdtMergeInxForInternet(product, download, update, &status);
  if (result == 1 && status == VORQ_STATUS_OK) ExitProcess(0);
  ExitProcess(status == VORQ_STATUS_OK || status == 0xFFFFFFFFu ? 1 : status);
}
