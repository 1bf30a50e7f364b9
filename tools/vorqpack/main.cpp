// vorqpack: the publisher's command. It writes the files that vorqupdt.dll
// only reads, and lays out sample installations.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "commands.h"

namespace vorq::pack {
namespace {

struct Entry {
  const char* usage;
  CommandFn fn;
};

// The map is built on the first call, so a registration that runs during static initialization
// finds it ready.
std::map<std::string, Entry>& Registry() {
  static std::map<std::string, Entry> commands;
  return commands;
}

// Serves only the command lookup and its error message; the command itself receives its arguments
// as wide text.
std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s.push_back(c < 128 ? static_cast<char>(c) : '?');
  return s;
}

}  // namespace

CommandRegistration::CommandRegistration(const char* name, const char* usage, CommandFn fn) {
  // A second registration under the same name replaces the first.
  Registry()[name] = Entry{usage, fn};
}

}  // namespace vorq::pack

namespace {

int Run(int argc, wchar_t** argv) {
  using namespace vorq::pack;
  if (argc < 2 || std::wcscmp(argv[1], L"--help") == 0) {
    std::printf("usage: vorqpack COMMAND [arguments]\n\ncommands:\n");
    for (const auto& [name, e] : Registry()) std::printf("  %-12s %s\n", name.c_str(), e.usage);
    // Exit code 2 marks a wrong call and 1 a command that threw; otherwise the command's own
    // result is returned.
    return argc < 2 ? 2 : 0;
  }
  auto it = Registry().find(Narrow(argv[1]));
  if (it == Registry().end()) {
    std::fprintf(stderr, "vorqpack: unknown command %s\n", Narrow(argv[1]).c_str());
    return 2;
  }
  Args args(argv + 2, argv + argc);
  try {
    return it->second.fn(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorqpack: %s\n", e.what());
    return 1;
  }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return Run(argc, argv);
}
#else
// The arguments in the locale's multibyte text, as wide strings.
int main(int argc, char** argv) {
  // Without this call mbstowcs would work in the plain "C" locale.
  std::setlocale(LC_ALL, "");
  std::vector<std::wstring> wide;
  for (int i = 0; i < argc; ++i) {
    // A text never has more wide characters than bytes, so this size also leaves room for the
    // terminator, which the resize below cuts off again.
    std::wstring w(std::strlen(argv[i]) + 1, L'\0');
    size_t n = std::mbstowcs(w.data(), argv[i], w.size());
    if (n == static_cast<size_t>(-1)) {
      std::fprintf(stderr, "vorqpack: argument %d is not text of this locale\n", i);
      return 2;
    }
    w.resize(n);
    wide.push_back(std::move(w));
  }
  // Collected only when the list is complete, because growing it could move the strings and leave
  // these pointers dangling.
  std::vector<wchar_t*> pointers;
  for (std::wstring& w : wide) pointers.push_back(w.data());
  return Run(argc, pointers.data());
}
#endif
