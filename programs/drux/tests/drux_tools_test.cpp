// The surface tools on files, run as the hybrid mesher runs them: normals
// against the exact ones, every option the mesher passes, bad input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "programs/drux/drux_tools.h"
#include "programs/drux/tests/drux_tool_kit.h"
#include "testing/surface_io.h"

namespace {

using drux_test::Outcome;
using drux_test::run_in;
using drux_test::Scratch;
using qv::vec3;

// The build defines both macros as the programs' paths, so the tests run the real executables
// through the shell.
const std::string kDruxw = DRUXW_PROGRAM;
const std::string kDrux = DRUX_PROGRAM;
// The hybrid mesher's two command lines.
const std::string kFirst = " -O 5 -f -nr tmp.mesh -v 0";
// Reads tmp.d.mesh, which kFirst writes under the name derived from tmp.mesh, so kFirst has to run
// before it in the same folder.
const std::string kSecond = " -O 0 -ns -BM -f -nr -e tmp.d.mesh normals.mesh -v 0";

// Tags and normals are sized to the vertices and left at zero. A triangle is a Face with n = 3,
// whose fourth index is a filler 0, and all faces get the same last field, 1.
drux::Surface to_surface(const qv_surfaces::Surface &t) {
  drux::Surface s;
  for (const auto &p : t.xyz) s.xyz.push_back({p[0], p[1], p[2]});
  s.vertex_tags.assign(s.xyz.size(), 0);
  s.normals.assign(s.xyz.size(), vec3{});
  for (const auto &f : t.triangles) s.faces.push_back(drux::Face{3, {f[0], f[1], f[2], 0}, 1});
  return s;
}

// ASSERT_TRUE returns from the function it stands in, which is why this one is void: a failed
// write is recorded, but the calling test goes on. The first null pointer is the place for
// normals, so none are passed.
void write(const drux::Surface &s, const std::string &path) {
  std::string error;
  ASSERT_TRUE(drux::write_surface(path, s, nullptr, nullptr, nullptr, &error)) << error;
}

// Returns a value, so it can use EXPECT but not ASSERT. After a failed read the surface may be
// short, hence the size checks in the callers before they index it.
drux::Surface read(const std::string &path) {
  drux::Surface s;
  std::string error;
  EXPECT_TRUE(drux::read_surface(path, s, &error)) << error;
  return s;
}

// The normals of a .bb file (its 7th to 9th numbers a vertex), checking the
// header and that each frame is two unit tangents square to the normal.
std::vector<vec3> bb_normals(const std::string &path, std::size_t count) {
  // Reading stops at the first word that is no number, so a cut or garbled file shows up as a
  // wrong count. For 642 vertices the count has to be 4 + 9 * 642 = 5782.
  const std::vector<double> x = drux_test::read_numbers(path);
  std::vector<vec3> out;
  if (x.size() != 4 + 9 * count) {
    ADD_FAILURE() << path << ": " << x.size() << " numbers for " << count << " vertices";
    return out;
  }
  EXPECT_EQ(x[0], 3);
  EXPECT_EQ(x[1], 9);
  EXPECT_EQ(x[2], static_cast<double>(count));
  EXPECT_EQ(x[3], 2);
  for (std::size_t v = 0; v < count; ++v) {
    // Skips the four header numbers and the frames before this one: vertex 2 starts at index 4 +
    // 18 = 22.
    const double *f = x.data() + 4 + 9 * v;
    const vec3 t1{f[0], f[1], f[2]}, t2{f[3], f[4], f[5]}, n{f[6], f[7], f[8]};
    EXPECT_NEAR(qv::norm(t1), 1, 1e-12) << v;
    EXPECT_NEAR(qv::norm(t2), 1, 1e-12) << v;
    EXPECT_NEAR(qv::dot(t1, t2), 0, 1e-12) << v;
    // The tangents and the normal form a right-handed frame. The normal's own length is not tested
    // here, since it is not 1 on a ridge or a corner.
    EXPECT_GT(qv::dot(qv::cross(t1, t2), n), 0) << v;
    out.push_back(n);
  }
  return out;
}

// Neither vector may be zero, because their lengths divide the product. The clamp is for rounding:
// two parallel vectors can give a cosine just above 1, for which acos returns NaN.
double degrees_between(vec3 a, vec3 b) {
  return std::acos(std::clamp(qv::dot(a, b) / (qv::norm(a) * qv::norm(b)), -1.0, 1.0)) * 180 / M_PI;
}

// The unit sphere with its radii scaled by up to 1 +- noise.
drux::Surface noisy_sphere(int levels, double noise) {
  // The seed is fixed, so repeated runs get the same sphere. Scaling a vertex moves it along its
  // own radius, so its direction from the origin stays the exact normal of the smooth sphere and
  // the tests can measure against it.
  drux::Surface s = to_surface(qv_surfaces::icosphere(levels));
  std::mt19937 random(7);
  std::uniform_real_distribution<double> scale(1 - noise, 1 + noise);
  for (vec3 &p : s.xyz) p = p * scale(random);
  return s;
}

// On a unit sphere about the origin the exact normal at a vertex is its position, which gives a
// reference without further computation. Both orientations are run to show that the normals follow
// the faces' winding, not the outside of the shape.
TEST(HybridDruxTools, SphereNormalsFollowTheFacesWithinAFewDegrees) {
  for (const bool turned : {false, true}) {
    Scratch here;
    drux::Surface s = to_surface(qv_surfaces::icosphere(3));
    // Swapping two corners reverses a triangle's winding. It is done to all the faces, so
    // neighbours still agree and the expected normal becomes minus the position.
    if (turned)
      for (drux::Face &f : s.faces) std::swap(f.v[1], f.v[2]);
    write(s, here / "tmp.mesh");
    // The order matters: the second command reads what the first one wrote.
    for (const std::string &args : {kFirst, kSecond}) {
      const Outcome r = run_in(here.dir, kDruxw + args);
      ASSERT_EQ(r.status, 0) << args << ": " << r.err;
      EXPECT_EQ(r.out + r.err, "") << "-v 0 is silent";
    }
    // The full list of names also catches a temporary left behind. The .bb file takes its name
    // from the output mesh, normals.mesh.
    EXPECT_EQ(here.names(), (std::vector<std::string>{"normals.bb", "normals.mesh", "tmp.d.mesh", "tmp.mesh"}));
    const std::vector<vec3> n = bb_normals(here / "normals.bb", s.xyz.size());
    ASSERT_EQ(n.size(), s.xyz.size());
    double worst = 0;
    for (std::size_t v = 0; v < n.size(); ++v) {
      worst = std::max(worst, degrees_between(n[v], turned ? -s.xyz[v] : s.xyz[v]));
      // Not exactly 1: the faces round a vertex of a sphere are slightly tilted to each other, and
      // the vector is lengthened to move each of them by about the same height.
      EXPECT_NEAR(qv::norm(n[v]), 1, 0.01) << v;
    }
    EXPECT_LT(worst, 2.0) << (turned ? "turned" : "outward");
    // The mesh written beside carries the same normals.
    const drux::Surface back = read(here / "normals.mesh");
    // Stops here on a wrong count, as the loop below indexes both lists with the same v.
    ASSERT_EQ(back.normals.size(), n.size());
    for (std::size_t v = 0; v < n.size(); ++v) EXPECT_LT(qv::dist(back.normals[v], n[v]), 1e-12) << v;
  }
}

// Checks the defining property directly: the normal's product with the unit normal of each face at
// the vertex is 1. On a ridge between the faces looking along x and y that gives (1, 1, 0), of
// length sqrt 2.
TEST(HybridDruxTools, BoxNormalsMoveEveryFaceByOne) {
  // Triangles from the shared shapes, and the cube in six quadrangles.
  std::vector<int> refs;
  // The faces of a box are flat and meet at right angles, so an exact answer exists and the
  // tolerance can be far tighter than on the sphere.
  drux::Surface box = to_surface(qv_surfaces::six_reference_box(3, refs));
  drux::Surface quads;
  // The bits of i are the coordinates, x lowest: i = 5, binary 101, is (1, 0, 1).
  for (int i = 0; i < 8; ++i) quads.xyz.push_back({double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
  quads.vertex_tags.assign(8, 0);
  quads.normals.assign(8, vec3{});
  // The corners are listed so that the face looks outward. For 0, 2, 3, 1 at z = 0, (0, 1, 0) x
  // (1, 1, 0) = (0, 0, -1). All six have to agree, since neighbours of opposite orientation are an
  // error.
  for (const auto &q : {std::array<int, 4>{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2},
                        {1, 3, 7, 5}})
    quads.faces.push_back(drux::Face{4, q, 1});
  for (const drux::Surface *s : {&box, &quads}) {
    std::vector<drux::Edge> edges;
    std::string error;
    ASSERT_TRUE(drux::build_edges(*s, edges, &error)) << error;
    std::vector<vec3> n;
    // No ridges, no corners, no given normals and no relaxation passes: the result comes from the
    // faces alone.
    ASSERT_TRUE(drux::compute_normals(*s, edges, {}, {}, false, 0, n, &error)) << error;
    for (const drux::Face &f : s->faces) {
      const vec3 face = drux::face_normal(*s, f);
      // Running to f.n, 3 or 4, keeps a triangle's filler index out of the check.
      for (int c = 0; c < f.n; ++c) EXPECT_NEAR(qv::dot(n[static_cast<std::size_t>(f.v[c])], face), 1, 1e-5);
    }
    // The corner (0, 0, 0) looks along -(1, 1, 1).
    EXPECT_LT(qv::dist(n[0], vec3{-1, -1, -1}), 1e-5) << (s == &box ? "triangles" : "quadrangles");
  }
}

TEST(HybridDruxTools, EveryOptionOfTheMesherActs) {
  Scratch here;
  std::vector<int> refs;
  write(to_surface(qv_surfaces::six_reference_box(2, refs)), here / "box.mesh");
  // -O 5 writes the ridges and corners it finds; -nr finds none.
  ASSERT_EQ(run_in(here.dir, kDruxw + " -O 5 -v 0 box.mesh").status, 0);
  drux::Surface found = read(here / "box.d.mesh");
  // The box is cut in two along each side, so its 12 sides give 12 * 2 = 24 ridge edges, and it
  // has 8 corners.
  EXPECT_EQ(found.ridges.size(), 24u);
  EXPECT_EQ(found.corners.size(), 8u);
  // The run above left box.d.mesh, the name derived from box.mesh, so this one has to fail with
  // status 1 before the same command with -f succeeds.
  ASSERT_EQ(run_in(here.dir, kDruxw + " -O 5 -nr -v 0 box.mesh").status, 1) << "box.d.mesh exists: -f needed";
  ASSERT_EQ(run_in(here.dir, kDruxw + " -O 5 -nr -f -v 0 box.mesh").status, 0);
  found = read(here / "box.d.mesh");
  EXPECT_EQ(found.ridges.size(), 0u);
  EXPECT_EQ(found.corners.size(), 0u);

  // -e keeps the normals the file gives, -BM writes the .bb, -ns keeps the
  // normals as computed: on a rough sphere the relaxation brings them
  // nearer the radial directions.
  drux::Surface rough = noisy_sphere(3, 0.02);
  // A vector that no computation on this sphere would give, in direction or in length, so finding
  // it in the output proves that it came from the file.
  std::vector<vec3> given(rough.xyz.size(), vec3{0, 0, 5});
  std::string error;
  ASSERT_TRUE(drux::write_surface(here / "given.mesh", rough, &given, nullptr, nullptr, &error)) << error;
  ASSERT_EQ(run_in(here.dir, kDruxw + " -O 0 -ns -e -BM -v 0 given.mesh kept.mesh").status, 0);
  // Compared exactly: small whole numbers such as 0 and 5 pass through the files unchanged.
  for (const vec3 &n : bb_normals(here / "kept.bb", rough.xyz.size())) EXPECT_EQ(n, (vec3{0, 0, 5}));
  // Without -e the normals in given.mesh are ignored and computed afresh. This run and the next
  // differ just in -ns, so the gap between their results is the effect of the relaxation.
  ASSERT_EQ(run_in(here.dir, kDruxw + " -O 0 -ns -BM -v 0 given.mesh raw.mesh").status, 0);
  ASSERT_EQ(run_in(here.dir, kDruxw + " -O 0 -BM -v 0 given.mesh relaxed.mesh").status, 0);
  ASSERT_EQ(run_in(here.dir, kDruxw + " -O 0 -v 0 given.mesh plain.mesh").status, 0);
  EXPECT_FALSE(std::filesystem::exists(here / "plain.bb")) << "no .bb without -BM";
  const auto raw = bb_normals(here / "raw.bb", rough.xyz.size());
  const auto relaxed = bb_normals(here / "relaxed.bb", rough.xyz.size());
  ASSERT_EQ(raw.size(), rough.xyz.size());
  ASSERT_EQ(relaxed.size(), rough.xyz.size());
  double raw_error = 0, relaxed_error = 0;
  // Both sums run over the same vertices, so comparing them compares the mean angles.
  for (std::size_t v = 0; v < raw.size(); ++v) {
    raw_error += degrees_between(raw[v], rough.xyz[v]);
    relaxed_error += degrees_between(relaxed[v], rough.xyz[v]);
  }
  EXPECT_LT(relaxed_error, 0.5 * raw_error);
  // A summary at the default level.
  const Outcome summary = run_in(here.dir, kDruxw + " -f given.mesh plain.mesh");
  // An icosphere of level 3 has 10 * 4^3 + 2 = 642 vertices and 20 * 4^3 = 1280 faces. The run
  // needs -f because plain.mesh is there from above.
  EXPECT_NE(summary.out.find("642 vertices, 1280 faces"), std::string::npos) << summary.out;
}

// Each case runs one command in a folder holding just tmp.mesh, then checks the exit status, a
// piece of the error text and that the folder is unchanged.
TEST(HybridDruxTools, BadInputIsRefusedAndNothingIsWritten) {
  struct Case {
    const char *name;
    std::string command;
    const char *content;  // tmp.mesh, when not the good sphere
    int status;
    // A part of the message, looked for anywhere in the standard error.
    const char *message;
  };
  // Edge 1-2 belongs to all three triangles. File indices start at 1.
  const char *three_on_an_edge =
      "MeshVersionFormatted 2\nDimension 3\nVertices\n5\n0 0 0 0\n1 0 0 0\n0 1 0 0\n0 -1 0 0\n0 0 1 0\n"
      "Triangles\n3\n1 2 3 0\n2 1 4 0\n1 2 5 0\nEnd\n";
  // Both triangles run along their shared edge from 1 to 2; neighbours that agree run along it in
  // opposite directions.
  const char *disagreeing =
      "MeshVersionFormatted 2\nDimension 3\nVertices\n4\n0 0 0 0\n1 0 0 0\n0 1 0 0\n0 0 1 0\n"
      "Triangles\n2\n1 2 3 0\n1 2 4 0\nEnd\n";
  // One triangle in both windings. Each edge has two faces that run along it in opposite
  // directions, so the edge checks have nothing to object to, but the face normals (0, 0, 1) and
  // (0, 0, -1) add up to zero at each vertex.
  const char *cancelling =
      "MeshVersionFormatted 2\nDimension 3\nVertices\n3\n0 0 0 0\n1 0 0 0\n0 1 0 0\nTriangles\n2\n1 2 3 0\n1 3 2 0\nEnd\n";
  const char *points_only = "MeshVersionFormatted 2\nDimension 3\nVertices\n1\n0 0 0 0\nEnd\n";
  // A closed tetrahedron at the ends of a double: nothing to smooth or
  // point at, refused before any work.
  const char *huge =
      "MeshVersionFormatted 2\nDimension 3\nVertices\n4\n0 0 0 0\n1e300 0 0 0\n0 1e300 0 0\n0 0 1e300 0\n"
      "Triangles\n4\n1 3 2 0\n1 2 4 0\n2 3 4 0\n1 4 3 0\nEnd\n";
  // The product of two such lengths, 1e-600, underflows to zero, just as 1e300 squared overflows
  // to infinity, so areas and normals cannot be computed from either.
  const char *tiny =
      "MeshVersionFormatted 2\nDimension 3\nVertices\n4\n0 0 0 0\n1e-300 0 0 0\n0 1e-300 0 0\n0 0 1e-300 0\n"
      "Triangles\n4\n1 3 2 0\n1 2 4 0\n2 3 4 0\n1 4 3 0\nEnd\n";
  // Status 2 is for what the command line alone shows to be wrong, 1 for what appears once the
  // files are opened. So tmp.txt, which does not exist, gives 2 for its ending, while missing.mesh
  // gives 1.
  const std::vector<Case> cases = {
      {"unknown option", kDruxw + " -O 0 -x tmp.mesh", nullptr, 2, "unknown option -x"},
      {"bad operation", kDruxw + " -O 3 tmp.mesh", nullptr, 2, "-O takes 0"},
      {"bad level", kDruxw + " -v loud tmp.mesh", nullptr, 2, "-v takes a level from 0 to 10, not \"loud\""},
      {"level with text after it", kDruxw + " -v 2x tmp.mesh", nullptr, 2, "not \"2x\""},
      {"level given twice", kDruxw + " -v 1 -v 2 tmp.mesh", nullptr, 2, "option -v is given twice, as \"1\" and as \"2\""},
      {"no file", kDruxw + " -O 0", nullptr, 2, "no input file"},
      {"three files", kDruxw + " tmp.mesh a.mesh b.mesh", nullptr, 2, "too many files"},
      {"not a mesh name", kDruxw + " tmp.txt", nullptr, 2, "must end in .mesh"},
      {"missing file", kDruxw + " missing.mesh", nullptr, 1, "cannot read missing.mesh"},
      {"not a mesh", kDruxw + " -BM tmp.mesh", "hello\n", 1, "cannot read tmp.mesh"},
      {"no face", kDruxw + " -BM tmp.mesh", points_only, 1, "no triangle and no quadrangle"},
      {"non-manifold", kDruxw + " -BM tmp.mesh", three_on_an_edge, 1, "carries 3 faces"},
      {"orientation", kDruxw + " -BM tmp.mesh", disagreeing, 1, "orientations disagree"},
      {"cancelling faces", kDruxw + " -BM tmp.mesh", cancelling, 1, "has no normal"},
      {"smoothing: no operation", kDrux + " tmp.mesh", nullptr, 2, "no operation"},
      {"smoothing: bad operation", kDrux + " -O T tmp.mesh", nullptr, 2, "-O takes S"},
      {"smoothing: unknown parameter", kDrux + " -O S -Dspeed=2 tmp.mesh", nullptr, 2, "unknown parameter -Dspeed=2"},
      {"smoothing: zero tolerance", kDrux + " -O S -Dtolerance=0 tmp.mesh", nullptr, 2, "-Dtolerance takes"},
      {"smoothing: word tolerance", kDrux + " -O S -Dtolerance=0.1x tmp.mesh", nullptr, 2, "-Dtolerance takes"},
      {"smoothing: bad passes", kDrux + " -O S -Dpasses=0 tmp.mesh", nullptr, 2, "-Dpasses takes"},
      {"smoothing: hexadecimal passes", kDrux + " -O S -Dpasses=0x10 tmp.mesh", nullptr, 2, "not \"0x10\""},
      {"smoothing: passes twice", kDrux + " -O S -Dpasses=3 -Dpasses=4 tmp.mesh", nullptr, 2,
       "option -Dpasses is given twice"},
      {"smoothing: unknown option", kDrux + " -O S -q tmp.mesh", nullptr, 2, "unknown option -q"},
      {"smoothing: non-manifold", kDrux + " -O S tmp.mesh", three_on_an_edge, 1, "carries 3 faces"},
      {"normals: coordinates of 1e300", kDruxw + " -BM tmp.mesh", huge, 1, "coordinates are out of range: vertex"},
      {"normals: coordinates of 1e-300", kDruxw + " tmp.mesh", tiny, 1, "coordinates are out of range: the bounding"},
      {"smoothing: coordinates of 1e300", kDrux + " -O S -f tmp.mesh", huge, 1, "coordinates are out of range"},
      {"smoothing: coordinates of 1e-300", kDrux + " -O S tmp.mesh", tiny, 1, "coordinates are out of range"},
  };
  for (const Case &c : cases) {
    // A new folder per case, so that nothing one command leaves can affect the next.
    Scratch here;
    if (c.content)
      std::ofstream(here / "tmp.mesh") << c.content;
    else
      write(to_surface(qv_surfaces::icosphere(1)), here / "tmp.mesh");
    const Outcome r = run_in(here.dir, c.command);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    // Neither an output nor a temporary may remain, whichever stage refused the input.
    EXPECT_EQ(here.names(), std::vector<std::string>{"tmp.mesh"}) << c.name;
  }
  // An output that exists is kept without -f.
  Scratch here;
  write(to_surface(qv_surfaces::icosphere(1)), here / "tmp.mesh");
  // The content is no mesh, so any rewriting by a tool would show in the comparison below.
  std::ofstream(here / "tmp.d.mesh") << "mine";
  for (const std::string &tool : {kDruxw, kDrux}) {
    // The tools take different operations, but both derive tmp.d.mesh from tmp.mesh and so meet
    // the same existing file.
    const Outcome r = run_in(here.dir, tool + " -O " + (tool == kDrux ? "S" : "0") + " tmp.mesh");
    EXPECT_EQ(r.status, 1) << tool;
    EXPECT_NE(r.err.find("tmp.d.mesh exists (-f replaces it)"), std::string::npos) << r.err;
    EXPECT_EQ(drux_test::slurp(here / "tmp.d.mesh"), "mine");
  }
}

TEST(HybridDruxTools, SmoothingStaysWithinItsToleranceAndKeepsEdges) {
  Scratch here;
  const drux::Surface rough = noisy_sphere(2, 0.05);
  write(rough, here / "drux_tmp.mesh");
  // The two runs of the mesher: the second smooths its own output again.
  ASSERT_EQ(run_in(here.dir, kDrux + " -O S drux_tmp.mesh -Dtolerance=0.1   -f -v 0").status, 0);
  // Has to be read before the next run, which replaces the file: a name ending in .d.mesh is its
  // own output, hence also the need for -f.
  const drux::Surface once = read(here / "drux_tmp.d.mesh");
  ASSERT_EQ(run_in(here.dir, kDrux + " -O S drux_tmp.d.mesh -Dtolerance=0.1   -f -v 0").status, 0);
  const drux::Surface twice = read(here / "drux_tmp.d.mesh");
  EXPECT_EQ(here.names(), (std::vector<std::string>{"drux_tmp.d.mesh", "drux_tmp.mesh"}));
  ASSERT_EQ(once.xyz.size(), rough.xyz.size());
  ASSERT_EQ(twice.xyz.size(), rough.xyz.size());
  std::vector<drux::Edge> edges;
  std::string error;
  ASSERT_TRUE(drux::build_edges(rough, edges, &error));
  // Neighbours in the starting surface, because the tolerance is measured by its edges, not by
  // those of the smoothed one.
  const auto around = drux::vertex_neighbours(rough, edges);
  // Mean distance of the radii from their mean, divided by that mean: radii 0.9 and 1.1 give 0.1,
  // a perfect sphere 0. Being relative, it does not drop when the whole sphere merely shrinks.
  auto roughness = [](const drux::Surface &s) {
    double sum = 0;
    for (const vec3 &p : s.xyz) sum += qv::norm(p);
    const double mean = sum / static_cast<double>(s.xyz.size());
    double spread = 0;
    for (const vec3 &p : s.xyz) spread += std::fabs(qv::norm(p) - mean);
    return spread / static_cast<double>(s.xyz.size()) / mean;
  };
  EXPECT_LT(roughness(once), 0.8 * roughness(rough));
  EXPECT_LT(roughness(twice), roughness(once));
  for (std::size_t v = 0; v < rough.xyz.size(); ++v) {
    double mean = 0;
    for (int w : around[v]) mean += qv::dist(rough.xyz[v], rough.xyz[static_cast<std::size_t>(w)]);
    mean /= static_cast<double>(around[v].size());
    // With edges of mean length 0.3 a vertex may move 0.03; the factor leaves room for rounding.
    // The bound is checked for the first run alone, since the second measures its moves from the
    // first one's output.
    EXPECT_LE(qv::dist(once.xyz[v], rough.xyz[v]), 0.1 * mean * (1 + 1e-9)) << v;
  }
  // A box keeps its shape: ridges and corners stay, face vertices stay in
  // their planes.
  std::vector<int> refs;
  const drux::Surface box = to_surface(qv_surfaces::six_reference_box(4, refs));
  write(box, here / "box.mesh");
  // No -Dtolerance here, so the program's own default applies, and many passes give any drift time
  // to show.
  ASSERT_EQ(run_in(here.dir, kDrux + " -O S box.mesh -Dpasses=30 -v 0").status, 0);
  const drux::Surface smoothed = read(here / "box.d.mesh");
  ASSERT_EQ(smoothed.xyz.size(), box.xyz.size());
  for (std::size_t v = 0; v < box.xyz.size(); ++v) {
    // Counts the box's planes through the vertex: 1 inside a face, 2 on a ridge, 3 at a corner. A
    // vertex has to stay on all of them but may slide within its face.
    int on_planes = 0, kept_planes = 0;
    for (int k = 0; k < 3; ++k) {
      const double x = box.xyz[v][k];
      if (x == 0 || x == 1) {
        ++on_planes;
        kept_planes += std::fabs(smoothed.xyz[v][k] - x) < 1e-12;
      }
    }
    EXPECT_EQ(kept_planes, on_planes) << v;
    // On two or more planes the vertex is on a ridge or a corner, which smoothing leaves out, so
    // its position has to come back exactly equal.
    if (on_planes > 1) {
      EXPECT_EQ(smoothed.xyz[v], box.xyz[v]) << v;
    }
  }
}

}  // namespace
