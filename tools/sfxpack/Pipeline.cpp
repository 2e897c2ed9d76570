// Compresses the parts of a run on several threads and hands their bytes to the one writer in
// archive order, so that the file is byte for byte the one a single thread writes. Owns the
// threads, a ring of slots (one per part in flight: the output made so far, the result or the
// failure) and the limits on what is in flight. Workers take parts in order, so the part being
// written has always been taken, and its worker never waits for a later part: the run cannot
// stall. Called by FromPaths.cpp; runs EncodePart (Encode.cpp).
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "SfxPack.h"

namespace sfxpack {

namespace {

// Parts taken ahead of the one being written, per thread; output bytes waiting in slots, per
// thread; and what the part being written may hold before its worker waits for the writer.
constexpr size_t PartsPerThread = 16;
constexpr size_t BytesPerThread = 2 << 20;
constexpr size_t WrittenPartQueue = 1 << 20;

struct Chunk {
  Bytes Data;
  uint64_t Input = 0;  // bytes of the file consumed by the time it was made
};

struct Slot {
  std::deque<Chunk> Chunks;  // made, not yet written
  size_t Queued = 0;         // bytes in Chunks
  bool Done = false;         // Result or Error is final
  PartResult Result;
  std::exception_ptr Error;
};

// Unwinds a worker's encoder when the run is stopped.
struct Stopped {};

}  // namespace

struct PartPipeline::Shared {
  const std::vector<PathItem>& Items;
  const std::vector<Part>& Parts;
  const int Level;
  size_t MaxParts = 0, MaxBytes = 0;

  std::mutex Lock;                 // guards everything below
  std::condition_variable Idle;    // workers without a part: one to take, or Stop
  std::condition_variable Room;    // workers with output: room for it, or Stop
  std::condition_variable Ready;   // the writer: the part being written has output or is done
  size_t IdleWaiting = 0, RoomWaiting = 0;  // workers waiting on each
  std::vector<Slot> Slots;         // part p is in Slots[p % MaxParts]
  size_t Next = 0;                 // the next part a worker takes
  size_t Head = 0;                 // the part being written, or the next one
  size_t Waiting = 0;              // bytes in all slots
  bool Stop = false;
  std::vector<std::thread> Threads;

  Shared(const std::vector<PathItem>& items, const std::vector<Part>& parts, int level)
      : Items(items), Parts(parts), Level(level) {}
  Slot& SlotOf(size_t p) { return Slots[p % MaxParts]; }
  void Work();
  class SlotSink;
};

// A worker's output, kept in its part's slot until the writer comes to it. Small pieces are
// gathered into chunks of up to ChunkSize, so that the chunks count no more than the bytes.
class PartPipeline::Shared::SlotSink final : public PartSink {
 public:
  SlotSink(Shared& s, size_t part) : s_(s), part_(part) {}
  void Put(const uint8_t* data, size_t n, uint64_t input) override;

 private:
  Shared& s_;
  size_t part_;
};

void PartPipeline::Shared::SlotSink::Put(const uint8_t* data, size_t n, uint64_t input) {
  std::unique_lock<std::mutex> lock(s_.Lock);
  Slot& slot = s_.SlotOf(part_);
  auto room = [&] {
    return s_.Stop || (part_ == s_.Head ? slot.Queued < WrittenPartQueue : s_.Waiting < s_.MaxBytes);
  };
  if (!room()) {
    ++s_.RoomWaiting;
    s_.Room.wait(lock, room);
    --s_.RoomWaiting;
  }
  if (s_.Stop) throw Stopped{};
  if (slot.Chunks.empty() || slot.Chunks.back().Data.size() + n > ChunkSize) {
    slot.Chunks.emplace_back();
    slot.Chunks.back().Data.reserve(std::max(n, ChunkSize));
  }
  Chunk& chunk = slot.Chunks.back();
  chunk.Data.insert(chunk.Data.end(), data, data + n);
  chunk.Input += input;
  slot.Queued += n;
  s_.Waiting += n;
  if (part_ == s_.Head) s_.Ready.notify_one();
}

void PartPipeline::Shared::Work() {
  for (;;) {
    size_t p;
    {
      std::unique_lock<std::mutex> lock(Lock);
      auto ready = [&] { return Stop || Next == Parts.size() || Next < Head + MaxParts; };
      if (!ready()) {
        ++IdleWaiting;
        Idle.wait(lock, ready);
        --IdleWaiting;
      }
      if (Stop || Next == Parts.size()) return;
      p = Next++;
    }
    SlotSink sink(*this, p);
    PartResult result;
    std::exception_ptr error;
    try {
      result = EncodePart(Items[Parts[p].Item], Parts[p], Level, sink);
    } catch (const Stopped&) {
      return;
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(Lock);
    Slot& slot = SlotOf(p);
    slot.Result = result;
    slot.Error = error;
    slot.Done = true;
    if (p == Head) Ready.notify_one();
  }
}

PartPipeline::PartPipeline(const std::vector<PathItem>& items, const std::vector<Part>& parts,
                           int level, int jobs)
    : shared_(std::make_unique<Shared>(items, parts, level)) {
  Shared& s = *shared_;
  const size_t threads = std::min(size_t(std::max(jobs, 1)), parts.size());
  if (threads <= 1) return;
  s.MaxParts = PartsPerThread * threads;
  s.MaxBytes = BytesPerThread * threads;
  s.Slots.resize(s.MaxParts);
  for (size_t i = 0; i < threads; ++i) {
    try {
      s.Threads.emplace_back([&s] { s.Work(); });
    } catch (const std::system_error&) {
      break;  // as many as the system gives: fewer threads, the same file
    }
  }
}

PartPipeline::~PartPipeline() {
  Shared& s = *shared_;
  {
    std::lock_guard<std::mutex> lock(s.Lock);
    s.Stop = true;
  }
  s.Idle.notify_all();
  s.Room.notify_all();
  for (std::thread& t : s.Threads) t.join();
}

PartResult PartPipeline::Take(PartSink& out) {
  Shared& s = *shared_;
  const size_t p = s.Head;
  if (s.Threads.empty()) {
    ++s.Head;
    return EncodePart(s.Items[s.Parts[p].Item], s.Parts[p], s.Level, out);
  }
  std::unique_lock<std::mutex> lock(s.Lock);
  Slot& slot = s.SlotOf(p);
  for (;;) {
    s.Ready.wait(lock, [&] { return !slot.Chunks.empty() || slot.Done; });
    if (slot.Chunks.empty()) break;
    Chunk chunk = std::move(slot.Chunks.front());
    slot.Chunks.pop_front();
    slot.Queued -= chunk.Data.size();
    s.Waiting -= chunk.Data.size();
    if (s.RoomWaiting > 0) s.Room.notify_all();
    lock.unlock();
    out.Put(chunk.Data.data(), chunk.Data.size(), chunk.Input);
    lock.lock();
  }
  PartResult result = slot.Result;
  std::exception_ptr error = slot.Error;
  slot = Slot{};
  ++s.Head;  // a slot free for the next part to take, and another part being written
  // Idle workers are woken together once half the slots are free, not one per part: a run of
  // small files would otherwise pay a wake-up for every file.
  if (s.IdleWaiting > 0 && s.Head + s.MaxParts - s.Next >= s.MaxParts / 2) s.Idle.notify_all();
  if (s.RoomWaiting > 0) s.Room.notify_all();
  lock.unlock();
  if (error) std::rethrow_exception(error);
  return result;
}

}  // namespace sfxpack
