#include "command_line.h"

#include <cstdlib>

const char* const kUsage =
    "usage: mkbootstrap PRODUCT_DIR -o OUT.exe [--stub FILE] [--jobs N] [--level N] [-q]\n"
    "                   [--icon FILE.ico] [--file-version V] [--product-version V]\n"
    "                   [--company TEXT] [--product-name TEXT] [--description TEXT] [--copyright TEXT]\n"
    "                   [--sign CERT.p12 --password-file FILE [--timestamp URL] [--signing-time SECONDS]\n"
    "                    | --sign-command \"CMD ... {file}\"] [--timestamp-timeout SECONDS]\n"
    "       mkbootstrap --check PRODUCT_DIR\n"
    "       mkbootstrap --verify OUT.exe [PRODUCT_DIR] [--stub FILE]\n"
    "       mkbootstrap --list SET.exe [--format text|tsv|json] [--stub FILE]\n"
    "       mkbootstrap --extract SET.exe DIR [--expand] [-f]\n"
    "       mkbootstrap --print-table [--format markdown|tsv]\n"
    "       mkbootstrap --help | --version\n";

const char* const kUsageHint = "Try 'mkbootstrap --help' for more information.";

const char* const kHelp =
    "Builds the bootstrap executable of an installation set from the prebuilt\n"
    "bootstrap stub and a folder of product files, checks a folder without\n"
    "building (--check), verifies a built executable against its folder\n"
    "(--verify), lists what a built set holds (--list), or prints the rows a\n"
    "product folder fills (--print-table).\n"
    "\n"
    "Building:\n"
    "  -o, --output OUT.exe     the executable to write (only once it is complete,\n"
    "                           signed when asked and verified)\n"
    "  --stub FILE              the bootstrap stub (default: bootstrap-stub.exe beside\n"
    "                           this program, else ../share/hzl-bootstrap/)\n"
    "  -j, --jobs N             rows compressed at once (default: every core)\n"
    "  -q, --quiet              errors only (a listing is still printed); without\n"
    "                           it a terminal shows a live line while rows compress\n"
    "  --level N                compression level 1..9 (default 9, the best); a set\n"
    "                           built below 9 records its level, which --list shows\n"
    "Identity (without these the executable carries no icon and no version):\n"
    "  --icon FILE.ico          the program's icon\n"
    "  --file-version V         file version, 1 to 4 numbers: 1.2.3.4\n"
    "  --product-version V      product version (default: the file version)\n"
    "  --company TEXT           CompanyName\n"
    "  --product-name TEXT      ProductName\n"
    "  --description TEXT       FileDescription\n"
    "  --copyright TEXT         LegalCopyright\n"
    "Signing:\n"
    "  --sign CERT.p12          sign with this PKCS#12 certificate through osslsigncode,\n"
    "                           which must be on PATH (where it is not, as on most\n"
    "                           Windows machines, use --sign-command)\n"
    "  --password-file FILE     the certificate's password, alone on one line\n"
    "  --timestamp URL          RFC 3161 time-stamping authority\n"
    "  --signing-time SECONDS   signing time, seconds since 1970 (default:\n"
    "                           $SOURCE_DATE_EPOCH, else now)\n"
    "  --sign-command \"CMD\"     run this signer on the finished file; {file} is its path\n"
    "                           (split at blanks, '...' and \"...\" group, no escapes)\n"
    "  --timestamp-timeout S    time limit of one signing run (default 60)\n"
    "Other modes:\n"
    "  --check PRODUCT_DIR      find the rows' files and check them; build nothing\n"
    "  --verify OUT.exe [DIR]   prove OUT.exe: the stub's code and data, the checksum,\n"
    "                           the signature and its time stamp, and every row\n"
    "                           against DIR; without DIR, every compressed row must\n"
    "                           expand to its declared size\n"
    "  --list SET.exe           the set's rows in its order (row, resource, staged\n"
    "                           name, stored size, a compressed row's expanded\n"
    "                           size, SHA-256 of the stored bytes), then whether it\n"
    "                           is our stub's (found as for building, or --stub),\n"
    "                           its version, checksum and signature (signer, time\n"
    "                           stamp, digest); nothing is run or written\n"
    "  --format text|tsv|json   --list's format (default text)\n"
    "  --extract SET.exe DIR    write the set's rows into DIR under their staged\n"
    "                           names, as the bootstrap stages them; all or nothing,\n"
    "                           never over a file without -f; nothing is run\n"
    "  --expand                 also write Setup.exe expanded from Setup.ex_\n"
    "  -f, --force              replace files of the same names in DIR\n"
    "  --print-table            the rows a product folder fills\n"
    "  --format markdown|tsv    --print-table's format (default markdown)\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

bool MkbOptions::WantsVersionResource() const {
  return !fileVersion.empty() || !productVersion.empty() || !company.empty() || !productName.empty() ||
         !description.empty() || !copyright.empty();
}

std::string ParseCommandLine(const std::vector<std::string>& args, MkbOptions& o) {
  std::string jobs, format, timeout, level;
  struct Text {
    const char* longName;
    const char* shortName;
    std::string* target;
    bool buildOnly;
  };
  const Text texts[] = {
      {"--output", "-o", &o.output, true},
      {"--stub", nullptr, &o.stub, false},
      {"--jobs", "-j", &jobs, true},
      {"--level", nullptr, &level, true},
      {"--format", nullptr, &format, false},
      {"--icon", nullptr, &o.icon, true},
      {"--file-version", nullptr, &o.fileVersion, true},
      {"--product-version", nullptr, &o.productVersion, true},
      {"--company", nullptr, &o.company, true},
      {"--product-name", nullptr, &o.productName, true},
      {"--description", nullptr, &o.description, true},
      {"--copyright", nullptr, &o.copyright, true},
      {"--sign", nullptr, &o.signing.certificate, true},
      {"--password-file", nullptr, &o.signing.passwordFile, true},
      {"--timestamp", nullptr, &o.signing.timestampUrl, true},
      {"--signing-time", nullptr, &o.signing.signingTime, true},
      {"--sign-command", nullptr, &o.signing.signCommand, true},
      {"--timestamp-timeout", nullptr, &timeout, true},
  };
  struct Flag {
    const char* name;
    Mode mode;
  };
  const Flag modes[] = {{"--check", Mode::Check},         {"--verify", Mode::Verify},
                        {"--print-table", Mode::PrintTable}, {"--list", Mode::List},
                        {"--extract", Mode::Extract},
                        {"--help", Mode::Help},
                        {"-h", Mode::Help},               {"--version", Mode::Version}};

  std::vector<std::string> given;  // build-only options given, for the error
  bool modeGiven = false;
  bool onlyPaths = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (onlyPaths || a.empty() || a[0] != '-' || a == "-") {
      o.paths.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyPaths = true;
      continue;
    }
    bool known = false;
    for (const Flag& f : modes) {
      if (a != f.name) continue;
      if (modeGiven && o.mode != f.mode) return std::string("choose one of --check, --verify, --list, --extract, --print-table");
      modeGiven = true;
      o.mode = f.mode;
      known = true;
    }
    if (known) continue;
    // Switches of --extract, and -q of every mode.
    const struct {
      const char* name;
      bool* target;
    } switches[] = {{"--expand", &o.expand}, {"-f", &o.force}, {"--force", &o.force},
                  {"-q", &o.quiet}, {"--quiet", &o.quiet}};
    for (const auto& s : switches) {
      if (a != s.name) continue;
      *s.target = true;
      known = true;
    }
    if (known) continue;
    for (const Text& t : texts) {
      std::string value;
      const std::string longName = t.longName;
      if (a == longName || (t.shortName && a == t.shortName)) {
        if (i + 1 >= args.size()) return a + " needs a value";
        value = args[++i];
      } else if (a.compare(0, longName.size() + 1, longName + "=") == 0) {
        value = a.substr(longName.size() + 1);
      } else if (t.shortName && a.size() > 2 && a.compare(0, 2, t.shortName) == 0) {
        value = a.substr(2);  // -oOUT.exe, -j4
      } else {
        continue;
      }
      // An empty value is what a script passes when its variable is unset
      // ("--sign-command \"$SIGNER\""): never taken as "not given".
      if (value.empty()) return longName + " needs a value; an empty one was given";
      *t.target = value;
      if (t.buildOnly) given.push_back(longName);
      known = true;
      break;
    }
    if (!known) return "unknown option " + a;
  }

  // Help and version go with anything.
  if (o.mode == Mode::Help || o.mode == Mode::Version) return "";
  if ((o.expand || o.force) && o.mode != Mode::Extract) return "--expand and -f go with --extract";
  if (o.mode != Mode::Build && !given.empty()) {
    std::string list;
    for (const auto& g : given) list += (list.empty() ? "" : ", ") + g;
    return list + " go(es) with building only";
  }
  if (!o.stub.empty() && o.mode != Mode::Build && o.mode != Mode::Verify && o.mode != Mode::List)
    return "--stub goes with building, --verify and --list";
  if (!format.empty()) {
    if (o.mode == Mode::PrintTable) {
      if (format != "markdown" && format != "tsv") return "--format takes markdown or tsv with --print-table";
    } else if (o.mode == Mode::List) {
      if (format != "text" && format != "tsv" && format != "json") return "--format takes text, tsv or json with --list";
    } else {
      return "--format goes with --list and --print-table";
    }
    o.tsv = format == "tsv";
    o.json = format == "json";
  }
  switch (o.mode) {
    case Mode::PrintTable:
      if (!o.paths.empty()) return "--print-table takes no path";
      return "";
    case Mode::Verify:
      if (o.paths.empty() || o.paths.size() > 2) return "--verify needs OUT.exe and, if at hand, PRODUCT_DIR";
      return "";
    case Mode::List:
      if (o.paths.size() != 1) return "--list needs one SET.exe";
      return "";
    case Mode::Extract:
      if (o.paths.size() != 2) return "--extract needs SET.exe and DIR";
      return "";
    case Mode::Check:
      if (o.paths.size() != 1) return "give one PRODUCT_DIR";
      return "";
    default:
      break;
  }
  if (o.paths.size() != 1) return "give one PRODUCT_DIR";
  if (o.output.empty()) return "-o OUT.exe is needed";
  if (!jobs.empty()) {
    char* end = nullptr;
    const long n = std::strtol(jobs.c_str(), &end, 10);
    if (*end || n < 1 || n > 1024) return "--jobs needs a number from 1 to 1024";
    o.jobs = static_cast<unsigned>(n);
  }
  if (!level.empty()) {
    char* end = nullptr;
    const long n = std::strtol(level.c_str(), &end, 10);
    if (*end || n < kFastestLevel || n > kBestLevel) return "--level needs a number from 1 to 9";
    o.level = static_cast<int>(n);
  }
  if (!timeout.empty()) {
    char* end = nullptr;
    const long n = std::strtol(timeout.c_str(), &end, 10);
    if (*end || n < 1 || n > 3600) return "--timestamp-timeout needs a number of seconds from 1 to 3600";
    o.signing.timeoutSeconds = static_cast<int>(n);
  }
  if (!o.signing.passwordFile.empty() && o.signing.certificate.empty()) return "--password-file goes with --sign";
  if (!o.signing.signingTime.empty() && o.signing.certificate.empty()) return "--signing-time goes with --sign";
  if (!o.signing.timestampUrl.empty() && o.signing.certificate.empty()) return "--timestamp goes with --sign";
  if (!o.signing.certificate.empty() && !o.signing.signCommand.empty())
    return "--sign and --sign-command do not go together";
  return "";
}
