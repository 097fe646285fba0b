/*
 * Simulates the system services the bootstrap and expander use, over in-memory maps of folders,
 * files, symbolic links, hard links, holds and resources. Each service method first appends its
 * name and arguments to calls, then answers from that state. Path lookups go through Resolve,
 * which follows links one component at a time. File checks call Settle first, so holds whose time
 * has passed let go. The constructor installs a FileOps table whose free functions reach this
 * object through a global pointer, so only the most recently built fake receives expander file
 * calls, and it must outlive them.
 */
#include "support/fake_system_services.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "platform/core/exception.h"
#include "platform/core/file_io.h"
#include "bootstrap/path_rules.h"
#include "platform/runtime/system_services.h"

namespace {

constexpr std::uint32_t kFileAttributeArchive = 0x20;

// The expander's file layer has no context argument; it reaches the one fake
// that is alive through this pointer.
FakeSystemServices* g_activeFake = nullptr;

// These adapters need a live fake; g_activeFake is null before construction and after destruction.
FileHandle ExpanderOpenExisting(const std::string& path) { return g_activeFake->OpenForExpander(path, false); }
FileHandle ExpanderCreateAlways(const std::string& path) { return g_activeFake->OpenForExpander(path, true); }
int32_t ExpanderRead(FileHandle handle, void* buffer, int32_t count) {
  return g_activeFake->ReadForExpander(handle, buffer, count);
}
int32_t ExpanderWrite(FileHandle handle, const void* buffer, int32_t count) {
  return g_activeFake->WriteForExpander(handle, buffer, count);
}
void ExpanderFlush(FileHandle handle) { g_activeFake->FlushForExpander(handle); }
void ExpanderClose(FileHandle handle) { g_activeFake->CloseForExpander(handle); }
void ExpanderDelete(const std::string& path) { g_activeFake->DeleteForExpander(path); }

const FileOps kFakeExpanderFiles = {ExpanderOpenExisting, ExpanderCreateAlways, ExpanderRead, ExpanderWrite,
                                    ExpanderFlush,        ExpanderClose,        ExpanderDelete};

std::string WithoutTrailingBackslash(std::string path) {
  if (!path.empty() && path.back() == kBackslash) path.pop_back();
  return path;
}

// Upper-case hex with a 0x prefix and no padding: 0x800 gives "0x800". The do-while makes 0 give
// "0x0" rather than "0x".
std::string Hex(std::uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return "0x" + text;
}

// Links lead on to other links at most this often, as the system gives up
// on a loop too.
constexpr int kMostLinkHops = 8;

}  // namespace

// Lets GoogleTest print a call as name(arg, arg) in failure messages.
void PrintTo(const FakeCall& call, std::ostream* out) {
  *out << call.name << "(";
  for (std::size_t i = 0; i < call.args.size(); ++i) *out << (i ? ", " : "") << call.args[i];
  *out << ")";
}

// Changes only ASCII a to z and leaves other bytes as they are. Resource names are stored and
// looked up in this form.
std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return text;
}

// Installs itself behind the expander file adapters; the destructor undoes both steps in reverse
// order.
FakeSystemServices::FakeSystemServices() {
  g_activeFake = this;
  SetFileOpsForTesting(&kFakeExpanderFiles);
}

FakeSystemServices::~FakeSystemServices() {
  SetFileOpsForTesting(nullptr);
  g_activeFake = nullptr;
}

std::vector<FakeCall> FakeSystemServices::CallsNamed(const std::string& name) const {
  std::vector<FakeCall> named;
  for (const FakeCall& call : calls) {
    if (call.name == name) named.push_back(call);
  }
  return named;
}

std::vector<std::string> FakeSystemServices::CallNames() const {
  std::vector<std::string> names;
  for (const FakeCall& call : calls) names.push_back(call.name);
  return names;
}

const void* FakeSystemServices::ResourceMemory(const std::string& name) const {
  // at() throws std::out_of_range when no resource has that name.
  return resources.at(UpperCase(name)).data();
}

void FakeSystemServices::Record(std::string name, std::vector<std::string> args) {
  calls.push_back({std::move(name), std::move(args)});
}

// Builds the path one backslash-separated component at a time. After each component, the prefix
// built so far is replaced by its link target, at most kMostLinkHops times, and later components
// are appended to the target. The last component is followed only when followLast is set, so an
// entry that is itself a link can be examined. Example: with link C:\a to D:\b, Resolve("C:\a\f",
// true) passes C:, turns C:\a into D:\b, then yields D:\b\f.
std::string FakeSystemServices::Resolve(const std::string& path, bool followLast) const {
  const std::string whole = WithoutTrailingBackslash(path);
  std::string resolved;
  std::size_t start = 0;
  // The <= lets the final component run when no backslash remains; start then moves past the size
  // and the loop ends.
  while (start <= whole.size()) {
    const std::size_t end = std::min(whole.find(kBackslash, start), whole.size());
    resolved += (start == 0 ? "" : "\\") + whole.substr(start, end - start);
    const bool last = end == whole.size();
    for (int hop = 0; (!last || followLast) && hop < kMostLinkHops; ++hop) {
      const auto link = links.find(resolved);
      if (link == links.end()) break;
      resolved = link->second.target;
    }
    start = end + 1;
  }
  return resolved;
}

bool FakeSystemServices::IsFolder(const std::string& path) const { return folders.count(Resolve(path, true)) != 0; }

bool FakeSystemServices::ParentExists(const std::string& path) const {
  return IsFolder(ParentFolderOf(WithoutTrailingBackslash(path)));
}

// True when any folder, file, link or hard link lies strictly under folder. The prefix includes
// the backslash, so C:\ab is not under C:\a.
bool FakeSystemServices::HasChildren(const std::string& folder) const {
  const std::string prefix = folder + "\\";
  auto under = [&](const std::string& path) { return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0; };
  for (const std::string& path : folders) {
    if (under(path)) return true;
  }
  for (const auto& [path, contents] : files) {
    if (under(path)) return true;
  }
  for (const auto& [path, link] : links) {
    if (under(path)) return true;
  }
  for (const auto& [path, target] : hardLinks) {
    if (under(path)) return true;
  }
  return false;
}

// A hard link name maps to the file it shares, so writes and holds through either name land on the
// same file. Any other path maps to its fully resolved form.
std::string FakeSystemServices::FileBehind(const std::string& path) const {
  const std::string resolved = Resolve(path, true);
  const auto second = hardLinks.find(resolved);
  return second == hardLinks.end() ? resolved : second->second;
}

std::uint32_t FakeSystemServices::AttributesOf(const std::string& path) const {
  // An override matches the path exactly as passed, before any resolving.
  if (auto it = attributeOverrides.find(path); it != attributeOverrides.end()) return it->second;
  const std::string entry = Resolve(path, false);
  // The last component is not followed, so a link reports itself: a reparse point, marked as a
  // directory or as an archive by its kind.
  if (auto link = links.find(entry); link != links.end()) {
    return kFileAttributeReparsePoint | (link->second.directory ? kFileAttributeDirectory : kFileAttributeArchive);
  }
  if (folders.count(entry)) return kFileAttributeDirectory;
  if (files.count(entry) || hardLinks.count(entry)) return kFileAttributeArchive;
  return kInvalidFileAttributes;
}

bool FakeSystemServices::MakeFolder(const std::string& path) {
  // Fails when the parent is missing or anything, a link included, already has the name. The
  // folder is stored under its resolved path but recorded in directoriesCreated as passed.
  if (!ParentExists(path) || AttributesOf(path) != kInvalidFileAttributes) return false;
  folders.insert(Resolve(path, true));
  directoriesCreated.push_back(path);
  return true;
}

const std::string* FakeSystemServices::ResourceNameOf(ResourceRef ref) const {
  for (const auto& [name, bytes] : resources) {
    // A ResourceRef is the address of a stored string, so the name is found by comparing addresses
    // one entry at a time.
    if (static_cast<const void*>(&bytes) == ref) return &name;
  }
  return nullptr;
}

bool FakeSystemServices::SetDefaultDllDirectoryFlags(std::uint32_t flags) {
  Record("SetDefaultDllDirectories", {Hex(flags)});
  // Records the flags in hex, then reports whether the fake offers the call at all.
  return hasSetDefaultDllDirectories;
}

bool FakeSystemServices::SetSearchPathModeFlags(std::uint32_t flags) {
  Record("SetSearchPathMode", {Hex(flags)});
  return true;
}

bool FakeSystemServices::SetDllSearchDirectory(const std::string& directory) {
  Record("SetDllDirectoryA", {directory});
  return true;
}

void FakeSystemServices::StartPlatform() {
  Record("StartPlatform");
  // The call is recorded before the configured failure is thrown as an Exception.
  if (platformStartFailure) throw Exception(*platformStartFailure);
}

void FakeSystemServices::ReportFailure(const std::exception_ptr& failure) {
  Record("ReportFailure");
  // The subject is stored with address 0, so tests compare only class and message.
  reports.push_back(DescribeException(failure, 0));
}

void FakeSystemServices::InitializeApplication() { Record("InitializeApplication"); }
void FakeSystemServices::SetApplicationTitle(const std::string& title) { Record("SetApplicationTitle", {title}); }
void FakeSystemServices::RunApplication() { Record("RunApplication"); }

bool FakeSystemServices::ClaimNamedMutex(const std::string& name) {
  Record("CreateMutexA", {name});
  // Only the first claim of a name succeeds; the fake never lets a mutex go.
  return mutexes.insert(name).second;
}

void FakeSystemServices::Pause(std::uint32_t milliseconds) {
  Record("Sleep", {std::to_string(milliseconds)});
  // Nothing waits: the fake clock advances, and that is what lets Settle expire holds.
  elapsedMs += milliseconds;
}

// Drops each hold whose untilMs is at most the elapsed time, and erases its file if a deletion was
// pending on it. A hold until 500 ms survives Pause(400) and goes after a further Pause(100).
void FakeSystemServices::Settle() {
  for (auto it = holds.begin(); it != holds.end();) {
    if (it->second.untilMs > elapsedMs) {
      ++it;
      continue;
    }
    if (pendingDeletion.erase(it->first)) files.erase(it->first);
    it = holds.erase(it);
  }
}

bool FakeSystemServices::IsHeld(const std::string& path) const { return holds.count(path) != 0; }

WidePath AsWidePath(const std::wstring& text) {
  WidePath path;
  // Text longer than kWidePathCapacity - 1 characters is cut so the terminating null always fits.
  path.length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), kWidePathCapacity - 1));
  std::copy(text.begin(), text.begin() + path.length, path.text);
  path.text[path.length] = L'\0';
  return path;
}

std::wstring AsWideString(const WidePath& path) { return std::wstring(path.text, path.length); }

WidePath FakeSystemServices::QueryTempPathWide() {
  Record("GetTempPathW");
  if (wideTempPath) return AsWidePath(*wideTempPath);
  // Without a wide temp path set, the narrow one is widened one char at a time.
  return AsWidePath(std::wstring(tempPath.begin(), tempPath.end()));
}

bool FakeSystemServices::ExactAnsiForm(const WidePath& wide, std::string& ansi) {
  Record("WideCharToMultiByte", {});
  // A single-byte code page that holds the first 256 characters.
  ansi.clear();
  bool exact = true;
  for (wchar_t c : AsWideString(wide)) {
    const bool held = static_cast<std::uint32_t>(c) < 0x100;
    ansi += held ? static_cast<char>(c) : '?';
    exact = exact && held;
  }
  return exact;
}

WidePath FakeSystemServices::ShortPathForm(const WidePath& wide) {
  Record("GetShortPathNameW");
  const auto it = shortPaths.find(AsWideString(wide));
  // A path with no short form set returns a default WidePath.
  return it == shortPaths.end() ? WidePath() : AsWidePath(it->second);
}

std::uint32_t FakeSystemServices::QueryTempPath(std::uint32_t capacity, char* buffer) {
  Record("GetTempPathA", {std::to_string(capacity)});
  // tempPathResult forces the return value and leaves the buffer untouched.
  if (tempPathResult) return *tempPathResult;
  const auto length = static_cast<std::uint32_t>(tempPath.size());
  // When the buffer is too small, the needed size including the null comes back and nothing is
  // copied; otherwise the length without the null. "C:\T\" (5 characters) with capacity 5 returns
  // 6.
  if (length + 1 > capacity) return length + 1;
  std::memcpy(buffer, tempPath.c_str(), length + 1);
  return length;
}

std::uint32_t FakeSystemServices::QueryFileAttributes(const std::string& path) {
  Record("GetFileAttributesA", {path});
  return AttributesOf(path);
}

bool FakeSystemServices::MakeDirectory(const std::string& path) {
  Record("CreateDirectoryA", {path});
  return MakeFolder(path);
}

bool FakeSystemServices::MakeDirectoryWithSecurity(const std::string& path, const std::string& sddl) {
  Record("CreateDirectoryA", {path, sddl});
  if (!MakeFolder(path)) return false;
  // Security is keyed by the fully resolved folder path.
  folderSecurity[Resolve(path, true)] = sddl;
  return true;
}

std::string FakeSystemServices::CurrentUserSid() {
  Record("GetTokenInformation");
  return userSid;
}

// Folder, file and expander handles share one counter, so no two open entries get the same number.
// A new entry starts at position 0.
std::int32_t FakeSystemServices::NewHandle(std::map<std::int32_t, OpenEntry>& kind, const std::string& path) {
  const std::int32_t handle = nextHandle_++;
  kind[handle] = {path, 0};
  return handle;
}

UniqueSystemFolder FakeSystemServices::OpenFolderInPlace(const std::string& path) {
  // The hook runs before the call is recorded, so a test can change the tree between an earlier
  // check and this open.
  if (beforeFolderOpens) beforeFolderOpens(*this);
  Record("OpenFolderInPlace", {path});
  // unopenableFolders matches the path as passed. A failed open leaves heldFolders alone, since it
  // counts only successful opens and CloseFolder undoes each.
  if (unopenableFolders.count(path) || AttributesOf(path) == kInvalidFileAttributes) {
    return OwnedFolder(SystemFolder::kInvalid);
  }
  ++heldFolders;
  return OwnedFolder(static_cast<SystemFolder>(NewHandle(folders_, path)));
}

std::uint32_t FakeSystemServices::QueryOpenEntryAttributes(SystemFolder folder) {
  const OpenEntry& open = folders_.at(static_cast<std::int32_t>(folder));
  Record("GetFileInformationByHandle", {open.path});
  if (unexaminableFolders.count(open.path)) return kInvalidFileAttributes;
  return AttributesOf(open.path);
}

void FakeSystemServices::CloseFolder(SystemFolder folder) {
  const auto handle = static_cast<std::int32_t>(folder);
  Record("CloseHandle", {folders_.at(handle).path});
  folders_.erase(handle);
  --heldFolders;
}

bool FakeSystemServices::ProtectOpenFolder(SystemFolder folder, const std::string& sddl) {
  const OpenEntry& open = folders_.at(static_cast<std::int32_t>(folder));
  Record("SetKernelObjectSecurity", {open.path, sddl});
  if (refuseFolderSecurity) return false;
  // This key is resolved without following the last component, unlike MakeDirectoryWithSecurity's,
  // so protecting an opened link records it under the link's own path.
  folderSecurity[Resolve(open.path, false)] = sddl;
  return true;
}

bool FakeSystemServices::ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  Record("FindFirstFileA", {folder});
  entries.clear();
  const std::string resolved = Resolve(folder, true);
  // unlistable matches the path as passed, while the folder must exist after resolving.
  if (unlistable.count(folder) || !folders.count(resolved)) return false;
  const std::string prefix = resolved + "\\";
  std::set<std::string> names;
  // Keeps only direct children, meaning paths under the prefix with no further backslash. The set
  // drops duplicate names and lists them in sorted order.
  auto collect = [&](const std::string& path) {
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path.find(kBackslash, prefix.size()) == std::string::npos) {
      names.insert(path.substr(prefix.size()));
    }
  };
  for (const std::string& path : folders) collect(path);
  for (const auto& [path, contents] : files) collect(path);
  for (const auto& [path, link] : links) collect(path);
  for (const auto& [path, target] : hardLinks) collect(path);
  for (const std::string& name : names) entries.push_back({name, AttributesOf(prefix + name)});
  return true;
}

bool FakeSystemServices::RemoveEntry(const std::string& path) {
  Record("RemoveEntry", {path});
  // Settle comes first so expired holds and their pending deletions apply before the decision.
  Settle();
  const std::string entry = Resolve(path, false);
  // undeletable matches the path as passed, not its resolved entry.
  if (undeletable.count(path)) return false;
  if (IsHeld(entry)) {
    // Shared for deletion: marked, and there until the holder lets go.
    if (holds.at(entry).sharesDelete) pendingDeletion.insert(entry);
    // A held entry is never removed on this call, whether or not it is marked.
    return false;
  }
  // Nothing there (any more): the name is free.
  if (AttributesOf(path) == kInvalidFileAttributes) return true;
  // entry keeps the last component unresolved, so a link is removed itself and never its target. A
  // hard link loses only its own name.
  if (links.erase(entry) || hardLinks.erase(entry) || files.erase(entry)) return true;
  // A folder goes only when nothing lies under it; otherwise the call fails.
  if (folders.count(entry) && !HasChildren(entry)) {
    folders.erase(entry);
    return true;
  }
  return false;
}

bool FakeSystemServices::IsFileInUse(const std::string& path) {
  Record("IsFileInUse", {path});
  Settle();
  const std::string file = FileBehind(path);
  // In use means an existing file under a hold that does not share deletion, so a file held with
  // delete sharing counts as free.
  return files.count(file) && IsHeld(file) && !holds.at(file).sharesDelete;
}

ResourceRef FakeSystemServices::FindModuleResource(const std::string& name, const std::string& type) {
  Record("FindResourceA", {name, type});
  // Only type FILE, in any case, has resources. Names are upper-cased to match the stored keys, so
  // Test3 finds TEST3.
  if (UpperCase(type) != "FILE") return nullptr;
  auto it = resources.find(UpperCase(name));
  return it == resources.end() ? nullptr : &it->second;
}

ResourceRef FakeSystemServices::LoadModuleResource(ResourceRef found) {
  const std::string* name = ResourceNameOf(found);
  Record("LoadResource", {name ? *name : "?"});
  // unloadableResources is keyed by the upper-case stored name.
  if (name == nullptr || unloadableResources.count(*name)) return nullptr;
  return found;
}

const void* FakeSystemServices::LockModuleResource(ResourceRef loaded) {
  const std::string* name = ResourceNameOf(loaded);
  Record("LockResource", {name ? *name : "?"});
  return name ? resources.at(*name).data() : nullptr;
}

std::uint32_t FakeSystemServices::ModuleResourceSize(ResourceRef found) {
  const std::string* name = ResourceNameOf(found);
  Record("SizeofResource", {name ? *name : "?"});
  return name ? static_cast<std::uint32_t>(resources.at(*name).size()) : 0;
}

UniqueSystemFile FakeSystemServices::CreateFileForWriting(const std::string& path) {
  Record("CreateFileA", {path});
  Settle();
  const std::string file = FileBehind(path);
  // Creation fails for a missing parent, a folder, a path listed in lockedFiles, or a held file.
  // Otherwise the file behind the path is emptied or made, and counted open.
  if (!ParentExists(path) || IsFolder(path) || lockedFiles.count(path) || IsHeld(file)) {
    return OwnedFile(SystemFile::kInvalid);
  }
  files[file].clear();
  ++openFiles;
  return OwnedFile(static_cast<SystemFile>(NewHandle(files_, file)));
}

bool FakeSystemServices::WriteToFile(SystemFile file, const void* data, std::uint32_t count, std::uint32_t& written) {
  const OpenEntry& open = files_.at(static_cast<std::int32_t>(file));
  Record("WriteFile", {open.path, std::to_string(count)});
  // Every attempt is logged with the caller's pointer and count, failed ones included.
  writes.push_back({open.path, data, count});
  // written is zeroed before the failure check, so a failed call reports nothing written. A limit
  // caps each call: a limit of 9 with count 10 appends 9 bytes and still returns true.
  written = 0;
  if (failingWrites.count(open.path)) return false;
  written = count;
  if (auto it = writeLimits.find(open.path); it != writeLimits.end()) written = std::min(count, it->second);
  files[open.path].append(static_cast<const char*>(data), written);
  return true;
}

void FakeSystemServices::CloseFile(SystemFile file) {
  const auto handle = static_cast<std::int32_t>(file);
  Record("CloseHandle", {files_.at(handle).path});
  files_.erase(handle);
  --openFiles;
}

std::intptr_t FakeSystemServices::ExecuteThroughShell(void* owner, const char* verb, const char* file,
                                                      const char* parameters, const char* directory,
                                                      int showCommand) {
  Record("ShellExecuteA", {file});
  // parameters is kept both as the raw pointer and as text, so a null pointer and an empty string
  // stay apart.
  launches.push_back({owner, verb ? verb : "", file ? file : "", parameters, parameters ? parameters : "",
                      directory ? directory : "", showCommand});
  return shellResult;
}

std::string FakeSystemServices::SystemErrorText(std::uint32_t errorCode) {
  Record("FormatMessageA", {std::to_string(errorCode)});
  auto it = errorTexts.find(errorCode);
  // An unknown code gives empty text.
  return it == errorTexts.end() ? std::string() : it->second;
}

std::int32_t FakeSystemServices::OpenForExpander(const std::string& path, bool create) {
  Record(create ? "FileOps.CreateAlways" : "FileOps.OpenExisting", {path});
  Settle();
  const std::string file = FileBehind(path);
  if (create) {
    // Creating applies the same checks as CreateFileForWriting except lockedFiles. Opening needs
    // the file to exist behind any links.
    if (!ParentExists(path) || IsFolder(path) || IsHeld(file)) return kInvalidFileHandle;
    files[file].clear();
  } else if (!files.count(file)) {
    return kInvalidFileHandle;
  }
  ++expanderOpenFiles;
  return NewHandle(expanderFiles_, file);
}

std::int32_t FakeSystemServices::ReadForExpander(std::int32_t handle, void* buffer, std::int32_t count) {
  OpenEntry& open = expanderFiles_.at(handle);
  Record("FileOps.Read", {open.path, std::to_string(count)});
  const std::string& contents = files.at(open.path);
  // Copies up to count bytes from the entry's position and advances it, so repeated reads walk the
  // file and return 0 at its end.
  const std::size_t n = std::min(static_cast<std::size_t>(count), contents.size() - open.position);
  std::memcpy(buffer, contents.data() + open.position, n);
  open.position += n;
  return static_cast<std::int32_t>(n);
}

std::int32_t FakeSystemServices::WriteForExpander(std::int32_t handle, const void* buffer, std::int32_t count) {
  const OpenEntry& open = expanderFiles_.at(handle);
  Record("FileOps.Write", {open.path, std::to_string(count)});
  // Always appends the whole buffer and reports the full count, whatever the position.
  files.at(open.path).append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
  return count;
}

void FakeSystemServices::FlushForExpander(std::int32_t handle) {
  Record("FileOps.Flush", {expanderFiles_.at(handle).path});
}

void FakeSystemServices::CloseForExpander(std::int32_t handle) {
  Record("FileOps.Close", {expanderFiles_.at(handle).path});
  expanderFiles_.erase(handle);
  --expanderOpenFiles;
}

void FakeSystemServices::DeleteForExpander(const std::string& path) {
  Record("FileOps.Delete", {path});
  // Erases the path as given, without resolving links or hard links.
  files.erase(path);
}

std::string EmptyCompressedFile() { return std::string("!HZL\0\0\0\0", 8); }

// Fills resources TEST1 to TEST16. Each holds "payload of TestN", except TEST15, which holds
// EmptyCompressedFile().
void InstallPayloadResources(FakeSystemServices& system) {
  for (int row = 1; row <= 16; ++row) {
    const std::string name = "Test" + std::to_string(row);
    system.resources[UpperCase(name)] = row == 15 ? EmptyCompressedFile() : "payload of " + name;
  }
}
