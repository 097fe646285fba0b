/*
 * Holds mkbootstrap's usage and help texts and turns the argument list into MkbOptions.
 * ParseCommandLine registers every option with OptionReader and records modes, switches and texts
 * as the words arrive. It then checks the combination for the chosen mode and converts the numeric
 * texts. It returns the first problem as a message, or an empty string on success. Help and
 * version skip every check after reading.
 */
#include "command_line.h"

#include <cstdlib>

#include "tools/options/option_reader.h"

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

// Only the six identity texts count; an icon alone does not make this true.
bool MkbOptions::WantsVersionResource() const {
  return !fileVersion.empty() || !productVersion.empty() || !company.empty() || !productName.empty() ||
         !description.empty() || !copyright.empty();
}

namespace {

// What a misused option is told; every option is named as typed, an empty
// value by the option's long name.
std::string UsageError(const OptionWord& w) {
  // An empty value is named by its long name, whatever was typed. Any error kind other than the
  // two named is reported as an unknown option.
  switch (w.kind) {
    case OptionWord::Kind::kMissingValue:
      return w.typed + " needs a value";
    case OptionWord::Kind::kEmptyValue:
      return std::string("--") + w.option->longName + " needs a value; an empty one was given";
    default:
      return "unknown option " + w.typed;
  }
}

}  // namespace

// Fills `o` from args and returns an empty string when the line is usable, else the message for
// the first problem found. `o` may be partly filled either way.
std::string ParseCommandLine(const std::vector<std::string>& args, MkbOptions& o) {
  // The numeric and format texts are held as strings here and converted or checked only once the
  // mode is known.
  std::string jobs, format, timeout, level;
  // The options by what they do: choose a mode, set a switch (of --extract,
  // and -q of every mode), or take a text (most for building only).
  const struct {
    // A letter of 0 marks an option with no short form.
    const char* name;
    char letter;
    Mode mode;
  } modes[] = {{"check", 0, Mode::Check}, {"verify", 0, Mode::Verify}, {"print-table", 0, Mode::PrintTable},
               {"list", 0, Mode::List},   {"extract", 0, Mode::Extract}, {"help", 'h', Mode::Help},
               {"version", 0, Mode::Version}};
  const struct {
    const char* name;
    char letter;
    // Switches only ever set their flag true, so giving one twice changes nothing.
    bool* target;
  } switches[] = {{"expand", 0, &o.expand}, {"force", 'f', &o.force}, {"quiet", 'q', &o.quiet}};
  const struct {
    const char* name;
    char letter;
    std::string* target;
    // Set on the texts only building accepts. Any given with another mode are collected for one
    // error that lists them all.
    bool buildOnly;
  } texts[] = {
      {"output", 'o', &o.output, true},
      {"stub", 0, &o.stub, false},
      {"jobs", 'j', &jobs, true},
      {"level", 0, &level, true},
      {"format", 0, &format, false},
      {"icon", 0, &o.icon, true},
      {"file-version", 0, &o.fileVersion, true},
      {"product-version", 0, &o.productVersion, true},
      {"company", 0, &o.company, true},
      {"product-name", 0, &o.productName, true},
      {"description", 0, &o.description, true},
      {"copyright", 0, &o.copyright, true},
      {"sign", 0, &o.signing.certificate, true},
      {"password-file", 0, &o.signing.passwordFile, true},
      {"timestamp", 0, &o.signing.timestampUrl, true},
      {"signing-time", 0, &o.signing.signingTime, true},
      {"sign-command", 0, &o.signing.signCommand, true},
      {"timestamp-timeout", 0, &timeout, true},
  };
  // For the reader, numbered in that order: modes, switches, texts.
  constexpr int kSwitches = sizeof modes / sizeof modes[0];
  // kSwitches is the first switch id and kTexts the first text id. With 7 modes and 3 switches,
  // ids 0 to 6 are modes, 7 to 9 switches, and 10 onward texts.
  constexpr int kTexts = kSwitches + sizeof switches / sizeof switches[0];
  std::vector<OptionDefinition> definitions;
  // Each definition's id is its place in the vector, which lets the id pick the table row below;
  // only texts take a value.
  for (const auto& m : modes) definitions.push_back({static_cast<int>(definitions.size()), m.name, m.letter, false});
  for (const auto& s : switches) definitions.push_back({static_cast<int>(definitions.size()), s.name, s.letter, false});
  for (const auto& t : texts) definitions.push_back({static_cast<int>(definitions.size()), t.name, t.letter, true});

  std::vector<std::string> given;  // build-only options given, for the error
  bool modeGiven = false;
  OptionReader reader(args, definitions, /*clusters=*/false);
  OptionWord w;
  while (reader.Next(w)) {
    if (w.IsError()) return UsageError(w);
    // Operands carry no option and get -1, but they are handled by their kind before any id test.
    const int id = w.option ? w.option->id : -1;
    if (w.kind == OptionWord::Kind::kOperand) {
      // Operands are kept in order; which count is right depends on the mode and is checked later.
      o.paths.push_back(w.value);
    } else if (id < kSwitches) {
      // Repeating the same mode is allowed; a second, different one is refused, help and version
      // included.
      if (modeGiven && o.mode != modes[id].mode)
        return std::string("choose one of --check, --verify, --list, --extract, --print-table");
      modeGiven = true;
      o.mode = modes[id].mode;
    } else if (id < kTexts) {
      *switches[id - kSwitches].target = true;
    } else {
      *texts[id - kTexts].target = w.value;
      // Build-only options are recorded by long name even when given by letter, so -o shows as
      // --output.
      if (texts[id - kTexts].buildOnly) given.push_back(std::string("--") + w.option->longName);
    }
  }

  // Help and version go with anything.
  if (o.mode == Mode::Help || o.mode == Mode::Version) return "";
  // These switches are refused with any mode but --extract; -q is not among them, so it goes with
  // every mode.
  if ((o.expand || o.force) && o.mode != Mode::Extract) return "--expand and -f go with --extract";
  if (o.mode != Mode::Build && !given.empty()) {
    std::string list;
    // Names are joined with commas: --jobs then --icon gives "--jobs, --icon go(es) with building
    // only".
    for (const auto& g : given) list += (list.empty() ? "" : ", ") + g;
    return list + " go(es) with building only";
  }
  if (!o.stub.empty() && o.mode != Mode::Build && o.mode != Mode::Verify && o.mode != Mode::List)
    return "--stub goes with building, --verify and --list";
  // --format is checked against the mode that was chosen, so its place among the options does not
  // matter.
  if (!format.empty()) {
    if (o.mode == Mode::PrintTable) {
      if (format != "markdown" && format != "tsv") return "--format takes markdown or tsv with --print-table";
    } else if (o.mode == Mode::List) {
      if (format != "text" && format != "tsv" && format != "json") return "--format takes text, tsv or json with --list";
    } else {
      return "--format goes with --list and --print-table";
    }
    // text and markdown, the defaults, leave both flags false.
    o.tsv = format == "tsv";
    o.json = format == "json";
  }
  // Modes other than building return here with their operand counts checked. Any mode not listed,
  // building among them, falls through to the build checks.
  switch (o.mode) {
    case Mode::PrintTable:
      if (!o.paths.empty()) return "--print-table takes no path";
      return "";
    case Mode::Verify:
      // Verify takes one or two paths: OUT.exe, then PRODUCT_DIR when given.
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
  // Building needs exactly one PRODUCT_DIR and an output path.
  if (o.paths.size() != 1) return "give one PRODUCT_DIR";
  if (o.output.empty()) return "-o OUT.exe is needed";
  // Requiring *end to be the terminator rejects trailing text: "4x" fails and "16" gives 16 jobs.
  // The range is checked before the narrowing cast.
  if (!jobs.empty()) {
    char* end = nullptr;
    const long n = std::strtol(jobs.c_str(), &end, 10);
    if (*end || n < 1 || n > 1024) return "--jobs needs a number from 1 to 1024";
    o.jobs = static_cast<unsigned>(n);
  }
  // The level uses the same parse, bounded by kFastestLevel and kBestLevel.
  if (!level.empty()) {
    char* end = nullptr;
    const long n = std::strtol(level.c_str(), &end, 10);
    if (*end || n < kFastestLevel || n > kBestLevel) return "--level needs a number from 1 to 9";
    o.level = static_cast<int>(n);
  }
  // The limit is in seconds: "90" gives 90, while "0" and "7200" are refused.
  if (!timeout.empty()) {
    char* end = nullptr;
    const long n = std::strtol(timeout.c_str(), &end, 10);
    if (*end || n < 1 || n > 3600) return "--timestamp-timeout needs a number of seconds from 1 to 3600";
    o.signing.timeoutSeconds = static_cast<int>(n);
  }
  // Password file, signing time and time-stamp URL all need --sign; without it each is refused.
  if (!o.signing.passwordFile.empty() && o.signing.certificate.empty()) return "--password-file goes with --sign";
  if (!o.signing.signingTime.empty() && o.signing.certificate.empty()) return "--signing-time goes with --sign";
  if (!o.signing.timestampUrl.empty() && o.signing.certificate.empty()) return "--timestamp goes with --sign";
  // A certificate and a signing command are two ways to sign and cannot both be given.
  if (!o.signing.certificate.empty() && !o.signing.signCommand.empty())
    return "--sign and --sign-command do not go together";
  return "";
}
