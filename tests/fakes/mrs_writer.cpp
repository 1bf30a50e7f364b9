// vorqtest_mrs_writer LINE...: appends each line to the MRS information file
// and prints one digit per line, 1 when it was stored.

#include <cstdio>

#include "common/mrs_file.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::printf("%d", vorq::MrsAppendRecord(argv[i], "") ? 1 : 0);
  std::printf("\n");
  return 0;
}
