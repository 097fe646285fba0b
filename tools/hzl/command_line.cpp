/*
 * Turns the tool's argument words into HzlOptions, and maps file names to output names.
 * OptionReader yields one word at a time: error words become a message via UsageError, operands
 * are appended to the inputs, and options go by their letter to Parser::Take, which writes
 * straight into the result. Once every word is read, checks across options run in a fixed order.
 * Help and version come first, then -c and -o only when writing, a level only when compressing, -o
 * and -c not together, and -o with one input. CompressedNameFor and ExpandedNameFor only look at
 * strings.
 */
#include "command_line.h"

#include <cstddef>

#include "text/ascii_case.h"
#include "tools/options/option_reader.h"

// The naming rules stated here are the ones CompressedNameFor and ExpandedNameFor apply below.
const char* const kHzlUsage =
    "Usage: hzl [OPTION]... [FILE]...\n"
    "Compress FILEs into \"!HZL\" files (default), or expand, list or test them.\n"
    "With no FILE, or when FILE is -, read standard input and write standard output.\n"
    "\n"
    "  -c, --stdout       write to standard output; keep every input\n"
    "  -d, --decompress   expand\n"
    "  -f, --force        replace an existing output (a regular file, or a symbolic\n"
    "                     link to one or to nothing), compress a \"!HZL\" file again,\n"
    "                     read a device named as FILE, read from or write to a terminal\n"
    "  -k, --keep         keep input files (hzl never removes them; for habit's sake)\n"
    "  -l, --list         list expanded size, compressed size, ratio, name\n"
    "  -o, --output=OUT   write to OUT (one FILE only; - is standard output)\n"
    "  -q, --quiet        no warnings\n"
    "  -t, --test         test that each FILE expands intact, with nothing after it\n"
    "  -v, --verbose      sizes and ratio per file; a progress line on a terminal\n"
    "  -1, --fast         compress fastest\n"
    "  -9, --best         compress smallest; -2 ... -8 between (default -6)\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Output names: compressing NAME.ext writes NAME.ex_ (the last letter of the\n"
    "extension becomes _); a name without an extension needs -o or -c. Expanding\n"
    "NAME.hzl writes NAME. A NAME.ex_ does not say what its last letter was and the\n"
    "file stores no name, so expanding it needs -o OUT (or -c > OUT).\n"
    "A FIFO named as FILE is read without -f, as a pipe is.\n"
    "A device, FIFO or socket named as OUT, or a symbolic link to one, is written in\n"
    "place, never replaced. A new regular OUT is complete or absent, never replaces\n"
    "a file without -f (not even one made while hzl works), and gets the input's\n"
    "mode and time (a time OUT cannot hold is a warning).\n"
    "\n"
    "Exit status: 0 success, 1 error, 2 warning (such as data after the stream).\n";

const char* const kHzlUsageHint = "Try 'hzl --help' for more information.";

namespace {

// The options, each by the letter it stands for: long names are aliases of
// the letters.
const std::vector<OptionDefinition> kOptions = {
    {'c', "stdout", 'c', false},  {'c', "to-stdout", 0, false}, {'d', "decompress", 'd', false},
    {'d', "uncompress", 0, false}, {'f', "force", 'f', false},   {'k', "keep", 'k', false},
    {'l', "list", 'l', false},     {'o', "output", 'o', true},   {'q', "quiet", 'q', false},
    {'t', "test", 't', false},     {'v', "verbose", 'v', false}, {'1', "fast", '1', false},
    {'9', "best", '9', false},     {'h', "help", 'h', false},    {'V', "version", 'V', false},
    {'2', nullptr, '2', false},    {'3', nullptr, '3', false},   {'4', nullptr, '4', false},
    {'5', nullptr, '5', false},    {'6', nullptr, '6', false},   {'7', nullptr, '7', false},
    {'8', nullptr, '8', false},
};

// What a misused option is told. -o is the one option that takes a value.
std::string UsageError(const OptionWord& w) {
  switch (w.kind) {
    case OptionWord::Kind::kUnknownLong:
      return "unrecognized option '" + w.typed + "'";
    case OptionWord::Kind::kUnknownShort:
      return std::string("invalid option '-") + w.letter + "'";
    case OptionWord::Kind::kUnwantedValue:
      return std::string("option '--") + w.option->longName + "' takes no value";
    case OptionWord::Kind::kMissingValue:
      // A zero letter means the long form was typed, so the message names it; "--output" as the
      // last word gives "option '--output' needs a file name".
      if (!w.letter) return std::string("option '--") + w.option->longName + "' needs a file name";
      return "-o needs a file name";
    default:  // an empty value
      return "-o needs a file name";
  }
}

class Parser {
 public:
  // o_ aliases r.options, so every Take lands in the caller's result; r must outlive the parser.
  explicit Parser(ParseResult& r) : r_(r), o_(r.options) {}

  // One option letter. False (with r_.error set) when it is wrong here.
  bool Take(char c, const std::string& value) {
    // Each digit overwrites the last, so "-19" gives level 9; level stays 0 unless a digit
    // appears, which the level check after the loop relies on.
    if (c >= '1' && c <= '9') {
      o_.level = c - '0';
    } else if (c == 'd') {
      return SetMode(HzlMode::Expand);
    } else if (c == 'l') {
      return SetMode(HzlMode::List);
    } else if (c == 't') {
      return SetMode(HzlMode::Test);
    } else if (c == 'h') {
      help_ = true;
    } else if (c == 'V') {
      version_ = true;
    } else if (c == 'c') {
      o_.toStdout = true;
    } else if (c == 'f') {
      o_.force = true;
    } else if (c == 'k') {
      // Inputs are never removed.
    } else if (c == 'v') {
      // -v and -q clear each other, so whichever comes last wins: "-qv" is verbose and not quiet.
      o_.verbose = true;
      o_.quiet = false;
    } else if (c == 'q') {
      o_.quiet = true;
      o_.verbose = false;
    } else if (c == 'o') {
      // A repeated -o keeps only its last value.
      o_.output = value;
    }
    return true;
  }

  bool SetMode(HzlMode m) {
    // The same mode twice ("-dd") is accepted, but two different ones are not. Compress is the
    // default and has no letter, so modeSet_ tells a given mode from the default.
    if (modeSet_ && o_.mode != m) {
      r_.error = "only one of -d, -l, -t may be given";
      return false;
    }
    o_.mode = m;
    modeSet_ = true;
    return true;
  }

  // Read by ParseHzlCommandLine only after every word. An error found while reading, such as "-d
  // -l -h", is still reported instead of the help.
  bool help_ = false;
  bool version_ = false;

 private:
  ParseResult& r_;
  HzlOptions& o_;
  bool modeSet_ = false;
};

}  // namespace

ParseResult ParseHzlCommandLine(const std::vector<std::string>& args) {
  ParseResult r;
  HzlOptions& o = r.options;
  Parser p(r);
  OptionReader reader(args, kOptions, /*clusters=*/true);
  OptionWord w;
  while (reader.Next(w)) {
    if (w.IsError()) {
      r.error = UsageError(w);
      return r;
    }
    // The option's id is the letter it stands for, so long names reach Take as their letters.
    if (w.kind == OptionWord::Kind::kOperand) o.inputs.push_back(w.value);
    else if (!p.Take(static_cast<char>(w.option->id), w.value)) return r;
  }

  if (p.help_ || p.version_) {
    // With both -h and -V, help wins.
    o.mode = p.help_ ? HzlMode::Help : HzlMode::Version;
    r.ok = true;
    return r;
  }
  const bool writes = o.mode == HzlMode::Compress || o.mode == HzlMode::Expand;
  if (!writes && (!o.output.empty() || o.toStdout)) {
    r.error = std::string(o.toStdout ? "-c" : "-o") + " goes with compressing or expanding";
    return r;
  }
  // Any digit counts, even the default: "-d -6" is refused.
  if (o.level != 0 && o.mode != HzlMode::Compress) {
    r.error = "a level goes with compressing";
    return r;
  }
  if (!o.output.empty() && o.toStdout) {
    r.error = "-o and -c cannot be given together";
    return r;
  }
  if (!o.output.empty() && o.inputs.size() > 1) {
    r.error = "-o takes one input file";
    return r;
  }
  // This runs after the -o/-c check, so "-c -o -" is still refused; a lone "-o -" becomes -c.
  if (o.output == "-") {
    o.output.clear();
    o.toStdout = true;
  }
  r.ok = true;
  return r;
}

std::string CompressedNameFor(const std::string& path) {
  const size_t slash = path.find_last_of("/\\:");
  const size_t dot = path.rfind('.');
  // The dot must lie after the last separator, must not be the last character, and must not begin
  // the final name. "a.txt" gives "a.tx_"; ".profile", "file." and "d.x/file" give empty.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                            dot + 1 < path.size() && dot > (slash == std::string::npos ? 0 : slash + 1);
  // back() is reached only when hasExtension holds, which rules out an empty path.
  if (!hasExtension || path.back() == '_') return {};
  std::string out = path;
  out.back() = '_';
  return out;
}

std::string ExpandedNameFor(const std::string& path) {
  static const std::string kSuffix = ".hzl";
  // Requiring at least one character before ".hzl" keeps stem - 1 a valid index below.
  if (path.size() <= kSuffix.size()) return {};
  const size_t stem = path.size() - kSuffix.size();
  for (size_t k = 0; k < kSuffix.size(); ++k) {
    // The suffix is matched without regard to ASCII case, so "DATA.HZL" gives "DATA".
    if (AsciiLower(path[stem + k]) != kSuffix[k]) return {};
  }
  const char before = path[stem - 1];
  if (before == '/' || before == '\\' || before == ':') return {};  // ".hzl" alone names no file
  return path.substr(0, stem);
}
