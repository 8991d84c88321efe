#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "quorvane/lissora.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"
#include "testing/message_recorder.h"
#include "testing/surface_io.h"

namespace {

struct LissoraStandin : ::testing::Test {
  void SetUp() override {
    context = quorvane_context_new();
    recorder.install(context);
    surface = qv_surfaces::surface_in_memory(context, qv_surfaces::icosphere(1));
    ASSERT_NE(surface, nullptr);
    quorvane_mesh_get_vertex_count(surface, &nv);
    session = quorvane_lissora_session_new(context);
    ASSERT_NE(session, nullptr);
  }
  void TearDown() override {
    quorvane_lissora_session_delete(session);
    quorvane_context_delete(context);
  }
  quorvane_context_t *context = nullptr;
  qv_test::MessageRecorder recorder;
  quorvane_mesh_t *surface = nullptr;
  quorvane_lissora_session_t *session = nullptr;
  int nv = 0;
};

TEST_F(LissoraStandin, ComputeHandsBackTheInputSurfaceAndItsMeanEdgeLengths) {
  const int tag = 7, required = 1;
  ASSERT_EQ(quorvane_mesh_set_vertex_tag(surface, 3, &tag), 0);
  ASSERT_EQ(quorvane_mesh_set_vertex_required_property(surface, 3, &required), 0);
  ASSERT_EQ(quorvane_lissora_set_surface_mesh(session, surface), 0);
  ASSERT_EQ(quorvane_lissora_compute(session), 0);
  EXPECT_EQ(quorvane_lissora_get_EXE_status(), 0);
  quorvane_mesh_t *out = nullptr;
  quorvane_sizemap_t *map = nullptr;
  ASSERT_EQ(quorvane_lissora_get_mesh(session, &out), 0);
  ASSERT_EQ(quorvane_lissora_get_sizemap(session, &map), 0);
  int n = 0, nt_in = 0, nt_out = 0, t = 0, r = 0, type = 0;
  quorvane_mesh_get_vertex_count(out, &n);
  quorvane_mesh_get_triangle_count(surface, &nt_in);
  quorvane_mesh_get_triangle_count(out, &nt_out);
  EXPECT_EQ(n, nv);
  EXPECT_EQ(nt_out, nt_in);
  quorvane_mesh_get_vertex_tag(out, 3, &t);
  quorvane_mesh_get_vertex_required_property(out, 3, &r);
  EXPECT_EQ(t, 7);
  EXPECT_EQ(r, 1);
  for (int i = 1; i <= nv; ++i) {
    double a[3], b[3], h = 0;
    quorvane_mesh_get_vertex_coordinates(surface, i, a);
    quorvane_mesh_get_vertex_coordinates(out, i, b);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[2], b[2]);
    quorvane_sizemap_iso_mesh_vertex_get_size(map, i, &h);
    EXPECT_GT(h, 0.4);  // one refinement of the unit icosahedron: edges near 0.55-0.62
    EXPECT_LT(h, 0.7);
  }
  quorvane_sizemap_get_type(map, &type);
  EXPECT_EQ(type, 4);
  // Measurements are written; anything else says this build does not compute it.
  for (const char *kind : {"quality", "vertex_degree", "average_edge_length", "eigen_metric"}) {
    const std::string file = std::string(kind) + ".bb";
    EXPECT_EQ(quorvane_lissora_write_extra_data(session, kind, file.c_str()), 0) << kind;
    std::FILE *f = std::fopen(file.c_str(), "r");
    EXPECT_NE(f, nullptr) << kind;
    if (f) std::fclose(f);
  }
  EXPECT_NE(quorvane_lissora_write_extra_data(session, "proximity", "p.bb"), 0);
  EXPECT_NE(recorder.text().find("proximity is not computed by this stand-in"), std::string::npos);
  EXPECT_NE(quorvane_lissora_write_extra_data(session, "nonsense", "n.bb"), 0);
  // The caller deletes the results before the session: both must be safe.
  quorvane_sizemap_delete(map);
  quorvane_mesh_delete(out);
}

TEST_F(LissoraStandin, ParametersAreValidatedByForm) {
  struct Case {
    const char *name, *value;
    bool ok;
  } cases[] = {
      {"verbose", "3", true},          {"verbose", "3x", false},         {"size_wo_geom", "yes", true},
      {"size_wo_geom", "maybe", false}, {"min_size", "0.01r", true},     {"min_size", "0.01R", false},
      {"gradation", "1.3", true},      {"metric", "anisotropic", true},  {"metric", "Iso", false},
      {"optimisation", "check_only", true}, {"tags", "clear", true},     {"nonsense", "1", false},
      {"data_parameters", "exe=4012;delay=0", true}, {"data_parameters", "exe=x", false},
      {"data_parameters", "what=1", false}, {"file_io_time", "0.25", true}, {"max_memory", "800", true},
  };
  for (const Case &c : cases) EXPECT_EQ(quorvane_lissora_set_param(session, c.name, c.value) == 0, c.ok) << c.name << "=" << c.value;
}

// Values of the right form that no run can use: refused with the
// parameter, the value and what is valid.
TEST_F(LissoraStandin, ValuesOutOfRangeAreRefused) {
  struct Case {
    const char *name, *value, *valid;
  } cases[] = {
      {"gradation", "-1", "valid values are from 1"},
      {"gradation", "0.5", "valid values are from 1"},
      {"surface_proximity_gradation", "0.9", "valid values are from 1"},
      {"max_memory", "-3", "valid values are from 0"},
      {"geometric_approximation_angle", "200", "valid values are 0 (excluded) to 180 (excluded)"},
      {"geometric_approximation_angle", "0", "valid values are 0 (excluded) to 180 (excluded)"},
      {"ridge_angle", "-5", "valid values are 0 to 180"},
      {"uniform_subdivide_level", "-2", "valid values are from 0"},
      {"volume_proximity_layers", "-1", "valid values are from 0"},
      {"bad_input_surface_element_aspect_ratio", "0.5", "valid values are from 1"},
  };
  for (const Case &c : cases) {
    recorder.messages.clear();
    EXPECT_NE(quorvane_lissora_set_param(session, c.name, c.value), 0) << c.name << "=" << c.value;
    const std::string said = recorder.text();
    EXPECT_NE(said.find(std::string("parameter '") + c.name + "': bad value '" + c.value + "'"), std::string::npos)
        << said;
    EXPECT_NE(said.find(c.valid), std::string::npos) << said;
  }
  for (const char *ok : {"1", "1.3"}) EXPECT_EQ(quorvane_lissora_set_param(session, "gradation", ok), 0) << ok;
  EXPECT_EQ(quorvane_lissora_set_param(session, "geometric_approximation_angle", "15"), 0);
}

TEST_F(LissoraStandin, FailuresNeverLeaveStatusZero) {
  EXPECT_NE(quorvane_lissora_compute(session), 0);  // no surface
  EXPECT_EQ(quorvane_lissora_get_EXE_status(), 1000);
  ASSERT_EQ(quorvane_lissora_set_surface_mesh(session, surface), 0);
  ASSERT_EQ(quorvane_lissora_set_param(session, "data_parameters", "exe=4012"), 0);
  EXPECT_NE(quorvane_lissora_compute(session), 0);
  EXPECT_EQ(quorvane_lissora_get_EXE_status(), 4012);
  quorvane_mesh_t *out = nullptr;
  EXPECT_NE(quorvane_lissora_get_mesh(session, &out), 0);
  // An interrupt during the knob's delay ends the run as interrupted.
  ASSERT_EQ(quorvane_lissora_set_param(session, "data_parameters", "delay=5"), 0);
  auto stop = [](int *status, void *) -> quorvane_status_t {
    *status = 1;
    return 0;
  };
  quorvane_lissora_set_interrupt_callback(session, stop, nullptr);
  EXPECT_NE(quorvane_lissora_compute(session), 0);
  EXPECT_EQ(quorvane_lissora_get_EXE_status(), 9000);
}

TEST_F(LissoraStandin, SizeMapsMustBeVertexMapsOnTheSurface) {
  ASSERT_EQ(quorvane_lissora_set_surface_mesh(session, surface), 0);
  EXPECT_EQ(quorvane_lissora_set_sizemap(session, nullptr), 0);
  quorvane_mesh_t *other = qv_surfaces::surface_in_memory(context, qv_surfaces::icosphere(0));
  quorvane_sizemap_t *wrong = quorvane_sizemap_new_in_memory(other, 4);
  EXPECT_NE(quorvane_lissora_set_sizemap(session, wrong), 0);
  // An anisotropic map on the surface passes its metrics through.
  quorvane_sizemap_t *metric = quorvane_sizemap_new_in_memory(surface, 8);
  const double m[6] = {4, 0, 4, 0, 0, 4};
  for (int i = 1; i <= nv; ++i) quorvane_sizemap_aniso_mesh_vertex_set_metric(metric, i, m);
  ASSERT_EQ(quorvane_lissora_set_sizemap(session, metric), 0);
  ASSERT_EQ(quorvane_lissora_compute(session), 0);
  quorvane_sizemap_t *map = nullptr;
  ASSERT_EQ(quorvane_lissora_get_sizemap(session, &map), 0);
  int type = 0;
  double got[6] = {};
  quorvane_sizemap_get_type(map, &type);
  quorvane_sizemap_aniso_mesh_vertex_get_metric(map, nv, got);
  EXPECT_EQ(type, 8);
  EXPECT_EQ(got[5], 4.0);
}

}  // namespace
