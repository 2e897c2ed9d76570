// Fuzzes what sfxpack does with a publisher's icon file and version string: the input is a
// 16-bit length, that many bytes of a ProductName value, and an .ico file. The edit of a small
// PE image (tests/tools/PeImages.h) either fails with one line, leaving the image as it was, or
// gives an image that is still loadable and whose resources read back as given: as many icon
// images as the file's directory counts, the ProductName as given. The icon file lives in a
// memory file, so no run touches the disk.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PeImages.h"
#include "PeResources.h"
#include "SfxPack.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_peresources: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int icon = memfd_create("icon.ico", MFD_CLOEXEC);
  static const sfxpack::Bytes stub = peimages::SmallPe();
  Check(icon >= 0, "memfd_create");
  if (size < 2) return 0;
  size_t length = std::min<size_t>(sfxpack::GetU16(data), size - 2);
  std::string value(reinterpret_cast<const char*>(data + 2), length);
  const uint8_t* file = data + 2 + length;
  size_t fileSize = size - 2 - length;
  Check(ftruncate(icon, 0) == 0, "ftruncate");
  Check(pwrite(icon, file, fileSize, 0) == ssize_t(fileSize), "pwrite");

  sfxpack::WindowsEdits e;
  e.IconFile = "/proc/self/fd/" + std::to_string(icon);
  e.VersionStrings = {{"ProductName", value}};
  sfxpack::Bytes f = stub;
  try {
    sfxpack::EditStubResources(f, e, "stub");
  } catch (const sfxpack::Failure& failure) {
    Check(std::string(failure.what()).find('\n') == std::string::npos, "a failure of more than one line");
    Check(f == stub, "a refused edit changed the image");
    return 0;
  }
  Check(peimages::PeProblem(f).empty(), "the edited image is not loadable");
  sfxpack::ResourceSummary summary;
  auto read = [&](uint64_t at, uint32_t n) {
    return at + n <= f.size() ? sfxpack::Bytes(f.begin() + at, f.begin() + at + n) : sfxpack::Bytes();
  };
  Check(sfxpack::SummarizeResources(f.data(), f.size(), read, &summary), "the resources cannot be read back");
  Check(fileSize >= 6 && summary.Icons.size() == sfxpack::GetU16(file + 4), "the icon images read back differ");
  bool found = false;
  for (const auto& [key, text] : summary.Strings) found = found || (key == "ProductName" && text == value);
  Check(found, "the ProductName read back differs");
  return 0;
}
