/*
 * Builds the meshes and surfaces the tests run on, from single tetrahedra to large grids. A
 * builder adds vertices, then elements that refer to them by numbers from 1, and finally calls
 * link_mesh, which derives neighbours and VELEM from the element rows and so must follow the last
 * change to them. The exceptions are box_five, which carries its own link table, and
 * delete_element, which edits links in place.
 */
#include "tetra/tests/kit/test_meshes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

#include "quorvane/context.h"
#include "quorvane/grid.h"
#include "quorvane/mesh.h"
#include "tetra/kernel/geometry/tet_orient.h"

namespace tetra_kit {

// VELEM gets 0 as a placeholder until the links are built.
kint TestMesh::add_vertex(double x, double y, double z) {
  coor.insert(coor.end(), {x, y, z});
  velem.push_back(0);
  return np();
}

kint TestMesh::add_element(kint a, kint b, kint c, kint d) {
  elem.insert(elem.end(), {a, b, c, d});
  neig.insert(neig.end(), {0, 0, 0, 0});
  return ne();
}

// The four vertices must already have coordinates. Exchanging the last two reverses the sign of
// the orientation; a flat element, with value 0, is added in the order given.
kint TestMesh::add_positive(kint a, kint b, kint c, kint d) {
  using qv::tetra::geom::orient_points;
  using qv::tetra::geom::vertex;
  const double *p = coor.data();
  if (orient_points(vertex(p, a), vertex(p, b), vertex(p, c), vertex(p, d)) < 0) std::swap(c, d);
  return add_element(a, b, c, d);
}

// Rebuilds all links from the element rows, discarding the old ones. Faces are sorted by their
// vertex numbers so that the two sides of an inner face become adjacent; a face without a partner
// keeps neighbour 0.
void link_mesh(TestMesh &mesh) {
  struct Face {
    std::array<kint, 3> key;
    kint e;
    int j;
  };
  std::vector<Face> faces;
  faces.reserve(mesh.elem.size());
  mesh.neig.assign(mesh.elem.size(), 0);
  mesh.velem.assign(static_cast<std::size_t>(mesh.np()), 0);
  for (kint e = 1; e <= mesh.ne(); ++e) {
    const kint *row = mesh.row(e);
    if (row[0] <= 0) continue;
    for (int j = 0; j < 4; ++j) {
      std::array<kint, 3> key{};
      for (int i = 0, n = 0; i < 4; ++i)
        if (i != j) key[n++] = row[i];
      std::sort(key.begin(), key.end());
      faces.push_back({key, e, j});
      // The last live element holding the vertex wins.
      mesh.velem[static_cast<std::size_t>(row[j] - 1)] = e;
    }
  }
  std::sort(faces.begin(), faces.end(), [](const Face &a, const Face &b) { return a.key < b.key; });
  for (std::size_t i = 0; i + 1 < faces.size(); ++i) {
    if (faces[i].key != faces[i + 1].key) continue;
    const Face &a = faces[i], &b = faces[i + 1];
    mesh.neig[static_cast<std::size_t>(4 * (a.e - 1) + a.j)] = b.e;
    mesh.neig[static_cast<std::size_t>(4 * (b.e - 1) + b.j)] = a.e;
    // Steps over the partner, so entries are linked strictly in pairs.
    ++i;
  }
}

TestMesh unit_right_tetrahedron() {
  TestMesh m;
  m.add_vertex(0, 0, 0);
  m.add_vertex(1, 0, 0);
  m.add_vertex(0, 1, 0);
  m.add_vertex(0, 0, 1);
  m.add_element(1, 2, 3, 4);
  link_mesh(m);
  return m;
}

TestMesh regular_tetrahedron() {
  TestMesh m;
  // Height of the base triangle and of the tetrahedron for edge length 1. The apex stands over the
  // centroid: 0.25 + 0.75 / 9 + 2 / 3 = 1 is its squared distance from vertex 1.
  const double s = std::sqrt(3.0) / 2, r = std::sqrt(2.0 / 3.0);
  m.add_vertex(0, 0, 0);
  m.add_vertex(1, 0, 0);
  m.add_vertex(0.5, s, 0);
  m.add_vertex(0.5, s / 3, r);
  m.add_element(1, 2, 3, 4);
  link_mesh(m);
  return m;
}

TestMesh two_tetrahedra() {
  TestMesh m = unit_right_tetrahedron();
  // Vertex 5 is the mirror image of the origin in the plane x + y + z = 1 of the shared face (2,
  // 3, 4).
  const double t = 2.0 / 3.0;
  m.add_vertex(t, t, t);
  m.add_positive(2, 3, 4, 5);
  link_mesh(m);
  return m;
}

TestMesh two_tetrahedra_split_face() {
  TestMesh m = two_tetrahedra();
  // Rows and links are cleared together because add_element appends to both in step; the five
  // vertices stay, and the face's centroid becomes vertex 6.
  m.elem.clear();
  m.neig.clear();
  double c[3] = {0, 0, 0};
  for (kint v : {2, 3, 4})
    for (int x = 0; x < 3; ++x) c[x] += m.coor[3 * (v - 1) + x] / 3;
  const kint p = m.add_vertex(c[0], c[1], c[2]);
  for (kint apex : {1, 5})
    for (const auto &e : {std::array<kint, 2>{2, 3}, std::array<kint, 2>{3, 4}, std::array<kint, 2>{4, 2}})
      m.add_positive(apex, e[0], e[1], p);
  link_mesh(m);
  return m;
}

TestMesh bipyramid(int n, double h) {
  TestMesh m;
  m.add_vertex(0, 0, -h);
  m.add_vertex(0, 0, h);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    m.add_vertex(std::cos(a), std::sin(a), 0);
  }
  // The elements surround the axis (1, 2), the remainder closing the ring: for n = 5 the last is
  // (7, 1, 2, 3). They are added without an orientation test, relying on the counterclockwise ring
  // and on h > 0.
  for (int i = 0; i < n; ++i) m.add_element(3 + i, 1, 2, 3 + (i + 1) % n);
  link_mesh(m);
  return m;
}

TestMesh box_five() {
  TestMesh m;
  for (double z : {0.0, 1.0}) {
    m.add_vertex(0, 0, z);
    m.add_vertex(1, 0, z);
    m.add_vertex(1, 1, z);
    m.add_vertex(0, 1, z);
  }
  // Each row is four vertices, then the neighbours opposite them, 0 being an outer face. Element 3
  // is the inner one: opposite its vertex 1 lies face (6, 3, 8), shared with element 5.
  const kint rows[5][8] = {
      {1, 2, 3, 6, 0, 3, 0, 0}, {1, 3, 4, 8, 0, 0, 3, 0}, {1, 6, 3, 8, 5, 2, 4, 1},
      {1, 5, 6, 8, 0, 3, 0, 0}, {3, 6, 7, 8, 0, 0, 3, 0},
  };
  for (const auto &r : rows) {
    const kint e = m.add_element(r[0], r[1], r[2], r[3]);
    std::copy(r + 4, r + 8, m.neig.begin() + 4 * (e - 1));
  }
  for (kint e = 1; e <= m.ne(); ++e)
    for (int j = 0; j < 4; ++j) m.velem[static_cast<std::size_t>(m.row(e)[j] - 1)] = e;
  return m;
}

TestMesh twisted_prism(double degrees) {
  TestMesh m;
  const double turn = degrees * std::numbers::pi / 180;
  for (int level = 0; level < 2; ++level)
    for (int i = 0; i < 3; ++i) {
      const double a = 2 * std::numbers::pi * i / 3 + level * turn;
      m.add_vertex(std::cos(a), std::sin(a), level);
    }
  // Bottom 1, 2, 3 and top 4, 5, 6.
  m.add_positive(1, 2, 3, 4);
  // The three elements form a chain: the first two share face (2, 3, 4), the last two (3, 4, 5).
  m.add_positive(2, 3, 4, 5);
  m.add_positive(3, 4, 5, 6);
  link_mesh(m);
  return m;
}

// Copies a library grid into a TestMesh, orienting each element on the way. If the grid can't be
// made or counted, the mesh comes back empty, so callers that need elements should check for them.
TestMesh box_grid(const double a[3], const double b[3], int nx, int ny, int nz) {
  TestMesh m;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *grid = quorvane_mesh_new_tetra_grid(context, a, b, nx, ny, nz);
  int nv = 0, nt = 0;
  if (grid && quorvane_mesh_get_vertex_count(grid, &nv) == QUORVANE_STATUS_OK &&
      quorvane_mesh_get_tetrahedron_count(grid, &nt) == QUORVANE_STATUS_OK) {
    m.coor.reserve(3 * static_cast<std::size_t>(nv));
    m.elem.reserve(4 * static_cast<std::size_t>(nt));
    for (int v = 1; v <= nv; ++v) {
      double xyz[3];
      quorvane_mesh_get_vertex_coordinates(grid, v, xyz);
      m.add_vertex(xyz[0], xyz[1], xyz[2]);
    }
    for (int t = 1; t <= nt; ++t) {
      int c[4];
      quorvane_mesh_get_tetrahedron_vertices(grid, t, c);
      m.add_positive(c[0], c[1], c[2], c[3]);
    }
    link_mesh(m);
  }
  if (grid) quorvane_mesh_delete(grid);
  quorvane_context_delete(context);
  return m;
}

TestMesh jittered_grid(int n, double side, double amount, unsigned seed) {
  const double a[3] = {0, 0, 0}, b[3] = {side, side, side};
  TestMesh m = box_grid(a, b, n, n, n);
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> shift(-amount, amount);
  // n counts points along a side, so it must be at least 2: n = 5 and side = 4 give a step of 1.
  // The shift is a fraction of that step.
  const double h = side / (n - 1), tiny = 1e-9 * side;
  for (kint v = 1; v <= m.np(); ++v) {
    double *p = m.coor.data() + 3 * (v - 1);
    bool inner = true;
    for (int c = 0; c < 3; ++c) inner = inner && p[c] > tiny && p[c] < side - tiny;
    // Only inner vertices move, which keeps the box's shape. The links stay valid, but orientation
    // is not tested again, so amount has to be small enough not to invert an element.
    if (inner)
      for (int c = 0; c < 3; ++c) p[c] += shift(random) * h;
  }
  return m;
}

// Built on the first call and shared by later ones; a test that changes the mesh must work on a
// copy.
const TestMesh &million_element_grid() {
  static const TestMesh mesh = [] {
    const double a[3] = {0, 0, 0}, b[3] = {65535, 65535, 65535};
    return box_grid(a, b, 56, 56, 56);
  }();
  return mesh;
}

// Neighbours lose their link to e, which turns the shared faces into outer ones, and the zero in
// the first slot marks the row dead. The numbers of other elements don't shift; e's own links and
// VELEM stay as they were.
void delete_element(TestMesh &mesh, kint e) {
  for (int j = 0; j < 4; ++j) {
    const kint n = mesh.neig[static_cast<std::size_t>(4 * (e - 1) + j)];
    if (n == 0) continue;
    for (int i = 0; i < 4; ++i)
      if (mesh.neig[static_cast<std::size_t>(4 * (n - 1) + i)] == e)
        mesh.neig[static_cast<std::size_t>(4 * (n - 1) + i)] = 0;
  }
  mesh.elem[static_cast<std::size_t>(4 * (e - 1))] = 0;
}

TestSurface cube_surface() {
  TestSurface s;
  for (double z : {0.0, 1.0})
    for (auto [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}})
      s.coor.insert(s.coor.end(), {x, y, z});
  // The vertex order of each triangle makes its normal point out of the cube: (1, 3, 2) on z = 0
  // points along -z.
  s.tria = {1, 3, 2, 1, 4, 3,   // z = 0
            5, 6, 7, 5, 7, 8,   // z = 1
            1, 2, 6, 1, 6, 5,   // y = 0
            3, 4, 8, 3, 8, 7,   // y = 1
            2, 3, 7, 2, 7, 6,   // x = 1
            1, 5, 8, 1, 8, 4};  // x = 0
  return s;
}

// A shell of n elements around the axis (1, 2), with one more element on each of its 2n outer
// faces. A ring of 5 points gives 17 vertices and 15 elements. The ring must run counterclockwise
// around the axis, as the shell elements are added without an orientation test.
TestMesh wrapped_shell(const std::vector<std::array<double, 2>> &ring, double h) {
  TestMesh m;
  m.add_vertex(0, 0, -h);
  m.add_vertex(0, 0, h);
  const int n = static_cast<int>(ring.size());
  for (const auto &p : ring) m.add_vertex(p[0], p[1], 0);
  for (int i = 0; i < n; ++i) m.add_element(3 + i, 1, 2, 3 + (i + 1) % n);
  for (int i = 0; i < n; ++i) {
    const kint u = 3 + i, v = 3 + (i + 1) % n;
    for (kint end : {1, 2}) {
      // Fetched anew for each face, because add_vertex can move the coordinate array.
      const double *pu = m.coor.data() + 3 * (u - 1), *pv = m.coor.data() + 3 * (v - 1),
                   *pe = m.coor.data() + 3 * (end - 1);
      // Outward: away from the axis and along the end's side.
      const double cx = (pu[0] + pv[0] + pe[0]) / 3, cy = (pu[1] + pv[1] + pe[1]) / 3,
                   cz = (pu[2] + pv[2] + pe[2]) / 3;
      const kint apex = m.add_vertex(1.4 * cx, 1.4 * cy, cz + (end == 1 ? -0.3 : 0.3));
      m.add_positive(u, end, v, apex);
    }
  }
  link_mesh(m);
  return m;
}

TestMesh wrapped_bipyramid(int n, double h) {
  std::vector<std::array<double, 2>> ring(n);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    ring[i] = {std::cos(a), std::sin(a)};
  }
  return wrapped_shell(ring, h);
}

// Fills id[v] with the new number of vertex v, leaving id[0] unused, and returns how many vertices
// lie on the boundary. The links must be up to date, since a neighbour of 0 is what marks a
// boundary face.
kint boundary_first_numbering(const TestMesh &mesh, std::vector<kint> &id) {
  const kint n = mesh.np(), m = mesh.ne();
  std::vector<char> outer(static_cast<std::size_t>(n) + 1, 0);
  for (kint e = 1; e <= m; ++e)
    for (int j = 0; j < 4; ++j)
      if (mesh.neig[4 * (e - 1) + j] == 0)
        for (int s = 0; s < 4; ++s)
          if (s != j) outer[mesh.elem[4 * (e - 1) + s]] = 1;
  id.assign(static_cast<std::size_t>(n) + 1, 0);
  kint next = 0;
  // Boundary vertices are numbered in the first pass, the rest in the second, each in their old
  // order. With 2 and 4 on the boundary out of four, id[2] = 1, id[4] = 2, id[1] = 3 and id[3] =
  // 4.
  for (int pass = 1; pass >= 0; --pass)
    for (kint v = 1; v <= n; ++v)
      if (outer[v] == pass) id[v] = ++next;
  return static_cast<kint>(std::count(outer.begin() + 1, outer.end(), 1));
}

}  // namespace tetra_kit
