// vorqhost: loads vorqupdt.dll and calls one of its exports with arguments
// from the command line, then prints the result, the status and its meaning.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "common/status.h"
#include "engine_map_text.h"
#include "vorqupdt.h"
#include "vorqupdt_version.h"

namespace {

// Makes one call into the DLL per run. wmain first parses the whole command line into locals, so
// options may come in any order, then serves the version request, the ordinal table or one named
// export, in that precedence. The export's name selects the function type its address is cast to,
// so each branch must match the signature of the export it calls. The exit code is 0 when the
// export returns nonzero, 1 when it returns zero, 2 for a bad command line or export name and 3
// when the DLL does not load.
const char kUsage[] =
    "usage: vorqhost [--dll PATH] EXPORT [options]\n"
    "       vorqhost [--dll PATH] --ordinals\n"
    "       vorqhost [--dll PATH] --version\n"
    "\n"
    "EXPORT is one of the ten exports of vorqupdt.dll:\n"
    "  IncUpdtMergeInxForInternet[A]  IncUpdtMergeInxForPath[A]\n"
    "  IncUpdtMergeInxForUpdateIdList[A]  IncUpdtMergeInxFinalize[A]\n"
    "  SetEngnMapLocationInfo  GetEngnMapCurrentEngineLocation\n"
    "\n"
    "options:\n"
    "  --product DIR     productFolder          --download DIR  downloadFolder\n"
    "  --update DIR      updateFolder           --folder2 DIR, --folder3 DIR (finalisation)\n"
    "  --ids LIST        update IDs, comma separated (decimal or 0x hex)\n"
    "  --internet N      internetFlag of the update-ID list (default 1)\n"
    "  --location TEXT   location text of SetEngnMapLocationInfo\n"
    "  --root TEXT       engine root folder of SetEngnMapLocationInfo\n"
    "  --capacity N      capacity of the output buffer in characters (default 260)\n"
    "  --status N        initial status value (default 0xFFFFFFFF, to show when it is untouched)\n"
    "  --null-status     pass a null status pointer\n"
    "  --null-entries    pass a null update-ID array\n"
    "\n"
    "A folder given as the word null is passed as a null pointer.\n";

// Converts in two passes: with length -1 the first call returns the size including the terminator,
// so "ab" gives n = 3 and a string of 2. The second call writes its terminator over the string's
// own. A failed conversion gives an empty string, a null pointer the text "(null)".
std::string Utf8(const wchar_t* w) {
  if (!w) return "(null)";
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// Works as Utf8 does, but into the system's ANSI code page. A character that page lacks is
// replaced, so the narrow form of a path can differ from the wide one.
std::string Ansi(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// Base 0 lets the prefix choose the base: "0x10" gives 16, "010" gives 8 and "10" gives 10.
unsigned long ParseNumber(const wchar_t* text) {
  return std::wcstoul(text, nullptr, 0);
}

// One optional folder argument, in both forms the exports take.
struct Arg {
  // Separates an option left out from one given as the word null; W() and A() return a null
  // pointer for both.
  bool given = false;
  bool null = false;
  std::wstring wide;
  std::string narrow;
  // Fills both forms at once, so that either kind of export can be called later. When an option is
  // repeated, the last value wins.
  void Set(const wchar_t* v) {
    given = true;
    null = std::wcscmp(v, L"null") == 0;
    wide = v;
    narrow = Ansi(v);
  }
  // The pointer belongs to this Arg and holds until the next Set. An empty argument is passed as a
  // pointer to an empty string, not as null.
  const wchar_t* W() const { return (!given || null) ? nullptr : wide.c_str(); }
  const char* A() const { return (!given || null) ? nullptr : narrow.c_str(); }
};

// The engine map of a product folder, as the core reads it.
void PrintEngineMap(const std::wstring& productFolder) {
  std::wstring path = productFolder;
  // "C:\p" and "C:\p\" both lead to "C:\p\engnmap.dat"; an empty folder leaves the name relative
  // to the current directory.
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  path += L"engnmap.dat";
  // Binary mode keeps the C runtime from translating line ends inside the map's bytes.
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) {
    std::printf("%s: absent\n", Utf8(path.c_str()).c_str());
    return;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  std::printf("%s:\n%s", Utf8(path.c_str()).c_str(),
              vorq::pack::DescribeEngineMap(bytes.data(), bytes.size()).c_str());
}

// The release this host belongs to, and the file version that the DLL's
// VERSIONINFO gives: the two come from the same number in one release.
int PrintVersion(const std::wstring& dllPath) {
  std::printf("vorqhost %s\n", VORQUPDT_VERSION_TEXT);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(dllPath.c_str(), &ignored);
  std::vector<uint8_t> info(size);
  // Will point into info, so info must outlive every use of it and nothing is freed separately.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedLength = 0;
  // The order matters: a size of 0 leaves info empty, the query needs a filled block, and the
  // length check guards the fields read below.
  if (size == 0 || !GetFileVersionInfoW(dllPath.c_str(), 0, size, info.data()) ||
      !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength) ||
      fixedLength < sizeof(VS_FIXEDFILEINFO)) {
    std::printf("vorqupdt.dll: no version information in %s\n", Utf8(dllPath.c_str()).c_str());
    return 1;
  }
  // Each DWORD packs two 16-bit parts, high word first: 0x00010002 and 0x00030004 print as
  // 1.2.3.4.
  std::printf("vorqupdt.dll %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
              LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
              LOWORD(fixed->dwFileVersionLS));
  return 0;
}

// Tries ordinals 1 to 14 one by one, then finds each name's ordinal by comparing its address with
// theirs. Ordinal 0 in the output means that the name is not exported or matches none of the 14.
int PrintOrdinals(HMODULE dll) {
  for (int ord = 1; ord <= 14; ++ord) {
    FARPROC p = GetProcAddress(dll, MAKEINTRESOURCEA(ord));
    std::printf("ordinal %2d: %s\n", ord, p ? "present" : "(none)");
  }
  const char* names[] = {"IncUpdtMergeInxForInternet",      "IncUpdtMergeInxForPath",
                         "IncUpdtMergeInxForInternetA",     "IncUpdtMergeInxForPathA",
                         "IncUpdtMergeInxForUpdateIdList",  "IncUpdtMergeInxForUpdateIdListA",
                         "IncUpdtMergeInxFinalize",         "SetEngnMapLocationInfo",
                         "GetEngnMapCurrentEngineLocation", "IncUpdtMergeInxFinalizeA"};
  for (const char* name : names) {
    FARPROC byName = GetProcAddress(dll, name);
    int found = 0;
    // Testing byName keeps a missing name from matching an unused ordinal, as both lookups give
    // null. If two ordinals share an address, the higher one is printed.
    for (int ord = 1; ord <= 14 && byName; ++ord)
      if (GetProcAddress(dll, MAKEINTRESOURCEA(ord)) == byName) found = ord;
    std::printf("%-32s ordinal %d\n", name, found);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring dllPath;
  std::wstring exportName;
  Arg product, download, update, folder2, folder3, location, root;
  std::vector<UpdateIdEntry> entries;
  long internetFlag = 1;
  long capacity = 260;
  unsigned initialStatus = 0xFFFFFFFFu;
  bool nullStatus = false, nullEntries = false, ordinals = false, version = false;

  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    // Takes the argument after the option and moves i past it, so the loop does not read the value
    // as an option. A missing value ends the process with code 2.
    auto value = [&]() -> const wchar_t* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vorqhost: %s needs a value\n", Utf8(a.c_str()).c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == L"--dll")
      dllPath = value();
    else if (a == L"--product")
      product.Set(value());
    else if (a == L"--download")
      download.Set(value());
    else if (a == L"--update")
      update.Set(value());
    else if (a == L"--folder2")
      folder2.Set(value());
    else if (a == L"--folder3")
      folder3.Set(value());
    else if (a == L"--location")
      location.Set(value());
    else if (a == L"--root")
      root.Set(value());
    else if (a == L"--internet")
      internetFlag = static_cast<long>(ParseNumber(value()));
    else if (a == L"--capacity")
      capacity = static_cast<long>(ParseNumber(value()));
    else if (a == L"--status")
      initialStatus = static_cast<unsigned>(ParseNumber(value()));
    else if (a == L"--null-status")
      nullStatus = true;
    else if (a == L"--null-entries")
      nullEntries = true;
    else if (a == L"--ordinals")
      ordinals = true;
    else if (a == L"--version")
      version = true;
    else if (a == L"--ids") {
      std::wstring list = value();
      size_t pos = 0;
      // After a trailing comma pos equals the size; that last turn finds an empty item and no
      // comma, and ends the loop.
      while (pos <= list.size()) {
        size_t comma = list.find(L',', pos);
        std::wstring item =
            list.substr(pos, comma == std::wstring::npos ? std::wstring::npos : comma - pos);
        // Empty items are skipped: "5,,0x10" adds 5 and 16. A second --ids adds to the same list.
        if (!item.empty()) {
          UpdateIdEntry e{};
          e.updateId = static_cast<uint32_t>(ParseNumber(item.c_str()));
          entries.push_back(e);
        }
        if (comma == std::wstring::npos) break;
        pos = comma + 1;
      }
    } else if (a == L"--help" || a == L"-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!a.empty() && a[0] != L'-' && exportName.empty())
      exportName = a;
    else {
      // A second export name also ends up here, since exportName is already set.
      std::fprintf(stderr, "vorqhost: unknown argument %s\n%s", Utf8(a.c_str()).c_str(), kUsage);
      return 2;
    }
  }

  if (dllPath.empty()) {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self, n);
    // Keeps the last backslash, so the default is the DLL beside this program: "C:\t\vorqhost.exe"
    // leaves "C:\t\".
    folder.erase(folder.find_last_of(L'\\') + 1);
    dllPath = folder + L"vorqupdt.dll";
  }
  // Comes before LoadLibraryW because it only reads the file's resources, and so also works for a
  // DLL that cannot be loaded.
  if (version) return PrintVersion(dllPath);
  HMODULE dll = LoadLibraryW(dllPath.c_str());
  if (!dll) {
    std::fprintf(stderr, "vorqhost: cannot load %s (error %lu)\n", Utf8(dllPath.c_str()).c_str(),
                 GetLastError());
    return 3;
  }
  if (ordinals) return PrintOrdinals(dll);
  if (exportName.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // GetProcAddress takes narrow names only.
  std::string name = Utf8(exportName.c_str());
  FARPROC proc = GetProcAddress(dll, name.c_str());
  if (!proc) {
    std::fprintf(stderr, "vorqhost: %s is not exported\n", name.c_str());
    return 2;
  }

  unsigned statusValue = initialStatus;
  unsigned* status = nullStatus ? nullptr : &statusValue;
  const UpdateIdEntry* ids = nullEntries ? nullptr : entries.data();
  // One character more than the export is told of, all zero, so the text stays terminated even if
  // the export fills the whole capacity. A capacity of 0 or less still gets one element, while the
  // export receives the number as given.
  std::vector<wchar_t> out(capacity > 0 ? static_cast<size_t>(capacity) + 1 : 1, L'\0');
  int result = 0;
  bool printsBuffer = false;
  // The engine map exports and the finalisation are easier to follow with
  // the map beside their result.
  bool printsMap = name == "SetEngnMapLocationInfo" || name == "GetEngnMapCurrentEngineLocation" ||
                   name == "IncUpdtMergeInxFinalize" || name == "IncUpdtMergeInxFinalizeA";

  if (name == "IncUpdtMergeInxForInternet" || name == "IncUpdtMergeInxForPath") {
    result = reinterpret_cast<IncUpdtMergeInxForInternetFn>(proc)(product.W(), download.W(),
                                                                  update.W(), status);
  } else if (name == "IncUpdtMergeInxForInternetA" || name == "IncUpdtMergeInxForPathA") {
    result = reinterpret_cast<IncUpdtMergeInxForInternetAFn>(proc)(product.A(), download.A(),
                                                                   update.A(), status);
  } else if (name == "IncUpdtMergeInxForUpdateIdList") {
    // data() of an empty vector need not be null, so an empty list is made a plain null pointer
    // with count 0. With --null-entries the count still follows --ids, which allows a null array
    // with a nonzero count.
    if (!nullEntries && entries.empty()) ids = nullptr;
    result = reinterpret_cast<IncUpdtMergeInxForUpdateIdListFn>(proc)(
        ids, static_cast<uint32_t>(entries.size()), 0, static_cast<int32_t>(internetFlag),
        product.W(), download.W(), update.W(), status);
  } else if (name == "IncUpdtMergeInxForUpdateIdListA") {
    if (!nullEntries && entries.empty()) ids = nullptr;
    result = reinterpret_cast<IncUpdtMergeInxForUpdateIdListAFn>(proc)(
        ids, static_cast<uint32_t>(entries.size()), 0, static_cast<int32_t>(internetFlag),
        product.A(), download.A(), update.A(), status);
  } else if (name == "IncUpdtMergeInxFinalize") {
    result = reinterpret_cast<IncUpdtMergeInxFinalizeFn>(proc)(product.W(), folder2.W(),
                                                               folder3.W(), 0, 0, status);
  } else if (name == "IncUpdtMergeInxFinalizeA") {
    result = reinterpret_cast<IncUpdtMergeInxFinalizeAFn>(proc)(product.A(), folder2.A(),
                                                                folder3.A(), 0, 0, status);
  } else if (name == "SetEngnMapLocationInfo") {
    result = reinterpret_cast<SetEngnMapLocationInfoFn>(proc)(product.W(), 0, location.W(),
                                                              root.W(), status);
  } else if (name == "GetEngnMapCurrentEngineLocation") {
    result = reinterpret_cast<GetEngnMapCurrentEngineLocationFn>(proc)(
        product.W(), 0, out.data(), static_cast<int32_t>(capacity), status);
    printsBuffer = true;
  } else {
    // Reached by a name the DLL does export but whose signature is not known here, so it is not
    // called.
    std::fprintf(stderr, "vorqhost: %s is not one of the ten exports\n", name.c_str());
    return 2;
  }

  std::printf("%s -> result %d\n", name.c_str(), result);
  // "Untouched" is claimed only for the default start value. With --status 5, a 5 left unchanged
  // is printed as status 5 with its meaning.
  if (!status) {
    std::printf("status: (null pointer)\n");
  } else if (statusValue == initialStatus && initialStatus == 0xFFFFFFFFu) {
    std::printf("status: untouched\n");
  } else {
    std::printf("status: %u (%s)\n", statusValue, vorq::StatusMeaning(statusValue));
  }
  if (printsBuffer) {
    if (result)
      std::printf("engine folder: %s\n", Utf8(out.data()).c_str());
    else
      std::printf("engine folder: (none; capacity %ld)\n", capacity);
  }
  // Runs after the call, so it shows the map as the export left it; W() is null when --product was
  // left out or given as null.
  if (printsMap && product.W()) PrintEngineMap(product.wide);
  FreeLibrary(dll);
  return result ? 0 : 1;
}
