// The subdomain stages that run on the worker pool give what they give on
// the caller alone: the same records, numbers and links, bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/plp/plp.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"
#include "hexa/tests/hexa_test_support.h"
#include "hexa/tests/kit/hex_test_kit.h"

namespace {

// Everything of a mesh a later stage reads, numbers in place of pointers.
std::vector<double> flattened(const hex_mesh *m) {
  std::vector<double> out{static_cast<double>(m->hexahedron_count), static_cast<double>(m->vertex_count),
                          static_cast<double>(m->hexahedron_capacity), static_cast<double>(m->vertex_capacity)};
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    const hex_hexahedron &h = m->hexahedra[i];
    out.insert(out.end(), {static_cast<double>(h.subdomain), static_cast<double>(h.flags), static_cast<double>(h.state)});
    for (const hex_vertex *v : h.v) out.push_back(v->index);
    for (int k = 0; k < 6; ++k)
      out.insert(out.end(), {h.neighbour[k] ? static_cast<double>(h.neighbour[k] - m->hexahedra) : -1.0,
                             static_cast<double>(h.neighbour_face[k])});
  }
  for (std::int32_t i = 1; i <= m->vertex_count; ++i) {
    const hex_vertex &v = m->vertices[i];
    out.insert(out.end(), {v.x, v.y, v.z, static_cast<double>(v.index), v.ball ? static_cast<double>(v.ball - m->hexahedra) : -1.0});
  }
  return out;
}

// A jittered grid numbered in scattered subdomains: the outside (1) in
// slabs and single cells, cells the colouring left at 0, and 2 and 3.
hex_mesh *scattered(hex_kernel *k) {
  hex_mesh *m = hex_kit::jittered_grid(k, 23, 17, 11, 0.2, 5);
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    const std::int32_t x = (i - 1) % 23, z = (i - 1) / (23 * 17);
    m->hexahedra[i].subdomain = x < 3 || z == 10 || i % 97 == 0 ? 1 : i % 211 == 0 ? 0 : x < 12 ? 2 : 3;
    m->hexahedra[i].flags |= i % 13 == 0 ? hex_ridge_bit(i % 12) : 0;
  }
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i)
    for (hex_vertex *v : m->hexahedra[i].v) v->ball = &m->hexahedra[i];
  return m;
}

// With 0 workers the stage runs on the caller.
template <class Stage>
std::vector<double> on_workers(int workers, hex_mesh *(*make)(hex_kernel *), Stage stage) {
  hexa_test::Fixture f;
  hex_kernel *k = f.kernel();
  k->verbose = 0;
  if (workers > 0) k->worker_pool = plp_init(workers);
  hex_mesh *m = nullptr;
  std::vector<double> out;
  EXPECT_EQ(hex_guard_run(k, [&] {
              m = make(k);
              stage(k, m);
              out = flattened(m);
            }),
            0);
  if (k->worker_pool) plp_stop(k->worker_pool);
  k->worker_pool = nullptr;
  return out;
}

TEST(HexSubdomainWorkers, ReallocationAsOnTheCaller) {
  auto stage = [](hex_kernel *k, hex_mesh *m) { hex_reallocate_mesh(k, m); };
  const std::vector<double> alone = on_workers(0, scattered, stage);
  ASSERT_GT(alone.size(), 4u);
  EXPECT_GT(alone[0], 1000);
  for (int workers : {2, 3, 7}) EXPECT_EQ(on_workers(workers, scattered, stage), alone) << workers << " workers";
}

// A slab one cell thick between two others (the thin filter renumbers it)
// and the grid without it (the workers find nothing to do).
hex_mesh *sandwich(hex_kernel *k) {
  hex_mesh *m = hex_kit::grid(k, 30, 20, 10);
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    const std::int32_t x = (i - 1) % 30;
    m->hexahedra[i].subdomain = x < 14 ? 2 : x == 14 ? 3 : 4;
  }
  return m;
}

hex_mesh *thick(hex_kernel *k) {
  hex_mesh *m = hex_kit::grid(k, 30, 20, 10);
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].subdomain = (i - 1) % 30 < 15 ? 2 : 3;
  return m;
}

TEST(HexSubdomainWorkers, ThinFilterAsOnTheCaller) {
  for (auto make : {sandwich, thick})
    for (int pass : {1, 2}) {
      std::int64_t changes[2] = {-1, -1};
      auto stage = [&](int slot) {
        return [&, slot](hex_kernel *k, hex_mesh *m) {
          std::vector<hex_hexahedron *> stack(static_cast<std::size_t>(m->hexahedron_count) + 1);
          changes[slot] = hex_filter_thin_subdomains(k, m, stack.data(), pass);
        };
      };
      const std::vector<double> alone = on_workers(0, make, stage(0));
      EXPECT_EQ(on_workers(4, make, stage(1)), alone) << "pass " << pass;
      EXPECT_EQ(changes[1], changes[0]);
      if (make == sandwich) EXPECT_GE(changes[0], 200) << "pass " << pass;  // the slab at least
      else EXPECT_EQ(changes[0], 0) << "pass " << pass;
    }
}

}  // namespace
