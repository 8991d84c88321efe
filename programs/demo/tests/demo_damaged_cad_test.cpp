// qv-demo on damaged CAD files: the project's sample solids written as
// BREP, IGES and STEP, then cut short and byte-mutated with a fixed seed.
// Every run must end on its own within a time bound, without a signal, and
// a run that writes a mesh must have imported every face of the solid (and,
// when it reports a clean success, meshed them all). A file that cannot be
// imported is named in the program's message.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "testing/capture.h"
#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/tests/demo_test_kit.h"

namespace {

using demo_test::Outcome;
using demo_test::run_program;

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct Sample {
  const char *name;
  int faces;
};

constexpr Sample samples[] = {{"box", 6}, {"cylinder", 3}, {"holed_box", 7}};
const char *const extensions[] = {"", "brep", "igs", "step"};

// Longer than any run on these small files takes under a sanitizer; far
// shorter than the minutes a reader that never ends would take.
constexpr double kRunBound = 45.0;

struct Damaged {
  std::string tag;
  std::string bytes;
};

// Four cuts and five mutations of one to eight bytes each, drawn from the
// characters that matter to the three syntaxes. std::mt19937's raw draws
// are the same on every platform.
std::vector<Damaged> damaged_copies(const std::string &bytes, std::mt19937 &random) {
  std::vector<Damaged> out;
  for (int percent : {30, 60, 90, 97})
    out.push_back({"cut" + std::to_string(percent), bytes.substr(0, bytes.size() * percent / 100)});
  static const std::string alphabet = "0123456789-.#,;()E \n";
  for (int k = 0; k < 5; ++k) {
    std::string copy = bytes;
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int j = 0; j < changes; ++j) copy[random() % copy.size()] = alphabet[random() % alphabet.size()];
    out.push_back({"mutation" + std::to_string(k), copy});
  }
  return out;
}

// The integer after a "VALID." key, -1 when the line is missing.
int valid_count(const std::string &out, const std::string &key) {
  const std::string line = "VALID." + key + " = ";
  const std::size_t at = out.find(line);
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + line.size());
}

// The program's runs keep LeakSanitizer on, with fast stacks: the full
// stacks that tell Open CASCADE's kept registries apart make every run many
// times slower.
void fast_leak_checks() { setenv("LSAN_OPTIONS", "suppressions=" QV_DEMO_FAST_LSAN_SUPPRESSIONS, 1); }

class DemoDamagedCad : public testing::TestWithParam<int> {
 protected:
  void SetUp() override { fast_leak_checks(); }
};

TEST_P(DemoDamagedCad, EndsCleanlyAndNeverLosesFaces) {
  const int type = GetParam();
  const std::string extension = extensions[type];
  std::mt19937 random(176u + static_cast<unsigned>(type));
  for (const Sample &sample : samples) {
    const std::string whole = std::string(sample.name) + "." + extension;
    ASSERT_EQ(demo_write_cad_file(demo_sample_by_name(sample.name), whole.c_str(), type), 0);
    for (const Damaged &d : damaged_copies(qv_test::read_file(whole), random)) {
      const std::string name = std::string(sample.name) + "_" + d.tag + "." + extension;
      SCOPED_TRACE(name);
      demo_test::write_text(name, d.bytes);
      const Outcome o =
          run_program({"--in", name, "--out", "out.mesh", "--overwrite_existing_files", "yes", "--valid",
                       "--verbose", "0", "--hide_banner", "yes", "--global_physical_size", "4"},
                      kRunBound);
      ASSERT_FALSE(o.timed_out) << "still running after " << kRunBound << " s";
      EXPECT_TRUE(o.status == 0 || o.status == 1 || o.status == 2) << o.status << "\n" << o.out << o.err;
      const int imported = valid_count(o.out, "import.cad_face.count");
      if (o.status == 0 || o.status == 2) { EXPECT_EQ(imported, sample.faces) << o.out; }
      if (o.status == 0) { EXPECT_EQ(valid_count(o.out, "unmeshed.cad_face.count"), 0) << o.out; }
      if (imported < 0) { EXPECT_TRUE(has(o.err, "ERROR : " + name + " : ")) << o.err; }
    }
  }
}

// The box as STEP with one reference sent to an entity the file lacks: in
// the product's context the shapes still come through whole, so the file is
// meshed with a warning naming the entity and exit 2; in a face's surface
// the face is lost and the file refused, as any file that lost faces.
TEST(DemoUnreadEntities, CompleteShapesAreMeshedLostFacesRefused) {
  fast_leak_checks();
  ASSERT_EQ(demo_write_cad_file(demo_sample_box(), "whole_box.step", 3), 0);
  const std::string whole = qv_test::read_file("whole_box.step");
  // The file with the first reference after `after` sent to #99999.
  const auto dangling = [&](const std::string &after) {
    std::string text = whole;
    const std::size_t at = text.find(after);
    const std::size_t from = at == std::string::npos ? at : text.find('#', at + after.size());
    const std::size_t to = from == std::string::npos ? from : text.find_first_of(",)", from);
    if (to == std::string::npos) return std::string();
    return text.replace(from, to - from, "#99999");
  };
  struct Case {
    const char *name, *after;
    int status;
    const char *says;
  };
  const Case cases[] = {
      {"product_context", "PRODUCT_CONTEXT(''", 2, "could not be read (the file (Unresolved Reference"},
      {"face_surface", "ADVANCED_FACE('',(", 1, "ERROR : face_surface.step : "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".step", text = dangling(c.after);
    ASSERT_FALSE(text.empty());
    demo_test::write_text(name, text);
    std::remove("unread.mesh");
    const Outcome o = run_program(
        {"--in", name, "--out", "unread.mesh", "--valid", "--verbose", "0", "--hide_banner", "yes", "--global_physical_size", "4"},
        kRunBound);
    EXPECT_EQ(o.status, c.status) << o.out << o.err;
    EXPECT_TRUE(has(o.out + o.err, c.says)) << o.out;
    if (c.status == 2) {
      EXPECT_TRUE(has(o.out + o.err, "#99999")) << o.out;
      EXPECT_EQ(valid_count(o.out, "import.cad_face.count"), 6) << o.out;
      EXPECT_EQ(valid_count(o.out, "unmeshed.cad_face.count"), 0) << o.out;
    }
    EXPECT_EQ(access("unread.mesh", F_OK) == 0, c.status == 2);
  }
}

// A header field that does not follow the standard (the authorisation left
// unset, as some exporters write it) holds no
// shape: the part is meshed as a clean one, the quiet run printing its
// final line alone, and the verbose one a note.
TEST(DemoUnreadEntities, AHeaderFieldIsNoMeshWarning) {
  fast_leak_checks();
  const std::string whole = qv_test::read_file(QV_SOURCE_DIR "/examples/data/holed_box.step");
  const std::size_t from = whole.find("FILE_NAME("), to = whole.find(");", from);
  ASSERT_NE(to, std::string::npos);
  std::string text = whole;
  demo_test::write_text("header.step",
                        text.replace(from, to - from,
                                     "FILE_NAME('part','2026-12-17T17:05:59',('Author'),('Quorvane'),'a','b',$"));
  const Outcome quiet = run_program(
      {"--in", "header.step", "--out", "header.mesh", "-W", "--verbose", "0", "--global_physical_size", "20",
       "--max_size", "20"},
      kRunBound);
  EXPECT_EQ(quiet.status, 0) << quiet.out << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out.rfind("Wrote header.mesh: ", 0), 0u) << quiet.out;
  const Outcome verbose = run_program({"--in", "header.step", "--out", "header.mesh", "-W", "--hide_banner", "yes",
                                       "--verbose", "1", "--global_physical_size", "20"},
                                      kRunBound);
  EXPECT_EQ(verbose.status, 0);
  EXPECT_TRUE(has(verbose.out, "Note : header.step : its header does not follow the STEP standard")) << verbose.out;
  EXPECT_FALSE(has(verbose.err, "could not be read")) << verbose.err;
}

// Values that would destroy the result or run out of memory are refused
// after the import and before any meshing, with no file left behind.
TEST(DemoHostileOptions, RefusedBeforeMeshing) {
  fast_leak_checks();
  ASSERT_EQ(demo_write_cad_file(demo_sample_box(), "box.step", 3), 0);
  demo_test::write_text("minus.txt", "-5\n");
  // Faces 1 and 2 by three points whose images are stretched by 10%: no rigid motion.
  demo_test::write_text("stretched.txt", "1\n3\n1\n1\n1\n2\n3\n0 0 0  1 0 0  0 1 0\n0 0 5  1.1 0 5  0 1.1 5\n");
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {{"--global_physical_size", "1e-308"}, "more than the 100000 allowed on one face"},
      {{"--chordal_error", "1e-308"}, "more than the 100000 allowed on one face"},
      {{"--max_size", "1e-308", "--remove_tiny_edges", "no"}, "max_size 1e-308 (1e-308) is below 1e-06 of the model"},
      {{"--max_size", "1e-4", "--remove_tiny_edges", "no"}, "more than the 100000 allowed on one face"},
      {{"--min_size", "2r"}, "min_size 2r (74.8331) is above the model's bounding-box diagonal"},
      {{"--tiny_edge_length", "1e308"}, "every edge would be removed"},
      {{"--periodicity", "minus.txt"}, "Issue in periodicity specification reading"},
      {{"--periodicity", "stretched.txt"},
       "The periodicity is refused: the 3 periodicity points fit no rigid motion: the best rotation and translation "
       "leave a point "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = {"--in",          "box.step", "--out",     "refused.mesh",
                                     "--hide_banner", "yes",      "--verbose", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run_program(args, kRunBound);
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(has(o.out + o.err, c.message)) << o.out;
    EXPECT_FALSE(has(o.out, "Meshing...")) << o.out;
    EXPECT_NE(access("refused.mesh", F_OK), 0);
  }

  // Two faces of the box that are no images of each other: the mesher
  // cannot keep the declaration, so the run fails after meshing, in one
  // line that names it; the default sizes (a size map carried onto the
  // pre-processed model) as well as one global size.
  demo_test::write_text("unequal.txt", "1\n3\n1\n1\n1\n3\n0\n");
  for (const std::vector<std::string> &sizes : {std::vector<std::string>{"--global_physical_size", "4"},
                                                std::vector<std::string>{}}) {
    std::vector<std::string> args = {"--in",    "box.step", "--out",         "refused.mesh", "--hide_banner",
                                     "yes",     "--verbose", "0",            "--periodicity", "unequal.txt"};
    args.insert(args.end(), sizes.begin(), sizes.end());
    const Outcome o = run_program(args, kRunBound);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_EQ(o.err, "qv-demo: face periodicity #1 (faces 1 onto 3) cannot be respected: nothing written\n")
        << o.out;
    EXPECT_NE(access("refused.mesh", F_OK), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DemoDamagedCad, testing::Values(1, 2, 3),
                         [](const auto &param_info) { return std::string(extensions[param_info.param]); });

}  // namespace
