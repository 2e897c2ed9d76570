// Decoding ahead on the other cores: while the walker writes one entry, the entries behind it are
// inflated on other threads into memory, and when the walker comes to one of them, its output is
// handed down the usual data path (FlushOutput's blocks, the counts, the pump, the gathering)
// exactly as the decoder would have handed it. Everything a user can see - the questions, the
// messages, the files and folders made, their order, what is left after an error, an abort or a
// full disk - stays on the walker's thread and in archive order: the other threads only read the
// archive, decode and write staged files no one else sees (below), and they touch neither the
// state record nor the layer's DOS calls (neither is made for threads).
//
// Entries go in batches, so that handing one over costs next to nothing: one reader thread walks
// the local headers from the archive's start through a window of its own on the file
// (HostOpenReader: positioned reads of WindowBytes, not the layer's file handle), copies the data
// of each entry it can take whole into the input arena of the batch it fills, and publishes the
// batch (at most BatchEntries entries, BatchBytes of input and output room, an entry larger than
// that alone) with one lock and one wake-up. One worker decodes the whole batch into the batch's
// output arena, each entry's output and the CRC-32 of its full blocks (a stored entry's output
// is its input, only checked, so that the walker takes it and its staged file as it takes a
// deflated one's), and marks the batch done
// (one lock, a wake-up only when the walker waits for it). The walker then takes the batch's
// entries with no lock at all, and gives the batch back, arenas and all, once it is past its last
// entry. Nothing is allocated per entry: the batches and their arenas are made once and reused
// (an arena grown for a large entry is given back by the reader). An entry the reader cannot take
// (neither deflated nor stored, encrypted, with a data descriptor, without data, too large, or
// whose bytes cannot be read) is left to the walker's own decoder, and the reader stops at the first record that is not
// a local header. At most AheadBudget bytes (input and output) and AheadBatches batches are in
// flight; the threads sleep only when there is nothing to do, and nothing spins.
//
// The walker takes a result only for the local header at the same offset with the same fields it
// read itself, and decodes anything else itself: an entry the reader has not reached, or one of a
// batch no worker has begun (it never waits for a thread that may have no core to run on, only
// for a decode under way; the batch's entries are then all its own), and the reader then goes on
// from the walker. With SFX_AHEAD_WAIT=1 (for the tests: every entry that can be goes through
// the workers) it waits for both.
//
// Each worker has a stream record of its own and feeds its decoder the entry's bytes in the same
// chunks of at most 2048 bytes as RefillInput, so the decoder sees the same input and makes the
// same output, but for the window: a stream may reach back into what earlier streams left there.
// A worker's window holds unforeseeable bytes before each entry (Poison), and it hands over only
// an entry whose output is whole and checked (its CRC-32 as stated): one that reached back fails
// that check. The walker lays each entry it takes on its own window as its decoder would have,
// and decodes an entry that failed again itself, with the window --jobs 1 would have had.
//
// Staged files: where the layer offers them (HostOpenStaging: POSIX, not Windows), from the start
// when the target folder is there, else once the walker has made a file in it, each worker also
// writes every whole, checked entry to a file of its own staging folder inside the target
// folder, with the bits and the time the walker would give it; its bytes stay in the batch. Where the walker would create the entry's new file, the
// staged file takes the name in one step that replaces nothing (CommitStagedFile), and the
// walker hands the output on as before with no file open; anything that stands in the way (a
// name that is taken, a rename the system refuses) sends the walker its own way with the bytes
// in memory. A failing create, write or folder of the walker's drops every staged file and stops
// staging (ReleaseStagedSpace): they take room the serial run does not. The walker's file calls,
// its questions and its messages stay as they were; only the creates and writes move.
// The same threads run on both hosts (std::thread; the file, the core count and the signal mask
// through the layer's host calls), for host mode, the dialog and automatic mode alike: --jobs,
// else DefaultExtractJobs. Owns DecodeAhead; ExtractJobs is set by SetExtractJobs.
#include "SfxShared.h"
#include "extract/ExtractInternal.h"
#include "image/Image.h"
#include "win16/host.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace sfx {

void SetExtractJobs(uint16_t jobs) { State.ExtractJobs = jobs; }

uint16_t ExtractCores() { return static_cast<uint16_t>(HostCoreCount()); }

bool ReadExtractJobs(const char* text, uint16_t& jobs) {
  unsigned n = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9' && n <= 64; ++p) n = n * 10 + unsigned(*p - '0');
  if (*p != '\0' || n < 1 || n > 64) return false;
  jobs = static_cast<uint16_t>(n);
  return true;
}

uint16_t DefaultExtractJobs() {
  const char* text = std::getenv("SFX_JOBS");
  uint16_t jobs = 0;
  return text != nullptr && ReadExtractJobs(text, jobs) ? jobs : ExtractCores();
}

namespace {

constexpr uint64_t AheadBudget = 64u << 20;   // bytes of input and output room in flight
constexpr size_t AheadBatches = 64;           // batches in flight
constexpr uint32_t LargestAhead = 16u << 20;  // the largest entry (either size) taken ahead
constexpr size_t BatchEntries = 64;           // the most entries in one batch
constexpr uint32_t BatchBytes = 256u << 10;   // a batch's input and output room, but for one large entry
constexpr uint32_t WindowBytes = 1u << 20;    // the reader's window on the archive (one read)
constexpr uint32_t KeptArena = 4u << 20;      // an arena grown past this is given back when reused
// The smallest entry (output) taken ahead: 0, every one (a batch hands a small entry over for
// less than its decode costs). SFX_AHEAD_SMALLEST (bytes) replaces it, for the tests and the
// benchmarks.
constexpr uint32_t SmallestAhead = 0;
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint32_t LocalTag = 0x04034B50;

// Memory reused from batch to batch (never set to zero).
struct Arena {
  std::unique_ptr<uint8_t[]> Bytes;
  uint32_t Capacity = 0;

  // Room for size bytes, the first kept of those held kept.
  void Reserve(uint32_t size, uint32_t kept) {
    if (size <= Capacity) return;
    uint32_t grown = Capacity < BatchBytes ? BatchBytes : Capacity;
    while (grown < size) grown *= 2;  // size is at most 2 * (BatchBytes + 2 * LargestAhead)
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[grown]);
    if (kept > 0) std::memcpy(bigger.get(), Bytes.get(), kept);
    Bytes = std::move(bigger);
    Capacity = grown;
  }
  // Gives back what a large entry made it grow to.
  void Trim() {
    if (Capacity <= KeptArena) return;
    Bytes.reset();
    Capacity = 0;
  }
};

// One entry of a batch: what the reader found, then what the worker made of it.
struct AheadItem {
  uint32_t HeaderOffset;
  LocalHeaderRecord Header;
  uint32_t InputAt;    // its data in the batch's input arena (Header.CompressedSize bytes)
  uint32_t OutputAt;   // its room in the batch's output arena (OutputCapacity bytes)
  DecodedEntry Result;
  bool Usable;         // decoded whole, its CRC-32 as stated (Decode), not left when the run stopped
  bool Stageable;      // its time and bits known (the reader read its extra field)
  bool Staged;         // its file is in the staging folder (the worker wrote it, nobody took it yet)
  int Mode;            // its permission bits (EntryModeAt)
  EntryExtras Extras;  // its extended timestamp (FindExtraTimestamp)
};

// Queued to Started by a worker, Started to Done by it, Queued to Cancelled by the walker: every
// change under the run's lock; the walker alone also reads it without the lock (Done or not).
enum class BatchPhase { Queued, Started, Done, Cancelled };

struct Batch {
  unsigned Number = 0;           // its place among the batches made: its staged files' numbers
  std::vector<AheadItem> Items;  // in archive order
  Arena Input;
  Arena Output;
  uint32_t InputSize = 0;   // of the input arena, in use
  uint32_t OutputSize = 0;  // of the output arena, room given out
  std::atomic<BatchPhase> Phase{BatchPhase::Queued};

  uint64_t Cost() const { return uint64_t(InputSize) + OutputSize; }
};

}  // namespace

struct DecodeAheadRun {
  HostReader* File = nullptr;
  uint32_t Start = 0;     // the first local header
  uint32_t Smallest = 0;  // the smallest output taken ahead
  bool Wait = false;      // the walker waits for the reader and the workers (SFX_AHEAD_WAIT=1)
  std::mutex Lock;
  std::condition_variable WorkQueued;  // for the workers: a batch to decode, or the end
  std::condition_variable RoomMade;    // for the reader: a batch given back, or the end
  std::condition_variable WalkerWake;  // for the walker: the batch it waits for is done or published
  std::deque<Batch*> Ready;            // published and not yet taken by the walker, in archive order
  std::deque<Batch*> Waiting;          // published and not yet taken by a worker, in archive order
  std::vector<std::unique_ptr<Batch>> Batches;  // every batch made
  std::vector<Batch*> Free;            // given back, for the reader to fill again
  const Batch* Awaited = nullptr;      // what the walker waits for
  uint32_t WalkerAt = 0;               // the walker decodes itself every entry up to this header
  uint64_t InFlight = 0;               // the cost of the batches published and not given back
  bool ReaderDone = false;
  bool ReaderWaits = false;            // the reader waits for room (RoomyAgain)
  std::atomic<bool> Stopping{false};
  // The walker's own (no lock): the batch it takes entries from, and its next entry.
  Batch* Current = nullptr;
  size_t Next = 0;
  unsigned Jobs = 0;                   // the reader and at most Jobs - 1 workers
  size_t Idle = 0;                     // workers waiting for a batch
  // Where the workers write the files of what they decoded: set by the walker at the start, or
  // once it has made a file when the target folder was not there at the start (StagingLater).
  std::atomic<HostStaging*> Staging{nullptr};
  bool StagingWanted = false;          // staging allowed (SFX_STAGING): the reader reads the extras
  bool StagingLater = false;           // the walker's: to be tried once more
  std::atomic<bool> StagingStopped{false};
  // The walker's own: the entry its last lookup was for (TakeDecodedEntry, CommitStagedFile)
  // and what it found, and the staged file that took its name while its entry is handed on.
  uint32_t LookedUp = 0xFFFFFFFF;
  AheadItem* Found = nullptr;
  unsigned FoundSlot = 0;
  bool CommitOpen = false;
  uint32_t CommittedOut = 0;
  char CommittedName[PathBufferSize] = {};
  std::thread Reader;
  std::vector<std::thread> Workers;    // started by the reader (Publish), joined after it
};

namespace {

// The output room a worker decodes an entry into: every block up to the one that holds the
// first byte past the stated size, and one more, so that the walker meets the overrun where its
// own decoder would. A stored entry's output is its input, where it lies: no room.
uint32_t OutputCapacity(const LocalHeaderRecord& h) {
  return h.Method == MethodStored ? 0 : (h.UncompressedSize / IoChunk + 2) * IoChunk;
}

// The reader's window on the archive: WindowBytes of it from Base, read with one positioned read
// and moved on when a record or an entry's data reaches past it.
class ArchiveWindow {
 public:
  explicit ArchiveWindow(HostReader* file) : File(file), Bytes(new uint8_t[WindowBytes]) {}

  // The size bytes (at most WindowBytes) at offset, or null when the file ends before their end
  // or cannot be read. Valid until the next call.
  const uint8_t* At(uint64_t offset, uint32_t size) {
    if (offset >= Base && offset + size <= Base + Held) return Bytes.get() + (offset - Base);
    // What is held from offset on goes to the front, and the rest of the window is read behind it.
    uint32_t kept = 0;
    if (offset >= Base && offset < Base + Held) {
      kept = static_cast<uint32_t>(Base + Held - offset);
      std::memmove(Bytes.get(), Bytes.get() + (offset - Base), kept);
    }
    Base = offset;
    Held = kept;
    // Near the file's end a whole window cannot be had: from then on, what is asked for alone.
    uint32_t want = Short ? size - kept : WindowBytes - kept;
    if (!HostReadAt(File, Base + Held, Bytes.get() + Held, want)) {
      want = size - kept;
      if (Short || !HostReadAt(File, Base + Held, Bytes.get() + Held, want)) return nullptr;
      Short = true;
    }
    Held += want;
    return Bytes.get();
  }

 private:
  HostReader* File;
  std::unique_ptr<uint8_t[]> Bytes;
  uint64_t Base = 0;
  uint32_t Held = 0;
  bool Short = false;
};

// The batches the reader may still fill (the lock held).
size_t BatchesLeft(const DecodeAheadRun& run) { return run.Free.size() + (AheadBatches - run.Batches.size()); }

// True when the reader, waiting for room, is to go on (the lock held): a quarter of the batches
// are free and the budget is not used up, or nothing is in flight. The walker wakes it only
// then, so that it does not pay a wake-up for each small batch it gives back (a large one
// frees budget enough for the next).
bool RoomyAgain(const DecodeAheadRun& run) {
  return run.InFlight == 0 || (run.InFlight < AheadBudget && BatchesLeft(run) >= AheadBatches / 4);
}

// A batch for the reader to fill, once the budget allows (at most one batch past it; always
// when nothing is in flight), or null when the run stops. Moves at on to the walker's header
// when the walker is past it (it decodes that far itself).
Batch* TakeFreeBatch(DecodeAheadRun& run, uint64_t& at) {
  Batch* batch = nullptr;
  {
    std::unique_lock<std::mutex> hold(run.Lock);
    if (run.InFlight != 0 && (run.InFlight >= AheadBudget || BatchesLeft(run) == 0)) {
      run.ReaderWaits = true;
      run.RoomMade.wait(hold, [&] { return run.Stopping || RoomyAgain(run); });
      run.ReaderWaits = false;
    }
    if (run.Stopping) return nullptr;
    if (run.WalkerAt > at) at = run.WalkerAt;
    if (!run.Free.empty()) {
      batch = run.Free.back();
      run.Free.pop_back();
    } else {
      run.Batches.push_back(std::make_unique<Batch>());
      batch = run.Batches.back().get();
      batch->Number = static_cast<unsigned>(run.Batches.size() - 1);
      batch->Items.reserve(BatchEntries);
    }
  }
  // The files of its entries that nobody took (skipped, or passed by): removed here, by the
  // reader, before their numbers are used again.
  for (size_t i = 0; i < batch->Items.size(); ++i) {
    if (batch->Items[i].Staged) HostDropStaged(run.Staging.load(), static_cast<unsigned>(batch->Number * BatchEntries + i));
  }
  // Freeing a large block costs the thread that does it: the reader's, not the walker's.
  batch->Input.Trim();
  batch->Output.Trim();
  batch->Items.clear();
  batch->InputSize = 0;
  batch->OutputSize = 0;
  return batch;
}

void Work(DecodeAheadRun& run, unsigned number);

// Hands a filled batch to the walker and the workers. Its entries up to the walker's header
// (the walker decodes them itself) are dropped first, and a batch left empty goes back at once.
// The reader starts a worker more when no idle one is there for the batch, up to Jobs - 1 (they
// take its signal mask): a run of one small batch pays for one thread, not for one per core.
void Publish(DecodeAheadRun& run, Batch* batch) {
  batch->Output.Reserve(batch->OutputSize, 0);
  bool another = false;
  {
    std::lock_guard<std::mutex> hold(run.Lock);
    auto& items = batch->Items;
    size_t passed = 0;
    while (passed < items.size() && items[passed].HeaderOffset <= run.WalkerAt) ++passed;
    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(passed));
    if (items.empty()) {
      run.Free.push_back(batch);
      return;
    }
    batch->Phase.store(BatchPhase::Queued, std::memory_order_relaxed);
    run.InFlight += batch->Cost();
    run.Ready.push_back(batch);
    run.Waiting.push_back(batch);
    run.WorkQueued.notify_one();
    if (run.Wait) run.WalkerWake.notify_one();
    another = run.Waiting.size() > run.Idle && run.Workers.size() + 1 < run.Jobs;
  }
  if (another) run.Workers.emplace_back(Work, std::ref(run), static_cast<unsigned>(run.Workers.size()));
}

// The reader: the local headers in file order, each entry that can be decoded ahead put into a
// batch with its bytes, each batch published when it is full and the last one at the end.
void ReadAhead(DecodeAheadRun& run) {
  ArchiveWindow window(run.File);
  uint64_t at = run.Start;
  Batch* batch = nullptr;
  for (;;) {
    if (batch == nullptr && (batch = TakeFreeBatch(run, at)) == nullptr) return;  // stopping
    const uint8_t* fixed = window.At(at, 4 + LocalFixedSize);
    if (fixed == nullptr || LittleU32(fixed) != LocalTag) break;
    const LocalHeaderRecord h = LocalHeaderFrom(fixed + 4);
    if (h.CompressedSize == 0xFFFFFFFF || h.UncompressedSize == 0xFFFFFFFF) break;
    const uint64_t header = at;
    const uint64_t data = at + 30 + h.NameLength + h.ExtraLength;
    at = data + h.CompressedSize + ((h.Flags & 8) != 0 ? 16 : 0);
    if (at > 0xFFFFFFFFu) break;
    // An entry without data takes the previous entry's last byte into its decoder: the walker's.
    if ((h.Method != MethodDeflated && h.Method != MethodStored) || (h.Flags & 9) != 0 || h.CompressedSize == 0 ||
        h.CompressedSize > LargestAhead || h.UncompressedSize > LargestAhead || h.UncompressedSize < run.Smallest) {
      continue;
    }
    const uint32_t room = OutputCapacity(h);
    // A large entry has a batch of its own: the walker does not wait for it behind small ones.
    if (!batch->Items.empty() && uint64_t(h.CompressedSize) + room > BatchBytes) {
      Publish(run, batch);
      const uint64_t next = at;
      if ((batch = TakeFreeBatch(run, at)) == nullptr) return;
      if (at != next) continue;  // the walker is past this entry
    }
    // The extended timestamp and the bits the walker gives the entry's file, for the worker that
    // writes it (the table of bits is read before the walk and not changed during it).
    EntryExtras extras{};
    bool stageable = false;
    if (run.StagingWanted) {
      const uint8_t* extra = window.At(header + 30 + h.NameLength, h.ExtraLength);
      if (extra != nullptr) {
        FindExtraTimestamp(extra, h.ExtraLength, extras);
        stageable = true;
      }
    }
    const uint8_t* bytes = h.CompressedSize <= WindowBytes ? window.At(data, h.CompressedSize) : nullptr;
    batch->Input.Reserve(batch->InputSize + h.CompressedSize, batch->InputSize);
    uint8_t* input = batch->Input.Bytes.get() + batch->InputSize;
    if (bytes != nullptr) {
      std::memcpy(input, bytes, h.CompressedSize);
    } else if (!HostReadAt(run.File, data, input, h.CompressedSize)) {
      break;  // the walker reads it and reports what it finds
    }
    batch->Items.push_back(AheadItem{static_cast<uint32_t>(header), h, batch->InputSize, batch->OutputSize,
                                     DecodedEntry{}, false, stageable, false,
                                     stageable ? EntryModeAt(static_cast<uint32_t>(header)) : -1, extras});
    batch->InputSize += h.CompressedSize;
    batch->OutputSize += room;
    if (batch->Items.size() == BatchEntries || batch->Cost() >= BatchBytes) {
      Publish(run, batch);
      batch = nullptr;
    }
  }
  if (batch != nullptr) Publish(run, batch);
  std::lock_guard<std::mutex> hold(run.Lock);
  run.ReaderDone = true;
  run.WorkQueued.notify_all();
  run.WalkerWake.notify_one();
}

// A worker's stream: the entry's input in RefillInput's chunks, the output straight into memory.
struct ItemStream {
  const uint8_t* Input;
  uint32_t Left;
};

uint16_t RefillFromMemory(InflateStream& stream) {
  ItemStream& w = *static_cast<ItemStream*>(stream.Owner);
  if (w.Left == 0) {
    stream.InputCount = 0;
    return 0;
  }
  const uint16_t n = w.Left < IoChunk ? static_cast<uint16_t>(w.Left) : IoChunk;
  stream.InputPtr = const_cast<uint8_t*>(w.Input);
  stream.InputCount = n;
  w.Input += n;
  w.Left -= n;
  return n;
}

void FlushToMemory(InflateStream& stream) { stream.OutputCount = 0; }  // the output runs on in place

// A worker's window before each entry: bytes no archive can foresee (drawn for each worker of
// each run), so that a stream that reaches back past its own start fails its CRC-32 here
// whatever the walker's window holds (but for a chance of one in 2^32).
class Poison {
 public:
  Poison() : Bytes(new uint8_t[WindowSpan]) {
    std::random_device source;
    uint64_t x = (uint64_t(source()) << 32) ^ source() ^ reinterpret_cast<uintptr_t>(this);
    for (uint32_t i = 0; i < WindowSpan; i += 8) {
      x ^= x << 13;  // xorshift64
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(Bytes.get() + i, &x, 8);
    }
  }
  // Puts it back on the first size bytes of window (all of them from WindowSpan on).
  void Restore(uint8_t* window, uint32_t size) const {
    std::memcpy(window, Bytes.get(), size < WindowSpan ? size : WindowSpan);
  }

 private:
  std::unique_ptr<uint8_t[]> Bytes;
};

// The CRC-32 of what FlushOutput checks of an entry's output (item.Result's Size bytes): its
// full blocks, cut at the stated size (the final short block is the walker's to check, as with
// its own decoder). Usable when the output is whole, no longer than the stated size and its
// CRC-32 as stated; only then is BlocksCrc ever read.
void CheckOutput(AheadItem& item, bool whole) {
  const LocalHeaderRecord& h = item.Header;
  DecodedEntry& r = item.Result;
  const uint32_t blocks = r.Size / IoChunk * IoChunk;
  const uint32_t checked = blocks < h.UncompressedSize ? blocks : h.UncompressedSize;
  CrcState crc;
  UpdateCrc(crc, r.Bytes, checked);
  r.BlocksCrc = crc.Register;
  item.Usable = false;
  if (whole && r.Size <= h.UncompressedSize) {
    UpdateCrc(crc, r.Bytes + checked, r.Size - checked);
    item.Usable = ~crc.Register == h.Crc;
  }
}

// A stored entry's "decode": its data as the walker's stored copy takes it (the entry's
// compressed size in bytes, whatever its uncompressed size says), left where it lies in the
// input arena, with the CRC-32 of its full blocks and its last byte as that copy leaves them. It
// is handed over only when the walker's copy would pass its checks with it: no more bytes than
// the stated size, and its CRC-32 as stated. The window is not touched (the copy does not).
void CopyStored(Batch& batch, AheadItem& item) {
  const LocalHeaderRecord& h = item.Header;
  const uint8_t* const bytes = batch.Input.Bytes.get() + item.InputAt;
  DecodedEntry& r = item.Result;
  r.Status = InflateOk;
  r.Bytes = bytes;
  r.Size = h.CompressedSize;
  r.LastInputByte = bytes[h.CompressedSize - 1];  // the reader takes no stored entry without data
  CheckOutput(item, true);
}

// Decodes one entry of batch with a worker's stream (its tables kept from one entry to the
// next, its window poisoned before each), and the CRC-32 of what FlushOutput would check of it:
// its full blocks, cut at the stated size (the final short block is the walker's to check, as
// with its own decoder).
void Decode(InflateStream& stream, const Poison& poison, Batch& batch, AheadItem& item) {
  const LocalHeaderRecord& h = item.Header;
  if (h.Method == MethodStored) {
    CopyStored(batch, item);
    return;
  }
  uint8_t* const output = batch.Output.Bytes.get() + item.OutputAt;
  ItemStream w{batch.Input.Bytes.get() + item.InputAt, h.CompressedSize};
  stream.Owner = &w;
  stream.InputCount = 0;
  stream.OutputCount = 0;
  stream.OutputPtr = output;
  const DecoderEnds ends{RefillFromMemory, FlushToMemory, output + OutputCapacity(h)};
  const uint16_t result = Inflate(stream, ends);
  DecodedEntry& r = item.Result;
  r.Status = result;
  r.Bytes = output;
  r.Size = static_cast<uint32_t>(stream.OutputPtr - output);
  r.LastInputByte = stream.LastInputByte;
  // Only a whole, checked entry is handed over. A stream's distances may reach back into the
  // bytes an earlier stream left in the window, and this window is not the walker's: output that
  // passes its checks did not (or found there what the walker's window holds); anything else is
  // decoded again by the walker, with its own window, and fails there as it would have.
  CheckOutput(item, result == InflateOk);
  // A whole stream wrote its output from position 0 on and nothing else; one that stopped early
  // may have written more than it flushed.
  poison.Restore(stream.Window, result == InflateOk ? r.Size : WindowSpan);
}

void Work(DecodeAheadRun& run, unsigned number) {
  std::unique_ptr<uint8_t[]> window(new uint8_t[DecoderWindowSize]());
  const Poison poison;
  poison.Restore(window.get(), WindowSpan);
  InflateStream stream;
  stream.Window = window.get();
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock<std::mutex> hold(run.Lock);
      ++run.Idle;
      run.WorkQueued.wait(hold, [&] { return run.Stopping || !run.Waiting.empty() || run.ReaderDone; });
      --run.Idle;
      if (run.Stopping || run.Waiting.empty()) break;
      batch = run.Waiting.front();
      run.Waiting.pop_front();
      batch->Phase.store(BatchPhase::Started, std::memory_order_relaxed);
    }
    for (size_t i = 0; i < batch->Items.size(); ++i) {
      if (run.Stopping.load(std::memory_order_relaxed)) break;  // the rest stays unusable
      AheadItem& item = batch->Items[i];
      Decode(stream, poison, *batch, item);
      // A whole, checked entry is written to its staged file too, as the walker would write it;
      // its bytes stay in memory, for the walker when the file cannot take its name.
      HostStaging* const staging = run.Staging.load(std::memory_order_acquire);
      if (staging != nullptr && item.Usable && item.Stageable && !run.StagingStopped.load(std::memory_order_relaxed)) {
        const EntryExtras& x = item.Extras;
        item.Staged = HostStageFile(staging, number, static_cast<unsigned>(batch->Number * BatchEntries + i),
                                    item.Result.Bytes, item.Result.Size, item.Mode, x.HasUtcTime,
                                    x.UtcTime, item.Header.Date, item.Header.Time);
      }
    }
    std::lock_guard<std::mutex> hold(run.Lock);
    batch->Phase.store(BatchPhase::Done, std::memory_order_release);
    if (run.Awaited == batch) run.WalkerWake.notify_one();
  }
  FreeKeptTables(stream);
}

// The walker's next batch into Current, or false when none is published (then the walker
// decodes the entry at header itself, and the reader goes on from there). With Wait, it waits
// until one is, or the reader is done.
bool TakeNextBatch(DecodeAheadRun& run, uint32_t header) {
  std::unique_lock<std::mutex> hold(run.Lock);
  for (;;) {
    if (!run.Ready.empty()) {
      run.Current = run.Ready.front();
      run.Ready.pop_front();
      run.Next = 0;
      return true;
    }
    if (!run.Wait || run.ReaderDone) {
      if (header > run.WalkerAt) run.WalkerAt = header;
      return false;
    }
    run.WalkerWake.wait(hold);
  }
}

// Gives Current back to the reader, with its budget.
void GiveBack(DecodeAheadRun& run) {
  std::lock_guard<std::mutex> hold(run.Lock);
  run.InFlight -= run.Current->Cost();
  run.Free.push_back(run.Current);
  run.Current = nullptr;
  if (run.ReaderWaits && RoomyAgain(run)) run.RoomMade.notify_one();
}

// True once Current is decoded: at once when it is, after the wait when a worker has it under
// way. False when no worker has begun it (it is cancelled: the walker decodes its entries
// itself) or it was cancelled before; with Wait, it waits for a worker to take it.
bool AwaitCurrent(DecodeAheadRun& run) {
  Batch& batch = *run.Current;
  const BatchPhase now = batch.Phase.load(std::memory_order_acquire);
  if (now == BatchPhase::Done) return true;
  if (now == BatchPhase::Cancelled) return false;
  std::unique_lock<std::mutex> hold(run.Lock);
  if (batch.Phase.load(std::memory_order_relaxed) == BatchPhase::Queued && !run.Wait) {
    batch.Phase.store(BatchPhase::Cancelled, std::memory_order_relaxed);
    run.Waiting.erase(std::find(run.Waiting.begin(), run.Waiting.end(), &batch));
    return false;
  }
  run.Awaited = &batch;
  run.WalkerWake.wait(hold, [&] { return batch.Phase.load(std::memory_order_relaxed) == BatchPhase::Done; });
  run.Awaited = nullptr;
  return true;
}

// Lays an entry's output (size bytes) on the walker's window as its own decoder would have: from
// position 0 on and around the window's WindowSpan bytes as often as the output is long, so that
// the next stream the walker decodes itself finds there what it would have found with --jobs 1.
void LayOnWindow(uint8_t* window, const uint8_t* bytes, uint32_t size) {
  if (size <= WindowSpan) {
    std::memcpy(window, bytes, size);
    return;
  }
  // The last lap: bytes[size - WindowSpan, size) from position size % WindowSpan on, around.
  const uint32_t turn = size % WindowSpan;
  std::memcpy(window + turn, bytes + (size - WindowSpan), WindowSpan - turn);
  std::memcpy(window, bytes + (size - turn), turn);
}

// The staging folders in the target folder, one for each worker a run of jobs threads may start
// (every slot of the batches in flight), or null where there are none.
HostStaging* OpenStaging(unsigned jobs) {
  return HostOpenStaging(State.TargetFolder, AheadBatches * BatchEntries, jobs > 1 ? jobs - 1 : 1);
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
  // The staged files' folders, in the target folder when it is there already (else they are
  // tried once more after the walker's first file). SFX_STAGING=0 turns them off, for the
  // benchmarks.
  const char* staging = std::getenv("SFX_STAGING");
  if (staging == nullptr || staging[0] != '0') {
    run->StagingWanted = true;
    run->Staging = OpenStaging(jobs);
    run->StagingLater = run->Staging.load() == nullptr;
  }
  run->Start = ReadSfxHeader().ArchiveOffset;
  const char* smallest = std::getenv("SFX_AHEAD_SMALLEST");
  run->Smallest = smallest != nullptr ? static_cast<uint32_t>(std::strtoul(smallest, nullptr, 10)) : SmallestAhead;
  const char* wait = std::getenv("SFX_AHEAD_WAIT");
  run->Wait = wait != nullptr && wait[0] == '1';
  State.DecodeAhead = run;
  State.ReleaseSpace = ReleaseStagedSpace;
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
  State.ReleaseSpace = nullptr;
  {
    std::lock_guard<std::mutex> hold(run->Lock);
    run->Stopping = true;
    run->WorkQueued.notify_all();
    run->RoomMade.notify_all();
  }
  run->Reader.join();
  for (std::thread& t : run->Workers) t.join();
  // A staged file that took its name for an entry the run stopped in holds what the walker's
  // own file would hold: what was handed on, dated now.
  if (run->CommitOpen) HostCutCommitted(run->Staging.load(), run->CommittedName, run->CommittedOut);
  HostCloseStaging(run->Staging.load());
  HostCloseReader(run->File);
  delete run;
}

namespace {

// What was decoded ahead for entry, or null: once per entry (a second call for the same entry
// gives the same answer).
AheadItem* FindAhead(DecodeAheadRun& run, const ArchiveEntry& entry) {
  if (run.LookedUp == entry.HeaderStart) return run.Found;
  run.LookedUp = entry.HeaderStart;
  run.Found = nullptr;
  for (;;) {
    if (run.Current == nullptr && !TakeNextBatch(run, entry.HeaderStart)) return nullptr;
    // Entries before this one were not extracted (folders, skipped files): passed by, and a
    // batch the walker is past given back.
    std::vector<AheadItem>& items = run.Current->Items;
    while (run.Next < items.size() && items[run.Next].HeaderOffset < entry.HeaderStart) ++run.Next;
    if (run.Next == items.size()) {
      // No worker may still have it when the reader fills it again: one that has begun it is
      // waited for, and one that has not never will.
      AwaitCurrent(run);
      GiveBack(run);
      continue;
    }
    AheadItem& item = items[run.Next];
    if (item.HeaderOffset != entry.HeaderStart) return nullptr;  // not taken ahead
    run.FoundSlot = static_cast<unsigned>(run.Current->Number * BatchEntries + run.Next);
    ++run.Next;
    if (!AwaitCurrent(run) || !item.Usable || !SameHeader(item.Header, entry.Header)) return nullptr;
    run.Found = &item;
    return &item;
  }
}

}  // namespace

const DecodedEntry* TakeDecodedEntry(const ArchiveEntry& entry) {
  DecodeAheadRun* run = State.DecodeAhead;
  if (run == nullptr) return nullptr;
  const AheadItem* item = FindAhead(*run, entry);
  if (item == nullptr) return nullptr;
  // The walker's stored copy leaves its window as it is.
  if (item->Header.Method != MethodStored) LayOnWindow(State.DecoderWindow, item->Result.Bytes, item->Result.Size);
  return &item->Result;
}

bool CommitStagedFile(ArchiveEntry& entry) {
  DecodeAheadRun* run = State.DecodeAhead;
  if (run == nullptr) return false;
  // A target folder that was not there at the start is once the walker has made a file in it.
  if (run->StagingLater && State.FilesExtracted > 0) {
    run->StagingLater = false;
    run->Staging.store(OpenStaging(run->Jobs), std::memory_order_release);
  }
  HostStaging* const staging = run->Staging.load(std::memory_order_relaxed);
  if (staging == nullptr || run->StagingStopped) return false;
  // An empty base name names the folder before it: the questions' to refuse.
  if (*BaseName(State.EntryPath) == '\0') return false;
  AheadItem* item = FindAhead(*run, entry);
  if (item == nullptr || !item->Staged) return false;
  item->Staged = false;  // taken now, one way or the other
  OemToAnsi(State.EntryPath, State.DisplayPath);
  char name[PathBufferSize];
  AnsiToOem(State.DisplayPath, name);
  int done = HostCommitStaged(staging, run->FoundSlot, name);
  if (done == HostStagedNoFolder) {
    // As for the create: a folder on the way is missing, so nothing can be at the path either.
    CreateParentFolders();
    done = HostCommitStaged(staging, run->FoundSlot, name);
  }
  if (done == HostStagedNoFolder) HostDropStaged(staging, run->FoundSlot);
  // A file system that cannot rename without replacing refuses every one: no more are written.
  if (done == HostStagedUnsupported) ReleaseStagedSpace();
  if (done != HostStaged) return false;
  entry.Staged = true;
  run->CommitOpen = true;
  run->CommittedOut = 0;
  lstrcpy(run->CommittedName, name);
  return true;
}

void NoteStagedOutput(uint32_t bytes) {
  if (State.DecodeAhead != nullptr) State.DecodeAhead->CommittedOut = bytes;
}

void EndStagedEntry() {
  if (State.DecodeAhead != nullptr) State.DecodeAhead->CommitOpen = false;
}

bool ReleaseStagedSpace() {
  DecodeAheadRun* run = State.DecodeAhead;
  if (run == nullptr || run->StagingStopped) return false;
  run->StagingStopped = true;
  run->StagingLater = false;
  return HostStopStaging(run->Staging.load());
}

}  // namespace sfx
