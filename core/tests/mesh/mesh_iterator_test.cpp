/*
 * Checks the iterators that visit the triangles or tetrahedra touching an edge or triangle with a
 * given tag. A table of function pointers lets the same helpers drive all three iterators: a walk
 * calls initialize with a tag, then next and get in turn until next returns 0. Meshes are filled
 * with vertices first and then elements, from a small octahedron or a generated cube, and the
 * visits are compared with written lists or a brute-force search. Vertices and elements are
 * numbered from 1, which leaves 0 free to mean no element. A composite tag also counts as each of
 * its base tags, so one edge can answer to several tags.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "testing/alloc_hook.h"
#include "quorvane.h"

namespace {

using Elements = std::vector<int>;

// The five functions of one iterator.
struct IteratorApi {
  // Returns null when the iterator cannot be built, for example for a null mesh or a failed
  // allocation.
  quorvane_mesh_iterator_t *(*create)(quorvane_mesh_t *);
  // Starts or restarts a walk for one tag. It returns 0 even when no entity has the tag, and -1
  // for a null iterator.
  int (*initialize)(quorvane_mesh_iterator_t *, int);
  // Nonzero means that get now has an element; 0 means the end, and also the state before the
  // first initialize.
  int (*next)(quorvane_mesh_iterator_t *);
  int (*get)(quorvane_mesh_iterator_t *);
  void (*destroy)(quorvane_mesh_iterator_t *);
  // The two widths only select a suitable tag in the allocation failure test; the brute-force
  // search takes its sizes from the vertex lists.
  int entity_width;   // vertices of a tagged entity
  int element_width;  // vertices of a visited element
};
// Pastes the prefix into the five function names and fills the fields by position, so the order
// here must follow the order of the struct. With triangle_using_edge_with_tag, 2, 3 the first
// field becomes quorvane_mesh_iterator_triangle_using_edge_with_tag_new and the last two become 2
// and 3.
#define ITERATOR_API(prefix, entity_width, element_width)                                                   \
  IteratorApi {                                                                                             \
    quorvane_mesh_iterator_##prefix##_new, quorvane_mesh_iterator_##prefix##_initialize,                   \
        quorvane_mesh_iterator_##prefix##_next, quorvane_mesh_iterator_##prefix##_get,                     \
        quorvane_mesh_iterator_##prefix##_delete, entity_width, element_width                              \
  }
const IteratorApi kTriangleUsingEdge = ITERATOR_API(triangle_using_edge_with_tag, 2, 3);
const IteratorApi kTetraUsingEdge = ITERATOR_API(tetra_using_edge_with_tag, 2, 4);
const IteratorApi kTetraUsingTriangle = ITERATOR_API(tetra_using_triangle_with_tag, 3, 4);

// The elements of one walk, in the order visited.
Elements walk(const IteratorApi &api, quorvane_mesh_iterator_t *it, int tag) {
  // The checks are EXPECT and not ASSERT because gtest allows a fatal assertion only in a function
  // that returns void.
  EXPECT_EQ(api.initialize(it, tag), 0);
  Elements visited;
  while (api.next(it) != 0) visited.push_back(api.get(it));
  EXPECT_EQ(api.get(it), 0);
  EXPECT_EQ(api.next(it), 0);  // stays at the end
  return visited;
}

// Takes a copy, so the caller keeps the visiting order for later comparison.
Elements sorted(Elements e) {
  std::sort(e.begin(), e.end());
  return e;
}

// Fills a mesh it does not own. A failed ASSERT in these methods leaves only the method, not the
// test that called it.
struct MeshBuilder {
  quorvane_mesh_t *mesh;
  void vertices(const std::vector<std::array<double, 3>> &points) {
    // The count comes before the coordinates, since the setters below address vertices 1 to count.
    ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, int(points.size())), 0);
    for (int i = 1; i <= int(points.size()); ++i)
      ASSERT_EQ(quorvane_mesh_set_vertex_coordinates(mesh, i, points[i - 1].data()), 0);
  }
  // Items of one kind with their tags.
  template <class Count, class Vertices, class Tag>
  void items(Count count, Vertices set_vertices, Tag set_tag, const std::vector<std::vector<int>> &items,
             const std::vector<int> &tags = {}) {
    // The three function arguments choose the kind of item, so edges, triangles and tetrahedra
    // share this one loop. Item i of the mesh is entry i - 1 of the list.
    ASSERT_EQ(count(mesh, int(items.size())), 0);
    for (int i = 1; i <= int(items.size()); ++i) {
      ASSERT_EQ(set_vertices(mesh, i, items[i - 1].data()), 0);
      // Without a tag list every item gets tag 0; otherwise the list needs one tag for each item.
      const int tag = tags.empty() ? 0 : tags[i - 1];
      ASSERT_EQ(set_tag(mesh, i, &tag), 0);
    }
  }
  void edges(const std::vector<std::vector<int>> &e, const std::vector<int> &tags) {
    items(quorvane_mesh_set_edge_count, quorvane_mesh_set_edge_vertices, quorvane_mesh_set_edge_tag, e, tags);
  }
  void triangles(const std::vector<std::vector<int>> &t, const std::vector<int> &tags = {}) {
    items(quorvane_mesh_set_triangle_count, quorvane_mesh_set_triangle_vertices, quorvane_mesh_set_triangle_tag, t,
          tags);
  }
  void tetrahedra(const std::vector<std::vector<int>> &t) {
    items(quorvane_mesh_set_tetrahedron_count, quorvane_mesh_set_tetrahedron_vertices,
          quorvane_mesh_set_tetrahedron_tag, t);
  }
};

// The octahedron: 1 +x, 2 +y, 3 -x, 4 -y, 5 +z, 6 -z; a closed surface.
const std::vector<std::vector<int>> kOctahedron = {{1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 1, 5},
                                                   {2, 1, 6}, {3, 2, 6}, {4, 3, 6}, {1, 4, 6}};

// The cube [0, n]^3 of n^3 unit cells, each split into six tetrahedra
// around its diagonal (conforming), with its 12 n^2 boundary triangles
// tagged by the face of the cube they lie on (1 to 6).
struct KuhnCube {
  std::vector<std::array<double, 3>> points;
  std::vector<std::vector<int>> tetrahedra, boundary;
  std::vector<int> boundary_tags;
  explicit KuhnCube(int n) {
    // Numbers the grid points from 1 with i running fastest. For n = 3 the point (1, 2, 3) gets 1
    // + 1 + 4 * (2 + 4 * 3) = 58. The loops below push the points in the same order, so point id
    // is at points[id - 1].
    auto id = [n](int i, int j, int k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
    for (int k = 0; k <= n; ++k)
      for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) points.push_back({double(i), double(j), double(k)});
    // Each row is an order in which to step along the three axes from the lowest corner of a cell
    // to the highest. The six orders give the six tetrahedra, which all share that diagonal.
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
          for (const auto &p : perms) {
            // For n = 1 and the order 0, 1, 2 the corner moves through (0,0,0), (1,0,0), (1,1,0)
            // and (1,1,1), which gives the tetrahedron 1, 2, 4, 8.
            int c[3] = {i, j, k};
            std::vector<int> tet{id(c[0], c[1], c[2])};
            for (int axis : p) {
              ++c[axis];
              tet.push_back(id(c[0], c[1], c[2]));
            }
            tetrahedra.push_back(tet);
          }
    // A boundary triangle is a tetrahedron face whose vertices share a
    // coordinate at 0 or n.
    const int faces[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    for (const auto &tet : tetrahedra)
      for (const auto &f : faces)
        for (int axis = 0; axis < 3; ++axis)
          for (int side = 0; side < 2; ++side) {
            // Exact comparison with == works because the coordinates are small whole numbers,
            // which a double holds exactly.
            const double at = side * n;
            bool on = true;
            for (int v : f) on = on && points[tet[v] - 1][axis] == at;
            if (!on) continue;
            boundary.push_back({tet[f[0]], tet[f[1]], tet[f[2]]});
            // Axis 0 gives tags 1 and 2 for the sides 0 and n, axis 1 gives 3 and 4, axis 2 gives
            // 5 and 6.
            boundary_tags.push_back(1 + 2 * axis + side);
          }
  }
};

// What an iterator must find, by brute force over every element side and
// every tagged entity.
std::map<int, std::set<int>> expected_visits(quorvane_mesh_t *mesh, const IteratorApi &api,
                                             const std::vector<std::vector<int>> &entities,
                                             const std::vector<int> &entity_tags,
                                             const std::vector<std::vector<int>> &elements) {
  // Maps a tag to the elements it must yield. The set keeps an element once even when several of
  // its sides have the tag, which is also what the iterator has to do.
  std::map<int, std::set<int>> visits;
  for (int e = 0; e < int(elements.size()); ++e) {
    const auto &el = elements[e];
    for (int k = 0; k < int(entities.size()); ++k) {
      // The entity touches the element when all its vertices are the element's.
      bool touches = true;
      for (int v : entities[k]) touches = touches && std::count(el.begin(), el.end(), v) == 1;
      if (!touches) continue;
      int n = 0;
      // There is room for 64 base tags; the longest composite in these tests has three.
      std::vector<int> bases(64);
      EXPECT_EQ(quorvane_mesh_get_composite_tag_definition(mesh, entity_tags[k], &n, bases.data()), 0);
      for (int b = 0; b < n; ++b) visits[bases[b]].insert(e + 1);
      // A base tag is its own definition with n = 1 and was entered by the loop above. A composite
      // of several bases must also be found under its own number.
      if (n > 1) visits[entity_tags[k]].insert(e + 1);
    }
  }
  return visits;
}

void check_against_brute_force(quorvane_mesh_t *mesh, const IteratorApi &api,
                               const std::vector<std::vector<int>> &entities, const std::vector<int> &tags,
                               const std::vector<std::vector<int>> &elements) {
  const auto expected = expected_visits(mesh, api, entities, tags, elements);
  // An empty expectation would let the loop below pass without testing anything.
  ASSERT_FALSE(expected.empty());
  quorvane_mesh_iterator_t *it = api.create(mesh);
  ASSERT_NE(it, nullptr);
  for (const auto &[tag, elems] : expected) {
    const Elements visited = walk(api, it, tag);
    // The sizes are compared apart from the sets, because turning the visits into a set would hide
    // an element visited twice.
    EXPECT_EQ(visited.size(), elems.size()) << "tag " << tag;  // once each
    EXPECT_EQ(std::set<int>(visited.begin(), visited.end()), elems) << "tag " << tag;
  }
  // Tag 12345 is on no entity, and asking for it must give an empty walk, not an error.
  EXPECT_TRUE(walk(api, it, 12345).empty());
  api.destroy(it);
}

struct MeshIteratorTest : ::testing::Test {
  // The members are initialized in the order declared: the mesh needs the context, and the builder
  // needs the mesh.
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  MeshBuilder build{mesh};
  void TearDown() override { quorvane_context_delete(context); }

  int composite(std::vector<int> bases) {
    quorvane_tag_system_t *ts = nullptr;
    EXPECT_EQ(quorvane_mesh_get_tag_system(mesh, &ts), 0);
    int tag = 0;
    EXPECT_EQ(quorvane_tag_system_get_composite_tag(ts, bases.data(), int(bases.size()), &tag), 0);
    return tag;
  }
};

// Reports an error without writing a tag, to stand in for an edge tag accessor that cannot be
// read.
int failing_edge_tag(int, int *, void *) { return -2; }

}  // namespace

TEST_F(MeshIteratorTest, TrianglesAroundTaggedEdgesOfAnOctahedron) {
  build.vertices({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}});
  build.triangles(kOctahedron);
  // The equator (tag 5, edges stored against the triangles' sides), one
  // meridian also 5, so that triangle 1 has two sides tagged 5, one
  // meridian of composite {2, 3} and one of 2.
  ASSERT_EQ(quorvane_mesh_create_tag_system_from_existing_tags(mesh), 0);
  quorvane_tag_system_t *ts = nullptr;
  quorvane_mesh_get_tag_system(mesh, &ts);
  // The edges get their tags only after the tag system was created, so their base tags have to be
  // added by hand. An iterator is not created when the tag system does not know an edge tag.
  for (int base : {2, 3, 5}) ASSERT_EQ(quorvane_tag_system_add_base_tag(ts, base), 0);
  const int c23 = composite({2, 3});
  const std::vector<std::vector<int>> edges = {{2, 1}, {3, 2}, {4, 3}, {1, 4}, {5, 1}, {5, 3}, {6, 4}};
  const std::vector<int> tags = {5, 5, 5, 5, 5, c23, 2};
  build.edges(edges, tags);

  quorvane_mesh_iterator_t *it = quorvane_mesh_iterator_triangle_using_edge_with_tag_new(mesh);
  ASSERT_NE(it, nullptr);
  const auto &api = kTriangleUsingEdge;
  const Elements all5 = walk(api, it, 5);
  EXPECT_EQ(all5.size(), 8u);
  EXPECT_EQ(sorted(all5), (Elements{1, 2, 3, 4, 5, 6, 7, 8}));
  // Triangles 2 and 3 come from edge 5-3, whose composite contains 2, and triangles 7 and 8 from
  // edge 6-4, which has tag 2 itself.
  EXPECT_EQ(sorted(walk(api, it, 2)), (Elements{2, 3, 7, 8}));
  EXPECT_EQ(sorted(walk(api, it, 3)), (Elements{2, 3}));
  EXPECT_EQ(sorted(walk(api, it, c23)), (Elements{2, 3}));
  EXPECT_TRUE(walk(api, it, 99).empty());

  // Visits run by bucket (element modulo the row width), each bucket in
  // increasing element order; a new initialize restarts from the first.
  EXPECT_EQ(walk(api, it, 5), all5);
  // Tag 2 has four triangles, so initializing again after one step tests a restart in the middle
  // of a walk.
  ASSERT_EQ(api.initialize(it, 2), 0);
  ASSERT_NE(api.next(it), 0);
  const int first = api.get(it);
  ASSERT_EQ(api.initialize(it, 2), 0);
  ASSERT_NE(api.next(it), 0);
  EXPECT_EQ(api.get(it), first);
  api.destroy(it);
}

TEST_F(MeshIteratorTest, TrianglesOfAClosedSurfaceMatchBruteForce) {
  // The boundary of a 3 x 3 x 3 cube (108 triangles), its triangle edges
  // tagged in a pattern that mixes base and composite tags.
  const KuhnCube cube(3);
  build.vertices(cube.points);
  build.triangles(cube.boundary);
  ASSERT_EQ(quorvane_mesh_create_tag_system_from_existing_tags(mesh), 0);
  quorvane_tag_system_t *ts = nullptr;
  quorvane_mesh_get_tag_system(mesh, &ts);
  for (int base = 1; base <= 4; ++base) ASSERT_EQ(quorvane_tag_system_add_base_tag(ts, base), 0);
  const int palette[] = {1, 2, 3, 4, composite({1, 2}), composite({2, 3, 4})};
  std::vector<std::vector<int>> edges;
  std::vector<int> tags;
  for (int t = 0; t < int(cube.boundary.size()); t += 2) {
    const auto &tri = cube.boundary[t];
    // The side taken rotates with the triangle: t = 0 uses corners 0 and 1, t = 2 uses 1 and 2, t
    // = 4 uses 2 and 0.
    edges.push_back({tri[(t / 2) % 3], tri[(t / 2 + 1) % 3]});
    tags.push_back(palette[t % 6]);
  }
  build.edges(edges, tags);
  check_against_brute_force(mesh, kTriangleUsingEdge, edges, tags, cube.boundary);
}

TEST_F(MeshIteratorTest, TetrahedraOfACubeMatchBruteForce) {
  const KuhnCube cube(3);
  build.vertices(cube.points);
  build.tetrahedra(cube.tetrahedra);
  build.triangles(cube.boundary, cube.boundary_tags);
  // Edges: the 12 n edges along the cube's edges, tagged by direction.
  std::vector<std::vector<int>> edges;
  std::vector<int> edge_tags;
  for (const auto &tri : cube.boundary)
    for (int s = 0; s < 3; ++s) {
      const auto &a = cube.points[tri[s] - 1], &b = cube.points[tri[(s + 1) % 3] - 1];
      int boundary_coordinates = 0, axis = 0;
      for (int d = 0; d < 3; ++d) {
        // Counts the coordinates in which both ends lie on the same face of the cube. The side
        // (1,0,0)-(2,0,0) scores 2, for y and z, and lies on a cube edge; the face diagonal
        // (0,0,0)-(1,1,0) scores 1.
        boundary_coordinates += (a[d] == 0 || a[d] == 3) && a[d] == b[d];
        if (a[d] != b[d]) axis = d;
      }
      const std::vector<int> e{tri[(s + 1) % 3], tri[s]};
      // Neighbouring triangles share sides, possibly in opposite direction, so both orders count
      // as the same edge.
      const bool known = std::any_of(edges.begin(), edges.end(), [&](const std::vector<int> &x) {
        return (x[0] == e[0] && x[1] == e[1]) || (x[0] == e[1] && x[1] == e[0]);
      });
      if (boundary_coordinates == 2 && !known) {
        edges.push_back(e);
        edge_tags.push_back(10 + axis);
      }
    }
  // Twelve cube edges of three segments each.
  ASSERT_EQ(edges.size(), 36u);
  build.edges(edges, edge_tags);
  check_against_brute_force(mesh, kTetraUsingTriangle, cube.boundary, cube.boundary_tags, cube.tetrahedra);
  check_against_brute_force(mesh, kTetraUsingEdge, edges, edge_tags, cube.tetrahedra);
}

TEST_F(MeshIteratorTest, MeshesWithoutElementsOrTagsVisitNothing) {
  build.vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  // The triangle and the edge both have tag 4, so the walks below are empty for lack of tetrahedra
  // and not for lack of a tagged entity.
  build.triangles({{1, 2, 3}}, {4});
  build.edges({{1, 2}}, {4});
  for (const IteratorApi *api : {&kTetraUsingEdge, &kTetraUsingTriangle}) {
    quorvane_mesh_iterator_t *it = api->create(mesh);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(api->next(it), 0);  // before any initialize
    EXPECT_TRUE(walk(*api, it, 4).empty());
    api->destroy(it);
  }
}

TEST_F(MeshIteratorTest, FailuresGiveNullAndLeaveNothing) {
  for (const IteratorApi *api : {&kTriangleUsingEdge, &kTetraUsingEdge, &kTetraUsingTriangle}) {
    EXPECT_EQ(api->create(nullptr), nullptr);
    EXPECT_EQ(api->initialize(nullptr, 1), -1);
    EXPECT_EQ(api->next(nullptr), 0);
    EXPECT_EQ(api->get(nullptr), 0);
    api->destroy(nullptr);
  }
  const KuhnCube cube(1);
  build.vertices(cube.points);
  build.tetrahedra(cube.tetrahedra);
  build.triangles(cube.boundary, cube.boundary_tags);
  build.edges({{1, 2}, {1, 8}}, {3, 4});
  for (const IteratorApi *api : {&kTriangleUsingEdge, &kTetraUsingEdge, &kTetraUsingTriangle}) {
    quorvane_mesh_iterator_t *it = nullptr;
    const int failures = qv_test::for_each_allocation_failure(
        [&] {
          it = api->create(mesh);
          if (it) {
            // The diagonal (tag 4) is inside the cube, edge 1-2 (tag 3) on its boundary.
            const int tag = api->entity_width == 3 ? 1 : api->element_width == 3 ? 3 : 4;
            EXPECT_FALSE(walk(*api, it, tag).empty());
          }
        },
        [&] { api->destroy(it); });
    EXPECT_GT(failures, 3);
  }

  // An accessor that fails, and a tag the mesh's tag system does not know.
  quorvane_mesh_t *view = quorvane_mesh_new_copy(mesh);
  // The accessor is replaced on the copy, so the edge tags of the original mesh stay readable for
  // the second case.
  quorvane_mesh_set_get_edge_tag(view, failing_edge_tag, nullptr);
  ASSERT_EQ(quorvane_mesh_set_tag_system(mesh, quorvane_tag_system_new(10)), 0);
  // Counted after all the setup, so that a difference can come only from the two failed creations.
  const long before = qv_test::live_blocks();
  EXPECT_EQ(quorvane_mesh_iterator_tetra_using_edge_with_tag_new(view), nullptr);
  EXPECT_EQ(quorvane_mesh_iterator_triangle_using_edge_with_tag_new(mesh), nullptr);
  EXPECT_EQ(qv_test::live_blocks(), before);
}
