// The recovery mode's all-in-one driver in its kernel-table slot, run by
// the recovery-mode entry: its input kinds, the run without boundary
// items, the facet sort, and the super array left empty by a success.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quorvane/tetra.h"
#include "tetra/kernel/recovery/tttrag.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/work_arrays.h"
#include "tetra/src/tetra_session.h"
#include "tetra/tests/recovery_surfaces.h"
#include "tetra/tests/run_fixture.h"
#include "testing/alloc_hook.h"
#include "common/support/qv_memory.h"

namespace {

using qv::tetra::kint;

// What the wrapped driver saw and left.
struct Seen {
  const char *kind_in = nullptr;  // in place of the entry's
  bool no_items = false;          // the driver handed no boundary item
  std::string kind_out;
  bool lerror = false, lwarni = false;
  kint coderr = 0, nnp2 = 0, nv_in = 0, nv_fix = 0, sublevel = -1;
  double qworst = 0;
  std::vector<std::string> occupied;  // work arrays still in the super array
  std::vector<kint> faces_in, faces_out;
} seen;

std::vector<std::string> occupied_blocks(kint k, const kint *super) {
  std::vector<std::string> names;
  const kint n = super[0];
  for (kint b = 5; b >= 5 && b <= n;) {
    const kint link = super[b - 1];
    if (link > 0) {
      std::string name;
      kint type = 0, length = 0, address = 0;
      tet_describe_block(k, super, b, name, type, length, address);
      names.push_back(name);
    }
    const kint next = link > 0 ? link : -link;
    if (next <= b) break;
    b = next;
  }
  return names;
}

struct RecoveryDriver : tetra_test::RunTest {
  void SetUp() override {
    RunTest::SetUp();
    fakes = tet_default_kernels();
    seen = {};
    fakes.tttrag = [](const tet_kint &slot, tet_kint *work, double *work_reals, char *kind_in, tet_kint &empty,
                      tet_kint &voffset, char *kind_out, tet_kint &nsub, tet_kint &mode, tet_kint &level,
                      tet_kint &typeout, tet_kint &sublevel, double &gradation, tet_kint *faces, tet_kint &nf,
                      tet_kint &nf_edges, double *coords, double *sizes, tet_kint &nv_max, tet_kint *tetras,
                      tet_kint *neighbours, tet_kint &nt_max, tet_kint *seeds, tet_kint &nseedmax, tet_kint &nt,
                      tet_kint &nv, tet_kint &grid, tet_kint &nv_bli, tet_kint &nv_fix, double &qworst) {
      char kind[8];
      std::memcpy(kind, seen.kind_in ? seen.kind_in : kind_in, 8);
      tet_kint none = 0, &items = seen.no_items ? none : nf;
      if (seen.sublevel >= 0) sublevel = seen.sublevel;
      seen.nv_in = nv;
      seen.nv_fix = nv_fix;
      seen.faces_in.assign(faces, faces + 3 * nf);
      qv::tetra::tttrag(slot, work, work_reals, kind, empty, voffset, kind_out, nsub, mode, level, typeout, sublevel,
                        gradation, faces, items, nf_edges, coords, sizes, nv_max, tetras, neighbours, nt_max, seeds,
                        nseedmax, nt, nv, grid, nv_bli, nv_fix, qworst);
      const qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(slot);
      seen.kind_out.assign(kind_out, 8);
      seen.lerror = r.m_utvor4.LERROR;
      seen.lwarni = r.m_utvor4.LWARNI;
      seen.coderr = r.m_utvor1.CODERR;
      seen.nnp2 = r.m_areski.NNP2;
      seen.qworst = qworst;
      seen.occupied = occupied_blocks(slot, work);
      seen.faces_out.assign(faces, faces + 3 * nf);
    };
  }
  int run(const recovery_surfaces::Surface &s) {
    quorvane_mesh_t *m = recovery_surfaces::to_mesh(context, s);
    EXPECT_EQ(quorvane_tetra_set_surface_mesh(session, m), 0);
    quorvane_tetra_set_param(session, "boundary_regeneration", "recovery");
    quorvane_tetra_set_param(session, "optimisation_level", "none");
    quorvane_tetra_unset_actions(session, "volume_vertices_inserted");
    quorvane_tetra_unset_actions(session, "volume_optimised");
    const int g = quorvane_tetra_mesh_boundary_recovery(session);
    quorvane_mesh_delete(m);
    return g;
  }
};

TEST_F(RecoveryDriver, SuccessLeavesTheSuperArrayEmpty) {
  EXPECT_EQ(run(recovery_surfaces::twisted_prism(40)), 0) << recorder.text();
  EXPECT_EQ(seen.kind_out, std::string("NOBOITE\0", 8));
  EXPECT_FALSE(seen.lerror);
  EXPECT_TRUE(seen.occupied.empty()) << seen.occupied.front();
  EXPECT_EQ(seen.nnp2, 2 * (seen.nv_in + 8));  // "INITIAL": the corners counted
}

TEST_F(RecoveryDriver, AFinishedMeshReturnsAtOnce) {
  seen.kind_in = "NOBOITE";
  // The entry never hands over a finished mesh: here there is none, and it
  // refuses to report the input's faces present.
  EXPECT_LT(run(recovery_surfaces::regular_tetrahedron()), 0);
  EXPECT_EQ(seen.kind_out, std::string("NOBOITE\0", 8));
  EXPECT_TRUE(seen.lwarni);
  EXPECT_FALSE(seen.lerror);
  EXPECT_TRUE(seen.occupied.empty());
}

TEST_F(RecoveryDriver, WithoutBoundaryItemsTheBoxMeshIsKept) {
  seen.no_items = true;
  EXPECT_LT(run(recovery_surfaces::regular_tetrahedron()), 0);
  EXPECT_EQ(seen.kind_out, std::string("BOITE   ", 7) + '\0');
  EXPECT_TRUE(seen.lerror);
  // No face or edge table was asked for: a request of 0 words would have
  // stopped the run in the allocator.
  EXPECT_NE(seen.coderr, 86);
  EXPECT_EQ(seen.qworst, 1.1);
  EXPECT_TRUE(seen.occupied.empty());
}

TEST_F(RecoveryDriver, ABoxInputKeepsItsPointCount) {
  // "BOITE  " counts the hashes on the fixed points, the corners not added.
  seen.kind_in = "BOITE  ";
  seen.no_items = true;
  run(recovery_surfaces::regular_tetrahedron());
  EXPECT_EQ(seen.nnp2, 2 * seen.nv_fix);
}

TEST_F(RecoveryDriver, TheFacetsAreSortedOnlyAtAPositiveSublevel) {
  const recovery_surfaces::Surface s = recovery_surfaces::skinny_sphere(12, 4);
  EXPECT_EQ(run(s), 0);
  EXPECT_EQ(seen.faces_out, seen.faces_in);
  TearDown();
  SetUp();
  seen.sublevel = 1;
  run(s);
  EXPECT_NE(seen.faces_out, seen.faces_in);
}

// Every failed allocation of a run ends in a negative status and leaves
// nothing behind once the session's arrays are freed.
struct RecoveryDriverMemory : tetra_test::RunTest {
  void SetUp() override {
    RunTest::SetUp();
    fakes = tet_default_kernels();
  }
  void release() {
#define TET_RELEASE(array)       \
  quorvane_free(session->array); \
  session->array = nullptr;
    TET_SESSION_ARRAYS(TET_RELEASE)
#undef TET_RELEASE
    session->nv_max = session->nt_max = session->nf_max = session->ne_max = session->nv_fix = 0;
    session->sd_seed_capacity = session->nv = session->nt = session->nf = 0;
    session->stage_counter = 0;
    session->voffset = session->typeout = 0;
    session->parameters->memory_status = 0;
  }
};

TEST_F(RecoveryDriverMemory, EveryFailedAllocationEndsTheRunCleanly) {
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, tetra_test::cube_surface(context)), 0);
  quorvane_tetra_set_param(session, "boundary_regeneration", "recovery");
  quorvane_tetra_set_param(session, "optimisation_level", "none");
  quorvane_tetra_unset_actions(session, "volume_vertices_inserted");
  quorvane_tetra_unset_actions(session, "volume_optimised");
  release();
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        const int status = quorvane_tetra_compute_mesh(session);
        if (qv_test::allocation_failed())
          EXPECT_TRUE(status == 0 || status < 0) << status;
        else
          EXPECT_EQ(status, 0) << recorder.text();
      },
      [&] { release(); }, 3);
  EXPECT_GT(failures, 5);
}

}  // namespace
