// Evaluation of CAD curves on the surface mesher's hot paths: a long
// polyline edge, a finite-difference edge, and the adaptive sampling of a
// wire's support vertices.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "quorvane.h"

namespace {

// Each benchmark builds its own Model, gives the library an analytic curve or points sampled from
// one, and times only the calls inside its state loop. The callbacks fill in positions and return
// 0 without touching their derivative arguments. In the two edge benchmarks the parameter moves on
// after each call and wraps at the end of the range, so successive calls land on different parts
// of the curve.
int circle_uv(double t, double uv[2], double *, double *, void *) {
  uv[0] = std::cos(t);
  uv[1] = std::sin(t);
  return 0;
}

int helix_wire(double t, double xyz[3], double *, double *, void *) {
  xyz[0] = std::cos(t);
  xyz[1] = std::sin(t);
  xyz[2] = 0.1 * t;
  return 0;
}

int flat_surface(const double uv[2], double xyz[3], double *, double *, double *, double *, double *, void *) {
  xyz[0] = uv[0];
  xyz[1] = uv[1];
  xyz[2] = 0;
  return 0;
}

// Builds the chain from context to cad to face that the edges and wires hang on. The destructor
// deletes only the context, so handles made from it must not be used once the Model is gone.
struct Model {
  Model() {
    context = quorvane_context_new();
    cad = quorvane_cad_new(context);
    face = quorvane_cad_face_new(cad, 1, flat_surface, nullptr);
  }
  ~Model() { quorvane_context_delete(context); }
  quorvane_context_t *context;
  quorvane_cad_t *cad;
  quorvane_cad_face_t *face;
};

void BM_PolylineEdge(benchmark::State &state) {
  Model m;
  const int n = static_cast<int>(state.range(0));
  std::vector<double> uv(2 * n);
  // Dividing by n - 1 puts the last point at 6.28, so n must be at least 2. With n = 16 the points
  // lie 6.28 / 15 apart. As 6.28 is just under a full turn, the last point stops short of the
  // first.
  for (int i = 0; i < n; ++i) circle_uv(6.28 * i / (n - 1), &uv[2 * i], nullptr, nullptr, nullptr);
  quorvane_cad_edge_t *e = quorvane_cad_edge_new_newton1(m.face, 1, n, uv.data(), nullptr);
  double tmin = 0, tmax = 0, p[2], d1[2], d2[2];
  quorvane_cad_edge_get_range(e, &tmin, &tmax);
  double t = tmin;
  // The range is read back from the edge, not assumed, and one sweep takes about 997 calls
  // whatever the number of points.
  const double step = (tmax - tmin) / 997;
  for (auto _ : state) {
    quorvane_cad_edge_curve(e, t, p, d1, d2);
    benchmark::DoNotOptimize(d2[0]);
    t = t + step > tmax ? tmin : t + step;
  }
}
BENCHMARK(BM_PolylineEdge)->Arg(16)->Arg(100000);

void BM_FiniteDifferenceEdge(benchmark::State &state) {
  Model m;
  quorvane_cad_edge_t *e = quorvane_cad_edge_new0(m.face, 1, 0, 6.28, circle_uv, nullptr);
  double t = 0, p[2], d1[2], d2[2];
  for (auto _ : state) {
    quorvane_cad_edge_curve(e, t, p, d1, d2);
    benchmark::DoNotOptimize(d2[0]);
    // The largest value reached is below 6.2 + 0.0123 = 6.2123, so t stays inside the edge's range
    // of 0 to 6.28.
    t = t > 6.2 ? 0 : t + 0.0123;
  }
}
BENCHMARK(BM_FiniteDifferenceEdge);

void BM_WireSupportVertices(benchmark::State &state) {
  Model m;
  const double turns = static_cast<double>(state.range(0));
  // The argument 100 gives a parameter range of 0 to 628, in which the wire climbs to z = 62.8.
  quorvane_cad_wire_t *w = quorvane_cad_wire_new(m.cad, 1, 0, 6.28 * turns, helix_wire, nullptr);
  for (auto _ : state) {
    // A fresh copy each time: the set is sampled on the first request only.
    quorvane_cad_wire_t *copy = quorvane_cad_wire_new_copy(w);
    int count = 0;
    quorvane_cad_wire_get_support_vertices(copy, &count, nullptr, nullptr);
    benchmark::DoNotOptimize(count);
    quorvane_cad_wire_delete(copy);
  }
}
BENCHMARK(BM_WireSupportVertices)->Arg(1)->Arg(100);

}  // namespace
