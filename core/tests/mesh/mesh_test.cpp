#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

#include "testing/alloc_hook.h"
#include "core/src/mesh/mesh_internal.h"
#include "quorvane.h"

namespace {

// Dummy arguments of each callback form, for calls whose result alone
// matters.
int g_int = 0;
int g_ints[8] = {};
double g_xyz[3] = {};
#define GET_ARGS_count &g_int
#define SET_ARGS_count 1
#define GET_ARGS_coordinates 1, g_xyz
#define SET_ARGS_coordinates 1, g_xyz
#define GET_ARGS_int 1, &g_int
#define SET_ARGS_int 1, &g_int
#define GET_ARGS_vertices 1, g_ints
#define SET_ARGS_vertices 1, g_ints
#define GET_ARGS_local_coordinates 1, 1, g_xyz
#define SET_ARGS_local_coordinates 1, 1, g_xyz
#define GET_ARGS_extra_vertices 1, &g_int, g_ints
#define SET_ARGS_extra_vertices 1, 1001, g_ints
#define GET_ARGS_subdomain 1, &g_int, &g_int, &g_int, &g_int
#define SET_ARGS_subdomain 1, 2, 2000, 3, 1

// A callback of any form that records its call and answers a status of its
// own: the attribute's position plus 100 for a getter, plus 200 for a setter.
struct Call {
  int status = 0;
  void *user_data = nullptr;
  int first_int = 0;
  std::vector<long long> arguments;  // ints by value, pointers by address
};
Call g_last;

template <class T>
long long as_number(T value) {
  if constexpr (std::is_pointer_v<T>)
    return static_cast<long long>(reinterpret_cast<std::intptr_t>(value));
  else
    return value;
}

template <int Status, class... Args>
int probe(Args... args) {
  g_last.status = Status;
  g_last.user_data = std::get<sizeof...(Args) - 1>(std::tie(args...));
  g_last.arguments = {as_number(args)...};
  g_last.arguments.pop_back();  // the user data
  using First = std::tuple_element_t<0, std::tuple<Args...>>;
  if constexpr (std::is_same_v<First, int>) g_last.first_int = std::get<0>(std::tie(args...));
  return Status;
}

long long address(const void *p) { return static_cast<long long>(reinterpret_cast<std::intptr_t>(p)); }

struct MeshTest : ::testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new(context);
  void TearDown() override { quorvane_context_delete(context); }
};

}  // namespace

TEST_F(MeshTest, NewMeshReadsEmptyAndRefusesWrites) {
  ASSERT_NE(mesh, nullptr);
#define CHECK_DEFAULTS(position, attr, form, kind, width)                                    \
  if (position == 51) {                                                                      \
    EXPECT_EQ(quorvane_mesh_get_##attr(mesh, GET_ARGS_##form), -1) << #attr;                 \
  } else {                                                                                   \
    EXPECT_EQ(quorvane_mesh_get_##attr(mesh, GET_ARGS_##form), 0) << #attr;                  \
  }                                                                                          \
  EXPECT_EQ(quorvane_mesh_set_##attr(mesh, SET_ARGS_##form), -1) << #attr;
  QUORVANE_MESH_ATTRIBUTES(CHECK_DEFAULTS)
#undef CHECK_DEFAULTS

  int n = 9;
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_count(mesh, &n), 0);
  EXPECT_EQ(n, 0);
  double xyz[3] = {7, 7, 7};
  EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, 5, xyz), 0);
  EXPECT_EQ(xyz[0], 0.0);
  EXPECT_EQ(xyz[1], 7.0);  // only x is written
  EXPECT_EQ(xyz[2], 7.0);
  double normal[3] = {7, 7, 7};
  EXPECT_EQ(quorvane_mesh_get_quadrangle_vertex_normal_coordinates(mesh, 2, 4, normal), 0);
  EXPECT_EQ(normal[0] + normal[1] + normal[2], 0.0);
  int edge[2] = {7, 7};
  EXPECT_EQ(quorvane_mesh_get_edge_vertices(mesh, 1, edge), 0);
  EXPECT_EQ(edge[0], 0);
  EXPECT_EQ(edge[1], 7);
  int code = 7;
  EXPECT_EQ(quorvane_mesh_get_triangle_extra_vertices(mesh, 1, &code, nullptr), -1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(quorvane_mesh_get_vertex_count(mesh, nullptr), -1);
  EXPECT_EQ(quorvane_mesh_get_vertex_tag(mesh, 1, nullptr), -1);

  int dim = 0;
  EXPECT_EQ(quorvane_mesh_get_dimension(mesh, &dim), 0);
  EXPECT_EQ(dim, 3);
  quorvane_context_t *owner = nullptr;
  EXPECT_EQ(quorvane_mesh_get_context(mesh, &owner), 0);
  EXPECT_EQ(owner, context);
  EXPECT_EQ(quorvane_mesh_check_consistency(mesh), 0);
}

TEST(Mesh, NullHandlesAreRefused) {
  int n = 42;
  EXPECT_EQ(quorvane_mesh_get_vertex_count(nullptr, &n), -1);
  EXPECT_EQ(n, 42);
#define CHECK_NULL(position, attr, form, kind, width)                        \
  EXPECT_EQ(quorvane_mesh_get_##attr(nullptr, GET_ARGS_##form), -1) << #attr; \
  EXPECT_EQ(quorvane_mesh_set_##attr(nullptr, SET_ARGS_##form), -1) << #attr; \
  EXPECT_EQ(quorvane_mesh_set_get_##attr(nullptr, nullptr, nullptr), -1);     \
  EXPECT_EQ(quorvane_mesh_set_set_##attr(nullptr, nullptr, nullptr), -1);
  QUORVANE_MESH_ATTRIBUTES(CHECK_NULL)
#undef CHECK_NULL

  EXPECT_EQ(quorvane_mesh_new(nullptr), nullptr);
  EXPECT_EQ(quorvane_mesh_new_in_memory(nullptr), nullptr);
  quorvane_mesh_delete(nullptr);
  quorvane_context_t *ctx = reinterpret_cast<quorvane_context_t *>(&n);
  EXPECT_EQ(quorvane_mesh_get_context(nullptr, &ctx), -1);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(quorvane_mesh_get_context(nullptr, nullptr), -1);
  int dim = 0;
  EXPECT_EQ(quorvane_mesh_get_dimension(nullptr, &dim), -1);
  EXPECT_EQ(quorvane_mesh_set_dimension(nullptr, 2), -1);
  EXPECT_EQ(quorvane_mesh_attach_object(nullptr, &n, nullptr), -1);
}

// Each accessor reaches its own slot, with its own user data, and passes
// the callback's status through.
TEST_F(MeshTest, EveryAccessorCallsItsOwnCallback) {
  std::array<int, 52> getter_data{}, setter_data{};
#define INSTALL_PROBES(position, attr, form, kind, width)                                       \
  ASSERT_EQ(quorvane_mesh_set_get_##attr(mesh, probe<100 + position>, &getter_data[position]), 0); \
  ASSERT_EQ(quorvane_mesh_set_set_##attr(mesh, probe<200 + position>, &setter_data[position]), 0);
  QUORVANE_MESH_ATTRIBUTES(INSTALL_PROBES)
#undef INSTALL_PROBES
#define CALL_PROBES(position, attr, form, kind, width)                   \
  EXPECT_EQ(quorvane_mesh_get_##attr(mesh, GET_ARGS_##form), 100 + position); \
  EXPECT_EQ(g_last.user_data, &getter_data[position]) << #attr;          \
  EXPECT_EQ(quorvane_mesh_set_##attr(mesh, SET_ARGS_##form), 200 + position); \
  EXPECT_EQ(g_last.user_data, &setter_data[position]) << #attr;
  QUORVANE_MESH_ATTRIBUTES(CALL_PROBES)
#undef CALL_PROBES
}

TEST_F(MeshTest, ArgumentsReachTheCallbackInOrder) {
#define INSTALL_BOTH(attr)                                    \
  quorvane_mesh_set_get_##attr(mesh, probe<0>, nullptr); \
  quorvane_mesh_set_set_##attr(mesh, probe<0>, nullptr);
  INSTALL_BOTH(quadrangle_vertex_normal_coordinates)
  INSTALL_BOTH(pyramid_extra_vertices)
  INSTALL_BOTH(subdomain_description)
  INSTALL_BOTH(hexahedron_vertices)
  INSTALL_BOTH(prism_count)
#undef INSTALL_BOTH
  double xyz[3];
  int a, b, c, d, v[8];
  using Args = std::vector<long long>;
  quorvane_mesh_get_quadrangle_vertex_normal_coordinates(mesh, 5, 3, xyz);
  EXPECT_EQ(g_last.arguments, (Args{5, 3, address(xyz)}));
  quorvane_mesh_set_quadrangle_vertex_normal_coordinates(mesh, 6, 2, xyz);
  EXPECT_EQ(g_last.arguments, (Args{6, 2, address(xyz)}));
  quorvane_mesh_get_pyramid_extra_vertices(mesh, 7, &a, v);
  EXPECT_EQ(g_last.arguments, (Args{7, address(&a), address(v)}));
  quorvane_mesh_set_pyramid_extra_vertices(mesh, 8, 4005, v);
  EXPECT_EQ(g_last.arguments, (Args{8, 4005, address(v)}));
  quorvane_mesh_get_subdomain_description(mesh, 9, &a, &b, &c, &d);
  EXPECT_EQ(g_last.arguments, (Args{9, address(&a), address(&b), address(&c), address(&d)}));
  quorvane_mesh_set_subdomain_description(mesh, 10, 11, 2000, 12, -1);
  EXPECT_EQ(g_last.arguments, (Args{10, 11, 2000, 12, -1}));
  quorvane_mesh_get_hexahedron_vertices(mesh, 13, v);
  EXPECT_EQ(g_last.arguments, (Args{13, address(v)}));
  quorvane_mesh_get_prism_count(mesh, &a);
  EXPECT_EQ(g_last.arguments, (Args{address(&a)}));
  quorvane_mesh_set_prism_count(mesh, 14);
  EXPECT_EQ(g_last.arguments, (Args{14}));
}

TEST_F(MeshTest, InstallersReplaceOneDirection) {
  int p = 0, q = 0, r = 0;
  ASSERT_EQ(quorvane_mesh_set_set_edge_tag(mesh, probe<5>, &r), 0);
  ASSERT_EQ(quorvane_mesh_set_get_edge_tag(mesh, probe<7>, &p), 0);
  int tag = 0;
  EXPECT_EQ(quorvane_mesh_get_edge_tag(mesh, 12, &tag), 7);
  EXPECT_EQ(g_last.first_int, 12);
  EXPECT_EQ(g_last.user_data, &p);
  ASSERT_EQ(quorvane_mesh_set_get_edge_tag(mesh, probe<8>, &q), 0);
  EXPECT_EQ(quorvane_mesh_get_edge_tag(mesh, 3, &tag), 8);
  EXPECT_EQ(g_last.user_data, &q);
  EXPECT_EQ(quorvane_mesh_set_edge_tag(mesh, 4, &tag), 5);  // setter untouched
  EXPECT_EQ(g_last.user_data, &r);

  // No callback: the accessor refuses.
  ASSERT_EQ(quorvane_mesh_set_get_vertex_count(mesh, nullptr, &p), 0);
  int n = 42;
  EXPECT_EQ(quorvane_mesh_get_vertex_count(mesh, &n), -1);
  EXPECT_EQ(n, 42);
}

TEST_F(MeshTest, RequiredStatusIsASecondNameOfRequiredProperty) {
  int p = 0, q = 0;
  ASSERT_EQ(quorvane_mesh_set_set_vertex_required_status(mesh, probe<3>, &p), 0);
  int v = 1;
  EXPECT_EQ(quorvane_mesh_set_vertex_required_property(mesh, 3, &v), 3);
  EXPECT_EQ(g_last.first_int, 3);
  EXPECT_EQ(g_last.user_data, &p);
  EXPECT_EQ(quorvane_mesh_get_vertex_required_property(mesh, 3, &v), 0);  // getter unchanged

  ASSERT_EQ(quorvane_mesh_set_get_prism_required_property(mesh, probe<9>, &q), 0);
  EXPECT_EQ(quorvane_mesh_get_prism_required_status(mesh, 6, &v), 9);
  EXPECT_EQ(g_last.first_int, 6);
  EXPECT_EQ(g_last.user_data, &q);
  EXPECT_EQ(quorvane_mesh_set_prism_required_status(mesh, 6, &v), -1);  // default setter

#define CHECK_ALIASES(kind)                                                             \
  EXPECT_EQ(quorvane_mesh_set_get_##kind##_required_status(mesh, probe<11>, &p), 0);    \
  EXPECT_EQ(quorvane_mesh_get_##kind##_required_property(mesh, 1, &v), 11) << #kind;    \
  EXPECT_EQ(quorvane_mesh_set_set_##kind##_required_property(mesh, probe<12>, &q), 0);  \
  EXPECT_EQ(quorvane_mesh_set_##kind##_required_status(mesh, 1, &v), 12) << #kind;      \
  EXPECT_EQ(quorvane_mesh_set_get_##kind##_required_status(nullptr, probe<11>, &p), -1);
  QUORVANE_MESH_REQUIRED_STATUS_KINDS(CHECK_ALIASES)
#undef CHECK_ALIASES
}

TEST_F(MeshTest, Dimension) {
  int dim = 0;
  EXPECT_EQ(quorvane_mesh_set_dimension(mesh, 1), -1);
  EXPECT_EQ(quorvane_mesh_set_dimension(mesh, 4), -1);
  quorvane_mesh_get_dimension(mesh, &dim);
  EXPECT_EQ(dim, 3);
  EXPECT_EQ(quorvane_mesh_set_dimension(mesh, 2), 0);
  quorvane_mesh_get_dimension(mesh, &dim);
  EXPECT_EQ(dim, 2);
  EXPECT_EQ(quorvane_mesh_get_dimension(mesh, nullptr), -1);
}

// An application's own surface behind the callbacks: a unit cube's twelve
// triangles, read through the accessors.
namespace {

struct AppSurface {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<int, 3>> triangles;  // 0-based
  int reads = 0;
};

int app_vertex_count(int *n, void *data) {
  *n = static_cast<int>(static_cast<AppSurface *>(data)->points.size());
  return 0;
}
int app_triangle_count(int *n, void *data) {
  *n = static_cast<int>(static_cast<AppSurface *>(data)->triangles.size());
  return 0;
}
int app_coordinates(int i, double xyz[3], void *data) {
  auto *s = static_cast<AppSurface *>(data);
  if (i < 1 || i > static_cast<int>(s->points.size())) return -1;
  ++s->reads;
  for (int k = 0; k < 3; ++k) xyz[k] = s->points[i - 1][k];
  return 0;
}
int app_triangle(int i, int *vertices, void *data) {
  auto *s = static_cast<AppSurface *>(data);
  if (i < 1 || i > static_cast<int>(s->triangles.size())) return -1;
  for (int k = 0; k < 3; ++k) vertices[k] = s->triangles[i - 1][k] + 1;
  return 0;
}

AppSurface unit_cube_surface() {
  AppSurface s;
  for (int k = 0; k < 8; ++k) s.points.push_back({double(k & 1), double((k >> 1) & 1), double((k >> 2) & 1)});
  // Outward-oriented quads split in two.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto &q : quads) {
    s.triangles.push_back({q[0], q[1], q[2]});
    s.triangles.push_back({q[0], q[2], q[3]});
  }
  return s;
}

}  // namespace

TEST_F(MeshTest, ApplicationDataBehindCallbacks) {
  AppSurface surface = unit_cube_surface();
  quorvane_mesh_set_get_vertex_count(mesh, app_vertex_count, &surface);
  quorvane_mesh_set_get_vertex_coordinates(mesh, app_coordinates, &surface);
  quorvane_mesh_set_get_triangle_count(mesh, app_triangle_count, &surface);
  quorvane_mesh_set_get_triangle_vertices(mesh, app_triangle, &surface);

  // Enclosed volume by the divergence theorem: 1 for a closed, outward
  // oriented unit cube.
  int nt = 0;
  ASSERT_EQ(quorvane_mesh_get_triangle_count(mesh, &nt), 0);
  ASSERT_EQ(nt, 12);
  double volume = 0;
  for (int t = 1; t <= nt; ++t) {
    int v[3];
    ASSERT_EQ(quorvane_mesh_get_triangle_vertices(mesh, t, v), 0);
    double p[3][3];
    for (int k = 0; k < 3; ++k) ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, v[k], p[k]), 0);
    volume += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
               p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
              6.0;
  }
  EXPECT_DOUBLE_EQ(volume, 1.0);
  EXPECT_EQ(surface.reads, 36);
  double xyz[3];
  EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, 9, xyz), -1);  // the application's answer
  int v = 1;
  EXPECT_EQ(quorvane_mesh_set_vertex_tag(mesh, 1, &v), -1);  // still read-only
}

namespace {

struct Tracker {
  std::vector<int> order;
};
struct Tracked {
  Tracker *tracker;
  int id;
};
void destroy_tracked(void *object) {
  auto *t = static_cast<Tracked *>(object);
  t->tracker->order.push_back(t->id);
}

// Attaching from a destructor is refused while the mesh is being destroyed.
quorvane_mesh_t *g_dying = nullptr;
int g_attach_status = 0;
void destroy_and_attach(void *object) {
  g_attach_status = quorvane_mesh_attach_object(g_dying, object, destroy_tracked);
  destroy_tracked(object);
}

}  // namespace

TEST(MeshLifecycle, AttachedObjectsDieNewestFirstAndOnce) {
  Tracker tracker;
  Tracked a{&tracker, 1}, b{&tracker, 2}, c{&tracker, 3}, d{&tracker, 4};
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *first = quorvane_mesh_new(context);
  quorvane_mesh_t *second = quorvane_mesh_new_in_memory(context);
  ASSERT_EQ(quorvane_mesh_attach_object(first, &a, destroy_tracked), 0);
  ASSERT_EQ(quorvane_mesh_attach_object(first, nullptr, nullptr), 0);  // no destructor
  ASSERT_EQ(quorvane_mesh_attach_object(first, &b, destroy_tracked), 0);
  ASSERT_EQ(quorvane_mesh_attach_object(first, &c, destroy_tracked), 0);
  g_dying = second;
  ASSERT_EQ(quorvane_mesh_attach_object(second, &d, destroy_and_attach), 0);

  quorvane_mesh_delete(first);
  EXPECT_EQ(tracker.order, (std::vector<int>{3, 2, 1}));
  quorvane_context_delete(context);  // destroys the second mesh, not the first again
  EXPECT_EQ(tracker.order, (std::vector<int>{3, 2, 1, 4}));
  EXPECT_EQ(g_attach_status, -1);
}

TEST(MeshLifecycle, AllocationFailuresLeakNothing) {
  quorvane_context_t *context = quorvane_context_new();
  for (auto make : {quorvane_mesh_new, quorvane_mesh_new_in_memory}) {
    quorvane_mesh_t *mesh = nullptr;
    int failures = qv_test::for_each_allocation_failure([&] { mesh = make(context); },
                                                        [&] {
                                                          if (qv_test::allocation_failed()) {
                                                            EXPECT_EQ(mesh, nullptr);
                                                          }
                                                          quorvane_mesh_delete(mesh);
                                                        });
    EXPECT_GE(failures, 3);
  }

  quorvane_mesh_t *mesh = quorvane_mesh_new(context);
  Tracker tracker;
  Tracked object{&tracker, 1};
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(quorvane_mesh_attach_object(mesh, &object, destroy_tracked), -5);
  qv_test::fail_allocation_after(-1);
  quorvane_context_delete(context);
  EXPECT_TRUE(tracker.order.empty());  // nothing was attached
}

// The copies recognise an attribute left at its default by the getter's
// identity; an installed getter must never pass for one.
TEST_F(MeshTest, DefaultGettersAreRecognisable) {
  const quorvane_mesh_t &defaults = qv::mesh_default_callbacks();
  quorvane_mesh_t *in_memory = quorvane_mesh_new_in_memory(context);
#define CHECK_IDENTITY(position, attr, form, kind, width)                                \
  EXPECT_EQ(mesh->attr.getter, defaults.attr.getter) << #attr;                            \
  EXPECT_NE(in_memory->attr.getter, defaults.attr.getter) << #attr;                      \
  quorvane_mesh_set_get_##attr(mesh, probe<1>, nullptr);                                  \
  EXPECT_NE(mesh->attr.getter, defaults.attr.getter) << #attr;
  QUORVANE_MESH_ATTRIBUTES(CHECK_IDENTITY)
#undef CHECK_IDENTITY
  EXPECT_EQ(defaults.subdomain_description.getter, nullptr);
}
