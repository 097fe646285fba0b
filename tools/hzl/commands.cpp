#include "commands.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "expander/stream_expander.h"
#include "platform/core/file_io.h"
#include "format/container_head.h"
#include "compressor/hzl_compressor.h"
#include "output_target.h"
#include "progress.h"
#include "spool.h"
#include "compress_ends.h"
#include "spill_buffer.h"

namespace fs = std::filesystem;

namespace {

// A spooled input stays in memory up to this size, then goes to a
// temporary file.
constexpr size_t kSpoolInMemory = size_t{32} << 20;

// A trial parse of the levels that try several stays in memory up to this
// size, then goes to a temporary file: with the spool and the compressor's
// own few megabytes, well under 64 MB whatever the input.
constexpr size_t kParseInMemory = size_t{4} << 20;

constexpr const char* kStandardInputName = "-";

// An input file whose size differs at the end of the read from the start.
constexpr const char* kSizeChanged = "file size changed while zipping";

enum class Outcome { Ok, Warning, Error };

// The worse of two outcomes, as gzip ranks them: an error outranks a warning.
Outcome Worse(Outcome a, Outcome b) {
  if (a == Outcome::Error || b == Outcome::Error) return Outcome::Error;
  if (a == Outcome::Warning || b == Outcome::Warning) return Outcome::Warning;
  return Outcome::Ok;
}

int ExitStatusOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok: return kExitOk;
    case Outcome::Warning: return kExitWarning;
    case Outcome::Error: return kExitError;
  }
  return kExitError;
}

Outcome Error(const std::string& message) {
  std::fprintf(stderr, "hzl: %s\n", message.c_str());
  return Outcome::Error;
}

Outcome Warning(const HzlOptions& o, const std::string& message) {
  if (!o.quiet) std::fprintf(stderr, "hzl: %s\n", message.c_str());
  return Outcome::Warning;
}

double SavedPercent(uint64_t expanded, uint64_t compressed) {
  return expanded > 0 ? 100.0 * (1.0 - static_cast<double>(compressed) / static_cast<double>(expanded)) : 0.0;
}

bool IsStandardInput(const std::string& name) { return name == kStandardInputName; }
std::string DisplayName(const std::string& name) { return IsStandardInput(name) ? "standard input" : name; }

// One input, open for reading, closed on every way out.
class Input {
 public:
  Input() = default;
  ~Input() {
    if (handle_ > 0) CurrentFileOps().Close(handle_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Opens `name` ("-": standard input). Refuses directories, and devices and
  // sockets unless `force` (FIFOs are read: that is what they are for).
  // `fromTerminalOk`: whether standard input may be a terminal.
  bool Open(const std::string& name, bool force, bool fromTerminalOk, std::string& error) {
    name_ = DisplayName(name);
    if (IsStandardInput(name)) {
      if (!fromTerminalOk && !force && IsTerminal(StandardStream::Input)) {
        error = "compressed data not read from a terminal (use -f to force)";
        return false;
      }
      handle_ = DuplicateStandardStream(StandardStream::Input);
      if (handle_ <= 0) {
        error = "standard input is closed";
        return false;
      }
      kind_ = KindOfHandle(handle_);
      return true;
    }
    const FileKind pathKind = KindOfPath(name);
    if (pathKind == FileKind::Missing) {
      error = name + ": not found";
      return false;
    }
    if (pathKind == FileKind::Directory) {
      error = name + ": is a directory";
      return false;
    }
    handle_ = OpenForReading(name);
    if (handle_ <= 0) {
      error = WithReason(name + ": cannot be opened", LastFileErrorText());
      return false;
    }
    kind_ = KindOfHandle(handle_);
    if (kind_ == FileKind::Directory) {
      error = name + ": is a directory";
      return false;
    }
    if (kind_ != FileKind::Regular && kind_ != FileKind::Fifo && !force) {
      error = name + ": not a regular file (use -f to read it anyway)";
      return false;
    }
    stamp_ = StampOfHandle(handle_);
    return true;
  }

  FileHandle Handle() const { return handle_; }
  const std::string& Name() const { return name_; }
  bool IsRegular() const { return kind_ == FileKind::Regular; }
  const FileStamp& Stamp() const { return stamp_; }

  // After `bytesRead` bytes to the end of a regular file: a warning in the
  // tool's voice when the file is not as it was when it was opened (it
  // shrank, grew, or was written meanwhile), so its output may hold neither
  // its old nor its new content; "" when it stood still.
  std::string ChangeWhileRead(uint64_t bytesRead) const {
    if (!stamp_.hasTime) return {};
    const FileStamp now = StampOfHandle(handle_);
    if (static_cast<int64_t>(bytesRead) != stamp_.size || now.size != stamp_.size)
      return name_ + ": file size changed while zipping";
    if (now.seconds != stamp_.seconds || now.nanoseconds != stamp_.nanoseconds)
      return name_ + ": file changed while zipping";
    return {};
  }

 private:
  FileHandle handle_ = kInvalidFileHandle;
  FileKind kind_ = FileKind::Missing;
  std::string name_;
  FileStamp stamp_;
};

// Whether `input` and `output` name one file (so the output would destroy
// its own input).
bool SameFile(const std::string& input, const std::string& output) {
  if (IsStandardInput(input)) return false;
  std::error_code ec;
  return fs::exists(output, ec) && fs::equivalent(input, output, ec);
}

// Where one input's output goes; empty `path` and `toStdout` false with an
// error when no name can be given to it.
struct Destination {
  bool toStdout = false;
  std::string path;
};

// Where one input's result goes: standard output (-c, or a standard input
// without -o), -o's name, or the name `derive` makes of the input's. False
// when the last is wanted and no rule gives one.
bool ChooseDestination(const std::string& name, const HzlOptions& o, std::string (*derive)(const std::string&),
                       Destination& d) {
  if (o.toStdout || (IsStandardInput(name) && o.output.empty())) {
    d.toStdout = true;
    return true;
  }
  // -o /dev/stdout with standard output a file: that file is written, as
  // with -c; the system's link is no output to replace.
  if (!o.output.empty() && LinksToStandardOutput(o.output) && KindOfTarget(o.output) == FileKind::Regular) {
    d.toStdout = true;
    return true;
  }
  d.path = o.output.empty() ? derive(name) : o.output;
  return !d.path.empty();
}

bool OpenDestination(const Destination& d, const HzlOptions& o, OutputTarget& out, std::string& error) {
  return d.toStdout ? out.OpenStandardOutput(error) : out.OpenPath(d.path, o.force, error);
}

// Refuses, before any work, an output that could not or must not be written.
bool CheckDestination(const Destination& d, const std::string& input, const HzlOptions& o, std::string& error) {
  if (d.toStdout) return true;
  if (SameFile(input, d.path)) {
    error = d.path + ": is the input file itself";
    return false;
  }
  return OutputTarget::MayWrite(d.path, o.force, error);
}

// Finishes `out` (see OutputTarget::Commit) in the tool's voice: Ok, a
// warning when the input's time could not be kept, or an error.
Outcome CommitOutput(OutputTarget& out, const Input& in, const HzlOptions& o) {
  std::string error, warning;
  if (!out.Commit(in.Stamp(), error, warning)) return Error(error);
  return warning.empty() ? Outcome::Ok : Warning(o, warning);
}

// -v's line for one file: its sizes before and after, the space saved, and
// where the result went.
void SayWhatWasDone(const Input& in, const OutputTarget& out, uint64_t from, uint64_t to, uint64_t expanded,
                    uint64_t packed) {
  std::fprintf(stderr, "%s: %llu -> %llu bytes, %.1f%% saved, written to %s\n", in.Name().c_str(),
               static_cast<unsigned long long>(from), static_cast<unsigned long long>(to),
               SavedPercent(expanded, packed), out.Name().c_str());
}

// --- compressing --------------------------------------------------------------

Outcome CompressOne(const std::string& name, const HzlOptions& o) {
  std::string error;
  Input in;
  if (!in.Open(name, o.force, true, error)) return Error(error);
  Destination d;
  if (!ChooseDestination(name, o, CompressedNameFor, d)) {
    return Error(name + ": cannot name the compressed file (" +
                 (name.back() == '_' ? std::string("the name already ends in _")
                                     : std::string("no extension to mark")) +
                 "); use -o OUT or -c");
  }
  if (d.toStdout && !o.force && IsTerminal(StandardStream::Output))
    return Error("compressed data not written to a terminal (use -f to force, or -o FILE)");
  if (!CheckDestination(d, name, o, error)) return Error(error);

  // The compressor reads the input once per parse: a regular file from the
  // system, anything else from the spool. Either way the first bytes tell
  // whether it is compressed already. A regular file that says it is empty
  // is spooled too: files of the system's own (as under /proc) say so and
  // still have bytes to give.
  FileSource file(in.Handle());
  SpillBuffer spool(kSpoolInMemory);
  CompressSource* source = &file;
  const int64_t fileSize = in.IsRegular() ? SizeOfHandle(in.Handle()) : -1;
  const bool fromFile = fileSize > 0;
  uint64_t size = 0;
  uint8_t start[ContainerHeadSize] = {};
  size_t startLength = 0;
  try {
    if (fromFile) {
      if (fileSize > MaxDeclaredSize)
        return Error(in.Name() + ": too large (a \"!HZL\" file holds at most 2147483647 bytes)");
      size = static_cast<uint64_t>(fileSize);
      while (startLength < sizeof start) {
        const size_t got = file.Read(start + startLength, sizeof start - startLength);
        if (got == 0) break;
        startLength += got;
      }
      file.Rewind();
    } else {
      switch (SpoolAll(in.Handle(), static_cast<uint64_t>(MaxDeclaredSize), spool)) {
        case SpoolOutcome::Ok: break;
        case SpoolOutcome::TooLarge:
          return Error(in.Name() + ": too large (a \"!HZL\" file holds at most 2147483647 bytes)");
        case SpoolOutcome::ReadFailed: return Error(WithReason(in.Name() + ": read error", LastFileErrorText()));
        case SpoolOutcome::TempFileFailed: return Error(in.Name() + ": cannot hold the input in a temporary file");
      }
      size = spool.Size();
      startLength = std::min(spool.Start().size(), sizeof start);
      std::copy(spool.Start().begin(), spool.Start().begin() + static_cast<std::ptrdiff_t>(startLength), start);
      source = &spool;
    }
  } catch (const InputReadFailed&) {
    return Error(WithReason(in.Name() + ": read error", LastFileErrorText()));
  } catch (const std::bad_alloc&) {
    return Error(in.Name() + ": not enough memory to hold the input");
  }
  if (!o.force && HasContainerSignature(start, startLength)) return Error(in.Name() + ": already compressed (use -f)");

  OutputTarget out;
  if (!OpenDestination(d, o, out, error)) return Error(error);
  TargetSink sink(out);
  bool grew = false;
  {
    ProgressLine progress(in.Name(), size, ShowsProgress(o.verbose, size));
    const CompressProgress report = [&progress](size_t done, size_t) { progress.Update(done); };
    // A level that tries several parses keeps each aside until it knows the
    // smallest.
    const ParseStoreMaker makeStore = [] { return std::make_unique<SpillBuffer>(kParseInMemory); };
    std::string failure;
    try {
      CompressStream(*source, size, o.level ? o.level : kDefaultLevel, sink, makeStore, report);
      // A file that grew while it was read: the output holds it as it was
      // at the start, which the warning below says.
      uint8_t beyond;
      grew = fromFile && file.Read(&beyond, 1) > 0;
    } catch (const InputReadFailed&) {
      failure = WithReason(in.Name() + ": read error", LastFileErrorText());
    } catch (const InputEndedEarly&) {
      failure = in.Name() + ": " + kSizeChanged;
    } catch (const OutputWriteFailed&) {
      failure = WithReason(out.Name() + ": write error", LastFileErrorText());
    } catch (const SpillFailed&) {
      failure = in.Name() + ": cannot hold the input in a temporary file";
    } catch (const std::bad_alloc&) {
      failure = in.Name() + ": not enough memory to compress it";
    } catch (const std::exception& e) {
      failure = in.Name() + ": " + e.what();
    }
    if (!failure.empty()) {
      progress.Finish();
      return Error(failure);
    }
  }
  // A file that shrank has failed above (its head already declares the old
  // size); one that grew or was written meanwhile is compressed as it was at
  // the start, which the warning says.
  std::string changed = fromFile ? in.ChangeWhileRead(size) : std::string();
  if (changed.empty() && grew) changed = in.Name() + ": " + kSizeChanged;
  const Outcome committed = CommitOutput(out, in, o);
  if (committed == Outcome::Error) return committed;
  if (o.verbose) SayWhatWasDone(in, out, size, sink.Written(), size, sink.Written());
  return Worse(committed, changed.empty() ? Outcome::Ok : Warning(o, changed));
}

// --- expanding and testing ----------------------------------------------------------

void ReportProgress(uint64_t done, void* line) { static_cast<ProgressLine*>(line)->Update(done); }

// Says in the tool's voice what a failed expansion means; with -v the
// expander's own message follows.
Outcome ExpansionFailure(ExpandError error, const std::string& message, const std::string& input,
                         const std::string& output, const HzlOptions& o) {
  std::string said;
  switch (error) {
    case ExpandError::kTruncated: said = input + ": cut short (stream ends before the declared size)"; break;
    case ExpandError::kWriteError: said = WithReason(output + ": write error", LastFileErrorText()); break;
    case ExpandError::kReadError: said = WithReason(input + ": read error", LastFileErrorText()); break;
    default: said = input + ": " + message; break;
  }
  Error(said);
  if (o.verbose && said.find(message) == std::string::npos) std::fprintf(stderr, "hzl:   (%s)\n", message.c_str());
  return Outcome::Error;
}

// The same for an exception out of ExpandStream (no memory for its blocks).
Outcome ExpansionFailure(const std::exception& e, const std::string& input, const std::string& output,
                         const HzlOptions& o) {
  const bool noMemory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
  return ExpansionFailure(ExpandError::kNone, noMemory ? "not enough memory" : e.what(), input, output, o);
}

// Reads the head of `in`; an error in the tool's voice when there is none.
bool ReadHead(const Input& in, ContainerHead& head, std::string& error) {
  switch (ReadContainerHeadFrom(in.Handle(), head)) {
    case HeadRead::Ok: return true;
    case HeadRead::NotCompressed: error = in.Name() + ": not a compressed file"; break;
    case HeadRead::CutShort: error = in.Name() + ": cut short (stream ends before the declared size)"; break;
    case HeadRead::ReadFailed: error = WithReason(in.Name() + ": read error", LastFileErrorText()); break;
  }
  return false;
}

Outcome ExpandOne(const std::string& name, const HzlOptions& o) {
  std::string error;
  Input in;
  if (!in.Open(name, o.force, false, error)) return Error(error);
  Destination d;
  if (!ChooseDestination(name, o, ExpandedNameFor, d)) {
    return Error(name +
                 ": cannot tell the expanded name (the file stores none, and NAME.ex_ does not say its last "
                 "letter); use -o OUT, or -c > OUT");
  }
  if (!CheckDestination(d, name, o, error)) return Error(error);
  ContainerHead head;
  if (!ReadHead(in, head, error)) return Error(error);

  OutputTarget out;
  if (!OpenDestination(d, o, out, error)) return Error(error);
  StreamExpansion result;
  try {
    ProgressLine progress(in.Name(), head.ExpandedSize(), ShowsProgress(o.verbose, head.ExpandedSize()));
    result = ExpandStream(head, in.Handle(), out.Handle(), in.Name(), out.Name(), ReportProgress, &progress);
  } catch (const std::exception& e) {
    return ExpansionFailure(e, in.Name(), out.Name(), o);
  }
  if (result.error != ExpandError::kNone) return ExpansionFailure(result.error, result.message, in.Name(), out.Name(), o);
  const Outcome committed = CommitOutput(out, in, o);
  if (committed == Outcome::Error) return committed;
  if (o.verbose) {
    const uint64_t packed = ContainerHeadSize + result.streamUsed;
    SayWhatWasDone(in, out, packed, result.expanded, result.expanded, packed);
  }
  if (result.trailingData)
    return Worse(committed, Warning(o, in.Name() + ": data after the compressed stream ignored"));
  return committed;
}

Outcome TestOne(const std::string& name, const HzlOptions& o) {
  std::string error;
  Input in;
  if (!in.Open(name, o.force, false, error)) return Error(error);
  ContainerHead head;
  if (!ReadHead(in, head, error)) return Error(error);
  StreamExpansion result;
  try {
    ProgressLine progress(in.Name(), head.ExpandedSize(), ShowsProgress(o.verbose, head.ExpandedSize()));
    result = ExpandStream(head, in.Handle(), kDiscardOutput, in.Name(), "nowhere", ReportProgress, &progress);
  } catch (const std::exception& e) {
    return ExpansionFailure(e, in.Name(), "nowhere", o);
  }
  if (result.error != ExpandError::kNone) return ExpansionFailure(result.error, result.message, in.Name(), "nowhere", o);
  if (result.trailingData) return Error(in.Name() + ": data after the end of the compressed stream");
  if (o.verbose) std::fprintf(stderr, "%s: OK\n", in.Name().c_str());
  return Outcome::Ok;
}

// --- listing ------------------------------------------------------------------------

// The input's whole size: a regular file's from the system, anything else's
// by reading on to its end. -1 after a read error.
int64_t WholeSize(const Input& in, int64_t alreadyRead) {
  const int64_t known = SizeOfHandle(in.Handle());
  if (known >= 0) return known;
  std::vector<uint8_t> chunk(size_t{1} << 16);
  int64_t total = alreadyRead;
  for (;;) {
    const int32_t got = CurrentFileOps().Read(in.Handle(), chunk.data(), static_cast<int32_t>(chunk.size()));
    if (got < 0) return -1;
    if (got == 0) return total;
    total += got;
  }
}

int RunList(const HzlOptions& o, const std::vector<std::string>& inputs) {
  Outcome worst = Outcome::Ok;
  std::printf("%12s %12s %7s  %s\n", "expanded", "compressed", "ratio", "name");
  uint64_t totalExpanded = 0, totalCompressed = 0;
  for (const std::string& name : inputs) {
    std::string error;
    Input in;
    ContainerHead head;
    if (!in.Open(name, o.force, false, error) || !ReadHead(in, head, error)) {
      worst = Worse(worst, Error(error));
      continue;
    }
    const int64_t compressed = WholeSize(in, ContainerHeadSize);
    if (compressed < 0) {
      worst = Worse(worst, Error(WithReason(in.Name() + ": read error", LastFileErrorText())));
      continue;
    }
    const uint64_t expanded = head.ExpandedSize();
    totalExpanded += expanded;
    totalCompressed += static_cast<uint64_t>(compressed);
    std::printf("%12llu %12llu %6.1f%%  %s\n", static_cast<unsigned long long>(expanded),
                static_cast<unsigned long long>(compressed),
                SavedPercent(expanded, static_cast<uint64_t>(compressed)), in.Name().c_str());
  }
  if (inputs.size() > 1) {
    std::printf("%12llu %12llu %6.1f%%  (totals)\n", static_cast<unsigned long long>(totalExpanded),
                static_cast<unsigned long long>(totalCompressed), SavedPercent(totalExpanded, totalCompressed));
  }
  std::fflush(stdout);
  return ExitStatusOf(worst);
}

}  // namespace

int RunHzl(const HzlOptions& o) {
  std::vector<std::string> inputs = o.inputs;
  if (inputs.empty()) {
    // Filter mode: standard input to standard output, unless that is a
    // person at a keyboard rather than data.
    if (!o.force && IsTerminal(StandardStream::Input)) {
      std::fprintf(stderr, "hzl: no FILE given and standard input is a terminal\n");
      return kExitError;
    }
    inputs.push_back(kStandardInputName);
  }
  if (o.mode == HzlMode::List) return RunList(o, inputs);
  Outcome worst = Outcome::Ok;
  for (const std::string& name : inputs) {
    Outcome outcome = Outcome::Error;
    switch (o.mode) {
      case HzlMode::Compress: outcome = CompressOne(name, o); break;
      case HzlMode::Expand: outcome = ExpandOne(name, o); break;
      case HzlMode::Test: outcome = TestOne(name, o); break;
      default: break;
    }
    worst = Worse(worst, outcome);
  }
  return ExitStatusOf(worst);
}
