#include <gtest/gtest.h>

#include <cstring>

#include "quorvane/alloc.h"

TEST(AllocationWrappers, ForwardToTheStandardAllocator) {
  quorvane_free(nullptr);  // does nothing

  auto *p = static_cast<char *>(quorvane_realloc(nullptr, 16));  // behaves as malloc
  ASSERT_NE(p, nullptr);
  std::memset(p, 'x', 16);
  p = static_cast<char *>(quorvane_realloc(p, 4096));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[15], 'x');
  quorvane_free(p);

  auto *z = static_cast<unsigned char *>(quorvane_calloc(64, 8));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(z[i], 0);
  quorvane_free(z);
}
