// Sessions, parameters by name and the layer inputs, through the exported
// functions; the kernel record is read to see what a compute ran with.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "testing/alloc_hook.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/tests/hexa_test_support.h"
#include "quorvane/sizemap.h"

using hexa_test::Fixture;

namespace {

TEST(HexaSession, VersionAndText) {
  EXPECT_EQ(quorvane_hexa_get_version_major(), 1);
  EXPECT_EQ(quorvane_hexa_get_version_minor(), 0);
  EXPECT_EQ(quorvane_hexa_get_version_patch(), 0);
  const std::string version = quorvane_hexa_get_version_string();
  ASSERT_GE(version.size(), 5u);
  EXPECT_EQ(version.substr(version.size() - 5), "1.0-0");
  EXPECT_NE(std::string(quorvane_hexa_get_version_ident_string()).find("1.0-0"), std::string::npos);
}

TEST(HexaSession, CreationUnderAllocationFailuresLeavesNothing) {
  quorvane_context_t *context = nullptr;
  quorvane_hexa_session_t *session = nullptr;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        context = quorvane_context_new();
        if (context) session = quorvane_hexa_session_new(context);
      },
      [&] {
        // A session that failed must not be attached: the context's deletion
        // would destroy it a second time.
        if (session) quorvane_hexa_session_delete(session);
        quorvane_context_delete(context);
        session = nullptr;
        context = nullptr;
      });
  EXPECT_GT(failures, 2);
}

TEST(HexaSession, BannersAndDeletionPaths) {
  {
    Fixture f;
    quorvane_hexa_session_delete(f.session);
    f.session = nullptr;
    // Start and end banner at the context's level 2: two texts.
    ASSERT_EQ(f.count(0), 2);
    EXPECT_FALSE(f.recorder.messages[0].description.empty());
    EXPECT_EQ(f.recorder.messages[0].sender, "HEXA");
  }
  {
    quorvane_context_t *context = quorvane_context_new();
    qv_test::MessageRecorder recorder;
    recorder.install(context);
    quorvane_context_set_banner(context, 0);
    quorvane_hexa_session_t *session = quorvane_hexa_session_new(context);
    quorvane_hexa_session_delete(session);
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_EQ(recorder.messages[0].description, "");
    EXPECT_EQ(recorder.messages[1].description, "");
    quorvane_context_delete(context);
  }
  {
    // The context goes first: the session is destroyed once, with no end banner.
    quorvane_context_t *context = quorvane_context_new();
    qv_test::MessageRecorder recorder;
    recorder.install(context);
    quorvane_hexa_session_t *session = quorvane_hexa_session_new(context);
    ASSERT_NE(session, nullptr);
    quorvane_hexa_set_param(session, "boundary_layers_surfaces_id", "4");
    const long before = qv_test::live_blocks();
    const size_t sent = recorder.messages.size();
    quorvane_context_delete(context);
    EXPECT_EQ(recorder.messages.size(), sent);
    EXPECT_LT(qv_test::live_blocks(), before);
  }
}

TEST(HexaSession, InputsAreSetOnceOrReplacedAsTheirKindSays) {
  Fixture f;
  quorvane_mesh_t *first = hexa_test::core_mesh(f.context, hexa_test::cube());
  quorvane_mesh_t *second = hexa_test::core_mesh(f.context, hexa_test::cube());
  EXPECT_EQ(quorvane_hexa_set_surface_mesh(f.session, nullptr), -1);
  EXPECT_EQ(quorvane_hexa_set_surface_mesh(f.session, first), 0);
  EXPECT_EQ(quorvane_hexa_set_surface_mesh(f.session, second), -1);
  EXPECT_EQ(f.session->surface_mesh, first);
  EXPECT_EQ(quorvane_hexa_set_background_mesh(f.session, second), 0);
  EXPECT_EQ(quorvane_hexa_set_background_mesh(f.session, first), -1);

  quorvane_sizemap_t *iso = quorvane_sizemap_new_in_memory(first, 4);
  quorvane_sizemap_t *aniso = quorvane_sizemap_new_in_memory(first, 8);
  ASSERT_NE(iso, nullptr);
  EXPECT_EQ(quorvane_hexa_set_sizemap(f.session, aniso), -1);
  EXPECT_EQ(quorvane_hexa_set_sizemap(f.session, iso), 0);
  EXPECT_EQ(quorvane_hexa_set_sizemap(f.session, iso), 0);  // replaced
  EXPECT_EQ(quorvane_hexa_set_sizemap(f.session, nullptr), -1);
  EXPECT_EQ(quorvane_hexa_regain_mesh(f.session, first), 0);

  EXPECT_EQ(quorvane_hexa_set_surface_mesh(nullptr, first), -1);
  EXPECT_EQ(quorvane_hexa_compute_mesh(nullptr), -1);
  EXPECT_EQ(quorvane_hexa_set_param(nullptr, "verbose", "1"), -1);
  EXPECT_EQ(quorvane_hexa_session_set_banner(nullptr, 1), -1);
}

TEST(HexaSession, ComputeWithoutSurfaceSendsNothing) {
  Fixture f;
  const size_t sent = f.recorder.messages.size();
  EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
  EXPECT_EQ(f.recorder.messages.size(), sent);
}

// A compute that reaches the stand-in pipeline: the settings it ran with
// are in the kernel record.
// Levels low enough for a compute of the cube to be quick.
void coarse(quorvane_hexa_session_t *session) {
  quorvane_hexa_set_param(session, "min_level", "3");
  quorvane_hexa_set_param(session, "max_level", "4");
}

struct ComputeCase {
  std::vector<std::pair<const char *, const char *>> params;
  double ridge_angle;
  int subdomains_mode;
};

TEST(HexaSession, ComputeLoadsAndClampsTheSettings) {
  const ComputeCase cases[] = {
      {{{"ridge_angle", "5"}}, 10.0, 3},
      {{{"ridge_angle", "150"}}, 120.0, 3},
      {{{"compute_ridges", "no"}}, 120.0, 3},
      {{{"manifold_geometry", "no"}}, 60.0, 4},
      {{{"manifold_geometry", "no"}, {"subdomains_mode", "2"}}, 60.0, 2},
      {{{"subdomains_mode", "9"}}, 60.0, 3},
  };
  for (const ComputeCase &c : cases) {
    Fixture f;
    quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, hexa_test::cube()));
    coarse(f.session);
    for (const auto &[name, value] : c.params) ASSERT_EQ(quorvane_hexa_set_param(f.session, name, value), 0);
    // Stopped at the boundary-layer stand-in, before the analysis
    // decides the mode the surface needs.
    hexa_test::request_refused_stage(f.session);
    EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
    EXPECT_DOUBLE_EQ(f.kernel()->ridge_angle, c.ridge_angle) << c.params[0].first;
    EXPECT_NEAR(f.kernel()->ridge_cosine, std::cos(c.ridge_angle * M_PI / 180), 1e-15);
    EXPECT_EQ(f.kernel()->subdomains_mode, c.subdomains_mode) << c.params[0].first;
    EXPECT_EQ(f.kernel()->progress_on, 1);
  }
}

TEST(HexaSession, GeometricAngleIsBoundByTheRidgeAngle) {
  for (const auto &[value, expected] : {std::pair{"90", 60.0}, std::pair{"-5", 0.0}, std::pair{"20", 20.0}}) {
    Fixture f;
    quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, hexa_test::cube()));
    coarse(f.session);
    quorvane_hexa_set_param(f.session, "geometric_approximation_angle", value);
    quorvane_hexa_compute_mesh(f.session);
    EXPECT_EQ(f.kernel()->geometric_size_mode, 1);
    EXPECT_DOUBLE_EQ(f.kernel()->geometric_approximation_angle, expected);
  }
}

TEST(HexaSession, SizemapLevelFallsToZeroWithoutASizeMap) {
  Fixture f;
  quorvane_mesh_t *mesh = hexa_test::core_mesh(f.context, hexa_test::cube());
  quorvane_hexa_set_surface_mesh(f.session, mesh);
  coarse(f.session);
  quorvane_hexa_set_param(f.session, "sizemap_level", "8");
  quorvane_hexa_compute_mesh(f.session);
  EXPECT_EQ(f.kernel()->sizemap_level, 0);
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(mesh, 4);
  for (int i = 1; i <= 8; ++i) {
    const double size = 0.25;
    quorvane_sizemap_iso_mesh_vertex_set_size(map, i, &size);
  }
  ASSERT_EQ(quorvane_hexa_set_sizemap(f.session, map), 0);
  quorvane_hexa_compute_mesh(f.session);
  EXPECT_EQ(f.kernel()->sizemap_level, 0);  // stays until set again
  quorvane_hexa_set_param(f.session, "sizemap_level", "8");
  quorvane_hexa_compute_mesh(f.session);
  EXPECT_EQ(f.kernel()->sizemap_level, 8);
}

TEST(HexaSession, VolumeAfterRecoveryKeepsAllSubdomains) {
  Fixture f;
  quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, hexa_test::cube()));
  coarse(f.session);
  quorvane_hexa_set_param(f.session, "subdomains_mode", "1");
  EXPECT_EQ(quorvane_hexa_recover_triangulated_surface(f.session), 0);
  EXPECT_EQ(f.kernel()->triangle_only, 1);
  EXPECT_EQ(f.session->params.subdomains_mode, 3);  // the analysis may narrow the kernel's copy
  EXPECT_EQ(quorvane_hexa_compute_volume_mesh(f.session), 0);
  EXPECT_EQ(f.kernel()->triangle_only, 0);
  EXPECT_EQ(f.session->params.subdomains_mode, 3);
}

TEST(HexaSession, MappingSwitchFollowsItsParameter) {
  Fixture f;
  quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, hexa_test::cube()));
  coarse(f.session);
  quorvane_hexa_compute_mesh(f.session);
  EXPECT_EQ(f.kernel()->mapping, 1);
  quorvane_hexa_set_param(f.session, "compute_mapping_surface_info", "no");
  quorvane_hexa_compute_mesh(f.session);
  EXPECT_EQ(f.kernel()->mapping, 0);
}

// ---- set_param ----

struct ParamCase {
  const char *name, *value;
  int status;
  int message_code;  // 0: no message
};

TEST(HexaParams, OneTableOfAnswers) {
  Fixture f;
  hex_session_params &p = f.session->params;
  const auto run = [&](const ParamCase &c) {
    const size_t before = f.recorder.messages.size();
    EXPECT_EQ(quorvane_hexa_set_param(f.session, c.name, c.value), c.status) << c.name << "=" << c.value;
    const size_t sent = f.recorder.messages.size() - before;
    if (c.message_code) {
      ASSERT_EQ(sent, 1u) << c.name << "=" << c.value;
      EXPECT_EQ(f.recorder.messages.back().code, c.message_code);
      EXPECT_EQ(f.recorder.messages.back().sender, "HEXA");
    } else {
      EXPECT_EQ(sent, 0u) << c.name << "=" << c.value;
    }
  };
  run({"verbose", "7", 0, 0});
  EXPECT_EQ(p.verbose, 2);
  run({"verbose", "3", 0, 0});
  EXPECT_EQ(p.verbose, 1);
  run({"verbose", "abc", -1, kHexInvalidValue});
  EXPECT_EQ(p.verbose, 0);

  run({"min_size", "0.1r", 0, 0});
  EXPECT_DOUBLE_EQ(p.min_size, 0.1);
  EXPECT_EQ(p.min_size_relative, 1);
  run({"min_size", "0.2", 0, 0});
  EXPECT_DOUBLE_EQ(p.min_size, 0.2);
  EXPECT_EQ(p.min_size_relative, 1);  // no later value clears it
  for (const char *bad : {"nan", "1e999", "-1", "inf", "", "0.3R"}) {
    run({"min_size", bad, -1, kHexInvalidValue});
    EXPECT_DOUBLE_EQ(p.min_size, 0.2) << bad;
  }
  run({"max_size", "-2", -1, kHexInvalidValue});
  run({"max_memory", "-1", -1, kHexInvalidValue});
  run({"max_memory", "99999999999", -1, kHexInvalidValue});
  EXPECT_EQ(p.max_memory, 0);
  run({"min_level", "3000000000", -1, kHexInvalidValue});
  EXPECT_EQ(p.min_level, 6);
  run({"ridge_angle", "nan", -1, kHexInvalidValue});
  EXPECT_DOUBLE_EQ(p.ridge_angle, 60.0);

  run({"ridge_angle", "45", 0, 0});
  run({"compute_ridges", "no", 0, 0});
  EXPECT_EQ(p.compute_ridges, 0);
  EXPECT_DOUBLE_EQ(p.ridge_angle, 180.0);
  run({"ridge_angle", "45", 0, 0});
  run({"compute_ridges", "perhaps", -1, kHexInvalidValue});
  EXPECT_DOUBLE_EQ(p.ridge_angle, 180.0);  // already off
  run({"compute_ridges", "yes", 0, 0});
  EXPECT_EQ(p.compute_ridges, 1);

  run({"tags", "clear", 0, 0});
  EXPECT_EQ(p.tags, 0);
  run({"tags", "ignore", -1, kHexInvalidValue});
  EXPECT_EQ(p.tags, 0);
  EXPECT_EQ(f.recorder.messages.back().description,
            "Invalid value for \"tags\" parameter: valid values are \"clear\" or \"respect\"\n");

  run({"components", "all", 0, 0});
  EXPECT_EQ(p.subdomains_mode, 3);
  run({"components", "outside_skin_only", 0, 0});
  EXPECT_EQ(p.subdomains_mode, 1);
  run({"components", "some", -1, kHexInvalidValue});
  EXPECT_EQ(f.recorder.messages.back().description,
            "Invalid value for \"components\" parameter: valid values are \"all\", \"outside_components\" or "
            "\"outside_skin_only\" \n");
  EXPECT_EQ(p.subdomains_mode, 1);

  run({"element_generation", "cartesian", 0, 0});
  EXPECT_EQ(p.element_generation, 0);
  run({"element_generation", "hexa", -1, kHexInvalidValue});
  EXPECT_EQ(p.element_generation, 0);
  EXPECT_NE(f.recorder.messages.back().description.find("\"element_generation\""), std::string::npos);

  run({"geometric_approximation_angle", "x", -1, kHexInvalidValue});
  EXPECT_EQ(p.geometric_size_mode, 1);
  run({"geometric_size_mode", "none", 0, 0});
  EXPECT_EQ(p.geometric_size_mode, 0);
  // A word out of the list is refused with the list, the setting kept.
  for (const char *name : {"geometric_size_mode", "physical_size_mode", "boundary_layer_size_mode"}) {
    run({name, "loose", -1, kHexInvalidValue});
    const std::string &said = f.recorder.messages.back().description;
    EXPECT_NE(said.find(std::string(name) + ": valid values are \""), std::string::npos) << said;
    EXPECT_NE(said.find("\"loose\""), std::string::npos) << said;
  }
  EXPECT_EQ(p.geometric_size_mode, 0);
  run({"physical_size_mode", "none", 0, 0});
  EXPECT_EQ(p.physical_size_mode, 0);
  run({"boundary_layer_size_mode", "local", 0, 0});
  EXPECT_EQ(p.boundary_layer_size_mode, 2);

  run({"manifold_geometry", "false", 0, 0});
  EXPECT_EQ(p.manifold_geometry, 0);
  run({"manifold_geometry", "YES", -1, kHexInvalidValue});
  EXPECT_EQ(p.manifold_geometry, 0);
  run({"scale_factor", "2.5", 0, 0});
  EXPECT_DOUBLE_EQ(p.scale_factor, 2.5);
  EXPECT_DOUBLE_EQ(p.cells_across_thickness, 3);
  run({"cells_across_thickness", "0", 0, 0});
  EXPECT_DOUBLE_EQ(p.cells_across_thickness, 0);
  run({"cells_across_thickness", "4.5", 0, 0});
  EXPECT_DOUBLE_EQ(p.cells_across_thickness, 4.5);

  // Ranges: the refusal names the parameter, the value and what is valid.
  const ParamCase ranges[] = {
      {"min_level", "-3", -1, kHexInvalidValue},           {"max_level", "-1", -1, kHexInvalidValue},
      {"sharp_level", "-2", -1, kHexInvalidValue},         {"sizemap_level", "-1", -1, kHexInvalidValue},
      {"max_number_of_threads", "-1", -1, kHexInvalidValue},
      {"max_number_of_threads", "100000", -1, kHexInvalidValue},
      {"scale_factor", "0", -1, kHexInvalidValue},         {"blending_growth_rate", "-2", -1, kHexInvalidValue},
      {"number_of_boundary_layers", "-3", -1, kHexInvalidValue},
      {"height_of_the_first_layer", "-0.1", -1, kHexInvalidValue},
      {"cells_across_thickness", "-1", -1, kHexInvalidValue},
      {"cells_across_thickness", "65", -1, kHexInvalidValue},
  };
  for (const ParamCase &c : ranges) {
    run(c);
    const std::string &said = f.recorder.messages.back().description;
    EXPECT_NE(said.find(c.name), std::string::npos) << said;
    EXPECT_NE(said.find(c.value), std::string::npos) << said;
    EXPECT_NE(said.find("valid values are"), std::string::npos) << said;
  }
  // An integer taking any int: the refusal gives both ends.
  run({"debug", "99999999999", -1, kHexInvalidValue});
  EXPECT_EQ(f.recorder.messages.back().description,
            "Invalid value \"99999999999\" for parameter debug: valid values are -2147483648 to 2147483647\n");
  EXPECT_EQ(p.min_level, 6);
  EXPECT_EQ(p.max_number_of_threads, 4);
  EXPECT_DOUBLE_EQ(p.scale_factor, 2.5);
  EXPECT_DOUBLE_EQ(p.cells_across_thickness, 4.5);
  // A parameter no stage reads is kept, with a warning that says so.
  run({"number_of_boundary_layers", "3", 0, kHexParameterWarning});
  EXPECT_NE(f.recorder.messages.back().description.find("number_of_boundary_layers is stored only"),
            std::string::npos);
  EXPECT_EQ(p.number_of_boundary_layers, 3);

  run({"h", "anything", 0, 0});
  run({"hx", "1", -1, kHexUnknownParameter});
  run({"Verbose", "1", -1, kHexUnknownParameter});
  EXPECT_EQ(f.recorder.messages.back().description, "Unknown parameter: \"Verbose\" does not exist\n");
  const std::string long_name(600, 'n');
  run({long_name.c_str(), "1", -1, kHexUnknownParameter});
  EXPECT_EQ(f.recorder.messages.back().description.size(), 511u);
}

TEST(HexaParams, AtMostOneHundredLayerSurfaceIds) {
  Fixture f;
  for (int i = 1; i <= 100; ++i)
    ASSERT_EQ(quorvane_hexa_set_param(f.session, "boundary_layers_surfaces_id", std::to_string(i).c_str()), 0);
  EXPECT_EQ(quorvane_hexa_set_param(f.session, "boundary_layers_surfaces_id", "101"), -1);
  EXPECT_EQ(f.session->params.boundary_layers_surfaces_id_count, 100);
  EXPECT_EQ(f.session->params.boundary_layers_surfaces_id[99], 100);
}

// ---- Layer inputs ----

TEST(HexaLayers, GroupsAndSurfaceEntries) {
  Fixture f;
  const int first[] = {1, 2, 3}, second[] = {7, 8};
  EXPECT_EQ(quorvane_hexa_set_boundary_layers_parameters(f.session, first, 3, 0, 4, 0.01, 1.2), 0);
  EXPECT_EQ(quorvane_hexa_set_boundary_layers_parameters(f.session, second, 2, 0, 2, 0.02, 1.1), 0);
  hex_kernel *k = f.kernel();
  ASSERT_EQ(k->layer_group_count, 2);
  ASSERT_EQ(k->boundary_layer_surface_count, 5);
  EXPECT_EQ(k->boundary_layer_surfaces[3].id, 7);
  EXPECT_EQ(k->boundary_layer_surfaces[3].group, &k->layer_groups[1]);
  EXPECT_EQ(k->boundary_layer_surfaces[4].group, &k->layer_groups[1]);
  EXPECT_EQ(k->boundary_layer_surfaces[4].in_use, 1);
  const hex_layer_group &g = k->layer_groups[1];
  EXPECT_EQ(g.physical_count, 2);
  EXPECT_DOUBLE_EQ(g.last_height, 0.02);
  EXPECT_DOUBLE_EQ(g.min_boundary_size, 1.7976931348623157e308);

  // The one-tag form needs the local size mode.
  EXPECT_EQ(quorvane_hexa_set_boundary_layer_parameters_on_tag(f.session, 9, 0, 1, 0.1, 1.0), -1);
  EXPECT_EQ(k->layer_group_count, 2);
  quorvane_hexa_set_param(f.session, "boundary_layer_size_mode", "local");
  EXPECT_EQ(quorvane_hexa_set_boundary_layer_parameters_on_tag(f.session, 9, 0, 1, 0.1, 1.0), 0);
  EXPECT_EQ(k->boundary_layer_surfaces[5].id, 9);

  const size_t sent = f.recorder.messages.size();
  EXPECT_EQ(quorvane_hexa_set_boundary_layers_parameters(f.session, first, 0, 0, 1, 0.1, 1.0), -1);
  ASSERT_EQ(f.recorder.messages.size(), sent + 1);
  EXPECT_EQ(f.recorder.messages.back().code, kHexMissingLayerRefs);
  EXPECT_EQ(f.recorder.messages.back().description, "Missing boundary layers surface references \n");
  EXPECT_EQ(k->layer_group_count, 3);
}

// A group no plan could build is refused whole and named: no group taken.
TEST(HexaLayers, GroupsOutOfRangeAreRefusedAndNamed) {
  Fixture f;
  struct Group {
    int count;
    double height, progression;
    const char *said;
  };
  const Group refused[] = {
      {1000, 0.002, 1.2, "Invalid value 1000 for the number of boundary layers: valid values are 0 to 100"},
      {-1, 0.002, 1.2, "Invalid value -1 for the number of boundary layers"},
      {3, 0, 1.2, "Invalid value 0 for the height of the first boundary layer"},
      {3, -0.1, 1.2, "Invalid value -0.1 for the height of the first boundary layer"},
      {3, std::nan(""), 1.2, "for the height of the first boundary layer"},
      {3, 0.002, 0, "Invalid value 0 for the boundary layers geometric progression"},
      {3, 0.002, -1.5, "Invalid value -1.5 for the boundary layers geometric progression"},
      {3, 0.002, 50, "Invalid value 50 for the boundary layers geometric progression"},
  };
  const int ids[] = {1};
  for (const Group &g : refused) {
    const size_t sent = f.recorder.messages.size();
    EXPECT_EQ(quorvane_hexa_set_boundary_layers_parameters(f.session, ids, 1, 0, g.count, g.height, g.progression),
              -1)
        << g.said;
    ASSERT_EQ(f.recorder.messages.size(), sent + 1) << g.said;
    EXPECT_EQ(f.recorder.messages.back().code, kHexInvalidValue);
    EXPECT_NE(f.recorder.messages.back().description.find(g.said), std::string::npos)
        << f.recorder.messages.back().description;
  }
  EXPECT_EQ(f.kernel()->layer_group_count, 0);
  EXPECT_EQ(f.kernel()->boundary_layer_surface_count, 0);
  EXPECT_EQ(quorvane_hexa_set_boundary_layers_parameters(f.session, ids, 1, 0, 100, 0.002, 10), 0);
  EXPECT_EQ(f.kernel()->layer_group_count, 1);
}

TEST(HexaLayers, TablesFillUpWithoutOverflow) {
  Fixture f;
  hex_kernel *k = f.kernel();
  std::vector<int> ids(1000);
  for (int i = 0; i < 1000; ++i) ids[i] = i + 1;
  EXPECT_EQ(quorvane_hexa_set_boundary_layers_parameters(f.session, ids.data(), 1000, 0, 1, 0.1, 1.0), 0);
  EXPECT_EQ(quorvane_hexa_set_boundary_layers_parameters(f.session, ids.data(), 5, 0, 1, 0.1, 1.0), 0);
  EXPECT_EQ(k->layer_group_count, 2);
  EXPECT_EQ(k->boundary_layer_surface_count, 1000);  // the second group got no entry
  for (int g = 2; g < 100; ++g)
    ASSERT_EQ(quorvane_hexa_set_boundary_layers_parameters(f.session, ids.data(), 1, 0, 1, 0.1, 1.0), 0);
  EXPECT_EQ(quorvane_hexa_set_boundary_layers_parameters(f.session, ids.data(), 1, 0, 1, 0.1, 1.0), -1);
  EXPECT_EQ(k->layer_group_count, 100);

  EXPECT_EQ(quorvane_hexa_set_imprinted_surface_ids(f.session, ids.data(), 0), 0);
  EXPECT_EQ(k->imprinted_surface_count, 0);
  EXPECT_EQ(quorvane_hexa_set_imprinted_surface_ids(f.session, ids.data(), 1000), 0);
  EXPECT_EQ(quorvane_hexa_set_imprinted_surface_ids(f.session, ids.data(), 3), 0);
  EXPECT_EQ(k->imprinted_surface_count, 1000);
}

TEST(HexaLayers, CutLayersAndSeeds) {
  Fixture f;
  hex_kernel *k = f.kernel();
  EXPECT_EQ(quorvane_hexa_set_anisotropic_layer_sizes_alongY(f.session, -1, 2, 0.5, 0.1), 0);
  EXPECT_EQ(k->anisotropic_factor[0], 0.0);
  EXPECT_EQ(k->anisotropic_factor[1], 1.0);
  EXPECT_EQ(k->anisotropic_factor[2], 0.0);
  EXPECT_EQ(k->anisotropic_cuts[1][3], 0.1);
  EXPECT_EQ(k->anisotropic_cuts[0][0], 0.0);

  EXPECT_EQ(quorvane_hexa_set_subdomain_from_triangle_seed(f.session, 1, 5, 1, 2), -1);  // before a count
  EXPECT_EQ(quorvane_hexa_set_subdomain_from_triangle_count(f.session, -1), -1);
  EXPECT_EQ(quorvane_hexa_set_subdomain_from_triangle_count(f.session, 2), 0);
  EXPECT_EQ(quorvane_hexa_set_subdomain_from_triangle_seed(f.session, 2, 5, 1, 7), 0);
  EXPECT_EQ(f.session->subdomain_seeds[3], 5);
  EXPECT_EQ(f.session->subdomain_seeds[5], 7);
  for (int bad : {0, 3, -1})
    EXPECT_EQ(quorvane_hexa_set_subdomain_from_triangle_seed(f.session, bad, 1, 1, 1), -1) << bad;
  EXPECT_EQ(quorvane_hexa_set_subdomain_from_triangle_count(f.session, 1), 0);  // replaces the table
  EXPECT_EQ(f.session->subdomain_seeds[0], 0);
  EXPECT_EQ(quorvane_hexa_set_subdomain_from_triangle_seed(f.session, 2, 1, 1, 1), -1);
}

}  // namespace
