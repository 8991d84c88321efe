// The mesh quality phase on a jittered 20^3 grid level by level, the
// sliver phase on one flat layer of a thin slab, and the whole road on the
// bundled sphere at levels "none" and "standard" (the default), with the
// quality they reach.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <filesystem>

#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/kit/kernel_record.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "quorvane.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/optimisation/tet_sliver_removal.h"
#include "tetra/tests/kit/volume_quality.h"

namespace {

using namespace qv::tetra;

// The grid with its skin points first and its skin in the boundary hashes.
struct Phase {
  std::vector<double> coor, size, qual;
  std::vector<kint> elem, neig, velem, mark;
  tetra_kit::HashTables hashes{1};
  kint ne = 0, np = 0, npfix = 0, nemax = 0, npmax = 0;

  // ROOM: the arrays' capacity over the mesh's counts; EDGES: the skin's
  // edges in the edge hash too.
  explicit Phase(const tetra_kit::TestMesh &mesh, kint room = 2, bool edges = false) {
    const kint n = mesh.np(), m = mesh.ne();
    std::vector<kint> id;
    // id is indexed by the old vertex number, from 1, and gives the new one; the skin points take
    // the numbers 1 to npfix, which the table sizes below rely on.
    npfix = tetra_kit::boundary_first_numbering(mesh, id);
    np = n, ne = m, nemax = room * m, npmax = room * n;
    coor.assign(3 * npmax, 0);
    // Vertex v has its coordinates at 3 * (v - 1). An old vertex 5 with new number 2 is read from
    // entries 12 to 14 and written to entries 3 to 5.
    for (kint v = 1; v <= n; ++v)
      for (int c = 0; c < 3; ++c) coor[3 * (id[v] - 1) + c] = mesh.coor[3 * (v - 1) + c];
    elem.assign(4 * nemax, 0);
    neig.assign(4 * nemax, 0);
    // Only the vertices are renumbered. The elements keep their order, so the neighbour entries
    // are copied as they are; the spare rows after the first m stay zero.
    for (kint i = 0; i < 4 * m; ++i) elem[i] = id[mesh.elem[i]], neig[i] = mesh.neig[i];
    velem.assign(npmax, 0);
    // Later elements overwrite earlier ones, so a vertex ends with the highest-numbered element
    // that contains it.
    for (kint e = 1; e <= m; ++e)
      for (int j = 0; j < 4; ++j) velem[elem[4 * (e - 1) + j] - 1] = e;
    size.assign(npmax, 1.0);
    qual.assign(nemax + 1, 0);
    mark.assign(2 * nemax + 2, 0);
    // The member starts with a dummy size of 1 because npfix is known only after the numbering
    // above.
    hashes = tetra_kit::HashTables(static_cast<std::size_t>(3 * npfix + 3));
    // Row j lists the three slots other than j, so it is the face opposite vertex j.
    constexpr int kFace[4][3] = {{3, 2, 1}, {0, 2, 3}, {3, 1, 0}, {0, 1, 2}};
    for (kint e = 1; e <= m; ++e)
      for (int j = 0; j < 4; ++j) {
        // A zero neighbour marks a face on the skin; inner faces are passed over.
        if (neig[4 * (e - 1) + j] != 0) continue;
        const kint *row = &elem[4 * (e - 1)];
        const kint a = row[kFace[j][0]], b = row[kFace[j][1]], c = row[kFace[j][2]];
        hashes.add_face(a, b, c);
        if (!edges) continue;
        tetra_kit::quiet_record_one();  // the lookups' record
        // Two skin faces share an edge and would each add it; the lookup keeps the second one out.
        for (auto [x, y] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
          if (!tetra_kit::edge_entry(1, hashes.eent, hashes.ehead, x, y)) hashes.add_edge(x, y);
      }
  }

  // The sliver phase in the mode the driver uses, cos 15 degrees as target.
  void sliver_phase() {
    // Both phases write to this same record, and some fields overlap, so each sets its own values
    // again before its kernel call. The point and face limits follow this mesh's npfix.
    KernelRecord &r = tetra_kit::quiet_record_one();
    r.m_qhxpre.PRI8R8 = 1e-3;
    r.m_volbd.INFINI = 1e30;
    r.m_volbd.VOLMIN = 1e-9;
    r.m_utvor2.PRCUBE = 0;
    r.m_areski.NP2S2 = npfix;
    r.m_farski.NP3S3 = npfix;
    r.m_farski.NNP3 = 3 * npfix;
    // These work arrays belong to the call, so their allocation and zero filling count in the
    // measured time.
    std::vector<kint> work(2 * nemax + 2), ephead(2 * npmax), ea(5 * npmax), eb(5 * npmax), vlist(nemax + 1),
        marks(nemax + 1), vmark(npmax + 1);
    std::vector<double> aspect(nemax + 1), cosine(nemax + 1), cent(3 * nemax), rad(nemax);
    // Slot 0 carries the target cosine into the call, so it must be set after the array is zeroed
    // and before optsli runs.
    cosine[0] = 0.9659258262890683;
    kint stamp = 1, q = 0, rr = 0, s = 0;
    const kint k = 1, mode = 1, nv2 = 2 * npfix, nv3 = 3 * npfix;
    optsli(k, mode, hashes.eent.data(), hashes.ehead.data(), nv2, hashes.na(), hashes.fent.data(),
           hashes.fhead.data(), nv3, hashes.nf(), elem.data(), neig.data(), 0, nemax, ne, coor.data(), size.data(),
           npmax, np, npfix, work.data(), stamp, ea.data(), eb.data(), velem.data(), ephead.data(), cent.data(),
           rad.data(), vlist.data(), marks.data(), vmark.data(), 1.0, aspect.data(), q, rr, s, cosine.data());
  }

  // Works on the member arrays in place: afterwards the Phase holds the optimised mesh, and
  // another comparable run needs a newly built one.
  void optim_level(kint level) {
    KernelRecord &r = tetra_kit::quiet_record_one();
    r.m_qhxpre.PRI8R8 = 1e-3;
    r.m_volbd.INFINI = 1e30;
    r.m_parameters.MINSPEED = -1;
    r.m_parameters.QUALOK = 0;
    r.m_areski.NP2S2 = npfix;
    r.m_farski.NP3S3 = npfix;
    r.m_farski.NNP3 = 3 * npfix;
    double target = 0;
    const kint k = 1, mode = -1, nv2 = 2 * npfix, nv3 = 3 * npfix;
    optim(k, level, -1, target, mode, hashes.eent.data(), hashes.ehead.data(), nv2, hashes.na(), hashes.fent.data(),
          hashes.fhead.data(), nv3, hashes.nf(), nullptr, nullptr, elem.data(), neig.data(), 0, nemax, ne,
          coor.data(), size.data(), npmax, np, npfix, mark.data(), velem.data(), 2.0, qual.data());
  }
};

// Built on the first call and kept. That call comes from a paused part of the benchmark, so the
// construction is not timed.
const tetra_kit::TestMesh &grid20() {
  static const tetra_kit::TestMesh mesh = tetra_kit::jittered_grid(20, 65535.0, 0.25, 5);
  return mesh;
}

// The rate counter takes the elements of one run, and the library scales it by the iterations:
// 40,000 elements at 0.5 s per iteration give 80,000 per second.
void report(benchmark::State &state, const tetra_kit::VolumeQuality &q) {
  state.counters["min_dihedral_deg"] = q.min_dihedral;
  state.counters["worst_quality"] = q.worst;
  state.counters["mean_quality"] = q.mean;
  state.counters["tetrahedra_per_s"] =
      benchmark::Counter(static_cast<double>(q.elements), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OptimiseLevel(benchmark::State &state) {
  const kint level = state.range(0);
  // Declared outside the loop so that the last mesh is still there for the report.
  std::unique_ptr<Phase> p;
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration starts from the same unoptimised grid; freeing the previous Phase also falls
    // in the paused time.
    p = std::make_unique<Phase>(grid20());
    state.ResumeTiming();
    p->optim_level(level);
    benchmark::DoNotOptimize(p->elem.data());
  }
  report(state, tetra_kit::measure_volume(p->coor.data(), p->elem.data(), p->ne));
}
// "none" (0), "light" (1), "standard" (3), "strong" (4).
BENCHMARK(BM_OptimiseLevel)->Arg(0)->Arg(1)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

// One layer of elements between the faces of a 1 x 1 x 0.05 slab: every
// vertex fixed, every element a topological sliver.
void BM_SliverPhase(benchmark::State &state) {
  // The counts are vertices per axis: 41 x 41 x 2 makes 3,362 vertices and one layer of 40 x 40
  // cells, so no vertex lies between the two large faces.
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 0.05};
  const tetra_kit::TestMesh layer = tetra_kit::box_grid(lo, hi, 41, 41, 2);
  std::unique_ptr<Phase> p;
  for (auto _ : state) {
    state.PauseTiming();
    // Room for four times the initial elements and points, and the skin's edges entered as well,
    // which the level benchmark leaves out.
    p = std::make_unique<Phase>(layer, 4, true);
    state.ResumeTiming();
    p->sliver_phase();
    benchmark::DoNotOptimize(p->elem.data());
  }
  report(state, tetra_kit::measure_volume(p->coor.data(), p->elem.data(), p->ne));
}
BENCHMARK(BM_SliverPhase)->Unit(benchmark::kMillisecond);

// The sphere through the library's entry point: quorvane_tetra_mesh takes
// the optimisation level.
void BM_Road(benchmark::State &state) {
  const int level = static_cast<int>(state.range(0));
  const std::string path = (std::filesystem::path(QV_SOURCE_DIR) / "examples/data/sphere.mesh").string();
  quorvane_context_t *context = quorvane_context_new();
  // A missing context and an unreadable file both end as a null surface, so one branch handles the
  // two and deletes the context only if there is one.
  quorvane_mesh_t *surface = context ? quorvane_mesh_new_read_mesh(context, path.c_str()) : nullptr;
  if (!surface) {
    state.SkipWithError("no sphere surface");
    if (context) quorvane_context_delete(context);
    return;
  }
  tetra_kit::VolumeMesh volume;
  int status = 0;
  for (auto _ : state) {
    quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
    // A failed session gives -1, which skips the meshing and the reading of the result and leaves
    // the loop below.
    status = session ? quorvane_tetra_set_surface_mesh(session, surface) : -1;
    if (status == 0) status = quorvane_tetra_mesh(session, level);
    quorvane_mesh_t *out = nullptr;
    if (status == 0 && quorvane_tetra_get_mesh(session, &out) == 0 && out) {
      state.PauseTiming();
      // The mesh is copied out with the timer stopped, then given back to its session before that
      // session is deleted.
      volume = tetra_kit::read_volume(out);
      state.ResumeTiming();
      quorvane_tetra_regain_mesh(session, out);
    }
    if (session) quorvane_tetra_session_delete(session);
    // The session is already deleted here, so leaving early leaks nothing. The skip after the loop
    // is needed: the library does not accept a benchmark that stops before its iterations are done
    // without one.
    if (status != 0) break;
  }
  if (status != 0)
    state.SkipWithError("the run failed");
  else
    report(state, tetra_kit::measure_volume(volume));
  // The sessions of all iterations share this surface, so it goes only after the last of them, and
  // before its context.
  quorvane_mesh_delete(surface);
  quorvane_context_delete(context);
}
BENCHMARK(BM_Road)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
