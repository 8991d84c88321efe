// The skarven programs run as a user runs them, in the test's own folder:
// exit statuses, printed lines and the files they write.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "testing/surface_io.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string &path) { return std::ifstream(path).good(); }

Outcome run(const std::string &program, const std::string &arguments) {
  const std::string command = program + " " + arguments + " > run.out 2> run.err";
  const int raw = std::system(command.c_str());
  Outcome r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = file_text("run.out");
  r.err = file_text("run.err");
  return r;
}

Outcome skarven(const std::string &arguments) { return run(SKVD_PROGRAM, arguments); }

struct ProgramTest : ::testing::Test {
  qv_surfaces::Surface sphere;
  void SetUp() override {
    ASSERT_TRUE(qv_surfaces::generate_surface("sphere-2", sphere));
    ASSERT_TRUE(qv_surfaces::write_surface_mesh(sphere, "cube.mesh"));  // the name the users' scripts use
    ASSERT_TRUE(qv_surfaces::write_surface_mesh(sphere, "a.b.mesh"));
  }
};

// The written mesh read back: every tetrahedron positive, their volumes
// adding up to the volume the input surface encloses.
void expect_valid(const std::string &result, const qv_surfaces::Surface &input) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, result.c_str());
  ASSERT_NE(mesh, nullptr) << result;
  int nt = 0;
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_count(mesh, &nt), 0);
  ASSERT_GT(nt, 0);
  double total = 0;
  for (int t = 1; t <= nt; ++t) {
    int v[4];
    double p[4][3];
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_vertices(mesh, t, v), 0);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, v[k], p[k]), 0);
    double a[3], b[3], c[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = p[1][k] - p[0][k];
      b[k] = p[2][k] - p[0][k];
      c[k] = p[3][k] - p[0][k];
    }
    const double six = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                       a[2] * (b[0] * c[1] - b[1] * c[0]);
    ASSERT_GT(six, 0) << "tetrahedron " << t;
    total += six / 6;
  }
  const double expected = qv_surfaces::surface_topology(input).volume;
  EXPECT_NEAR(total, expected, 1e-6 * expected);
  quorvane_context_delete(context);
}

TEST_F(ProgramTest, MeshesAndNamesItsOutputs) {
  Outcome r = skarven("--in cube.mesh --optimisation no");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_valid("cube_skarven.mesh", sphere);
  EXPECT_NE(r.out.find("Reading cube.mesh\n"), std::string::npos);
  EXPECT_NE(r.out.find("Generated "), std::string::npos);
  EXPECT_NE(r.out.find("tetrahedra within "), std::string::npos);
  EXPECT_NE(r.out.find("Generation speed "), std::string::npos);
  EXPECT_NE(r.out.find("QVMESSAGE 9009001 0 1 35.000000\n"), std::string::npos) << r.out;
  // An existing output stops the run; -W overwrites it.
  r = skarven("--in cube.mesh --optimisation no");
  EXPECT_EQ(r.status, 1);
  // The error where errors are looked for, its line for scripts beside the
  // results.
  EXPECT_NE(r.err.find("ERROR 1 : File handling error, the potential output cube_skarven.mesh exists: -W replaces the outputs of an earlier run"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("QVMESSAGE -9000001 0 0\n"), std::string::npos);
  r = skarven("--in cube.mesh --optimisation no -W --verbose 2");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("Reading"), std::string::npos);
  EXPECT_EQ(r.out.find("Generated"), std::string::npos);
  // The quiet form: the final line alone.
  r = skarven("--in cube.mesh --optimisation no -W --verbose 0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("Wrote cube_skarven.mesh: ", 0), 0u) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  // A dotted base name keeps its dots.
  r = skarven("--in a.b.mesh --optimisation no --verbose 0");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(exists("a.b_skarven.mesh"));
}

TEST_F(ProgramTest, CommandLineFaults) {
  struct Case {
    const char *arguments;
    int status;
    const char *on_stderr;
  } cases[] = {
      {"--help", 0, ""},
      {"--in cube.mesh --unknown 3 --help", 0, ""},
      {"", 2, "skarven: no input: --in <file> is mandatory (see --help)"},
      {"--in cube.mesh --optimisation", 2, "skarven: option --optimisation needs a value (see --help)"},
      {"--in cube.mesh --discard_out maybe", 2, "bad value \"maybe\" for option --discard_out"},
      {"--in cube.mesh --gradation often", 2, "the real value \"often\" of --gradation is refused"},
      {"--in cube.mesh --gradation -1", 2, "the real value \"-1\" of --gradation is refused"},
      {"--in cube.mesh --max_number_of_threads 0", 2, "of --max_number_of_threads is refused"},
      {"--in cube.mesh --max_size 0.3x", 2, "the size \"0.3x\" of --max_size is refused"},
      {"--in cube.mesh --min_size '0.1 r'", 2, "the size \"0.1 r\" of --min_size is refused"},
      {"--in cube.mesh --frobnicate 1", 2, "unknown option"},
      {"--in missing.mesh", 255, "cannot read a surface mesh from missing.mesh"},
      {"--in cube.mesh --min_size 1 --max_size 0.1", 255, "meshing cube.mesh failed"},
      {"--in cube.mesh --out result.txt", 1, ""},
  };
  for (const Case &c : cases) {
    const Outcome r = skarven(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.on_stderr), std::string::npos) << c.arguments << "\n" << r.err;
    // A fault is one line, not the help after it; the help is on standard
    // output, whole.
    if (c.status != 0) {
      EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << c.arguments;
    } else {
      EXPECT_NE(r.out.find("Usage: skarven [options]"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Exit status:"), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
    }
  }
  EXPECT_FALSE(exists("result.txt"));
  EXPECT_FALSE(exists("cube_skarven.mesh"));
}

// Refused inputs and outputs that are the input: nothing is written and
// the input stays as it was, -W or not.
TEST_F(ProgramTest, RefusesDuplicatedTrianglesAndNeverWritesOverItsInput) {
  qv_surfaces::Surface doubled = sphere;
  doubled.triangles.push_back({doubled.triangles[6][2], doubled.triangles[6][0], doubled.triangles[6][1]});
  doubled.triangles.push_back(doubled.triangles[2]);
  ASSERT_TRUE(qv_surfaces::write_surface_mesh(doubled, "doubled.mesh"));
  ASSERT_TRUE(qv_surfaces::write_surface_mesh(sphere, "r.000001.mesh"));
  for (const char *file : {"link.mesh", "doubled_skarven.mesh", "d.000001.mesh", "d.000001.global", "r.mesh",
                           "r.000001.global", "earlier.mesh"})
    std::remove(file);
  ASSERT_EQ(symlink("cube.mesh", "link.mesh"), 0);
  const std::string before = file_text("cube.mesh"), part_before = file_text("r.000001.mesh");
  struct Case {
    const char *arguments;
    const char *message;  // on standard error, else on standard output
    bool on_stderr;
    std::vector<const char *> never_written;
  } cases[] = {
      {"--in doubled.mesh",
       "skarven: the surface has 2 duplicated triangles (triangle 321 has the vertices of "
       "triangle 7); qv-clean removes them\n",
       true,
       {"doubled_skarven.mesh"}},
      {"--in doubled.mesh -W --merge_subdomains no --discard_subdomains no --out d.mesh",
       "has 2 duplicated",
       true,
       {"d.000001.mesh", "d.000001.global"}},
      {"--in cube.mesh --out cube.mesh -W",
       "ERROR 1 : File handling error, the output cube.mesh is the input file cube.mesh: give another output name\n",
       false,
       {}},
      {"--in cube.mesh --out ./link.mesh -W", "the output ./link.mesh is the input file", false, {}},
      // A subdomain file of an earlier run read back: refused as the
      // input, and still nothing is written.
      {"--in r.000001.mesh --out r.mesh -W --merge_subdomains yes --discard_subdomains no",
       "the output r.000001.mesh is the input file",
       false,
       {"r.mesh", "r.000001.global"}},
  };
  for (const Case &c : cases) {
    const Outcome r = skarven(c.arguments);
    EXPECT_EQ(r.status, 255) << c.arguments << "\n" << r.out << r.err;
    // Every refusal on standard error, the library's errors included.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n"
                                                                                << r.out << r.err;
    for (const char *file : c.never_written) EXPECT_FALSE(exists(file)) << c.arguments << ": " << file;
  }
  EXPECT_EQ(file_text("cube.mesh"), before);
  EXPECT_EQ(file_text("r.000001.mesh"), part_before);

  // -W still replaces an ordinary earlier output.
  std::ofstream("earlier.mesh") << "MeshVersionFormatted 2\nDimension 3\nEnd\n";
  const Outcome r = skarven("--in cube.mesh --out earlier.mesh -W --optimisation no --verbose 0");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_valid("earlier.mesh", sphere);
}

// Two balls in one surface without region records: every volume program
// makes each a region of its own, ball 1 (the first triangles) region 1.
TEST_F(ProgramTest, SolidsOfASurfaceWithoutRecordsAreRegionsInEveryVolumeProgram) {
  qv_surfaces::Surface two = sphere;
  const int nv = static_cast<int>(sphere.xyz.size());
  for (auto p : sphere.xyz) two.xyz.push_back({p[0] + 3, p[1], p[2]});
  for (auto t : sphere.triangles) two.triangles.push_back({t[0] + nv, t[1] + nv, t[2] + nv});
  ASSERT_TRUE(qv_surfaces::write_surface_mesh(two, "two.mesh"));
  const double ball = qv_surfaces::surface_topology(sphere).volume;
  // The same balls with records of their own tags, seeded on the side the
  // faces look away from, as qv-demo writes them.
  {
    std::string text = file_text("two.mesh");
    const std::size_t end = text.rfind("End");
    ASSERT_NE(end, std::string::npos);
    text.insert(end, "SubDomainFromGeom\n2\n3 1 -1 7\n3 " + std::to_string(sphere.triangles.size() + 1) + " -1 9\n");
    std::ofstream("named.mesh") << text;
  }
  struct program_run {
    std::string command, output;
    int first, second;  // the balls' references
  };
  std::vector<program_run> runs = {
      {SKVD_PROGRAM " --in two.mesh --out two_skarven.mesh -W --verbose 0", "two_skarven.mesh", 1, 2}};
#ifdef QV_TETRA_MESH_PROGRAM
  runs.push_back({QV_TETRA_MESH_PROGRAM " -q two.mesh two_tetra.mesh", "two_tetra.mesh", 1, 2});
#endif
#ifdef QV_HEXA_MESH_PROGRAM
  runs.push_back({QV_HEXA_MESH_PROGRAM " two.mesh two_hexa.mesh", "two_hexa.mesh", 1, 2});
#endif
#ifdef QV_HYBRID_MESH_PROGRAM
  // The hybrid mesher fills both as one region; the program names them.
  runs.push_back({QV_HYBRID_MESH_PROGRAM " two.mesh two_hybrid.mesh", "two_hybrid.mesh", 1, 2});
  runs.push_back({QV_HYBRID_MESH_PROGRAM " named.mesh named_hybrid.mesh", "named_hybrid.mesh", 7, 9});
#endif
  for (const auto &[command, output, first, second] : runs) {
    SCOPED_TRACE(command);
    const Outcome r = run(command, "");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, output.c_str());
    ASSERT_NE(mesh, nullptr);
    // Per reference: the elements' summed volume (all but hexahedra, cut
    // into tetrahedra) and the mean of their vertices' x.
    std::map<int, std::array<double, 3>> refs;  // volume, sum of x, count
    struct kind {
      quorvane_status_t (*count)(quorvane_mesh_t *, int *);
      quorvane_status_t (*vertices)(quorvane_mesh_t *, int, int *);
      quorvane_status_t (*tag)(quorvane_mesh_t *, int, int *);
      int corners;
      std::vector<std::array<int, 4>> tetrahedra;  // its cut, none for hexahedra
    };
    const kind kinds[] = {
        {quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_vertices,
         quorvane_mesh_get_tetrahedron_tag, 4, {{0, 1, 2, 3}}},
        {quorvane_mesh_get_hexahedron_count, quorvane_mesh_get_hexahedron_vertices, quorvane_mesh_get_hexahedron_tag,
         8, {}},
        {quorvane_mesh_get_pyramid_count, quorvane_mesh_get_pyramid_vertices, quorvane_mesh_get_pyramid_tag, 5,
         {{0, 1, 2, 4}, {0, 2, 3, 4}}},
        {quorvane_mesh_get_prism_count, quorvane_mesh_get_prism_vertices, quorvane_mesh_get_prism_tag, 6,
         {{0, 1, 2, 4}, {0, 4, 2, 5}, {0, 4, 5, 3}}},
    };
    bool volumes = true;  // no hexahedron: the volumes are summed
    for (const kind &k : kinds) {
      int n = 0;
      k.count(mesh, &n);
      if (k.tetrahedra.empty() && n > 0) volumes = false;
      for (int e = 1; e <= n; ++e) {
        int v[8], tag = 0;
        ASSERT_EQ(k.vertices(mesh, e, v), 0);
        ASSERT_EQ(k.tag(mesh, e, &tag), 0);
        double p[8][3];
        for (int j = 0; j < k.corners; ++j) ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, v[j], p[j]), 0);
        auto &sums = refs[tag];
        for (int j = 0; j < k.corners; ++j) sums[1] += p[j][0] / k.corners;
        sums[2] += 1;
        for (const auto &t : k.tetrahedra) {
          double a[3], b[3], c[3];
          for (int d = 0; d < 3; ++d)
            a[d] = p[t[1]][d] - p[t[0]][d], b[d] = p[t[2]][d] - p[t[0]][d], c[d] = p[t[3]][d] - p[t[0]][d];
          sums[0] += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                      a[2] * (b[0] * c[1] - b[1] * c[0])) /
                     6;
        }
      }
    }
    ASSERT_EQ(refs.size(), 2u);
    ASSERT_EQ(refs.count(first) + refs.count(second), 2u);
    EXPECT_NEAR(refs[first][1] / refs[first][2], 0, 0.2);
    EXPECT_NEAR(refs[second][1] / refs[second][2], 3, 0.2);
    if (volumes) {
      for (int tag : {first, second}) EXPECT_NEAR(refs[tag][0], ball, 1e-6 * ball) << "region " << tag;
    }
    quorvane_context_delete(context);
  }
}

// Two balls, the second with a triangle removed: every volume program
// refuses the surface and writes nothing (skarven meshed the closed ball
// and left the open one unfilled at exit 0), skarven naming the open edges
// once.
TEST_F(ProgramTest, AnOpenShellBesideAClosedOneIsRefusedByEveryVolumeProgram) {
  qv_surfaces::Surface two = sphere;
  const int nv = static_cast<int>(sphere.xyz.size());
  for (auto p : sphere.xyz) two.xyz.push_back({p[0] + 3, p[1], p[2]});
  for (std::size_t i = 1; i < sphere.triangles.size(); ++i) {
    const auto &t = sphere.triangles[i];
    two.triangles.push_back({t[0] + nv, t[1] + nv, t[2] + nv});
  }
  ASSERT_TRUE(qv_surfaces::write_surface_mesh(two, "open_two.mesh"));
  std::array<int, 3> gap{sphere.triangles[0][0], sphere.triangles[0][1], sphere.triangles[0][2]};
  std::sort(gap.begin(), gap.end());
  const std::string named = "the first joins vertices " + std::to_string(gap[0] + nv + 1) + " and " +
                            std::to_string(gap[1] + nv + 1);
  struct program_run {
    std::string command, output, cause;  // the cause named on standard error, once
  };
  std::vector<program_run> runs = {{SKVD_PROGRAM " --in open_two.mesh --out open_skarven.mesh -W --verbose 0",
                                    "open_skarven.mesh",
                                    "The input surface is open: 3 edges belong to one triangle"}};
#ifdef QV_TETRA_MESH_PROGRAM
  runs.push_back({QV_TETRA_MESH_PROGRAM " -q open_two.mesh open_tetra.mesh", "open_tetra.mesh", ""});
#endif
#ifdef QV_HEXA_MESH_PROGRAM
  runs.push_back({QV_HEXA_MESH_PROGRAM " -q open_two.mesh open_hexa.mesh", "open_hexa.mesh",
                  "The input surface is open: 3 edges"});
#endif
#ifdef QV_HYBRID_MESH_PROGRAM
  runs.push_back(
      {QV_HYBRID_MESH_PROGRAM " -q open_two.mesh open_hybrid.mesh", "open_hybrid.mesh", "3 edges"});
#endif
  for (const program_run &p : runs) {
    SCOPED_TRACE(p.command);
    std::remove(p.output.c_str());
    const Outcome r = run(p.command, "");
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(exists(p.output));
    EXPECT_FALSE(r.err.empty());
    if (p.cause.empty()) continue;
    const std::size_t at = r.err.find(p.cause);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(p.cause, at + 1), std::string::npos) << r.err;
  }
  const Outcome r = skarven("--in open_two.mesh --out open_skarven.mesh -W --verbose 0");
  EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
}

// Faulty inputs at the quiet level: the failing status comes with its
// cause on standard error, once, the failure line not repeating it (it
// came as a consequence on standard output, or not at all).
TEST_F(ProgramTest, EachFaultyInputNamesItsCauseOnceOnStandardError) {
  const auto write = [](const qv_surfaces::Surface &s, const std::string &name, const std::string &records) {
    ASSERT_TRUE(qv_surfaces::write_surface_mesh(s, name));
    if (records.empty()) return;
    std::string text = file_text(name);
    text.insert(text.rfind("End"), records);
    std::ofstream(name) << text;
  };
  qv_surfaces::Surface open = sphere, repeated = sphere, tiny = sphere, huge = sphere;
  open.triangles.erase(open.triangles.begin());
  repeated.xyz.push_back(sphere.xyz[0]);
  for (auto &p : tiny.xyz)
    for (double &x : p) x *= 1e-300;
  for (auto &p : huge.xyz)
    for (double &x : p) x *= 1e300;
  write(open, "f_open.mesh", "");
  write(repeated, "f_repeated.mesh", "");
  write(tiny, "f_tiny.mesh", "");
  write(huge, "f_huge.mesh", "");
  write(sphere, "f_outside.mesh", "SubDomainFromGeom\n1\n3 1 1 7\n");  // the faces look out
  {
    std::ostringstream text;
    text << "MeshVersionFormatted 2\nDimension 2\nVertices\n" << sphere.xyz.size() << "\n";
    for (const auto &p : sphere.xyz) text << p[0] << " " << p[1] << " 0\n";
    text << "Triangles\n" << sphere.triangles.size() << "\n";
    for (const auto &t : sphere.triangles) text << t[0] + 1 << " " << t[1] + 1 << " " << t[2] + 1 << " 0\n";
    text << "End\n";
    std::ofstream("f_flat.mesh") << text.str();
  }
  const struct {
    const char *input, *cause;
  } cases[] = {
      {"f_open.mesh", "The input surface is open: 3 edges belong to one triangle only: the first joins vertices"},
      {"f_repeated.mesh", "vertex 163 is at the place of vertex 1"},
      {"f_tiny.mesh", "The coordinates of the input are out of range: its bounding-box diagonal"},
      {"f_huge.mesh", "The coordinates of the input are out of range: vertex 1 has the coordinate"},
      {"f_outside.mesh", "The seed of subdomain 7 (triangle 1, orientation 1) lies on the outer side of the surface"},
      {"f_flat.mesh", "imension 2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    std::remove("f_out.mesh");
    const Outcome r = skarven(std::string("--in ") + c.input + " --out f_out.mesh --verbose 0");
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    const std::size_t at = r.err.find(c.cause);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.cause, at + 1), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    EXPECT_FALSE(exists("f_out.mesh"));
  }
  // An output that is the input is named as such without -W too (it was
  // taken for an earlier run's output).
  Outcome r = skarven("--in cube.mesh --out ./cube.mesh");
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_NE(r.err.find("the output ./cube.mesh is the input file cube.mesh"), std::string::npos) << r.err;
  ASSERT_TRUE(qv_surfaces::write_surface_mesh(sphere, "k.000001.mesh"));
  r = skarven("--in k.000001.mesh --out k.mesh --discard_subdomains no");
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_NE(r.err.find("the output k.000001.mesh is the input file k.000001.mesh"), std::string::npos) << r.err;
}

// Two boxes sharing a face, each face cut into 4 x 4 squares: the edges
// around the shared face send the whole surface down the sequential road,
// a warning kept at the quiet level, on standard error (it went to
// standard output, and not at all at --verbose 0).
TEST_F(ProgramTest, WarningsReachStandardErrorAtTheQuietLevel) {
  constexpr int n = 4;
  std::map<std::array<int, 3>, int> number;
  qv_surfaces::Surface boxes;
  const auto vertex = [&](std::array<int, 3> p) {
    const auto [at, fresh] = number.try_emplace(p, static_cast<int>(boxes.xyz.size()));
    if (fresh) boxes.xyz.push_back({double(p[0]) / n, double(p[1]) / n, double(p[2]) / n});
    return at->second;
  };
  // The squares of the plane AXIS = C over x from X0 (or y for AXIS 0),
  // their normals on the OUT side.
  const auto face = [&](int axis, int c, int x0, bool out) {
    const int a = axis == 0 ? 1 : 0, b = axis == 2 ? 1 : 2;
    const bool forward = (axis + 1) % 3 == a;
    for (int u = 0; u < n; ++u)
      for (int w = 0; w < n; ++w) {
        std::array<int, 4> q;
        const int corner[4][2] = {{u, w}, {u + 1, w}, {u + 1, w + 1}, {u, w + 1}};
        for (int k = 0; k < 4; ++k) {
          std::array<int, 3> p{};
          p[axis] = c;
          p[a] = corner[k][0] + (a == 0 ? x0 : 0);
          p[b] = corner[k][1];
          q[k] = vertex(p);
        }
        if (forward != out) std::swap(q[1], q[3]);
        boxes.triangles.push_back({q[0], q[1], q[2]});
        boxes.triangles.push_back({q[0], q[2], q[3]});
      }
  };
  for (int box = 0; box < 2; ++box) {
    if (box == 0) face(0, 0, 0, false);
    face(0, n * (box + 1), 0, true);
    for (int axis : {1, 2}) {
      face(axis, 0, n * box, false);
      face(axis, n, n * box, true);
    }
  }
  ASSERT_TRUE(qv_surfaces::write_surface_mesh(boxes, "boxes.mesh"));
  const Outcome r = skarven("--in boxes.mesh -W --number_of_subdomains 2 --verbose 0");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("WARNING : 16 edges of the surface are shared by three or more triangles"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
}

// Two unit boxes sharing the face x = 1 once, both records seeded on one
// triangle of it, one on each side, as qv-demo writes touching solids:
// each box is a region of volume 1 (the second record was dropped before,
// and the run failed naming its region as missing).
TEST_F(ProgramTest, RecordsOnBothSidesOfOneSharedTriangle) {
  std::ostringstream text;
  text << "MeshVersionFormatted 2\nDimension 3\nVertices\n12\n";
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y)
      for (int z = 0; z < 2; ++z) text << x << " " << y << " " << z << " 0\n";
  const auto id = [](int x, int y, int z) { return 1 + 4 * x + 2 * y + z; };
  std::vector<std::array<int, 3>> triangles;
  const auto quad = [&](std::array<int, 4> q) {
    triangles.push_back({q[0], q[1], q[2]});
    triangles.push_back({q[0], q[2], q[3]});
  };
  for (int a = 0; a < 2; ++a) {
    const int b = a + 1;
    if (a == 0) quad({id(a, 0, 0), id(a, 0, 1), id(a, 1, 1), id(a, 1, 0)});
    quad({id(a, 0, 0), id(b, 0, 0), id(b, 0, 1), id(a, 0, 1)});
    quad({id(a, 1, 0), id(a, 1, 1), id(b, 1, 1), id(b, 1, 0)});
    quad({id(a, 0, 0), id(a, 1, 0), id(b, 1, 0), id(b, 0, 0)});
    quad({id(a, 0, 1), id(b, 0, 1), id(b, 1, 1), id(a, 1, 1)});
    quad({id(b, 0, 0), id(b, 1, 0), id(b, 1, 1), id(b, 0, 1)});  // x = b, looking +x
  }
  text << "Triangles\n" << triangles.size() << "\n";
  for (const auto &t : triangles) text << t[0] << " " << t[1] << " " << t[2] << " 1\n";
  text << "SubDomainFromGeom\n2\n3 11 -1 1\n3 11 1 2\nEnd\n";  // triangle 11: the shared face
  std::ofstream("shared.mesh") << text.str();
  std::remove("shared_skarven.mesh");
  const Outcome r = skarven("--in shared.mesh --verbose 0");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, "shared_skarven.mesh");
  ASSERT_NE(mesh, nullptr);
  std::map<int, std::array<double, 2>> regions;  // tag -> volume, lowest centroid x
  int n = 0;
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_count(mesh, &n), 0);
  for (int e = 1; e <= n; ++e) {
    int v[4], tag = 0;
    double p[4][3];
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_vertices(mesh, e, v), 0);
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_tag(mesh, e, &tag), 0);
    for (int j = 0; j < 4; ++j) ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, v[j], p[j]), 0);
    double a[3], b[3], c[3];
    for (int d = 0; d < 3; ++d) a[d] = p[1][d] - p[0][d], b[d] = p[2][d] - p[0][d], c[d] = p[3][d] - p[0][d];
    auto &g = regions.try_emplace(tag, std::array<double, 2>{0, 3}).first->second;
    g[0] += std::abs(a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                     a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
    g[1] = std::min(g[1], (p[0][0] + p[1][0] + p[2][0] + p[3][0]) / 4);
  }
  ASSERT_EQ(regions.size(), 2u);
  for (int tag : {1, 2}) {
    EXPECT_NEAR(regions[tag][0], 1, 1e-9) << "region " << tag;
    EXPECT_EQ(regions[tag][1] > 1, tag == 2) << "region " << tag;
  }
  quorvane_context_delete(context);
}

#ifdef QV_HYBRID_MESH_PROGRAM
// The elements of a mixed volume as the tests read them, sharing nothing
// with the mesher: each with its tag, corners, centroid's x, volume (cut in
// tetrahedra) and triangular faces.
struct element_seen {
  int tag, width;
  const int *corners;
  double x, volume;
  const std::vector<std::array<int, 3>> *triangles;
};
template <class F>
void for_each_element(quorvane_mesh_t *mesh, F &&seen) {
  struct kind {
    quorvane_status_t (*count)(quorvane_mesh_t *, int *);
    quorvane_status_t (*vertices)(quorvane_mesh_t *, int, int *);
    quorvane_status_t (*tag)(quorvane_mesh_t *, int, int *);
    int width;
    std::vector<std::array<int, 4>> tetrahedra;
    std::vector<std::array<int, 3>> triangles;
  };
  const kind kinds[] = {
      {quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_vertices,
       quorvane_mesh_get_tetrahedron_tag, 4, {{0, 1, 2, 3}}, {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {0, 2, 3}}},
      {quorvane_mesh_get_pyramid_count, quorvane_mesh_get_pyramid_vertices, quorvane_mesh_get_pyramid_tag, 5,
       {{0, 1, 2, 4}, {0, 2, 3, 4}}, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}},
      {quorvane_mesh_get_prism_count, quorvane_mesh_get_prism_vertices, quorvane_mesh_get_prism_tag, 6,
       {{0, 1, 2, 5}, {0, 1, 5, 4}, {0, 4, 5, 3}}, {{0, 1, 2}, {3, 4, 5}}},
  };
  for (const kind &k : kinds) {
    int n = 0;
    ASSERT_EQ(k.count(mesh, &n), 0);
    for (int e = 1; e <= n; ++e) {
      int v[8], tag = 0;
      double p[8][3];
      ASSERT_EQ(k.vertices(mesh, e, v), 0);
      ASSERT_EQ(k.tag(mesh, e, &tag), 0);
      for (int j = 0; j < k.width; ++j) ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, v[j], p[j]), 0);
      double x = 0, volume = 0;
      for (int j = 0; j < k.width; ++j) x += p[j][0] / k.width;
      for (const auto &q : k.tetrahedra) {
        double a[3], b[3], c[3];
        for (int d = 0; d < 3; ++d)
          a[d] = p[q[1]][d] - p[q[0]][d], b[d] = p[q[2]][d] - p[q[0]][d], c[d] = p[q[3]][d] - p[q[0]][d];
        volume += std::abs(a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                           a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
      }
      seen(element_seen{tag, k.width, v, x, volume, &k.triangles});
    }
  }
}

// Two unit boxes sharing the face x = 1, stored once, as qv-demo writes an
// assembly: the second box seeded on that face. With layers (the default)
// they grow on the walls and none on the shared face; with or without them
// each box is a region of its own, of the box's volume, and the two meet on
// the shared face's triangles.
TEST(HybridProgramTest, SolidsThatTouchAlongAFace) {
  std::ostringstream text;
  text << "MeshVersionFormatted 2\nDimension 3\nVertices\n12\n";
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y)
      for (int z = 0; z < 2; ++z) text << x << " " << y << " " << z << " 0\n";
  const auto id = [](int x, int y, int z) { return 1 + 4 * x + 2 * y + z; };
  std::vector<std::array<int, 4>> triangles;
  const auto quad = [&](std::array<int, 4> q, int tag) {
    triangles.push_back({q[0], q[1], q[2], tag});
    triangles.push_back({q[0], q[2], q[3], tag});
  };
  // Each box's faces looking out, but the shared one (tag 3, looking +x).
  for (int box = 0; box < 2; ++box) {
    const int a = box, b = box + 1, tag = box + 1;
    if (box == 0) quad({id(a, 0, 0), id(a, 0, 1), id(a, 1, 1), id(a, 1, 0)}, tag);
    quad({id(a, 0, 0), id(b, 0, 0), id(b, 0, 1), id(a, 0, 1)}, tag);
    quad({id(a, 1, 0), id(a, 1, 1), id(b, 1, 1), id(b, 1, 0)}, tag);
    quad({id(a, 0, 0), id(a, 1, 0), id(b, 1, 0), id(b, 0, 0)}, tag);
    quad({id(a, 0, 1), id(b, 0, 1), id(b, 1, 1), id(a, 1, 1)}, tag);
    quad({id(b, 0, 0), id(b, 1, 0), id(b, 1, 1), id(b, 0, 1)}, box == 0 ? 3 : tag);
  }
  text << "Triangles\n" << triangles.size() << "\n";
  for (const auto &t : triangles) text << t[0] << " " << t[1] << " " << t[2] << " " << t[3] << "\n";
  text << "SubDomainFromGeom\n2\n3 1 -1 1\n3 11 1 2\nEnd\n";  // triangle 11: the shared face
  std::ofstream("boxes.mesh") << text.str();

  // The walls look out of the boxes: a direction growing the layers out of
  // them is refused with the one that works, the parameter the program
  // sets itself on each box likewise.
  for (const char *refused : {"normal_direction=1", "boundary_layer_size_mode=global"}) {
    std::remove("boxes_hybrid.mesh");
    const Outcome r = run(QV_HYBRID_MESH_PROGRAM, std::string("boxes.mesh boxes_hybrid.mesh ") + refused);
    EXPECT_EQ(r.status, 1) << refused << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(refused[0] == 'n' ? "normal_direction=-1 (or none)" : "the layers grow on the walls only"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(exists("boxes_hybrid.mesh")) << refused;
  }
  // A height relative to the diagonal is the whole surface's, as the
  // checker reads it, not each box's.
  const std::string relative = " number_of_boundary_layers=2 height_of_the_first_layer=0.02r";
  // A box inside the first box: its cavity left empty, a third solid filling
  // it (with a record of its own; also with the first box alone, where the
  // single run grew layers on both sides of the cavity's wall and lost the
  // regions), or out of both boxes with no record. The
  // first box's skin takes in the cavity's wall, which its seed does not
  // reach, so that it is not filled through the cavity; a shell in no solid
  // is refused with layers, as are records whose skins cannot be followed
  // (the first box seeded twice), which one run would mesh as it could.
  struct inner_case {
    const char *name;
    double shift;           // the inner box's x offset
    bool alone;             // the first box without the second
    const char *records;    // the surface's region records
    std::map<int, double> volumes;  // per region; empty: refused
    const char *refusal = nullptr;
  };
  const inner_case inner_cases[] = {
      {"hollow", 0, false, "2\n3 1 -1 1\n3 11 1 2\n", {{1, 0.875}, {2, 1}}},
      {"nested", 0, false, "3\n3 1 -1 1\n3 11 1 2\n3 23 1 3\n", {{1, 0.875}, {2, 1}, {3, 0.125}}},
      {"pair", 0, true, "2\n3 1 -1 1\n3 13 1 3\n", {{1, 0.875}, {3, 0.125}}},
      {"stray", 3, false, "2\n3 1 -1 1\n3 11 1 2\n", {}, "12 triangles lie on no solid's skin"},
      {"twice", 0, false, "4\n3 1 -1 1\n3 11 1 2\n3 23 1 3\n3 2 -1 4\n", {},
       "cannot be told apart by their skins (triangle 11 lies on the skins of three region records)"},
  };
  for (const inner_case &c : inner_cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream surface_text;
    surface_text << "MeshVersionFormatted 2\nDimension 3\nVertices\n20\n";
    for (int x = 0; x < 3; ++x)
      for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 2; ++z) surface_text << x << " " << y << " " << z << " 0\n";
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 2; ++z)
          surface_text << c.shift + 0.25 + 0.5 * x << " " << 0.25 + 0.5 * y << " " << 0.25 + 0.5 * z << " 0\n";
    const auto in = [](int x, int y, int z) { return 13 + 4 * x + 2 * y + z; };
    std::vector<std::array<int, 4>> all = triangles;
    if (c.alone) all.resize(12);
    const auto face = [&](std::array<int, 4> q) {  // looking into the inner box
      all.push_back({q[0], q[2], q[1], 4});
      all.push_back({q[0], q[3], q[2], 4});
    };
    face({in(0, 0, 0), in(0, 0, 1), in(0, 1, 1), in(0, 1, 0)});
    face({in(1, 0, 0), in(1, 1, 0), in(1, 1, 1), in(1, 0, 1)});
    face({in(0, 0, 0), in(1, 0, 0), in(1, 0, 1), in(0, 0, 1)});
    face({in(0, 1, 0), in(0, 1, 1), in(1, 1, 1), in(1, 1, 0)});
    face({in(0, 0, 0), in(0, 1, 0), in(1, 1, 0), in(1, 0, 0)});
    face({in(0, 0, 1), in(1, 0, 1), in(1, 1, 1), in(0, 1, 1)});
    surface_text << "Triangles\n" << all.size() << "\n";
    for (const auto &t : all) surface_text << t[0] << " " << t[1] << " " << t[2] << " " << t[3] << "\n";
    surface_text << "SubDomainFromGeom\n" << c.records << "End\n";
    const std::string input = std::string(c.name) + ".mesh", output = std::string(c.name) + "_hybrid.mesh";
    std::ofstream(input) << surface_text.str();
    std::remove(output.c_str());
    const Outcome r = run(QV_HYBRID_MESH_PROGRAM, input + " " + output + relative);
    if (c.volumes.empty()) {
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
      EXPECT_FALSE(exists(output));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, output.c_str());
    ASSERT_NE(mesh, nullptr);
    std::map<int, double> volumes;
    std::set<int> layered;  // the prisms' corners off the surface
    for_each_element(mesh, [&](const element_seen &e) {
      volumes[e.tag] += e.volume;
      for (int j = 0; e.width == 6 && j < 6; ++j)
        if (e.corners[j] > 20) layered.insert(e.corners[j]);
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(volumes.size(), c.volumes.size());
    for (const auto &[tag, volume] : c.volumes) EXPECT_NEAR(volumes[tag], volume, 1e-9) << "region " << tag;
    // The layers' vertices stay required, as a single solid's run writes them.
    int nv = 0;
    std::set<int> required;
    ASSERT_EQ(quorvane_mesh_get_vertex_count(mesh, &nv), 0);
    for (int v = 1; v <= nv; ++v) {
      int flag = 0;
      quorvane_mesh_get_vertex_required_property(mesh, v, &flag);
      if (flag) required.insert(v);
    }
    EXPECT_FALSE(layered.empty());
    EXPECT_EQ(required, layered);
    quorvane_context_delete(context);
#ifdef QV_HYBRID_CHECK
    const Outcome check = run(QV_HYBRID_CHECK, "check " + input + " " + output + " 2 0.02r");
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("valid=yes "), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("overshared_faces=0 "), std::string::npos) << check.out;
#endif
  }
  for (const std::string &layers : {std::string(), relative, std::string(" number_of_boundary_layers=0")}) {
    SCOPED_TRACE(layers);
    std::remove("boxes_hybrid.mesh");
    const Outcome r = run(QV_HYBRID_MESH_PROGRAM, "boxes.mesh boxes_hybrid.mesh" + layers);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Regions: 2"), std::string::npos) << r.out;
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, "boxes_hybrid.mesh");
    ASSERT_NE(mesh, nullptr);
    // Per region: its volume (the elements cut in tetrahedra), its prisms,
    // the lowest centroid x; per shared-face triangle, the regions on it.
    struct region {
      double volume = 0, low = 3;
      int prisms = 0;
    };
    std::map<int, region> regions;
    std::map<std::array<int, 3>, std::vector<int>> shared;
    for (int t = 1; t <= 12; ++t) {
      int v[3], tag = 0;
      ASSERT_EQ(quorvane_mesh_get_triangle_vertices(mesh, t, v), 0);
      ASSERT_EQ(quorvane_mesh_get_triangle_tag(mesh, t, &tag), 0);
      std::sort(v, v + 3);
      if (tag == 3) shared[{v[0], v[1], v[2]}];
    }
    ASSERT_EQ(shared.size(), 2u);
    for_each_element(mesh, [&](const element_seen &e) {
      region &g = regions[e.tag];
      g.prisms += e.width == 6;
      g.low = std::min(g.low, e.x);
      g.volume += e.volume;
      for (const auto &f : *e.triangles) {
        std::array<int, 3> c{e.corners[f[0]], e.corners[f[1]], e.corners[f[2]]};
        std::sort(c.begin(), c.end());
        const auto hit = shared.find(c);
        if (hit != shared.end()) hit->second.push_back(e.tag);
      }
    });
    ASSERT_FALSE(HasFatalFailure());
    int hexahedra = -1;
    ASSERT_EQ(quorvane_mesh_get_hexahedron_count(mesh, &hexahedra), 0);
    EXPECT_EQ(hexahedra, 0);
    ASSERT_EQ(regions.size(), 2u);
    for (int tag : {1, 2}) {
      EXPECT_NEAR(regions[tag].volume, 1, 1e-9) << "region " << tag;
      EXPECT_EQ(regions[tag].low > 1, tag == 2) << "region " << tag << " starts at x " << regions[tag].low;
      EXPECT_EQ(regions[tag].prisms > 0, layers.find("layers=0") == std::string::npos) << "region " << tag;
    }
    // The shared face: each of its triangles a face of one element of
    // either box, the same triangle on both sides.
    for (auto &[corners, tags] : shared) {
      std::sort(tags.begin(), tags.end());
      EXPECT_EQ(tags, (std::vector<int>{1, 2})) << corners[0] << " " << corners[1] << " " << corners[2];
    }
    quorvane_context_delete(context);
#ifdef QV_HYBRID_CHECK
    const Outcome check = run(QV_HYBRID_CHECK, "check boxes.mesh boxes_hybrid.mesh 2 0.02r");
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("valid=yes "), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("overshared_faces=0 "), std::string::npos) << check.out;
    if (layers == relative) {
      EXPECT_NE(check.out.find("height_within_1pct=1.0000 "), std::string::npos) << check.out;
    }
#endif
  }
}
#endif

// A run that keeps no mesh is refused with the parameters named; one that
// writes none says so in its last line.
TEST_F(ProgramTest, NothingKeptIsRefusedAndNothingWrittenIsSaid) {
  const Outcome none = skarven("--in cube.mesh --verbose 0 --merge_subdomains no --out none.mesh");
  EXPECT_EQ(none.status, 255);
  EXPECT_NE(none.err.find("Invalid value no for parameter merge_subdomains: with discard_subdomains yes"),
            std::string::npos)
      << none.err;
  EXPECT_FALSE(exists("none.mesh"));
  EXPECT_FALSE(exists("none.000001.mesh"));
  const Outcome discarded = skarven("--in cube.mesh --verbose 0 --discard_out yes --out discarded.mesh");
  ASSERT_EQ(discarded.status, 0) << discarded.err;
  EXPECT_FALSE(exists("discarded.mesh"));
  EXPECT_NE(discarded.out.find("Wrote no file: --discard_out yes"), std::string::npos) << discarded.out;
}

TEST_F(ProgramTest, SubdomainFilesOnly) {
  const Outcome r = skarven("--in cube.mesh --optimisation no --merge_subdomains no --discard_subdomains no --out result.mesh");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(exists("result.mesh"));
  ASSERT_TRUE(exists("result.000001.mesh"));
  // The last line names the files written in place of the one named.
  EXPECT_NE(r.out.find("Wrote 1 subdomain meshes result.NNNNNN.mesh with their .global files\n"), std::string::npos)
      << r.out;
  const std::string global = file_text("result.000001.global");
  std::istringstream in(global);
  long counts[4] = {-1, -1, -1, -1};
  in >> counts[0] >> counts[1] >> counts[2] >> counts[3];
  EXPECT_EQ(counts[1], 0);  // no input edges
  EXPECT_EQ(counts[2], 320);
  long value = 0, values = 0;
  while (in >> value) ++values;
  EXPECT_EQ(values, counts[0] + counts[1] + counts[2] + counts[3]);
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, "result.000001.mesh");
  ASSERT_NE(mesh, nullptr);
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_tetrahedron_count(mesh, &nt);
  EXPECT_EQ(counts[0], nv);
  EXPECT_EQ(counts[3], nt);
  quorvane_context_delete(context);
}

TEST_F(ProgramTest, SignalsAndTheMessagePassingStub) {
  qv_surfaces::Surface big;
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-5", big));
  ASSERT_TRUE(qv_surfaces::write_surface_mesh(big, "big.mesh"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::freopen("signal.err", "w", stderr);
    std::freopen("signal.out", "w", stdout);
    execl(SKVD_PROGRAM, SKVD_PROGRAM, "--in", "big.mesh", "--optimisation", "no", static_cast<char *>(nullptr));
    _exit(99);
  }
  // The handler is in place once the input is being read.
  for (int wait = 0; wait < 600 && file_text("signal.out").find("Reading") == std::string::npos; ++wait) usleep(50000);
  kill(child, SIGTERM);
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  // Ended by the signal, as the shell expects (status 143), and said.
  ASSERT_TRUE(WIFSIGNALED(raw));
  EXPECT_EQ(WTERMSIG(raw), SIGTERM);
  EXPECT_NE(file_text("signal.err").find("skarven: interrupted by signal 15 (SIGTERM)"), std::string::npos)
      << file_text("signal.err");

  const Outcome r = run(SKVD_MPI_PROGRAM, "--in cube.mesh");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Cannot initialize MPI environment\n"), std::string::npos) << r.err;
}

#if defined(QV_TETRA_MESH_PROGRAM) && defined(QV_HEXA_MESH_PROGRAM) && defined(QV_HYBRID_MESH_PROGRAM) && \
    defined(QV_HYBRID_CHECK)
// One name=value field of a qv_hybrid_check line.
std::string field(const std::string &line, const std::string &name) {
  const std::size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return "";
  const std::size_t from = at + name.size() + 2;
  return line.substr(from, line.find_first_of(" \n", from) - from);
}

// Nested spheres both looking out, the bundled sphere and a copy of half
// its size inside it, read as every volume program reads shells: a solid
// and its cavity, one region between the two and the ball inside empty,
// every mesh valid by the test kit's checker (qv_hybrid_check, which
// shares no code with the meshers). qv-tetra-mesh left the ball empty,
// skarven and qv-hexa-mesh made it a second region, and qv-hybrid-mesh
// grew the inner shell's layers into it and filled across them (320
// folded faces, exit 0). The bundled sphere turned inward, through
// skarven, which refused it ("No closed volume to mesh").
TEST_F(ProgramTest, NestedSpheresAreOneSolidInEveryVolumeProgram) {
  qv_surfaces::Surface bundled, nested, inward;
  {
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, QV_EXAMPLE_DATA "/sphere.mesh");
    ASSERT_NE(mesh, nullptr);
    int nv = 0, nt = 0;
    ASSERT_EQ(quorvane_mesh_get_vertex_count(mesh, &nv), 0);
    ASSERT_EQ(quorvane_mesh_get_triangle_count(mesh, &nt), 0);
    for (int i = 1; i <= nv; ++i) {
      std::array<double, 3> p{};
      ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, i, p.data()), 0);
      bundled.xyz.push_back(p);
    }
    for (int i = 1; i <= nt; ++i) {
      int v[3];
      ASSERT_EQ(quorvane_mesh_get_triangle_vertices(mesh, i, v), 0);
      bundled.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
    }
    quorvane_context_delete(context);
  }
  nested = inward = bundled;
  const int nv = static_cast<int>(bundled.xyz.size());
  for (const auto &p : bundled.xyz) nested.xyz.push_back({0.5 * p[0], 0.5 * p[1], 0.5 * p[2]});
  for (const auto &t : bundled.triangles) nested.triangles.push_back({t[0] + nv, t[1] + nv, t[2] + nv});
  for (auto &t : inward.triangles) std::swap(t[1], t[2]);
  ASSERT_TRUE(qv_surfaces::write_surface_mesh(nested, "nested.mesh"));
  ASSERT_TRUE(qv_surfaces::write_surface_mesh(inward, "inward.mesh"));
  const double ball = std::fabs(qv_surfaces::surface_topology(bundled).volume);
  struct program_run {
    std::string command, input, output, layers;
    double volume, tolerance;  // of the one region
  };
  const std::vector<program_run> runs = {
      {SKVD_PROGRAM " --in nested.mesh --out nested_skarven.mesh -W --verbose 0", "nested.mesh",
       "nested_skarven.mesh", "0", 0.875 * ball, 1e-9},
      {QV_TETRA_MESH_PROGRAM " -q nested.mesh nested_tetra.mesh", "nested.mesh", "nested_tetra.mesh", "0",
       0.875 * ball, 1e-9},
      {QV_HEXA_MESH_PROGRAM " nested.mesh nested_hexa.mesh min_level=4 max_level=5", "nested.mesh",
       "nested_hexa.mesh", "0", 0.875 * ball, 0.03},
      {QV_HYBRID_MESH_PROGRAM " nested.mesh nested_hybrid.mesh", "nested.mesh", "nested_hybrid.mesh", "3",
       0.875 * ball, 1e-9},
      {SKVD_PROGRAM " --in inward.mesh --out inward_skarven.mesh -W --verbose 0", "inward.mesh",
       "inward_skarven.mesh", "0", ball, 1e-9},
  };
  for (const program_run &p : runs) {
    SCOPED_TRACE(p.command);
    const Outcome r = run(p.command, "");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Outcome check = run(QV_HYBRID_CHECK, "check " + p.input + " " + p.output + " " + p.layers + " 0.01r");
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(field(check.out, "valid"), "yes") << check.out;
    EXPECT_EQ(field(check.out, "folded_faces"), "0") << check.out;
    EXPECT_LE(std::stod(field(check.out, "volume_error")), p.tolerance) << check.out;
    if (p.layers != "0") EXPECT_EQ(field(check.out, "coverage"), "1.0000") << check.out;
    // One region: the tetrahedra (or the hexahedra) carry one tag.
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, p.output.c_str());
    ASSERT_NE(mesh, nullptr);
    std::set<int> tags;
    using count_fn = quorvane_status_t (*)(quorvane_mesh_t *, int *);
    using tag_fn = quorvane_status_t (*)(quorvane_mesh_t *, int, int *);
    const std::pair<count_fn, tag_fn> kinds[] = {{quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_tag},
                                                 {quorvane_mesh_get_hexahedron_count, quorvane_mesh_get_hexahedron_tag}};
    for (const auto &[count, tag] : kinds) {
      int n = 0;
      ASSERT_EQ(count(mesh, &n), 0);
      for (int e = 1; e <= n; ++e) {
        int t = 0;
        ASSERT_EQ(tag(mesh, e, &t), 0);
        tags.insert(t);
      }
    }
    EXPECT_EQ(tags.size(), 1u);
    quorvane_context_delete(context);
  }
}
// --optimisation no on a plate with rounded edges and three holes whose
// points leave their planes and cylinders by a rounding, as a CAD part's:
// the kernel left a tetrahedron flat within rounding and the run failed
// ("subdomain 1 holds a flat or inverted tetrahedron") on 1 and on 4
// subdomains, while qv-tetra-mesh without optimisation meshes it. Now the
// flat ones are removed and the mesh is valid by the test kit's checker.
TEST_F(ProgramTest, WithoutOptimisationAFlatTetrahedronIsRemovedNotRefused) {
  qv_surfaces::Surface bracket;
  ASSERT_TRUE(qv_surfaces::generate_surface("bracket-56", bracket));
  ASSERT_TRUE(qv_surfaces::write_surface_mesh(bracket, "bracket.mesh"));
  const Outcome tetra = run(QV_TETRA_MESH_PROGRAM, "-q bracket.mesh bracket_tetra.mesh optimisation_level=none");
  ASSERT_EQ(tetra.status, 0) << tetra.err;
  for (const char *subdomains : {"1", "4"}) {
    SCOPED_TRACE(subdomains);
    const Outcome r = skarven(std::string("--in bracket.mesh --out bracket_skarven.mesh -W --optimisation no "
                                          "--verbose 0 --number_of_subdomains ") +
                              subdomains);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Outcome check = run(QV_HYBRID_CHECK, "check bracket.mesh bracket_skarven.mesh 0 0.01r");
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(field(check.out, "valid"), "yes") << check.out;
    EXPECT_EQ(field(check.out, "boundary_equal"), "yes") << check.out;
    EXPECT_EQ(field(check.out, "invalid_tetrahedra"), "0") << check.out;
    EXPECT_LE(std::stod(field(check.out, "volume_error")), 1e-9) << check.out;
  }
}
#endif

}  // namespace
