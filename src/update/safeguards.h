#pragma once

// The safeguards that run before a signature-index merge: they replace the
// host executable or the update library shipped with an update, choose the
// scanner variant of the product's edition, and keep the report flags of old
// installations in order. None of them writes a status code; the merge entry
// decides from their results whether it goes on.
//
// A program file from the update folder (the host executable, "incupdt.dll",
// the scanner variant) is installed only when the system accepts its
// Authenticode signature and its signer holds the same public key as the
// signer of the installed host executable (productFolder's copy of the
// running host's image). Any other file is treated as if it had not been
// shipped, with one log line saying why; when the installed host executable
// is not itself soundly signed, nothing is installed. The file stays held
// from its check until it is installed.

#include <cstdint>

namespace vorq {

// The host executable rule selected by productFolder's "scanver.cnf": 1, 2
// or 3 for a first number of 11, 12 or 13; 0 for any other number and for a
// file that is missing or shorter than 20 bytes.
int ReadScanVersionMode(const wchar_t* productFolder);

// Replaces the running host's executable in productFolder by the copy that
// the update placed in updateFolder, when the installed one is not the build
// it should be. In mode 1 only installed database versions (81, 1) to
// (83, 14) are looked at (from productFolder's update index alone, (1, 0)
// when it cannot be read), and the installed executable is replaced unless it
// carries the expected-build marker. In the other modes the new executable
// must carry the marked-build marker and the installed one must not.
// `downloadFolder` is only tested for null.
//
// `*keepRunning` is set to 1 first and to 0 once the executable was replaced
// (the old one stays as "<name>.1zt"); the merge must then stop. True when
// nothing needed doing, the new executable is not signed by our publisher,
// or the replacement succeeded; false on a null
// argument, a path that cannot be formed, an executable that cannot be read,
// a failed rename (for example a leftover backup) or a failed copy (the old
// executable is then renamed back). A false result does not stop the merge.
bool RefreshHostExecutable(const wchar_t* productFolder, const wchar_t* downloadFolder,
                           const wchar_t* updateFolder, int mode, uint32_t* keepRunning);
// The part of RefreshHostExecutable after the version window: the marker
// checks and the replacement. Leaves `*keepRunning` alone unless it replaced
// the executable (then 0).
bool ReplaceHostExecutable(const wchar_t* productFolder, const wchar_t* updateFolder, int mode,
                           uint32_t* keepRunning);

// Reads an "updtconf.dat". True when the file is whole and sound (magic,
// record count 1 to 256, exact length, check value); `*listsId1229` is then 1
// when one of its records names update ID 1229. The flag is set to 0 first.
bool ReadUpdateConfiguration(const wchar_t* path, uint32_t* listsId1229);

// Installs the update library "incupdt.dll" and "updtconf.dat" from
// updateFolder into productFolder when the new configuration lists update ID
// 1229 and the installed one (sound, and without "000004cd_index.dat" in
// productFolder) does not, and the new library is signed by our publisher.
// `*attempted` is set to 0 first and to 1 once the replacement began; the
// old library stays as "incupdt.inx", and the old configuration as
// "updtconf.inx" until the new one is in place. A backup left by an earlier
// adoption is replaced, never kept in the way. True only when both files
// were installed. The merge stops when the result is true or `*attempted` is 1.
bool AdoptUpdateConfiguration(const wchar_t* productFolder, const wchar_t* updateFolder,
                              uint32_t* attempted);

// Turns the scanner variant of the product's edition ("ztrscan.in4" for the
// primary edition, "ztrscan.in5" otherwise) into updateFolder's
// "ztrscan.exe" and deletes the other one. Without the product's naming
// texts both variants are deleted and the result is true. A chosen variant
// that is not signed by our publisher is deleted too, and the result is
// false. The rename never replaces an existing "ztrscan.exe"; its result is
// the result.
bool ChooseScannerVariant(const wchar_t* productFolder, const wchar_t* updateFolder);
// The same with the product's first naming text given; null when the texts
// could not be had.
bool InstallScannerVariant(const wchar_t* productFolder, const wchar_t* updateFolder,
                           const char* firstProductText);

// Switches reporting on (UPDATE/ZTSRPT = 1) and clears the four report flags
// when the installed database version is (244, 10) or older, unless
// reporting is already on. The installed version comes from productFolder's
// update index, else the registry, else (1, 0). False only for a null folder
// or when the index path cannot be formed; the merge stops then.
bool ResetOldVersionReports(const wchar_t* productFolder);
// The part of ResetOldVersionReports after the version was read.
void ResetReportsForVersion(uint32_t major, uint32_t minor);
// Sets the four report flags of section UPDATE (ZTSRPT_ZTINXCOR,
// ZTSRPT_ENINXCOR, ZTSRPT_ROLLBACK_SUCC, ZTSRPT_ROLLBACK_ATTMPT_OVER) to 0,
// as after every successful merge. Failed writes are ignored.
void ClearMergeReportFlags();

}  // namespace vorq
