// mkbuiltin: builds the stub's built-in data at build time and writes it as one C++ file.
// From the tables below it lays out the message table (texts 0 to 36, then the main dialog
// template as entry 37) and the password dialog template, both in the platform's 16-bit
// in-memory dialog template format, compresses each as raw DEFLATE (zlib), decodes both once
// more with the stub's own decoder (sfx::Inflate in memory mode) and stops the build on any
// difference or on a block that would not fit the buffer the stub decodes it into.
//
//   mkbuiltin OUTPUT.cpp                        write the generated source
//   mkbuiltin --dump-password-template FILE     write the decoded password template
//   mkbuiltin --dump-main-template FILE         write the decoded main dialog template
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/Codec.h"
#include "image/ImageLayout.h"
#include "win16/keyboard.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- The message texts, entries 0 to 36 (code page 437, "\n" one line feed; written out --
// once, here, in UTF-8, the stub's character set)
// Entries 3, 20, 27, 35 and 36 are shown by nobody and stay empty. Each entry's name becomes a
// constant of the generated image/MessageIds.h, so that the stub names the texts it shows and
// the names cannot drift from the table.
struct MessageRow {
  const char* Name;  // null: an entry nobody shows
  const char* Text;
};
const MessageRow MessageTexts[] = {
    /*  0 */ {"MessageNoPassword", "No password specified"},
    /*  1 */ {"MessageWrongPassword", "Incorrect password specified"},
    /*  2 */ {"MessageNoAutoSwitch", "NOAUTO"},
    /*  3 */ {nullptr, ""},
    /*  4 */ {"MessageAutoSwitch", "AUTO"},
    /*  5 */ {"MessageAbortQuestion", "Abort unzip operation?"},
    /*  6 */ {"MessageFileInUse", "File %s is in use by the system.  Skipping ..."},
    /*  7 */ {"MessageAborted", "Unzip Aborted"},
    /*  8 */ {"MessageCommandFailed", "Error %d running command %s"},
    /*  9 */ {"MessageFolderChangeFailed", "Error changing to \"Unzip To\" folder"},
    /* 10 */ {"MessageOverwriteQuestion", "File %s already exists.  Overwrite file?"},
    /* 11 */ {"MessageNoFolder", "No folder specified."},
    /* 12 */ {"MessageTempFolder", "\\TEMP"},
    /* 13 */ {"MessageLongNameWarning",
             "This file is intended for use under Windows 95 or a system with compatible long "
             "filename support.\nOn the version of Windows you are currently running, any long "
             "filenames will probably be truncated and improper operation may result.\n\n"
             "Continue anyway?"},
    /* 14 */ {"MessageTempVariable", "TEMP="},
    /* 15 */ {"MessageFilesUnzipped", "%d file(s) unzipped successfully"},
    /* 16 */ {"MessageIntro",
             "To unzip all files in %s to the specified folder press the Unzip button."},
    /* 17 */ {"MessageManagerName", "Tarnel"},
    /* 18 */ {"MessageExtensionsSection", "extensions"},
    /* 19 */ {"MessageRunCaption", "When Done Unzipping &Run: "},
    /* 20 */ {nullptr, ""},
    /* 21 */ {"MessageManagerNotFound", "Tarnel not found on your system.\n\n"
             "Tarnel is the archive manager that opens, builds and changes Zip files, and "
             "the program that can show you what this self-extracting file holds before you "
             "unzip it. Ask the supplier of this file for a copy, or get one from the same "
             "place where you found this file."},
    /* 22 */ {"MessageCannotCreateFile", "Can't create output file: %s"},
    /* 23 */ {"MessageUnsupportedMethod", "Unsupported compression method"},
    /* 24 */ {"MessageBadCrc",
             "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file "
             "transfer error."},
    /* 25 */ {"MessageInvalidHeader", "Invalid ZIP header.  Possible cause: file transfer error."},
    /* 26 */ {"MessageCannotCreateFolder", "Could not create \"%s\" - aborting unzip operation"},
    /* 27 */ {nullptr, ""},
    /* 28 */ {"MessageUnzipping", "Unzipping %s"},
    /* 29 */ {"MessageWriteError", "Error writing to %s.  Possible cause: disk full."},
    /* 30 */ {"MessageReadError",
             "Error reading %s.  Possible cause: bad disk or file transfer error."},
    /* 31 */ {"MessageSeekError", "I/O error on file.  Possible cause: file transfer error."},
    /* 32 */ {"MessageHelp",
             "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the "
             "folder specified in the \"Unzip To Folder\" field. This folder will be created if "
             "it does not exist.\n\nYou can also unzip this file with a standard zip utility "
             "like Tarnel or PKUNZIP."},
    /* 33 */ {"MessageArchiveDamaged",
             "Zip file is damaged, truncated, or has been changed since it was created.   If "
             "you downloaded this file, try downloading again."},
    /* 34 */ {"MessageAbout", "Tarnel Self-Extractor\nVersion 1.0\n\n"
             "Unpacks the Zip archive it carries into the folder you choose.\n"
             "You may copy and pass on this self-extracting file together with the files it "
             "holds."},
    /* 35 */ {nullptr, ""},
    /* 36 */ {nullptr, ""},
};
static_assert(std::size(MessageTexts) == sfx::MessageCount - 1);

// ---- Dialog templates ------------------------------------------------------------------------
// Predefined control classes are one byte (0x80 and up) in a 16-bit template.
constexpr uint8_t ClassButton = 0x80;
constexpr uint8_t ClassEdit = 0x81;
constexpr uint8_t ClassStatic = 0x82;

struct DialogRow {
  uint32_t Style;
  int16_t X, Y, Width, Height;
  const char* Caption;
  const char* FaceName;
  uint16_t PointSize;
};

struct ControlRow {
  uint16_t Id;
  uint8_t PredefinedClass;  // 0: the class is ClassName
  const char* ClassName;
  uint32_t Style;
  int16_t X, Y, Width, Height;
  const char* Text;
};

// The main dialog: thirteen controls in template (and tab) order; Help precedes About.
const DialogRow MainDialog = {0x90C800C4, 94, 23, 230, 114, "", "MS Sans Serif", 8};
const ControlRow MainControls[] = {
    //  id   class         name     style        x    y    w    h   text
    {101, ClassStatic, nullptr, 0x50020000, 6, 6, 162, 19, ""},
    {105, ClassStatic, nullptr, 0x50020000, 6, 27, 74, 8, "Unzip To &Folder: "},
    {106, ClassEdit, nullptr, 0x50810080, 6, 39, 162, 12, ""},
    {102, ClassButton, nullptr, 0x50010003, 6, 56, 161, 10, "&Overwrite Files Without Prompting"},
    {111, ClassButton, nullptr, 0x50010003, 6, 70, 166, 10, ""},
    {1, ClassButton, nullptr, 0x50010001, 174, 6, 50, 14, "&Unzip"},
    {113, ClassButton, nullptr, 0x50010000, 174, 24, 50, 14, "Run &Tarnel"},
    {2, ClassButton, nullptr, 0x50010000, 174, 42, 50, 14, "&Close"},
    {104, ClassButton, nullptr, 0x50010000, 174, 78, 50, 14, "&Help"},
    {112, ClassButton, nullptr, 0x50010000, 174, 60, 50, 14, "&About"},
    {103, ClassStatic, nullptr, 0x50020000, 17, 82, 153, 8, ""},
    {109, ClassStatic, nullptr, 0x50020081, 0, 101, 230, 8, ""},
    {201, 0, "meter", 0x50800000, 6, 98, 218, 12, ""},
};
static_assert(std::size(MainControls) == 13);

// The password dialog: four controls.
const DialogRow PasswordDialog = {0x90C800C4, 71, 71, 186, 76, "Tarnel Self-Extractor - Password",
                                  "MS Sans Serif", 8};
const ControlRow PasswordControls[] = {
    //  id   class         name     style        x    y    w    h   text
    {401, ClassStatic, nullptr, 0x50020000, 6, 6, 174, 24,
     "This self-extracting Zip file is password protected.\n\nPlease type the &password:"},
    {402, ClassEdit, nullptr, 0x508100A0, 6, 38, 174, 12, ""},
    {1, ClassButton, nullptr, 0x50010001, 35, 56, 50, 14, "OK"},
    {2, ClassButton, nullptr, 0x50010000, 101, 56, 50, 14, "Cancel"},
};
static_assert(std::size(PasswordControls) == 4);

constexpr uint32_t DS_SETFONT = 0x40;

void PutByte(Bytes& out, uint8_t v) { out.push_back(v); }
void PutWord(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutDword(Bytes& out, uint32_t v) {
  PutWord(out, uint16_t(v));
  PutWord(out, uint16_t(v >> 16));
}
void PutString(Bytes& out, const char* text) {
  for (const char* p = text; *p; ++p) out.push_back(uint8_t(*p));
  out.push_back(0);
}

// The 16-bit in-memory template: style DWORD, item count BYTE, x, y, cx, cy WORDs, menu, class
// and caption strings (empty: none, the default class), then with DS_SETFONT the point size
// WORD and face name; each item: x, y, cx, cy, id WORDs, style DWORD, class (a byte of 0x80
// and up, or a string), text string, creation data count BYTE.
template <size_t N>
Bytes BuildDialogTemplate(const DialogRow& dialog, const ControlRow (&controls)[N]) {
  static_assert(N < 256);
  Bytes out;
  PutDword(out, dialog.Style);
  PutByte(out, uint8_t(N));
  PutWord(out, uint16_t(dialog.X));
  PutWord(out, uint16_t(dialog.Y));
  PutWord(out, uint16_t(dialog.Width));
  PutWord(out, uint16_t(dialog.Height));
  PutString(out, "");  // no menu
  PutString(out, "");  // the default dialog class
  PutString(out, dialog.Caption);
  if (dialog.Style & DS_SETFONT) {
    PutWord(out, dialog.PointSize);
    PutString(out, dialog.FaceName);
  }
  for (const ControlRow& c : controls) {
    PutWord(out, uint16_t(c.X));
    PutWord(out, uint16_t(c.Y));
    PutWord(out, uint16_t(c.Width));
    PutWord(out, uint16_t(c.Height));
    PutWord(out, c.Id);
    PutDword(out, c.Style);
    if (c.PredefinedClass != 0) {
      PutByte(out, c.PredefinedClass);
    } else {
      PutString(out, c.ClassName);
    }
    PutString(out, c.Text);
    PutByte(out, 0);  // no creation data
  }
  return out;
}

// ---- The message table ---------------------------------------------------------------------
struct MessageTableImage {
  Bytes Data;
  uint16_t Offsets[sfx::MessageCount];
};

MessageTableImage BuildMessageTable() {
  MessageTableImage table{};
  for (int n = 0; n < sfx::MessageCount - 1; ++n) {
    table.Offsets[n] = uint16_t(table.Data.size());
    PutString(table.Data, win16::Cp437ToUtf8(MessageTexts[n].Text).c_str());
  }
  table.Offsets[sfx::MessageCount - 1] = uint16_t(table.Data.size());
  Bytes dialog = BuildDialogTemplate(MainDialog, MainControls);
  table.Data.insert(table.Data.end(), dialog.begin(), dialog.end());
  return table;
}

// ---- Compression and the self-check --------------------------------------------------------
// Raw DEFLATE (no zlib or gzip wrapper), level 9.
bool Compress(const Bytes& in, Bytes& out) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&z, uLong(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

// Decodes compressed into a zero-filled target of blockSize bytes with the stub's decoder,
// exactly as the stub does; false (with a message) unless the target then holds expected
// followed by zeros only.
bool DecodeWithStubDecoder(const char* what, const Bytes& compressed, const Bytes& expected,
                           size_t blockSize) {
  if (expected.size() > blockSize) {
    std::fprintf(stderr, "mkbuiltin: %s decodes to %zu bytes, more than its %zu-byte block\n",
                 what, expected.size(), blockSize);
    return false;
  }
  Bytes window(sfx::DecoderWindowSize);
  Bytes target(blockSize + 64, 0);  // the tail beyond the block must stay untouched
  sfx::InflateStream stream;
  stream.Window = window.data();
  uint16_t written = 0;
  uint16_t result = sfx::InflateToMemory(stream, compressed.data(), uint16_t(compressed.size()), target.data(),
                                         uint16_t(blockSize), written);
  sfx::FreeKeptTables(stream);
  if (result != sfx::InflateOk) {
    std::fprintf(stderr, "mkbuiltin: the stub's decoder rejects the %s (result %u)\n", what,
                 unsigned(result));
    return false;
  }
  for (size_t i = 0; i < target.size(); ++i) {
    uint8_t want = i < expected.size() ? expected[i] : 0;
    if (target[i] != want) {
      std::fprintf(stderr, "mkbuiltin: %s decodes differently at byte %zu\n", what, i);
      return false;
    }
  }
  return true;
}

// The header marker must never appear in the stub before the header; the built-in data is part
// of the stub, so it must not hold those eight bytes either.
bool HoldsMarker(const Bytes& data) {
  uint8_t marker[sfx::MarkerSize];
  for (int i = 0; i < sfx::MarkerSize; ++i) marker[i] = sfx::HeaderMarkerByte(i);
  for (size_t i = 0; i + sfx::MarkerSize <= data.size(); ++i) {
    if (std::memcmp(data.data() + i, marker, sfx::MarkerSize) == 0) return true;
  }
  return false;
}

// A decoder that never finishes must fail the build, not hang it.
constexpr unsigned SelfCheckSeconds = 60;
void SelfCheckTimedOut(int) {
  static const char Text[] = "mkbuiltin: the stub's decoder did not finish its self-check\n";
  ssize_t ignored = write(2, Text, sizeof Text - 1);
  (void)ignored;
  _exit(1);
}

// ---- Output --------------------------------------------------------------------------------
// Closes a file written; false (with a message) when any write or the close failed.
bool Closed(std::ofstream& os, const char* path) {
  os.close();
  if (!os) std::fprintf(stderr, "mkbuiltin: cannot write %s\n", path);
  return bool(os);
}

void EmitBytes(std::ostream& os, const char* name, const Bytes& data) {
  os << "const uint8_t " << name << "[] = {";
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 16 == 0) os << "\n   ";
    char hex[8];
    std::snprintf(hex, sizeof hex, " 0x%02X,", data[i]);
    os << hex;
  }
  os << "\n};\n";
}

bool EmitSource(const char* path, const MessageTableImage& table, const Bytes& tableZ,
                const Bytes& password, const Bytes& passwordZ) {
  std::ofstream os(path, std::ios::binary | std::ios::trunc);
  os << "// Generated by tools/mkbuiltin. Do not edit.\n"
        "// The stub's built-in data: the message table (texts 0 to 36 and the main dialog\n"
        "// template) and the password dialog template, both raw DEFLATE.\n"
        "#include \"image/Image.h\"\n\nnamespace sfx {\n\n";
  os << "const uint16_t MessageOffsets[MessageCount] = {";
  for (int n = 0; n < sfx::MessageCount; ++n) {
    os << (n % 10 == 0 ? "\n    " : " ") << table.Offsets[n] << ",";
  }
  os << "\n};\n\n";
  EmitBytes(os, "CompressedMessageTable", tableZ);
  os << "const uint16_t CompressedMessageTableSize = " << tableZ.size() << ";\n";
  os << "const uint16_t MessageTableSize = " << table.Data.size() << ";\n\n";
  EmitBytes(os, "PasswordTemplate", passwordZ);
  os << "const uint16_t PasswordTemplateSize = " << passwordZ.size() << ";\n";
  os << "const uint16_t PasswordTemplateDecodedSize = " << password.size() << ";\n\n";
  os << "}  // namespace sfx\n";
  return Closed(os, path);
}

// The names of the entries: one constant each, and MessageMainDialog for the template.
bool EmitIds(const char* path) {
  std::ofstream os(path, std::ios::binary | std::ios::trunc);
  os << "// Generated by tools/mkbuiltin from its message table. Do not edit.\n"
        "// The entries of the stub's message table, by name (MessageText takes them).\n"
        "#pragma once\n\nnamespace sfx {\n\n";
  for (int n = 0; n < sfx::MessageCount - 1; ++n) {
    if (MessageTexts[n].Name != nullptr) os << "constexpr int " << MessageTexts[n].Name << " = " << n << ";\n";
  }
  os << "constexpr int MessageMainDialog = " << sfx::MessageCount - 1 << ";  // the main dialog template\n";
  os << "\n}  // namespace sfx\n";
  return Closed(os, path);
}

bool WriteFile(const char* path, const Bytes& data) {
  std::ofstream os(path, std::ios::binary | std::ios::trunc);
  os.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return Closed(os, path);
}

int Usage() {
  std::fprintf(stderr,
               "usage: mkbuiltin OUTPUT.cpp MESSAGE-IDS.h\n"
               "       mkbuiltin --dump-password-template FILE\n"
               "       mkbuiltin --dump-main-template FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  MessageTableImage table = BuildMessageTable();
  Bytes password = BuildDialogTemplate(PasswordDialog, PasswordControls);
  Bytes mainTemplate(table.Data.begin() + table.Offsets[sfx::MessageCount - 1], table.Data.end());

  if (argc == 3 && std::strcmp(argv[1], "--dump-password-template") == 0) {
    return WriteFile(argv[2], password) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--dump-main-template") == 0) {
    return WriteFile(argv[2], mainTemplate) ? 0 : 1;
  }
  if (argc != 3 || argv[1][0] == '-') return Usage();

  Bytes tableZ, passwordZ;
  if (!Compress(table.Data, tableZ) || !Compress(password, passwordZ)) {
    std::fprintf(stderr, "mkbuiltin: zlib failed to compress\n");
    return 1;
  }
  if (mainTemplate.size() > sfx::DialogTemplateBlockSize) {
    std::fprintf(stderr, "mkbuiltin: the main dialog template (%zu bytes) exceeds its block\n",
                 mainTemplate.size());
    return 1;
  }
  signal(SIGALRM, SelfCheckTimedOut);
  alarm(SelfCheckSeconds);
  if (!DecodeWithStubDecoder("message table", tableZ, table.Data, sfx::MessageTableBlockSize) ||
      !DecodeWithStubDecoder("password template", passwordZ, password,
                             sfx::PasswordTemplateBlockSize)) {
    return 1;
  }
  alarm(0);
  if (HoldsMarker(tableZ) || HoldsMarker(passwordZ)) {
    std::fprintf(stderr, "mkbuiltin: the compressed data holds the header marker\n");
    return 1;
  }
  if (!EmitSource(argv[1], table, tableZ, password, passwordZ) || !EmitIds(argv[2])) return 1;
  std::printf("mkbuiltin: message table %zu bytes (%zu compressed, main template %zu), "
              "password template %zu bytes (%zu compressed)\n",
              table.Data.size(), tableZ.size(), mainTemplate.size(), password.size(),
              passwordZ.size());
  return 0;
}
