/*
 * The smallest host of vorqupdt.dll: merges a signature update on the
 * Internet road and prints what the library answered.
 *
 *   merge_host PRODUCT DOWNLOAD UPDATE
 *
 * Built against the release's include/ and lib/ only, for example
 *   x86_64-w64-mingw32-gcc -municode merge_host.c -Iinclude -Llib -lvorqupdt
 *   cl merge_host.c /Iinclude lib\vorqupdt.lib
 * and run with vorqupdt.dll beside it. Exits 0 when the merge succeeded.
 */
#include <stdio.h>
#include <wchar.h>

#include "vorqupdt.h"

static const char* StatusMeaning(unsigned status) {
  switch (status) {
#define MEANING(name, value, meaning) \
  case value:                         \
    return meaning;
    VORQ_STATUS_CODES(MEANING)
#undef MEANING
  }
  return "not a status code of this library";
}

int wmain(int argc, wchar_t** argv) {
  /* A value the library never writes, to see when it left the status alone. */
  unsigned status = 0xFFFFFFFFu;
  int result;
  if (argc != 4) {
    fprintf(stderr, "usage: merge_host PRODUCT DOWNLOAD UPDATE\n");
    return 2;
  }
  result = IncUpdtMergeInxForInternet(argv[1], argv[2], argv[3], &status);
  printf("IncUpdtMergeInxForInternet -> result %d\n", result);
  if (status == 0xFFFFFFFFu)
    printf("status: untouched\n");
  else
    printf("status: %u (%s)\n", status, StatusMeaning(status));
  return result == 1 && status == VORQ_STATUS_OK ? 0 : 1;
}
