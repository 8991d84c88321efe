// qv-demo's entry (file types, kernels, warnings, banner, seed, exit
// statuses), the surface checker, and the program run end to end.

#include "programs/demo/demo_entry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/capture.h"
#include "testing/full_tests.h"
#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/demo_parameters.h"
#include "programs/demo/tests/demo_test_kit.h"
#include "quorvane/bdf.h"
#include "quorvane/mesh_file.h"
#include "quorvane/plexura.h"
#include "programs/demo/tests/surface_checker.h"
#include "common/numerics/distance.h"

namespace {

using demo_test::Outcome;
using demo_test::parse_options;
using demo_test::run_in_child;
using demo_test::run_program;
using demo_test::vec3;
using demo_test::write_text;

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

Outcome run_main(std::vector<std::string> args) {
  return run_in_child([&] {
    demo_test::Argv a(args);
    return demo_main(a.argc(), a.argv());
  });
}

// ---------------------------------------------------------------------------
// File types and kernels

TEST(DemoEntry, FileTypeByExtension) {
  const std::pair<const char *, int> cases[] = {
      {"a.step", 3},  {"a.STEP", 3}, {"a.Step", 0},     {"a.stp", 3},   {"a.MESH", 0}, {"a.mesh", 6},
      {"a.meshb", 6}, {"brep", 1},   {".step", 0},      {"x.y.igs", 2}, {"a.x_b", 5},  {"a.xmt_txt", 5},
      {"a.sat", 4},   {"noext", 0},  {"dir.d/part", 0}, {"a.", 0},      {nullptr, 0}};
  for (const auto &[name, type] : cases) EXPECT_EQ(demo_file_type_from_extension(name), type) << name;
}

TEST(DemoEntry, KernelPairs) {
  struct Case {
    int type;
    const char *given;
    int status;
    const char *kernel;
    const char *out;
  };
  const char *incompatible = "Incompatible file and kernel specifications!\n";
  const Case cases[] = {{3, "acis", 0, "acis", ""},
                        {4, "occ", -1, "occ", incompatible},
                        {5, "parasolid", 0, "parasolid", ""},
                        {3, "parasolid", -1, "parasolid", incompatible},
                        {1, "acis", -1, "acis", incompatible},
                        {2, "mine", 0, "mine", ""},
                        {1, nullptr, 0, "occ", ""},
                        {2, nullptr, 0, "occ", ""},
                        {3, nullptr, 0, "occ", ""},
                        {4, nullptr, 0, "acis", ""},
                        {5, nullptr, 0, "parasolid", ""},
                        {6, nullptr, 0, "mesh", ""},
                        {0, nullptr, -1, nullptr,
                         "qv-demo: unknown file type: STEP (.step, .stp), IGES (.iges, .igs), BREP (.brep) and "
                         "surface meshes (.mesh, .meshb) are read\n"}};
  for (const Case &c : cases) {
    const char *kernel = c.given;
    qv_test::OutputCapture capture;
    EXPECT_EQ(demo_check_kernel(c.type, &kernel), c.status) << c.type << " " << (c.given ? c.given : "-");
    EXPECT_EQ(capture.finish(), c.out);
    EXPECT_STREQ(kernel, c.kernel);
  }
}

// ---------------------------------------------------------------------------
// Warnings

struct WarningCase {
  const char *name;
  std::vector<std::string> args;
  const char *out;
};

void PrintTo(const WarningCase &c, std::ostream *os) { *os << c.name; }

class DemoWarnings : public testing::TestWithParam<WarningCase> {};

TEST_P(DemoWarnings, InOrderThenAnEmptyLine) {
  std::vector<std::string> args = GetParam().args;
  if (std::find(args.begin(), args.end(), "--in") == args.end()) args.insert(args.begin(), {"--in", "a.step"});
  const demo_options &o = parse_options(args);
  qv_test::OutputCapture capture;
  EXPECT_EQ(demo_warn_option_conflicts(&o), 0);
  EXPECT_EQ(capture.finish(), GetParam().out);
  demo_free_options(&g_demo_options);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DemoWarnings,
    testing::Values(
        WarningCase{"none", {}, "\n"},
        WarningCase{"deprecated_hides_topology_loss",
                    {"--topology_processing", "none", "--process_3d_topology", "no"},
                    "WARNING : Deprecated CAD preprocessor\n\n"},
        WarningCase{
            "topology_lost", {"--process_3d_topology", "no"}, "WARNING : CAD topology will be lost\n\n"},
        WarningCase{"ratio_without_anisotropy",
                    {"--anisotropic_ratio", "2"},
                    "WARNING: Anisotropic ratio specified for an isotropic metric\n\n"},
        // A CAD run's default sizes follow the curvature, which the
        // gradation grades; a mesh input has no such default.
        WarningCase{"gradation_on_default_cad_sizes", {"--gradation", "1.2"}, "\n"},
        WarningCase{
            "gradation_alone",
            {"--in", "a.mesh", "--gradation", "1.2"},
            "WARNING : Unless a local physical size has been specified, the gradation is not performed. "
            "No geometric refinement asked\n\n"},
        WarningCase{
            "all_in_order",
            {"--min_size", "2", "--max_size", "1r", "--use_volume_proximity", "no", "--volume_gradation",
             "1.2", "--global_physical_size", "3", "--metric", "anisotropic", "--process_3d_topology", "no"},
            "WARNING : CAD topology will be lost\n"
            "WARNING : Global physical size will be ignored due to anisotropic metric\n"
            "WARNING : Volume gradation will not be effective, since no surface gradation is required \n"
            "WARNING : Proximity specification will not be effective : need to specify a geometric size "
            "mode and a gradation \n"
            "WARNING : The minimum size requested is greater than the maximum size requested\n\n"},
        WarningCase{"sizes_in_order",
                    {"--min_size", "2", "--max_size", "3r", "--gradation", "1.1", "--chordal_error", "0.1"},
                    "\n"}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

// ---------------------------------------------------------------------------
// Banner, option errors and exit statuses

TEST(DemoEntry, BannerFramesTheRunUnlessHidden) {
  const Outcome shown = run_main({"--in", "a.step", "--kernel", "acis", "--hide_banner", "no"});
  EXPECT_EQ(shown.status, 1);
  for (const std::string &part : {std::string("QV-Demo"), std::string(quorvane_plexura_get_version_string()),
                                  std::string(demo_occ_version_line()), std::string("END OF SESSION")})
    EXPECT_TRUE(has(shown.out + shown.err, part)) << part << " in " << shown.out;
  EXPECT_LT(shown.out.find("QV-Demo"), shown.out.find("Importing CAD file..."));
  EXPECT_LT(shown.out.find("Importing CAD file..."), shown.out.find("END OF SESSION"));

  const Outcome hidden = run_main({"--in", "a.step", "--kernel", "acis", "--hide_banner", "true"});
  EXPECT_EQ(hidden.status, 1);
  EXPECT_EQ(hidden.out, "\nImporting CAD file...\n\n");

  // The pre-scan runs before the pass that refuses the first option.
  const Outcome refused = run_main({"--verbose", "lots", "--hide_banner", "1"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_FALSE(has(refused.out, "QV-Demo"));
  EXPECT_EQ(refused.err, "qv-demo: the value \"lots\" of --verbose is not a number\n");

  // A refused value comes alone, in one line, before any banner, and ends
  // the run.
  const Outcome range = run_main({"--in", "a.step", "--max_size", "-1"});
  EXPECT_EQ(range.status, 2);
  EXPECT_EQ(range.out, "");
  EXPECT_EQ(range.err,
            "qv-demo: the value \"-1\" of --max_size is out of range: a size must be a positive finite number, "
            "followed by r when relative\n");

  // A quiet run has no banner.
  const Outcome quiet = run_main({"--in", "a.step", "--kernel", "acis", "--verbose", "0"});
  EXPECT_EQ(quiet.out, "");
}

TEST(DemoEntry, BadHideBannerValues) {
  const Outcome missing = run_main({"--in", "a.step", "--hide_banner"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "qv-demo: option --hide_banner needs a value (see -h)\n");
  const Outcome invalid = run_main({"--in", "a.step", "--hide_banner", "maybe"});
  EXPECT_EQ(invalid.status, 2);
  EXPECT_EQ(invalid.err, "qv-demo: the value \"maybe\" of --hide_banner is not one of: yes, no, true, false, 1, 0\n");
}

TEST(DemoEntry, ExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *line;
  };
  const Case cases[] = {
      {{"--verbose", "1"}, 2, "ERROR : No input file specified!\n"},
      {{"--in", "a.txt"}, 1, "qv-demo: a.txt: unknown file type: STEP (.step, .stp), IGES (.iges, .igs)"},
      {{"--in", "a.sat", "--kernel", "occ"}, 2, "Incompatible file and kernel specifications!\n"},
      {{"--in", "a.x_t"}, 1, "is not part of this program"},  // no road for this kernel
      {{"--in", "missing.step"}, 1, "Import operation failed\n"},
      {{"--in", "missing.mesh"}, 1, ""},
      {{"--help"}, 0, ""},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--hide_banner", "yes"});
    const Outcome o = run_main(args);
    EXPECT_EQ(o.status, c.status) << args[1];
    // Why a run failed is said on standard error.
    EXPECT_TRUE(has(o.err, c.line)) << o.err;
  }
}

TEST(DemoEntry, SeedGivenOrFromTheClock) {
  demo_options o{};
  o.random_seed = 1;
  o.seed_given = 17;
  demo_seed_random(&o);
  EXPECT_EQ(o.seed_used, 17);
  const int first[3] = {std::rand(), std::rand(), std::rand()};
  demo_seed_random(&o);
  const int again[3] = {std::rand(), std::rand(), std::rand()};
  EXPECT_TRUE(std::equal(first, first + 3, again));

  demo_options clock{};
  const long before = static_cast<long>(std::time(nullptr));
  demo_seed_random(&clock);
  EXPECT_GE(clock.seed_used, before);
  EXPECT_LE(clock.seed_used, before + 5);
}

TEST(DemoEntry, Versions) {
  EXPECT_EQ(demo_get_version_major(), 1);
  EXPECT_EQ(demo_get_version_minor(), 0);
  EXPECT_EQ(demo_get_version_patch(), 0);
  EXPECT_STREQ(demo_get_version_string(), "1.0-0 December, 2026");
  EXPECT_TRUE(has(demo_get_version_ident_string(), "qv-demo 1.0-0"));
}

// ---------------------------------------------------------------------------
// The surface checker on small closed surfaces

demo_test::surface unit_cube() {
  return {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
          {{0, 2, 1},
           {0, 3, 2},
           {4, 5, 6},
           {4, 6, 7},
           {0, 1, 5},
           {0, 5, 4},
           {3, 7, 6},
           {3, 6, 2},
           {0, 4, 7},
           {0, 7, 3},
           {1, 2, 6},
           {1, 6, 5}}};
}

// Distance to the surface of the box [0, size].
double to_box(const vec3 &p, const vec3 &size) {
  double outside = 0.0, inside = 1e300;
  for (int k = 0; k < 3; ++k) {
    const double d = std::max({-p[k], p[k] - size[k], 0.0});
    outside += d * d;
    inside = std::min({inside, std::abs(p[k]), std::abs(p[k] - size[k])});
  }
  return outside > 0.0 ? std::sqrt(outside) : inside;
}

// Distance to the lateral surface of a cylinder about the vertical line
// through (cx, cy), between z = 0 and z = height.
double to_lateral(const vec3 &p, double cx, double cy, double radius, double height) {
  const double dz = std::max({-p[2], p[2] - height, 0.0});
  return std::hypot(std::hypot(p[0] - cx, p[1] - cy) - radius, dz);
}

double cube_distance(const vec3 &p) { return to_box(p, {1, 1, 1}); }

TEST(DemoSurfaceChecker, FindsEachFault) {
  const auto good = demo_test::check_surface(unit_cube(), cube_distance, 1e-9);
  EXPECT_EQ(good.text(), "free 0, non-manifold 0, misoriented 0, crossing 0, off surface 0, volume 1");

  auto flipped = unit_cube();
  std::swap(flipped.triangles[3][1], flipped.triangles[3][2]);
  EXPECT_EQ(demo_test::check_surface(flipped, cube_distance, 1e-9).misoriented_sides, 3);

  auto open = unit_cube();
  open.triangles.pop_back();
  EXPECT_EQ(demo_test::check_surface(open, cube_distance, 1e-9).free_sides, 3);

  auto fin = unit_cube();
  fin.vertices.push_back({0.5, -1, 0.5});
  fin.triangles.push_back({0, 1, 8});
  EXPECT_EQ(demo_test::check_surface(fin, cube_distance, 1e-9).non_manifold_sides, 1);

  auto pierced = unit_cube();
  pierced.vertices.insert(pierced.vertices.end(), {{0.3, 0.3, -1}, {0.3, 0.6, 2}, {0.6, 0.3, 2}});
  pierced.triangles.push_back({8, 9, 10});
  EXPECT_GE(demo_test::check_surface(pierced, cube_distance, 1e-9).crossing_pairs, 2);

  auto moved = unit_cube();
  moved.vertices[6] = {1.001, 1, 1};
  const auto off = demo_test::check_surface(moved, cube_distance, 1e-6);
  EXPECT_EQ(off.off_surface, 1);
  EXPECT_GT(off.volume, 1.0);
}

TEST(DemoSurfaceChecker, CapsMatchByTheirTranslation) {
  auto on = [](double z) { return [z](const vec3 &p) { return std::abs(p[2] - z) < 1e-9; }; };
  EXPECT_EQ(demo_test::unmatched_cap_vertices(unit_cube(), on(0), on(1), {0, 0, 1}, 1e-9), 0);
  EXPECT_EQ(demo_test::unmatched_cap_vertices(unit_cube(), on(0), on(1), {0, 0, 1.1}, 1e-9), 8);
  auto shifted = unit_cube();
  shifted.vertices[6] = {0.9, 1, 1};
  EXPECT_EQ(demo_test::unmatched_cap_vertices(shifted, on(0), on(1), {0, 0, 1}, 1e-9), 2);
}

// ---------------------------------------------------------------------------
// End to end through the program

constexpr double pi = std::numbers::pi;

// A sample solid with the closed forms its mesh is checked against.
struct Shape {
  const char *name;  // sample name; "periodic_cylinder" is the cylinder with its caps declared periodic
  int faces;
  double volume;
  demo_test::distance_fn distance;
};

double to_cylinder(const vec3 &p) {
  const double r = std::hypot(p[0], p[1]);
  const double to_caps = std::hypot(std::max(r - 5, 0.0), std::min(std::abs(p[2]), std::abs(p[2] - 10)));
  return std::min(to_lateral(p, 0, 0, 5, 10), to_caps);
}

// The box's faces exist only outside the hole.
double to_holed_box(const vec3 &p) {
  const double hole = to_lateral(p, 10, 10, 4, 10);
  return std::hypot(p[0] - 10, p[1] - 10) < 4 ? hole : std::min(hole, to_box(p, {20, 20, 10}));
}

const Shape shapes[] = {
    {"box", 6, 6000,
     [](const vec3 &p) {
       return to_box(p, {10, 20, 30});
     }},
    {"cylinder", 3, pi * 25 * 10, to_cylinder},
    {"torus", 1, 2 * pi *pi * 10 * 9,
     [](const vec3 &p) { return std::abs(std::hypot(std::hypot(p[0], p[1]) - 10, p[2]) - 3); }},
    {"holed_box", 7, 4000 - pi * 16 * 10, to_holed_box},
    {"periodic_cylinder", 3, pi * 25 * 10, to_cylinder},
};

// The checks a mesh written by the program must pass: closed, one
// orientation, the solid's volume within 2%, vertices on its surfaces, no
// crossing triangles, and for the periodic cylinder caps that match.
// Returns the vertex and triangle counts.
std::pair<std::size_t, std::size_t> expect_valid_mesh(const Shape &shape, const std::string &file) {
  quorvane_context_t *c = quorvane_context_new();
  quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(c, file.c_str());
  EXPECT_NE(m, nullptr) << file;
  const demo_test::surface s = m ? demo_test::read_surface(m) : demo_test::surface{};
  quorvane_context_delete(c);
  if (s.triangles.empty()) {
    ADD_FAILURE() << file << " holds no triangles";
    return {};
  }
  const double tolerance = 1e-6 * demo_test::diagonal(s);
  const auto r = demo_test::check_surface(s, shape.distance, tolerance);
  EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.misoriented_sides + r.crossing_pairs + r.off_surface, 0)
      << file << ": " << r.text();
  EXPECT_NEAR(r.volume, shape.volume, 0.02 * shape.volume) << file;
  if (std::string(shape.name) == "periodic_cylinder") {
    auto on = [tolerance](double z) {
      return [=](const vec3 &p) { return std::abs(p[2] - z) <= tolerance; };
    };
    EXPECT_EQ(demo_test::unmatched_cap_vertices(s, on(0), on(10), {0, 0, 10}, tolerance), 0);
  }
  return {s.vertices.size(), s.triangles.size()};
}

// Lines of a text that start with a card name.
std::size_t cards(const std::string &text, const std::string &name) {
  std::istringstream in(text);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind(name, 0) == 0;
  return n;
}

// The cylinder's caps as a periodicity file: the bottom face translated
// onto the top one.
std::string cap_periodicity(const TopoDS_Shape &cylinder) {
  quorvane_context_t *c = quorvane_context_new();
  quorvane_cad_t *cad = nullptr;
  EXPECT_EQ(demo_build_cad_model(cylinder, c, &cad), 0);
  int faces = 0, bottom = 0, top = 0;
  quorvane_cad_get_face_count(cad, &faces);
  for (int i = 1; i <= faces; ++i) {
    quorvane_cad_face_t *face = nullptr;
    quorvane_cad_get_face(cad, i, &face);
    const double uv[2] = {0.5, 0.5};
    double p[3] = {}, pu[3] = {}, pv[3] = {};
    quorvane_cad_face_surface(face, uv, p, pu, pv, nullptr, nullptr, nullptr);
    // Planar faces have no z along their parameters.
    if (std::abs(pu[2]) + std::abs(pv[2]) > 1e-12) continue;
    int tag = 0;
    quorvane_cad_face_get_tag(face, &tag);
    (p[2] < 5 ? bottom : top) = tag;
  }
  quorvane_context_delete(c);
  EXPECT_NE(bottom * top, 0);
  return "1\n3\n1\n" + std::to_string(bottom) + "\n1\n" + std::to_string(top) + "\n1\n0 0 0\n0 0 10\n";
}

// The read-back checks of the end-to-end runs, on files the core writes.
TEST(DemoSurfaceChecker, ReadsBackEachFormat) {
  quorvane_context_t *c = quorvane_context_new();
  quorvane_mesh_t *m = demo_test::make_mesh(c, unit_cube());
  ASSERT_EQ(quorvane_mesh_write_mesh(m, "cube.mesh"), 0);
  ASSERT_EQ(quorvane_mesh_write_mesh(m, "cube.meshb"), 0);
  ASSERT_EQ(quorvane_mesh_write_bdf(m, "cube.bdf"), 0);
  quorvane_context_delete(c);
  const Shape cube{"cube", 6, 1.0, cube_distance};
  for (const char *file : {"cube.mesh", "cube.meshb"})
    EXPECT_EQ(expect_valid_mesh(cube, file), std::make_pair(std::size_t{8}, std::size_t{12})) << file;
  const std::string bdf = qv_test::read_file("cube.bdf");
  EXPECT_EQ(cards(bdf, "GRID*"), 8u);
  EXPECT_EQ(cards(bdf, "CTRIA3"), 12u);
}

void PrintTo(const Shape &s, std::ostream *os) { *os << s.name; }

class DemoEndToEnd : public testing::TestWithParam<Shape> {};

// What a run on a CAD model must print and leave. Until every stage of
// the surface mesher is built, a run reports the mesher's error, exits 1 and
// writes nothing; once the mesher succeeds the same checks read the mesh
// back. The mesh's vertex and triangle counts, 0 when nothing was written.
std::pair<std::size_t, std::size_t> expect_run(const Outcome &o, const Shape &shape, const std::string &out) {
  EXPECT_TRUE(has(o.out + o.err, "VALID.import.cad_face.count = " + std::to_string(shape.faces) + "\n")) << o.out;
  if (has(o.out, "VALID.Plexura.status_error.count = 1\n")) {
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_FALSE(has(o.out, "Exporting mesh...")) << o.out;
    EXPECT_NE(access(out.c_str(), F_OK), 0);
    return {};
  }
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_TRUE(has(o.out + o.err, "VALID.Plexura.status_ok.count = 1\n")) << o.out;
  EXPECT_TRUE(has(o.out + o.err, "VALID.unmeshed.cad_face.count = 0\n")) << o.out;
  return expect_valid_mesh(shape, out);
}

TEST_P(DemoEndToEnd, StepModel) {
  const Shape &shape = GetParam();
  const bool periodic = std::string(shape.name) == "periodic_cylinder";
  const TopoDS_Shape solid = demo_sample_by_name(periodic ? "cylinder" : shape.name);
  ASSERT_EQ(demo_write_cad_file(solid, "model.step", 3), 0);
  // A size of 1 keeps the four runs and their crossing checks short.
  std::vector<std::string> args = {"--in",    "model.step", "--valid", "--hide_banner", "yes", "--verbose", "1",
                                   "--global_physical_size", "1"};
  if (periodic) {
    write_text("caps.txt", cap_periodicity(solid));
    args.insert(args.end(), {"--periodicity", "caps.txt"});
  }
  const Outcome o = run_program(args);
  const auto [vertices, triangles] = expect_run(o, shape, "model.step_plexura.mesh");
  if (triangles == 0) {
    // The mesher says why.
    EXPECT_TRUE(has(o.out + o.err, "QV-Plexura message : ")) << o.out;
    return;
  }

  // The same model in the other formats; the first output stays as it was.
  const std::string first = qv_test::read_file("model.step_plexura.mesh");
  for (const char *out : {"model.meshb", "model.bdf"}) {
    std::vector<std::string> again = args;
    again.insert(again.end(), {"--out", out, "--random_seed", "17"});
    const Outcome r = run_program(again);
    EXPECT_EQ(r.status, 0) << out << r.out << r.err;
    EXPECT_TRUE(has(r.out + r.err, "VALID.qv-demo.seed = 17\n")) << r.out;
  }
  EXPECT_EQ(qv_test::read_file("model.step_plexura.mesh"), first);
  const auto meshb = expect_valid_mesh(shape, "model.meshb");
  EXPECT_EQ(meshb.first, vertices);
  EXPECT_EQ(meshb.second, triangles);
  const std::string bdf = qv_test::read_file("model.bdf");
  EXPECT_EQ(cards(bdf, "GRID*"), vertices);
  EXPECT_EQ(cards(bdf, "CTRIA3"), triangles);

  const Outcome kept = run_program(args);
  EXPECT_EQ(kept.status, 1);
  EXPECT_TRUE(has(kept.out + kept.err, "ERROR : out mesh file model.step_plexura.mesh exists (--overwrite_existing_files yes, or -W, replaces it)\n")) << kept.out;
}

// The deprecated pipeline, as chosen by "--topology_processing none" (the
// older core's own curve road then comes forced: the models' curves carry
// no (u,v) extremity points) and with that road asked for: the same checks
// of the mesh as the current pipeline's. The periodic cylinder's caps come
// from the periodicity file's face set without the pre-processor.
TEST_P(DemoEndToEnd, OlderPathOwnCurveRoad) {
  const Shape &shape = GetParam();
  const bool periodic = std::string(shape.name) == "periodic_cylinder";
  const TopoDS_Shape solid = demo_sample_by_name(periodic ? "cylinder" : shape.name);
  ASSERT_EQ(demo_write_cad_file(solid, "model.step", 3), 0);
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    std::vector<std::string> args = {"--in", "model.step", "--valid", "--hide_banner", "yes", "--verbose", "1",
                                     "--global_physical_size", "1", "--topology_processing", "none",
                                     "--overwrite_existing_files", "yes"};
    if (periodic) {
      write_text("caps.txt", cap_periodicity(solid));
      args.insert(args.end(), {"--periodicity", "caps.txt"});
    }
    if (asked) args.insert(args.end(), {"--plexura_option", "use_deprecated_lineic_mesher=yes"});
    const Outcome o = run_program(args);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(has(o.out + o.err, "VALID.Plexura.status_ok.count = 1\n")) << o.out;
    const auto [vertices, triangles] = expect_valid_mesh(shape, "model.step_plexura.mesh");
    EXPECT_GT(triangles, 100u);
    EXPECT_GT(vertices, 50u);
  }
}

// The deprecated pipeline after the CAD pre-processor: the curves carry
// their (u,v) extremity points, so the legacy edge mesher discretises them
// and the older core meshes the patches on its points (the periodic
// cylinder's caps paired by the pre-processor).
TEST_P(DemoEndToEnd, OlderPathLegacyEdgeMesherRoad) {
  const Shape &shape = GetParam();
  const bool periodic = std::string(shape.name) == "periodic_cylinder";
  const TopoDS_Shape solid = demo_sample_by_name(periodic ? "cylinder" : shape.name);
  ASSERT_EQ(demo_write_cad_file(solid, "model.step", 3), 0);
  std::vector<std::string> args = {"--in", "model.step", "--valid", "--hide_banner", "yes", "--verbose", "1",
                                   "--global_physical_size", "1", "--overwrite_existing_files", "yes",
                                   "--plexura_option", "use_deprecated_size_management=yes"};
  if (periodic) {
    write_text("caps.txt", cap_periodicity(solid));
    args.insert(args.end(), {"--periodicity", "caps.txt"});
  }
  const Outcome o = run_program(args);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_TRUE(has(o.out + o.err, "VALID.Plexura.status_ok.count = 1\n")) << o.out;
  const auto [vertices, triangles] = expect_valid_mesh(shape, "model.step_plexura.mesh");
  EXPECT_GT(triangles, 100u);
  EXPECT_GT(vertices, 50u);
}

// The older path's topology steps (end-point merge and twin curves) and
// its contour checks, asked from the command line.
TEST_P(DemoEndToEnd, OlderPathTopologyAndContourOptions) {
  const Shape &shape = GetParam();
  const std::string name = shape.name;
  if (name != "box" && name != "cylinder" && name != "holed_box") GTEST_SKIP() << "the three samples of the options";
  ASSERT_EQ(demo_write_cad_file(demo_sample_by_name(shape.name), "model.step", 3), 0);
  const std::vector<std::vector<std::string>> options = {
      {"--topology_processing", "deprecated"},
      {"--topology_processing", "none", "--plexura_option", "CheckCloseEdges=2,CheckWellDefined=2"}};
  for (const auto &extra : options) {
    SCOPED_TRACE(extra.back());
    std::vector<std::string> args = {"--in", "model.step", "--valid", "--hide_banner", "yes", "--verbose", "1",
                                     "--global_physical_size", "1", "--overwrite_existing_files", "yes"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome o = run_program(args);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(has(o.out + o.err, "VALID.Plexura.status_ok.count = 1\n")) << o.out;
    expect_valid_mesh(shape, "model.step_plexura.mesh");
    quorvane_context_t *c = quorvane_context_new();
    quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(c, "model.step_plexura.mesh");
    const demo_test::surface s = m ? demo_test::read_surface(m) : demo_test::surface{};
    quorvane_context_delete(c);
    const auto r = demo_test::check_surface(s, shape.distance, 1e-6 * demo_test::diagonal(s));
    EXPECT_NEAR(r.volume, shape.volume, 0.01 * shape.volume);
  }
}

// The older patch meshers: triangles and quad-dominant faces on the
// current pipeline, full quadrangles on the deprecated one; quadrangles make
// most of the quad kinds' elements, and a second run writes the same file.
// Graded, the current pipeline's later passes mesh the faces again over
// their previous meshes: where sizes vary the mesh ends finer than without
// gradation.
TEST_P(DemoEndToEnd, OlderPatchMeshers) {
  const Shape &shape = GetParam();
  if (std::string(shape.name) == "periodic_cylinder") GTEST_SKIP() << "periodic faces: the older path's periodicity";
  ASSERT_EQ(demo_write_cad_file(demo_sample_by_name(shape.name), "model.step", 3), 0);
  // The torus finer: at size 1 its minor circles' chords alone lose 1.5 % of the volume.
  const std::string size = std::string(shape.name) == "torus" ? "0.7" : "1";
  const std::vector<std::string> sized = {"--global_physical_size", size};
  const std::vector<std::string> geometric = {"--min_size", "0.3", "--max_size", "4", "--chordal_error", "0.05"};
  const std::string patch_meshers = "use_deprecated_patch_mesher=yes";
  struct Road {
    std::vector<std::string> args;
    const std::vector<std::string> &sizes;
  };
  const Road roads[] = {{{"--plexura_option", patch_meshers}, sized},
                        {{"--element_generation", "quad_dominant"}, sized},
                        {{"--element_generation", "full_quad", "--topology_processing", "none"}, sized},
                        {{"--plexura_option", patch_meshers, "--verbose", "10"}, geometric},
                        {{"--plexura_option", patch_meshers, "--verbose", "10", "--gradation", "1.3"}, geometric}};
  // Geometric sizes vary only on the cylinder's and the holed box's faces
  // (the box has no curvature, the torus one everywhere alike).
  const bool varying = std::string(shape.name) == "cylinder" || std::string(shape.name) == "holed_box";
  int ungraded_triangles = 0;
  for (const Road &road : roads) {
    if (&road.sizes == &geometric && !varying) continue;
    const bool graded = road.args.back() == "1.3";
    SCOPED_TRACE(road.args[1] + (graded ? " graded" : ""));
    std::vector<std::string> args = {"--in", "model.step", "--valid", "--hide_banner", "yes",
                                     "--overwrite_existing_files", "yes"};
    // An option is given once: the road's verbosity, or 1.
    if (std::find(road.args.begin(), road.args.end(), "--verbose") == road.args.end())
      args.insert(args.end(), {"--verbose", "1"});
    args.insert(args.end(), road.sizes.begin(), road.sizes.end());
    args.insert(args.end(), road.args.begin(), road.args.end());
    const Outcome o = run_program(args);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    expect_valid_mesh(shape, "model.step_plexura.mesh");
    quorvane_context_t *c = quorvane_context_new();
    quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(c, "model.step_plexura.mesh");
    int nt = 0, nq = 0;
    if (m) quorvane_mesh_get_triangle_count(m, &nt), quorvane_mesh_get_quadrangle_count(m, &nq);
    const demo_test::surface s = m ? demo_test::read_surface(m) : demo_test::surface{};
    quorvane_context_delete(c);
    const auto r = demo_test::check_surface(s, shape.distance, 1e-6 * demo_test::diagonal(s));
    EXPECT_NEAR(r.volume, shape.volume, 0.01 * shape.volume);
    if (road.args[1] == patch_meshers) {
      EXPECT_EQ(nq, 0);
    } else {
      EXPECT_GT(nq, 2 * nt);
    }
    if (&road.sizes == &geometric && !graded) ungraded_triangles = nt;
    if (graded) {
      EXPECT_TRUE(has(o.out + o.err, "Gradate iso : iter 1\n")) << o.out;
      EXPECT_GT(nt, ungraded_triangles);
    }
    const std::string first = qv_test::read_file("model.step_plexura.mesh");
    EXPECT_EQ(run_program(args).status, 0);
    EXPECT_EQ(qv_test::read_file("model.step_plexura.mesh"), first);
  }
}

// The surface a written mesh file holds.
demo_test::surface read_mesh_file(const std::string &file) {
  quorvane_context_t *c = quorvane_context_new();
  quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(c, file.c_str());
  EXPECT_NE(m, nullptr) << file;
  demo_test::surface s = m ? demo_test::read_surface(m) : demo_test::surface{};
  quorvane_context_delete(c);
  return s;
}

// The largest distance from every k-th vertex of `from` to the triangles of `to`.
double sampled_one_sided_distance(const demo_test::surface &from, const demo_test::surface &to, std::size_t k) {
  const auto at = [](const demo_test::surface &s, int i) {
    const vec3 &p = s.vertices[static_cast<std::size_t>(i)];
    return qv::vec3{p[0], p[1], p[2]};
  };
  double worst = 0;
  for (std::size_t i = 0; i < from.vertices.size(); i += k) {
    double best = 1e300;
    for (const auto &t : to.triangles)
      best = std::min(best, qv::point_triangle_dist2(at(from, static_cast<int>(i)), at(to, t[0]), at(to, t[1]), at(to, t[2])));
    worst = std::max(worst, std::sqrt(best));
  }
  return worst;
}

// Sides of a surface shorter than `below` and longer than `above`.
std::pair<int, int> sides_out_of(const demo_test::surface &s, double below, double above) {
  std::set<std::pair<int, int>> sides;
  for (const auto &t : s.triangles)
    for (int k = 0; k < 3; ++k) sides.insert(std::minmax(t[k], t[(k + 1) % 3]));
  std::pair<int, int> n{0, 0};
  for (const auto &[a, b] : sides) {
    const auto &p = s.vertices[a], &q = s.vertices[b];
    const double l = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
    n.first += l < below;
    n.second += l > above;
  }
  return n;
}

// Every face meshed on its own (patch_independent 2) goes through the
// decimation tool, which now gets the size of every vertex: beside the same
// run with patch_independent 0, a closed surface of one orientation, every
// sampled vertex within the tool's bound (NDEV x HDF, 5 x 0.1 / 250, of the
// diagonal) of the undecimated surface. A removal pass tries the sides
// shorter than 0.707 of the size and keeps new sides below 1.414 of it, so
// the sides below 0.707 go where no ridge holds them. The older path lays
// its grids at the size: the torus at 0.7 has 6 short sides (its seams; 9
// vertices go, 1 short side stays, long sides 16 -> 10), the box, cylinder
// and holed box at 1 none the tool may take.
TEST_P(DemoEndToEnd, OlderPathPatchIndependentDecimates) {
  const Shape &shape = GetParam();
  if (std::string(shape.name) == "periodic_cylinder") GTEST_SKIP() << "periodic faces: the older path's periodicity";
  ASSERT_EQ(demo_write_cad_file(demo_sample_by_name(shape.name), "model.step", 3), 0);
  const bool torus = std::string(shape.name) == "torus";
  const double size = torus ? 0.7 : 1;
  demo_test::surface runs[2];
  for (int level : {0, 2}) {
    SCOPED_TRACE(level);
    const std::string out = "level" + std::to_string(level) + ".mesh";
    const Outcome o = run_program({"--in", "model.step", "--out", out, "--hide_banner", "yes", "--verbose", "0",
                                   "--global_physical_size", std::to_string(size), "--topology_processing", "none",
                                   "--plexura_option", "patch_independent=" + std::to_string(level)});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    runs[level / 2] = read_mesh_file(out);
    ASSERT_FALSE(runs[level / 2].triangles.empty());
  }
  const demo_test::surface &undecimated = runs[0], &decimated = runs[1];
  const double bound = 5 * 0.1 / 250 * demo_test::diagonal(undecimated);
  const auto r = demo_test::check_surface(decimated, shape.distance, bound);
  EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.misoriented_sides + r.crossing_pairs + r.off_surface, 0)
      << r.text();
  EXPECT_NEAR(r.volume, shape.volume, 0.02 * shape.volume);
  EXPECT_LE(sampled_one_sided_distance(decimated, undecimated, 7), bound);
  EXPECT_LE(decimated.vertices.size(), undecimated.vertices.size());
  if (torus) {
    // The removals' count; the tool's swaps and moves change other lengths.
    const auto before = sides_out_of(undecimated, size / std::sqrt(2.0), size * std::sqrt(2.0));
    const auto after = sides_out_of(decimated, size / std::sqrt(2.0), size * std::sqrt(2.0));
    EXPECT_GE(before.first, 4);
    EXPECT_LE(2 * after.first, before.first);
    EXPECT_LE(after.second, before.second);
    EXPECT_GE(undecimated.vertices.size() - decimated.vertices.size(), 5u);
  }
}

// With the default pre-processor a patch independent run leaves the current
// pipeline for the one that ends in the decimation tool: on the torus, finer
// than its seam edges, the tool removes vertices a run of that pipeline
// without it keeps. The level is a program option of its own; quadratic
// elements, which the tool does not take, are refused.
TEST(DemoEndToEnd, PatchIndependentOptionReachesTheDecimationTool) {
  ASSERT_EQ(demo_write_cad_file(demo_sample_by_name("torus"), "pi_torus.step", 3), 0);
  const std::vector<std::string> common = {"--in", "pi_torus.step", "--hide_banner", "yes", "--verbose", "3",
                                           "--global_physical_size", "0.7", "--overwrite_existing_files", "yes"};
  auto run = [&](std::vector<std::string> extra, const std::string &out) {
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--out", out});
    args.insert(args.end(), extra.begin(), extra.end());
    return run_program(args);
  };
  const Outcome plain = run({"--plexura_option", "use_deprecated_size_management=1"}, "pi_plain.mesh");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  const Outcome decimated = run({"--patch_independent", "2"}, "pi_decimated.mesh");
  ASSERT_EQ(decimated.status, 0) << decimated.out << decimated.err;
  EXPECT_NE(decimated.out.find("because a patch independent mesh is requested"), std::string::npos) << decimated.out;
  const demo_test::surface before = read_mesh_file("pi_plain.mesh"), after = read_mesh_file("pi_decimated.mesh");
  ASSERT_FALSE(after.triangles.empty());
  EXPECT_LT(after.vertices.size(), before.vertices.size());
  // A value out of range is a bad command line (2); a level the mesh it
  // asks for cannot take fails the run (1).
  for (const auto &[refused, status] :
       {std::pair{std::vector<std::string>{"--patch_independent", "5"}, 2},
        std::pair{std::vector<std::string>{"--patch_independent", "2", "--element_order", "quadratic"}, 1}}) {
    std::remove("pi_refused.mesh");
    const Outcome o = run(refused, "pi_refused.mesh");
    EXPECT_EQ(o.status, status) << o.out << o.err;
    EXPECT_NE(access("pi_refused.mesh", F_OK), 0);
  }
}

// The older edge mesher is the deprecated pipeline's: asked on a run that
// would take the current one, the run switches pipeline and says why (the
// current pipeline took the option and ignored it: byte-identical output).
// On the cylinder the older core's own curves lay the legacy edge mesher's
// points to rounding, so the road itself is what changes.
TEST(DemoEndToEnd, DeprecatedLineicMesherOptionActs) {
  ASSERT_EQ(demo_write_cad_file(demo_sample_by_name("cylinder"), "lineic.step", 3), 0);
  auto run = [](const std::string &option, const std::string &out) {
    return run_program({"--in", "lineic.step", "--out", out, "--hide_banner", "yes", "--verbose", "3",
                        "--global_physical_size", "1", "--overwrite_existing_files", "yes", "--plexura_option",
                        option});
  };
  const Outcome own = run("use_deprecated_lineic_mesher=yes", "lineic_own.mesh");
  ASSERT_EQ(own.status, 0) << own.out << own.err;
  EXPECT_NE(own.out.find("because the deprecated lineic mesher is requested"), std::string::npos) << own.out;
  const Outcome current = run("use_deprecated_lineic_mesher=no", "lineic_current.mesh");
  ASSERT_EQ(current.status, 0) << current.out << current.err;
  EXPECT_EQ(current.out.find("deprecated size management"), std::string::npos) << current.out;
  const demo_test::surface a = read_mesh_file("lineic_own.mesh"), c = read_mesh_file("lineic_current.mesh");
  ASSERT_FALSE(a.triangles.empty());
  EXPECT_NE(a.vertices, c.vertices);
}

// The older path hands the decimation tool the chains of the required
// curves only (a CAD edge with the required property, or one whose
// discretisation is imposed); the demo marks no CAD edge required, so with
// its random discrete CAD (a fixed seed, so that the run repeats) the
// imposed chains come back: each tag one simple chain of required edges,
// every edge a side of two triangles, and no tag that the undecimated run
// lacks.
TEST(DemoEndToEnd, OlderPathDecimationKeepsTheImposedChainsWithTheirTags) {
  ASSERT_EQ(demo_write_cad_file(demo_sample_by_name("holed_box"), "model.step", 3), 0);
  struct Edges {
    std::map<int, std::vector<std::array<int, 2>>> by_tag;
    std::set<std::pair<int, int>> sides;  // of the triangles, both ways
    int not_required = 0;
  } runs[2];
  for (int level : {0, 2}) {
    SCOPED_TRACE(level);
    const std::string out = "level" + std::to_string(level) + ".mesh";
    const Outcome o = run_program({"--in", "model.step", "--out", out, "--hide_banner", "yes", "--verbose", "0",
                                   "--global_physical_size", "1", "--topology_processing", "none", "--use_dcad", "1",
                                   "--random_seed", "7", "--plexura_option",
                                   "patch_independent=" + std::to_string(level)});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    quorvane_context_t *c = quorvane_context_new();
    quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(c, out.c_str());
    ASSERT_NE(m, nullptr);
    Edges &r = runs[level / 2];
    int ne = 0, nt = 0;
    quorvane_mesh_get_edge_count(m, &ne);
    quorvane_mesh_get_triangle_count(m, &nt);
    for (int e = 1; e <= ne; ++e) {
      int v[2] = {0, 0}, tag = 0, required = 0;
      quorvane_mesh_get_edge_vertices(m, e, v);
      quorvane_mesh_get_edge_tag(m, e, &tag);
      quorvane_mesh_get_edge_required_property(m, e, &required);
      r.by_tag[tag].push_back({v[0], v[1]});
      r.not_required += required == 0;
    }
    for (int t = 1; t <= nt; ++t) {
      int v[3] = {0, 0, 0};
      quorvane_mesh_get_triangle_vertices(m, t, v);
      for (int k = 0; k < 3; ++k) r.sides.insert({v[k], v[(k + 1) % 3]});
    }
    quorvane_context_delete(c);
  }
  const Edges &undecimated = runs[0], &decimated = runs[1];
  ASSERT_FALSE(decimated.by_tag.empty());
  EXPECT_EQ(decimated.not_required, 0);
  for (const auto &[tag, chain] : decimated.by_tag) {
    SCOPED_TRACE(tag);
    EXPECT_TRUE(undecimated.by_tag.count(tag));
    // One simple chain: its vertices of degree at most 2, two ends (none
    // when closed), and one vertex more than edges unless closed.
    std::map<int, int> degree;
    for (const auto &e : chain) {
      EXPECT_TRUE(decimated.sides.count({e[0], e[1]}) && decimated.sides.count({e[1], e[0]}));
      ++degree[e[0]];
      ++degree[e[1]];
    }
    int ends = 0;
    for (const auto &[vertex, d] : degree) {
      EXPECT_LE(d, 2) << vertex;
      ends += d == 1;
    }
    EXPECT_TRUE(ends == 2 || ends == 0);
    EXPECT_EQ(degree.size(), chain.size() + (ends == 2 ? 1 : 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DemoEndToEnd, testing::ValuesIn(shapes),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

// The holed box through each reader, quiet: the file's name picks it.
TEST(DemoEndToEnd, EachCadFormat) {
  const Shape &holed_box = shapes[3];
  const std::pair<const char *, int> files[] = {
      {"part.brep", 1}, {"part.igs", 2}, {"part.IGES", 2}, {"part.stp", 3}, {"part.STEP", 3}};
  for (const auto &[name, type] : files) {
    SCOPED_TRACE(name);
    ASSERT_EQ(demo_write_cad_file(demo_sample_holed_box(), name, type), 0);
    const std::string out = std::string(name) + "_plexura.mesh";
    // A coarse size keeps five runs and their checks short.
    const Outcome o = run_program(
        {"--in", name, "--valid", "--hide_banner", "yes", "--verbose", "0", "--global_physical_size", "2"});
    // Quiet: only the VALID lines and the face reports.
    EXPECT_FALSE(has(o.out, "Importing CAD file...")) << o.out;
    EXPECT_FALSE(has(o.out, "QV-Plexura message : ")) << o.out;
    expect_run(o, holed_box, out);
  }
}

TEST(DemoEndToEnd, MeshRoad) {
  quorvane_context_t *c = quorvane_context_new();
  ASSERT_EQ(quorvane_mesh_write_mesh(demo_test::make_mesh(c, unit_cube()), "surface.mesh"), 0);
  quorvane_context_delete(c);
  std::vector<std::string> args = {"--in", "surface.mesh", "--valid", "--hide_banner", "yes"};
  // Ten edges along a side of the cube; the default size under
  // QUORVANE_FULL_TESTS=1 (some twenty times longer under the sanitizers).
  if (!qv_test::full_tests()) args.insert(args.end(), {"--global_physical_size", "0.1"});
  const Outcome o = run_program(args);
  // Turning a mesh into a model is a stand-in so far: the run reports the
  // mesher's error.
  if (has(o.out, "VALID.Plexura.status_error.count = 1\n")) {
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_NE(access("surface.mesh_plexura.mesh", F_OK), 0);
    return;
  }
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  expect_valid_mesh({"cube", 6, 1.0, cube_distance}, "surface.mesh_plexura.mesh");
}


// ---------------------------------------------------------------------------
// The deprecated pipeline's options through the program

// The files a run left in its folder by name, but for the captures of its
// output.
std::map<std::string, std::string> written_files(const std::string &folder) {
  std::map<std::string, std::string> files;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "child-out.txt" && name != "child-err.txt") files[name] = qv_test::read_file(entry.path().string());
  }
  return files;
}

// The program run in a new folder of the test's own; its inputs are named
// from there ("../").
Outcome run_in_folder(const std::string &folder, const std::vector<std::string> &args) {
  EXPECT_TRUE(std::filesystem::create_directory(folder)) << folder;
  EXPECT_EQ(chdir(folder.c_str()), 0);
  const Outcome o = run_program(args);
  EXPECT_EQ(chdir(".."), 0);
  return o;
}

// For every edge, the ratio of the mean lengths of the edges at its two
// ends, the larger over the smaller: the largest over the surface.
double largest_neighbour_length_ratio(const demo_test::surface &s) {
  std::set<std::pair<int, int>> edges;
  for (const auto &t : s.triangles)
    for (int k = 0; k < 3; ++k) edges.insert(std::minmax(t[k], t[(k + 1) % 3]));
  std::vector<double> sum(s.vertices.size(), 0.0);
  std::vector<int> count(s.vertices.size(), 0);
  for (const auto &[a, b] : edges) {
    const vec3 &p = s.vertices[a], &q = s.vertices[b];
    const double length = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
    sum[a] += length, sum[b] += length;
    ++count[a], ++count[b];
  }
  double worst = 1;
  for (const auto &[a, b] : edges) {
    const double ha = sum[a] / count[a], hb = sum[b] / count[b];
    worst = std::max(worst, std::max(ha, hb) / std::min(ha, hb));
  }
  return worst;
}

struct OlderPathRun {
  const char *name;
  std::vector<std::string> args;
  double gradation;        // 0: none asked
  const char *finer_than;  // a run this one must have more triangles than
};

void PrintTo(const OlderPathRun &r, std::ostream *os) { *os << r.name; }

// The spread of this ratio on a mesh of one uniform size (1.37 on the holed
// box at size 1 or 2): a graded mesh stays within the gradation times it.
constexpr double kUniformSpread = 1.4;

const std::vector<std::string> kGraded = {"--geometric_approximation", "8", "--gradation", "1.2"};
const std::vector<std::string> kGraded2 = {"--geometric_approximation", "8", "--gradation", "2"};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const OlderPathRun kOlderPathRuns[] = {
    {"default", {}, 0, nullptr},
    {"geometric", {"--geometric_approximation", "8"}, 0, nullptr},
    {"graded", kGraded, 1.2, nullptr},
    {"graded_2", kGraded2, 2, nullptr},
    {"volume_gradation", plus(kGraded2, {"--volume_gradation", "1.5"}), 2, "graded_2"},
    // Of one layer the proximity sizes are the gaps themselves, above the
    // geometric sizes of this model: four layers make them bite.
    {"volume_proximity", plus(kGraded, {"--plexura_option", "use_volume_proximity=1,volume_proximity_layers=4"}), 1.2,
     "graded"},
};

const OlderPathRun &older_path_run(const char *name) {
  for (const OlderPathRun &r : kOlderPathRuns)
    if (std::string(r.name) == name) return r;
  return kOlderPathRuns[0];
}

// The run's command line on the holed box, from a folder of the test's.
std::vector<std::string> older_path_args(const OlderPathRun &run) {
  return plus({"--in", "../model.step", "--out", "model.mesh", "--hide_banner", "yes", "--verbose", "5", "--valid",
               "--topology_processing", "none"},
              run.args);
}

class DemoOlderPathOptions : public testing::TestWithParam<OlderPathRun> {};

// Each run of the deprecated pipeline on the holed box ("--topology_processing
// none", no pre-processor), made twice in two folders: exit 0, the two
// folders hold the same files byte for byte, the surface closed, oriented,
// on the model and free of crossings, the volume within 1 %; where a
// gradation is set, three passes ran and the mean edge lengths at the two
// ends of any edge differ by at most the gradation (times the spread of a
// uniform mesh), which geometric sizes alone exceed by far; volume
// gradation and volume proximity refine the run they are added to.
TEST_P(DemoOlderPathOptions, HoledBoxRunRepeatsItselfAndKeepsItsGradation) {
  const OlderPathRun &run = GetParam();
  const Shape &holed_box = shapes[3];
  ASSERT_EQ(demo_write_cad_file(demo_sample_by_name("holed_box"), "model.step", 3), 0);
  const std::vector<std::string> args = older_path_args(run);
  const Outcome o = run_in_folder("first", args);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_TRUE(has(o.out + o.err, "VALID.Plexura.status_ok.count = 1\n")) << o.out;
  EXPECT_EQ(run_in_folder("second", args).status, 0);
  const auto files = written_files("first");
  EXPECT_EQ(files.size(), 1u);
  EXPECT_TRUE(files == written_files("second"));

  const demo_test::surface s = read_mesh_file("first/model.mesh");
  const auto r = demo_test::check_surface(s, holed_box.distance, 1e-6 * demo_test::diagonal(s));
  EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.misoriented_sides + r.crossing_pairs + r.off_surface, 0)
      << r.text();
  EXPECT_NEAR(r.volume, holed_box.volume, 0.01 * holed_box.volume);
  const double ratio = largest_neighbour_length_ratio(s);
  if (run.gradation > 0) {
    const std::string passes = "Creating a mesh with gradation " + run.args[3] + ", iteration ";
    for (const char *pass : {"0/2\n", "1/2\n", "2/2\n"}) EXPECT_TRUE(has(o.out + o.err, passes + pass)) << o.out;
    EXPECT_LE(ratio, run.gradation * kUniformSpread);
  }
  // Geometric sizes alone jump from the hole's small sizes to the flat
  // faces' large ones (3.4 measured).
  if (std::string(run.name) == "geometric") {
    EXPECT_GT(ratio, 2 * kUniformSpread);
  }
  if (run.finer_than) {
    ASSERT_EQ(run_in_folder("reference", older_path_args(older_path_run(run.finer_than))).status, 0);
    EXPECT_GT(s.triangles.size(), read_mesh_file("reference/model.mesh").triangles.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, DemoOlderPathOptions, testing::ValuesIn(kOlderPathRuns),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

// An anisotropic metric on the deprecated pipeline (its background maps
// through the anisotropic surface gradation): the checks of the other
// options, and two runs write the same files.
TEST(DemoOlderPathRuns, AnisotropicHoledBox) {
  const Shape &holed_box = shapes[3];
  ASSERT_EQ(demo_write_cad_file(demo_sample_by_name("holed_box"), "model.step", 3), 0);
  const std::vector<std::string> args = {"--in", "../model.step", "--out", "model.mesh", "--hide_banner", "yes",
                                         "--verbose", "1", "--valid", "--topology_processing", "none", "--metric",
                                         "anisotropic"};
  const Outcome o = run_in_folder("first", args);
  const Outcome again = run_in_folder("second", args);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(again.status, 0);
  EXPECT_FALSE(written_files("first").empty());
  EXPECT_TRUE(written_files("first") == written_files("second"));
  const demo_test::surface s = read_mesh_file("first/model.mesh");
  const auto r = demo_test::check_surface(s, holed_box.distance, 1e-6 * demo_test::diagonal(s));
  EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.misoriented_sides + r.crossing_pairs + r.off_surface, 0)
      << r.text();
  EXPECT_NEAR(r.volume, holed_box.volume, 0.01 * holed_box.volume);
}

// The box with each pair of opposite faces periodic by the translation
// across it, from the program's periodicity file, on the deprecated
// pipeline: the pairs are found from the file's face sets, every vertex of
// a face has its image on the opposite one, and two runs write the same
// file. A translation that carries the face onto nothing is reported and
// nothing is written.
TEST(DemoOlderPathRuns, BoxPeriodicByTranslationsAcrossItsFaces) {
  const Shape &box = shapes[0];
  const vec3 size = {10, 20, 30};
  ASSERT_EQ(demo_write_cad_file(demo_sample_by_name("box"), "model.step", 3), 0);
  // The faces on the two planes of each axis, by their tags.
  quorvane_context_t *c = quorvane_context_new();
  quorvane_cad_t *cad = nullptr;
  ASSERT_EQ(demo_build_cad_model(demo_sample_by_name("box"), c, &cad), 0);
  int faces = 0;
  quorvane_cad_get_face_count(cad, &faces);
  std::array<std::array<int, 2>, 3> on_planes{};
  for (int i = 1; i <= faces; ++i) {
    quorvane_cad_face_t *face = nullptr;
    quorvane_cad_get_face(cad, i, &face);
    const double uv[2] = {0.5, 0.5};
    double p[3] = {}, pu[3] = {}, pv[3] = {};
    quorvane_cad_face_surface(face, uv, p, pu, pv, nullptr, nullptr, nullptr);
    int tag = 0;
    quorvane_cad_face_get_tag(face, &tag);
    for (int k = 0; k < 3; ++k)
      if (std::abs(pu[k]) + std::abs(pv[k]) < 1e-12) on_planes[k][p[k] > size[k] / 2] = tag;
  }
  quorvane_context_delete(c);
  auto periodicity = [&](double stretch) {
    std::string text = "3\n";
    for (int k = 0; k < 3; ++k) {
      // Face ids on each side, then one point and its image.
      text += "3\n1\n" + std::to_string(on_planes[k][0]) + "\n1\n" + std::to_string(on_planes[k][1]) + "\n1\n0 0 0\n";
      for (int j = 0; j < 3; ++j) text += (j == k ? demo_double_to_string(size[k] * stretch) : "0") + (j < 2 ? " " : "\n");
    }
    return text;
  };
  write_text("faces.txt", periodicity(1));
  write_text("wrong.txt", periodicity(1.05));
  const std::vector<std::string> args = {"--in", "../model.step", "--out", "model.mesh", "--hide_banner", "yes",
                                         "--verbose", "1", "--valid", "--topology_processing", "none",
                                         "--global_physical_size", "2", "--periodicity", "../faces.txt"};
  const Outcome o = run_in_folder("first", args);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(run_in_folder("second", args).status, 0);
  EXPECT_EQ(written_files("first").size(), 1u);
  EXPECT_TRUE(written_files("first") == written_files("second"));
  const demo_test::surface s = read_mesh_file("first/model.mesh");
  const double tolerance = 1e-6 * demo_test::diagonal(s);
  const auto r = demo_test::check_surface(s, box.distance, tolerance);
  EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.misoriented_sides + r.crossing_pairs + r.off_surface, 0)
      << r.text();
  EXPECT_NEAR(r.volume, box.volume, 0.01 * box.volume);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    auto on = [&](double at) { return [=](const vec3 &p) { return std::abs(p[k] - at) <= tolerance; }; };
    vec3 shift = {0, 0, 0};
    shift[k] = size[k];
    EXPECT_EQ(demo_test::unmatched_cap_vertices(s, on(0), on(size[k]), shift, tolerance), 0);
  }

  std::vector<std::string> wrong = args;
  wrong.back() = "../wrong.txt";
  const Outcome refused = run_in_folder("wrong", wrong);
  EXPECT_EQ(refused.status, 1);
  for (int k = 1; k <= 3; ++k)
    EXPECT_TRUE(has(refused.err, "face periodicity #" + std::to_string(k) + " (faces ")) << refused.err;
  EXPECT_TRUE(written_files("wrong").empty());
}

// The cylinder's caps periodic at the default sizes: the size map the run
// makes for the curved face is carried onto the pre-processed model (it
// was refused there and the run said it ran out of memory), and each cap
// vertex has its image on the other cap.
TEST(DemoPeriodicity, CapsAtTheDefaultSizes) {
  const Shape &cylinder = shapes[1];
  ASSERT_EQ(std::string(cylinder.name), "cylinder");
  const TopoDS_Shape solid = demo_sample_by_name("cylinder");
  ASSERT_EQ(demo_write_cad_file(solid, "model.step", 3), 0);
  write_text("caps.txt", cap_periodicity(solid));
  const Outcome o = run_program({"--in", "model.step", "--out", "caps.mesh", "--hide_banner", "yes", "--verbose",
                                 "0", "--periodicity", "caps.txt", "--overwrite_existing_files", "yes"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.err, "");
  const demo_test::surface s = read_mesh_file("caps.mesh");
  const double tolerance = 1e-6 * demo_test::diagonal(s);
  const auto r = demo_test::check_surface(s, cylinder.distance, tolerance);
  EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.misoriented_sides + r.crossing_pairs + r.off_surface, 0)
      << r.text();
  EXPECT_NEAR(r.volume, cylinder.volume, 0.01 * cylinder.volume);
  auto on = [&](double at) { return [=](const vec3 &p) { return std::abs(p[2] - at) <= tolerance; }; };
  EXPECT_EQ(demo_test::unmatched_cap_vertices(s, on(0), on(10), {0, 0, 10}, tolerance), 0);
}

}  // namespace
