/*
 * Checks text conversion and small OS wrappers at their limits. A conversion that does not fit has
 * to return false rather than deliver a shortened result. The wrapper test follows a library
 * handle from load to free, compares two timer stamps, and passes null and undersized arguments.
 */
#include "common/text_convert.h"

#include <gtest/gtest.h>

#include <string>

#include "common/os_util.h"
#include "common/text.h"

namespace vorq {
namespace {

TEST(TextConvert, FailsRatherThanTruncates) {
  // The capacity has to cover the terminator too: 259 characters pass, while 260 leave no room for
  // it and fail.
  std::string t300(300, 'a'), t259(259, 'b'), t260(260, 'c');
  wchar_t wide[kPathCapacity];
  std::wstring marker = L"untouched";
  struct Case {
    const std::string* text;
    bool ok;
  } cases[] = {{&t300, false}, {&t260, false}, {&t259, true}};
  for (const Case& c : cases) {
    // Refilled for each case, so that the marker check after a failure does not depend on what an
    // earlier case wrote.
    StrCopy(wide, kPathCapacity, marker.c_str());
    EXPECT_EQ(AnsiToWide(c.text->c_str(), wide, kPathCapacity), c.ok) << c.text->size();
    EXPECT_EQ(Utf8ToWide(c.text->c_str(), wide, kPathCapacity), c.ok) << c.text->size();
    if (!c.ok)
      EXPECT_EQ(std::wstring(wide), marker);
    else
      EXPECT_EQ(std::wstring(wide).size(), c.text->size());
  }
  EXPECT_FALSE(AnsiToWide(nullptr, wide, kPathCapacity));
  EXPECT_FALSE(AnsiToWide("a", nullptr, kPathCapacity));

  char narrow[4] = "xyz";
  EXPECT_FALSE(WideToAnsi(L"abcd", narrow, 4));
  EXPECT_STREQ(narrow, "xyz");
  EXPECT_TRUE(WideToAnsi(L"abc", narrow, 4));
  EXPECT_STREQ(narrow, "abc");
}

TEST(TextConvert, Utf8RoundTripsWhatAnsiCannot) {
  const wchar_t text[] = L"C:\\Engine\\\x00E9t\x00E9\\\x4E2D";
  char utf8[64];
  // The first ten characters take one byte each, then come 2 + 1 + 2 + 1 + 3 bytes: 19 before the
  // terminator.
  ASSERT_TRUE(WideToUtf8(text, utf8, sizeof utf8));
  EXPECT_STREQ(utf8, "C:\\Engine\\\xC3\xA9t\xC3\xA9\\\xE4\xB8\xAD");
  // Needs 19 bytes with its terminator: 18 do not do.
  char small[18];
  EXPECT_FALSE(WideToUtf8(text, small, sizeof small));
  wchar_t back[64];
  ASSERT_TRUE(Utf8ToWide(utf8, back, 64));
  EXPECT_EQ(std::wstring(back), text);
}

TEST(OsUtil, LibrariesTimerAndModuleFolder) {
  void* k = LibLoad(L"kernel32.dll");
  ASSERT_NE(k, nullptr);
  EXPECT_NE(LibGetProc(k, "GetTickCount"), nullptr);
  EXPECT_EQ(LibGetProc(k, "NoSuchExport"), nullptr);
  EXPECT_EQ(LibGetProc(nullptr, "GetTickCount"), nullptr);
  LibFree(k);
  LibFree(nullptr);
  EXPECT_EQ(LibLoad(nullptr), nullptr);
  EXPECT_EQ(LibLoad(L"C:\\no\\such\\library.dll"), nullptr);

  // The later stamp goes first in TimerElapsed. The start values 7 and 0 are in falling order, so
  // stamps that wrote nothing would not pass for elapsed time.
  int64_t a = 7, b = 0;
  TimerStamp(&a);
  TimerStamp(&b);
  EXPECT_GE(TimerElapsed(&b, &a), 0.0f);
  EXPECT_EQ(TimerElapsed(nullptr, &a), 0.0f);

  char folder[260];
  ASSERT_EQ(ModuleFolder(folder, sizeof folder), 1);
  std::string f = folder;
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f.back(), '\\');
  EXPECT_EQ(ModuleFolder(nullptr, 10), 0);
  EXPECT_EQ(ModuleFolder(folder, 0), 0);
  char tiny[4];
  EXPECT_EQ(ModuleFolder(tiny, sizeof tiny), 0);  // truncated

  Lock lock;
  EXPECT_EQ(LockInit(&lock), &lock);
  EXPECT_TRUE(LockEnter(&lock));
  EXPECT_TRUE(LockLeave(&lock));
}

}  // namespace
}  // namespace vorq
