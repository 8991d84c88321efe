// The statistics report under mpirun (3 ranks): each rank meshes a sphere
// of its own as one subdomain; rank 0 prints one block per rank and the
// combination, the records having travelled through the record type built
// from the record's layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/message.h"
#include "quorvane/mpi.h"
#include "quorvane/skarven.h"
#include "skarven/src/skv_mpi_transfer.h"
#include "skarven/src/skv_phases.h"
#include "skarven/src/skv_stats.h"
#include "skarven/src/skv_threads.h"
#include "skarven/tests/src/mpi/mpi_test_support.h"
#include "testing/surface_io.h"

namespace {

// Type codes handed to the gathers, kInt with int buffers and kDouble with double buffers.
constexpr int kInt = 1, kDouble = 4;

// Every rank runs the phases by hand on its own sphere, then joins the gather under test. Each
// rank also shares its own summary, from which rank 0 works out the figures the printed report
// must contain. The gathers are collective, so all ranks must make them in the same order.
TEST(StatsGather, OneBlockPerRankAndTheWeightedCombination) {
  int rank = -1, size = 0;
  ASSERT_EQ(quorvane_mpi_rank(&rank), 0);
  ASSERT_EQ(quorvane_mpi_size(&size), 0);
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  std::string printed;
  quorvane_context_set_message_callback(context, skv_test_collect_text, &printed);
  quorvane_skarven_session_t *session = quorvane_skarven_session_new(context);
  ASSERT_NE(session, nullptr);
  qv_surfaces::Surface surface;
  // Even and odd ranks mesh different spheres, so the ranks' counts and qualities can differ and
  // the combination has something to weigh.
  ASSERT_TRUE(qv_surfaces::generate_surface(rank % 2 == 0 ? "sphere-1" : "sphere-2", surface));
  quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, surface);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", "1"), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "verbose", "1"), 0);
  // Parameters are set before this call and the subdomain is built after it, so the phases see the
  // normalised values.
  ASSERT_EQ(skv_normalise_parameters(session), 0);
  skv_subdomain *record = nullptr;
  ASSERT_EQ(skv_subdomain_from_input(session, &record), 0);
  ASSERT_EQ(skv_mesh_required_entities(record), 0);
  // The interface and numbering phases take an array of subdomains; the address of the single
  // pointer serves as an array of one.
  ASSERT_EQ(skv_threads_merge_interfaces(session, &record, 1), 0);
  ASSERT_EQ(skv_mesh_final(record), 0);
  ASSERT_EQ(skv_threads_global_numbering(session, &record, 1), 0);

  // Computed apart from the gather, so that the report is compared with figures that did not
  // travel through the record type.
  skv_subdomain_stats mine{};
  ASSERT_EQ(skv_summarise_subdomain(record, &mine), 0);
  EXPECT_GT(mine.tetrahedra, 0);
  EXPECT_GE(mine.quality_min, 1.0);
  EXPECT_GE(mine.quality_max, mine.quality_mean);
  // Drops what the meshing phases printed, so the searches below see the report alone.
  printed.clear();
  skv_mpi_types types{};
  ASSERT_EQ(skv_mpi_create_types(&types), 0);
  ASSERT_EQ(skv_gather_stats(session, record, types.stats), 0);
  skv_mpi_free_types(&types);

  // What rank 0 must have printed, from every rank's own summary.
  std::vector<int> counts(size);
  std::vector<double> means(size);
  // Only rank 0 uses the result, but a gather to all completes only if every rank takes part, so
  // it stays outside the rank test.
  ASSERT_EQ(quorvane_mpi_allgather(&mine.tetrahedra, 1, kInt, counts.data(), 1, kInt), 0);
  ASSERT_EQ(quorvane_mpi_allgather(&mine.quality_mean, 1, kDouble, means.data(), 1, kDouble), 0);
  if (rank == 0) {
    long total = 0;
    double weighted = 0;
    for (int r = 0; r < size; ++r) {
      total += counts[r];
      // Each mean counts by its tetrahedra. Means 2.0 and 1.0 over 100 and 300 tetrahedra give
      // (200 + 300) / 400 = 1.25, where a plain average would give 1.5.
      weighted += means[r] * counts[r];
    }
    weighted /= static_cast<double>(total);
    char text[128];
    for (int r = 1; r <= size; ++r) {
      std::snprintf(text, sizeof text, "Subdomain #%i stats :\n", r);
      EXPECT_NE(printed.find(text), std::string::npos) << text;
    }
    std::snprintf(text, sizeof text, "Global stats (%i subdomains) :\n", size);
    EXPECT_NE(printed.find(text), std::string::npos) << printed;
    std::snprintf(text, sizeof text, "  tetrahedra : %li\n", total);
    EXPECT_NE(printed.find(text), std::string::npos) << printed;
    // The searches that follow start here, since a rank's own block earlier in the text could hold
    // a matching line and hide a wrong global figure.
    const std::size_t global = printed.find("  Global quality :\n");
    ASSERT_NE(global, std::string::npos);
    // Five decimals are compared, so 1.25 is looked for as 1.25000e+00 and rounding differences
    // far below that do not matter.
    std::snprintf(text, sizeof text, "    avg : %5.5le\n", weighted);
    EXPECT_NE(printed.find(text, global), std::string::npos) << text << printed.substr(global);
    // The pattern ends after the minimum, so the average and maximum on that line are not checked.
    // Two ranks suffice for the minimum, as ranks of equal parity mesh the same sphere.
    std::snprintf(text, sizeof text, "    tetrahedra       (min, avg, max) : (%i, ", std::min(counts[0], counts[1]));
    EXPECT_NE(printed.find(text, global), std::string::npos) << printed.substr(global);
    EXPECT_NE(printed.find("    deviation (avg, minmax) :  "), std::string::npos);
  } else {
    EXPECT_EQ(printed.find("stats :"), std::string::npos);  // only rank 0 prints
  }
  skv_subdomain_delete(record);
  quorvane_mesh_delete(input);
  quorvane_context_delete(context);
}

// The whole run through the C API, rank 0 alone holding the input: the
// result slots and the merged mesh as the parameters ask, every global
// number used once with one position, tetrahedra numbered in rank order,
// and the input's vertex tags on the merged mesh (all 0 from an input
// whose vertex tags are all 0, which travel as the header's flag alone).
TEST(MpiRun, SlotsNumbersAndMergedMesh) {
  int rank = -1, size = 0;
  ASSERT_EQ(quorvane_mpi_rank(&rank), 0);
  ASSERT_EQ(quorvane_mpi_size(&size), 0);
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  qv_surfaces::Surface surface;
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-2", surface));
  const int nv = static_cast<int>(surface.xyz.size());
  quorvane_mesh_t *input = rank == 0 ? qv_surfaces::surface_in_memory(context, surface) : nullptr;
  quorvane_mesh_t *untagged = rank == 0 ? qv_surfaces::surface_in_memory(context, surface) : nullptr;
  // The same sphere far from the origin, where the kernel's frame rounded most.
  qv_surfaces::Surface far = surface;
  // Near 2.3 million neighbouring doubles are about 4.7e-10 apart, so converting a coordinate into
  // a scaled frame and back can change its last bits. The bitwise comparisons below would show
  // that.
  for (auto &p : far.xyz)
    for (int k = 0; k < 3; ++k) p[k] += k == 0 ? 1e6 + 0.123456789 : k == 1 ? -2345678.875 : 3e6 / 7;
  quorvane_mesh_t *moved = rank == 0 ? qv_surfaces::surface_in_memory(context, far) : nullptr;
  // The other ranks hold null meshes and skip the loop. Tags run 1 to 6, then 0 at vertex 7 and 1
  // again at vertex 8, so a shifted numbering shows up as wrong tags.
  for (int i = 1; rank == 0 && i <= nv; ++i) {
    const int tag = i % 7, zero = 0;
    ASSERT_EQ(quorvane_mesh_set_vertex_tag(input, i, &tag), 0);
    ASSERT_EQ(quorvane_mesh_set_vertex_tag(untagged, i, &zero), 0);
    ASSERT_EQ(quorvane_mesh_set_vertex_tag(moved, i, &tag), 0);
  }
  // The first row is the refused combination; the other three merge, with tags, without tags, and
  // with tags far from the origin.
  struct row {
    const char *discard, *merge;
    bool tagged, far;
  } rows[] = {{"yes", "no", true, false}, {"no", "yes", true, false}, {"no", "yes", false, false},
              {"no", "yes", true, true}};
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.merge) + (r.tagged ? " tagged" : " untagged") + (r.far ? " far" : ""));
    const qv_surfaces::Surface &given = r.far ? far : surface;
    quorvane_skarven_session_t *session = quorvane_skarven_session_new(context);
    ASSERT_NE(session, nullptr);
    if (rank == 0) {
      // The far choice is tested first; the moved mesh carries the same tags as input, so the tag
      // check below holds for it too.
      ASSERT_EQ(quorvane_skarven_set_input_mesh(session, r.far ? moved : r.tagged ? input : untagged), 0);
    }
    ASSERT_EQ(quorvane_skarven_set_param(session, "verbose", "0"), 0);
    ASSERT_EQ(quorvane_skarven_set_param(session, "discard_subdomains", r.discard), 0);
    ASSERT_EQ(quorvane_skarven_set_param(session, "merge_subdomains", r.merge), 0);
    // Neither the whole mesh nor the subdomains' kept: refused on every
    // rank before anything is meshed, nothing handed out.
    if (r.discard[0] == 'y') {
      // All ranks walk the same rows and leave this one by the same continue, so their later
      // collective calls still match up.
      EXPECT_LT(quorvane_skarven_mesh(session), 0);
      quorvane_mesh_t *none = nullptr;
      quorvane_skarven_get_mesh(session, &none);
      EXPECT_EQ(none, nullptr);
      quorvane_skarven_session_delete(session);
      continue;
    }
    ASSERT_EQ(quorvane_skarven_mesh(session), 0);
    int slots = -1;
    quorvane_mesh_t *merged = nullptr;
    ASSERT_EQ(quorvane_skarven_get_subdomain_count(session, &slots), 0);
    ASSERT_EQ(quorvane_skarven_get_mesh(session, &merged), 0);
    // Each rank keeps one slot, addressed as 1 in the calls below, while its subdomain index is
    // counted over all ranks: slot 1 on rank 2 holds subdomain 3.
    ASSERT_EQ(slots, 1);
    EXPECT_EQ(merged != nullptr, rank == 0);
    int index = 0, count = 0, tetrahedra = 0;
    ASSERT_EQ(quorvane_skarven_get_subdomain_index(session, 1, &index), 0);
    EXPECT_EQ(index, rank + 1);
    quorvane_mesh_t *mine = nullptr;
    ASSERT_EQ(quorvane_skarven_get_subdomain_mesh(session, 1, &mine), 0);
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_count(mine, &tetrahedra), 0);
    ASSERT_EQ(quorvane_skarven_get_subdomain_vertices_global_index_count(session, 1, &count), 0);
    // (global number, x, y, z) of every vertex, and the first and last
    // tetrahedron numbers, gathered on every rank.
    std::vector<double> rows_mine;
    // Four doubles per vertex let one gather carry number and position together; a double holds
    // any int exactly, so the number survives the cast.
    for (int j = 1; j <= count; ++j) {
      int g = 0;
      double xyz[3];
      ASSERT_EQ(quorvane_skarven_get_subdomain_vertices_global_index(session, 1, j, &g), 0);
      ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(mine, j, xyz), 0);
      rows_mine.insert(rows_mine.end(), {static_cast<double>(g), xyz[0], xyz[1], xyz[2]});
    }
    int first = 0, last = 0;
    ASSERT_EQ(quorvane_skarven_get_subdomain_tetrahedra_global_index(session, 1, 1, &first), 0);
    ASSERT_EQ(quorvane_skarven_get_subdomain_tetrahedra_global_index(session, 1, tetrahedra, &last), 0);
    // Only the two ends are read: 50 tetrahedra starting at number 101 must end at 150.
    EXPECT_EQ(last - first + 1, tetrahedra);
    // The first entry is the length in doubles, four times the vertex count, as the
    // variable-length gather needs it.
    int mine_counts[3] = {static_cast<int>(rows_mine.size()), first, last};
    std::vector<int> counts(3 * size), displacements(size), lengths(size);
    ASSERT_EQ(quorvane_mpi_allgather(mine_counts, 3, kInt, counts.data(), 3, kInt), 0);
    int total = 0;
    // Displacements are the running sum of the lengths: lengths 40, 60 and 20 give 0, 40 and 100,
    // and a total of 120.
    for (int q = 0; q < size; ++q) {
      displacements[q] = total;
      lengths[q] = counts[3 * q];
      total += lengths[q];
      // Tetrahedra numbered consecutively in rank order.
      EXPECT_EQ(counts[3 * q + 1], q == 0 ? 1 : counts[3 * q - 1] + 1);
    }
    std::vector<double> all(total);
    ASSERT_EQ(quorvane_mpi_allgatherv(rows_mine.data(), mine_counts[0], kDouble, all.data(), lengths.data(),
                                      displacements.data(), kDouble),
              0);
    int largest = 0;
    for (int i = 0; i < total; i += 4) largest = std::max(largest, static_cast<int>(all[i]));
    // Indexed by global number, so slot 0 stays unused; an empty slot means that no rank used the
    // number.
    std::vector<std::vector<double>> at(largest + 1);
    for (int i = 0; i < total; i += 4) {
      // The first rank to bring a number sets its position. Ranks sharing an interface vertex
      // bring it again and must agree exactly, without a tolerance.
      auto &p = at[static_cast<int>(all[i])];
      if (p.empty()) {
        p = {all[i + 1], all[i + 2], all[i + 3]};
      } else {
        EXPECT_EQ(p, (std::vector<double>{all[i + 1], all[i + 2], all[i + 3]})) << all[i];
      }
    }
    for (int g = 1; g <= largest; ++g) EXPECT_FALSE(at[g].empty()) << g;  // no number skipped
    // Every rank's input vertices as read on rank 0, bit for bit.
    int inexact = 0;
    // Global numbers 1 to nv must be the input's vertices in input order. Comparing bits also
    // tells 0.0 from -0.0, and a number nobody used, already reported above, is passed over.
    for (int g = 1; g <= std::min(nv, largest); ++g)
      for (int k = 0; k < 3 && !at[g].empty(); ++k)
        inexact += std::bit_cast<std::uint64_t>(at[g][k]) != std::bit_cast<std::uint64_t>(given.xyz[g - 1][k]);
    EXPECT_EQ(inexact, 0);
    if (merged) {
      int vertices = 0, tets = 0;
      ASSERT_EQ(quorvane_mesh_get_vertex_count(merged, &vertices), 0);
      ASSERT_EQ(quorvane_mesh_get_tetrahedron_count(merged, &tets), 0);
      // An interface vertex held by several ranks appears once in the merged mesh, so its vertex
      // count equals the largest number.
      EXPECT_EQ(vertices, largest);
      // Tetrahedra are numbered from 1 without gaps, so the last rank's last number is the count
      // over all ranks.
      EXPECT_EQ(tets, counts[3 * size - 1]);
      for (int i = 1; i <= vertices; ++i) {
        int tag = -1;
        double xyz[3];
        ASSERT_EQ(quorvane_mesh_get_vertex_tag(merged, i, &tag), 0);
        // The condition covers both tests: vertices beyond nv, added by the mesher, carry tag 0
        // even when the input is tagged.
        EXPECT_EQ(tag, r.tagged && i <= nv ? i % 7 : 0) << i;
        ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(merged, i, xyz), 0);
        for (int k = 0; k < 3 && i <= nv; ++k)
          EXPECT_EQ(std::bit_cast<std::uint64_t>(xyz[k]), std::bit_cast<std::uint64_t>(given.xyz[i - 1][k])) << i;
      }
    }
    // Each row has a session of its own, while the input meshes outlive them all because several
    // rows may use the same one.
    quorvane_skarven_session_delete(session);
  }
  if (input) quorvane_mesh_delete(input);
  if (untagged) quorvane_mesh_delete(untagged);
  if (moved) quorvane_mesh_delete(moved);
  quorvane_context_delete(context);
}

// On the stub the rank query fails: the run ends with -1 at once, leaving
// no mesh and no slot.
TEST(StubRun, MeshEndsAtOnce) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_skarven_session_t *session = quorvane_skarven_session_new(context);
  qv_surfaces::Surface surface;
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-1", surface));
  quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, surface);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  EXPECT_EQ(quorvane_skarven_mesh(session), -1);
  // Both results start at values the getters must replace, so null and 0 prove that they were
  // written. The getters themselves still return 0 after the failed run.
  quorvane_mesh_t *mesh = input;
  int slots = -1;
  EXPECT_EQ(quorvane_skarven_get_mesh(session, &mesh), 0);
  EXPECT_EQ(mesh, nullptr);
  EXPECT_EQ(quorvane_skarven_get_subdomain_count(session, &slots), 0);
  EXPECT_EQ(slots, 0);
  quorvane_mesh_delete(input);
  quorvane_context_delete(context);
}

}  // namespace

// Under mpirun on the OpenMPI glue every test but the stub's; on the stub
// (init fails) that one alone.
int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // GoogleTest has already taken its own flags from the arguments, so the filters set here replace
  // one given on the command line. Where the start fails, main returns without finalizing.
  if (quorvane_mpi_init(&argc, &argv) != 0) {
    ::testing::GTEST_FLAG(filter) = "StubRun.*";
    return RUN_ALL_TESTS();
  }
  ::testing::GTEST_FLAG(filter) = "-StubRun.*";
  // A failure may show on one rank only, so the statuses are combined before the message passing
  // is shut down, and every rank returns the shared result instead of its own.
  int status = RUN_ALL_TESTS(), worst = 0;
  quorvane_mpi_allreduce(&status, &worst, 1, kInt, 1);
  quorvane_mpi_finalize();
  return worst;
}
