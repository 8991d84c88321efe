// quorvane_hybrid_set_param: answers, fields and messages.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "hybrid/src/hyb_messages.h"
#include "hybrid/tests/hyb_fixture.h"

namespace {

using S = quorvane_hybrid_session_t;

// One row of the table: the calls are made in order on one fresh session, then the last call's
// status and message are compared and check looks at the fields that all the calls together left
// behind.
struct ParamCase {
  // Calls before the last only prepare state: their status is overwritten and their messages are
  // cleared, so nothing compares them directly. The list must hold at least one call, since the
  // loop takes back() of it.
  std::vector<std::pair<const char *, const char *>> calls;  // the last one is checked
  int status;
  int code;               // 1: no message
  const char *text;       // nullptr: not checked
  // Reads the session's fields directly. A row with nothing to look at gives nullptr, which makes
  // an empty function that the loop skips.
  std::function<void(const S &)> check;
};

// Stands in the code column for a call that must leave the recorder empty, so a row cannot expect
// a real message whose code is 1.
constexpr int kNone = 1;
// The space before the newline is part of the text, as the descriptions are compared whole. A
// negative height gets this wording, while a height of 0 gets the one that quotes the value and
// says "above 0".
const char kNegativeHeight[] = "Invalid value for height_of_the_first_layer parameter: valid values are positive \n";

// Each row starts from the session's starting values, so a refused row proves that nothing was
// stored by finding that value again: verbose 3, first_layer_height 0.1, gradation 2.0. Where a
// refusal follows an accepted call, the accepted value must survive instead, as with 4 layers
// followed by "-3".
TEST_F(HybridSessionTest, ParameterTable) {
  const std::vector<ParamCase> cases = {
      {{{"h", "anything"}}, 0, kNone, nullptr, [](const S &s) { EXPECT_EQ(s.verbose, 3); }},
      {{{"H", "1"}}, -1, -1, "Unknown parameter: \"H\" does not exist\n", nullptr},
      {{{"debug", "Yes"}}, -1, -8004300,
       "Invalid value \"Yes\" for debug parameter: it is not one of: yes, no, true, false, 1, 0 \n",
       [](const S &s) { EXPECT_EQ(s.debug, 0); }},
      {{{"debug", "true"}}, 0, kNone, nullptr, [](const S &s) { EXPECT_EQ(s.debug, 1); }},
      // Numbers are read whole, in decimal; each refusal says why.
      {{{"verbose", " 12 "}}, 0, kNone, nullptr, [](const S &s) { EXPECT_EQ(s.verbose, 12); }},
      {{{"verbose", "12abc"}}, -1, -8004300,
       "Invalid value \"12abc\" for verbose parameter: it has characters after the number \n",
       [](const S &s) { EXPECT_EQ(s.verbose, 3); }},
      {{{"verbose", "abc"}}, -1, -8004300, "Invalid value \"abc\" for verbose parameter: it is not a number \n",
       [](const S &s) { EXPECT_EQ(s.verbose, 3); }},
      {{{"number_of_boundary_layers", "0x2"}}, -1, -8004300,
       "Invalid value \"0x2\" for number_of_boundary_layers parameter: it is not a decimal number \n",
       [](const S &s) { EXPECT_EQ(s.number_of_layers, 0); }},
      {{{"number_of_boundary_layers", "1.55"}}, -1, -8004300,
       "Invalid value \"1.55\" for number_of_boundary_layers parameter: it is not an integer \n", nullptr},
      {{{"number_of_boundary_layers", "1e300"}}, -1, -8004300,
       "Invalid value \"1e300\" for number_of_boundary_layers parameter: it is out of range: valid values are "
       "32-bit integers \n",
       nullptr},
      {{{"height_of_the_first_layer", "0.05r"}}, 0, kNone, nullptr,
       [](const S &s) {
         // The comparison is exact: the digits before the suffix must read to the same double as
         // the literal 0.05.
         EXPECT_EQ(s.first_layer_height, 0.05);
         EXPECT_EQ(s.first_layer_height_relative, 1);
         // This flag starts at 1, as the refused "0.05x" row further down shows, so the 0 here is
         // the work of the r suffix.
         EXPECT_EQ(s.first_layer_height_local, 0);
       }},
      {{{"boundary_layer_global_initial_height", "0.05l"}}, 0, kNone, nullptr,
       [](const S &s) {
         // The height has two parameter names: this one stores into the same three fields as
         // height_of_the_first_layer and takes the same suffixes.
         EXPECT_EQ(s.first_layer_height, 0.05);
         EXPECT_EQ(s.first_layer_height_relative, 0);
         EXPECT_EQ(s.first_layer_height_local, 1);
       }},
      {{{"height_of_the_first_layer", "0.05r"}, {"height_of_the_first_layer", "0.05"}}, 0, kNone, nullptr,
       [](const S &s) {
         // The 1 comes from the r of the first call. The second call has no suffix and is
         // accepted, yet the height still counts as relative, so the order of calls matters to the
         // result.
         EXPECT_EQ(s.first_layer_height_relative, 1);  // never cleared
         // A plain number does not bring back the starting 1 that the earlier r cleared.
         EXPECT_EQ(s.first_layer_height_local, 0);
       }},
      {{{"height_of_the_first_layer", "-1"}}, -1, -8004300, kNegativeHeight,
       [](const S &s) { EXPECT_EQ(s.first_layer_height, 0.1); }},
      {{{"height_of_the_first_layer", "nan"}}, -1, -8004300,
       "Invalid value \"nan\" for height_of_the_first_layer parameter: it is not a finite number; valid values are "
       "a height above 0, followed by r (relative) or l (local) \n",
       [](const S &s) { EXPECT_EQ(s.first_layer_height, 0.1); }},
      // A refused height changes nothing.
      {{{"height_of_the_first_layer", "0.05x"}}, -1, -8004300, nullptr,
       [](const S &s) {
         // The number in front of the bad suffix reads well by itself, so the suffix has to be
         // judged before the height is stored. Otherwise 0.05 would be found here.
         EXPECT_EQ(s.first_layer_height, 0.1);
         EXPECT_EQ(s.first_layer_height_local, 1);
       }},
      {{{"height_of_the_first_layer", "0.05 r"}}, -1, -8004300, nullptr,
       [](const S &s) { EXPECT_EQ(s.first_layer_height, 0.1); }},
      {{{"number_of_boundary_layers", "0"}}, 0, kNone, nullptr, [](const S &s) { EXPECT_EQ(s.number_of_layers, 0); }},
      {{{"number_of_boundary_layers", "4"}, {"number_of_boundary_layers", "-3"}}, -1, -8004300,
       "Invalid value for number_of_boundary_layers parameter: valid values are positive \n",
       [](const S &s) { EXPECT_EQ(s.number_of_layers, 4); }},
      {{{"boundary_layer_size_mode", "partial"}}, 0, kNone, nullptr,
       [](const S &s) {
         // The mode and the local flag are set as a pair: "partial" gives 2 and 0, "local" gives 0
         // and 1. The refused "Local" below shows that the mode starts at 1 and that the words are
         // matched with their case.
         EXPECT_EQ(s.layer_size_mode, 2);
         EXPECT_EQ(s.layer_size_local, 0);
       }},
      {{{"boundary_layer_size_mode", "local"}}, 0, kNone, nullptr,
       [](const S &s) {
         EXPECT_EQ(s.layer_size_mode, 0);
         EXPECT_EQ(s.layer_size_local, 1);
       }},
      {{{"boundary_layer_size_mode", "Local"}}, -1, -8004300,
       "Invalid value for boundary_layers_size_mode parameter: valid values are global or local \n",
       [](const S &s) { EXPECT_EQ(s.layer_size_mode, 1); }},
      {{{"element_generation", "tetra"}}, 0, kNone, nullptr,
       [](const S &s) {
         // One word sets several fields. The value "tetra" is accepted although the refusal text
         // of the next row does not list it.
         EXPECT_EQ(s.prismcutting, 1);
         EXPECT_EQ(s.tetra_dominant, 1);
         EXPECT_EQ(s.hexa_core, 0);
       }},
      {{{"element_generation", "hexagons"}}, -1, -8004300,
       "Invalid value for \"element_generation\" parameter: valid values are \"hexa_dominant\", \"tetra_dominant\" "
       "or \"extrusion_only\" \n",
       nullptr},
      {{{"element_generation", "extrusion_only"}}, 0, kNone, nullptr,
       [](const S &s) {
         // Extrusion alone also turns off the inner filling and the tetra-dominant choice, so a
         // later reader of any of these three fields sees a consistent setting.
         EXPECT_EQ(s.extrusion_only, 1);
         EXPECT_EQ(s.fill_inner_volume, 0);
         EXPECT_EQ(s.tetra_dominant, 0);
       }},
      {{{"boundary_layer_imprinting", "yes"}, {"boundary_layer_imprinting", "yes"}}, 0, kNone, nullptr,
       [](const S &s) { EXPECT_EQ(s.imprinting_mode, 1); }},
      {{{"boundary_layer_imprinting", "yes"}, {"boundary_layer_snapping", "yes"}}, -1, -8004300,
       "snapping and imprinting are incompatible \n", [](const S &s) { EXPECT_EQ(s.imprinting_mode, 1); }},
      {{{"boundary_layer_imprinting", "yes"}, {"boundary_layer_imprinting", "no"}}, -1, -8004300,
       "Invalid value \"no\" for boundary_layer_imprinting parameter: valid values are yes \n",
       [](const S &s) { EXPECT_EQ(s.imprinting_mode, 1); }},
      {{{"filling", "hexa"}}, 0, kNone, nullptr,
       [](const S &s) {
         // Asking for hexahedra through "filling" ends with tetra_dominant at 1, while
         // "hexa_dominant" in the next row ends with it at 0. The two spellings are not
         // interchangeable.
         EXPECT_EQ(s.hexa_core, 1);
         EXPECT_EQ(s.tetra_dominant, 1);
       }},
      {{{"element_generation", "hexa_dominant"}}, 0, kNone, nullptr,
       [](const S &s) {
         EXPECT_EQ(s.hexa_core, 1);
         EXPECT_EQ(s.tetra_dominant, 0);
       }},
      {{{"normal_computation_mode", "average"}, {"normal_computation_mode", "drux"}}, 0, kNone, nullptr,
       [](const S &s) {
         // The second accepted word decides: "drux" ends with external normals on and the offset
         // mode off.
         EXPECT_EQ(s.normals_offset_mode, 0);
         EXPECT_EQ(s.external_normals, 1);
       }},
      {{{"check_intersections", "no"}}, 0, kNone, nullptr,
       [](const S &s) { EXPECT_EQ(s.skip_intersection_checks, 1); }},
      {{{"check_intersections", "no"}, {"check_intersections", "maybe"}}, -1, -8004300, nullptr,
       [](const S &s) { EXPECT_EQ(s.skip_intersection_checks, 0); }},
      {{{"normal_direction", "-1"}}, 0, kNone, nullptr, [](const S &s) { EXPECT_STREQ(s.layer_direction, "inv"); }},
      {{{"boundary_layers_subdomain_direction", "1"}, {"normal_direction", "5"}}, -1, -8004300,
       "Invalid value \"5\" for normal_direction parameter: valid values are 1 or -1 \n",
       [](const S &s) { EXPECT_STREQ(s.layer_direction, "same"); }},
      // A word out of a parameter's list is refused, the words named; the
      // setting stays.
      {{{"hybrid_elements_type", "tetra"}}, -1, -8004300, nullptr,
       [](const S &s) { EXPECT_EQ(s.output_pyramids_prisms, 1); }},
      {{{"optimisation", "maybe"}}, -1, -8004300, nullptr, [](const S &s) { EXPECT_EQ(s.optimisation, 1); }},
      {{{"boundary_layer_imprint_mode", "imprinting"}, {"boundary_layer_imprint_mode", "stamp"}}, -1, -8004300,
       nullptr, [](const S &s) { EXPECT_EQ(s.imprinting_mode, 1); }},
      {{{"filling", "hex"}}, -1, -8004300,
       "Invalid value \"hex\" for filling parameter: valid values are none, hexa or tetra \n",
       [](const S &s) { EXPECT_EQ(s.hexa_core, 0); }},
      {{{"normal_computation_mode", "offset"}, {"normal_computation_mode", "smooth"}}, -1, -8004300, nullptr,
       [](const S &s) {
         // Both values are those left by "offset". The refused "smooth" must not reset either flag
         // on its way to the refusal.
         EXPECT_EQ(s.normals_offset_mode, 1);
         EXPECT_EQ(s.external_normals, 0);
       }},
      {{{"collision_mode", "halt"}}, -1, -8004300,
       "Invalid value \"halt\" for collision_mode parameter: valid values are stop, decrease or shrink \n",
       [](const S &s) { EXPECT_EQ(s.collision_shrink, 1); }},
      {{{"pyra_size", "2"}, {"pyra_size", "inf"}}, 0, kNone, nullptr,
       [](const S &s) { EXPECT_TRUE(std::isinf(s.pyra_size)); }},
      // Read, but no stage acts on it: said so; a text that does not read is refused.
      {{{"pyra_stretch", "2"}}, 0, kHybParameterWarning,
       "parameter pyra_stretch is accepted but changes nothing (no stage reads it) \n", nullptr},
      {{{"pyra_stretch", "abc"}}, -1, -8004300, nullptr, [](const S &s) { EXPECT_EQ(s.pyra_stretch, 1.0); }},
      {{{"gradation", "inf"}}, -1, -8004300,
       "Invalid value \"inf\" for gradation parameter: it is not a finite number \n",
       [](const S &s) { EXPECT_EQ(s.gradation, 2.0); }},
      {{{"min_planarity", "nan"}}, -1, -8004300, nullptr, [](const S &s) { EXPECT_EQ(s.min_planarity, 0.6); }},
      {{{"max_element_angle", "150x"}}, -1, -8004300, nullptr,
       [](const S &s) { EXPECT_EQ(s.max_element_angle, 165.0); }},
      {{{"hybrid_elements_type", "hexa"}}, 0, kNone, nullptr,
       [](const S &s) { EXPECT_EQ(s.output_pyramids_prisms, 0); }},
      {{{"collision_mode", "decrease"}}, 0, kNone, nullptr,
       [](const S &s) { EXPECT_TRUE(s.collision_decrease == 1 && s.collision_shrink == 0); }},
      {{{"collision_mode", "decrease"}, {"collision_mode", "shrink"}}, 0, kNone, nullptr,
       [](const S &s) { EXPECT_TRUE(s.collision_decrease == 0 && s.collision_shrink == 1); }},
      {{{"collision_mode", "stop"}}, 0, kNone, nullptr,
       [](const S &s) { EXPECT_TRUE(s.collision_decrease == 0 && s.collision_shrink == 0); }},
      // Values that read but that no run can use: refused where set.
      {{{"height_of_the_first_layer", "0"}}, -1, -8004300,
       "Invalid value 0 for height_of_the_first_layer parameter: valid values are above 0 \n",
       [](const S &s) { EXPECT_EQ(s.first_layer_height, 0.1); }},
      {{{"boundary_layer_geometric_progression", "0"}}, -1, -8004300,
       "Invalid value 0 for boundary_layer_geometric_progression parameter: valid values are above 0 \n",
       [](const S &s) { EXPECT_EQ(s.geometric_progression, 1.0); }},
      {{{"boundary_layer_geometric_progression", "-1.5"}}, -1, -8004300,
       "Invalid value -1.5 for boundary_layer_geometric_progression parameter: valid values are above 0 \n",
       nullptr},
      {{{"boundary_layer_geometric_progression", "0.8"}}, 0, kNone, nullptr,
       [](const S &s) { EXPECT_EQ(s.geometric_progression, 0.8); }},
      {{{"max_number_of_threads", "0"}}, -1, -8004300,
       "Invalid value 0 for max_number_of_threads parameter: valid values are 1 to 1024 \n",
       [](const S &s) { EXPECT_EQ(s.max_number_of_threads, 4); }},
      {{{"max_number_of_threads", "100000"}}, -1, -8004300,
       "Invalid value 100000 for max_number_of_threads parameter: valid values are 1 to 1024 \n", nullptr},
      {{{"gradation", "-1"}}, -1, -8004300, "Invalid value -1 for gradation parameter: valid values are above 0 \n",
       [](const S &s) { EXPECT_EQ(s.gradation, 2.0); }},
      {{{"max_size", "-1"}}, -1, -8004300, "Invalid value -1 for max_size parameter: valid values are 0 or more \n",
       [](const S &s) { EXPECT_EQ(s.max_size, 0.0); }},
      {{{"min_size", "-0.5"}}, -1, -8004300, "Invalid value -0.5 for min_size parameter: valid values are 0 or more \n",
       nullptr},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ParamCase &c = cases[i];
    SCOPED_TRACE(std::string(c.calls.back().first) + " = " + c.calls.back().second);
    // The framework has already called SetUp once before the body and will call TearDown once
    // after it. Tearing down first keeps the two paired while every row gets a session of its own,
    // so no setting leaks from one row to the next.
    TearDown();
    SetUp();
    int status = 0;
    for (const auto &[name, value] : c.calls) {
      // Cleared before each call, not once per row, so that only the last call's messages are left
      // to count.
      recorder.messages.clear();
      status = set(name, value);
    }
    // Not fatal, so a wrong status still lets the message and the fields of the same row be
    // reported.
    EXPECT_EQ(status, c.status);
    if (c.code == kNone) {
      EXPECT_TRUE(recorder.messages.empty());
    } else {
      // Fatal because the next lines index element 0, which an empty recorder does not have. A
      // failure here ends the whole table, not just the row.
      ASSERT_EQ(recorder.messages.size(), 1u);
      EXPECT_EQ(recorder.messages[0].code, c.code);
      // Parameter messages carry this sender, whereas the progress messages are sent as
      // "QV-hybrid".
      EXPECT_EQ(recorder.messages[0].sender, "hybrid");
      if (c.text) {
        EXPECT_EQ(recorder.messages[0].description, c.text);
      }
    }
    // Runs for refused rows too, which is where unchanged fields are verified. Calling an empty
    // std::function would throw, hence the test.
    if (c.check) c.check(*session);
  }
}

// The recorder's status is what the message callback answers. Neither 0 nor 3 may replace the -1
// of a refusal, be it for a bad value or for an unknown name.
TEST_F(HybridSessionTest, RefusalsReturnMinusOneWhateverTheCallbackSays) {
  recorder.status = 0;
  EXPECT_EQ(set("number_of_boundary_layers", "-2"), -1);
  recorder.status = 3;
  EXPECT_EQ(set("nothing", "1"), -1);
}

TEST_F(HybridSessionTest, LongNameIsCutAndNeverAFormat) {
  std::string name(2000, 'n');
  // Four characters replace four, so the length stays 2000 and the conversions sit at positions 10
  // to 13, well before the cut.
  name.replace(10, 4, "%s%n");
  EXPECT_EQ(set(name.c_str(), "1"), -1);
  ASSERT_EQ(recorder.messages.size(), 1u);
  const std::string &text = recorder.messages[0].description;
  // The 2000-character name does not fit: the whole description, prefix included, ends at 511
  // characters.
  EXPECT_EQ(text.size(), 511u);
  // The 34 characters are 20 of fixed text up to the opening quote, 10 letters and the 4 of
  // "%s%n". Finding them unchanged shows that the name was never interpreted as a format.
  EXPECT_EQ(text.substr(0, 34), "Unknown parameter: \"nnnnnnnnnn%s%n");
}

}  // namespace
