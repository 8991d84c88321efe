/*
 * Makes test meshes from plain lists of points and triangles and reads them back for the tests.
 * The shape makers fill such lists and pass them to build; grid then calls link_opposite, while
 * icosphere leaves the links to the caller. cube_through_square stands apart: it returns a plain
 * surface with indexes from 0 and touches no mesh. The recorder keeps its lines in one list shared
 * by the whole program, so one recorder should be alive at a time.
 */
#include "cleaner/tests/kit/fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace cln_test {

namespace {
// Held outside the recorder because keep_line is a plain function that gets no pointer to it. A
// second recorder would empty the list under the first.
std::vector<std::string> g_lines;
void keep_line(const char *text, Stl_Report *) { g_lines.emplace_back(text); }
}  // namespace

// Points go in first, since the triangles name them by number: points[0] becomes number 1.
void build(Stl_Maillage &mesh, const std::vector<point3> &points, const std::vector<tri3> &triangles) {
  for (std::size_t i = 0; i < points.size(); ++i) mesh.addNumberedPoint(static_cast<int>(i + 1), points[i].data());
  for (const tri3 &t : triangles) mesh.addNumberedTriangleInDomain(t.data());
}

// The pointers are collected before the caller uses them, so a loop over the result can change
// triangles without disturbing the pool iterator.
std::vector<Stl_Triangle *> real_triangles(Stl_Maillage &mesh) {
  std::vector<Stl_Triangle *> out;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->real()) out.push_back(t);
  return out;
}

// The test on vertex 1 keeps out released triangles, whose vertex 1 is null too.
std::vector<Stl_Triangle *> ghosts(Stl_Maillage &mesh) {
  std::vector<Stl_Triangle *> out;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->vertex[1] && !t->vertex[0]) out.push_back(t);
  return out;
}

// Edge k faces vertex k and runs from the next vertex to the previous one. All edges are stored
// before any lookup, because a neighbour may come later in the pool. With triangles {1,2,3} and
// {3,2,4}, edge 0 of the first runs 2 to 3 and finds 3 to 2, edge 2 of the second. When two
// triangles run the same way along a side, the later one replaces the earlier in the map.
void link_opposite(Stl_Maillage &mesh) {
  std::map<std::pair<Stl_Point *, Stl_Point *>, std::uintptr_t> edges;
  const std::vector<Stl_Triangle *> tris = real_triangles(mesh);
  for (Stl_Triangle *t : tris)
    for (int k = 0; k < 3; ++k) edges[{t->vertex[kNext[k]], t->vertex[kPrev[k]]}] = cln_make_link(t, k);
  for (Stl_Triangle *t : tris)
    for (int k = 0; k < 3; ++k) {
      auto it = edges.find({t->vertex[kPrev[k]], t->vertex[kNext[k]]});
      // Every slot is rewritten, so earlier links, including those to ghosts, are lost and a
      // border side becomes 0.
      t->neighbour[k] = it == edges.end() ? 0 : it->second;
    }
}

Stl_Point *point(Stl_Maillage &mesh, int number) {
  return static_cast<Stl_Point *>(qv::value_table_find(mesh.pointsByNumber, static_cast<std::uint64_t>(number)));
}

// The limit ends the walk on a list that loops; a result of 100000 means that it was reached.
int ball_size(const Stl_Point *p) {
  int n = 0;
  for (const Stl_BallNode *b = p->ball; b && n < 100000; b = b->next) ++n;
  return n;
}

int real_in_ball(const Stl_Point *p) {
  int n = 0;
  for (const Stl_BallNode *b = p->ball; b && n < 100000; b = b->next) n += b->triangle->real() ? 1 : 0;
  return n;
}

// Direction counts: for {1,2,3}, 2 to 3 gives 0 and 3 to 2 gives -1.
int edge_from(const Stl_Triangle *t, const Stl_Point *a, const Stl_Point *b) {
  for (int k = 0; k < 3; ++k)
    if (t->vertex[kNext[k]] == a && t->vertex[kPrev[k]] == b) return k;
  return -1;
}

void append_sheet(std::vector<point3> &points, std::vector<tri3> &tris, int n, point3 origin, double step,
                  double tilt) {
  const int base = static_cast<int>(points.size());
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) points.push_back({origin[0] + i * step, origin[1] + j * step, origin[2] + tilt * i * step});
  // Rows hold n + 1 points and numbers start at 1. With n = 2 and base 0, id(1, 1) is 0 + 1 x 3 +
  // 1 + 1 = 5.
  const auto id = [n, base](int i, int j) { return base + j * (n + 1) + i + 1; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      tris.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      tris.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
}

void grid(Stl_Maillage &mesh, int n, double size) {
  std::vector<point3> points;
  std::vector<tri3> tris;
  append_sheet(points, tris, n, {0, 0, 0}, size);
  build(mesh, points, tris);
  link_opposite(mesh);
}

void icosphere(Stl_Maillage &mesh, int levels, bool soup, point3 centre) {
  const double g = (1 + std::sqrt(5.0)) / 2;
  std::vector<point3> pts = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
                             {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
  std::vector<tri3> tris = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                            {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                            {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  const auto unit = [](point3 p) {
    const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return point3{p[0] / r, p[1] / r, p[2] / r};
  };
  for (point3 &p : pts) p = unit(p);
  for (int l = 0; l < levels; ++l) {
    // Remembers the midpoint of each edge for one level. The key is the ordered pair, so both
    // triangles on an edge get the same point and the surface stays closed.
    std::map<std::pair<int, int>, int> mid;
    const auto middle = [&](int a, int b) {
      const auto key = std::minmax(a, b);
      auto [it, fresh] = mid.try_emplace({key.first, key.second}, static_cast<int>(pts.size()));
      if (fresh) pts.push_back(unit({(pts[a][0] + pts[b][0]) / 2, (pts[a][1] + pts[b][1]) / 2, (pts[a][2] + pts[b][2]) / 2}));
      return it->second;
    };
    std::vector<tri3> next;
    for (const tri3 &t : tris) {
      const int ab = middle(t[0], t[1]), bc = middle(t[1], t[2]), ca = middle(t[2], t[0]);
      // The three corner triangles and the middle one keep the winding of t, so the outward
      // orientation survives. Each level multiplies the count by 4: 20, 80, 320.
      next.push_back({t[0], ab, ca}), next.push_back({t[1], bc, ab}), next.push_back({t[2], ca, bc});
      next.push_back({ab, bc, ca});
    }
    tris.swap(next);
  }
  // The shift waits until the last level, because unit projects onto a sphere around the origin.
  for (point3 &p : pts)
    for (int k = 0; k < 3; ++k) p[k] += centre[k];
  std::vector<point3> outPts;
  std::vector<tri3> outTris;
  if (soup) {
    // Copies the corners for each triangle, so 80 triangles give 240 points and no two triangles
    // share one.
    for (const tri3 &t : tris) {
      const int base = static_cast<int>(outPts.size());
      for (int k = 0; k < 3; ++k) outPts.push_back(pts[t[k]]);
      outTris.push_back({base + 1, base + 2, base + 3});
    }
  } else {
    outPts = pts;
    for (const tri3 &t : tris) outTris.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  }
  build(mesh, outPts, outTris);
}

recorder::recorder(Stl_Maillage &m) : mesh(m) {
  g_lines.clear();
  Stl_Report::install(&mesh, nullptr, keep_line, nullptr, nullptr, nullptr);
  mesh.setLevels(9, 3);
}

recorder::~recorder() { g_lines.clear(); }

bool recorder::said(const std::string &part) const {
  for (const std::string &l : g_lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Compares the whole name, unlike said, which looks for a part of a line. A name that is not in
// the list gives 0, so a misspelt one looks like a warning that was not sent.
int recorder::count(const std::string &name) const {
  for (const cln_warning_type *t = mesh.report ? mesh.report->warningTypes : nullptr; t; t = t->next)
    if (name == t->name) return t->count;
  return 0;
}

qv_surfaces::Surface cube_through_square() {
  qv_surfaces::Surface s;
  const double a = 0.3, b = 0.2;
  for (int i = 0; i < 8; ++i) {
    // The bits of i choose the signs of x, y and z: corner 5 is (0.5, -0.5, 0.5). It is then
    // turned by 0.3 about x and by 0.2 about y, and raised by 0.013.
    const double x0 = (i & 1) ? 0.5 : -0.5, y0 = (i & 2) ? 0.5 : -0.5, z0 = (i & 4) ? 0.5 : -0.5;
    const double y = y0 * std::cos(a) - z0 * std::sin(a), z1 = y0 * std::sin(a) + z0 * std::cos(a);
    s.xyz.push_back({x0 * std::cos(b) + z1 * std::sin(b), y, -x0 * std::sin(b) + z1 * std::cos(b) + 0.013});
  }
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto &q : faces) {
    s.triangles.push_back({q[0], q[1], q[2]});
    s.triangles.push_back({q[0], q[2], q[3]});
  }
  // These become indexes 8 to 11. The square reaches 2 from its centre and the cube's corners less
  // than 0.9, so the cut stays inside the square.
  s.xyz.insert(s.xyz.end(), {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}});
  s.triangles.push_back({8, 9, 10});
  s.triangles.push_back({8, 10, 11});
  return s;
}

}  // namespace cln_test
