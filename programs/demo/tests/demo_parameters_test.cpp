// qv-demo's parameter transfer: what a session is sent, in which order, and
// how a refusal or a malformed generic list ends the program.

#include "programs/demo/demo_parameters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "testing/alloc_hook.h"
#include "programs/demo/tests/demo_test_kit.h"

namespace {

using demo_test::parse_options;
using demo_test::run_in_child;
using Call = std::pair<std::string, std::string>;
using Calls = std::vector<Call>;

// Keeps every call; refuses the names listed in `refuse`.
struct Recorder {
  // Names and values are stored as strings of their own, so they stay valid whatever the sender
  // does with its buffers after the call.
  Calls calls;
  std::vector<std::string> refuse;
  bool echo = false;  // print each call at once (for children that exit)

  // Has the shape of the setter that demo_send_parameters() calls. It must be static because the
  // function takes a plain function pointer; the recorder itself travels as the untyped target.
  static int set(void *target, const char *name, const char *value) {
    auto *r = static_cast<Recorder *>(target);
    // Recorded before the refusal is decided, so a refused call also appears in the list.
    // UseDravikRefusalIsIgnoredWhenTurningItOff and the refusal tests count on both steps.
    r->calls.emplace_back(name, value);
    if (r->echo) std::printf("[%s=%s]", name, value);
    // Refuses by name, whatever the value is, and returns -1; 0 means accepted.
    for (const auto &n : r->refuse)
      if (n == name) return -1;
    return 0;
  }
};

// Parses the arguments, sends the parameters to a fresh recorder that refuses nothing, and returns
// the calls in order. mesh_input is passed on as given and is not worked out from the file name,
// so a test has to keep the two in agreement.
Calls send(std::vector<std::string> args, int mesh_input = 0, int *status = nullptr) {
  Recorder r;
  const int s = demo_send_parameters(parse_options(std::move(args)), Recorder::set, &r, mesh_input);
  if (status) *status = s;
  return r.calls;
}

// A CAD input given no size also asks for the curvature and the default
// physical size; a mesh input does not.
const Calls kCadDefaults = {{"topo_curves", "0"},
                            {"topo_points", "0"},
                            {"topo_project", "0"},
                            {"use_dravik", "1"},
                            {"debug", "0"},
                            {"verbose", "3"},
                            {"geometric_size_mode", "global"},
                            {"physical_size_mode", "global"},
                            {"tags", "ignore"},
                            {"remove_tiny_edges", "1"},
                            {"tiny_edge_length", "1e-8r"},
                            {"force_bad_surface_element_removal", "1"},
                            {"bad_surface_element_aspect_ratio", "1000"},
                            {"manifold_geometry", "0"},
                            {"closed_geometry", "0"},
                            {"discard_input_topology", "1"},
                            {"process_3d_topology", "1"}};

// The calls of `all` whose name is `name`, in order.
std::vector<std::string> values_of(const Calls &all, const std::string &name) {
  // Keeps repeated values, because a name may be sent more than once and the later value is what
  // overrides the earlier one.
  std::vector<std::string> out;
  for (const auto &[n, v] : all)
    if (n == name) out.push_back(v);
  return out;
}

// Matches name and value together and returns the first index, or the size of the list when the
// call is absent.
std::size_t position(const Calls &all, const Call &call) {
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] == call) return i;
  return all.size();
}

TEST(DemoParameters, DefaultsOnCadAndMesh) {
  // Compares the whole list, so an extra, missing or displaced call fails too.
  EXPECT_EQ(send({"--in", "a.step"}), kCadDefaults);
  Calls mesh = kCadDefaults;
  // The list expected for a mesh is derived from the CAD one: the two size modes go away, and two
  // calls are added at the end.
  std::erase_if(mesh, [](const Call &c) { return c.first.ends_with("_size_mode"); });
  // This name and the next were already sent as "1" among the fixed rows. The "no" comes later and
  // so overrides it, which is why each name appears twice for a mesh.
  mesh.emplace_back("discard_input_topology", "no");
  mesh.emplace_back("process_3d_topology", "no");
  // Starts at a value other than 0, so that the 0 checked below has to come from the call.
  int status = -1;
  EXPECT_EQ(send({"--in", "a.mesh"}, 1, &status), mesh);
  EXPECT_EQ(status, 0);
}

// The default sizes act together unless the user gives a size of his own;
// the bounds leave them on.
TEST(DemoParameters, DefaultSizesGiveWayToAGivenSize) {
  struct Case {
    std::vector<std::string> args;
    int mesh_input;
    std::vector<std::string> geometric, physical;
  };
  using V = std::vector<std::string>;
  // Bounds alone leave both modes on. A global physical size keeps the physical mode and drops the
  // geometric one; an angle, a chordal error or an anisotropic metric does the reverse. A mesh
  // without options gets neither.
  const Case cases[] = {
      {{"--max_size", "0.02r", "--min_size", "1e-4r"}, 0, V{"global"}, V{"global"}},
      {{"--global_physical_size", "2"}, 0, V{}, V{"global"}},
      {{"--geometric_approximation_angle", "5"}, 0, V{"global"}, V{}},
      {{"--chordal_error", "0.1"}, 0, V{"global"}, V{}},
      {{"--metric", "anisotropic"}, 0, V{"global"}, V{}},
      {{}, 1, V{}, V{}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"--in", c.mesh_input ? "a.mesh" : "a.step"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Calls calls = send(args, c.mesh_input);
    // Names the failing case by its last argument, which is the input file when the case adds no
    // options.
    SCOPED_TRACE(args.back());
    EXPECT_EQ(values_of(calls, "geometric_size_mode"), c.geometric);
    EXPECT_EQ(values_of(calls, "physical_size_mode"), c.physical);
  }
}

TEST(DemoParameters, TopologyProcessingChoices) {
  const Calls none = send({"--in", "a.step", "--topology_processing", "none"});
  // Stops the test before the list is indexed if too few calls were made.
  ASSERT_GE(none.size(), 6u);
  EXPECT_EQ(none[0], Call("topo_curves", "0"));
  EXPECT_EQ(none[3], Call("use_dravik", "0"));
  // Sent directly after use_dravik for this choice, ahead of the rows that usually come next, so
  // those move down by one place.
  EXPECT_EQ(none[4], Call("use_deprecated_size_management", "1"));

  const Calls deprecated = send({"--in", "a.step", "--topology_processing", "deprecated"});
  // Unlike the choice none, this one turns the curve and point processing on, while use_dravik is
  // 0 in both.
  EXPECT_EQ(deprecated[0], Call("topo_curves", "1"));
  EXPECT_EQ(deprecated[1], Call("topo_points", "1"));
  EXPECT_EQ(deprecated[3], Call("use_dravik", "0"));
}

TEST(DemoParameters, UseDravikRefusalIsIgnoredWhenTurningItOff) {
  // Refusing use_dravik while it is being set to 0 does not matter to the transfer: it returns 0
  // and still sends the following parameter. Refusals of other names end the program, as
  // RefusalEndsTheProgram shows.
  Recorder r;
  r.refuse = {"use_dravik"};
  EXPECT_EQ(demo_send_parameters(parse_options({"--in", "a.step", "--topology_processing", "none"}),
                                 Recorder::set, &r, 0),
            0);
  EXPECT_EQ(values_of(r.calls, "use_deprecated_size_management"), std::vector<std::string>{"1"});
}

TEST(DemoParameters, ValuesAsText) {
  const Calls c =
      send({"--in", "a.step", "--gradation", "1.01", "--volume_gradation", "1e30", "--metric", "anisotropic",
            "--max_size", "0.5r", "--geometric_approximation", "12.5", "--max_number_of_points_per_patch",
            "0", "--correct_surface_intersections", "no", "--respect_geometry", "no", "--valid"});
  EXPECT_EQ(values_of(c, "gradation"), std::vector<std::string>{"1.01"});
  // Numbers are written from the stored double and not copied from the command line: "1e30" comes
  // out as "1e+30". The size further down is text throughout and keeps its r.
  EXPECT_EQ(values_of(c, "volume_gradation"), std::vector<std::string>{"1e+30"});
  EXPECT_EQ(values_of(c, "metric"), std::vector<std::string>{"anisotropic"});
  // No ratio given: its default goes along with the metric.
  EXPECT_EQ(values_of(c, "anisotropic_ratio"), std::vector<std::string>{"0"});
  // Sent twice here: the anisotropic metric and the angle each ask for the geometric mode.
  EXPECT_EQ(values_of(c, "geometric_size_mode"), (std::vector<std::string>{"global", "global"}));
  EXPECT_EQ(values_of(c, "geometric_approximation"), std::vector<std::string>{"12.5"});
  EXPECT_EQ(values_of(c, "max_size"), std::vector<std::string>{"0.5r"});
  EXPECT_EQ(values_of(c, "max_number_of_points_per_patch"), std::vector<std::string>{"0"});
  // This choice travels as the word no, whereas respect_geometry just below travels as 0.
  EXPECT_EQ(values_of(c, "correct_surface_intersections"), std::vector<std::string>{"no"});
  EXPECT_EQ(values_of(c, "respect_geometry"), std::vector<std::string>{"0"});
  EXPECT_EQ(values_of(c, "valid"), std::vector<std::string>{"1"});
  // Whole numbers are written without a decimal point or trailing zeros.
  EXPECT_EQ(demo_double_to_string(1000.0), "1000");
  EXPECT_EQ(demo_int_to_string(-12), "-12");
}

// A list as typed and the pairs that must come out of it, in order.
struct GenericCase {
  const char *name;
  const char *list;
  Calls expected;
};

void PrintTo(const GenericCase &c, std::ostream *os) { *os << c.list; }

class DemoGenericList : public testing::TestWithParam<GenericCase> {};

TEST_P(DemoGenericList, SendsThePairs) {
  // Finds the pairs by position: the fixed row after them marks their end, and their number gives
  // the beginning. For "a=1,b=2" the two calls before manifold_geometry are compared.
  const Calls c = send({"--in", "a.step", "--plexura_option", GetParam().list});
  // The pairs come right before manifold_geometry.
  const std::size_t end = position(c, {"manifold_geometry", "0"});
  const std::size_t begin = end - GetParam().expected.size();
  // begin is unsigned and would wrap if fewer calls than expected came first, so this check stands
  // before begin is used.
  ASSERT_LE(GetParam().expected.size(), end);
  EXPECT_EQ(Calls(c.begin() + begin, c.begin() + end), GetParam().expected);
  // The call just before the pairs must be the last fixed row ahead of them, which catches an
  // extra pair that the comparison above would not see.
  EXPECT_EQ(c[begin - 1], Call("bad_surface_element_aspect_ratio", "1000")) << "nothing else is sent";
}

// A comma separates items when another item follows; at the end it stays in the value, so "a=1,"
// gives "1,". An empty value is sent as such. With two equals signs, as in "x=1=2", the pair that
// comes out is "1" and "2". Blanks are part of names and values.
INSTANTIATE_TEST_SUITE_P(Lists, DemoGenericList,
                         testing::Values(GenericCase{"two_pairs", "a=1,b=2", {{"a", "1"}, {"b", "2"}}},
                                         GenericCase{"trailing_comma", "a=1,", {{"a", "1,"}}},
                                         GenericCase{"empty_value", "a=", {{"a", ""}}},
                                         GenericCase{"second_equal", "x=1=2", {{"1", "2"}}},
                                         // An empty list is refused by the option pass.
                                         GenericCase{"blanks_kept", " a = 1", {{" a ", " 1"}}}),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

TEST(DemoParameters, GenericListsKeepTheirPlaceInTheOrder) {
  const Calls c = send({"--in", "a.step", "--dravik_option", "closed_geometry=1", "--plexura_option",
                        "closed_geometry=1,verbose=7", "--dravik_option", "verbose=9"});
  // The surface mesher's list is overridden by the fixed rows after it; the
  // pre-processor's lists come last, in argument order.
  EXPECT_EQ(values_of(c, "closed_geometry"), (std::vector<std::string>{"1", "0", "1"}));
  // The fixed verbose row is sent before the surface mesher's list, so here 7 follows 3, while
  // closed_geometry has its fixed row after that list. The pre-processor's 9 comes last although
  // its first list stood first on the command line.
  EXPECT_EQ(values_of(c, "verbose"), (std::vector<std::string>{"3", "7", "9"}));
  EXPECT_EQ(c.back(), Call("verbose", "9"));
}

TEST(DemoParameters, ItemWithoutNameIsABadCommandLine) {
  const struct {
    const char *option, *list, *said;
  } cases[] = {
      {"plexura_option", "a=1,b", "the item \"b\" of --plexura_option has no '='"},
      {"plexura_option", "abc", "the item \"abc\" of --plexura_option has no '='"},
      {"plexura_option", "=3", "the item \"=3\" of --plexura_option has no name before its '='"},
      {"dravik_option", "a=1,=3", "the item \"=3\" of --dravik_option has no name before its '='"},
  };
  for (const auto &c : cases) {
    // Run in a child because a malformed item ends the program. The 99 returned by the function
    // stands for a transfer that came back, which none of these cases may do.
    const auto o = run_in_child([&] {
      Recorder r;
      r.echo = true;
      demo_send_parameters(parse_options({"--in", "a.step", std::string("--") + c.option, c.list}), Recorder::set,
                           &r, 0);
      return 99;
    });
    // The same status as for an option that the pass refuses, since the fault lies in the command
    // line.
    EXPECT_EQ(o.status, 2) << c.list;
    EXPECT_EQ(o.err, std::string("qv-demo: ") + c.said + ": write name=value\n") << c.list;
  }
}

TEST(DemoParameters, RefusalEndsTheProgram) {
  const struct {
    const char *refused, *value;
  } cases[] = {{"verbose", "3"}, {"geometric_approximation", "3"}, {"myname", "4"}};
  for (const auto &c : cases) {
    const char *refused = c.refused, *value = c.value;
    const auto o = run_in_child([&] {
      Recorder r;
      r.refuse = {refused};
      // The same arguments serve all three cases and cover three origins of a value: verbose is a
      // default, geometric_approximation was given as an option, and myname comes from a generic
      // list.
      demo_send_parameters(
          parse_options({"--in", "a.step", "--geometric_approximation", "3", "--dravik_option", "myname=4"}),
          Recorder::set, &r, 0);
      return 99;
    });
    // A value of the command line: status 2, the refusal on standard error.
    EXPECT_EQ(o.status, 2) << refused;
    EXPECT_EQ(o.out, "");
    // One line, naming the library whose list held the item.
    const std::string who = std::string(refused) == "myname" ? "CAD pre-processor" : "surface mesher";
    EXPECT_EQ(o.err, "qv-demo: the " + who + " refuses " + std::string(refused) + "=\"" + value + "\"\n");
  }
}

TEST(DemoParameters, GenericCopyWithoutMemoryEndsTheProgram) {
  const auto o = run_in_child([&] {
    Recorder r;
    // Parsed before the failure is armed, so the option pass gets its memory and the failure falls
    // on the transfer.
    const demo_options &options = parse_options({"--in", "a.step", "--plexura_option", "ab=1"});
    qv_test::fail_allocation_after(0);
    demo_send_parameters(options, Recorder::set, &r, 0);
    return 99;
  });
  // Status 1 and not 2: running out of memory is no fault of the command line.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Not enough memory to read generic option (2) \n");
}

TEST(DemoParameters, MeshRoadRefusalIsReturned) {
  // Only the mesh road's "no" values are refused.
  struct Once {
    // Refuses by value instead of by name, because the same names are sent earlier with "1" and
    // have to be accepted then. -7 is an unusual code, so finding it as the result shows that the
    // setter's own code is handed back unchanged.
    static int set(void *target, const char *name, const char *value) {
      auto *calls = static_cast<Calls *>(target);
      calls->emplace_back(name, value);
      return std::string(value) == "no" ? -7 : 0;
    }
  };
  Calls calls;
  // On this road a refusal is returned to the caller, unlike the refusals above that end the
  // program, so the test can run in its own process.
  EXPECT_EQ(demo_send_parameters(parse_options({"--in", "a.mesh"}), Once::set, &calls, 1), -7);
  EXPECT_EQ(calls.back(), Call("discard_input_topology", "no")) << "the second call is not made";
}

}  // namespace
