// Decoding ahead on the other cores: while the walker writes one entry, the entries behind it are
// inflated on other threads into memory, and when the walker comes to one of them, its output is
// handed down the usual data path (FlushOutput's blocks, the CRC-32, the counts, the pump, the
// gathering) exactly as the decoder would have handed it. Everything a user can see - the
// questions, the messages, the files and folders made, their order, what is left after an error,
// an abort or a full disk - stays on the walker's thread and in archive order: the other threads
// only read the archive and decode, they write nothing anywhere but their own memory, and they
// touch neither the state record nor the layer's DOS calls (neither is made for threads).
//
// One reader thread walks the local headers from the archive's start with a reader of its own
// (HostOpenReader: positioned reads, not the layer's file handle) and hands each entry it can take whole to the
// workers; an entry it cannot take (stored, encrypted, with a data descriptor, without data, too
// large, or whose bytes cannot be read) is left to the walker's own decoder, and the reader stops
// at the first record that is not a local header. At most AheadBudget bytes (input and output) and
// AheadEntries entries are in flight. The walker takes a result only for the local header at the
// same offset with the same fields it read itself, and decodes anything else itself: an entry the
// reader has not reached or no worker has begun too (it never waits for a thread that may have
// no core to run on, only for a decode under way), and the reader then goes on from the walker.
// With SFX_AHEAD_WAIT=1 (for the tests: every entry that can be goes through the workers) it
// waits for both.
//
// Each worker has a stream record of its own and feeds its decoder the entry's bytes in the same
// chunks of at most 2048 bytes as RefillInput, so the decoder sees the same input and makes the
// same output (up to one block past the entry's stated size, which is where the walker stops).
// The same threads run on both hosts (std::thread; the file, the core count and the signal mask
// through the layer's host calls), for host mode, the dialog and automatic mode alike: --jobs,
// else DefaultExtractJobs. Owns DecodeAhead; ExtractJobs is set by SetExtractJobs.
#include "SfxShared.h"
#include "extract/ExtractInternal.h"
#include "image/Image.h"
#include "win16/host.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sfx {

void SetExtractJobs(uint16_t jobs) { State.ExtractJobs = jobs; }

uint16_t ExtractCores() { return static_cast<uint16_t>(HostCoreCount()); }

uint16_t DefaultExtractJobs() {
  const char* jobs = std::getenv("SFX_JOBS");
  if (jobs != nullptr && jobs[0] != '\0') {
    unsigned n = 0;
    const char* p = jobs;
    for (; *p >= '0' && *p <= '9' && n <= 64; ++p) n = n * 10 + unsigned(*p - '0');
    if (*p == '\0' && n >= 1 && n <= 64) return static_cast<uint16_t>(n);
  }
  return ExtractCores();
}

namespace {

constexpr uint64_t AheadBudget = 64u << 20;    // bytes of input and output in flight
constexpr size_t AheadEntries = 512;           // entries in flight
constexpr uint32_t LargestAhead = 16u << 20;   // the largest entry (either size) taken ahead
// The smallest entry (output) taken ahead: a smaller one costs the walker less to decode than to
// hand over and take back. SFX_AHEAD_SMALLEST (bytes) replaces it, for the tests and the
// benchmarks.
constexpr uint32_t SmallestAhead = 32u << 10;
constexpr uint16_t MethodDeflated = 8;
constexpr uint32_t LocalTag = 0x04034B50;

struct AheadEntry {
  DecodedEntry Result;
  uint32_t HeaderOffset = 0;
  LocalHeaderRecord Header{};
  std::unique_ptr<uint8_t[]> Input;   // CompressedSize bytes (not set to zero first)
  std::unique_ptr<uint8_t[]> Output;  // OutputCapacity bytes
  uint64_t Cost = 0;  // bytes counted against the budget
  bool Started = false;    // a worker has taken it
  bool Cancelled = false;  // the walker decodes it itself: no worker is to take it
  bool Done = false;
  bool Usable = false;
};

}  // namespace

struct DecodeAheadRun {
  HostReader* File = nullptr;
  uint32_t Start = 0;  // the first local header
  uint32_t Smallest = 0;  // the smallest output taken ahead
  bool Wait = false;      // the walker waits for the reader and the workers (SFX_AHEAD_WAIT=1)
  std::mutex Lock;
  std::condition_variable WorkQueued;   // for the workers: an entry to decode, or the end
  std::condition_variable RoomMade;     // for the reader: budget given back, or the end
  std::condition_variable EntryDone;    // for the walker: the entry it waits for is decoded
  std::deque<std::shared_ptr<AheadEntry>> Ready;    // in archive order, the walker's side
  std::deque<std::shared_ptr<AheadEntry>> Waiting;  // not yet taken by a worker
  std::shared_ptr<AheadEntry> Current;              // what the walker holds now
  const AheadEntry* Awaited = nullptr;              // what the walker waits for
  uint32_t WalkerAt = 0;                            // the local header the walker is at
  // What the walker is done with, freed by the reader: large blocks given back to the system
  // cost the thread that frees them, and the walker is the one that sets the pace.
  std::vector<std::shared_ptr<AheadEntry>> Trash;
  uint64_t InFlight = 0;
  size_t EntriesInFlight = 0;
  bool ReaderDone = false;
  bool Stopping = false;
  unsigned Jobs = 0;  // the reader and Jobs - 1 workers
  std::thread Reader;
  std::vector<std::thread> Workers;  // started and written by the reader, joined after it
};

namespace {

// The output room a worker decodes an entry into: every block up to the one that holds the
// first byte past the stated size, and one more, so that the walker meets the overrun where its
// own decoder would.
uint32_t OutputCapacity(const LocalHeaderRecord& h) { return (h.UncompressedSize / IoChunk + 2) * IoChunk; }

void Work(DecodeAheadRun& run);

// The reader: the local headers in file order, each entry that can be decoded ahead queued with
// its bytes, a place in Ready kept for every one of them. It starts the workers when it has the
// first such entry (they take its signal mask), so that a run with nothing to decode ahead (one
// small file) pays for one thread, not for one per core.
void ReadAhead(DecodeAheadRun& run) {
  uint64_t at = run.Start;
  for (;;) {
    std::vector<std::shared_ptr<AheadEntry>> trash;
    {
      // Behind the walker: on from where it is (the walker never waits for the reader).
      std::lock_guard<std::mutex> hold(run.Lock);
      if (run.WalkerAt > at) at = run.WalkerAt;
      trash.swap(run.Trash);
    }
    trash.clear();
    uint8_t fixed[4 + LocalFixedSize];
    if (!HostReadAt(run.File, at, fixed, sizeof fixed) || LittleU32(fixed) != LocalTag) break;
    auto entry = std::make_shared<AheadEntry>();
    entry->Header = LocalHeaderFrom(fixed + 4);
    const LocalHeaderRecord& h = entry->Header;
    if (h.CompressedSize == 0xFFFFFFFF || h.UncompressedSize == 0xFFFFFFFF) break;
    entry->HeaderOffset = static_cast<uint32_t>(at);
    const uint64_t data = at + 30 + h.NameLength + h.ExtraLength;
    at = data + h.CompressedSize + ((h.Flags & 8) != 0 ? 16 : 0);
    if (at > 0xFFFFFFFFu) break;
    // An entry without data takes the previous entry's last byte into its decoder: the walker's.
    if (h.Method != MethodDeflated || (h.Flags & 9) != 0 || h.CompressedSize == 0 ||
        h.CompressedSize > LargestAhead || h.UncompressedSize > LargestAhead || h.UncompressedSize < run.Smallest) {
      continue;
    }
    entry->Cost = uint64_t(h.CompressedSize) + OutputCapacity(h);
    {
      std::unique_lock<std::mutex> hold(run.Lock);
      run.RoomMade.wait(hold, [&] {
        return run.Stopping ||
               (run.InFlight + entry->Cost <= AheadBudget && run.EntriesInFlight < AheadEntries) ||
               run.EntriesInFlight == 0;
      });
      if (run.Stopping) return;
      trash.swap(run.Trash);
      run.InFlight += entry->Cost;
      ++run.EntriesInFlight;
    }
    entry->Input.reset(new uint8_t[h.CompressedSize]);
    const bool read = HostReadAt(run.File, data, entry->Input.get(), h.CompressedSize);
    if (read && run.Workers.empty()) {
      for (unsigned i = 0; i + 1 < run.Jobs; ++i) run.Workers.emplace_back(Work, std::ref(run));
    }
    std::lock_guard<std::mutex> hold(run.Lock);
    run.Ready.push_back(entry);
    if (run.Wait) run.EntryDone.notify_one();
    if (!read) {
      entry->Done = true;  // not usable: the walker reads it and reports what it finds
      break;
    }
    run.Waiting.push_back(entry);
    run.WorkQueued.notify_one();
  }
  std::lock_guard<std::mutex> hold(run.Lock);
  run.ReaderDone = true;
  run.WorkQueued.notify_all();
  run.EntryDone.notify_one();
}

// A worker's stream: the entry's input in RefillInput's chunks, the output straight into memory.
struct WorkerStream {
  AheadEntry* Entry;
  uint32_t Left;
};

uint16_t RefillFromMemory(InflateStream& stream) {
  WorkerStream& w = *static_cast<WorkerStream*>(stream.Owner);
  if (w.Left == 0) {
    stream.InputCount = 0;
    return 0;
  }
  const uint16_t n = w.Left < IoChunk ? static_cast<uint16_t>(w.Left) : IoChunk;
  stream.InputPtr = w.Entry->Input.get() + (w.Entry->Header.CompressedSize - w.Left);
  stream.InputCount = n;
  w.Left -= n;
  return n;
}

void FlushToMemory(InflateStream& stream) { stream.OutputCount = 0; }  // the output runs on in place

// Decodes entry with a worker's stream (its window and tables kept from one entry to the next).
void Decode(InflateStream& stream, AheadEntry& entry) {
  const LocalHeaderRecord& h = entry.Header;
  const uint32_t capacity = OutputCapacity(h);
  entry.Output.reset(new uint8_t[capacity]);
  WorkerStream w{&entry, h.CompressedSize};
  stream.Owner = &w;
  stream.InputCount = 0;
  stream.OutputCount = 0;
  stream.OutputPtr = entry.Output.get();
  const DecoderEnds ends{RefillFromMemory, FlushToMemory, entry.Output.get() + capacity};
  const uint16_t result = Inflate(stream, ends);
  entry.Usable = result != InflateNoMemory;
  entry.Result.Status = result;
  entry.Result.Bytes = entry.Output.get();
  entry.Result.Size = static_cast<uint32_t>(stream.OutputPtr - entry.Output.get());
  entry.Result.LastInputByte = stream.LastInputByte;
  entry.Input.reset();
}

void Work(DecodeAheadRun& run) {
  std::unique_ptr<uint8_t[]> window(new uint8_t[DecoderWindowSize]);
  InflateStream stream;
  stream.Window = window.get();
  for (;;) {
    std::shared_ptr<AheadEntry> entry;
    {
      std::unique_lock<std::mutex> hold(run.Lock);
      run.WorkQueued.wait(hold, [&] { return run.Stopping || !run.Waiting.empty() || run.ReaderDone; });
      if (run.Stopping || run.Waiting.empty()) break;
      entry = run.Waiting.front();
      run.Waiting.pop_front();
      if (entry->Cancelled) continue;
      entry->Started = true;
    }
    Decode(stream, *entry);
    std::lock_guard<std::mutex> hold(run.Lock);
    entry->Done = true;
    if (run.Awaited == entry.get()) run.EntryDone.notify_one();
  }
  FreeKeptTables(stream);
}

// Gives back the budget of an entry the walker is done with (the lock held).
void Release(DecodeAheadRun& run, const std::shared_ptr<AheadEntry>& entry) {
  run.InFlight -= entry->Cost;
  --run.EntriesInFlight;
  run.Trash.push_back(entry);
  run.RoomMade.notify_one();
}

bool SameHeader(const LocalHeaderRecord& a, const LocalHeaderRecord& b) {
  return a.VersionNeeded == b.VersionNeeded && a.Flags == b.Flags && a.Method == b.Method && a.Time == b.Time &&
         a.Date == b.Date && a.Crc == b.Crc && a.CompressedSize == b.CompressedSize &&
         a.UncompressedSize == b.UncompressedSize && a.NameLength == b.NameLength &&
         a.ExtraLength == b.ExtraLength;
}

}  // namespace

void StartDecodeAhead() {
  const unsigned jobs = State.ExtractJobs;
  if (jobs <= 1 || State.TestOnly || State.DecodeAhead != nullptr) return;
  HostReader* file = HostOpenReader(State.ImagePath);
  if (file == nullptr) return;
  auto* run = new DecodeAheadRun;
  run->File = file;
  run->Start = ReadSfxHeader().ArchiveOffset;
  const char* smallest = std::getenv("SFX_AHEAD_SMALLEST");
  run->Smallest = smallest != nullptr ? static_cast<uint32_t>(std::strtoul(smallest, nullptr, 10)) : SmallestAhead;
  const char* wait = std::getenv("SFX_AHEAD_WAIT");
  run->Wait = wait != nullptr && wait[0] == '1';
  State.DecodeAhead = run;
  // The threads take no signal sent to the process: its handlers (the clean-up of a run that is
  // stopped) run on the walker's thread, as with --jobs 1.
  HostBlockSignals();
  run->Jobs = jobs;
  run->Reader = std::thread(ReadAhead, std::ref(*run));
  HostUnblockSignals();
}

void StopDecodeAhead() {
  DecodeAheadRun* run = State.DecodeAhead;
  if (run == nullptr) return;
  State.DecodeAhead = nullptr;
  {
    std::lock_guard<std::mutex> hold(run->Lock);
    run->Stopping = true;
    run->WorkQueued.notify_all();
    run->RoomMade.notify_all();
  }
  run->Reader.join();
  for (std::thread& t : run->Workers) t.join();
  HostCloseReader(run->File);
  delete run;
}

const DecodedEntry* TakeDecodedEntry(const ArchiveEntry& entry) {
  DecodeAheadRun* run = State.DecodeAhead;
  if (run == nullptr) return nullptr;
  std::unique_lock<std::mutex> hold(run->Lock);
  if (run->Current) {
    Release(*run, run->Current);
    run->Current.reset();
  }
  for (;;) {
    // Entries before this one were not extracted (folders, skipped files): given back.
    while (!run->Ready.empty() && run->Ready.front()->HeaderOffset < entry.HeaderStart) {
      Release(*run, run->Ready.front());
      run->Ready.pop_front();
    }
    if (!run->Wait || !run->Ready.empty() || run->ReaderDone) break;
    run->EntryDone.wait(hold);
  }
  run->WalkerAt = entry.HeaderStart;
  // Where the reader has not come yet, or no worker has begun the entry, the walker decodes it
  // at once rather than wait for threads that may have no core to run on.
  if (run->Ready.empty() || run->Ready.front()->HeaderOffset != entry.HeaderStart) return nullptr;
  std::shared_ptr<AheadEntry> ahead = run->Ready.front();
  run->Ready.pop_front();
  if (!ahead->Done && !ahead->Started && !run->Wait) {
    ahead->Cancelled = true;
    Release(*run, ahead);
    return nullptr;
  }
  run->Awaited = ahead.get();
  run->EntryDone.wait(hold, [&] { return ahead->Done; });
  run->Awaited = nullptr;
  run->Current = ahead;
  if (!ahead->Usable || !SameHeader(ahead->Header, entry.Header)) return nullptr;
  return &ahead->Result;
}

}  // namespace sfx
