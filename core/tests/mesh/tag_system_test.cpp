// The tag system: base tags and composite tags (sets of base tags).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "testing/alloc_hook.h"
#include "quorvane.h"

namespace {

struct TagSystemDeleter {
  void operator()(quorvane_tag_system_t *ts) const { quorvane_tag_system_delete(ts); }
};
using TagSystemPtr = std::unique_ptr<quorvane_tag_system_t, TagSystemDeleter>;

TagSystemPtr make(int hint = 10) { return TagSystemPtr(quorvane_tag_system_new(hint)); }

int composite(quorvane_tag_system_t *ts, std::vector<int> tags, int expected_status = 0) {
  int tag = -99;
  EXPECT_EQ(quorvane_tag_system_get_composite_tag(ts, tags.data(), static_cast<int>(tags.size()), &tag),
            expected_status);
  return tag;
}

std::vector<int> definition(quorvane_tag_system_t *ts, int tag) {
  std::vector<int> buffer(static_cast<size_t>(quorvane_tag_system_get_buffer_size(ts)) / sizeof(int) + 1, -99);
  int count = -1;
  EXPECT_EQ(quorvane_tag_system_get_composite_tag_definition(ts, tag, &count, buffer.data()), 0) << tag;
  buffer.resize(static_cast<size_t>(std::max(count, 0)));
  return buffer;
}

std::vector<int> composite_list(quorvane_tag_system_t *ts) {
  std::vector<int> buffer(static_cast<size_t>(ts ? quorvane_tag_system_get_buffer_size(ts) : 4) / sizeof(int) + 1);
  int count = -1;
  EXPECT_EQ(quorvane_tag_system_get_composite_tag_list(ts, &count, buffer.data()), 0);
  buffer.resize(static_cast<size_t>(std::max(count, 0)));
  return buffer;
}

}  // namespace

TEST(TagSystem, NewHoldsBaseTagZero) {
  TagSystemPtr ts = make();
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(definition(ts.get(), 0), std::vector<int>{0});
  EXPECT_TRUE(composite_list(ts.get()).empty());
  EXPECT_EQ(quorvane_tag_system_get_buffer_size(ts.get()), 8);
}

TEST(TagSystem, SizeHintLimits) {
  EXPECT_EQ(quorvane_tag_system_new(-3), nullptr);
  EXPECT_EQ(quorvane_tag_system_new(-100), nullptr);
  TagSystemPtr ts(quorvane_tag_system_new(-2));
  ASSERT_NE(ts, nullptr);
  // One bucket, one key slot: everything still works through growth.
  for (int t = 1; t <= 50; ++t) ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), t), 0);
  EXPECT_EQ(composite(ts.get(), {1, 2}), 51);
  EXPECT_EQ(definition(ts.get(), 51), (std::vector<int>{2, 1}));
}

TEST(TagSystem, NullArguments) {
  TagSystemPtr ts = make();
  int tag = 0, count = 0, buffer[8];
  quorvane_tag_system_delete(nullptr);
  EXPECT_EQ(quorvane_tag_system_clone(nullptr), nullptr);
  EXPECT_EQ(quorvane_tag_system_add_base_tag(nullptr, 1), -1);
  EXPECT_EQ(quorvane_tag_system_create_base_tag(nullptr, &tag), -1);
  EXPECT_EQ(quorvane_tag_system_create_base_tag(ts.get(), nullptr), -1);
  EXPECT_EQ(quorvane_tag_system_get_composite_tag(nullptr, buffer, 0, &tag), -1);
  EXPECT_EQ(quorvane_tag_system_get_composite_tag(ts.get(), buffer, 1, nullptr), -1);
  EXPECT_EQ(quorvane_tag_system_get_composite_tag(ts.get(), nullptr, 1, &tag), -1);
  EXPECT_EQ(quorvane_tag_system_get_composite_tag_definition(nullptr, 0, &count, buffer), -1);
  EXPECT_EQ(quorvane_tag_system_get_composite_tag_definition(ts.get(), 0, nullptr, buffer), -1);
  EXPECT_EQ(quorvane_tag_system_get_composite_tag_definition(ts.get(), 0, &count, nullptr), -1);
  EXPECT_EQ(quorvane_tag_system_get_composite_tag_list(ts.get(), nullptr, buffer), -1);
  EXPECT_EQ(quorvane_tag_system_get_composite_tag_list(ts.get(), &count, nullptr), -1);
  count = 5;
  EXPECT_EQ(quorvane_tag_system_get_composite_tag_list(nullptr, &count, buffer), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(quorvane_tag_system_get_buffer_size(nullptr), -1);
}

TEST(TagSystem, CountZeroAndNegative) {
  TagSystemPtr ts = make();
  int tag = 7;
  EXPECT_EQ(quorvane_tag_system_get_composite_tag(ts.get(), nullptr, 0, &tag), 0);
  EXPECT_EQ(tag, 0);
  tag = 7;
  const int one = 0;
  EXPECT_EQ(quorvane_tag_system_get_composite_tag(ts.get(), &one, -1, &tag), -5);
  EXPECT_EQ(tag, 0);
}

TEST(TagSystem, CompositeFromAnyOrderOrRepetition) {
  TagSystemPtr ts = make();
  ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), 1), 0);
  ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), 2), 0);
  EXPECT_EQ(composite(ts.get(), {1, 2}), 3);
  EXPECT_EQ(composite(ts.get(), {2, 1}), 3);
  EXPECT_EQ(composite(ts.get(), {3}), 3);
  EXPECT_EQ(composite(ts.get(), {3, 1}), 3);
  EXPECT_EQ(composite(ts.get(), {1, 2, 2}), 3);
  EXPECT_EQ(composite(ts.get(), {1}), 1);
  EXPECT_EQ(composite(ts.get(), {1, 1, 1}), 1);
  EXPECT_EQ(composite_list(ts.get()), std::vector<int>{3});

  ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), 4), 0);
  EXPECT_EQ(composite(ts.get(), {3, 4}), 5);  // 4 is skipped by the numbering
  EXPECT_EQ(definition(ts.get(), 5), (std::vector<int>{2, 4, 1}));
  EXPECT_EQ(composite(ts.get(), {4, 1, 2}), 5);
  EXPECT_EQ(composite(ts.get(), {5, 3, 1}), 5);
  EXPECT_EQ(composite_list(ts.get()), (std::vector<int>{3, 5}));
  EXPECT_EQ(definition(ts.get(), 3), (std::vector<int>{2, 1}));
  EXPECT_EQ(definition(ts.get(), 4), std::vector<int>{4});
}

TEST(TagSystem, DefinitionOrderEvenThenOdd) {
  TagSystemPtr ts = make();
  for (int t = 1; t <= 3; ++t) ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), t), 0);
  const int tag = composite(ts.get(), {3, 1, 2});
  EXPECT_EQ(tag, 4);
  EXPECT_EQ(definition(ts.get(), tag), (std::vector<int>{2, 3, 1}));
}

TEST(TagSystem, NegativeBaseTagsAreDistinct) {
  TagSystemPtr ts = make();
  ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), -5), 0);
  ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), 5), 0);
  ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), -2), 0);
  const int a = composite(ts.get(), {-5, 5});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(definition(ts.get(), a), (std::vector<int>{-5, 5}));
  EXPECT_EQ(composite(ts.get(), {5, -5, 5}), a);
  const int b = composite(ts.get(), {-5, -2});
  EXPECT_EQ(b, 2);
  EXPECT_EQ(definition(ts.get(), b), (std::vector<int>{-2, -5}));
  EXPECT_EQ(composite(ts.get(), {-5}), -5);
}

TEST(TagSystem, AddingABaseTagTwiceChangesNothing) {
  TagSystemPtr ts = make();
  ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), 7), 0);
  const int size = quorvane_tag_system_get_buffer_size(ts.get());
  ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), 7), 0);
  ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), 0), 0);
  EXPECT_EQ(quorvane_tag_system_get_buffer_size(ts.get()), size);
  EXPECT_EQ(definition(ts.get(), 7), std::vector<int>{7});
}

TEST(TagSystem, CreateBaseTagNumbering) {
  TagSystemPtr ts = make();
  for (int t = 0; t <= 4; ++t) ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), t), 0);
  int tag = 0;
  EXPECT_EQ(quorvane_tag_system_create_base_tag(ts.get(), &tag), 0);
  EXPECT_EQ(tag, 5);
  EXPECT_EQ(quorvane_tag_system_create_base_tag(ts.get(), &tag), 0);
  EXPECT_EQ(tag, 6);
  EXPECT_EQ(definition(ts.get(), 6), std::vector<int>{6});
  EXPECT_TRUE(composite_list(ts.get()).empty());
  // Composite numbers continue above the last number given out.
  EXPECT_EQ(composite(ts.get(), {5, 6}), 7);
  ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), 8), 0);
  EXPECT_EQ(quorvane_tag_system_create_base_tag(ts.get(), &tag), 0);
  EXPECT_EQ(tag, 9);
}

TEST(TagSystem, CreateBaseTagOnNewTagSystem) {
  TagSystemPtr ts = make();
  int tag = 0;
  EXPECT_EQ(quorvane_tag_system_create_base_tag(ts.get(), &tag), 0);
  EXPECT_EQ(tag, 1);
}

TEST(TagSystem, UnknownTags) {
  TagSystemPtr ts = make();
  ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), 1), 0);
  EXPECT_EQ(composite(ts.get(), {1, 7}, 1), 0);
  EXPECT_EQ(composite(ts.get(), {7}, 1), 0);
  EXPECT_TRUE(composite_list(ts.get()).empty());
  EXPECT_EQ(quorvane_tag_system_get_buffer_size(ts.get()), 8);
  int count = 5, buffer[4];
  EXPECT_EQ(quorvane_tag_system_get_composite_tag_definition(ts.get(), 7, &count, buffer), 1);
  EXPECT_EQ(count, 0);
  // Nothing was made: the next composite takes the first free number.
  ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), 2), 0);
  EXPECT_EQ(composite(ts.get(), {1, 2}), 3);
}

TEST(TagSystem, BufferSize) {
  TagSystemPtr ts = make();
  for (int t = 1; t <= 3; ++t) ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), t), 0);
  // 4 tags, 4 pairs.
  EXPECT_EQ(quorvane_tag_system_get_buffer_size(ts.get()), 16);
  composite(ts.get(), {1, 2, 3});  // 5 tags, 7 pairs
  EXPECT_EQ(quorvane_tag_system_get_buffer_size(ts.get()), 28);
  composite(ts.get(), {1, 2});  // 6 tags, 9 pairs
  EXPECT_EQ(quorvane_tag_system_get_buffer_size(ts.get()), 36);
  composite(ts.get(), {0, 1, 2, 3});  // 7 tags, 13 pairs: longest definition 4
  EXPECT_EQ(quorvane_tag_system_get_buffer_size(ts.get()), 28);
  // Longest definition larger than the number of tags.
  TagSystemPtr wide = make();
  std::vector<int> all;
  for (int t = 1; t <= 20; ++t) {
    ASSERT_EQ(quorvane_tag_system_add_base_tag(wide.get(), -t), 0);
    all.push_back(-t);
  }
  composite(wide.get(), all);
  EXPECT_EQ(quorvane_tag_system_get_buffer_size(wide.get()), 4 * 22);
  for (int t = 21; t <= 40; ++t) {
    ASSERT_EQ(quorvane_tag_system_add_base_tag(wide.get(), -t), 0);
    all.push_back(-t);
  }
  composite(wide.get(), all);  // 43 tags, longest 40
  EXPECT_EQ(quorvane_tag_system_get_buffer_size(wide.get()), 4 * 43);
  all.push_back(0);
  const int big = composite(wide.get(), all);  // 44 tags, longest 41
  EXPECT_EQ(quorvane_tag_system_get_buffer_size(wide.get()), 4 * 44);
  EXPECT_EQ(definition(wide.get(), big).size(), 41u);
}

TEST(TagSystem, RandomSetsGiveOneTagEach) {
  TagSystemPtr ts = make(4);
  const int base_count = 12;
  for (int t = 1; t <= base_count; ++t) ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), t * 3 - 10), 0);
  std::mt19937 rng(7);
  std::vector<std::pair<std::vector<int>, int>> made;  // sorted base set -> tag
  for (int round = 0; round < 400; ++round) {
    std::vector<int> request;
    const int n = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) request.push_back((1 + static_cast<int>(rng() % base_count)) * 3 - 10);
    if (rng() % 3 == 0 && !made.empty()) request.push_back(made[rng() % made.size()].second);
    const int tag = composite(ts.get(), request);
    // Expected set: union of the definitions.
    std::vector<int> set;
    for (int t : request) {
      std::vector<int> d = definition(ts.get(), t);
      set.insert(set.end(), d.begin(), d.end());
    }
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    std::vector<int> got = definition(ts.get(), tag);
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, set);
    for (const auto &[known, known_tag] : made) {
      if (known == set) {
        EXPECT_EQ(known_tag, tag);
      }
    }
    if (set.size() > 1) made.emplace_back(set, tag);
    // A shuffled, repeated request gives the same tag.
    std::vector<int> shuffled = set;
    shuffled.insert(shuffled.end(), set.begin(), set.end());
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    EXPECT_EQ(composite(ts.get(), shuffled), tag);
  }
  // Every composite is listed once, in the order made.
  std::vector<int> listed = composite_list(ts.get());
  std::vector<int> order;
  for (const auto &entry : made)
    if (std::find(order.begin(), order.end(), entry.second) == order.end()) order.push_back(entry.second);
  EXPECT_EQ(listed, order);
}

TEST(TagSystem, CloneNumbersAlike) {
  TagSystemPtr ts = make(3);
  for (int t = 1; t <= 6; ++t) ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), t), 0);
  composite(ts.get(), {1, 2});
  composite(ts.get(), {3, 4, 5});
  composite(ts.get(), {6, 1});
  ASSERT_EQ(quorvane_tag_system_add_base_tag(ts.get(), 10), 0);
  TagSystemPtr copy(quorvane_tag_system_clone(ts.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(composite_list(copy.get()), composite_list(ts.get()));
  for (int tag : composite_list(ts.get())) EXPECT_EQ(definition(copy.get(), tag), definition(ts.get(), tag));
  EXPECT_EQ(quorvane_tag_system_get_buffer_size(copy.get()), quorvane_tag_system_get_buffer_size(ts.get()));
  // Later requests number alike in both.
  for (std::vector<int> request : {std::vector<int>{2, 5}, {1, 2, 3, 4, 5, 6}, {10, 3}, {1, 2}}) {
    EXPECT_EQ(composite(copy.get(), request), composite(ts.get(), request));
    EXPECT_EQ(composite_list(copy.get()), composite_list(ts.get()));
  }
  int a = 0, b = 0;
  EXPECT_EQ(quorvane_tag_system_create_base_tag(copy.get(), &a), 0);
  EXPECT_EQ(quorvane_tag_system_create_base_tag(ts.get(), &b), 0);
  EXPECT_EQ(a, b);
  // The copy is independent.
  composite(copy.get(), {4, 6});
  EXPECT_NE(composite_list(copy.get()), composite_list(ts.get()));
}

TEST(TagSystem, AllocationFailuresLeakNothing) {
  quorvane_tag_system_t *ts = nullptr;
  const int failures = qv_test::for_each_allocation_failure([&] { ts = quorvane_tag_system_new(5); },
                                                            [&] {
                                                              quorvane_tag_system_delete(ts);
                                                              ts = nullptr;
                                                            });
  EXPECT_GT(failures, 0);

  TagSystemPtr original = make(2);
  for (int t = 1; t <= 8; ++t) ASSERT_EQ(quorvane_tag_system_add_base_tag(original.get(), t), 0);
  composite(original.get(), {1, 2, 3});
  quorvane_tag_system_t *copy = nullptr;
  qv_test::for_each_allocation_failure([&] { copy = quorvane_tag_system_clone(original.get()); },
                                       [&] {
                                         quorvane_tag_system_delete(copy);
                                         copy = nullptr;
                                       });
}

TEST(TagSystem, FailedRequestsLeaveTheTagSystemConsistent) {
  // Small capacities so that adding tags and composites must grow the maps;
  // fail each allocation in turn and check the answers afterwards.
  for (long n = 0; n < 40; ++n) {
    TagSystemPtr ts = make(-2);
    ASSERT_NE(ts, nullptr);
    qv_test::fail_allocation_after(n);
    std::vector<int> added;
    int status = 0;
    for (int t = 1; t <= 30 && status == 0; ++t) {
      status = quorvane_tag_system_add_base_tag(ts.get(), t);
      if (status == 0) added.push_back(t);
    }
    int first_composite = -1;
    if (status == 0) {
      const std::vector<int> request = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
      int tag = 0;
      status = quorvane_tag_system_get_composite_tag(ts.get(), request.data(), 15, &tag);
      if (status == 0) first_composite = tag;
      if (status != 0) {
        EXPECT_EQ(status, -5);
        EXPECT_EQ(tag, 0);
      }
    }
    qv_test::fail_allocation_after(-1);
    if (status != 0) {
      EXPECT_EQ(status, -5);
    }
    // Everything added is a base tag; no partial composite is listed.
    for (int t : added) EXPECT_EQ(definition(ts.get(), t), std::vector<int>{t});
    if (first_composite < 0) {
      EXPECT_TRUE(composite_list(ts.get()).empty()) << n;
    }
    if (added.size() >= 15) {
      const int again = composite(ts.get(), {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
      if (first_composite >= 0) {
        EXPECT_EQ(again, first_composite);
      }
      EXPECT_EQ(composite_list(ts.get()), std::vector<int>{again});
      EXPECT_EQ(definition(ts.get(), again).size(), 15u);
    }
  }
}
