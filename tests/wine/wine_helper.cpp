// Windows-side helper for the Wine tests, run under Wine by the harness.
//
//   wine_helper strip-resource IN OUT TYPE NAME
//       writes OUT as a copy of IN that lacks the resource TYPE/NAME (all its
//       languages), the way a broken installation set would lack it.
//   wine_helper replace-resource IN OUT TYPE NAME DATAFILE
//       writes OUT as a copy of IN whose resource TYPE/NAME (all its
//       languages) holds the bytes of DATAFILE instead.
//   wine_helper box-text TITLE
//       finds the top-level window titled TITLE and prints one line per child
//       window: "<class>\t<id>\t<text>", the text with \n and \r escaped.
//   wine_helper version-info FILE
//       reads FILE's version resource as Windows does (GetFileVersionInfo)
//       and prints "FileVersion=a.b.c.d", "ProductVersion=a.b.c.d" from the
//       fixed part, then "NAME=value" (UTF-8) for the strings of the first
//       translation it lists.
//   wine_helper hold-file FILE all|read WATCH MS
//       opens FILE for reading as a virus scanner does, sharing read, write
//       and delete (all) or read only (read), prints "held", keeps it open
//       until the file WATCH is gone and MS milliseconds more (at most two
//       minutes in all), then closes it and prints "released".
//   wine_helper run-with-temp HEX EXE
//       starts EXE with TMP and TEMP set to the path HEX spells as UTF-8
//       bytes in hexadecimal (so no code page stands between the test and
//       the path), waits for it and ends with its exit code.
//
// Exit code 0 on success, 1 with a message on stderr otherwise.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void Put(HANDLE h, const std::string& s) {
  DWORD written = 0;
  WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &written, nullptr);
}

int Fail(const std::string& what) {
  Put(GetStdHandle(STD_ERROR_HANDLE),
      "wine_helper: " + what + " (error " + std::to_string(GetLastError()) + ")\n");
  return 1;
}

// One resource of the source module, as EnumResourceLanguages reports it.
struct Entry {
  std::string type;  // "#<id>" for a numbered type
  std::string name;  // "#<id>" for a numbered name
  WORD language;
};

std::string Key(LPCSTR s) {
  if (IS_INTRESOURCE(s)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(s));
  return s;
}

LPCSTR Param(const std::string& key) {
  if (!key.empty() && key[0] == '#')
    return MAKEINTRESOURCEA(static_cast<WORD>(std::stoul(key.substr(1))));
  return key.c_str();
}

BOOL CALLBACK AddLanguage(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR out) {
  reinterpret_cast<std::vector<Entry>*>(out)->push_back({Key(type), Key(name), language});
  return TRUE;
}

BOOL CALLBACK AddName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR out) {
  EnumResourceLanguagesA(module, type, name, AddLanguage, out);
  return TRUE;
}

BOOL CALLBACK AddType(HMODULE module, LPSTR type, LONG_PTR out) {
  EnumResourceNamesA(module, type, AddName, out);
  return TRUE;
}

bool SameName(const std::string& a, const char* b) { return lstrcmpiA(a.c_str(), b) == 0; }

bool ReadWholeFile(const char* path, std::string& data) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(h, nullptr);
  data.assign(size, '\0');
  DWORD got = 0;
  BOOL ok = size == 0 || ReadFile(h, &data[0], size, &got, nullptr);
  CloseHandle(h);
  return ok && got == size;
}

// Rebuilds the resource section of a copy from the source's resources, with
// the one named entry left out (replacement null) or given other bytes.
// Deleting or resizing a single entry in place is not something every
// UpdateResource implementation does, so the copy starts empty.
int RewriteResources(const char* in, const char* out, const char* type, const char* name,
                     const std::string* replacement) {
  HMODULE source = LoadLibraryExA(in, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (source == nullptr) return Fail(std::string("cannot load ") + in);
  std::vector<Entry> entries;
  EnumResourceTypesA(source, AddType, reinterpret_cast<LONG_PTR>(&entries));

  if (!CopyFileA(in, out, FALSE)) return Fail(std::string("cannot copy ") + in + " to " + out);
  HANDLE update = BeginUpdateResourceA(out, TRUE);
  if (update == nullptr) return Fail(std::string("cannot open resources of ") + out);
  bool matched = false;
  for (const Entry& e : entries) {
    const void* data = nullptr;
    DWORD size = 0;
    if (SameName(e.type, type) && SameName(e.name, name)) {
      matched = true;
      if (replacement == nullptr) continue;
      data = replacement->data();
      size = static_cast<DWORD>(replacement->size());
    } else {
      HRSRC found = FindResourceExA(source, Param(e.type), Param(e.name), e.language);
      HGLOBAL loaded = found ? LoadResource(source, found) : nullptr;
      data = loaded ? LockResource(loaded) : nullptr;
      if (data == nullptr) {
        EndUpdateResourceA(update, TRUE);
        return Fail("cannot read resource " + e.type + "/" + e.name);
      }
      size = SizeofResource(source, found);
    }
    if (!UpdateResourceA(update, Param(e.type), Param(e.name), e.language,
                         const_cast<void*>(data), size)) {
      EndUpdateResourceA(update, TRUE);
      return Fail("cannot copy resource " + e.type + "/" + e.name);
    }
  }
  if (!matched) {
    EndUpdateResourceA(update, TRUE);
    return Fail(std::string("no resource ") + type + "/" + name + " in " + in);
  }
  if (!EndUpdateResourceA(update, FALSE)) return Fail(std::string("cannot rewrite ") + out);
  FreeLibrary(source);
  return 0;
}

int ReplaceResource(const char* in, const char* out, const char* type, const char* name,
                    const char* dataFile) {
  std::string data;
  if (!ReadWholeFile(dataFile, data)) return Fail(std::string("cannot read ") + dataFile);
  return RewriteResources(in, out, type, name, &data);
}

std::string Escaped(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\n') r += "\\n";
    else if (c == '\r') r += "\\r";
    else if (c == '\t') r += "\\t";
    else if (c == '\\') r += "\\\\";
    else r += c;
  }
  return r;
}

BOOL CALLBACK PrintChild(HWND child, LPARAM out) {
  char cls[256] = {};
  GetClassNameA(child, cls, sizeof cls);
  int len = GetWindowTextLengthA(child);
  std::string text(static_cast<size_t>(len) + 1, '\0');
  int got = GetWindowTextA(child, &text[0], len + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  const long id = GetDlgCtrlID(child);
  reinterpret_cast<std::string*>(out)->append(std::string(cls) + "\t" + std::to_string(id) +
                                              "\t" + Escaped(text) + "\n");
  return TRUE;
}

int BoxText(const char* title) {
  HWND box = FindWindowA(nullptr, title);
  if (box == nullptr) return Fail(std::string("no window titled ") + title);
  std::string lines;
  EnumChildWindows(box, PrintChild, reinterpret_cast<LPARAM>(&lines));
  Put(GetStdHandle(STD_OUTPUT_HANDLE), lines);
  return 0;
}

std::string Utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, &out[0], n, nullptr, nullptr);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string Quad(DWORD ms, DWORD ls) {
  return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) + "." +
         std::to_string(LOWORD(ls));
}

int VersionInfo(const char* file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  if (size == 0) return Fail(std::string("no version information in ") + file);
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(file, 0, size, block.data())) return Fail("GetFileVersionInfo failed");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || !fixed)
    return Fail("no fixed file information");
  std::string out = "FileVersion=" + Quad(fixed->dwFileVersionMS, fixed->dwFileVersionLS) + "\n" +
                    "ProductVersion=" + Quad(fixed->dwProductVersionMS, fixed->dwProductVersionLS) + "\n";
  struct Translation {
    WORD language;
    WORD codePage;
  }* tr = nullptr;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr), &len) || len < 4)
    return Fail("no translation");
  wchar_t key[64];
  for (const wchar_t* name : {L"CompanyName", L"ProductName", L"FileDescription", L"LegalCopyright", L"FileVersion",
                              L"ProductVersion"}) {
    swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\%ls", tr->language, tr->codePage, name);
    wchar_t* value = nullptr;
    if (VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&value), &len) && value)
      out += "String." + Utf8(name) + "=" + Utf8(value) + "\n";
  }
  Put(GetStdHandle(STD_OUTPUT_HANDLE), out);
  return 0;
}

int HoldFile(const char* file, const char* share, const char* watch, const char* ms) {
  const DWORD sharing = std::strcmp(share, "all") == 0
                            ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                            : FILE_SHARE_READ;
  HANDLE h = CreateFileA(file, GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(std::string("cannot open ") + file);
  Put(GetStdHandle(STD_OUTPUT_HANDLE), "held\n");
  const DWORD start = GetTickCount();
  while (GetFileAttributesA(watch) != INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 120000) Sleep(10);
  Sleep(static_cast<DWORD>(std::strtoul(ms, nullptr, 10)));
  CloseHandle(h);
  Put(GetStdHandle(STD_OUTPUT_HANDLE), "released\n");
  return 0;
}

std::wstring FromHexUtf8(const char* hex) {
  std::string bytes;
  for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2) {
    bytes += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
  }
  const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], n);
  return wide;
}

int RunWithTemp(const char* hex, const char* exe) {
  const std::wstring temp = FromHexUtf8(hex);
  if (!SetEnvironmentVariableW(L"TMP", temp.c_str()) || !SetEnvironmentVariableW(L"TEMP", temp.c_str()))
    return Fail("cannot set TMP and TEMP");
  std::string command = std::string("\"") + exe + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(exe, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return Fail(std::string("cannot start ") + exe);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "hold-file") == 0) return HoldFile(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 4 && std::strcmp(argv[1], "run-with-temp") == 0) return RunWithTemp(argv[2], argv[3]);
  if (argc == 6 && std::strcmp(argv[1], "strip-resource") == 0)
    return RewriteResources(argv[2], argv[3], argv[4], argv[5], nullptr);
  if (argc == 7 && std::strcmp(argv[1], "replace-resource") == 0)
    return ReplaceResource(argv[2], argv[3], argv[4], argv[5], argv[6]);
  if (argc == 3 && std::strcmp(argv[1], "box-text") == 0) return BoxText(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "version-info") == 0) return VersionInfo(argv[2]);
  Put(GetStdHandle(STD_ERROR_HANDLE),
      "usage: wine_helper strip-resource IN OUT TYPE NAME\n"
      "       wine_helper replace-resource IN OUT TYPE NAME DATAFILE\n"
      "       wine_helper box-text TITLE\n"
      "       wine_helper version-info FILE\n"
      "       wine_helper hold-file FILE all|read WATCH MS\n"
      "       wine_helper run-with-temp HEX EXE\n");
  return 2;
}
