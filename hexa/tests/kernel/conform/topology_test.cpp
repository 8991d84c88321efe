// Topology of hexahedral meshes on regular grids: face neighbours, balls,
// edge shells, vertex neighbours (from many threads at once), degrees.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/alloc_hook.h"
#include "hexa/kernel/diagnostics/hex_dumps.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/tests/kit/hex_test_kit.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/tests/hexa_test_support.h"
#include "common/plp/plp.h"

namespace {

struct Grid {
  hexa_test::Fixture f;
  hex_kernel *k = nullptr;
  hex_mesh *mesh = nullptr;
  Grid(int nx, int ny, int nz) {
    k = f.kernel();
    EXPECT_EQ(hex_guard_run(k, [&] { mesh = hex_kit::grid(k, nx, ny, nz); }), 0);
  }
  hex_vertex *at(int i, int j, int k3) {
    return &mesh->vertices[1 + i + (nx() + 1) * (j + (ny() + 1) * k3)];
  }
  int nx() const { return count_x; }
  int ny() const { return count_y; }
  int count_x = 0, count_y = 0;
};

Grid *make(int nx, int ny, int nz) {
  auto *g = new Grid(nx, ny, nz);
  g->count_x = nx, g->count_y = ny;
  return g;
}

TEST(HexTopology, GridLinksBallsAndShells) {
  std::unique_ptr<Grid> g(make(2, 2, 2));
  hex_kit::check_mesh(g->mesh);
  hex_scratch<hex_hexahedron *> out(g->k);
  EXPECT_EQ(hex_vertex_ball(g->at(1, 1, 1), out), 8);
  EXPECT_EQ(hex_vertex_ball(g->at(1, 1, 0), out), 4);
  EXPECT_EQ(hex_vertex_ball(g->at(0, 0, 0), out), 1);
  // Interior edge (1,1,0)-(1,1,1) of hexahedron 1: its corners 6 and 5
  // (edge 10 runs 6 -> 5).
  hex_hexahedron *first = &g->mesh->hexahedra[1];
  std::int32_t domains = 0;
  EXPECT_EQ(hex_edge_shell(first, 10, out, &domains, false), 4);
  EXPECT_EQ(domains, 1);
  g->mesh->hexahedra[2].subdomain = 2;
  EXPECT_EQ(hex_edge_shell(first, 10, out, &domains, false), 4);
  EXPECT_EQ(domains, 2);
  // Edge 1 (corners 0 -> 1) lies on the grid's boundary: one value plus
  // the open boundary.
  g->mesh->hexahedra[2].subdomain = 0;
  EXPECT_EQ(hex_edge_shell(first, 1, out, &domains, false), 2);
  EXPECT_EQ(domains, 2);
  EXPECT_EQ(hex_edge_is_closed(first, 10), 1);
  EXPECT_EQ(hex_edge_is_closed(first, 1), 0);
  // With first_owner every edge answers at exactly one hexahedron.
  std::set<std::pair<int, int>> owned;
  int answers = 0;
  for (int i = 1; i <= g->mesh->hexahedron_count; ++i)
    for (int e = 0; e < 12; ++e) {
      hex_hexahedron *h = &g->mesh->hexahedra[i];
      if (hex_edge_shell(h, e, out, nullptr, true) == 0) continue;
      ++answers;
      const int a = h->v[kHexEdgeCorners[e][0]]->index, b = h->v[kHexEdgeCorners[e][1]]->index;
      EXPECT_TRUE(owned.insert({std::min(a, b), std::max(a, b)}).second);
    }
  EXPECT_EQ(answers, 54);  // the edges of a 2 x 2 x 2 grid
  hex_kit::check_mesh(g->mesh);  // no mark left
}

TEST(HexTopology, VertexNeighboursFromManyThreads) {
  std::unique_ptr<Grid> g(make(4, 4, 4));
  hex_vertex *centre = g->at(2, 2, 2);
  std::vector<std::thread> threads;
  std::vector<int> results(8, -1);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      hex_scratch<hex_hexahedron *> walk(g->k);
      hex_scratch<hex_vertex *> out(g->k);
      hex_scratch<std::int32_t> counts(g->k);
      int ok = 1;
      for (int round = 0; round < 200; ++round) {
        hex_vertex *v = round % 2 ? centre : g->at(1 + t % 3, 2, 1 + round % 3);
        const std::int32_t n = hex_vertex_neighbours(v, walk, out, counts);
        ok = ok && n == 6;
        for (std::int32_t i = 0; i < n; ++i) ok = ok && counts[i] == 4;
      }
      results[t] = ok;
    });
  for (auto &t : threads) t.join();
  for (int r : results) EXPECT_EQ(r, 1);
  hex_kit::check_mesh(g->mesh);
}

TEST(HexTopology, DegreeStatistics) {
  std::unique_ptr<Grid> g(make(2, 2, 2));
  for (int i = 1; i <= g->mesh->vertex_count; ++i) g->mesh->vertices[i].kind = 1;
  g->at(1, 1, 1)->kind = 0;
  hex_vertex_degree_statistics(g->mesh);
  const double *inner = g->mesh->inner_degree, *surface = g->mesh->surface_degree;
  EXPECT_EQ(inner[0], 8);
  EXPECT_EQ(inner[1], 8);
  EXPECT_EQ(inner[5], 1.0);
  // Boundary quadrangles at each outer vertex: 3 at the box corners, 4 at
  // edge midpoints and face centres.
  EXPECT_DOUBLE_EQ(surface[3], 8.0 / 26);
  EXPECT_DOUBLE_EQ(surface[5], 18.0 / 26);
  EXPECT_EQ(surface[0], 3);
  EXPECT_EQ(surface[1], 4);
  // Without inner vertices the inner class reports zeros.
  g->at(1, 1, 1)->kind = 1;
  hex_vertex_degree_statistics(g->mesh);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(inner[i], 0);
}

}  // namespace

namespace {

TEST(HexDumps, HexahedronReportAndTemporaryMeshes) {
  std::unique_ptr<Grid> g(make(2, 1, 1));
  hex_hexahedron &h = g->mesh->hexahedra[1];
  hex_boundary_face link{};
  link.face = 3, link.triangle = 17;
  h.boundary_faces = &link;
  h.subdomain = 2;
  h.state = 0x2 | 0x40;
  h.flags = (1u << 14) | (1u << 27) | 0x200u;
  h.v[0]->kind = 4;
  g->f.session->params.verbose = 1;
  g->k->verbose = 1;
  g->f.recorder.messages.clear();
  ASSERT_TRUE(hex_dump_hexahedron(g->k, g->mesh, 1));
  std::string text;
  for (const auto &m : g->f.recorder.messages) text += m.description;
  for (const char *expected : {"hex 1 : ref 2, ref2 0\n", "ngb[ 0 ] = BND : NULL\n", "ngb[ 1 ] = BND : 2, ref 0\n",
                               "surf quad : face 3, tri = 17\n", "FLG\nBndFlg\nFilFlg\n", "TAG\nBigFlg\nEdge0\nFace1\n",
                               "\nver 0 : num 7, adr 7, crd 0.000000 0.000000 1.000000, ref 0, type Crn, lvl 0\n"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  // Verbose 0 refuses the first line: the printer stops there.
  g->f.session->params.verbose = 0;
  g->f.recorder.messages.clear();
  EXPECT_FALSE(hex_dump_hexahedron(g->k, g->mesh, 1));
  EXPECT_TRUE(g->f.recorder.messages.empty());
  h.boundary_faces = nullptr;

  hex_mesh *both = nullptr;
  ASSERT_EQ(hex_guard_run(g->k, [&] {
    hex_mesh *surface = hexa_test::kernel_mesh(g->k, hexa_test::cube());
    both = hex_mesh_with_surface(g->k, g->mesh, surface);
  }), 0);
  EXPECT_EQ(both->vertex_count, 12 + 8);
  EXPECT_EQ(both->hexahedron_count, 2);
  EXPECT_EQ(both->triangle_count, 12);
  EXPECT_EQ(both->triangles[1].v[0]->index, 12 + 1);
}

}  // namespace

namespace {

TEST(HexTopology, ParallelTypes) {
  for (int threads : {2, 8}) {
    std::unique_ptr<Grid> g(make(threads == 2 ? 4 : 3, threads == 2 ? 4 : 1, threads == 2 ? 4 : 1));
    g->k->worker_pool = plp_init(threads);
    ASSERT_NE(g->k->worker_pool, nullptr);
    hex_register_parallel_types(g->k, g->mesh);
    if (threads == 2) {
      EXPECT_GT(g->mesh->hexahedron_type, 0);
      EXPECT_GT(g->mesh->vertex_type, 0);
    }
    hex_register_parallel_types(g->k, g->mesh);  // again: the types are made anew
    plp_stop(g->k->worker_pool);
    g->k->worker_pool = nullptr;
  }
}

}  // namespace

namespace {

// Two hexahedra sharing a face listed in opposite orders are linked both
// ways with the right faces; a second call changes nothing.
TEST(HexTopology, FaceNeighboursAcrossOppositeOrders) {
  hexa_test::Fixture f;
  hex_kernel *k = f.kernel();
  hex_mesh *mesh = nullptr;
  ASSERT_EQ(hex_guard_run(k, [&] {
    mesh = hex_kit::grid(k, 2, 1, 1);
    // Relabel the second hexahedron turned about z by 180 degrees: its
    // face 1 (maximum x) now lies on the shared plane.
    hex_hexahedron &b = mesh->hexahedra[2];
    hex_vertex *old[8];
    for (int c = 0; c < 8; ++c) old[c] = b.v[c];
    static const int turned[8] = {5, 4, 7, 6, 1, 0, 3, 2};  // x and y mirrored
    for (int c = 0; c < 8; ++c) b.v[c] = old[turned[c]];
    for (int i = 1; i <= 2; ++i)
      for (int s = 0; s < 6; ++s) mesh->hexahedra[i].neighbour[s] = nullptr;
    hex_build_face_neighbours(k, mesh, nullptr, 2);
  }), 0);
  hex_hexahedron &a = mesh->hexahedra[1], &b = mesh->hexahedra[2];
  int links = 0;
  for (int s = 0; s < 6; ++s)
    if (a.neighbour[s]) {
      ++links;
      EXPECT_EQ(a.neighbour[s], &b);
      EXPECT_EQ(b.neighbour[a.neighbour_face[s]], &a);
      EXPECT_EQ(b.neighbour_face[a.neighbour_face[s]], s);
      std::set<hex_vertex *> mine, theirs;
      for (int j = 0; j < 4; ++j) {
        mine.insert(a.v[kHexFaceCorners[s][j]]);
        theirs.insert(b.v[kHexFaceCorners[a.neighbour_face[s]][j]]);
      }
      EXPECT_EQ(mine, theirs);
    }
  EXPECT_EQ(links, 1);
  EXPECT_EQ(a.neighbour[1], &b);
}

}  // namespace

namespace {

// A row of 1365 hexahedra keeps 6826 faces waiting in a hash of 4096
// buckets: the entries fill 27 chunks of 256 and the chunk table grows.
// Every hexahedron is linked to the next across its +x face and to
// nothing else.
TEST(HexTopology, FaceNeighboursOfALongRow) {
  constexpr int kRow = 1365;
  std::unique_ptr<Grid> g(make(kRow, 1, 1));
  hex_mesh *m = g->mesh;
  ASSERT_EQ(m->hexahedron_count, kRow);
  for (int i = 1; i <= kRow; ++i)
    for (int s = 0; s < 6; ++s) m->hexahedra[i].neighbour[s] = nullptr;
  ASSERT_EQ(hex_guard_run(g->k, [&] { hex_build_face_neighbours(g->k, m, nullptr, kRow); }), 0);
  for (int i = 1; i <= kRow; ++i) {
    const hex_hexahedron &h = m->hexahedra[i];
    // Faces 0 and 1 are the hexahedron's low and high x sides.
    EXPECT_EQ(h.neighbour[0], i > 1 ? &m->hexahedra[i - 1] : nullptr) << i;
    EXPECT_EQ(h.neighbour[1], i < kRow ? &m->hexahedra[i + 1] : nullptr) << i;
    if (i > 1) {
      EXPECT_EQ(h.neighbour_face[0], 1) << i;
    }
    if (i < kRow) {
      EXPECT_EQ(h.neighbour_face[1], 0) << i;
    }
    for (int s = 2; s < 6; ++s) EXPECT_EQ(h.neighbour[s], nullptr) << i << " " << s;
  }
}

// The same row's face table under the kernel's limit: its blocks are
// tracked memory, so the limit stops it at the chunk that would pass it
// (-4003200 with the request and the limit), and a block the system
// refuses stops it with -4003000.
TEST(HexTopology, FaceNeighboursStopWithTheKernelsMemoryCodes) {
  constexpr int kRow = 1365;
  constexpr std::uint64_t kBuckets = 4096 * sizeof(std::uint32_t), kTable = 16 * sizeof(void *);
  constexpr std::uint64_t kChunk = 256 * 12;  // entries of 12 bytes
  for (const bool by_limit : {true, false}) {
    SCOPED_TRACE(by_limit);
    std::unique_ptr<Grid> g(make(kRow, 1, 1));
    hex_mesh *m = g->mesh;
    for (int i = 1; i <= kRow; ++i)
      for (int s = 0; s < 6; ++s) m->hexahedra[i].neighbour[s] = nullptr;
    const auto active = static_cast<std::uint64_t>(g->k->bytes_active);
    if (by_limit) {
      g->k->max_memory = active + kBuckets + kTable + 5 * kChunk + 100;
      EXPECT_EQ(hex_guard_run(g->k, [&] { hex_build_face_neighbours(g->k, m, nullptr, kRow); }), -4003200);
      EXPECT_EQ(g->k->error_int[1], static_cast<std::int64_t>(kChunk));
      EXPECT_EQ(g->k->error_int[2], static_cast<std::int64_t>(g->k->max_memory));
      EXPECT_EQ(g->k->bytes_active, static_cast<std::int64_t>(active + kBuckets + kTable + 5 * kChunk));
    } else {
      qv_test::fail_allocation_after(9);  // record and block a tracked chunk: the fifth block
      EXPECT_EQ(hex_guard_run(g->k, [&] { hex_build_face_neighbours(g->k, m, nullptr, kRow); }), -4003000);
      qv_test::fail_allocation_after(-1);
    }
    EXPECT_STREQ(g->k->error_step, "MEM_ALLOC");
    EXPECT_EQ(g->k->chunks_allocated - g->k->chunks_released, g->k->chunks_active);
    g->k->max_memory = 0;
  }
}

TEST(HexTopology, FaceHashSizes) {
  struct Case {
    std::int32_t hexahedra;
    std::uint64_t buckets, chunk;
  };
  for (const Case &c : {Case{1000, 4096, 409}, Case{1, 4, 1}, Case{2, 8, 1}, Case{4, 16, 1}, Case{1 << 29, 1ull << 31, (1ull << 31) / 10}}) {
    std::uint64_t buckets = 0, chunk = 0;
    hex_face_hash_sizes(c.hexahedra, &buckets, &chunk);
    EXPECT_EQ(buckets, c.buckets) << c.hexahedra;
    EXPECT_EQ(chunk, c.chunk) << c.hexahedra;
  }
}

// The kit's other shapes: a jittered grid links like the regular one; two
// blocks touching along an edge only are two face-connected pieces, each
// walk staying in its own; a grid of two subdomains counts both in the
// shells on the cut.
TEST(HexTopology, KitShapes) {
  hexa_test::Fixture f;
  hex_kernel *k = f.kernel();
  hex_mesh *jittered = nullptr, *blocks = nullptr, *halves = nullptr;
  ASSERT_EQ(hex_guard_run(k, [&] {
    jittered = hex_kit::jittered_grid(k, 4, 3, 2, 0.3, 7);
    blocks = hex_kit::two_blocks_on_edge(k, 2, 2, 2);
    halves = hex_kit::two_subdomains(k, 4, 2, 2, 2, 2, 3);
  }), 0);
  hex_kit::check_mesh(jittered);
  hex_kit::check_mesh(blocks);
  hex_kit::check_mesh(halves);
  EXPECT_NE(jittered->vertices[1 + 1 + 5 * (1 + 4 * 1)].x, 1.0);  // an inner vertex moved
  hex_scratch<hex_hexahedron *> out(k);
  EXPECT_EQ(hex_vertex_ball(&jittered->vertices[1 + 1 + 5 * (1 + 4 * 1)], out), 8);

  // The shared line x = y = 2: its middle vertex (2, 2, 1) is vertex
  // 1 + 2 + 3 (2 + 3) of the first block.
  hex_vertex *middle = &blocks->vertices[1 + 2 + 3 * (2 + 3 * 1)];
  ASSERT_EQ(middle->x, 2.0);
  ASSERT_EQ(middle->y, 2.0);
  EXPECT_EQ(hex_vertex_ball(middle, out), 2);  // one block's two hexahedra
  int users = 0;
  for (int i = 1; i <= blocks->hexahedron_count; ++i)
    for (const hex_vertex *v : blocks->hexahedra[i].v) users += v == middle;
  EXPECT_EQ(users, 4);
  // Shell of the shared edge from the first block: its own hexahedron and
  // an open boundary.
  hex_hexahedron *corner = nullptr;
  int edge = -1;
  for (int i = 1; i <= blocks->hexahedron_count / 2 && !corner; ++i)
    for (int e = 0; e < 12; ++e) {
      const hex_hexahedron &h = blocks->hexahedra[i];
      const hex_vertex *a = h.v[kHexEdgeCorners[e][0]], *b = h.v[kHexEdgeCorners[e][1]];
      if (a->x == 2 && a->y == 2 && b->x == 2 && b->y == 2) corner = &blocks->hexahedra[i], edge = e;
    }
  ASSERT_NE(corner, nullptr);
  std::int32_t domains = 0;
  EXPECT_EQ(hex_edge_shell(corner, edge, out, &domains, false), 1);
  EXPECT_EQ(domains, 2);

  // On the cut x = 2 of the two halves: hexahedron 6 (cell 1, 1, 0) has
  // as edge 6 (corners 1 and 5) the inner line x = 2, z = 1, y in [1, 2],
  // with two hexahedra of each half around it.
  hex_hexahedron *h6 = &halves->hexahedra[6];
  ASSERT_EQ(h6->subdomain, 2);
  EXPECT_EQ(hex_edge_shell(h6, 6, out, &domains, false), 4);
  EXPECT_EQ(domains, 2);
  hex_kit::check_mesh(halves);
}

}  // namespace

namespace {

// The links found on workers are the sweep's, ties included: a grid large
// enough for the parallel road, one cell repeated (its faces have three
// claimants, the first in sweep order wins and later ones overwrite the
// partner's side), linked whole and again through a shuffled list with a
// third of the links already set.
TEST(HexTopology, FaceLinksOnWorkersAreTheSweeps) {
  struct link {
    std::int32_t to;
    int face;
    bool operator==(const link &) const = default;
  };
  auto run = [](int threads, bool listed) {
    hexa_test::Fixture f;
    hex_kernel *k = f.kernel();
    if (threads > 0) k->worker_pool = plp_init(threads);
    std::vector<link> links;
    EXPECT_EQ(hex_guard_run(k, [&] {
      hex_mesh *mesh = hex_kit::grid(k, 42, 40, 40);
      const std::int32_t n = mesh->hexahedron_count;
      for (int c = 0; c < 8; ++c) mesh->hexahedra[n].v[c] = mesh->hexahedra[n - 41].v[c];
      std::vector<hex_hexahedron *> list;
      for (std::int32_t i = 1; i <= n; ++i) {
        hex_hexahedron &h = mesh->hexahedra[i];
        for (auto &g : h.neighbour) g = nullptr;
        list.push_back(&h);
      }
      if (listed) {
        hex_build_face_neighbours(k, mesh, nullptr, n);
        for (std::int32_t i = 1; i <= n; ++i)
          if (i % 3) for (auto &g : mesh->hexahedra[i].neighbour) g = nullptr;
        std::reverse(list.begin(), list.end());
        for (std::size_t i = 0; i + 7 < list.size(); i += 7) std::swap(list[i], list[i + 5]);
        hex_build_face_neighbours(k, mesh, list.data(), n);
      } else {
        hex_build_face_neighbours(k, mesh, nullptr, n);
      }
      for (std::int32_t i = 1; i <= n; ++i)
        for (int s = 0; s < 6; ++s) {
          const hex_hexahedron &h = mesh->hexahedra[i];
          links.push_back({h.neighbour[s] ? static_cast<std::int32_t>(h.neighbour[s] - mesh->hexahedra) : 0,
                           h.neighbour[s] ? h.neighbour_face[s] : -1});
        }
    }), 0);
    if (k->worker_pool) plp_stop(k->worker_pool), k->worker_pool = nullptr;
    return links;
  };
  for (bool listed : {false, true}) {
    const std::vector<link> sweep = run(0, listed);
    ASSERT_EQ(sweep.size(), 6u * 42 * 40 * 40);
    const auto linked = std::count_if(sweep.begin(), sweep.end(), [](const link &l) { return l.to != 0; });
    EXPECT_GT(linked, 5 * 42 * 40 * 40);  // all but the outer faces
    for (int threads : {2, 7}) EXPECT_TRUE(run(threads, listed) == sweep) << threads << " workers, listed " << listed;
  }
}

}  // namespace
