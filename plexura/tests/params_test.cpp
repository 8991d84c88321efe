// Parameters by name: value syntax, stored fields, answers, and the names
// passed on to the CAD pre-processor.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/tests/plexura_fixture.h"

namespace {

using plexura_test::FakeSessionTest;
// Adds nothing to the fake session and only gives the single tests below a suite name of their
// own.
struct PlexuraParamsTest : FakeSessionTest {};
using Session = quorvane_plexura_session_t;

// One call of set_param and the status it must return.
struct Step {
  const char *name;
  const char *value;
  int status;
};

struct Answer {
  const char *name;
  const char *text;  // nullptr: the call returns -1 with an empty answer
};

// A sequence of set_param calls, then the fields and answers they leave.
struct ParamCase {
  // The label also becomes the name of the test, so it must be unique and made of letters, digits
  // and underscores.
  const char *label;
  std::vector<Step> steps;
  // Runs once, after the last step, so it sees the final fields and not those between two steps.
  std::function<void(const Session &)> check;
  std::vector<Answer> answers;
};

// Lets the test library print a failing row by its label.
std::ostream &operator<<(std::ostream &os, const ParamCase &c) { return os << c.label; }

// Each row starts from a fresh session and runs its steps in order. Where a name comes twice, the
// second value is often one that is refused, to show what the first one leaves behind.
const ParamCase kCases[] = {
    {"max_size_relative",
     {{"max_size", "0.5r", 0}},
     [](const Session &s) {
       // A trailing r marks a relative value. It fills the relative field and sets the absolute
       // one to -1. The reduced size follows at 0.8 of the value: 0.5 gives 0.4.
       EXPECT_DOUBLE_EQ(s.params.max_size_relative, 0.5);
       EXPECT_DOUBLE_EQ(s.params.max_size, -1.0);
       EXPECT_DOUBLE_EQ(s.params.reduced_max_size_relative, 0.4);
       EXPECT_DOUBLE_EQ(s.params.reduced_max_size, -1.0);
     },
     {{"max_size", "5.000000e-01r"}}},
    {"max_size_refused_still_reduces",
     {{"max_size", "10", 0}, {"max_size", "", -1}, {"max_size", "abc", -1}},
     [](const Session &s) {
       // An absolute 10 gives a reduced size of 8 and sets the reduced relative one to -1. The
       // empty text and "abc" are refused and change none of this.
       EXPECT_DOUBLE_EQ(s.params.max_size, 10.0);
       EXPECT_DOUBLE_EQ(s.params.reduced_max_size, 8.0);
       EXPECT_DOUBLE_EQ(s.params.reduced_max_size_relative, -1.0);
     },
     {{"max_size", "10.000000"}}},
    {"size_max_leaves_reduced_size",
     {{"size_max", "4", 0}, {"size_max_relative", "0.3", 0}},
     [](const Session &s) {
       // size_max writes the same field as max_size but leaves the reduced size at 0.0, where
       // max_size would give 3.2. Absolute and relative values now stand side by side, and the
       // answer is the absolute one.
       EXPECT_DOUBLE_EQ(s.params.max_size, 4.0);
       EXPECT_DOUBLE_EQ(s.params.max_size_relative, 0.3);
       EXPECT_DOUBLE_EQ(s.params.reduced_max_size, 0.0);
     },
     {{"max_size", "4.000000"}}},
    {"values_outside_their_range_refused",
     {{"tiny_edge_length", "0", -1},
      {"tiny_edge_length", "-5", -1},
      {"eps_nano", "-1", -1},
      {"chordal_error", "0r", -1},
      {"min_size", "-1", -1},
      {"size_min", "0", -1},
      {"global_physical_size", "1e999", -1},
      {"bad_surface_element_aspect_ratio", "0.9", -1},
      {"eps_sliver", "-2", -1}},
     [](const Session &s) {
       // The refused values leave the fields as they were, so the answer is still the relative
       // length of 1e-8. The 1e999 is too large for a double and is refused as well.
       EXPECT_DOUBLE_EQ(s.params.tiny_edge_length, 0.0);
       EXPECT_DOUBLE_EQ(s.params.tiny_edge_length_relative, 1e-8);
       EXPECT_DOUBLE_EQ(s.params.chordal_error_relative, 0.0);
       EXPECT_DOUBLE_EQ(s.params.min_size, 0.0);
       EXPECT_DOUBLE_EQ(s.params.global_physical_size, 0.0);
       EXPECT_DOUBLE_EQ(s.params.bad_surface_element_aspect_ratio, 1000.0);
     },
     {{"tiny_edge_length", "1.000000e-08r"}}},
    {"verbose_out_of_range",
     {{"verbose", "11", -1}},
     [](const Session &s) {
       // The call returns -1, yet the session field takes the 11. The level in the work structure
       // and the answer are both 3.
       EXPECT_EQ(s.verbose, 11);
       EXPECT_EQ(s.work->xos.verb, 3);
     },
     {{"verbose", "3"}}},
    {"verbose_unparsable_keeps_and_maps",
     {{"verbose", "4", 0}, {"verb", "x", 0}},
     [](const Session &s) {
       // A word that is no number returns 0 and keeps the last level, 4, which stands for 10 in
       // the work structure. Other rows show 7 giving 50.
       EXPECT_EQ(s.verbose, 4);
       EXPECT_EQ(s.work->xos.verb, 10);
     },
     {{"verbose", "4"}}},
    {"verbose_mapping",
     {{"verbose", "7", 0}},
     [](const Session &s) { EXPECT_EQ(s.work->xos.verb, 50); },
     {{"verbose", "7"}}},
    {"debug_on_then_maybe",
     {{"debug", "yes", 0}, {"debug", "maybe", 0}},
     [](const Session &s) {
       // An unknown word counts as "no" here and returns 0: the flag and the intermediate files go
       // off. The level of 100 is not taken back, and verbose is then answered as 0.
       EXPECT_FALSE(s.flags & kPxrDebug);
       EXPECT_EQ(s.work->xos.intermedfile, 0);
       EXPECT_EQ(s.work->xos.verb, 100);  // stays
       EXPECT_EQ(s.valid, 1);
     },
     {{"debug", "0"}, {"verbose", "0"}}},
    {"valid_unparsable_still_passed_on",
     {{"valid", "2", 0}, {"valid", "z", 0}},
     [](const Session &s) { EXPECT_EQ(s.valid, 2); },
     {}},
    {"element_generation_local_sticks",
     {{"element_generation", "local", 0},
      {"element_generation", "triangle", 0},
      {"element_generation", "hexa", -1}},
     [](const Session &s) { EXPECT_STREQ(s.work->xos.element, "p1"); },
     {{"element_generation", "local"}}},
    {"element_generation_quads",
     {{"element_generation", "full_quad", 0}, {"element_generation", "hexa", -1}},
     [](const Session &s) { EXPECT_STREQ(s.work->xos.element, "q1.1"); },
     {{"element_generation", "full_quad"}}},
    {"element_without_generation_word",
     {{"element", "  p2 tail", 0}, {"element", "   ", 0}, {"element", "q1.0verylong", 0}},
     [](const Session &s) { EXPECT_STREQ(s.work->xos.element, "q1.0ver"); },
     {{"element_generation", nullptr}}},
    {"element_order_and_metric",
     {{"element_order", "quadratic", 0},
      {"element_order", "cubic", -1},
      {"metric", "anisotropic", 0},
      {"metric", "both", -1}},
     [](const Session &s) {
       // The refused words leave the earlier settings in place. The metric also changes the answer
       // for a min_size that was never set: 1e-5r here, 1e-3r in a fresh session.
       EXPECT_EQ(s.params.element_order, 2);
       EXPECT_EQ(s.params.metric, 1);
     },
     {{"metric", "anisotropic"}, {"min_size", "1e-5r"}}},
    {"anisotropic_integer",
     {{"anisotropic", "3", 0}, {"anisotropic", "none", -1}},
     [](const Session &s) { EXPECT_EQ(s.params.metric, 1); },
     {{"metric", "anisotropic"}}},
    {"anisotropic_ratio_copied_even_when_refused",
     {{"aspect_ratio", "2.5", 0}, {"anisotropic_ratio", "x", -1}},
     [](const Session &s) {
       // The ratio is held in the parameters and in the work structure, and both must still be 2.5
       // after the refused text.
       EXPECT_DOUBLE_EQ(s.params.anisotropic_ratio, 2.5);
       EXPECT_DOUBLE_EQ(s.work->xos.aspect_ratio, 2.5);
     },
     {{"anisotropic_ratio", "2.500000"}}},
    {"modes",
     {{"geometric_size", "local", 0}, {"physical_size_mode", "global", 0}, {"physic_size", "Global", -1}},
     [](const Session &s) {
       // Local is stored as 1 and global as 2. The words are matched with their case, so "Global"
       // is refused and the earlier mode stays.
       EXPECT_EQ(s.params.geometric_size_mode, 1);
       EXPECT_EQ(s.params.physical_size_mode, 2);
     },
     {{"geometric_size_mode", "local"}, {"physical_size_mode", "global"}}},
    {"approximation_angles",
     {{"geometric_approximation", "12", 0}, {"geometric_approximation_angle_on_curve", "5", 0}},
     [](const Session &s) {
       // The names for surface and curve write separate fields, and geometric_approximation_angle
       // answers with the one for the surface.
       EXPECT_DOUBLE_EQ(s.params.angle_on_surface, 12.0);
       EXPECT_DOUBLE_EQ(s.params.angle_on_curve, 5.0);
     },
     {{"geometric_approximation_angle", "12.000000"}}},
    {"chordal_error_forms",
     {{"chordal_error", "0.01r", 0}},
     [](const Session &s) { EXPECT_DOUBLE_EQ(s.params.chordal_error, -1.0); },
     {{"chordal_error", "1.000000e-02r"}}},
    {"chordal_error_absolute",
     {{"geometric_tolerance", "0.5", 0}, {"geometric_tolerance", "0.7mm", -1}},
     [](const Session &s) { EXPECT_DOUBLE_EQ(s.params.chordal_error_relative, 0.0); },
     {{"chordal_error", "0.500000"}}},
    {"physical_and_min_sizes",
     {{"global_physical_size", "2e-3r", 0}, {"min_size", "0.25", 0}, {"min_size", "", -1}},
     [](const Session &s) {
       // The form given last sets the other to -1: a relative physical size clears the absolute
       // one, an absolute minimum size clears the relative one. The empty text is refused and
       // leaves 0.25.
       EXPECT_DOUBLE_EQ(s.params.global_physical_size, -1.0);
       EXPECT_DOUBLE_EQ(s.params.min_size_relative, -1.0);
     },
     {{"global_physical_size", "2.000000e-03r"}, {"min_size", "0.250000"}}},
    {"gradation_refused_copies_the_work_structure",
     {{"gradation", "1.3", 0}, {"gradation", "steep", -1}},
     [](const Session &s) {
       // Both copies of the gradation keep 1.3 after the refused word.
       EXPECT_DOUBLE_EQ(s.work->xos.gradation, 1.3);
       EXPECT_DOUBLE_EQ(s.params.gradation, 1.3);
     },
     {{"gradation", "1.300000"}}},
    {"gradation_iterations_truncated",
     {{"gradation_iterations", "3.7", 0}, {"gradation_iterations", "1e20", -1}},
     [](const Session &s) { EXPECT_EQ(s.work->xos.gradation_iterations, 3); },
     {}},
    {"relax_size_aliases_same_sense",
     {{"enforce_cad_edge_sizes", "yes", 0}, {"relax_size", "Yes", -1}},
     [](const Session &s) { EXPECT_EQ(s.work->relax_size, 1); },
     {{"relax_size", "1"}, {"enforce_cad_edge_sizes", "1"}}},
    {"max_geometric_approximation_as_real",
     {{"max_geometric_approximation", "5", 0}, {"force_max_geometric_approximation", "2", 0}},
     [](const Session &s) {
       // The first is kept as a real number. The second is kept as an integer and not cut down to
       // 0 or 1, so 2 stays 2.
       EXPECT_DOUBLE_EQ(s.params.max_geometric_approximation, 5.0);
       EXPECT_EQ(s.params.force_max_geometric_approximation, 2);
     },
     {}},
    {"volume_proximity",
     {{"proximity", "true", 0},
      {"prox_nb_layer", "12", 0},
      {"prox_nb_layer", "13abc", -1},
      {"volume_proximity_ratio", "-2", 0}},
     [](const Session &s) {
       // A number with text after it is refused as a whole, so the layers stay at 12 and not 13. A
       // negative ratio is accepted with status 0 but stored as 1.0.
       EXPECT_EQ(s.work->use_volume_proximity, 1);
       EXPECT_EQ(s.work->volume_proximity_layers, 12);
       EXPECT_DOUBLE_EQ(s.work->volume_proximity_ratio, 1.0);
     },
     {{"use_volume_proximity", "1"}, {"volume_proximity_layers", "12"}}},
    {"volume_proximity_ratio_refused",
     {{"proximity_ratio", "0.7", 0}, {"prox_ratio", "nan", -1}},
     [](const Session &s) { EXPECT_DOUBLE_EQ(s.work->volume_proximity_ratio, 0.7); },
     {}},
    {"force_max_size_answered_as_respect",
     {{"force_max_size", "true", 0}},
     [](const Session &s) { EXPECT_EQ(s.params.force_max_size, 1); },
     {{"respect_max_size", "1"}}},
    {"tags_clear",
     {{"tags", "clear", 0}, {"required_entities", "ignore", 0}, {"tags", "drop", -1}},
     [](const Session &s) {
       // The word "clear" sets two fields: tags are no longer respected and are to be cleared. The
       // refused "drop" leaves both, as the answer shows.
       EXPECT_EQ(s.params.respect_tags, 0);
       EXPECT_EQ(s.params.clear_tags, 1);
     },
     {{"tags", "clear"}, {"required_entities", "ignore"}}},
    {"tags_pair_without_word",
     {{"respect_tags", "2", 0}, {"respect_topology", "0", 0}},
     [](const Session &s) { EXPECT_EQ(s.params.respect_required, 0); },
     {{"tags", nullptr}, {"required_entities", "ignore"}}},
    {"tag_switches",
     {{"create_tag_on_collision", "no", 0},
      {"propagate_tag_on_collapse", "0.9", 0},
      {"respect_geometry", "0", 0}},
     [](const Session &s) {
       // The switch is read as a number and cut to an integer, so 0.9 is accepted and turns it
       // off.
       EXPECT_EQ(s.params.propagate_tag_on_collapse, 0);
       EXPECT_EQ(s.params.respect_geometry, 0);
     },
     {{"create_tag_on_collision", "0"}}},
    {"periodic_tolerance",
     {{"periodic_tolerance", "0.01r", 0}, {"periodic_tolerance", "", -1}},
     [](const Session &s) {
       // The relative form sets the absolute tolerance to -1, and the refused empty text changes
       // neither.
       EXPECT_DOUBLE_EQ(s.work->periodic_tolerance, -1.0);
       EXPECT_DOUBLE_EQ(s.work->periodic_tolerance_r, 0.01);
     },
     {{"periodic_tolerance", "1.000000e-02r"}}},
    {"periodic_tolerance_absolute_then_relative_alone",
     {{"periodic_tolerance", "0.2", 0}, {"periodic_tolerance_relative", "0.03", 0}},
     [](const Session &s) { EXPECT_DOUBLE_EQ(s.work->periodic_tolerance_r, 0.03); },
     {{"periodic_tolerance", "0.200000"}}},
    {"tiny_edges",
     {{"remove_nano_edges", "yes", 0},
      {"eps_nano", "0.002", 0},
      {"tiny_edge_optimisation_length", "3e-4r", 0},
      {"eps_sliver", "50", 0}},
     [](const Session &s) {
       // An absolute length does not reset the relative one here, which stays at 1e-8. The
       // absolute value comes first in the answer.
       EXPECT_EQ(s.params.remove_tiny_edges, 1);
       EXPECT_DOUBLE_EQ(s.params.tiny_edge_length_relative, 1e-8);
     },
     {{"remove_tiny_edges", "1"},
      {"tiny_edge_length", "0.002000"},
      {"tiny_edge_optimisation_length", "3.000000e-04r"},
      {"bad_surface_element_aspect_ratio", "50.000000"}}},
    {"optimisation_copied_to_work_structure",
     {{"optimization", "no", 0}, {"optimisation", "maybe", -1}},
     [](const Session &s) {
       // The setting is held in two places, and the refused word must leave both at 0.
       EXPECT_EQ(s.params.optimisation, 0);
       EXPECT_EQ(s.work->xos.optim, 0);
     },
     {{"optimisation", "0"}}},
    {"jacobian_and_intersections",
     {{"correct_jacobian", "no", 0},
      {"jacobian_split_quadrangle", "0", 0},
      {"correct_self_intersection", "no", 0},
      {"intersection_processing_max_cost", "7.5", 0},
      {"scaled_jacobian_threshold_value", "0.1", 0}},
     [](const Session &s) { EXPECT_EQ(s.params.rectify_jacobian, 0); },
     {{"rectify_jacobian", "0"},
      {"jacobian_rectification_split_quadrangle", "0"},
      {"correct_surface_intersections", "0"},
      {"surface_intersections_processing_max_cost", "7.500000"},
      {"scaled_jacobian_threshold_value", "0.100000"}}},
    {"deprecated_switches_inverted",
     {{"use_deprecated_size_management", "yes", 0},
      {"use_deprecated_size_management", "maybe", -1},
      {"use_deprecated_patch_mesher", "1", 0},
      {"use_deprecated_lineic_mesher", "true", 0},
      {"tight_uv_mode", "yes", 0},
      {"increase_thin_strips_optimization", "1", 0}},
     [](const Session &s) {
       // The first two fields have the opposite sense of their names in the call: asking for the
       // deprecated way stores 0 in the field for the current one. The line mesher is stored as
       // given.
       EXPECT_EQ(s.current_size_management, 0);
       EXPECT_EQ(s.current_patch_mesher, 0);
       EXPECT_EQ(s.use_deprecated_lineic_mesher, 1);
       EXPECT_EQ(s.tight_uv_mode, 1);
       EXPECT_EQ(s.increase_thin_strips_optimization, 1);
     },
     {}},
    {"patch_independent_clamped",
     {{"patch_independent", "9", 0}},
     [](const Session &s) { EXPECT_EQ(s.patch_independent, 4); },
     {}},
    {"patch_independent_low_and_unparsable",
     {{"patch_independant", "2", 0},
      {"deprecated_patch_independent", "-3", 0},
      {"patch_independent", "3", 0},
      {"patch_independent", "x", -1}},
     [](const Session &s) { EXPECT_EQ(s.patch_independent, 0); },
     {}},
    {"points_per_patch_unlimited_sticks",
     {{"memory", "0", 0}, {"max_number_of_points_per_patch", "500", 0}},
     [](const Session &s) { EXPECT_EQ(s.work->xos.memory, 500); },
     {{"max_number_of_points_per_patch", "0"}}},
    {"points_per_patch_unparsable",
     {{"max_number_of_points_per_patch", "lots", -1}},
     [](const Session &s) { EXPECT_TRUE(s.flags & kPxrUnlimitedPatchPoints); },
     {{"memory", "0"}}},
    {"use_fp3",
     {{"use_fp3", "7", 0}, {"size_computation", "2", 0}},
     [](const Session &s) {
       // use_fp3 is a switch, so 7 becomes 1, while size_computation keeps its number.
       EXPECT_EQ(s.work->use_fp3, 1);
       EXPECT_EQ(s.work->xos.size_computation, 2);
     },
     {}},
    {"use_fp3_unparsable",
     {{"use_fp3", "1", 0}, {"use_fp3", "x", -1}},
     [](const Session &s) { EXPECT_EQ(s.work->use_fp3, 0); },
     {}},
    {"use_dravik",
     {{"use_dravik", "no", 0}, {"use_dravik", "off", -1}},
     [](const Session &s) { EXPECT_FALSE(s.flags & kPxrRunPreprocessor); },
     {{"use_dravik", "0"}}},
    {"legacy_size_name_sets_the_flag",
     {{"hphymin", "0.1", 0}},
     [](const Session &s) {
       // Setting a size by this older name also marks the session as using legacy settings.
       EXPECT_EQ(s.legacy_settings, 1);
       EXPECT_DOUBLE_EQ(s.work->xos.hphymin, 0.1);
     },
     {}},
    {"legacy_flag_even_when_refused",
     {{"hgeomax", "big", -1}},
     [](const Session &s) {
       // The mark is set even though the value is refused. The size itself is -1.
       EXPECT_EQ(s.legacy_settings, 1);
       EXPECT_DOUBLE_EQ(s.work->xos.hgeomax, -1.0);
     },
     {}},
    {"legacy_aliases_leave_the_flag",
     {{"hphy_max", "3", 0},
      {"hphy_min", "0.5", 0},
      {"hphydef_r", "0.02", 0},
      {"eps_mesh", "1e-6", 0},
      {"topo_eps1", "0.001", 0},
      {"CheckWellDefined", "0", 0},
      {"frontal", "x", -1}},
     [](const Session &s) {
       // The spellings with an underscore write the same fields as hphymax and hphymin but do not
       // set the mark, so the choice of name matters and not only the value.
       EXPECT_EQ(s.legacy_settings, 0);
       EXPECT_DOUBLE_EQ(s.work->xos.hphymax, 3.0);
       EXPECT_DOUBLE_EQ(s.work->xos.hphymin, 0.5);
       EXPECT_DOUBLE_EQ(s.work->hphydef_r, 0.02);
       EXPECT_DOUBLE_EQ(s.work->eps_mesh, 1e-6);
       EXPECT_DOUBLE_EQ(s.work->xos.topo_eps1, 0.001);
       EXPECT_EQ(s.work->xos.CheckWellDefined, 0);
       EXPECT_EQ(s.work->xos.frontal, 1);
     },
     {}},
    {"debug_directory",
     {{"debug_directory", " out/run1  extra", 0}, {"debug_directory", "   ", 0}},
     [](const Session &) {},
     {{"debug_directory", "out/run1"}}},
};

// Joins the fake session with a table row, so that a new session is set up for every row.
struct PlexuraParamTable : FakeSessionTest, ::testing::WithParamInterface<ParamCase> {};

TEST_P(PlexuraParamTable, StoresAndAnswers) {
  const ParamCase &c = GetParam();
  for (const Step &step : c.steps)
    EXPECT_EQ(quorvane_plexura_set_param(session, step.name, step.value), step.status)
        << step.name << " = \"" << step.value << "\"";
  c.check(*session);
  // A null text in the row asks for status -1 together with an empty answer.
  for (const Answer &a : c.answers) EXPECT_EQ(get(a.name, a.text ? 0 : -1), a.text ? a.text : "") << a.name;
  // A refused value is reported by the status alone, so even the rows with -1 must leave the
  // recorder empty.
  EXPECT_TRUE(recorder.messages.empty()) << "set_param sent a message";
}

INSTANTIATE_TEST_SUITE_P(Rows, PlexuraParamTable, ::testing::ValuesIn(kCases),
                         [](const auto &test) { return std::string(test.param.label); });

TEST_F(PlexuraParamsTest, FreshSessionAnswers) {
  // Several sizes that were never set are answered with short fixed texts such as 0.2r, while a
  // size that was set is printed in full, such as 5.000000e-01r.
  const Answer answers[] = {
      {"verbose", "3"},
      {"debug", "0"},
      {"chordal_error", "1r"},
      {"max_size", "0.2r"},
      {"min_size", "1e-3r"},
      {"global_physical_size", "1e-2r"},
      {"element_generation", "triangle"},
      {"debug_directory", "."},
      {"metric", "isotropic"},
      {"geometric_size_mode", "none"},
      {"geometric_approximation_angle", "8.000000"},
      {"volume_gradation", "-1.000000"},
      {"gradation", "0.000000"},
      {"tags", "respect"},
      {"required_entities", "respect"},
      {"periodic_tolerance", "0.000000e+00r"},
      {"tiny_edge_length", "1.000000e-08r"},
      {"tiny_edge_optimisation_length", "1.000000e-06r"},
      {"tiny_edge_avoid_surface_intersections", "1"},
      {"overconstrained_surface_element_threshold_angle", "30.000000"},
      {"surface_intersections_processing_max_cost", "15.000000"},
      {"max_number_of_points_per_patch", "100000"},
      {"use_dravik", "1"},
      {"optimisation", "1"},
      {"volume_proximity_layers", "1"},
  };
  for (const Answer &a : answers) EXPECT_EQ(get(a.name), a.text) << a.name;
  // The session has answered these names itself, without asking the pre-processor.
  EXPECT_TRUE(fake().get_calls.empty());
}

TEST_F(PlexuraParamsTest, DebugDirectoryKeepsWholePathsOnly) {
  // With the final zero, 255 characters fill the answer buffer of 256 exactly, so this is the
  // longest path that can be answered whole.
  const std::string longest(255, 'd');
  EXPECT_EQ(quorvane_plexura_set_param(session, "debug_directory", longest.c_str()), 0);
  EXPECT_EQ(get("debug_directory"), longest);
  // One character more would have to be cut, naming another directory.
  const std::string too_long(256, 'e');
  EXPECT_EQ(quorvane_plexura_set_param(session, "debug_directory", too_long.c_str()), -1);
  // The refused path has not replaced the one before it, not even in part.
  EXPECT_EQ(get("debug_directory"), longest);
}

TEST_F(PlexuraParamsTest, UnknownAndSharedNamesReachThePreprocessorUnchanged) {
  // A status that the session does not return for its own settings in these tests, so a 7 below
  // must have come from the pre-processor.
  fake().set_status = 7;
  EXPECT_EQ(quorvane_plexura_set_param(session, "closed_geometry", "yes"), 7);
  EXPECT_EQ(quorvane_plexura_set_param(session, "verb", "2"), 7);
  EXPECT_EQ(quorvane_plexura_set_param(session, "debug", "no"), 7);
  EXPECT_EQ(quorvane_plexura_set_param(session, "tags", "ignore"), 7);
  // Its status is not used for the tolerances.
  EXPECT_EQ(quorvane_plexura_set_param(session, "periodic_tolerance", "0.1"), 0);
  EXPECT_EQ(quorvane_plexura_set_param(session, "periodic_tolerance_relative", "0.2"), 0);
  EXPECT_EQ(quorvane_plexura_set_param(session, "respect_max_size", "1"), 7);  // answered, never set here
  // The names arrive as the caller wrote them, "verb" and not "verbose", in the order of the calls
  // and with the value text unchanged.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"closed_geometry", "yes"},
      {"verb", "2"},
      {"debug", "no"},
      {"tags", "ignore"},
      {"periodic_tolerance", "0.1"},
      {"periodic_tolerance_relative", "0.2"},
      {"respect_max_size", "1"},
  };
  EXPECT_EQ(fake().set_calls, expected);
  // Names handled here alone stay here.
  fake().set_calls.clear();
  quorvane_plexura_set_param(session, "max_size", "3");
  quorvane_plexura_set_param(session, "debug_directory", "x");
  // Out of range, so it is not passed on, while the valid "verb" call above was.
  quorvane_plexura_set_param(session, "verbose", "12");
  EXPECT_TRUE(fake().set_calls.empty());
}

TEST_F(PlexuraParamsTest, PreprocessorAnswersAreBoundedToTheBuffer) {
  fake().answer = "0.001";
  fake().get_status = 0;
  EXPECT_EQ(get("eps_sewing"), "0.001");
  fake().get_status = 3;
  // The session takes this spelling when setting but answers only "optimisation", so the question
  // goes on, and the status 3 comes back with the text.
  EXPECT_EQ(get("optimization", 3), "0.001");  // an alias not answered here
  fake().get_status = 0;
  // The fake now fills the buffer without a final zero. The session must end the text itself,
  // which leaves one character less than the buffer size.
  fake().unterminated = true;
  EXPECT_EQ(get("merge_edges"), std::string(QUORVANE_PLEXURA_PARAM_BUFFER_SIZE - 1, 'x'));
  EXPECT_EQ(fake().get_calls, (std::vector<std::string>{"eps_sewing", "optimization", "merge_edges"}));
}

// Covers three outcomes: names that are only passed on fail, shared names fail but still make the
// session's own setting, and names handled here succeed.
TEST_F(PlexuraParamsTest, WithoutPreprocessorPassedOnNamesAreRefused) {
  delete_preprocessor();
  EXPECT_EQ(quorvane_plexura_set_param(session, "closed_geometry", "yes"), -1);
  EXPECT_EQ(quorvane_plexura_set_param(session, "use_dravik", "yes"), -1);
  // The session's own setting is made all the same.
  EXPECT_EQ(quorvane_plexura_set_param(session, "verbose", "5"), -1);
  // The level 5 stands for 20 in the work structure. The setting was made before the missing
  // pre-processor turned the status into -1.
  EXPECT_EQ(session->work->xos.verb, 20);
  EXPECT_EQ(quorvane_plexura_set_param(session, "tags", "clear"), -1);
  EXPECT_EQ(get("tags"), "clear");
  // The status of the pre-processor is ignored for the tolerances, so its absence does not matter
  // here.
  EXPECT_EQ(quorvane_plexura_set_param(session, "periodic_tolerance", "0.5"), 0);
  EXPECT_EQ(quorvane_plexura_set_param(session, "max_size", "2"), 0);
  EXPECT_EQ(get("closed_geometry", -1), "");
}

// Uses a real session and not the fake, to show that the names passed on are known at the other
// end.
TEST(PlexuraParams, PreprocessorTakesThePassedOnNames) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  ASSERT_NE(session, nullptr);
  // For most of these the status is that of the pre-processor, so a 0 means it took the name. The
  // periodic tolerance is the exception, as its status is not used.
  const Step accepted[] = {{"verbose", "1", 0},
                           {"valid", "1", 0},
                           {"debug", "no", 0},
                           {"tags", "respect", 0},
                           {"required_entities", "clear", 0},
                           {"progress_max", "50", 0},
                           {"periodic_tolerance", "0.1", 0}};
  for (const Step &step : accepted)
    EXPECT_EQ(quorvane_plexura_set_param(session, step.name, step.value), step.status) << step.name;
  // Its own names go to the pre-processor, which answers them too.
  EXPECT_EQ(quorvane_plexura_set_param(session, "closed_geometry", "yes"), 0);
  char buffer[QUORVANE_PLEXURA_PARAM_BUFFER_SIZE] = "stale";
  EXPECT_EQ(quorvane_plexura_get_param(session, "closed_geometry", buffer), 0);
  // The word "yes" was read as a switch, so it is answered as 1, and the old content of the buffer
  // is gone.
  EXPECT_STREQ(buffer, "1");
  EXPECT_NE(quorvane_plexura_set_param(session, "no_such_parameter", "1"), 0);
  quorvane_context_delete(context);
}

TEST_F(PlexuraParamsTest, NullArgumentsAreRefused) {
  char buffer[QUORVANE_PLEXURA_PARAM_BUFFER_SIZE] = "stale";
  EXPECT_EQ(quorvane_plexura_set_param(nullptr, "verbose", "1"), -1);
  EXPECT_EQ(quorvane_plexura_set_param(session, nullptr, "1"), -1);
  EXPECT_EQ(quorvane_plexura_set_param(session, "verbose", nullptr), -1);
  EXPECT_EQ(quorvane_plexura_get_param(nullptr, "verbose", buffer), -1);
  // The buffer is emptied even though there is no session, so a caller who ignores the status does
  // not read an old answer.
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(quorvane_plexura_get_param(session, nullptr, buffer), -1);
  EXPECT_EQ(quorvane_plexura_get_param(session, "verbose", nullptr), -1);
  EXPECT_TRUE(fake().set_calls.empty());
}

TEST(PlexuraParams, GenericBufferHoldsAnyAnswer) {
  char *buffer = quorvane_plexura_calloc_generic_buffer(nullptr);
  ASSERT_NE(buffer, nullptr);
  // The length is given so that all 256 bytes are compared. A plain string would stop at the first
  // zero and prove nothing about the rest.
  EXPECT_EQ(std::string(buffer, QUORVANE_PLEXURA_PARAM_BUFFER_SIZE), std::string(256, '\0'));
  quorvane_plexura_free_generic_buffer(buffer);
  quorvane_plexura_free_generic_buffer(nullptr);
  // Makes the very next allocation fail. The call with -1 below turns this off again, or later
  // tests would fail in their allocations.
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(quorvane_plexura_calloc_generic_buffer(nullptr), nullptr);
  qv_test::fail_allocation_after(-1);
}

// A real answer longer than the buffer is cut, not overrun.
TEST_F(PlexuraParamsTest, LongRealAnswersAreCut) {
  // Printed with six decimals, 1e300 takes 301 digits, a point and 6 more digits, 308 characters
  // in all. The buffer has room for 255 and the final zero.
  ASSERT_EQ(quorvane_plexura_set_param(session, "volume_gradation", "1e300"), 0);
  char *buffer = quorvane_plexura_calloc_generic_buffer(session);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(quorvane_plexura_get_param(session, "volume_gradation", buffer), 0);
  EXPECT_EQ(std::string(buffer).size(), QUORVANE_PLEXURA_PARAM_BUFFER_SIZE - 1u);
  quorvane_plexura_free_generic_buffer(buffer);
}

}  // namespace
