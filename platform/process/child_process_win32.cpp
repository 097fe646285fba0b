// Windows form of the child process layer: CreateProcess with a command line
// quoted the way the C runtime splits it, the child in a job object that is
// ended as a whole, its output read by a thread while the caller waits.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "child_process.h"
#include "child_process_impl.h"
#include "platform/threads/worker_threads.h"
#include "platform/core/win32_handles.h"

namespace {

// Jobs of the running children, for StopChildProcesses.
constexpr int kMaxChildren = 8;
// How long StopChildProcesses waits for a stopped child to let go of the
// file it wrote before deleting it.
constexpr DWORD kStopWaitMs = 5000;
struct Slot {
  std::atomic<HANDLE> job{nullptr};
  std::atomic<bool> stopped{false};  // StopChildProcesses ended this one
  // Written before job is published, read only while it is.
  HANDLE process = nullptr;
  std::string removeOnStop;
};
const HANDLE kClaimed = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
Slot g_slots[kMaxChildren];

// Registers a running child's job for StopChildProcesses for its lifetime.
class JobSlot {
 public:
  JobSlot(HANDLE job, HANDLE process, const std::string& removeOnStop) {
    for (auto& slot : g_slots) {
      HANDLE empty = nullptr;
      if (slot.job.compare_exchange_strong(empty, kClaimed)) {
        slot.stopped.store(false);
        slot.process = process;
        slot.removeOnStop = removeOnStop;
        slot.job.store(job);
        slot_ = &slot;
        return;
      }
    }
  }
  ~JobSlot() {
    if (slot_) slot_->job.store(nullptr);
  }
  bool Stopped() const { return slot_ && slot_->stopped.load(); }
  JobSlot(const JobSlot&) = delete;
  JobSlot& operator=(const JobSlot&) = delete;

 private:
  Slot* slot_ = nullptr;
};

// An attribute list that lets the child inherit the given handles and no
// others: tools of ours may have files open in other threads meanwhile.
class InheritList {
 public:
  explicit InheritList(HANDLE* handles, size_t count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    ok_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
          UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                    count * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  bool Ok() const { return ok_ != FALSE; }
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

 private:
  std::string buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  BOOL ok_ = FALSE;
};

std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  LocalMemory<char*> owner(text);
  std::string message = length ? std::string(text, length) : "error " + std::to_string(error);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message;
}

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The name as given, or with one of the extensions Windows runs by.
std::string WithExtension(const std::string& path) {
  if (IsFile(path)) return path;
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return {};
  for (const char* extension : {".exe", ".com", ".bat", ".cmd"}) {
    if (IsFile(path + extension)) return path + extension;
  }
  return {};
}

// One argument as CommandLineToArgvW and the C runtime read it back:
// quoted when it holds blanks or quotes or is empty; backslashes doubled
// only where they come before a quote.
void AppendQuoted(std::string& line, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') line.append(backslashes * 2 + 1, '\\');
    else line.append(backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

}  // namespace

bool NamesAFolder(const std::string& name) { return name.find_first_of("/\\:") != std::string::npos; }

std::string ProgramAt(const std::string& path) { return WithExtension(path); }

std::string ProgramSearchFolders() {
  const DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
  std::string folders(size, '\0');
  folders.resize(GetEnvironmentVariableA("PATH", &folders[0], size));
  return folders;
}

const char kSearchFolderSeparator = ';';

// An empty entry names no folder here.
std::string ProgramInFolder(const std::string& folder, const std::string& name) {
  return folder.empty() ? std::string() : WithExtension(folder + "\\" + name);
}

ChildResult RunChildProcess(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                            const std::string& removeOnStop) {
  ChildResult result;
  const std::string program = ProgramToRun(argv, result);
  if (program.empty()) return result;
  std::string commandLine;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) commandLine += ' ';
    AppendQuoted(commandLine, i == 0 ? program : argv[i]);
  }

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
    result.output = "cannot make a pipe: " + SystemMessage(GetLastError());
    return result;
  }
  UniqueKernelHandle outRead(readEnd), outWrite(writeEnd);
  SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0);
  UniqueFileHandle nul(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                               OPEN_EXISTING, 0, nullptr));
  UniqueKernelHandle job(CreateJobObjectA(nullptr, nullptr));
  if (!nul.IsValid() || !job.IsValid()) {
    result.output = "cannot prepare a process: " + SystemMessage(GetLastError());
    return result;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  HANDLE inherited[] = {nul.Get(), outWrite.Get()};
  InheritList inheritList(inherited, 2);
  if (!inheritList.Ok()) {
    result.output = "cannot prepare a process: " + SystemMessage(GetLastError());
    return result;
  }
  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.Get();
  startup.StartupInfo.hStdOutput = outWrite.Get();
  startup.StartupInfo.hStdError = outWrite.Get();
  startup.lpAttributeList = inheritList.Get();
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      nullptr, &startup.StartupInfo, &info)) {
    result.output = program + ": " + SystemMessage(GetLastError());
    return result;
  }
  UniqueKernelHandle process(info.hProcess), thread(info.hThread);
  if (!AssignProcessToJobObject(job.Get(), process.Get())) {
    TerminateProcess(process.Get(), 1);
    result.output = "cannot put " + program + " in a job: " + SystemMessage(GetLastError());
    return result;
  }
  JobSlot slot(job.Get(), process.Get(), removeOnStop);
  ResumeThread(thread.Get());
  CloseHandle(outWrite.Release());  // only the child holds the writing end now

  // One job waits for the child (and ends its job object when the time is
  // up), the other drains the pipe meanwhile, which ends when the last
  // process of the job has closed it. Threads come from the worker seam: the
  // toolchain's thread model may have no std::thread.
  std::string& output = result.output;
  const HANDLE pipe = outRead.Get();
  const DWORD waitMs = static_cast<DWORD>(std::min<long long>(limit.count(), 0x7FFFFFFELL));
  bool timedOut = false;
  RunOnWorkers(
      2, 2,
      [&](std::size_t task) {
        if (task == 0) {
          timedOut = WaitForSingleObject(process.Get(), waitMs) == WAIT_TIMEOUT;
          // Timed out or not, whatever the child left running ends now.
          TerminateJobObject(job.Get(), 1);
          WaitForSingleObject(process.Get(), INFINITE);
        } else {
          char buffer[4096];
          DWORD got = 0;
          while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
        }
      },
      [](std::size_t) {});

  DWORD exitCode = 1;
  GetExitCodeProcess(process.Get(), &exitCode);
  if (timedOut) {
    result.end = ChildResult::End::kTimedOut;
  } else if (slot.Stopped()) {
    result.end = ChildResult::End::kSignalled;
    result.exitCode = 0;
  } else {
    result.end = ChildResult::End::kExited;
    result.exitCode = static_cast<int>(exitCode);
  }
  return result;
}

void StopChildProcesses() {
  for (auto& slot : g_slots) {
    const HANDLE job = slot.job.load();
    if (job && job != kClaimed) {
      slot.stopped.store(true);
      TerminateJobObject(job, 1);
      if (!slot.removeOnStop.empty()) {
        WaitForSingleObject(slot.process, kStopWaitMs);
        DeleteFileA(slot.removeOnStop.c_str());
      }
    }
  }
}
