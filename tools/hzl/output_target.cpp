/*
 * Checks, opens and finishes one hzl output. OpenPath runs MayWrite, then opens the path in place
 * or creates a staged file. Write goes to Handle(), which is the staged file when there is one.
 * Commit comes after all writes and either closes an in-place handle or gives the staged file its
 * mode, time and name.
 */
#include "output_target.h"

#include <algorithm>

namespace {

// Whether `path` is a symbolic link to something written in place.
bool LinksToInPlace(const std::string& path) { return IsWrittenInPlace(KindOfTarget(path)); }

}  // namespace

std::string WithReason(const std::string& message, const std::string& reason) {
  return reason.empty() ? message : message + ": " + reason;
}

OutputTarget::~OutputTarget() {
  if (handle_ > 0) CurrentFileOps().Close(handle_);
}

bool OutputTarget::MayWrite(const std::string& path, bool force, std::string& error) {
  const FileKind kind = KindOfPath(path);
  switch (kind) {
    case FileKind::Missing:
      return true;
    case FileKind::SymbolicLink:
      // A link to an in-place kind is written through and a link to a directory is refused. Any
      // other link, dangling ones included, falls through to the regular-file rule: refused unless
      // forced.
      if (LinksToInPlace(path)) return true;
      if (KindOfTarget(path) == FileKind::Directory) {
        error = path + ": is a directory";
        return false;
      }
      [[fallthrough]];
    case FileKind::Regular:
      if (force) return true;
      error = path + ": already exists (use -f to replace it)";
      return false;
    case FileKind::Directory:
      error = path + ": is a directory";
      return false;
    case FileKind::Other:
      error = path + ": is neither a file nor a device; not written";
      return false;
    default:
      return true;  // written in place
  }
}

bool OutputTarget::OpenStandardOutput(std::string& error) {
  name_ = "standard output";
  handle_ = DuplicateStandardStream(StandardStream::Output);
  if (handle_ <= 0) {
    error = "standard output is closed";
    return false;
  }
  return true;
}

bool OutputTarget::OpenPath(const std::string& path, bool force, std::string& error) {
  name_ = path;
  replace_ = force;
  if (!MayWrite(path, force, error)) return false;
  const FileKind kind = KindOfPath(path);
  if (IsWrittenInPlace(kind) || (kind == FileKind::SymbolicLink && LinksToInPlace(path))) {
    handle_ = OpenForWritingInPlace(path);
    if (handle_ <= 0) {
      error = WithReason(path + ": cannot be opened for writing", LastFileErrorText());
      return false;
    }
    // What was opened must be what was looked at: a file put in the
    // device's place meanwhile is not written through, but left to the
    // rules for files below.
    if (IsWrittenInPlace(KindOfHandle(handle_))) return true;
    // The path changed kind since it was checked, so the handle is dropped and the path judged
    // again; a regular file now in its place needs -f before being staged.
    CurrentFileOps().Close(handle_);
    handle_ = kInvalidFileHandle;
    if (!MayWrite(path, force, error)) return false;
  }
  if (!staged_.Create(path)) {
    error = WithReason(path + ": cannot be created", LastFileErrorText());
    return false;
  }
  return true;
}

bool OutputTarget::Write(const uint8_t* bytes, size_t size) {
  constexpr size_t kPiece = size_t{1} << 20;
  const FileOps& ops = CurrentFileOps();
  const FileHandle handle = Handle();
  // Pieces of at most 1 MiB keep each count within int32_t. A short or failed write returns false
  // with the earlier pieces already written.
  for (size_t done = 0; done < size;) {
    const auto piece = static_cast<int32_t>(std::min(kPiece, size - done));
    if (ops.Write(handle, bytes + done, piece) != piece) return false;
    done += static_cast<size_t>(piece);
  }
  return true;
}

bool OutputTarget::Commit(const FileStamp& stamp, std::string& error, std::string& warning) {
  // An in-place or standard-output handle has nothing to rename, so closing it is the whole commit
  // and the stamp is not used.
  if (handle_ > 0) {
    CurrentFileOps().Close(handle_);
    handle_ = kInvalidFileHandle;
    return true;
  }
  const FileHandle handle = staged_.Handle();
  if (!SetModeOfHandle(handle, stamp.hasMode ? stamp.mode : DefaultNewFileMode())) {
    error = WithReason(name_ + ": cannot set its mode", LastFileErrorText());
    staged_.Discard();
    return false;
  }
  // A lost time is only a warning; the rename still goes ahead.
  if (stamp.hasTime && !SetTimeOfHandle(handle, stamp)) {
    warning = WithReason(name_ + ": modification time not kept", LastFileErrorText());
  }
  // Passing replace_ means that without -f a name taken after OpenPath yields NameTaken instead of
  // being replaced.
  switch (staged_.Publish(replace_)) {
    case RenameOutcome::Done: return true;
    case RenameOutcome::NameTaken: error = name_ + ": already exists (use -f to replace it)"; break;
    case RenameOutcome::Failed:
      error = WithReason(name_ + ": cannot be renamed into place", LastFileErrorText());
      break;
  }
  return false;
}
