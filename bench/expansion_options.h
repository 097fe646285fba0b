#pragma once
// The options both expansion benchmarks take: --mb N, --repeats N,
// --level 1..9 and one path of the program's own (expansion_bench: --hzl
// PATH, the tool to run; expansion_i686: --dir DIR, where its files go), so
// the two tables come from the same inputs when given the same figures.

#include <cstddef>
#include <stdexcept>
#include <string>

struct ExpansionOptions {
  size_t megabytes = 8;
  int repeats = 7;
  int level = 6;
  std::string path;
};

// Reads the arguments over `defaults`; `pathOption` is the program's own
// ("--hzl", "--dir"), `usage` the line to throw on anything else.
inline ExpansionOptions ParseExpansionOptions(int argc, char** argv, ExpansionOptions defaults, const char* pathOption,
                                              const char* usage) {
  ExpansionOptions o = defaults;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--mb" && hasValue) o.megabytes = std::stoul(argv[++i]);
    else if (arg == "--repeats" && hasValue) o.repeats = std::stoi(argv[++i]);
    else if (arg == "--level" && hasValue) o.level = std::stoi(argv[++i]);
    else if (arg == pathOption && hasValue) o.path = argv[++i];
    else throw std::invalid_argument(usage);
  }
  if (o.megabytes == 0 || o.repeats < 1) throw std::invalid_argument("--mb and --repeats must be positive");
  return o;
}
