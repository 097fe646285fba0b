#pragma once
// A table of cases for a rule that turns one text into another (a path's
// parent, a message's end mark, a filled-in format): each row an input and
// the text the rule must give for it, checked by one loop instead of a
// struct and a loop in every test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct TextCase {
  std::string input;
  std::string expected;
};

// Expects rule(input) == expected for every row; a failing row names its input.
template <typename Rule>
void ExpectEachText(Rule&& rule, const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) EXPECT_EQ(rule(c.input), c.expected) << "input: \"" << c.input << '"';
}
