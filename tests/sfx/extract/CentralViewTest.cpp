// One view of the archive: local headers and central directory made to disagree (another name,
// an entry the directory does not list, two records for one header, a record hidden from the
// walk, the Unicode path field of one side only) are refused as damage, message 33, by the
// walk of an extraction and of --test; the same archives agreeing are extracted. The image's
// header names the end record, as sfxpack writes it.
#include <algorithm>
#include <functional>

#include "ExtractFixture.h"
#include "ZipBuilder.h"
#include "image/ImageLayout.h"

namespace sfxtest {
namespace {

using namespace sfx;

// Replaces the first occurrence of from (after start) by to, of the same length.
void Patch(Bytes& zip, const std::string& from, const std::string& to, size_t start = 0) {
  auto at = std::search(zip.begin() + long(start), zip.end(), from.begin(), from.end());
  ASSERT_NE(at, zip.end()) << from;
  std::copy(to.begin(), to.end(), at);
}

// The offset of the central directory (the first central record's signature).
size_t CentralStart(const Bytes& zip) {
  const std::string tag = "PK\x01\x02";
  return size_t(std::search(zip.begin(), zip.end(), tag.begin(), tag.end()) - zip.begin());
}

struct ViewCase {
  const char* what;
  std::function<Bytes()> archive;
  bool damaged;
};

std::vector<ViewCase> ViewCases() {
  return {
      {"local and central agree", [] { return ZipBuilder().Add(File("a.txt", "a")).Add(File("b.txt", "b")).Finish().bytes(); },
       false},
      {"the local name differs from the central one",
       [] {
         Bytes zip = ZipBuilder().Add(File("a.txt", "a")).Add(File("b.txt", "b")).Finish().bytes();
         Patch(zip, "b.txt", "x.txt");  // the local header's copy comes first
         return zip;
       },
       true},
      {"the central name differs from the local one",
       [] {
         Bytes zip = ZipBuilder().Add(File("a.txt", "a")).Finish().bytes();
         Patch(zip, "a.txt", "x.txt", CentralStart(zip));
         return zip;
       },
       true},
      {"an entry the central directory does not list",
       [] {
         return ZipBuilder()
             .Add(File("a.txt", "a"))
             .Raw(ZipBuilder().Add(File("hidden.txt", "h")).bytes())
             .Finish()
             .bytes();
       },
       true},
      {"two central records for one local header",
       [] {
         ZipBuilder b;
         b.Add(File("a.txt", "same")).Add(File("a.txt", "same"));
         Bytes zip = b.Finish().bytes();
         // The second record's local header offset (the last field of its fixed part) set to 0.
         const size_t second = CentralStart(zip) + 46 + 5;
         std::fill(zip.begin() + long(second + 42), zip.begin() + long(second + 46), 0);
         return zip;
       },
       true},
      {"a name as UTF-8 on one side only",
       [] {
         Entry e = File("caf\xC3\xA9.txt", "c");
         e.flags = 0x0800;
         Bytes zip = ZipBuilder().Add(e).Finish().bytes();
         zip[6] = 0;  // the local header's flags: the same bytes read as code page 437
         zip[7] = 0;
         return zip;
       },
       true},
  };
}

class CentralViewTable : public ExtractTest, public ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(CentralViewTable, WalkAgreesWithTheDirectory) {
  const auto [index, test] = GetParam();
  const ViewCase c = ViewCases()[index];
  SCOPED_TRACE(::testing::Message() << c.what << (test ? " (--test)" : ""));
  const Bytes zip = c.archive();
  UseArchive(zip);
  // The end record's offset in the image's header, as sfxpack writes it.
  const uint32_t end = uint32_t(zip.size() - 22);
  for (int i = 0; i < 4; ++i) SfxHeader[EndRecordOffsetField + i] = static_cast<uint8_t>(end >> (8 * i));
  State.TestOnly = test ? 1 : 0;
  const uint16_t code = Run();
  State.TestOnly = 0;
  if (c.damaged) {
    EXPECT_EQ(code, 2);
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(MessageNumberOf(boxes_.back().text), 33) << LastText();
  } else {
    EXPECT_EQ(code, 0) << LastText();
    if (!test) {
      EXPECT_EQ(OutFile("a.txt"), "a");
      EXPECT_EQ(OutFile("b.txt"), "b");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Views, CentralViewTable,
                         ::testing::Combine(::testing::Range(size_t{0}, ViewCases().size()), ::testing::Bool()));

}  // namespace
}  // namespace sfxtest
