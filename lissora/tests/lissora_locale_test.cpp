// The optimiser hands its sizes to the surface mesher as text and writes
// numbers into its messages: a host program's decimal-comma locale changes
// neither the run nor what it says.

#include <gtest/gtest.h>

#include <string>

#include "lissora/tests/lissora_checks.h"
#include "quorvane/lissora.h"
#include "testing/decimal_comma.h"
#include "testing/message_recorder.h"
#include "testing/surface_io.h"

namespace {

// Runs the same remesh of a sphere before and after the process switches to a decimal-comma locale
// and compares the two outcomes. Each run builds its own context, surface, size map and session,
// and brings back the compute status, the vertex count and the recorded messages. A pair of sizes
// in the wrong order provokes a message with numbers in it, so their printed form is compared too.
struct Outcome {
  int status = -1, vertices = -1;
  std::string said;
};

Outcome remesh(const char *min_size, const char *max_size) {
  Outcome run;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, qv_surfaces::icosphere(3));
  quorvane_sizemap_t *map = lsr_test::test_map(mesh, false);
  quorvane_lissora_session_t *s = quorvane_lissora_session_new(context);
  quorvane_lissora_set_param(s, "verbose", "0");
  quorvane_lissora_set_param(s, "size_wo_geom", "yes");
  quorvane_lissora_set_param(s, "min_size", min_size);
  quorvane_lissora_set_param(s, "max_size", max_size);
  quorvane_lissora_set_surface_mesh(s, mesh);
  quorvane_lissora_set_sizemap(s, map);
  run.status = quorvane_lissora_compute(s);
  quorvane_mesh_t *out = nullptr;
  // On a refused or failed run the count keeps its initial -1, so it cannot pass for a mesh.
  if (run.status == 0 && quorvane_lissora_get_mesh(s, &out) == 0) quorvane_mesh_get_vertex_count(out, &run.vertices);
  run.said = recorder.text();
  quorvane_lissora_session_delete(s);
  quorvane_context_delete(context);  // with the surface and the map
  return run;
}

TEST(LissoraLocale, ADecimalCommaLocaleLeavesTheRunAndItsMessagesAsInC) {
  // Both baselines must run before the locale is switched below.
  const Outcome in_c = remesh("0.0625", "0.375"), refused_in_c = remesh("0.5", "0.25");
  ASSERT_EQ(in_c.status, 0) << in_c.said;
  ASSERT_GT(in_c.vertices, 100);
  ASSERT_NE(refused_in_c.said.find("min_size 0.5 above max_size 0.25"), std::string::npos) << refused_in_c.said;
  if (!use_decimal_comma_locale()) GTEST_SKIP() << "no decimal-comma locale";
  const Outcome comma = remesh("0.0625", "0.375"), refused = remesh("0.5", "0.25");
  EXPECT_EQ(comma.status, 0) << comma.said;
  // In such a locale the C library reads "0.375" only up to the point, as 0, which would change
  // the sizes and with them this count.
  EXPECT_EQ(comma.vertices, in_c.vertices);
  EXPECT_NE(refused.said.find("min_size 0.5 above max_size 0.25"), std::string::npos) << refused.said;
}

}  // namespace
