// A Windows stub's resources as a publisher changes them: the icon group, the version
// information and the manifest's requested execution level. PeResources.cpp reads the
// resource tree of a PE file, replaces those resources, writes the tree back as a new resource
// section and fixes the headers around it; it also describes them for sfxpack info. Pack
// (Image.cpp) calls EditStubResources before it appends anything to the stub.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "SfxPack.h"

namespace sfxpack {

// The keys --version-string takes: the standard StringFileInfo names.
bool IsVersionStringKey(const std::string& key);
// "A.B.C.D" (one to four numbers of 0 to 65535, missing ones 0) in its four-number form, or ""
// when the text is not a version.
std::string NormalizedVersion(const std::string& text);
// "asInvoker", "highestAvailable", "requireAdministrator".
bool IsExecutionLevel(const std::string& level);

// Replaces the resources that e asks for in a PE stub (nothing when e asks for nothing). The
// resource section must be the file's last section, or followed by the base relocations
// only, which are moved behind it; the stub must carry nothing behind its sections (no
// certificate, no appended data). A failure names stubName or the option at fault.
void EditStubResources(Bytes& stub, const WindowsEdits& e, const std::string& stubName);

// What sfxpack info shows of a Windows file's resources.
struct ResourceSummary {
  std::vector<std::pair<std::string, std::string>> Strings;  // UTF-8, in the file's order
  std::string FileVersion, ProductVersion;                   // "" when there is none
  std::string ExecutionLevel;                                // "" without a manifest
  std::vector<std::string> Icons;                            // "16x16 32-bit", "256x256 PNG"
};
// Reads the resources of the PE image whose headers are head (the file's first bytes) through
// read(offset, size) -> Bytes; false when the file has no resource section we can read.
template <typename Read>
bool SummarizeResources(const uint8_t* head, size_t headSize, Read read, ResourceSummary* out);

// The parts the template above needs, over a resource section already read.
struct ResourceSectionPlace {
  uint64_t FileOffset = 0;
  uint32_t Size = 0, Rva = 0;
};
bool FindResourceSection(const uint8_t* head, size_t headSize, ResourceSectionPlace* place);
bool SummarizeResourceSection(const Bytes& section, uint32_t rva, ResourceSummary* out);

template <typename Read>
bool SummarizeResources(const uint8_t* head, size_t headSize, Read read, ResourceSummary* out) {
  ResourceSectionPlace place;
  if (!FindResourceSection(head, headSize, &place)) return false;
  return SummarizeResourceSection(read(place.FileOffset, place.Size), place.Rva, out);
}

}  // namespace sfxpack
