// Face removal and its passes: what the application is told, the counts
// left behind, and which faces go.

#include "plexura/dravik/kernel/repair/drv_removal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "common/support/qv_memory.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

using Polylines = std::vector<std::vector<Uv>>;

// Plane faces (z = 0, each shifted by 2 along x) with the given edge uses.
struct Faces {
  Kit kit;
  std::vector<cad_test::Plane> planes;
  drv_cad *cad = nullptr;
  explicit Faces(const std::vector<Polylines> &faces) : planes(faces.size()) {
    for (std::size_t f = 0; f < faces.size(); ++f) {
      planes[f] = {{2.0 * f, 0, 0}, {1, 0, 0}, {0, 1, 0}};
      kit.face(cad_test::plane_surface, &planes[f]);
      for (const auto &uv : faces[f]) kit.edge(static_cast<int>(f), uv);
    }
    cad = kit.working();
    kit.session->tolerances.trace_level = 100;
  }
  drv_face *face(int f) const { return drv_cad_face(cad, f); }
  drv_edge *use(int f, int i) const { return drv_face_edge(face(f), i); }
  bool gone(int f) const { return (face(f)->flags & DRV_FACE_REMOVED) != 0; }
  // The uses' curves become one curve.
  void same_curve(const std::vector<drv_edge *> &uses) {
    for (std::size_t k = 1; k < uses.size(); ++k)
      ASSERT_GT(drv_curve_classes_merge(cad, uses[0]->curve_id, uses[k]->curve_id), 0);
  }
};

// The input face `id` is declared periodic; the working CAD owns the record.
void declare_periodic(drv_cad *cad, int id) {
  if (!cad->periodicity) {
    cad->periodicity = qv::alloc_array<drv_periodicity>(1);
    ASSERT_NE(cad->periodicity, nullptr);
    cad->periodicity->periodic_face_ids = drv_intset_new(3, 3);
  }
  drv_intset_insert(cad->periodicity->periodic_face_ids, id);
}

const Polylines kSquare = {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}, {{0, 1}, {0, 0}}};

TEST(DrvFaceRemove, ReportsEveryOriginalIdThenRemovesTheUses) {
  struct Case {
    int reason;
    int code;
  };
  for (const Case c : {Case{0, 3008003}, Case{1, 3008002}, Case{2, 0}}) {
    SCOPED_TRACE(c.reason);
    Faces m({kSquare});
    for (int id : {11, 12, 13}) quorvane_cad_face_add_original_id(m.kit.faces[0].face, id);
    drv_uv_point_class *corner = drv_face_uv_class(m.face(0), m.use(0, 0)->end_uv_points[0]);
    m.kit.c.recorder.messages.clear();
    EXPECT_EQ(drv_face_remove(m.face(0), c.reason), 0);
    std::vector<int> ids;
    for (const auto &msg : m.kit.c.recorder.messages)
      if (msg.code == c.code && c.code != 0) {
        ASSERT_EQ(msg.integers.size(), 1u);
        ids.push_back(msg.integers[0]);
      }
    EXPECT_EQ(ids, c.code ? std::vector<int>({11, 12, 13}) : std::vector<int>{});
    if (c.code == 3008003) {
      EXPECT_EQ(count_texts(m.kit.c.recorder, "The CAD face with id 12 was optimized out\n"), 1);
    }
    EXPECT_EQ(count_texts(m.kit.c.recorder, "ermv @1 "), 4);
    EXPECT_TRUE(m.gone(0));
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(m.use(0, i)->flags1 & DRV_EDGE_REMOVED);
      EXPECT_EQ(drv_curve_class(m.cad, m.use(0, i)->curve_id)->use_count, 0);
    }
    EXPECT_EQ(corner->edge_end_count, 0);
    // Removing again reports again but changes no count.
    EXPECT_EQ(drv_face_remove(m.face(0), 2), 0);
    EXPECT_EQ(drv_curve_class(m.cad, m.use(0, 0)->curve_id)->use_count, 0);
  }
  EXPECT_EQ(drv_face_remove(nullptr, 0), -1);
}

TEST(DrvRemoveNullFaces, WhichFacesEncloseNothing) {
  struct Case {
    const char *name;
    Polylines uses;
    int removed_uses;   // taken out before the pass
    bool same_curve;    // the first two uses are one curve
    bool gone;
    int collapsed;      // added to removed_collapsed_faces
    const char *trace;
  };
  // A circle in uv: its chord is nil against its length.
  Polylines circle(1);
  for (int k = 0; k <= 16; ++k)
    circle[0].push_back({0.5 + 0.4 * std::cos(k * std::numbers::pi / 8), 0.5 + 0.4 * std::sin(k * std::numbers::pi / 8)});
  const Case cases[] = {
      {"no live use", kSquare, 4, false, true, 1, " removing null  face 1 \n"},
      {"one open straight use", {{{0, 0}, {1, 0}}}, 0, false, true, 0, " removing null1  face 1 \n"},
      {"one closed circle", circle, 0, false, false, 0, nullptr},
      {"two uses of one curve", {{{0, 0}, {1, 0}}, {{1, 0}, {0, 0}}}, 0, true, true, 1, " removing null2  face 1 \n"},
      {"two coincident curves", {{{0, 0}, {1, 0}}, {{1, 0}, {0, 0}}}, 0, false, false, 0, nullptr},
      {"square", kSquare, 0, false, false, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Faces m({c.uses});
    for (int i = 0; i < c.removed_uses; ++i) drv_face_edge_remove(m.use(0, i));
    if (c.same_curve) m.same_curve({m.use(0, 0), m.use(0, 1)});
    EXPECT_EQ(drv_remove_null_faces(m.cad), 0);
    EXPECT_EQ(m.gone(0), c.gone);
    EXPECT_EQ(m.cad->removed_collapsed_faces, c.collapsed);
    if (c.trace) {
      EXPECT_EQ(count_texts(m.kit.c.recorder, c.trace), 1);
    }
  }
  // The open use's ends are two points: warned about.
  Faces open({{{{0, 0}, {1, 0}}}});
  drv_remove_null_faces(open.cad);
  EXPECT_EQ(count_texts(open.kit.c.recorder, " Warning : lone not closed curve curve defines  face 1 \n"), 1);
  EXPECT_EQ(drv_remove_null_faces(nullptr), -1);
}

TEST(DrvRemoveNonManifoldFaces, AFaceOnAThreeUseCurveGoesUnlessTiedByARealEdge) {
  struct Case {
    const char *name;
    double tie_length;  // length of face 1's edge shared with face 2; 0: not shared
    bool periodic;
    bool gone;
  };
  const Case cases[] = {
      {"free otherwise", 0.0, false, true},
      {"tied by an edge longer than half the sewing tolerance", 1.0, false, false},
      {"tied by an edge shorter than that", 0.001, false, true},
      {"periodic", 0.0, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Three faces on one segment; face 1 also has a second edge.
    Faces m({{{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}}, {{{0, 0}, {1, 0}}, {{1, 1}, {1, 0}}}, {{{0, 0}, {1, 0}}}});
    m.kit.session->tolerances.sewing_tolerance = 0.01;
    m.same_curve({m.use(0, 0), m.use(1, 0), m.use(2, 0)});
    if (c.tie_length > 0.0) {
      m.same_curve({m.use(0, 1), m.use(1, 1)});
      m.use(0, 1)->xyz_length = c.tie_length;
    }
    if (c.periodic) declare_periodic(m.cad, 1);
    EXPECT_EQ(drv_remove_non_manifold_faces(m.cad), 0);
    EXPECT_EQ(m.gone(0), c.gone);
    // Once face 1 went, the curve has two uses left and face 2 a real edge.
    EXPECT_EQ(m.gone(1), c.tie_length == 0.0 && !c.gone);
    if (c.gone) {
      EXPECT_EQ(count_texts(m.kit.c.recorder, " removing face 1 to make it manifold\n"), 1);
    }
  }
}

TEST(DrvRemoveBadInternalPoints, PointsOutsideTheBoundaryBoxGo) {
  Faces m({{{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}}, {{0.5, 0.5}}, {{1.5, 0.5}}, {{0.5, -0.01}}},
           {{{0.3, 0.3}}, {{0.6, 0.6}}}});
  EXPECT_EQ(drv_remove_bad_internal_points(m.cad), 0);
  // On the box's corner and inside stay; right of it and below it go.
  const bool expected[] = {false, false, false, false, true, true};
  for (int i = 0; i < 6; ++i) EXPECT_EQ((m.use(0, i)->flags1 & DRV_EDGE_REMOVED) != 0, expected[i]) << i;
  // Without a boundary every isolated point goes.
  EXPECT_TRUE(m.use(1, 0)->flags1 & DRV_EDGE_REMOVED);
  EXPECT_TRUE(m.use(1, 1)->flags1 & DRV_EDGE_REMOVED);
  EXPECT_EQ(count_texts(m.kit.c.recorder, "removing a bad internal point @1\n"), 2);
}

TEST(DrvRemoveNanoFaces, AgainstTheModelsBoxArea) {
  Faces m({kSquare, kSquare, kSquare});
  // A model box of 5 x 1 x 1: A = 22, the threshold 2.2e-5.
  const double model[3] = {5, 1, 1};
  for (int k = 0; k < 3; ++k) m.cad->extent[k] = model[k];
  const double area = 2 * (5 + 5 + 1);
  const double sides[3][3] = {{1e-3, 1e-3, 0}, {0.004, 0.004, 0}, {1e-3, 1e-3, 0}};
  for (int f = 0; f < 3; ++f)
    for (int k = 0; k < 3; ++k) m.face(f)->xyz_extent[k] = sides[f][k];
  declare_periodic(m.cad, 3);
  ASSERT_LT(2e-6, 1e-6 * area);
  ASSERT_GT(3.2e-5, 1e-6 * area);
  EXPECT_EQ(drv_remove_nano_faces(m.cad), 0);
  EXPECT_TRUE(m.gone(0));
  EXPECT_FALSE(m.gone(1));
  EXPECT_FALSE(m.gone(2));  // periodic
  EXPECT_EQ(count_texts(m.kit.c.recorder, "  number of nano faces removed : 1\n"), 1);
}

TEST(DrvRemoveSmallFace, TwoCoincidentUsesWithinATenthOfTheSewingTolerance) {
  struct Case {
    const char *name;
    double offset;  // of the second use's middle point
    bool gone;
  };
  for (const Case &c : {Case{"coincident", 0.0005, true}, Case{"apart", 0.005, false}}) {
    SCOPED_TRACE(c.name);
    Faces m({{{{0, 0}, {0.5, 0}, {1, 0}}, {{1, 0}, {0.5, c.offset}, {0, 0}}}});
    m.kit.session->tolerances.sewing_tolerance = 0.01;
    EXPECT_EQ(drv_face_remove_if_small(m.face(0)), 0);
    EXPECT_EQ(m.gone(0), c.gone);
  }
}

}  // namespace
