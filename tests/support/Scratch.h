// Scratch folders and files of the tests, under $TMPDIR (or /tmp when it is not set), each with
// a name of its own so that test programs that run side by side never share one.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

// path with every '/' made a '\\', as DOS paths of the layer's drive C: are written.
inline std::string Backslashed(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

// The folder scratch paths go under.
inline std::string ScratchBase() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

// A new, empty folder named after prefix; empty when none could be made.
inline std::string MakeScratchFolder(const std::string& prefix) {
  std::string pattern = ScratchBase() + "/" + prefix + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return "";
  return buffer.data();
}

// A new, empty file named after prefix, open for reading and writing: its descriptor (-1 when
// none could be made) and its path in path.
inline int MakeScratchFile(const std::string& prefix, std::string& path) {
  std::string pattern = ScratchBase() + "/" + prefix + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  path = fd >= 0 ? buffer.data() : "";
  return fd;
}

}  // namespace testsupport
