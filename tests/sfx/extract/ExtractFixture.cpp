// The extraction tests' fixture: host helpers, the stub's state as start-up leaves it, and the
// per-test scratch folder. The layer glue (message boxes and answers) is in LayerGlue.cpp.
#include "ExtractFixture.h"

#include "Scratch.h"
#include "extract/ExtractInternal.h"
#include "image/ImageLayout.h"

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "win16/testing.h"

namespace sfxtest {

using namespace sfx;

// The path should be absolute: "/tmp/x" gives "C:\tmp\x", while a relative "x" would give "C:x",
// which has no root.
std::string DosPath(const std::string& host) {
  std::string dos = "C:";
  for (char c : host) dos += (c == '/') ? '\\' : c;
  return dos;
}

// A missing file and an empty one both return an empty string; only ok tells them apart, and it is
// set from the open, before the read.
std::string ReadHostFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  if (ok != nullptr) *ok = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteHostFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bool HostExists(const std::string& path) {
  struct stat info;
  // lstat looks at the name itself, so a dangling link counts as existing. The link tests need
  // this to tell a link left in place from a file made where it points.
  return lstat(path.c_str(), &info) == 0;
}

namespace {

// Walks depth first, with rel empty at the root. A folder that cannot be opened adds nothing, so a
// target that was never made lists as empty.
void ListInto(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
  DIR* dir = opendir((root + "/" + rel).c_str());
  if (dir == nullptr) return;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat info;
    // lstat keeps a link to a folder from being taken for a folder: it is listed by its bare name
    // and not entered, so the walk stays below root.
    lstat((root + "/" + path).c_str(), &info);
    if (S_ISDIR(info.st_mode)) {
      out.push_back(path + "/");
      ListInto(root, path, out);
    } else {
      out.push_back(path);
    }
  }
  closedir(dir);
}

// Called by nftw for each path. A nonzero result ends the walk, and a folder must already be empty
// when its turn comes.
int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// SHA-256 (FIPS 180-4), for comparing with the corpus's expected hashes.
struct Sha256State {
  // Carried from block to block and never reset, so each message needs a state of its own.
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // n must be 1 to 31, since 0 would shift by 32, which is undefined.
  static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  // Reads exactly 64 bytes from p; the caller does the padding.
  void Block(const uint8_t* p) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      // Words are big-endian: 61 62 63 80 becomes 0x61626380. The casts come first because a byte
      // promoted to int could be shifted into the sign bit.
      w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    }
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order matters: each variable takes its neighbour's old value before that neighbour is
      // overwritten, and e uses d before d changes.
      hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
  }
};

}  // namespace

std::vector<std::string> ListTree(const std::string& root) {
  std::vector<std::string> out;
  ListInto(root, "", out);
  // readdir promises no order; sorting lets tests compare whole lists, and "a/" comes before
  // "a/b/".
  std::sort(out.begin(), out.end());
  return out;
}

std::string Sha256(const std::string& data) {
  Sha256State s;
  std::string padded = data;
  // The marker byte is added even when the data already fills a block. Three bytes grow to 4, then
  // 56 with zeros, then 64 with the length; 56 bytes grow to 57, then 120, then 128, which makes
  // two blocks.
  padded += '\x80';
  while (padded.size() % 64 != 56) padded += '\0';
  // Counts the bits of the data alone, not of the padding.
  const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  for (int i = 7; i >= 0; --i) padded += static_cast<char>(bits >> (8 * i));
  for (size_t i = 0; i < padded.size(); i += 64) s.Block(reinterpret_cast<const uint8_t*>(padded.data() + i));
  char hex[65];
  // Each call writes 8 digits and a terminator that the next call overwrites; the last one lands
  // in hex[64].
  for (int i = 0; i < 8; ++i) snprintf(hex + 8 * i, 9, "%08x", s.h[i]);
  return std::string(hex, 64);
}

namespace {

// True when text matches pattern, where each format field (%s, %d, %08lx ...) stands for any
// text; the fixed parts must match exactly.
bool MatchesMessage(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '%') {
    // Skips flags, width and length up to the conversion letter: in "%08lx" it passes 0, 8 and l
    // and stops at x.
    const char* rest = pattern + 1;
    while (*rest != '\0' && std::strchr("sdxXuc", *rest) == nullptr) ++rest;
    if (*rest != '\0') ++rest;
    // Tries the field as empty first, then one character longer each time, up to the end of the
    // text.
    for (const char* t = text;; ++t) {
      if (MatchesMessage(rest, t)) return true;
      if (*t == '\0') return false;
    }
  }
  return *pattern == *text && MatchesMessage(pattern + 1, text + 1);
}

}  // namespace

int MessageNumberOf(const std::string& text) {
  for (int n = 0; n < 37; ++n) {
    const char* pattern = MessageText(n);
    // The lowest matching number wins. Empty entries are skipped, as they would match a box
    // without text.
    if (*pattern != '\0' && MatchesMessage(pattern, text.c_str())) return n;
  }
  if (MatchesMessage(OversizeText, text.c_str())) return OversizeMessage;
  if (MatchesMessage(DamagedDataText, text.c_str())) return DamagedDataMessage;
  return -1;
}

void ExtractTest::SetUp() {
  StartLayer();
  static char* messageTable = nullptr;
  ResetSfxState();
  State.DecoderWindow = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, DecoderWindowSize));
  State.InputBuffer = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, IoBufferSize));
  State.OutputBuffer = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, IoBufferSize));
  static char formatBuffer[FormatBufferSize];
  State.FormatBuffer = formatBuffer;
  // Loaded by the first test only; later tests in the process share the table, so TearDown does
  // not free it.
  if (messageTable == nullptr) {
    LoadMessageTable();
    messageTable = State.MessageTable;
  }
  State.MessageTable = messageTable;
  win16::testing::SetLongNames(true);

  scratch_ = testsupport::MakeScratchFolder("sfx-extract");
  // A failure here leaves SetUp, but TearDown still runs, hence its own check for an empty
  // scratch_.
  ASSERT_FALSE(scratch_.empty());
  target_ = scratch_ + "/out";
  lstrcpy(State.TargetFolder, DosPath(target_).c_str());
  TakeBoxes();
}

void ExtractTest::TearDown() {
  if (State.ArchiveHandle != 0) FileClose(State.ArchiveHandle);
  LocalFree(State.DecoderWindow);
  LocalFree(State.InputBuffer);
  LocalFree(State.OutputBuffer);
  if (!scratch_.empty()) {
    // Gives back access to the scratch folder in case a test took it away, as the walk must list
    // and empty it.
    chmod(scratch_.c_str(), 0700);
    // FTW_DEPTH visits contents before their folder, and FTW_PHYS removes links without following
    // them out of the scratch folder.
    nftw(scratch_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  }
  win16::testing::SetLongNames(true);
  ResetSfxState();
}

void ExtractTest::ResetTarget() {
  target_ = scratch_ + "/out" + std::to_string(++targets_);
  lstrcpy(State.TargetFolder, DosPath(target_).c_str());
}

void ExtractTest::SetHeader(uint32_t archiveOffset, uint32_t totalSize) {
  // Both fields are little-endian: a total of 1 << 20 is stored as 00 00 10 00.
  for (int i = 0; i < 4; ++i) {
    SfxHeader[12 + i] = static_cast<uint8_t>(archiveOffset >> (8 * i));
    SfxHeader[24 + i] = static_cast<uint8_t>(totalSize >> (8 * i));
    SfxHeader[EndRecordOffsetField + i] = 0;  // no end record named: a test sets one itself
  }
}

void ExtractTest::UseArchive(const Bytes& zip, uint32_t prefix, uint32_t totalSize) {
  Bytes file(prefix, 'M');
  file.insert(file.end(), zip.begin(), zip.end());
  const std::string path = scratch_ + "/image.exe";
  WriteHostFile(path, file);
  UseArchiveFile(path, prefix, totalSize);
}

void ExtractTest::UseArchiveFile(const std::string& hostPath, uint32_t archiveOffset, uint32_t totalSize) {
  if (State.ArchiveHandle != 0) FileClose(State.ArchiveHandle);
  lstrcpy(State.ImagePath, DosPath(hostPath).c_str());
  const int16_t handle = FileOpen(State.ImagePath, OpenBinary);
  // Checked while still signed, since the cast below would turn -1 into 65535.
  ASSERT_NE(handle, -1) << hostPath;
  State.ArchiveHandle = static_cast<uint16_t>(handle);
  SetHeader(archiveOffset, totalSize);
}

uint16_t ExtractTest::Run() {
  ::testing::internal::CaptureStderr();
  const uint16_t code = ExtractAll(DialogRunEvents);
  // Unattended boxes exist only in the captured text, so capture must span the whole run.
  boxes_ = TakeBoxes(::testing::internal::GetCapturedStderr());
  return code;
}

std::string ExtractTest::Out(const std::string& relative) const {
  return relative.empty() ? target_ : target_ + "/" + relative;
}

std::vector<int> ExtractTest::Numbers() const {
  std::vector<int> out;
  // A text that matches nothing gives -1, so the list keeps one number per box.
  for (const ShownBox& box : boxes_) out.push_back(MessageNumberOf(box.text));
  return out;
}

}  // namespace sfxtest
