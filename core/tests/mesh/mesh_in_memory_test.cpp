#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <vector>

#include "testing/alloc_hook.h"
#include "quorvane.h"

namespace {

struct InMemoryTest : ::testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  void TearDown() override { quorvane_context_delete(context); }
};

// Distinct values for item i of the attribute at a position.
int value_of(int position, int i, int k = 0) { return position * 10000 + i * 10 + k; }

// Fills every item of one attribute with distinct values, then reads them
// back; one overload per callback form.
template <class Get, class Set>
void round_trip_count(quorvane_mesh_t *, Get, Set, int, int, int) {}

template <class Get, class Set>
void round_trip_int(quorvane_mesh_t *mesh, Get get, Set set, int position, int width, int count) {
  for (int i = 1; i <= count; ++i) {
    std::vector<int> in(width);
    for (int k = 0; k < width; ++k) in[k] = value_of(position, i, k);
    ASSERT_EQ(set(mesh, i, in.data()), 0);
  }
  for (int i = 1; i <= count; ++i) {
    std::vector<int> out(width, -7);
    ASSERT_EQ(get(mesh, i, out.data()), 0);
    for (int k = 0; k < width; ++k) EXPECT_EQ(out[k], value_of(position, i, k)) << position;
  }
}
template <class Get, class Set>
void round_trip_vertices(quorvane_mesh_t *mesh, Get get, Set set, int position, int width, int count) {
  round_trip_int(mesh, get, set, position, width, count);
}

template <class Get, class Set>
void round_trip_coordinates(quorvane_mesh_t *mesh, Get get, Set set, int position, int, int count) {
  for (int i = 1; i <= count; ++i) {
    const double in[3] = {position + 0.5, -i * 0.25, i * 1e-3};
    ASSERT_EQ(set(mesh, i, in), 0);
  }
  for (int i = 1; i <= count; ++i) {
    double out[3];
    ASSERT_EQ(get(mesh, i, out), 0);
    EXPECT_EQ(out[0], position + 0.5);
    EXPECT_EQ(out[1], -i * 0.25);
    EXPECT_EQ(out[2], i * 1e-3);
  }
}

template <class Get, class Set>
void round_trip_local_coordinates(quorvane_mesh_t *mesh, Get get, Set set, int position, int width, int count) {
  for (int i = 1; i <= count; ++i)
    for (int j = 1; j <= width; ++j) {
      const double in[3] = {double(position), double(i), double(j)};
      ASSERT_EQ(set(mesh, i, j, in), 0);
    }
  for (int i = 1; i <= count; ++i)
    for (int j = 1; j <= width; ++j) {
      double out[3];
      ASSERT_EQ(get(mesh, i, j, out), 0);
      EXPECT_EQ(out[0], position);
      EXPECT_EQ(out[1], i);
      EXPECT_EQ(out[2], j);
    }
}

template <class Get, class Set>
void round_trip_extra_vertices(quorvane_mesh_t *mesh, Get get, Set set, int position, int, int count) {
  for (int i = 1; i <= count; ++i) {
    const int in[3] = {value_of(position, i, 0), value_of(position, i, 1), value_of(position, i, 2)};
    ASSERT_EQ(set(mesh, i, 4000 + i % 4, in), 0);  // 0 to 3 extra vertices
  }
  for (int i = 1; i <= count; ++i) {
    int code = 0, out[3] = {-7, -7, -7};
    ASSERT_EQ(get(mesh, i, &code, out), 0);
    EXPECT_EQ(code, 4000 + i % 4);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], k < i % 4 ? value_of(position, i, k) : -7);
  }
}

template <class Get, class Set>
void round_trip_subdomain(quorvane_mesh_t *mesh, Get get, Set set, int position, int, int count) {
  for (int i = 1; i <= count; ++i) ASSERT_EQ(set(mesh, i, 10 + i, 2000, i, i % 2 ? 1 : -1), 0);
  for (int i = 1; i <= count; ++i) {
    int r[4];
    ASSERT_EQ(get(mesh, i, &r[0], &r[1], &r[2], &r[3]), 0);
    EXPECT_EQ(r[0], 10 + i);
    EXPECT_EQ(r[1], 2000);
    EXPECT_EQ(r[2], i);
    EXPECT_EQ(r[3], i % 2 ? 1 : -1);
  }
}

}  // namespace

TEST_F(InMemoryTest, NewMeshIsEmptyAndRefusesIndexOne) {
  ASSERT_NE(mesh, nullptr);
  int v = 0, code = 0, vertices[8] = {};
  double xyz[3] = {};
#define CHECK_EMPTY(position, attr, form, kind, width) \
  {                                                    \
    int n = -1;                                        \
    EXPECT_EQ(quorvane_mesh_get_##kind##_count(mesh, &n), 0); \
    EXPECT_EQ(n, 0) << #attr;                          \
  }
  QUORVANE_MESH_ATTRIBUTES(CHECK_EMPTY)
#undef CHECK_EMPTY
  EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, 1, xyz), -1);
  EXPECT_EQ(quorvane_mesh_set_vertex_coordinates(mesh, 1, xyz), -1);
  EXPECT_EQ(quorvane_mesh_get_hexahedron_vertices(mesh, 1, vertices), -1);
  EXPECT_EQ(quorvane_mesh_set_prism_tag(mesh, 1, &v), -1);
  EXPECT_EQ(quorvane_mesh_get_edge_vertex_tangent_coordinates(mesh, 1, 1, xyz), -1);
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_extra_vertices(mesh, 1, &code, vertices), -1);
  EXPECT_EQ(quorvane_mesh_set_subdomain_description(mesh, 1, 1, 2000, 1, 1), -1);
  EXPECT_EQ(quorvane_mesh_get_subdomain_description(mesh, 1, &v, &v, &v, &v), -1);
}

// Every attribute of every kind, written and read back through the
// exported accessors.
TEST_F(InMemoryTest, EveryAttributeRoundTrips) {
  // Every count attribute, once each.
  ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, 9), 0);
  ASSERT_EQ(quorvane_mesh_set_edge_count(mesh, 4), 0);
  ASSERT_EQ(quorvane_mesh_set_triangle_count(mesh, 5), 0);
  ASSERT_EQ(quorvane_mesh_set_quadrangle_count(mesh, 6), 0);
  ASSERT_EQ(quorvane_mesh_set_tetrahedron_count(mesh, 7), 0);
  ASSERT_EQ(quorvane_mesh_set_hexahedron_count(mesh, 2), 0);
  ASSERT_EQ(quorvane_mesh_set_pyramid_count(mesh, 3), 0);
  ASSERT_EQ(quorvane_mesh_set_prism_count(mesh, 8), 0);
  ASSERT_EQ(quorvane_mesh_set_subdomain_count(mesh, 3), 0);
#define ROUND_TRIP(position, attr, form, kind, width)                                                    \
  {                                                                                                      \
    int count = 0;                                                                                       \
    ASSERT_EQ(quorvane_mesh_get_##kind##_count(mesh, &count), 0);                                        \
    round_trip_##form(mesh, quorvane_mesh_get_##attr, quorvane_mesh_set_##attr, position, width, count); \
  }
  QUORVANE_MESH_ATTRIBUTES(ROUND_TRIP)
#undef ROUND_TRIP
  // Writing one attribute leaves its siblings alone.
  int tag = 0;
  ASSERT_EQ(quorvane_mesh_get_vertex_tag(mesh, 9, &tag), 0);
  EXPECT_EQ(tag, value_of(4, 9));
  int required = 0;
  ASSERT_EQ(quorvane_mesh_get_quadrangle_required_status(mesh, 6, &required), 0);
  EXPECT_EQ(required, value_of(28, 6));
}

namespace {

// A unit cube split into six tetrahedra around its diagonal 1-8, with its
// surface: the mesh a volume mesher hands out.
constexpr std::array<std::array<int, 4>, 6> kCubeTets = {{
    {1, 2, 4, 8}, {1, 4, 3, 8}, {1, 3, 7, 8}, {1, 7, 5, 8}, {1, 5, 6, 8}, {1, 6, 2, 8},
}};
constexpr std::array<std::array<int, 3>, 12> kCubeTriangles = {{
    {1, 3, 4}, {1, 4, 2}, {5, 6, 8}, {5, 8, 7}, {1, 2, 6}, {1, 6, 5},
    {3, 7, 8}, {3, 8, 4}, {1, 5, 7}, {1, 7, 3}, {2, 4, 8}, {2, 8, 6},
}};

double signed_volume(const double a[3], const double b[3], const double c[3], const double d[3]) {
  double u[3], v[3], w[3];
  for (int k = 0; k < 3; ++k) u[k] = b[k] - a[k], v[k] = c[k] - a[k], w[k] = d[k] - a[k];
  return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0])) /
         6.0;
}

}  // namespace

TEST_F(InMemoryTest, TetrahedralisedCubeReadsBackValid) {
  ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, 8), 0);
  for (int k = 0; k < 8; ++k) {
    const double xyz[3] = {double(k & 1), double((k >> 1) & 1), double((k >> 2) & 1)};
    ASSERT_EQ(quorvane_mesh_set_vertex_coordinates(mesh, k + 1, xyz), 0);
    const int corner = 1;
    ASSERT_EQ(quorvane_mesh_set_vertex_corner_property(mesh, k + 1, &corner), 0);
  }
  ASSERT_EQ(quorvane_mesh_set_tetrahedron_count(mesh, 6), 0);
  for (int t = 0; t < 6; ++t) {
    ASSERT_EQ(quorvane_mesh_set_tetrahedron_vertices(mesh, t + 1, kCubeTets[t].data()), 0);
    const int tag = 3;
    ASSERT_EQ(quorvane_mesh_set_tetrahedron_tag(mesh, t + 1, &tag), 0);
  }
  ASSERT_EQ(quorvane_mesh_set_triangle_count(mesh, 12), 0);
  for (int t = 0; t < 12; ++t) {
    ASSERT_EQ(quorvane_mesh_set_triangle_vertices(mesh, t + 1, kCubeTriangles[t].data()), 0);
    const int face_tag = t / 2 + 1;
    ASSERT_EQ(quorvane_mesh_set_triangle_tag(mesh, t + 1, &face_tag), 0);
  }
  ASSERT_EQ(quorvane_mesh_set_subdomain_count(mesh, 1), 0);
  ASSERT_EQ(quorvane_mesh_set_subdomain_description(mesh, 1, 3, 2000, 1, -1), 0);

  // Every tetrahedron positive, volumes summing to the cube's.
  int nt = 0;
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_count(mesh, &nt), 0);
  double total = 0;
  for (int t = 1; t <= nt; ++t) {
    int v[4];
    double p[4][3];
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_vertices(mesh, t, v), 0);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, v[k], p[k]), 0);
    const double volume = signed_volume(p[0], p[1], p[2], p[3]);
    EXPECT_GT(volume, 0) << "tetrahedron " << t;
    total += volume;
  }
  EXPECT_DOUBLE_EQ(total, 1.0);

  // The surface is closed and outward: the divergence volume is 1 too.
  const double origin[3] = {0.5, 0.5, 0.5};
  double enclosed = 0;
  for (int t = 1; t <= 12; ++t) {
    int v[3];
    double p[3][3];
    ASSERT_EQ(quorvane_mesh_get_triangle_vertices(mesh, t, v), 0);
    for (int k = 0; k < 3; ++k) quorvane_mesh_get_vertex_coordinates(mesh, v[k], p[k]);
    enclosed += signed_volume(origin, p[0], p[1], p[2]);
    int tag = 0;
    quorvane_mesh_get_triangle_tag(mesh, t, &tag);
    EXPECT_EQ(tag, (t - 1) / 2 + 1);
  }
  EXPECT_DOUBLE_EQ(enclosed, 1.0);

  int tag = 0, seed_type = 0, seed = 0, orientation = 0, corner = 0, ridge = 5;
  ASSERT_EQ(quorvane_mesh_get_subdomain_description(mesh, 1, &tag, &seed_type, &seed, &orientation), 0);
  EXPECT_EQ((std::array<int, 4>{tag, seed_type, seed, orientation}), (std::array<int, 4>{3, 2000, 1, -1}));
  ASSERT_EQ(quorvane_mesh_get_vertex_corner_property(mesh, 8, &corner), 0);
  EXPECT_EQ(corner, 1);
  EXPECT_EQ(quorvane_mesh_get_edge_ridge_property(mesh, 1, &ridge), -1);  // no edges
  EXPECT_EQ(ridge, 5);
}

// Counts and arrays are decoupled: lowering a count hides items until the
// next set of an attribute shrinks its array.
TEST_F(InMemoryTest, CountChangesAndResizing) {
  int tag = -1;
  double xyz[3] = {7, 7, 7};
  ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, 4), 0);
  EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, 2, xyz), 0);
  EXPECT_EQ((std::array<double, 3>{xyz[0], xyz[1], xyz[2]}), (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(quorvane_mesh_get_vertex_tag(mesh, 2, &tag), 0);
  EXPECT_EQ(tag, 0);
  tag = -1;
  EXPECT_EQ(quorvane_mesh_get_vertex_tag(mesh, 5, &tag), -1);
  EXPECT_EQ(quorvane_mesh_get_vertex_tag(mesh, 0, &tag), -1);
  EXPECT_EQ(tag, -1);  // nothing written

  struct Case {
    const char *name;
    bool refused_set_while_lowered;
    int expected_tag_5;
  };
  for (const Case &c : {Case{"kept items show again", false, 9}, Case{"a set while lowered shrinks", true, 0}}) {
    SCOPED_TRACE(c.name);
    const int nine = 9, three = 3, one = 1;
    ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, 5), 0);
    ASSERT_EQ(quorvane_mesh_set_vertex_tag(mesh, 3, &three), 0);
    ASSERT_EQ(quorvane_mesh_set_vertex_tag(mesh, 5, &nine), 0);
    EXPECT_EQ(quorvane_mesh_set_vertex_tag(mesh, 6, &one), -1);
    ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, 3), 0);
    EXPECT_EQ(quorvane_mesh_get_vertex_tag(mesh, 5, &tag), -1);
    ASSERT_EQ(quorvane_mesh_get_vertex_tag(mesh, 3, &tag), 0);
    EXPECT_EQ(tag, 3);
    if (c.refused_set_while_lowered) {
      EXPECT_EQ(quorvane_mesh_set_vertex_tag(mesh, 4, &one), -1);
    }
    ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, 5), 0);
    ASSERT_EQ(quorvane_mesh_get_vertex_tag(mesh, 5, &tag), 0);
    EXPECT_EQ(tag, c.expected_tag_5);
    ASSERT_EQ(quorvane_mesh_get_vertex_tag(mesh, 3, &tag), 0);
    EXPECT_EQ(tag, 3);
  }

  // A builder's generous count, lowered to what it filled.
  const int v[3] = {1, 2, 3};
  ASSERT_EQ(quorvane_mesh_set_triangle_count(mesh, 100), 0);
  for (int t = 1; t <= 10; ++t) ASSERT_EQ(quorvane_mesh_set_triangle_vertices(mesh, t, v), 0);
  ASSERT_EQ(quorvane_mesh_set_triangle_count(mesh, 10), 0);
  int out[3] = {};
  ASSERT_EQ(quorvane_mesh_get_triangle_vertices(mesh, 10, out), 0);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(quorvane_mesh_get_triangle_vertices(mesh, 11, out), -1);

  // A count of 0 empties every kind's index range.
  ASSERT_EQ(quorvane_mesh_set_triangle_count(mesh, 0), 0);
  EXPECT_EQ(quorvane_mesh_set_triangle_vertices(mesh, 1, v), -1);
  EXPECT_EQ(quorvane_mesh_get_triangle_vertices(mesh, 1, out), -1);
}

TEST_F(InMemoryTest, NegativeCountsAreRefused) {
  ASSERT_EQ(quorvane_mesh_set_edge_count(mesh, 2), 0);
  EXPECT_EQ(quorvane_mesh_set_edge_count(mesh, -1), -1);
  EXPECT_EQ(quorvane_mesh_set_edge_count(mesh, INT_MIN), -1);
  int n = 0;
  ASSERT_EQ(quorvane_mesh_get_edge_count(mesh, &n), 0);
  EXPECT_EQ(n, 2);
  const int v[2] = {1, 2};
  EXPECT_EQ(quorvane_mesh_set_edge_vertices(mesh, 2, v), 0);
}

TEST_F(InMemoryTest, LocalVertexBounds) {
  ASSERT_EQ(quorvane_mesh_set_triangle_count(mesh, 2), 0);
  ASSERT_EQ(quorvane_mesh_set_edge_count(mesh, 1), 0);
  ASSERT_EQ(quorvane_mesh_set_quadrangle_count(mesh, 1), 0);
  double xyz[3] = {1, 2, 3};
  struct Case {
    int (*get)(quorvane_mesh_t *, int, int, double *);
    int (*set)(quorvane_mesh_t *, int, int, const double *);
    int m;
  };
  for (const Case &c : {Case{quorvane_mesh_get_edge_vertex_tangent_coordinates,
                             quorvane_mesh_set_edge_vertex_tangent_coordinates, 2},
                        Case{quorvane_mesh_get_triangle_vertex_normal_coordinates,
                             quorvane_mesh_set_triangle_vertex_normal_coordinates, 3},
                        Case{quorvane_mesh_get_quadrangle_vertex_normal_coordinates,
                             quorvane_mesh_set_quadrangle_vertex_normal_coordinates, 4}}) {
    SCOPED_TRACE(c.m);
    EXPECT_EQ(c.set(mesh, 1, 0, xyz), -1);
    EXPECT_EQ(c.set(mesh, 1, c.m + 1, xyz), -1);
    EXPECT_EQ(c.get(mesh, 1, 0, xyz), -1);
    EXPECT_EQ(c.get(mesh, 1, c.m + 1, xyz), -1);
    EXPECT_EQ(c.set(mesh, 1, c.m, xyz), 0);
    EXPECT_EQ(c.set(mesh, 1, 1, nullptr), -1);
    double out[3] = {};
    EXPECT_EQ(c.get(mesh, 1, c.m, out), 0);
    EXPECT_EQ(out[2], 3.0);
    EXPECT_EQ(c.get(mesh, 1, 1, out), 0);  // another local vertex: still zero
    EXPECT_EQ(out[2], 0.0);
  }
}

TEST_F(InMemoryTest, ExtraVertexCodes) {
  ASSERT_EQ(quorvane_mesh_set_triangle_count(mesh, 3), 0);
  const int list[3] = {11, 12, 13};
  struct Case {
    int code;
    int expected_first;  // the caller's array: filled or untouched
  };
  for (const Case &c : {Case{2003, 11}, Case{2000, -7}, Case{-5, -7}, Case{-2003, -7}, Case{1001, 11}}) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(quorvane_mesh_set_triangle_extra_vertices(mesh, 2, c.code, list), 0);
    int code = 0, out[3] = {-7, -7, -7};
    ASSERT_EQ(quorvane_mesh_get_triangle_extra_vertices(mesh, 2, &code, out), 0);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(out[0], c.expected_first);
    if (c.code == 1001) {
      EXPECT_EQ(out[1], -7);  // the 2003 list was replaced by one of one
    }
    EXPECT_EQ(quorvane_mesh_get_triangle_extra_vertices(mesh, 2, &code, nullptr), 0);  // code alone
    EXPECT_EQ(code, c.code);
  }
  int code = 9;
  ASSERT_EQ(quorvane_mesh_get_triangle_extra_vertices(mesh, 3, &code, nullptr), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(quorvane_mesh_set_triangle_extra_vertices(mesh, 4, 2003, list), -1);
  EXPECT_EQ(quorvane_mesh_set_triangle_extra_vertices(mesh, 1, 2003, nullptr), -1);
  EXPECT_EQ(quorvane_mesh_set_triangle_extra_vertices(mesh, 1, 2000, nullptr), 0);  // no list needed
  EXPECT_EQ(quorvane_mesh_get_triangle_extra_vertices(mesh, 1, nullptr, nullptr), -1);
}

TEST_F(InMemoryTest, DroppedElementsReleaseTheirExtraVertexLists) {
  const int list[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(quorvane_mesh_set_tetrahedron_count(mesh, 5), 0);
  for (int t = 1; t <= 5; ++t) ASSERT_EQ(quorvane_mesh_set_tetrahedron_extra_vertices(mesh, t, 4006, list), 0);
  const long before = qv_test::live_blocks();
  ASSERT_EQ(quorvane_mesh_set_tetrahedron_count(mesh, 2), 0);
  ASSERT_EQ(quorvane_mesh_set_tetrahedron_extra_vertices(mesh, 1, 4001, list), 0);
  EXPECT_EQ(qv_test::live_blocks(), before - 3);  // three dropped lists; the new one replaces one
  ASSERT_EQ(quorvane_mesh_set_tetrahedron_count(mesh, 5), 0);
  int code = -1;
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_extra_vertices(mesh, 5, &code, nullptr), 0);
  EXPECT_EQ(code, 0);
  int out[6] = {};
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_extra_vertices(mesh, 2, &code, out), 0);
  EXPECT_EQ(code, 4006);
  EXPECT_EQ(out[5], 6);
}

TEST_F(InMemoryTest, Subdomains) {
  ASSERT_EQ(quorvane_mesh_set_subdomain_count(mesh, 2), 0);
  ASSERT_EQ(quorvane_mesh_set_subdomain_description(mesh, 1, 7, 3000, 4, -1), 0);
  int r[4] = {9, 9, 9, 9};
  ASSERT_EQ(quorvane_mesh_get_subdomain_description(mesh, 2, &r[0], &r[1], &r[2], &r[3]), 0);
  EXPECT_EQ((std::array<int, 4>{r[0], r[1], r[2], r[3]}), (std::array<int, 4>{0, 0, 0, 0}));
  int tag = 0, orientation = 0;
  ASSERT_EQ(quorvane_mesh_get_subdomain_description(mesh, 1, &tag, nullptr, nullptr, &orientation), 0);
  EXPECT_EQ(tag, 7);
  EXPECT_EQ(orientation, -1);
  EXPECT_EQ(quorvane_mesh_get_subdomain_description(mesh, 3, &tag, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(quorvane_mesh_set_subdomain_description(mesh, 0, 1, 1000, 1, 1), -1);
}

TEST_F(InMemoryTest, ExhaustedMemoryKeepsTheAttribute) {
  const double a[3] = {1, 2, 3};
  ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, 2), 0);
  ASSERT_EQ(quorvane_mesh_set_vertex_coordinates(mesh, 2, a), 0);
  ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, 1000), 0);
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(quorvane_mesh_set_vertex_coordinates(mesh, 3, a), -5);
  qv_test::fail_allocation_after(-1);
  double out[3] = {};
  ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, 2, out), 0);
  EXPECT_EQ(out[1], 2.0);
  ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, 3, out), 0);
  EXPECT_EQ(out[1], 0.0);

  // Shrinking an extra-vertex array or allocating a list may fail too.
  const int list[3] = {4, 5, 6};
  ASSERT_EQ(quorvane_mesh_set_edge_count(mesh, 3), 0);
  for (int e = 1; e <= 3; ++e) ASSERT_EQ(quorvane_mesh_set_edge_extra_vertices(mesh, e, 1003, list), 0);
  ASSERT_EQ(quorvane_mesh_set_edge_count(mesh, 2), 0);
  int status = 0;
  qv_test::for_each_allocation_failure([&] { status = quorvane_mesh_set_edge_extra_vertices(mesh, 1, 1002, list); },
                                       [&] {
                                         int code = 0, got[3] = {};
                                         ASSERT_EQ(quorvane_mesh_get_edge_extra_vertices(mesh, 2, &code, got), 0);
                                         EXPECT_EQ(code, 1003);  // untouched by any failure
                                         EXPECT_EQ(got[2], 6);
                                         ASSERT_EQ(quorvane_mesh_get_edge_extra_vertices(mesh, 1, &code, got), 0);
                                         if (status == -5) {
                                           EXPECT_TRUE(code == 1003 || code == 0) << code;
                                         } else {
                                           EXPECT_EQ(status, 0);
                                           EXPECT_EQ(code, 1002);
                                         }
                                         // Undo, so every run starts alike.
                                         quorvane_mesh_set_edge_count(mesh, 3);
                                         quorvane_mesh_set_edge_extra_vertices(mesh, 1, 1003, list);
                                         quorvane_mesh_set_edge_extra_vertices(mesh, 3, 1003, list);
                                         quorvane_mesh_set_edge_count(mesh, 2);
                                       });
}

TEST(InMemoryLifecycle, ContextDeletionReleasesEverything) {
  const long before = qv_test::live_blocks();
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  const int list[2] = {1, 2};
  quorvane_mesh_set_prism_count(mesh, 10);
  quorvane_mesh_set_prism_extra_vertices(mesh, 4, 3002, list);
  quorvane_mesh_set_subdomain_count(mesh, 1);
  quorvane_mesh_set_subdomain_description(mesh, 1, 1, 2000, 1, 1);
  quorvane_mesh_t *other = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(other, 3);
  const double xyz[3] = {};
  quorvane_mesh_set_vertex_normal_coordinates(other, 3, xyz);
  quorvane_mesh_delete(other);
  quorvane_context_delete(context);
  EXPECT_EQ(qv_test::live_blocks(), before);
}
