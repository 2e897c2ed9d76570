// The DOS calls: the long-name switch, extended open, searches, true names, volume
// information and the handle table.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "Scratch.h"
#include "win16/dos.h"
#include "win16/host.h"
#include "win16/testing.h"

using namespace win16;

namespace {

class Dos : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("WIN16_DRIVES");
    win16::testing::ReloadSettings();
    Folder = testsupport::MakeScratchFolder("win16-dos");
    ASSERT_FALSE(Folder.empty());
    Prefix = "C:" + Folder;
    Prefix = testsupport::Backslashed(Prefix);
    Prefix += "\\";
  }
  void TearDown() override {
    win16::testing::ReloadSettings();
    std::system(("rm -rf '" + Folder + "'").c_str());
  }
  std::string Name(const std::string& n) const { return Prefix + n; }
  void Write(const std::string& n, const std::string& data) { std::ofstream(Folder + "/" + n) << data; }
  std::string Folder;
  std::string Prefix;
};

uint16_t Word(const uint8_t* at) { return uint16_t(at[0] | (at[1] << 8)); }
uint32_t Dword(const uint8_t* at) { return Word(at) | (uint32_t(Word(at + 2)) << 16); }

TEST_F(Dos, LongNameFunctionsOffAnswer7100WithTheCallersCarry) {
  win16::testing::SetLongNames(false);
  Write("f.txt", "x");
  uint8_t record[LfnFindRecordSize];
  char text[LfnPathSize];
  std::memset(record, 0xAA, sizeof record);
  std::memset(text, 0x55, sizeof text);
  for (bool carry : {true, false}) {
    DosRegs results[] = {
        LfnOpenCreate(carry, Name("f.txt").c_str(), 0x40, 0, 1),
        LfnFindFirst(carry, Name("f.txt").c_str(), 0, 0, record),
        LfnFindClose(carry, 1),
        LfnMakeDir(carry, Name("made").c_str()),
        LfnChangeDir(carry, Prefix.c_str()),
        LfnFullPath(carry, 2, Name("f.txt").c_str(), text),
        LfnVolumeInfo(carry, "C:\\", text, 16),
    };
    for (const DosRegs& r : results) {
      EXPECT_EQ(r.AX, DOS_LFN_UNSUPPORTED);
      EXPECT_EQ(r.Carry, carry);
      EXPECT_EQ(r.BX, 0);
    }
  }
  EXPECT_EQ(record[0], 0xAA);
  EXPECT_EQ(BYTE(text[0]), 0x55);
  struct stat info;
  EXPECT_NE(stat((Folder + "/made").c_str(), &info), 0);
  win16::testing::SetLongNames(true);
  EXPECT_FALSE(LfnMakeDir(true, Name("made").c_str()).Carry);
  // The same through the setting.
  setenv("WIN16_LFN", "0", 1);
  win16::testing::ReloadSettings();
  EXPECT_EQ(LfnMakeDir(true, Name("made2").c_str()).AX, DOS_LFN_UNSUPPORTED);
  setenv("WIN16_LFN", "1", 1);
  win16::testing::ReloadSettings();
  EXPECT_FALSE(LfnMakeDir(true, Name("made2").c_str()).Carry);
  unsetenv("WIN16_LFN");
}

TEST_F(Dos, ExtendedOpenActions) {
  DosRegs r = LfnOpenCreate(true, Name("a.txt").c_str(), 0x42, 0, 0x01);
  EXPECT_TRUE(r.Carry);
  EXPECT_EQ(r.AX, DOSERR_FILE_NOT_FOUND);
  r = LfnOpenCreate(true, Name("a.txt").c_str(), 0x42, 0, 0x10);  // create new only
  ASSERT_FALSE(r.Carry);
  EXPECT_EQ(r.CX, 2);
  DosWriteFile(r.AX, "abc", 3);
  DosCloseFile(r.AX);
  r = LfnOpenCreate(true, Name("a.txt").c_str(), 0x42, 0, 0x10);
  EXPECT_TRUE(r.Carry);
  EXPECT_EQ(r.AX, DOSERR_FILE_EXISTS);
  r = LfnOpenCreate(true, Name("a.txt").c_str(), 0x40, 0, 0x11);  // open, read-only
  ASSERT_FALSE(r.Carry);
  EXPECT_EQ(r.CX, 1);
  DosRegs w = DosWriteFile(r.AX, "x", 1);
  EXPECT_TRUE(w.Carry);
  EXPECT_EQ(w.AX, DOSERR_ACCESS_DENIED);
  DosCloseFile(r.AX);
  r = LfnOpenCreate(true, Name("a.txt").c_str(), 0x42, 0, 0x12);  // empty it
  ASSERT_FALSE(r.Carry);
  EXPECT_EQ(r.CX, 3);
  EXPECT_EQ(DosSeek(r.AX, 2, 0).AX, 0);
  DosCloseFile(r.AX);
  // Folders are refused; so is a bad access mode.
  mkdir((Folder + "/dir").c_str(), 0777);
  EXPECT_EQ(LfnOpenCreate(true, Name("dir").c_str(), 0x40, 0, 0x01).AX, DOSERR_ACCESS_DENIED);
  EXPECT_EQ(DosOpenFile(Name("dir").c_str(), 0).AX, DOSERR_ACCESS_DENIED);
  EXPECT_EQ(DosOpenFile(Name("a.txt").c_str(), 3).AX, DOSERR_INVALID_ACCESS);
  EXPECT_EQ(LfnOpenCreate(true, Name("dir").c_str(), 0x42, 0, 0x10).AX, DOSERR_FILE_EXISTS);
  // A read-only file made by 3Ch with attribute 1.
  r = DosCreateFile(Name("ro.txt").c_str(), DOSATTR_READONLY);
  ASSERT_FALSE(r.Carry);
  DosCloseFile(r.AX);
  struct stat info;
  ASSERT_EQ(stat((Folder + "/ro.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
}

// Create new (5Bh, and 716Ch with "create a missing file" alone) makes a file only where the
// name is free: a file, a folder or a link there, dangling or not, is refused as "file exists"
// and left as it was; a missing folder is "path not found".
TEST_F(Dos, CreateNewLeavesATakenNameAlone) {
  Write("file", "kept");
  mkdir((Folder + "/dir").c_str(), 0777);
  ASSERT_EQ(symlink((Folder + "/file").c_str(), (Folder + "/link").c_str()), 0);
  ASSERT_EQ(symlink((Folder + "/nowhere").c_str(), (Folder + "/dangling").c_str()), 0);
  for (bool longNames : {true, false}) {
    SCOPED_TRACE(longNames);
    win16::testing::SetLongNames(longNames);
    auto createNew = [&](const std::string& n) {
      DosRegs r = LfnOpenCreate(true, Name(n).c_str(), 0x42, 0, 0x10);
      return r.Carry && r.AX == DOS_LFN_UNSUPPORTED ? DosCreateNewFile(Name(n).c_str(), 0) : r;
    };
    for (const char* taken : {"file", "dir", "link", "dangling"}) {
      DosRegs r = createNew(taken);
      EXPECT_TRUE(r.Carry) << taken;
      EXPECT_EQ(r.AX, DOSERR_FILE_EXISTS) << taken;
    }
    EXPECT_EQ(createNew("missing\\new").AX, DOSERR_PATH_NOT_FOUND);
    const std::string fresh = longNames ? "new-long" : "new-short";
    DosRegs r = createNew(fresh);
    ASSERT_FALSE(r.Carry);
    EXPECT_EQ(DosWriteFile(r.AX, "abc", 3).AX, 3);
    DosCloseFile(r.AX);
    std::ifstream in(Folder + "/" + fresh);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
  }
  win16::testing::SetLongNames(true);
  std::ifstream kept(Folder + "/file");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  EXPECT_FALSE(std::ifstream(Folder + "/nowhere").good());
}

// The bits HostSetNewFileMode names are the created file's from the start, on every create
// path: rwx only, less the umask, without the write bits for a read-only attribute. A create
// that empties an existing file empties it in place (its bits and its other names stay with it);
// a link at the name is refused, never followed.
TEST_F(Dos, NewFilesTakeTheBitsTheyAreGiven) {
  const mode_t mask = umask(022);
  Write("old", "old");
  chmod((Folder + "/old").c_str(), 0600);
  ASSERT_EQ(link((Folder + "/old").c_str(), (Folder + "/second").c_str()), 0);
  Write("victim", "victim");
  chmod((Folder + "/victim").c_str(), 0600);
  ASSERT_EQ(symlink((Folder + "/victim").c_str(), (Folder + "/link").c_str()), 0);
  auto bits = [&](const std::string& n) {
    struct stat info;
    return lstat((Folder + "/" + n).c_str(), &info) == 0 ? info.st_mode & 07777 : 07777u;
  };
  struct Case {
    const char* name;
    int mode;
    WORD attributes;
    std::function<DosRegs(const char*, WORD)> create;
    mode_t expected;
  };
  const Case cases[] = {
      {"a", 07755, 0, DosCreateFile, 0755},  // set-user-id and sticky never come through
      {"b", 0777, 0, DosCreateNewFile, 0755},
      {"c", 0640, 0, [](const char* n, WORD a) { return LfnOpenCreate(true, n, 0x42, a, 0x12); }, 0640},
      {"d", 0755, DOSATTR_READONLY, DosCreateFile, 0555},
      {"old", 0700, 0, DosCreateFile, 0600},  // emptied in place
      {"e", -1, 0, DosCreateFile, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSetNewFileMode(c.mode);
    DosRegs r = c.create(Name(c.name).c_str(), c.attributes);
    ASSERT_FALSE(r.Carry);
    EXPECT_EQ(DosWriteFile(r.AX, "new", 3).AX, 3);  // a read-only file is still written through its handle
    DosCloseFile(r.AX);
    EXPECT_EQ(bits(c.name), c.expected);
  }
  EXPECT_TRUE(DosCreateFile(Name("link").c_str(), 0).Carry);
  HostSetNewFileMode(-1);
  umask(mask);
  EXPECT_EQ(bits("second"), 0600u);  // the same file as "old"
  std::ifstream second(Folder + "/second");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), "new");
  std::ifstream victim(Folder + "/victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "victim");
  EXPECT_EQ(bits("link"), 0777u);  // still the link
}

TEST_F(Dos, SeekPositionInDxAx) {
  DosRegs r = DosCreateFile(Name("big.bin").c_str(), 0);
  ASSERT_FALSE(r.Carry);
  DosRegs s = DosSeek(r.AX, 0, 0x00012345);
  EXPECT_EQ(s.AX, 0x2345);
  EXPECT_EQ(s.DX, 0x0001);
  s = DosSeek(r.AX, 1, DWORD(-0x345));
  EXPECT_EQ(s.AX, 0x2000);
  EXPECT_TRUE(DosSeek(r.AX, 3, 0).Carry);
  DosCloseFile(r.AX);
}

TEST_F(Dos, ShortSearchFillsTheTransferArea) {
  Write("Report.TXT", "12345");
  Write("other.doc", "x");
  mkdir((Folder + "/folder.txt").c_str(), 0777);
  uint8_t area[DosFindRecordSize];
  DosSetDta(area);
  DosRegs r = DosFindFirst(Name("*.txt").c_str(), 0);
  ASSERT_FALSE(r.Carry);
  EXPECT_STREQ(reinterpret_cast<char*>(area + 30), "Report.TXT");  // the folder is left out
  EXPECT_EQ(area[21], DOSATTR_ARCHIVE);
  EXPECT_EQ(Dword(area + 26), 5u);
  EXPECT_GE(Word(area + 24) >> 9, 40);  // written this year, after 2020
  EXPECT_EQ(DosFindFirst(Name("folder.txt").c_str(), 0).AX, DOSERR_FILE_NOT_FOUND);
  r = DosFindFirst(Name("folder.txt").c_str(), DOSATTR_DIRECTORY);
  ASSERT_FALSE(r.Carry);
  EXPECT_EQ(area[21], DOSATTR_DIRECTORY);
  EXPECT_EQ(DosFindFirst(Name("*.zip").c_str(), 0).AX, DOSERR_NO_MORE_FILES);
  EXPECT_EQ(DosFindFirst(Name("none\\*.*").c_str(), 0).AX, DOSERR_PATH_NOT_FOUND);
  DosSetDta(nullptr);
}

TEST_F(Dos, LongSearchFindData) {
  Write("a long name.text", "1234567");
  mkdir((Folder + "/sub").c_str(), 0777);
  uint8_t record[LfnFindRecordSize];
  DosRegs r = LfnFindFirst(true, Name("A LONG*").c_str(), 0, 1, record);
  ASSERT_FALSE(r.Carry);
  EXPECT_EQ(Dword(record), DOSATTR_ARCHIVE);
  EXPECT_EQ(Dword(record + 32), 7u);
  EXPECT_STREQ(reinterpret_cast<char*>(record + 44), "a long name.text");
  EXPECT_GE(Word(record + 22) >> 9, 40);  // DOS date of the write time (format 1)
  EXPECT_FALSE(LfnFindClose(true, r.AX).Carry);
  EXPECT_EQ(LfnFindClose(true, r.AX).AX, DOSERR_INVALID_HANDLE);
  // Required attributes (high byte): only folders.
  r = LfnFindFirst(true, Name("*").c_str(), DOSATTR_DIRECTORY | (DOSATTR_DIRECTORY << 8), 0, record);
  ASSERT_FALSE(r.Carry);
  EXPECT_STREQ(reinterpret_cast<char*>(record + 44), "sub");
  LfnFindClose(true, r.AX);
  EXPECT_EQ(LfnFindFirst(true, Name("sub").c_str(), 0, 0, record).AX, DOSERR_FILE_NOT_FOUND);
}

TEST_F(Dos, TrueNames) {
  Write("real.txt", "x");
  ASSERT_EQ(symlink((Folder + "/real.txt").c_str(), (Folder + "/link.txt").c_str()), 0);
  char dest[LfnPathSize];
  DosRegs r = LfnFullPath(true, 2, Name("sub\\..\\link.txt").c_str(), dest);
  ASSERT_FALSE(r.Carry);
  EXPECT_EQ(std::string(dest), Name("real.txt"));  // canonical: the link resolved
  EXPECT_FALSE(LfnFullPath(true, 1, Name("real.txt").c_str(), dest).Carry);
  EXPECT_EQ(std::string(dest), Name("real.txt"));  // no short names on the host
  std::strcpy(dest, "untouched");
  r = LfnFullPath(true, 2, Name("missing.txt").c_str(), dest);
  EXPECT_TRUE(r.Carry);
  EXPECT_EQ(r.AX, DOSERR_FILE_NOT_FOUND);
  EXPECT_STREQ(dest, "untouched");
  // Form 0 needs no file.
  EXPECT_FALSE(LfnFullPath(true, 0, Name("x\\.\\..\\missing.txt").c_str(), dest).Carry);
  EXPECT_EQ(std::string(dest), Name("missing.txt"));
}

TEST_F(Dos, VolumeInformation) {
  char name[16];
  DosRegs r = LfnVolumeInfo(true, "C:\\", name, sizeof name);
  ASSERT_FALSE(r.Carry);
  EXPECT_EQ(r.BX & 0x4000, 0x4000);
  EXPECT_EQ(r.CX, 255);
  EXPECT_EQ(r.DX, 260);
  EXPECT_STREQ(name, "POSIX");
  EXPECT_EQ(LfnVolumeInfo(true, "Q:\\", name, sizeof name).AX, DOSERR_INVALID_DRIVE);
  EXPECT_EQ(LfnVolumeInfo(true, "C:\\WINDOWS", name, sizeof name).AX, DOSERR_PATH_NOT_FOUND);
}

TEST_F(Dos, TooManyOpenFilesIs4) {
  Write("f.txt", "x");
  std::vector<WORD> handles;
  DosRegs r{};
  for (int i = 0; i < 300; ++i) {
    r = DosOpenFile(Name("f.txt").c_str(), 0);
    if (r.Carry) break;
    handles.push_back(r.AX);
  }
  EXPECT_TRUE(r.Carry);
  EXPECT_EQ(r.AX, DOSERR_TOO_MANY_OPEN_FILES);
  EXPECT_GT(handles.size(), 15u);
  for (WORD h : handles) EXPECT_FALSE(DosCloseFile(h).Carry);
  EXPECT_EQ(DosCloseFile(handles.front()).AX, DOSERR_INVALID_HANDLE);
}

TEST_F(Dos, FileTimeGetAndSet) {
  DosRegs r = DosCreateFile(Name("t.txt").c_str(), 0);
  ASSERT_FALSE(r.Carry);
  WORD date = (30 << 9) | (2 << 5) | 29;  // 2010-02-29 does not exist: the 28th
  WORD time = (8 << 11) | (30 << 5);
  EXPECT_FALSE(DosSetFileTime(r.AX, time, date).Carry);
  DosRegs g = DosGetFileTime(r.AX);
  EXPECT_EQ(g.DX, (30 << 9) | (2 << 5) | 28);
  EXPECT_EQ(g.CX, time);
  DosCloseFile(r.AX);
  EXPECT_EQ(DosSetFileTime(r.AX, time, date).AX, DOSERR_INVALID_HANDLE);
}

}  // namespace

// A read-only handle reads through its read-ahead: every mix of reads (small records, pieces
// across the buffer's end, requests larger than the buffer) and seeks (inside the buffer,
// outside it, from the end, before the start, past the end) gives the file's bytes at the
// position a plain descriptor would be at.
TEST(DosReadAhead, ReadsAndSeeksMatchTheFile) {
  std::string pattern;
  const int fd = testsupport::MakeScratchFile("win16-ahead", pattern);
  ASSERT_GE(fd, 0);
  std::string data(300'000, '\0');
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (char& c : data) c = char(next() >> 16);
  ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
  close(fd);
  std::string dosName = std::string("C:") + pattern;
  DosRegs opened = DosOpenFile(dosName.c_str(), 0);
  ASSERT_FALSE(opened.Carry);
  const WORD handle = opened.AX;

  int64_t position = 0;  // where a plain descriptor would be
  std::string buffer(70'000, '\0');
  const WORD sizes[] = {4, 26, 11, 2048, 1000, 65535, 65536 - 7, 40000, 0};
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(position));
    const uint32_t choice = next() >> 8;
    if (choice % 3 != 0) {
      const WORD count = sizes[choice / 3 % std::size(sizes)];
      DosRegs r = DosReadFile(handle, buffer.data(), count);
      ASSERT_FALSE(r.Carry);
      const int64_t expected = std::clamp<int64_t>(int64_t(data.size()) - position, 0, count);
      ASSERT_EQ(r.AX, expected);
      ASSERT_EQ(buffer.compare(0, size_t(expected), data, size_t(std::min<int64_t>(position, int64_t(data.size()))),
                               size_t(expected)), 0);
      position += expected;
    } else {
      const BYTE whence = BYTE(choice / 3 % 3);
      const int32_t offsets[] = {0, 28, -26, 16, 5000, -70'000, 200'000, -400'000, 310'000, -2};
      int32_t offset = offsets[choice / 9 % std::size(offsets)];
      if (whence == 0 && offset < 0) offset = -offset;
      const int64_t base = whence == 0 ? 0 : whence == 1 ? position : int64_t(data.size());
      DosRegs r = DosSeek(handle, whence, DWORD(offset));
      if (base + offset < 0) {
        ASSERT_TRUE(r.Carry);  // the position stays
      } else {
        ASSERT_FALSE(r.Carry);
        position = base + offset;
        ASSERT_EQ((uint32_t(r.DX) << 16) | r.AX, uint32_t(position));
      }
    }
  }
  EXPECT_FALSE(DosCloseFile(handle).Carry);
  unlink(pattern.c_str());
}

namespace {

std::string HostContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

off_t HostSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Every mix of writes (small ones, large ones), seeks, reads and cuts through a handle gives the
// bytes a plain descriptor would give, and what was written is on the host whenever something
// could look: a write to another file's handle, a call on a path, the close.
TEST_F(Dos, GatheredWritesMatchAPlainDescriptor) {
  const std::string host = Folder + "/w.bin";
  DosRegs made = DosCreateFile(Name("w.bin").c_str(), 0);
  DosRegs other = DosCreateFile(Name("other.bin").c_str(), 0);
  ASSERT_FALSE(made.Carry);
  ASSERT_FALSE(other.Carry);
  const WORD handle = made.AX;
  std::string model;     // the file as a plain descriptor leaves it
  int64_t position = 0;  // and its position
  std::string otherModel;
  uint32_t seed = 777;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  std::string bytes(65535, '\0');
  const WORD sizes[] = {3, 2048, 40000, 61440, 65535, 32768, 0};
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(position));
    const uint32_t choice = next() >> 8;
    switch (choice % 8) {
      case 0: case 1: case 2: case 3: {  // a write, or at size 0 a cut at the position
        const WORD count = sizes[choice / 8 % std::size(sizes)];
        for (WORD i = 0; i < count; ++i) bytes[i] = char(next() >> 24);
        DosRegs r = DosWriteFile(handle, bytes.data(), count);
        ASSERT_FALSE(r.Carry);
        ASSERT_EQ(r.AX, count);
        if (count == 0) {
          model.resize(size_t(position));
        } else {
          if (model.size() < size_t(position) + count) model.resize(size_t(position) + count);
          model.replace(size_t(position), count, bytes, 0, count);
          position += count;
        }
        break;
      }
      case 4: {  // a seek from the start, inside the file or past its end
        const int64_t target = model.empty() ? 0 : int64_t(next() % (model.size() + 5000));
        DosRegs r = DosSeek(handle, 0, DWORD(target));
        ASSERT_FALSE(r.Carry);
        position = target;
        break;
      }
      case 5: {  // a read through the same handle
        std::string got(40000, '\0');
        DosRegs r = DosReadFile(handle, got.data(), WORD(got.size()));
        ASSERT_FALSE(r.Carry);
        const int64_t expected = std::clamp<int64_t>(int64_t(model.size()) - position, 0, int64_t(got.size()));
        ASSERT_EQ(r.AX, expected);
        ASSERT_EQ(got.substr(0, size_t(expected)), model.substr(size_t(std::min<int64_t>(position, int64_t(model.size()))), size_t(expected)));
        position += expected;
        break;
      }
      case 6: {  // a large write to another file: this one's bytes are on the host first
        DosRegs r = DosWriteFile(other.AX, bytes.data(), 40000);
        ASSERT_EQ(r.AX, 40000);
        otherModel.append(bytes, 0, 40000);
        ASSERT_EQ(HostContent(host), model);
        break;
      }
      default:  // a call on a path sees the file whole
        ASSERT_FALSE(DosGetAttributes(Name("w.bin").c_str()).Carry);
        ASSERT_EQ(HostSize(host), off_t(model.size()));
        ASSERT_EQ(HostContent(host), model);
    }
  }
  EXPECT_FALSE(DosCloseFile(handle).Carry);
  EXPECT_FALSE(DosCloseFile(other.AX).Carry);
  EXPECT_EQ(HostContent(host), model);
  EXPECT_EQ(HostContent(Folder + "/other.bin"), otherModel);
}

// The time set on a handle stays: the close writes nothing after it.
TEST_F(Dos, TimeSetAfterGatheredWritesStays) {
  DosRegs r = DosCreateFile(Name("t.bin").c_str(), 0);
  ASSERT_FALSE(r.Carry);
  const std::string data(100000, 'x');
  ASSERT_EQ(DosWriteFile(r.AX, data.data(), 50000).AX, 50000);
  ASSERT_EQ(DosWriteFile(r.AX, data.data(), 50000).AX, 50000);
  const WORD date = (30 << 9) | (2 << 5) | 14;  // 2010-02-14 08:30
  const WORD time = (8 << 11) | (30 << 5);
  ASSERT_FALSE(DosSetFileTime(r.AX, time, date).Carry);
  EXPECT_EQ(HostSize(Folder + "/t.bin"), 100000);
  ASSERT_FALSE(DosCloseFile(r.AX).Carry);
  EXPECT_EQ(HostSize(Folder + "/t.bin"), 100000);
  DosRegs opened = DosOpenFile(Name("t.bin").c_str(), 0);
  ASSERT_FALSE(opened.Carry);
  DosRegs g = DosGetFileTime(opened.AX);
  EXPECT_EQ(g.DX, date);
  EXPECT_EQ(g.CX, time);
  DosCloseFile(opened.AX);
}

}  // namespace

