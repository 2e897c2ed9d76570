// sfxpack info: describes a self-extracting file, one "key: value" a line: the header fields
// and flags, the configuration strings, the archive's entries from its central directory, and
// whether the stub CRC and the end record check out. The result is 0 when both do.
#include <cstdio>
#include <string>

#include "SfxPack.h"
#include "win16/keyboard.h"

namespace sfxpack {

namespace {

void Line(const char* key, const std::string& value) {
  std::printf("%s: %s\n", key, value.c_str());
}
void Line(const char* key, uint64_t value) { std::printf("%s: %llu\n", key, (unsigned long long)value); }
std::string Hex(uint32_t v, int width = 8) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", width, unsigned(v));
  return text;
}
std::string YesNo(bool b) { return b ? "yes" : "no"; }

// A configuration or entry text made readable: line feeds shown as "\n".
std::string Shown(const std::string& utf8) {
  std::string out;
  for (char c : utf8) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

std::string DosDateTime(uint16_t date, uint16_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9),
                (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

bool DescribeConfig(const Bytes& file, uint32_t configOffset, uint32_t archiveOffset) {
  if (configOffset == 0) {
    Line("config", "none");
    return true;
  }
  Bytes plain;
  if (configOffset > archiveOffset || archiveOffset > file.size() ||
      archiveOffset - configOffset > ConfigLongest ||
      !InflateRaw(&file[configOffset], archiveOffset - configOffset, plain, ConfigLongest)) {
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
  Line("folder", Shown(win16::OemToUtf8(strings[0])));
  Line("run", Shown(win16::OemToUtf8(strings[1])));
  Line("message", Shown(win16::AnsiToUtf8(strings[3])));
  return true;
}

const char* MethodName(uint16_t method) {
  return method == MethodStored ? "stored" : method == MethodDeflated ? "deflated" : "other";
}

bool DescribeEntries(const Bytes& file, uint32_t endOffset) {
  if (endOffset == 0 || uint64_t(endOffset) + 22 > file.size() ||
      GetU32(&file[endOffset]) != 0x06054B50) {
    Line("entries", "unknown (no end record at end-record-offset)");
    return false;
  }
  uint16_t count = GetU16(&file[endOffset + 10]);
  uint32_t centralOffset = GetU32(&file[endOffset + 16]);
  Line("entries", uint64_t(count));
  if (centralOffset > endOffset) return false;
  Cursor c{&file[centralOffset], &file[endOffset], "central directory"};
  try {
    for (unsigned i = 0; i < count; ++i) {
      if (c.U32() != 0x02014B50) Fail("bad central header");
      c.At += 4;
      uint16_t flags = c.U16(), method = c.U16(), time = c.U16(), date = c.U16();
      uint32_t crc = c.U32(), packed = c.U32(), size = c.U32();
      uint16_t nameLength = c.U16(), extra = c.U16(), comment = c.U16();
      c.At += 12;
      Bytes name = c.Take(nameLength);
      c.Take(size_t(extra) + comment);
      char text[160];
      std::snprintf(text, sizeof text, "%s size=%u packed=%u crc=%08X time=%s%s ",
                    MethodName(method), unsigned(size), unsigned(packed), unsigned(crc),
                    DosDateTime(date, time).c_str(), (flags & ZipEncrypted) ? " encrypted" : "");
      Line("entry", text + Shown(win16::OemToUtf8(std::string(name.begin(), name.end()))));
    }
  } catch (const Failure&) {
    Line("entries-check", "damaged central directory");
    return false;
  }
  return true;
}

}  // namespace

int Describe(const std::string& path) {
  Bytes file = ReadWholeFile(path);
  int64_t at = FindMarker(file);
  if (at < 0 || size_t(at) + SfxHeaderSize > file.size()) {
    Fail(path + ": not a self-extracting file (no header marker)");
  }
  const uint8_t* h = &file[size_t(at)];
  uint32_t stubCrc = GetU32(h + StubCrcField), archiveOffset = GetU32(h + ArchiveOffsetField);
  uint32_t configOffset = GetU32(h + ConfigOffsetField);
  uint32_t endOffset = GetU32(h + EndRecordOffsetField), totalSize = GetU32(h + TotalSizeField);
  uint8_t flags = h[SfxFlagsField], flags2 = h[SfxFlags2Field];
  if (archiveOffset == 0) Fail(path + ": a stub that has not been packaged");

  Line("file", path);
  Line("file-size", uint64_t(file.size()));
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
  bool configOk = DescribeConfig(file, configOffset, archiveOffset);

  bool crcOk = true;
  if (stubCrc == 0) {
    Line("stub-crc-check", "not verified (StubCrc 0)");
  } else if (archiveOffset > file.size()) {
    Line("stub-crc-check", "bad (the file is shorter than its stub part)");
    crcOk = false;
  } else {
    Bytes stub(file.begin(), file.begin() + archiveOffset);
    for (size_t i = 0; i < 4 && size_t(at) + StubCrcField + i < stub.size(); ++i) {
      stub[size_t(at) + StubCrcField + i] = 0;
    }
    uint32_t crc = Crc32(stub.data(), stub.size());
    crcOk = crc == stubCrc;
    Line("stub-crc-check", crcOk ? std::string("ok") : "bad (computed " + Hex(crc) + ")");
  }
  bool endOk = true;
  if (endOffset == 0) {
    Line("end-record-check", "not tested (EndRecordOffset 0)");
  } else {
    endOk = uint64_t(endOffset) + 4 <= file.size() && GetU32(&file[endOffset]) == 0x06054B50;
    Line("end-record-check", endOk ? "ok" : "bad");
  }
  bool entriesOk = DescribeEntries(file, endOffset);
  return crcOk && endOk && configOk && (entriesOk || endOffset == 0) ? 0 : 1;
}

}  // namespace sfxpack
