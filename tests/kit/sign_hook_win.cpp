// A stand-in for an engineer's signer on Windows, for the Wine tests of
// mkbootstrap.exe --sign-command.
//
//   sign_hook_win copy SOURCE TARGET   copies SOURCE over TARGET (a signer's
//                                      result made beforehand), exit 0
//   sign_hook_win args LIST ARG...     writes each ARG on a line of LIST, exit 1
//   sign_hook_win exit N [...]         exit N
//   sign_hook_win sleep SECONDS MARK [...] starts a copy of itself that waits
//                                      SECONDS and then creates MARK, and
//                                      waits for it
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Copy(const char* source, const char* target) {
  return CopyFileA(source, target, FALSE) ? 0 : 2;
}

int Args(int argc, char** argv) {
  const HANDLE list = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (list == INVALID_HANDLE_VALUE) return 2;
  for (int i = 3; i < argc; ++i) {
    const std::string line = std::string(argv[i]) + "\n";
    DWORD written = 0;
    WriteFile(list, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  CloseHandle(list);
  return 1;
}

// The child waits and then leaves its mark; the parent waits for the child.
int Sleep(const char* seconds, const char* mark, bool child) {
  if (child) {
    ::Sleep(static_cast<DWORD>(std::atoi(seconds)) * 1000);
    const HANDLE h = CreateFileA(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return 0;
  }
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string line = std::string("\"") + self + "\" sleep-child " + seconds + " \"" + mark + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(self, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return 2;
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "copy") == 0) return Copy(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "args") == 0) return Args(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "sleep") == 0) return Sleep(argv[2], argv[3], false);
  if (argc == 4 && std::strcmp(argv[1], "sleep-child") == 0) return Sleep(argv[2], argv[3], true);
  return 3;
}
