// The third-party DEFLATE corpus (SFX_CORPUS_DIR/deflate): every vector and stream with the
// outcome the corpus records, as this decoder reads it. "ok": result 0 and the recorded length
// and CRC-32. "error": a nonzero result, except where the corpus notes that this decoder
// departs from zlib (distances reaching before the output are window copies; a leading repeat
// code 16 repeats length 0). "incomplete": the stream ends with a nonzero result (never taken
// as complete), and what it flushed is a prefix of what zlib produced. Skipped when the corpus is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DecoderTestEnds.h"

namespace {

using namespace decodertest;
namespace fs = std::filesystem;

const fs::path CorpusDir = fs::path(SFX_CORPUS_DIR) / "deflate";

std::vector<std::vector<std::string>> ReadTsv(const fs::path& file) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, '\t')) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

Bytes ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void CheckOutcome(const std::string& id, const Bytes& stream, const std::string& expect, const std::string& outLen,
                  const std::string& outCrc, bool departsFromZlib) {
  SCOPED_TRACE(id);
  for (uint16_t chunk : {uint16_t{2048}, uint16_t{5}}) {
    ResetDecoder();
    Outcome o = InflateArchive(stream, chunk);
    if (expect == "ok") {
      ASSERT_EQ(o.Result, 0);
      EXPECT_EQ(o.Output.size(), std::stoul(outLen));
      EXPECT_EQ(Crc32Of(o.Output), std::stoul(outCrc, nullptr, 16));
    } else if (expect == "error") {
      if (!departsFromZlib) {
        EXPECT_NE(o.Result, 0);
      }
    } else {
      ASSERT_EQ(expect, "incomplete");
      EXPECT_NE(o.Result, 0);
      Bytes zout;
      ZlibRawInflate(stream, zout);
      size_t common = std::min(zout.size(), o.Output.size());
      EXPECT_TRUE(std::equal(o.Output.begin(), o.Output.begin() + common, zout.begin()));
    }
  }
}

TEST(CorpusTest, Vectors) {
  if (!fs::exists(CorpusDir / "vectors.tsv")) GTEST_SKIP() << "no corpus at " << CorpusDir;
  auto rows = ReadTsv(CorpusDir / "vectors.tsv");
  ASSERT_GE(rows.size(), 80u);
  for (const auto& r : rows) {
    ASSERT_GE(r.size(), 9u);
    bool departs = r[8].find("never compares a distance") != std::string::npos || r[0] == "puff-16";
    CheckOutcome(r[0], FromHex(r[4]), r[1], r[2], r[3], departs);
  }
}

TEST(CorpusTest, Streams) {
  if (!fs::exists(CorpusDir / "streams.tsv")) GTEST_SKIP() << "no corpus at " << CorpusDir;
  auto rows = ReadTsv(CorpusDir / "streams.tsv");
  ASSERT_GE(rows.size(), 30u);
  for (const auto& r : rows) {
    ASSERT_GE(r.size(), 5u);
    CheckOutcome(r[0], ReadFile(CorpusDir / r[0]), r[2], r[3], r[4], false);
  }
}

// The leading-repeat departure the corpus notes (the distance one is in InflateTest).
TEST(CorpusTest, DeparturesFromZlib) {
  if (!fs::exists(CorpusDir / "vectors.tsv")) GTEST_SKIP() << "no corpus at " << CorpusDir;
  // puff-16 "04 00 24 49": a leading 16 repeats length 0 and the lengths go on being read; the
  // input then runs out, so the stream ends with result 1.
  ResetDecoder();
  EXPECT_EQ(InflateArchive(FromHex("04002449")).Result, 1);
}

}  // namespace
