// The nearest-triangle walk and point projection on a sphere of about 10^6
// triangles, and the free-edge collection on a sheet of 10^6 triangles
// with 10^4 holes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "cleaner/kernel/mesh/maillage.h"

namespace {

// Hashes an ordered pair of points by address. The factor 31 makes (a, b) and (b, a) hash
// differently in general, which matters because both directions of an inner edge are stored as
// separate keys.
struct edge_key_hash {
  std::size_t operator()(const std::pair<Stl_Point *, Stl_Point *> &k) const {
    return std::hash<std::uintptr_t>()(reinterpret_cast<std::uintptr_t>(k.first) * 31 +
                                       reinterpret_cast<std::uintptr_t>(k.second));
  }
};

// Links triangles in two passes: the first files every directed edge under its triangle and edge
// number, the second looks up the same edge reversed. This finds a neighbour only where both
// triangles wind the same way and share the same point objects, not just equal coordinates. If two
// triangles run along an edge in the same direction, the later one replaces the earlier in the
// map.
void link_opposite(Stl_Maillage &mesh) {
  std::unordered_map<std::pair<Stl_Point *, Stl_Point *>, std::uintptr_t, edge_key_hash> edges;
  std::vector<Stl_Triangle *> tris;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->real()) tris.push_back(t);
  edges.reserve(tris.size() * 3);
  for (Stl_Triangle *t : tris)
    for (int k = 0; k < 3; ++k) edges[{t->vertex[kNext[k]], t->vertex[kPrev[k]]}] = cln_make_link(t, k);
  for (Stl_Triangle *t : tris)
    for (int k = 0; k < 3; ++k) {
      auto f = edges.find({t->vertex[kPrev[k]], t->vertex[kNext[k]]});
      // A zero link means that no triangle runs along the edge the other way, as on the rim of a
      // sheet or a hole.
      t->neighbour[k] = f == edges.end() ? 0 : f->second;
    }
}

// A cube of n x n cells per face projected on the unit sphere: 12 n^2 triangles.
void sphere(Stl_Maillage &mesh, int n) {
  std::unordered_map<long, int> ids;
  int next = 0;
  const auto id = [&](int x, int y, int z) {
    // Grid coordinates run from 0 to n, so they are digits in base n + 1 and each grid point has
    // one key. Points on the cube's edges and corners are therefore shared between its faces,
    // without which link_opposite would leave seams open there.
    const long key = (static_cast<long>(x) * (n + 1) + y) * (n + 1) + z;
    auto [at, fresh] = ids.try_emplace(key, next + 1);
    if (fresh) {
      ++next;
      double p[3] = {2.0 * x / n - 1, 2.0 * y / n - 1, 2.0 * z / n - 1};
      const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      // The radius cannot be zero, since a point on the cube's surface has at least one coordinate
      // at -1 or 1.
      for (double &c : p) c /= r;
      mesh.addNumberedPoint(next, p);
    }
    return at->second;
  };
  // Each face: a fixed axis and value, and the two axes u, v with u x v outward.
  struct face {
    int fixed, value, u, v;
  };
  // For example {0, 0, 2, 1} is the side x = 0 with u = z and v = y, and z x y points to -x, away
  // from the cube.
  const face faces[6] = {{0, 1, 1, 2}, {0, 0, 2, 1}, {1, 1, 2, 0}, {1, 0, 0, 2}, {2, 1, 0, 1}, {2, 0, 1, 0}};
  for (const face &f : faces)
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) {
        const auto corner = [&](int da, int db) {
          int c[3];
          c[f.fixed] = f.value * n, c[f.u] = a + da, c[f.v] = b + db;
          return id(c[0], c[1], c[2]);
        };
        const int p00 = corner(0, 0), p10 = corner(1, 0), p11 = corner(1, 1), p01 = corner(0, 1);
        // Both halves share the diagonal p00 to p11 and run through it in opposite directions, as
        // link_opposite requires.
        const int t1[3] = {p00, p10, p11}, t2[3] = {p00, p11, p01};
        mesh.addNumberedTriangleInDomain(t1);
        mesh.addNumberedTriangleInDomain(t2);
      }
  link_opposite(mesh);
  mesh.refreshAllNormals();
}

// Built on the first call and shared by the walk and projection benchmarks, which call it before
// their timed loops. With n = 289 it has 12 * 289^2 = 1002252 triangles.
Stl_Maillage &sphere_mesh() {
  static Stl_Maillage *mesh = [] {
    auto *m = new Stl_Maillage;
    sphere(*m, 289);
    return m;
  }();
  return *mesh;
}

// Query points along a path over the sphere, slightly off the surface.
std::vector<double> path(int count) {
  std::vector<double> out;
  for (int i = 0; i < count; ++i) {
    // Neighbouring points are about a thousandth of a radian apart in angle, while the radius
    // swings between 0.99 and 1.01, so queries fall on both sides of the surface.
    const double s = i * 0.001, r = 1.0 + 0.01 * std::sin(i * 0.37);
    out.push_back(r * std::cos(s) * std::cos(0.3 * s));
    out.push_back(r * std::sin(s) * std::cos(0.3 * s));
    out.push_back(r * std::sin(0.3 * s));
  }
  return out;
}

void BM_WalkToNearestTriangle(benchmark::State &state) {
  Stl_Maillage &mesh = sphere_mesh();
  const std::vector<double> points = path(10000);
  Stl_Triedge at(static_cast<Stl_Triangle *>(cln_pool_item(&mesh.triangles, 1)), 0);
  double d = 1e20;
  std::size_t k = 0;
  for (auto _ : state) {
    const double *p = &points[3 * (k++ % 10000)];
    // The sphere is centred on the origin, so the position of a point also serves as its outward
    // direction.
    const double dir[3] = {p[0], p[1], p[2]};
    int code = 0;
    d = cln_walk_to_nearest_triangle(at, p, dir, nullptr, &code, 0.5);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_WalkToNearestTriangle);

void BM_ProjectPointOnTriangle(benchmark::State &state) {
  Stl_Maillage &mesh = sphere_mesh();
  const std::vector<double> points = path(10000);
  const long count = static_cast<long>(mesh.triangles.highWater);
  std::size_t k = 0;
  for (auto _ : state) {
    // The stride of 7919 spreads successive picks over the pool instead of reading neighbours in
    // order. Pool items count from 1, hence the remainder plus one: k = 1 picks item 7920. The
    // increment of k waits for the next line, so triangle and point use the same k.
    const auto *t = static_cast<Stl_Triangle *>(cln_pool_item(&mesh.triangles, 1 + static_cast<long>(k * 7919) % count));
    const double *p = &points[3 * (k++ % 10000)];
    double d = 1e20, closest[3];
    int code = 0;
    benchmark::DoNotOptimize(cln_project_point_on_triangle(t, p, &d, closest, nullptr, &code));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ProjectPointOnTriangle);

// A sheet of 708 x 708 squares (about 10^6 triangles) with one triangle left
// out every 7 squares each way: about 10^4 holes of three edges.
void BM_CollectFreeEdges(benchmark::State &state) {
  Stl_Maillage mesh;
  const int n = 708;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const double p[3] = {double(i), double(j), 0};
      mesh.addNumberedPoint(j * (n + 1) + i + 1, p);
    }
  // Must give the same numbers as the point loop above: rows of 709 points counted from 1, so
  // id(1, 0) is 2 and id(0, 1) is 710.
  const auto id = [](int i, int j) { return j * (n + 1) + i + 1; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int t1[3] = {id(i, j), id(i + 1, j), id(i + 1, j + 1)}, t2[3] = {id(i, j), id(i + 1, j + 1), id(i, j + 1)};
      // Columns and rows 3, 10, ... 703 lose their lower triangle, 101 each way or 10201 holes.
      // The other half of the square is kept, and holes are too far apart to share a point, so
      // each has its own loop of three free edges.
      if (i % 7 != 3 || j % 7 != 3) mesh.addNumberedTriangleInDomain(t1);
      mesh.addNumberedTriangleInDomain(t2);
    }
  link_opposite(mesh);
  for (auto _ : state) {
    mesh.collectFreeEdges(0);
    mesh.chainFreeEdgeRecords();
  }
  state.counters["records"] = static_cast<double>(mesh.edgeRecords.liveCount);
}
BENCHMARK(BM_CollectFreeEdges)->Unit(benchmark::kMillisecond);

// An icosphere soup (every triangle with its own three points) of 20 x 4^8
// = 1.3 x 10^6 triangles: point fusion, then the link build.
void icosphere_soup(Stl_Maillage &mesh, int levels) {
  const double g = (1 + std::sqrt(5.0)) / 2;
  std::vector<std::array<double, 3>> pts = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
                                            {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
  std::vector<std::array<int, 3>> tris = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                                          {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
                                          {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
  const auto unit = [](std::array<double, 3> p) {
    const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return std::array<double, 3>{p[0] / r, p[1] / r, p[2] / r};
  };
  for (auto &p : pts) p = unit(p);
  for (int l = 0; l < levels; ++l) {
    // Each level splits only its own edges, so the map starts empty every time.
    std::unordered_map<long, int> mid;
    const auto middle = [&](int a, int b) {
      // The smaller index comes first, so both triangles on an edge get the same midpoint. Keys
      // stay distinct while indices are below 10^8; eight levels end with 655362 points.
      const long key = static_cast<long>(std::min(a, b)) * 100000000L + std::max(a, b);
      auto [it, fresh] = mid.try_emplace(key, static_cast<int>(pts.size()));
      if (fresh) pts.push_back(unit({(pts[a][0] + pts[b][0]) / 2, (pts[a][1] + pts[b][1]) / 2, (pts[a][2] + pts[b][2]) / 2}));
      return it->second;
    };
    std::vector<std::array<int, 3>> next;
    next.reserve(tris.size() * 4);
    for (const auto &t : tris) {
      const int ab = middle(t[0], t[1]), bc = middle(t[1], t[2]), ca = middle(t[2], t[0]);
      // The three corner triangles and the middle one keep the winding of the parent.
      next.push_back({t[0], ab, ca}), next.push_back({t[1], bc, ab}), next.push_back({t[2], ca, bc});
      next.push_back({ab, bc, ca});
    }
    tris.swap(next);
  }
  int number = 0;
  for (const auto &t : tris) {
    int ids[3];
    for (int k = 0; k < 3; ++k) {
      // Every corner gets a new number even where the position repeats, so eight levels give
      // 3932160 points for 1310720 triangles, and no two triangles share a point until fusion.
      mesh.addNumberedPoint(++number, pts[t[k]].data());
      ids[k] = number;
    }
    mesh.addNumberedTriangleInDomain(ids);
  }
}

void BM_FusionAndLinkBuild(benchmark::State &state) {
  std::int64_t triangles = 0;
  int domainCount = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto *mesh = new Stl_Maillage;
    icosphere_soup(*mesh, 8);
    triangles = static_cast<std::int64_t>(mesh->triangles.liveCount);
    state.ResumeTiming();
    // Fusion has to come before linking, since the triangles have no points in common until then.
    // Copies of a corner have identical coordinates, and distinct points lie thousandths apart,
    // far beyond the 1e-6 passed here.
    mesh->ressoudePoints(true, 1e-6);
    domainCount = mesh->linkDomainsAll(1, 0);
    // Freeing the mesh stays off the clock, like building it.
    state.PauseTiming();
    delete mesh;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * triangles);
  state.counters["domains"] = domainCount;
}
BENCHMARK(BM_FusionAndLinkBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
