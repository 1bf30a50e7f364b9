// The fault walk: every file operation of a whole signature merge and of a
// component update with a package and an engine switch is made to fail, and
// the process is made to end at it, one at a time, with the test build of
// the library (bin/faults). Each faulted run must end with a status or the
// crash, leave the product folder as it was, leave no final name holding an
// unfinished file and no handle open; an unfaulted second run must then give
// the uninterrupted run's bytes.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "component_list_pack.h"
#include "gn_case.h"
#include "package_pack.h"
#include "support/folder_tree.h"
#include "support/machine_state.h"
#include "support/test_support.h"
#include "update_index_pack.h"
#include "vorqupdt.h"

namespace vorq::test {
namespace {

constexpr DWORD kCrashExitCode = 0xC0DE;
constexpr uint32_t kFail = 1, kCrash = 2;

std::wstring W(const std::string& s) {
  return std::wstring(s.begin(), s.end());
}

// One road of the walk: how its folders are laid and how it is called, in
// this process and through vorqhost.
struct Road {
  const char* name;
  std::function<void(const std::wstring& root)> lay;
  std::function<int(LoadedDll&, const std::wstring& root, unsigned*)> call;
  std::function<std::wstring(const std::wstring& root)> hostArguments;
  // The product's settings as the first run found them. A failed component
  // update records in them (DIFF_AVL 0) that the next one must come whole;
  // the second run is the same call, so it is given the same settings.
  std::function<void(const std::wstring& root)> settings = [](const std::wstring&) {};
  // Whole files that a final name may hold on the way, from the laid case.
  std::function<std::vector<Tree>(const Tree& before)> onTheWay = [](const Tree&) {
    return std::vector<Tree>{};
  };
};

using ArmFn = void (*)(uint32_t, uint32_t);
using OperationsFn = uint32_t (*)();

class FaultWalk : public ::testing::Test {
 protected:
  LoadedDll dll{ProgramFolder() + L"\\faults\\vorqupdt.dll"};
  ArmFn arm = dll.Get<ArmFn>("VorqFaultArm");
  OperationsFn operations = dll.Get<OperationsFn>("VorqFaultOperations");
  TempDir scanner;
  ScannerRegistration registration{scanner.path() + L"\\"};

  void SetUp() override {
    ASSERT_TRUE(dll.loaded());
    ASSERT_NE(arm, nullptr);
    ASSERT_NE(operations, nullptr);
  }

  // The call in a vorqhost process of its own that ends at the `at`th file
  // operation; returns its exit code.
  DWORD CrashedHost(const Road& road, const std::wstring& root, uint32_t at) {
    std::wstring command = L"\"" + ProgramFolder() + L"\\vorqhost.exe\" --dll \"" +
                           ProgramFolder() + L"\\faults\\vorqupdt.dll\" " +
                           road.hostArguments(root);
    SetEnvironmentVariableW(L"VORQ_FAULT_AT", std::to_wstring(at).c_str());
    SetEnvironmentVariableW(L"VORQ_FAULT_MODE", L"crash");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    (void)inherit;
    SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &si, &pi);
    SetEnvironmentVariableW(L"VORQ_FAULT_AT", nullptr);
    SetEnvironmentVariableW(L"VORQ_FAULT_MODE", nullptr);
    CloseHandle(nul);
    if (!started) return 0xFFFFFFFF;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
  }

  void Fresh(const Road& road, const std::wstring& root) {
    RemoveTree(root);
    CreateDirectoryW(root.c_str(), nullptr);
    road.lay(root);
  }

  // Walks every operation of the road in both modes; returns the number of
  // operations of an uninterrupted run.
  uint32_t WalkRoad(const Road& road) {
    TempDir work;
    const std::wstring root = work / L"case";
    Fresh(road, root);
    const Tree before = Snapshot(root);
    arm(0, 0);
    unsigned status = 0xDEADBEEF;
    EXPECT_EQ(road.call(dll, root, &status), 1) << road.name;
    EXPECT_EQ(status, 0u) << road.name;
    const uint32_t total = operations();
    const Tree done = Snapshot(root);
    const std::vector<Tree> way = road.onTheWay(before);
    EXPECT_GT(total, 0u);
    uint32_t failedRuns = 0, crashedRuns = 0, rerunFailures = 0, inputsLeft = 0;
    // VORQ_FAULT_WALK_AT=N walks that one operation alone, to look at it.
    // VORQ_FAULT_WALK_STRIDE=1 walks every operation (by hand, about ten
    // minutes under Wine); the test run takes every CTest-given stride'th.
    uint32_t only = 0, stride = 1;
    if (const char* v = std::getenv("VORQ_FAULT_WALK_AT"))
      only = static_cast<uint32_t>(std::atoi(v));
    if (const char* v = std::getenv("VORQ_FAULT_WALK_STRIDE"))
      stride = static_cast<uint32_t>(std::atoi(v));
    else if (const char* c = std::getenv("VORQ_FAULT_WALK_CI_STRIDE"))
      stride = static_cast<uint32_t>(std::atoi(c));
    if (stride == 0) stride = 1;
    for (uint32_t at = only ? only : 1; at <= (only ? only : total); at += stride) {
      for (uint32_t mode : {kFail, kCrash}) {
        const std::string what = std::string(road.name) + (mode == kFail ? " fail " : " crash ") +
                                 std::to_string(at) + "/" + std::to_string(total);
        Fresh(road, root);
        int result = 0;
        status = 0xDEADBEEF;
        if (mode == kFail) {
          DWORD handles = 0, after = 0;
          GetProcessHandleCount(GetCurrentProcess(), &handles);
          arm(at, kFail);
          result = road.call(dll, root, &status);
          arm(0, 0);
          GetProcessHandleCount(GetCurrentProcess(), &after);
          EXPECT_LE(after, handles) << what << ": a handle was left open";
          if (result == 1) {
            EXPECT_EQ(status, 0u) << what;
          } else {
            EXPECT_NE(status, 0u) << what << ": failed without a status";
            ++failedRuns;
          }
        } else {
          DWORD code = CrashedHost(road, root, at);
          EXPECT_EQ(code, kCrashExitCode) << what << ": the process did not reach the operation";
          if (code == kCrashExitCode) ++crashedRuns;
        }
        const Tree now = Snapshot(root);
        if (only) {
          std::printf("%s: result %d status %u\n", what.c_str(), result, status);
          for (const auto& [name, bytes] : now)
            if (!before.count(name) || before.at(name) != bytes)
              std::printf("  changed %s\n", Narrow(name).c_str());
          for (const auto& [name, bytes] : before)
            if (!now.count(name)) std::printf("  gone %s\n", Narrow(name).c_str());
        }
        EXPECT_EQ(Unfinished(now, before, done, way), std::vector<std::wstring>{}) << what;
        // A call that did not finish leaves the installation as it was.
        if (result != 1)
          EXPECT_TRUE(Under(now, L"product") == Under(before, L"product"))
              << what << ": the product folder changed";

        // The same call again, unfaulted.
        road.settings(root);
        status = 0xDEADBEEF;
        int again = road.call(dll, root, &status);
        const Tree rerun = Snapshot(root);
        if (again == 1 && rerun == done) {
          EXPECT_EQ(status, 0u) << what;
        } else if (again == 1) {
          // A run that ended while it deleted its consumed inputs, or whose
          // clean-up of a working file failed, has done its work: the second
          // run finds nothing to do, and what was not deleted stays: inputs as
          // they were laid, working files under their temporary names.
          ++inputsLeft;
          EXPECT_EQ(status, 0u) << what;
          EXPECT_EQ(MissingResults(rerun, before, done), std::vector<std::wstring>{}) << what;
          for (const auto& [name, bytes] : rerun) {
            auto d = done.find(name), b = before.find(name);
            EXPECT_TRUE((d != done.end() && d->second == bytes) ||
                        (b != before.end() && b->second == bytes) || TemporaryName(name))
                << what << " " << Narrow(name);
          }
        } else {
          // Only a run that ended while it deleted its consumed inputs may
          // leave a second run nothing to merge: then every file the
          // uninterrupted run makes is already there, finished.
          ++rerunFailures;
          EXPECT_NE(status, 0u) << what << "\n"
                                << ReadFileText(root + L"\\product\\logs\\bkupcft.log");
          EXPECT_EQ(MissingResults(rerun, before, done), std::vector<std::wstring>{}) << what;
          EXPECT_EQ(Unfinished(rerun, before, done, way), std::vector<std::wstring>{}) << what;
        }
      }
    }
    std::printf(
        "fault walk %s: %u operations; %u faulted runs failed with a status, the others "
        "succeeded; %u crashed runs; second runs: %u failed with a status as their inputs "
        "were consumed, %u found the work done with inputs left, the rest gave the "
        "uninterrupted bytes\n",
        road.name, total, failedRuns, crashedRuns, rerunFailures, inputsLeft);
    return total;
  }
};

// The whole signature merge of the sample: Gn, Apex and Apexcfc with their
// exclusions, the three SML indexes with theirs, the component check.
TEST_F(FaultWalk, SignatureMerge) {
  pack::SampleCase sample = pack::BuildGnSample(300);
  Road road{"signature merge",
            [&](const std::wstring& root) {
              for (const char* folder : {"product", "product\\logs", "download", "update"})
                CreateDirectoryW((root + L"\\" + W(folder)).c_str(), nullptr);
              for (const pack::SampleFile& f : sample.files)
                if (!f.name.empty() && f.folder != "expected")
                  WriteFileBytes(root + L"\\" + W(f.folder + "\\" + f.name), f.bytes);
            },
            [](LoadedDll& dll, const std::wstring& root, unsigned* status) {
              return dll.Get<IncUpdtMergeInxForInternetFn>("IncUpdtMergeInxForInternet")(
                  (root + L"\\product").c_str(), (root + L"\\download").c_str(),
                  (root + L"\\update").c_str(), status);
            },
            [](const std::wstring& root) {
              return L"IncUpdtMergeInxForInternet --product \"" + root +
                     L"\\product\" --download \"" + root + L"\\download\" --update \"" + root +
                     L"\\update\"";
            }};
  EXPECT_GT(WalkRoad(road), 50u);
}

Bytes Data(const std::wstring& folder, const wchar_t* name) {
  Bytes b = ReadFileBytes(ProgramFolder() + L"\\testdata\\" + folder + L"\\" + name);
  EXPECT_FALSE(b.empty()) << Narrow(name);
  return b;
}

// An engine component with a package: the current engine is copied into the
// next engine folder, the files of the update move there, the package
// rebuilds a packed file with the current and the new engine's libraries,
// the list is verified and the switched engine map is staged. The engines
// live under an engine root beside the product; the current one under the
// product.
TEST_F(FaultWalk, EngineUpdateWithAPackage) {
  const Bytes list = Data(L"component", L"engine.lst"),
              signature = Data(L"component", L"engine.sig"), core = Data(L"component", L"core.bin"),
              data = Data(L"component", L"data.txt");
  const Bytes oldTable = Data(L"bsdiff\\edited", L"old.bin"),
              newTable = Data(L"bsdiff\\edited", L"new.bin"),
              tablePatch = Data(L"bsdiff\\edited", L"patch.bin");
  pack::ComponentSectionSpec plan;
  plan.componentVersion = 5;
  plan.signature = signature;
  plan.descriptorParts = {4};
  plan.patchBases = {0, 2, 3};
  pack::UpdateIndexSpec frame;
  frame.entryCount = 1;
  const Bytes index = pack::BuildComponentIndex(frame, plan);
  pack::PackageSpec package;
  package.entries = {pack::PackageEntryFor("core.bin", 0, {1}, {2}, {0xEE}),
                     pack::PackageEntryFor("table.bin", 0, oldTable, newTable, tablePatch, 1)};
  const Bytes packageBytes = pack::BuildPackage(package);
  auto set = dll.Get<SetEngnMapLocationInfoFn>("SetEngnMapLocationInfo");
  // Patches are on, and the last component update succeeded.
  auto settings = [](const std::wstring& root) {
    const std::string file = Narrow(root + L"\\product\\section.ini");
    WritePrivateProfileStringA("UPDATE", "DIFF_FTR", "1", file.c_str());
    WritePrivateProfileStringA("UPDATE", "DIFF_AVL", "1", file.c_str());
  };
  Road road{
      "engine update",
      [&](const std::wstring& root) {
        const std::wstring product = root + L"\\product", update = root + L"\\update";
        for (const wchar_t* folder : {L"product", L"product\\logs", L"download", L"update",
                                      L"engines", L"product\\engine", L"product\\engine\\engine1"})
          CreateDirectoryW((root + L"\\" + folder).c_str(), nullptr);
        unsigned status = 0;
        ASSERT_EQ(set(product.c_str(), 0, nullptr, (root + L"\\engines").c_str(), &status), 1);
        const std::wstring current = product + L"\\engine\\engine1";
        InstallFake(L"kalmun", current);
        WriteFileBytes(Join(current, L"table.bin"), FakeEnginePacked(oldTable));
        WriteFileText(Join(current, L"core.bin"), "old engine");
        WriteFileText(Join(current, L"gone.dat"), "old");
        settings(root);
        WriteFileBytes(root + L"\\download\\00000004_index.dat", index);
        WriteFileBytes(Join(update, L"00000004_compns.lst"), list);
        WriteFileBytes(Join(update, L"core.bin"), core);
        WriteFileBytes(Join(update, L"data.txt"), data);
        WriteFileText(Join(update, L"gone.dat"), "removed by the list");
        WriteFileBytes(Join(update, W(pack::PackageFileName(4, 5, 0))), packageBytes);
      },
      [](LoadedDll& dll, const std::wstring& root, unsigned* status) {
        UpdateIdEntry ids[1] = {};
        ids[0].updateId = 4;
        return dll.Get<IncUpdtMergeInxForUpdateIdListFn>("IncUpdtMergeInxForUpdateIdList")(
            ids, 1, 0, 1, (root + L"\\product").c_str(), (root + L"\\download").c_str(),
            (root + L"\\update").c_str(), status);
      },
      [](const std::wstring& root) {
        return L"IncUpdtMergeInxForUpdateIdList --ids 4 --internet 1 --product \"" + root +
               L"\\product\" --download \"" + root + L"\\download\" --update \"" + root +
               L"\\update\"";
      },
      settings,
      // The current engine's files, copied into the next engine folder
      // before the update's own replace them.
      [&](const Tree& before) {
        // And the packed file's plain form, the merge's result before the
        // new engine packs it.
        Tree plain{{L"engines\\engine\\engine2\\table.bin", newTable}}, copies;
        const std::wstring current = L"product\\engine\\engine1\\";
        for (const auto& [name, bytes] : before)
          if (name.starts_with(current))
            copies[L"engines\\engine\\engine2\\" + name.substr(current.size())] = bytes;
        return std::vector<Tree>{copies, plain};
      }};
  EXPECT_GT(WalkRoad(road), 30u);
}

}  // namespace
}  // namespace vorq::test
