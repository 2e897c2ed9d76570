// Builds the archive from files and folders: each folder stands for what it holds (its own
// name is not part of the entries), each file for itself under its base name. Folders are
// walked recursively in byte order of their names, a folder entry before its contents. Each
// file is stored or deflated, whichever is smaller, with its real CRC-32, sizes and DOS time.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "SfxPack.h"

namespace sfxpack {

namespace {

constexpr uint16_t MadeByUnix = 3 << 8 | 20;  // host system 3, ZIP 2.0
constexpr uint32_t DosFolderAttribute = 0x10;

struct Walk {
  int Level;
  uint64_t SkipDevice, SkipInode;
  Archive Result;
  std::set<std::string> Names;
};

// DOS date and time of a host time, in local time; years before 1980 become 1980-01-01.
void SetDosTime(Entry& e, time_t when) {
  struct tm t {};
  localtime_r(&when, &t);
  if (t.tm_year < 80) {
    e.Date = (1 << 5) | 1;
    e.Time = 0;
    return;
  }
  if (t.tm_year > 207) t.tm_year = 207;
  e.Date = uint16_t((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  e.Time = uint16_t(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
}

std::string Describe(const std::string& path, const char* problem) {
  return path + ": " + problem + " (" + std::strerror(errno) + ")";
}

void AddEntry(Walk& walk, Entry e, const std::string& hostPath) {
  if (!walk.Names.insert(e.Name).second) {
    Fail(hostPath + ": two entries would have the same name " + e.Name);
  }
  walk.Result.Entries.push_back(std::move(e));
}

void AddFile(Walk& walk, const std::string& hostPath, const std::string& name,
             const struct stat& st) {
  Entry e;
  e.Name = ToEntryName(name, hostPath);
  e.VersionMadeBy = MadeByUnix;
  e.ExternalAttributes = uint32_t(st.st_mode & 0xFFFF) << 16;
  SetDosTime(e, st.st_mtime);
  Bytes data = ReadWholeFile(hostPath);
  if (data.size() > 0xFFFFFFFFu) Fail(hostPath + ": larger than 4 GiB (ZIP64 is not supported)");
  e.UncompressedSize = uint32_t(data.size());
  e.Crc = Crc32(data.data(), data.size());
  if (walk.Level > 0 && !data.empty()) {
    Bytes deflated = DeflateRaw(data.data(), data.size(), walk.Level);
    if (deflated.size() < data.size()) {
      e.Method = MethodDeflated;
      data.swap(deflated);
    }
  }
  e.Data = std::move(data);
  AddEntry(walk, std::move(e), hostPath);
}

void AddFolder(Walk& walk, const std::string& hostPath, const std::string& prefix);

// One item of a walk: a folder (recursively), a regular file, or a failure for anything else.
void AddItem(Walk& walk, const std::string& hostPath, const std::string& name) {
  struct stat st {};
  if (stat(hostPath.c_str(), &st) != 0) Fail(Describe(hostPath, "cannot be read"));
  if (uint64_t(st.st_dev) == walk.SkipDevice && uint64_t(st.st_ino) == walk.SkipInode) return;
  if (S_ISDIR(st.st_mode)) {
    struct stat link {};
    if (lstat(hostPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      Fail(hostPath + ": a symbolic link to a folder is not packed");
    }
    Entry e;
    e.Name = ToEntryName(name + "/", hostPath);
    e.VersionMadeBy = MadeByUnix;
    e.ExternalAttributes = uint32_t(st.st_mode & 0xFFFF) << 16 | DosFolderAttribute;
    SetDosTime(e, st.st_mtime);
    AddEntry(walk, std::move(e), hostPath);
    AddFolder(walk, hostPath, name + "/");
  } else if (S_ISREG(st.st_mode)) {
    AddFile(walk, hostPath, name, st);
  } else {
    Fail(hostPath + ": neither a regular file nor a folder");
  }
}

void AddFolder(Walk& walk, const std::string& hostPath, const std::string& prefix) {
  DIR* dir = opendir(hostPath.c_str());
  if (dir == nullptr) Fail(Describe(hostPath, "cannot be listed"));
  std::vector<std::string> names;
  while (dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) {
      names.emplace_back(d->d_name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) AddItem(walk, hostPath + "/" + n, prefix + n);
}

std::string BaseNameOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Archive ArchiveFromPaths(const std::vector<std::string>& paths, int level, uint64_t skipDevice,
                         uint64_t skipInode) {
  Walk walk{level, skipDevice, skipInode, {}, {}};
  for (const std::string& path : paths) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) Fail(Describe(path, "cannot be read"));
    if (S_ISDIR(st.st_mode)) {
      AddFolder(walk, path, "");
    } else {
      AddItem(walk, path, BaseNameOf(path));
    }
  }
  if (walk.Result.Entries.empty()) Fail("nothing to pack: the folders given are empty");
  return std::move(walk.Result);
}

}  // namespace sfxpack
