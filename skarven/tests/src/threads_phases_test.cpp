// A subdomain through its two phases with the region classes between
// them, the class merge over hand-made lists, and the global numbering
// over hand-made subdomains.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "common/numerics/vec.h"
#include "quorvane/alloc.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/src/skv_merge.h"
#include "skarven/src/skv_phases.h"
#include "skarven/src/skv_threads.h"
#include "testing/message_recorder.h"
#include "testing/surface_io.h"

namespace {

struct PhasesTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  skv_session *session = nullptr;
  quorvane_mesh_t *input = nullptr;
  qv_test::MessageRecorder recorder;

  void SetUp() override {
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    recorder.install(context);
    session = quorvane_skarven_session_new(context);
    ASSERT_NE(session, nullptr);
  }
  void TearDown() override {
    quorvane_skarven_session_delete(session);
    quorvane_context_delete(context);
  }
  void use(const qv_surfaces::Surface &surface) {
    input = qv_surfaces::surface_in_memory(context, surface);
    ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
    ASSERT_EQ(skv_normalise_parameters(session), 0);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto &m : recorder.messages) out.push_back(m.description);
    return out;
  }
  // Phase 1, the classes of this one subdomain, phase 2.
  int run_phases(skv_subdomain *record) {
    int status = skv_mesh_required_entities(record);
    if (status == 0) status = skv_threads_merge_interfaces(session, &record, 1);
    if (status == 0) status = skv_mesh_final(record);
    return status;
  }
};

qv::int_array *list_of(const std::vector<int> &values) {
  qv::int_array *list = qv::int_array_new(static_cast<int>(values.size()) + 1);
  for (int v : values) qv::int_array_push(list, v);
  return list;
}

int class_of(const qv::key_map<qv::int_key> *classes, int key) {
  const int *c = qv::key_map_find(classes, key);
  return c ? *c : -1;
}

TEST(SkarvenClasses, SharedOpenFacesJoinRegions) {
  // Keys of three subdomains; (1,2,3) shared by 5 and 10 (any order), (4,5,6)
  // by 6 and the outside of another subdomain, (7,8,9) listed three times.
  qv::int_array *keys = list_of({5, 6, 10, 11, 12});
  qv::int_array *faces = list_of({1, 2, 3, 5,   4, 5, 6, 6,   3, 1, 2, 10,  6, 5, 4, 0,
                                 7, 8, 9, 11,  9, 8, 7, 12,  8, 7, 9, 5});
  qv::key_map<qv::int_key> *classes = nullptr;
  ASSERT_EQ(skv_merge_region_classes(keys, faces, nullptr, nullptr, &classes), 0);
  EXPECT_EQ(class_of(classes, 0), 0);
  EXPECT_EQ(class_of(classes, 6), 0);  // met the outside
  EXPECT_EQ(class_of(classes, 5), 1);
  EXPECT_EQ(class_of(classes, 10), 1);
  EXPECT_EQ(class_of(classes, 11), 1);  // through the first listing of (7,8,9)
  EXPECT_EQ(class_of(classes, 12), 1);
  qv::key_map_free(classes);
  qv::int_array_free(keys);
  qv::int_array_free(faces);
}

TEST(SkarvenClasses, SidesOfEveryPieceDecideTheOutsideAndSeedsTheTags) {
  // Key 5 is a solid touching another (in front of their shared triangles,
  // behind its own), in two pieces 5 and 8 joined across a cut; key 6 a
  // hole (in front of every triangle it meets); key 7 lies behind the seed
  // triangle of the record tagged 4.
  qv::int_array *keys = list_of({5, 6, 7, 8});
  qv::int_array *faces = list_of({1, 2, 3, 5,   3, 2, 1, 8,
                                 0, 1, 0, 5,   0, 2, 2, 5,   0, 1, 7, 8,   0, 2, 0, 8,
                                 0, 1, 0, 6,   0, 2, 8, 6,
                                 0, 1, 3, 7,   0, 2, 0, 7,   0, 3, 4, 7});
  qv::key_map<qv::int_key> *classes = nullptr;
  ASSERT_EQ(skv_merge_region_classes(keys, faces, nullptr, nullptr, &classes), 0);
  EXPECT_EQ(class_of(classes, 5), 1);  // behind none of its piece's triangles, but of the other's
  EXPECT_EQ(class_of(classes, 8), 1);
  EXPECT_EQ(class_of(classes, 6), 0);
  EXPECT_EQ(class_of(classes, 7), 2);
  qv::key_map_free(classes);

  // With the records: the seeded class takes the tag, the other follows
  // the largest tag; a record no class takes fails the run.
  qv::int_array *seeds = list_of({40, -1, 4, 90, 1, 2});
  classes = nullptr;
  ASSERT_EQ(skv_merge_region_classes(keys, faces, seeds, nullptr, &classes), -1);
  EXPECT_EQ(classes, nullptr);
  seeds->count = 3;
  ASSERT_EQ(skv_merge_region_classes(keys, faces, seeds, nullptr, &classes), 0);
  EXPECT_EQ(class_of(classes, 7), 4);
  EXPECT_EQ(class_of(classes, 5), 5);
  EXPECT_EQ(class_of(classes, 6), 0);
  qv::key_map_free(classes);
  qv::int_array_free(seeds);
  qv::int_array_free(keys);
  qv::int_array_free(faces);
}

TEST_F(PhasesTest, CubeThroughBothPhases) {
  use(qv_surfaces::cube());
  ASSERT_EQ(quorvane_skarven_set_param(session, "verbose", "10"), 0);
  skv_subdomain *record = nullptr;
  ASSERT_EQ(skv_subdomain_from_input(session, &record), 0);
  recorder.messages.clear();
  ASSERT_EQ(skv_mesh_required_entities(record), 0);
  EXPECT_EQ(record->kernel->step, 5u);
  EXPECT_EQ(record->nv_in, 0);
  const auto said = lines();
  EXPECT_EQ(said.front(), "final mesh 1 : 8 0 12 \n");
  EXPECT_NE(std::find(said.begin(), said.end(), "finnalize 1 \n"), said.end());
  EXPECT_NE(std::find(said.begin(), said.end(), "mesh! 1 \n"), said.end());

  qv::int_array *keys = qv::int_array_new(11), *faces = qv::int_array_new(11);
  ASSERT_EQ(skv_collect_regions(record, nullptr, keys, faces), 0);
  EXPECT_EQ(keys->count, 1);     // the cube's inside
  // One subdomain: no open face, only the sides of the outside (key 0) and
  // of the inside, behind all 12 triangles.
  std::vector<int> rows(faces->items, faces->items + faces->count);
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 0, 0, 0, 2, 12, 0, 0, 1, 12, keys->items[0], 0, 2, 0, keys->items[0]}));
  qv::key_map<qv::int_key> *classes = nullptr;
  ASSERT_EQ(skv_merge_region_classes(keys, faces, nullptr, nullptr, &classes), 0);
  ASSERT_EQ(skv_apply_region_classes(record, classes), 0);
  ASSERT_EQ(record->interface_count, 1);
  EXPECT_EQ(record->interfaces[0].region_class, 1);
  EXPECT_GT(record->interfaces[0].triangle, 0);
  EXPECT_EQ(record->interfaces[0].orientation, -1);
  int outside = 0;
  for (int t = 1; t <= record->kernel->nt; ++t) outside += record->kernel->tetra_flags[t - 1] != 0;
  EXPECT_GT(outside, 0);
  qv::key_map_free(classes);
  qv::int_array_free(keys);
  qv::int_array_free(faces);

  ASSERT_EQ(skv_mesh_final(record), 0);
  const skv_kernel *k = record->kernel;
  // The box and the armour went with the outside: the input vertices come
  // first with their numbers, a vertex the recovery added has none yet.
  ASSERT_EQ(record->vertex_global.count, k->nv);
  ASSERT_GE(k->nv, 8);
  for (int v = 1; v <= k->nv; ++v) EXPECT_EQ(record->vertex_global.items[v - 1], v <= 8 ? v : 0);
  ASSERT_EQ(record->tetra_tags.count, k->nt);
  for (int t = 1; t <= k->nt; ++t) EXPECT_EQ(record->tetra_tags.items[t - 1], 1);
  skv_subdomain_delete(record);
}

TEST_F(PhasesTest, HollowBallTagsTheShellAndDropsTheHole) {
  qv_surfaces::Surface nested;
  ASSERT_TRUE(qv_surfaces::generate_surface("nested-1", nested));
  use(nested);
  skv_subdomain *record = nullptr;
  ASSERT_EQ(skv_subdomain_from_input(session, &record), 0);
  ASSERT_EQ(run_phases(record), 0);
  const skv_kernel *k = record->kernel;
  ASSERT_GT(k->nt, 0);
  const int tag = record->tetra_tags.items[0];
  EXPECT_GT(tag, 0);
  double volume = 0;
  for (int t = 1; t <= k->nt; ++t) {
    EXPECT_EQ(record->tetra_tags.items[t - 1], tag);
    const int *tv = skv_tetra_of(k, t);
    volume += skv_orientation(skv_coords_of(k, tv[0]), skv_coords_of(k, tv[1]), skv_coords_of(k, tv[2]),
                              skv_coords_of(k, tv[3])) / 6;
  }
  EXPECT_NEAR(volume, qv_surfaces::surface_topology(nested).volume, 1e-9);
  skv_subdomain_delete(record);
}

// A flat tetrahedron in a finished subdomain is refused where the pieces
// are made, under threads and message passing alike: no run hands it out.
// Flat means by the exact sign or within the rounding of its corners (four
// coplanar input vertices, whose frame's rounding leaves a positive hair);
// a thin one well above that is kept.
TEST_F(PhasesTest, AFlatTetrahedronIsRefusedWhenThePieceIsMade) {
  use(qv_surfaces::cube());
  skv_subdomain *record = nullptr;
  ASSERT_EQ(skv_subdomain_from_input(session, &record), 0);
  ASSERT_EQ(run_phases(record), 0);
  skv_kernel *k = record->kernel;
  ASSERT_GT(k->nt, 0);
  // Only the first tetrahedron is handed out: moving its corner may turn
  // the others over.
  record->tetra_global.items = static_cast<int *>(quorvane_calloc(k->nt, sizeof(int)));
  ASSERT_NE(record->tetra_global.items, nullptr);
  record->tetra_global.count = k->nt;
  record->tetra_global.items[0] = 1;
  const int *tv = skv_tetra_of(k, 1);
  double *d = skv_coords_of(k, skv_abs(tv[3]));
  const double kept[3] = {d[0], d[1], d[2]};
  const double *a = skv_coords_of(k, skv_abs(tv[0])), *b = skv_coords_of(k, skv_abs(tv[1])),
               *c = skv_coords_of(k, skv_abs(tv[2]));
  // The corner at a height of `share` longest edges over the plane of the
  // other three, on its own side.
  auto lift = [&](double share) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double side = (kept[0] - a[0]) * n[0] + (kept[1] - a[1]) * n[1] + (kept[2] - a[2]) * n[2] > 0 ? 1 : -1;
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double edge = std::max({qv::dist3(a, b), qv::dist3(b, c), qv::dist3(c, a)});
    for (int j = 0; j < 3; ++j) d[j] = (a[j] + b[j] + c[j]) / 3 + side * share * edge * n[j] / length;
  };
  struct Case {
    const char *what;
    double share;  // of the longest edge; negative: the corner onto the first
    int status;
  };
  for (const Case &row : {Case{"as meshed", 0, 0}, Case{"its last corner on its first", -1, -1},
                          Case{"a hair above the plane", 1e-13, -1}, Case{"thin", 1e-4, 0}}) {
    if (row.share > 0) lift(row.share);
    if (row.share < 0)
      for (int j = 0; j < 3; ++j) d[j] = a[j];
    recorder.messages.clear();
    skv_merge_piece piece{};
    EXPECT_EQ(skv_make_merge_piece(record, &piece), row.status) << row.what;
    EXPECT_EQ(piece.ints == nullptr, row.status != 0) << row.what;
    EXPECT_EQ(recorder.text().find("flat or inverted tetrahedron") != std::string::npos, row.status != 0)
        << row.what << recorder.text();
    skv_free_merge_piece(&piece);
    std::copy(kept, kept + 3, d);
  }
  skv_subdomain_delete(record);
}

TEST_F(PhasesTest, ReversedRepresentativeTagsNothingAndKeyRangeRunsOut) {
  use(qv_surfaces::cube());
  skv_subdomain *record = nullptr;
  ASSERT_EQ(skv_subdomain_from_input(session, &record), 0);
  ASSERT_EQ(run_phases(record), 0);
  ASSERT_EQ(record->interface_count, 1);
  std::swap(record->interfaces[0].b, record->interfaces[0].c);
  ASSERT_EQ(skv_build_neighbours(record->kernel), 0);
  ASSERT_EQ(skv_build_required_tables(record->kernel), 0);
  ASSERT_EQ(skv_assign_tetra_tags(record), 0);
  for (int t = 1; t <= record->kernel->nt; ++t) EXPECT_EQ(record->tetra_tags.items[t - 1], 0);
  skv_subdomain_delete(record);

  // A key range of one key holds no inside region.
  session->number_of_subdomains = INT_MAX - 1;
  ASSERT_EQ(skv_subdomain_from_input(session, &record), 0);
  ASSERT_EQ(skv_mesh_required_entities(record), 0);
  qv::int_array *keys = qv::int_array_new(11), *faces = qv::int_array_new(11);
  EXPECT_EQ(skv_collect_regions(record, nullptr, keys, faces), -1);
  qv::int_array_free(keys);
  qv::int_array_free(faces);
  skv_subdomain_delete(record);
}

TEST_F(PhasesTest, NumberingAcrossHandMadeSubdomains) {
  use(qv_surfaces::cube());
  // Ten input vertices; ids 11 and 12 are interface vertices.
  const std::vector<std::vector<int>> tables = {{1, 2, 11, 0}, {11, 3, 0}, {4, 11, 12, 0}};
  const int tetrahedra[3] = {2, 1, 3};
  skv_subdomain *list[3];
  for (int s = 0; s < 3; ++s) {
    list[s] = skv_subdomain_new(session);
    ASSERT_NE(list[s], nullptr);
    list[s]->nv_total = 10;
    list[s]->kernel->nv = static_cast<int>(tables[s].size());
    list[s]->kernel->nt = tetrahedra[s];
    list[s]->vertex_global.count = static_cast<int>(tables[s].size());
    list[s]->vertex_global.items = static_cast<int *>(quorvane_calloc(tables[s].size(), sizeof(int)));
    for (std::size_t i = 0; i < tables[s].size(); ++i) list[s]->vertex_global.items[i] = tables[s][i];
  }
  ASSERT_EQ(skv_threads_global_numbering(session, list, 3), 0);
  const std::vector<std::vector<int>> expected = {{1, 2, 11, 13}, {11, 3, 14}, {4, 11, 12, 15}};
  int next_tetra = 1;
  for (int s = 0; s < 3; ++s) {
    for (std::size_t i = 0; i < expected[s].size(); ++i) EXPECT_EQ(list[s]->vertex_global.items[i], expected[s][i]);
    ASSERT_EQ(list[s]->tetra_global.count, tetrahedra[s]);
    for (int i = 0; i < tetrahedra[s]; ++i) EXPECT_EQ(list[s]->tetra_global.items[i], next_tetra++);
  }
  // Counts whose total overflows an int.
  list[0]->vertex_global.count = INT_MAX / 2 + 1;
  list[1]->vertex_global.count = INT_MAX / 2 + 1;
  EXPECT_EQ(skv_threads_global_numbering(session, list, 2), -5);
  list[0]->vertex_global.count = 4;
  list[1]->vertex_global.count = 3;
  for (skv_subdomain *record : list) {
    record->kernel->nv = record->kernel->nt = 0;
    skv_subdomain_delete(record);
  }
}

}  // namespace
