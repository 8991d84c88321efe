// The side-by-side comparison's own programs:
//   qv_hexa_tool mesh SURFACE.mesh OUT.mesh [THREADS] [name=value ...]
//     our default road (quorvane_hexa_compute_mesh) on a surface file, the
//     hexahedra written with their boundary quadrangles; one line
//     "status=S code=C hexahedra=N seconds=T message=..." at the end.
//   qv_hexa_tool check SURFACE.mesh VOLUME.mesh
//     checks any volume mesh against its surface with code of its own (it
//     reads the files through the core and calls nothing of the mesher):
//     corner Jacobians of the hexahedra and signed volumes of the other
//     cells, boundary faces in one cell each and closed, the Euler
//     characteristic, the distances between the boundary and the input
//     surface both ways and the enclosed volume. One line "valid=yes|no ...".

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/numerics/distance.h"
#include "quorvane.h"
#include "quorvane/hexa.h"

namespace {

using P = std::array<double, 3>;

P minus(const P &a, const P &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const P &a, const P &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
P cross(const P &a, const P &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double det(const P &a, const P &b, const P &c) { return dot(a, cross(b, c)); }

struct Sink {
  std::string last_error;
  int last_code = 0;
};

quorvane_status_t on_message(quorvane_message_t *message, void *user) {
  auto *sink = static_cast<Sink *>(user);
  int code = 0;
  const char *text = "";
  quorvane_message_get_code(message, &code);
  quorvane_message_get_description(message, &text);
  if (code < 0 && sink->last_code == 0) {
    sink->last_code = code;
    sink->last_error = text;
    for (char &c : sink->last_error)
      if (c == '\n' || c == '\t') c = ' ';
  }
  return 0;
}

int mesh(int argc, char **argv) {
  if (argc < 4) return 2;
  Sink sink;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, on_message, &sink);
  quorvane_context_set_banner(context, 0);
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, argv[2]);
  if (!surface) {
    std::printf("status=-1 code=0 hexahedra=0 seconds=0 message=cannot read %s\n", argv[2]);
    quorvane_context_delete(context);
    return 1;
  }
  quorvane_hexa_session_t *session = quorvane_hexa_session_new(context);
  quorvane_hexa_set_surface_mesh(session, surface);
  quorvane_hexa_set_param(session, "verbose", "0");
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    const std::size_t eq = a.find('=');
    if (eq == std::string::npos)
      quorvane_hexa_set_param(session, "max_number_of_threads", a.c_str());
    else
      quorvane_hexa_set_param(session, a.substr(0, eq).c_str(), a.substr(eq + 1).c_str());
  }
  const auto start = std::chrono::steady_clock::now();
  const int status = quorvane_hexa_compute_mesh(session);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int hexahedra = 0;
  quorvane_mesh_t *out = nullptr;
  if (status == 0 && quorvane_hexa_get_mesh(session, &out) == 0) {
    quorvane_mesh_get_hexahedron_count(out, &hexahedra);
    if (quorvane_mesh_write_mesh(out, argv[3]) != 0) std::fprintf(stderr, "cannot write %s\n", argv[3]);
  }
  std::printf("status=%d code=%d hexahedra=%d seconds=%.3f message=%s\n", status, sink.last_code, hexahedra, seconds,
              sink.last_error.c_str());
  quorvane_hexa_session_delete(session);
  quorvane_mesh_delete(surface);
  quorvane_context_delete(context);
  return 0;
}

constexpr int kCorner[8][3] = {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}};
// Faces of each kind of cell, turned outward for a well-turned cell of the
// core's numbering.
const std::vector<std::vector<int>> kHexFaces = {{3, 0, 4, 7}, {6, 5, 1, 2}, {3, 2, 1, 0},
                                                 {4, 5, 6, 7}, {3, 7, 6, 2}, {1, 5, 4, 0}};
const std::vector<std::vector<int>> kTetFaces = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
const std::vector<std::vector<int>> kPyramidFaces = {{0, 1, 2, 3}, {0, 4, 1}, {1, 4, 2}, {2, 4, 3}, {3, 4, 0}};
const std::vector<std::vector<int>> kPrismFaces = {{0, 1, 2}, {3, 5, 4}, {0, 3, 4, 1}, {1, 4, 5, 2}, {2, 5, 3, 0}};

int corner_at(int x, int y, int z) {
  for (int c = 0; c < 8; ++c)
    if (kCorner[c][0] == x && kCorner[c][1] == y && kCorner[c][2] == z) return c;
  return -1;
}

struct Volume {
  std::vector<P> xyz;
  std::vector<std::vector<int>> cells;  // vertex numbers from 1
  std::vector<int> kinds;               // 8 hexahedron, 4 tetrahedron, 5 pyramid, 6 prism
  const P &at(int i) const { return xyz[static_cast<std::size_t>(i - 1)]; }
};

template <int n>
void read_cells(quorvane_mesh_t *m, quorvane_status_t (*count)(quorvane_mesh_t *, int *),
                quorvane_status_t (*vertices)(quorvane_mesh_t *, int, int *), Volume &v) {
  int c = 0;
  count(m, &c);
  for (int i = 1; i <= c; ++i) {
    std::vector<int> cell(n);
    vertices(m, i, cell.data());
    v.cells.push_back(cell);
    v.kinds.push_back(n == 6 ? 6 : n);
  }
}

// The scaled Jacobian at the eight corners (smallest).
double scaled_jacobian(const Volume &v, const std::vector<int> &h) {
  double low = 1e300;
  for (int c = 0; c < 8; ++c) {
    P e[3];
    double sign = 1;
    for (int a = 0; a < 3; ++a) {
      int t[3] = {kCorner[c][0], kCorner[c][1], kCorner[c][2]};
      t[a] = 1 - t[a];
      e[a] = minus(v.at(h[static_cast<std::size_t>(corner_at(t[0], t[1], t[2]))]), v.at(h[static_cast<std::size_t>(c)]));
      if (t[a] < kCorner[c][a]) sign = -sign;
    }
    const double l = std::sqrt(dot(e[0], e[0]) * dot(e[1], e[1]) * dot(e[2], e[2]));
    low = std::min(low, l > 0 ? sign * det(e[0], e[1], e[2]) / l : -1.0);
  }
  return low;
}

const std::vector<std::vector<int>> &faces_of(int kind) {
  return kind == 8 ? kHexFaces : kind == 4 ? kTetFaces : kind == 5 ? kPyramidFaces : kPrismFaces;
}

// Signed volume of a cell: pyramids from its centre to its faces, each face
// fanned around its own centre.
double cell_volume(const Volume &v, const std::vector<int> &cell, int kind, double *low_part) {
  P centre{0, 0, 0};
  for (int i : cell)
    for (int a = 0; a < 3; ++a) centre[a] += v.at(i)[a] / static_cast<double>(cell.size());
  double total = 0, low = 1e300;
  for (const auto &f : faces_of(kind)) {
    P mid{0, 0, 0};
    for (int j : f)
      for (int a = 0; a < 3; ++a) mid[a] += v.at(cell[static_cast<std::size_t>(j)])[a] / static_cast<double>(f.size());
    double face = 0;
    for (std::size_t j = 0; j < f.size(); ++j) {
      const P a = v.at(cell[static_cast<std::size_t>(f[j])]), b = v.at(cell[static_cast<std::size_t>(f[(j + 1) % f.size()])]);
      face += det(minus(a, centre), minus(b, centre), minus(mid, centre)) / 6;
    }
    low = std::min(low, face);
    total += face;
  }
  if (low_part) *low_part = low;
  return total;
}

struct Surface {
  std::vector<P> xyz;
  std::vector<std::array<int, 3>> tria;
};

double distance_to(const Surface &s, const P &p) {
  double best = 1e300;
  for (const auto &t : s.tria) {
    auto at = [&](int k) {
      const P &x = s.xyz[static_cast<std::size_t>(t[static_cast<std::size_t>(k)] - 1)];
      return qv::vec3{x[0], x[1], x[2]};
    };
    best = std::min(best, qv::point_triangle_dist2(qv::vec3{p[0], p[1], p[2]}, at(0), at(1), at(2)));
  }
  return std::sqrt(best);
}

int check(int argc, char **argv) {
  if (argc < 4) return 2;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_mesh_t *in = quorvane_mesh_new_read_mesh(context, argv[2]);
  quorvane_mesh_t *out = quorvane_mesh_new_read_mesh(context, argv[3]);
  if (!in || !out) {
    std::printf("valid=no fault=unreadable\n");
    quorvane_context_delete(context);
    return 1;
  }
  Surface s;
  int n = 0;
  quorvane_mesh_get_vertex_count(in, &n);
  for (int i = 1; i <= n; ++i) {
    P p{};
    quorvane_mesh_get_vertex_coordinates(in, i, p.data());
    s.xyz.push_back(p);
  }
  quorvane_mesh_get_triangle_count(in, &n);
  for (int i = 1; i <= n; ++i) {
    std::array<int, 3> t{};
    quorvane_mesh_get_triangle_vertices(in, i, t.data());
    s.tria.push_back(t);
  }
  Volume v;
  quorvane_mesh_get_vertex_count(out, &n);
  for (int i = 1; i <= n; ++i) {
    P p{};
    quorvane_mesh_get_vertex_coordinates(out, i, p.data());
    v.xyz.push_back(p);
  }
  read_cells<8>(out, quorvane_mesh_get_hexahedron_count, quorvane_mesh_get_hexahedron_vertices, v);
  read_cells<4>(out, quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_vertices, v);
  read_cells<5>(out, quorvane_mesh_get_pyramid_count, quorvane_mesh_get_pyramid_vertices, v);
  read_cells<6>(out, quorvane_mesh_get_prism_count, quorvane_mesh_get_prism_vertices, v);

  std::vector<double> jacobians;
  long long bad = 0, hexahedra = 0, others = 0;
  double volume = 0;
  std::map<std::vector<int>, std::pair<int, std::vector<int>>> faces;
  for (std::size_t c = 0; c < v.cells.size(); ++c) {
    const auto &cell = v.cells[c];
    bool in_range = true;
    for (int i : cell) in_range = in_range && i >= 1 && i <= static_cast<int>(v.xyz.size());
    if (!in_range) {
      ++bad;
      continue;
    }
    double low = 0;
    volume += cell_volume(v, cell, v.kinds[c], &low);
    if (v.kinds[c] == 8) {
      ++hexahedra;
      const double j = scaled_jacobian(v, cell);
      jacobians.push_back(j);
      if (!(j > 0)) ++bad;
    } else {
      ++others;
      if (!(low > 0)) ++bad;
    }
    for (const auto &f : faces_of(v.kinds[c])) {
      std::vector<int> ordered;
      for (int j : f) ordered.push_back(cell[static_cast<std::size_t>(j)]);
      std::vector<int> key = ordered;
      std::sort(key.begin(), key.end());
      auto &e = faces[key];
      ++e.first;
      e.second = ordered;
    }
  }
  long long over_shared = 0;
  std::map<std::pair<int, int>, int> edges;
  std::set<int> boundary;
  long long boundary_faces = 0;
  for (const auto &[key, e] : faces) {
    if (e.first > 2) ++over_shared;
    if (e.first != 1) continue;
    ++boundary_faces;
    for (std::size_t j = 0; j < e.second.size(); ++j) {
      const int a = e.second[j], b = e.second[(j + 1) % e.second.size()];
      ++edges[{std::min(a, b), std::max(a, b)}];
      boundary.insert(a);
    }
  }
  long long open = 0;
  for (const auto &[e, k] : edges) open += k != 2;
  const long long euler = static_cast<long long>(boundary.size()) - static_cast<long long>(edges.size()) + boundary_faces;

  P lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (const P &p : s.xyz)
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
  const P d = minus(hi, lo);
  const double diag = std::sqrt(dot(d, d));
  // Both ways, relative to the diagonal; the input side on the boundary's
  // faces cut in triangles.
  double out_to_in = 0;
  for (int b : boundary) out_to_in = std::max(out_to_in, distance_to(s, v.at(b)));
  Surface skin;
  skin.xyz = v.xyz;
  for (const auto &[key, e] : faces) {
    if (e.first != 1) continue;
    for (std::size_t j = 1; j + 1 < e.second.size(); ++j) skin.tria.push_back({e.second[0], e.second[j], e.second[j + 1]});
  }
  double in_to_out = 0;
  for (const P &p : s.xyz) in_to_out = std::max(in_to_out, distance_to(skin, p));
  double enclosed = 0;
  for (const auto &t : s.tria)
    enclosed += det(s.xyz[static_cast<std::size_t>(t[0] - 1)], s.xyz[static_cast<std::size_t>(t[1] - 1)],
                    s.xyz[static_cast<std::size_t>(t[2] - 1)]) / 6;
  enclosed = std::fabs(enclosed);

  std::sort(jacobians.begin(), jacobians.end());
  double mean = 0, below = 0;
  for (double j : jacobians) mean += j, below += j < 0.3;
  const double count = static_cast<double>(std::max<std::size_t>(jacobians.size(), 1));
  const double p1 = jacobians.empty() ? 0 : jacobians[jacobians.size() / 100];
  const char *fault = bad ? "inverted_cells" : over_shared ? "faces_in_three_cells" : open ? "open_boundary"
                       : v.cells.empty() ? "no_cells" : nullptr;
  std::printf("valid=%s%s%s hexahedra=%lld others=%lld bad_cells=%lld min_sj=%.4f p1_sj=%.4f mean_sj=%.4f "
              "below_0.3=%.4f open_edges=%lld euler=%lld out_to_in=%.5f in_to_out=%.5f volume_ratio=%.5f\n",
              fault ? "no" : "yes", fault ? " fault=" : "", fault ? fault : "", hexahedra, others, bad,
              jacobians.empty() ? 0.0 : jacobians.front(), p1, mean / count, below / count, open, euler,
              diag > 0 ? out_to_in / diag : 0, diag > 0 ? in_to_out / diag : 0, enclosed > 0 ? volume / enclosed : 0);
  quorvane_context_delete(context);
  return fault ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "mesh") == 0) return mesh(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "check") == 0) return check(argc, argv);
  std::fprintf(stderr,
               "usage: %s mesh SURFACE.mesh OUT.mesh [THREADS] [name=value ...]\n"
               "       %s check SURFACE.mesh VOLUME.mesh\n",
               argv[0], argv[0]);
  return 2;
}
