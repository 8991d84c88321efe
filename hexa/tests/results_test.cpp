// The result after a compute: the output mesh's getters and their
// refusals, the coarse and mapping queries, the seed numbering, the run's
// reports, the pyramid folding and the failures that keep no result.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/numerics/distance.h"
#include "common/numerics/vec.h"
#include "common/plp/plp.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/recovery/hex_recovery.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/reports/hex_reports.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"
#include "hexa/src/input_import.h"
#include "hexa/src/run_driver.h"
#include "hexa/tests/hexa_test_support.h"
#include "quorvane/hexa.h"
#include "quorvane/mesh.h"
#include "testing/surface_io.h"

namespace {

using hexa_test::Fixture;
using hexa_test::Triangles;

Triangles box() {
  std::vector<int> refs;
  const qv_surfaces::Surface s = qv_surfaces::six_reference_box(4, refs);
  return hexa_test::from_surface(s.xyz, s.triangles, refs);
}

Triangles nested() {
  qv_surfaces::Surface s;
  qv_surfaces::generate_surface("nested-2", s);
  return hexa_test::from_surface(s.xyz, s.triangles);
}

// Volume of a hexahedron: tetrahedra from its centre over each face split
// at the face's centre.
double hexahedron_volume(const hex_hexahedron &h) {
  double centre[3] = {0, 0, 0};
  for (const hex_vertex *v : h.v)
    for (int a = 0; a < 3; ++a) centre[a] += hex_xyz(v)[a] / 8;
  double six = 0;
  for (const auto &face : kHexFaceCorners) {
    double mid[3] = {0, 0, 0};
    for (int j : face)
      for (int a = 0; a < 3; ++a) mid[a] += hex_xyz(h.v[j])[a] / 4;
    for (int j = 0; j < 4; ++j) {
      const double *p = hex_xyz(h.v[face[j]]), *q = hex_xyz(h.v[face[(j + 1) % 4]]);
      double e[3][3];
      for (int a = 0; a < 3; ++a) e[0][a] = mid[a] - centre[a], e[1][a] = p[a] - centre[a], e[2][a] = q[a] - centre[a];
      six += e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
             e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
    }
  }
  return std::fabs(six) / 6;
}

// A compute at coarse levels; extra parameters as name, value pairs.
int compute(Fixture &f, quorvane_mesh_t *input, int min_level, int max_level,
            const std::vector<std::pair<const char *, const char *>> &params = {}) {
  quorvane_hexa_set_surface_mesh(f.session, input);
  quorvane_hexa_set_param(f.session, "verbose", "0");
  quorvane_hexa_set_param(f.session, "min_level", std::to_string(min_level).c_str());
  quorvane_hexa_set_param(f.session, "max_level", std::to_string(max_level).c_str());
  for (const auto &[name, value] : params) quorvane_hexa_set_param(f.session, name, value);
  return quorvane_hexa_compute_mesh(f.session);
}

TEST(HexaOutput, GettersQueriesAndTheirRefusals) {
  Fixture f;
  quorvane_mesh_t *out = nullptr;
  int n = 0;
  // Nothing before a successful compute.
  EXPECT_EQ(quorvane_hexa_get_mesh(f.session, &out), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(quorvane_hexa_get_mesh(nullptr, &out), -1);
  EXPECT_EQ(quorvane_hexa_get_mesh(f.session, nullptr), -1);
  EXPECT_EQ(quorvane_hexa_get_coarse_hexahedron_count(f.session, &n), -1);
  EXPECT_EQ(quorvane_hexa_get_vertices_on_geometric_quadrilaterals_count(f.session, &n), -1);

  const Triangles t = box();
  quorvane_mesh_t *input = hexa_test::core_mesh(f.context, t);
  quorvane_mesh_set_subdomain_count(input, 1);
  quorvane_mesh_set_subdomain_description(input, 1, 7, 2000, 5, -1);
  ASSERT_EQ(compute(f, input, 3, 5, {{"check_coarse_hexahedra", "yes"}}), 0);
  ASSERT_EQ(quorvane_hexa_get_mesh(f.session, &out), 0);
  quorvane_mesh_t *again = nullptr;
  EXPECT_EQ(quorvane_hexa_get_mesh(f.session, &again), 0);
  EXPECT_EQ(again, out);

  int nv = 0, nh = 0, nq = 0, ne = 0, v8[8], v4[4], v2[2], tag = 0;
  double xyz[3];
  quorvane_mesh_get_vertex_count(out, &nv);
  quorvane_mesh_get_hexahedron_count(out, &nh);
  quorvane_mesh_get_quadrangle_count(out, &nq);
  quorvane_mesh_get_edge_count(out, &ne);
  ASSERT_GT(nh, 0);
  ASSERT_GT(ne, 0);
  EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(out, 0, xyz), -1);
  EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(out, nv + 1, xyz), -1);
  EXPECT_EQ(quorvane_mesh_get_hexahedron_vertices(out, 0, v8), -1);
  EXPECT_EQ(quorvane_mesh_get_hexahedron_vertices(out, nh + 1, v8), -1);
  EXPECT_EQ(quorvane_mesh_get_quadrangle_vertices(out, nq + 1, v4), -1);
  EXPECT_EQ(quorvane_mesh_get_edge_vertices(out, ne + 1, v2), -1);
  EXPECT_EQ(quorvane_mesh_get_hexahedron_tag(out, nh + 1, &tag), -1);
  for (int i = 1; i <= ne; ++i) {
    int ridge = 0;
    EXPECT_EQ(quorvane_mesh_get_edge_ridge_property(out, i, &ridge), 0);
    EXPECT_EQ(ridge, 1);
  }
  // Pyramids stay hidden while enable_pyramids is off.
  int pyramids = -1;
  quorvane_mesh_get_pyramid_count(out, &pyramids);
  EXPECT_EQ(pyramids, 0);

  // The subdomain description names a quadrangle seed: the quadrangle the
  // seed triangle's first vertex maps to.
  int count = 0, seed_type = 0, seed = 0, orientation = 0;
  EXPECT_EQ(quorvane_mesh_get_subdomain_count(out, &count), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(quorvane_mesh_get_subdomain_description(out, 1, &tag, &seed_type, &seed, &orientation), 0);
  EXPECT_EQ(tag, 7);
  EXPECT_EQ(seed_type, 3000);
  EXPECT_EQ(orientation, -1);
  int first = t.tria[4][0], vertex = 0, element = 0;
  double coords[3], distance = 0;
  ASSERT_EQ(quorvane_hexa_get_vertices_on_geometric_quadrilaterals_info(f.session, first, &vertex, &element, coords,
                                                                        &distance),
            0);
  EXPECT_EQ(vertex, first);
  EXPECT_EQ(seed, element);
  EXPECT_GT(seed, 0);

  // Coarse hexahedra: the list in increasing order, count entries.
  ASSERT_EQ(quorvane_hexa_get_coarse_hexahedron_count(f.session, &n), 0);
  std::vector<int> list(static_cast<std::size_t>(n) + 1, -7);
  EXPECT_EQ(quorvane_hexa_get_coarse_hexahedron_list(f.session, list.data()), 0);
  for (int i = 1; i < n; ++i) EXPECT_LT(list[static_cast<std::size_t>(i - 1)], list[static_cast<std::size_t>(i)]);
  EXPECT_EQ(list[static_cast<std::size_t>(n)], -7);

  // Mapping tables: one entry per input vertex; one per boundary vertex.
  ASSERT_EQ(quorvane_hexa_get_vertices_on_geometric_quadrilaterals_count(f.session, &n), 0);
  EXPECT_EQ(n, static_cast<int>(t.xyz.size()));
  ASSERT_EQ(quorvane_hexa_get_vertices_on_geometric_triangles_count(f.session, &n), 0);
  std::set<int> boundary;
  for (int i = 1; i <= nq; ++i) {
    quorvane_mesh_get_quadrangle_vertices(out, i, v4);
    boundary.insert(v4, v4 + 4);
  }
  EXPECT_EQ(n, static_cast<int>(boundary.size()));
  EXPECT_EQ(quorvane_hexa_get_vertices_on_geometric_triangles_info(f.session, 0, &vertex, &element, coords, &distance),
            -1);
  EXPECT_EQ(quorvane_hexa_get_vertices_on_geometric_triangles_info(f.session, n + 1, &vertex, &element, coords,
                                                                   &distance),
            -1);

  // After the session goes, the mesh reads empty.
  quorvane_hexa_session_delete(f.session);
  f.session = nullptr;
  int after = -1;
  EXPECT_EQ(quorvane_mesh_get_vertex_count(out, &after), -1);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(quorvane_mesh_get_hexahedron_count(out, &after), -1);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(out, 1, xyz), -1);
  EXPECT_EQ(quorvane_mesh_get_hexahedron_vertices(out, 1, v8), -1);
  EXPECT_EQ(quorvane_mesh_get_subdomain_description(out, 1, &tag, &seed_type, &seed, &orientation), -1);
  quorvane_mesh_delete(input);
}

TEST(HexaOutput, DisabledQueries) {
  Fixture f;
  quorvane_mesh_t *input = hexa_test::core_mesh(f.context, box());
  ASSERT_EQ(compute(f, input, 3, 4, {{"check_coarse_hexahedra", "no"}, {"compute_mapping_surface_info", "no"}}), 0);
  int n = 0, vertex = 0, element = 0, list[4];
  double coords[3], distance = 0;
  EXPECT_EQ(quorvane_hexa_get_coarse_hexahedron_count(f.session, &n), -1);
  EXPECT_EQ(quorvane_hexa_get_coarse_hexahedron_list(f.session, list), -1);
  EXPECT_EQ(quorvane_hexa_get_vertices_on_geometric_quadrilaterals_count(f.session, &n), -1);
  EXPECT_EQ(f.count(kHexInvalidValue), 0);  // the quadrilateral count says nothing
  EXPECT_EQ(quorvane_hexa_get_vertices_on_geometric_triangles_count(f.session, &n), -1);
  EXPECT_EQ(quorvane_hexa_get_vertices_on_geometric_triangles_info(f.session, 1, &vertex, &element, coords, &distance),
            -1);
  EXPECT_EQ(quorvane_hexa_get_vertices_on_geometric_quadrilaterals_info(f.session, 1, &vertex, &element, coords,
                                                                        &distance),
            -1);
  const auto said = f.with_code(kHexInvalidValue);
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[0].description, "mapping information not activated");
  quorvane_mesh_delete(input);
}

// The tables with their geometry: a boundary vertex on its triangle by
// area coordinates summing to 1, an input vertex rebuilt from its
// quadrangle's bilinear map at the stored distance; the same tables on 1
// and 8 threads.
TEST(HexaMapping, TablesAgreeWithTheGeometryAndTheThreadCount) {
  const Triangles t = box();
  std::vector<std::vector<double>> tables[2];
  for (int run = 0; run < 2; ++run) {
    Fixture f;
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, t);
    ASSERT_EQ(compute(f, input, 3, 5, {{"max_number_of_threads", run == 0 ? "1" : "8"}}), 0);
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_hexa_get_mesh(f.session, &out), 0);
    int n = 0, vertex = 0, element = 0;
    double c[3], distance = 0;
    quorvane_hexa_get_vertices_on_geometric_triangles_count(f.session, &n);
    int located = 0;
    for (int i = 1; i <= n; ++i) {
      ASSERT_EQ(quorvane_hexa_get_vertices_on_geometric_triangles_info(f.session, i, &vertex, &element, c, &distance), 0);
      tables[run].push_back({double(vertex), double(element), c[0], c[1], c[2], distance});
      if (element == 0) continue;
      ++located;
      double p[3];
      quorvane_mesh_get_vertex_coordinates(out, vertex, p);
      // Area coordinates of the projection: they sum to 1 inside the
      // triangle, and rebuild the point at the stored distance.
      if (distance < 1e-9) {
        EXPECT_NEAR(c[0] + c[1] + c[2], 1.0, 1e-9);
      }
      double q[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) q[a] += c[k] * t.xyz[static_cast<std::size_t>(t.tria[static_cast<std::size_t>(element - 1)][k] - 1)][a];
      if (std::fabs(c[0] + c[1] + c[2] - 1) < 1e-9) {
        EXPECT_NEAR(std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2])),
                    distance, 1e-9);
      }
    }
    EXPECT_EQ(located, n);
    quorvane_hexa_get_vertices_on_geometric_quadrilaterals_count(f.session, &n);
    for (int i = 1; i <= n; ++i) {
      ASSERT_EQ(quorvane_hexa_get_vertices_on_geometric_quadrilaterals_info(f.session, i, &vertex, &element, c, &distance),
                0);
      tables[run].push_back({double(vertex), double(element), c[0], c[1], c[2], distance});
      ASSERT_GT(element, 0) << "input vertex " << i;
      EXPECT_EQ(c[2], 0.0);
      int q[4];
      quorvane_mesh_get_quadrangle_vertices(out, element, q);
      double k[4][3];
      for (int j = 0; j < 4; ++j) quorvane_mesh_get_vertex_coordinates(out, q[j], k[j]);
      const double u = c[0], v = c[1];
      double image[3], d2 = 0;
      for (int a = 0; a < 3; ++a) {
        image[a] = k[0][a] + u * (k[1][a] - k[0][a]) + v * (k[3][a] - k[0][a]) + u * v * (k[0][a] - k[1][a] + k[2][a] - k[3][a]);
        const double e = image[a] - t.xyz[static_cast<std::size_t>(i - 1)][a];
        d2 += e * e;
      }
      EXPECT_NEAR(std::sqrt(d2), distance, 1e-9);
      EXPECT_LT(distance, 0.01);  // the boundary follows the flat faces
    }
    quorvane_mesh_delete(input);
  }
  // The smoothing's order follows the thread count, so coordinates may
  // differ in their last bits; vertices and elements may not.
  ASSERT_EQ(tables[0].size(), tables[1].size());
  for (std::size_t i = 0; i < tables[0].size(); ++i)
    for (std::size_t j = 0; j < 6; ++j) EXPECT_NEAR(tables[0][i][j], tables[1][i][j], j < 2 ? 0 : 1e-9) << "entry " << i;
}

// The input vertices' quadrangle table of one recovered mesh computed with
// no pool and on 1, 2 and 4 workers: byte for byte the same; the stage's
// time (the parallel timer) recorded per run.
TEST(HexaMapping, TablesAgreeByteForByteOnOneTwoAndFourWorkers) {
  hexa_test::Chain r;
  hexa_test::run_chain(r, hexa_test::sphere(4), hexa_test::Stage::recovered,
                       [](hex_kernel *k) { k->verbose = 0, k->subdomains_mode = 3; });
  ASSERT_EQ(r.status, 0) << r.text;
  hex_kernel *k = r.f.kernel();
  ASSERT_EQ(hex_guard_run(k, [&] { hex_extract_surface_quads(k, r.mesh, r.surface); }), 0);
  ASSERT_GT(r.mesh->quadrangle_count, 100);
  ::testing::Test::RecordProperty("quadrangles", r.mesh->quadrangle_count);
  ::testing::Test::RecordProperty("input_vertices", r.surface->vertex_count);
  std::vector<unsigned char> serial;
  for (int threads : {0, 1, 2, 4}) {
    SCOPED_TRACE(threads);
    if (threads > 0) {
      k->worker_pool = plp_init(threads);
      ASSERT_NE(k->worker_pool, nullptr);
      hex_register_parallel_types(k, r.mesh);
    }
    const double before = k->time_parallel;
    ASSERT_EQ(hex_guard_run(k, [&] { hex_compute_mapping_info(k, r.mesh, r.surface); }), 0);
    ::testing::Test::RecordProperty("seconds_" + std::to_string(threads), std::to_string(k->time_parallel - before));
    ASSERT_EQ(r.mesh->quad_mapping_count, r.surface->vertex_count);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&r.mesh->quad_mapping[1]);
    std::vector<unsigned char> table(bytes, bytes + sizeof(hex_mapping_entry) * r.mesh->quad_mapping_count);
    if (threads == 0) {
      serial = table;
      for (int j = 1; j <= r.mesh->quad_mapping_count; ++j) ASSERT_GT(r.mesh->quad_mapping[j].element, 0) << j;
    } else {
      EXPECT_TRUE(table == serial);
      EXPECT_EQ(r.mesh->quad_item_type, 0);  // given back after the launch
      plp_stop(k->worker_pool);
      k->worker_pool = nullptr;
      r.mesh->vertex_type = r.mesh->hexahedron_type = 0;
    }
  }
}

// Hexahedron tags of a nested-sphere run with the given seeds.
std::set<int> seeded_tags(Fixture &f, const std::vector<std::array<int, 3>> &seeds) {
  quorvane_mesh_t *input = hexa_test::core_mesh(f.context, nested());
  quorvane_mesh_set_subdomain_count(input, static_cast<int>(seeds.size()));
  for (std::size_t i = 0; i < seeds.size(); ++i)
    quorvane_mesh_set_subdomain_description(input, static_cast<int>(i + 1), seeds[i][2], 2000, seeds[i][0],
                                            seeds[i][1]);
  const int status = compute(f, input, 4, 5);
  std::set<int> tags;
  if (status != 0) tags.insert(-1);
  for (int i = 1; f.session->result && i <= f.session->result->hexahedron_count; ++i)
    tags.insert(f.session->result->hexahedra[i].subdomain);
  quorvane_mesh_delete(input);
  return tags;
}

TEST(HexaSeeds, TagsFromSeedTriangles) {
  // Triangle 1 is on the outer sphere, the last one on the inner
  // (reversed) sphere; the material between them is subdomain 2, the
  // cavity 3, meshed only when a record names it (the cavity was meshed
  // under its colour number whatever the records named).
  const int inner = static_cast<int>(nested().tria.size());
  struct Case {
    const char *name;
    std::vector<std::array<int, 3>> seeds;  // triangle, orientation, tag
    std::set<int> tags;
    int incoherent;
    int lost = 0;  // records whose tag is on no hexahedron, said
  };
  const Case cases[] = {
      {"material and cavity", {{1, -1, 10}, {inner, 1, 20}}, {10, 20}, 0},
      {"one side only", {{1, -1, 10}}, {10}, 0},
      // The material, claimed by no record, keeps its number 2 but for the
      // cavity's tag 2: it would pass for the cavity.
      {"a tag equal to an unclaimed number", {{inner, 1, 2}}, {2, 4}, 0},
      {"outside the table", {{0, -1, 10}, {inner + 1, -1, 11}}, {2}, 0},
      // Said, and the run fails: no mesh numbered against a seed.
      {"two tags for one subdomain", {{1, -1, 10}, {inner, -1, 30}}, {-1}, 1},
      // A record on the outer side of the outer sphere, where nothing is
      // meshed: its reference is in no element, and the run fails naming
      // a seed on the outside.
      {"a side with no element", {{1, -1, 10}, {1, 1, 30}}, {-1}, 0, 1},
  };
  for (const Case &c : cases) {
    Fixture f;
    EXPECT_EQ(seeded_tags(f, c.seeds), c.tags) << c.name << f.recorder.text();
    const auto said = f.with_code(kHexIncoherentSeeds);
    ASSERT_EQ(static_cast<int>(said.size()), c.incoherent) << c.name;
    if (c.incoherent) {
      EXPECT_NE(said[0].description.find("30"), std::string::npos) << said[0].description;
    }
    const auto lost = f.with_code(kHexLostSubdomain);
    ASSERT_EQ(static_cast<int>(lost.size()), c.lost) << c.name;
    if (c.lost) {
      EXPECT_NE(lost[0].description.find("reference 30 is a seed on the outside: side +1 of its seed triangle 1 "),
                std::string::npos)
          << lost[0].description;
    }
  }
}

// Two unit boxes side by side along x, each seeded towards its inside
// with tags 10 and 20: apart (a gap of 0.5, or of four fifths of an octant of the
// finest level asked), or sharing the wall x = 1 once.
TEST(HexaSeeds, SideBySideSolidsKeepOneTagEach) {
  struct Case {
    const char *name;
    qv_surfaces::Surface surface;
    int second_seed;  // a triangle of the right box
    double right_from;
  };
  std::vector<int> refs;
  // Levels 4 to 5 over a box about 2 wide: octants of 1/16 at the finest.
  Case cases[] = {{"apart", qv_surfaces::six_reference_box(4, refs), 0, 1.5},
                  {"four fifths of an octant apart", qv_surfaces::six_reference_box(4, refs), 0, 1.05},
                  {"shared wall", qv_surfaces::two_boxes(4, refs), 6 * 2 * 16 + 1, 1.0}};
  for (Case *c : {&cases[0], &cases[1]}) {
    qv_surfaces::Surface &s = c->surface;
    const int nv = static_cast<int>(s.xyz.size()), nt = static_cast<int>(s.triangles.size());
    for (int i = 0; i < nv; ++i) s.xyz.push_back({s.xyz[i][0] + c->right_from, s.xyz[i][1], s.xyz[i][2]});
    for (int i = 0; i < nt; ++i) s.triangles.push_back({s.triangles[i][0] + nv, s.triangles[i][1] + nv, s.triangles[i][2] + nv});
    c->second_seed = nt + 1;
  }
  for (const Case &c : cases) {
    Fixture f;
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, hexa_test::from_surface(c.surface.xyz, c.surface.triangles));
    quorvane_mesh_set_subdomain_count(input, 2);
    quorvane_mesh_set_subdomain_description(input, 1, 10, 2000, 1, -1);
    quorvane_mesh_set_subdomain_description(input, 2, 20, 2000, c.second_seed, -1);
    EXPECT_EQ(compute(f, input, 4, 5), 0) << c.name << f.recorder.text();
    EXPECT_EQ(f.count(kHexIncoherentSeeds), 0) << c.name;
    // Each tag on the hexahedra of its own box, by their centres, filling
    // it; apart, no vertex in hexahedra of both tags.
    std::map<int, std::array<double, 2>> span;  // tag -> lowest, highest centre x
    std::map<int, double> volume;
    std::map<const hex_vertex *, int> tag_of;
    int shared = 0;
    for (int i = 1; f.session->result && i <= f.session->result->hexahedron_count; ++i) {
      const hex_hexahedron &h = f.session->result->hexahedra[i];
      double x = 0;
      for (const hex_vertex *v : h.v) {
        x += hex_xyz(v)[0] / 8;
        const auto [it, fresh] = tag_of.emplace(v, h.subdomain);
        shared += !fresh && it->second != h.subdomain;
      }
      auto [it, fresh] = span.emplace(h.subdomain, std::array<double, 2>{x, x});
      it->second = {std::min(it->second[0], x), std::max(it->second[1], x)};
      volume[h.subdomain] += hexahedron_volume(h);
    }
    ASSERT_EQ(span.size(), 2u) << c.name;
    EXPECT_LT(span[10][1], 1.0) << c.name;
    EXPECT_GT(span[20][0], c.right_from) << c.name;
    EXPECT_NEAR(volume[10], 1.0, 0.02) << c.name;
    EXPECT_NEAR(volume[20], 1.0, 0.02) << c.name;
    if (c.right_from > 1) {
      EXPECT_EQ(shared, 0) << c.name;
    }
    quorvane_mesh_delete(input);
  }
}

// Boxes on one grid, each interval between their bounds cut in steps near
// `step`; a face between a box and the outside or a higher-numbered box
// is written once, looking out of the lower one. Each box gets a record
// (tag: its number from 1) as a CAD assembly's surface is seeded: on the
// triangle nearest its low corner among those it shares with a lower box,
// or else among its own.
struct Assembly {
  Triangles surface;
  std::vector<std::array<int, 3>> seeds;  // triangle, orientation, tag
  std::vector<double> volumes;
};

Assembly box_assembly(const std::vector<std::array<std::array<double, 3>, 2>> &boxes, double step) {
  std::array<std::vector<double>, 3> planes;
  for (int a = 0; a < 3; ++a) {
    std::set<double> cuts;
    for (const auto &b : boxes) cuts.insert(b[0][a]), cuts.insert(b[1][a]);
    planes[a].push_back(*cuts.begin());
    for (auto it = cuts.begin(), next = std::next(it); next != cuts.end(); ++it, ++next) {
      const int m = std::max(1, static_cast<int>(std::lround((*next - *it) / step)));
      for (int i = 1; i <= m; ++i) planes[a].push_back(*it + (*next - *it) * i / m);
    }
  }
  const int n[3] = {static_cast<int>(planes[0].size()) - 1, static_cast<int>(planes[1].size()) - 1,
                    static_cast<int>(planes[2].size()) - 1};
  auto box_of = [&](std::array<int, 3> c) {
    for (int a = 0; a < 3; ++a)
      if (c[a] < 0 || c[a] >= n[a]) return 0;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      bool in = true;
      for (int a = 0; a < 3; ++a) {
        const double mid = (planes[a][c[a]] + planes[a][c[a] + 1]) / 2;
        in = in && boxes[b][0][a] < mid && mid < boxes[b][1][a];
      }
      if (in) return static_cast<int>(b) + 1;
    }
    return 0;
  };
  Assembly out;
  std::map<std::array<int, 3>, int> number;
  auto vertex = [&](std::array<int, 3> g) {
    const auto [it, fresh] = number.emplace(g, static_cast<int>(out.surface.xyz.size()) + 1);
    if (fresh) out.surface.xyz.push_back({planes[0][g[0]], planes[1][g[1]], planes[2][g[2]]});
    return it->second;
  };
  std::vector<std::array<int, 2>> sides;  // per triangle: the box it looks out of, the one it looks into
  for (int i = 0; i < n[0]; ++i)
    for (int j = 0; j < n[1]; ++j)
      for (int k = 0; k < n[2]; ++k) {
        const int here = box_of({i, j, k});
        if (here == 0) continue;
        for (int a = 0; a < 3; ++a)
          for (int d : {-1, 1}) {
            std::array<int, 3> c{i, j, k};
            c[a] += d;
            const int there = box_of(c);
            if (there == here || (there != 0 && there < here)) continue;
            std::array<int, 3> p{i, j, k};
            if (d == 1) ++p[a];
            const int u = (a + 1) % 3, w = (a + 2) % 3;
            auto corner = [&](int du, int dw) {
              std::array<int, 3> q = p;
              q[u] += du, q[w] += dw;
              return vertex(q);
            };
            const int c00 = corner(0, 0), c10 = corner(1, 0), c11 = corner(1, 1), c01 = corner(0, 1);
            if (d == 1) out.surface.tria.push_back({c00, c10, c11}), out.surface.tria.push_back({c00, c11, c01});
            else out.surface.tria.push_back({c00, c11, c10}), out.surface.tria.push_back({c00, c01, c11});
            sides.push_back({here, there}), sides.push_back({here, there});
          }
      }
  for (std::size_t b = 1; b <= boxes.size(); ++b) {
    const auto &lo = boxes[b - 1][0];
    std::array<int, 3> best{0, 0, 0};
    double low = HUGE_VAL;
    for (int pass = 0; pass < 2 && best[0] == 0; ++pass)
      for (std::size_t t = 0; t < sides.size(); ++t) {
        if (sides[t][pass == 0 ? 1 : 0] != static_cast<int>(b)) continue;
        double d = 0;
        for (int a = 0; a < 3; ++a) {
          double g = 0;
          for (int v : out.surface.tria[t]) g += out.surface.xyz[v - 1][a] / 3;
          d += (g - lo[a]) * (g - lo[a]);
        }
        if (d < low) low = d, best = {static_cast<int>(t) + 1, pass == 0 ? 1 : -1, static_cast<int>(b)};
      }
    out.seeds.push_back(best);
    double volume = 1;
    for (int a = 0; a < 3; ++a) volume *= boxes[b - 1][1][a] - boxes[b - 1][0][a];
    out.volumes.push_back(volume);
  }
  return out;
}

// Touching boxes with one record each, at the default sizes unless told:
// every box a region with its record's tag and its volume, or, for a box
// with no hexahedra of its own, a failed run naming its reference.
TEST(HexaSeeds, TouchingBoxesEachGetTheirRecordsTag) {
  struct Case {
    const char *name;
    std::vector<std::array<std::array<double, 3>, 2>> boxes;
    double step;
    std::vector<std::pair<const char *, const char *>> params;
    int lost;  // the box left without hexahedra, 0 for none
  };
  // A plate with two blocks side by side on it, and small boxes apart
  // (the assembly's sizes relative to its diagonal): the second block's
  // seed, at its edge on the plate, had no face facing it, and its piece
  // went under the last box's tag.
  const std::vector<std::array<std::array<double, 3>, 2>> plate = {
      {{{0, 0, 0}, {10, 6, 1}}}, {{{1, 1, 1}, {3, 3, 3}}},    {{{3, 1, 1}, {4, 3, 3}}},
      {{{20, -6, 0}, {21, -5, 1}}}, {{{20, 3, 0}, {21, 4, 1}}}, {{{14, 3, 0}, {15, 4, 1}}}};
  const Case cases[] = {
      {"blocks on a plate", plate, 1.0 / 3, {}, 0},
      // The middle box far thinner than the octants: its cells merge into
      // the first box's region.
      {"a box thinner than an octant between two",
       {{{{0, 0, 0}, {1, 1, 1}}}, {{{1, 0, 0}, {1.002, 1, 1}}}, {{{1.002, 0, 0}, {2.002, 1, 1}}}},
       0.25,
       {{"min_level", "4"}, {"max_level", "4"}},
       2},
  };
  for (const Case &c : cases) {
    const Assembly a = box_assembly(c.boxes, c.step);
    Fixture f;
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, a.surface);
    quorvane_mesh_set_subdomain_count(input, static_cast<int>(a.seeds.size()));
    for (std::size_t i = 0; i < a.seeds.size(); ++i)
      quorvane_mesh_set_subdomain_description(input, static_cast<int>(i + 1), a.seeds[i][2], 2000, a.seeds[i][0],
                                              a.seeds[i][1]);
    quorvane_hexa_set_surface_mesh(f.session, input);
    quorvane_hexa_set_param(f.session, "verbose", "0");
    for (const auto &[name, value] : c.params) quorvane_hexa_set_param(f.session, name, value);
    const int status = quorvane_hexa_compute_mesh(f.session);
    if (c.lost) {
      EXPECT_NE(status, 0) << c.name;
      const auto said = f.with_code(kHexLostSubdomain);
      ASSERT_EQ(said.size(), 1u) << c.name << f.recorder.text();
      const std::string named = "reference " + std::to_string(c.lost) + " ";
      EXPECT_NE(said[0].description.find(named), std::string::npos) << said[0].description;
    } else {
      ASSERT_EQ(status, 0) << c.name << f.recorder.text();
      std::map<int, double> volume;
      for (int i = 1; i <= f.session->result->hexahedron_count; ++i)
        volume[f.session->result->hexahedra[i].subdomain] += hexahedron_volume(f.session->result->hexahedra[i]);
      EXPECT_EQ(volume.size(), a.volumes.size()) << c.name;
      for (std::size_t b = 0; b < a.volumes.size(); ++b)
        EXPECT_NEAR(volume[static_cast<int>(b) + 1], a.volumes[b], 0.03 * a.volumes[b]) << c.name << " box " << b + 1;
    }
    quorvane_mesh_delete(input);
  }
}

// The lines of the statistics block, in order, from a recorder's text.
TEST(HexaReports, StatisticsBlockByVerbosity) {
  for (int verbose : {1, 2}) {
    // The parameter's scale: 1 to 3 is level 1, 4 and more level 2.
    Fixture f;
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, box());
    quorvane_hexa_set_surface_mesh(f.session, input);
    quorvane_hexa_set_param(f.session, "min_level", "3");
    quorvane_hexa_set_param(f.session, "max_level", "4");
    quorvane_hexa_set_param(f.session, "verbose", verbose == 2 ? "4" : "1");
    ASSERT_EQ(quorvane_hexa_compute_mesh(f.session), 0);
    const std::string text = f.recorder.text();
    const char *lines[] = {" | Final mesh statistics |\n", " -------------------------------\n\n", " vertices, ",
                           " Input surface = 6, output surface = ", " Quality of elements                 : avg = ",
                           " Invalid elements (       q <= 0   ) :  0.000000 %\n",
                           " Bad elements     (0    < q <  0.05) : ", " Good elements    (0.5 <= q        ) : "};
    std::size_t at = 0;
    for (const char *line : lines) {
      const std::size_t found = text.find(line, at);
      ASSERT_NE(found, std::string::npos) << line;
      at = found;
    }
    EXPECT_EQ(text.find(" Inner volume vertices degree ") != std::string::npos, verbose == 2);
    // The mean is that of the hexahedra measured, between their minimum
    // and 1 (it was never computed: "avg = 0").
    double mean = -1, low = -1;
    const std::size_t q = text.find(" Quality of elements                 : avg = ");
    ASSERT_EQ(std::sscanf(text.c_str() + q, " Quality of elements : avg = %lf, min = %lf", &mean, &low), 2);
    EXPECT_GT(low, 0);
    EXPECT_GE(mean, low);
    EXPECT_LE(mean, 1);
    // The CPU and memory blocks come with the deletion at verbose 2 only.
    const std::size_t before = f.recorder.messages.size();
    quorvane_hexa_session_delete(f.session);
    f.session = nullptr;
    std::string end;
    for (std::size_t i = before; i < f.recorder.messages.size(); ++i) end += f.recorder.messages[i].description;
    EXPECT_EQ(end.find(" | CPU times & speeds |") != std::string::npos, verbose == 2);
    EXPECT_EQ(end.find(" | Memory usage |") != std::string::npos, verbose == 2);
    if (verbose == 2) {
      EXPECT_NE(end.find(" hexes/s\n"), std::string::npos);
    }
    quorvane_mesh_delete(input);
  }
}

TEST(HexaReports, SpeedsBytesAndIoCounting) {
  Fixture f;
  hex_kernel *k = f.kernel();
  k->time_meshing = 0.5, k->time_io = 0.1;
  hex_report_cpu_times(k, 12000, 0);
  std::string text = f.recorder.text();
  EXPECT_NE(text.find("   Global speed      = 20000 hexes/s\n"), std::string::npos);
  EXPECT_NE(text.find("   Meshing speed     = 24000 hexes/s\n"), std::string::npos);
  EXPECT_NE(text.find("   I/O speed         = 0 bytes/s\n"), std::string::npos);

  struct Row {
    double bytes;
    const char *text;
  };
  const Row rows[] = {{1536, "1.500 KB"}, {3.0 * 1073741824.0, "3.000 GB"}, {1023.9, "1023 bytes"},
                      {2.5 * 1048576, "2.500 MB"}, {NAN, "nan GB"}};
  for (const Row &r : rows) {
    char out[64];
    EXPECT_STREQ(hex_format_bytes(out, sizeof out, r.bytes), r.text);
  }

  // A zero I/O time and an empty result print 0, not a division.
  Fixture g;
  g.kernel()->io_bytes = 100;
  hex_report_cpu_times(g.kernel(), 0, 0);
  hex_report_memory(g.kernel(), 0);
  text = g.recorder.text();
  EXPECT_NE(text.find("   I/O speed         = 0 bytes/s\n"), std::string::npos);
  EXPECT_EQ(text.find("Global speed"), std::string::npos);
  EXPECT_NE(text.find("(0 Bytes/element)"), std::string::npos);

  // The caller's file sizes.
  quorvane_hexa_io_count_bytes(f.session, "no-such-file.mesh");
  EXPECT_EQ(k->io_bytes, 0);
  std::FILE *file = std::fopen("twelve.bytes", "wb");
  std::fputs("twelve bytes", file);
  std::fclose(file);
  quorvane_hexa_io_count_bytes(f.session, "twelve.bytes");
  EXPECT_EQ(k->io_bytes, 12);
  quorvane_hexa_io_count_bytes(nullptr, "twelve.bytes");
  quorvane_hexa_io_tictac(nullptr);
}

// Unit cubes side by side along x, face neighbours linked.
struct Cubes {
  hex_mesh *mesh;
  Cubes(hex_kernel *k, int n) {
    mesh = hex_mesh_alloc(k, 4 * (n + 1), 0, 0, 0, n, 0);
    for (int x = 0; x <= n; ++x)
      for (int c = 0; c < 4; ++c) {
        hex_vertex &v = mesh->vertices[4 * x + c + 1];
        v.x = x, v.y = c & 1, v.z = c >> 1;
        v.index = 4 * x + c + 1;
      }
    // Reference-cube corner (x, y, z) of cube i.
    auto at = [&](int i, int x, int y, int z) { return &mesh->vertices[4 * (i + x) + y + 2 * z + 1]; };
    static constexpr int kCorner[8][3] = {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0},
                                          {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < n; ++i) {
      hex_hexahedron &h = mesh->hexahedra[i + 1];
      for (int c = 0; c < 8; ++c) h.v[c] = at(i, kCorner[c][0], kCorner[c][1], kCorner[c][2]);
      h.subdomain = 2;
      if (i > 0) h.neighbour[0] = &mesh->hexahedra[i], mesh->hexahedra[i].neighbour[1] = &h;
    }
  }
};

TEST(HexaReports, WarpAngles) {
  struct Case {
    int cubes;
    double lift;  // z of the far top corner of the last cube
    const char *first, *second, *third;
  };
  // Lifting a far top corner warps the last cube's top face only (the two
  // side faces stay planar): one face of the eleven. Sinking it below the
  // bottom folds the top face past 90 degrees and two side faces with it.
  const Case cases[] = {{1, 1, "100.000000", " 0.000000", " 0.000000"},
                        {2, 1, "100.000000", " 0.000000", " 0.000000"},
                        {2, 6, "90.909091", " 9.090909", " 0.000000"},
                        {2, -2, "72.727273", " 9.090909", "18.181818"},
                        {0, 1, " 0.000000", " 0.000000", " 0.000000"}};
  for (const Case &c : cases) {
    Fixture f;
    hex_kernel *k = f.kernel();
    hex_guard_run(k, [&] {
      Cubes cubes(k, c.cubes);
      if (c.cubes > 0) cubes.mesh->vertices[4 * c.cubes + 4].z = c.lift;
      hex_report_warp_angles(k, cubes.mesh);
    });
    const std::string text = f.recorder.text();
    EXPECT_NE(text.find(std::string("warp angle < 45\xcb\x9a                    : ") + c.first), std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string("45\xcb\x9a <= warp angle < 90\xcb\x9a             : ") + c.second),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string("90\xcb\x9a < warp angle                    : ") + c.third), std::string::npos)
        << text;
    if (c.cubes == 0) {
      EXPECT_NE(text.find("avg = 0, max = 0\n"), std::string::npos);
    }
  }
}

TEST(HexaRun, PyramidsFoldIntoHexahedra) {
  Fixture f;
  hex_kernel *k = f.kernel();
  ASSERT_EQ(hex_guard_run(k, [&] {
              Cubes cubes(k, 3);
              hex_mesh *m = cubes.mesh;
              m->pyramid_capacity = 2;
              m->pyramids = static_cast<hex_hexahedron *>(hex_alloc(k, sizeof(hex_hexahedron) * 3, 0));
              for (int j = 1; j <= 2; ++j) {
                hex_hexahedron *p = hex_mesh_add_pyramid(k, m);
                for (int c = 0; c < 5; ++c) p->v[c] = &m->vertices[j + c];
                p->subdomain = 5 + j;
              }
              hex_fold_pyramids(k, m);
              ASSERT_EQ(m->hexahedron_count, 5);
              EXPECT_EQ(m->pyramid_count, 2);
              for (int j = 1; j <= 2; ++j) {
                const hex_hexahedron &h = m->hexahedra[3 + j];
                for (int c = 0; c < 5; ++c) EXPECT_EQ(h.v[c], &m->vertices[j + c]);
                for (int c = 5; c < 8; ++c) EXPECT_EQ(h.v[c], h.v[4]);
                EXPECT_EQ(h.subdomain, 5 + j);
              }
              // The grown array keeps its face links.
              EXPECT_EQ(m->hexahedra[2].neighbour[0], &m->hexahedra[1]);
              EXPECT_EQ(m->hexahedra[1].neighbour[1], &m->hexahedra[2]);
            }),
            0);
}

// A part thinner than two hexahedra of max_level is refined past it, two
// levels at most, so that it is not lost; thinner still, the refusal names
// the level reached and the one that gives it cells_across_thickness
// hexahedra across.
TEST(HexaRun, ThinPartsAreRefinedOrSayTheLevelTheyNeed) {
  struct Case {
    double squeeze;  // of the box's height
    const char *cells;
    int max_level, status;
    const char *said;
  };
  const Case cases[] = {
      {0.1, "3", 4, 0, nullptr},  // 1.6 hexahedra of level 4 across
      {0.1, "3", 5, 0, nullptr},
      {0.1, "0", 4, -1, "thinner than the hexahedra of level 4 (raise min_level and max_level)"},
      {0.01, "3", 4, -1, "thinner than the hexahedra of level 6 (raise max_level to 9: half of the surface bounds "
                         "parts 0.01 across or less, 3 hexahedra across at that level)"},
  };
  for (const Case &c : cases) {
    Triangles slab = box();
    for (auto &p : slab.xyz) p[2] *= c.squeeze;
    Fixture f;
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, slab);
    EXPECT_EQ(compute(f, input, 4, c.max_level, {{"cells_across_thickness", c.cells}}), c.status) << c.cells;
    if (c.said) {
      ASSERT_EQ(f.count(-4005390), 1) << c.cells;
      const std::string text = f.with_code(-4005390)[0].description;
      EXPECT_NE(text.find(c.said), std::string::npos) << text;
    } else {
      ASSERT_NE(f.session->result, nullptr);
      const hex_mesh *m = f.session->result;
      EXPECT_GT(m->hexahedron_count, 0);
      EXPECT_EQ(m->invalid_hexahedron_count, 0);
      // The whole slab is kept: its hexahedra fill its volume.
      double volume = 0;
      for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) volume += hexahedron_volume(m->hexahedra[i]);
      EXPECT_NEAR(volume, c.squeeze, 0.03 * c.squeeze) << c.max_level;
    }
    quorvane_mesh_delete(input);
  }
}

TEST(HexaRun, FailuresKeepNoResult) {
  {
    Fixture f;
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, box());
    EXPECT_EQ(compute(f, input, 3, 4, {{"max_memory", "1"}}), -1);
    EXPECT_EQ(f.count(-4003200), 1);
    quorvane_mesh_t *out = nullptr;
    EXPECT_EQ(quorvane_hexa_get_mesh(f.session, &out), -1);
    quorvane_mesh_delete(input);
  }
  {
    Fixture f;
    // A sphere open above z = 0.3: refused as open before any octant.
    const qv_surfaces::Surface sphere = qv_surfaces::icosphere(2);
    std::vector<std::array<int, 3>> bowl;
    for (const auto &t : sphere.triangles) {
      double z = 0;
      for (int v : t) z += sphere.xyz[static_cast<std::size_t>(v)][2] / 3;
      if (z < 0.3) bowl.push_back(t);
    }
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, hexa_test::from_surface(sphere.xyz, bowl));
    EXPECT_EQ(compute(f, input, 3, 4), -1);
    EXPECT_EQ(f.count(kHexOpenSurface), 1);
    quorvane_mesh_delete(input);
  }
  {
    // No worker threads: a message, no result, the previous one kept.
    Fixture f;
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, box());
    ASSERT_EQ(compute(f, input, 3, 4, {{"max_number_of_threads", "2"}}), 0);
    const hex_mesh *previous = f.session->result;
    plp_fail_thread_start_after(0);
    EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
    plp_fail_thread_start_after(-1);
    EXPECT_EQ(f.count(kHexNoWorkers), 1);
    EXPECT_EQ(f.session->result, previous);
    quorvane_mesh_t *out = nullptr;
    EXPECT_EQ(quorvane_hexa_get_mesh(f.session, &out), 0);
    quorvane_mesh_delete(input);
  }
}

// Coordinates far beyond single precision, either way: the sphere times
// 2^1000 or 2^-1000 (its size given in its own units) is meshed at a
// width from 1 to 2 and brought back, so its mesh is exactly the mesh of
// the sphere at that width, scaled alike. They gave NaN vertices (1e40 on)
// or a refusal as too thin (1e-100 down).
TEST(HexaRun, HugeAndTinyCoordinatesMeshAsAtTheirWorkingSize) {
  const Triangles unit = hexa_test::sphere(1);
  double width = 0;
  for (int a = 0; a < 3; ++a) {
    double low = 0, high = 0;
    for (const auto &p : unit.xyz) low = std::min(low, p[a]), high = std::max(high, p[a]);
    width = std::max(width, high - low);
  }
  int shift = 0;  // the power of two that brings the sphere's width to 1..2
  while (std::ldexp(width, shift) >= 2) --shift;
  while (std::ldexp(width, shift) < 1) ++shift;
  // The sphere times 2^e meshed with max_size 2^e.
  const auto mesh_at = [&](Fixture &f, int e) {
    Triangles scaled = unit;
    for (auto &p : scaled.xyz)
      for (double &x : p) x = std::ldexp(x, e);
    char size[32];
    std::snprintf(size, sizeof size, "%.17g", std::ldexp(1.0, e));
    return compute(f, hexa_test::core_mesh(f.context, scaled), 4, 4, {{"max_size", size}});
  };
  Fixture reference;
  ASSERT_EQ(mesh_at(reference, shift), 0);
  const hex_mesh *expected = reference.session->result;
  for (const int exponent : {1000, -1000}) {
    Fixture f;
    ASSERT_EQ(mesh_at(f, exponent), 0) << exponent;
    const hex_mesh *m = f.session->result;
    ASSERT_EQ(m->hexahedron_count, expected->hexahedron_count) << exponent;
    ASSERT_EQ(m->vertex_count, expected->vertex_count) << exponent;
    int differ = 0;
    for (std::int32_t i = 1; i <= m->vertex_count; ++i)
      for (int a = 0; a < 3; ++a) {
        const double x = hex_xyz(&m->vertices[i])[a];
        ASSERT_TRUE(std::isfinite(x)) << exponent << " vertex " << i;
        differ += std::ldexp(x, shift - exponent) != hex_xyz(&expected->vertices[i])[a];
      }
    EXPECT_EQ(differ, 0) << exponent;
  }
}

// An octree that cannot fit in memory is refused at once, naming the
// parameter that asked for it: it allocated gigabytes for seconds and then
// failed.
TEST(HexaRun, OctreesBeyondMemoryAreRefusedAtOnce) {
  struct Case {
    int min_level, max_level;
    std::vector<std::pair<const char *, const char *>> params;
    const char *named;
  };
  const Case cases[] = {
      {20, 20, {}, "min_level=20 asks for an octree of at least "},
      {6, 10, {{"max_size", "1e-300"}}, "max_size=1e-300 asks for "},
      {6, 10, {{"min_size", "1e-7"}}, "min_size=1e-07 asks for "},
      {6, 10, {{"max_size", "1e-5r"}}, "max_size=1e-05r asks for "},
  };
  for (const Case &c : cases) {
    Fixture f;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(compute(f, hexa_test::core_mesh(f.context, hexa_test::sphere(1)), c.min_level, c.max_level, c.params),
              -1);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0) << c.named;
    ASSERT_EQ(f.count(kHexInvalidValue), 1) << c.named;
    const std::string text = f.with_code(kHexInvalidValue)[0].description;
    EXPECT_EQ(text.rfind(c.named, 0), 0u) << text;
    EXPECT_NE(text.find("GB of memory: no mesh is produced."), std::string::npos) << text;
    EXPECT_LT(f.kernel()->bytes_peak, std::int64_t{64} << 20) << c.named;
  }
}

// Two sessions computing at once on two threads share nothing.
TEST(HexaRun, TwoSessionsAtOnce) {
  const Triangles t = box();
  int counts[2] = {0, 0}, status[2] = {-9, -9};
  auto run = [&](int i) {
    Fixture f;
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, t);
    status[i] = compute(f, input, 3, 5, {{"max_number_of_threads", "2"}});
    quorvane_mesh_t *out = nullptr;
    if (quorvane_hexa_get_mesh(f.session, &out) == 0) quorvane_mesh_get_hexahedron_count(out, &counts[i]);
    quorvane_mesh_delete(input);
  };
  std::thread a(run, 0), b(run, 1);
  a.join(), b.join();
  EXPECT_EQ(status[0], 0);
  EXPECT_EQ(status[1], 0);
  EXPECT_GT(counts[0], 0);
  EXPECT_EQ(counts[0], counts[1]);
}

}  // namespace

namespace {

// Two spheres apart: radius 1 at the origin, radius 0.4 at x = 2.5.
Triangles two_spheres() {
  const qv_surfaces::Surface s = qv_surfaces::icosphere(3);
  std::vector<std::array<double, 3>> xyz = s.xyz;
  std::vector<std::array<int, 3>> tria = s.triangles;
  const int n = static_cast<int>(s.xyz.size());
  for (const auto &p : s.xyz) xyz.push_back({2.5 + 0.4 * p[0], 0.4 * p[1], 0.4 * p[2]});
  for (const auto &t : s.triangles) tria.push_back({t[0] + n, t[1] + n, t[2] + n});
  return hexa_test::from_surface(xyz, tria);
}

// Pipeline switches read through the output mesh.
TEST(HexaPipelineSwitches, CartesianCubeMappingAndRidges) {
  struct Case {
    const char *name;
    Triangles surface;
    std::vector<std::pair<const char *, const char *>> params;
    int warning;          // 0: none expected
    bool statistics;      // the statistics block at verbose 0
    int ridges;           // -1: some, 0: none
    std::set<int> tags;   // hexahedron tags
  };
  Triangles long_box = box();
  for (auto &p : long_box.xyz) p[0] = 10 * p[0] - 3, p[2] = 0.5 * p[2] + 7;
  const Case cases[] = {
      {"cartesian", box(), {{"element_generation", "cartesian"}}, 0, true, -1, {2}},
      {"cartesian, two spheres", two_spheres(), {{"element_generation", "cartesian"}}, 4008302, true, 0, {2, 3}},
      {"cube mapping", long_box, {{"cube_mapping", "yes"}}, 0, false, -1, {2}},
      {"cube mapping, cartesian", long_box, {{"cube_mapping", "yes"}, {"element_generation", "cartesian"}}, 0, true, -1, {2}},
      {"no ridges", box(), {{"compute_ridges", "no"}}, 0, false, 0, {2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, c.surface);
    ASSERT_EQ(compute(f, input, 3, 5, c.params), 0);
    if (c.warning) {
      const auto said = f.with_code(c.warning);
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0].description, "the octree is not refined enough to capture every subdomains.\n");
    }
    EXPECT_EQ(f.recorder.text().find(" | Final mesh statistics |") != std::string::npos, c.statistics);
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_hexa_get_mesh(f.session, &out), 0);
    int nv = 0, nh = 0, ne = 0;
    quorvane_mesh_get_vertex_count(out, &nv);
    quorvane_mesh_get_hexahedron_count(out, &nh);
    quorvane_mesh_get_edge_count(out, &ne);
    if (c.ridges == 0) {
      EXPECT_EQ(ne, 0);
    } else {
      EXPECT_GT(ne, 0);
    }
    std::set<int> tags;
    for (int i = 1; i <= nh; ++i) {
      int tag = 0;
      quorvane_mesh_get_hexahedron_tag(out, i, &tag);
      tags.insert(tag);
    }
    EXPECT_EQ(tags, c.tags);
    // The staircase road runs no surface mapping: no boundary vertex is
    // mapped.
    bool cartesian = false;
    for (const auto &[name, value] : c.params) cartesian = cartesian || std::string(value) == "cartesian";
    int mapped = -1;
    EXPECT_EQ(quorvane_hexa_get_vertices_on_geometric_triangles_count(f.session, &mapped), 0);
    if (cartesian) {
      EXPECT_EQ(mapped, 0);
    } else {
      EXPECT_GT(mapped, 0);
    }
    // The result lies in the caller's frame: its box is the input's.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    double in_lo[3] = {1e300, 1e300, 1e300}, in_hi[3] = {-1e300, -1e300, -1e300};
    for (int i = 1; i <= nv; ++i) {
      double p[3];
      quorvane_mesh_get_vertex_coordinates(out, i, p);
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
    }
    for (const auto &p : c.surface.xyz)
      for (int a = 0; a < 3; ++a) in_lo[a] = std::min(in_lo[a], p[a]), in_hi[a] = std::max(in_hi[a], p[a]);
    for (int a = 0; a < 3; ++a) {
      const double slack = 0.2 * (in_hi[a] - in_lo[a]);
      EXPECT_NEAR(lo[a], in_lo[a], slack) << "axis " << a;
      EXPECT_NEAR(hi[a], in_hi[a], slack) << "axis " << a;
    }
    quorvane_mesh_delete(input);
  }
}

}  // namespace

#include "testing/alloc_hook.h"

namespace {

// Every allocation failing in turn (every 17th: enough refusals whatever
// the workers allocate) in a compute and the
// output mesh that follows: -1 each time with the previous result intact,
// and nothing left once the session goes.
TEST(HexaRun, AllocationFailuresInAComputeAndItsOutput) {
  const Triangles t = box();
  quorvane_context_t *context = nullptr;
  quorvane_mesh_t *input = nullptr;
  quorvane_hexa_session_t *session = nullptr;
  int refused = 0, wrong = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        const hex_mesh *previous = nullptr;
        {
          qv_test::allocation_failures_held held;
          context = quorvane_context_new();
          quorvane_context_set_message_callback(context, [](quorvane_message_t *, void *) { return 0; }, nullptr);
          input = hexa_test::core_mesh(context, t);
          session = quorvane_hexa_session_new(context);
          quorvane_hexa_set_surface_mesh(session, input);
          quorvane_hexa_set_param(session, "verbose", "0");
          quorvane_hexa_set_param(session, "min_level", "3");
          quorvane_hexa_set_param(session, "max_level", "4");
          quorvane_hexa_set_param(session, "max_number_of_threads", "2");
          if (quorvane_hexa_compute_mesh(session) != 0) ++wrong;
          previous = session->result;
        }
        const int status = quorvane_hexa_compute_mesh(session);
        if (status != 0) {
          ++refused;
          if (status != -1 || session->result != previous) ++wrong;
        }
        quorvane_mesh_t *out = nullptr;
        if (quorvane_hexa_get_mesh(session, &out) == 0) {
          int n = 0;
          if (quorvane_mesh_get_hexahedron_count(out, &n) != 0 || n <= 0) ++wrong;
        }
      },
      [&] {
        if (session) quorvane_hexa_session_delete(session);
        if (input) quorvane_mesh_delete(input);
        if (context) quorvane_context_delete(context);
        session = nullptr, input = nullptr, context = nullptr;
      },
      17);
  EXPECT_GT(failures, 5);
  EXPECT_GT(refused, 5);
  EXPECT_EQ(wrong, 0);
}

// The same for a triangle-only run, a run with anisotropic inner layers
// and one with boundary layers on the top face, the x sides imprinted
// (their own allocations: the split boundary, the optimisation's tables;
// the grown arrays, the split cache; the layer records, the corner
// pyramids, the links and targets of the imprinted columns).
TEST(HexaRun, AllocationFailuresInTheTriangleAndLayerRoads) {
  const Triangles t = box();
  enum Road { kTriangles, kAnisotropic, kBoundaryLayers };
  for (const Road road : {kTriangles, kAnisotropic, kBoundaryLayers}) {
    const bool triangles = road == kTriangles;
    SCOPED_TRACE(road);
    auto set_up = [&](quorvane_hexa_session_t *session) {
      quorvane_hexa_set_param(session, "verbose", "0");
      quorvane_hexa_set_param(session, "min_level", "3");
      quorvane_hexa_set_param(session, "max_level", "4");
      quorvane_hexa_set_param(session, "max_number_of_threads", "2");
      if (road == kAnisotropic) {
        quorvane_hexa_set_param(session, "add_anisotropic_inner_layers", "yes");
        quorvane_hexa_set_anisotropic_layer_sizes_alongZ(session, 0.4, 0.6, 1.0, 0.05);
      }
      if (road == kBoundaryLayers) {
        const int top = 6, sides[2] = {1, 2};
        quorvane_hexa_set_boundary_layers_parameters(session, &top, 1, 0, 2, 0.02, 1.2);
        quorvane_hexa_set_imprinted_surface_ids(session, sides, 2);
        quorvane_hexa_set_param(session, "enable_pyramids", "yes");
      }
    };
    if (road == kBoundaryLayers) {
      // Without failures the road meshes.
      hexa_test::Fixture f;
      quorvane_mesh_t *input = hexa_test::core_mesh(f.context, t);
      quorvane_hexa_set_surface_mesh(f.session, input);
      set_up(f.session);
      const int status = quorvane_hexa_compute_mesh(f.session);
      std::string errors;
      for (const auto &m : f.recorder.messages)
        if (m.code < 0) errors += m.description;
      EXPECT_EQ(status, 0) << errors;
      quorvane_mesh_delete(input);
    }
    quorvane_context_t *context = nullptr;
    quorvane_mesh_t *input = nullptr;
    quorvane_hexa_session_t *session = nullptr;
    int refused = 0, wrong = 0;
    auto compute = [&] {
      return triangles ? quorvane_hexa_recover_triangulated_surface(session) : quorvane_hexa_compute_mesh(session);
    };
    const int failures = qv_test::for_each_allocation_failure(
        [&] {
          {
            qv_test::allocation_failures_held held;
            context = quorvane_context_new();
            quorvane_context_set_message_callback(context, [](quorvane_message_t *, void *) { return 0; }, nullptr);
            input = hexa_test::core_mesh(context, t);
            session = quorvane_hexa_session_new(context);
            quorvane_hexa_set_surface_mesh(session, input);
            set_up(session);
          }
          const int status = compute();
          if (status != 0) {
            ++refused;
            if (status != -1) ++wrong;
            return;
          }
          quorvane_mesh_t *out = nullptr;
          int n = 0;
          if (quorvane_hexa_get_mesh(session, &out) != 0) return;  // the output's own allocation failed
          if (triangles) quorvane_mesh_get_triangle_count(out, &n);
          else quorvane_mesh_get_hexahedron_count(out, &n);
          if (n <= 0) ++wrong;
        },
        [&] {
          if (session) quorvane_hexa_session_delete(session);
          if (input) quorvane_mesh_delete(input);
          if (context) quorvane_context_delete(context);
          session = nullptr, input = nullptr, context = nullptr;
        },
        17);
    EXPECT_GT(failures, 5);
    EXPECT_GT(refused, 5);
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace

namespace {

// The boundary as triangles: only triangles, closed and consistently
// oriented with the input's Euler characteristic, on the input and facing
// its way; the box's corners exactly where the input has them and its
// ridges kept, also on a stretched box turned about two axes, whose corner
// hexahedra are too poor for the final projection to finish a corner's
// move.
TEST(HexaTriangleOnly, SurfacesThroughTheExportedEntry) {
  struct Case {
    const char *name;
    Triangles surface;
    int euler;
    bool box;
  };
  // The unit box stretched, shifted and turned about z, then x.
  auto turned = [](std::array<double, 3> p) {
    const double s[3] = {1.3, 0.7, 2.1};
    for (int a = 0; a < 3; ++a) p[a] = p[a] * s[a] + 0.1 * (a + 1);
    const double x = p[0], y = p[1];
    p[0] = std::cos(0.6) * x - std::sin(0.6) * y, p[1] = std::sin(0.6) * x + std::cos(0.6) * y;
    const double y2 = p[1], z = p[2];
    p[1] = std::cos(0.5) * y2 - std::sin(0.5) * z, p[2] = std::sin(0.5) * y2 + std::cos(0.5) * z;
    return p;
  };
  Triangles turned_box = box();
  for (auto &p : turned_box.xyz) p = turned(p);
  qv_surfaces::Surface torus = qv_surfaces::torus(48, 24);
  for (auto &p : torus.xyz) {
    const double rho = std::hypot(p[0], p[1]), grown = 1 + (rho - 1) * 0.6 / 0.35;
    p[0] *= grown / rho, p[1] *= grown / rho, p[2] *= 0.6 / 0.35;
  }
  const Case cases[] = {{"sphere", hexa_test::sphere(3), 2, false},
                        {"torus", hexa_test::from_surface(torus.xyz, torus.triangles), 0, false},
                        {"box", box(), 2, true},
                        {"turned box", turned_box, 2, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, c.surface);
    quorvane_hexa_set_surface_mesh(f.session, input);
    quorvane_hexa_set_param(f.session, "verbose", "0");
    quorvane_hexa_set_param(f.session, "min_level", c.box ? "3" : "4");
    const bool turned_case = &c == &cases[3];
    quorvane_hexa_set_param(f.session, "max_level", "5");
    ASSERT_EQ(quorvane_hexa_recover_triangulated_surface(f.session), 0);
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_hexa_get_mesh(f.session, &out), 0);
    int nv = 0, nt = 0, nh = -1, nq = -1, ne = 0;
    quorvane_mesh_get_vertex_count(out, &nv);
    quorvane_mesh_get_triangle_count(out, &nt);
    quorvane_mesh_get_hexahedron_count(out, &nh);
    quorvane_mesh_get_quadrangle_count(out, &nq);
    quorvane_mesh_get_edge_count(out, &ne);
    EXPECT_GT(nt, 100);
    EXPECT_EQ(nh, 0);
    EXPECT_EQ(nq, 0);
    std::map<std::pair<int, int>, int> directed;
    std::set<std::pair<int, int>> edges;
    std::set<int> used;
    for (int i = 1; i <= nt; ++i) {
      int v[3];
      ASSERT_EQ(quorvane_mesh_get_triangle_vertices(out, i, v), 0);
      for (int j = 0; j < 3; ++j) {
        ++directed[{v[j], v[(j + 1) % 3]}];
        edges.insert({std::min(v[j], v[(j + 1) % 3]), std::max(v[j], v[(j + 1) % 3])});
        used.insert(v[j]);
      }
    }
    int bad = 0;
    for (const auto &[e, n] : directed) bad += n != 1 || directed.count({e.second, e.first}) != 1;
    EXPECT_EQ(bad, 0) << "open, non-manifold or misoriented edges";
    EXPECT_EQ(static_cast<int>(used.size()), nv);
    EXPECT_EQ(nv - static_cast<int>(edges.size()) + nt, c.euler);
    double diag = 0;
    {
      double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
      for (const auto &p : c.surface.xyz)
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
      diag = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) + (hi[2] - lo[2]) * (hi[2] - lo[2]));
    }
    double farthest = 0;
    for (int i = 1; i <= nv; ++i) {
      double p[3];
      quorvane_mesh_get_vertex_coordinates(out, i, p);
      EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
      double best = 1e300;
      for (const auto &t : c.surface.tria) {
        auto at = [&](int k) {
          const auto &x = c.surface.xyz[static_cast<std::size_t>(t[k] - 1)];
          return qv::vec3{x[0], x[1], x[2]};
        };
        best = std::min(best, qv::point_triangle_dist2(qv::vec3{p[0], p[1], p[2]}, at(0), at(1), at(2)));
      }
      farthest = std::max(farthest, std::sqrt(best));
    }
    EXPECT_LT(farthest, 0.01 * diag);
    // Each triangle faces the way of the input triangle nearest its centre:
    // none turned over.
    int turned_over = 0;
    for (int i = 1; i <= nt; ++i) {
      int v[3];
      quorvane_mesh_get_triangle_vertices(out, i, v);
      qv::vec3 q[3];
      for (int j = 0; j < 3; ++j) {
        double x[3];
        quorvane_mesh_get_vertex_coordinates(out, v[j], x);
        q[j] = qv::vec3{x[0], x[1], x[2]};
      }
      const qv::vec3 centre = (q[0] + q[1] + q[2]) / 3.0;
      double best = 1e300;
      qv::vec3 facing{};
      for (const auto &t : c.surface.tria) {
        auto at = [&](int k) {
          const auto &x = c.surface.xyz[static_cast<std::size_t>(t[k] - 1)];
          return qv::vec3{x[0], x[1], x[2]};
        };
        const double d = qv::point_triangle_dist2(centre, at(0), at(1), at(2));
        if (d < best) best = d, facing = qv::triangle_normal(at(0), at(1), at(2));
      }
      turned_over += !(qv::dot(qv::triangle_normal(q[0], q[1], q[2]), facing) > 0);
    }
    EXPECT_EQ(turned_over, 0);
    if (c.box) {
      int corners = 0;
      for (int i = 1; i <= nv; ++i) {
        int corner = 0;
        quorvane_mesh_get_vertex_corner_property(out, i, &corner);
        if (!corner) continue;
        ++corners;
        double p[3];
        quorvane_mesh_get_vertex_coordinates(out, i, p);
        double nearest = 1e300;
        for (int b = 0; b < 8; ++b) {
          std::array<double, 3> q = {double(b & 1), double((b >> 1) & 1), double((b >> 2) & 1)};
          if (turned_case) q = turned(q);
          nearest = std::min(nearest, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
        }
        EXPECT_LT(nearest, 1e-12 * diag) << "corner " << i;
      }
      EXPECT_EQ(corners, 8);
      EXPECT_GT(ne, 12);
    }
    // No subdomains in this mode: the count is left alone, no description.
    int count = 77, tag, type, seed, orientation;
    EXPECT_EQ(quorvane_mesh_get_subdomain_count(out, &count), 0);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(quorvane_mesh_get_subdomain_description(out, 1, &tag, &type, &seed, &orientation), -1);
    quorvane_mesh_delete(input);
  }
}

}  // namespace

#include "hexa/kernel/surface/hex_surface.h"

namespace {

// Three unit cubes in a row, subdomains 2, 3 and 4 (the kept outside):
// the first cube's six faces (its interface with the second once), the
// second's five; faces without ridges and with equal use counts cut along
// c0-c2; the compaction drops ref -1 triangles and the vertices only they
// used.
TEST(HexaTriangleOnly, SplitAndCompaction) {
  Fixture f;
  hex_kernel *k = f.kernel();
  ASSERT_EQ(hex_guard_run(k, [&] {
              Cubes cubes(k, 3);
              hex_mesh *m = cubes.mesh;
              for (int i = 1; i <= 3; ++i) m->hexahedra[i].subdomain = i + 1;
              hex_mesh *surface = hexa_test::kernel_mesh(k, hexa_test::cube());
              hex_split_boundary_quads(k, m, surface);
              ASSERT_EQ(m->triangle_count, 22);
              const hex_hexahedron &h = m->hexahedra[1];
              const hex_triangle &a = m->triangles[1], &b = m->triangles[2];
              for (int c = 0; c < 3; ++c) EXPECT_EQ(a.v[c], h.v[kHexFaceCorners[0][c]]);
              EXPECT_EQ(b.v[0], h.v[kHexFaceCorners[0][2]]);
              EXPECT_EQ(b.v[2], h.v[kHexFaceCorners[0][0]]);
              EXPECT_NE(h.flags & 0x2000u, 0u);
              // The interface x = 1 gives one pair, turned as the first
              // cube's (the smaller subdomain's) faces are: outwards from
              // it, as triangle 1 on its face x = 0 is.
              auto normal_x = [](const hex_triangle &t) {
                return qv::triangle_normal(qv::vec3::of(hex_xyz(t.v[0])), qv::vec3::of(hex_xyz(t.v[1])),
                                           qv::vec3::of(hex_xyz(t.v[2])))
                    .x;
              };
              int pair = 0;
              for (int t = 1; t <= m->triangle_count; ++t) {
                const hex_triangle &x = m->triangles[t];
                if (x.v[0]->x != 1 || x.v[1]->x != 1 || x.v[2]->x != 1) continue;
                ++pair;
                EXPECT_LT(normal_x(x) * normal_x(a), 0) << t;
              }
              EXPECT_EQ(pair, 2);
              // Only the second cube's +x face stays.
              for (int t = 1; t <= 20; ++t) m->triangles[t].ref = -1;
              hex_mesh *out = hex_compact_triangle_mesh(k, m);
              EXPECT_EQ(out->triangle_count, 2);
              EXPECT_EQ(out->vertex_count, 4);
              std::set<const hex_vertex *> corners;
              for (int t = 1; t <= 2; ++t) corners.insert(out->triangles[t].v, out->triangles[t].v + 3);
              EXPECT_EQ(corners.size(), 4u);
              for (int t = 1; t <= 2; ++t)
                for (const hex_vertex *v : out->triangles[t].v) EXPECT_TRUE(v >= &out->vertices[1] && v <= &out->vertices[4]);
            }),
            0);
}

// A disc of 60 triangles round one vertex pushed off its centre: the
// sweeps move it back towards the centre in its plane, every position
// finite, the fixed rim unmoved. With the centre held as well nothing
// moves and the residual line shows 0 from the first sweep.
TEST(HexaTriangleOnly, SixtyTrianglesRoundAVertex) {
  for (const bool centre_held : {false, true}) {
    SCOPED_TRACE(centre_held);
    Fixture f;
    hex_kernel *k = f.kernel();
    k->verbose = 1;
    ASSERT_EQ(hex_guard_run(k, [&] {
                hex_mesh *m = hex_mesh_alloc(k, 61, 0, 60, 0, 0, 0);
                for (int i = 1; i <= 61; ++i) m->vertices[i].index = i;
                m->vertices[1].x = 0.3;
                if (centre_held) m->vertices[1].kind = 4;
                for (int j = 0; j < 60; ++j) {
                  const double a = 2 * M_PI * j / 60;
                  hex_vertex &v = m->vertices[j + 2];
                  v.x = std::cos(a), v.y = std::sin(a), v.kind = 4;  // the rim holds still
                  hex_triangle &t = m->triangles[j + 1];
                  t.v[0] = &m->vertices[1], t.v[1] = &m->vertices[j + 2], t.v[2] = &m->vertices[(j + 1) % 60 + 2];
                }
                hex_surface_link_neighbours(k, m);
                hex_optimise_triangles(k, m);
                const hex_vertex &c = m->vertices[1];
                EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
                EXPECT_EQ(centre_held, c.x == 0.3);
                EXPECT_LT(std::fabs(c.x), centre_held ? 0.31 : 0.25);
                EXPECT_EQ(c.z, 0.0);
                for (int j = 0; j < 60; ++j) EXPECT_EQ(m->vertices[j + 2].x, std::cos(2 * M_PI * j / 60));
              }),
              0);
    const std::string text = f.recorder.text();
    const std::string line = "\r Triangles optimization             : residual = ";
    EXPECT_NE(text.find(line + (centre_held ? "0.000000" : "1.000000")), std::string::npos);
    if (centre_held) {
      EXPECT_EQ(text.find(line + "1"), std::string::npos);
    }
  }
}

// Before the sweeps a corner goes to its target, unless the target lies
// past the corner's longest edge or the move turns a triangle over: then
// it is left to the guarded projection.
TEST(HexaTriangleOnly, CornersPlacedOnlyWhereNoTriangleTurnsOver) {
  struct Case {
    const char *name;
    double target[3];
    bool moves;
  };
  const Case cases[] = {{"near", {0.2, 0.1, 0.05}, true},
                        {"past its longest edge", {3, 0, 0}, false},
                        {"across a rim side", {0.9 * std::cos(M_PI / 6), 0.9 * std::sin(M_PI / 6), 0}, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    hex_kernel *k = f.kernel();
    hex_projection target{{c.target[0], c.target[1], c.target[2]}, {0, 0, 1}};
    ASSERT_EQ(hex_guard_run(k, [&] {
                hex_mesh *m = hex_mesh_alloc(k, 7, 0, 6, 0, 0, 0);
                for (int i = 1; i <= 7; ++i) m->vertices[i].index = i;
                m->vertices[1].kind = 4, m->vertices[1].target = &target;
                for (int j = 0; j < 6; ++j) {
                  const double a = M_PI * j / 3;
                  hex_vertex &v = m->vertices[j + 2];
                  v.x = std::cos(a), v.y = std::sin(a);
                  hex_triangle &t = m->triangles[j + 1];
                  t.v[0] = &m->vertices[1], t.v[1] = &m->vertices[j + 2], t.v[2] = &m->vertices[(j + 1) % 6 + 2];
                }
                hex_place_triangle_corners(k, m);
                const hex_vertex &v = m->vertices[1];
                const double expected[3] = {c.moves ? c.target[0] : 0, c.moves ? c.target[1] : 0, c.moves ? c.target[2] : 0};
                EXPECT_EQ(v.x, expected[0]);
                EXPECT_EQ(v.y, expected[1]);
                EXPECT_EQ(v.z, expected[2]);
                for (int j = 0; j < 6; ++j) EXPECT_EQ(m->vertices[j + 2].x, std::cos(M_PI * j / 3));
              }),
              0);
  }
}

}  // namespace

namespace {

Triangles named(const char *name) {
  qv_surfaces::Surface s;
  EXPECT_TRUE(qv_surfaces::generate_surface(name, s)) << name;
  return hexa_test::from_surface(s.xyz, s.triangles);
}

int hexahedron_count(Fixture &f) {
  quorvane_mesh_t *out = nullptr;
  int n = -1;
  if (quorvane_hexa_get_mesh(f.session, &out) == 0) quorvane_mesh_get_hexahedron_count(out, &n);
  return n;
}

// A crumpled sphere: each vertex of an icosphere pushed in or out along
// its radius by 0.1 in a fixed pattern, so that the surface folds far
// more often than a coarse octree can follow (still star-shaped, so it
// never crosses itself).
Triangles crumpled_sphere() {
  qv_surfaces::Surface s = qv_surfaces::icosphere(5);
  for (std::size_t i = 0; i < s.xyz.size(); ++i) {
    const double r = 1 + 0.1 * static_cast<double>(static_cast<int>(i * 7919 % 3) - 1);
    for (double &c : s.xyz[i]) c *= r;
  }
  return hexa_test::from_surface(s.xyz, s.triangles);
}

// A crumpled surface at a coarse level in cartesian mode: the staircase
// keeps too little of its area, a warning says so and the run succeeds.
TEST(HexaPipelineSwitches, CartesianCaptureWarning) {
  struct Case {
    const char *surface;
    int min_level, max_level;
    bool warned;
  };
  const Case cases[] = {{"crumpled", 3, 5, true}, {"sphere-3", 4, 6, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.surface);
    Fixture f;
    quorvane_mesh_t *input =
        hexa_test::core_mesh(f.context, std::string(c.surface) == "crumpled" ? crumpled_sphere() : named(c.surface));
    const int status = compute(f, input, c.min_level, c.max_level, {{"element_generation", "cartesian"}});
    std::string errors;
    for (const auto &m : f.recorder.messages)
      if (m.code != 0) errors += std::to_string(m.code) + " " + m.description;
    ASSERT_EQ(status, 0) << errors;
    const auto said = f.with_code(4008301);
    ASSERT_EQ(said.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(said[0].description, "the octree is not refined enough to capture the geometry.\n");
    }
    EXPECT_GT(hexahedron_count(f), 0);
    quorvane_mesh_delete(input);
  }
}

// A size map small near the box's corners: "local" refines there, "none"
// meshes as if it were not attached.
TEST(HexaPipelineSwitches, PhysicalSizeMode) {
  const Triangles t = box();
  int counts[3] = {0, 0, 0};
  const char *modes[3] = {nullptr, "none", "local"};
  for (int run = 0; run < 3; ++run) {
    Fixture f;
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, t);
    quorvane_mesh_t *points = hexa_test::core_mesh(f.context, hexa_test::cube());
    quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(points, 4);
    for (int i = 1; i <= 8; ++i) {
      const double size = 0.005;
      quorvane_sizemap_iso_mesh_vertex_set_size(map, i, &size);
    }
    std::vector<std::pair<const char *, const char *>> params;
    if (modes[run]) {
      ASSERT_EQ(quorvane_hexa_set_sizemap(f.session, map), 0);
      params.push_back({"physical_size_mode", modes[run]});
      params.push_back({"sizemap_level", "7"});
    }
    ASSERT_EQ(compute(f, input, 3, 7, params), 0) << run;
    counts[run] = hexahedron_count(f);
    quorvane_sizemap_delete(map);
    quorvane_mesh_delete(points);
    quorvane_mesh_delete(input);
  }
  EXPECT_EQ(counts[1], counts[0]);
  EXPECT_GT(counts[2], counts[0]);
}

// allow_invalid_elements: no emergency pass, and the projection puts
// every boundary vertex on its target whatever the quality.
TEST(HexaPipelineSwitches, AllowInvalidElements) {
  for (const char *allow : {"yes"}) {
    SCOPED_TRACE(allow);
    Fixture f;
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, hexa_test::sphere(3));
    quorvane_hexa_set_surface_mesh(f.session, input);
    quorvane_hexa_set_param(f.session, "verbose", "1");
    quorvane_hexa_set_param(f.session, "min_level", "3");
    quorvane_hexa_set_param(f.session, "max_level", "4");
    quorvane_hexa_set_param(f.session, "allow_invalid_elements", allow);
    ASSERT_EQ(quorvane_hexa_compute_mesh(f.session), 0);
    const std::string text = f.recorder.text();
    if (std::string(allow) == "yes") {
      EXPECT_EQ(text.find("Emergency results"), std::string::npos);
      // Every boundary vertex moved onto its target, none held back.
      EXPECT_NE(text.find(", stuck = 0\n"), std::string::npos) << text;
    }
    quorvane_mesh_delete(input);
  }
}

// The mesh's boundary quadrangles, each as two triangles, for distances.
Triangles boundary_skin(const hex_mesh *m) {
  Triangles skin;
  for (std::int32_t i = 1; i <= m->vertex_count; ++i)
    skin.xyz.push_back({hex_xyz(&m->vertices[i])[0], hex_xyz(&m->vertices[i])[1], hex_xyz(&m->vertices[i])[2]});
  for (std::int32_t i = 1; i <= m->quadrangle_count; ++i) {
    const hex_quadrangle &q = m->quadrangles[i];
    skin.tria.push_back({q.v[0]->index, q.v[1]->index, q.v[2]->index});
    skin.tria.push_back({q.v[0]->index, q.v[2]->index, q.v[3]->index});
  }
  return skin;
}

// A knife edge finer than the hexahedra of max_level: the fitted boundary
// stays a few hexahedra short of it, so the part is meshed again with the
// octree refined round the missed input points (the farthest input point
// within 1 % of the diagonal); with the refinement off it stays short.
TEST(HexaRun, MissedKnifeEdgeMeshedAgainRefinedRoundIt) {
  const double t = std::tan(40 * 3.14159265358979 / 180);
  Triangles wedge;
  wedge.xyz = {{0, 0, 0}, {1, 0, 0}, {1, 0, t}, {0, 1, 0}, {1, 1, 0}, {1, 1, t}};
  wedge.tria = {{1, 3, 2}, {4, 5, 6}, {1, 2, 5}, {1, 5, 4}, {2, 3, 6}, {2, 6, 5}, {3, 1, 4}, {3, 4, 6}};
  const double diagonal = std::sqrt(2 + t * t);
  double far[2] = {0, 0};
  for (int off = 0; off < 2; ++off) {
    Fixture f;
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, wedge);
    ASSERT_EQ(compute(f, input, 5, 6, {{"cells_across_thickness", off ? "0" : "3"}}), 0);
    // A mesh is handed out: no error said, the second run's included.
    for (const auto &said : f.recorder.messages) EXPECT_GE(said.code, 0) << said.description;
    const hex_mesh *m = f.session->result;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->invalid_hexahedron_count, 0);
    const Triangles skin = boundary_skin(m);
    const hexa_test::NearestTriangle nearest(skin);  // keeps a reference to the skin
    for (const auto &p : wedge.xyz) far[off] = std::max(far[off], nearest.distance(p) / diagonal);
    quorvane_mesh_delete(input);
  }
  EXPECT_LT(far[0], 0.01);
  EXPECT_GT(far[1], 0.01);
}

// A threaded cylinder whose pitch is about 2.5 hexahedra of max_level, as
// an M3 screw's at 5:6: its crests and roots are sharp helical lines one
// boundary edge apart. The boundary starts on the roots; the crests, cut
// off by the thread's depth when each missed point took its nearest
// vertex, get vertices of their own.
Triangles threaded_cylinder(int segments, int turns) {
  const double pitch = 0.5, root = 1.18, crest = 1.5, pi = 3.14159265358979;
  Triangles t;
  const int steps = segments * turns;
  // Two helices, roots from 1 and crests from steps + 2, half a pitch up.
  for (int helix = 0; helix < 2; ++helix)
    for (int s = 0; s <= steps; ++s) {
      const double a = 2 * pi * s / segments, r = helix ? crest : root;
      t.xyz.push_back({r * std::cos(a), r * std::sin(a), pitch * s / segments + helix * 0.5 * pitch});
    }
  auto rt = [](int s) { return s + 1; };
  auto cr = [steps](int s) { return steps + 2 + s; };
  auto quad = [&t](int a, int b, int c, int d) {
    t.tria.push_back({a, b, c});
    t.tria.push_back({a, c, d});
  };
  for (int s = 0; s < steps; ++s) {
    quad(rt(s), rt(s + 1), cr(s + 1), cr(s));
    if (s + segments + 1 <= steps) quad(cr(s), cr(s + 1), rt(s + segments + 1), rt(s + segments));
  }
  // Each end closed by a fan from the axis over its open loop.
  t.xyz.push_back({0, 0, 0});
  const int bottom = static_cast<int>(t.xyz.size());
  t.xyz.push_back({0, 0, pitch * turns + 0.5 * pitch});
  const int top = static_cast<int>(t.xyz.size());
  std::vector<int> loop;
  for (int s = 0; s <= segments; ++s) loop.push_back(rt(s));
  loop.push_back(cr(0));
  for (std::size_t k = 0; k < loop.size(); ++k) t.tria.push_back({bottom, loop[(k + 1) % loop.size()], loop[k]});
  loop.clear();
  for (int s = steps - segments; s <= steps; ++s) loop.push_back(cr(s));
  loop.push_back(rt(steps));
  for (std::size_t k = 0; k < loop.size(); ++k) t.tria.push_back({top, loop[k], loop[(k + 1) % loop.size()]});
  return t;
}

// The smallest scaled Jacobian over the corners of the mesh's hexahedra
// (corners 0-3 one face, 4-7 the opposite one, i + 4 above i).
double worst_scaled_jacobian(const hex_mesh *m) {
  static const int kEdges[8][3] = {{1, 3, 4}, {2, 0, 5}, {3, 1, 6}, {0, 2, 7}, {7, 5, 0}, {4, 6, 1}, {5, 7, 2}, {6, 4, 3}};
  double worst = 1;
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    const hex_hexahedron &h = m->hexahedra[i];
    for (int c = 0; c < 8; ++c) {
      qv::vec3 e[3];
      for (int k = 0; k < 3; ++k)
        e[k] = qv::normalized(qv::vec3::of(hex_xyz(h.v[kEdges[c][k]])) - qv::vec3::of(hex_xyz(h.v[c])));
      worst = std::min(worst, qv::dot(e[2], qv::cross(e[0], e[1])));
    }
  }
  return worst;
}

TEST(HexaRun, ThreadCrestsGetBoundaryVertices) {
  const Triangles thread = threaded_cylinder(48, 24);
  Fixture f;
  quorvane_mesh_t *input = hexa_test::core_mesh(f.context, thread);
  ASSERT_EQ(compute(f, input, 4, 5), 0);
  const hex_mesh *m = f.session->result;
  ASSERT_NE(m, nullptr);
  EXPECT_GT(worst_scaled_jacobian(m), 0.1);
  // Crest points (the second helix) within half the thread's depth of the
  // boundary, the ends' first and last turn left out.
  const Triangles skin = boundary_skin(m);
  const hexa_test::NearestTriangle nearest(skin);  // keeps a reference to the skin
  int near = 0, counted = 0;
  for (int s = 48; s <= 48 * 23; ++s) {
    ++counted;
    near += nearest.distance(thread.xyz[48 * 24 + 1 + s]) < 0.16;
  }
  // 966 of 1,057 when each missed point took its nearest vertex, 1,025 now.
  EXPECT_GT(near, 0.95 * counted) << near << " of " << counted;
  // Input points still more than 1 % of the diagonal off the boundary, each
  // end's fan in: 458 when the fitting left them, 326 once the nearest free
  // vertices go onto them with their inner neighbours.
  const double diagonal = std::sqrt(2 * 3.0 * 3.0 + 12.25 * 12.25);
  int far = 0;
  for (const auto &p : thread.xyz) far += nearest.distance(p) > 0.01 * diagonal;
  EXPECT_LT(far, 400);
  quorvane_mesh_delete(input);
}

}  // namespace
