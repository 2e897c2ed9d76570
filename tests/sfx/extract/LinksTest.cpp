// What is already at a target's name: links (to a file, dangling, to a folder), hard links and
// pipes are replaced or asked about, never written through; links among the parent folders are
// the user's own layout and are followed. The peers measured on the same table: unzip -o and
// 7zz -aoa replace a link at the name and keep what it points to, unzip without -o and 7zz -aos
// leave it; all three write a hard-linked name alone; unzip and 7zz follow a folder link among
// the parents (bsdtar refuses to extract through it).
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "ExtractFixture.h"
#include "ZipBuilder.h"

namespace sfxtest {
namespace {

using namespace sfx;

struct LinkCase {
  const char* what;
  const char* entry;  // written with the contents "NEW"
  std::function<void(const std::string& out, const std::string& elsewhere)> plant;
  bool overwrite;
  int answer;  // the answer to the one overwrite question; 0: no question is asked
  std::function<void(const std::string& out, const std::string& elsewhere)> check;
};

bool IsLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool IsPlainFile(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void LinkToVictim(const std::string& out, const std::string& elsewhere) {
  WriteHostFile(elsewhere + "/victim", ToBytes("VICTIM"));
  ASSERT_EQ(symlink((elsewhere + "/victim").c_str(), (out + "/f").c_str()), 0);
}

void ReplacedAndVictimKept(const std::string& out, const std::string& elsewhere) {
  EXPECT_TRUE(IsPlainFile(out + "/f"));
  EXPECT_EQ(ReadHostFile(out + "/f"), "NEW");
  EXPECT_EQ(ReadHostFile(elsewhere + "/victim"), "VICTIM");
}

void DanglingLink(const std::string& out, const std::string& elsewhere) {
  ASSERT_EQ(symlink((elsewhere + "/new").c_str(), (out + "/f").c_str()), 0);
}

void FolderLinkAtSub(const std::string& out, const std::string& elsewhere) {
  ASSERT_EQ(mkdir((elsewhere + "/real").c_str(), 0700), 0);
  ASSERT_EQ(symlink((elsewhere + "/real").c_str(), (out + "/sub").c_str()), 0);
}

void WrittenThroughTheFolderLink(const std::string& out, const std::string& elsewhere) {
  EXPECT_TRUE(IsLink(out + "/sub"));
  EXPECT_EQ(ReadHostFile(elsewhere + "/real/x"), "NEW");
}

std::vector<LinkCase> LinkCases() {
  return {
      {"a link to a file, overwrite option: the link is replaced, the file it names stays", "f",
       LinkToVictim, true, 0, ReplacedAndVictimKept},
      {"a link to a file, Yes: the same", "f", LinkToVictim, false, IDYES, ReplacedAndVictimKept},
      {"a link to a file, No: both stay", "f", LinkToVictim, false, IDNO,
       [](const std::string& out, const std::string& elsewhere) {
         EXPECT_TRUE(IsLink(out + "/f"));
         EXPECT_EQ(ReadHostFile(elsewhere + "/victim"), "VICTIM");
       }},
      {"a dangling link is an existing file: asked, and No makes nothing where it points", "f",
       DanglingLink, false, IDNO,
       [](const std::string& out, const std::string& elsewhere) {
         EXPECT_TRUE(IsLink(out + "/f"));
         EXPECT_FALSE(HostExists(elsewhere + "/new"));
       }},
      {"a dangling link, overwrite option: replaced, nothing made where it pointed", "f", DanglingLink,
       true, 0,
       [](const std::string& out, const std::string& elsewhere) {
         EXPECT_TRUE(IsPlainFile(out + "/f"));
         EXPECT_EQ(ReadHostFile(out + "/f"), "NEW");
         EXPECT_FALSE(HostExists(elsewhere + "/new"));
       }},
      {"a hard link, overwrite option: the other name keeps its content", "f",
       [](const std::string& out, const std::string& elsewhere) {
         WriteHostFile(elsewhere + "/other", ToBytes("HARD"));
         ASSERT_EQ(link((elsewhere + "/other").c_str(), (out + "/f").c_str()), 0);
       },
       true, 0,
       [](const std::string& out, const std::string& elsewhere) {
         EXPECT_EQ(ReadHostFile(out + "/f"), "NEW");
         EXPECT_EQ(ReadHostFile(elsewhere + "/other"), "HARD");
       }},
      {"a link to a folder at the name, overwrite option: replaced by the file", "f",
       [](const std::string& out, const std::string& elsewhere) {
         ASSERT_EQ(mkdir((elsewhere + "/real").c_str(), 0700), 0);
         ASSERT_EQ(symlink((elsewhere + "/real").c_str(), (out + "/f").c_str()), 0);
       },
       true, 0,
       [](const std::string& out, const std::string& elsewhere) {
         EXPECT_TRUE(IsPlainFile(out + "/f"));
         EXPECT_TRUE(ListTree(elsewhere + "/real").empty());
       }},
      {"a pipe at the name, overwrite option: replaced, never written into", "f",
       [](const std::string& out, const std::string&) { ASSERT_EQ(mkfifo((out + "/f").c_str(), 0600), 0); },
       true, 0,
       [](const std::string& out, const std::string&) { EXPECT_EQ(ReadHostFile(out + "/f"), "NEW"); }},
      {"a link to a folder among the parents is followed", "sub/x", FolderLinkAtSub, false, 0,
       WrittenThroughTheFolderLink},
      {"a link to a folder among the parents, overwrite option: followed", "sub/x", FolderLinkAtSub,
       true, 0, WrittenThroughTheFolderLink},
  };
}

class LinkTable : public ExtractTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(LinkTable, ReplacedOrAskedNeverWrittenThrough) {
  const LinkCase c = LinkCases()[GetParam()];
  SCOPED_TRACE(c.what);
  const std::string elsewhere = scratch_ + "/elsewhere";
  ASSERT_EQ(mkdir(target_.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  c.plant(target_, elsewhere);
  Entry e;
  e.name = c.entry;
  e.data = ToBytes("NEW");
  UseArchive(ZipBuilder().Add(e).Finish().bytes());
  State.OverwriteSilently = c.overwrite ? 1 : 0;
  if (c.answer != 0) QueueAnswer(c.answer);
  EXPECT_EQ(Run(), 0) << LastText();
  ASSERT_EQ(boxes_.size(), c.answer != 0 ? 1u : 0u) << LastText();
  if (c.answer != 0) {
    EXPECT_EQ(MessageNumberOf(boxes_[0].text), 10);
  }
  c.check(target_, elsewhere);
  // No temporary file is left behind.
  for (const std::string& path : ListTree(target_)) EXPECT_EQ(path.find(".w16-"), std::string::npos) << path;
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTable, ::testing::Range(size_t{0}, LinkCases().size()));

// An existing read-only file (no write bit: the DOS read-only attribute) is not replaced,
// neither with the overwrite option nor after Yes: message 22, the file as it was.
TEST_F(ExtractTest, ReadOnlyFileIsNotReplaced) {
  for (const bool overwrite : {true, false}) {
    SCOPED_TRACE(overwrite ? "overwrite option" : "Yes to the question");
    ResetTarget();
    ASSERT_EQ(mkdir(target_.c_str(), 0700), 0);
    WriteHostFile(Out("ro"), ToBytes("KEPT"));
    ASSERT_EQ(chmod(Out("ro").c_str(), 0444), 0);
    Entry e;
    e.name = "ro";
    e.data = ToBytes("NEW");
    UseArchive(ZipBuilder().Add(e).Finish().bytes());
    State.OverwriteSilently = overwrite ? 1 : 0;
    if (!overwrite) QueueAnswer(IDYES);
    EXPECT_EQ(Run(), 2);
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(MessageNumberOf(boxes_.back().text), 22) << LastText();
    EXPECT_EQ(OutFile("ro"), "KEPT");
    struct stat info;
    ASSERT_EQ(stat(Out("ro").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    EXPECT_EQ(ListTree(target_), std::vector<std::string>{"ro"});
  }
}

}  // namespace
}  // namespace sfxtest
