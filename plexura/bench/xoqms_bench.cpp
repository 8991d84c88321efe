// The quad patch mesher's edge definition (adjacency through the edge hash,
// simplex degrees, edge numbering and keys) and its edge heap on a patch of
// about 1,000,000 triangles.

#include <benchmark/benchmark.h>

#include <random>

#include "plexura/kernel/pipeline/plexura_session.h"
#include "quorvane/context.h"
#include "quorvane/plexura.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xoqms.h"

namespace {

constexpr int kSide = 708;  // cells per side: 2 * 708^2 triangles

// A square grid patch put straight into the session's work record. w is borrowed from the session
// and not freed on its own; the vertex and simplex arrays are allocated here and released in the
// destructor.
struct Patch {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_plexura_session_t *session = nullptr;
  xow *w = nullptr;

  explicit Patch(int side = kSide) {
    quorvane_context_set_message_callback(context, nullptr, nullptr);
    session = quorvane_plexura_session_new(context);
    w = session->work;
    // Four points beyond the grid are counted in nv: side = 708 gives 502,681 grid points, nv =
    // 502,685 and nt = 1,002,528.
    const int points = (side + 1) * (side + 1), nv = points + 4, nt = 2 * side * side;
    xoqms_msh &m = w->msh;
    pxr_alloc_msh_arrays(w, nv, nt);
    // Vertices and simplices are numbered from one, so each array has one entry more than its
    // count.
    m.vx = {qv::alloc_array<xotms_vertex>(nv + 1), nv + 1};
    m.sx = {qv::alloc_array<xotms_simplex>(nt + 1), nt + 1};
    m.nv = nv, m.nt = nt, m.nsd = 1, m.metric_scale = 1, m.metric_kind = 1;
    auto id = [side](int i, int j) { return 1 + i + j * (side + 1); };
    for (int j = 0; j <= side; ++j)
      for (int i = 0; i <= side; ++i) {
        xotms_vertex &p = m.vx[id(i, j)];
        p.u = static_cast<double>(i) / side, p.v = static_cast<double>(j) / side;
        // With this metric a grid step measures sqrt(side^2) x 1 / side = 1, in agreement with h.
        p.m11 = p.m22 = side * side, p.h = 1.0 / side;
      }
    // The four extra points lie outside the unit square and no triangle refers to them.
    const double corners[4][2] = {{-1, -1}, {2, -1}, {2, 2}, {-1, 2}};
    for (int k = 0; k < 4; ++k) m.vx[points + 1 + k].u = corners[k][0], m.vx[points + 1 + k].v = corners[k][1];
    int t = 0;
    auto add = [&](int a, int b, int c) {
      xotms_simplex &s = m.sx[++t];
      s.vertices[0] = a, s.vertices[1] = b, s.vertices[2] = c, s.ref = 1;
    };
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i) {
        // The two triangles share the diagonal and turn the same way: (1, 2, 711) and (1, 711,
        // 710) for the first cell at side = 708.
        add(id(i, j), id(i + 1, j), id(i + 1, j + 1));
        add(id(i, j), id(i + 1, j + 1), id(i, j + 1));
      }
    std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "q1.0");
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "q1.0");
    w->xo2d.communication = 2;  // in memory
  }
  ~Patch() {
    quorvane_free(w->msh.vx.data);
    quorvane_free(w->msh.sx.data);
    // The views are emptied after the release, so that the session holds no dangling pointers when
    // it is deleted next.
    w->msh.vx = {};
    w->msh.sx = {};
    quorvane_plexura_session_delete(session);
    quorvane_context_delete(context);
  }
};

void BM_EdgeDefinition(benchmark::State &state) {
  Patch patch;
  xow *w = patch.w;
  for (auto _ : state) {
    Q_Initialization(w);
    // The first step to return non-zero ends the chain, so a later one does not run on what a
    // failed one left.
    if (Q_ReadData(w) || Q_SetSimplexAdjacency(w) || Q_SetSimplexDegree(w) || Q_SetEdges(w)) {
      state.SkipWithError(w->error.text);
      break;
    }
    for (int e = 1; e <= w->msh.nfx; ++e) w->msh.fx[e].quality = 1.0 / e;
    for (int e = 1; e <= w->msh.nfx; ++e) xoqms_edge_key(w, e);
    benchmark::DoNotOptimize(w->msh.nfx);
  }
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(w->msh.nt) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EdgeDefinition)->Unit(benchmark::kMillisecond);

void BM_EdgeHeap(benchmark::State &state) {
  Patch patch;
  xow *w = patch.w;
  Q_Initialization(w);
  if (Q_ReadData(w) || Q_SetSimplexAdjacency(w) || Q_SetEdges(w)) {
    state.SkipWithError(w->error.text);
    return;
  }
  std::mt19937 random(1);
  // The fixed seed gives the same keys on every run. The grid has 3 x 708^2 + 2 x 708 = 1,505,208
  // edges for 100,000 possible keys, so the heap meets many ties.
  for (int e = 1; e <= w->msh.nfx; ++e) w->msh.fx[e].key = static_cast<double>(random() % 100000);
  for (auto _ : state) {
    // Each iteration fills the heap from empty and drains it; the edges and their keys are set up
    // once, outside the time.
    w->msh.nhp = 0;
    for (int e = 1; e <= w->msh.nfx; ++e) Q_HeapInsert(w, e);
    while (w->msh.nhp > 0) benchmark::DoNotOptimize(Q_HeapPop(w));
  }
  state.counters["edges/s"] =
      benchmark::Counter(static_cast<double>(w->msh.nfx) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EdgeHeap)->Unit(benchmark::kMillisecond);

// A whole run in memory of one element name on about 100,000 triangles.
void run_mesh(benchmark::State &state, const char *element) {
  // 2 x 224^2 = 100,352 triangles.
  Patch patch(224);
  xow *w = patch.w;
  // Only element is replaced; element_mc keeps the q1.0 of the constructor.
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "%s", element);
  for (auto _ : state) {
    xoqms_mesh(w);
    if (w->error.status) {
      state.SkipWithError(w->error.text);
      break;
    }
    benchmark::DoNotOptimize(w->msh.ncx + w->msh.ncbx);
  }
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(w->msh.nt) * state.iterations(), benchmark::Counter::kIsRate);
}

// The quad-dominant run: pairing, optimisation and smoothing.
void BM_Q1Mesh(benchmark::State &state) { run_mesh(state, "q1.0"); }
BENCHMARK(BM_Q1Mesh)->Unit(benchmark::kMillisecond);

// The all-quadrilateral order-2 run: the bis mesh, its smoothing and the
// middle nodes, arrays grown on the way.
void BM_AllQuadrilateralOrderTwoMesh(benchmark::State &state) { run_mesh(state, "q2.1"); }
BENCHMARK(BM_AllQuadrilateralOrderTwoMesh)->Unit(benchmark::kMillisecond);

// Ten smoothing sweeps over the Q1 mesh of about 100,000 triangles.
void BM_GeometryOptimization(benchmark::State &state) {
  Patch patch(224);
  xow *w = patch.w;
  Q_Initialization(w);
  if (Q_ReadData(w) || Q_EdgeDefinition(w) || Q_Q1MeshGeneration(w)) {
    state.SkipWithError(w->error.text);
    return;
  }
  // Nothing resets the mesh between iterations, so each starts from the positions the one before
  // left.
  for (auto _ : state) Q_GeometryOptimization(w);
  state.counters["vertices/s"] =
      benchmark::Counter(static_cast<double>(w->msh.nv) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GeometryOptimization)->Unit(benchmark::kMillisecond);

}  // namespace
