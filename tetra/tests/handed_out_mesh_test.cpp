// The default road judges its mesh as it is handed out. The kernel works in
// its own frame and the output step maps every vertex back to the caller's
// coordinates, rounding each anew: a nearly flat element that is positive in
// the working frame can turn over in the caller's. Such a mesh must end in
// the inverted-element error, never in a mesh handed out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/predicates/robust_predicates.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "testing/message_recorder.h"
#include "tetra/src/tetra_session.h"
#include "tetra/tests/road_surfaces.h"

namespace {

using kint = std::int64_t;
using Point = std::array<double, 3>;

// The caller's coordinates of a working-frame point, as the output step
// computes them (per axis: factor and offset).
Point to_caller(const double *coef, const Point &p) {
  Point q;
  for (int a = 0; a < 3; ++a) q[a] = (p[a] - coef[2 * a + 1]) / coef[2 * a];
  return q;
}

struct Forgery {
  kint vertex = 0;  // the field vertex moved
  Point to{};       // its new working coordinates
};

// A field vertex moved within a few units in the last place of the plane of
// the face opposite it in one of its elements, so that every element around
// it stays strictly positive in the working frame while that one is not
// strictly positive in the caller's frame. Only elements of field vertices
// are taken: input vertices are put back on their given coordinates.
Forgery forge(const quorvane_tetra_session_t *s) {
  const double *c = s->coords;
  auto at = [c](kint v) { return Point{c[3 * v - 3], c[3 * v - 2], c[3 * v - 1]}; };
  std::vector<std::vector<kint>> around(s->nv + 1);
  for (kint e = 0; e < s->nt; ++e)
    if (s->tetras[4 * e] > 0)
      for (int j = 0; j < 4; ++j) around[s->tetras[4 * e + j]].push_back(e);
  auto field = [s](kint v) { return v > s->nv_fix; };
  // Whether every element around v is strictly positive with v at p, in
  // the working frame or, with `caller`, in the caller's.
  auto sound = [&](kint v, const Point &p, bool caller, kint skip) {
    for (kint e : around[v]) {
      if (e == skip) continue;
      Point x[4];
      for (int j = 0; j < 4; ++j) {
        const kint u = s->tetras[4 * e + j];
        x[j] = u == v ? p : at(u);
        if (caller) x[j] = to_caller(s->coef, x[j]);
      }
      if (qv::orient3d_sign(x[0].data(), x[1].data(), x[2].data(), x[3].data()) <= 0) return false;
    }
    return true;
  };
  for (kint v = s->nv_fix + 1; v <= s->nv; ++v) {
    for (kint e : around[v]) {
      const kint *row = s->tetras + 4 * e;
      bool inner = true;
      for (int j = 0; j < 4; ++j) inner = inner && field(row[j]);
      if (!inner) continue;
      int slot = 0;
      while (row[slot] != v) ++slot;
      // The centroid of the opposite face: on its plane up to rounding.
      Point f{0, 0, 0};
      for (int j = 0; j < 4; ++j)
        if (j != slot)
          for (int a = 0; a < 3; ++a) f[a] += at(row[j])[a] / 3;
      for (int dx = -4; dx <= 4; ++dx)
        for (int dy = -4; dy <= 4; ++dy)
          for (int dz = -4; dz <= 4; ++dz) {
            Point p = f;
            const int d[3] = {dx, dy, dz};
            for (int a = 0; a < 3; ++a)
              for (int i = 0; i < std::abs(d[a]); ++i) p[a] = std::nextafter(p[a], d[a] > 0 ? 1e300 : -1e300);
            if (!sound(v, p, false, -1) || !sound(v, p, true, e)) continue;
            Point x[4];
            for (int j = 0; j < 4; ++j) x[j] = to_caller(s->coef, row[j] == v ? p : at(row[j]));
            if (qv::orient3d_sign(x[0].data(), x[1].data(), x[2].data(), x[3].data()) <= 0) return {v, p};
          }
    }
  }
  return {};
}

// A sphere's mesh with one field vertex moved onto the plane of a face
// opposite it, up to the rounding of the output frame: the run fails with
// the inverted-element error and hands out nothing.
TEST(HandedOutMesh, AnElementTurnedOverByTheOutputFrameFailsTheRun) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  qv_test::MessageRecorder recorder;
  quorvane_tetra_set_message_callback(session, qv_test::MessageRecorder::callback, &recorder);
  quorvane_tetra_set_param(session, "verbose", "0");
  const road::Surface surface = road::sphere(8);
  quorvane_mesh_t *input = road::in_memory(context, surface);
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, input), 0);
  ASSERT_EQ(quorvane_tetra_compute_mesh(session), 0);

  // The road is left before its output step, in the working frame.
  const Forgery f = forge(session);
  ASSERT_NE(f.vertex, 0) << "no field element to flatten";
  std::copy(f.to.begin(), f.to.end(), session->coords + 3 * (f.vertex - 1));

  quorvane_mesh_t *out = nullptr;
  const int status = quorvane_tetra_get_mesh(session, &out);
  std::string fault;
  if (status == 0 && out) fault = road::output_fault(out, surface);
  EXPECT_NE(status, 0) << "handed out: " << (fault.empty() ? "a sound mesh" : fault);
  EXPECT_EQ(out, nullptr);
  bool named = false;
  std::string codes;
  for (const auto &m : recorder.messages) {
    named |= m.code == -(1000000 + 2010);
    codes += ' ';
    codes += std::to_string(m.code);
  }
  EXPECT_TRUE(named) << "no inverted-element error; status " << status << ", codes" << codes;
  // Neither a second look nor a new run takes up the refused mesh.
  out = nullptr;
  EXPECT_NE(quorvane_tetra_get_mesh(session, &out), 0);
  EXPECT_LT(quorvane_tetra_compute_mesh(session), 0);

  quorvane_tetra_session_delete(session);
  quorvane_mesh_delete(input);
  quorvane_context_delete(context);
}

// A failed recovery asked to hand out its mesh anyway (force_output_mesh)
// gives the elements it reached as they stand, past the check that ends a
// successful run. With one of them turned over after the failure (as a
// recovery leaving an inverted element would hand it back) the getter
// fails with the inverted-element error and hands out nothing.
TEST(HandedOutMesh, AFailedRunHandsBackNoInvertedElement) {
  // Two vertices of a sphere moved onto others: the surface crosses
  // itself and its recovery fails.
  road::Surface surface = road::sphere(9);
  surface.xyz[68] = surface.xyz[6];
  surface.xyz[48] = surface.xyz[108];
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "one element turned over" : "as it stands");
    quorvane_context_t *context = quorvane_context_new();
    quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
    qv_test::MessageRecorder recorder;
    quorvane_tetra_set_message_callback(session, qv_test::MessageRecorder::callback, &recorder);
    quorvane_tetra_set_param(session, "verbose", "0");
    quorvane_tetra_set_param(session, "force_output_mesh", "yes");
    quorvane_mesh_t *input = road::in_memory(context, surface);
    ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, input), 0);
    ASSERT_LT(quorvane_tetra_compute_mesh(session), 0);
    ASSERT_EQ(session->typeout, 1) << "the failure keeps no mesh to hand back";
    if (turned) {
      kint *row = nullptr;
      for (kint e = 0; e < session->nt && !row; ++e)
        if (session->tetras[4 * e] != 0) row = session->tetras + 4 * e;
      ASSERT_NE(row, nullptr);
      std::swap(row[1], row[2]);
    }
    recorder.messages.clear();
    quorvane_mesh_t *out = nullptr;
    const int status = quorvane_tetra_get_mesh(session, &out);
    bool named = false;
    std::string codes;
    for (const auto &m : recorder.messages) {
      named |= m.code == -(1000000 + 2010);
      codes += ' ';
      codes += std::to_string(m.code);
    }
    if (turned) {
      EXPECT_NE(status, 0);
      EXPECT_EQ(out, nullptr);
      EXPECT_TRUE(named) << "no inverted-element error; codes" << codes;
    } else {
      ASSERT_EQ(status, 0) << "codes" << codes;
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(road::output_fault(out, surface, false), "");
      quorvane_tetra_regain_mesh(session, out);
    }
    quorvane_tetra_session_delete(session);
    quorvane_mesh_delete(input);
    quorvane_context_delete(context);
  }
}

}  // namespace
