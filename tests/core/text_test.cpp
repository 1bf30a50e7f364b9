/*
 * Pins down how the bounded text helpers behave at the edges of a buffer. Sizes count the
 * terminator, in characters for wide text and in bytes for narrow text. Formatting, copying and
 * appending keep as much as fits, terminate it and report an insufficient buffer, while PathJoin
 * simply fails when the whole path does not fit. Sizes of zero or 0x80000000 are invalid arguments
 * where they are tried.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace vorq {
namespace {

TEST(PathJoin, JoinsWithExactlyOneBackslash) {
  struct Case {
    std::wstring folder, name;
    bool ok;
    std::wstring expected;
  } cases[] = {
      {L"C:\\Prog", L"a.inx", true, L"C:\\Prog\\a.inx"},
      {L"C:\\Prog\\", L"a.inx", true, L"C:\\Prog\\a.inx"},
      {L"C:\\Prog", L"logs\\bkupcft.log", true, L"C:\\Prog\\logs\\bkupcft.log"},
      {L"", L"a.inx", true, L"a.inx"},
      // 259 characters leave no room for a backslash and a name.
      {std::wstring(259, L'f'), L"a.inx", false, L""},
      {std::wstring(258, L'f'), L"a", false, L""},
      // 257 + backslash + 1 character + terminator fits exactly.
      {std::wstring(257, L'f'), L"a", true, std::wstring(257, L'f') + L"\\a"},
  };
  for (const Case& c : cases) {
    wchar_t out[kPathCapacity];
    bool ok = PathJoin(c.folder.c_str(), c.name.c_str(), out, kPathCapacity);
    EXPECT_EQ(ok, c.ok) << "folder length " << c.folder.size();
    // The buffer is compared only after a success; its content after a failed join is not part of
    // what is checked.
    if (c.ok) EXPECT_EQ(std::wstring(out), c.expected);
  }
  wchar_t out[kPathCapacity];
  EXPECT_FALSE(PathJoin(nullptr, L"a", out, kPathCapacity));
  EXPECT_FALSE(PathJoin(L"C:\\", nullptr, out, kPathCapacity));
  EXPECT_FALSE(PathJoin(L"C:\\", L"a", nullptr, kPathCapacity));
}

// A capacity of 260 holds 259 characters and the terminator, so t259 fits whole and t260 loses its
// last character but is still terminated.
TEST(StrFormat, BoundsAtTheBufferSize) {
  wchar_t out[kPathCapacity];
  std::wstring t259(259, L'x'), t260(260, L'y');
  EXPECT_EQ(StrFormat(out, kPathCapacity, L"%ls", t259.c_str()), kTextOk);
  EXPECT_EQ(std::wstring(out), t259);
  EXPECT_EQ(StrFormat(out, kPathCapacity, L"%ls", t260.c_str()), kTextInsufficientBuffer);
  EXPECT_EQ(std::wstring(out), std::wstring(259, L'y'));
  // Far longer than any scratch buffer tried first.
  std::wstring huge(100000, L'z');
  EXPECT_EQ(StrFormat(out, kPathCapacity, L"%ls", huge.c_str()), kTextInsufficientBuffer);
  EXPECT_EQ(std::wstring(out), std::wstring(259, L'z'));

  // A text longer than the first scratch buffer into a destination that
  // holds it: whole, whatever the C library answers for a text that does not
  // fit its buffer (a negative value, or the length it would have needed).
  for (size_t n : {1023u, 1024u, 1025u, 2000u, 4095u}) {
    std::wstring text(n, L'w');
    // The # filling makes a missing terminator visible, because the text read back would then run
    // on into it.
    std::wstring big(5000, L'#');
    EXPECT_EQ(StrFormat(big.data(), big.size(), L"%ls", text.c_str()), kTextOk) << n;
    EXPECT_TRUE(std::wstring(big.c_str()) == text) << n;
    // The brackets make the text n + 2 characters long against a capacity of n. What remains is n
    // - 1 characters: the opening bracket and n - 2 of the w's.
    EXPECT_EQ(StrFormat(big.data(), n, L"<%ls>", text.c_str()), kTextInsufficientBuffer) << n;
    EXPECT_TRUE(std::wstring(big.c_str()) == L"<" + std::wstring(n - 2, L'w')) << n;
  }

  EXPECT_EQ(StrFormat(out, kPathCapacity, L"gn%04d%02d.inx", 438, 1), kTextOk);
  EXPECT_EQ(std::wstring(out), L"gn043801.inx");
  EXPECT_EQ(StrFormat(out, kPathCapacity, L"%08x_index.dat", 0x30au), kTextOk);
  EXPECT_EQ(std::wstring(out), L"0000030a_index.dat");

  // A marker in the first element shows that an invalid size is refused before anything is
  // written, not even a terminator.
  out[0] = L'q';
  EXPECT_EQ(StrFormat(out, 0, L"a"), kTextInvalidArgument);
  EXPECT_EQ(StrFormat(out, 0x80000000u, L"a"), kTextInvalidArgument);
  EXPECT_EQ(out[0], L'q');
}

TEST(StrFormatA, FormatsNarrowTextInBytes) {
  char out[8];
  EXPECT_EQ(StrFormatA(out, sizeof out, "%s,%X", "ab", 0x1Fu), kTextOk);
  EXPECT_STREQ(out, "ab,1F");
  EXPECT_EQ(StrFormatA(out, sizeof out, "%s", "123456789"), kTextInsufficientBuffer);
  EXPECT_STREQ(out, "1234567");
}

TEST(StrCopyAndAppend, TruncateAndTerminate) {
  wchar_t out[6];
  EXPECT_EQ(StrCopy(out, 6, L"abcde"), kTextOk);
  EXPECT_EQ(std::wstring(out), L"abcde");
  EXPECT_EQ(StrCopy(out, 6, L"abcdef"), kTextInsufficientBuffer);
  EXPECT_EQ(std::wstring(out), L"abcde");

  EXPECT_EQ(StrCopy(out, 6, L"ab"), kTextOk);
  EXPECT_EQ(StrAppend(out, 6, L"cd"), kTextOk);
  EXPECT_EQ(std::wstring(out), L"abcd");
  // Four characters and the terminator leave one free place out of six, so only the x of "xyz" is
  // appended.
  EXPECT_EQ(StrAppend(out, 6, L"xyz"), kTextInsufficientBuffer);
  EXPECT_EQ(std::wstring(out), L"abcdx");

  // Appending must first find the end of the existing text within the given size; without one the
  // call is refused and not treated as a truncation.
  wchar_t full[3] = {L'a', L'b', L'c'};  // no terminator within its size
  EXPECT_EQ(StrAppend(full, 3, L"d"), kTextInvalidArgument);
  EXPECT_EQ(StrCopy(out, 0, L"a"), kTextInvalidArgument);

  char narrow[4];
  EXPECT_EQ(StrCopyA(narrow, 4, "abc"), kTextOk);
  EXPECT_EQ(StrCopyA(narrow, 4, "abcd"), kTextInsufficientBuffer);
  EXPECT_STREQ(narrow, "abc");
}

TEST(StrLength, NeedsATerminatorWithinTheSize) {
  size_t len = 99;
  EXPECT_EQ(StrLength(L"abc", 4, &len), kTextOk);
  EXPECT_EQ(len, 3u);
  // Resetting the length to 99 proves that the failing call itself writes the 0.
  len = 99;
  // The limit includes the terminator, so three characters need a size of at least 4.
  EXPECT_EQ(StrLength(L"abc", 3, &len), kTextInvalidArgument);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(StrLength(nullptr, 3, &len), kTextInvalidArgument);
  EXPECT_EQ(StrLength(L"a", 0x80000000u, &len), kTextInvalidArgument);
}

}  // namespace
}  // namespace vorq
