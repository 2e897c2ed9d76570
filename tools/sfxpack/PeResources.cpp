// The Windows stub's resources: reads the PE resource tree (type, name, language, data) into
// a flat list, replaces the icon group and its images, the version information and the
// manifest's requested execution level, writes the tree back as a new resource section in
// place of the old one and fixes what points at it (section table, data directories, image
// size). Our own small writer rather than a library: the stub is ours, its resource section
// is its last but for the base relocations, and a library that rewrites the whole file would
// have to be trusted with the layout that the stub's own checks read.
// Formats: PE/COFF (sections, resource directory tables), the ICO file
// (ICONDIR/ICONDIRENTRY), GRPICONDIR, VS_VERSIONINFO. Called by Pack (Image.cpp) and Describe
// (Info.cpp).
#include "PeResources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "win16/keyboard.h"

namespace sfxpack {

namespace {

constexpr uint16_t RtIcon = 3, RtGroupIcon = 14, RtVersion = 16, RtManifest = 24;
constexpr uint32_t ResourceSizeLimit = 64u << 20;  // a section we read or write
constexpr size_t IconFileLimit = 16u << 20;
constexpr size_t VersionValueLongest = 4096;  // UTF-16 units of one --version-string value

// ---- Text --------------------------------------------------------------------------------------

// Values reach this as checked UTF-8 (EditStubResources); the steps are the layer's.
std::u16string Utf8ToUtf16(const std::string& s) { return win16::Utf8ToUtf16<std::u16string>(s); }
std::string Utf16ToUtf8(const std::u16string& s) { return win16::Utf16ToUtf8(s.data(), s.size()); }

void PutU16At(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void PutU32At(Bytes& b, size_t at, uint32_t v) { SetU32(&b[at], v); }
uint32_t AlignUp(uint32_t v, uint32_t unit) { return (v + unit - 1) / unit * unit; }

// ---- The PE headers ------------------------------------------------------------------------------
// Offsets from the PE signature: the COFF header (20 bytes) follows it, then the optional header.
constexpr size_t CoffSections = 6, CoffOptionalSize = 20;
constexpr size_t OptInitializedData = 8, OptSectionAlignment = 32, OptFileAlignment = 36;
constexpr size_t OptImageSize = 56, OptHeadersSize = 60;
constexpr size_t SectionHeaderSize = 40;
constexpr size_t DirResources = 2, DirSecurity = 4, DirRelocations = 5;

struct Section {
  char Name[9] = {};
  uint32_t VirtualSize, Rva, RawSize, RawAt;
  size_t HeaderAt;  // its row in the section table
};

struct PeLayout {
  size_t Optional = 0;     // the optional header's offset in the file
  size_t Directories = 0;  // the data directories' offset in the file
  uint32_t DirectoryCount = 0, SectionAlignment = 0, FileAlignment = 0, HeadersSize = 0;
  std::vector<Section> Sections;
  uint32_t Directory(const uint8_t* file, size_t k, bool size) const {
    return k < DirectoryCount ? GetU32(file + Directories + 8 * k + (size ? 4 : 0)) : 0;
  }
};

// The headers of a PE file from its first bytes; false when they are not those of a PE image
// whose headers and section table lie inside them.
bool ReadLayout(const uint8_t* f, size_t size, PeLayout* pe) {
  if (size < 64 || f[0] != 'M' || f[1] != 'Z') return false;
  uint32_t at = GetU32(f + 0x3C);
  if (at > size || size - at < 24 || GetU32(f + at) != 0x00004550) return false;
  uint16_t sections = GetU16(f + at + CoffSections);
  uint16_t optionalSize = GetU16(f + at + CoffOptionalSize);
  pe->Optional = at + 24;
  if (size - pe->Optional < optionalSize || optionalSize < 2) return false;
  uint16_t magic = GetU16(f + pe->Optional);
  size_t count = magic == 0x20B ? 108 : magic == 0x10B ? 92 : 0;
  if (count == 0 || optionalSize < count + 4) return false;
  pe->DirectoryCount = GetU32(f + pe->Optional + count);
  pe->Directories = pe->Optional + count + 4;
  if (pe->DirectoryCount > 16 || optionalSize < count + 4 + 8 * pe->DirectoryCount) return false;
  pe->SectionAlignment = GetU32(f + pe->Optional + OptSectionAlignment);
  pe->FileAlignment = GetU32(f + pe->Optional + OptFileAlignment);
  pe->HeadersSize = GetU32(f + pe->Optional + OptHeadersSize);
  if (pe->FileAlignment == 0 || pe->SectionAlignment == 0 || pe->FileAlignment > 0x10000 ||
      pe->SectionAlignment > 0x10000000) {
    return false;
  }
  size_t table = pe->Optional + optionalSize;
  if (table + size_t(sections) * SectionHeaderSize > size) return false;
  for (size_t i = 0; i < sections; ++i) {
    const uint8_t* s = f + table + i * SectionHeaderSize;
    Section sec;
    std::memcpy(sec.Name, s, 8);
    sec.VirtualSize = GetU32(s + 8);
    sec.Rva = GetU32(s + 12);
    sec.RawSize = GetU32(s + 16);
    sec.RawAt = GetU32(s + 20);
    sec.HeaderAt = table + i * SectionHeaderSize;
    pe->Sections.push_back(sec);
  }
  return true;
}

// The section that holds the resource directory, or -1.
int ResourceSectionIndex(const uint8_t* f, const PeLayout& pe) {
  uint32_t rva = pe.Directory(f, DirResources, false);
  if (rva == 0) return -1;
  for (size_t i = 0; i < pe.Sections.size(); ++i) {
    if (pe.Sections[i].Rva == rva) return int(i);
  }
  return -1;
}

// ---- The resource tree -----------------------------------------------------------------------------
// A type or a name: an ordinal, or a string (Unicode, as stored). Strings sort before ordinals,
// each in ascending order, as the directory tables keep them.
struct Key {
  bool IsName = false;
  uint16_t Id = 0;
  std::u16string Name;
  bool operator<(const Key& o) const {
    if (IsName != o.IsName) return IsName;
    return IsName ? Name < o.Name : Id < o.Id;
  }
  bool operator==(const Key& o) const { return IsName == o.IsName && Id == o.Id && Name == o.Name; }
};
Key Ordinal(uint16_t id) { return Key{false, id, {}}; }

struct Resource {
  Key Type, Name;
  uint16_t Language = 0;
  Bytes Data;
};

struct TreeReader {
  const Bytes& S;
  uint32_t Rva;
  std::vector<Resource>& Out;
  int Directories = 0;

  bool Fits(uint64_t at, uint64_t n) const { return at <= S.size() && n <= S.size() - at; }

  bool ReadKey(uint32_t field, Key* key) const {
    if (!(field & 0x80000000u)) {
      if (field > 0xFFFF) return false;
      *key = Ordinal(uint16_t(field));
      return true;
    }
    uint32_t at = field & 0x7FFFFFFF;
    if (!Fits(at, 2)) return false;
    uint16_t n = GetU16(&S[at]);
    if (!Fits(at + 2, uint64_t(n) * 2)) return false;
    key->IsName = true;
    key->Name.clear();
    for (uint16_t i = 0; i < n; ++i) key->Name.push_back(char16_t(GetU16(&S[at + 2 + 2 * i])));
    return true;
  }

  // One directory table at level 0 (types), 1 (names) or 2 (languages).
  bool ReadDirectory(uint32_t at, int level, Resource& path) {
    if (++Directories > 4096 || !Fits(at, 16)) return false;  // a loop or a hostile table
    size_t count = size_t(GetU16(&S[at + 12])) + GetU16(&S[at + 14]);
    if (!Fits(at + 16, count * 8)) return false;
    for (size_t i = 0; i < count; ++i) {
      uint32_t field = GetU32(&S[at + 16 + 8 * i]), target = GetU32(&S[at + 20 + 8 * i]);
      Key key;
      if (!ReadKey(field, &key)) return false;
      if (level == 0) path.Type = key;
      if (level == 1) path.Name = key;
      if (level == 2) {
        if (key.IsName || (target & 0x80000000u)) return false;
        path.Language = key.Id;
        if (!Fits(target, 16)) return false;
        uint32_t dataRva = GetU32(&S[target]), size = GetU32(&S[target + 4]);
        if (dataRva < Rva || !Fits(dataRva - Rva, size)) return false;
        path.Data.assign(S.begin() + (dataRva - Rva), S.begin() + (dataRva - Rva + size));
        Out.push_back(path);
        continue;
      }
      if (!(target & 0x80000000u) || !ReadDirectory(target & 0x7FFFFFFF, level + 1, path)) return false;
    }
    return true;
  }
};

bool ReadTree(const Bytes& section, uint32_t rva, std::vector<Resource>* out) {
  TreeReader r{section, rva, *out};
  Resource path;
  return r.ReadDirectory(0, 0, path);
}

// The tree written back: every directory table first (breadth-first, so that the types come
// first), then the name strings, then the data entries, then the data, each piece 8-aligned.
Bytes WriteTree(std::vector<Resource> resources, uint32_t rva) {
  using Languages = std::map<uint16_t, const Resource*>;
  using Names = std::map<Key, Languages>;
  std::map<Key, Names> tree;
  for (const Resource& r : resources) tree[r.Type][r.Name][r.Language] = &r;
  auto tableSize = [](size_t entries) { return uint32_t(16 + 8 * entries); };
  // Sizes first: the directories, then the strings.
  uint32_t directories = tableSize(tree.size());
  for (auto& [type, names] : tree) {
    directories += tableSize(names.size());
    for (auto& [name, languages] : names) directories += tableSize(languages.size());
  }
  std::map<std::u16string, uint32_t> strings;
  uint32_t stringsAt = directories, stringsSize = 0;
  auto addString = [&](const Key& k) {
    if (k.IsName && !strings.count(k.Name)) {
      strings[k.Name] = stringsAt + stringsSize;
      stringsSize += uint32_t(2 + 2 * k.Name.size());
    }
  };
  for (auto& [type, names] : tree) {
    addString(type);
    for (auto& [name, languages] : names) addString(name);
  }
  uint32_t entriesAt = AlignUp(stringsAt + stringsSize, 8);
  uint32_t dataAt = entriesAt + uint32_t(16 * resources.size());
  uint32_t end = dataAt;
  for (const Resource& r : resources) end = AlignUp(end, 8) + uint32_t(r.Data.size());
  Bytes out(AlignUp(end, 8));

  for (auto& [text, at] : strings) {
    PutU16At(out, at, uint16_t(text.size()));
    for (size_t i = 0; i < text.size(); ++i) PutU16At(out, at + 2 + 2 * i, uint16_t(text[i]));
  }
  auto keyField = [&](const Key& k) { return k.IsName ? 0x80000000u | strings[k.Name] : uint32_t(k.Id); };
  auto writeHeader = [&](uint32_t at, size_t named, size_t ids) {
    PutU16At(out, at + 12, uint16_t(named));
    PutU16At(out, at + 14, uint16_t(ids));
  };
  auto count = [](const auto& m) {
    size_t named = 0;
    for (auto& kv : m) named += kv.first.IsName ? 1 : 0;
    return named;
  };
  uint32_t next = tableSize(tree.size()), entry = entriesAt, data = dataAt;
  size_t named = count(tree);
  writeHeader(0, named, tree.size() - named);
  size_t row = 0;
  // Level 0 rows point at the name tables, which follow one another; each name table's rows
  // point at language tables placed behind all the name tables.
  uint32_t languageTables = next;
  for (auto& [type, names] : tree) languageTables += tableSize(names.size());
  for (auto& [type, names] : tree) {
    uint32_t nameTable = next;
    next += tableSize(names.size());
    PutU32At(out, 16 + 8 * row, keyField(type));
    PutU32At(out, 20 + 8 * row, 0x80000000u | nameTable);
    ++row;
    size_t namedNames = count(names);
    writeHeader(nameTable, namedNames, names.size() - namedNames);
    size_t nameRow = 0;
    for (auto& [name, languages] : names) {
      uint32_t languageTable = languageTables;
      languageTables += tableSize(languages.size());
      PutU32At(out, nameTable + 16 + 8 * nameRow, keyField(name));
      PutU32At(out, nameTable + 20 + 8 * nameRow, 0x80000000u | languageTable);
      ++nameRow;
      writeHeader(languageTable, 0, languages.size());
      size_t languageRow = 0;
      for (auto& [language, resource] : languages) {
        PutU32At(out, languageTable + 16 + 8 * languageRow, language);
        PutU32At(out, languageTable + 20 + 8 * languageRow, entry);
        ++languageRow;
        data = AlignUp(data, 8);
        PutU32At(out, entry, rva + data);
        PutU32At(out, entry + 4, uint32_t(resource->Data.size()));
        std::copy(resource->Data.begin(), resource->Data.end(), out.begin() + data);
        data += uint32_t(resource->Data.size());
        entry += 16;
      }
    }
  }
  return out;
}

// ---- Icons ------------------------------------------------------------------------------------------
struct IconImage {
  uint8_t Width, Height, Colors;  // as the ICO entry has them (0 for 256)
  uint16_t Planes, BitCount;
  Bytes Data;
  bool Png;
};

uint32_t GetU32Big(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Checks one image of an ICO file against its directory entry. Returns the reason it is
// refused, or nullptr.
const char* CheckIconImage(IconImage& image) {
  static const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const Bytes& d = image.Data;
  unsigned width = image.Width == 0 ? 256 : image.Width, height = image.Height == 0 ? 256 : image.Height;
  if (d.size() >= 8 && std::memcmp(d.data(), PngSignature, 8) == 0) {
    // PNG: the IHDR chunk comes first (length 13, then width and height, big-endian).
    if (d.size() < 33 || GetU32Big(&d[8]) != 13 || std::memcmp(&d[12], "IHDR", 4) != 0) return "a PNG image without its header";
    uint32_t w = GetU32Big(&d[16]), h = GetU32Big(&d[20]);
    if (w != width || h != height) return "a PNG image whose size differs from its directory entry";
    image.Png = true;
    if (image.BitCount == 0) image.BitCount = 32;
    if (image.Planes == 0) image.Planes = 1;
    return nullptr;
  }
  // A DIB: BITMAPINFOHEADER, the colour table, the XOR bitmap and the AND mask; its height
  // counts both bitmaps.
  if (d.size() < 40) return "an image shorter than its bitmap header";
  uint32_t headerSize = GetU32(&d[0]);
  int32_t w = int32_t(GetU32(&d[4])), h = int32_t(GetU32(&d[8]));
  uint16_t planes = GetU16(&d[12]), bits = GetU16(&d[14]);
  uint32_t compression = GetU32(&d[16]), used = GetU32(&d[32]);
  if (headerSize < 40 || headerSize > d.size()) return "an image with a bad bitmap header";
  if (w != int32_t(width) || h != int32_t(2 * height)) return "a bitmap whose size differs from its directory entry";
  if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    return "a bitmap with an unusual colour depth";
  }
  if (compression != 0) return "a compressed bitmap (only PNG images may be compressed)";
  uint64_t colours = bits <= 8 ? (used != 0 && used < (1u << bits) ? used : 1u << bits) : used;
  uint64_t xorRow = (uint64_t(width) * bits + 31) / 32 * 4, andRow = (uint64_t(width) + 31) / 32 * 4;
  uint64_t need = headerSize + colours * 4 + (xorRow + andRow) * height;
  if (d.size() < need) return "a bitmap shorter than its pixels";
  image.Png = false;
  image.Planes = 1;
  image.BitCount = bits;
  return nullptr;
}

std::vector<IconImage> ReadIconFile(const std::string& path) {
  Bytes f = ReadWholeFile(path, IconFileLimit, "the icon file");
  std::string what = "--icon " + Printable(path) + ": ";
  if (f.size() < 6 || GetU16(&f[0]) != 0 || GetU16(&f[2]) != 1) Fail(what + "not an icon file");
  uint16_t count = GetU16(&f[4]);
  if (count == 0) Fail(what + "an icon file without images");
  if (f.size() - 6 < size_t(count) * 16) Fail(what + "the icon directory is cut short");
  std::vector<IconImage> images;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = &f[6 + 16 * i];
    IconImage image{e[0], e[1], e[2], GetU16(e + 4), GetU16(e + 6), {}, false};
    uint32_t size = GetU32(e + 8), at = GetU32(e + 12);
    std::string which = what + "image " + std::to_string(i + 1) + ": ";
    if (size == 0 || at > f.size() || size > f.size() - at) Fail(which + "its data lies outside the file");
    image.Data.assign(f.begin() + at, f.begin() + at + size);
    if (const char* problem = CheckIconImage(image)) Fail(which + problem);
    images.push_back(std::move(image));
  }
  return images;
}

// The icon group: GRPICONDIR (reserved, type 1, count) and one 14-byte row per image, the
// ICO entry with the image's resource id in place of its file offset.
Bytes IconGroup(const std::vector<IconImage>& images) {
  Bytes g;
  PutU16(g, 0);
  PutU16(g, 1);
  PutU16(g, uint16_t(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const IconImage& m = images[i];
    g.push_back(m.Width);
    g.push_back(m.Height);
    g.push_back(m.Colors);
    g.push_back(0);
    PutU16(g, m.Planes);
    PutU16(g, m.BitCount);
    PutU32(g, uint32_t(m.Data.size()));
    PutU16(g, uint16_t(i + 1));
  }
  return g;
}

std::vector<std::string> IconSizes(const Bytes& group, const std::vector<Resource>& all) {
  std::vector<std::string> sizes;
  if (group.size() < 6) return sizes;
  uint16_t count = GetU16(&group[4]);
  for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i) {
    const uint8_t* e = &group[6 + 14 * i];
    unsigned w = e[0] == 0 ? 256 : e[0], h = e[1] == 0 ? 256 : e[1];
    uint16_t id = GetU16(e + 12);
    bool png = false;
    for (const Resource& r : all) {
      if (r.Type == Ordinal(RtIcon) && r.Name == Ordinal(id)) png = r.Data.size() >= 4 && r.Data[1] == 'P' && r.Data[2] == 'N' && r.Data[3] == 'G';
    }
    // Joined piece by piece: GCC 12 at -O3 takes " " + a temporary string for an overlapping copy
    // (-Wrestrict).
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (png) {
      size += " PNG";
    } else {
      size += ' ';
      size += std::to_string(GetU16(e + 6));
      size += "-bit";
    }
    sizes.push_back(size);
  }
  return sizes;
}

// ---- Version information --------------------------------------------------------------------------
// A VS_VERSIONINFO node: length, value length (in characters for text values, wType 1; in
// bytes otherwise), type, key, padding to 32 bits, value, padding, children.
struct VersionNode {
  std::u16string Key;
  uint16_t Type = 0;
  Bytes Value;  // as stored (a text value with its NULs)
  std::vector<VersionNode> Children;
};

bool ReadVersionNode(const Bytes& b, size_t at, size_t end, VersionNode* node, int depth) {
  if (depth > 4 || at + 6 > end) return false;
  size_t length = GetU16(&b[at]), valueLength = GetU16(&b[at + 2]);
  node->Type = GetU16(&b[at + 4]);
  if (length < 6 || at + length > end) return false;
  size_t stop = at + length, p = at + 6;
  for (;;) {
    if (p + 2 > stop) return false;
    char16_t c = char16_t(GetU16(&b[p]));
    p += 2;
    if (c == 0) break;
    node->Key.push_back(c);
  }
  p = (p + 3) & ~size_t(3);
  size_t valueBytes = node->Type == 1 ? valueLength * 2 : valueLength;
  if (p > stop || valueBytes > stop - p) {
    // Some writers count a text value in bytes; take what is there.
    if (p > stop) return false;
    valueBytes = stop - p;
  }
  node->Value.assign(b.begin() + p, b.begin() + p + valueBytes);
  p = (p + valueBytes + 3) & ~size_t(3);
  while (p + 6 <= stop) {
    VersionNode child;
    if (!ReadVersionNode(b, p, stop, &child, depth + 1)) return false;
    p = (p + GetU16(&b[p]) + 3) & ~size_t(3);
    node->Children.push_back(std::move(child));
  }
  return true;
}

void WriteVersionNode(const VersionNode& n, Bytes& out) {
  size_t at = out.size();
  PutU16(out, 0);  // the length, set below
  PutU16(out, uint16_t(n.Type == 1 ? n.Value.size() / 2 : n.Value.size()));
  PutU16(out, n.Type);
  for (char16_t c : n.Key) PutU16(out, uint16_t(c));
  PutU16(out, 0);
  while (out.size() % 4 != 0) out.push_back(0);
  out.insert(out.end(), n.Value.begin(), n.Value.end());
  for (const VersionNode& child : n.Children) {
    while (out.size() % 4 != 0) out.push_back(0);
    WriteVersionNode(child, out);
  }
  if (out.size() - at > 0xFFFF) Fail("--version-string: the version information would be larger than 64 KiB");
  PutU16At(out, at, uint16_t(out.size() - at));
}

Bytes TextValue(const std::u16string& text) {
  Bytes v;
  for (char16_t c : text) PutU16(v, uint16_t(c));
  PutU16(v, 0);
  return v;
}

std::u16string ValueText(const Bytes& v) {
  std::u16string s;
  for (size_t i = 0; i + 1 < v.size(); i += 2) {
    char16_t c = char16_t(GetU16(&v[i]));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

const std::u16string StringFileInfo = u"StringFileInfo";
constexpr size_t FixedInfoSize = 52;  // VS_FIXEDFILEINFO
constexpr uint32_t FixedInfoSignature = 0xFEEF04BD;

// The first string table, made when the stub has none (US English, Unicode).
VersionNode& StringTable(VersionNode& root) {
  for (VersionNode& c : root.Children) {
    if (c.Key == StringFileInfo) {
      if (c.Children.empty()) c.Children.push_back(VersionNode{u"040904B0", 1, {}, {}});
      return c.Children.front();
    }
  }
  root.Children.insert(root.Children.begin(), VersionNode{StringFileInfo, 1, {}, {{u"040904B0", 1, {}, {}}}});
  return root.Children.front().Children.front();
}

void SetString(VersionNode& table, const std::string& key, const std::string& value) {
  std::u16string k = Utf8ToUtf16(key);
  for (VersionNode& s : table.Children) {
    if (s.Key == k) {
      s.Value = TextValue(Utf8ToUtf16(value));
      return;
    }
  }
  table.Children.push_back(VersionNode{k, 1, TextValue(Utf8ToUtf16(value)), {}});
}

// "1.2.3.4" as the two 32-bit fields of VS_FIXEDFILEINFO, written at at.
void SetFixedVersion(Bytes& fixed, size_t at, const std::string& version) {
  unsigned part[4] = {};
  std::sscanf(version.c_str(), "%u.%u.%u.%u", &part[0], &part[1], &part[2], &part[3]);
  PutU32At(fixed, at, uint32_t(part[0]) << 16 | part[1]);
  PutU32At(fixed, at + 4, uint32_t(part[2]) << 16 | part[3]);
}

std::string FixedVersion(const Bytes& fixed, size_t at) {
  uint32_t ms = GetU32(&fixed[at]), ls = GetU32(&fixed[at + 4]);
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) +
         "." + std::to_string(ls & 0xFFFF);
}

bool HasFixedInfo(const VersionNode& root) {
  return root.Value.size() >= FixedInfoSize && GetU32(root.Value.data()) == FixedInfoSignature;
}

Bytes EditVersion(const Bytes& old, const WindowsEdits& e, const std::string& stubName) {
  VersionNode root;
  if (!ReadVersionNode(old, 0, old.size(), &root, 0) || root.Key != u"VS_VERSION_INFO" || !HasFixedInfo(root)) {
    Fail(stubName + ": the stub's version information cannot be read");
  }
  VersionNode& table = StringTable(root);
  if (!e.FileVersion.empty()) {
    SetFixedVersion(root.Value, 8, e.FileVersion);
    SetString(table, "FileVersion", e.FileVersion);
  }
  if (!e.ProductVersion.empty()) {
    SetFixedVersion(root.Value, 16, e.ProductVersion);
    SetString(table, "ProductVersion", e.ProductVersion);
  }
  for (const auto& [key, value] : e.VersionStrings) SetString(table, key, value);
  Bytes out;
  WriteVersionNode(root, out);
  return out;
}

// ---- The manifest ----------------------------------------------------------------------------------
// The level attribute of requestedExecutionLevel: its value's position and length, or false.
bool FindLevel(const Bytes& manifest, size_t* at, size_t* size) {
  std::string text(manifest.begin(), manifest.end());
  size_t element = text.find("<requestedExecutionLevel");
  if (element == std::string::npos) return false;
  size_t close = text.find('>', element);
  size_t attribute = text.find(" level=\"", element);
  if (attribute == std::string::npos || attribute > close) return false;
  *at = attribute + 8;
  size_t end = text.find('"', *at);
  if (end == std::string::npos || end > close) return false;
  *size = end - *at;
  return true;
}

Bytes EditManifest(const Bytes& old, const std::string& level, const std::string& stubName) {
  size_t at = 0, size = 0;
  if (!FindLevel(old, &at, &size)) Fail(stubName + ": the stub's manifest has no requested execution level");
  Bytes out(old.begin(), old.begin() + at);
  out.insert(out.end(), level.begin(), level.end());
  out.insert(out.end(), old.begin() + at + size, old.end());
  return out;
}

Resource* Find(std::vector<Resource>& all, uint16_t type) {
  for (Resource& r : all) {
    if (r.Type == Ordinal(type)) return &r;
  }
  return nullptr;
}

// ---- The section ---------------------------------------------------------------------------------------

// Puts the new resource section in place of the old one; the base relocations behind it (the
// only section allowed there: nothing refers to its addresses but its directory entry) move
// behind the new section.
void ReplaceSection(Bytes& f, const PeLayout& pe, size_t index, Bytes resources) {
  const Section& rsrc = pe.Sections[index];
  std::vector<Section> tail(pe.Sections.begin() + ptrdiff_t(index) + 1, pe.Sections.end());
  const uint32_t treeSize = uint32_t(resources.size());
  uint32_t rawSize = AlignUp(treeSize, pe.FileAlignment);
  resources.resize(rawSize);
  Bytes rebuilt(f.begin(), f.begin() + rsrc.RawAt);
  rebuilt.insert(rebuilt.end(), resources.begin(), resources.end());
  uint32_t rva = AlignUp(rsrc.Rva + treeSize, pe.SectionAlignment);
  int64_t rawDelta = int64_t(rawSize) - int64_t(rsrc.RawSize);
  uint32_t imageEnd = rva;
  for (const Section& s : tail) {
    uint32_t relocationsAt = pe.Directory(f.data(), DirRelocations, false);
    if (relocationsAt >= s.Rva && relocationsAt < s.Rva + std::max(s.VirtualSize, s.RawSize)) {
      PutU32At(rebuilt, pe.Directories + 8 * DirRelocations, relocationsAt - s.Rva + rva);
    }
    PutU32At(rebuilt, s.HeaderAt + 12, rva);
    PutU32At(rebuilt, s.HeaderAt + 20, s.RawSize == 0 ? 0 : uint32_t(rebuilt.size()));
    rebuilt.insert(rebuilt.end(), f.begin() + s.RawAt, f.begin() + s.RawAt + s.RawSize);
    imageEnd = AlignUp(rva + std::max(s.VirtualSize, 1u), pe.SectionAlignment);
    rva = imageEnd;
  }
  PutU32At(rebuilt, rsrc.HeaderAt + 8, treeSize);
  PutU32At(rebuilt, rsrc.HeaderAt + 16, rawSize);
  PutU32At(rebuilt, pe.Directories + 8 * DirResources + 4, treeSize);
  PutU32At(rebuilt, pe.Optional + OptImageSize, imageEnd);
  uint32_t initialized = GetU32(&rebuilt[pe.Optional + OptInitializedData]);
  PutU32At(rebuilt, pe.Optional + OptInitializedData, uint32_t(int64_t(initialized) + rawDelta));
  f = std::move(rebuilt);
}

// The reason the stub's layout does not allow its resources to be rewritten, or nullptr.
const char* CheckLayout(const Bytes& f, const PeLayout& pe, int index) {
  if (index < 0) return "the stub has no resource section";
  if (pe.Directory(f.data(), DirSecurity, true) != 0) return "the stub is signed; sign the finished file instead";
  const Section& rsrc = pe.Sections[size_t(index)];
  for (size_t i = size_t(index) + 1; i < pe.Sections.size(); ++i) {
    if (std::strcmp(pe.Sections[i].Name, ".reloc") != 0) return "sections follow its resource section";
  }
  uint64_t end = 0;
  for (const Section& s : pe.Sections) {
    if (&s != &rsrc && s.RawSize != 0 && s.RawAt > rsrc.RawAt && std::strcmp(s.Name, ".reloc") != 0) {
      return "sections follow its resource section in the file";
    }
    if (&s != &rsrc && s.Rva > rsrc.Rva && std::strcmp(s.Name, ".reloc") != 0) return "sections follow its resource section";
    end = std::max<uint64_t>(end, uint64_t(s.RawAt) + s.RawSize);
  }
  if (uint64_t(rsrc.RawAt) + rsrc.RawSize > f.size() || end > f.size()) return "a section lies outside the file";
  if (end != f.size()) return "the stub carries data behind its sections";
  return nullptr;
}

}  // namespace

bool IsVersionStringKey(const std::string& key) {
  static const char* const Keys[] = {"ProductName", "FileDescription", "CompanyName", "LegalCopyright",
                                     "OriginalFilename", "InternalName", "Comments", "LegalTrademarks",
                                     "FileVersion", "ProductVersion", "PrivateBuild", "SpecialBuild"};
  return std::find(std::begin(Keys), std::end(Keys), key) != std::end(Keys);
}

std::string NormalizedVersion(const std::string& text) {
  unsigned part[4] = {};
  size_t parts = 0, digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (parts == 0) parts = 1;
      part[parts - 1] = part[parts - 1] * 10 + unsigned(c - '0');
      if (++digits > 5 || part[parts - 1] > 0xFFFF) return "";
    } else if (c == '.' && digits > 0 && parts < 4) {
      ++parts;
      digits = 0;
    } else {
      return "";
    }
  }
  if (parts == 0 || digits == 0) return "";
  return std::to_string(part[0]) + "." + std::to_string(part[1]) + "." + std::to_string(part[2]) + "." +
         std::to_string(part[3]);
}

bool IsExecutionLevel(const std::string& level) {
  return level == "asInvoker" || level == "highestAvailable" || level == "requireAdministrator";
}

void EditStubResources(Bytes& stub, const WindowsEdits& e, const std::string& stubName) {
  if (!e.Any()) return;
  for (const auto& [key, value] : e.VersionStrings) {
    if (!IsValidUtf8(value)) Fail("--version-string " + key + ": not UTF-8");
    for (char c : value) {
      if (uint8_t(c) < 0x20 || c == 0x7F) Fail("--version-string " + key + ": holds a control character");
    }
    if (Utf8ToUtf16(value).size() > VersionValueLongest) {
      Fail("--version-string " + key + ": longer than " + std::to_string(VersionValueLongest) + " characters");
    }
  }
  PeLayout pe;
  if (!ReadLayout(stub.data(), stub.size(), &pe)) Fail(stubName + ": not a Windows program (PE file)");
  int index = ResourceSectionIndex(stub.data(), pe);
  if (const char* problem = CheckLayout(stub, pe, index)) Fail(stubName + ": its resources cannot be replaced: " + problem);
  const Section& rsrc = pe.Sections[size_t(index)];
  Bytes section(stub.begin() + rsrc.RawAt, stub.begin() + rsrc.RawAt + std::min(rsrc.RawSize, rsrc.VirtualSize));
  std::vector<Resource> all;
  if (!ReadTree(section, rsrc.Rva, &all)) Fail(stubName + ": its resource directory is damaged");

  if (!e.IconFile.empty()) {
    std::vector<IconImage> images = ReadIconFile(e.IconFile);
    Resource* group = Find(all, RtGroupIcon);
    Key groupName = group != nullptr ? group->Name : Ordinal(1);
    uint16_t language = group != nullptr ? group->Language : 0x409;
    all.erase(std::remove_if(all.begin(), all.end(), [](const Resource& r) {
                return r.Type == Ordinal(RtIcon) || r.Type == Ordinal(RtGroupIcon);
              }), all.end());
    for (size_t i = 0; i < images.size(); ++i) all.push_back({Ordinal(RtIcon), Ordinal(uint16_t(i + 1)), language, images[i].Data});
    all.push_back({Ordinal(RtGroupIcon), groupName, language, IconGroup(images)});
  }
  if (!e.VersionStrings.empty() || !e.FileVersion.empty() || !e.ProductVersion.empty()) {
    Resource* version = Find(all, RtVersion);
    if (version == nullptr) Fail(stubName + ": the stub has no version information");
    version->Data = EditVersion(version->Data, e, stubName);
  }
  if (!e.ExecutionLevel.empty()) {
    Resource* manifest = Find(all, RtManifest);
    if (manifest == nullptr) Fail(stubName + ": the stub has no manifest");
    manifest->Data = EditManifest(manifest->Data, e.ExecutionLevel, stubName);
  }
  uint64_t total = 0;
  for (const Resource& r : all) total += r.Data.size() + 8;
  if (total > ResourceSizeLimit) Fail("the resources would be larger than 64 MiB");
  ReplaceSection(stub, pe, size_t(index), WriteTree(all, rsrc.Rva));
}

bool FindResourceSection(const uint8_t* head, size_t headSize, ResourceSectionPlace* place) {
  PeLayout pe;
  if (!ReadLayout(head, headSize, &pe)) return false;
  int index = ResourceSectionIndex(head, pe);
  if (index < 0) return false;
  const Section& s = pe.Sections[size_t(index)];
  place->FileOffset = s.RawAt;
  place->Size = std::min(std::min(s.RawSize, s.VirtualSize), ResourceSizeLimit);
  place->Rva = s.Rva;
  return true;
}

bool SummarizeResourceSection(const Bytes& section, uint32_t rva, ResourceSummary* out) {
  std::vector<Resource> all;
  if (!ReadTree(section, rva, &all)) return false;
  if (Resource* version = Find(all, RtVersion)) {
    VersionNode root;
    if (ReadVersionNode(version->Data, 0, version->Data.size(), &root, 0)) {
      if (HasFixedInfo(root)) {
        out->FileVersion = FixedVersion(root.Value, 8);
        out->ProductVersion = FixedVersion(root.Value, 16);
      }
      for (const VersionNode& info : root.Children) {
        if (info.Key != StringFileInfo) continue;
        for (const VersionNode& table : info.Children) {
          for (const VersionNode& s : table.Children) out->Strings.emplace_back(Utf16ToUtf8(s.Key), Utf16ToUtf8(ValueText(s.Value)));
        }
      }
    }
  }
  if (Resource* manifest = Find(all, RtManifest)) {
    size_t at = 0, size = 0;
    out->ExecutionLevel = FindLevel(manifest->Data, &at, &size)
                              ? std::string(manifest->Data.begin() + at, manifest->Data.begin() + at + size)
                              : "none";
  }
  if (Resource* group = Find(all, RtGroupIcon)) out->Icons = IconSizes(group->Data, all);
  return true;
}

}  // namespace sfxpack
