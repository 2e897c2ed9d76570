// The listing of --list: one line per central directory record (size, date, time, name, as
// `unzip -l` shows them) and the totals, on standard output. Walks through ListEntries;
// called by start-up after the image check.
#include "cli/Cli.h"
#include "cli/CliInternal.h"
#include "run/Run.h"
#include "win16/host.h"

namespace sfx {

namespace {

// The totals of the listing under way.
struct ListTotals {
  uint32_t Size = 0;
  int Files = 0;
};

void PrintLine(const char* text) {
  if (!State.Quiet) HostWriteLine(HostOutput, text);
}

void PrintEntry(const ListedEntry& entry, void* context) {
  auto& totals = *static_cast<ListTotals*>(context);
  totals.Size += entry.Size;
  ++totals.Files;
  char line[PathBufferSize + 64];
  wsnprintf(line, sizeof line, "%9lu  %04d-%02d-%02d %02d:%02d   %s", static_cast<DWORD>(entry.Size),
            1980 + (entry.Date >> 9), (entry.Date >> 5) & 15, entry.Date & 31, entry.Time >> 11,
            (entry.Time >> 5) & 63, entry.Name);
  PrintLine(line);
}

}  // namespace

int ListArchive() {
  char line[PathBufferSize + 64];
  wsnprintf(line, sizeof line, "Archive:  %s", ProgramAsTyped());
  PrintLine(line);
  PrintLine("  Length      Date    Time    Name");
  PrintLine("---------  ---------- -----   ----");
  ListTotals totals;
  ListEntries(PrintEntry, &totals);
  PrintLine("---------                     -------");
  wsnprintf(line, sizeof line, "%9lu                     %d file%s", static_cast<DWORD>(totals.Size),
            totals.Files, totals.Files == 1 ? "" : "s");
  PrintLine(line);
  return StatusDone;
}

}  // namespace sfx
