#pragma once
// SystemServices over Win32: every method is the one call it stands for (or
// the short fixed run of calls its description names), on the running
// executable's module and the application object the start-up creates.

#include <optional>

#include "platform/runtime/system_services.h"
#include "win32_application.h"
#include "platform/core/win32_handles.h"

class Win32SystemServices : public SystemServices {
 public:
  // Holds only the module handle until StartPlatform creates the
  // application object, so the DLL search can be narrowed before that.
  explicit Win32SystemServices(HINSTANCE instance);

  bool SetDefaultDllDirectoryFlags(std::uint32_t flags) override;
  bool SetSearchPathModeFlags(std::uint32_t flags) override;
  bool SetDllSearchDirectory(const std::string& directory) override;

  void StartPlatform() override;
  void ReportFailure(const std::exception_ptr& failure) override;

  void InitializeApplication() override;
  void SetApplicationTitle(const std::string& title) override;
  void RunApplication() override;

  bool ClaimNamedMutex(const std::string& name) override;
  void Pause(std::uint32_t milliseconds) override;

  std::uint32_t QueryTempPath(std::uint32_t capacity, char* buffer) override;
  WidePath QueryTempPathWide() override;
  bool ExactAnsiForm(const WidePath& wide, std::string& ansi) override;
  WidePath ShortPathForm(const WidePath& wide) override;
  std::uint32_t QueryFileAttributes(const std::string& path) override;
  bool MakeDirectory(const std::string& path) override;
  bool MakeDirectoryWithSecurity(const std::string& path, const std::string& sddl) override;

  std::string CurrentUserSid() override;
  UniqueSystemFolder OpenFolderInPlace(const std::string& path) override;
  std::uint32_t QueryOpenEntryAttributes(SystemFolder folder) override;
  bool ProtectOpenFolder(SystemFolder folder, const std::string& sddl) override;
  void CloseFolder(SystemFolder folder) override;
  bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) override;
  bool RemoveEntry(const std::string& path) override;
  bool IsFileInUse(const std::string& path) override;

  ResourceRef FindModuleResource(const std::string& name, const std::string& type) override;
  ResourceRef LoadModuleResource(ResourceRef found) override;
  const void* LockModuleResource(ResourceRef loaded) override;
  std::uint32_t ModuleResourceSize(ResourceRef found) override;

  UniqueSystemFile CreateFileForWriting(const std::string& path) override;
  bool WriteToFile(SystemFile file, const void* data, std::uint32_t count, std::uint32_t& written) override;
  void CloseFile(SystemFile file) override;

  std::intptr_t ExecuteThroughShell(void* owner, const char* verb, const char* file, const char* parameters,
                                    const char* directory, int showCommand) override;
  std::string SystemErrorText(std::uint32_t errorCode) override;

 private:
  // The application object; the start-up must have created it.
  TApplication& Application();

  HMODULE module_;
  std::optional<TApplication> application_;
  // The mutex ClaimNamedMutex created, held as long as these services live.
  UniqueKernelHandle runMutex_;
};
