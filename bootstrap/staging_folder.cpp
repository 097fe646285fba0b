#include "staging_folder.h"

#include <algorithm>

#include "bootstrap_messages.h"
#include "platform/runtime/message_format.h"
#include "path_rules.h"

std::string StagingFolder;

std::string GetTempDirectory(SystemServices& system) {
  char buffer[kTempPathBufferSize] = {};
  const std::uint32_t count = system.QueryTempPath(kTempPathCapacity, buffer);
  if (count == 0) throw ETempDirectoryError(kNoTempDirectoryMessage);
  if (count > kTempPathCapacity) {
    throw ETempDirectoryError(FillFormat(kTempDirectoryTooLongFormat,
                                         {FormatArg::Number(count), FormatArg::Number(kTempPathCapacity)}));
  }
  const std::string ansi(buffer, std::find(buffer, buffer + kTempPathCapacity, '\0'));
  // The ANSI answer of a path the code page cannot hold is a path the user
  // does not have (best-fit letters, question marks): the full path decides.
  const WidePath wide = system.QueryTempPathWide();
  std::string exact;
  if (wide.length == 0) return ansi;
  // For a path the code page holds this is the ANSI answer itself.
  if (system.ExactAnsiForm(wide, exact)) return exact;
  std::string shortForm;
  const WidePath shortWide = system.ShortPathForm(wide);
  if (shortWide.length != 0 && system.ExactAnsiForm(shortWide, shortForm)) return shortForm;
  throw ETempDirectoryError(FillFormat(kTempDirectoryNotAnsiFormat, {exact}));
}

void CheckStagedPathsFit(const std::string& tempDirectory, std::size_t longestFileName) {
  // What a staged path adds to the temporary directory: the folder's own
  // name, a backslash, the file name.
  const std::size_t added = StagingFolder.size() - tempDirectory.size() + 1 + longestFileName;
  const auto room = static_cast<std::uint32_t>(kAnsiPathLimit - added);
  const auto needed = static_cast<std::uint32_t>(tempDirectory.size() + 1);
  if (needed > room) {
    throw ETempDirectoryError(
        FillFormat(kTempDirectoryTooLongFormat, {FormatArg::Number(needed), FormatArg::Number(room)}));
  }
}

bool FolderExists(SystemServices& system, const std::string& path) {
  const std::uint32_t attributes = system.QueryFileAttributes(path);
  return attributes != kInvalidFileAttributes && (attributes & kFileAttributeDirectory) != 0;
}

void CreateFolderChain(SystemServices& system, const std::string& folder) {
  std::string path = folder;
  if (!path.empty() && path.back() == kBackslash) path.pop_back();
  if (path.size() < kShortestCreatableFolder) return;
  if (FolderExists(system, path)) return;
  // A path ending in a colon is its own parent; walking up stops there.
  const std::string parent = ParentFolderOf(path);
  if (parent.size() < path.size()) CreateFolderChain(system, parent);
  (void)system.MakeDirectory(path);
}

std::string StagedPath(const std::string& fileName) { return WithTrailingBackslash(StagingFolder) + fileName; }
