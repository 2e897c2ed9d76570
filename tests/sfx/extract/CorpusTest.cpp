// The third-party ZIP corpus (../shared/corpus/zip) with its expected outcomes: every archive
// walked from its archive_offset into a fresh folder, existing files overwritten silently, long
// names on; the result, the message, and every file written compared with entries.tsv. Archives
// with a password are also run without one and with a wrong one (stub_detail).
#include <fstream>
#include <map>
#include <sstream>

#include "ExtractFixture.h"

namespace sfxtest {
namespace {

using namespace sfx;

const std::string CorpusZip = std::string(SFX_CORPUS_DIR) + "/zip";

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) out.push_back(field);
  if (!line.empty() && line.back() == '\t') out.emplace_back();
  return out;
}

std::vector<std::vector<std::string>> ReadTable(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (!line.empty()) rows.push_back(SplitTabs(line));
  }
  return rows;
}

// entries.tsv names: printable ASCII as is, a backslash doubled, other bytes as \xNN.
std::string UnescapeName(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

uint16_t At16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
uint32_t At32(const std::string& b, size_t at) { return At16(b, at) | uint32_t(At16(b, at + 2)) << 16; }

// The names of an archive's local headers as the stub reads them: stored name -> UTF-8 (as it
// is with flag bit 11, else the Unicode path field whose CRC matches, else code page 437). Every
// local signature in the file counts; the first header of a name decides.
std::map<std::string, std::string> NamesAsRead(const std::string& path) {
  const std::string b = ReadHostFile(path);
  std::map<std::string, std::string> names;
  for (size_t at = b.find("PK\x03\x04"); at != std::string::npos && at + 30 <= b.size(); at = b.find("PK\x03\x04", at + 1)) {
    const uint16_t flags = At16(b, at + 6), n = At16(b, at + 26), extraLength = At16(b, at + 28);
    if (at + 30 + n + extraLength > b.size()) continue;
    const std::string raw = b.substr(at + 30, n);
    if (names.count(raw)) continue;
    std::string utf8 = win16::Cp437ToUtf8(raw);
    if (flags & 0x0800) utf8 = raw;
    for (size_t x = at + 30 + n, end = x + extraLength; !(flags & 0x0800) && x + 4 <= end;) {
      const uint16_t tag = At16(b, x), size = At16(b, x + 2);
      if (x + 4 + size > end) break;
      if (tag == 0x7075 && size >= 5 && b[x + 4] == 1 && At32(b, x + 5) == Crc32(ToBytes(raw))) {
        utf8 = b.substr(x + 9, size - 5u);
        break;
      }
      x += 4 + size;
    }
    names[raw] = utf8;
  }
  return names;
}

// Where the stub puts an entry name under the target folder: its characters (NamesAsRead) in
// UTF-8, with '/' separators.
std::string HostName(const std::map<std::string, std::string>& read, const std::string& stored) {
  auto found = read.find(stored);
  std::string name = found != read.end() ? found->second : win16::Cp437ToUtf8(stored);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  return name;
}

// The messages an outcome of the corpus stands for.
std::vector<int> MessagesOf(const std::string& outcome) {
  static const std::map<std::string, std::vector<int>> kinds = {
      {"error:read-error", {30}},        {"error:bad-header", {25}}, {"error:no-password", {0}},
      {"error:password", {1}},           {"error:crc", {24}},        {"error:unsupported-method", {23}},
      {"error:truncated-stream", {24, 25, DamagedDataMessage}}, {"error:create", {22}},
      {"error:oversize", {OversizeMessage}},
  };
  auto it = kinds.find(outcome);
  return it == kinds.end() ? std::vector<int>{} : it->second;
}

// Where the stub deliberately differs from the corpus's model of the walk. An entry whose data
// runs on past its stated uncompressed size is damage (bsdtar and 7-Zip cut it there and report
// an error; only unzip writes it all): the run ends at that entry, which holds its stated size
// (firstSize; -1: the files are the corpus's). An AES entry is an unsupported method with any
// password or none, not a password that fails its check byte. A local header without a name is
// an invalid header, not a file that cannot be created (its target is the target folder).
struct Difference {
  std::string outcome;
  int firstSize;
};
const std::map<std::string, Difference> Differences = {
    {"libarchive/test_read_format_zip_size_exceeds_declared_deflate.zip", {"error:oversize", 10}},
    {"libarchive/test_read_format_zip_size_exceeds_declared_stored.zip", {"error:oversize", 10}},
    {"dart-archive/aes256.zip", {"error:unsupported-method", -1}},
    {"libarchive/test_read_format_zip_lzma_alone_leak.zipx", {"error:bad-header", -1}},
    {"libarchive/test_read_format_zip_zipx_lzma_oom.zipx", {"error:bad-header", -1}},
};

// True when the file holds a local header (by its signature) with a size field of all ones, the
// mark of sizes kept in a ZIP64 extra field.
bool HasZip64LocalHeader(const std::string& path) {
  const std::string bytes = ReadHostFile(path);
  for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos && at + 30 <= bytes.size();
       at = bytes.find("PK\x03\x04", at + 1)) {
    if (bytes.compare(at + 18, 4, "\xFF\xFF\xFF\xFF") == 0 || bytes.compare(at + 22, 4, "\xFF\xFF\xFF\xFF") == 0) {
      return true;
    }
  }
  return false;
}

struct CorpusArchive {
  std::string file;
  uint32_t offset;
  std::string password, expect, detail;
  int filesWritten;
};

std::vector<CorpusArchive> Archives() {
  std::vector<CorpusArchive> out;
  for (const auto& row : ReadTable(CorpusZip + "/archives.tsv")) {
    if (row.size() < 8) continue;
    out.push_back({row[0], static_cast<uint32_t>(std::stoul(row[3])), row[4], row[5], row[7], std::stoi(row[6])});
  }
  return out;
}

class Corpus : public ExtractTest {
 protected:
  void SetUp() override {
    if (!HostExists(CorpusZip + "/archives.tsv")) GTEST_SKIP() << "corpus not found at " << CorpusZip;
    ExtractTest::SetUp();
  }
  // One run of an archive with the given password (empty: none) into a fresh folder.
  void Expect(const CorpusArchive& a, const std::string& password, std::string outcome, bool checkFiles) {
    const auto difference = Differences.find(a.file);
    if (difference != Differences.end()) outcome = difference->second.outcome;
    SCOPED_TRACE(a.file + " password '" + password + "' expecting " + outcome);
    target_ = scratch_ + "/out-" + std::to_string(++runs_);
    lstrcpy(State.TargetFolder, DosPath(target_).c_str());
    UseArchiveFile(CorpusZip + "/" + a.file, a.offset);
    State.OverwriteSilently = 1;
    lstrcpy(password_, password.c_str());
    State.PasswordText = password.empty() ? nullptr : password_;
    const uint16_t code = Run();
    const std::map<std::string, std::string> read = NamesAsRead(CorpusZip + "/" + a.file);
    // An entry whose sizes are kept in a ZIP64 field is refused before its file is made; the
    // corpus records how far a walker gets that reads on regardless. What was written before
    // the refusal must still match.
    if (code == 2 && LastText() == Zip64Text && HasZip64LocalHeader(CorpusZip + "/" + a.file)) {
      ++zip64Refused_;
      if (!checkFiles) return;
      std::map<std::string, std::pair<std::string, std::string>> expected;
      for (const auto& row : ReadTable(CorpusZip + "/entries.tsv")) {
        if (row.size() >= 5 && row[0] == a.file) expected[HostName(read, UnescapeName(row[2]))] = {row[3], row[4]};
      }
      for (const std::string& path : ListTree(target_)) {
        if (path.back() == '/') continue;
        ASSERT_EQ(expected.count(path), 1u) << path;
        const std::string data = OutFile(path);
        EXPECT_EQ(std::to_string(data.size()), expected[path].first) << path;
        EXPECT_EQ(Sha256(data), expected[path].second) << path;
      }
      return;
    }
    if (outcome == "ok") {
      EXPECT_EQ(code, 0) << LastText();
      EXPECT_TRUE(boxes_.empty()) << LastText();
    } else {
      EXPECT_EQ(code, 2);
      ASSERT_EQ(boxes_.size(), 1u);
      const std::vector<int> allowed = MessagesOf(outcome);
      const int number = MessageNumberOf(LastText());
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), number), allowed.end()) << LastText();
    }
    if (difference != Differences.end() && difference->second.firstSize >= 0) {
      const std::vector<std::string> files = ListTree(target_);
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(OutFile(files[0]).size(), size_t(difference->second.firstSize)) << files[0];
      return;
    }
    if (!checkFiles) return;
    // The files written, in write order; a later one of the same name replaces an earlier.
    std::map<std::string, std::pair<std::string, std::string>> expected;  // name -> size, sha256
    int written = 0;
    for (const auto& row : ReadTable(CorpusZip + "/entries.tsv")) {
      if (row.size() < 5 || row[0] != a.file) continue;
      ++written;
      expected[HostName(read, UnescapeName(row[2]))] = {row[3], row[4]};
    }
    EXPECT_EQ(written, a.filesWritten);
    // Where the data of a stored entry runs out at once, the corpus counts no file; the walker
    // has created the output file before its first chunk is read, and it stays, empty.
    int files = 0, extraEmpty = 0;
    for (const std::string& path : ListTree(target_)) {
      if (path.back() == '/') continue;
      ++files;
      if (outcome == "error:read-error" && expected.count(path) == 0 && OutFile(path).empty()) ++extraEmpty;
    }
    EXPECT_LE(extraEmpty, 1);
    EXPECT_EQ(files - extraEmpty, static_cast<int>(expected.size()));
    for (const auto& [name, sizeAndHash] : expected) {
      bool present = false;
      const std::string data = ReadHostFile(Out(name), &present);
      EXPECT_TRUE(present) << name;
      EXPECT_EQ(std::to_string(data.size()), sizeAndHash.first) << name;
      EXPECT_EQ(Sha256(data), sizeAndHash.second) << name;
    }
  }
  int runs_ = 0;
  int zip64Refused_ = 0;
};

TEST_F(Corpus, EveryArchiveEndsAsExpected) {
  const std::vector<CorpusArchive> archives = Archives();
  ASSERT_GT(archives.size(), 100u);
  for (const CorpusArchive& a : archives) {
    Expect(a, a.password, a.expect, true);
    if (a.password.empty()) continue;
    // stub_detail: "no password: error:X; password wrong-password: error:Y"
    const size_t none = a.detail.find("no password: ");
    const size_t wrong = a.detail.find("password wrong-password: ");
    if (none != std::string::npos) {
      Expect(a, "", a.detail.substr(none + 13, a.detail.find(';', none) - none - 13), false);
    }
    if (wrong != std::string::npos) {
      const size_t from = wrong + 25;
      Expect(a, "wrong-password", a.detail.substr(from, a.detail.find_first_of(";\t", from) - from), false);
    }
  }
}

}  // namespace
}  // namespace sfxtest
