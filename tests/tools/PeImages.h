// PE images and icon files built field by field, for the resource writer's tests and fuzz
// target: one-colour bitmap and PNG icon images, .ico files of them, a small PE32+ image with
// a resource section (an icon, its group, version information, a manifest) and base
// relocations behind it, and an independent check of what makes a PE image loadable.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "SfxPack.h"

namespace peimages {

using sfxpack::Bytes;

// ---- Building icon files -------------------------------------------------------------------------

inline void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
inline void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }
inline void Put32Big(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// A 32-bit bitmap image of one colour: header, pixels, AND mask.
inline Bytes BitmapImage(unsigned n, uint32_t bgra) {
  Bytes b;
  uint32_t pixels = n * n * 4, mask = (n + 31) / 32 * 4 * n;
  for (uint32_t v : {40u, n, 2 * n}) Put32(b, v);
  Put16(b, 1), Put16(b, 32);
  for (uint32_t v : {0u, pixels + mask, 0u, 0u, 0u, 0u}) Put32(b, v);
  for (unsigned i = 0; i < n * n; ++i) Put32(b, bgra);
  b.insert(b.end(), mask, 0);
  return b;
}

// A PNG image: the signature and an IHDR chunk are what the writer reads; the rest is a valid
// stream of one colour, so that icoutils can decode it too.
inline Bytes PngImage(unsigned n) {
  auto chunk = [](Bytes& out, const char* kind, const Bytes& body) {
    Put32Big(out, uint32_t(body.size()));
    Bytes typed(kind, kind + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    Put32Big(out, sfxpack::Crc32(typed.data(), typed.size()));
  };
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, header, raw;
  Put32Big(header, n), Put32Big(header, n);
  for (uint8_t v : {8, 6, 0, 0, 0}) header.push_back(v);
  for (unsigned y = 0; y < n; ++y) {
    raw.push_back(0);
    for (unsigned x = 0; x < n; ++x) raw.insert(raw.end(), {0x20, 0x60, 0xC0, 0xFF});
  }
  Bytes deflated = sfxpack::DeflateRaw(raw.data(), raw.size(), 6), zlib = {0x78, 0x9C};
  zlib.insert(zlib.end(), deflated.begin(), deflated.end());
  uint32_t a = 1, b = 0;  // Adler-32 of the raw rows
  for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  Put32Big(zlib, b << 16 | a);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", zlib);
  chunk(png, "IEND", {});
  return png;
}

struct Image {
  unsigned Size;
  Bytes Data;
};

inline Bytes IconFile(const std::vector<Image>& images) {
  Bytes f;
  Put16(f, 0), Put16(f, 1), Put16(f, uint16_t(images.size()));
  uint32_t at = uint32_t(6 + 16 * images.size());
  for (const Image& m : images) {
    f.push_back(uint8_t(m.Size)), f.push_back(uint8_t(m.Size)), f.push_back(0), f.push_back(0);
    Put16(f, 1), Put16(f, 32), Put32(f, uint32_t(m.Data.size())), Put32(f, at);
    at += uint32_t(m.Data.size());
  }
  for (const Image& m : images) f.insert(f.end(), m.Data.begin(), m.Data.end());
  return f;
}

// ---- An independent look at the PE image ----------------------------------------------------------
inline uint32_t U32(const Bytes& b, size_t at) { return sfxpack::GetU32(&b[at]); }
inline uint16_t U16(const Bytes& b, size_t at) { return sfxpack::GetU16(&b[at]); }

// What makes the image loadable, checked from the format: the sections in order of address
// and of file position, inside the file and without overlap, the file ending with the last
// one, the image size, and the resource and relocation directories inside their sections.
inline std::string PeProblem(const Bytes& f) {
  if (f.size() < 0x40 || U16(f, 0) != 0x5A4D) return "no MZ header";
  size_t pe = U32(f, 0x3C), optional = pe + 24;
  if (U32(f, pe) != 0x4550) return "no PE signature";
  size_t sections = U16(f, pe + 6), table = optional + U16(f, pe + 20);
  bool plus = U16(f, optional) == 0x20B;
  size_t directories = optional + (plus ? 112 : 96);
  uint32_t sectionAlign = U32(f, optional + 32), fileAlign = U32(f, optional + 36);
  uint32_t lastRva = 0, lastRaw = U32(f, optional + 60), imageEnd = 0;
  uint64_t fileEnd = lastRaw;
  for (size_t i = 0; i < sections; ++i) {
    size_t s = table + 40 * i;
    uint32_t virtualSize = U32(f, s + 8), rva = U32(f, s + 12), raw = U32(f, s + 16), rawAt = U32(f, s + 20);
    if (rva < lastRva || rva % sectionAlign != 0) return "section " + std::to_string(i) + " out of order";
    if (raw % fileAlign != 0) return "section " + std::to_string(i) + " not aligned in the file";
    if (raw != 0) {
      if (rawAt < lastRaw || uint64_t(rawAt) + raw > f.size()) return "section " + std::to_string(i) + " outside the file";
      lastRaw = rawAt + raw;
      fileEnd = lastRaw;
    }
    lastRva = rva + virtualSize;
    imageEnd = (lastRva + sectionAlign - 1) / sectionAlign * sectionAlign;
    for (size_t k : {2, 5}) {
      uint32_t at = U32(f, directories + 8 * k), size = U32(f, directories + 8 * k + 4);
      if (at >= rva && at < rva + sectionAlign && (at + size > rva + virtualSize)) {
        return "directory " + std::to_string(k) + " runs past its section";
      }
    }
  }
  if (U32(f, optional + 56) != imageEnd) return "SizeOfImage is not the end of the last section";
  if (fileEnd != f.size()) return "the file does not end with its last section";
  return "";
}

// ---- A small PE image of our own ---------------------------------------------------------------
// Built field by field, so that the writer is also tested where no Windows stub is built (the
// sanitizer builds): headers of a PE32+ image, a resource section with an icon, its group, the
// version information and a manifest, and base relocations behind it.

// A VS_VERSIONINFO node: length, value length, type, key, padding, value, padding, children.
inline Bytes VersionNode(const std::u16string& key, uint16_t type, const Bytes& value, const std::vector<Bytes>& children) {
  Bytes n;
  Put16(n, 0), Put16(n, uint16_t(type == 1 ? value.size() / 2 : value.size())), Put16(n, type);
  for (char16_t c : key) Put16(n, c);
  Put16(n, 0);
  while (n.size() % 4) n.push_back(0);
  n.insert(n.end(), value.begin(), value.end());
  for (const Bytes& c : children) {
    while (n.size() % 4) n.push_back(0);
    n.insert(n.end(), c.begin(), c.end());
  }
  n[0] = uint8_t(n.size()), n[1] = uint8_t(n.size() >> 8);
  return n;
}

inline Bytes Text16(const std::u16string& text) {
  Bytes b;
  for (char16_t c : text) Put16(b, c);
  Put16(b, 0);
  return b;
}

inline Bytes SmallVersionInfo() {
  Bytes fixed;
  for (uint32_t v : {0xFEEF04BDu, 0x10000u, 0x10000u, 0u, 0x10000u, 0u, 0x3Fu, 0u, 0x40004u, 1u, 0u, 0u, 0u}) Put32(fixed, v);
  Bytes table = VersionNode(u"040904B0", 1, {}, {VersionNode(u"ProductName", 1, Text16(u"Small"), {}),
                                                 VersionNode(u"FileVersion", 1, Text16(u"1.0"), {})});
  Bytes translation;
  Put16(translation, 0x409), Put16(translation, 1200);
  return VersionNode(u"VS_VERSION_INFO", 0, fixed,
                     {VersionNode(u"StringFileInfo", 1, {}, {table}),
                      VersionNode(u"VarFileInfo", 1, {}, {VersionNode(u"Translation", 0, translation, {})})});
}

// The resource tree of four types, one name and one language each: the directory tables,
// the data entries, then the data, 8-aligned.
inline Bytes SmallResources(uint32_t rva) {
  const Bytes icon = BitmapImage(16, 0xFF336699);
  Bytes group;
  Put16(group, 0), Put16(group, 1), Put16(group, 1);
  group.insert(group.end(), {16, 16, 0, 0}), Put16(group, 1), Put16(group, 32), Put32(group, uint32_t(icon.size()));
  Put16(group, 1);
  const std::string manifest =
      "<assembly><trustInfo><security><requestedPrivileges><requestedExecutionLevel level=\"asInvoker\" "
      "uiAccess=\"false\"/></requestedPrivileges></security></trustInfo></assembly>";
  const std::vector<std::pair<uint16_t, Bytes>> data = {
      {3, icon}, {14, group}, {16, SmallVersionInfo()}, {24, Bytes(manifest.begin(), manifest.end())}};
  Bytes t(16 + 8 * 4 + 2 * 4 * 24 + 16 * 4);
  auto at32 = [&](size_t at, uint32_t v) { sfxpack::SetU32(&t[at], v); };
  t[14] = 4;  // the root's ordinal entries
  for (size_t i = 0; i < 4; ++i) {
    size_t names = 48 + 24 * i, languages = 48 + 96 + 24 * i, entry = 240 + 16 * i;
    at32(16 + 8 * i, data[i].first), at32(20 + 8 * i, 0x80000000u | uint32_t(names));
    t[names + 14] = 1, at32(names + 16, 1), at32(names + 20, 0x80000000u | uint32_t(languages));
    t[languages + 14] = 1, at32(languages + 16, 0x409), at32(languages + 20, uint32_t(entry));
    while (t.size() % 8) t.push_back(0);
    at32(entry, rva + uint32_t(t.size())), at32(entry + 4, uint32_t(data[i].second.size()));
    t.insert(t.end(), data[i].second.begin(), data[i].second.end());
  }
  return t;
}

inline Bytes SmallPe() {
  constexpr uint32_t FileAlign = 0x200, SectionAlign = 0x1000, ResourcesAt = 0x1000;
  Bytes resources = SmallResources(ResourcesAt);
  uint32_t resourceSize = uint32_t(resources.size());
  resources.resize((resources.size() + FileAlign - 1) / FileAlign * FileAlign);
  uint32_t relocationsAt = ResourcesAt + (resourceSize + SectionAlign - 1) / SectionAlign * SectionAlign;
  Bytes relocations = {0x00, 0x10, 0, 0, 12, 0, 0, 0, 0x00, 0xA0, 0, 0};  // one block, one entry
  relocations.resize(FileAlign);
  Bytes f(FileAlign);
  f[0] = 'M', f[1] = 'Z';
  sfxpack::SetU32(&f[0x3C], 0x40);
  f[0x40] = 'P', f[0x41] = 'E';
  auto at16 = [&](size_t at, uint16_t v) { f[at] = uint8_t(v), f[at + 1] = uint8_t(v >> 8); };
  auto at32 = [&](size_t at, uint32_t v) { sfxpack::SetU32(&f[at], v); };
  at16(0x44, 0x8664), at16(0x46, 2), at16(0x54, 240), at16(0x56, 0x22);  // COFF: machine, sections, ...
  const size_t opt = 0x58;
  at16(opt, 0x20B), at32(opt + 32, SectionAlign), at32(opt + 36, FileAlign);
  at32(opt + 56, relocationsAt + SectionAlign), at32(opt + 60, FileAlign), at16(opt + 68, 2);
  at32(opt + 108, 16);
  at32(opt + 112 + 8 * 2, ResourcesAt), at32(opt + 112 + 8 * 2 + 4, resourceSize);
  at32(opt + 112 + 8 * 5, relocationsAt), at32(opt + 112 + 8 * 5 + 4, 12);
  const size_t table = opt + 240;
  const struct {
    const char* name;
    uint32_t virtualSize, rva, rawSize, rawAt;
  } sections[] = {{".rsrc", resourceSize, ResourcesAt, uint32_t(resources.size()), FileAlign},
                  {".reloc", 12, relocationsAt, FileAlign, FileAlign + uint32_t(resources.size())}};
  for (size_t i = 0; i < 2; ++i) {
    std::memcpy(&f[table + 40 * i], sections[i].name, std::strlen(sections[i].name));
    at32(table + 40 * i + 8, sections[i].virtualSize), at32(table + 40 * i + 12, sections[i].rva);
    at32(table + 40 * i + 16, sections[i].rawSize), at32(table + 40 * i + 20, sections[i].rawAt);
  }
  f.insert(f.end(), resources.begin(), resources.end());
  f.insert(f.end(), relocations.begin(), relocations.end());
  return f;
}

}  // namespace peimages
