// What the run asks and shows while it writes: the overwrite question and its answers, the
// in-use question for loaded modules, the abort prompt in the middle of an entry, the progress
// meter, and a disk that fills up for real.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ExtractFixture.h"
#include "extract/ExtractInternal.h"
#include "image/Image.h"
#include "ui/Ui.h"
#include "win16/headless.h"
#include "win16/testing.h"

namespace sfxtest {
namespace {

using namespace sfx;

std::string Pattern(size_t bytes) {
  std::string out(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return out;
}

// An archive whose first entry exists already; the second has flag bit 3 and the third is plain.
class Overwrite : public ExtractTest {
 protected:
  void SetUp() override {
    ExtractTest::SetUp();
    ASSERT_EQ(mkdir(target_.c_str(), 0700), 0);
    WriteHostFile(Out("old.txt"), ToBytes("previous contents"));
    WriteHostFile(Out("desc.txt"), ToBytes("previous descriptor entry"));
    Entry described = File("desc.txt", Pattern(5000), 8);
    described.descriptor = true;
    UseArchive(ZipBuilder().Add(File("old.txt", "new contents")).Add(described).Add(File("next.txt", "next")).Finish().bytes());
  }
  std::string Question(const std::string& name) const {
    return "File " + DosPath(Out(name)) + " already exists.  Overwrite file?";
  }
};

TEST_F(Overwrite, YesReplacesTheFile) {
  QueueAnswer(IDYES);
  QueueAnswer(IDYES);
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, Question("old.txt"));
  EXPECT_EQ(boxes_[0].caption, ProductTitle);
  EXPECT_EQ(boxes_[0].style, unsigned(MB_YESNOCANCEL));
  EXPECT_TRUE(boxes_[0].busy);  // the run shows the hourglass from its start
  EXPECT_FALSE(win16::headless::Screen().busy);  // and the arrow once it is over
  EXPECT_EQ(OutFile("old.txt"), "new contents");
  EXPECT_EQ(OutFile("desc.txt"), Pattern(5000));
  EXPECT_EQ(OutFile("next.txt"), "next");
}

// No skips the entry's data (and its 16-byte descriptor) and the walk goes on.
TEST_F(Overwrite, NoKeepsTheFileAndGoesOn) {
  QueueAnswer(IDNO);
  QueueAnswer(IDNO);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(OutFile("old.txt"), "previous contents");
  EXPECT_EQ(OutFile("desc.txt"), "previous descriptor entry");
  EXPECT_EQ(OutFile("next.txt"), "next");
  EXPECT_EQ(State.FilesExtracted, 1);
}

TEST_F(Overwrite, CancelEndsTheRunWithCode1) {
  QueueAnswer(IDNO);
  QueueAnswer(IDCANCEL);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(OutFile("desc.txt"), "previous descriptor entry");
  EXPECT_FALSE(HostExists(Out("next.txt")));
}

// A question nobody can answer (an unattended run: MessageBox returns 0) replaces nothing and
// ends the run as Cancel does.
TEST_F(Overwrite, NoAnswerIsCancel) {
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].answer, 0);
  EXPECT_EQ(OutFile("old.txt"), "previous contents");
}

TEST_F(Overwrite, SilentlyAsksNothing) {
  State.OverwriteSilently = 1;
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(OutFile("old.txt"), "new contents");
}

// An encrypted entry skipped at the question needs no password; a skipped entry whose size
// claims 2 GiB or more is passed over forwards (the file then ends: message 30), never read again.
TEST_F(ExtractTest, SkippedEntriesNeedNoPasswordAndSeekForwards) {
  ASSERT_EQ(mkdir(target_.c_str(), 0700), 0);
  WriteHostFile(Out("secret.txt"), ToBytes("kept"));
  WriteHostFile(Out("huge.txt"), ToBytes("kept too"));
  Entry secret = File("secret.txt", "encrypted");
  secret.password = "pw";
  Entry huge = File("huge.txt", "tiny");
  huge.compressedSize = 0xFFFFFFF0u;
  UseArchive(ZipBuilder().Add(secret).Add(File("plain.txt", "p")).Add(huge).Finish().bytes());
  QueueAnswer(IDNO);
  QueueAnswer(IDNO);
  EXPECT_EQ(Run(), 2);
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(MessageNumberOf(boxes_[0].text), 10);
  EXPECT_EQ(MessageNumberOf(boxes_[1].text), 10);
  EXPECT_EQ(MessageNumberOf(boxes_[2].text), 30);
  EXPECT_EQ(OutFile("secret.txt"), "kept");
  EXPECT_EQ(OutFile("plain.txt"), "p");
}

// The in-use question: the target is the running test program itself.
class InUse : public ExtractTest {
 protected:
  void SetUp() override {
    ExtractTest::SetUp();
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self_ = std::string(self, static_cast<size_t>(n));
    const size_t slash = self_.rfind('/');
    lstrcpy(State.TargetFolder, DosPath(self_.substr(0, slash)).c_str());
    before_ = ReadHostFile(self_);
    UseArchive(ZipBuilder().Add(File(self_.substr(slash + 1), "not a program")).Add(File("../never", "x")).Finish().bytes());
  }
  void TearDown() override {
    EXPECT_EQ(ReadHostFile(self_), before_);
    ExtractTest::TearDown();
  }
  std::string self_, before_;
};

TEST_F(InUse, OkSkipsTheEntry) {
  QueueAnswer(IDOK);
  EXPECT_EQ(Run(), 2);  // the next entry is refused: the question let the walk go on
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, "File " + DosPath(self_) + " is in use by the system.  Skipping ...");
  EXPECT_EQ(boxes_[0].style, unsigned(MB_OKCANCEL));
}

TEST_F(InUse, CancelOrNoAnswerEndsTheRunWithCode1) {
  QueueAnswer(IDCANCEL);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(Run(), 1);  // unattended: MessageBox returns 0
  EXPECT_EQ(boxes_.size(), 1u);
}

// A shared object mapped into the process counts as loaded too.
TEST_F(ExtractTest, LoadedSharedObjectIsInUse) {
  std::ifstream maps("/proc/self/maps");
  std::string line, library;
  while (std::getline(maps, line)) {
    const size_t at = line.find('/');
    if (at != std::string::npos && line.find(".so", at) != std::string::npos) {
      library = line.substr(at);
      break;
    }
  }
  ASSERT_FALSE(library.empty());
  const size_t slash = library.rfind('/');
  lstrcpy(State.TargetFolder, DosPath(library.substr(0, slash)).c_str());
  UseArchive(ZipBuilder().Add(File(library.substr(slash + 1), "not a library")).Finish().bytes());
  const std::string before = ReadHostFile(library);
  QueueAnswer(IDOK);
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(MessageNumberOf(boxes_[0].text), 6);
  EXPECT_EQ(ReadHostFile(library), before);
}

// A window standing for the main dialog, with the meter as control 201 when asked.
HWND MakeMainDialog(bool withMeter) {
  WNDCLASS main{};
  main.lpfnWndProc = DefWindowProc;
  main.lpszClassName = "ExtractTestMain";
  RegisterClass(&main);
  const HWND dialog = CreateWindow("ExtractTestMain", "Main", WS_POPUP | WS_VISIBLE, 0, 0, 60, 12, 0, 0, 0, nullptr);
  if (withMeter) {
    RegisterMeterClass(0);
    CreateWindow("Meter", "", WS_CHILD | WS_VISIBLE, 2, 2, 40, 1, dialog, IDC_METER, 0, nullptr);
  }
  State.MainDialogHandle = dialog;
  return dialog;
}

WPARAM MeterPosition() {
  return static_cast<WPARAM>(SendDlgItemMessage(State.MainDialogHandle, IDC_METER, MTM_GETPOS, 0, 0));
}

// A click on the main dialog during a run brings up the abort prompt after the next write;
// Yes ends the run with code 2 and leaves what was written, No lets it go on.
TEST_F(ExtractTest, AbortPromptInTheMiddleOfAnEntry) {
  for (const auto& [method, answer] : {std::pair{8, IDYES}, {8, IDNO}, {0, IDYES}, {0, IDNO}}) {
    SCOPED_TRACE(::testing::Message() << "method " << method << ", answer " << answer);
    unlink(Out("large.bin").c_str());
    unlink(Out("next").c_str());
    UseArchive(ZipBuilder()
                   .Add(File("large.bin", Pattern(1 << 20), static_cast<uint16_t>(method)))
                   .Add(File("next", "n"))
                   .Finish()
                   .bytes());
    State.OverwriteSilently = 1;
    const HWND dialog = MakeMainDialog(false);
    PostMessage(dialog, WM_LBUTTONDOWN, 0, 0);
    QueueAnswer(answer);
    const uint16_t code = Run();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Abort unzip operation?");
    EXPECT_EQ(boxes_[0].style, unsigned(MB_YESNO) | 0x8000u);  // with its question icon
    EXPECT_FALSE(OutputIsOpen());
    EXPECT_FALSE(win16::headless::Screen().busy);  // the arrow is back
    if (answer == IDYES) {
      EXPECT_EQ(code, 2);
      // The pump's first pass follows the first 60 KiB: what was gathered is written and stays.
      EXPECT_EQ(OutFile("large.bin"), Pattern(1 << 20).substr(0, OutputPumpStep));
      EXPECT_FALSE(HostExists(Out("next")));
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(OutFile("large.bin"), Pattern(1 << 20));
      EXPECT_EQ(OutFile("next"), "n");
    }
    DestroyWindow(dialog);
  }
}

// Only a complete, checked file takes an existing file's name: whatever ends the run inside the
// entry, the file that was there keeps its contents, mode and time, and nothing is left beside
// it; at a new name the same runs keep what was written (the partial file).
TEST_F(ExtractTest, OnlyACompleteCheckedFileReplaces) {
  struct Case {
    const char* what;
    int message;  // the run's last message; 0: the abort question answered Yes
    std::function<Bytes()> archive;
    bool full = false;  // the file-size limit stops the writes (as a full disk does)
  };
  const std::string data = Pattern(300000);
  auto entry = [&](uint16_t method) { return File("big", data, method); };
  const Case cases[] = {
      {"the data cut short", 30,
       [&] {
         Bytes zip = ZipBuilder().Add(entry(0)).bytes();
         zip.resize(30 + 3 + 200000);
         return zip;
       }},
      {"a CRC error", 24,
       [&] {
         Entry e = entry(8);
         e.crc = 0x12345678;
         return ZipBuilder().Add(e).Finish().bytes();
       }},
      {"a damaged stream", 24,
       [&] {
         Entry e = entry(8);
         e.payload = Bytes{0x07, 0x00, 0x00};  // block type 3: invalid
         return ZipBuilder().Add(e).Finish().bytes();
       }},
      {"a file-size limit (a full disk)", 29, [&] { return ZipBuilder().Add(entry(8)).Finish().bytes(); }, true},
      {"Yes to the abort question", 0, [&] { return ZipBuilder().Add(entry(8)).Finish().bytes(); }},
  };
  for (const Case& c : cases) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.what << (existing ? ", over an existing file" : ", a new name"));
      ResetTarget();
      ASSERT_EQ(mkdir(target_.c_str(), 0700), 0);
      if (existing) {
        WriteHostFile(Out("big"), ToBytes("the old file"));
        ASSERT_EQ(chmod(Out("big").c_str(), 0640), 0);
        const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, Out("big").c_str(), times, 0), 0);
      }
      UseArchive(c.archive());
      State.OverwriteSilently = 1;
      HWND dialog = 0;
      if (c.message == 0) {
        dialog = MakeMainDialog(false);
        PostMessage(dialog, WM_LBUTTONDOWN, 0, 0);
        QueueAnswer(IDYES);
      }
      if (c.full) win16::testing::SetFileSizeLimit(100000);
      EXPECT_EQ(Run(), 2);
      win16::testing::SetFileSizeLimit(0);
      if (dialog != 0) DestroyWindow(dialog);
      ASSERT_FALSE(boxes_.empty());
      if (c.message != 0) {
        EXPECT_EQ(MessageNumberOf(boxes_.back().text), c.message) << LastText();
      }
      EXPECT_FALSE(OutputIsOpen());
      EXPECT_EQ(ListTree(target_), std::vector<std::string>{"big"});  // nothing beside it
      if (existing) {
        EXPECT_EQ(OutFile("big"), "the old file");
        struct stat info;
        ASSERT_EQ(stat(Out("big").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
        EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
      } else {
        EXPECT_NE(OutFile("big"), "the old file");  // what the run wrote stays
      }
    }
  }
}

// The meter moves at most once per 65,536 bytes of output to BytesDone as a percentage of
// TotalSize; the final short block of an entry does not move it; a TotalSize of 0 shows 100.
TEST_F(ExtractTest, MeterFollowsBytesDone) {
  const struct {
    uint32_t total;
    WPARAM position;
  } cases[] = {{200000, 65}, {0, 100}, {1000, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    UseArchive(ZipBuilder().Add(File("m.bin", Pattern(140000), 8)).Finish().bytes(), 0, c.total);
    State.OverwriteSilently = 1;
    const HWND dialog = MakeMainDialog(true);
    State.MeterVisible = 1;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(State.LastCountMark, 131072u);
    EXPECT_EQ(MeterPosition(), c.position);
    DestroyWindow(dialog);
  }
}

// Before the overwrite question the meter is brought up to date (BytesDone 69,632 of 200,000:
// 34, where the last 65,536-byte step had left it at 32); a hidden meter is not sent anything.
TEST_F(ExtractTest, MeterIsBroughtUpToDateBeforeTheOverwriteQuestion) {
  for (bool visible : {true, false}) {
    SCOPED_TRACE(visible);
    ResetTarget();
    ASSERT_EQ(mkdir(target_.c_str(), 0700), 0);
    WriteHostFile(Out("exists"), ToBytes("old"));
    UseArchive(ZipBuilder().Add(File("first", Pattern(70000), 8)).Add(File("exists", "new")).Finish().bytes(), 0, 200000);
    const HWND dialog = MakeMainDialog(true);
    State.MeterVisible = visible;
    QueueAnswer(IDNO);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(MeterPosition(), visible ? 34 : 50);  // a new meter starts at 50
    EXPECT_EQ(OutFile("exists"), "old");
    DestroyWindow(dialog);
  }
}

// A real full disk: the run in a child process whose file size limit is 10,000 bytes. The
// write that crosses it stores part of its data; the run ends with message 29 and the partial
// file stays. For the large file the shortfall shows when the layer writes what it gathered
// (at the file's time and close), for the small file at the entry's one write.
TEST_F(ExtractTest, FullDiskIsMessage29) {
  for (const size_t size : {size_t{100000}, size_t{30000}}) {
    SCOPED_TRACE(size);
    UseArchive(ZipBuilder().Add(File("big.bin", Pattern(size), 8)).Finish().bytes());
    State.OverwriteSilently = 1;
    const std::string report = scratch_ + "/report";
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{10000, 10000};
      setrlimit(RLIMIT_FSIZE, &limit);
      const uint16_t code = Run();
      FILE* out = fopen(report.c_str(), "w");
      fprintf(out, "%u\n%s", code, LastText().c_str());
      fclose(out);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(ReadHostFile(report), "2\nError writing to " + DosPath(Out("big.bin")) + ".  Possible cause: disk full.");
    const std::string partial = OutFile("big.bin");
    EXPECT_EQ(partial.size(), 10000u);
    EXPECT_EQ(partial, Pattern(size).substr(0, 10000));
  }
}

// A run that ends in the middle of an entry (here the archive ends inside the entry's data)
// leaves the file with every full block that was decoded before the end, as when each block
// goes to the disk at once: nothing waiting to be written is dropped.
TEST_F(ExtractTest, ARunEndingInsideAnEntryKeepsEveryFullBlock) {
  for (const uint16_t method : {uint16_t{0}, uint16_t{8}}) {
    SCOPED_TRACE(method);
    std::string data(200000, '\0');  // noise: the deflated data is as long as the stored
    uint32_t seed = 1;
    for (char& c : data) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    const Bytes zip = ZipBuilder().Add(File("cut.bin", data, method)).Finish().bytes();
    // Local header (30 bytes and the name), then the data: cut it after 50,000 of its bytes.
    const size_t cut = 30 + 7 + 50000;
    UseArchive(Bytes(zip.begin(), zip.begin() + cut));
    State.OverwriteSilently = 1;
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(Numbers(), std::vector<int>{30});
    const std::string partial = OutFile("cut.bin");
    if (method == 0) {
      EXPECT_EQ(partial.size(), 50000u / IoChunk * IoChunk);
    } else {
      EXPECT_GT(partial.size(), 0u);
      EXPECT_EQ(partial.size() % IoChunk, 0u);
    }
    EXPECT_EQ(partial, data.substr(0, partial.size()));
  }
}

// The folders an entry shares with the one before are not looked at again, but a folder removed
// while a question is open is made again for the next entry.
// The next entry in the same folder (its file cannot be created) and in a folder below it (that
// folder cannot be made) are both written.
TEST_F(ExtractTest, AFolderRemovedWhileAQuestionIsOpenIsMadeAgain) {
  for (const char* next : {"d/c.txt", "d/e/c.txt"}) {
    SCOPED_TRACE(next);
    ResetTarget();
    ASSERT_EQ(mkdir(target_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(Out("d").c_str(), 0700), 0);
    WriteHostFile(Out("d/b.txt"), ToBytes("old"));
    UseArchive(ZipBuilder().Add(File("d/a.txt", "a")).Add(File("d/b.txt", "b")).Add(File(next, "c")).Finish().bytes());
    win16::headless::AtIdle([this] { std::filesystem::remove_all(Out("d")); });
    QueueAnswer(IDNO);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(boxes_.size(), 1u);  // the overwrite question alone
    EXPECT_EQ(OutFile(next), "c");
    EXPECT_FALSE(HostExists(Out("d/a.txt")));  // gone with its folder
    EXPECT_EQ(State.FilesExtracted, 2);
  }
}

}  // namespace
}  // namespace sfxtest
