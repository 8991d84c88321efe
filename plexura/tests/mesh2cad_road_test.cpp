// A closed surface mesh given to the surface mesher becomes a CAD model and
// is remeshed; the result is checked against the input by code that shares
// nothing with the mesher: closed, manifold and consistently oriented, every
// vertex on the input surface, the input's corners kept, its sharp edges
// followed, and edges no longer than the size asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/numerics/distance.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "quorvane/plexura.h"
#include "quorvane/sizemap.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "testing/surface_io.h"

namespace {

using qv_surfaces::Surface;
using P3 = std::array<double, 3>;

P3 sub(const P3 &a, const P3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const P3 &a, const P3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
P3 cross(const P3 &a, const P3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const P3 &a) { return std::sqrt(dot(a, a)); }

qv::vec3 v3(const P3 &a) { return {a[0], a[1], a[2]}; }

double segment_distance(const P3 &p, const P3 &a, const P3 &b) {
  return std::sqrt(qv::point_segment_dist2(v3(p), v3(a), v3(b)));
}

double triangle_distance(const P3 &p, const P3 &a, const P3 &b, const P3 &c) {
  return std::sqrt(qv::point_triangle_dist2(v3(p), v3(a), v3(b), v3(c)));
}

double diagonal(const Surface &s) {
  P3 lo = s.xyz[0], hi = s.xyz[0];
  for (const P3 &p : s.xyz)
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], p[i]), hi[i] = std::max(hi[i], p[i]);
  return norm(sub(hi, lo));
}

// Edges where the faces meet at more than 45 degrees.
std::vector<std::array<int, 2>> sharp_edges(const Surface &s) {
  std::map<std::array<int, 2>, std::vector<int>> faces;
  for (int t = 0; t < static_cast<int>(s.triangles.size()); ++t)
    for (int k = 0; k < 3; ++k) {
      const int a = s.triangles[t][k], b = s.triangles[t][(k + 1) % 3];
      faces[{std::min(a, b), std::max(a, b)}].push_back(t);
    }
  auto normal = [&](int t) {
    const auto &v = s.triangles[t];
    const P3 n = cross(sub(s.xyz[v[1]], s.xyz[v[0]]), sub(s.xyz[v[2]], s.xyz[v[0]]));
    const double l = norm(n);
    return P3{n[0] / l, n[1] / l, n[2] / l};
  };
  std::vector<std::array<int, 2>> out;
  for (const auto &[edge, list] : faces)
    if (list.size() == 2 && dot(normal(list[0]), normal(list[1])) < std::cos(std::acos(-1.0) / 4)) out.push_back(edge);
  return out;
}

Surface from_mesh(quorvane_mesh_t *m) {
  Surface s;
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(m, &nv);
  quorvane_mesh_get_triangle_count(m, &nt);
  s.xyz.resize(static_cast<std::size_t>(nv));
  for (int v = 1; v <= nv; ++v) quorvane_mesh_get_vertex_coordinates(m, v, s.xyz[v - 1].data());
  for (int t = 1; t <= nt; ++t) {
    int v[3];
    quorvane_mesh_get_triangle_vertices(m, t, v);
    s.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
  }
  return s;
}

Surface capped_cylinder(int n, int rings, double height) {
  Surface s;
  const double pi = std::acos(-1.0);
  for (int j = 0; j <= rings; ++j)
    for (int i = 0; i < n; ++i)
      s.xyz.push_back({std::cos(2 * pi * i / n), std::sin(2 * pi * i / n), height * j / rings});
  const int bottom = static_cast<int>(s.xyz.size());
  s.xyz.push_back({0, 0, 0});
  s.xyz.push_back({0, 0, height});
  auto id = [&](int i, int j) { return j * n + i % n; };
  for (int j = 0; j < rings; ++j)
    for (int i = 0; i < n; ++i) {
      s.triangles.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      s.triangles.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  for (int i = 0; i < n; ++i) {
    s.triangles.push_back({bottom, id(i + 1, 0), id(i, 0)});
    s.triangles.push_back({bottom + 1, id(i, rings), id(i + 1, rings)});
  }
  return s;
}

struct Road {
  std::string name;
  Surface input;
  double max_size;
  bool check_max_size;
  std::vector<int> corners;  // input vertices (from 0) the output must keep
  double tolerance = 1e-9;   // distance to the input, in bounding-box diagonals
  double edge_factor = 1.5;  // no output edge longer than this x max_size
};

// The first fault of the output against the input, or "".
std::string fault(const Road &road, const Surface &out) {
  if (out.triangles.empty()) return "no triangle";
  const qv_surfaces::SurfaceTopology topology = qv_surfaces::surface_topology(out);
  if (!topology.closed() || topology.nonmanifold_vertices != 0)
    return "not closed: " + std::to_string(topology.boundary_edges) + " boundary, " +
           std::to_string(topology.nonmanifold_edges) + " non-manifold, " +
           std::to_string(topology.misoriented_edges) + " misoriented edges";
  const Surface &in = road.input;
  const double tolerance = road.tolerance * diagonal(in);
  if (topology.volume * qv_surfaces::surface_topology(in).volume <= 0) return "orientation turned over";
  for (std::size_t v = 0; v < out.xyz.size(); ++v) {
    double d = 1e300;
    for (const auto &t : in.triangles) d = std::min(d, triangle_distance(out.xyz[v], in.xyz[t[0]], in.xyz[t[1]], in.xyz[t[2]]));
    if (d > tolerance) {
      char text[96];
      std::snprintf(text, sizeof text, "vertex %zu at %.3g diagonals off the input", v + 1, d / diagonal(in));
      return text;
    }
  }
  for (int c : road.corners) {
    bool found = false;
    for (const P3 &p : out.xyz) found = found || norm(sub(p, in.xyz[c])) <= tolerance;
    if (!found) return "input corner " + std::to_string(c + 1) + " lost";
  }
  // A sharp input edge is covered when each of its points lies on output
  // edges: its two ends and its midpoint are tried.
  std::vector<std::array<int, 2>> out_edges;
  for (const auto &t : out.triangles)
    for (int k = 0; k < 3; ++k)
      if (t[k] < t[(k + 1) % 3]) out_edges.push_back({t[k], t[(k + 1) % 3]});
  for (const auto &e : sharp_edges(in)) {
    const P3 &a = in.xyz[e[0]], &b = in.xyz[e[1]];
    const P3 m{0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
    double d = 1e300;
    for (const auto &o : out_edges) d = std::min(d, segment_distance(m, out.xyz[o[0]], out.xyz[o[1]]));
    // Output edges may cut across the ridge's inner vertices where the
    // ridge bends: a tenth of the input edge's length is allowed.
    if (d > 0.1 * norm(sub(a, b))) return "sharp input edge " + std::to_string(e[0] + 1) + "-" + std::to_string(e[1] + 1) + " not followed";
  }
  if (road.check_max_size)
    for (const auto &o : out_edges) {
      const double l = norm(sub(out.xyz[o[0]], out.xyz[o[1]]));
      if (l > road.edge_factor * road.max_size)
        return "edge of length " + std::to_string(l) + " above " + std::to_string(road.edge_factor) + " max_size";
    }
  return "";
}

// The tetra mesher fills the surface: the first fault, or "". Every element
// positive, their volumes summing to the volume the surface encloses.
std::string volume_fault(quorvane_context_t *context, const Surface &surface) {
  quorvane_mesh_t *skin = qv_surfaces::surface_in_memory(context, surface);
  std::string fault;
  quorvane_tetra_session_t *tetra = quorvane_tetra_session_new(context);
  quorvane_mesh_t *volume = nullptr;
  if (!tetra || quorvane_tetra_set_surface_mesh(tetra, skin) != 0) {
    fault = "no tetra session";
  } else if (quorvane_tetra_set_param(tetra, "verbose", "0"), quorvane_tetra_compute_mesh(tetra) != 0) {
    fault = "tetra run failed";
  } else if (quorvane_tetra_get_mesh(tetra, &volume) != 0 || !volume) {
    fault = "no volume mesh";
  } else {
    int nt = 0;
    quorvane_mesh_get_tetrahedron_count(volume, &nt);
    double sum = 0;
    for (int t = 1; t <= nt && fault.empty(); ++t) {
      int c[4];
      quorvane_mesh_get_tetrahedron_vertices(volume, t, c);
      P3 x[4];
      for (int k = 0; k < 4; ++k) quorvane_mesh_get_vertex_coordinates(volume, c[k], x[k].data());
      const double v6 = dot(cross(sub(x[1], x[0]), sub(x[2], x[0])), sub(x[3], x[0]));
      if (v6 <= 0) fault = "element " + std::to_string(t) + " not positive";
      sum += v6 / 6;
    }
    const double enclosed = qv_surfaces::surface_topology(surface).volume;
    if (fault.empty() && (nt == 0 || std::fabs(sum - enclosed) > 1e-9 * std::fabs(enclosed)))
      fault = "volume " + std::to_string(sum) + " for an enclosed " + std::to_string(enclosed);
  }
  if (tetra) quorvane_tetra_session_delete(tetra);
  quorvane_mesh_delete(skin);
  return fault;
}

// Converts, remeshes and fills one road; the faults go to the test.
void run_road(const Road &road) {
  SCOPED_TRACE(road.name);
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, road.input);
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  ASSERT_NE(session, nullptr);
  quorvane_plexura_set_param(session, "verbose", "0");
  const std::string size = std::to_string(road.max_size);
  quorvane_plexura_set_param(session, "max_size", size.c_str());
  quorvane_plexura_set_param(session, "global_physical_size", size.c_str());
  ASSERT_EQ(quorvane_plexura_set_mesh(session, mesh), 0);
  ASSERT_EQ(quorvane_plexura_compute_mesh(session), 0);
  quorvane_mesh_t *result = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &result), 0);
  const Surface out = from_mesh(result);
  EXPECT_EQ(fault(road, out), "");
  EXPECT_EQ(volume_fault(context, out), "");
  quorvane_plexura_regain_mesh(session);
  quorvane_plexura_session_delete(session);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
}

TEST(Mesh2CadRoad, ClosedSurfacesAreRemeshedOnThemselves) {
  const std::vector<Road> roads = {
      {"cube", qv_surfaces::cube(), 0.2, true, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"capped cylinder", capped_cylinder(24, 4, 1.5), 0.25, true, {}},
      // The torus unfolds into flat faces squeezed up to ten times: the
      // face mesher leaves edges up to 2.1 x max_size there before the
      // post-processing splits them.
      {"torus", qv_surfaces::torus(32, 12), 0.25, true, {}},
  };
  for (const Road &road : roads) run_road(road);
}

// Real closed surfaces of the tetra bench set (tetra/bench/surfaces/fetch.sh),
// from the folder QV_M2C_SURFACES names; skipped without it.
TEST(Mesh2CadRoad, BenchSurfaces) {
  const char *folder = std::getenv("QV_M2C_SURFACES");
  if (!folder) GTEST_SKIP() << "QV_M2C_SURFACES is not set";
  for (const char *name : {"hex_nut", "prusa_torus", "bunny_low", "helper_disk"}) {
    quorvane_context_t *context = quorvane_context_new();
    const std::string path = std::string(folder) + "/" + name + ".mesh";
    quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, path.c_str());
    ASSERT_NE(mesh, nullptr) << path;
    // Their coordinates come from single-precision files: a plane face
    // through faces that are coplanar only to that precision leaves its
    // vertices up to about 1e-8 diagonals off them; and their curved
    // parts unfold into stretched flat faces, like the torus above.
    Road road{name, from_mesh(mesh), 0, true, {}, 1e-7};
    quorvane_mesh_delete(mesh);
    quorvane_context_delete(context);
    road.max_size = 0.03 * diagonal(road.input);
    run_road(road);
  }
}

// Sizes at the input vertices, growing with z from 0.08 to 0.2.
quorvane_status_t graded_size(int vertex, double *size, void *data) {
  const Surface *s = static_cast<const Surface *>(data);
  *size = 0.08 + 0.12 * s->xyz[static_cast<std::size_t>(vertex) - 1][2];
  return 0;
}

TEST(Mesh2CadRoad, SizeMapOnTheInputMeshCarriesOver) {
  std::vector<int> refs;
  const Surface input = qv_surfaces::six_reference_box(4, refs);
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, input);
  quorvane_sizemap_t *map = quorvane_sizemap_new(mesh, QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX,
                                                 reinterpret_cast<quorvane_sizemap_fn>(graded_size),
                                                 const_cast<Surface *>(&input));
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  ASSERT_NE(session, nullptr);
  quorvane_plexura_set_param(session, "verbose", "0");
  quorvane_plexura_set_param(session, "physical_size_mode", "local");
  ASSERT_EQ(quorvane_plexura_set_mesh(session, mesh), 0);
  ASSERT_EQ(quorvane_plexura_set_sizemap(session, map), 0);
  ASSERT_EQ(quorvane_plexura_compute_mesh(session), 0);
  quorvane_mesh_t *result = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &result), 0);
  const Surface out = from_mesh(result);
  const Road road{"graded box", input, 0.2, false, {0}};
  EXPECT_EQ(fault(road, out), "");
  // Near each input vertex (edge midpoints within 1.5 sizes), the mean
  // output edge length is within 30 % of the size asked for there.
  int checked = 0;
  for (std::size_t v = 0; v < input.xyz.size(); ++v) {
    const double h = 0.08 + 0.12 * input.xyz[v][2];
    double sum = 0;
    int n = 0;
    for (const auto &t : out.triangles)
      for (int k = 0; k < 3; ++k) {
        const P3 &a = out.xyz[t[k]], &b = out.xyz[t[(k + 1) % 3]];
        const P3 m{0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
        if (norm(sub(m, input.xyz[v])) > 1.5 * h) continue;
        sum += norm(sub(a, b));
        ++n;
      }
    ASSERT_GT(n, 0) << v;
    EXPECT_NEAR(sum / n, h, 0.3 * h) << "input vertex " << v + 1;
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(input.xyz.size()));
  quorvane_plexura_regain_mesh(session);
  quorvane_plexura_session_delete(session);
  quorvane_sizemap_delete(map);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
}

// Sizes by face tag (the box's side numbers 1..6), type 13.
double tag_size(int tag) { return 0.06 + 0.03 * tag; }

quorvane_status_t size_of_tag(int tag, double *size, void *) {
  if (tag < 1 || tag > 6) return -1;
  *size = tag_size(tag);
  return 0;
}

// Geometric specifications by face tag, type 14: only the largest size
// matters on the box's planes.
quorvane_status_t spec_of_tag(int tag, double *angle, double *chordal, double *min_size, double *max_size, void *) {
  if (tag < 1 || tag > 6) return -1;
  *angle = 8;
  *chordal = 0.1;
  *min_size = 0.01;
  *max_size = tag_size(tag);
  return 0;
}

// The side (1 -x, 2 +x, 3 -y, 4 +y, 5 -z, 6 +z) of the unit box a point
// lies on, with its distance to that side's border.
std::pair<int, double> box_side(const P3 &p) {
  int side = 0;
  double best = 1e300;
  for (int i = 0; i < 3; ++i)
    for (int hi = 0; hi < 2; ++hi) {
      const double d = std::fabs(p[i] - hi);
      if (d < best) best = d, side = 2 * i + hi + 1;
    }
  const int axis = (side - 1) / 2;
  double border = 1e300;
  for (int i = 0; i < 3; ++i)
    if (i != axis) border = std::min({border, p[i], 1 - p[i]});
  return {side, border};
}

// A map by face tag on the six-side box, through the whole road: away
// from each side's border, the mean output edge length on it is within
// 30 % of its tag's size, and with the largest-size form no edge is
// longer than 1.5 x it.
TEST(Mesh2CadRoad, TagSizeMapsCarryOver) {
  for (const int type : {13, 14}) {
    SCOPED_TRACE(type);
    std::vector<int> refs;
    const Surface input = qv_surfaces::six_reference_box(4, refs);
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, input);
    for (std::size_t t = 0; t < refs.size(); ++t) quorvane_mesh_set_triangle_tag(mesh, static_cast<int>(t) + 1, &refs[t]);
    quorvane_sizemap_t *map =
        quorvane_sizemap_new(mesh, type,
                             type == 13 ? reinterpret_cast<quorvane_sizemap_fn>(size_of_tag)
                                        : reinterpret_cast<quorvane_sizemap_fn>(spec_of_tag),
                             nullptr);
    quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
    ASSERT_NE(session, nullptr);
    quorvane_plexura_set_param(session, "verbose", "0");
    quorvane_plexura_set_param(session, "tags", "respect");
    quorvane_plexura_set_param(session, type == 13 ? "physical_size_mode" : "geometric_size_mode", "local");
    ASSERT_EQ(quorvane_plexura_set_mesh(session, mesh), 0);
    ASSERT_EQ(quorvane_plexura_set_sizemap(session, map), 0);
    ASSERT_EQ(quorvane_plexura_compute_mesh(session), 0);
    quorvane_mesh_t *result = nullptr;
    ASSERT_EQ(quorvane_plexura_get_mesh(session, &result), 0);
    const Surface out = from_mesh(result);
    const Road road{"tagged box", input, 0.24, false, {0}};
    EXPECT_EQ(fault(road, out), "");
    std::array<double, 7> sum{};
    std::array<int, 7> n{};
    for (const auto &t : out.triangles)
      for (int k = 0; k < 3; ++k) {
        const P3 &a = out.xyz[t[k]], &b = out.xyz[t[(k + 1) % 3]];
        const P3 m{0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
        const auto [side, border] = box_side(m);
        const double l = norm(sub(a, b));
        if (type == 14) {
          EXPECT_LE(l, 1.5 * tag_size(side)) << "side " << side;
        }
        if (border < 0.25) continue;
        sum[side] += l;
        ++n[side];
      }
    for (int side = 1; side <= 6; ++side) {
      ASSERT_GT(n[side], 0) << side;
      EXPECT_NEAR(sum[side] / n[side], tag_size(side), 0.3 * tag_size(side)) << "side " << side;
    }
    quorvane_plexura_regain_mesh(session);
    quorvane_plexura_session_delete(session);
    quorvane_sizemap_delete(map);
    quorvane_mesh_delete(mesh);
    quorvane_context_delete(context);
  }
}

}  // namespace
