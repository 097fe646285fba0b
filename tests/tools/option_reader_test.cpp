// The command-line conventions both tools share (tools/options), as a table:
// each argument list and the words the reader hands back, in order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/options/option_reader.h"

namespace {

const std::vector<OptionDefinition> kDefinitions = {
    {'a', "all", 'a', false}, {'a', "every", 0, false}, {'b', nullptr, 'b', false},
    {'o', "output", 'o', true}, {'s', "stub", 0, true},
};

// One word as the table spells it: "KIND:id=value (typed)".
std::string Spell(const OptionWord& w) {
  static const char* const kKinds[] = {"option", "operand", "unknown-long", "unknown-short",
                                       "unwanted-value", "missing-value", "empty-value"};
  std::string s = kKinds[static_cast<int>(w.kind)];
  if (w.option) s += std::string(":") + static_cast<char>(w.option->id);
  if (w.kind == OptionWord::Kind::kOption && w.option->takesValue) s += "=" + w.value;
  if (w.kind == OptionWord::Kind::kOperand) s += ":" + w.value;
  if (w.IsError()) s += " (" + w.typed + (w.letter ? std::string(" ") + w.letter : std::string()) + ")";
  return s;
}

TEST(OptionReader, SplitsWordsByTheSharedRules) {
  struct Case {
    bool clusters;
    std::vector<std::string> args;
    std::vector<std::string> words;  // up to and including the first error
  };
  const Case cases[] = {
      // Operands: "-", "" and words without a leading "-"; all after "--".
      {true, {"x", "-", ""}, {"operand:x", "operand:-", "operand:"}},
      {true, {"--", "-a", "--all", "--"}, {"operand:-a", "operand:--all", "operand:--"}},
      // Long options, aliases, values attached or in the next word (taken
      // even when it starts with "-").
      {true, {"--all", "--every", "--output=f", "--output", "-a", "--stub", "s"}, {"option:a", "option:a", "option:o=f", "option:o=-a", "option:s=s"}},
      {true, {"--output=a=b"}, {"option:o=a=b"}},
      // Clusters: letters one by one, a value-taking letter takes the rest.
      {true, {"-ab", "-aof", "-ao", "g"}, {"option:a", "option:b", "option:a", "option:o=f", "option:a", "option:o=g"}},
      {true, {"-oab"}, {"option:o=ab"}},
      {true, {"-axb"}, {"option:a", "unknown-short (-axb x)"}},
      // Without clusters a word is one option: -ab is unknown, -ofile a value.
      {false, {"-a", "-ofile", "-o", "-b"}, {"option:a", "option:o=file", "option:o=-b"}},
      {false, {"-ab"}, {"unknown-short (-ab a)"}},
      {false, {"-x"}, {"unknown-short (-x x)"}},
      // Errors.
      {true, {"--nope=1"}, {"unknown-long (--nope=1)"}},
      {false, {"--al"}, {"unknown-long (--al)"}},
      {true, {"--all=1"}, {"unwanted-value:a (--all=1)"}},
      {true, {"a", "--output"}, {"operand:a", "missing-value:o (--output)"}},
      {true, {"-bo"}, {"option:b", "missing-value:o (-bo o)"}},
      {false, {"-o"}, {"missing-value:o (-o o)"}},
      {true, {"--output="}, {"empty-value:o (--output=)"}},
      {true, {"--stub", ""}, {"empty-value:s (--stub)"}},
      {false, {"-o", ""}, {"empty-value:o (-o o)"}},
  };
  for (const Case& c : cases) {
    OptionReader reader(c.args, kDefinitions, c.clusters);
    std::vector<std::string> got;
    OptionWord w;
    while (reader.Next(w)) {
      got.push_back(Spell(w));
      if (w.IsError()) break;
    }
    std::string args;
    for (const auto& a : c.args) args += " [" + a + "]";
    EXPECT_EQ(got, c.words) << (c.clusters ? "clusters:" : "single:") << args;
  }
}

}  // namespace
