#include "output_target.h"

#include <algorithm>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Tries this many temporary names before giving up; each is created only if
// it does not exist yet.
constexpr int kStagingAttempts = 64;

}  // namespace

std::optional<FileStamp> StampOf(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  const fs::file_time_type time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return FileStamp{time, status.permissions()};
}

OutputTarget::~OutputTarget() {
  if (!committed_) Abandon();
}

void OutputTarget::Abandon() {
  if (handle_ > 0) CurrentFileOps().Close(handle_);
  handle_ = kInvalidFileHandle;
  if (!staged_.empty()) {
    std::error_code ec;
    fs::remove(staged_, ec);
    staged_.clear();
  }
}

bool OutputTarget::MayWrite(const std::string& path, bool force, std::string& error) {
  switch (KindOfPath(path)) {
    case FileKind::Missing:
      return true;
    case FileKind::Regular:
    case FileKind::SymbolicLink:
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
  if (!MayWrite(path, force, error)) return false;
  if (IsWrittenInPlace(KindOfPath(path))) {
    handle_ = OpenForWritingInPlace(path);
    if (handle_ <= 0) {
      error = path + ": cannot be opened for writing";
      return false;
    }
    return true;
  }
  std::random_device random;
  for (int attempt = 0; attempt < kStagingAttempts && handle_ <= 0; ++attempt) {
    const std::string candidate = path + ".hzl-" + std::to_string(random() % 1000000u) + ".part";
    handle_ = CreateNewFile(candidate);
    if (handle_ > 0) staged_ = candidate;
    else if (KindOfPath(candidate) == FileKind::Missing) break;  // not a clash: the folder refuses
  }
  if (handle_ <= 0) {
    error = path + ": cannot be created";
    return false;
  }
  return true;
}

bool OutputTarget::Write(const uint8_t* bytes, size_t size) {
  constexpr size_t kPiece = size_t{1} << 20;
  const FileOps& ops = CurrentFileOps();
  for (size_t done = 0; done < size;) {
    const auto piece = static_cast<int32_t>(std::min(kPiece, size - done));
    if (ops.Write(handle_, bytes + done, piece) != piece) return false;
    done += static_cast<size_t>(piece);
  }
  return true;
}

bool OutputTarget::Commit(const std::optional<FileStamp>& stamp, std::string& error) {
  CurrentFileOps().Close(handle_);
  handle_ = kInvalidFileHandle;
  if (staged_.empty()) {
    committed_ = true;
    return true;
  }
  std::error_code ec;
  if (stamp) {
    fs::last_write_time(staged_, stamp->time, ec);
    if (!ec) fs::permissions(staged_, stamp->perms, ec);
  } else {
    fs::permissions(staged_, static_cast<fs::perms>(DefaultNewFileMode()), ec);
  }
  if (!ec) fs::rename(staged_, name_, ec);
  if (ec) {
    error = name_ + ": " + ec.message();
    Abandon();
    return false;
  }
  staged_.clear();
  committed_ = true;
  return true;
}
