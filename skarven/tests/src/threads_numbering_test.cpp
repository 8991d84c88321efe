// Global numbering and input tags, shared by both builds: provisional
// vertex numbers held by several parts get one final number, each part's
// new vertices and tetrahedra follow those of the parts before it, and a
// kind whose tags are all 0 is flagged so (the message-passing build then
// sends no message for it).

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "skarven/src/skv_threads.h"
#include "testing/surface_io.h"

namespace {

skv_number_table table_of(std::vector<int> &items) { return {static_cast<int>(items.size()), items.data()}; }

TEST(GlobalNumbering, SharedProvisionalNumberGetsOneFinalNumber) {
  const int n = 100;  // input vertices
  std::vector<int> a = {3, n + 7, n + 2, 0}, b = {n + 7, 5, n + 9};
  skv_number_table ta = table_of(a), tb = table_of(b);
  skv_number_table *tables[2] = {&ta, &tb};
  std::vector<int> order = {n + 7, n + 2, n + 7, n + 9};  // a's, then b's
  int last = n;
  ASSERT_EQ(skv_number_provisional(order.data(), static_cast<int>(order.size()), n, tables, 2, &last), 0);
  EXPECT_EQ(last, n + 3);
  EXPECT_EQ(a, (std::vector<int>{3, n + 1, n + 2, 0}));
  EXPECT_EQ(b, (std::vector<int>{n + 1, 5, n + 3}));

  // An entry another part did not announce is refused.
  std::vector<int> c = {n + 50};
  skv_number_table tc = table_of(c);
  skv_number_table *lone[1] = {&tc};
  last = n;
  EXPECT_EQ(skv_number_provisional(order.data(), 1, n, lone, 1, &last), -1);
}

TEST(GlobalNumbering, NewEntitiesFollowInPartOrder) {
  // 10, 20 and 30 new vertices after 500 (with numbered ones mixed in) and
  // 4, 5 and 6 tetrahedra.
  const int fresh[3] = {10, 20, 30}, tetrahedra[3] = {4, 5, 6};
  std::vector<int> vertices[3], tets[3];
  int counts[6];
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < fresh[p]; ++i) {
      vertices[p].push_back(0);
      if (i % 4 == 0) vertices[p].push_back(i + 1);
    }
    tets[p].assign(tetrahedra[p], -1);
    skv_number_table tv = table_of(vertices[p]), tt = table_of(tets[p]);
    skv_subdomain record{};
    record.vertex_global = tv;
    record.tetra_global = tt;
    skv_count_new_entities(&record, &counts[2 * p]);
    EXPECT_EQ(counts[2 * p], fresh[p]);
    EXPECT_EQ(counts[2 * p + 1], tetrahedra[p]);
  }
  const int first_vertex[3] = {501, 511, 531}, first_tetrahedron[3] = {1, 5, 10};
  for (int p = 0; p < 3; ++p) {
    const std::vector<int> before = vertices[p];
    skv_number_table tv = table_of(vertices[p]), tt = table_of(tets[p]);
    ASSERT_EQ(skv_number_new_entities(tv, tt, counts, p, 500), 0);
    int expected = first_vertex[p];
    for (std::size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(vertices[p][i], before[i] == 0 ? expected++ : before[i]) << "part " << p << " entry " << i;
    EXPECT_EQ(expected, first_vertex[p] + fresh[p]);
    for (int i = 0; i < tetrahedra[p]; ++i) EXPECT_EQ(tets[p][i], first_tetrahedron[p] + i);
  }
  EXPECT_EQ(vertices[2].back(), 560);

  // Numbers past INT_MAX are refused, nothing written.
  std::vector<int> v = {0, 0}, t;
  skv_number_table tv = table_of(v), tt = table_of(t);
  const int two[2] = {2, 0};
  EXPECT_EQ(skv_number_new_entities(tv, tt, two, 0, INT_MAX - 1), -5);
  EXPECT_EQ(v, (std::vector<int>{0, 0}));
}

TEST(InputTags, AllZeroKindIsFlagged) {
  quorvane_context_t *context = quorvane_context_new();
  qv_surfaces::Surface surface;
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-1", surface));
  quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, surface);
  ASSERT_NE(input, nullptr);
  int nv = 0, nf = 0;
  ASSERT_EQ(quorvane_mesh_get_vertex_count(input, &nv), 0);
  ASSERT_EQ(quorvane_mesh_get_triangle_count(input, &nf), 0);
  const int zero = 0, three = 3, seven = 7;
  for (int i = 1; i <= nv; ++i) ASSERT_EQ(quorvane_mesh_set_vertex_tag(input, i, &zero), 0);
  ASSERT_EQ(quorvane_mesh_set_triangle_tag(input, nf, &seven), 0);
  skv_input_tags tags{};
  ASSERT_EQ(skv_read_input_tags(input, nv, 0, nf, &tags), 0);
  EXPECT_EQ(tags.nonzero[0], 0);
  EXPECT_EQ(tags.nonzero[1], 0);
  EXPECT_EQ(tags.nonzero[2], 1);
  EXPECT_EQ(tags.items[2][nf - 1], 7);
  skv_free_input_tags(&tags);
  ASSERT_EQ(quorvane_mesh_set_vertex_tag(input, nv, &three), 0);
  ASSERT_EQ(skv_read_input_tags(input, nv, 0, nf, &tags), 0);
  EXPECT_EQ(tags.nonzero[0], 1);
  EXPECT_EQ(tags.items[0][nv - 1], 3);
  skv_free_input_tags(&tags);
  quorvane_mesh_delete(input);
  quorvane_context_delete(context);
}

}  // namespace
