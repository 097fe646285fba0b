#pragma once
// What the user asked `hzl` to do, parsed from argv in the conventions of
// gzip-like tools: bundled short options (-9cv), long options (--stdout,
// --output=OUT or --output OUT), "--" before names that begin with "-", and
// "-" for standard input. Parsing never touches a file.

#include <string>
#include <vector>

enum class HzlMode { Compress, Expand, List, Test, Help, Version };

struct HzlOptions {
  HzlMode mode = HzlMode::Compress;
  int level = 0;             // 0: the compressor's default
  bool force = false;        // replace outputs, compress "!HZL" files, use terminals
  bool toStdout = false;     // -c: every output to standard output
  bool verbose = false;      // sizes and ratio after each file, progress on a terminal
  bool quiet = false;        // no warnings
  std::string output;        // -o; "-" is standard output; empty: derived per input
  std::vector<std::string> inputs;  // "-" is standard input; empty: filter mode
};

struct ParseResult {
  bool ok = false;
  std::string error;  // one line, set when !ok
  HzlOptions options;
};

ParseResult ParseHzlCommandLine(const std::vector<std::string>& args);

// NAME.ext -> NAME.ex_ : the last character of the extension becomes "_".
// Empty when the name has no extension to mark (or is already marked).
std::string CompressedNameFor(const std::string& path);

// The one safe rule for naming an expanded file: NAME.hzl -> NAME. Empty for
// every other name: NAME.ex_ does not say what its last letter was.
std::string ExpandedNameFor(const std::string& path);

// The whole --help text, and the line that follows a usage error.
extern const char* const kHzlUsage;
extern const char* const kHzlUsageHint;
