// The drive map and the paths: WIN16_DRIVES ("C=/;D=/mnt/d", C: is "/" unless the map names it),
// the current drive and each drive's current folder (the current drive's is the host's cwd),
// DOS paths to host paths and back. Owns the drive table; used by every DOS call and by the
// kernel's module and program functions.
#include <cctype>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/dos/DosHost.h"
#include "common/ListText.h"
#include "common/Settings.h"

namespace win16::dos {
namespace {

constexpr int DriveC = 2;

struct DriveTable {
  bool Loaded = false;
  std::string Root[DriveCount];    // host folder of each drive's root; empty: not mapped
  std::string Folder[DriveCount];  // current folder below the root ("" or "a/b"); not used
                                   // for the current drive, whose folder is the host's cwd
  int Current = DriveC;
};

DriveTable& Drives() {
  static DriveTable table;
  return table;
}

// Appends the components of path to the host path out, each behind a '/', "." dropped and ".."
// folded; ".." never takes off any of out's first floor bytes.
void AppendHostComponents(std::string& out, size_t floor, std::string_view path) {
  size_t i = 0;
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (part == "..") {
      if (out.size() > floor) out.resize(out.rfind('/'));
    } else if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    i = end + 1;
  }
}

std::string JoinHost(const std::string& root, std::string_view path) {
  std::string out = root == "/" ? std::string() : root;
  AppendHostComponents(out, out.size(), path);
  return out.empty() ? std::string("/") : out;
}

std::string HostCwd() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return "/";
  return buffer;
}

// The part of host below root ("" for root itself), or false when host is not under root.
bool BelowRoot(const std::string& host, const std::string& root, std::string& rest) {
  if (root == "/") {
    rest = host.size() > 1 ? host.substr(1) : std::string();
    return host.starts_with('/');
  }
  if (!host.starts_with(root)) return false;
  if (host.size() == root.size()) {
    rest.clear();
    return true;
  }
  if (host[root.size()] != '/') return false;
  rest = host.substr(root.size() + 1);
  return true;
}

// The drive whose root is the longest prefix of host (-1 when none), and the rest below it.
int DriveOfHost(const std::string& host, std::string& rest) {
  const DriveTable& table = Drives();
  int best = -1;
  size_t bestLength = 0;
  for (int d = 0; d < DriveCount; ++d) {
    std::string below;
    if (table.Root[d].empty() || !BelowRoot(host, table.Root[d], below)) continue;
    if (best < 0 || table.Root[d].size() > bestLength) {
      best = d;
      bestLength = table.Root[d].size();
      rest = below;
    }
  }
  return best;
}

// Reads WIN16_DRIVES: entries "X=/host/folder" separated by ';'. An entry with an empty folder
// removes the drive; entries that are not a letter and an absolute folder are ignored.
void LoadDrives() {
  DriveTable& table = Drives();
  table = DriveTable{};
  table.Loaded = true;
  table.Root[DriveC] = "/";
  for (const std::string& entry : SplitList(settings::Text("DRIVES", ""), ';')) {
    if (entry.size() < 2 || !std::isalpha(static_cast<unsigned char>(entry[0])) || entry[1] != '=') continue;
    int drive = std::toupper(static_cast<unsigned char>(entry[0])) - 'A';
    std::string root = entry.substr(2);
    if (root.empty()) {
      table.Root[drive].clear();
      continue;
    }
    if (root[0] != '/') continue;
    table.Root[drive] = JoinHost("/", root);
  }
  // The current drive is the one that holds the host's cwd (C: when none does).
  std::string rest;
  int drive = DriveOfHost(HostCwd(), rest);
  table.Current = drive >= 0 ? drive : DriveC;
}

DriveTable& LoadedDrives() {
  if (!Drives().Loaded) LoadDrives();
  return Drives();
}

}  // namespace

bool DosToHost(std::string_view dosOem, ResolvedPath& out, WORD& error) {
  DriveTable& table = LoadedDrives();
  if (dosOem.size() > MaxDosName) {
    error = 3;
    return false;
  }
  if (dosOem.empty()) {
    error = 2;
    return false;
  }
  // The program's character set is the host's: names pass as they are.
  std::string path(dosOem);
  int drive = table.Current;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
    path.erase(0, 2);
  }
  if (table.Root[drive].empty()) {
    error = 3;
    return false;
  }
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // The host path is built in place: the root (nothing for "/"), then the components below it.
  const std::string& root = table.Root[drive];
  std::string& host = out.Host;
  host.assign(root == "/" ? std::string_view() : std::string_view(root));
  host.reserve(host.size() + path.size() + 1);
  size_t floor = host.size();
  if (path.empty() || path[0] != '/') {
    // Relative: from the drive's current folder. The current drive's is the host's cwd; when
    // that lies outside every mapped drive, names count from it and may climb to the host root.
    if (drive == table.Current) {
      std::string cwd = HostCwd();
      std::string rest;
      if (BelowRoot(cwd, root, rest)) {
        AppendHostComponents(host, floor, rest);
      } else {
        host.clear();
        floor = 0;
        AppendHostComponents(host, floor, cwd);
      }
    } else {
      AppendHostComponents(host, floor, table.Folder[drive]);
    }
  }
  AppendHostComponents(host, floor, path);
  if (host.empty()) host = "/";
  out.Drive = drive;
  return true;
}

bool HostToDos(const std::string& host, std::string& dosOem) {
  LoadedDrives();
  if (host.empty() || host[0] != '/') return false;
  std::string rest;
  int drive = DriveOfHost(JoinHost("/", host), rest);
  if (drive < 0) return false;
  std::string dos;
  dos += char('A' + drive);
  dos += ":\\";
  for (char c : rest) dos += c == '/' ? '\\' : c;
  dosOem = std::move(dos);
  return true;
}

std::string DriveRoot(int drive) {
  if (drive < 0 || drive >= DriveCount) return {};
  return LoadedDrives().Root[drive];
}

int CurrentDrive() { return LoadedDrives().Current; }

bool SelectDrive(int drive) {
  DriveTable& table = LoadedDrives();
  if (drive < 0 || drive >= DriveCount || table.Root[drive].empty()) return false;
  if (drive == table.Current) return true;
  // The drive we leave keeps its current folder for later relative names.
  std::string rest;
  if (BelowRoot(HostCwd(), table.Root[table.Current], rest)) table.Folder[table.Current] = rest;
  std::string target = JoinHost(table.Root[drive], table.Folder[drive]);
  if (chdir(target.c_str()) != 0) {
    // The folder went away: DOS would find the drive at its root.
    table.Folder[drive].clear();
    if (chdir(table.Root[drive].c_str()) != 0) return false;
  }
  table.Current = drive;
  return true;
}

WORD SetCurrentFolder(const ResolvedPath& folder) {
  DriveTable& table = LoadedDrives();
  struct stat info;
  if (stat(folder.Host.c_str(), &info) != 0) {
    WORD code = DosErrorFromErrno(errno, folder.Host);
    return code == 2 ? WORD(3) : code;  // DOS: a missing folder is "path not found"
  }
  if (!S_ISDIR(info.st_mode)) return 3;
  if (folder.Drive == table.Current) {
    if (chdir(folder.Host.c_str()) != 0) return DosErrorFromErrno(errno, folder.Host);
    return 0;
  }
  if (access(folder.Host.c_str(), X_OK) != 0) return DosErrorFromErrno(errno, folder.Host);
  std::string rest;
  if (!BelowRoot(folder.Host, table.Root[folder.Drive], rest)) return 3;
  table.Folder[folder.Drive] = rest;
  return 0;
}

void ResetDrives() { Drives() = DriveTable{}; }

}  // namespace win16::dos
