// Under mpirun: the input records of a subdomain travel in their record
// types (the counts of typed records stay at 0 if they go any other way),
// and a mesh run ends with one statistics report on rank 0 whose total
// element count is the sum of every rank's, merged or not.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/message.h"
#include "quorvane/mpi.h"
#include "quorvane/skarven.h"
#include "skarven/src/skv_mpi_transfer.h"
#include "skarven/src/skv_phases.h"
#include "skarven/tests/src/mpi/mpi_test_support.h"
#include "testing/surface_io.h"

namespace {

constexpr int kInt = 1;

int occurrences(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Rank 0 splits sphere-2's subdomain of four ids as a run does and sends
// the upper half, which still holds input records, to each other rank;
// each compares it with the half of its own split of the same surface.
// Above verbose 6 both sides trace the hand-over.
TEST(MpiRecords, AHalfsInputRecordsTravelInTheirRecordTypes) {
  int rank = -1, size = 0;
  ASSERT_EQ(quorvane_mpi_rank(&rank), 0);
  ASSERT_EQ(quorvane_mpi_size(&size), 0);
  ASSERT_GE(size, 2);
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_skarven_session_t *session = quorvane_skarven_session_new(context);
  ASSERT_NE(session, nullptr);
  qv_surfaces::Surface surface;
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-2", surface));
  quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, surface);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", "4"), 0);
  ASSERT_EQ(skv_normalise_parameters(session), 0);
  skv_subdomain *whole = nullptr, *halves[2] = {nullptr, nullptr};
  ASSERT_EQ(skv_subdomain_from_input(session, &whole), 0);
  ASSERT_EQ(skv_split_subdomain(whole, &halves[0], &halves[1]), 0);
  const skv_subdomain *own = halves[1];
  ASSERT_NE(own, nullptr);
  const long long counts[3] = {own->nv_in, own->ne_in, own->nf_in};
  ASSERT_GT(counts[0] + counts[2], 0);  // the fixture must carry records
  skv_mpi_types types{};
  ASSERT_EQ(skv_mpi_create_types(&types), 0);
  std::string trace;
  ASSERT_EQ(quorvane_skarven_set_message_callback(session, skv_test_collect_text, &trace), 0);
  session->verbose = 7;
  if (rank == 0) {
    skv_subdomain_message m{};
    ASSERT_EQ(skv_pack_subdomain(own, &m), 0);
    for (int r = 1; r < size; ++r) EXPECT_EQ(skv_mpi_send_subdomain(session, &types, &m, r), 0);
    skv_free_transfer_blocks(&m);
    std::string expected;
    for (int r = 1; r < size; ++r)
      expected += "Sending subdomain 3\n  ... \n 1 \n 2 \n 3 \n 4 \n 5 \n 6 \n 7 \n  done\n";
    EXPECT_EQ(trace, expected);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(session->typed_records_sent[k], counts[k] * (size - 1)) << k;
      EXPECT_EQ(session->typed_records_received[k], 0) << k;
    }
  } else {
    skv_subdomain *copy = nullptr;
    ASSERT_EQ(skv_mpi_receive_subdomain(session, &types, &copy), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(trace, "Subdom receive started...  done\n");
    session->verbose = 0;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(session->typed_records_received[k], counts[k]) << k;
    ASSERT_EQ(copy->nv_in, own->nv_in);
    ASSERT_EQ(copy->ne_in, own->ne_in);
    ASSERT_EQ(copy->nf_in, own->nf_in);
    for (int i = 0; i < own->nv_in; ++i) {
      const skv_input_vertex &a = own->vertices_in[i], &b = copy->vertices_in[i];
      EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.weight == b.weight && a.global == b.global) << i;
    }
    for (int i = 0; i < own->ne_in; ++i)
      EXPECT_EQ(std::memcmp(&own->edges_in[i], &copy->edges_in[i], sizeof(skv_input_edge)), 0) << i;
    for (int i = 0; i < own->nf_in; ++i)
      EXPECT_EQ(std::memcmp(&own->faces_in[i], &copy->faces_in[i], sizeof(skv_input_triangle)), 0) << i;
    EXPECT_EQ(copy->kernel->nv, own->kernel->nv);
    EXPECT_EQ(copy->kernel->nt, own->kernel->nt);
    // The copy meshes like the original.
    EXPECT_EQ(skv_mesh_required_entities(copy), 0);
    EXPECT_EQ(skv_mesh_required_entities(halves[1]), 0);
    EXPECT_EQ(copy->kernel->nt, own->kernel->nt);
    skv_subdomain_delete(copy);
  }
  skv_mpi_free_types(&types);
  for (skv_subdomain *s : {whole, halves[0], halves[1]}) skv_subdomain_delete(s);
  quorvane_mesh_delete(input);
  quorvane_context_delete(context);
}

// The report once, on rank 0, with one block per rank and the sum of the
// ranks' tetrahedra, whether the subdomains are merged or not; the
// statistics records travel in their record type.
TEST(MpiRun, ReportOnceWithTheTotalElementCount) {
  int rank = -1, size = 0;
  ASSERT_EQ(quorvane_mpi_rank(&rank), 0);
  ASSERT_EQ(quorvane_mpi_size(&size), 0);
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  std::string printed;
  quorvane_context_set_message_callback(context, skv_test_collect_text, &printed);
  qv_surfaces::Surface surface;
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-2", surface));
  quorvane_mesh_t *input = rank == 0 ? qv_surfaces::surface_in_memory(context, surface) : nullptr;
  for (const char *merge : {"yes", "no"}) {
    SCOPED_TRACE(merge);
    printed.clear();
    quorvane_skarven_session_t *session = quorvane_skarven_session_new(context);
    ASSERT_NE(session, nullptr);
    if (rank == 0) {
      ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
    }
    ASSERT_EQ(quorvane_skarven_set_param(session, "verbose", "1"), 0);
    ASSERT_EQ(quorvane_skarven_set_param(session, "merge_subdomains", merge), 0);
    ASSERT_EQ(quorvane_skarven_mesh(session), 0);
    // Whatever input records the run's hand-overs carried went in their
    // types: as many arrived as left.
    int moved[6];
    long long sums[6] = {0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      moved[k] = static_cast<int>(session->typed_records_sent[k]);
      moved[3 + k] = static_cast<int>(session->typed_records_received[k]);
    }
    std::vector<int> every(6 * size);
    ASSERT_EQ(quorvane_mpi_allgather(moved, 6, kInt, every.data(), 6, kInt), 0);
    for (int r = 0; r < size; ++r)
      for (int k = 0; k < 6; ++k) sums[k] += every[6 * r + k];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(sums[k], sums[3 + k]) << k;
    EXPECT_EQ(session->typed_records_sent[3], 1);
    EXPECT_EQ(session->typed_records_received[3], rank == 0 ? size : 0);
    quorvane_mesh_t *mine = nullptr;
    int tetrahedra = 0;
    ASSERT_EQ(quorvane_skarven_get_subdomain_mesh(session, 1, &mine), 0);
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_count(mine, &tetrahedra), 0);
    std::vector<int> all(size);
    ASSERT_EQ(quorvane_mpi_allgather(&tetrahedra, 1, kInt, all.data(), 1, kInt), 0);
    int total = 0;
    for (int t : all) total += t;
    quorvane_mesh_t *merged = nullptr;
    ASSERT_EQ(quorvane_skarven_get_mesh(session, &merged), 0);
    if (rank != 0) {
      EXPECT_EQ(occurrences(printed, "stats"), 0) << printed;
      quorvane_skarven_session_delete(session);
      continue;
    }
    char text[96];
    std::snprintf(text, sizeof text, "Global stats (%i subdomains) :\n", size);
    EXPECT_EQ(occurrences(printed, text), 1) << printed;
    for (int r = 1; r <= size; ++r) {
      std::snprintf(text, sizeof text, "Subdomain #%i stats :\n", r);
      EXPECT_EQ(occurrences(printed, text), 1) << text;
      std::snprintf(text, sizeof text, "    tetrahedra : %i\n", all[r - 1]);
      EXPECT_NE(printed.find(text), std::string::npos) << text;
    }
    std::snprintf(text, sizeof text, "\n  tetrahedra : %i\n", total);
    EXPECT_EQ(occurrences(printed, text), 1) << printed;
    EXPECT_EQ(merged != nullptr, merge[0] == 'y');
    if (merged) {
      int count = 0;
      ASSERT_EQ(quorvane_mesh_get_tetrahedron_count(merged, &count), 0);
      EXPECT_EQ(count, total);
    }
    quorvane_skarven_session_delete(session);
  }
  if (input) quorvane_mesh_delete(input);
  quorvane_context_delete(context);
}

}  // namespace
