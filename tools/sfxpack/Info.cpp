// sfxpack info: describes a self-extracting file, one "key: value" a line: the header fields
// and flags, the configuration strings, the archive's entries from its central directory, and
// whether the stub CRC and the end record check out. The result is 0 when both do.
#include <algorithm>
#include <cstdio>
#include <string>

#include "PeResources.h"
#include "SfxPack.h"
#include "win16/keyboard.h"

namespace sfxpack {

namespace {

// Reads a packaged file back and prints what its header claims next to what its bytes show.
// Describe finds the marker, loads the header and then passes the offsets from it to
// DescribeConfig, StubPartCrc and DescribeEntries. Each offset is checked against the file size or
// a neighbouring offset before it is used, since a damaged file can hold any value there. Damage
// in one part becomes a line of output and a false result, so the remaining parts are still
// described; Describe combines these results into the exit status.
void Line(const char* key, const std::string& value) {
  std::printf("%s: %s\n", key, value.c_str());
}
void Line(const char* key, uint64_t value) { std::printf("%s: %llu\n", key, (unsigned long long)value); }
// The width counts digits without the prefix: Hex(5, 2) gives 0x05 and Hex(0x1234) gives
// 0x00001234.
std::string Hex(uint32_t v, int width = 8) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", width, unsigned(v));
  return text;
}
std::string YesNo(bool b) { return b ? "yes" : "no"; }

// A configuration or entry text made readable and harmless: line feeds as "\n", other control
// characters as ^X.
std::string Shown(const std::string& utf8) { return Printable(utf8); }

// Unpacks the MS-DOS bit fields: the year counts from 1980 and seconds are stored halved. Date
// 0x586F is year 44, month 3, day 15, and time 0x6DAF is 13, 45, 15, which prints as 2024-03-15
// 13:45:30.
std::string DosDateTime(uint16_t date, uint16_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9),
                (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

bool DescribeConfig(const InputFile& in, uint32_t configOffset, uint32_t archiveOffset) {
  if (configOffset == 0) {
    Line("config", "none");
    return true;
  }
  Bytes packed, plain;
  if (configOffset > archiveOffset || archiveOffset > in.Size() ||
      archiveOffset - configOffset > ConfigLongest) {
    Line("config", "damaged");
    return false;
  }
  packed.resize(archiveOffset - configOffset);
  in.ReadAt(configOffset, packed.data(), packed.size(), "configuration block");
  if (!InflateRaw(packed.data(), packed.size(), plain, ConfigLongest)) {
    Line("config", "damaged");
    return false;
  }
  std::string strings[4];
  size_t p = 0;
  for (std::string& s : strings) {
    while (p < plain.size() && plain[p] != 0) s.push_back(char(plain[p++]));
    if (p++ >= plain.size()) {
      Line("config", "damaged (a string lacks its NUL)");
      return false;
    }
  }
  Line("config-size", uint64_t(archiveOffset - configOffset));
  Line("folder", Shown(strings[0]));
  Line("run", Shown(strings[1]));
  Line("message", Shown(strings[3]));
  return true;
}

const char* MethodName(uint16_t method) {
  return method == MethodStored ? "stored" : method == MethodDeflated ? "deflated" : "other";
}

// The entries of the central directory, read record by record.
bool DescribeEntries(const InputFile& in, uint32_t endOffset) {
  uint8_t end[EndRecordSize];
  if (endOffset == 0 || uint64_t(endOffset) + EndRecordSize > in.Size()) {
    Line("entries", "unknown (no end record at end-record-offset)");
    return false;
  }
  in.ReadAt(endOffset, end, sizeof end, "end record");
  if (GetU32(end) != EndSignature) {
    Line("entries", "unknown (no end record at end-record-offset)");
    return false;
  }
  uint16_t count = GetU16(end + 10);
  uint32_t centralOffset = GetU32(end + 16);
  Line("entries", uint64_t(count));
  if (centralOffset > endOffset) return false;
  uint64_t at = centralOffset;
  try {
    for (unsigned i = 0; i < count; ++i) {
      uint8_t fixed[CentralHeaderSize];
      if (endOffset - at < sizeof fixed) Fail("cut short");
      in.ReadAt(at, fixed, sizeof fixed, "central directory");
      Cursor c{fixed, fixed + sizeof fixed, "central directory"};
      if (c.U32() != CentralSignature) Fail("bad central header");
      c.At += 4;
      uint16_t flags = c.U16(), method = c.U16(), time = c.U16(), date = c.U16();
      uint32_t crc = c.U32(), packed = c.U32(), size = c.U32();
      uint16_t nameLength = c.U16(), extra = c.U16(), comment = c.U16();
      uint64_t variable = uint64_t(nameLength) + extra + comment;
      if (endOffset - at - sizeof fixed < variable) Fail("cut short");
      std::string name(nameLength, '\0');
      in.ReadAt(at + sizeof fixed, name.data(), name.size(), "central directory");
      at += sizeof fixed + variable;
      char text[160];
      std::snprintf(text, sizeof text, "%s size=%u packed=%u crc=%08X time=%s%s ",
                    MethodName(method), unsigned(size), unsigned(packed), unsigned(crc),
                    DosDateTime(date, time).c_str(), (flags & ZipEncrypted) ? " encrypted" : "");
      std::string shownName = (flags & ZipUtf8) ? name : win16::Cp437ToUtf8(name);
      Line("entry", text + Shown(shownName));
    }
  } catch (const Failure&) {
    Line("entries-check", "damaged central directory");
    return false;
  }
  return true;
}

// The header marker, searched in pieces that overlap by the marker's length. It lies in the
// stub part, which ends within the format's 32-bit limit.
int64_t FindMarkerIn(const InputFile& in) {
  uint64_t limit = std::min<uint64_t>(in.Size(), FileLimit);
  Bytes piece(ChunkSize * 16);
  for (uint64_t at = 0; at < limit;) {
    size_t n = size_t(std::min<uint64_t>(piece.size(), limit - at));
    in.ReadAt(at, piece.data(), n, "file");
    int64_t found = FindMarker(piece.data(), n);
    if (found >= 0) return int64_t(at) + found;
    // Without this exit, stepping back below would read the tail of the file again and again.
    if (at + n >= limit) break;
    // A marker cut by the piece's end has at most its length minus one bytes there, so that much
    // is read again. With a marker of 8 bytes and a piece of 100, the next piece would start at
    // 93.
    at += n - (sizeof HeaderMarker - 1);
  }
  return -1;
}

// The CRC-32 of the stub part with the StubCrc field taken as zero, and with a Windows
// stub's checksum and certificate table entry (the fields signing rewrites) as zero too.
uint32_t StubPartCrc(const InputFile& in, uint64_t marker, uint32_t archiveOffset, const Bytes& head) {
  std::vector<ByteRange> zeroed = SigningFields(head.data(), head.size());
  // Pack computes the checksum while this field is still zero, so the stored value has to be
  // blanked to get the same result.
  zeroed.push_back({marker + StubCrcField, 4});
  Bytes piece(ChunkSize);
  uint32_t crc = 0;
  for (uint64_t at = 0; at < archiveOffset;) {
    size_t n = size_t(std::min<uint64_t>(piece.size(), archiveOffset - at));
    in.ReadAt(at, piece.data(), n, "stub part");
    for (const ByteRange& field : zeroed) {
      // Checked byte by byte because a field may straddle two pieces: with pieces of 100 bytes, a
      // field at 98 to 101 clears the last two bytes of one and the first two of the next. The
      // file itself is not touched.
      for (uint64_t k = field.At; k < field.At + field.Size; ++k) {
        if (k >= at && k < at + n) piece[size_t(k - at)] = 0;
      }
    }
    // Passing the previous value continues the checksum across pieces.
    crc = Crc32(piece.data(), n, crc);
    at += n;
  }
  return crc;
}

// A Windows file's version strings, version numbers, requested execution level and icons.
void DescribeResources(const InputFile& in, const Bytes& head) {
  if (SigningFields(head.data(), head.size()).empty()) return;
  ResourceSummary summary;
  auto read = [&](uint64_t at, uint32_t size) {
    Bytes section;
    if (at <= in.Size() && size <= in.Size() - at) {
      section.resize(size);
      in.ReadAt(at, section.data(), size, "resource section");
    }
    return section;
  };
  if (!SummarizeResources(head.data(), head.size(), read, &summary)) {
    Line("resources", "none readable");
    return;
  }
  for (const auto& [key, value] : summary.Strings) Line("version-string", Shown(key + "=" + value));
  if (!summary.FileVersion.empty()) Line("file-version", summary.FileVersion);
  if (!summary.ProductVersion.empty()) Line("product-version", summary.ProductVersion);
  Line("execution-level", summary.ExecutionLevel.empty() ? std::string("none") : Shown(summary.ExecutionLevel));
  std::string icons;
  for (const std::string& size : summary.Icons) icons += (icons.empty() ? "" : ", ") + size;
  Line("icons", icons.empty() ? std::string("none") : icons);
}

}  // namespace

int Describe(const std::string& path) {
  InputFile in(path);
  if (!in.IsRegular()) Fail(Printable(path) + ": not a regular file");
  int64_t at = FindMarkerIn(in);
  if (at < 0 || uint64_t(at) + SfxHeaderSize > in.Size()) {
    Fail(Printable(path) + ": not a self-extracting file (no header marker)");
  }
  uint8_t h[SfxHeaderSize];
  in.ReadAt(uint64_t(at), h, sizeof h, "header");
  uint32_t stubCrc = GetU32(h + StubCrcField), archiveOffset = GetU32(h + ArchiveOffsetField);
  uint32_t configOffset = GetU32(h + ConfigOffsetField);
  uint32_t endOffset = GetU32(h + EndRecordOffsetField), totalSize = GetU32(h + TotalSizeField);
  uint8_t flags = h[SfxFlagsField], flags2 = h[SfxFlags2Field];
  if (archiveOffset == 0) Fail(Printable(path) + ": a stub that has not been packaged");

  Line("file", Printable(path));
  Line("file-size", in.Size());
  Bytes head(size_t(std::min<uint64_t>(in.Size(), StubHeadSize)));
  in.ReadAt(0, head.data(), head.size(), "file");
  Line("stub-kind", StubKind(head.data(), head.size()));
  DescribeResources(in, head);
  Line("header-offset", uint64_t(at));
  Line("stub-crc", Hex(stubCrc));
  Line("archive-offset", uint64_t(archiveOffset));
  Line("config-offset", uint64_t(configOffset));
  Line("end-record-offset", uint64_t(endOffset));
  Line("total-size", uint64_t(totalSize));
  Line("sfx-flags", Hex(flags, 2));
  Line("sfx-flags2", Hex(flags2, 2));
  Line("3d-controls", YesNo(flags & Flag3dControls));
  Line("overwrite", YesNo(flags & FlagOverwrite));
  Line("long-names", YesNo(flags & FlagLongNames));
  Line("encrypted", YesNo(flags2 & FlagEncrypted));
  Line("auto", YesNo(flags2 & FlagAutoMode));
  bool configOk = DescribeConfig(in, configOffset, archiveOffset);

  bool crcOk = true;
  if (stubCrc == 0) {
    Line("stub-crc-check", "not verified (StubCrc 0)");
  } else if (archiveOffset > in.Size()) {
    Line("stub-crc-check", "bad (the file is shorter than its stub part)");
    crcOk = false;
  } else {
    uint32_t crc = StubPartCrc(in, uint64_t(at), archiveOffset, head);
    crcOk = crc == stubCrc;
    Line("stub-crc-check", crcOk ? std::string("ok") : "bad (computed " + Hex(crc) + ")");
  }
  bool endOk = true;
  if (endOffset == 0) {
    Line("end-record-check", "not tested (EndRecordOffset 0)");
  } else {
    uint8_t signature[4] = {};
    endOk = uint64_t(endOffset) + 4 <= in.Size();
    if (endOk) in.ReadAt(endOffset, signature, 4, "end record");
    endOk = endOk && GetU32(signature) == EndSignature;
    Line("end-record-check", endOk ? "ok" : "bad");
  }
  bool entriesOk = DescribeEntries(in, endOffset);
  // The entries as the stub walks them: every local header where the directory says, under the
  // directory's name, no data shared by two entries; else the stub refuses the file as damaged.
  if (entriesOk) {
    try {
      PlanZip(in);
      Line("entries-check", "ok");
    } catch (const Failure& failure) {
      Line("entries-check", std::string("damaged: ") + failure.what());
      entriesOk = false;
    }
  }
  return crcOk && endOk && configOk && (entriesOk || endOffset == 0) ? 0 : 1;
}

}  // namespace sfxpack
