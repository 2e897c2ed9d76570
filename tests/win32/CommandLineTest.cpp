// Windows command lines split into arguments by the C runtime's rules: blanks, quotes, and the
// backslashes before a quote.
#include <gtest/gtest.h>

#include "win32/CommandLine.h"

namespace {

TEST(CommandLine, SplitsAsTheRuntimeDoes) {
  struct Case {
    std::wstring Line;
    std::vector<std::wstring> Words;
  };
  const Case cases[] = {
      {L"", {}},
      {L"   \t ", {}},
      {L"-AUTO C:\\out", {L"-AUTO", L"C:\\out"}},
      {L"  --target   \"C:\\My Folder\"  ", {L"--target", L"C:\\My Folder"}},
      {L"a\"b c\"d", {L"ab cd"}},                    // quotes inside a word
      {L"\"\"", {L""}},                               // an empty argument
      {L"C:\\dir\\ x", {L"C:\\dir\\", L"x"}},         // backslashes before a blank stay
      {L"\"C:\\dir\\\\\" x", {L"C:\\dir\\", L"x"}},   // 2n before a quote: n, and the quote ends
      {L"a\\\"b", {L"a\"b"}},                         // 2n+1: n and a literal quote
      {L"a\\\\\\\"b", {L"a\\\"b"}},
      {L"\"a\"\"b\"", {L"a\"b"}},                     // "" inside quotes: a quote
      {L"\"unterminated arg", {L"unterminated arg"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win16::win32::SplitCommandLine(c.Line), c.Words);
  }
}

}  // namespace
