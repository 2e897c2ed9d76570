// Local and global blocks, and the allocation-failure hook other tests use.
#include <gtest/gtest.h>

#include "win16/kernel.h"
#include "win16/testing.h"

using namespace win16;

TEST(Memory, LocalBlocksAreZeroFilledAndFreeAnswersNull) {
  auto* block = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, 32776));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 32776; ++i) ASSERT_EQ(block[i], 0) << i;
  EXPECT_EQ(LocalFree(block), nullptr);
}

TEST(Memory, GlobalBlocksLockToTheirPointerAndFindTheirHandle) {
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 500);
  HGLOBAL b = GlobalAlloc(GMEM_FIXED, 1024);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_NE(a, b);
  auto* pa = static_cast<char*>(GlobalLock(a));
  ASSERT_NE(pa, nullptr);
  EXPECT_EQ(pa[499], 0);
  EXPECT_EQ(GlobalLock(a), pa);  // the block never moves
  EXPECT_EQ(GlobalHandle(pa), a);
  EXPECT_EQ(GlobalHandle(pa + 1), 0);
  EXPECT_EQ(GlobalSize(a), 500u);
  EXPECT_EQ(GlobalUnlock(a), TRUE);   // one lock left
  EXPECT_EQ(GlobalUnlock(a), FALSE);  // none left
  EXPECT_EQ(GlobalFree(a), 0);
  EXPECT_EQ(GlobalLock(a), nullptr);
  EXPECT_EQ(GlobalFree(a), a);        // not a block any more
  EXPECT_EQ(GlobalSize(a), 0u);
  EXPECT_EQ(GlobalFree(b), 0);
}

TEST(Memory, FailureHookFailsAfterTheGivenCount) {
  win16::testing::FailAllocationsAfter(2);
  void* first = LocalAlloc(LMEM_ZEROINIT, 10);
  HGLOBAL second = GlobalAlloc(GMEM_ZEROINIT, 10);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, 0);
  EXPECT_EQ(LocalAlloc(LMEM_ZEROINIT, 10), nullptr);
  EXPECT_EQ(GlobalAlloc(GMEM_ZEROINIT, 10), 0);
  win16::testing::FailAllocationsAfter(-1);
  void* third = LocalAlloc(LMEM_ZEROINIT, 10);
  EXPECT_NE(third, nullptr);
  LocalFree(first);
  LocalFree(third);
  GlobalFree(second);
}
