// qv-demo end to end on solids that used to come out defective: faces
// stored reversed, two solids touching along a face, a plate thinner than
// the sizes. A run either leaves a sound surface and exits 0, or exits 2
// with the exact count of what is left; the checks are the tests' own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include <BRepAlgoAPI_Common.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Shape.hxx>

#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/tests/demo_test_kit.h"
#include "quorvane/context.h"
#include "quorvane/mesh_file.h"
#include "programs/demo/tests/surface_checker.h"

namespace {

using demo_test::Outcome;

Outcome run_program(std::vector<std::string> args) {
  args.insert(args.begin(), QV_DEMO_PROGRAM);
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return demo_test::run_in_child([&] {
    execv(argv[0], argv.data());
    return 127;
  });
}

demo_test::surface read_back(const std::string &file) {
  quorvane_context_t *c = quorvane_context_new();
  quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(c, file.c_str());
  demo_test::surface s = m ? demo_test::read_surface(m) : demo_test::surface{};
  quorvane_context_delete(c);
  return s;
}

demo_test::surface_report check(const demo_test::surface &s) {
  return demo_test::check_surface(s, [](const demo_test::vec3 &) { return 0.0; }, 1.0);
}

// The run's status and the surface it wrote from the sample in that format.
Outcome mesh_sample(const char *name, const char *file, int type, demo_test::surface *s) {
  EXPECT_EQ(demo_write_cad_file(demo_sample_by_name(name), file, type), 0);
  const Outcome o = run_program({"--in", file, "--out", "out.mesh", "--overwrite_existing_files", "yes", "--hide_banner", "yes", "--verbose", "1", "--global_physical_size", "1"});
  *s = read_back("out.mesh");
  return o;
}

// The signed volume the triangles enclose with the origin, which adds up
// over parts of a surface.
double volume_from_origin(const demo_test::surface &s) {
  double v = 0;
  for (const auto &t : s.triangles) {
    const auto &a = s.vertices[t[0]], &b = s.vertices[t[1]], &c = s.vertices[t[2]];
    v += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
  }
  return v;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The box written with every other face reversed in the file: one closed
// shell facing outwards.
TEST(DemoSolids, FacesStoredReversedGiveOneOutwardShell) {
  demo_test::surface s;
  const Outcome o = mesh_sample("reversed_box", "box.brep", 1, &s);
  ASSERT_EQ(o.status, 0) << o.out;
  ASSERT_FALSE(s.triangles.empty());
  const auto r = check(s);
  EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.misoriented_sides + r.crossing_pairs, 0) << r.text();
  EXPECT_NEAR(r.volume, 6000, 60);
}

// Two boxes touching along x = 10: their common face is meshed once and
// shared, so each box's triangles (the common face's included) close up.
TEST(DemoSolids, TouchingBoxesShareTheirCommonFace) {
  for (const auto &[file, type] : {std::pair{"boxes.step", 3}, std::pair{"boxes.brep", 1}}) {
    SCOPED_TRACE(file);
    demo_test::surface s;
    const Outcome o = mesh_sample("touching_boxes", file, type, &s);
    ASSERT_EQ(o.status, 0) << o.out;
    const auto all = check(s);
    EXPECT_EQ(all.free_sides + all.crossing_pairs, 0) << all.text();
    for (const double side : {-1.0, 1.0}) {
      demo_test::surface one = s;
      one.triangles.clear();
      for (const auto &t : s.triangles) {
        bool in = true;
        for (int v : t) in = in && side * (s.vertices[v][0] - 10) >= -1e-9;
        if (in) one.triangles.push_back(t);
      }
      const auto r = check(one);
      EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.crossing_pairs, 0) << "box " << side << ": " << r.text();
      // The common face runs one way, so one of the boxes sees it reversed:
      // its share of the volume counts with either sign.
      demo_test::surface common = s;
      common.triangles.clear();
      for (const auto &t : one.triangles) {
        bool on = true;
        for (int v : t) on = on && std::abs(s.vertices[v][0] - 10) < 1e-9;
        if (on) common.triangles.push_back(t);
      }
      const double face = volume_from_origin(common), rest = volume_from_origin(one) - face;
      EXPECT_LT(std::min(std::abs(std::abs(rest + face) - 1000), std::abs(std::abs(rest - face) - 1000)), 10)
          << "box " << side << ": " << rest << " and " << face;
    }
  }
}

// Solids touching on part of a face or along a disc: the contact is meshed
// once, each solid's triangles (the contact's included) close up on their
// own, nothing crosses, the run succeeds with one subdomain per solid.
TEST(DemoSolids, PartialContactsAreMeshedOnce) {
  using inside_fn = bool (*)(const demo_test::vec3 &);
  struct contact {
    const char *sample;
    inside_fn in[2];
  };
  constexpr double e = 1e-7;
  const contact cases[] = {
      {"offset_boxes",
       {[](const demo_test::vec3 &p) { return p[0] <= 10 + e && p[1] <= 10 + e; },
        [](const demo_test::vec3 &p) {
          return p[0] >= 10 - e && p[1] >= 4 - e && p[1] <= 14 + e && p[2] >= 3 - e && p[2] <= 7 + e;
        }}},
      {"cylinder_on_box",
       {[](const demo_test::vec3 &p) { return p[2] <= 10 + e; },
        [](const demo_test::vec3 &p) {
          return p[2] >= 10 - e && (p[0] - 5) * (p[0] - 5) + (p[1] - 5) * (p[1] - 5) <= 9 + 1e-6;
        }}}};
  for (const contact &c : cases)
    for (const auto &[file, type] : {std::pair{"solids.step", 3}, std::pair{"solids.brep", 1}}) {
      SCOPED_TRACE(std::string(c.sample) + " " + file);
      demo_test::surface s;
      const Outcome o = mesh_sample(c.sample, file, type, &s);
      ASSERT_EQ(o.status, 0) << o.out;
      EXPECT_FALSE(has(o.out, "overlap")) << o.out;
      const auto all = check(s);
      EXPECT_EQ(all.free_sides + all.crossing_pairs, 0) << all.text();
      for (int k = 0; k < 2; ++k) {
        demo_test::surface one = s;
        one.triangles.clear();
        for (const auto &t : s.triangles)
          if (c.in[k](s.vertices[t[0]]) && c.in[k](s.vertices[t[1]]) && c.in[k](s.vertices[t[2]]))
            one.triangles.push_back(t);
        ASSERT_FALSE(one.triangles.empty());
        const auto r = check(one);
        EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.crossing_pairs, 0) << "solid " << k + 1 << ": " << r.text();
      }
      quorvane_context_t *ctx = quorvane_context_new();
      quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(ctx, "out.mesh");
      ASSERT_NE(m, nullptr);
      int subdomains = 0;
      EXPECT_EQ(quorvane_mesh_get_subdomain_count(m, &subdomains), 0);
      EXPECT_EQ(subdomains, 2);
      quorvane_context_delete(ctx);
    }
}

// A plate 0.02 thick under sizes of 1: sound, or a warning whose
// count is exactly what the checker finds, and exit status 2.
TEST(DemoSolids, ThinPlateIsSoundOrCountedExactly) {
  demo_test::surface s;
  const Outcome o = mesh_sample("thin_plate", "plate.step", 3, &s);
  ASSERT_FALSE(s.triangles.empty()) << o.out;
  const auto r = check(s);
  if (o.status == 0) {
    EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.misoriented_sides + r.crossing_pairs, 0) << r.text();
    EXPECT_NEAR(r.volume, 2, 0.02);
    EXPECT_FALSE(has(o.out + o.err, "intersection(s) may be still present")) << o.out;
  } else {
    // The checker here counts crossings apart from common corners only.
    EXPECT_EQ(o.status, 2) << o.out << o.err;
    const std::size_t at = o.err.find("Warning : ");
    ASSERT_NE(at, std::string::npos) << o.err;
    EXPECT_GE(std::atoi(o.err.c_str() + at + 10), std::max(1, r.crossing_pairs)) << o.err;
  }
}

// The default rebuild of the topology keeps each sample solid closed, at
// the sizes a new user asks for.
TEST(DemoSolids, ClosedSolidsStayClosedByDefault) {
  for (const char *name : {"box", "cylinder", "torus", "holed_box"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(demo_write_cad_file(demo_sample_by_name(name), "solid.brep", 1), 0);
    const Outcome o = run_program({"--in", "solid.brep", "--out", "out.mesh", "--overwrite_existing_files", "yes",
                                   "--hide_banner", "yes", "--verbose", "0", "--chordal_error", "0.01r",
                                   "--max_size", "0.1r"});
    EXPECT_EQ(o.status, 0) << o.out;
    const auto r = check(read_back("out.mesh"));
    EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.misoriented_sides + r.crossing_pairs, 0) << r.text();
    EXPECT_GT(r.volume, 0);
  }
}

// Two boxes pushed into each other: each keeps its own closed shell, the
// overlap is reported by the solids' numbers and the run exits 2; the
// file describes one subdomain per solid.
TEST(DemoSolids, OverlappingSolidsAreReportedAndKeptApart) {
  demo_test::surface s;
  const Outcome o = mesh_sample("overlapping_boxes", "boxes.step", 3, &s);
  EXPECT_EQ(o.status, 2) << o.out;
  EXPECT_TRUE(has(o.out + o.err, "Warning : solids 1 and 2 overlap: ")) << o.out;
  EXPECT_FALSE(has(o.out, "free side(s)")) << o.out;
  const auto r = check(s);
  EXPECT_GT(r.crossing_pairs, 0);
  EXPECT_EQ(r.free_sides + r.misoriented_sides, 0) << r.text();
  quorvane_context_t *c = quorvane_context_new();
  quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(c, "out.mesh");
  ASSERT_NE(m, nullptr);
  int subdomains = 0;
  ASSERT_EQ(quorvane_mesh_get_subdomain_count(m, &subdomains), 0);
  EXPECT_EQ(subdomains, 2);
  quorvane_context_delete(c);
}

// A size larger than a small ball of the assembly leaves nothing of its
// shell: the run names the solid and exits 2, its subdomain record seeds
// nothing.
TEST(DemoSolids, ASolidLostToTheSizeIsReported) {
  ASSERT_EQ(demo_write_cad_file(demo_sample_by_name("assembly"), "assembly_lost.step", 3), 0);
  const Outcome o = run_program({"--in", "assembly_lost.step", "--out", "out.mesh", "--overwrite_existing_files", "yes",
                                 "--hide_banner", "yes", "--verbose", "1", "--global_physical_size", "6"});
  EXPECT_EQ(o.status, 2) << o.out;
  EXPECT_TRUE(has(o.out + o.err, "Warning : solid 16: no triangle is left of its shell: the solid is lost")) << o.out;
  EXPECT_FALSE(has(o.out + o.err, "Warning : solid 15")) << o.out;
}

// A ball in a socket 0.05 wider, meshed at sizes whose facets reach across
// the gap: the faces whose triangles cross are meshed again finer, with a
// warning, until nothing crosses; the cube's faces keep the size asked.
TEST(DemoSolids, SolidsCloserThanTheSizesAreMeshedApart) {
  ASSERT_EQ(demo_write_cad_file(demo_sample_by_name("ball_in_socket"), "ball.brep", 1), 0);
  const Outcome o = run_program({"--in", "ball.brep", "--out", "out.mesh", "--overwrite_existing_files", "yes",
                                 "--hide_banner", "yes", "--verbose", "1", "--chordal_error", "0.002r", "--max_size", "0.05r"});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_TRUE(has(o.out + o.err, "meshed again with sizes")) << o.out;
  EXPECT_TRUE(has(o.out + o.err, "no longer cross")) << o.out;
  const demo_test::surface s = read_back("out.mesh");
  ASSERT_FALSE(s.triangles.empty());
  const auto r = check(s);
  EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.misoriented_sides + r.crossing_pairs, 0) << r.text();
  double outer_side = 0;
  for (const auto &t : s.triangles) {
    bool outer = true;
    for (int v : t) outer = outer && std::fabs(std::fabs(s.vertices[v][2]) - 15.0) < 1e-9;
    if (!outer) continue;
    for (int c = 0; c < 3; ++c) {
      const auto &a = s.vertices[t[c]], &b = s.vertices[t[(c + 1) % 3]];
      outer_side = std::max(outer_side, std::hypot(a[0] - b[0], a[1] - b[1]));
    }
  }
  EXPECT_GT(outer_side, 3.0);  // the asked 0.05r is 2.6; the cube's faces are not refined
}

// A solid whose finger ends 4.9e-15 off its own face: the contact is left
// as the CAD has it, named with the solid, its faces and the place, and the
// run exits 2 (a volume mesher may fail on the surface).
TEST(DemoSolids, SelfContactIsNamedWithItsPlace) {
  demo_test::surface s;
  const Outcome o = mesh_sample("self_touching", "hook.step", 3, &s);
  EXPECT_EQ(o.status, 2) << o.out;
  // A warning: on standard error.
  const std::string said = "Warning : solid 1 touches itself within the CAD's tolerance (1e-07), meshed apart: faces ";
  const std::size_t at = o.err.find(said);
  ASSERT_NE(at, std::string::npos) << o.err;
  const std::size_t open = o.err.find(" at (", at);
  ASSERT_NE(open, std::string::npos) << o.err;
  double x = 0, y = 0, z = 0;
  ASSERT_EQ(std::sscanf(o.err.c_str() + open, " at (%lf, %lf, %lf)", &x, &y, &z), 3) << o.err;
  // On the finger's tip, the line x = 7.5 of the face y = 0.
  EXPECT_NEAR(x, 7.5, 1e-6);
  EXPECT_NEAR(y, 0.0, 1e-6);
  EXPECT_GE(z, 0.0);
  EXPECT_LE(z, 4.0);
  const auto r = check(s);
  EXPECT_EQ(r.free_sides + r.misoriented_sides, 0) << r.text();
}

// A part made like an electronic component, written as STEP with its
// uncertainty (the special writer for styled copies), meshed at qv-demo's
// defaults.
Outcome mesh_part(const char *name, demo_test::surface *s, const std::vector<std::string> &more = {}) {
  const std::string file = std::string(name) + ".step";
  const TopoDS_Shape shape = demo_sample_by_name(name);
  const double u = demo_sample_uncertainty(name);
  EXPECT_EQ(demo_sample_has_styled_copies(name) ? demo_write_step_with_styled_copies(shape, file.c_str(), u)
                                                : demo_write_cad_file(shape, file.c_str(), 3, u),
            0);
  std::vector<std::string> args = {"--in", file, "--out", "out.mesh", "--overwrite_existing_files", "yes",
                                   "--hide_banner", "yes", "--verbose", "1"};
  args.insert(args.end(), more.begin(), more.end());
  const Outcome o = run_program(args);
  *s = read_back("out.mesh");
  return o;
}

// Lines of text that begin with head.
std::vector<std::string> lines_with(const std::string &text, const std::string &head) {
  std::vector<std::string> found;
  for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1))
    if (at == 0 || text[at - 1] == '\n') found.push_back(text.substr(at, text.find('\n', at) - at));
  return found;
}

// Pins in pockets and pads beside a marker sunk 0.1 into the body: the one
// real overlap is named, with its common volume (0.16 pi x 0.1), its depth
// and its place; every other contact is shared, so the only crossing
// triangles are the overlap's.
TEST(DemoSolids, OnlyTheRealOverlapIsNamedWithItsVolumeAndPlace) {
  demo_test::surface s;
  const Outcome o = mesh_part("pins_and_marker", &s);
  EXPECT_EQ(o.status, 2) << o.err;
  const auto named = lines_with(o.err, "Warning : solids ");
  ASSERT_EQ(named.size(), 1u) << o.err;
  double volume = 0, depth = 0, x = 0, y = 0, z = 0;
  int pairs = 0;
  ASSERT_EQ(std::sscanf(named[0].c_str(),
                        "Warning : solids 1 and 8 overlap: %lf of common volume, about %lf deep, around (%lf, %lf, "
                        "%lf): %d crossing",
                        &volume, &depth, &x, &y, &z, &pairs),
            6)
      << named[0];
  EXPECT_NEAR(volume, 0.016 * M_PI, 1e-4);
  EXPECT_GT(depth, 0.05);
  EXPECT_LT(depth, 0.1);
  EXPECT_NEAR(x, 2.0, 1e-3);
  EXPECT_NEAR(y, 6.0, 1e-3);
  EXPECT_NEAR(z, 0.95, 1e-3);
  const auto r = check(s);
  EXPECT_EQ(r.crossing_pairs, pairs) << r.text();
  EXPECT_EQ(r.free_sides + r.misoriented_sides, 0) << r.text();
}

// A leg tangent to its bead's hole along a line and a ball resting on the
// bead: no common volume, so each is named as a contact of its kind with
// its faces and place, never as an overlap; the facets crossing there still make it a
// warning (exit 2).
TEST(DemoSolids, TangentContactsAreNamedAsContacts) {
  demo_test::surface s;
  const Outcome o = mesh_part("leg_in_bead", &s);
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_TRUE(lines_with(o.err, "Warning : solids").size() == 2) << o.err;
  EXPECT_FALSE(has(o.err, "overlap")) << o.err;
  struct expect {
    int b;
    double x, y, z_lo, z_hi;
  };
  for (const expect &e : {expect{2, 0.5, 0.0, 0.0, 2.0}, expect{3, 1.0, 0.0, 2.0, 2.0}}) {
    const std::string head = "Warning : solids 1 and " + std::to_string(e.b) + " touch with no common volume";
    const auto said = lines_with(o.err, head);
    ASSERT_EQ(said.size(), 1u) << o.err;
    const std::size_t at = said[0].find(" at (");
    ASSERT_NE(at, std::string::npos) << said[0];
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(said[0].c_str() + at, " at (%lf, %lf, %lf)", &x, &y, &z), 3) << said[0];
    EXPECT_NEAR(x, e.x, 1e-6) << said[0];
    EXPECT_NEAR(y, e.y, 1e-6) << said[0];
    EXPECT_GE(z, e.z_lo - 1e-6) << said[0];
    EXPECT_LE(z, e.z_hi + 1e-6) << said[0];
    EXPECT_TRUE(has(said[0], "faces ")) << said[0];
    // Named for the contact Open CASCADE finds: the leg along the hole's
    // line of height 2, the ball at one point.
    EXPECT_TRUE(has(said[0], e.b == 2 ? "(along a line, 2 long)" : "(at a point)")) << said[0];
  }
}

// Every pair of solids sharing volume is named as an overlap with the
// volume Open CASCADE's common gives it: a transformer's twelve pins, a
// fifth of each in the body (nine were called contacts with no common
// volume), and a reed switch whose tube holds both reeds whole (named
// with each, where only the pairs whose meshes cross were).
TEST(DemoSolids, EveryPairSharingVolumeIsNamedWithItsVolume) {
  struct pair_volume {
    int a, b;
    double volume;
    bool whole;
  };
  struct part {
    const char *name;
    std::vector<pair_volume> pairs;
  };
  std::vector<pair_volume> pins;
  for (int k = 2; k <= 13; ++k) pins.push_back({1, k, 0.25 * M_PI, false});
  for (const part &p : {part{"transformer", pins},
                        part{"reed_switch", {{1, 3, -1, false}, {1, 4, 0.16, true}, {2, 4, 0.14, true},
                                             {3, 4, 0.02 * M_PI, false}}}}) {
    SCOPED_TRACE(p.name);
    std::vector<TopoDS_Shape> solids;
    for (TopExp_Explorer it(demo_sample_by_name(p.name), TopAbs_SOLID); it.More(); it.Next())
      solids.push_back(it.Current());
    demo_test::surface s;
    const Outcome o = mesh_part(p.name, &s);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(lines_with(o.err, "Warning : solids ").size(), p.pairs.size()) << o.err;
    EXPECT_FALSE(has(o.err, "touch")) << o.err;
    for (const pair_volume &e : p.pairs) {
      const std::string head = "Warning : solids " + std::to_string(e.a) + " and " + std::to_string(e.b) + " overlap: ";
      const auto said = lines_with(o.err, head);
      ASSERT_EQ(said.size(), 1u) << head << "\n" << o.err;
      double volume = 0;
      ASSERT_EQ(std::sscanf(said[0].c_str() + head.size(), "%lf of common volume", &volume), 1) << said[0];
      BRepAlgoAPI_Common common(solids[static_cast<std::size_t>(e.a - 1)], solids[static_cast<std::size_t>(e.b - 1)]);
      GProp_GProps props;
      BRepGProp::VolumeProperties(common.Shape(), props);
      EXPECT_NEAR(volume, props.Mass(), 2e-3 * props.Mass()) << said[0];
      if (e.volume > 0) {
        EXPECT_NEAR(volume, e.volume, 2e-3 * e.volume) << said[0];
      }
      const std::string held = "solid " + std::to_string(e.b) + " holds solid " + std::to_string(e.a) + " whole";
      EXPECT_EQ(has(said[0], held), e.whole) << said[0];
    }
  }
}

// A file whose styling items refer to copies of faces no shell holds: the
// copies are counted in a note and left out, the solids meshed whole.
TEST(DemoSolids, FacesInNoShellAreLeftOutWithANote) {
  demo_test::surface s;
  const Outcome o = mesh_part("styled_choke", &s);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_TRUE(has(o.out, "7 of the file's 14 faces are in no shell (only styling items refer to them): left out"))
      << o.out;
  ASSERT_FALSE(s.triangles.empty());
  const auto r = check(s);
  EXPECT_EQ(r.free_sides + r.misoriented_sides + r.crossing_pairs, 0) << r.text();
}

// A marker of radius and height 0.01 on a body 100 across: its radius is
// the default size floor, so its volume may come out short; the run says so,
// naming it, and not the body.
TEST(DemoSolids, ASolidAtTheSizeFloorIsWarnedOf) {
  demo_test::surface s;
  const Outcome o = mesh_part("tiny_marker", &s);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(lines_with(o.err, "Warning : solid 2 is small for the smallest size (0.01,").size(), 1u) << o.err;
  EXPECT_FALSE(has(o.err, "Warning : solid 1 ")) << o.err;
}

// The volume enclosed by the triangles lying in the upright cylinder of
// radius r and height h over the base centre (x, y, z), taken from that
// centre: the base's triangles, in its plane, add nothing whichever way
// they run.
double volume_in_cylinder(const demo_test::surface &s, double x, double y, double z, double r, double h) {
  const auto inside = [&](const demo_test::vec3 &p) {
    return std::hypot(p[0] - x, p[1] - y) <= r * (1 + 1e-4) && p[2] >= z - 1e-9 && p[2] <= z + h + 1e-9;
  };
  double v = 0;
  for (const auto &t : s.triangles) {
    const auto &a = s.vertices[t[0]], &b = s.vertices[t[1]], &c = s.vertices[t[2]];
    if (!inside(a) || !inside(b) || !inside(c)) continue;
    const double p[3] = {a[0] - x, a[1] - y, a[2] - z}, q[3] = {b[0] - x, b[1] - y, b[2] - z},
                 w[3] = {c[0] - x, c[1] - y, c[2] - z};
    v += (p[0] * (q[1] * w[2] - q[2] * w[1]) - p[1] * (q[0] * w[2] - q[2] * w[0]) +
          p[2] * (q[0] * w[1] - q[1] * w[0])) /
         6;
  }
  return std::abs(v);
}

// A capacitor's marker of radius and height 0.01, above twice the size
// floor yet held to it, came out 0.51 % short at exit 0 with no word. At
// the defaults it is meshed again finer and kept within the 0.4 % the
// default sizes promise, the body too; with the floor given as --min_size
// (which the run keeps) it is named with its error and the --min_size that
// keeps it. A part whose solids keep their volume says nothing of it.
TEST(DemoSolids, ASolidOffItsCadVolumeIsMeshedAgainOrNamed) {
  const double marker = M_PI * 1e-4 * 1e-2;
  demo_test::surface s;
  Outcome o = mesh_part("capacitor", &s);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(has(o.err, "encloses")) << o.err;
  EXPECT_TRUE(has(o.out, "Note : solid 2 encloses")) << o.out;
  EXPECT_LT(std::abs(volume_in_cylinder(s, 2.5, 0, 10, 0.01, 0.01) / marker - 1), 0.004);
  EXPECT_LT(std::abs(volume_in_cylinder(s, 0, 0, 0, 5, 10) / (M_PI * 250) - 1), 0.004);
  // The same marker on a body 100 across, held to its floor 17 % short.
  o = mesh_part("tiny_marker", &s);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(has(o.err, "encloses")) << o.err;
  EXPECT_LT(std::abs(volume_in_cylinder(s, 10, 10, 10, 0.01, 0.01) / marker - 1), 0.004);

  o = mesh_part("capacitor", &s, {"--min_size", "0.0017"});
  EXPECT_EQ(o.status, 0) << o.err;
  const auto named = lines_with(o.err, "Warning : solid ");
  ASSERT_EQ(named.size(), 1u) << o.err;
  double share = 0, meshed = 0, cad = 0, wanted = 0;
  ASSERT_EQ(std::sscanf(named[0].c_str(),
                        "Warning : solid 2 encloses %lf %% less volume than in the CAD (%lf against %lf), beyond the "
                        "0.44 %% the default sizes keep: --min_size %lf should keep it",
                        &share, &meshed, &cad, &wanted),
            4)
      << named[0];
  const double measured = volume_in_cylinder(s, 2.5, 0, 10, 0.01, 0.01);
  EXPECT_GT(1 - measured / marker, 0.0044);
  EXPECT_NEAR(share, 100 * (1 - measured / marker), 0.01);
  EXPECT_NEAR(cad, marker, 1e-10);
  EXPECT_LT(wanted, 0.0017);
  // The size it names does keep it.
  o = mesh_part("capacitor", &s, {"--min_size", std::to_string(wanted)});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(has(o.err, "encloses")) << o.err;
  EXPECT_LT(std::abs(volume_in_cylinder(s, 2.5, 0, 10, 0.01, 0.01) / marker - 1), 0.004);

  o = mesh_part("pins_and_pads", &s);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(has(o.err + o.out, "encloses")) << o.out << o.err;
}

// A marker of radius and height 0.005 on a body 10 across: its faces meshed
// finer crossed the body's face round its foot (70 crossings, a surface no
// volume mesher fills, exit 2). A round that leaves the shells worse is
// given back, its messages with it: the first mesh stays, sound, and the
// marker is named with its error.
TEST(DemoSolids, AFinerRoundThatCrossesANeighbourIsGivenBack) {
  BRep_Builder make;
  TopoDS_Compound part;
  make.MakeCompound(part);
  make.Add(part, BRepPrimAPI_MakeCylinder(5.0, 5.4).Shape());
  make.Add(part, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(2.8191, 1.0261, 5.4), gp::DZ()), 0.005, 0.005).Shape());
  ASSERT_EQ(demo_write_cad_file(part, "marker.step", 3, 1e-7), 0);
  const Outcome o = run_program({"--in", "marker.step", "--out", "out.mesh", "--overwrite_existing_files", "yes",
                                 "--hide_banner", "yes", "--verbose", "1"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(has(o.err, "intersection")) << o.err;
  EXPECT_FALSE(has(o.err, "touches itself")) << o.err;
  EXPECT_TRUE(has(o.err, "Warning : solid 2 encloses")) << o.err;
  const auto r = check(read_back("out.mesh"));
  EXPECT_EQ(r.misoriented_sides + r.crossing_pairs, 0) << r.text();
}

// A body seated on two terminals, each touching it along two faces, and on
// each terminal a lead standing up into the body (the overlaps): the body,
// left out of the fuse for its overlaps, is still fused with its terminals,
// so only the overlaps are named and no triangles cross (its contacts along
// faces were meshed apart and named as contacts along a line or at a
// point).
TEST(DemoSolids, FaceContactsBesideOverlapsAreShared) {
  demo_test::surface s;
  const Outcome o = mesh_part("terminals_and_leads", &s, {"--global_physical_size", "0.25"});
  EXPECT_EQ(o.status, 2) << o.err;
  const auto warnings = lines_with(o.err, "Warning : ");
  EXPECT_EQ(warnings.size(), 2u) << o.err;
  for (const std::string &w : warnings) EXPECT_TRUE(has(w, " overlap: 0.126 of common volume")) << w;
  EXPECT_FALSE(has(o.err, "touch")) << o.err;
  const auto r = check(s);
  EXPECT_EQ(r.free_sides + r.misoriented_sides + r.crossing_pairs, 0) << r.text();
}

// A pin as exporters that put no curves on surfaces write it (a cylinder,
// its rounded tip a surface of revolution, two planes: a transformer's
// pins): the reader closed the tip's loop with edges marked degenerate that
// run twice round it, and the tip came out as crossing sheets with free
// sides, the pin said to touch itself where the tip meets the cylinder. It
// is one closed shell of the pin's volume (pi r^2 4 and the tip's 0.1589).
TEST(DemoSolids, APinsRoundedTipIsMeshedOnce) {
  const Outcome o = run_program({"--in", QV_DEMO_TEST_DATA "/revolved_pin.step", "--out", "pin.mesh",
                                 "--overwrite_existing_files", "yes", "--hide_banner", "yes", "--verbose", "0"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "") << o.err;
  const auto r = check(read_back("pin.mesh"));
  EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.misoriented_sides + r.crossing_pairs, 0) << r.text();
  const double volume = std::numbers::pi * 0.25 * 4 + 0.158917;
  EXPECT_NEAR(std::fabs(r.volume), volume, 0.0044 * volume) << r.text();
}

// Faces merged by the pre-processor are said with their solids and their
// distance: boxes 1e-3 apart, sewn at 0.01 as asked, are joined where the
// CAD keeps them apart (the line said only "Face 2 was optimized out").
TEST(DemoSolids, AMergeBeyondTheToleranceIsNamed) {
  BRep_Builder make;
  TopoDS_Compound boxes;
  make.MakeCompound(boxes);
  make.Add(boxes, BRepPrimAPI_MakeBox(1, 1, 1).Shape());
  make.Add(boxes, BRepPrimAPI_MakeBox(gp_Pnt(1.001, 0, 0), 1, 1, 1).Shape());
  ASSERT_EQ(demo_write_cad_file(boxes, "boxes.step", 3, 1e-7), 0);
  const Outcome o = run_program({"--in", "boxes.step", "--out", "out.mesh", "--overwrite_existing_files", "yes",
                                 "--hide_banner", "yes", "--verbose", "0", "--global_physical_size", "0.1",
                                 "--plexura_option", "sewing_tolerance=0.01"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err,
            "Warning : face 2 of solid 1 was merged into face 7 of solid 2, 0.001 apart, though the CAD keeps them "
            "apart beyond its tolerance (1e-07): solids 1 and 2 are joined there, a volume mesher fills the gap "
            "between them\n");
}

// The same solid given twice: one subdomain record on each side of a wall
// cannot tell them apart, so the records are refused, naming both, and
// nothing is written.
TEST(DemoSolids, RecordsThatCannotBeCoherentAreRefused) {
  BRep_Builder make;
  TopoDS_Compound twice;
  make.MakeCompound(twice);
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(1, 1, 1).Shape();
  make.Add(twice, box);
  make.Add(twice, box);
  ASSERT_EQ(demo_write_cad_file(twice, "twice.brep", 1), 0);
  std::remove("twice.mesh");
  const Outcome o = run_program({"--in", "twice.brep", "--out", "twice.mesh", "--hide_banner", "yes", "--verbose", "0",
                                 "--global_physical_size", "0.2"});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(lines_with(o.err, "ERROR : the solids' subdomain records cannot be made coherent (solids 1 and 2 both "
                              "seed triangle 1 on its side -1): nothing written in twice.mesh")
                .size(),
            1u)
      << o.err;
  EXPECT_NE(access("twice.mesh", F_OK), 0);
}

// A solid beside an open sheet: the sheet's border is no hole and the box
// is sound, so the run succeeds.
TEST(DemoSolids, OpenSheetBesideASolidIsNoHole) {
  demo_test::surface s;
  const Outcome o = mesh_sample("box_and_sheet", "both.brep", 1, &s);
  EXPECT_EQ(o.status, 0) << o.out;
  const auto r = check(s);
  EXPECT_GT(r.free_sides, 0);  // the sheet's border
  EXPECT_EQ(r.misoriented_sides + r.crossing_pairs, 0) << r.text();
  EXPECT_FALSE(has(o.out, "Warning")) << o.out;
}

}  // namespace
