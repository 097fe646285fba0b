// hzl's command line as a unit: the NAME.ext -> NAME.ex_ rule and what each
// argument list is taken to mean.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/hzl/command_line.h"
#include "compressor/hzl_compressor.h"

namespace {

// NAME.ext -> NAME.ex_ marks the last character of the extension; only the
// ".hzl" suffix gives an expanded name back.
TEST(OutputNames, CompressedAndExpanded) {
  // Each case pairs a naming function with a path, so one table covers both rules. The function
  // pointer is also compared with CompressedNameFor to label failures.
  struct Case {
    std::string (*rule)(const std::string&);
    const char* path;
    const char* expected;  // "" when no name can be derived
  };
  // The compressed rows show four things. The last character of the extension becomes '_' and the
  // case is kept. An extension counts only after the last '/' or '\\', so "dir.d/noextension"
  // gives "". A "C:" prefix is kept. A leading dot, a trailing dot or an existing '_' ending gives
  // no name. The expanded rows strip ".hzl" in any case, but only when a nonempty stem is left.
  const Case cases[] = {
      {CompressedNameFor, "Setup.exe", "Setup.ex_"},
      {CompressedNameFor, "setup.EXE", "setup.EX_"},
      {CompressedNameFor, "data.x", "data._"},
      {CompressedNameFor, "archive.tar.gz", "archive.tar.g_"},
      {CompressedNameFor, "dir/file.dll", "dir/file.dl_"},
      {CompressedNameFor, "dir.d/file.hlp", "dir.d/file.hl_"},
      {CompressedNameFor, "C:\\Temp\\Setup.lst", "C:\\Temp\\Setup.ls_"},
      {CompressedNameFor, "C:Setup.exe", "C:Setup.ex_"},
      {CompressedNameFor, "noextension", ""},
      {CompressedNameFor, "dir.d/noextension", ""},
      {CompressedNameFor, "dir.d\\noextension", ""},
      {CompressedNameFor, "ending.", ""},
      {CompressedNameFor, ".profile", ""},
      {CompressedNameFor, "dir/.profile", ""},
      {CompressedNameFor, "Setup.ex_", ""},  // already marked
      {CompressedNameFor, "", ""},
      {ExpandedNameFor, "data.bin.hzl", "data.bin"},
      {ExpandedNameFor, "dir/README.HZL", "dir/README"},
      {ExpandedNameFor, "C:\\Temp\\x.Hzl", "C:\\Temp\\x"},
      {ExpandedNameFor, "Setup.ex_", ""},  // its last letter is lost
      {ExpandedNameFor, "archive.hz_", ""},
      {ExpandedNameFor, ".hzl", ""},
      {ExpandedNameFor, "dir/.hzl", ""},
      {ExpandedNameFor, "hzl", ""},
      {ExpandedNameFor, "", ""},
  };
  // The std::string result is compared with const char*, so an empty expected value means the
  // function returned an empty string.
  for (const Case& c : cases)
    EXPECT_EQ(c.rule(c.path), c.expected) << (c.rule == CompressedNameFor ? "compressed " : "expanded ") << c.path;
}

TEST(ParseHzlCommandLine, ReadsModesLevelsAndNames) {
  // The fields mirror ParseResult's options. The error field has a default value, so successful
  // rows leave it out.
  struct Case {
    std::vector<std::string> args;
    bool ok;
    HzlMode mode;
    int level;
    bool force;
    bool toStdout;
    bool verbose;
    std::string output;
    std::vector<std::string> inputs;
    const char* error = "";  // with !ok: the one-line message, naming what was typed
  };
  // Level 0 stands for no level given. Short options can be bundled ("-1fv", "-c9") and are read
  // one character at a time. A value may be attached ("-ox"). "-" is an input, and "--" ends
  // option parsing. Help wins over the inputs before it, but the whole list is still checked, so a
  // bad option after -h fails. An empty "--output=" gets the short form's message, while a missing
  // argument to "--output" names the long form. In "-co", the -o finds no value.
  const Case cases[] = {
      {{"Setup.exe"}, true, HzlMode::Compress, 0, false, false, false, "", {"Setup.exe"}},
      {{"-9", "Setup.exe", "-o", "out"}, true, HzlMode::Compress, 9, false, false, false, "out", {"Setup.exe"}},
      {{"-1fv", "a.txt"}, true, HzlMode::Compress, 1, true, false, true, "", {"a.txt"}},
      {{"-k", "a.txt", "b.txt"}, true, HzlMode::Compress, 0, false, false, false, "", {"a.txt", "b.txt"}},
      {{}, true, HzlMode::Compress, 0, false, false, false, "", {}},
      {{"-"}, true, HzlMode::Compress, 0, false, false, false, "", {"-"}},
      {{"-c9", "a"}, true, HzlMode::Compress, 9, false, true, false, "", {"a"}},
      {{"--best", "--stdout", "a"}, true, HzlMode::Compress, 9, false, true, false, "", {"a"}},
      {{"--fast", "--force", "--verbose", "a"}, true, HzlMode::Compress, 1, true, false, true, "", {"a"}},
      {{"--output=x", "a"}, true, HzlMode::Compress, 0, false, false, false, "x", {"a"}},
      {{"--output", "x", "a"}, true, HzlMode::Compress, 0, false, false, false, "x", {"a"}},
      {{"-ox", "a"}, true, HzlMode::Compress, 0, false, false, false, "x", {"a"}},
      {{"-d", "a.ex_", "-o", "a.exe"}, true, HzlMode::Expand, 0, false, false, false, "a.exe", {"a.ex_"}},
      {{"--decompress", "a.hzl"}, true, HzlMode::Expand, 0, false, false, false, "", {"a.hzl"}},
      {{"-df", "-", "-o", "-"}, true, HzlMode::Expand, 0, true, true, false, "", {"-"}},
      {{"-dc", "a", "b"}, true, HzlMode::Expand, 0, false, true, false, "", {"a", "b"}},
      {{"-d"}, true, HzlMode::Expand, 0, false, false, false, "", {}},
      {{"-l", "a", "b"}, true, HzlMode::List, 0, false, false, false, "", {"a", "b"}},
      {{"--list", "a"}, true, HzlMode::List, 0, false, false, false, "", {"a"}},
      {{"-t", "a"}, true, HzlMode::Test, 0, false, false, false, "", {"a"}},
      {{"--test", "-v", "a"}, true, HzlMode::Test, 0, false, false, true, "", {"a"}},
      {{"--", "-d"}, true, HzlMode::Compress, 0, false, false, false, "", {"-d"}},
      {{"--help"}, true, HzlMode::Help, 0, false, false, false, "", {}},
      {{"-h", "--bogus-after-help-is-still-wrong"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "unrecognized option '--bogus-after-help-is-still-wrong'"},
      {{"a", "--help"}, true, HzlMode::Help, 0, false, false, false, "", {}},
      {{"--version"}, true, HzlMode::Version, 0, false, false, false, "", {}},
      {{"-V"}, true, HzlMode::Version, 0, false, false, false, "", {}},
      {{"-x", "a.txt"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "invalid option '-x'"},
      {{"--bogus", "a.txt"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "unrecognized option '--bogus'"},
      {{"--force=yes", "a.txt"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "option '--force' takes no value"},
      {{"a.txt", "-o"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "-o needs a file name"},
      {{"a.txt", "--output"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "option '--output' needs a file name"},
      {{"a.txt", "--output="}, false, HzlMode::Compress, 0, false, false, false, "", {}, "-o needs a file name"},
      {{"a.txt", "b.txt", "-o", "c"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "-o takes one input file"},
      {{"-c", "-o", "c", "a"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "-o and -c cannot be given together"},
      {{"-d", "-l", "a"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "only one of -d, -l, -t may be given"},
      {{"-l", "a", "-o", "b"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "-o goes with compressing or expanding"},
      {{"-t", "-c", "a"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "-c goes with compressing or expanding"},
      {{"-d5", "a", "-o", "b"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "a level goes with compressing"},
      {{"-9x", "a"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "invalid option '-x'"},
      {{"--to-stdout=yes"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "option '--to-stdout' takes no value"},
      {{"a", "-co"}, false, HzlMode::Compress, 0, false, false, false, "", {}, "-o needs a file name"},
      {{"a", "-o", ""}, false, HzlMode::Compress, 0, false, false, false, "", {}, "-o needs a file name"},
  };
  // In failing rows only the error text is compared; their mode and the other fields are not
  // checked.
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += " " + a;
    // Prefixes every failure in this iteration with the command line as typed.
    SCOPED_TRACE("hzl" + joined);
    const ParseResult r = ParseHzlCommandLine(c.args);
    // ASSERT ends the whole test at the first mismatch, so later cases go unchecked until it
    // passes. r.error is printed to explain the failure.
    ASSERT_EQ(r.ok, c.ok) << r.error;
    if (!c.ok) {
      EXPECT_EQ(r.error, c.error);
      continue;
    }
    EXPECT_EQ(r.options.mode, c.mode);
    // For Help and Version only the mode is checked. "a --help" still collects its input, so
    // comparing the inputs would fail.
    if (c.mode == HzlMode::Help || c.mode == HzlMode::Version) continue;
    EXPECT_EQ(r.options.level, c.level);
    EXPECT_EQ(r.options.force, c.force);
    EXPECT_EQ(r.options.toStdout, c.toStdout);
    EXPECT_EQ(r.options.verbose, c.verbose);
    EXPECT_EQ(r.options.output, c.output);
    EXPECT_EQ(r.options.inputs, c.inputs);
  }
}

// The usage text must show "(default -N)", with N taken from kDefaultLevel, so the text and the
// constant cannot drift apart.
TEST(Usage, NamesTheDefaultLevel) {
  EXPECT_NE(std::string(kHzlUsage).find("(default -" + std::to_string(kDefaultLevel) + ")"), std::string::npos);
}

}  // namespace
