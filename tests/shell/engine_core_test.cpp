/*
 * Runs the engine wrapper against fake libraries that InstallFake puts into temporary folders.
 * EngineCoreOpen loads the library and initialises it, EngineCorePack and EngineCoreUnpack then
 * hand out its functions, and EngineCoreClose ends the session, after which those pointers must
 * not be used. The fake notes its calls in kalmun.calls and takes failures to simulate from
 * kalmun.txt, so order and error paths can both be checked.
 */
#include "component/engine_core.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/machine_state.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::Bytes;
using test::TempDir;

std::string Text(const std::wstring& path) {
  Bytes b = test::ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

TEST(EngineCore, OpenPackUnpackClose) {
  TempDir engine, work;
  test::InstallFake(L"kalmun", engine.path());
  void* library = nullptr;
  ASSERT_TRUE(EngineCoreOpen(engine.c_str(), &library));
  ASSERT_NE(library, nullptr);
  ASSERT_NE(EngineCorePack(), nullptr);
  ASSERT_NE(EngineCoreUnpack(), nullptr);
  Bytes plain = {'e', 'n', 'g', 0, 0xFF, 1};
  test::WriteFileBytes(work / L"a.dat", plain);
  std::string in = test::Narrow(work / L"a.dat"), packed = in + ".pck", back = in + ".upck";
  EXPECT_EQ(EngineCorePack()(in.c_str(), packed.c_str(), "a.dat"), 0);
  EXPECT_EQ(EngineCoreUnpack()(packed.c_str(), back.c_str(), "a.dat"), 0);
  EXPECT_EQ(test::ReadFileBytes(test::Wide(back)), plain);
  EXPECT_NE(test::ReadFileBytes(test::Wide(packed)), plain);
  EXPECT_NE(EngineCoreUnpack()(in.c_str(), back.c_str(), "a.dat"), 0);  // not packed
  EngineCoreClose(library);
  // The refused unpack was still passed on to the library, so the record shows two unpack lines
  // before the single uninit.
  EXPECT_EQ(
      Text(engine / L"kalmun.calls"),
      "init " + test::Narrow(engine.path()) + "\npack a.dat\nunpack a.dat\nunpack a.dat\nuninit\n");
  // Windows does not delete a DLL that is still mapped into a process, so a successful delete
  // proves that no load reference was left.
  EXPECT_TRUE(DeleteFileW((engine / L"kalmun.dll").c_str()));  // unloaded
}

// What the engine library imports comes from its own folder or the system
// folder alone: a dependency that lies only on the PATH or in the current
// folder is not taken, where the altered search order takes it.
TEST(EngineCore, ImportsComeFromTheLibrarysOwnFolder) {
  TempDir engine, elsewhere;
  const std::wstring library = test::InstallFake(L"kalmun_dep", engine.path());
  test::InstallFake(L"kalmundep", elsewhere.path());
  wchar_t oldPath[32768], oldCurrent[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableW(L"PATH", oldPath, 32768), 0u);
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, oldCurrent), 0u);
  SetEnvironmentVariableW(L"PATH", (elsewhere.path() + L";" + oldPath).c_str());
  SetCurrentDirectoryW(elsewhere.c_str());
  void* opened = nullptr;
  const bool openedFromElsewhere = EngineCoreOpen(engine.c_str(), &opened);
  if (openedFromElsewhere) EngineCoreClose(opened);
  // This is the counter-check: the same library loads with the altered search order, so the
  // refusal above is due to the search rule and not to a dependency that could not be found at
  // all.
  HMODULE altered = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (altered) FreeLibrary(altered);
  // PATH and the current folder belong to the whole process, so they are restored before any
  // expectation is evaluated.
  SetEnvironmentVariableW(L"PATH", oldPath);
  SetCurrentDirectoryW(oldCurrent);
  EXPECT_FALSE(openedFromElsewhere);
  EXPECT_NE(altered, nullptr);

  // Beside the library, the dependency is found.
  test::InstallFake(L"kalmundep", engine.path());
  DeleteFileW((engine / L"kalmun.calls").c_str());
  ASSERT_TRUE(EngineCoreOpen(engine.c_str(), &opened));
  EngineCoreClose(opened);
  EXPECT_EQ(Text(engine / L"kalmun.calls"),
            "init " + test::Narrow(engine.path()) + "\ndependency 7\nuninit\n");
}

TEST(EngineCore, FailuresOfTheLibrary) {
  TempDir none, engine, partial, work;
  // Starts as a non-null value so that the check below shows the failed open clearing it.
  void* library = &library;
  EXPECT_FALSE(EngineCoreOpen(none.c_str(), &library));
  EXPECT_EQ(library, nullptr);
  test::InstallFake(L"kalmun_partial", partial.path());
  EXPECT_FALSE(EngineCoreOpen(partial.c_str(), &library));  // CoreGet is missing
  // No record means that initialisation was not even attempted with an incomplete set of exports.
  EXPECT_FALSE(test::Exists(partial / L"kalmun.calls"));
  EXPECT_TRUE(DeleteFileW((partial / L"kalmun.dll").c_str()));

  test::InstallFake(L"kalmun", engine.path());
  test::WriteFileText(engine / L"kalmun.txt", "fail=init\n");
  EXPECT_FALSE(EngineCoreOpen(engine.c_str(), &library));
  // The library is gone: nothing may point into it.
  EXPECT_EQ(EngineCorePack(), nullptr);
  EXPECT_EQ(EngineCoreUnpack(), nullptr);
  EXPECT_TRUE(DeleteFileW((engine / L"kalmun.dll").c_str()));

  test::InstallFake(L"kalmun", engine.path());
  test::WriteFileBytes(work / L"a.dat", Bytes{1, 2, 3});
  std::string in = test::Narrow(work / L"a.dat"), out = in + ".pck";
  for (const char* what : {"pack", "unpack"}) {
    test::WriteFileText(engine / L"kalmun.txt", std::string("fail=") + what + "\n");
    ASSERT_TRUE(EngineCoreOpen(engine.c_str(), &library));
    // Fetched again after each open, since the close at the end of the previous round made the old
    // pointers invalid.
    EngineFileFunction fn = std::string(what) == "pack" ? EngineCorePack() : EngineCoreUnpack();
    EXPECT_NE(fn(in.c_str(), out.c_str(), "a.dat"), 0) << what;
    EngineCoreClose(library);
  }
  EXPECT_FALSE(EngineCoreOpen(nullptr, &library));
}

}  // namespace
}  // namespace vorq
