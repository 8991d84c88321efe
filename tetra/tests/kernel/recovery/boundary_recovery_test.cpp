// The boundary recovery stage through the stage driver on real closed
// surfaces: every input triangle ends a face of exactly one inside element
// of a valid mesh; a self-intersecting surface fails with the recovery's
// codes and never hangs; an interruption or a short element array leaves at
// once. And the hand-over of the mesh of a failed recovery.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/run_fixture.h"
#include "tetra/tests/recovery_surfaces.h"
#include "tetra/src/run_parameters.h"
#include "tetra/src/stage_driver.h"
#include "tetra/kernel/recovery/tet_boundary_recovery.h"
#include "tetra/kernel/recovery/tet_edge_forcing.h"
#include "tetra/kernel/recovery/tet_edge_recovery_passes.h"
#include "tetra/kernel/recovery/tet_face_analysis.h"
#include "tetra/kernel/recovery/tet_face_forcing.h"
#include "tetra/kernel/recovery/tet_face_sweeps.h"
#include "tetra/kernel/recovery/tet_required_checks.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/src/tetra_session.h"

namespace {

using tetra_kit::TestMesh;
using qv::tetra::kint;

using recovery_surfaces::Surface;
using recovery_surfaces::to_mesh;
using recovery_surfaces::regular_tetrahedron;
using recovery_surfaces::skinny_sphere;
using recovery_surfaces::twisted_prism;
using recovery_surfaces::crossing_tetrahedra;

// The arrays the stage driver hands the recovery stage.
struct StageArrays {
  // Filled by position in the tetra3 wrapper, so the order of the fields is part of the contract.
  // The arrays are the driver's own, not copies. Only nt and nv are pointers among the counts,
  // because passes change them and the driver must see the new values; nt_max, ne and the other
  // counts are copies.
  kint k, *eent, *ehead, nv2, ne, *fent, *fhead, nv3, inf, *elem, *neig, nt_max, *nt;
  double *coor, *size;
  kint *velem, nv_max, *nv, nv_fix, voffset, nv_bli, *work, *mark, *eflags, *fflags, *pairs;
  // The driver's last integer work array seen as doubles; missing() hands it to the edge sort as
  // its keys.
  double *keys;

  // The mesh as the checker reads it.
  TestMesh mesh() const {
    // Copies just the first *nv vertices and *nt elements, the part in use, since the arrays have
    // room for more. Unlike Recovery::mesh(), it takes velem as the passes left it, so the checker
    // also tests their upkeep of that array.
    TestMesh m;
    m.coor.assign(coor, coor + 3 * *nv);
    m.elem.assign(elem, elem + 4 * *nt);
    m.neig.assign(neig, neig + 4 * *nt);
    m.velem.assign(velem, velem + *nv);
    return m;
  }
};

// What the wrapped stage body saw and did.
struct Seen {
  // When set, the real stage isn't called, and ifro, nv_out, calls and the first_ fields below
  // keep their starting values.
  std::function<void(StageArrays &)> body;  // in place of the stage
  kint ifro = -9;
  kint nv_in = 0, nv_out = 0, nv_fix = 0;
  // Cuts the capacity for one call only: the wrapper passes a local copy, so the driver's own
  // nt_max stays as it was and a second call gets the full room.
  kint room = 0;        // > 0: the element capacity handed to the first call
  kint first_ifro = -9;
  bool first_short = false;  // the first call left with LPLMEM
  int calls = 0;
  bool interrupt = false;
  std::vector<kint> faces;  // the session's triangles, kernel numbers
} seen;

// The request to stop travels through *status; the return value only says that the callback itself
// worked.
quorvane_status_t stop_now(int *status, void *) {
  *status = 1;
  return QUORVANE_STATUS_OK;
}

// Runs the stage driver with the real kernels, except that tetra3 goes through a wrapper which
// notes what enters and leaves the stage. The wrapper captures nothing, so wrapper and tests talk
// through the global seen. SetUp clears it: a test sets body, interrupt or room after SetUp and
// before run(), and sets them again after any further SetUp.
struct Recovery : tetra_test::RunTest {
  void SetUp() override {
    RunTest::SetUp();
    fakes = tet_default_kernels();
    // Subdomain colours are not what is tested here.
    fakes.dopropa = tetra_test::NoOp<decltype(fakes.dopropa)>::call;
    seen = {};
    fakes.tetra3 = [](const tet_kint &slot, tet_kint *edges, tet_kint *edge_links, tet_kint &nv2, tet_kint &ne,
                      tet_kint *face_hash, tet_kint *face_hash_heads, tet_kint &nv3, tet_kint &inf,
                      tet_kint *tetras, tet_kint *neighbours, tet_kint &nt_max, tet_kint &nt, double *coords,
                      double *sizes, tet_kint *vertex_tetra, tet_kint &nv_max, tet_kint &nv, tet_kint &nv_fix,
                      tet_kint &voffset, tet_kint &nv_bli, tet_kint *s1, tet_kint *s2, tet_kint *s3, tet_kint *s4,
                      tet_kint &ifro, tet_kint *s5, tet_kint *s6, double &ratio, tet_kint &u, tet_kint &signal,
                      tet_kint &hole) {
      // Read before the call, because the stage raises nv through the reference when it adds
      // points.
      seen.nv_in = nv;
      seen.nv_fix = nv_fix;
      const quorvane_tetra_session_t *owner = tet_session_in_slot(slot);
      // The triangles as they stand when the stage begins; faces_not_inside_once() later looks for
      // these in the final mesh. A repeated call overwrites them.
      seen.faces.assign(owner->faces, owner->faces + 3 * owner->nf);
      // calls goes up only after the real stage has returned, so it is still 0 here during the
      // first call.
      tet_kint cap = seen.room > 0 && seen.calls == 0 ? std::min(seen.room, nt_max) : nt_max;
      if (seen.body) {
        StageArrays a{slot,   edges, edge_links, nv2,    ne,    face_hash, face_hash_heads, nv3,    inf,
                      tetras, neighbours, nt_max, &nt,   coords, sizes,   vertex_tetra,    nv_max, &nv,
                      nv_fix, voffset,    nv_bli, s1,    s2,    s3,        s4,              s5,
                      reinterpret_cast<double *>(s6)};
        seen.body(a);
        // Reports success to the driver in place of the stage, so run() can end with 0. The
        // verdict on the passes comes from the expectations inside the body.
        ifro = 1;
        return;
      }
      // The callback is installed only now, so the stages before the recovery run without it and
      // the stop can only come from here on.
      if (seen.interrupt) {
        quorvane_tetra_set_interrupt_callback(tet_session_in_slot(slot), stop_now, nullptr);
        tetra_test::test_now += 10;
      }
      // Fetched afresh from the default table: going through fakes.tetra3 would call this wrapper
      // again without end. cap takes the place of nt_max.
      tet_default_kernels().tetra3(slot, edges, edge_links, nv2, ne, face_hash, face_hash_heads, nv3, inf, tetras,
                                   neighbours, cap, nt, coords, sizes, vertex_tetra, nv_max, nv, nv_fix, voffset,
                                   nv_bli, s1, s2, s3, s4, ifro, s5, s6, ratio, u, signal, hole);
      seen.ifro = ifro;
      seen.nv_out = nv;
      // ifro and nv_out describe the latest call, the first_ fields the first one. LPLMEM is read
      // at once, before the driver reacts to the shortage and calls again.
      if (seen.calls++ == 0) {
        seen.first_ifro = ifro;
        seen.first_short = kw::LPLMEM(slot) != 0;
      }
    };
  }
  // Gives the first nonzero driver code, or 0 when both stages pass. The verbosity is set between
  // them and reaches the kernel only through tet_transfer_run_parameters, so the import itself
  // isn't affected by it. nf is kept for faces_not_inside_once().
  int run(const Surface &surface, int verbose = 0) {
    quorvane_mesh_t *m = to_mesh(context, surface);
    EXPECT_EQ(quorvane_tetra_set_surface_mesh(session, m), 0);
    if (int g = tet_stage_driver(session, kStageImport, 0)) return g;
    session->parameters->verbose = verbose;
    tet_transfer_run_parameters(session);
    nf = static_cast<kint>(surface.f.size());
    const int g = tet_stage_driver(session, kStageVolumeVertices, 0);
    quorvane_mesh_delete(m);
    return g;
  }
  kint nf = 0;

  // The session's mesh, flags dropped, as the checker reads it.
  TestMesh mesh() const {
    TestMesh m;
    const quorvane_tetra_session_t *s = session;
    m.coor.assign(s->coords, s->coords + 3 * s->nv);
    m.elem.assign(s->tetras, s->tetras + 4 * s->nt);
    // The sign of an element's first vertex is a flag, not part of the number; the checker needs
    // plain vertex numbers, and so does the index in the loop below.
    for (std::size_t e = 0; e < m.elem.size(); e += 4) m.elem[e] = std::abs(m.elem[e]);
    m.neig.assign(s->neighbours, s->neighbours + 4 * s->nt);
    m.velem.assign(s->nv, 0);
    // Rebuilt from the elements, so each vertex gets the last element that uses it, counted from
    // 1: entry e = 9 belongs to element 9 / 4 + 1 = 3. A vertex in no element keeps 0.
    for (std::size_t e = 0; e < m.elem.size(); ++e) m.velem[m.elem[e] - 1] = static_cast<kint>(e / 4) + 1;
    return m;
  }
  // Input triangles that are not a face of exactly one inside element.
  int faces_not_inside_once() const {
    // Keyed by the sorted vertex numbers, so orientation and starting vertex don't matter: (7,3,5)
    // and (5,7,3) both count under (3,5,7).
    std::map<std::array<kint, 3>, int> inside;
    for (kint e = 0; e < session->nt; ++e) {
      const kint *r = session->tetras + 4 * e;
      // Elements with a negative first vertex lie outside the surface. Counting them would give a
      // recovered triangle two elements, one on each side.
      if (r[0] <= 0) continue;
      for (int j = 0; j < 4; ++j) {
        std::array<kint, 3> f;
        for (int i = 0, n = 0; i < 4; ++i)
          if (i != j) f[n++] = r[i];
        std::sort(f.begin(), f.end());
        ++inside[f];
      }
    }
    int bad = 0;
    for (kint t = 0; t < nf; ++t) {
      std::array<kint, 3> f = {seen.faces[3 * t], seen.faces[3 * t + 1], seen.faces[3 * t + 2]};
      std::sort(f.begin(), f.end());
      // A triangle that is no face of an inside element gets a fresh count of 0 here, and one with
      // inside elements on both sides has 2; both are bad.
      bad += inside[f] != 1;
    }
    return bad;
  }
  kint inside_elements() const {
    kint n = 0;
    for (kint e = 0; e < session->nt; ++e) n += session->tetras[4 * e] > 0;
    return n;
  }
  // Compares without the sign and with only the last six digits: a message coded -2005110 matches
  // 5110.
  bool said_code(int code) const {
    for (const auto &m : recorder.messages)
      if (std::abs(m.code) % 1000000 == code) return true;
    return false;
  }
};

// The control case: the insertion alone already gives every edge and face, so the stage adds no
// point, and the single inside element is the tetrahedron itself. Verbosity 5 is needed for the
// progress lines looked for here.
TEST_F(Recovery, ADelaunaySurfaceIsAlreadyThere) {
  EXPECT_EQ(run(regular_tetrahedron(), 5), 0) << recorder.text();
  EXPECT_EQ(seen.ifro, 1);
  EXPECT_TRUE(said("NO MISSING EDGES, NO MISSING FACES")) << recorder.text();
  EXPECT_FALSE(said("** LIGHT OPTIMIZATION"));
  EXPECT_TRUE(said("FINAL LIGHT OPTIMIZATION"));
  EXPECT_EQ(seen.nv_out, seen.nv_in);
  EXPECT_EQ(tetra_kit::check_mesh(mesh()), "");
  EXPECT_EQ(faces_not_inside_once(), 0);
  EXPECT_EQ(inside_elements(), 1);
}

TEST_F(Recovery, SkinnySphereAndTwistedPrismAreRecovered) {
  struct Case {
    const char *name;
    Surface surface;
    bool adds_point;
  };
  for (const Case &c : {Case{"sphere", skinny_sphere(40, 5), false}, Case{"prism", twisted_prism(40), true}}) {
    SCOPED_TRACE(c.name);
    // Both surfaces share one test body, so each gets a new session and a cleared seen. The
    // framework's own TearDown then pairs with the last SetUp made here.
    TearDown();
    SetUp();
    recorder.messages.clear();
    ASSERT_EQ(run(c.surface, 5), 0) << recorder.text();
    EXPECT_NE(recorder.text().find("REGENERATED :              0               0"),
              recorder.text().find("TO BE REGENERATED")) << "nothing was missing";
    EXPECT_EQ(seen.ifro, 1);
    EXPECT_EQ(tetra_kit::check_mesh(mesh()), "");
    EXPECT_EQ(faces_not_inside_once(), 0);
    // Checked one way only: the prism must gain points, while the sphere is free to gain some or
    // none.
    if (c.adds_point) {
      EXPECT_GT(seen.nv_out, seen.nv_in);
    }
  }
}

TEST_F(Recovery, ASelfIntersectingSurfaceFailsWithTheRecoveryCodes) {
  const int g = run(crossing_tetrahedra());
  EXPECT_NE(g, 0);
  EXPECT_NE(seen.ifro, 1);
  // The session's numbers of the kernel's 3103 to 3107, and of 3000 and
  // 3029.
  const bool crossing = said_code(5110) || said_code(5120) || said_code(5150) || said_code(5160);
  // Two ways to fail are accepted: one crossing code is enough by itself, but 8480 and 8422 count
  // only together.
  EXPECT_TRUE(crossing || (said_code(8480) && said_code(8422))) << recorder.text();
}

TEST_F(Recovery, TheMeshOfAFailedRecoveryIsHandedOutWhenAsked) {
  session->parameters->force_output_mesh = 1;
  // Asking for the mesh doesn't turn the failure into a success: the code stays nonzero, and the
  // mesh is handed out beside it.
  EXPECT_NE(run(crossing_tetrahedra()), 0);
  EXPECT_NE(seen.ifro, 1);
  // Back in the caller's frame; the fixed points and those on the box
  // faces keep their numbers, the others follow their first use; no element
  // flagged.
  const quorvane_tetra_session_t *s = session;
  // Three pairs of scale and shift, one for each axis. The coordinates are already mapped back, so
  // the pairs must be the identity, or a later use would map them twice.
  EXPECT_EQ(std::vector<double>(s->coef, s->coef + 6), (std::vector<double>{1, 0, 1, 0, 1, 0}));
  std::vector<int> used(static_cast<std::size_t>(s->nv) + 1, 0);
  const kint kept = std::max(s->nv_fix, s->nv_bli);
  kint highest = kept;
  for (kint j = 0; j < 4 * s->nt; ++j) {
    const kint v = s->tetras[j];
    // Also proves that no flag is left, as a flagged element has a negative first vertex. It must
    // stop the test, because v indexes used below.
    ASSERT_TRUE(v >= 1 && v <= s->nv) << v;
    if (v > kept) {
      // Numbering by first use means a new vertex is at most one above the highest so far. With
      // kept = 11, the sequence 12, 12, 13 passes, while 14 before 13 fails.
      EXPECT_LE(v, highest + 1);
      highest = std::max(highest, v);
    }
    used[v] = 1;
  }
  EXPECT_EQ(highest, s->nv);
  for (kint v = kept + 1; v <= s->nv; ++v) EXPECT_EQ(used[v], 1) << v;
  // Vertices 1 to voffset are the box's, so this is the x of vertex voffset + 1, the first one
  // after them.
  EXPECT_LT(std::abs(s->coords[3 * s->voffset]), 2.0);  // the input's frame, not the working box
  EXPECT_EQ(tetra_kit::check_mesh(mesh()), "");
}

TEST_F(Recovery, AnInterruptionOrShortArraysLeaveAtOnce) {
  seen.interrupt = true;
  seen.room = 0;
  EXPECT_EQ(run(twisted_prism(40)), -200);
  EXPECT_EQ(seen.ifro, -1);
  // One call: unlike a shortage of room, an interruption must not make the driver try again.
  EXPECT_EQ(seen.calls, 1);
  TearDown();
  SetUp();
  // The pipe pass wants 8192 elements of room: the driver enlarges the
  // arrays and calls the stage again, which then recovers.
  seen.room = 200;
  EXPECT_EQ(run(twisted_prism(40)), 0);
  // The same -1 as for the interruption; LPLMEM is what tells the two apart.
  EXPECT_EQ(seen.first_ifro, -1);
  EXPECT_TRUE(seen.first_short);
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.ifro, 1);
}

// Elements over points 1..9 with 9 fixed, 10 and 11 kept for the box-face
// points, 12..15 added; 13 is used by no element.
struct FailedOutput : ::testing::Test {
  // The -3 is a flagged first vertex. Read in order, the points above 11 first appear as 14, 12,
  // 15, which fixes their new numbers.
  std::vector<kint> elem = {-3, 14, 1, 12, 12, 2, 15, 11};
  std::vector<double> coor, size, wc, ws;
  std::vector<kint> renum;
  double xform[6] = {2, 1, 4, -2, 0.5, 3};
  kint np = 15;
  void SetUp() override {
    for (kint p = 1; p <= np; ++p) {
      // Point p sits where xform puts (p, p, p), so undoing it must give p on each axis. For p =
      // 4: (9, 14, 5) goes back as (9 - 1) / 2, (14 + 2) / 4 and (5 - 3) / 0.5, all 4; its size 8
      // is expected back as 4.
      coor.insert(coor.end(), {2.0 * p + 1, 4.0 * p - 2, 0.5 * p + 3});
      size.push_back(2.0 * p);
    }
    wc.assign(3 * np, 0);
    ws.assign(np, 0);
    renum.assign(np, 0);
  }
  void run(kint ncube) {
    const kint nemax = 2, ne = 2, nv_bli = 11, unused = 0, nv_fix = 9, npmax = np;
    qv::tetra::tet_prepare_failed_recovery_output(0, elem.data(), nemax, ne, wc.data(), coor.data(), ws.data(),
                                                  size.data(), renum.data(), nv_bli, unused, nv_fix, npmax, np,
                                                  ncube, xform);
  }
  // Since mapped-back coordinates and size equal the old number, they show which old point now
  // bears number q.
  void expect_point(kint q, kint old) {
    EXPECT_DOUBLE_EQ(coor[3 * (q - 1)], old);
    EXPECT_DOUBLE_EQ(coor[3 * (q - 1) + 1], old);
    EXPECT_DOUBLE_EQ(coor[3 * (q - 1) + 2], old);
    EXPECT_DOUBLE_EQ(size[q - 1], old);
  }
};

TEST_F(FailedOutput, WithTheBoxTheBoxFacePointsKeepTheirNumbers) {
  run(8);
  // Numbers up to 11 stay, used or not; then 14 becomes 12, 12 becomes 13 and 15 becomes 14. Point
  // 13 is in no element and drops out, which leaves 14 points.
  EXPECT_EQ(elem, (std::vector<kint>{3, 12, 1, 13, 13, 2, 14, 11}));
  EXPECT_EQ(np, 14);
  for (kint p : {1, 3, 11}) expect_point(p, p);
  expect_point(12, 14), expect_point(13, 12), expect_point(14, 15);
  EXPECT_EQ(std::vector<double>(xform, xform + 6), (std::vector<double>{1, 0, 1, 0, 1, 0}));
}

TEST_F(FailedOutput, WithoutTheBoxOnlyTheFixedPointsKeepTheirNumbers) {
  run(0);
  // Only 1 to 9 stay. By first use 14, 12, 15 and 11 become 10, 11, 12 and 13; points 10 and 13,
  // used by no element, drop out.
  EXPECT_EQ(elem, (std::vector<kint>{3, 10, 1, 11, 11, 2, 12, 13}));
  EXPECT_EQ(np, 13);
  expect_point(10, 14), expect_point(11, 12), expect_point(12, 15), expect_point(13, 11);
}

}  // namespace

namespace {

// The twisted prism inserted into the five-element box (phase 1 without
// the points on the box faces), its reflex side edges and faces missing.
struct PrismInBox : Recovery {
  void SetUp() override {
    Recovery::SetUp();
    session->parameters->Noblind = 0;
  }
  // The recovery's tolerances, as the stage sets them.
  static void recovery_fields(kint k) {
    qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
    // VOLMIN held within 1e-6 and 10: a value of 1e-9 gives 1e-6. A body must call this before any
    // pass, as the stage that would set these fields is replaced.
    r.m_volbd.EPSVOL = std::clamp(r.m_volbd.VOLMIN, 1e-6, 10.0);
    r.m_change.ALPHA = 1e-4;
    r.m_change.AMEL = 0.25;
    r.m_change.GAMMA = 0.01;
    r.m_contr4.FLOUE = 5.0;
  }
  // Missing (faces, edges), the flags set; the edges listed longest first.
  static std::array<kint, 2> missing(StageArrays &a, kint &nlist) {
    kint me = 0, mf = 0;
    qv::tetra::fabilb(a.k, a.eent, a.ehead, nullptr, a.ne, a.fent, a.fhead, nullptr, a.inf, a.elem, a.neig, *a.nt,
                      a.eflags, a.fflags, me, mf);
    // The list starts behind the room for ne vertex pairs in the same array. It is built from the
    // flags fabilb has just set, so the two calls must stay in this order, and missing() must be
    // called again once passes have changed the mesh.
    qv::tetra::tet_sort_pending_edges(a.k, a.eent, a.ehead, a.nv2, a.eflags, a.pairs, a.keys, a.pairs + 2 * a.ne,
                                      nlist, a.coor);
    // Faces first, although fabilb gives the edges first: callers read [0] as faces and [1] as
    // edges.
    return {mf, me};
  }
  // Points above `first` used by an element, and whether each lies only in
  // elements inside the prism (all vertices prism vertices or added).
  static kint added_inside(StageArrays &a, kint first, bool &inside) {
    std::set<kint> used;
    inside = true;
    for (kint e = 1; e <= *a.nt; ++e) {
      const kint *r = a.elem + 4 * (e - 1);
      if (r[0] <= 0) continue;
      bool has_added = false, has_box = false;
      for (int j = 0; j < 4; ++j) {
        if (r[j] > first) used.insert(r[j]), has_added = true;
        if (r[j] <= a.voffset) has_box = true;
      }
      // An added point sharing an element with a box vertex is not enclosed by the prism. With no
      // added points at all, inside stays true.
      if (has_added && has_box) inside = false;
    }
    return static_cast<kint>(used.size());
  }
};

// forco2 over the listed edges until all are there (at most eight passes),
// the checker after each; the passes made.
int forced_passes(StageArrays &a, kint nlist, kint &stamp) {
  kint *list = a.pairs + 2 * a.ne;
  int passes = 0;
  // A positive entry is an edge still to be forced, so the loop ends when none is left. The limit
  // of eight keeps a pass without progress from hanging the test; the expectation after the loop
  // then reports it.
  auto left = [&] { return std::count_if(list, list + nlist, [](kint e) { return e > 0; }); };
  while (left() > 0 && passes < 8) {
    qv::tetra::forco2(a.k, a.eent, a.ehead, a.nv2, nullptr, a.fent, a.fhead, a.nv3, nullptr, a.elem, a.neig,
                      a.nt_max, *a.nt, a.coor, a.size, a.velem, &a.nv_max, *a.nv, a.nv_fix, a.nv_bli, nlist, a.pairs,
                      list, 5.0 / 6.0, a.mark, stamp);
    ++passes;
    EXPECT_FALSE(qv::tetra::tet_sd_record(a.k).m_utvor4.LERROR);
    EXPECT_EQ(tetra_kit::check_mesh(a.mesh()), "") << "forco2 pass " << passes;
  }
  EXPECT_EQ(left(), 0);
  return passes;
}

TEST_F(PrismInBox, RecoveryPassesInTheStageOrderThenFaceSplits) {
  seen.body = [](StageArrays &a) {
    const kint slot = a.k;
    recovery_fields(slot);
    kint nlist = 0, stamp = 1, npipe2 = 0, trial = 4, remain = 0;
    // Taken before any pass, so a vertex number above it is a point that the passes added.
    const kint nv0 = *a.nv;
    std::array<kint, 2> miss = missing(a, nlist);
    ASSERT_GT(miss[0] + miss[1], 0);
    kint *list = a.pairs + 2 * a.ne;
    auto checked = [&](const char *step) { EXPECT_EQ(tetra_kit::check_mesh(a.mesh()), "") << step; };
    // Takes miss by reference, so each call hands over the current count of missing faces and not
    // the one from the start.
    auto faces = [&] {
      qv::tetra::tet_force_missing_faces(slot, a.fent, a.fhead, a.nv3, a.inf, a.eent, a.ehead, a.nv2, nullptr, a.elem,
                                         a.neig, a.nt_max, *a.nt, a.coor, a.size, a.velem, a.nv_max, *a.nv, a.nv_bli,
                                         a.fflags, miss[0], 2.0, a.mark, stamp);
      checked("faces");
    };
    faces();
    qv::tetra::tet_retriangulate_pipes_pass(slot, a.eent, a.ehead, a.nv2, nullptr, a.elem, a.neig, a.nt_max, *a.nt,
                                            a.coor, a.velem, nlist, a.pairs, list, npipe2, 0.975, a.mark, stamp,
                                            remain);
    checked("pipes");
    qv::tetra::tet_clear_crossed_edges(slot, a.fent, a.fhead, a.nv3, a.inf, a.eent, a.ehead, a.nv2, nullptr, a.elem,
                                       a.neig, a.nt_max, *a.nt, a.coor, a.velem, a.nv_max, *a.nv, nullptr, nlist,
                                       a.pairs, list, npipe2, 0.6665, a.work, a.mark, stamp);
    checked("crossed edges");
    miss = missing(a, nlist);
    qv::tetra::tet3tv(slot, a.eent, a.ehead, a.nv2, nullptr, a.elem, a.neig, a.nt_max, *a.nt, a.coor, a.velem,
                      a.nv_max, *a.nv, nlist, a.pairs, list, npipe2, trial, 0.8, a.mark, stamp, remain);
    checked("tet3tv");
    faces();
    qv::tetra::tat3tv(slot, a.eent, a.ehead, a.nv2, nullptr, a.elem, a.neig, a.nt_max, *a.nt, a.coor, a.velem,
                      a.nv_max, *a.nv, nlist, a.pairs, list, npipe2, trial, 0.8, a.mark, stamp, remain);
    checked("tat3tv");
    // npipe2 starts at 0 and is handed to the passes above; tet3t2 has work only if one of them
    // raised it.
    if (npipe2 > 0) {
      qv::tetra::tet3t2(slot, a.elem, a.neig, *a.nt, a.coor, a.velem, nlist, a.pairs, list, a.mark, stamp);
      checked("tet3t2");
    }
    faces();
    // The edges still missing forced through, adding points.
    miss = missing(a, nlist);
    // Relies on the list refreshed just before: the passes above may have brought back edges that
    // an older list still held as pending.
    forced_passes(a, nlist, stamp);
    faces();
    // What the passes left: points on the edges crossing each missing face.
    kint wcap = 2 * a.nt_max + 2;
    qv::tetra::tet_split_missing_faces(slot, a.fent, a.fhead, a.fflags, a.nv3, a.coor, a.size, a.elem, a.neig, a.velem,
                                       *a.nv, *a.nt, a.nt_max, a.nv_fix, a.eent, a.ehead, a.nv2, a.work, wcap, a.mark,
                                       stamp);
    checked("face splits");
    EXPECT_FALSE(qv::tetra::tet_sd_record(slot).m_utvor4.LERROR);
    miss = missing(a, nlist);
    EXPECT_EQ(miss[0], 0);
    EXPECT_EQ(miss[1], 0);
    bool inside = false;
    EXPECT_GE(added_inside(a, nv0, inside), 0);
    EXPECT_TRUE(inside);
  };
  ASSERT_EQ(run(twisted_prism(40)), 0) << recorder.text();
}

}  // namespace

namespace {

TEST_F(PrismInBox, EdgeForcingAddsPointsForTheReflexEdges) {
  seen.body = [](StageArrays &a) {
    PrismInBox::recovery_fields(a.k);
    kint nlist = 0, stamp = 1;
    const kint nv0 = *a.nv;
    // An assertion that fails here leaves only the body; the driver still gets ifro = 1 and run()
    // goes on.
    ASSERT_GT(PrismInBox::missing(a, nlist)[1], 0);
    EXPECT_GE(forced_passes(a, nlist, stamp), 1);
    EXPECT_GT(*a.nv, nv0);
    // Recounted from the mesh itself, not from the list that forco2 marks. Missing faces are not
    // tested here, as only edges are forced.
    EXPECT_EQ(PrismInBox::missing(a, nlist)[1], 0);
  };
  ASSERT_EQ(run(twisted_prism(40)), 0) << recorder.text();
}

}  // namespace
