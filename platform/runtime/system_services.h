#pragma once
// The operating-system services the bootstrap uses, behind one abstract
// class. The Windows build runs over Win32SystemServices; the native tests run
// the same logic over a fake that records every call and can be told to fail.
// Each method stands for one Win32 call and returns what that call returns, so
// the caller's handling of a result is the same over the fake as over Windows.
// Paths and names are 8-bit strings in the ANSI code page.
//
// Files and folders the services open come back as owners (UniqueSystemFile,
// UniqueSystemFolder) that close them through the same services when they go.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/core/unique_handle.h"

class SystemServices;

// A found or loaded resource; nullptr stands for a failed lookup or load.
using ResourceRef = const void*;

// An open file and an open folder, as numbers that only the services which
// opened them understand. Two types, so that a folder held in place cannot
// be written to and a file cannot be given a folder's DACL.
enum class SystemFile : std::intptr_t { kInvalid = -1 };
enum class SystemFolder : std::intptr_t { kInvalid = -1 };

// The traits of a handle the services hand out: Ref::kInvalid stands for
// none, and Close of the services that opened it closes it.
template <typename Ref, void (SystemServices::*Close)(Ref)>
struct SystemHandleTraits {
  using Value = Ref;
  static constexpr Value Invalid() { return Ref::kInvalid; }
  struct Closer {
    SystemServices* system = nullptr;
    void operator()(Ref ref) const { (system->*Close)(ref); }
  };
};
// Defined below the class, whose CloseFile and CloseFolder they name.
struct SystemFileTraits;
struct SystemFolderTraits;
using UniqueSystemFile = UniqueHandle<SystemFileTraits>;
using UniqueSystemFolder = UniqueHandle<SystemFolderTraits>;

// The answer of the attribute query for a path it cannot reach.
inline constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
// The attribute bit of a folder.
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10u;
// The attribute bit of a reparse point: a junction or a symbolic link.
inline constexpr std::uint32_t kFileAttributeReparsePoint = 0x400u;

// One entry of a folder listing: its name and its own attributes (those of
// a link itself, not of what it points to).
struct FolderEntry {
  std::string name;
  std::uint32_t attributes = 0;
};

// Room for a path in full that the ANSI calls could take too: MAX_PATH
// characters and the zero.
inline constexpr std::uint32_t kWidePathCapacity = 261;
// A path in the system's own (UTF-16) form: its characters up to length,
// then a zero; length 0 for none. A plain array rather than a wide string, whose code the
// stub would carry for this one use.
struct WidePath {
  std::uint32_t length = 0;
  wchar_t text[kWidePathCapacity];
};

// The shell's results up to this value are failures, above it successes.
inline constexpr std::intptr_t kHighestShellFailure = 32;

class SystemServices {
 public:
  virtual ~SystemServices() = default;

  // Where the process looks for DLLs. Each returns false where the system
  // lacks the call or refuses it.
  // SetDefaultDllDirectories, looked up in kernel32 at run time.
  virtual bool SetDefaultDllDirectoryFlags(std::uint32_t flags) = 0;
  // SetSearchPathMode, looked up in kernel32 at run time.
  virtual bool SetSearchPathModeFlags(std::uint32_t flags) = 0;
  // SetDllDirectoryA.
  virtual bool SetDllSearchDirectory(const std::string& directory) = 0;

  // The platform's start-up: the report for processor faults, then the
  // application object, which raises when the system refuses its window.
  virtual void StartPlatform() = 0;
  // The default failure report for a caught exception; returns when the
  // user has closed it.
  virtual void ReportFailure(const std::exception_ptr& failure) = 0;

  // The application object: its initialisation hook, the caption of its
  // top-level window (the task-bar entry) and its run step.
  virtual void InitializeApplication() = 0;
  virtual void SetApplicationTitle(const std::string& title) = 0;
  virtual void RunApplication() = 0;

  // CreateMutexA without security attributes, not owned, under the given
  // name; the mutex is kept until these services end. True when this call
  // created it; false when it existed already or could not be had, that is
  // when another process holds the name.
  virtual bool ClaimNamedMutex(const std::string& name) = 0;
  // Sleep.
  virtual void Pause(std::uint32_t milliseconds) = 0;

  // GetTempPathA: writes the temporary directory and a zero byte into buffer,
  // which holds capacity bytes; returns the path's length, the size needed
  // when the buffer is too small (buffer then unfilled), or 0 on failure.
  virtual std::uint32_t QueryTempPath(std::uint32_t capacity, char* buffer) = 0;
  // GetTempPathW: the temporary directory in full, as the system holds it;
  // empty when the query fails or the path needs more than MAX_PATH.
  virtual WidePath QueryTempPathWide() = 0;
  // WideCharToMultiByte into the ANSI code page, no best-fit characters (a
  // character the code page lacks becomes "?"): ansi gets the converted
  // path; true when no character had to be replaced.
  virtual bool ExactAnsiForm(const WidePath& wide, std::string& ansi) = 0;
  // GetShortPathNameW: the path with every part that has a short (8.3) name
  // in that form; empty when the query fails.
  virtual WidePath ShortPathForm(const WidePath& wide) = 0;
  // GetFileAttributesA.
  virtual std::uint32_t QueryFileAttributes(const std::string& path) = 0;
  // CreateDirectoryA without security attributes; true when created.
  virtual bool MakeDirectory(const std::string& path) = 0;
  // CreateDirectoryA with the security descriptor that the SDDL text
  // describes; true when created.
  virtual bool MakeDirectoryWithSecurity(const std::string& path, const std::string& sddl) = 0;

  // The SID of the process token's user as text ("S-1-5-21-..."); empty
  // when it cannot be read.
  virtual std::string CurrentUserSid() = 0;

  // Opens a folder so that it stays where it is while it is open:
  // CreateFileA for listing, attributes and its DACL, sharing read and write
  // but not delete (no one renames or removes it meanwhile), OPEN_EXISTING,
  // FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT (a link is
  // opened as itself). Empty when it cannot be opened.
  virtual UniqueSystemFolder OpenFolderInPlace(const std::string& path) = 0;
  // GetFileInformationByHandle: the open folder's own attributes (a link's
  // if it has become one); kInvalidFileAttributes when the query fails.
  virtual std::uint32_t QueryOpenEntryAttributes(SystemFolder folder) = 0;
  // SetKernelObjectSecurity on the open folder with the DACL of the SDDL
  // text, protected from inheritance. Only that object changes: nothing is
  // propagated to what the folder holds. False when refused.
  virtual bool ProtectOpenFolder(SystemFolder folder, const std::string& sddl) = 0;
  // CloseHandle on a folder OpenFolderInPlace opened; its owner calls it.
  virtual void CloseFolder(SystemFolder folder) = 0;

  // FindFirstFileA/FindNextFileA over the folder's entries, "." and ".."
  // left out, each with its own attributes. False when the folder cannot be
  // listed.
  virtual bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) = 0;
  // Removes the entry itself, never what it points to: a file, one name of
  // a file with several, a symbolic link, a junction or an empty folder.
  // Opened with FILE_FLAG_OPEN_REPARSE_POINT, a read-only attribute cleared
  // on the entry itself, then marked for deletion and closed; then
  // GetFileAttributesA on the path. True only when that finds no entry: an
  // entry that another program holds open stays, marked for deletion, until
  // it lets go, and its name cannot be used until then. False when it stays
  // (a folder that is not empty, an entry in use, one marked for deletion,
  // no right to remove it).
  virtual bool RemoveEntry(const std::string& path) = 0;
  // CreateFileA for writing, sharing read, write and delete, OPEN_EXISTING,
  // closed again at once: nothing of the file changes. True when it is
  // refused with a sharing violation, as for a running program's file.
  virtual bool IsFileInUse(const std::string& path) = 0;

  // FindResourceA, LoadResource, LockResource and SizeofResource, always on
  // the running executable's own module.
  virtual ResourceRef FindModuleResource(const std::string& name, const std::string& type) = 0;
  virtual ResourceRef LoadModuleResource(ResourceRef found) = 0;
  virtual const void* LockModuleResource(ResourceRef loaded) = 0;
  virtual std::uint32_t ModuleResourceSize(ResourceRef found) = 0;

  // CreateFileA with GENERIC_READ | GENERIC_WRITE, no sharing, no security
  // attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, no template. Empty
  // when the file cannot be created.
  virtual UniqueSystemFile CreateFileForWriting(const std::string& path) = 0;
  // WriteFile at the file's current position; false when the call fails.
  virtual bool WriteToFile(SystemFile file, const void* data, std::uint32_t count, std::uint32_t& written) = 0;
  // CloseHandle on a file CreateFileForWriting created; its owner calls it.
  virtual void CloseFile(SystemFile file) = 0;

  // ShellExecuteA with its six arguments as given; its result as a number.
  virtual std::intptr_t ExecuteThroughShell(void* owner, const char* verb, const char* file,
                                            const char* parameters, const char* directory,
                                            int showCommand) = 0;
  // The system's text for a Win32 error code (FormatMessageA), or an empty
  // string when it has none.
  virtual std::string SystemErrorText(std::uint32_t errorCode) = 0;

 protected:
  // What an implementation hands out for a file or folder it opened:
  // the value, owned, closed again through this object.
  UniqueSystemFile OwnedFile(SystemFile file);
  UniqueSystemFolder OwnedFolder(SystemFolder folder);
};

struct SystemFileTraits : SystemHandleTraits<SystemFile, &SystemServices::CloseFile> {};
struct SystemFolderTraits : SystemHandleTraits<SystemFolder, &SystemServices::CloseFolder> {};

inline UniqueSystemFile SystemServices::OwnedFile(SystemFile file) { return UniqueSystemFile(file, {this}); }
inline UniqueSystemFolder SystemServices::OwnedFolder(SystemFolder folder) {
  return UniqueSystemFolder(folder, {this});
}
