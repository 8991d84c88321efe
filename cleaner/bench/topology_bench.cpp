// The nearest-triangle walk and point projection on a sphere of about 10^6
// triangles, and the free-edge collection on a sheet of 10^6 triangles
// with 10^4 holes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "mesh/maillage.h"

namespace {

struct edge_key_hash {
  std::size_t operator()(const std::pair<Stl_Point *, Stl_Point *> &k) const {
    return std::hash<std::uintptr_t>()(reinterpret_cast<std::uintptr_t>(k.first) * 31 +
                                       reinterpret_cast<std::uintptr_t>(k.second));
  }
};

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
      t->neighbour[k] = f == edges.end() ? 0 : f->second;
    }
}

// A cube of n x n cells per face projected on the unit sphere: 12 n^2 triangles.
void sphere(Stl_Maillage &mesh, int n) {
  std::unordered_map<long, int> ids;
  int next = 0;
  const auto id = [&](int x, int y, int z) {
    const long key = (static_cast<long>(x) * (n + 1) + y) * (n + 1) + z;
    auto [at, fresh] = ids.try_emplace(key, next + 1);
    if (fresh) {
      ++next;
      double p[3] = {2.0 * x / n - 1, 2.0 * y / n - 1, 2.0 * z / n - 1};
      const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      for (double &c : p) c /= r;
      mesh.addNumberedPoint(next, p);
    }
    return at->second;
  };
  // Each face: a fixed axis and value, and the two axes u, v with u x v outward.
  struct face {
    int fixed, value, u, v;
  };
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
        const int t1[3] = {p00, p10, p11}, t2[3] = {p00, p11, p01};
        mesh.addNumberedTriangleInDomain(t1);
        mesh.addNumberedTriangleInDomain(t2);
      }
  link_opposite(mesh);
  mesh.refreshAllNormals();
}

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
  const auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int t1[3] = {id(i, j), id(i + 1, j), id(i + 1, j + 1)}, t2[3] = {id(i, j), id(i + 1, j + 1), id(i, j + 1)};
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

}  // namespace
