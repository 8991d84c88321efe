// The recovery mode's stage body in the recovery stage's place, on real
// closed surfaces: what it recovers, how it fails, how it stops; the
// mesh checker after every run.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tetra/kernel/recovery/cocolp.h"
#include "tetra/kernel/recovery/rembdf.h"
#include "tetra/kernel/recovery/tctra3.h"
#include "tetra/kernel/recovery/tttra3.h"
#include "tetra/kernel/recovery/wolqua.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/src/run_parameters.h"
#include "tetra/src/stage_driver.h"
#include "tetra/src/tetra_session.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/recovery_surfaces.h"
#include "tetra/tests/run_fixture.h"

namespace {

using qv::tetra::kint;
using recovery_surfaces::Surface;

// What the stage body did, read right after it returned.
struct Outcome {
  bool repair = false;            // bad-element repair passes after the body
  kint bad_before = 0, bad_after = 0;  // negative and null elements
  kint ifro = -9, coderr = 0, nv_in = 0, nv_out = 0, nt_in = 0;
  bool lerror = false;
  std::string fault;         // of the mesh checker
  int faces_not_inside = 0;  // input triangles not a face of exactly one kept element
  int calls = 0;
  bool corners_kept = false;  // the eight box corners bit for bit, each a vertex of an element
} outcome;
// The print level the stage body runs at (0: the run's), and what it
// traced on unit 6 when that is set.
qv::tetra::kint trace_level = 0;
std::string traced;

// The interrupt callback fires at poll number `fire_at` (0: never), set to
// the `fire_after`-th poll of the stage body when that is not 0.
int polls = 0, fire_at = 0, fire_after = 0;
// The stage run by the recovery driver after the first phase in place of
// the first phase itself.
bool loop_alone = false;
double ticking_now = 0;
double ticking_clock() { return ticking_now += 2.0; }
quorvane_status_t count_polls(int *status, void *) {
  *status = ++polls == fire_at ? 1 : 0;
  return QUORVANE_STATUS_OK;
}

void check(const quorvane_tetra_session_t *owner, const kint *elem, const kint *neig, kint nt, const double *coor,
           kint nv) {
  tetra_kit::TestMesh m;
  m.coor.assign(coor, coor + 3 * nv);
  m.elem.assign(elem, elem + 4 * nt);
  for (std::size_t e = 0; e < m.elem.size(); e += 4) m.elem[e] = std::abs(m.elem[e]);
  m.neig.assign(neig, neig + 4 * nt);
  m.velem.assign(nv, 0);
  for (std::size_t j = 0; j < m.elem.size(); ++j)
    if (m.elem[j - j % 4] != 0) m.velem[m.elem[j] - 1] = static_cast<kint>(j / 4) + 1;
  outcome.fault = tetra_kit::check_mesh(m, {.velem = false});
  std::map<std::array<kint, 3>, int> inside;
  for (kint e = 0; e < nt; ++e) {
    const kint *r = elem + 4 * e;
    if (r[0] <= 0) continue;
    for (int j = 0; j < 4; ++j) {
      std::array<kint, 3> f{};
      for (int i = 0, n = 0; i < 4; ++i)
        if (i != j) f[n++] = r[i];
      std::sort(f.begin(), f.end());
      ++inside[f];
    }
  }
  outcome.faces_not_inside = 0;
  for (kint t = 0; t < owner->nf; ++t) {
    std::array<kint, 3> f = {owner->faces[3 * t], owner->faces[3 * t + 1], owner->faces[3 * t + 2]};
    std::sort(f.begin(), f.end());
    outcome.faces_not_inside += inside[f] != 1;
  }
}

// The Steiner-point road, traced at a negative print level: taken once
// and only after more than four exits of the inner loop with the missing
// edges no longer falling by 2 %. False when it was not taken.
bool road_taken_by_the_rule() {
  const std::string tag = "Steiner-point road after exits, missing edges, best";
  const std::size_t road = traced.find(tag);
  if (road == std::string::npos) return false;
  EXPECT_EQ(traced.find(tag, road + 1), std::string::npos);
  long exits = 0, missing = 0;
  double best = 0;
  EXPECT_EQ(std::sscanf(traced.c_str() + road + tag.size(), "%ld %ld %lf", &exits, &missing, &best), 3);
  EXPECT_GT(exits, 4);
  EXPECT_LE(0.98 * best, static_cast<double>(missing));
  return true;
}

// The unit cube with a free input vertex inside one of its bottom
// triangles: that triangle can never be a face of the mesh.
Surface pierced_cube() {
  return {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0.7, 0.3, 0}},
          {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
           {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}}};
}

// The recovery driver's repair passes: cocolp on every element wolqua
// lists, while a pass changes something (six at most).
void repair_passes(kint k, const kint *eent, const kint *ehead, const kint *fent, const kint *fhead, kint nv3, kint inf,
                   kint *elem, kint *neig, kint nt_max, kint &nt, double *coor, kint *velem, kint &nv, kint nv_fix) {
  // The last point the recovery added pushed past a neighbour: its ball tangles.
  const kint p = nv, e = velem[p - 1];
  kint q = 0;
  for (int j = 0; j < 4; ++j)
    if (elem[4 * (e - 1) + j] != p && elem[4 * (e - 1) + j] > nv_fix) q = elem[4 * (e - 1) + j];
  if (q == 0) q = elem[4 * (e - 1)] != p ? std::abs(elem[4 * (e - 1)]) : elem[4 * (e - 1) + 1];
  for (int c = 0; c < 3; ++c) coor[3 * (p - 1) + c] += 0.6 * (coor[3 * (q - 1) + c] - coor[3 * (p - 1) + c]);
  std::vector<kint> faces(4 * inf + 4), heads(nv3), list(nt_max + 1), marks(nt_max + 1, 0);
  kint count = 0, stamp = 0, nlist = 0, nnull = 0, nneg = 0;
  qv::tetra::rembdf(k, nullptr, nullptr, fent, fhead, nullptr, faces.data(), heads.data(), nv3, count);
  qv::tetra::wolqua(k, elem, nt, coor, list.data(), nlist, nnull, nneg);
  outcome.bad_before = nnull + nneg;
  for (int pass = 0; pass < 6 && nnull + nneg > 0; ++pass) {
    bool changed = false;
    for (kint i = 0; i < nlist; ++i) {
      kint *slot = list.data() + nlist;
      slot[0] = list[i];
      kint n = 1, status = 0, did = 0;
      const kint room = nt_max + 1 - nlist, movable = nv_fix + 1;
      qv::tetra::cocolp(k, elem, neig, nt_max, nt, slot, n, eent, ehead, nullptr, nullptr, faces.data(), heads.data(),
                        nullptr, nv3, movable, coor, velem, room, marks.data(), stamp, nv, status, did);
      changed = changed || did;
    }
    qv::tetra::wolqua(k, elem, nt, coor, list.data(), nlist, nnull, nneg);
    if (!changed) break;
  }
  outcome.bad_after = nnull + nneg;
}

struct StageBody : tetra_test::RunTest {
  void SetUp() override {
    RunTest::SetUp();
    fakes = tet_default_kernels();
    fakes.dopropa = tetra_test::NoOp<decltype(fakes.dopropa)>::call;
    outcome = {};
    loop_alone = false;
    trace_level = 0;
    traced.clear();
    polls = fire_at = fire_after = 0;
    fakes.tetra3 = [](const tet_kint &slot, tet_kint *eent, tet_kint *ehead, tet_kint &nv2, tet_kint &ne,
                      tet_kint *fent, tet_kint *fhead, tet_kint &nv3, tet_kint &inf, tet_kint *elem, tet_kint *neig,
                      tet_kint &nt_max, tet_kint &nt, double *coor, double *size, tet_kint *velem, tet_kint &nv_max,
                      tet_kint &nv, tet_kint &nv_fix, tet_kint &voffset, tet_kint &nv_bli, tet_kint *s1,
                      tet_kint *s2, tet_kint *s3, tet_kint *s4, tet_kint &ifro, tet_kint *s5, tet_kint *s6,
                      double &ratio, tet_kint &u, tet_kint &signal, tet_kint &hole) {
      outcome.nv_in = nv;
      outcome.nt_in = nt;
      ++outcome.calls;
      if (fire_after > 0) fire_at = polls + fire_after;
      auto stage = loop_alone ? qv::tetra::tttra3 : qv::tetra::tctra3;
      const std::vector<double> corners(coor, coor + 24);
      qv::tetra::KernelRecord &record = qv::tetra::tet_sd_record(slot);
      const kint impre = record.m_utvor1.IMPRE;
      if (trace_level != 0) {
        record.m_utvor1.IMPRE = trace_level;
        tet_units(slot)->redirect(6, &traced);
      }
      stage(slot, eent, ehead, nv2, ne, fent, fhead, nv3, inf, elem, neig, nt_max, nt, coor, size, velem, nv_max, nv,
            nv_fix, voffset, nv_bli, s1, s2, s3, s4, ifro, s5, reinterpret_cast<double *>(s6), ratio, u, signal, hole);
      record.m_utvor1.IMPRE = impre;
      if (trace_level != 0) tet_units(slot)->redirect(6, nullptr);
      outcome.corners_kept = std::equal(corners.begin(), corners.end(), coor);
      for (kint v = 1; v <= 8; ++v) {
        bool held = false;
        for (kint e = 0; e < nt && !held; ++e)
          held = elem[4 * e] != 0 && (std::abs(elem[4 * e]) == v || elem[4 * e + 1] == v || elem[4 * e + 2] == v ||
                                      elem[4 * e + 3] == v);
        outcome.corners_kept = outcome.corners_kept && held;
      }
      qv::tetra::KernelRecord &r = record;
      outcome.ifro = ifro;
      outcome.coderr = r.m_utvor1.CODERR;
      outcome.lerror = r.m_utvor4.LERROR;
      outcome.nv_out = nv;
      if (outcome.repair) repair_passes(slot, eent, ehead, fent, fhead, nv3, inf, elem, neig, nt_max, nt, coor, velem, nv,
                                        nv_fix);
      check(tet_session_in_slot(slot), elem, neig, nt, coor, nv);
    };
  }
  int run(const Surface &surface, int verbose = 0) {
    quorvane_mesh_t *m = recovery_surfaces::to_mesh(context, surface);
    EXPECT_EQ(quorvane_tetra_set_surface_mesh(session, m), 0);
    int g = tet_stage_driver(session, kStageImport, 0);
    if (g == 0) {
      session->parameters->verbose = verbose;
      tet_transfer_run_parameters(session);
      g = tet_stage_driver(session, kStageVolumeVertices, 0);
    }
    quorvane_mesh_delete(m);
    return g;
  }
  int count(const std::string &text) const {
    const std::string all = recorder.text();
    int n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
};

TEST_F(StageBody, NothingMissingStillOptimisesAndSearchesComponents) {
  struct Case {
    const char *name;
    Surface surface;
  };
  const Surface cube = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                        {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                         {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}}};
  for (const Case &c : {Case{"regular tetrahedron", recovery_surfaces::regular_tetrahedron()}, Case{"cube", cube}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(run(c.surface, 5), 0) << recorder.text();
    EXPECT_EQ(outcome.ifro, 1);
    EXPECT_EQ(outcome.coderr, 12345);
    EXPECT_FALSE(outcome.lerror);
    EXPECT_TRUE(said("NO MISSING EDGES, NO MISSING FACES")) << recorder.text();
    EXPECT_FALSE(said("** LIGHT OPTIMIZATION"));
    EXPECT_FALSE(said("HEAVY OPTIMIZATION"));
    EXPECT_TRUE(said("FINAL LIGHT OPTIMIZATION"));
    EXPECT_TRUE(said("PHASE 2.0 COMPLETED"));
    EXPECT_EQ(outcome.fault, "");
    EXPECT_EQ(outcome.faces_not_inside, 0);
  }
}

TEST_F(StageBody, SkinnySphereAndTwistedPrismAreRecovered) {
  struct Case {
    const char *name;
    Surface surface;
    bool adds_point;
  };
  for (const Case &c : {Case{"sphere", recovery_surfaces::skinny_sphere(40, 5), false},
                        Case{"prism", recovery_surfaces::twisted_prism(40), true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(run(c.surface, 5), 0) << recorder.text();
    EXPECT_NE(recorder.text().find("REGENERATED :              0               0"),
              recorder.text().find("TO BE REGENERATED"))
        << "nothing was missing";
    EXPECT_EQ(outcome.ifro, 1);
    EXPECT_EQ(outcome.coderr, 12345);
    EXPECT_EQ(outcome.fault, "");
    EXPECT_EQ(outcome.faces_not_inside, 0);
    // The prism keeps a point the forcing added.
    if (c.adds_point) {
      EXPECT_GT(outcome.nv_out, outcome.nv_in);
    }
  }
}

// The escalation loop of the recovery driver on the mesh of the boundary
// points, without the first phase before it: a complete boundary takes the
// success road at once; missing edges and faces are recovered by the
// rounds of local transformations; the mesh is sound and every input face
// bounds the inside.
TEST_F(StageBody, TheEscalationLoopAloneRecoversTheBoundary) {
  struct Case {
    const char *name;
    Surface surface;
  };
  for (const Case &c : {Case{"regular tetrahedron", recovery_surfaces::regular_tetrahedron()},
                        Case{"sphere", recovery_surfaces::skinny_sphere(40, 5)},
                        Case{"prism", recovery_surfaces::twisted_prism(40)}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    loop_alone = true;
    trace_level = -1;
    ASSERT_EQ(run(c.surface, 5), 0) << recorder.text();
    EXPECT_EQ(traced.find("Steiner-point road"), std::string::npos);  // the loop recovered it
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.ifro, 1);
    EXPECT_EQ(outcome.coderr, 12345);
    EXPECT_FALSE(outcome.lerror);
    EXPECT_EQ(outcome.fault, "");
    EXPECT_EQ(outcome.faces_not_inside, 0);
  }
}

// The smoothing pre-pass of the recovery driver, traced at a negative
// print level: rounds while they change more than max(10, nt / 100)
// edges, at most five, the first at factor 1.05 and the others at 0.975;
// the box corners never moved (bit for bit, still vertices of the mesh)
// over the whole stage. On the sphere of long bands the fifth round still
// changes more than its threshold: the cap, not the rule, ends the pass.
TEST_F(StageBody, ThePrePassKeepsTheCornersAndStopsWithinFiveRounds) {
  struct Case {
    const char *name;
    Surface surface;
    bool capped;
  };
  for (const Case &c : {Case{"sphere", recovery_surfaces::skinny_sphere(40, 5), false},
                        Case{"prism", recovery_surfaces::twisted_prism(40), false},
                        Case{"sphere of long bands", recovery_surfaces::skinny_sphere(300, 6), true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    loop_alone = true;
    trace_level = -1;
    ASSERT_EQ(run(c.surface, 5), 0) << recorder.text();
    // One line a round: the edges changed, the threshold, the factor.
    struct Round {
      long changes, threshold;
    };
    std::vector<Round> rounds;
    const std::string tag = "pre-pass, changes around the boundary points";
    for (std::size_t at = traced.find(tag); at != std::string::npos; at = traced.find(tag, at + 1)) {
      long changes = 0, threshold = 0;
      double factor = 0;
      ASSERT_EQ(std::sscanf(traced.c_str() + at + tag.size(), "%ld %ld %lf", &changes, &threshold, &factor), 3);
      EXPECT_EQ(factor, rounds.empty() ? 1.05 : 0.975);
      EXPECT_GE(threshold, std::max<long>(10, static_cast<long>(outcome.nt_in / 100)));
      rounds.push_back({changes, threshold});
    }
    ASSERT_GE(rounds.size(), 1u) << traced;
    ASSERT_LE(rounds.size(), 5u);
    // Every round but the last changed more than its threshold; the last
    // is the fifth or changed no more than its own.
    for (std::size_t i = 0; i + 1 < rounds.size(); ++i) { EXPECT_GT(rounds[i].changes, rounds[i].threshold) << i; }
    if (rounds.size() < 5) { EXPECT_LE(rounds.back().changes, rounds.back().threshold); }
    if (c.capped) {
      EXPECT_EQ(rounds.size(), 5u);
      EXPECT_GT(rounds.back().changes, rounds.back().threshold);
    }
    EXPECT_TRUE(outcome.corners_kept);
    EXPECT_EQ(outcome.ifro, 1);
    EXPECT_EQ(outcome.fault, "");
    EXPECT_EQ(outcome.faces_not_inside, 0);
  }
}

// A flat cylinder whose caps are fans from rim vertices half a turn apart:
// the loop of local transformations alone does not recover its boundary,
// so the driver takes the Steiner-point road (by the rule above) and the
// face stage completes it: outcome 1, the mesh sound, every input face
// bounding the inside.
TEST_F(StageBody, AFanCappedCylinderTakesTheRoadByTheRule) {
  const int n = 48;
  const double pi = 3.14159265358979323846;
  Surface s;
  for (double z : {0.0, 0.05})
    for (int i = 0; i < n; ++i) s.v.push_back({std::cos(2 * pi * i / n), std::sin(2 * pi * i / n), z});
  const auto b = [&](int i) { return i % n; };
  const auto t = [&](int i) { return n + i % n; };
  for (int i = 1; i < n - 1; ++i) s.f.push_back({b(0), b(i + 1), b(i)});
  for (int i = 1; i < n - 1; ++i) s.f.push_back({t(n / 2), t(n / 2 + i), t(n / 2 + i + 1)});
  for (int i = 0; i < n; ++i) {
    s.f.push_back({b(i), b(i + 1), t(i + 1)});
    s.f.push_back({b(i), t(i + 1), t(i)});
  }
  loop_alone = true;
  trace_level = -1;
  ASSERT_EQ(run(s, 5), 0) << recorder.text();
  EXPECT_TRUE(road_taken_by_the_rule()) << traced.substr(0, 2000);
  EXPECT_EQ(outcome.ifro, 1);
  EXPECT_EQ(outcome.coderr, 12345);
  EXPECT_EQ(outcome.fault, "");
  EXPECT_EQ(outcome.faces_not_inside, 0);
}

// Required triangles through each other: the face kernels find the
// crossing (3105, 3106: outcome -1 at once), or the third heavy cycle ends
// the stage with 3000; never a hang, never a recovered mesh.
TEST_F(StageBody, CrossingTrianglesFail) {
  struct Case {
    const char *name;
    Surface surface;
  };
  const Surface two_triangles = {{{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {1, 0.5, -1}, {1, 0.5, 1}, {1, 3, 0.2}},
                                 {{0, 1, 2}, {3, 4, 5}}};
  for (const Case &c : {Case{"tetrahedra", recovery_surfaces::crossing_tetrahedra()},
                        Case{"two triangles", two_triangles}, Case{"pierced cube", pierced_cube()}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    trace_level = -1;
    EXPECT_NE(run(c.surface, 5), 0);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.ifro == 0 || outcome.ifro == -1) << outcome.ifro;
    EXPECT_TRUE(outcome.lerror);
    EXPECT_EQ(outcome.fault, "");
    if (outcome.ifro == 0) {
      EXPECT_TRUE(road_taken_by_the_rule());
      EXPECT_EQ(outcome.coderr, 3000);
      EXPECT_TRUE(said("PHASE 2.0 FAILED")) << recorder.text();
      // A light or heavy optimisation closes the first two heavy cycles.
      EXPECT_EQ(count("** LIGHT OPTIMIZATION") + count("** HEAVY OPTIMIZATION"), 2) << recorder.text();
      // The counts at the start of each heavy cycle and every second inner
      // cycle: four to seven inner cycles each.
      const int counts = count("TO BE REGENERATED");
      EXPECT_GE(counts, 1 + 3 * (1 + 2));
      EXPECT_LE(counts, 1 + 3 * (1 + 3));
    } else {
      EXPECT_TRUE(outcome.coderr == 3105 || outcome.coderr == 3106) << outcome.coderr;
    }
  }
}

// The point the prism's recovery keeps, pushed most of the way to a
// neighbour: the repair passes over wolqua's list lower the count of
// negative and null elements, and the mesh stays sound.
TEST_F(StageBody, RepairPassesUntangleWhatTheRecoveryLeaves) {
  outcome.repair = true;
  run(recovery_surfaces::twisted_prism(40));
  ASSERT_GT(outcome.bad_before, 0);
  EXPECT_LT(outcome.bad_after, outcome.bad_before);
  EXPECT_EQ(outcome.fault, "");
}

TEST_F(StageBody, AnInterruptLeavesAtOnce) {
  for (int after : {1, 10, 20}) {
    SCOPED_TRACE(after);
    TearDown();
    SetUp();
    session->clock = ticking_clock;  // every poll reaches the callback
    quorvane_tetra_set_interrupt_callback(session, count_polls, nullptr);
    fire_after = after;
    EXPECT_EQ(run(recovery_surfaces::twisted_prism(40)), -200);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.ifro, -1);
    EXPECT_TRUE(outcome.lerror);
    EXPECT_EQ(polls, fire_at);  // no poll after the one that fired
    EXPECT_EQ(outcome.fault, "");
  }
}

}  // namespace
