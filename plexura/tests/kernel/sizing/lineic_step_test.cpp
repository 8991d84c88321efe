// Line back-maps, line maps and the lineic step on a box of six planar
// faces and on a seamed cylinder, with uniform physical sizes.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/tests/generation_fixture.h"
#include "plexura/kernel/sizing/pxr_sizing.h"

namespace {

using generation_test::LineicFixture;

// ---- Back-maps ----

using LineBackmap = LineicFixture;

TEST_F(LineBackmap, GradingLowersTheLargerSize) {
  import_box();
  pxr_curve &c = model().curves[0];
  ASSERT_EQ(c.sample_count, 0);
  c.sample_metrics = qv::alloc_array<float>(18);
  c.sample_abscissae = qv::alloc_array<double>(2);
  c.sample_count = 2;
  c.sample_metrics[0] = 1, c.sample_metrics[9] = 10;
  c.sample_abscissae[0] = 0, c.sample_abscissae[1] = 2;
  const int *ends = c.reference->extremity_vertices;
  model().vertices[ends[0]].metric[0] = 1;
  model().vertices[ends[1]].metric[0] = 10;
  EXPECT_FLOAT_EQ(static_cast<float>(pxr_line_grade(&model(), &c, 1.0)), 0.7f);
  EXPECT_FLOAT_EQ(c.sample_metrics[9], 3);
  EXPECT_FLOAT_EQ(model().vertices[ends[1]].metric[0], 3);
  // Graded already: no change left, and an unset record counts no change.
  EXPECT_EQ(pxr_line_grade(&model(), &c, 1.0), 0);
  model().vertices[ends[0]].metric[0] = 0;
  EXPECT_EQ(pxr_line_grade(&model(), &c, 1.0), 0);
}

TEST_F(LineBackmap, RawSamplesWithoutGradation) {
  import_box();
  uniform(1.5);
  ASSERT_EQ(pxr_compute_line_backmaps(&model()), 0);
  for (int k = 0; k < model().curve_count; ++k) {
    const pxr_curve &c = model().curves[k];
    ASSERT_EQ(c.sample_count, c.reference->support_count);
    for (int i = 0; i < c.sample_count; ++i) EXPECT_FLOAT_EQ(c.sample_metrics[9 * i], 1.5f);
    EXPECT_EQ(c.sample_abscissae[c.sample_count - 1], c.reference->lengths[c.sample_count - 1]);
    EXPECT_EQ(c.sample_metrics[0], model().vertices[c.reference->extremity_vertices[0]].metric[0]);
    EXPECT_EQ(c.sample_metrics[9 * (c.sample_count - 1)], model().vertices[c.reference->extremity_vertices[1]].metric[0]);
  }
}

TEST_F(LineBackmap, LaterPassKeepsAnUnflaggedLine) {
  import_box();
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  process->pass = 2;
  for (int r = 1; r <= rows(); ++r)
    for (pxr_face_edge *e : uses(r)) e->flags &= ~kPxrEdgeRediscretised;
  pxr_face_edge *redone = model().curves[1].reference;
  redone->flags |= kPxrEdgeRediscretised;
  const float *kept = model().curves[0].sample_metrics;
  for (int k = 0; k < redone->line_vertex_count; ++k) model().vertex_metrics[9 * redone->vertex_ids[k]] = 0.25f;
  ASSERT_EQ(pxr_compute_line_backmaps(&model()), 0);
  EXPECT_EQ(model().curves[0].sample_metrics, kept);
  const pxr_curve &c = model().curves[1];
  ASSERT_EQ(c.sample_count, redone->line_vertex_count);
  for (int k = 0; k < c.sample_count; ++k) {
    EXPECT_FLOAT_EQ(c.sample_metrics[9 * k], 0.25f);
    EXPECT_EQ(c.sample_abscissae[k], abscissae(*redone)[k]);
  }
}

// ---- Line maps ----

using LineMaps = LineicFixture;

TEST_F(LineMaps, PrescribedLineSizedFromItsSpacing) {
  import_box();
  uniform(2);
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  pxr_face_edge *line = nullptr;
  for (int k = 0; k < model().curve_count && !line; ++k)
    if (model().curves[k].reference->line_vertex_count == 4) line = model().curves[k].reference;
  ASSERT_NE(line, nullptr);
  double *a = line->line_mesh + 1 + 3 * 4;
  a[0] = 0, a[1] = 1, a[2] = 4, a[3] = 6;
  line->flags |= kPxrEdgeImposed;
  model().flags |= kPxrCadPrescribed;
  process->settings->min_size = 0.5;
  process->settings->max_size = 2.5;
  ASSERT_EQ(pxr_compute_line_maps(&model()), 0);
  const float expected[4] = {1, 2.5f, 2.5f, 2};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(size_of(line->vertex_ids[k]), expected[k]) << k;
    EXPECT_EQ(pxr_vertex_prescribed(&model(), line->vertex_ids[k]), 1);
  }
}

TEST_F(LineMaps, SecondCallOfTheFirstPassChangesNothing) {
  import_box();
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  const std::vector<float> before(model().vertex_metrics, model().vertex_metrics + 9 * model().vertex_used);
  EXPECT_FLOAT_EQ(size_of(model().curves[0].reference->vertex_ids[1]), 1);
  uniform(0.5);
  model().flags |= kPxrCadFacesMeshed;
  ASSERT_EQ(pxr_compute_line_maps(&model()), 0);
  EXPECT_EQ(std::vector<float>(model().vertex_metrics, model().vertex_metrics + 9 * model().vertex_used), before);
}

TEST_F(LineMaps, LaterPassInterpolatesInTheBackmap) {
  import_box();
  uniform(1);
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  process->pass = 2;
  pxr_face_edge *line = nullptr;
  int curve = -1;
  for (int k = 0; k < model().curve_count && !line; ++k)
    if (model().curves[k].reference->line_vertex_count == 7) line = model().curves[curve = k].reference;
  ASSERT_NE(line, nullptr);
  // Samples at every other point of the line: 1, 3, 5, 7.
  pxr_curve &c = model().curves[curve];
  quorvane_free(c.sample_metrics);
  quorvane_free(c.sample_abscissae);
  c.sample_metrics = qv::alloc_array<float>(36);
  c.sample_abscissae = qv::alloc_array<double>(4);
  c.sample_count = 4;
  for (int i = 0; i < 4; ++i) {
    c.sample_abscissae[i] = abscissae(*line)[2 * i];
    c.sample_metrics[9 * i] = 1.0f + 2 * i;
  }
  ASSERT_EQ(pxr_compute_line_maps(&model()), 0);
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(size_of(line->vertex_ids[k]), 1 + k, 1e-5) << k;
}

// ---- Lineic step ----

using LineicStep = LineicFixture;

TEST_F(LineicStep, SharedEdgesHaveOneSetOfVertices) {
  import_box();
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  ASSERT_EQ(rows(), 12);
  std::set<int> interior;
  for (int r = 1; r <= rows(); ++r) {
    const std::vector<pxr_face_edge *> u = uses(r);
    ASSERT_EQ(u.size(), 2u);
    const pxr_face_edge &a = *u[0], &b = *u[1];
    ASSERT_EQ(a.line_vertex_count, b.line_vertex_count);
    const int n = a.line_vertex_count;
    EXPECT_EQ(n - 1, static_cast<int>(std::lround(a.lengths[a.support_count - 1])));
    EXPECT_EQ(a.coorientation, -b.coorientation);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(b.vertex_ids[k], a.vertex_ids[n - 1 - k]);
      if (k > 0 && k < n - 1) {
        EXPECT_TRUE(interior.insert(a.vertex_ids[k]).second);
      }
      // Each use's own (u,v) lands on the shared point.
      for (const pxr_face_edge *e : {&a, &b}) {
        double xyz[3];
        pxr_cad_face_point(e->face->cad_face, e->line_mesh + 2 + 3 * k, xyz);
        const double *x = model().vertex_xyz + 3 * e->vertex_ids[k];
        for (int d = 0; d < 3; ++d) EXPECT_NEAR(xyz[d], x[d], 1e-9);
      }
    }
  }
  EXPECT_EQ(model().vertex_used, 8 + static_cast<int>(interior.size()));
  for (int i = 0; i < 6; ++i) EXPECT_NE(model().faces[i].flags & kPxrFaceToMesh, 0u);
}

TEST_F(LineicStep, SeamEdgeSharesItsVertices) {
  process_test::build_seamed_cylinder(cad);
  import();
  uniform(0.25);
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  const pxr_face &f = model().faces[0];
  const pxr_face_edge &up = f.edges[1], &down = f.edges[3];
  ASSERT_EQ(up.line_vertex_count, down.line_vertex_count);
  const int n = up.line_vertex_count;
  EXPECT_GT(n, 2);
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(up.vertex_ids[k], down.vertex_ids[n - 1 - k]);
    if (k > 0 && k < n - 1) {
      EXPECT_NEAR(up.line_mesh[2 + 3 * k], 2 * M_PI, 1e-12);
      EXPECT_NEAR(down.line_mesh[2 + 3 * (n - 1 - k)], 0, 1e-12);
    }
  }
}

TEST_F(LineicStep, EdgeRedoneByTheEdgeMesherAloneIsReported) {
  import_box();
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  process->pass = 2;
  for (int i = 0; i < 6; ++i) {
    model().faces[i].flags &= ~kPxrFaceToMesh;
    for (int p = 0; p < 4; ++p) model().faces[i].edges[p].flags &= ~kPxrEdgeRediscretised;
  }
  dcm *d = process->edge_mesher;
  for (int f = 0; f < d->face_count; ++f)
    for (int i = 0; i < d->faces[f].use_count; ++i) d->faces[f].uses[i].flags &= ~kDcmUseModified;
  const std::vector<pxr_face_edge *> u = uses(3);
  const int kept = model().curves[0].reference->vertex_ids[1];
  for (pxr_face_edge *e : u) d->faces[e->face->index].uses[e - e->face->edges].flags |= kDcmUseModified;
  const int before = model().vertex_used;
  ASSERT_EQ(pxr_import_line_meshes(process), 0);
  pxr_mark_faces_to_remesh(&model());
  const std::string text = "The edge of id " + std::to_string(u[0]->id) +
                           " has been rediscretized for correction or intersection purpose | 2\n";
  EXPECT_EQ(count_of(text), 2);
  EXPECT_GT(model().vertex_used, before);
  EXPECT_EQ(model().curves[0].reference->vertex_ids[1], kept);
  int marked = 0;
  for (int i = 0; i < 6; ++i) marked += (model().faces[i].flags & kPxrFaceToMesh) != 0;
  EXPECT_EQ(marked, 2);
  for (pxr_face_edge *e : u) EXPECT_NE(e->face->flags & kPxrFaceToMesh, 0u);
}

TEST_F(LineicStep, PolygonalFaceEdgesKeepTheirEnds) {
  import_box();
  model().polygonal_edges = qv::int_set_new(3, 3);
  qv::int_set_insert(model().polygonal_edges, model().faces[0].edges[0].id);
  model().polygonal_face_count = 1;
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  model().polygonal_face_count = 0;
  EXPECT_EQ(model().polygonal_edges, nullptr);
  EXPECT_NE(model().flags & kPxrCadPrescribed, 0u);
  const pxr_face_edge &e = model().faces[0].edges[0];
  EXPECT_EQ(e.line_vertex_count, 2);
  EXPECT_GT(model().faces[0].edges[1].line_vertex_count, 2);
}

// The user's number of points: edge callback answers per id.
struct PointNumbers {
  int failing_edge = 0;
  bool fail_wires = false;
  std::vector<int> calls;
  static int answer(int id, int *n, void *data) {
    auto *self = static_cast<PointNumbers *>(data);
    self->calls.push_back(id);
    if (id == self->failing_edge) return 7;
    *n = 4;
    return 0;
  }
};

TEST_F(LineicStep, RequiredPointNumbersOnlyWithALocalMode) {
  import_box();
  PointNumbers numbers;
  numbers.failing_edge = model().faces[0].edges[0].id;
  process->settings->size_callbacks[kPxrCallbackType10] = {reinterpret_cast<quorvane_sizemap_fn>(PointNumbers::answer),
                                                           &numbers};
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  EXPECT_TRUE(numbers.calls.empty());
  EXPECT_EQ(model().flags & kPxrCadPrescribed, 0u);
}

TEST_F(LineicStep, FailingEdgeCallbackSkipsThatEdge) {
  import_box();
  process->settings->physical_mode = kPxrModeLocal;
  PointNumbers numbers;
  numbers.failing_edge = model().faces[0].edges[0].id;
  process->settings->size_callbacks[kPxrCallbackType10] = {reinterpret_cast<quorvane_sizemap_fn>(PointNumbers::answer),
                                                           &numbers};
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  EXPECT_EQ(numbers.calls.size(), 12u);
  for (int r = 1; r <= rows(); ++r)
    for (const pxr_face_edge *e : uses(r)) {
      const bool skipped = e->id == numbers.failing_edge;
      EXPECT_EQ((e->flags & kPxrEdgeImposed) != 0, !skipped) << e->id;
      if (!skipped) {
        EXPECT_EQ(e->line_vertex_count, 4) << e->id;
      }
    }
}

// The box with a free wire above it, from (0, 0, 10) to (3, 0, 10).
struct WireAbove : LineicFixture {
  PointNumbers numbers;
  void SetUp() override {
    LineicFixture::SetUp();
    box.build(cad);
    const double xyz[6] = {0, 0, 10, 3, 0, 10};
    quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 99, 2, xyz);
    ASSERT_NE(wire, nullptr);
    quorvane_cad_wire_set_extremities(wire, 101, 102);
    import();
    process->settings->physical_mode = kPxrModeLocal;
    process->settings->size_callbacks[kPxrCallbackType10] = {
        reinterpret_cast<quorvane_sizemap_fn>(PointNumbers::answer), &numbers};
  }
};

TEST_F(WireAbove, RequiredPointsOnTheWire) {
  ASSERT_EQ(model().wire_count, 1);
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  const pxr_wire &w = model().wires[0];
  EXPECT_NE(w.flags & kPxrWireImposed, 0u);
  ASSERT_EQ(w.line_vertex_count, 4);
  EXPECT_EQ(w.vertex_ids[0], w.extremity_vertices[0]);
  EXPECT_EQ(w.vertex_ids[3], w.extremity_vertices[1]);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(model().vertex_xyz[3 * w.vertex_ids[k]], k, 1e-9);
    EXPECT_NEAR(w.line_mesh[1 + 4 + k], k, 1e-9);  // arc length
    EXPECT_EQ(pxr_vertex_prescribed(&model(), w.vertex_ids[k]), 1);
  }
}

TEST_F(WireAbove, FailingWireCallbackStopsTheStep) {
  numbers.failing_edge = 99;
  EXPECT_EQ(pxr_lineic_step(&model()), 7);
  EXPECT_EQ(numbers.calls.back(), 99);
  EXPECT_EQ(count_of("Failure in setting the edge required number of point (1)\n"), 1);
}

TEST_F(LineicStep, AllocationFailuresReturnNoMemory) {
  import_box();
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        const int status = pxr_lineic_step(&model());
        EXPECT_EQ(status, qv_test::allocation_failed() ? -5 : 0);
      },
      [&] {
        dcm_delete(process->edge_mesher);
        process->edge_mesher = nullptr;
        pxr_process_cad_free(process->cad_state);
        process->cad_state = qv::alloc_array<pxr_process_cad>(1);
        process->cad_state->process = process;
        import();
      });
  EXPECT_GT(failures, 0);
}

}  // namespace
