// CAD from a mesh on a ridge-free torus of about 10^5 triangles: the
// conversion up to its classes, dominated by the flat-class growth (every
// face unfolded into a flat class), counting faces placed per second; and
// the evaluation of one prepared flat face on 1 and 8 threads.

#include <benchmark/benchmark.h>

#include <cmath>

#include "plexura/dravik/kernel/mesh2cad/drv_m2c_surface.h"
#include "plexura/dravik/kernel/mesh2cad/drv_mesh2cad.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "quorvane/mesh.h"

namespace {

int silent(quorvane_message_t *, void *) { return 0; }

quorvane_mesh_t *torus(quorvane_context_t *context, int n, int m) {
  const double pi = 3.14159265358979323846, r = 0.4;
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(mesh, n * m);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      const double a = 2 * pi * i / n, c = 2 * pi * j / m;
      const double p[3] = {(1 + r * std::cos(c)) * std::cos(a), (1 + r * std::cos(c)) * std::sin(a), r * std::sin(c)};
      quorvane_mesh_set_vertex_coordinates(mesh, i * m + j + 1, p);
    }
  quorvane_mesh_set_triangle_count(mesh, 2 * n * m);
  const auto id = [&](int i, int j) { return (i % n) * m + (j % m) + 1; };
  int t = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      const int a[3] = {id(i, j), id(i + 1, j), id(i + 1, j + 1)}, b[3] = {id(i, j), id(i + 1, j + 1), id(i, j + 1)};
      quorvane_mesh_set_triangle_vertices(mesh, ++t, a);
      quorvane_mesh_set_triangle_vertices(mesh, ++t, b);
    }
  return mesh;
}

void BM_Mesh2CadFlatGrowth(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_context_set_message_callback(context, silent, nullptr);
  const int n = static_cast<int>(state.range(0));
  quorvane_mesh_t *mesh = torus(context, 2 * n, n);
  long placed = 0;
  for (auto _ : state) {
    drv_session *session = drv_session_new(context);
    quorvane_cad_t *cad = nullptr;
    quorvane_dcad_t *dcad = nullptr;
    // The CAD output is a later step: the run ends after the classes.
    drv_m2c_build(mesh, session, &cad, &dcad);
    const drv_mesh2cad *b = session->mesh2cad;
    for (int f = 1; b && f <= b->nb_faces; ++f) placed += b->faces[f].cls && b->faces[f].cls->kind == DRV_M2C_KIND_FLAT;
    drv_session_delete(session);
  }
  state.counters["faces"] = 4.0 * n * n;
  state.counters["placed/s"] = benchmark::Counter(static_cast<double>(placed), benchmark::Counter::kIsRate);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
}
BENCHMARK(BM_Mesh2CadFlatGrowth)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond);

// A prepared flat face: the largest flat class of the ridge-free torus, its
// uv mesh cloned out of the builder as the CAD output does.
const drv_m2c_uvmesh *torus_flat_face() {
  static const drv_m2c_uvmesh *face = [] {
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    quorvane_context_set_message_callback(context, silent, nullptr);
    quorvane_mesh_t *mesh = torus(context, 320, 160);
    drv_session *session = drv_session_new(context);
    quorvane_cad_t *cad = nullptr;
    quorvane_dcad_t *dcad = nullptr;
    drv_m2c_build(mesh, session, &cad, &dcad);
    const drv_mesh2cad *b = session->mesh2cad;
    const drv_m2c_class *largest = nullptr;
    for (int f = 1; b && f <= b->nb_faces; ++f) {
      const drv_m2c_class *cls = b->faces[f].cls;
      if (cls && cls->kind == DRV_M2C_KIND_FLAT && (!largest || cls->face_set->count > largest->face_set->count))
        largest = cls;
    }
    drv_m2c_uvmesh *copy = largest ? drv_m2c_uvmesh_clone(largest->uvmesh) : nullptr;
    if (copy && drv_m2c_uvmesh_prepare(copy) != 0) {
      drv_m2c_uvmesh_free(copy);
      copy = nullptr;
    }
    drv_session_delete(session);
    quorvane_mesh_delete(mesh);
    quorvane_context_delete(context);
    return copy;
  }();
  return face;
}

void BM_Mesh2CadFlatFaceEvaluation(benchmark::State &state) {
  const drv_m2c_uvmesh *face = torus_flat_face();
  if (!face) {
    state.SkipWithError("no flat face");
    return;
  }
  long long k = 977 * state.thread_index();
  double sink = 0;
  const int nt = face->nb_uv_triangles;
  for (auto _ : state) {
    // Points inside the face, as the surface mesher asks: a scattered
    // triangle, a point within it.
    const drv_m2c_uv_triangle &t = face->uv_triangles[(k * 7919) % nt];
    const double a = static_cast<double>((k * 104729) % 89) / 89.0, b = (1.0 - a) * static_cast<double>(k % 83) / 83.0;
    const drv_m2c_uv_vertex &p0 = face->uv_vertices[t.v[0] - 1], &p1 = face->uv_vertices[t.v[1] - 1],
                            &p2 = face->uv_vertices[t.v[2] - 1];
    const double uv[2] = {p0.u + a * (p1.u - p0.u) + b * (p2.u - p0.u), p0.v + a * (p1.v - p0.v) + b * (p2.v - p0.v)};
    double x[3], xu[3], xv[3];
    drv_m2c_flat_surface(uv, x, xu, xv, nullptr, nullptr, nullptr, const_cast<drv_m2c_uvmesh *>(face));
    sink += x[0] + xu[1] + xv[2];
    ++k;
  }
  benchmark::DoNotOptimize(sink);
  state.counters["uv_triangles"] = face->nb_uv_triangles;
  state.counters["evaluations/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mesh2CadFlatFaceEvaluation)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
