// The normals callbacks through the session: computed, given, smoothed
// and outside-tool vectors, and the multinormal callback's refusals.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hybrid/src/hyb_normals_stage.h"
#include "hybrid/tests/hyb_fixture.h"
#include "quorvane/alloc.h"
#include "quorvane/mesh.h"
#include "testing/surface_io.h"

namespace {

using HybridNormalsStage = HybridSessionTest;

// Owns a surface mesh and the `kmesh` built from it. `mesh` must stay declared before `k`, because
// members are initialised in that order and `k` is built from `mesh`; the destructor releases them
// the other way round. Do not copy an instance, as both copies would free the same pointers.
struct Working {
  quorvane_mesh_t *mesh;
  kmesh *k;
  Working(quorvane_context_t *ctx, const qv_surfaces::Surface &s)
      : mesh(qv_surfaces::surface_in_memory(ctx, s)), k(kmesh_new_from_mesh(ctx, mesh, 2, 0)) {}
  ~Working() {
    kmesh_free(k);
    quorvane_mesh_delete(mesh);
  }
  // Uses each vertex's position as its normal, which points outwards on a sphere about the origin.
  // The old pointer is overwritten without being freed, so callers free `k->normals` first. The
  // array is sized by capacity, not count, and entries past `vertex_count` stay zero.
  void give_radial_normals() {
    k->normals = static_cast<double *>(quorvane_calloc(3 * static_cast<std::size_t>(k->vertex_capacity),
                                                       sizeof(double)));
    for (int v = 0; v < k->vertex_count; ++v) {
      const hyb_vertex_record &p = k->vertices[v];
      k->normals[3 * v] = p.x, k->normals[3 * v + 1] = p.y, k->normals[3 * v + 2] = p.z;
    }
  }
};

// Needs the code and the whole text to match, including the spaces and the newline at the end.
bool has(const qv_test::MessageRecorder &r, int code, const std::string &text) {
  for (const auto &m : r.messages)
    if (m.code == code && m.description == text) return true;
  return false;
}

TEST_F(HybridNormalsStage, SingleComputesVectorsOnAClosedIcosphere) {
  ASSERT_EQ(set("verbose", "5"), 0);
  Working w(context, qv_surfaces::icosphere(2));
  ASSERT_NE(w.k, nullptr);
  // Without normals the callback has to compute them; with an array in place it would take the
  // path for given normals, as the next test shows.
  quorvane_free(w.k->normals);
  w.k->normals = nullptr;
  hyb_front *front = nullptr;
  ASSERT_EQ(hyb_normals_callback_single(session, w.k, &front), 0);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->nonmanifold, 0);
  // On a closed surface each of a triangle's three edges has a face on its other side, so no
  // neighbour index may be negative.
  for (int f = 0; f < front->nbface; ++f)
    for (int e = 0; e < 3; ++e) EXPECT_GE(hyb_front_face_neighbour(front, f, e), 0);
  ASSERT_NE(w.k->normals, nullptr);
  for (int v = 0; v < w.k->vertex_count; ++v) {  // outwards, about unit length on a sphere
    const hyb_vertex_record &p = w.k->vertices[v];
    const double *n = w.k->normals + 3 * v;
    // The dot product with the position is near 1 for a unit normal pointing straight out; a
    // reversed one would give about -1.
    EXPECT_GT(n[0] * p.x + n[1] * p.y + n[2] * p.z, 0.9) << v;
  }
  EXPECT_TRUE(has(recorder, 0, "      ** update microtopology \n"));
  EXPECT_TRUE(has(recorder, 0, "      ** compute normals \n"));
  // The caller owns the front that a successful callback hands back.
  hyb_front_free(front);
}

TEST_F(HybridNormalsStage, GivenNormalsAreUsedAndSmoothedOnlyWhenAsked) {
  ASSERT_EQ(set("verbose", "3"), 0);
  Working w(context, qv_surfaces::icosphere(1));
  ASSERT_NE(w.k, nullptr);
  quorvane_free(w.k->normals);
  w.give_radial_normals();
  w.k->normals[0] += 0.3;  // a kink that smoothing would take out
  // A copy of the values, since the callback works on the array in `w.k` and smoothing changes
  // what is found there.
  const std::vector<double> given(w.k->normals, w.k->normals + 3 * w.k->vertex_count);
  hyb_front *front = nullptr;
  ASSERT_EQ(hyb_normals_callback_single(session, w.k, &front), 0);
  hyb_front_free(front);
  EXPECT_TRUE(has(recorder, 0, "      ** use given normals \n"));
  // Checked before the second run, because both runs report to the same recorder.
  EXPECT_FALSE(has(recorder, 0, "      ** update microtopology \n"));
  // Compared exactly: without smoothing not even a rounding difference is accepted.
  EXPECT_EQ(std::vector<double>(w.k->normals, w.k->normals + 3 * w.k->vertex_count), given);
  ASSERT_EQ(set("smooth_normals", "yes"), 0);
  ASSERT_EQ(hyb_normals_callback_single(session, w.k, &front), 0);
  hyb_front_free(front);
  // One changed component is enough for the two vectors to differ.
  EXPECT_NE(std::vector<double>(w.k->normals, w.k->normals + 3 * w.k->vertex_count), given);
}

TEST_F(HybridNormalsStage, AFailingOutsideToolGivesNoFront) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string bin = std::string(cwd) + "/fake-bin";
  mkdir(bin.c_str(), 0700);
  {
    // The inner block closes the stream, which writes out the buffered text before the script is
    // run. A file still open for writing may also be refused for execution.
    std::ofstream script(bin + "/druxw");
    script << "#!/bin/sh\nexit 3\n";
  }
  // A file made through a stream has no execute permission, and without it the shell lookup would
  // pass over the script.
  chmod((bin + "/druxw").c_str(), 0700);
  // Kept as a string because the pointer from `getenv` may no longer be valid once `setenv` has
  // changed the variable.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin + ":" + saved).c_str(), 1);
  ASSERT_EQ(set("normal_computation_mode", "drux"), 0);
  Working w(context, qv_surfaces::icosphere(1));
  ASSERT_NE(w.k, nullptr);
  quorvane_free(w.k->normals);
  w.k->normals = nullptr;
  // Starts as a non-null pointer that is never followed, so finding null afterwards proves that
  // the callback itself cleared it.
  hyb_front *front = reinterpret_cast<hyb_front *>(&w);
  EXPECT_EQ(hyb_normals_callback_single(session, w.k, &front), -1);
  // Restored before the remaining checks, so later tests in this process look up programs as
  // before.
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(front, nullptr);
  EXPECT_EQ(w.k->normals, nullptr);
  // The tool's failure is said, not an internal error after it.
  EXPECT_FALSE(has(recorder, -8007000, "internal error (compute normals) \n"));
}

TEST_F(HybridNormalsStage, MultinormalsKeepGivenNormalsAndRefuseNonManifoldFronts) {
  // Smoothing is asked for, yet the first block expects the given normals back unchanged, kink
  // included: here the multinormal callback leaves them alone, warns and still returns 0.
  ASSERT_EQ(set("smooth_normals", "yes"), 0);
  {
    Working w(context, qv_surfaces::icosphere(1));
    ASSERT_NE(w.k, nullptr);
    quorvane_free(w.k->normals);
    w.give_radial_normals();
    w.k->normals[0] += 0.3;
    const std::vector<double> given(w.k->normals, w.k->normals + 3 * w.k->vertex_count);
    hyb_front *front = nullptr;
    ASSERT_EQ(hyb_normals_callback_multi(session, w.k, &front), 0);
    ASSERT_NE(front, nullptr);
    hyb_front_free(front);
    EXPECT_TRUE(has(recorder, 8004300,
                    " multinormal processing do not work with given input normals; switching to single normal "
                    "mode.\n"));
    EXPECT_EQ(std::vector<double>(w.k->normals, w.k->normals + 3 * w.k->vertex_count), given);
  }
  {  // three triangles on one edge
    qv_surfaces::Surface s;
    s.xyz = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
    // All three triangles contain the edge between vertices 0 and 1, while a manifold edge has at
    // most two.
    s.triangles = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}};
    Working w(context, s);
    ASSERT_NE(w.k, nullptr);
    quorvane_free(w.k->normals);
    w.k->normals = nullptr;
    hyb_front *front = nullptr;
    EXPECT_EQ(hyb_normals_callback_multi(session, w.k, &front), -1);
    EXPECT_EQ(front, nullptr);
    EXPECT_TRUE(has(recorder, -8005301, "incompatible data (non-manifold)) \n"));
  }
  {  // a smooth surface splits nothing; the fresh tag joins the layer tags
    Working w(context, qv_surfaces::icosphere(1));
    ASSERT_NE(w.k, nullptr);
    quorvane_free(w.k->normals);
    w.k->normals = nullptr;
    // Both counts are read before the call: `pairs` then serves as the index of the one entry the
    // callback appends.
    const int nv = w.k->vertex_count, pairs = session->tag_heights->count;
    // A value set directly on the session, so that the height stored with the fresh tag can be
    // recognised below.
    session->first_layer_height = 0.25;
    hyb_front *front = nullptr;
    ASSERT_EQ(hyb_normals_callback_multi(session, w.k, &front), 0);
    ASSERT_NE(front, nullptr);
    // With no vertex split, the front and the `kmesh` both keep the original number of vertices.
    EXPECT_EQ(front->nbvert, nv);
    EXPECT_EQ(w.k->vertex_count, nv);
    ASSERT_EQ(session->tag_heights->count, pairs + 1);
    EXPECT_EQ(session->tag_heights->items[pairs].tag, 1);  // one past the faces' tag 0
    EXPECT_EQ(session->tag_heights->items[pairs].height, 0.25);
    hyb_front_free(front);
  }
  {  // a threshold of 0 would divide every angle by zero
    Working w(context, qv_surfaces::icosphere(1));
    ASSERT_NE(w.k, nullptr);
    quorvane_free(w.k->normals);
    w.k->normals = nullptr;
    // Written straight into the session field, not through `set`, so the callback itself meets the
    // zero and has to refuse it.
    session->multinormals_angle_threshold = 0;
    hyb_front *front = nullptr;
    EXPECT_EQ(hyb_normals_callback_multi(session, w.k, &front), -1);
    EXPECT_EQ(front, nullptr);
    EXPECT_TRUE(has(recorder, -8007000, "internal error (multinormals processing) \n"));
  }
}

}  // namespace
