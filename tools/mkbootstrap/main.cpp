// mkbootstrap: builds, checks and verifies the bootstrap executable of an
// installation set. See command_line.cpp for the options and
// docs/release-engineering.md for the rules.

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_line.h"
#include "compression_progress.h"
#include "compressor/hzl_compressor.h"
#include "format/container_head.h"
#include "output_file.h"
#include "output_guard.h"
#include "image_file.h"
#include "image_proof.h"
#include "set_limits.h"
#include "set_extraction.h"
#include "set_level.h"
#include "set_file_check.h"
#include "set_listing.h"
#include "set_reader.h"
#include "product_folder.h"
#include "progress.h"
#include "row_compression.h"
#include "set_builder.h"
#include "set_checks.h"
#include "set_rows.h"
#include "set_verifier.h"
#include "sha256.h"
#include "spill_file.h"
#include "signing.h"
#include "tool_platform.h"
#include "platform/process/child_process.h"
#include "platform/threads/worker_threads.h"

#ifndef HZL_VERSION
#define HZL_VERSION "unknown"
#endif

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A failure already reported in full (each problem on its line).
struct ReportedFailure {};

std::string Lines(const std::string& head, const std::vector<std::string>& items) {
  std::string out = head;
  for (const auto& i : items) out += "\n  " + i;
  return out;
}

// Finds and checks the rows' files; notes and warnings are told, errors end
// the run. `resolved` sees the rows' files before they are checked.
Resolution PrepareFolder(const std::string& folder, StagedTests staged,
                         const std::function<void(const Resolution&)>& resolved = {}) {
  Resolution res = ResolveProductFolder(folder);
  for (const auto& n : res.notes) Note(n);
  if (!res.Ok()) {
    std::vector<std::string> problems;
    for (const auto& p : res.problems) problems.push_back(p.Describe());
    throw std::runtime_error(Lines("the product folder does not make a set:", problems));
  }
  if (resolved) resolved(res);
  const Findings found = CheckSet(res, staged);
  for (const auto& n : found.notes) Note(n);
  for (const auto& w : found.warnings) Warn(w);
  if (!found.errors.empty()) throw std::runtime_error(Lines("the set fails its checks:", found.errors));
  return res;
}

std::string StubPath(const MkbOptions& o) { return o.stub.empty() ? LocateStub(OwnExecutablePath()) : o.stub; }

// The file's own proof, with or without the rows' folder: the stub's image,
// the checksum, and a signature with its time stamp. False when any fails.
bool ProveFile(const ImageProof& proof, const std::string& exe) {
  Say(std::string("image: ") + (proof.ok ? "ok: " : "MISMATCH: ") + proof.text);
  if (!proof.ok || !proof.isSigned) return proof.ok;
  const std::string fault = SignatureFault(exe, false);
  Say(std::string("signature: ") + (fault.empty() ? "ok: its digest is the file's" : "MISMATCH: " + fault));
  return fault.empty();
}

int RunVerify(const MkbOptions& o) {
  const std::string& exe = o.paths[0];
  const Stub stub = LoadStub(StubPath(o));
  if (o.paths.size() == 1) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadRegularFile(exe, bytes, error)) throw std::runtime_error(error);
    // Without the folder: what the file alone can show.
    const SetFile set = ReadSetFile(std::move(bytes), exe);
    std::vector<std::string> warnings;
    const std::vector<RowVerdict> rows = CheckRowsAlone(set, warnings);
    size_t good = 0;
    for (const auto& row : rows) {
      Say(VerdictLine(row));
      good += row.ok ? 1 : 0;
    }
    for (const auto& w : warnings) Warn(w);
    const bool fileOk = ProveFile(ProveWholeImage(set.image, stub, exe), exe);
    Say(std::to_string(good) + " of " + std::to_string(rows.size()) + " rows sound (no product folder to compare with)" +
        (fileOk ? "" : "; the file itself does not verify"));
    return good == rows.size() && fileOk ? 0 : kExitFailure;
  }
  const FileBytes file(exe);
  const Resolution folder = ResolveProductFolder(o.paths[1]);
  // The head is read once; the rows and the proof read the rest in pieces.
  const SetImage image = ReadSetImage(file, exe);
  const Verification v = VerifySet(image, file, exe, folder);
  for (const auto& row : v.rows) Say(VerdictLine(row));
  for (const auto& w : v.warnings) Warn(w);
  // The whole file, not only its rows.
  const bool fileOk = ProveFile(ProveImage(image, file, stub), exe);
  Say(std::to_string(v.Matched()) + " of " + std::to_string(v.rows.size()) + " rows match" +
      (fileOk ? "" : "; the file itself does not verify"));
  return v.AllMatch() && fileOk ? 0 : kExitFailure;
}

// --list: the set read from its file alone. The stub is optional here: a
// support engineer may have the set without the tool's stub.
int RunList(const MkbOptions& o) {
  const std::string& exe = o.paths[0];
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadRegularFile(exe, bytes, error)) throw std::runtime_error(error);
  const SetFile set = ReadSetFile(std::move(bytes), exe);
  std::unique_ptr<Stub> stub;
  std::string stubWhy;
  try {
    stub = std::make_unique<Stub>(LoadStub(StubPath(o)));
  } catch (const std::runtime_error& e) {
    // A stub named by --stub must be usable; one looked for may be absent.
    if (!o.stub.empty()) throw;
    stubWhy = std::string("no stub to compare with: ") + e.what();
  }
  const SetListing listing = ListSet(set, exe, stub.get(), stubWhy);
  const std::string text =
      o.json ? RenderListingJson(listing) : o.tsv ? RenderListingTsv(listing) : RenderListingText(listing);
  std::fputs(text.c_str(), stdout);
  return 0;
}

// --extract: the rows as the bootstrap stages them, nothing run.
int RunExtract(const MkbOptions& o) {
  const std::string& exe = o.paths[0];
  const std::string& dir = o.paths[1];
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadRegularFile(exe, bytes, error)) throw std::runtime_error(error);
  const SetFile set = ReadSetFile(std::move(bytes), exe);
  std::vector<std::string> warnings;
  const std::vector<ExtractedFile> files = ExtractSet(set, dir, {o.expand, o.force}, warnings);
  for (const auto& w : warnings) Warn(w);
  uint64_t total = 0;
  for (const auto& f : files) {
    char size[32];
    std::snprintf(size, sizeof size, "%12s", GroupedNumber(f.size).c_str());
    Say(std::string(size) + " bytes  " + f.name);
    total += f.size;
  }
  Say("wrote " + std::to_string(files.size()) + " files, " + GroupedNumber(total) + " bytes, into " + dir);
  return 0;
}

pe::VersionInfo VersionFields(const MkbOptions& o) {
  pe::VersionInfo info;
  try {
    const std::string& file = o.fileVersion.empty() ? o.productVersion : o.fileVersion;
    const std::string& product = o.productVersion.empty() ? o.fileVersion : o.productVersion;
    if (!file.empty()) info.fileVersion = pe::ParseVersionNumber(file);
    if (!product.empty()) info.productVersion = pe::ParseVersionNumber(product);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(std::string("the version information: ") + e.what());
  }
  info.companyName = o.company;
  info.productName = o.productName;
  info.fileDescription = o.description;
  info.legalCopyright = o.copyright;
  return info;
}

std::string Seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", s);
  return buf;
}

int RunBuild(const MkbOptions& o) {
  const auto start = std::chrono::steady_clock::now();
  // Everything that can be checked without the work is checked first: where
  // OUT goes, the stub, the identity and the signing inputs. OUT's lock and
  // work file are made beside OUT, so the product folder is ruled out first.
  RefuseOutputAmongInputs(o.output, o.paths[0], {});
  OutputFile out(o.output);
  const std::string stubPath = StubPath(o);
  std::vector<BuildInput> inputs = {{"the bootstrap stub", stubPath}};
  if (!o.icon.empty()) inputs.push_back({"the icon", o.icon});
  if (!o.signing.certificate.empty()) inputs.push_back({"the certificate", o.signing.certificate});
  if (!o.signing.passwordFile.empty()) inputs.push_back({"the password file", o.signing.passwordFile});
  RefuseOutputAmongInputs(o.output, "", inputs);
  const Stub stub = LoadStub(stubPath);
  const pe::VersionInfo version = VersionFields(o);
  std::vector<pe::ResourceEntry> identity = IdentityResources(o.icon, o.WantsVersionResource() ? &version : nullptr);
  // A quick build says so in the set; the best level adds nothing.
  for (auto& level : LevelResources(o.level)) identity.push_back(std::move(level));
  for (const auto& w : CheckSigningInputs(o.signing)) Warn(w);

  const Resolution folder = PrepareFolder(o.paths[0], StagedTests::kByCaller, [&](const Resolution& res) {
    for (const RowSource& src : res.sources) inputs.push_back({"the file of " + src.row->Label(), src.path});
    RefuseOutputAmongInputs(o.output, o.paths[0], inputs);
  });

  // The rows taken as is and the stub alone must fit in the image.
  uint64_t fixedBytes = stub.image.Bytes().size();
  for (const RowSource& src : folder.sources)
    if (src.kind == SourceKind::Staged) fixedBytes += src.size;
  const std::string tooLarge = ImageSizeFault("the rows taken as is with the stub", fixedBytes);
  if (!tooLarge.empty()) throw std::runtime_error(tooLarge + "; nothing compressed, nothing written");

  // Rows taken as is are told at once; the raw ones as they are compressed.
  // No row is held: the staged ones are read from the folder as the image
  // is written, the compressed ones from the spill files their parses
  // wrote.
  size_t rawRows = 0;
  for (const RowSource& src : folder.sources) rawRows += src.kind == SourceKind::Raw ? 1 : 0;
  // Each parse writes a spill file beside the work file; all their names
  // are on the interrupt's list before the first is made, and each is
  // removed when its store goes (the parses not kept as their row
  // finishes, the kept ones with `jobs` at the end, whatever the way out; so the
  // list outlives `jobs`).
  struct SpillCleanup {
    explicit SpillCleanup(const std::vector<std::string>& paths) { SetInterruptCleanupEntries(paths, {}); }
    ~SpillCleanup() { SetInterruptCleanupEntries({}, {}); }
  } spillCleanup(SpillPaths(out.ScratchBase(), rawRows, ParseCount(o.level)));
  std::vector<StagedRow> staged;
  std::vector<CompressionJob> jobs;
  std::vector<size_t> jobRow;  // index into staged
  std::vector<std::unique_ptr<FileBytes>> folderFiles;  // the staged rows' files, open
  uint64_t totalIn = 0;
  for (const RowSource& src : folder.sources) {
    totalIn += src.size;
    staged.push_back({src.row, nullptr});
    if (src.kind == SourceKind::Raw) {
      const std::string path = src.path;
      jobs.push_back({src.size, [path] { return std::make_unique<FileBytes>(path); }, nullptr, 0});
      jobRow.push_back(staged.size() - 1);
      continue;
    }
    folderFiles.push_back(std::make_unique<FileBytes>(src.path));
    const FileBytes& file = *folderFiles.back();
    if (file.Size() != src.size) throw std::runtime_error(src.path + " changed while it was read");
    staged.back().data = &file;
    std::string line = RowPrefix(*src.row) + "<- " + src.name;
    line.resize(std::max(line.size(), RowPrefix(*src.row).size() + 3 + 24), ' ');
    ContainerHead head;
    const std::vector<uint8_t> headBytes = file.ReadAt(0, static_cast<size_t>(std::min<uint64_t>(file.Size(), ContainerHeadSize)));
    const bool hasHead = src.row->Compressed() && ParseContainerHead(headBytes.data(), headBytes.size(), head);
    char sizes[64];
    std::snprintf(sizes, sizeof sizes, " %12s bytes as is", GroupedNumber(src.size).c_str());
    line += sizes;
    if (hasHead) line += ", declares " + GroupedNumber(head.ExpandedSize());
    Say(line);
  }
  const unsigned threads = o.jobs ? o.jobs : HardwareThreadCount();
  const auto compressStart = std::chrono::steady_clock::now();
  const PackedStoreMaker spill = [&](size_t job, int parse) -> std::unique_ptr<PackedStore> {
    return std::make_unique<SpillFile>(SpillPath(out.ScratchBase(), job, parse), o.output);
  };
  // Each row is expanded and compared with its raw file as soon as it is
  // compressed, on the thread that finished it while the others go on
  // compressing (done() calls never overlap, so the expander, which works
  // on process-wide state, has one user at a time). The final check of the
  // written executable then compares these bytes instead of expanding again.
  CheckedPackings checked;
  // The staged "!HZL" rows are tested by expansion on the thread of the
  // first row to finish, while the others go on compressing; with nothing
  // to compress, here and now.
  std::vector<std::pair<const RowSource*, const ByteSource*>> stagedTests;
  for (size_t i = 0; i < folder.sources.size(); ++i)
    if (IsTestedByExpansion(folder.sources[i])) stagedTests.push_back({&folder.sources[i], staged[i].data});
  auto testStagedRows = [&] {
    Findings found;
    for (const auto& test : stagedTests) {
      found.Add(TestStagedRow(*test.first));
      checked[test.first->row] = test.second;
    }
    stagedTests.clear();
    for (const auto& w : found.warnings) Warn(w);
    if (!found.errors.empty()) throw std::runtime_error(Lines("the set fails its checks:", found.errors));
  };
  uint64_t work = 0;
  for (const CompressionJob& job : jobs) work += job.size * static_cast<uint64_t>(ParseCount(o.level));
  CompressionProgress progress(StandardErrorIsTerminal() && !Quiet(), jobs.size(), work, ParseCount(o.level));
  CompressRows(jobs, threads, spill, [&](size_t j) {
    // The live line makes way for the row's own line and what it may warn.
    progress.RowDone();
    testStagedRows();
    const RowSource& src = *folder.SourceOf(*staged[jobRow[j]].row);
    const RowVerdict verdict = VerifyPackedRow(*src.row, *jobs[j].packed, src);
    if (!verdict.ok) {
      Error(VerdictLine(verdict));
      throw std::runtime_error("the compression of " + src.row->Label() + " does not expand to " + src.name +
                               "; nothing written");
    }
    std::string line = RowPrefix(*src.row) + "<- " + src.name;
    line.resize(std::max(line.size(), RowPrefix(*src.row).size() + 3 + 24), ' ');
    char sizes[128];
    std::snprintf(sizes, sizeof sizes, " %12s -> %12s bytes, %s saved (-%d), %s", GroupedNumber(src.size).c_str(),
                  GroupedNumber(jobs[j].packed->Size()).c_str(), SavedPercent(src.size, jobs[j].packed->Size()).c_str(),
                  o.level, Seconds(jobs[j].seconds).c_str());
    Say(line + sizes);
    progress.Resume();
  }, o.level, [&](uint64_t bytes) { progress.Advance(bytes); });
  progress.Erase();
  testStagedRows();
  const double compressSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - compressStart).count();
  uint64_t totalOut = 0;
  for (size_t j = 0; j < jobs.size(); ++j) {
    StagedRow& row = staged[jobRow[j]];
    row.data = jobs[j].packed.get();
    checked[row.row] = row.data;
  }
  for (const auto& s : staged) totalOut += s.data->Size();
  const std::string how =
      jobs.empty() ? "nothing compressed"
                   : "compressed and checked by expansion on " +
                         std::to_string(std::min<size_t>(threads, jobs.size() * static_cast<size_t>(ParseCount(o.level)))) +
                         (threads == 1 ? " thread" : " threads") + " in " + Seconds(compressSeconds);
  Say(std::to_string(staged.size()) + " rows: " + std::to_string(jobs.size()) + " compressed here, " +
      std::to_string(staged.size() - jobs.size()) + " taken as is; " + GroupedNumber(totalOut) +
      " bytes of payload from " + GroupedNumber(totalIn) + " bytes in " + o.paths[0] + " (" + how + ")");

  {
    // Written as it is laid out: the rows go from where they are held
    // straight into the work file.
    const SetImagePlan plan = PlanSetImage(stub, staged, identity);
    const std::string imageTooLarge = ImageSizeFault("the set's image", plan.FileSize());
    if (!imageTooLarge.empty()) throw std::runtime_error(imageTooLarge + "; nothing written");
    out.WriteWorkFile([&](const OutputFile::ByteSink& sink) { EmitSetImage(plan, sink); });
  }
  if (o.signing.Requested()) {
    SignInPlace(o.signing, out.WorkPath(), o.output);
    VerifySignature(o.signing, out.WorkPath(), o.output);
    Say("signed " + std::string(o.signing.certificate.empty() ? "by the sign command" : "with " + o.signing.certificate) +
        (o.signing.timestampUrl.empty() ? "" : ", time-stamped by " + o.signing.timestampUrl));
  }
  // The written file is read back in pieces, and closed before it is
  // renamed to OUT (an open file cannot be renamed on Windows).
  std::string digest;
  uint64_t writtenSize = 0;
  size_t rowsVerified = 0;
  {
    const FileBytes writtenFile(out.WorkPath());
    const SetImage written = ReadSetImage(writtenFile, o.output);
    const ImageProof proof = ProveImage(written, writtenFile, stub);
    if (!proof.ok) throw std::runtime_error("the built executable does not verify: " + proof.text + "; nothing written");
    const Verification v = VerifySet(written, writtenFile, o.output, folder, checked);
    for (const auto& w : v.warnings) Warn(w);
    if (!v.AllMatch()) {
      for (const auto& row : v.rows)
        if (!row.ok) Error(VerdictLine(row));
      throw std::runtime_error("the built executable does not verify (" + std::to_string(v.Matched()) + " of " +
                               std::to_string(v.rows.size()) + " rows match); nothing written");
    }
    Sha256 sha;
    ForEachPiece(writtenFile, 0, writtenFile.Size(), [&](const uint8_t* piece, size_t n) { sha.Add(piece, n); });
    digest = sha.HexDigest();
    writtenSize = writtenFile.Size();
    rowsVerified = v.rows.size();
  }
  out.Commit();
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Say("wrote " + o.output + ": " + GroupedNumber(writtenSize) + " bytes, sha256 " + digest + "; all " +
      std::to_string(rowsVerified) + " rows verified (" + Seconds(total) + ")");
  return 0;
}

int Run(const MkbOptions& o) {
  switch (o.mode) {
    case Mode::Help:
      std::fputs(kUsage, stdout);
      std::fputs("\n", stdout);
      std::fputs(kHelp, stdout);
      return 0;
    case Mode::Version:
      std::printf("mkbootstrap %s\n", HZL_VERSION);
      return 0;
    case Mode::PrintTable:
      std::fputs((o.tsv ? RenderRowsTsv() : RenderRowsMarkdown()).c_str(), stdout);
      return 0;
    case Mode::Verify:
      return RunVerify(o);
    case Mode::List:
      return RunList(o);
    case Mode::Extract:
      return RunExtract(o);
    case Mode::Check:
      PrepareFolder(o.paths[0], StagedTests::kNow);
      Say(o.paths[0] + " makes a set of " + std::to_string(SetRows().size()) + " rows");
      return 0;
    case Mode::Build:
      return RunBuild(o);
  }
  return kExitFailure;
}

// What was printed reached standard output, or the run fails: a listing
// cut short by a full disk is no success.
int FinishStandardOutput(int status) {
  const bool failedBefore = std::ferror(stdout) != 0;
  errno = 0;
  if (std::fflush(stdout) == 0 && !failedBefore) return status;
  const int reason = errno;
  Error(std::string("standard output: write error") + (reason ? std::string(": ") + std::strerror(reason) : ""));
  return status == 0 ? kExitFailure : status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = CommandLineArguments(argc, argv);
  MkbOptions options;
  const std::string usage = ParseCommandLine(args, options);
  if (!usage.empty()) {
    // One line and where to look, as hzl does.
    std::fprintf(stderr, "mkbootstrap: error: %s\n%s\n", usage.c_str(), kUsageHint);
    return kExitUsage;
  }
  InstallInterruptCleanup(PathSpelling::kUtf8, StopChildProcesses);
  SetQuiet(options.quiet);
  try {
    return FinishStandardOutput(Run(options));
  } catch (const std::exception& e) {
    Error(e.what());
    return kExitFailure;
  }
}
