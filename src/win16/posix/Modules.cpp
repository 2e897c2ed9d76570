// KERNEL modules: the running executable (GetModuleFileName), the modules mapped into the
// process (GetModuleHandle, from /proc/self/maps) and libraries (LoadLibrary, GetProcAddress,
// FreeLibrary over dlopen). Owns the module handle table (canonical host path <-> handle) and
// the table of loaded libraries.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "posix/dos/DosHost.h"
#include "posix/HostFile.h"
#include "common/Settings.h"
#include "win16/kernel.h"

namespace win16 {
namespace {

// The program's own module; any handle the table does not know stands for it too, as the
// instance handle WinMain receives does.
constexpr HMODULE ProgramModule = 0x0100;
constexpr HMODULE FirstModuleHandle = 0x0200;
constexpr HINSTANCE FirstLibraryHandle = 0x4000;

struct ModuleTable {
  std::map<std::string, HMODULE> ByPath;
  std::map<HMODULE, std::string> ByHandle;
  HMODULE Next = FirstModuleHandle;
};

ModuleTable& Modules() {
  static ModuleTable table;
  return table;
}

struct LoadedLibrary {
  void* Handle;
  std::string Path;
  int Count;
};

std::map<HINSTANCE, LoadedLibrary>& Libraries() {
  static std::map<HINSTANCE, LoadedLibrary> table;
  return table;
}
HINSTANCE NextLibraryHandle = FirstLibraryHandle;

std::string Canonical(const std::string& host) {
  char* resolved = realpath(host.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string out = resolved;
  std::free(resolved);
  return out;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  buffer[n] = '\0';
  return buffer;
}

// The files mapped into the process (the executable among them), as the host names them:
// canonical paths, so that one canonical name of the file asked for is enough to compare.
std::vector<std::string> MappedFiles() {
  std::vector<std::string> files;
  std::string maps;
  ReadHostFile("/proc/self/maps", &maps);
  for (size_t start = 0; start < maps.size();) {
    size_t end = maps.find('\n', start);
    if (end == std::string::npos) end = maps.size();
    std::string line = maps.substr(start, end - start);
    start = end + 1;
    // address perms offset dev inode path: the path begins at the first '/' after the inode.
    size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    if (path.ends_with(" (deleted)")) continue;
    if (files.empty() || files.back() != path) files.push_back(path);
  }
  return files;
}

HMODULE HandleOfPath(const std::string& canonical) {
  ModuleTable& table = Modules();
  auto it = table.ByPath.find(canonical);
  if (it != table.ByPath.end()) return it->second;
  if (table.Next == 0 || table.Next >= FirstLibraryHandle) return 0;
  HMODULE handle = table.Next++;
  table.ByPath[canonical] = handle;
  table.ByHandle[handle] = canonical;
  return handle;
}

// The host file a library name stands for: a name with a folder part is a DOS path; a bare
// name is looked up in the folders of WIN16_LIBPATH (host folders separated by ':'), then in
// the executable's folder. Empty when no such file exists.
std::string FindLibraryFile(LPCSTR name) {
  std::string text = name;
  struct stat info;
  if (text.find_first_of("\\/:") != std::string::npos) {
    dos::ResolvedPath path;
    WORD error = 0;
    if (dos::DosToHost(text, path, error) && stat(path.Host.c_str(), &info) == 0) return path.Host;
    return {};
  }
  std::vector<std::string> folders;
  std::string list = settings::Text("LIBPATH", "");
  size_t i = 0;
  while (i <= list.size()) {
    size_t end = list.find(':', i);
    if (end == std::string::npos) end = list.size();
    if (end > i) folders.push_back(list.substr(i, end - i));
    i = end + 1;
  }
  std::string exe = ExecutablePath();
  if (!exe.empty()) folders.push_back(exe.substr(0, exe.find_last_of('/')));
  for (const auto& folder : folders) {
    std::string candidate = folder + "/" + text;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
  }
  return {};
}

int CopyOut(const std::string& text, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  size_t n = text.size() < size_t(size) - 1 ? text.size() : size_t(size) - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return int(n);
}

}  // namespace

// The DOS path (OEM) of a module: of the executable for the program's instance (or any handle
// the module tables do not know), of the library or mapped file otherwise. Returns the length
// copied (cut to size - 1); 0 when the path has no DOS form.
int GetModuleFileName(HINSTANCE instance, LPSTR buffer, int size) {
  std::string host;
  auto library = Libraries().find(instance);
  auto module = Modules().ByHandle.find(instance);
  if (library != Libraries().end()) host = library->second.Path;
  else if (module != Modules().ByHandle.end()) host = module->second;
  else host = ExecutablePath();
  std::string dos;
  if (host.empty() || !dos::HostToDos(host, dos)) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
  }
  return CopyOut(dos, buffer, size);
}

// The module of the file path names (DOS form, OEM) when that file is the executable or mapped
// into the process; 0 otherwise. Compared by canonical host path.
HMODULE GetModuleHandle(LPCSTR path) {
  if (path == nullptr || *path == '\0') return 0;
  dos::ResolvedPath resolved;
  WORD error = 0;
  if (!dos::DosToHost(path, resolved, error)) return 0;
  // A file that does not exist (the usual case for a target) is answered at once.
  std::string wanted = Canonical(resolved.Host);
  if (wanted.empty()) return 0;
  if (wanted == ExecutablePath()) return ProgramModule;
  for (const auto& file : MappedFiles()) {
    if (file == wanted) return HandleOfPath(wanted);
  }
  return 0;
}

// A library handle (32 and above), or the platform's error: 2 file not found, 11 not a
// library the host can load, 8 out of handles.
HINSTANCE LoadLibrary(LPCSTR name) {
  if (name == nullptr || *name == '\0') return 2;
  std::string file = FindLibraryFile(name);
  if (file.empty()) return 2;
  std::string canonical = Canonical(file);
  for (auto& [handle, library] : Libraries()) {
    if (library.Path == canonical) {
      ++library.Count;
      return handle;
    }
  }
  void* handle = dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return 11;
  while (NextLibraryHandle < 32 || Libraries().count(NextLibraryHandle) != 0) ++NextLibraryHandle;
  HINSTANCE result = NextLibraryHandle++;
  Libraries()[result] = LoadedLibrary{handle, canonical, 1};
  return result;
}

// TRUE when the handle named a loaded library (unloaded once its last load is freed).
BOOL FreeLibrary(HINSTANCE library) {
  auto it = Libraries().find(library);
  if (it == Libraries().end()) return FALSE;
  if (--it->second.Count == 0) {
    dlclose(it->second.Handle);
    Libraries().erase(it);
  }
  return TRUE;
}

// The exported function name of a loaded library, nullptr when there is none (ordinals, given
// as MAKEINTRESOURCE, are not supported by the host and give nullptr).
FARPROC GetProcAddress(HINSTANCE library, LPCSTR name) {
  auto it = Libraries().find(library);
  if (it == Libraries().end() || name == nullptr || IS_INTRESOURCE(name)) return nullptr;
  void* symbol = dlsym(it->second.Handle, name);
  return reinterpret_cast<FARPROC>(symbol);
}

}  // namespace win16
