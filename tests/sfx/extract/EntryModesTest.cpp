// The permission bits read from the central directory before the walk: which records give bits
// to which local header, and what a central directory that lies leaves (nothing it does not
// hold, and a bounded table however many records it claims or holds).
#include "ExtractFixture.h"

namespace sfxtest {
namespace {

using namespace sfx;

Entry ModeFile(const std::string& name, uint32_t mode) {
  Entry e;
  e.name = name;
  e.data = ToBytes(name);
  e.attributes = mode << 16;
  return e;
}

class EntryModesTest : public ExtractTest {
 protected:
  // The archive as the image, from its first byte (its offsets are then the image's), with the
  // end record's offset in the header as the packager writes it.
  void UseImage(const Bytes& zip) {
    UseArchive(zip, 0);
    const uint32_t end = static_cast<uint32_t>(zip.size() - 22);
    for (int i = 0; i < 4; ++i) SfxHeader[20 + i] = static_cast<uint8_t>(end >> (8 * i));
  }
  void TearDown() override {
    ForgetEntryModes();
    for (int i = 0; i < 4; ++i) SfxHeader[20 + i] = 0;
    ExtractTest::TearDown();
  }
};

// Offsets of the local headers of archives made of ModeFile entries with one-letter names.
constexpr uint32_t Second = 30 + 1 + 1;
constexpr uint32_t Third = 2 * Second;

TEST_F(EntryModesTest, RegularFilesRecordsGiveTheirBits) {
  UseImage(ZipBuilder()
               .Add(ModeFile("a", 0100755))
               .Add(ModeFile("b", 0120777))  // a link: no bits for the plain file written for it
               .Add(ModeFile("c", 0600))     // no type: a regular file's
               .Finish()
               .bytes());
  LoadEntryModes();
  EXPECT_EQ(EntryModeAt(0), 0755);
  EXPECT_EQ(EntryModeAt(Second), -1);
  EXPECT_EQ(EntryModeAt(Third), 0600);
  EXPECT_EQ(EntryModeAt(1), -1);
}

// Records in any order, two for one local header (the later counts), a central directory that
// claims more than the archive holds, and one whose first record runs past its end.
TEST_F(EntryModesTest, ADirectoryThatLies) {
  Bytes twice = ZipBuilder().Add(ModeFile("a", 0100600)).Add(ModeFile("b", 0100644)).Finish().bytes();
  {
    // The records again, in the other order, a's with other bits.
    const size_t record = 46 + 1;
    const size_t cd = twice.size() - 22 - 2 * record;
    Bytes again(twice.begin() + cd + record, twice.begin() + cd + 2 * record);
    again.insert(again.end(), twice.begin() + cd, twice.begin() + cd + record);
    again[record + 38 + 2] = 0700 & 0xFF;  // a's bits, 0100700
    again[record + 38 + 3] = static_cast<uint8_t>((0100000 | 0700) >> 8);
    twice.insert(twice.end() - 22, again.begin(), again.end());
    twice[twice.size() - 22 + 12] = static_cast<uint8_t>(4 * record);  // the directory's size
  }
  UseImage(twice);
  LoadEntryModes();
  EXPECT_EQ(EntryModeAt(0), 0700);
  EXPECT_EQ(EntryModeAt(Second), 0644);

  for (int lie = 0; lie < 2; ++lie) {
    SCOPED_TRACE(lie);
    Bytes zip = ZipBuilder().Add(ModeFile("a", 0100700)).Add(ModeFile("b", 0100700)).Finish().bytes();
    if (lie == 0) {
      zip[zip.size() - 22 + 14] = 0x10;  // a directory of 1 MiB in a file of 200 bytes
    } else {
      zip[zip.size() - 22 - 2 * 47 + 28] = 0xFF;  // the first record's name runs past the end
    }
    UseImage(zip);
    LoadEntryModes();
    EXPECT_EQ(EntryModeAt(0), lie == 0 ? -1 : 0700);
    EXPECT_EQ(EntryModeAt(Second), -1);
  }
}

// A 32-bit archive holds at most 65535 entries: records past that many are not read, so a
// directory of millions of records costs no more than the largest true one.
TEST_F(EntryModesTest, NoMoreRecordsThanAnArchiveHolds) {
  Bytes zip = ZipBuilder().Add(ModeFile("a", 0100600)).Finish().bytes();
  const size_t record = 46 + 1;
  const Bytes one(zip.end() - 22 - record, zip.end() - 22);
  Bytes last = one;
  last[38 + 2] = 0700 & 0xFF;
  Bytes cd;
  for (int i = 1; i < 0xFFFF; ++i) cd.insert(cd.end(), one.begin(), one.end());
  Bytes withLast = cd;
  withLast.insert(withLast.end(), last.begin(), last.end());
  cd.insert(cd.end(), one.begin(), one.end());
  cd.insert(cd.end(), last.begin(), last.end());
  for (const Bytes* directory : {&withLast, &cd}) {
    Bytes image(zip.begin(), zip.end() - 22 - record);
    image.insert(image.end(), directory->begin(), directory->end());
    image.insert(image.end(), zip.end() - 22, zip.end());
    const uint32_t size = static_cast<uint32_t>(directory->size());
    for (int i = 0; i < 4; ++i) image[image.size() - 22 + 12 + i] = static_cast<uint8_t>(size >> (8 * i));
    UseImage(image);
    LoadEntryModes();
    // 65535 records: the last one counts; one more, and the last is not read.
    EXPECT_EQ(EntryModeAt(0), directory == &withLast ? 0700 : 0600);
  }
}

}  // namespace
}  // namespace sfxtest
