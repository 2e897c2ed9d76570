// Whole host files through stdio (see HostFile.h): the stub links no C++ streams.
#include "posix/HostFile.h"

#include <cstdio>

namespace win16 {

bool ReadHostFile(const char* path, std::string* text) {
  text->clear();
  std::FILE* file = std::fopen(path, "rbe");
  if (file == nullptr) return false;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, n);
  bool ok = std::ferror(file) == 0;
  std::fclose(file);
  if (!ok) text->clear();
  return ok;
}

bool WriteHostFile(const char* path, std::string_view text) {
  std::FILE* file = std::fopen(path, "wbe");
  if (file == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace win16
