#ifndef QV_PLEXURA_PDK_FIXTURE_H
#define QV_PLEXURA_PDK_FIXTURE_H

// A decimation tool record run as the surface mesher runs it: the mesh is
// given in memory and analysed (adjacency, topology, ridges, normals) as
// the driver does before its main stages.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace pdk_test {

// How far `build` takes the record through the driver's analysis.
enum class Upto { topology, quality, normals };

struct Tool {
  pondrake_mesh mesh{};
  pondrake_work work{};
  std::FILE *log = std::tmpfile();
  Tool() {
    pdk_set_defaults(&work);
    work.file_mode = 0;
    work.verb = 0.6;
  }
  ~Tool() {
    pdk_free(&mesh);
    std::fclose(log);
  }
  Tool(const Tool &) = delete;
  Tool &operator=(const Tool &) = delete;
  // Prepares with the settings as they stand, loads and analyses.
  void build(const std::vector<std::array<double, 3>> &xyz, const std::vector<std::array<int, 3>> &triangles,
             const std::vector<int> &refs = {}, Upto upto = Upto::normals) {
    pdk_prepare(&mesh, &work);
    work.log = log;
    mesh.nv = static_cast<int>(xyz.size());
    mesh.ns = static_cast<int>(triangles.size());
    mesh.vx = qv::alloc_array<pdk_vertex>(mesh.nv + 1);
    mesh.sx = qv::alloc_array<pdk_simplex>(mesh.ns + 1);
    for (int i = 0; i < mesh.nv; ++i)
      for (int d = 0; d < 3; ++d) mesh.vx[i + 1].c[d] = xyz[static_cast<size_t>(i)][static_cast<size_t>(d)];
    for (int j = 0; j < mesh.ns; ++j)
      for (int k = 0; k < 3; ++k) mesh.sx[j + 1].v[k] = triangles[static_cast<size_t>(j)][static_cast<size_t>(k)];
    for (size_t j = 0; j < refs.size() && j < triangles.size(); ++j) mesh.sx[j + 1].ref = refs[j];
    pdk_init_mesh(&mesh, &work);
    pdk_set_adjacency(&mesh, &work);
    pdk_set_topology(&mesh, &work);
    if (upto != Upto::topology) {
      pdk_surface_computation(&mesh, &work);
      pdk_quality_computation(&mesh, &work, 0);
    }
    if (upto == Upto::normals) {
      pdk_ridges_corners(&mesh, &work);
      pdk_fixed_entities(&mesh, &work);
      pdk_compute_vertex_normals(&mesh, &work);
    }
    ASSERT_EQ(work.status, 0);
    // The log starts afresh: text() tells what the test's own calls wrote.
    std::fflush(log);
    std::rewind(log);
    ASSERT_EQ(ftruncate(fileno(log), 0), 0);
  }
  // What the log received since the build.
  std::string text() {
    std::fflush(log);
    const long end = std::ftell(log);
    std::rewind(log);
    std::string s;
    for (int c; (c = std::fgetc(log)) != EOF;) s.push_back(static_cast<char>(c));
    std::fseek(log, end, SEEK_SET);
    return s;
  }
  int live() const {
    int n = 0;
    for (int s = 1; s <= mesh.ns; ++s) n += mesh.sx[s].state != 0;
    return n;
  }
  // The simplex holding v then `next` in its order; 0 when none.
  int simplex_with(int v, int next) const {
    for (int s = 1; s <= mesh.ns; ++s)
      for (int k = 0; k < 3; ++k)
        if (mesh.sx[s].state != 0 && mesh.sx[s].v[k] == v && mesh.sx[s].v[(k + 1) % 3] == next) return s;
    return 0;
  }
};

// A fan of n simplices round centre n + 1 (at the origin, lifted by
// `apex`) over a unit circle of n rim vertices; closed when `closed`.
inline void fan(int n, double apex, std::vector<std::array<double, 3>> *xyz, std::vector<std::array<int, 3>> *tri) {
  for (int i = 0; i < n; ++i) xyz->push_back({std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n), 0});
  xyz->push_back({0, 0, apex});
  for (int i = 0; i < n; ++i) tri->push_back({n + 1, i + 1, (i + 1) % n + 1});
}

}  // namespace pdk_test

#endif
