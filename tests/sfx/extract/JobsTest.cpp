// The threads of a run that --jobs does not set: SFX_JOBS when it holds a number from 1 to 64,
// every core otherwise (a value that is no such number is not half read).
#include <gtest/gtest.h>

#include <cstdlib>

#include "extract/Extract.h"

namespace sfxtest {
namespace {

TEST(DefaultExtractJobs, TakesSfxJobsFromOneTo64AndElseEveryCore) {
  const uint16_t cores = sfx::ExtractCores();
  ASSERT_GE(cores, 1);
  ASSERT_LE(cores, 64);
  const struct {
    const char* value;  // null: not set
    uint16_t jobs;      // 0: every core
  } rows[] = {
      {nullptr, 0}, {"", 0},   {"1", 1},   {"8", 8},    {"64", 64},      {"007", 7},
      {"0", 0},     {"65", 0}, {"-1", 0},  {"8x", 0},   {" 8", 0},       {"99999999999999999999", 0},
  };
  for (const auto& row : rows) {
    if (row.value == nullptr) {
      unsetenv("SFX_JOBS");
    } else {
      setenv("SFX_JOBS", row.value, 1);
    }
    EXPECT_EQ(sfx::DefaultExtractJobs(), row.jobs != 0 ? row.jobs : cores) << (row.value ? row.value : "(unset)");
  }
  unsetenv("SFX_JOBS");
}

}  // namespace
}  // namespace sfxtest
