// The current pipeline's process record: the session's parameters handed
// over, the sizes made absolute, the initialisation and the messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/capture.h"
#include "plexura/kernel/edges/dcm.h"
#include "testing/message_recorder.h"
#include "plexura/tests/process_models.h"
#include "plexura/kernel/pipeline/pxr_process.h"

namespace {

// Follows the session's text parameters until they are numbers in the process's settings, then on
// to a finished mesh. Most tests start with transfer, which sets parameters and gives the session
// a new process filled from them. Relative sizes stay relative at that stage; they become absolute
// once a reference length is known, which some tests write by hand and others get by initialising
// the process with a CAD model. The recorder catches what the context reports, so warnings and
// message codes can be checked as well. The last test skips these steps and runs the whole
// pipeline on a box.
constexpr double kPi = 3.141592653589793;

struct ProcessTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_plexura_session_t *session = nullptr;
  qv_test::MessageRecorder recorder;

  void SetUp() override {
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    recorder.install(context);
    session = quorvane_plexura_session_new(context);
    ASSERT_NE(session, nullptr);
    // Drops whatever was reported while the session was created, so that the tests can count
    // messages exactly.
    recorder.messages.clear();
  }
  void TearDown() override { quorvane_context_delete(context); }

  // A process filled from the session after the given parameters.
  plexura_process *transfer(const std::vector<std::pair<std::string, std::string>> &params) {
    // Parameters stay set on the session, so a second call in one test adds to the first: after
    // min_size 0.1r, transfer({}) still carries it.
    for (const auto &[name, value] : params)
      EXPECT_EQ(quorvane_plexura_set_param(session, name.c_str(), value.c_str()), 0) << name;
    // The former process is replaced here, so a pointer returned by an earlier call must not be
    // used afterwards.
    pxr_delete_leftover_process(session);
    session->process = plexura_process_new(context);
    EXPECT_EQ(pxr_process_set_parameters(session), 0);
    return session->process;
  }
  int messages_containing(const std::string &part) const {
    int n = 0;
    for (const auto &m : recorder.messages) n += m.description.find(part) != std::string::npos;
    return n;
  }
};

// field is a pointer to member, so one test body can read whichever double setting a row names.
// name becomes part of the test's name and must be unique, made of letters, digits and
// underscores.
struct TransferCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> params;
  double pxr_settings::*field;
  double expected;
};

// The suffix r marks a value relative to the reference length, and it lands in a separate field
// from the absolute one. An anisotropic ratio is stored as the one of itself and its inverse that
// is below 1: 4 and 0.25 both give 0.25. A forced maximum is kept in full as the respected one,
// while the working maximum is 0.8 of it: 10 gives 8, and 0.5r gives 0.4. Without forcing, the
// respected maximum is 0. A volume gradation given alone sets the surface gradation to 20, and a
// gradation below 1 becomes 0.
const TransferCase kTransferCases[] = {
    {"ratio_above_one", {{"anisotropic_ratio", "4"}}, &pxr_settings::inverse_anisotropic_ratio, 0.25},
    {"ratio_below_one", {{"anisotropic_ratio", "0.25"}}, &pxr_settings::inverse_anisotropic_ratio, 0.25},
    {"ratio_not_positive", {{"anisotropic_ratio", "0"}}, &pxr_settings::inverse_anisotropic_ratio, 0},
    {"volume_gradation_alone", {{"volume_gradation", "1.5"}}, &pxr_settings::gradation, 20},
    {"volume_gradation_alone_log",
     {{"volume_gradation", "1.5"}},
     &pxr_settings::log_gradation,
     std::log(20.0)},
    {"volume_gradation_log",
     {{"volume_gradation", "1.5"}},
     &pxr_settings::log_volume_gradation,
     std::log(1.5)},
    {"gradation_below_one", {{"gradation", "0.5"}}, &pxr_settings::gradation, 0},
    {"gradation_kept", {{"gradation", "1.3"}, {"volume_gradation", "2"}}, &pxr_settings::gradation, 1.3},
    {"forced_absolute_max", {{"max_size", "10"}, {"force_max_size", "1"}}, &pxr_settings::max_size, 8},
    {"forced_absolute_max_respected",
     {{"max_size", "10"}, {"force_max_size", "1"}},
     &pxr_settings::respected_max_size,
     10},
    {"forced_relative_max",
     {{"max_size", "0.5r"}, {"force_max_size", "1"}},
     &pxr_settings::max_size_relative,
     0.4},
    {"forced_relative_max_respected",
     {{"max_size", "0.5r"}, {"force_max_size", "1"}},
     &pxr_settings::respected_max_size_relative,
     0.5},
    {"absolute_max", {{"max_size", "10"}}, &pxr_settings::max_size, 10},
    {"absolute_max_not_respected", {{"max_size", "10"}}, &pxr_settings::respected_max_size, 0},
    {"relative_max", {{"max_size", "0.5r"}}, &pxr_settings::max_size_relative, 0.5},
    {"default_relative_max", {}, &pxr_settings::max_size_relative, 0.2},
    {"default_relative_min", {}, &pxr_settings::min_size_relative, 0.001},
    {"anisotropic_relative_min", {{"metric", "anisotropic"}}, &pxr_settings::min_size_relative, 1e-5},
    {"absolute_min_unset", {}, &pxr_settings::min_size, -1},
    {"relative_min", {{"min_size", "0.01r"}}, &pxr_settings::min_size_relative, 0.01},
    {"relative_physical", {{"global_physical_size", "0.1r"}}, &pxr_settings::physical_size_relative, 0.1},
    {"absolute_chordal", {{"chordal_error", "0.3"}}, &pxr_settings::chordal_error, 0.3},
    {"surface_angle", {{"geometric_approximation_angle", "12"}}, &pxr_settings::surface_angle, 12},
};

struct Transfer : ProcessTest, ::testing::WithParamInterface<TransferCase> {};

TEST_P(Transfer, SettingFromSession) {
  const TransferCase &c = GetParam();
  plexura_process *process = transfer(c.params);
  EXPECT_DOUBLE_EQ(process->settings->*c.field, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Transfer, ::testing::ValuesIn(kTransferCases),
                         [](const ::testing::TestParamInfo<TransferCase> &p) {
                           return std::string(p.param.name);
                         });

TEST_F(ProcessTest, ModesFlagsAndProgress) {
  plexura_process *process = transfer({{"geometric_size_mode", "local"},
                                       {"physical_size_mode", "global"},
                                       {"use_dravik", "1"},
                                       {"correct_surface_intersections", "0"},
                                       {"tight_uv_mode", "1"}});
  EXPECT_EQ(process->settings->geometric_mode, kPxrModeLocal);
  EXPECT_EQ(process->settings->physical_mode, kPxrModeGlobal);
  // The two transfers change use_dravik and correct_surface_intersections together: 1 and 0 give
  // the range 6 to 95, 0 and 1 give 0 to 80. The span is the difference, 95 - 6 = 89.
  EXPECT_EQ(process->progress_start, 6);
  EXPECT_EQ(process->progress_end, 95);
  EXPECT_EQ(process->progress_span, 89);
  EXPECT_EQ(process->positive_code_offset, 3000000);
  EXPECT_EQ(process->negative_code_offset, -3000000);
  EXPECT_STREQ(process->element_kind, "p1");
  EXPECT_NE(process->flags & kPxrProcessFaceMesher, 0u);
  EXPECT_NE(process->flags & kPxrProcessTightUv, 0u);
  EXPECT_EQ(process->flags & kPxrProcessCorrectIntersections, 0u);
  EXPECT_EQ(process->work, session->work);
  EXPECT_EQ(process->current_pipeline, 1);

  process = transfer({{"use_dravik", "0"}, {"correct_surface_intersections", "1"}});
  EXPECT_EQ(process->progress_start, 0);
  EXPECT_EQ(process->progress_end, 80);
}

TEST_F(ProcessTest, SetCadNeedsAModel) {
  // Made directly and not stored in the session, so the test deletes it itself, before the dcad it
  // refers to.
  plexura_process *process = plexura_process_new(context);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  quorvane_dcad_t *dcad = quorvane_dcad_new(cad);
  // One of the two models is enough: with neither the call fails, with the dcad alone it succeeds.
  EXPECT_EQ(plexura_process_set_cad(process, nullptr, nullptr), -1);
  EXPECT_EQ(plexura_process_set_cad(nullptr, cad, nullptr), -1);
  EXPECT_EQ(plexura_process_set_cad(process, nullptr, dcad), 0);
  EXPECT_EQ(process->cad_state->dcad, dcad);
  EXPECT_EQ(plexura_process_set_message_callback(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(plexura_process_set_interrupt_callback(nullptr, nullptr, nullptr), -1);
  plexura_process_delete(process);
  plexura_process_delete(nullptr);
  quorvane_dcad_delete(dcad);
}

struct AbsoluteCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> params;
  double length;
  double min_size, max_size, physical_size;
  const char *warning;  // the one warning expected, or none
};

// At a length of 200 the default bounds are 0.001 * 200 = 0.2 and 0.2 * 200 = 40. The physical
// size is made absolute first and then brought within the bounds: 0.005r is 1, which a minimum of
// 5 raises to 5 with a warning. At a length of 100 with nothing set, the three sizes are 0.1, 20
// and 1.
const AbsoluteCase kAbsoluteCases[] = {
    {"relative_min", {{"min_size", "0.01r"}, {"global_physical_size", "3"}}, 200, 2, 40, 3, nullptr},
    {"physical_raised",
     {{"min_size", "5"}, {"global_physical_size", "1"}},
     200,
     5,
     40,
     5,
     "less than minimum"},
    {"physical_lowered",
     {{"max_size", "10"}, {"global_physical_size", "50"}},
     200,
     0.2,
     10,
     10,
     "more than maximum"},
    {"physical_relative", {}, 100, 0.1, 20, 1, nullptr},
    {"relative_physical_raised", {{"min_size", "5"}, {"global_physical_size", "0.005r"}}, 200, 5, 40, 5,
     "less than minimum"},
    // The default size (1 % of the length) follows the bounds the caller
    // gave without a word: it was not asked for.
    {"default_physical_raised", {{"min_size", "5"}}, 200, 5, 40, 5, nullptr},
    {"default_physical_lowered", {{"max_size", "1"}}, 200, 0.2, 1, 1, nullptr},
};

struct Absolute : ProcessTest, ::testing::WithParamInterface<AbsoluteCase> {};

TEST_P(Absolute, SizesFromTheReferenceLength) {
  const AbsoluteCase &c = GetParam();
  plexura_process *process = transfer(c.params);
  // No CAD model is attached here, so the length an import would supply is written by hand.
  process->cad_state->reference_length = c.length;
  ASSERT_EQ(pxr_process_absolute_sizes(process), 0);
  const pxr_settings &s = *process->settings;
  EXPECT_DOUBLE_EQ(s.min_size, c.min_size);
  EXPECT_DOUBLE_EQ(s.max_size, c.max_size);
  EXPECT_DOUBLE_EQ(s.physical_size, c.physical_size);
  // With no chordal error requested, the setting becomes the whole reference length. The periodic
  // tolerance scales with it too: 1e-5 * 200 = 0.002.
  EXPECT_DOUBLE_EQ(s.chordal_error, c.length);
  EXPECT_DOUBLE_EQ(s.periodic_tolerance, 1e-5 * c.length);
  EXPECT_EQ(messages_containing("Warning : physical size"), c.warning ? 1 : 0);
  // A null pointer must not be turned into the std::string that messages_containing takes, so rows
  // without a warning skip this check.
  if (c.warning) {
    EXPECT_EQ(messages_containing(c.warning), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Absolute, ::testing::ValuesIn(kAbsoluteCases),
                         [](const ::testing::TestParamInfo<AbsoluteCase> &p) {
                           return std::string(p.param.name);
                         });

TEST_F(ProcessTest, ChordFactorsAndCurvatureFloor) {
  plexura_process *process = transfer({{"geometric_approximation_angle_on_surface", "8"},
                                       {"geometric_approximation_angle_on_curve", "0"},
                                       {"max_size", "0.5r"},
                                       {"force_max_size", "1"}});
  // With a length of 4, the maximum 0.5r is 2: the respected maximum keeps it and the working one
  // is 0.8 * 2 = 1.6. The angles are in degrees; 8 on surfaces gives a curvature floor of 2 *
  // 0.1392 / 4 = 0.0696, and 0 on curves gives a chord factor of 0.
  process->cad_state->reference_length = 4;
  ASSERT_EQ(pxr_process_absolute_sizes(process), 0);
  const pxr_settings &s = *process->settings;
  EXPECT_DOUBLE_EQ(s.curvature_floor, 2 * std::sin(8 * kPi / 180) / 4);
  EXPECT_DOUBLE_EQ(s.curve_chord_factor, 0);
  EXPECT_DOUBLE_EQ(s.one_minus_cos_surface_angle, 1 - std::cos(8 * kPi / 180));
  EXPECT_DOUBLE_EQ(s.respected_max_size, 2);
  EXPECT_DOUBLE_EQ(s.max_size, 1.6);
}

TEST_F(ProcessTest, ReferenceLengthZeroOrInfiniteIsRefused) {
  // Relative sizes are multiples of this length, so neither value could yield a usable size.
  for (double length : {0.0, HUGE_VAL}) {
    plexura_process *process = transfer({});
    process->cad_state->reference_length = length;
    EXPECT_EQ(pxr_process_absolute_sizes(process), -1) << length;
  }
}

TEST_F(ProcessTest, InitImportsAndMakesSizesAbsolute) {
  quorvane_cad_t *cad = quorvane_cad_new(context);
  process_test::Box box;
  box.build(cad);
  plexura_process *process = transfer({{"min_size", "0.1r"}});
  ASSERT_EQ(plexura_process_set_cad(process, cad, nullptr), 0);
  ASSERT_EQ(plexura_process_init(process), 0);
  // The box measures 2 x 3 x 6, so its diagonal is sqrt(4 + 9 + 36) = 7, and 0.1r becomes 0.7.
  EXPECT_DOUBLE_EQ(process->settings->min_size, 0.7);
  EXPECT_EQ(process->cad_state->vertex_count, 8);

  // A model that declares periodicity gets its classes.
  quorvane_cad_add_face_periodicity(cad, 1, 2);
  // The model, now with faces 1 and 2 declared periodic, goes into a fresh process.
  process = transfer({});
  plexura_process_set_cad(process, cad, nullptr);
  EXPECT_EQ(plexura_process_init(process), 0);
  EXPECT_EQ(process->cad_state->periodic, 1);
  int klass = 0;
  ASSERT_NE(process->cad_state->periodicity, nullptr);
  EXPECT_TRUE(qv::int_map_find(process->cad_state->periodicity->face_class, 2, &klass));
  EXPECT_EQ(klass, 1);
}

TEST_F(ProcessTest, ModelWithoutExtentFailsInit) {
  quorvane_cad_t *cad = quorvane_cad_new(context);
  // Two copies of the point (1, 1, 1): the wire is accepted as geometry but spans no length, so
  // initialisation has nothing to scale sizes by.
  const double same[] = {1, 1, 1, 1, 1, 1};
  quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 3, 2, same);
  ASSERT_NE(wire, nullptr);
  plexura_process *process = transfer({});
  plexura_process_set_cad(process, cad, nullptr);
  EXPECT_EQ(plexura_process_init(process), -1);

  // Only a face without edges: the box stays open.
  quorvane_cad_t *open = quorvane_cad_new(context);
  quorvane_cad_face_new(open, 1, cad_test::plane_surface, process_test::ground_plane());
  process = transfer({});
  plexura_process_set_cad(process, open, nullptr);
  EXPECT_EQ(plexura_process_init(process), -1);
}

TEST_F(ProcessTest, MessagesShiftDataCodesAndCopyToTheDebugFile) {
  plexura_process *process = transfer({});
  std::FILE *file = std::tmpfile();
  process->debug = 1;
  process->debug_file = file;
  const double percent = 42;
  EXPECT_EQ(pxr_gen_message_data(process, 9001, nullptr, 0, &percent, 1, "Progress : 42.00%\n"), 0);
  EXPECT_EQ(pxr_gen_message_data(process, -7, nullptr, 0, nullptr, 0, "x\n"), 0);
  EXPECT_EQ(pxr_gen_message(process, 0, "plain\n"), 0);
  // The indexing below needs all three messages. The count is exact because SetUp emptied the
  // recorder and transfer({}) reports nothing.
  ASSERT_EQ(recorder.messages.size(), 3u);
  // Positive codes move up by 3000000 and negative ones down by as much: 9001 becomes 3009001 and
  // -7 becomes -3000007, while 0 stays 0. The debug file gets the codes before the shift.
  EXPECT_EQ(recorder.messages[0].code, 3009001);
  EXPECT_EQ(recorder.messages[0].reals, std::vector<double>{42});
  EXPECT_EQ(recorder.messages[0].sender, "Plexura");
  EXPECT_EQ(recorder.messages[1].code, -3000007);
  EXPECT_EQ(recorder.messages[2].code, 0);
  // The stream was last written to, and C requires a repositioning before it can be read.
  std::rewind(file);
  char text[256] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  EXPECT_EQ(std::string(text, n),
            "plexuradbg : 9001 - Progress : 42.00%\nplexuradbg : -7 - x\nplexuradbg : 0 - plain\n");
  std::fclose(file);
  EXPECT_EQ(pxr_gen_message(nullptr, 0, "x"), -1);
}

// A run of the current pipeline builds its process from the session and
// the model, discretises the edges and meshes every face of the box.
TEST_F(ProcessTest, RunMeshesEveryFaceOfTheBox) {
  quorvane_cad_t *cad = quorvane_cad_new(context);
  process_test::Box box;
  box.build(cad);
  process_test::set_uv_ends(cad);
  quorvane_plexura_set_cad(session, cad);
  quorvane_plexura_set_param(session, "use_dravik", "no");
  quorvane_plexura_set_param(session, "min_size", "0.1r");
  ASSERT_EQ(quorvane_plexura_compute_mesh(session), 0);
  std::vector<std::string> texts;
  for (const auto &m : recorder.messages) texts.push_back(m.description);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Progress : 80.00%\n"), texts.end());
  for (const auto &t : texts) EXPECT_EQ(t.find("Cannot generate mesh"), std::string::npos) << t;
  // The intersection prevention ran to its end and found nothing to list.
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string &t) { return t.find("post processing progress : 100.00%") != t.npos; }),
            texts.end());
  for (const auto &t : texts) EXPECT_EQ(t.find("intersection(s) may be still present"), std::string::npos) << t;

  // The result is closed, every side used once each way (one orientation),
  // its vertices on the box, and it encloses the box's volume 2 x 3 x 6.
  quorvane_mesh_t *result = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &result), 0);
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(result, &nv);
  quorvane_mesh_get_triangle_count(result, &nt);
  // Two triangles on each of the six sides would already close the box with 12, so more than that
  // shows the faces were subdivided.
  ASSERT_GT(nt, 12);
  // Mesh vertices are numbered from 1, and slot 0 stays unused.
  std::vector<std::array<double, 3>> xyz(nv + 1);
  for (int i = 1; i <= nv; ++i) {
    quorvane_mesh_get_vertex_coordinates(result, i, xyz[i].data());
    const double side[3] = {2, 3, 6};
    int on_face = 0;
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(xyz[i][k], -1e-9);
      EXPECT_LE(xyz[i][k], side[k] + 1e-9);
      // Counts the directions in which the vertex lies on a bounding plane: 1 inside a side of the
      // box, 2 on an edge, 3 at a corner. 0 would mean a vertex within the volume.
      on_face += std::fabs(xyz[i][k]) < 1e-9 || std::fabs(xyz[i][k] - side[k]) < 1e-9;
    }
    EXPECT_GE(on_face, 1) << "vertex " << i;
  }
  std::map<std::pair<int, int>, int> sides;
  double volume = 0;
  for (int t = 1; t <= nt; ++t) {
    int v[3];
    quorvane_mesh_get_triangle_vertices(result, t, v);
    // Sides are stored with their direction. In a closed surface of one orientation, two
    // neighbouring triangles run along their common side in opposite ways, so (a, b) and (b, a)
    // must each occur once.
    for (int c = 0; c < 3; ++c) ++sides[{v[c], v[(c + 1) % 3]}];
    const auto &a = xyz[v[0]], &b = xyz[v[1]], &c = xyz[v[2]];
    // Adds the signed volume of the tetrahedron between the triangle and the origin, a . (b x c) /
    // 6. Over a closed, consistently turned surface the sum is the enclosed volume, with a sign
    // that depends on the orientation; hence the absolute value when it is compared with 2 * 3 * 6
    // = 36.
    volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0])) /
              6;
  }
  for (const auto &[side, uses] : sides) {
    EXPECT_EQ(uses, 1) << side.first << "-" << side.second;
    EXPECT_EQ(sides.count({side.second, side.first}), 1u) << side.first << "-" << side.second;
  }
  EXPECT_NEAR(std::fabs(volume), 36.0, 1e-6);
}

}  // namespace
