// Fuzzes what sfxpack --zip does with an archive from a stranger: the input is checked and
// planned (PlanZip), and when it is accepted its entries are written again as an archive of
// their own (WriteZipEntries, Finish). That output must itself be accepted by the same checks
// with the same entries, names and sizes: the canonical form is a fixed point. Input and
// output live in memory files, so no run touches the disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "SfxPack.h"

namespace {

int MemoryFile(const char* name) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  return fd;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_sfxpackzip: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int input = MemoryFile("input.zip");
  static const int output = MemoryFile("output.zip");
  Check(ftruncate(input, 0) == 0 && ftruncate(output, 0) == 0, "ftruncate");
  Check(pwrite(input, data, size, 0) == ssize_t(size), "pwrite");

  sfxpack::ZipPlan plan;
  sfxpack::InputFile in(input, "input.zip");
  try {
    plan = sfxpack::PlanZip(in);
  } catch (const sfxpack::Failure&) {
    return 0;  // refused: the ordinary outcome for most inputs
  }
  sfxpack::Progress quiet(0, false);
  {
    sfxpack::OutputFile out(output);
    sfxpack::ArchiveWriter writer(out, quiet);
    try {
      sfxpack::WriteZipEntries(writer, in, plan, nullptr);
      writer.Finish(plan.Comment);
    } catch (const sfxpack::Failure&) {
      return 0;  // for instance extra fields that no longer fit beside the Unicode path field
    }
    out.Commit();
  }

  sfxpack::InputFile again(output, "output.zip");
  sfxpack::ZipPlan second;
  try {
    second = sfxpack::PlanZip(again);
  } catch (const sfxpack::Failure& failure) {
    std::fprintf(stderr, "the written archive is refused: %s\n", failure.what());
    Check(false, "sfxpack's own output is not accepted by its own checks");
  }
  Check(second.Entries.size() == plan.Entries.size(), "a different number of entries");
  for (size_t i = 0; i < plan.Entries.size(); ++i) {
    const sfxpack::Entry& a = plan.Entries[i];
    const sfxpack::Entry& b = second.Entries[i];
    Check(a.Name == b.Name, "a different name");
    Check(a.Crc == b.Crc && a.CompressedSize == b.CompressedSize &&
              a.UncompressedSize == b.UncompressedSize && a.Method == b.Method,
          "different sizes, CRC or method");
  }
  return 0;
}
