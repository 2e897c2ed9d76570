// The packager's files: inputs read at any position with their size known before anything is
// read, and the output written under a temporary name beside its final name, gathered into
// large writes, patched in place, renamed into place only when complete. A signal that ends the
// program (SIGTERM, SIGHUP, SIGINT) removes the temporary output first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "SfxPack.h"

namespace sfxpack {

namespace {

// The reason is read from errno, so the text is only meaningful straight after the call that
// failed.
std::string Problem(const std::string& name, const char* what) {
  return name + ": " + what + " (" + std::strerror(errno) + ")";
}

// The temporary output's name for the handler of the signals that end the program (SIGTERM,
// SIGHUP, SIGINT): fixed storage, set while the file exists; the handler calls unlink,
// signal and raise only, and the program then ends with the signal's status.
char PendingTemporary[4096];
volatile sig_atomic_t TemporaryPending = 0;

void RemoveTemporaryAndEnd(int sig) {
  if (TemporaryPending) {
    TemporaryPending = 0;
    unlink(PendingTemporary);
  }
  std::signal(sig, SIG_DFL);
  raise(sig);
}

// Makes the temporary output from pattern (mkstemp) with the ending signals held back until
// its name is where the handler finds it. The descriptor, or -1.
int MakeTemporary(std::string& pattern) {
  static const bool caught = [] {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
      struct sigaction before {};
      sigaction(sig, nullptr, &before);
      if (before.sa_handler == SIG_IGN) continue;  // nohup's SIGHUP stays ignored
      struct sigaction action {};
      action.sa_handler = RemoveTemporaryAndEnd;
      sigemptyset(&action.sa_mask);
      sigaction(sig, &action, nullptr);
    }
    return true;
  }();
  (void)caught;
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&ending, sig);
  sigprocmask(SIG_BLOCK, &ending, &before);
  const int fd = mkstemp(pattern.data());
  if (fd >= 0 && pattern.size() < sizeof PendingTemporary) {
    std::memcpy(PendingTemporary, pattern.c_str(), pattern.size() + 1);
    TemporaryPending = 1;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return fd;
}

// Up to n bytes at offset, fewer only at the end of the file; -1 on a read error (errno set).
ssize_t ReadFully(int fd, uint64_t offset, void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(fd, p + done, n - done, off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += size_t(got);
  }
  return ssize_t(done);
}

}  // namespace

InputFile::InputFile(const std::string& path) : owned_(true), name_(path) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) Fail(Problem(path, "cannot be read"));
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    // A constructor that throws never gets its destructor run, so the descriptor has to be closed
    // here.
    close(fd_);
    Fail(Problem(path, "cannot be read"));
  }
  regular_ = S_ISREG(st.st_mode);
  // A pipe or device counts as size 0, so ReadAt refuses any non-empty range of it and only Read
  // can fetch its data.
  size_ = regular_ ? uint64_t(st.st_size) : 0;
}

InputFile::InputFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  struct stat st {};
  if (fstat(fd_, &st) != 0) Fail(Problem(name_, "cannot be read"));
  regular_ = S_ISREG(st.st_mode);
  size_ = regular_ ? uint64_t(st.st_size) : 0;
}

InputFile::~InputFile() {
  if (owned_ && fd_ >= 0) close(fd_);
}

void InputFile::ReadAt(uint64_t offset, void* data, size_t n, const char* what) const {
  if (offset > size_ || n > size_ - offset) Fail(name_ + ": truncated " + what);
  if (ReadUpTo(offset, data, n) != n) Fail(name_ + ": truncated " + what + " (the file shrank)");
}

size_t InputFile::ReadUpTo(uint64_t offset, void* data, size_t n) const {
  const ssize_t got = ReadFully(fd_, offset, data, n);
  if (got < 0) Fail(Problem(name_, "read error"));
  return size_t(got);
}

// May return fewer bytes than asked; 0 means the end. It moves the descriptor's own position,
// which the pread in ReadAt leaves alone.
size_t InputFile::Read(void* data, size_t n) {
  for (;;) {
    ssize_t got = read(fd_, data, n);
    if (got >= 0) return size_t(got);
    if (errno != EINTR) Fail(Problem(name_, "read error"));
  }
}

void InputFile::Rewind() {
  if (lseek(fd_, 0, SEEK_SET) != 0) Fail(Problem(name_, "cannot be read again"));
}

OutputFile::OutputFile(const std::string& path) : owned_(true), path_(path) {
  temp_ = path + ".tmpXXXXXX";
  fd_ = MakeTemporary(temp_);
  if (fd_ < 0) Fail(Problem(path, "cannot create"));
  buffer_.reserve(ChunkSize * 4);
}

OutputFile::OutputFile(int fd) : fd_(fd), path_("(output)") { buffer_.reserve(ChunkSize * 4); }

OutputFile::~OutputFile() {
  if (!owned_ || committed_) return;
  close(fd_);
  unlink(temp_.c_str());
  TemporaryPending = 0;
}

void OutputFile::WriteDirect(uint64_t offset, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = pwrite(fd_, p, n, off_t(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) Fail(Problem(path_, "cannot write"));
    p += w;
    offset += uint64_t(w);
    n -= size_t(w);
  }
}

void OutputFile::ReadAt(uint64_t offset, void* data, size_t n) {
  Flush();
  if (ReadFully(fd_, offset, data, n) != ssize_t(n)) Fail(Problem(path_, "cannot be read back"));
}

void OutputFile::Truncate(uint64_t size) {
  // Buffered bytes must reach the file first, or they would survive the cut and be written after
  // it.
  Flush();
  if (ftruncate(fd_, off_t(size)) != 0) Fail(Problem(path_, "cannot write"));
  flushed_ = size;
}

void OutputFile::Commit() {
  Flush();
  if (!owned_) return;
  if (fchmod(fd_, 0755) != 0) Fail(Problem(path_, "cannot write"));
  if (close(fd_) != 0) {
    fd_ = -1;
    Fail(Problem(path_, "cannot write"));
  }
  fd_ = -1;
  if (rename(temp_.c_str(), path_.c_str()) != 0) Fail(Problem(path_, "cannot write"));
  TemporaryPending = 0;
  committed_ = true;
}

}  // namespace sfxpack
