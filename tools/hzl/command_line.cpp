#include "command_line.h"

#include <cstddef>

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

// The long options and the short letter each stands for.
struct LongOption {
  const char* name;
  char letter;
};
constexpr LongOption kLongOptions[] = {
    {"stdout", 'c'}, {"to-stdout", 'c'}, {"decompress", 'd'}, {"uncompress", 'd'}, {"force", 'f'},
    {"keep", 'k'},   {"list", 'l'},      {"output", 'o'},     {"quiet", 'q'},      {"test", 't'},
    {"verbose", 'v'}, {"fast", '1'},     {"best", '9'},       {"help", 'h'},       {"version", 'V'},
};

class Parser {
 public:
  explicit Parser(ParseResult& r) : r_(r), o_(r.options) {}

  // One option letter; `value` is the argument of -o when there is one.
  // False (with r_.error set) when the letter is wrong here.
  bool Take(char c, const std::string& shown) {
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
      o_.verbose = true;
      o_.quiet = false;
    } else if (c == 'q') {
      o_.quiet = true;
      o_.verbose = false;
    } else {
      r_.error = "invalid option '" + shown + "'";
      return false;
    }
    return true;
  }

  bool SetMode(HzlMode m) {
    if (modeSet_ && o_.mode != m) {
      r_.error = "only one of -d, -l, -t may be given";
      return false;
    }
    o_.mode = m;
    modeSet_ = true;
    return true;
  }

  bool SetOutput(const std::string& value) {
    if (value.empty()) {
      r_.error = "-o needs a file name";
      return false;
    }
    o_.output = value;
    return true;
  }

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
  bool onlyFiles = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (onlyFiles || a == "-" || a.size() < 2 || a[0] != '-') {
      o.inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyFiles = true;
      continue;
    }
    if (a[1] == '-') {
      const size_t equals = a.find('=');
      const std::string name = a.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const LongOption* found = nullptr;
      for (const LongOption& option : kLongOptions) {
        if (name == option.name) found = &option;
      }
      if (!found) {
        r.error = "unrecognized option '" + a + "'";
        return r;
      }
      if (found->letter == 'o') {
        if (equals != std::string::npos) {
          if (!p.SetOutput(a.substr(equals + 1))) return r;
        } else if (i + 1 >= args.size()) {
          r.error = "option '--output' needs a file name";
          return r;
        } else if (!p.SetOutput(args[++i])) {
          return r;
        }
        continue;
      }
      if (equals != std::string::npos) {
        r.error = "option '--" + name + "' takes no value";
        return r;
      }
      if (!p.Take(found->letter, a)) return r;
      continue;
    }
    // Bundled short options, e.g. -9cv; -o takes the rest of the word or the
    // next argument.
    for (size_t k = 1; k < a.size(); ++k) {
      const char c = a[k];
      if (c == 'o') {
        if (k + 1 < a.size()) {
          if (!p.SetOutput(a.substr(k + 1))) return r;
        } else if (i + 1 >= args.size()) {
          r.error = "-o needs a file name";
          return r;
        } else if (!p.SetOutput(args[++i])) {
          return r;
        }
        break;
      }
      if (!p.Take(c, std::string("-") + c)) return r;
    }
  }

  if (p.help_ || p.version_) {
    o.mode = p.help_ ? HzlMode::Help : HzlMode::Version;
    r.ok = true;
    return r;
  }
  const bool writes = o.mode == HzlMode::Compress || o.mode == HzlMode::Expand;
  if (!writes && (!o.output.empty() || o.toStdout)) {
    r.error = std::string(o.toStdout ? "-c" : "-o") + " goes with compressing or expanding";
    return r;
  }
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
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                            dot + 1 < path.size() && dot > (slash == std::string::npos ? 0 : slash + 1);
  if (!hasExtension || path.back() == '_') return {};
  std::string out = path;
  out.back() = '_';
  return out;
}

std::string ExpandedNameFor(const std::string& path) {
  static const std::string kSuffix = ".hzl";
  if (path.size() <= kSuffix.size()) return {};
  const size_t stem = path.size() - kSuffix.size();
  for (size_t k = 0; k < kSuffix.size(); ++k) {
    const char c = path[stem + k];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kSuffix[k]) return {};
  }
  const char before = path[stem - 1];
  if (before == '/' || before == '\\' || before == ':') return {};  // ".hzl" alone names no file
  return path.substr(0, stem);
}
