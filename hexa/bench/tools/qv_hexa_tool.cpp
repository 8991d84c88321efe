// The side-by-side comparison's own programs:
//   qv_hexa_tool mesh SURFACE.mesh OUT.mesh [THREADS] [name=value ...]
//     our default road (quorvane_hexa_compute_mesh) on a surface file, the
//     hexahedra written with their boundary quadrangles; one line
//     "status=S code=C hexahedra=N seconds=T message=..." at the end.
//     layers=R1,R2:COUNT:HEIGHT:RATIO asks for boundary layers on those
//     references, imprint=R1,R2 for the surfaces they may run along.
//   qv_hexa_tool check SURFACE.mesh VOLUME.mesh|POLYMESH_DIR
//     checks any volume mesh against its surface with code of its own (it
//     reads the files through the core, or OpenFOAM's ASCII polyMesh, and
//     calls nothing of the mesher): corner Jacobians of the hexahedra and
//     signed volumes of the face pyramids of the other cells, boundary
//     faces in one cell each and closed, the Euler characteristic, the
//     distances between the boundary (with the faces between two
//     subdomains) and the input surface both ways and the enclosed volume
//     (cavities meshed as subdomains of their own left out; past 6 GB of
//     memory it stops with
//     fault=checker_out_of_memory); the input's sharp edges (normals turning by more
//     than 60 degrees) and corners against the output boundary's (gaps
//     relative to the diagonal, -1 without any), where the poor hexahedra
//     sit (below 0.1 and 0.3 at the output's sharp edges, below 0.3 with
//     all corners on the boundary and by layer from it, all hexahedra by
//     layer, the share of the mean's loss by layer); cells counted by kind.
//     One line "valid=yes|no ...". With --far N after the files, first the
//     N input vertices farthest from the output boundary, one a line
//     ("far=D x y z": D relative to the diagonal).
//   qv_hexa_tool inside SURFACE.mesh
//     a point inside the closed surface, far from it ("x y z"), by ray
//     parity over a grid of candidates.

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/distance.h"
#include "common/numerics/number_io.h"
#include "quorvane.h"
#include "quorvane/hexa.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_HEXA_TOOL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QV_HEXA_TOOL_SANITIZED 1
#endif
#endif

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
  bool echo = false;  // every message also to standard error (echo=1)
};

quorvane_status_t on_message(quorvane_message_t *message, void *user) {
  auto *sink = static_cast<Sink *>(user);
  int code = 0;
  const char *text = "";
  quorvane_message_get_code(message, &code);
  quorvane_message_get_description(message, &text);
  if (sink->echo) std::fputs(text, stderr);
  if (code < 0 && sink->last_code == 0) {
    sink->last_code = code;
    sink->last_error = text;
    for (char &c : sink->last_error)
      if (c == '\n' || c == '\t') c = ' ';
  }
  return 0;
}

// layers=R1,R2,...:COUNT:HEIGHT:RATIO (boundary layers on those surface
// references) or imprint=R1,R2,... (surfaces the layers may run along).
// False when the mesher refuses the values (its message says why).
bool set_layers(quorvane_hexa_session_t *session, const std::string &key, const std::string &value) {
  std::vector<int> refs;
  std::size_t at = 0;
  for (; at < value.size() && value[at] != ':'; ++at) {
    const std::size_t end = std::min(value.find_first_of(",:", at), value.size());
    refs.push_back(std::atoi(value.substr(at, end - at).c_str()));
    at = end;
    if (at >= value.size() || value[at] == ':') break;
  }
  if (key == "imprint") {
    return quorvane_hexa_set_imprinted_surface_ids(session, refs.data(), static_cast<int>(refs.size())) == 0;
  }
  int count = 0;
  double height = 0, ratio = 1;
  if (at < value.size() && std::sscanf(value.c_str() + at, ":%d:%lf:%lf", &count, &height, &ratio) != 3) {
    std::fprintf(stderr, "layers=%s: expected REFS:COUNT:HEIGHT:RATIO\n", value.c_str());
    return false;
  }
  return quorvane_hexa_set_boundary_layers_parameters(session, refs.data(), static_cast<int>(refs.size()), 0, count,
                                                      height, ratio) == 0;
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
  bool accepted = true;
  for (int i = 4; i < argc && accepted; ++i) {
    const std::string a = argv[i];
    const std::size_t eq = a.find('=');
    if (eq == std::string::npos)
      accepted = quorvane_hexa_set_param(session, "max_number_of_threads", a.c_str()) == 0;
    else if (a == "echo=1")
      sink.echo = true;
    else if (a.compare(0, eq, "layers") == 0 || a.compare(0, eq, "imprint") == 0)
      accepted = set_layers(session, a.substr(0, eq), a.substr(eq + 1));
    else
      accepted = quorvane_hexa_set_param(session, a.substr(0, eq).c_str(), a.substr(eq + 1).c_str()) == 0;
    // A refused setting ends the run before it starts, with the refusal.
    if (!accepted) {
      std::printf("status=-1 code=%d hexahedra=0 seconds=0 message=%s refused: %s\n", sink.last_code, argv[i],
                  sink.last_error.c_str());
      std::fprintf(stderr, "%s is refused: %s\n", argv[i], sink.last_error.c_str());
    }
  }
  if (!accepted) {
    quorvane_hexa_session_delete(session);
    quorvane_mesh_delete(surface);
    quorvane_context_delete(context);
    return 1;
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
  std::vector<int> tags;                // the cell's subdomain
  const P &at(int i) const { return xyz[static_cast<std::size_t>(i - 1)]; }
};

template <int n>
void read_cells(quorvane_mesh_t *m, quorvane_status_t (*count)(quorvane_mesh_t *, int *),
                quorvane_status_t (*vertices)(quorvane_mesh_t *, int, int *),
                quorvane_status_t (*tag)(quorvane_mesh_t *, int, int *), Volume &v) {
  int c = 0;
  count(m, &c);
  for (int i = 1; i <= c; ++i) {
    std::vector<int> cell(n);
    vertices(m, i, cell.data());
    int t = 0;
    tag(m, i, &t);
    v.cells.push_back(cell);
    v.kinds.push_back(n == 6 ? 6 : n);
    v.tags.push_back(t);
  }
}

// The scaled Jacobian at the eight corners (smallest); points from 1.
template <class Points>
double scaled_jacobian(const Points &v, const std::vector<int> &h) {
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

// Along a ray from o skewed off the axes (so that it rarely grazes an edge
// of an axis-aligned part): how many triangles it crosses and their sum
// signed by the way each faces, the winding number of o.
struct Crossings {
  int count = 0, winding = 0;
};
Crossings ray_crossings(const Surface &s, const P &o) {
  const P ray{0.5896, 0.5702, 0.5811};
  Crossings k;
  for (const auto &tr : s.tria) {
    const P &a = s.xyz[static_cast<std::size_t>(tr[0] - 1)], &b = s.xyz[static_cast<std::size_t>(tr[1] - 1)],
            &c = s.xyz[static_cast<std::size_t>(tr[2] - 1)];
    const P e1 = minus(b, a), e2 = minus(c, a), q = cross(ray, e2);
    const double dt = dot(e1, q);
    if (std::fabs(dt) < 1e-300) continue;
    const P w = minus(o, a);
    const double u = dot(w, q) / dt;
    if (u < 0 || u > 1) continue;
    const P r = cross(w, e1);
    const double v = dot(ray, r) / dt;
    if (v < 0 || u + v > 1 || !(dot(e2, r) / dt > 0)) continue;
    ++k.count;
    k.winding += dt > 0 ? 1 : -1;
  }
  return k;
}

double triangle_distance2(const Surface &s, int t, const P &p) {
  const auto &tr = s.tria[static_cast<std::size_t>(t)];
  auto at = [&](int k) {
    const P &x = s.xyz[static_cast<std::size_t>(tr[static_cast<std::size_t>(k)] - 1)];
    return qv::vec3{x[0], x[1], x[2]};
  };
  return qv::point_triangle_dist2(qv::vec3{p[0], p[1], p[2]}, at(0), at(1), at(2));
}

// Nearest-triangle distances through a bucket grid of the triangles'
// boxes: boxes around the point grow until one holds a triangle nearer
// than its half width. Past 5 % of the diagonal the answer is that much:
// the targets are far below it, and a mesh whose inner vertices show up on
// its boundary would otherwise cost a scan of every triangle per vertex.
struct Nearest {
  const Surface &s;
  qv::bucket_grid<3, int> grid;
  double reach = 0;  // box diagonal: past it every triangle is looked at
  explicit Nearest(const Surface &surface) : s(surface) {
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const P &x : s.xyz)
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], x[a]), hi[a] = std::max(hi[a], x[a]);
    for (int a = 0; a < 3; ++a) reach += (hi[a] - lo[a]) * (hi[a] - lo[a]);
    reach = std::sqrt(reach);
    // Many more cells than triangles: a surface fills few cells of its box.
    grid.reset(lo, hi, 8 * s.tria.size(), 1);
    for (std::size_t t = 0; t < s.tria.size(); ++t) {
      double a[3] = {1e300, 1e300, 1e300}, b[3] = {-1e300, -1e300, -1e300};
      for (int k = 0; k < 3; ++k) {
        const P &x = s.xyz[static_cast<std::size_t>(s.tria[t][static_cast<std::size_t>(k)] - 1)];
        for (int i = 0; i < 3; ++i) a[i] = std::min(a[i], x[i]), b[i] = std::max(b[i], x[i]);
      }
      grid.insert_box(static_cast<int>(t), a, b);
    }
  }
  double distance(const P &p) const {
    const auto &f = grid.frame();
    const double cap = 0.05 * reach;
    double r = std::max({f.step[0], f.step[1], f.step[2], reach * 1e-6});
    double best = 1e300;
    for (;; r *= 2) {
      grid.for_each_near(p.data(), r, [&](int t) { return best = std::min(best, triangle_distance2(s, t, p)), true; });
      if (best <= r * r || r > cap) break;
    }
    return std::min(std::sqrt(best), cap);
  }
};

bool read_surface(quorvane_mesh_t *in, Surface &s) {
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
    for (int v : t)
      if (v < 1 || v > static_cast<int>(s.xyz.size())) return false;
    s.tria.push_back(t);
  }
  return !s.tria.empty();
}

// OpenFOAM's ASCII polyMesh: points, faces, owner, neighbour. Each file is
// a header block, then a count and a parenthesised list; words, numbers
// and parentheses are tokens.
class FoamTokens {
 public:
  explicit FoamTokens(const std::string &path) {
    std::ifstream file(path);
    std::stringstream all;
    all << file.rdbuf();
    text_ = all.str();
    ok_ = static_cast<bool>(file) || !text_.empty();
    const std::size_t header = text_.find("FoamFile");
    if (header != std::string::npos) {
      const std::size_t close = text_.find('}', header);
      at_ = close == std::string::npos ? text_.size() : close + 1;
    }
  }
  bool ok() const { return ok_; }
  // The next token: a parenthesis, or a run of other non-blank characters.
  std::string next() {
    skip();
    if (at_ >= text_.size()) return "";
    const char c = text_[at_];
    if (c == '(' || c == ')') return ++at_, std::string(1, c);
    const std::size_t from = at_;
    while (at_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at_])) && text_[at_] != '(' &&
           text_[at_] != ')')
      ++at_;
    return text_.substr(from, at_ - from);
  }
  bool integer(long long &out) {
    const std::string t = next();
    std::int64_t v = 0;
    if (t.empty() || !qv::parse_int64(t.data(), t.data() + t.size(), v)) return false;
    out = v;
    return true;
  }
  bool real(double &out) {
    const std::string t = next();
    return !t.empty() && qv::parse_real(t.data(), t.data() + t.size(), out);
  }
  bool expect(const char *word) { return next() == word; }

 private:
  void skip() {
    for (;;) {
      while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
      if (text_.compare(at_, 2, "//") == 0) {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else if (text_.compare(at_, 2, "/*") == 0) {
        const std::size_t end = text_.find("*/", at_ + 2);
        at_ = end == std::string::npos ? text_.size() : end + 2;
      } else {
        return;
      }
    }
  }
  std::string text_;
  std::size_t at_ = 0;
  bool ok_ = false;
};

struct PolyMesh {
  std::vector<P> points;
  std::vector<std::vector<int>> faces;  // point numbers from 0
  std::vector<long long> owner, neighbour;
};

bool read_labels(const std::string &path, std::vector<long long> &out) {
  FoamTokens t(path);
  if (!t.ok()) return false;
  // A list of one repeated value is written "N{value}".
  const std::string head = t.next();
  const std::size_t brace = head.find('{');
  std::int64_t n = 0, value = 0;
  if (brace != std::string::npos) {
    const std::size_t close = head.find('}', brace);
    if (close == std::string::npos || !qv::parse_int64(head.data(), head.data() + brace, n) || n < 0 ||
        !qv::parse_int64(head.data() + brace + 1, head.data() + close, value))
      return false;
    out.assign(static_cast<std::size_t>(n), value);
    return true;
  }
  if (head.empty() || !qv::parse_int64(head.data(), head.data() + head.size(), n) || n < 0 || !t.expect("("))
    return false;
  out.resize(static_cast<std::size_t>(n));
  for (auto &v : out)
    if (!t.integer(v)) return false;
  return t.expect(")");
}

bool read_poly_mesh(const std::string &dir, PolyMesh &m) {
  FoamTokens pt(dir + "/points");
  long long n = 0;
  if (!pt.ok() || !pt.integer(n) || n < 0 || !pt.expect("(")) return false;
  m.points.resize(static_cast<std::size_t>(n));
  for (P &p : m.points)
    if (!pt.expect("(") || !pt.real(p[0]) || !pt.real(p[1]) || !pt.real(p[2]) || !pt.expect(")")) return false;
  FoamTokens ft(dir + "/faces");
  if (!ft.ok() || !ft.integer(n) || n < 0 || !ft.expect("(")) return false;
  m.faces.resize(static_cast<std::size_t>(n));
  for (auto &f : m.faces) {
    long long k = 0;
    if (!ft.integer(k) || k < 3 || !ft.expect("(")) return false;
    f.resize(static_cast<std::size_t>(k));
    for (int &v : f) {
      long long x = 0;
      if (!ft.integer(x) || x < 0 || x >= static_cast<long long>(m.points.size())) return false;
      v = static_cast<int>(x);
    }
    if (!ft.expect(")")) return false;
  }
  if (!read_labels(dir + "/owner", m.owner) || !read_labels(dir + "/neighbour", m.neighbour)) return false;
  return m.owner.size() == m.faces.size() && m.neighbour.size() <= m.faces.size();
}

// What the cells give the report: validity and quality per cell, the
// counts by kind, the boundary faces turned outward (vertex numbers from
// 1 into xyz) and the sum of the cells' volumes.
struct Tally {
  std::vector<P> xyz;
  std::vector<double> jacobians;
  long long bad = 0, bad_hexahedra = 0, warped_hexahedra = 0, hexahedra = 0, tetrahedra = 0, pyramids = 0, prisms = 0, polyhedra = 0, over_shared = 0;
  double volume = 0;
  // By subdomain: its volume and a few cell centres (an OpenFOAM mesh has
  // none of these).
  std::map<int, double> subdomain_volumes;
  std::map<int, std::vector<P>> subdomain_centres;
  std::vector<std::vector<int>> skin;  // boundary faces, then faces between two subdomains
  // Hexahedra below 0.85 (those that pull the mean down): corners and scaled
  // Jacobian, to tell where the poor ones sit.
  std::vector<std::vector<int>> poor;
  std::vector<double> poor_sj;
  std::vector<int> hexahedron_corners;  // every hexahedron, eight corners each
  const P &at(int i) const { return xyz[static_cast<std::size_t>(i - 1)]; }
};

void tally_core_mesh(quorvane_mesh_t *out, Tally &t) {
  Volume v;
  int n = 0;
  quorvane_mesh_get_vertex_count(out, &n);
  for (int i = 1; i <= n; ++i) {
    P p{};
    quorvane_mesh_get_vertex_coordinates(out, i, p.data());
    v.xyz.push_back(p);
  }
  read_cells<8>(out, quorvane_mesh_get_hexahedron_count, quorvane_mesh_get_hexahedron_vertices,
                 quorvane_mesh_get_hexahedron_tag, v);
  read_cells<4>(out, quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_vertices,
                 quorvane_mesh_get_tetrahedron_tag, v);
  read_cells<5>(out, quorvane_mesh_get_pyramid_count, quorvane_mesh_get_pyramid_vertices,
                 quorvane_mesh_get_pyramid_tag, v);
  read_cells<6>(out, quorvane_mesh_get_prism_count, quorvane_mesh_get_prism_vertices,
                 quorvane_mesh_get_prism_tag, v);
  // Faces by their sorted corners (a triangle's fourth 0), sorted once:
  // equal keys lie together.
  struct Face {
    std::array<int, 4> key, ordered;
    int size, tag;
  };
  std::vector<Face> faces;
  faces.reserve(6 * v.cells.size());
  for (std::size_t c = 0; c < v.cells.size(); ++c) {
    const auto &cell = v.cells[c];
    bool in_range = true;
    for (int i : cell) in_range = in_range && i >= 1 && i <= static_cast<int>(v.xyz.size());
    if (!in_range) {
      ++t.bad;
      continue;
    }
    double low = 0;
    const double volume = cell_volume(v, cell, v.kinds[c], &low);
    t.volume += volume;
    t.subdomain_volumes[v.tags[c]] += volume;
    auto &centres = t.subdomain_centres[v.tags[c]];
    if (centres.size() < 5 && c % 97 == 0) {
      P centre{0, 0, 0};
      for (int i : cell)
        for (int a = 0; a < 3; ++a) centre[a] += v.at(i)[a] / static_cast<double>(cell.size());
      centres.push_back(centre);
    }
    if (v.kinds[c] == 8) {
      ++t.hexahedra;
      const double j = scaled_jacobian(v, cell);
      t.jacobians.push_back(j);
      if (j < 0.85) t.poor.push_back(cell), t.poor_sj.push_back(j);
      t.hexahedron_corners.insert(t.hexahedron_corners.end(), cell.begin(), cell.end());
      if (!(low > 0)) ++t.warped_hexahedra;  // a face pyramid from the centre not positive
      if (!(j > 0)) ++t.bad, ++t.bad_hexahedra;
    } else {
      (v.kinds[c] == 4 ? t.tetrahedra : v.kinds[c] == 5 ? t.pyramids : t.prisms) += 1;
      if (!(low > 0)) ++t.bad;
    }
    for (const auto &f : faces_of(v.kinds[c])) {
      Face face{{0, 0, 0, 0}, {0, 0, 0, 0}, static_cast<int>(f.size()), v.tags[c]};
      for (std::size_t j = 0; j < f.size(); ++j) face.ordered[j] = cell[static_cast<std::size_t>(f[j])];
      face.key = face.ordered;
      if (face.size == 4) std::sort(face.key.begin(), face.key.end());
      else std::sort(face.key.begin(), face.key.begin() + 3);
      faces.push_back(face);
    }
  }
  std::sort(faces.begin(), faces.end(), [](const Face &a, const Face &b) { return a.key < b.key; });
  for (std::size_t i = 0; i < faces.size();) {
    std::size_t j = i + 1;
    while (j < faces.size() && faces[j].key == faces[i].key) ++j;
    if (j - i > 2) ++t.over_shared;
    if (j - i == 1) t.skin.emplace_back(faces[i].ordered.begin(), faces[i].ordered.begin() + faces[i].size);
    i = j;
  }
  // A face between two subdomains is a surface of the input as well
  // (nested parts): taken as the lower subdomain's cell sees it, so that
  // each such surface is closed and oriented one way.
  for (std::size_t i = 0; i + 1 < faces.size(); ++i) {
    const Face &a = faces[i], &b = faces[i + 1];
    if (a.key != b.key || a.tag == b.tag || (i + 2 < faces.size() && faces[i + 2].key == a.key) ||
        (i > 0 && faces[i - 1].key == a.key))
      continue;
    const Face &lower = a.tag < b.tag ? a : b;
    t.skin.emplace_back(lower.ordered.begin(), lower.ordered.begin() + lower.size);
  }
  t.xyz = std::move(v.xyz);
}

// A cell of six quadrangles on eight points in the core's corner order, the
// first face (outward) as corners 3, 2, 1, 0 and each of its points joined
// to the opposite face by one edge; false when the cell is not so made.
bool hexahedron_corners(const std::vector<std::vector<int>> &faces, std::vector<int> &h) {
  const auto &bottom = faces[0];
  std::set<std::pair<int, int>> edges;
  for (const auto &f : faces)
    for (std::size_t j = 0; j < f.size(); ++j) {
      const int a = f[j], b = f[(j + 1) % f.size()];
      edges.insert({std::min(a, b), std::max(a, b)});
    }
  auto in_bottom = [&](int x) { return std::find(bottom.begin(), bottom.end(), x) != bottom.end(); };
  h.assign(8, -1);
  constexpr int kBottom[4] = {3, 2, 1, 0}, kTop[4] = {7, 6, 5, 4};
  for (int j = 0; j < 4; ++j) {
    const int u = bottom[static_cast<std::size_t>(j)];
    int up = -1, found = 0;
    for (const auto &[a, b] : edges) {
      const int w = a == u ? b : b == u ? a : -1;
      if (w >= 0 && !in_bottom(w)) up = w, ++found;
    }
    if (found != 1) return false;
    h[static_cast<std::size_t>(kBottom[j])] = u + 1;
    h[static_cast<std::size_t>(kTop[j])] = up + 1;
  }
  return std::set<int>(h.begin(), h.end()).size() == 8;
}

bool tally_poly_mesh(const std::string &dir, Tally &t) {
  PolyMesh m;
  if (!read_poly_mesh(dir, m)) return false;
  long long cells = 0;
  for (long long c : m.owner) cells = std::max(cells, c + 1);
  for (long long c : m.neighbour) cells = std::max(cells, c + 1);
  std::vector<std::vector<std::pair<std::size_t, bool>>> by_cell(static_cast<std::size_t>(cells));
  for (std::size_t f = 0; f < m.faces.size(); ++f) {
    if (m.owner[f] < 0) return false;
    by_cell[static_cast<std::size_t>(m.owner[f])].push_back({f, false});
    if (f < m.neighbour.size()) {
      if (m.neighbour[f] < 0) return false;
      if (m.neighbour[f] == m.owner[f]) ++t.over_shared;
      by_cell[static_cast<std::size_t>(m.neighbour[f])].push_back({f, true});
    } else {
      std::vector<int> face;
      for (int v : m.faces[f]) face.push_back(v + 1);
      t.skin.push_back(face);
    }
  }
  t.xyz = m.points;
  for (const auto &cell : by_cell) {
    std::vector<std::vector<int>> faces;
    std::set<int> points;
    int triangles = 0, quadrangles = 0;
    for (const auto &[f, reversed] : cell) {
      std::vector<int> face = m.faces[f];
      if (reversed) std::reverse(face.begin(), face.end());
      points.insert(face.begin(), face.end());
      triangles += face.size() == 3;
      quadrangles += face.size() == 4;
      faces.push_back(std::move(face));
    }
    if (faces.size() < 4) {
      ++t.bad, ++t.polyhedra;
      continue;
    }
    P centre{0, 0, 0};
    for (int i : points)
      for (int a = 0; a < 3; ++a) centre[a] += t.xyz[static_cast<std::size_t>(i)][a] / static_cast<double>(points.size());
    double low = 1e300;
    for (const auto &f : faces) {
      P mid{0, 0, 0};
      for (int j : f)
        for (int a = 0; a < 3; ++a) mid[a] += t.xyz[static_cast<std::size_t>(j)][a] / static_cast<double>(f.size());
      double pyramid = 0;
      for (std::size_t j = 0; j < f.size(); ++j) {
        const P &a = t.xyz[static_cast<std::size_t>(f[j])], &b = t.xyz[static_cast<std::size_t>(f[(j + 1) % f.size()])];
        pyramid += det(minus(a, centre), minus(b, centre), minus(mid, centre)) / 6;
      }
      low = std::min(low, pyramid);
      t.volume += pyramid;
    }
    const std::size_t nf = faces.size(), np = points.size();
    std::vector<int> h;
    if (nf == 6 && quadrangles == 6 && np == 8 && hexahedron_corners(faces, h)) {
      ++t.hexahedra;
      const double j = scaled_jacobian(t, h);
      t.jacobians.push_back(j);
      if (j < 0.85) t.poor.push_back(h), t.poor_sj.push_back(j);
      t.hexahedron_corners.insert(t.hexahedron_corners.end(), h.begin(), h.end());
      if (!(low > 0)) ++t.warped_hexahedra;
      if (!(j > 0) || !(low > 0)) ++t.bad, ++t.bad_hexahedra;
      continue;
    }
    if (nf == 4 && triangles == 4 && np == 4) ++t.tetrahedra;
    else if (nf == 5 && triangles == 4 && quadrangles == 1 && np == 5) ++t.pyramids;
    else if (nf == 5 && triangles == 2 && quadrangles == 3 && np == 6) ++t.prisms;
    else ++t.polyhedra;
    if (!(low > 0)) ++t.bad;
  }
  return true;
}

// Sharp edges of a face set: edges shared by two faces whose normals turn
// by more than 60 degrees; and the vertices where three or more meet.
struct Sharp {
  std::vector<std::pair<int, int>> edges;
  std::vector<int> corners;
};

template <class Faces>
Sharp sharp_edges(const std::vector<P> &xyz, const Faces &faces) {
  auto at = [&](int i) -> const P & { return xyz[static_cast<std::size_t>(i - 1)]; };
  std::vector<P> normals;
  for (const auto &f : faces) {
    P n{0, 0, 0};
    for (std::size_t j = 1; j + 1 < f.size(); ++j) {
      const P c = cross(minus(at(f[j]), at(f[0])), minus(at(f[j + 1]), at(f[0])));
      for (int a = 0; a < 3; ++a) n[a] += c[a];
    }
    const double l = std::sqrt(dot(n, n));
    if (l > 0)
      for (double &x : n) x /= l;
    normals.push_back(n);
  }
  std::map<std::pair<int, int>, std::vector<std::size_t>> by_edge;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const auto &f = faces[i];
    for (std::size_t j = 0; j < f.size(); ++j) {
      const int a = f[j], b = f[(j + 1) % f.size()];
      by_edge[{std::min(a, b), std::max(a, b)}].push_back(i);
    }
  }
  Sharp out;
  std::map<int, int> degree;
  const double cos60 = 0.5;
  for (const auto &[e, list] : by_edge) {
    if (list.size() != 2 || !(dot(normals[list[0]], normals[list[1]]) < cos60)) continue;
    out.edges.push_back(e);
    ++degree[e.first], ++degree[e.second];
  }
  for (const auto &[v, k] : degree)
    if (k >= 3) out.corners.push_back(v);
  return out;
}

double point_segment(const P &p, const P &a, const P &b) {
  return std::sqrt(qv::point_segment_dist2(qv::vec3{p[0], p[1], p[2]}, qv::vec3{a[0], a[1], a[2]}, qv::vec3{b[0], b[1], b[2]}));
}

// Where the poor hexahedra sit: below 0.1 and below 0.3 touching an output
// sharp edge, below 0.3 with all eight corners on the boundary (a wall one
// hexahedron thick), below 0.3 by layer (0: touching the boundary, 1: one
// hexahedron in, 2, 3 and deeper), and the share of the mean's loss (the
// sum of 1 - SJ) carried by the hexahedra below 0.85 of each layer.
struct Poor {
  long long below_01 = 0, below_01_at_sharp = 0, below_03_at_sharp = 0, below_03_in_wall = 0;
  std::array<long long, 4> below_03_by_layer{}, by_layer{};
  std::array<double, 4> loss_by_layer{};
};

// How far the input's sharp edges (ends and middles) are from the output
// boundary's sharp edges, and its corners from the output's corners; -1
// when the input has none.
void feature_gaps(const Surface &s, const Tally &t, const std::vector<std::vector<int>> &skin, double *edge_gap,
                  double *corner_gap, Poor *poor) {
  std::vector<std::vector<int>> triangles;
  for (const auto &tr : s.tria) triangles.push_back({tr[0], tr[1], tr[2]});
  const Sharp in = sharp_edges(s.xyz, triangles);
  const Sharp out = sharp_edges(t.xyz, skin);
  std::set<int> on_sharp;
  for (const auto &[a, b] : out.edges) on_sharp.insert(a), on_sharp.insert(b);
  // A vertex's layer: 0 on the boundary, then one more per hexahedron
  // crossed, counted up to 3.
  std::vector<int> layer(t.xyz.size() + 1, 3);
  for (const auto &f : skin)
    for (int v : f) layer[static_cast<std::size_t>(v)] = 0;
  for (int sweep = 0; sweep < 3; ++sweep)
    for (std::size_t h = 0; h + 8 <= t.hexahedron_corners.size(); h += 8) {
      int low = 3;
      for (std::size_t k = h; k < h + 8; ++k) low = std::min(low, layer[static_cast<std::size_t>(t.hexahedron_corners[k])]);
      for (std::size_t k = h; k < h + 8; ++k) {
        int &d = layer[static_cast<std::size_t>(t.hexahedron_corners[k])];
        d = std::min(d, low + 1);
      }
    }
  *poor = Poor{};
  for (std::size_t h = 0; h + 8 <= t.hexahedron_corners.size(); h += 8) {
    int low = 3;
    for (std::size_t k = h; k < h + 8; ++k) low = std::min(low, layer[static_cast<std::size_t>(t.hexahedron_corners[k])]);
    ++poor->by_layer[static_cast<std::size_t>(low)];
  }
  for (std::size_t c = 0; c < t.poor.size(); ++c) {
    const double j = t.poor_sj[c];
    int at_sharp = 0, at_skin = 0, low = 3;
    for (int v : t.poor[c]) {
      const int d = layer[static_cast<std::size_t>(v)];
      at_sharp += on_sharp.count(v) != 0, at_skin += d == 0, low = std::min(low, d);
    }
    if (j < 0.1) ++poor->below_01, poor->below_01_at_sharp += at_sharp > 0;
    if (j < 0.3) {
      poor->below_03_at_sharp += at_sharp > 0;
      poor->below_03_in_wall += at_skin == static_cast<int>(t.poor[c].size());
      ++poor->below_03_by_layer[static_cast<std::size_t>(low)];
    }
    poor->loss_by_layer[static_cast<std::size_t>(low)] += 1 - j;
  }
  *edge_gap = in.edges.empty() ? -1 : 0;
  *corner_gap = in.corners.empty() ? -1 : 0;
  auto in_at = [&](int i) -> const P & { return s.xyz[static_cast<std::size_t>(i - 1)]; };
  auto out_at = [&](int i) -> const P & { return t.xyz[static_cast<std::size_t>(i - 1)]; };
  // The output's sharp segments in a bucket grid: boxes round the point
  // grow until one holds a segment nearer than its half width, up to the
  // whole box.
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (const P &x : s.xyz)
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], x[k]), hi[k] = std::max(hi[k], x[k]);
  double reach = 0;
  for (int k = 0; k < 3; ++k) reach += (hi[k] - lo[k]) * (hi[k] - lo[k]);
  reach = std::sqrt(reach);
  qv::bucket_grid<3, int> segments;
  segments.reset(lo, hi, 4 * out.edges.size() + 1, 1);
  for (std::size_t i = 0; i < out.edges.size(); ++i) {
    double a[3], b[3];
    for (int k = 0; k < 3; ++k)
      a[k] = std::min(out_at(out.edges[i].first)[k], out_at(out.edges[i].second)[k]),
      b[k] = std::max(out_at(out.edges[i].first)[k], out_at(out.edges[i].second)[k]);
    segments.insert_box(static_cast<int>(i), a, b);
  }
  const auto &frame = segments.frame();
  auto nearest = [&](const P &p) {
    double best = 1e300;
    for (double r = std::max({frame.step[0], frame.step[1], frame.step[2], reach * 1e-6});; r *= 2) {
      segments.for_each_near(p.data(), r, [&](int i) {
        return best = std::min(best, point_segment(p, out_at(out.edges[static_cast<std::size_t>(i)].first),
                                                   out_at(out.edges[static_cast<std::size_t>(i)].second))),
               true;
      });
      if (best <= r || r > 2 * reach) return best;
    }
  };
  for (const auto &[a, b] : in.edges) {
    P mid;
    for (int k = 0; k < 3; ++k) mid[k] = 0.5 * (in_at(a)[k] + in_at(b)[k]);
    for (const P *p : {&in_at(a), &in_at(b), static_cast<const P *>(&mid)}) *edge_gap = std::max(*edge_gap, nearest(*p));
  }
  for (int v : in.corners) {
    double best = 1e300;
    for (int w : out.corners) {
      const P d = minus(in_at(v), out_at(w));
      best = std::min(best, std::sqrt(dot(d, d)));
    }
    *corner_gap = std::max(*corner_gap, best);
  }
}

int check(int argc, char **argv) {
  if (argc < 4) return 2;
  const int far_count = argc >= 6 && std::strcmp(argv[4], "--far") == 0 ? std::atoi(argv[5]) : 0;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_mesh_t *in = quorvane_mesh_new_read_mesh(context, argv[2]);
  Surface s;
  Tally t;
  struct stat info {};
  const bool poly = stat(argv[3], &info) == 0 && S_ISDIR(info.st_mode);
  bool read = in && read_surface(in, s);
  if (read && poly) {
    read = tally_poly_mesh(argv[3], t);
  } else if (read) {
    quorvane_mesh_t *out = quorvane_mesh_new_read_mesh(context, argv[3]);
    read = out != nullptr;
    if (out) tally_core_mesh(out, t);
  }
  quorvane_context_delete(context);
  if (!read) {
    std::printf("valid=no fault=unreadable\n");
    return 1;
  }
  for (const auto &f : t.skin)
    for (int i : f)
      if (i < 1 || i > static_cast<int>(t.xyz.size())) {
        std::printf("valid=no fault=unreadable\n");
        return 1;
      }

  std::map<std::pair<int, int>, int> edges;
  std::set<int> boundary;
  for (const auto &f : t.skin)
    for (std::size_t j = 0; j < f.size(); ++j) {
      const int a = f[j], b = f[(j + 1) % f.size()];
      ++edges[{std::min(a, b), std::max(a, b)}];
      boundary.insert(a);
    }
  long long open = 0;
  for (const auto &[e, k] : edges) open += k != 2;
  const long long euler = static_cast<long long>(boundary.size()) - static_cast<long long>(edges.size()) +
                          static_cast<long long>(t.skin.size());

  P lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (const P &p : s.xyz)
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
  const P d = minus(hi, lo);
  const double diag = std::sqrt(dot(d, d));
  // Both ways, relative to the diagonal; the input side on the boundary's
  // faces cut in triangles.
  // A boundary that is not a closed surface has no distance worth the
  // measure (and may hold most of the vertices): -1.
  const bool closed = open == 0 && t.over_shared == 0;
  double out_to_in = closed ? 0 : -diag;
  if (closed) {
    const Nearest to_input(s);
    for (int b : boundary) out_to_in = std::max(out_to_in, to_input.distance(t.at(b)));
  }
  Surface skin;
  if (closed) skin.xyz = t.xyz;
  for (const auto &f : closed ? t.skin : std::vector<std::vector<int>>{})
    for (std::size_t j = 1; j + 1 < f.size(); ++j) skin.tria.push_back({f[0], f[j], f[j + 1]});
  double in_to_out = closed ? 0 : -diag;
  if (closed && !skin.tria.empty()) {
    const Nearest to_output(skin);
    std::vector<std::pair<double, std::size_t>> far;
    for (std::size_t i = 0; i < s.xyz.size(); ++i) {
      const double off = to_output.distance(s.xyz[i]);
      in_to_out = std::max(in_to_out, off);
      if (far_count > 0) far.emplace_back(off, i);
    }
    const std::size_t shown = std::min(far.size(), static_cast<std::size_t>(std::max(far_count, 0)));
    std::partial_sort(far.begin(), far.begin() + static_cast<std::ptrdiff_t>(shown), far.end(),
                      [](const auto &a, const auto &b) { return a.first > b.first; });
    for (std::size_t j = 0; j < shown; ++j) {
      const P &p = s.xyz[far[j].second];
      std::printf("far=%.5f %.6g %.6g %.6g\n", diag > 0 ? far[j].first / diag : 0, p[0], p[1], p[2]);
    }
  }
  double enclosed = 0;
  for (const auto &tr : s.tria)
    enclosed += det(s.xyz[static_cast<std::size_t>(tr[0] - 1)], s.xyz[static_cast<std::size_t>(tr[1] - 1)],
                    s.xyz[static_cast<std::size_t>(tr[2] - 1)]) / 6;
  enclosed = std::fabs(enclosed);
  // A subdomain where the input winds zero times (a cavity the mesher fills
  // as a subdomain of its own) is not part of the solid; the majority of a
  // few of its cell centres decides.
  double solid = t.volume;
  if (t.subdomain_volumes.size() > 1) {
    solid = 0;
    for (const auto &[tag, volume] : t.subdomain_volumes) {
      int inside = 0;
      const auto &centres = t.subdomain_centres[tag];
      for (const P &c : centres) inside += ray_crossings(s, c).winding != 0;
      if (centres.empty() || 2 * inside > static_cast<int>(centres.size())) solid += volume;
    }
  }

  double edge_gap = -1, corner_gap = -1;
  Poor poor;
  feature_gaps(s, t, t.skin, &edge_gap, &corner_gap, &poor);
  // A feature with nothing on the output to follow it counts as a whole
  // diagonal away.
  auto relative = [&](double g) { return g < 0 ? -1.0 : diag > 0 ? std::min(g / diag, 1.0) : 0.0; };

  std::sort(t.jacobians.begin(), t.jacobians.end());
  double mean = 0, below = 0;
  for (double j : t.jacobians) mean += j, below += j < 0.3;
  const double loss = static_cast<double>(t.jacobians.size()) - mean;
  auto share = [&](double part) { return loss > 0 ? part / loss : 0.0; };
  const double count = static_cast<double>(std::max<std::size_t>(t.jacobians.size(), 1));
  const double p1 = t.jacobians.empty() ? 0 : t.jacobians[t.jacobians.size() / 100];
  const long long others = t.tetrahedra + t.pyramids + t.prisms + t.polyhedra;
  const char *fault = t.bad ? "inverted_cells" : t.over_shared ? "faces_in_three_cells" : open ? "open_boundary"
                       : t.hexahedra + others == 0 ? "no_cells" : nullptr;
  std::printf("valid=%s%s%s hexahedra=%lld others=%lld tetrahedra=%lld pyramids=%lld prisms=%lld polyhedra=%lld "
              "bad_cells=%lld bad_hexahedra=%lld warped_hexahedra=%lld min_sj=%.4f p1_sj=%.4f mean_sj=%.4f below_0.3=%.4f open_edges=%lld euler=%lld "
              "out_to_in=%.5f in_to_out=%.5f volume_ratio=%.5f feature_gap=%.5f corner_gap=%.5f below_0.1=%lld "
              "below_0.1_at_sharp=%lld below_0.3_at_sharp=%lld below_0.3_in_wall=%lld below_0.3_by_layer=%lld/%lld/%lld/%lld "
              "hexahedra_by_layer=%lld/%lld/%lld/%lld loss_by_layer=%.3f/%.3f/%.3f/%.3f\n",
              fault ? "no" : "yes", fault ? " fault=" : "", fault ? fault : "", t.hexahedra, others, t.tetrahedra,
              t.pyramids, t.prisms, t.polyhedra, t.bad, t.bad_hexahedra, t.warped_hexahedra, t.jacobians.empty() ? 0.0 : t.jacobians.front(), p1,
              mean / count, below / count, open, euler, diag > 0 ? out_to_in / diag : 0,
              diag > 0 ? in_to_out / diag : 0, enclosed > 0 ? solid / enclosed : 0, relative(edge_gap),
              relative(corner_gap), poor.below_01, poor.below_01_at_sharp, poor.below_03_at_sharp, poor.below_03_in_wall,
              poor.below_03_by_layer[0], poor.below_03_by_layer[1], poor.below_03_by_layer[2], poor.below_03_by_layer[3],
              poor.by_layer[0], poor.by_layer[1], poor.by_layer[2], poor.by_layer[3],
              share(poor.loss_by_layer[0]), share(poor.loss_by_layer[1]), share(poor.loss_by_layer[2]),
              share(poor.loss_by_layer[3]));
  return fault ? 1 : 0;
}

// Ray parity from a grid of candidates; the inside candidate farthest from
// the surface wins.
int inside(int argc, char **argv) {
  if (argc < 3) return 2;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_mesh_t *in = quorvane_mesh_new_read_mesh(context, argv[2]);
  Surface s;
  const bool read = in && read_surface(in, s);
  quorvane_context_delete(context);
  if (!read) return 1;
  P lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (const P &p : s.xyz)
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
  const Nearest near(s);
  constexpr int kSteps = 14;
  double best = -1;
  P found{};
  for (int i = 0; i < kSteps; ++i)
    for (int j = 0; j < kSteps; ++j)
      for (int k = 0; k < kSteps; ++k) {
        const int idx[3] = {i, j, k};
        P p;
        for (int a = 0; a < 3; ++a) p[a] = lo[a] + (hi[a] - lo[a]) * (idx[a] + 0.5 + 0.01 * (a + 1)) / kSteps;
        const double dist = near.distance(p);
        if (dist <= best || ray_crossings(s, p).count % 2 == 0) continue;
        best = dist;
        found = p;
      }
  if (best < 0) return 1;
  std::printf("%.17g %.17g %.17g\n", found[0], found[1], found[2]);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "mesh") == 0) return mesh(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "check") == 0) {
    // A peer's mesh of tens of millions of cells must not take the
    // machine's memory: past 6 GB the check gives up and says so.
    // (Not under the sanitizers: their shadow memory is address space.)
#if !defined(QV_HEXA_TOOL_SANITIZED)
    const rlimit room{6ull << 30, 6ull << 30};
    setrlimit(RLIMIT_AS, &room);
#endif
    try {
      return check(argc, argv);
    } catch (const std::bad_alloc &) {
      std::printf("valid=no fault=checker_out_of_memory\n");
      return 1;
    }
  }
  if (argc >= 2 && std::strcmp(argv[1], "inside") == 0) return inside(argc, argv);
  std::fprintf(stderr,
               "usage: %s mesh SURFACE.mesh OUT.mesh [THREADS] [name=value ...]\n"
               "       %s check SURFACE.mesh VOLUME.mesh|POLYMESH_DIR [--far N]\n"
               "       %s inside SURFACE.mesh\n",
               argv[0], argv[0], argv[0]);
  return 2;
}
