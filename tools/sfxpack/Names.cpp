// Entry names between the host, other ZIP tools and the stub: names are UTF-8 here, written
// with flag bit 11 when they are not ASCII (what the stub and every current tool read as UTF-8),
// refused by the one rule the stub applies too (NameRules.h, and Windows' own with a Windows
// stub). Also the escaping of texts shown on a terminal.
#include <cctype>
#include <cstring>

#include "SfxPack.h"
#include "common/ListText.h"
#include "common/Names.h"
#include "common/VisibleText.h"
#include "extract/NameRules.h"
#include "win16/keyboard.h"

namespace sfxpack {

// Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 (the layer's rule).
bool IsValidUtf8(std::string_view text) { return win16::IsUtf8(text); }

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (uint8_t(c) >= 0x80) return false;
  }
  return true;
}

// The layer's rule for text bound for a terminal (VisibleText: control characters as unzip
// shows them, ^[ for ESC and ^? for DEL; the C1 controls, 0x9B among them, and bytes that are not
// part of a UTF-8 character as \xNN), with a line feed shown as "\n", so that nothing reaches a
// terminal that it would take as a command and a text keeps to its line.
std::string Printable(std::string_view text) {
  std::string out;
  bool first = true;
  for (const std::string& line : win16::SplitList(text, '\n')) {
    if (!first) out += "\\n";
    out += win16::VisibleText(line, false);
    first = false;
  }
  return out;
}

const char* UnsafeNameReason(std::string_view name) {
  const sfx::NameFault fault = sfx::FindNameFault(name);
  return fault == sfx::NameFault::None ? nullptr : sfx::NameFaultText(fault);
}

namespace {
bool WindowsNames = false;
}  // namespace

void RefuseWindowsNames(bool on) { WindowsNames = on; }

std::string ToEntryName(const std::string& utf8, const std::string& what) {
  if (const char* reason = UnsafeNameReason(utf8)) {
    Fail(what + ": " + reason + "; the self-extractor would refuse it");
  }
  if (utf8.empty()) Fail(what + ": an empty name");
  if (utf8.size() > NameLongest) Fail(what + ": the name is longer than 260 bytes (in UTF-8)");
  // The stub passes folder entries by, so only a file's name counts.
  if (WindowsNames && utf8.back() != '/' && !win16::IsPlainWindowsName(utf8)) {
    Fail(what + ": Windows cannot hold the name as it is (a character it refuses: < > : \" | ? * "
                "or a control character; a device name such as NUL; a part of dots and spaces "
                "that it would trim); the Windows self-extractor would refuse it");
  }
  return utf8;
}

// DOS names: 1 to 8 characters, optionally a dot and 1 to 3 more, from the characters DOS
// allows in a name (letters of either case count: DOS keeps them, in upper case).
bool IsShortName(const std::string& name) {
  static const char Allowed[] = "!#$%&'()-@^_`{}~";
  size_t start = 0;
  while (start < name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    size_t dot = part.find('.');
    std::string base = part.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : part.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (unsigned char c : base + ext) {
      bool ok = (c < 0x80 && std::isalnum(c)) || (c != 0 && std::strchr(Allowed, c) != nullptr);
      if (!ok) return false;
    }
  }
  return true;
}

bool FindExtra(const Bytes& extra, uint16_t id, Bytes* data) {
  for (size_t p = 0; p + 4 <= extra.size();) {
    uint16_t tag = GetU16(&extra[p]);
    size_t size = GetU16(&extra[p + 2]);
    if (p + 4 + size > extra.size()) return false;
    if (tag == id) {
      if (data != nullptr) data->assign(extra.begin() + long(p) + 4, extra.begin() + long(p + 4 + size));
      return true;
    }
    p += 4 + size;
  }
  return false;
}

// Fields other than id are kept as they are. A cut-off last field (or a stray byte or two) is
// dropped: a field appended behind it would otherwise be read as part of it, hidden from
// peers, and whatever the cut-off field's declared size now covers would be read as a field.
Bytes WithoutExtra(const Bytes& extra, uint16_t id) {
  Bytes out;
  for (size_t p = 0; p + 4 <= extra.size();) {
    size_t end = p + 4 + GetU16(&extra[p + 2]);
    if (end > extra.size()) break;
    if (GetU16(&extra[p]) != id) out.insert(out.end(), extra.begin() + long(p), extra.begin() + long(end));
    p = end;
  }
  return out;
}

void MarkNameForPeers(Entry& e) {
  // A Unicode path field spoke for the name as another tool had stored it; it is UTF-8 itself now.
  for (Bytes* extra : {&e.LocalExtra, &e.CentralExtra}) *extra = WithoutExtra(*extra, UnicodePathExtraId);
  if (IsAscii(e.Name)) {
    e.Flags &= uint16_t(~ZipUtf8);
    return;
  }
  e.Flags |= ZipUtf8;
  // Info-ZIP's unzip (6.0) reads the name of an entry made on MS-DOS, OS/2 or NTFS as code page
  // 437 outside a UTF-8 locale even with bit 11 (measured: "café" listed as "caf+�"), so such an
  // entry is marked as made on Unix, its DOS attributes turned into a mode beside them.
  const uint8_t host = uint8_t(e.VersionMadeBy >> 8);
  if (host == HostUnix || host == HostMacOs) return;
  uint32_t mode = e.IsFolder() || (e.ExternalAttributes & 0x10) ? 040755u : 0100644u;
  if (e.ExternalAttributes & 0x01) mode &= ~0222u;  // read-only
  e.ExternalAttributes = (mode << 16) | (e.ExternalAttributes & 0xFF);
  e.VersionMadeBy = uint16_t(HostUnix << 8 | (e.VersionMadeBy & 0xFF));
}

}  // namespace sfxpack
