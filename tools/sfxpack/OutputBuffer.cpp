// The output file's gathering of writes, the same on every system: pieces go into the buffer
// and reach the file (WriteDirect, Files.cpp or HostWin32.cpp) in large writes; a patch of bytes
// still in the buffer is made there, any other patch or a read-back flushes first, so that it
// sees everything written before it.
#include <cstring>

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
  if (offset >= flushed_ && offset - flushed_ + n <= buffer_.size()) {
    // Still in the buffer (a header patched once its entry's data is written): patched there.
    std::memcpy(buffer_.data() + (offset - flushed_), data, n);
    return;
  }
  Flush();
  if (offset + n > flushed_) Fail(path_ + ": internal error (a patch beyond the end)");
  WriteDirect(offset, static_cast<const uint8_t*>(data), n);
}

}  // namespace sfxpack
