// The quadratic conversion alone (trp1p2_dist) on box meshes of 10^4 to
// 10^6 elements whose boundary edge nodes are given, and the quadratic stage
// of the tetra session (its tables and trp1p2_dist with its correction
// cascade) on meshed spheres and tori whose edge nodes lie on the exact
// surface: elements per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/message.h"
#include "quorvane/tetra.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/p2/p2_elements.h"
#include "tetra/tests/kit/kernel_record.h"
#include "tetra/tests/kit/six_node_surface.h"
#include "tetra/tests/kit/test_meshes.h"

namespace {

using qv::tetra::kint;

struct Box {
  tetra_kit::TestMesh mesh;
  std::vector<kint> faces, face_nodes;
  std::vector<double> coor;
  kint nv = 0;  // vertices and surface nodes: all fixed
};

// The grid's boundary faces, outward, with a node on each of their edges
// numbered after the vertices.
Box make_box(int n) {
  Box b;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  b.mesh = tetra_kit::box_grid(lo, hi, n, n, n);
  b.coor = b.mesh.coor;
  std::map<std::pair<kint, kint>, kint> node_of;
  auto node = [&](kint a, kint c) {
    const auto key = std::make_pair(std::min(a, c), std::max(a, c));
    auto it = node_of.find(key);
    if (it != node_of.end()) return it->second;
    for (int i = 0; i < 3; ++i) b.coor.push_back((b.coor[3 * (a - 1) + i] + b.coor[3 * (c - 1) + i]) * 0.5);
    return node_of[key] = static_cast<kint>(b.coor.size() / 3);
  };
  // Face opposite slot j, turned outward: (2,3,4), (1,4,3), (1,2,4), (1,3,2).
  static constexpr int kFace[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
  for (kint e = 1; e <= b.mesh.ne(); ++e)
    for (int j = 0; j < 4; ++j) {
      if (b.mesh.neig[4 * (e - 1) + j] != 0) continue;
      const kint *v = b.mesh.row(e);
      const kint p = v[kFace[j][0]], q = v[kFace[j][1]], r = v[kFace[j][2]];
      b.faces.insert(b.faces.end(), {p, q, r});
      b.face_nodes.insert(b.face_nodes.end(), {node(p, q), node(q, r), node(r, p)});
    }
  b.nv = static_cast<kint>(b.coor.size() / 3);
  return b;
}

void BM_Trp1p2Dist(benchmark::State &state) {
  tetra_kit::quiet_record_one();
  const Box box = make_box(static_cast<int>(state.range(0)));
  const kint nt = box.mesh.ne(), nv = box.nv;
  const kint nt_max = nt + (nt > 1999 ? nt / 20 : 100);
  const kint nv_max = std::max<kint>({1000, nv + 2 * nt, nv + (nv > 1999 ? nv / 20 : 100)});
  const kint e = std::max<kint>({1000, 2 * nt, nv + 2 * nt, nv_max, 2 * nt_max});
  const kint f = std::max(2 * nt_max, 3 * nv_max) + 1;
  kint nf = static_cast<kint>(box.faces.size() / 3), ne_max = 3 * nf + 10;
  std::vector<kint> elem, neig, nodes(6 * nt_max), fhash(3 * nf + 3), fhead(3 * nv + 3), ehash(2 * ne_max),
      ehead(2 * nv + 2), velem(nv_max), nelem(nv_max), list(e + 2), first(nv_max), next(nv_max),
      head(2 * nv_max + 1), values(f + 1), records(1);
  std::vector<double> coor, saved;
  for (auto _ : state) {
    state.PauseTiming();
    elem = box.mesh.elem;
    elem.resize(4 * nt_max);
    neig = box.mesh.neig;
    neig.resize(4 * nt_max);
    coor = box.coor;
    coor.resize(3 * nv_max);
    saved.assign(coor.begin(), coor.end());
    state.ResumeTiming();
    kint ne = nt, ntm = nt_max, v = nv, v_entry = 0, vmax = nv_max, vfix = nv, zero = 0, option = 1, neg = 0,
         status = 0, count = 0, lsize = e + 2, tcap = nv_max, fsize = f;
    qv::tetra::trp1p2_dist(1, elem.data(), neig.data(), ne, ntm, coor.data(), saved.data(), v, v_entry, vmax, vfix,
                           records.data(), zero, nodes.data(), const_cast<kint *>(box.faces.data()),
                           const_cast<kint *>(box.face_nodes.data()), nf, fhash.data(), fhead.data(), ne_max,
                           ehash.data(), ehead.data(), option, neg, status, velem.data(), nelem.data(), count,
                           list.data(), lsize, first.data(), next.data(), tcap, head.data(), values.data(), fsize);
    if (status != 1 || neg != 0) state.SkipWithError("conversion failed");
  }
  state.counters["elements"] = static_cast<double>(nt);
  state.SetItemsProcessed(state.iterations() * nt);
}
BENCHMARK(BM_Trp1p2Dist)->Arg(13)->Arg(28)->Arg(60)->Unit(benchmark::kMillisecond);

// Keeps the first error or warning, to name a failure.
int first_fault(quorvane_message_t *message, void *user) {
  auto *fault = static_cast<std::string *>(user);
  int code = 0;
  const char *text = nullptr;
  if (fault->empty() && quorvane_message_get_code(message, &code) == 0 && code < 0 &&
      quorvane_message_get_description(message, &text) == 0 && text)
    *fault = text;
  return 0;
}

// The quadratic stage alone on a surface given as six-node triangles
// (its edge nodes placed by project), meshed untimed by the recovery road
// and its volume vertices, or, when optimised, by the default road (its
// optimisation ends with the boundary-sliver pass of quadratic runs).
void time_quadratic_stage(benchmark::State &state, const qv_surfaces::Surface &surface,
                          const tetra_kit::Projection &project, bool optimised) {
  int elements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *context = quorvane_context_new();
    std::string fault;
    quorvane_context_set_message_callback(context, first_fault, &fault);
    std::vector<tetra_kit::Point> points;
    quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
    if (!t) {
      // The kernel benchmarks of this process hold the record store.
      quorvane_context_delete(context);
      state.SkipWithError("no tetra session: run the session benchmarks apart from the kernel ones");
      break;
    }
    quorvane_tetra_set_surface_mesh(t, tetra_kit::six_node_surface(context, surface, project, points));
    quorvane_tetra_set_param(t, "verbose", "0");
    quorvane_tetra_set_param(t, "element_order", "quadratic");
    // The boundary stages may end with warnings (1), as in a full run.
    const auto made = [](int g) { return g == 0 || g == 1; };
    const bool linear =
        optimised ? made(quorvane_tetra_mesh_boundary(t)) && quorvane_tetra_insert_volume_vertices(t) == 0 &&
                        quorvane_tetra_optimise_volume_regular(t) == 0
                  : quorvane_tetra_mesh_boundary_recovery(t) == 0 && quorvane_tetra_insert_volume_vertices(t) == 0;
    state.ResumeTiming();
    const int status = linear ? quorvane_tetra_mesh_meshp2(t) : -1;
    state.PauseTiming();
    quorvane_mesh_t *out = nullptr;
    elements = 0;
    // 1: made with warnings (the linear stages may give some).
    if ((status == 0 || status == 1) && quorvane_tetra_get_mesh(t, &out) == 0 && out)
      quorvane_mesh_get_tetrahedron_count(out, &elements);
    quorvane_tetra_session_delete(t);
    quorvane_context_delete(context);
    state.ResumeTiming();
    if (elements == 0) {
      state.SkipWithError(("the quadratic stage failed: status " + std::to_string(status) + " " + fault).c_str());
      break;
    }
  }
  state.counters["elements"] = elements;
  state.counters["elements/s"] =
      benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsIterationInvariantRate);
}

// Icospheres refined 4 to 6 times, their edge nodes on the sphere: the
// straight conversion is valid, so no correction runs.
void BM_QuadraticStageSphere(benchmark::State &state) {
  time_quadratic_stage(state, qv_surfaces::icosphere(static_cast<int>(state.range(0))), tetra_kit::on_unit_sphere,
                       false);
}
BENCHMARK(BM_QuadraticStageSphere)->DenseRange(4, 6)->Unit(benchmark::kMillisecond)->Iterations(1);

// Tori of radii 1 and 0.35, their edge nodes on the torus, by the default
// road: the coarse ones (6 x 24, 8 x 32 segments) fold 95 of 766 and 78 of
// 1,333 elements when converted straight, which the correction cascade
// repairs (6 x 24 only in its last escalations, where the grid search frees
// a corner folded alone); 96 x 32 needs none. (Unoptimised, 6 x 24 folds 341 of 1,619 elements and the
// cascade takes minutes.)
tetra_kit::Point on_torus(tetra_kit::Point p) {
  const double rho = std::hypot(p[0], p[1]);
  const double c[3] = {p[0] / rho, p[1] / rho, 0};
  const double d[3] = {p[0] - c[0], p[1] - c[1], p[2]}, n = std::hypot(d[0], d[1], d[2]);
  return {c[0] + 0.35 * d[0] / n, c[1] + 0.35 * d[1] / n, 0.35 * d[2] / n};
}

void BM_QuadraticStageTorus(benchmark::State &state) {
  qv_surfaces::Surface torus;
  const std::string name = "torus-" + std::to_string(state.range(0)) + "x" + std::to_string(state.range(1));
  if (!qv_surfaces::generate_surface(name, torus)) {
    state.SkipWithError("no such torus");
    return;
  }
  time_quadratic_stage(state, torus, on_torus, true);
}
BENCHMARK(BM_QuadraticStageTorus)->Args({6, 24})->Args({8, 32})->Args({96, 32})->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
