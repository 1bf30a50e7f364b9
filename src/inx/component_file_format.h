#pragma once

// "inccmpnt.lst": the names of files in updateFolder with the MD5 digest each
// must have after a signature merge, in the INX frame with the magic INCM.

#include <cstddef>
#include <cstdint>

#include "common/byte_view.h"
#include "inx/inx_frame.h"

namespace vorq {

constexpr size_t kComponentNameField = 260;

#pragma pack(push, 1)
struct ComponentFileCountBlock {
  LeU32 recordCount;
  LeU32 reserved;
};
struct ComponentFileRecord {
  char fileName[kComponentNameField];  // bare name, ANSI, zero-terminated
  uint8_t digest[16];                  // MD5 of the file's whole content
};
#pragma pack(pop)
static_assert(sizeof(ComponentFileCountBlock) == 8);
static_assert(sizeof(ComponentFileRecord) == 276);

// Read in one call, every byte scrambled and summed, no corruption report.
extern const InxFamily kComponentFileFamily;

// A name taken from a downloaded file may only name a plain file inside its
// folder: terminated within its field and not empty; none of < > : " / \\ |
// ? * nor a control character; not ending in a dot or a space (so neither
// "." nor ".."); and not a device name (CON, PRN, AUX, NUL, COM0 to COM9,
// LPT0 to LPT9, COM and LPT with a superscript 1, 2 or 3), with or without an
// extension.
bool IsBareFileName(const char* name, size_t field);

}  // namespace vorq
