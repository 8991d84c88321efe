/*
 * Builds what the hexa tests run on: input triangles, a recorded session, and the kernel stages
 * driven in order. Triangles keep 1-based corner numbers over 0-based arrays, and the two mesh
 * builders copy them into 1-based records. Settings are loaded before a test tunes the kernel, as
 * loading afterwards could overwrite the tuning. The staged run then passes one surface through
 * analysis, octree, conforming, colouring and recovery inside a single guard, so a stop in a stage
 * becomes a status. The nearest-triangle search stands apart and needs only the triangles.
 */
#include "hexa/tests/hexa_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/numerics/distance.h"

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/recovery/hex_recovery.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "testing/alloc_hook.h"
#include "testing/surface_io.h"

namespace hexa_test {

// Shifts the corners from 0-based to 1-based, so {0, 1, 2} becomes {1, 2, 3}. The tags are taken
// without a length check: they must be empty or hold one per triangle, since later readers index
// them by triangle.
Triangles from_surface(const std::vector<std::array<double, 3>> &xyz, const std::vector<std::array<int, 3>> &tria0,
                       std::vector<int> tags) {
  Triangles t;
  t.xyz = xyz;
  for (const auto &tri : tria0) t.tria.push_back({tri[0] + 1, tri[1] + 1, tri[2] + 1});
  t.tags = std::move(tags);
  return t;
}

// Enters each triangle in every bucket its bounding box overlaps, which may include buckets the
// triangle itself misses; those only cost extra distance tests. The object keeps a reference to
// `t`, so the triangles must outlive it and stay unchanged.
NearestTriangle::NearestTriangle(const Triangles &t, int tag) : t_(t) {
  std::array<double, 3> hi{-1e300, -1e300, -1e300};
  lo_ = {1e300, 1e300, 1e300};
  for (const auto &p : t.xyz)
    for (int a = 0; a < 3; ++a) lo_[a] = std::min(lo_[a], p[a]), hi[a] = std::max(hi[a], p[a]);
  double extent = 0;
  for (int a = 0; a < 3; ++a) extent = std::max(extent, hi[a] - lo_[a]);
  // No points, or points that all coincide, give an extent of 0. Taking 1 keeps the cell size, a
  // divisor below, above zero.
  if (t.xyz.empty() || !(extent > 0)) extent = 1;
  // About two triangles a bucket on a closed surface.
  const int across = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(t.tria.size()))), 1, 128);
  // The slight enlargement keeps the far end of the longest axis inside the last bucket. With 320
  // triangles `across` is 17, and the far end falls just under 17 cells, giving 17 buckets where
  // an exact division could give 18.
  cell_ = extent / across * (1 + 1e-9);
  for (int a = 0; a < 3; ++a) n_[a] = t.xyz.empty() ? 1 : std::max(1, static_cast<int>((hi[a] - lo_[a]) / cell_) + 1);
  buckets_.resize(static_cast<std::size_t>(n_[0]) * static_cast<std::size_t>(n_[1]) * static_cast<std::size_t>(n_[2]));
  for (std::size_t f = 0; f < t.tria.size(); ++f) {
    // Tag 0 takes every triangle, and untagged triangles count as tag 1. A tag that no triangle
    // carries leaves the buckets empty, and the search then reports 1e300 and index -1.
    if (tag != 0 && (t.tags.empty() ? 1 : t.tags[f]) != tag) continue;
    std::array<int, 3> from{}, to{};
    for (int a = 0; a < 3; ++a) {
      double l = 1e300, h = -1e300;
      for (int v : t.tria[f]) {
        const double x = t.xyz[static_cast<std::size_t>(v - 1)][a];
        l = std::min(l, x), h = std::max(h, x);
      }
      from[a] = std::clamp(static_cast<int>((l - lo_[a]) / cell_), 0, n_[a] - 1);
      to[a] = std::clamp(static_cast<int>((h - lo_[a]) / cell_), 0, n_[a] - 1);
    }
    for (int k = from[2]; k <= to[2]; ++k)
      for (int j = from[1]; j <= to[1]; ++j)
        for (int i = from[0]; i <= to[0]; ++i) buckets_[bucket_of(i, j, k)].push_back(static_cast<int>(f));
  }
}

// Searches outward in cubic shells around p's bucket. A point outside the grid starts from the
// nearest border bucket, which keeps the stopping bound valid because its real distance to further
// buckets is only larger.
double NearestTriangle::distance(const std::array<double, 3> &p, int *index) const {
  std::array<int, 3> c{};
  for (int a = 0; a < 3; ++a) c[a] = std::clamp(static_cast<int>(std::floor((p[a] - lo_[a]) / cell_)), 0, n_[a] - 1);
  const qv::vec3 q{p[0], p[1], p[2]};
  auto at = [&](int f, int k) {
    const auto &x = t_.xyz[static_cast<std::size_t>(t_.tria[static_cast<std::size_t>(f)][k] - 1)];
    return qv::vec3{x[0], x[1], x[2]};
  };
  double best = 1e300;
  int found = -1;
  const int rings = std::max({n_[0], n_[1], n_[2]});
  for (int r = 0; r < rings; ++r) {
    // The buckets r steps away (in the max norm) from p's.
    for (int k = c[2] - r; k <= c[2] + r; ++k)
      for (int j = c[1] - r; j <= c[1] + r; ++j)
        for (int i = c[0] - r; i <= c[0] + r; ++i) {
          // The loops cover the whole cube of radius r, so this skips the inner buckets that
          // earlier rounds have searched.
          if (std::max({std::abs(i - c[0]), std::abs(j - c[1]), std::abs(k - c[2])}) != r) continue;
          if (i < 0 || j < 0 || k < 0 || i >= n_[0] || j >= n_[1] || k >= n_[2]) continue;
          for (int f : buckets_[bucket_of(i, j, k)]) {
            const double d = qv::point_triangle_dist2(q, at(f, 0), at(f, 1), at(f, 2));
            // A triangle can turn up in several buckets, and retesting it changes nothing.
            // Preferring the lower number on equal distances makes the answer independent of the
            // order of buckets.
            if (d < best || (d == best && f < found)) best = d, found = f;
          }
        }
    // Buckets further out lie at least r cells from p.
    const double reach = r * cell_;
    // The comparison is strict because a triangle further out could be exactly as near and have a
    // lower number. With cells of 0.5 and a hit at 0.6, round 1 goes on (0.36 against 0.25) and
    // round 2 stops (0.36 against 1).
    if (found >= 0 && best < reach * reach) break;
  }
  if (index) *index = found;
  return found < 0 ? 1e300 : std::sqrt(best);
}

Triangles cube() {
  const qv_surfaces::Surface s = qv_surfaces::cube();
  return from_surface(s.xyz, s.triangles, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6});
}

Triangles sphere(int levels) {
  const qv_surfaces::Surface s = qv_surfaces::icosphere(levels);
  return from_surface(s.xyz, s.triangles);
}

hex_mesh *kernel_mesh(hex_kernel *kernel, const Triangles &surface, const std::vector<std::array<int, 3>> &edges) {
  const int nv = static_cast<int>(surface.xyz.size());
  const int nt = static_cast<int>(surface.tria.size());
  hex_mesh *mesh = hex_mesh_alloc(kernel, nv, static_cast<int>(edges.size()), nt, 0, 0, 0);
  std::snprintf(mesh->name, sizeof mesh->name, "mesh_t");
  for (int i = 1; i <= nv; ++i) {
    hex_vertex &v = mesh->vertices[i];
    v.x = surface.xyz[i - 1][0], v.y = surface.xyz[i - 1][1], v.z = surface.xyz[i - 1][2];
    v.index = i;
  }
  for (int i = 1; i <= nt; ++i) {
    hex_triangle &t = mesh->triangles[i];
    // Corner numbers are already 1-based and index the vertex records directly, while the
    // coordinate and tag arrays need i - 1.
    for (int k = 0; k < 3; ++k) t.v[k] = &mesh->vertices[surface.tria[i - 1][k]];
    t.ref = surface.tags.empty() ? 1 : surface.tags[i - 1];
  }
  for (std::size_t i = 0; i < edges.size(); ++i) {
    hex_edge &e = mesh->edges[i + 1];
    e.v[0] = &mesh->vertices[edges[i][0]];
    e.v[1] = &mesh->vertices[edges[i][1]];
    e.tag = edges[i][2];
  }
  return mesh;
}

// Limits the ridge angle to 10 to 120 degrees and derives the cosine from the limited value: 5
// becomes 10, and 150 becomes 120 with cosine -0.5. A test that changes the angle afterwards must
// set the cosine too.
void load_kernel(quorvane_hexa_session_t *session) {
  hex_kernel_load_settings(session);
  hex_kernel *k = session->kernel;
  const double a = std::fmin(std::fmax(k->ridge_angle, 10.0), 120.0);
  k->ridge_angle = a;
  k->ridge_cosine = std::cos(std::acos(-1.0) * a / 180.0);
}

quorvane_mesh_t *core_mesh(quorvane_context_t *context, const Triangles &surface) {
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  if (!mesh) return nullptr;
  const int nv = static_cast<int>(surface.xyz.size());
  const int nt = static_cast<int>(surface.tria.size());
  quorvane_mesh_set_vertex_count(mesh, nv);
  for (int i = 1; i <= nv; ++i) quorvane_mesh_set_vertex_coordinates(mesh, i, surface.xyz[i - 1].data());
  quorvane_mesh_set_triangle_count(mesh, nt);
  for (int i = 1; i <= nt; ++i) {
    quorvane_mesh_set_triangle_vertices(mesh, i, surface.tria[i - 1].data());
    const int tag = surface.tags.empty() ? 1 : surface.tags[i - 1];
    quorvane_mesh_set_triangle_tag(mesh, i, &tag);
  }
  return mesh;
}

Fixture::Fixture() {
  context = quorvane_context_new();
  // Installed before the session exists, so messages sent while it is created are recorded as
  // well.
  recorder.install(context);
  session = quorvane_hexa_session_new(context);
  EXPECT_NE(session, nullptr);
}

Fixture::~Fixture() {
  // The session was made from the context, so it goes first.
  if (session) quorvane_hexa_session_delete(session);
  quorvane_context_delete(context);
}

std::vector<qv_test::RecordedMessage> Fixture::with_code(int code) const {
  std::vector<qv_test::RecordedMessage> out;
  for (const auto &m : recorder.messages)
    if (m.code == code) out.push_back(m);
  return out;
}

void run_chain(Chain &c, const Triangles &t, Stage last, const std::function<void(hex_kernel *)> &tune,
               int mode_after_analysis) {
  load_kernel(c.f.session);
  hex_kernel *k = c.f.kernel();
  k->verbose = 0, k->min_level = 4, k->max_level = 6;
  tune(k);
  // Keeps the tuned verbosity aside while the earlier stages run silent.
  const int verbose = k->verbose;
  c.status = hex_guard_run(k, [&] {
    k->verbose = 0;
    c.surface = kernel_mesh(k, t);
    hex_analyze_surface(k, c.surface);
    // Has to follow the analysis, which sets the mode itself; a value set in `tune` would not
    // last.
    if (mode_after_analysis) k->subdomains_mode = mode_after_analysis;
    hex_octree *octree = octree_init_box(k, c.surface);
    octree_build(k, octree, c.surface, nullptr);
    // Dropping the earlier messages just before the requested stage leaves only that stage's
    // output for `text`. If the run stops sooner, nothing is dropped and `text` holds all that was
    // recorded.
    if (last == Stage::conformed) c.f.recorder.messages.clear(), k->verbose = verbose;
    c.mesh = hex_conform_octree(k, octree, c.surface);
    if (last == Stage::conformed) return;
    if (last == Stage::coloured) c.f.recorder.messages.clear(), k->verbose = verbose;
    hex_colour_subdomains(k, c.mesh);
    if (last == Stage::coloured) return;
    c.f.recorder.messages.clear(), k->verbose = verbose;
    hex_recover_boundary(k, c.mesh);
  });
  k->verbose = verbose;
  for (const auto &m : c.f.recorder.messages) c.text += m.description;
}

void expect_clean_allocation_failures(const std::function<int(hex_kernel *)> &body, int stride) {
  quorvane_context_t *context = nullptr;
  quorvane_hexa_session_t *session = nullptr;
  int stops = 0, unexpected = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        context = quorvane_context_new();
        // An injected failure can already hit the creation of the context or session. Such a run
        // ends here and counts neither as a stop nor as unexpected.
        if (!context) return;
        session = quorvane_hexa_session_new(context);
        if (!session) return;
        load_kernel(session);
        const int status = body(session->kernel);
        if (status == -4003000) ++stops;
        else if (status != 0) ++unexpected;
      },
      [&] {
        if (session) quorvane_hexa_session_delete(session);
        if (context) quorvane_context_delete(context);
        // Both pointers outlive a single run, so they are cleared to keep the next cleanup from
        // deleting them again when creation fails early.
        session = nullptr;
        context = nullptr;
      },
      stride);
  // These floors keep the test from passing when hardly any failure was injected or few of them
  // reached the kernel.
  EXPECT_GT(failures, 10);
  EXPECT_GT(stops, 5);
  EXPECT_EQ(unexpected, 0);
}

void request_refused_stage(quorvane_hexa_session_t *session) {
  quorvane_hexa_set_param(session, "element_generation", "cartesian");
  quorvane_hexa_set_param(session, "add_anisotropic_inner_layers", "yes");
}

}  // namespace hexa_test
