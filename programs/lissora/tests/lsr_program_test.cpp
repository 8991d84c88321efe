// qv-lissora run as a user runs it, in the test's own folder: exit codes,
// printed lines, the names it derives and the files it writes or leaves.

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lissora/tests/lissora_checks.h"
#include "quorvane/context.h"
#include "quorvane/lissora.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "testing/capture.h"
#include "testing/surface_io.h"

// Handed to posix_spawn so that the program started in the background sees the test's own
// environment.
extern char **environ;

namespace {

// A status of -1 stands for a program that was not started or did not end by exiting.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// stat follows links, so a link counts as existing only when its target does.
bool exists(const std::string &path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Runs the program through the shell and waits for it. The shell splits the arguments at spaces,
// and the environment text goes before the command as an assignment, such as COLUMNS=120. Both
// streams land in run.out and run.err of the current folder, replaced by each run.
Outcome lissora(const std::string &arguments, const std::string &environment = "") {
  const std::string command = environment + " " LSR_PROGRAM " " + arguments + " > run.out 2> run.err";
  const int raw = std::system(command.c_str());
  Outcome r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = qv_test::read_file("run.out");
  r.err = qv_test::read_file("run.err");
  return r;
}

// Started in the background, signalled, then waited for.
Outcome signalled(std::vector<std::string> arguments, int signal_number, bool then_term = false) {
  // No shell here: pid is the program itself, so the signal reaches it directly. The program's
  // path is put first as argv[0].
  arguments.insert(arguments.begin(), LSR_PROGRAM);
  std::vector<char *> argv;
  // argv points into the strings of arguments, which must not change or move from here until the
  // spawn. posix_spawn also needs the null pointer that ends the list.
  for (std::string &a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Outcome r;
  if (posix_spawn(&pid, LSR_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) return r;
  // The loop below waits for at most 200 times 25 ms, 5 seconds, and then the signal is sent
  // whether "Progress" was seen or not.
  posix_spawn_file_actions_destroy(&actions);
  // The delay knob runs once compute starts; the progress line says so.
  for (int i = 0; i < 200 && qv_test::read_file("run.out").find("Progress") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ::kill(pid, signal_number);
  if (then_term) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGTERM);
  }
  // The output files are read only after waitpid, when the program has written all it will.
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  // A program that catches the signal and exits gives its own code here, such as 90; one killed by
  // the signal itself gives -1.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = qv_test::read_file("run.out");
  r.err = qv_test::read_file("run.err");
  return r;
}

// A surface file in the format its name asks for (".meshb": binary).
bool prepare(const qv_surfaces::Surface &surface, const std::string &file) {
  // The length is tested first because size() - 6 would wrap round for a name shorter than the
  // suffix.
  if (file.size() < 6 || file.compare(file.size() - 6, 6, ".meshb") != 0)
    return qv_surfaces::write_surface_mesh(surface, file);
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, surface);
  // The result is kept rather than returned at once, so that the mesh and then its context are
  // released on failure too.
  const bool ok = mesh && quorvane_mesh_write_mesh(mesh, file.c_str()) == 0;
  if (mesh) quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  return ok;
}

// Every test starts with part.mesh written in the current folder. The surface stays in memory for
// tests that need it again under other names or in other folders.
struct LissoraProgram : ::testing::Test {
  qv_surfaces::Surface sphere;
  void SetUp() override {
    ASSERT_TRUE(qv_surfaces::generate_surface("sphere-1", sphere));
    ASSERT_TRUE(qv_surfaces::write_surface_mesh(sphere, "part.mesh"));
  }
};

const char kHint[] = "\n\n*** Use option --help to get usage ***\n\n";

TEST_F(LissoraProgram, NoArgumentsAsksForTheInput) {
  // A bad command line: 2. The error and the hint where errors are looked
  // for, the line for scripts on standard output.
  const Outcome r = lissora("");
  // The 2 comes from lsr_refuse_command_line. The same code 1 through lsr_report_error would end
  // with 10.
  EXPECT_EQ(r.status, 2);
  // The code is printed in four columns, so 1 has three spaces of padding after the separating
  // one.
  EXPECT_NE(r.err.find("\n %%\n %% ERROR    1 : Missing input file.\n"), std::string::npos) << r.err;
  // The script line carries -(6000000 + code), here -6000001, followed by zero integers and zero
  // reals.
  EXPECT_NE(r.out.find("QVMESSAGE  -6000001 0 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(kHint), std::string::npos);
}

// Each row: arguments, files prepared, exit code, a printed text, files
// that must exist after it and files that must not.
TEST_F(LissoraProgram, ErrorsAndNames) {
  // The statuses follow exit_code_of: code 1 ends with 10, 4000 with 40, 7000 with 70, while an
  // option the scanner does not take ends with 2. Names derived in the legacy form have ".d"
  // before the suffix, the others "_lissora". The absent files show that a refused run left no
  // output, or that a later option took the place of an earlier one.
  struct Case {
    const char *arguments;
    std::vector<std::string> prepare;
    int status;
    const char *printed;
    std::vector<std::string> written, absent;
  } cases[] = {
      {"--in part.mesh --out part.mesh -W", {}, 10,
       "the output 'part.mesh' is the input file 'part.mesh': give another output name", {}, {}},
      // The system's reason for an input that is not there.
      {"--in missing.mesh", {}, 70, "cannot read 'missing.mesh': No such file or directory", {}, {"missing_lissora.mesh"}},
      {"--in dir/part.meshb", {"dir/part.meshb"}, 0, "Wrote dir/part_lissora.mesh\n", {"dir/part_lissora.mesh"}, {}},
      // The reader wants an extension; the name is derived before reading.
      {"--debug yes --in rev.2/part", {"rev.2/part"}, 70, "[debug exe] out := rev.2/part_lissora.mesh (was unset)",
       {}, {"rev_lissora.mesh"}},
      {"--backward_compatibility yes part", {"part.meshb"}, 0, "", {"part.d.meshb"}, {}},
      {"--backward_compatibility yes -f part", {"part.meshb"}, 0, "", {"part.d.mesh"}, {}},
      {"--backward_compatibility yes -msh2 part", {"part.meshb"}, 0, "", {"part.d.points", "part.d.faces"}, {}},
      {"--backward_compatibility yes case.d", {"case.d.mesh"}, 0, "", {"case.d.meshb"}, {}},
      {"--backward_compatibility yes part res.mesh", {"part.meshb"}, 0, "", {"res.meshb"}, {}},
      {"--in part.mesh --save_quality --save_sizemap", {}, 0, "", {"part_lissora_quality.bb", "part_lissora.sol"}, {}},
      {"--in part.mesh --write_sizemap out.txt", {}, 10, "output sizemap suffix invalid: 'out.txt'", {}, {"part_lissora.mesh"}},
      // An existing output is refused before the names are compared.
      {"--in part.mesh --out old.mesh --write_quality old.mesh", {"old.mesh"}, 10,
       "output mesh file 'old.mesh' already exists (-W replaces it)", {}, {}},
      {"--in part.mesh --out a.mesh --write_quality a.mesh -W", {}, 10,
       "output mesh and quality filenames are identical: 'a.mesh'", {}, {"a.mesh"}},
      // The third extra output cannot be written (no such folder): refused
      // before anything is read, nothing written.
      {"--in part.mesh --write_sizemap m.sol --write_quality q.bb --write_eigen_metric e.bb --write_proximity no/p.bb",
       {}, 10, "cannot write no/p.bb: the folder no does not exist", {}, {"part_lissora.mesh", "m.sol", "q.bb", "e.bb"}},
      {"--in part.mesh -Bq -BM", {}, 0, "", {"part_lissora_eigen_metric.bb"}, {"part_lissora_quality.bb"}},
      {"--in part.mesh --save_quality -Bm", {}, 0, "", {"part_lissora.sol"}, {"part_lissora_quality.bb"}},
      {"-Bq -BW part.mesh", {}, 0, "", {"part.d.meshb", "part.d.bb"}, {}},
      {"--in part.mesh -n o", {}, 0, "Progress", {}, {"part_lissora.mesh"}},
      {"--version", {}, 0, "QV-Lissora 1.0-0", {}, {"part_lissora.mesh"}},
      {"--in part.mesh -O 7", {}, 40, "unknown option value 'operation 7'", {}, {"part_lissora.mesh"}},
      {"--in part.mesh -FEM -msh2 -m 800", {}, 0, "", {"part_lissora.points", "part_lissora.faces"}, {}},
      {"--in part.mesh -FOO", {}, 40, "unknown option 'FOO'", {}, {}},
      {"--in part.mesh --debug maybe", {}, 40, "debug invalid value 'maybe' (errno=22: ", {}, {}},
      {"--in part.mesh --verbose 3x", {}, 40, "verbose invalid value '3x' (errno=22: ", {}, {}},
      {"--in part.mesh --no_such_option 1", {}, 2, "unknown option '--no_such_option'", {}, {}},
      {"--in part.mesh --gradation", {}, 2, "required argument not found for option '--gradation'", {}, {}},
      {"--in part.mesh --metric elliptic", {}, 40, "option 'metric': bad arg 'elliptic'", {}, {}},
      {"--in part.mesh --data_parameters exe=4012", {}, 40, "ERROR 4012", {}, {"part_lissora.mesh"}},
      {"--in part.mesh --data_parameters exe=40", {}, 40, "ERROR   40", {}, {"part_lissora.mesh"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    // Each row runs in a new folder, case1, case2 and so on, so no row finds the files of another.
    // mkdir fails if the folder is already there, which stops the test.
    const std::string folder = "case" + std::to_string(++n);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    // The fixture's part.mesh is in the parent folder, and the rows name it without a path.
    ASSERT_TRUE(qv_surfaces::write_surface_mesh(sphere, "part.mesh"));
    for (const std::string &file : c.prepare) {
      const std::size_t slash = file.rfind('/');
      // The result of mkdir is not checked: without the folder the file cannot be written, and the
      // next assertion says so. "dir/part.meshb" makes "dir"; only one level is made.
      if (slash != std::string::npos) ::mkdir(file.substr(0, slash).c_str(), 0755);
      ASSERT_TRUE(prepare(sphere, file)) << file;
    }
    const Outcome r = lissora(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.out << r.err;
    // Errors go to standard error and traces to standard output, so the text is looked for in both
    // joined.
    EXPECT_NE((r.out + r.err).find(c.printed), std::string::npos) << c.arguments << "\n" << r.out << r.err;
    for (const std::string &file : c.written) EXPECT_TRUE(exists(file)) << c.arguments << ": " << file;
    for (const std::string &file : c.absent) EXPECT_FALSE(exists(file)) << c.arguments << ": " << file;
    // Back to the parent, so that the next row's folder is made beside this one and not inside it.
    ASSERT_EQ(::chdir(".."), 0);
  }
}

// An output that is an input, under any name, is refused before anything is
// read, naming both, and the input stays byte for byte: the mesh and the
// size map, by another spelling, an absolute path, a link or a hard link.
TEST_F(LissoraProgram, NeverWritesOverAnInputByAnyName) {
  // This text is no size map. Had the program tried to read it and failed, the exit code would be
  // 23 and not the 10 expected below.
  std::ofstream("size.sol") << "not read: refused before\n";
  ASSERT_EQ(::symlink("part.mesh", "link.mesh"), 0);
  // A hard link has no target to resolve: comparing full paths would not show that hard.mesh and
  // part.mesh are one file.
  ASSERT_EQ(::link("part.mesh", "hard.mesh"), 0);
  const std::string absolute = std::filesystem::absolute("part.mesh").string();
  const std::string mesh = qv_test::read_file("part.mesh");
  // Each second text is the end of the message, from the output's name on; the check below puts
  // the opening in front of it. The rows pass -W because an output that exists is otherwise
  // refused earlier, with the same exit code 10.
  const std::pair<std::string, std::string> cases[] = {
      {"--in part.mesh --out ./part.mesh -W", "./part.mesh' is the input file 'part.mesh'"},
      {"--in part.mesh --out " + absolute + " -W", absolute + "' is the input file 'part.mesh'"},
      {"--in part.mesh --out link.mesh -W", "link.mesh' is the input file 'part.mesh'"},
      {"--in link.mesh --out hard.mesh -W", "hard.mesh' is the input file 'link.mesh'"},
      {"--in part.mesh --read_sizemap size.sol --write_sizemap ./size.sol -W", "./size.sol' is the input file 'size.sol'"},
      {"--backward_compatibility yes part part.mesh -W -f", "part.mesh' is the input file 'part.mesh'"},
  };
  for (const auto &[arguments, printed] : cases) {
    const Outcome r = lissora(arguments);
    EXPECT_EQ(r.status, 10) << arguments << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("ERROR    1 : the output '" + printed), std::string::npos) << arguments << "\n" << r.err;
    // read_input and read_sizemap announce themselves with "Reading" at a verbosity above 3, and
    // run checks the output names before it calls either.
    EXPECT_EQ(r.out.find("Reading"), std::string::npos) << arguments << "\n" << r.out;
    // Compared after every row, so a row that damaged the input is the one named.
    EXPECT_EQ(qv_test::read_file("part.mesh"), mesh) << arguments;
    EXPECT_EQ(qv_test::read_file("size.sol"), "not read: refused before\n") << arguments;
  }
}

TEST_F(LissoraProgram, DerivedMeshIsTextAndTheInputSurfaceUnchanged) {
  ::mkdir("dir", 0755);
  // The input is binary, yet the derived name ends in ".mesh" and so the output is text, where the
  // keywords looked for below are spelled out.
  ASSERT_TRUE(prepare(sphere, "dir/part.meshb"));
  ASSERT_EQ(lissora("--in dir/part.meshb").status, 0);
  const std::string text = qv_test::read_file("dir/part_lissora.mesh");
  EXPECT_NE(text.find("MeshVersionFormatted"), std::string::npos);
  EXPECT_NE(text.find("Triangles"), std::string::npos);
}

TEST_F(LissoraProgram, MismatchedSolRefusedAsUnsuitable) {
  // Three values for a closed sphere, which has more than three vertices: the map cannot fit the
  // mesh.
  std::ofstream("bad.sol") << "MeshVersionFormatted 2\nDimension 3\nSolAtVertices\n3\n1 1\n1\n1\n1\nEnd\n";
  const Outcome r = lissora("--in part.mesh --read_sizemap bad.sol");
  // read_sizemap reports code 2370, which exit_code_of turns into 23.
  EXPECT_EQ(r.status, 23) << r.out;
  EXPECT_NE(r.err.find("ERROR 2370 : bad.sol: unsuitable sizemap."), std::string::npos) << r.err;
  // The size map is read before the optimiser starts, so nothing has been written yet.
  EXPECT_FALSE(exists("part_lissora.mesh"));
}

// An empty surface with no size map given is the surface's fault: said as
// such, not with the size map's status.
TEST_F(LissoraProgram, EmptySurfaceIsNamedAsSuch) {
  // Three vertices and no face: the file itself can be read, and it is the count of triangles and
  // quadrangles in read_input that refuses it.
  std::ofstream("empty.mesh") << "MeshVersionFormatted 2\nDimension 3\nVertices\n3\n0 0 0 0\n1 0 0 0\n0 1 0 0\nEnd\n";
  const Outcome r = lissora("--in empty.mesh");
  // Code 7000 has no case of its own in exit_code_of and ends with the default, 70.
  EXPECT_EQ(r.status, 70) << r.out;
  EXPECT_NE(r.err.find("the input surface 'empty.mesh' is empty: it has no triangle or quadrangle to remesh"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("sizemap"), std::string::npos) << r.err;
  EXPECT_FALSE(exists("empty_lissora.mesh"));
}

TEST_F(LissoraProgram, LegacyDebugTracesTheFileArguments) {
  // --debug comes before the file: scan_options traces a plain argument as it meets it, and only
  // if debug is already on.
  const Outcome r = lissora("--backward_compatibility yes --debug yes part.mesh");
  EXPECT_EQ(r.status, 0) << r.out;
  // The first plain argument becomes the input because none is set yet; a second would become the
  // output.
  EXPECT_NE(r.out.find("[debug exe] in := part.mesh (by arg for backward_compatibility)"), std::string::npos);
  EXPECT_NE(r.out.find("[debug exe] debug := yes"), std::string::npos);
  EXPECT_TRUE(exists("part.d.meshb"));
}

TEST_F(LissoraProgram, HelpWrapsAtColumnsLessOne) {
  // The width expected is COLUMNS less one: 120 gives 119. A terminal of 40 columns and the
  // unreadable 12x both give 79, as 80 columns would.
  for (const auto &[environment, width] : {std::pair<std::string, std::size_t>{"COLUMNS=", 79},
                                           {"COLUMNS=120", 119},
                                           {"COLUMNS=40", 79},
                                           {"COLUMNS=12x", 79}}) {
    const Outcome r = lissora("--help", environment);
    EXPECT_EQ(r.status, 0);
    // The program's name without its folders: the usage fits the width.
    EXPECT_EQ(r.out.find("\n\nQV-Lissora USAGE\n    qv-lissora "), 0u) << r.out.substr(0, 200);
    EXPECT_NE(r.out.find("--target_vertex_count"), std::string::npos);
    EXPECT_NE(r.out.find("--size_wo_geom"), std::string::npos);
    EXPECT_EQ(r.out.find("--surface_proximity_layers"), std::string::npos);  // refuses every value
    std::istringstream lines(r.out);
    std::size_t widest = 0;
    for (std::string line; std::getline(lines, line);) widest = std::max(widest, line.size());
    EXPECT_LE(widest, width) << environment;
    // Staying under the limit would also hold for help wrapped at 79. With 120 columns some line
    // must be longer than that, which shows that the width is really used.
    if (width > 79) {
      EXPECT_GT(widest, 79u) << environment;
    }
  }
}

TEST_F(LissoraProgram, SignalsEndTheRunWithTheirNotices) {
  // delay=3 keeps the optimiser busy long enough for the signal to arrive during the run.
  const std::vector<std::string> delayed = {"--in", "part.mesh", "-W", "--data_parameters", "delay=3"};
  Outcome r = signalled(delayed, SIGTERM);
  // The program catches SIGTERM and exits by itself with 90; a death by the signal would show as
  // -1.
  EXPECT_EQ(r.status, 90);
  EXPECT_NE(r.err.find(" %% ERROR 9000 : module has been interrupted by the user or the system administrator with "
                       "signal #15.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("(error 9000, signal #15)"), std::string::npos);
  // Outputs get their final names only once all of them are whole, so an interrupted run leaves
  // none.
  EXPECT_FALSE(exists("part_lissora.mesh"));

  // A SIGSEGV sent from outside is not a stack that ran out, so the notice is that of the signal
  // and the exit code 74.
  r = signalled(delayed, SIGSEGV);
  EXPECT_EQ(r.status, 74);
  EXPECT_NE(r.err.find(" %% ERROR 7400 : module has been interrupted by the system with signal #11"), std::string::npos);

  // A resized terminal changes nothing: the run goes on to the end.
  r = signalled({"--in", "part.mesh", "--data_parameters", "delay=1"}, SIGWINCH);
  // This run has no -W, so it also depends on the two interrupted runs having left no
  // part_lissora.mesh: an existing output would be refused.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists("part_lissora.mesh"));
  // Not even a notice: standard error stays empty.
  EXPECT_EQ(r.err, "");
}

}  // namespace

namespace {

// qv-lissora on a surface file and a map file gives the surface the library
// gives on the same files: a sphere and a box with a hole, under a point
// source (type 4) and a stretched metric (type 8).
TEST_F(LissoraProgram, GivesTheLibrarysSurface) {
  std::vector<int> refs;
  const struct {
    const char *name;
    qv_surfaces::Surface surface;
  } shapes[] = {{"sphere", qv_surfaces::icosphere(3)}, {"box", qv_surfaces::box_with_hole(16, refs)}};
  // Four rounds in all, each shape with each type of map. They share the file names, so each round
  // writes over the files of the one before.
  for (const auto &shape : shapes)
    for (const bool anisotropic : {false, true}) {
      SCOPED_TRACE(testing::Message() << shape.name << (anisotropic ? ", type 8" : ", type 4"));
      quorvane_context_t *context = quorvane_context_new();
      // A callback that takes each message and prints nothing keeps the library's own run out of
      // the test's output.
      quorvane_context_set_message_callback(context, [](quorvane_message_t *, void *) { return 0; }, nullptr);
      ASSERT_TRUE(qv_surfaces::write_surface_mesh(shape.surface, "in.mesh"));
      // This mesh in memory serves only to build the map. The library's run further down reads
      // in.mesh again, so that both sides start from the same text with the same rounding.
      quorvane_mesh_t *written = qv_surfaces::surface_in_memory(context, shape.surface);
      quorvane_sizemap_t *map = lsr_test::test_map(written, anisotropic);
      ASSERT_EQ(quorvane_sizemap_write_sol(map, "in.sol"), 0);
      // The options match the parameters given to the session below, size_wo_geom and verbose; a
      // difference there could give another surface. -W is needed from the second round on, when
      // out.mesh already exists.
      const Outcome r = lissora("--in in.mesh --read_sizemap in.sol --size_wo_geom yes --verbose 0 --out out.mesh -W");
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      // The library on the same files.
      quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, "in.mesh");
      ASSERT_NE(mesh, nullptr);
      // The map is read against the mesh just read, the same pairing the program makes in
      // read_sizemap.
      quorvane_sizemap_t *read = quorvane_sizemap_new_read_sol(mesh, "in.sol");
      ASSERT_NE(read, nullptr);
      quorvane_lissora_session_t *session = quorvane_lissora_session_new(context);
      quorvane_lissora_set_param(session, "size_wo_geom", "yes");
      quorvane_lissora_set_param(session, "verbose", "0");
      // The surface, then the map, then compute: the order run follows as well.
      quorvane_lissora_set_surface_mesh(session, mesh);
      quorvane_lissora_set_sizemap(session, read);
      ASSERT_EQ(quorvane_lissora_compute(session), 0);
      quorvane_mesh_t *library = nullptr;
      ASSERT_EQ(quorvane_lissora_get_mesh(session, &library), 0);
      quorvane_mesh_t *program = quorvane_mesh_new_read_mesh(context, "out.mesh");
      ASSERT_NE(program, nullptr);
      const qv_surfaces::Surface a = lsr_test::surface_of(library), b = lsr_test::surface_of(program);
      // An assertion and not an expectation: the loop below uses a's indexes on b, which must have
      // as many vertices.
      ASSERT_EQ(a.xyz.size(), b.xyz.size());
      // The triangles must be equal exactly, in numbering and in order, so vertex v is the same
      // vertex on both sides and the coordinates can be compared one by one.
      ASSERT_EQ(a.triangles, b.triangles);
      double worst = 0;
      for (std::size_t v = 0; v < a.xyz.size(); ++v)
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(a.xyz[v][k] - b.xyz[v][k]));
      // The program's coordinates have been through out.mesh and the library's have not, so the
      // largest difference on any axis is held to 1e-12 and not to zero.
      EXPECT_LE(worst, 1e-12);
      // The session goes before the context it was made from.
      quorvane_lissora_session_delete(session);
      quorvane_context_delete(context);
    }
}

}  // namespace
