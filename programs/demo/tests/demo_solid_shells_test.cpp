// The solids' shells on surface meshes made by hand: two boxes sharing a
// face, a hole, a face turned over, overlapping boxes, a sheet that belongs
// to no solid, and faces closer than the CAD's tolerance meshed apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "programs/demo/demo_solid_shells.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"

namespace {

using vec3 = std::array<double, 3>;

struct hand_mesh {
  std::vector<vec3> vertices;
  std::vector<std::array<int, 3>> triangles;  // 0-based
  std::vector<int> tags;
  std::map<vec3, int> index;

  int vertex(const vec3 &p) {
    const auto [it, added] = index.emplace(p, static_cast<int>(vertices.size()));
    if (added) vertices.push_back(p);
    return it->second;
  }
  // The quad a b c d as two triangles whose normal points along `out`.
  void quad(vec3 a, vec3 b, vec3 c, vec3 d, const vec3 &out, int tag) {
    const vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const vec3 n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    if (n[0] * out[0] + n[1] * out[1] + n[2] * out[2] < 0) std::swap(b, d);
    const int ia = vertex(a), ib = vertex(b), ic = vertex(c), id = vertex(d);
    triangles.push_back({ia, ib, ic});
    triangles.push_back({ia, ic, id});
    tags.push_back(tag);
    tags.push_back(tag);
  }
  // The box [lo, hi] with outward faces tagged first .. first + 5 (x-, x+,
  // y-, y+, z-, z+); `skip` leaves a face out (shared with a box added before).
  void box(const vec3 &lo, const vec3 &hi, int first, int skip = 0) {
    for (int axis = 0; axis < 3; ++axis)
      for (int side = 0; side < 2; ++side) {
        const int tag = first + 2 * axis + side;
        if (tag == skip) continue;
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        vec3 p[4];
        for (int k = 0; k < 4; ++k) {
          p[k][axis] = side ? hi[axis] : lo[axis];
          p[k][a] = (k == 1 || k == 2) ? hi[a] : lo[a];
          p[k][b] = (k >= 2) ? hi[b] : lo[b];
        }
        vec3 out{0, 0, 0};
        out[axis] = side ? 1 : -1;
        quad(p[0], p[1], p[2], p[3], out, tag);
      }
  }
  quorvane_mesh_t *make(quorvane_context_t *c) const {
    quorvane_mesh_t *m = quorvane_mesh_new_in_memory(c);
    quorvane_mesh_set_vertex_count(m, static_cast<int>(vertices.size()));
    for (std::size_t i = 0; i < vertices.size(); ++i)
      quorvane_mesh_set_vertex_coordinates(m, static_cast<int>(i) + 1, vertices[i].data());
    quorvane_mesh_set_triangle_count(m, static_cast<int>(triangles.size()));
    for (std::size_t i = 0; i < triangles.size(); ++i) {
      const int v[3] = {triangles[i][0] + 1, triangles[i][1] + 1, triangles[i][2] + 1};
      quorvane_mesh_set_triangle_vertices(m, static_cast<int>(i) + 1, v);
      quorvane_mesh_set_triangle_tag(m, static_cast<int>(i) + 1, &tags[i]);
    }
    return m;
  }
};

struct SolidShells : testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  ~SolidShells() override { quorvane_context_delete(context); }

  demo_shells_report check(const hand_mesh &h, const demo_solid_faces &solids) {
    demo_shells_report r;
    quorvane_mesh_t *m = h.make(context);
    EXPECT_EQ(demo_check_solid_shells(m, solids, &r), 0);
    quorvane_mesh_delete(m);
    return r;
  }
  // The solid lies on the side of its seed the orientation names: checked
  // against the box's centre.
  static void expect_seed_faces(const hand_mesh &h, const demo_shell &s, const vec3 &centre) {
    ASSERT_GT(s.seed, 0);
    const auto &t = h.triangles[s.seed - 1];
    const vec3 &a = h.vertices[t[0]], &b = h.vertices[t[1]], &c = h.vertices[t[2]];
    const vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const vec3 n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double side = n[0] * (centre[0] - a[0]) + n[1] * (centre[1] - a[1]) + n[2] * (centre[2] - a[2]);
    EXPECT_EQ(side > 0 ? 1 : -1, s.orientation);
  }
};

demo_solid_faces two_solids(std::vector<int> a, std::vector<int> b) {
  demo_solid_faces s;
  s.add_solid(a);
  s.add_solid(b);
  return s;
}

// Box 1 (tags 1..6) and box 2 (tags 7..12 without 7, its x- face being box
// 1's x+ face, tag 2) share one face: both shells close, nothing overlaps,
// and each seed names its own solid's side.
TEST_F(SolidShells, TouchingBoxesShareAFace) {
  hand_mesh h;
  h.box({0, 0, 0}, {1, 1, 1}, 1);
  h.box({1, 0, 0}, {2, 1, 1}, 7, 7);
  const auto r = check(h, two_solids({1, 2, 3, 4, 5, 6}, {2, 8, 9, 10, 11, 12}));
  ASSERT_EQ(r.shells.size(), 2u);
  for (const demo_shell &s : r.shells) {
    EXPECT_EQ(s.triangles, 12);
    EXPECT_EQ(s.free_sides + s.misoriented, 0);
  }
  EXPECT_TRUE(r.overlaps.empty());
  EXPECT_FALSE(r.defective());
  expect_seed_faces(h, r.shells[0], {0.5, 0.5, 0.5});
  expect_seed_faces(h, r.shells[1], {1.5, 0.5, 0.5});
}

// Whether the point just off solid s's seed, on the side its record names,
// lies where `inside` says that solid is.
template <class Inside>
void expect_seed_inside(const hand_mesh &h, const demo_shell &s, Inside inside) {
  ASSERT_GT(s.seed, 0);
  const auto &t = h.triangles[s.seed - 1];
  const vec3 &a = h.vertices[t[0]], &b = h.vertices[t[1]], &c = h.vertices[t[2]];
  const vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const vec3 n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  vec3 p;
  for (int k = 0; k < 3; ++k) p[k] = (a[k] + b[k] + c[k]) / 3 + 1e-3 * s.orientation * n[k];
  EXPECT_TRUE(inside(p)) << "seed " << s.seed << " side " << s.orientation << " at (" << p[0] << ", " << p[1]
                         << ", " << p[2] << ")";
}

// A cube filling the cavity of a box, the cavity's walls the cube's own
// faces (a boolean fragment), the cube first: each record seeds its own
// solid, whichever way the shared faces run, and the box's seed lies on its
// outer skin. The same solid given twice can only be seeded twice on one
// side: the records say so.
TEST_F(SolidShells, ACavityFilledByAnotherSolidIsSeededInEachSolid) {
  const auto in_cube = [](const vec3 &p) {
    return p[0] > 0.3 && p[0] < 0.7 && p[1] > 0.3 && p[1] < 0.7 && p[2] > 0.3 && p[2] < 0.7;
  };
  const auto in_box = [](const vec3 &p) {
    return p[0] > 0 && p[0] < 1 && p[1] > 0 && p[1] < 1 && p[2] > 0 && p[2] < 1;
  };
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "the walls facing into the cube" : "the walls facing out of the cube");
    hand_mesh h;
    h.box({0.3, 0.3, 0.3}, {0.7, 0.7, 0.7}, 1);
    if (turned)
      for (auto &t : h.triangles) std::swap(t[1], t[2]);
    h.box({0, 0, 0}, {1, 1, 1}, 7);
    const auto r = check(h, two_solids({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(r.shells.size(), 2u);
    EXPECT_EQ(r.shells[0].free_sides + r.shells[0].misoriented + r.shells[1].free_sides + r.shells[1].misoriented, 0);
    EXPECT_TRUE(r.records.empty()) << demo_record_faults_text(r);
    expect_seed_inside(h, r.shells[0], in_cube);
    expect_seed_inside(h, r.shells[1], [&](const vec3 &p) { return in_box(p) && !in_cube(p); });
    EXPECT_GT(r.shells[1].seed, 12);
    EXPECT_NEAR(r.shells[0].volume, 0.064, 1e-12);
    EXPECT_NEAR(r.shells[1].volume, 0.936, 1e-12);
  }
  hand_mesh h;
  h.box({0, 0, 0}, {1, 1, 1}, 1);
  const auto r = check(h, two_solids({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(demo_record_faults_text(r), "solids 1 and 2 both seed triangle 1 on its side -1");
}

// A missing triangle is a hole of its solid only; a face of a solid's own
// turned over is misoriented.
TEST_F(SolidShells, HolesAndTurnedFacesBelongToTheirSolid) {
  hand_mesh h;
  h.box({0, 0, 0}, {1, 1, 1}, 1);
  h.box({1, 0, 0}, {2, 1, 1}, 7, 7);
  hand_mesh holed = h;
  holed.triangles.erase(holed.triangles.begin() + 20);  // a triangle of tag 12, box 2 alone
  holed.tags.erase(holed.tags.begin() + 20);
  const auto solids = two_solids({1, 2, 3, 4, 5, 6}, {2, 8, 9, 10, 11, 12});
  auto r = check(holed, solids);
  EXPECT_EQ(r.shells[0].free_sides, 0);
  EXPECT_EQ(r.shells[1].free_sides, 3);
  EXPECT_TRUE(r.defective());

  hand_mesh turned = h;
  for (std::size_t t = 0; t < turned.triangles.size(); ++t)
    if (turned.tags[t] == 4) std::swap(turned.triangles[t][1], turned.triangles[t][2]);
  r = check(turned, solids);
  EXPECT_GT(r.shells[0].misoriented, 0);
  EXPECT_EQ(r.shells[1].misoriented, 0);
}

// Box 2 pushed halfway into box 1: their shells cross and the pair is
// reported; a sheet of no solid crossing box 1 is not an overlap.
TEST_F(SolidShells, OverlapsBetweenSolidsOnly) {
  hand_mesh h;
  h.box({0, 0, 0}, {1, 1, 1}, 1);
  h.box({0.5, 0.25, 0.25}, {1.5, 0.75, 0.75}, 7);
  h.quad({0.5, -1, -1}, {0.5, 2, -1}, {0.5, 2, 2}, {0.5, -1, 2}, {1, 0, 0}, 99);
  const auto r = check(h, two_solids({1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}));
  ASSERT_EQ(r.overlaps.size(), 1u);
  EXPECT_EQ(r.overlaps[0].a, 1);
  EXPECT_EQ(r.overlaps[0].b, 2);
  EXPECT_GT(r.overlaps[0].pairs, 0);
  EXPECT_EQ(r.shells[0].free_sides + r.shells[1].free_sides, 0);
}

// Shells that cross although the CAD keeps the solids apart (a clearance
// finer than the mesh) are told apart from overlapping solids.
TEST_F(SolidShells, CrossingShellsOfSolidsApartAreNoOverlap) {
  hand_mesh h;
  h.box({0, 0, 0}, {1, 1, 1}, 1);
  h.box({0.5, 0.25, 0.25}, {1.5, 0.75, 0.75}, 7);
  for (const double gap : {0.05, 0.0}) {
    demo_solid_faces solids = two_solids({1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12});
    int asked = 0;
    solids.gap = [&](int a, int b) {
      ++asked;
      EXPECT_EQ(a + b, 1);
      return gap;
    };
    const auto r = check(h, solids);
    ASSERT_EQ(r.overlaps.size(), 1u);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r.overlaps[0].gap, gap);
    testing::internal::CaptureStderr();
    demo_print_shell_warnings(r);
    const std::string said = testing::internal::GetCapturedStderr();
    if (gap > 0)
      EXPECT_NE(said.find("Warning : solids 1 and 2 are 0.05 apart, but their meshes cross: "), std::string::npos)
          << said;
    else
      EXPECT_NE(said.find("Warning : solids 1 and 2 overlap: "), std::string::npos) << said;
  }
}

// Faces of the two solids that meet where their triangles cross settle the
// overlap without the solids' whole clearance; faces apart leave it to it.
TEST_F(SolidShells, MeetingFacesSettleTheOverlapFirst) {
  hand_mesh h;
  h.box({0, 0, 0}, {1, 1, 1}, 1);
  h.box({0.5, 0.25, 0.25}, {1.5, 0.75, 0.75}, 7);
  for (const bool meet : {true, false}) {
    demo_solid_faces solids = two_solids({1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12});
    int gaps = 0, asked = 0;
    solids.gap = [&](int, int) { return ++gaps, 0.05; };
    solids.faces_meet = [&](int a, int b, int fa, int fb) {
      ++asked;
      EXPECT_EQ(a, 0);
      EXPECT_EQ(b, 1);
      EXPECT_TRUE(fa >= 1 && fa <= 6) << fa;
      EXPECT_TRUE(fb >= 7 && fb <= 12) << fb;
      return meet;
    };
    const auto r = check(h, solids);
    ASSERT_EQ(r.overlaps.size(), 1u);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(gaps, meet ? 0 : 1);
    EXPECT_EQ(r.overlaps[0].gap, meet ? 0.0 : 0.05);
  }
}

// Faces closer than the CAD's tolerance that the mesh keeps apart: two
// boxes 2e-7 apart (whole faces), the same with only a corner of the second
// box's face on the first's (the rest 5e-7 off), and both boxes as one
// solid (a contact inside it) are named with the faces and the place; the
// boxes under a finer tolerance, boxes sharing their face and boxes whose
// shells cross (named by the overlap) are not.
TEST_F(SolidShells, ContactsWithinTheToleranceAreNamed) {
  constexpr double gap = 2e-7;
  hand_mesh near_boxes;
  near_boxes.box({0, 0, 0}, {1, 1, 1}, 1);
  near_boxes.box({1 + gap, 0, 0}, {2, 1, 1}, 7);
  hand_mesh sharing;
  sharing.box({0, 0, 0}, {1, 1, 1}, 1);
  sharing.box({1, 0, 0}, {2, 1, 1}, 7, 7);
  // Box 2's face x- by hand: its corner (1, 0, 0) is box 1's, the others
  // 5e-7 beyond; its other faces follow it.
  hand_mesh one_corner;
  one_corner.box({0, 0, 0}, {1, 1, 1}, 1);
  {
    const double d = 5e-7;
    const vec3 a{1, 0, 0}, b{1 + d, 1, 0}, c{1 + d, 1, 1}, e{1 + d, 0, 1};
    const vec3 A{2, 0, 0}, B{2, 1, 0}, C{2, 1, 1}, E{2, 0, 1};
    one_corner.quad(a, b, c, e, {-1, 0, 0}, 7);
    one_corner.quad(A, B, C, E, {1, 0, 0}, 8);
    one_corner.quad(a, A, E, e, {0, -1, 0}, 9);
    one_corner.quad(b, B, C, c, {0, 1, 0}, 10);
    one_corner.quad(a, A, B, b, {0, 0, -1}, 11);
    one_corner.quad(e, E, C, c, {0, 0, 1}, 12);
  }
  hand_mesh crossing;
  crossing.box({0, 0, 0}, {1, 1, 1}, 1);
  crossing.box({0.5, 0.25, 0.25}, {1.5, 0.75, 0.75}, 7);
  const auto apart = two_solids({1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12});
  demo_solid_faces together;
  together.add_solid({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  struct expect {
    const char *name;
    const hand_mesh &mesh;
    demo_solid_faces solids;
    double tolerance;
    int a, b;  // the contact's solids; 0 when none is expected
    double distance;
  };
  const expect cases[] = {
      {"boxes 2e-7 apart", near_boxes, apart, 2e-6, 1, 2, gap},
      {"boxes 2e-7 apart, tolerance 1e-7", near_boxes, apart, 1e-7, 0, 0, 0},
      {"one corner merged", one_corner, apart, 2e-6, 1, 2, 5e-7},
      {"one solid", near_boxes, together, 2e-6, 1, 1, gap},
      {"sharing their face", sharing, two_solids({1, 2, 3, 4, 5, 6}, {2, 8, 9, 10, 11, 12}), 2e-6, 0, 0, 0},
      {"crossing", crossing, apart, 2e-6, 0, 0, 0},
  };
  for (const expect &c : cases) {
    SCOPED_TRACE(c.name);
    demo_solid_faces solids = c.solids;
    solids.tolerance = c.tolerance;
    const auto r = check(c.mesh, solids);
    if (c.a == 0) {
      EXPECT_TRUE(r.contacts.empty());
      EXPECT_EQ(r.defective(), !r.overlaps.empty());
      continue;
    }
    ASSERT_EQ(r.contacts.size(), 1u);
    const demo_contact &k = r.contacts[0];
    EXPECT_TRUE(r.defective());
    EXPECT_EQ(k.a, c.a);
    EXPECT_EQ(k.b, c.b);
    EXPECT_EQ(k.face_a, 2);  // box 1's face x+ against box 2's face x-
    EXPECT_EQ(k.face_b, 7);
    EXPECT_GT(k.pairs, 0);
    EXPECT_LE(k.distance, c.distance + 1e-12);
    // The place lies between the two faces, on the contact.
    EXPECT_GE(k.point[0], 1.0 - 1e-12);
    EXPECT_LE(k.point[0], 1.0 + c.distance);
    for (int axis : {1, 2}) {
      EXPECT_GE(k.point[axis], 0.0);
      EXPECT_LE(k.point[axis], 1.0);
    }
  }
}

// The warnings name the solids (or the solid touching itself), the faces
// and the place, on standard error.
TEST_F(SolidShells, ContactWarningsNameThePlace) {
  demo_shells_report r;
  r.shells.resize(2);
  r.tolerance = 2e-6;
  r.contacts.push_back({1, 2, 5, 9, 3, 2.4e-7, {5, 5, 10}});
  r.contacts.push_back({2, 2, 3, 7, 1, 4.9e-15, {7.5, 0, 2}});
  testing::internal::CaptureStderr();
  demo_print_shell_warnings(r);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Warning : solids 1 and 2 touch within the CAD's tolerance (2e-06) but are meshed apart: "
                      "faces 5 and 9 2.4e-07 apart at (5, 5, 10), 3 triangle pair(s)"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Warning : solid 2 touches itself within the CAD's tolerance (2e-06), meshed apart: faces 3 "
                      "and 7 4.9e-15 apart at (7.5, 0, 2), 1 triangle pair(s)"),
            std::string::npos)
      << said;
}

// Crossing solids as the CAD measured them: a common part deeper than ten
// tolerances is an overlap with its volume, depth and place; one thinner
// (the contact's own rounding) or none, where the solids touch, is a
// contact with its faces and place, of the kind the fuse of the pair found
// (faces with their area, a line with its length, a point); unmeasured,
// the crossing count alone.
TEST_F(SolidShells, CrossingSolidsAreNamedForWhatTheCadHolds) {
  demo_shells_report r;
  r.shells.resize(6);
  r.tolerance = 1e-7;
  auto pair = [&](int a, int b, double volume, double area, bool touch) {
    demo_overlap o{a, b, 7, 0.0, 3, 9, {}};
    o.common.known = area >= 0;
    o.common.volume = volume;
    o.common.area = area;
    o.common.centre[0] = 2, o.common.centre[1] = 6, o.common.centre[2] = 0.95;
    o.common.touch = touch;
    o.common.place[0] = 0.5, o.common.place[2] = 2;
    r.overlaps.push_back(o);
  };
  pair(1, 2, 0.05, 1.25, false);   // 0.08 deep
  pair(1, 3, 1e-9, 1.0, true);     // 2e-9 deep: a sliver
  pair(1, 4, 0.0, 0.0, true);      // nothing in common
  pair(1, 5, 0.0, -1.0, false);    // not measured
  pair(1, 6, 0.0, 0.0, false);     // nothing in common, nowhere touching
  // Contacts as the fuse of the pair finds them: along faces, a line, a point.
  for (int b = 7; b <= 9; ++b) pair(1, b, 0.0, 0.0, true);
  r.shells.resize(9);
  r.overlaps[5].common.contact_area = 5.16605, r.overlaps[5].common.contact_length = 3.1;
  r.overlaps[6].common.contact_length = 2.0, r.overlaps[6].common.contact_points = 2;
  r.overlaps[7].common.contact_points = 1;
  testing::internal::CaptureStderr();
  demo_print_shell_warnings(r);
  const std::string said = testing::internal::GetCapturedStderr();
  for (const char *line :
       {"Warning : solids 1 and 2 overlap: 0.05 of common volume, about 0.08 deep, around (2, 6, 0.95): 7 crossing "
        "triangle pair(s)\n",
        "Warning : solids 1 and 3 touch with no common volume (along a line or at a point): faces 3 and 9 at (0.5, 0, "
        "2), where their meshes cross: 7 crossing triangle pair(s)\n",
        "Warning : solids 1 and 4 touch with no common volume",
        "Warning : solids 1 and 5 overlap: 7 crossing triangle pair(s)\n",
        "Warning : solids 1 and 6 overlap: 7 crossing triangle pair(s)\n",
        "Warning : solids 1 and 7 touch with no common volume (along faces, 5.166 of area in common): faces 3 and 9",
        "Warning : solids 1 and 8 touch with no common volume (along a line, 2 long): faces 3 and 9",
        "Warning : solids 1 and 9 touch with no common volume (at a point): faces 3 and 9"})
    EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
}

// Pairs the fuse found sharing volume are named with what they share
// without a boolean of their own: a box holding another whole, whose
// shells never cross, and a box pushed through its face.
TEST_F(SolidShells, PairsSharingVolumeAreNamedEvenWhereNoMeshCrosses) {
  hand_mesh h;
  h.box({0, 0, 0}, {4, 4, 4}, 1);
  h.box({1, 1, 1}, {2, 2, 2}, 7);
  h.box({3, 1, 1}, {5, 2, 2}, 13);
  demo_solid_faces solids;
  solids.add_solid({1, 2, 3, 4, 5, 6});
  solids.add_solid({7, 8, 9, 10, 11, 12});
  solids.add_solid({13, 14, 15, 16, 17, 18});
  solids.volumes = {64, 1, 2};
  solids.gap = [](int, int) { return 0.0; };
  int booleans = 0;
  solids.common = [&](int, int, int, int) { return ++booleans, demo_common{}; };
  for (const auto &[a, b, centre] : {std::tuple{0, 1, vec3{1.5, 1.5, 1.5}}, std::tuple{0, 2, vec3{3.5, 1.5, 1.5}}}) {
    demo_solid_faces::shared_pair p;
    p.a = a, p.b = b;
    p.common.known = true;
    p.common.volume = 1;
    p.common.area = 6;
    for (int k = 0; k < 3; ++k) p.common.centre[k] = centre[static_cast<std::size_t>(k)];
    solids.shared.push_back(p);
  }
  const auto r = check(h, solids);
  EXPECT_EQ(booleans, 0);
  ASSERT_EQ(r.overlaps.size(), 2u);
  EXPECT_EQ(r.overlaps[0].a, 1);
  EXPECT_EQ(r.overlaps[0].b, 2);
  EXPECT_EQ(r.overlaps[0].pairs, 0);
  EXPECT_EQ(r.overlaps[0].held, 2);
  EXPECT_EQ(r.overlaps[1].b, 3);
  EXPECT_GT(r.overlaps[1].pairs, 0);
  EXPECT_EQ(r.overlaps[1].held, 0);
  EXPECT_TRUE(r.defective());
  testing::internal::CaptureStderr();
  demo_print_shell_warnings(r);
  const std::string said = testing::internal::GetCapturedStderr();
  for (const std::string &line : std::vector<std::string>{
           "Warning : solids 1 and 2 overlap: 1 of common volume, about 0.333 deep, around (1.5, 1.5, 1.5): solid 1 "
           "holds solid 2 whole, their meshes do not cross\n",
        "Warning : solids 1 and 3 overlap: 1 of common volume, about 0.333 deep, around (3.5, 1.5, 1.5): " +
            std::to_string(r.overlaps[1].pairs) + " crossing triangle pair(s)\n"})
    EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
}

// Where the fuse named nothing (it failed), every crossing pair that is not
// apart gets its own common, however many there are: twenty pins pushed
// through a body's face each named with their volume.
TEST_F(SolidShells, EveryCrossingPairIsMeasuredWhereTheFuseNamedNone) {
  hand_mesh h;
  demo_solid_faces solids;
  h.box({0, 0, 0}, {21, 2, 2}, 1);
  solids.add_solid({1, 2, 3, 4, 5, 6});
  constexpr int kPins = 20;
  for (int i = 0; i < kPins; ++i) {
    const int first = 7 + 6 * i;
    h.box({0.5 + i, 0.75, 1.5}, {1.0 + i, 1.25, 3}, first);
    solids.add_solid({first, first + 1, first + 2, first + 3, first + 4, first + 5});
  }
  solids.gap = [](int, int) { return 0.0; };
  int booleans = 0;
  solids.common = [&](int, int, int, int) {
    ++booleans;
    demo_common c;
    c.known = true;
    c.volume = 0.125;
    c.area = 1.5;
    return c;
  };
  const auto r = check(h, solids);
  EXPECT_EQ(booleans, kPins);
  ASSERT_EQ(r.overlaps.size(), static_cast<std::size_t>(kPins));
  testing::internal::CaptureStderr();
  demo_print_shell_warnings(r);
  const std::string said = testing::internal::GetCapturedStderr();
  for (int pin = 2; pin <= kPins + 1; ++pin) {
    const std::string line = "Warning : solids 1 and " + std::to_string(pin) + " overlap: 0.125 of common volume";
    EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
  }
}

// The view written out describes one subdomain per solid.
TEST_F(SolidShells, ViewDescribesOneSubdomainPerSolid) {
  hand_mesh h;
  h.box({0, 0, 0}, {1, 1, 1}, 1);
  h.box({1, 0, 0}, {2, 1, 1}, 7, 7);
  quorvane_mesh_t *m = h.make(context);
  demo_shells_report r;
  ASSERT_EQ(demo_check_solid_shells(m, two_solids({1, 2, 3, 4, 5, 6}, {2, 8, 9, 10, 11, 12}), &r), 0);
  quorvane_mesh_t *view = demo_mesh_with_solids(m, &r);
  ASSERT_NE(view, nullptr);
  int count = 0;
  ASSERT_EQ(quorvane_mesh_get_subdomain_count(view, &count), 0);
  ASSERT_EQ(count, 2);
  for (int i = 1; i <= 2; ++i) {
    int tag = 0, type = 0, seed = 0, orientation = 0;
    ASSERT_EQ(quorvane_mesh_get_subdomain_description(view, i, &tag, &type, &seed, &orientation), 0);
    EXPECT_EQ(tag, i);
    EXPECT_EQ(type, 2000);
    EXPECT_EQ(seed, r.shells[i - 1].seed);
    EXPECT_EQ(orientation, r.shells[i - 1].orientation);
  }
  int triangles = 0;
  ASSERT_EQ(quorvane_mesh_get_triangle_count(view, &triangles), 0);
  EXPECT_EQ(triangles, 22);
  quorvane_mesh_delete(view);
  quorvane_mesh_delete(m);
}

}  // namespace
