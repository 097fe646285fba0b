#pragma once
// mkbootstrap's command line: what it asks for, or a usage error.

#include <string>
#include <vector>

#include "compressor/hzl_compressor.h"
#include "signing.h"

enum class Mode { Build, Check, Verify, PrintTable, List, Extract, Help, Version };

struct MkbOptions {
  Mode mode = Mode::Build;
  std::vector<std::string> paths;  // PRODUCT_DIR; OUT.exe [PRODUCT_DIR] for --verify; SET.exe for --list; SET.exe DIR for --extract
  std::string output;              // -o
  std::string stub;                // --stub; "" finds it beside the program
  unsigned jobs = 0;               // --jobs; 0 = every core
  int level = kBestLevel;          // --level 1..9; the best by default
  bool tsv = false;                // --format tsv
  bool json = false;               // --format json (--list)
  bool expand = false;             // --expand (--extract): Setup.exe from Setup.ex_ too
  bool force = false;              // -f (--extract): replace files of the same names
  bool quiet = false;              // -q: errors only
  // Identity of the executable.
  std::string icon;
  std::string fileVersion, productVersion, company, productName, description, copyright;
  SigningOptions signing;

  bool WantsVersionResource() const;
};

extern const char* const kUsage;
extern const char* const kHelp;
// The line that follows a usage error.
extern const char* const kUsageHint;

// Parses argv[1..]. Returns "" and fills `options`, or the usage error's text.
std::string ParseCommandLine(const std::vector<std::string>& args, MkbOptions& options);
