// Splitting --sign-command and putting the file into it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/mkbootstrap/sign_command.h"

#include "case_name.h"

namespace {

// The name of each row becomes the test's name through CaseName, which replaces every character
// that is not a letter or digit with '_'.
struct SplitCase {
  const char* name;
  const char* text;
  std::vector<std::string> words;
};

// Together the rows set the splitting rules: tabs and spaces separate words, a quote of either
// kind groups text and joins with the letters around it, backslashes stay literal, each quote kind
// is literal inside the other, and '' makes an empty word.
const SplitCase kSplitCases[] = {
    {"blanks separate", "sign  -in\t{file}", {"sign", "-in", "{file}"}},
    {"leading and trailing blanks", "  tool {file}  ", {"tool", "{file}"}},
    {"double quotes group", "\"C:\\Program Files\\Kit\\signtool.exe\" sign {file}",
     {"C:\\Program Files\\Kit\\signtool.exe", "sign", "{file}"}},
    {"single quotes group", "tool '/a b/c' {file}", {"tool", "/a b/c", "{file}"}},
    {"backslashes stay", "C:\\Tools\\sign.exe /f C:\\k\\a.pfx {file}",
     {"C:\\Tools\\sign.exe", "/f", "C:\\k\\a.pfx", "{file}"}},
    {"one quote inside the other", "tool \"it's\" '\"q\"' {file}", {"tool", "it's", "\"q\"", "{file}"}},
    {"quotes join with the rest of the word", "tool --name=\"a b\"x {file}", {"tool", "--name=a bx", "{file}"}},
    {"empty quoted word", "tool '' {file}", {"tool", "", "{file}"}},
};

class SplitSignCommandTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitSignCommandTest, Words) { EXPECT_EQ(SplitSignCommand(GetParam().text), GetParam().words); }

INSTANTIATE_TEST_SUITE_P(Cases, SplitSignCommandTest, ::testing::ValuesIn(kSplitCases), CaseName());

TEST(SplitSignCommand, RefusesAnUnclosedQuoteAndAnEmptyCommand) {
  struct Bad {
    const char* text;
    const char* message;
  };
  // Positions count from 1: in "tool 'a" the quote has index 5, so the message says character 6.
  const Bad bad[] = {
      {"tool \"a b {file}", "the quote \" at character 6 is not closed"},
      {"tool 'a", "the quote ' at character 6 is not closed"},
      {"", "--sign-command is empty"},
      {"   \t ", "--sign-command is empty"},
  };
  // Every entry must throw std::runtime_error. Returning normally is a failure, and only a part of
  // the message is compared.
  for (const auto& b : bad) {
    try {
      SplitSignCommand(b.text);
      ADD_FAILURE() << "accepted: " << b.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
}

TEST(SubstituteFile, ReplacesEveryPlaceholderAndKeepsTheFileOneWord) {
  // "{fil}" is not the placeholder and stays as it is, while every "{file}" is replaced, including
  // one inside a longer word.
  const auto words = SplitSignCommand("tool -in {file} -out={file}.tmp -x {fil}");
  EXPECT_TRUE(MentionsFile(words));
  // Substitution happens after splitting, so a path with a space stays one word.
  EXPECT_EQ(SubstituteFile(words, "/tmp/my set/a.exe"),
            (std::vector<std::string>{"tool", "-in", "/tmp/my set/a.exe", "-out=/tmp/my set/a.exe.tmp", "-x",
                                      "{fil}"}));
  EXPECT_FALSE(MentionsFile(SplitSignCommand("tool -in file")));
}

}  // namespace
