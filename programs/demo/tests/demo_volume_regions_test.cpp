// Multi-solid CAD files through qv-demo and the volume programs (the tetra
// mesher's, the parallel mesher's on threads and under mpirun): the volume
// keeps one region per solid, its reference the solid's number, each
// enclosing its solid's volume, solids the file keeps within its tolerance
// included.

#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/tests/demo_test_kit.h"
#include "programs/demo/tests/surface_checker.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"

namespace {

// The volume of the elements of each reference, every element cut into
// tetrahedra from its corners (a hexahedron into six about its diagonal 0-6).
std::map<int, double> region_volumes(const std::string &name) {
  std::map<int, double> volumes;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, name.c_str());
  struct kind {
    quorvane_status_t (*count)(quorvane_mesh_t *, int *);
    quorvane_status_t (*corners)(quorvane_mesh_t *, int, int *);
    quorvane_status_t (*tag)(quorvane_mesh_t *, int, int *);
    std::vector<std::array<int, 4>> pieces;
  };
  const kind kinds[] = {
      {quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_vertices, quorvane_mesh_get_tetrahedron_tag,
       {{0, 1, 2, 3}}},
      {quorvane_mesh_get_pyramid_count, quorvane_mesh_get_pyramid_vertices, quorvane_mesh_get_pyramid_tag,
       {{0, 1, 2, 4}, {0, 2, 3, 4}}},
      {quorvane_mesh_get_prism_count, quorvane_mesh_get_prism_vertices, quorvane_mesh_get_prism_tag,
       {{0, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 5}}},
      {quorvane_mesh_get_hexahedron_count, quorvane_mesh_get_hexahedron_vertices, quorvane_mesh_get_hexahedron_tag,
       {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6}, {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}}}};
  for (const kind &k : kinds) {
    int n = 0;
    if (mesh) k.count(mesh, &n);
    for (int i = 1; i <= n; ++i) {
      int v[8] = {}, tag = 0;
      k.corners(mesh, i, v);
      k.tag(mesh, i, &tag);
      for (const auto &piece : k.pieces) {
        double x[4][3] = {};
        for (int c = 0; c < 4; ++c) quorvane_mesh_get_vertex_coordinates(mesh, v[piece[c]], x[c]);
        double a[3], b[3], e[3];
        for (int c = 0; c < 3; ++c) a[c] = x[1][c] - x[0][c], b[c] = x[2][c] - x[0][c], e[c] = x[3][c] - x[0][c];
        volumes[tag] += (a[0] * (b[1] * e[2] - b[2] * e[1]) - a[1] * (b[0] * e[2] - b[2] * e[0]) +
                         a[2] * (b[0] * e[1] - b[1] * e[0])) / 6;
      }
    }
  }
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  return volumes;
}

#ifdef QV_TETRA_MESH_PROGRAM
// The tetra mesher's program on the surface, quietly, into the volume.
demo_test::Outcome run_tetra(const std::string &surface, const std::string &volume) {
  std::string program = QV_TETRA_MESH_PROGRAM, quiet = "-q";
  std::vector<char *> argv = {program.data(), quiet.data(), const_cast<char *>(surface.c_str()),
                              const_cast<char *>(volume.c_str()), nullptr};
  return demo_test::run_in_child(
      [&] {
        execv(argv[0], argv.data());
        return 127;
      },
      120);
}
#endif

// A plate and, apart from it, a small ball and a small cylinder: with the
// default sizes each solid's surface encloses its volume within 0.5 % (the
// angle alone left the ball 3 % short, the smallest size the cylinder 1.6 %).
TEST(DemoVolumeRegions, DefaultSizesKeepEverySolidsVolume) {
  setenv("LSAN_OPTIONS", "suppressions=" QV_DEMO_FAST_LSAN_SUPPRESSIONS, 1);
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  builder.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 60, 10).Shape());
  builder.Add(all, BRepPrimAPI_MakeSphere(gp_Pnt(130, 30, 5), 2.5).Shape());
  builder.Add(all, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(150, 30, 0), gp::DZ()), 1, 3).Shape());
  ASSERT_EQ(demo_write_cad_file(all, "small_solids.step", 3), 0);
  std::remove("small_solids.mesh");
  const demo_test::Outcome o = demo_test::run_program(
      {"--in", "small_solids.step", "--out", "small_solids.mesh", "--verbose", "0", "--hide_banner", "yes"}, 120);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, "small_solids.mesh");
  const demo_test::surface s = mesh ? demo_test::read_surface(mesh) : demo_test::surface{};
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  // The solids lie apart along x: each triangle's solid by its first vertex.
  double got[3] = {};
  for (const auto &t : s.triangles) {
    const demo_test::vec3 &a = s.vertices[t[0]], &b = s.vertices[t[1]], &c = s.vertices[t[2]];
    const int solid = a[0] < 110 ? 0 : a[0] < 140 ? 1 : 2;
    got[solid] += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
  }
  const double want[3] = {60000.0, 4.0 / 3.0 * std::numbers::pi * 2.5 * 2.5 * 2.5, std::numbers::pi * 3};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::fabs(got[k]), want[k], 0.005 * want[k]) << "solid " << k + 1;
}

TEST(DemoVolumeRegions, EachSolidIsARegionOfItsOwn) {
#ifndef QV_TETRA_MESH_PROGRAM
  GTEST_SKIP() << "the tetra mesher's program is not built";
#else
  setenv("LSAN_OPTIONS", "suppressions=" QV_DEMO_FAST_LSAN_SUPPRESSIONS, 1);
  struct Case {
    const char *name;
    std::vector<double> volumes;  // by solid number
  };
  // The box [0,10]^3 first; beside it a box touching it along a face, or a
  // cylinder of radius 3 and height 6 standing on it.
  const Case cases[] = {
      {"touching_boxes", {1000.0, 1000.0}},
      {"cylinder_on_box", {1000.0, std::numbers::pi * 9 * 6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cad = std::string(c.name) + ".step", surface = std::string(c.name) + "_surface.mesh",
                      volume = std::string(c.name) + "_volume.mesh";
    ASSERT_EQ(demo_write_cad_file(demo_sample_by_name(c.name), cad.c_str(), 3), 0);
    std::remove(surface.c_str());
    const demo_test::Outcome o = demo_test::run_program(
        {"--in", cad, "--out", surface, "--verbose", "0", "--hide_banner", "yes", "--global_physical_size", "0.5"}, 120);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const demo_test::Outcome t = run_tetra(surface, volume);
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    const std::map<int, double> got = region_volumes(volume);
    ASSERT_EQ(got.size(), c.volumes.size());
    for (std::size_t k = 0; k < c.volumes.size(); ++k) {
      const int tag = static_cast<int>(k) + 1;
      ASSERT_EQ(got.count(tag), 1u) << "no region " << tag;
      EXPECT_NEAR(got.at(tag), c.volumes[k], 0.01 * c.volumes[k]) << "region " << tag;
    }
  }
#endif
}

// Solids a STEP file keeps closer than its uncertainty: two boxes 2e-7
// apart (2e-6), twelve pins 2.4e-7 under a body's face, part of it each
// (2e-6), and parts on a plate 0 to 7e-7 above it (1e-6). qv-demo shares
// each contact, so nothing is left to warn of; the tetra mesher fills every
// solid as a region of its own. Solids of planes keep their volume exactly,
// the round pins theirs within the chordal error asked.
TEST(DemoVolumeRegions, SolidsWithinTheToleranceShareTheirContact) {
#ifndef QV_TETRA_MESH_PROGRAM
  GTEST_SKIP() << "the tetra mesher's program is not built";
#else
  setenv("LSAN_OPTIONS", "suppressions=" QV_DEMO_FAST_LSAN_SUPPRESSIONS, 1);
  for (const char *name : {"near_boxes", "pins_on_body", "stacked_parts", "pins_and_pads", "pin_in_groove"}) {
    SCOPED_TRACE(name);
    const TopoDS_Shape shape = demo_sample_by_name(name);
    ASSERT_FALSE(shape.IsNull());
    std::vector<double> cad;
    std::vector<bool> planar;
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) {
      GProp_GProps props;
      BRepGProp::VolumeProperties(it.Current(), props);
      cad.push_back(props.Mass());
      bool planes = true;
      for (TopExp_Explorer f(it.Current(), TopAbs_FACE); f.More(); f.Next())
        planes = planes && BRepAdaptor_Surface(TopoDS::Face(f.Current())).GetType() == GeomAbs_Plane;
      planar.push_back(planes);
    }
    const std::string step = std::string(name) + ".step", surface = std::string(name) + "_surface.mesh",
                      volume = std::string(name) + "_volume.mesh";
    ASSERT_EQ(demo_write_cad_file(shape, step.c_str(), 3, demo_sample_uncertainty(name)), 0);
    std::remove(surface.c_str());
    const demo_test::Outcome o =
        demo_test::run_program({"--in", step, "--out", surface, "--verbose", "1", "--hide_banner", "yes",
                                "--global_physical_size", "1", "--chordal_error", "0.002"},
                               120);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.out.find("Warning"), std::string::npos) << o.out;
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, surface.c_str());
    const demo_test::surface s = mesh ? demo_test::read_surface(mesh) : demo_test::surface{};
    // The first two boxes' contact is one face: its triangles at x = 10
    // once, covering its 100 square units once.
    if (std::string(name) == "near_boxes") {
      std::vector<int> tags;
      double area = 0;
      for (std::size_t t = 0; t < s.triangles.size(); ++t) {
        const auto &v = s.triangles[t];
        bool on = true;
        for (int k : v) on = on && std::fabs(s.vertices[k][0] - 10) < 1e-6;
        if (!on) continue;
        int tag = 0;
        quorvane_mesh_get_triangle_tag(mesh, static_cast<int>(t) + 1, &tag);
        tags.push_back(tag);
        const auto &a = s.vertices[v[0]], &b = s.vertices[v[1]], &c = s.vertices[v[2]];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        area += 0.5 * std::hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]);
      }
      std::sort(tags.begin(), tags.end());
      tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
      EXPECT_EQ(tags.size(), 1u);
      EXPECT_NEAR(area, 100.0, 1e-6);
    }
    quorvane_mesh_delete(mesh);
    quorvane_context_delete(context);
    const auto checked = demo_test::check_surface(s, [](const demo_test::vec3 &) { return 0.0; }, 1.0);
    EXPECT_EQ(checked.free_sides + checked.crossing_pairs + checked.misoriented_sides, 0) << checked.text();

    const demo_test::Outcome t = run_tetra(surface, volume);
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    const std::map<int, double> got = region_volumes(volume);
    ASSERT_EQ(got.size(), cad.size());
    for (std::size_t k = 0; k < cad.size(); ++k) {
      const int tag = static_cast<int>(k) + 1;
      ASSERT_EQ(got.count(tag), 1u) << "no region " << tag;
      EXPECT_NEAR(got.at(tag), cad[k], (planar[k] ? 1e-6 : 0.01) * cad[k]) << "region " << tag;
    }
  }
#endif
}

#ifdef QV_TETRA_MESH_PROGRAM
// The program at args[0] run on the rest, with `env` ("NAME=value") added.
demo_test::Outcome run_exec(std::vector<std::string> args, const std::vector<std::string> &env = {}) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return demo_test::run_in_child(
      [&] {
        for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
        execv(argv[0], argv.data());
        return 127;
      },
      300);
}
#endif

// Solids the CAD keeps a sliver apart stay apart: two unit boxes whose
// facing sides are 1e-2 to 1e-4 apart (the file's uncertainty 1e-7; the
// CAD pre-processor sews within 5e-4 of the diagonal, 1.2e-3 here, and
// joined the last three into one surface), and a cylinder 5e-4 above a
// plate. Each solid comes out closed on its own with nothing merged, and
// the tetra mesher fills each as a region of its own CAD volume.
TEST(DemoVolumeRegions, SolidsASliverApartStayApart) {
#ifndef QV_TETRA_MESH_PROGRAM
  GTEST_SKIP() << "the tetra mesher's program is not built";
#else
  setenv("LSAN_OPTIONS", "suppressions=" QV_DEMO_FAST_LSAN_SUPPRESSIONS, 1);
  struct Case {
    double gap;
    bool cylinder;  // over a plate, else a second box
  };
  for (const Case &c : {Case{1e-2, false}, Case{1e-3, false}, Case{3e-4, false}, Case{1e-4, false}, Case{5e-4, true}}) {
    SCOPED_TRACE((c.cylinder ? "cylinder over a plate " : "boxes ") + std::to_string(c.gap) + " apart");
    BRep_Builder builder;
    TopoDS_Compound both;
    builder.MakeCompound(both);
    if (c.cylinder) {
      builder.Add(both, BRepPrimAPI_MakeBox(4, 4, 0.5).Shape());
      builder.Add(both, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(2, 2, 0.5 + c.gap), gp::DZ()), 1, 2).Shape());
    } else {
      builder.Add(both, BRepPrimAPI_MakeBox(1, 1, 1).Shape());
      builder.Add(both, BRepPrimAPI_MakeBox(gp_Pnt(1 + c.gap, 0, 0), 1, 1, 1).Shape());
    }
    ASSERT_EQ(demo_write_cad_file(both, "sliver.step", 3, 1e-7), 0);
    std::remove("sliver.mesh");
    const demo_test::Outcome o = demo_test::run_program({"--in", "sliver.step", "--out", "sliver.mesh", "--verbose",
                                                         "0", "--hide_banner", "yes", "--global_physical_size",
                                                         c.cylinder ? "0.2" : "0.1"},
                                                        120);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.err, "") << o.err;
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, "sliver.mesh");
    const demo_test::surface s = mesh ? demo_test::read_surface(mesh) : demo_test::surface{};
    quorvane_mesh_delete(mesh);
    quorvane_context_delete(context);
    const auto checked = demo_test::check_surface(s, [](const demo_test::vec3 &) { return 0.0; }, 1.0);
    EXPECT_EQ(checked.free_sides + checked.non_manifold_sides + checked.misoriented_sides + checked.crossing_pairs, 0)
        << checked.text();
    const demo_test::Outcome t = run_tetra("sliver.mesh", "sliver_volume.mesh");
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    const std::map<int, double> got = region_volumes("sliver_volume.mesh");
    ASSERT_EQ(got.size(), 2u);
    const double want[2] = {c.cylinder ? 8.0 : 1.0, c.cylinder ? 2 * std::numbers::pi : 1.0};
    for (int tag = 1; tag <= 2; ++tag) {
      ASSERT_EQ(got.count(tag), 1u) << "no region " << tag;
      // Planes keep their volume exactly; the cylinder's facets lose a
      // little of it.
      EXPECT_NEAR(got.at(tag), want[tag - 1], (c.cylinder && tag == 2 ? 0.02 : 1e-9) * want[tag - 1])
          << "region " << tag;
    }
  }
#endif
}

// The records of a solid filling another's cavity: the cube and the box
// around it as a boolean fragment makes them (the cavity's walls the cube's
// own faces, the cube first), and the box with its cavity beside a cube of
// its own. No two records seed one side of one triangle, and every volume
// program fills both solids as regions of their volumes (the fragment's
// records both seeded the cube's side of one wall: the parallel mesher lost
// the box, the hybrid mesher found its skin in no solid, the hexahedral
// mesher called the numbering incoherent).
TEST(DemoVolumeRegions, AFilledCavityIsARegionOfItsOwnInEveryVolumeProgram) {
#ifndef QV_TETRA_MESH_PROGRAM
  GTEST_SKIP() << "the tetra mesher's program is not built";
#else
  setenv("LSAN_OPTIONS", "suppressions=" QV_DEMO_FAST_LSAN_SUPPRESSIONS, 1);
  const TopoDS_Shape cube = BRepPrimAPI_MakeBox(gp_Pnt(0.3, 0.3, 0.3), gp_Pnt(0.7, 0.7, 0.7)).Shape();
  BRep_Builder builder;
  TopoDS_Compound apart;
  builder.MakeCompound(apart);
  builder.Add(apart, BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(1, 1, 1).Shape(), cube).Shape());
  builder.Add(apart, cube);
  const std::pair<const char *, TopoDS_Shape> cases[] = {{"fragment", demo_sample_by_name("nested_fragment")},
                                                         {"apart", apart}};
  for (const auto &[name, shape] : cases) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(shape.IsNull());
    // The volumes by solid number, from the CAD.
    std::vector<double> cad;
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) {
      GProp_GProps props;
      BRepGProp::VolumeProperties(it.Current(), props);
      cad.push_back(props.Mass());
    }
    ASSERT_EQ(cad.size(), 2u);
    const std::string step = std::string(name) + ".step", surface = std::string(name) + "_surface.mesh";
    ASSERT_EQ(demo_write_cad_file(shape, step.c_str(), 3, 1e-7), 0);
    std::remove(surface.c_str());
    const demo_test::Outcome o = demo_test::run_program(
        {"--in", step, "--out", surface, "--verbose", "0", "--hide_banner", "yes", "--global_physical_size", "0.1"},
        120);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, surface.c_str());
    ASSERT_NE(mesh, nullptr);
    int records = 0;
    ASSERT_EQ(quorvane_mesh_get_subdomain_count(mesh, &records), 0);
    ASSERT_EQ(records, 2);
    int seeds[2][2] = {};
    for (int i = 1; i <= 2; ++i) {
      int tag = 0, type = 0;
      ASSERT_EQ(quorvane_mesh_get_subdomain_description(mesh, i, &tag, &type, &seeds[i - 1][0], &seeds[i - 1][1]), 0);
      EXPECT_EQ(tag, i);
    }
    EXPECT_FALSE(seeds[0][0] == seeds[1][0] && seeds[0][1] == seeds[1][1]) << "both seed triangle " << seeds[0][0];
    quorvane_mesh_delete(mesh);
    quorvane_context_delete(context);

    struct Run {
      const char *name;
      std::vector<std::string> args;
      double bound;  // relative, on each region's volume
    };
    const std::string base = std::string(name) + "_";
    std::vector<Run> runs = {{"tetra", {QV_TETRA_MESH_PROGRAM, "-q", surface, base + "tetra.mesh"}, 1e-9}};
#ifdef QV_SKARVEN_PROGRAM
    runs.push_back(
        {"skarven", {QV_SKARVEN_PROGRAM, "--in", surface, "--out", base + "skarven.mesh", "--verbose", "0"}, 1e-9});
#endif
#ifdef QV_HYBRID_MESH_PROGRAM
    runs.push_back({"hybrid", {QV_HYBRID_MESH_PROGRAM, "-q", surface, base + "hybrid.mesh"}, 1e-3});
#endif
#ifdef QV_HEXA_MESH_PROGRAM
    // Level 5 resolves the cube's walls 0.3 from the box's.
    runs.push_back({"hexa", {QV_HEXA_MESH_PROGRAM, "-q", surface, base + "hexa.mesh", "max_level=5"}, 1e-2});
#endif
    for (const Run &r : runs) {
      SCOPED_TRACE(r.name);
      const std::string &volume = r.name == std::string("skarven") ? r.args[4] : r.args[3];
      std::remove(volume.c_str());
      const demo_test::Outcome t = run_exec(r.args);
      ASSERT_EQ(t.status, 0) << t.out << t.err;
      const std::map<int, double> got = region_volumes(volume);
      ASSERT_EQ(got.size(), 2u);
      for (int tag = 1; tag <= 2; ++tag) {
        ASSERT_EQ(got.count(tag), 1u) << "no region " << tag;
        EXPECT_NEAR(got.at(tag), cad[tag - 1], r.bound * cad[tag - 1]) << "region " << tag;
      }
    }
  }
#endif
}

// 18 solids, some touching others along whole faces or parts of faces, a
// long rod and small parts among them, meshed at qv-demo's default angle
// and physical size (its default sizes make a volume mesh seven times
// larger, too slow here three times over): every volume program gives each solid a region of
// its number. Solids bounded by planes only are meshed exactly; the curved
// ones enclose their faceted shells, the same volume in every program.
TEST(DemoVolumeRegions, AssemblyKeepsEverySolidInEveryVolumeProgram) {
#ifndef QV_TETRA_MESH_PROGRAM
  GTEST_SKIP() << "the tetra mesher's program is not built";
#else
  setenv("LSAN_OPTIONS", "suppressions=" QV_DEMO_FAST_LSAN_SUPPRESSIONS, 1);
  const TopoDS_Shape assembly = demo_sample_by_name("assembly");
  ASSERT_FALSE(assembly.IsNull());
  std::vector<double> cad;
  for (TopExp_Explorer it(assembly, TopAbs_SOLID); it.More(); it.Next()) {
    GProp_GProps props;
    BRepGProp::VolumeProperties(it.Current(), props);
    cad.push_back(props.Mass());
  }
  ASSERT_EQ(cad.size(), 18u);
  const std::vector<int> flat = {1, 2, 3, 4, 6, 7, 14, 17};  // boxes and the wedge
  ASSERT_EQ(demo_write_cad_file(assembly, "assembly.step", 3), 0);
  std::remove("assembly_surface.mesh");
  const demo_test::Outcome o = demo_test::run_program(
      {"--in", "assembly.step", "--out", "assembly_surface.mesh", "--verbose", "0", "--hide_banner", "yes",
       "--geometric_approximation_angle", "8", "--global_physical_size", "0.01r"},
      300);
  ASSERT_EQ(o.status, 0) << o.out << o.err;

  struct Run {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  std::vector<Run> runs = {{"tetra", {QV_TETRA_MESH_PROGRAM, "-q", "assembly_surface.mesh", "assembly_tetra.mesh"}, {}}};
#ifdef QV_SKARVEN_PROGRAM
  // The default run lost three touching solids before they were kept; the
  // run under mpirun below takes a decomposition of four.
  runs.push_back({"skarven",
                  {QV_SKARVEN_PROGRAM, "--in", "assembly_surface.mesh", "--out", "assembly_skarven.mesh", "--verbose",
                   "0"},
                  {}});
#endif
#ifdef QV_SKARVEN_MPIRUN
  runs.push_back({"skarven_mpi -np 4",
                  {QV_SKARVEN_MPIRUN, "--allow-run-as-root", "--oversubscribe", "--mca", "btl", "self,vader", "-x",
                   "LD_LIBRARY_PATH", "-x", "LSAN_OPTIONS", "-x", "ASAN_OPTIONS", "-x",
                   "OMPI_MCA_mca_base_component_disable_dlclose", "-np", "4", QV_SKARVEN_MPI_PROGRAM, "--in",
                   "assembly_surface.mesh", "--out", "assembly_mpi.mesh", "--verbose", "0", "--merge_subdomains",
                   "yes"},
                  {"LD_LIBRARY_PATH=" QV_OPENMPI_LIBRARY_DIR, "OMPI_MCA_mca_base_component_disable_dlclose=1",
                   "LSAN_OPTIONS=suppressions=" QV_OPENMPI_LSAN_SUPPRESSIONS ":fast_unwind_on_malloc=0"}});
#endif
  std::map<int, double> sequential;
  for (const Run &r : runs) {
    SCOPED_TRACE(r.name);
    std::string volume;
    for (std::size_t i = 0; i + 1 < r.args.size(); ++i)
      if (r.args[i] == "--out") volume = r.args[i + 1];
    if (volume.empty()) volume = r.args.back();
    // No earlier output in the way: skarven refuses to replace one.
    std::remove(volume.c_str());
    const std::string base = volume.substr(0, volume.size() - 5);
    for (int k = 1; k <= 8; ++k)
      for (const char *ext : {"mesh", "global"}) {
        char name[256];
        std::snprintf(name, sizeof name, "%s.%06d.%s", base.c_str(), k, ext);
        std::remove(name);
      }
    const demo_test::Outcome t = run_exec(r.args, r.env);
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    const std::map<int, double> got = region_volumes(volume);
    ASSERT_EQ(got.size(), cad.size());
    for (int tag = 1; tag <= 18; ++tag) {
      ASSERT_EQ(got.count(tag), 1u) << "no region " << tag;
      const double want = cad[tag - 1], v = got.at(tag);
      if (std::count(flat.begin(), flat.end(), tag)) {
        EXPECT_NEAR(v, want, 1e-9 * want) << "region " << tag;
      } else {
        // The sizes follow the curvature (8 degrees: the spheres within
        // 3 %; the constant size alone lost 66 % of the small one).
        EXPECT_NEAR(v, want, 0.035 * want) << "region " << tag;
      }
      if (sequential.count(tag)) {
        EXPECT_NEAR(v, sequential[tag], 1e-9 * want) << "region " << tag;
      }
    }
    if (sequential.empty()) sequential = got;
  }
#endif
}

}  // namespace
