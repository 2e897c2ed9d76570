// Progress on standard error: shown only when it is a terminal and the work has taken more than
// a second, redrawn at most five times a second on one line, and erased when the work is done
// (or fails), so that a quick run, a pipe or a log never sees it.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Host.h"
#include "SfxPack.h"

namespace sfxpack {

namespace {

constexpr long long ShowAfterMs = 1000;
constexpr long long RedrawEveryMs = 200;

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Progress::Progress(uint64_t total, bool enabled)
    : total_(total), enabled_(enabled && total > 0), start_ms_(NowMs()) {}

Progress::~Progress() { Done(); }

void Progress::Advance(uint64_t bytes) {
  done_ += bytes;
  if (!enabled_) return;
  long long now = NowMs();
  if (now - start_ms_ < ShowAfterMs || now - last_ms_ < RedrawEveryMs) return;
  last_ms_ = now;
  uint64_t done = done_ < total_ ? done_ : total_;
  char line[96];
  int n = std::snprintf(line, sizeof line, "\rsfxpack: %3u%%  %llu of %llu MiB",
                        unsigned(done * 100 / total_), (unsigned long long)(done >> 20),
                        (unsigned long long)(total_ >> 20));
  if (n > 0 && !WriteError(line, size_t(n))) enabled_ = false;
  shown_ = true;
}

void Progress::Done() {
  if (!shown_) return;
  shown_ = false;
  if (!WriteError(EraseLine, std::strlen(EraseLine))) enabled_ = false;
}

}  // namespace sfxpack
