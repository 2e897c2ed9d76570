// The output file's gathering of writes, the same on every system: pieces go into the buffer
// and reach the file (WriteDirect, Files.cpp or HostWin32.cpp) in large writes; a patch or a
// read-back flushes first, so that it sees everything written before it.
#include "SfxPack.h"

namespace sfxpack {

void OutputFile::Flush() {
  WriteDirect(flushed_, buffer_.data(), buffer_.size());
  flushed_ += buffer_.size();
  buffer_.clear();
}

void OutputFile::Write(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (buffer_.size() + n > buffer_.capacity()) Flush();
  if (n >= buffer_.capacity()) {
    WriteDirect(flushed_, p, n);
    flushed_ += n;
    return;
  }
  buffer_.insert(buffer_.end(), p, p + n);
}

void OutputFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  Flush();
  if (offset + n > flushed_) Fail(path_ + ": internal error (a patch beyond the end)");
  WriteDirect(offset, static_cast<const uint8_t*>(data), n);
}

}  // namespace sfxpack
