// The conversion bodies, the stopwatch and the former command line on a
// session's kernel record.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hexa/kernel/pipeline/hex_cli.h"
#include "hexa/kernel/pipeline/hex_conversion.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/pipeline/hex_timer.h"
#include "hexa/tests/hexa_test_support.h"
#include "common/plp/plp.h"

using hexa_test::Fixture;

namespace {

// ---- Conversion bodies ----

TEST(HexaConversion, RoundTripAndAStopOnAWorker) {
  Fixture f;
  hex_kernel *k = f.kernel();
  const int nt = 2000;
  hex_mesh *mesh = nullptr;
  // Positions count from 1 in this mesh: vertices 1 to 50 and triangles 1 to nt are the ones used.
  hex_guard_run(k, [&] { mesh = hex_mesh_alloc(k, 50, 0, nt, 0, 0, 0); });
  for (int i = 1; i <= nt; ++i) {
    // The offsets 0, 7 and 14 give three different corners per triangle; triangle 5 gets vertices
    // 6, 13 and 20.
    for (int j = 0; j < 3; ++j) mesh->triangles[i].v[j] = &mesh->vertices[1 + (i + 7 * j) % 50];
    mesh->triangles[i].ref = i;
  }
  hex_conversion_job job{k, mesh};
  plp_context *pool = plp_init(4);
  ASSERT_NE(pool, nullptr);
  // One parallel type per array, sized to its item count, so that a launch covers the 2000
  // triangles or the 50 vertices.
  const int type = plp_new_type(pool, nt);
  const int vertex_type = plp_new_type(pool, 50);
  EXPECT_EQ(hex_guard_run(k, [&] {
              // The vertices go first, so that each index equals its vertex's position by the time
              // the triangles are turned into positions.
              plp_launch(pool, vertex_type, 0, hex_vertex_renumber_body, &job);
              plp_launch(pool, type, 0, hex_triangle_refs_to_indices_body, &job);
            }),
            0);
  EXPECT_EQ(mesh->vertices[17].index, 17);
  // The converted triangle holds 32-bit positions at the start of its own storage, where the
  // pointers were. Copying the bytes reads them without going through the pointer type; triangle 5
  // must give 6 and 20 at the ends.
  std::int32_t first[3];
  std::memcpy(first, &mesh->triangles[5], sizeof first);
  EXPECT_EQ(first[0], 1 + (5 % 50));
  EXPECT_EQ(first[2], 1 + (5 + 14) % 50);
  k->tags = 0;
  EXPECT_EQ(hex_guard_run(k, [&] { plp_launch(pool, type, 0, hex_triangle_indices_to_refs_body, &job); }), 0);
  EXPECT_EQ(mesh->triangles[5].v[1], &mesh->vertices[1 + (5 + 7) % 50]);
  // Triangle 5 was built with ref 5; after the way back with tags at 0 it holds 0.
  EXPECT_EQ(mesh->triangles[5].ref, 0);

  // A position out of range found by a worker ends the run on this thread.
  plp_launch(pool, type, 0, hex_triangle_refs_to_indices_body, &job);
  const std::int32_t bad = 51;
  // Byte 4 is the second position of the triangle, and 51 is the first value past the 50 vertices.
  // The triangles must be in position form here, hence the launch just before.
  std::memcpy(reinterpret_cast<char *>(&mesh->triangles[1500]) + 4, &bad, sizeof bad);
  EXPECT_EQ(hex_guard_run(k, [&] { plp_launch(pool, type, 0, hex_triangle_indices_to_refs_body, &job); }),
            -4002212);
  EXPECT_NE(f.with_code(-4002212).at(0).description.find("Triangle number 1500 points to vertex 51"),
            std::string::npos);
  plp_stop(pool);
}

// ---- Stopwatch ----

TEST(HexaTimer, TogglesAccumulate) {
  double slot = 0;
  hex_timer_toggle(&slot);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  hex_timer_toggle(&slot);
  // The first toggle starts a measure, the second adds the elapsed seconds to the slot.
  EXPECT_NEAR(slot, 0.2, 0.05);
  hex_timer_toggle(&slot);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  hex_timer_toggle(&slot);
  // The second pair adds to the first: 0.2 + 0.3. The margin is wider because both sleeps can
  // overrun.
  EXPECT_NEAR(slot, 0.5, 0.08);
}

// ---- Former command line ----

int parse(hex_kernel *k, std::vector<const char *> args, int &status) {
  // The parser expects a program name ahead of the options. The vector is a copy, so the caller's
  // list stays as it was.
  args.insert(args.begin(), "oxtalin");
  return hex_guard_run(k, [&] { status = hex_cli_parse(k, static_cast<int>(args.size()), args.data()); });
}

TEST(HexaCommandLine, OptionsDefaultsAndNames) {
  struct Case {
    std::vector<const char *> args;
    // 0 where the case gives no -nproc: the count is then not compared.
    int threads;
    double variation;
    const char *input, *output;
  } cases[] = {
      {{"-in", "part", "-nproc", "0", "-variation", "50"}, 1, 10, "part.meshb", "part_hex.meshb"},
      {{"-in", "part", "-nproc", "500", "-variation", "0"}, 128, 0.1, "part.meshb", "part_hex.meshb"},
      {{"-in", "part.mesh", "-tri"}, 0, 1, "part.mesh", "part_clean.meshb"},
      {{"-in", "part", "-out", "vol"}, 0, 1, "part.meshb", "vol.meshb"},
  };
  for (const Case &c : cases) {
    Fixture f;
    hex_kernel *k = f.kernel();
    k->thread_count = 0;
    // Neither 0 nor -1, so a 0 afterwards shows that the parser's result was stored.
    int status = -9;
    EXPECT_EQ(parse(k, c.args, status), 0);
    EXPECT_EQ(status, 0);
    if (c.threads) {
      EXPECT_EQ(k->thread_count, c.threads);
    }
    EXPECT_DOUBLE_EQ(k->size_variation, c.variation);
    EXPECT_STREQ(k->names[kHexInputName], c.input);
    EXPECT_STREQ(k->names[kHexOutputName], c.output);
    EXPECT_STREQ(k->error_file, c.input);
    EXPECT_EQ(k->min_level, 4);
    EXPECT_DOUBLE_EQ(k->ridge_angle, 60.0);
  }
}

TEST(HexaCommandLine, ValuesAndRefusals) {
  Fixture f;
  hex_kernel *k = f.kernel();
  int status = 0;
  EXPECT_EQ(parse(k, {"-in", "a", "-nr", "-m", "3", "-sd", "4", "-curve", "200", "-xcut", "0", "1", "0.5", "0.1",
                      "-layers", "3,i4", "out", "2", "0.01", "1.2", "-refl", "5,6", "8", "-e"},
                  status),
            0);
  EXPECT_EQ(k->compute_ridges, 0);
  EXPECT_DOUBLE_EQ(k->ridge_angle, 120.0);  // 180 clamped
  // The 3 given to -m is scaled by 2^20, to 3145728.
  EXPECT_EQ(k->max_memory, 3u << 20);
  EXPECT_EQ(k->recover_sharp_angles, 0);  // mode 4
  EXPECT_DOUBLE_EQ(k->geometric_approximation_angle, 120.0);
  EXPECT_EQ(k->anisotropic_factor[0], 1.0);
  EXPECT_EQ(k->layer_group_count, 1);
  EXPECT_EQ(k->layer_groups[0].direction, 1);
  // The list 3,i4 counts both surfaces; the i prefix also puts 4 among the imprinted ones.
  EXPECT_EQ(k->boundary_layer_surface_count, 2);
  EXPECT_EQ(k->imprinted_surface_count, 1);
  EXPECT_EQ(k->imprinted_surfaces[0], 4);
  EXPECT_EQ(k->local_refinement_count, 2);
  EXPECT_EQ(k->local_refinement_max_level, 8);
  EXPECT_EQ(k->error_mode, 2);

  // An option without its value, or a value that does not read: nothing changes.
  for (std::vector<const char *> args : {std::vector<const char *>{"-in", "b", "-maxl"},
                                         std::vector<const char *>{"-in", "b", "-xcut", "0", "1"},
                                         std::vector<const char *>{"-in", "b", "-v", "two"}}) {
    Fixture g;
    hex_kernel *kg = g.kernel();
    kg->max_level = 77;
    EXPECT_EQ(parse(kg, args, status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(kg->max_level, 77);
    // The -in before the faulty option was readable, yet its name is not kept: a refused line is
    // dropped as a whole.
    EXPECT_STREQ(kg->names[kHexInputName], "");
  }
  Fixture g;
  // These options read well but name no input, which stops the run with a code instead of giving
  // status -1.
  EXPECT_EQ(parse(g.kernel(), {"-v", "2"}, status), -4000600);
  EXPECT_EQ(g.count(-4000600), 1);
}

TEST(HexaCommandLine, NoArgumentSendsTheHelp) {
  Fixture f;
  // Messages recorded before the call are skipped by counting from here.
  const size_t before = f.recorder.messages.size();
  const char *name = "oxtalin";
  EXPECT_EQ(hex_cli_parse(f.kernel(), 1, &name), kHexCliHelpShown);
  ASSERT_GT(f.recorder.messages.size(), before + 10);
  EXPECT_EQ(f.recorder.messages[before].description, " Usage       : oxtalin -in surfname\n");
  std::string all;
  for (size_t i = before; i < f.recorder.messages.size(); ++i) all += f.recorder.messages[i].description;
  for (const char *group : {" I/O options :", " Elements sizes options :", " Surface remeshing options :",
                            " Miscellaneous options :"})
    EXPECT_NE(all.find(group), std::string::npos) << group;
  // The parser accepts -variation, as the cases above show, but the help does not list it.
  EXPECT_EQ(all.find("-variation"), std::string::npos);
}

}  // namespace
