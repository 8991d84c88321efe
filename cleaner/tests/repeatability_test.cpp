// The same input and parameters give the same output file, byte for byte,
// wherever the allocator puts the cleaner's pools.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cleaner/tests/kit/soup.h"
#include "quorvane/cleaner.h"
#include "quorvane/mesh_file.h"
#include "testing/full_tests.h"
#include "testing/surface_io.h"

namespace {

// Cleans the surface (a soup) with the bench's parameter set and writes
// the result; the written file's bytes ("" when a step fails).
std::string clean_file(const qv_surfaces::Surface &soup, const std::string &output) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, soup);
  quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
  std::string bytes;
  bool ok = mesh && session && quorvane_cleaner_set_surface_mesh(session, mesh) == 0 &&
            quorvane_cleaner_set_param(session, "min_hole_size", "0.2r") == 0 &&
            quorvane_cleaner_set_param(session, "split_bridges", "only_points") == 0 &&
            quorvane_cleaner_fix(session) >= 0;
  quorvane_mesh_t *result = nullptr;
  ok = ok && quorvane_cleaner_get_mesh(session, &result) == 0 && quorvane_mesh_write_mesh(result, output.c_str()) == 0;
  if (result) quorvane_cleaner_regain_mesh(session);
  if (session) quorvane_cleaner_session_delete(session);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  if (ok) {
    std::ifstream in(output, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return bytes;
}

// Parts that touch face to face and cross each other (two boxes sharing
// a face, a sphere through one of them, as a soup), so the run goes through
// the removal of contact faces and the collision repair. Before the orders
// were keyed on pool places its output changed with the allocation pattern
// (the contact faces' candidates were taken in the order of a hash of point
// addresses). Between runs blocks of many sizes are taken and kept (small
// ones fill holes of the heap, large ones move the mapped chunks), each
// pattern moving the pools somewhere else.
TEST(CleanerRepeatability, SameOutputWhateverTheAllocationPattern) {
  const qv_surfaces::Surface input = cln_test::touching_parts();
  const std::string first = clean_file(input, "first.mesh");
  ASSERT_FALSE(first.empty());
  std::vector<std::unique_ptr<char[]>> kept;
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  // The third pattern alone moves the pools furthest: the two smaller ones
  // before it run under QUORVANE_FULL_TESTS=1.
  for (int pattern = qv_test::full_or(1, 3); pattern <= 3; ++pattern) {
    for (int k = 0; k < 200 * pattern; ++k) kept.emplace_back(new char[16 + next() % (pattern * 997)]);
    for (int k = 0; k < pattern; ++k) kept.emplace_back(new char[(1u << 20) + next() % (1u << 22)]);
    // Every other small block given back: holes of many sizes.
    for (std::size_t k = kept.size() / 2; k < kept.size(); k += 2) kept[k].reset();
    const std::string again = clean_file(input, "again.mesh");
    ASSERT_FALSE(again.empty()) << pattern;
    EXPECT_TRUE(again == first) << "allocation pattern " << pattern << ": " << again.size() << " bytes against "
                                << first.size();
  }
}

}  // namespace
