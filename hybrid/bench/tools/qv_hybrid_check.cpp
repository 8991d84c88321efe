// The surfaces and the checker of the boundary-layer comparison
// (hybrid/bench/compare-peers.sh), built on the hybrid test kit and never
// on the mesher's own checks:
//   qv_hybrid_check generate NAME OUT.mesh       a shape of the shared set, or
//       a cube tagged face by face: sidebox-N, snapbox-N (below)
//   qv_hybrid_check height SURFACE.mesh HEIGHT   HEIGHT as a length
//   qv_hybrid_check check SURFACE.mesh VOLUME.mesh|.meshb|.msh LAYERS HEIGHT
//       (HEIGHT ending in r: that share of the input's bounding-box diagonal)
//       validity (every corner sub-tetrahedron positive, by kind), faces in
//       pairs, the two elements on its two sides, or on the boundary, a quadrangle never against triangles, the
//       boundary exactly the input's faces, the volume against the
//       enclosed one, the layer columns (coverage: the share of input faces
//       carrying LAYERS prisms, layered: carrying one or more; the
//       first-layer height against HEIGHT, the
//       share within 1 % over every first-layer prism and, as the target
//       words it, over the columns not held: those carrying all LAYERS), the
//       prisms' worst scaled Jacobian and the tetrahedra's dihedral angles;
//       the coverage again on the faces at concave edges and corners; with
//       --gap the layer elements crossing the plane x = 0 between two bodies;
//       --growth G: the layers' geometric growth, for the thickness rule
//       (height_low_full: the full columns' first-layer corners more than
//       1 % below the asked height; height_thin_full: those of them where
//       the input's wall along the column, measured here, is thinner than
//       twice the asked column and the height no lower than the wall
//       scales it to; height_within_rule_full: the corners within 1 % or
//       so ruled); --sides TAG,...: the tags of side faces, where layers
//       end, left out of the layer figures
//   qv_hybrid_check msh VOLUME.mesh|.meshb OUT.msh
//       the volume elements in the MSH 2.2 text format (for the peer's own
//       quality plugin, a second opinion on validity)
// Prints one line of name=value fields; exit status 0 when the command ran.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <utility>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "hybrid/tests/hyb_output_reader.h"
#include "hybrid/tests/kit/mixed_mesh_check.h"
#include "quorvane.h"
#include "testing/surface_io.h"

namespace {

using P3 = std::array<double, 3>;

P3 sub(const P3 &a, const P3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
P3 cross(const P3 &a, const P3 &b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
double dot(const P3 &a, const P3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const P3 &a) { return std::sqrt(dot(a, a)); }

// MSH 2.2 text: nodes and the volume elements (tetrahedra 4, hexahedra 5,
// prisms 6, pyramids 7), whose node orders are the kit's.
bool read_msh(const std::string &path, hyb_kit::Mesh &m) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  std::map<long, int> index;
  while (std::getline(in, line)) {
    if (line == "$Nodes") {
      long n = 0;
      in >> n;
      for (long i = 0; i < n; ++i) {
        long id = 0;
        P3 p{};
        in >> id >> p[0] >> p[1] >> p[2];
        index[id] = static_cast<int>(m.points.size());
        m.points.push_back(p);
      }
    } else if (line == "$Elements") {
      long n = 0;
      in >> n;
      std::getline(in, line);
      for (long i = 0; i < n && std::getline(in, line); ++i) {
        std::istringstream row(line);
        long id = 0, type = 0, tags = 0, skip = 0;
        row >> id >> type >> tags;
        for (long t = 0; t < tags; ++t) row >> skip;
        std::vector<int> v;
        for (long node = 0; row >> node;) v.push_back(index.count(node) ? index[node] : -1);
        if (type == 4 && v.size() == 4) m.tetrahedra.push_back({v[0], v[1], v[2], v[3]});
        if (type == 5 && v.size() == 8) m.hexahedra.push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
        if (type == 6 && v.size() == 6) m.prisms.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
        if (type == 7 && v.size() == 5) m.pyramids.push_back({v[0], v[1], v[2], v[3], v[4]});
      }
    }
  }
  return !m.points.empty();
}

bool read_volume(const std::string &path, hyb_kit::Mesh &m) {
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".msh") == 0) return read_msh(path, m);
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = context ? quorvane_mesh_new_read_mesh(context, path.c_str()) : nullptr;
  if (mesh) m = hyb_test::read_output(mesh).mesh;
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  return !m.points.empty();
}

// MSH 2.2 text of the volume elements, in the node orders read_msh takes.
bool write_msh(const hyb_kit::Mesh &m, const std::string &path) {
  std::FILE *out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  std::fprintf(out, "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n%zu\n", m.points.size());
  for (std::size_t i = 0; i < m.points.size(); ++i)
    std::fprintf(out, "%zu %.17g %.17g %.17g\n", i + 1, m.points[i][0], m.points[i][1], m.points[i][2]);
  std::fprintf(out, "$EndNodes\n$Elements\n%zu\n",
               m.tetrahedra.size() + m.pyramids.size() + m.prisms.size() + m.hexahedra.size());
  std::size_t id = 0;
  auto rows = [&](const auto &elements, int type) {
    for (const auto &e : elements) {
      std::fprintf(out, "%zu %d 2 1 1", ++id, type);
      for (const int v : e) std::fprintf(out, " %d", v + 1);
      std::fprintf(out, "\n");
    }
  };
  rows(m.tetrahedra, 4);
  rows(m.hexahedra, 5);
  rows(m.prisms, 6);
  rows(m.pyramids, 7);
  std::fprintf(out, "$EndElements\n");
  return std::fclose(out) == 0;
}

// The input surface as the checker reads it: its triangles first, then
// each quadrangle cut in two (for the volume and the wall probe), with the
// quadrangles and every input face's tag kept apart.
struct InputSurface {
  qv_surfaces::Surface s;
  std::size_t triangles = 0;                    // s.triangles[0, triangles) are the input's own
  std::vector<int> triangle_tags;               // of those
  std::vector<std::array<int, 4>> quadrangles;  // the input's, in order
};

// A surface through the core's mesh reader.
bool read_surface(const std::string &path, InputSurface &in) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = context ? quorvane_mesh_new_read_mesh(context, path.c_str()) : nullptr;
  qv_surfaces::Surface &s = in.s;
  if (mesh) {
    const hyb_test::Output o = hyb_test::read_output(mesh);
    s.xyz = o.mesh.points;
    for (const auto &t : o.triangles) s.triangles.push_back({t[0], t[1], t[2]}), in.triangle_tags.push_back(t[3]);
    in.triangles = s.triangles.size();
    for (const auto &q : o.quadrangles) {
      in.quadrangles.push_back({q[0], q[1], q[2], q[3]});
      s.triangles.push_back({q[0], q[1], q[2]});
      s.triangles.push_back({q[0], q[2], q[3]});
    }
  }
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  return !s.triangles.empty();
}

// A unit cube with a tag a face (1 x = 0, 2 x = 1, 3 y = 0, 4 y = 1, 5 z =
// 0, 6 z = 1), n cells along x and y, faces looking out. The walls z = 0
// and z = 1 are triangles; the sides cut their rows at `levels` (along z),
// the first and last `strip` rows quadrangles (the strips layers snap
// onto), the others triangles.
bool side_box(int n, const std::vector<double> &levels, int strip, const std::string &path) {
  std::vector<P3> xyz;
  std::map<std::array<int, 3>, int> id;  // (i, j, k): k the level
  const int nz = static_cast<int>(levels.size()) - 1;
  auto vertex = [&](int i, int j, int k) {
    const auto [it, added] = id.emplace(std::array<int, 3>{i, j, k}, static_cast<int>(xyz.size()));
    if (added) xyz.push_back({static_cast<double>(i) / n, static_cast<double>(j) / n, levels[static_cast<std::size_t>(k)]});
    return it->second;
  };
  std::vector<std::array<int, 4>> triangles;  // vertices, tag
  std::vector<std::array<int, 5>> quadrangles;
  auto face = [&](std::array<int, 4> c, int tag, bool quadrangle) {
    // Turned to look away from the cube's centre.
    const P3 &a = xyz[static_cast<std::size_t>(c[0])];
    const P3 nrm = cross(sub(xyz[static_cast<std::size_t>(c[1])], a), sub(xyz[static_cast<std::size_t>(c[3])], a));
    if (dot(nrm, sub(a, {0.5, 0.5, 0.5})) < 0) std::swap(c[1], c[3]);
    if (quadrangle) {
      quadrangles.push_back({c[0], c[1], c[2], c[3], tag});
    } else {
      triangles.push_back({c[0], c[1], c[2], tag});
      triangles.push_back({c[0], c[2], c[3], tag});
    }
  };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k : {0, nz}) face({vertex(i, j, k), vertex(i + 1, j, k), vertex(i + 1, j + 1, k), vertex(i, j + 1, k)}, k ? 6 : 5, false);
  for (int k = 0; k < nz; ++k) {
    const bool quadrangle = k < strip || k >= nz - strip;
    for (int i = 0; i < n; ++i)
      for (int side : {0, n}) {
        face({vertex(side, i, k), vertex(side, i + 1, k), vertex(side, i + 1, k + 1), vertex(side, i, k + 1)}, side ? 2 : 1, quadrangle);
        face({vertex(i, side, k), vertex(i + 1, side, k), vertex(i + 1, side, k + 1), vertex(i, side, k + 1)}, side ? 4 : 3, quadrangle);
      }
  }
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "MeshVersionFormatted 2\n\nDimension 3\n\nVertices\n%zu\n", xyz.size());
  for (const auto &p : xyz) std::fprintf(f, "%.17g %.17g %.17g 0\n", p[0], p[1], p[2]);
  std::fprintf(f, "\nTriangles\n%zu\n", triangles.size());
  for (const auto &t : triangles) std::fprintf(f, "%d %d %d %d\n", t[0] + 1, t[1] + 1, t[2] + 1, t[3]);
  if (!quadrangles.empty()) {
    std::fprintf(f, "\nQuadrilaterals\n%zu\n", quadrangles.size());
    for (const auto &q : quadrangles) std::fprintf(f, "%d %d %d %d %d\n", q[0] + 1, q[1] + 1, q[2] + 1, q[3] + 1, q[4]);
  }
  std::fprintf(f, "\nEnd\n");
  const bool ok = !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

// "sidebox-N": the tagged cube, N rows on the sides, every face a triangle
// (for imprinting). "snapbox-N": its sides' first and last five rows the
// bench's layers (first height 0.2 % of the diagonal, growth 1.2) as
// quadrangles, about N rows between them as triangles (for snapping).
bool generate_side_box(const std::string &name, const std::string &path) {
  const std::size_t dash = name.find('-');
  if (dash == std::string::npos) return false;
  const std::string kind = name.substr(0, dash);
  const int n = std::atoi(name.c_str() + dash + 1);
  if (n < 2 || n > 400) return false;
  std::vector<double> levels;
  if (kind == "sidebox") {
    for (int k = 0; k <= n; ++k) levels.push_back(static_cast<double>(k) / n);
    return side_box(n, levels, 0, path);
  }
  if (kind != "snapbox") return false;
  const double first = 0.002 * std::sqrt(3.0);
  std::vector<double> strip = {0};
  for (int l = 0; l < 5; ++l) strip.push_back(strip.back() + first * std::pow(1.2, l));
  levels = strip;
  const double gap = 1 - 2 * strip.back();
  const int rows = std::max(1, static_cast<int>(std::ceil(gap * n)));
  for (int k = 1; k < rows; ++k) levels.push_back(strip.back() + gap * k / rows);
  for (auto it = strip.rbegin(); it != strip.rend(); ++it) levels.push_back(1 - *it);
  return side_box(n, levels, 5, path);
}

// Invalid elements of one kind, judged alone.
int invalid_of(const hyb_kit::Mesh &all, int kind) {
  hyb_kit::Mesh m;
  m.points = all.points;
  if (kind == 4) m.tetrahedra = all.tetrahedra;
  if (kind == 5) m.pyramids = all.pyramids;
  if (kind == 6) m.prisms = all.prisms;
  if (kind == 8) m.hexahedra = all.hexahedra;
  const hyb_kit::Report r = hyb_kit::check(m);
  return r.inverted + r.collapsed;
}

// The smallest scaled Jacobian over the six corners of every prism.
double worst_prism_jacobian(const hyb_kit::Mesh &m) {
  static constexpr int kCorner[6][3] = {{1, 2, 3}, {2, 0, 4}, {0, 1, 5}, {5, 4, 0}, {3, 5, 1}, {4, 3, 2}};
  double worst = 1;
  for (const auto &p : m.prisms)
    for (int c = 0; c < 6; ++c) {
      const P3 &o = m.points[static_cast<std::size_t>(p[c])];
      const P3 a = sub(m.points[static_cast<std::size_t>(p[kCorner[c][0]])], o),
               b = sub(m.points[static_cast<std::size_t>(p[kCorner[c][1]])], o),
               d = sub(m.points[static_cast<std::size_t>(p[kCorner[c][2]])], o);
      const double scale = norm(a) * norm(b) * norm(d);
      worst = std::min(worst, scale > 0 ? dot(cross(a, b), d) / scale : 0.0);
    }
  return m.prisms.empty() ? 0 : worst;
}

// Smallest and largest dihedral angle of the tetrahedra, in degrees.
void dihedral_range(const hyb_kit::Mesh &m, double &lo, double &hi) {
  lo = 180, hi = 0;
  static constexpr int kEdge[6][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2}, {1, 2, 0, 3}, {1, 3, 0, 2}, {2, 3, 0, 1}};
  for (const auto &t : m.tetrahedra)
    for (const auto &e : kEdge) {
      const P3 &a = m.points[static_cast<std::size_t>(t[e[0]])], &b = m.points[static_cast<std::size_t>(t[e[1]])];
      const P3 u = sub(b, a);
      const P3 n1 = cross(u, sub(m.points[static_cast<std::size_t>(t[e[2]])], a)),
               n2 = cross(u, sub(m.points[static_cast<std::size_t>(t[e[3]])], a));
      const double l = norm(n1) * norm(n2);
      if (!(l > 0)) continue;
      const double angle = std::acos(std::clamp(dot(n1, n2) / l, -1.0, 1.0)) * 180 / M_PI;
      lo = std::min(lo, angle), hi = std::max(hi, angle);
    }
}

std::array<int, 3> sorted3(int a, int b, int c) {
  std::array<int, 3> k{a, b, c};
  std::sort(k.begin(), k.end());
  return k;
}

// A height, relative to the diagonal of the surface's box when it ends in r.
double length_of(const qv_surfaces::Surface &s, const std::string &text) {
  const double value = std::atof(text.c_str());
  if (text.empty() || text.back() != 'r' || s.xyz.empty()) return value;
  P3 lo = s.xyz[0], hi = s.xyz[0];
  for (const P3 &p : s.xyz)
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
  return value * norm(sub(hi, lo));
}

// The input's closed shells, found here apart from the meshers: the
// triangles joined across shared edges, and for each shell how many
// others a ray from it crosses an odd number of times (the shells around
// it). A region inside an odd number of shells is solid, so a shell inside
// an even number is a solid's skin and one inside an odd number a cavity's
// wall, whichever way its faces look.
struct Shells {
  std::vector<int> of;       // per triangle
  std::vector<double> side;  // per shell: +1 its faces look out of its solid
  double enclosed = 0;       // the solids' volume
};

Shells read_shells(const qv_surfaces::Surface &s) {
  Shells out;
  const std::size_t n = s.triangles.size();
  std::vector<int> parent(n);
  for (std::size_t t = 0; t < n; ++t) parent[t] = static_cast<int>(t);
  const auto root = [&](int t) {
    while (parent[static_cast<std::size_t>(t)] != t) t = parent[static_cast<std::size_t>(t)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(t)])];
    return t;
  };
  std::map<std::pair<int, int>, int> edge;
  for (std::size_t t = 0; t < n; ++t)
    for (int i = 0; i < 3; ++i) {
      const int a = s.triangles[t][static_cast<std::size_t>(i)], b = s.triangles[t][static_cast<std::size_t>((i + 1) % 3)];
      const auto [it, fresh] = edge.emplace(std::make_pair(std::min(a, b), std::max(a, b)), static_cast<int>(t));
      if (!fresh) {
        const int x = root(it->second), y = root(static_cast<int>(t));
        parent[static_cast<std::size_t>(std::max(x, y))] = std::min(x, y);
      }
    }
  out.of.assign(n, -1);
  std::vector<int> id(n, -1), first;
  std::vector<double> volume;
  for (std::size_t t = 0; t < n; ++t) {
    int &shell = id[static_cast<std::size_t>(root(static_cast<int>(t)))];
    if (shell < 0) shell = static_cast<int>(first.size()), first.push_back(static_cast<int>(t)), volume.push_back(0);
    out.of[t] = shell;
    const auto &c = s.triangles[t];
    volume[static_cast<std::size_t>(shell)] +=
        dot(s.xyz[static_cast<std::size_t>(c[0])], cross(s.xyz[static_cast<std::size_t>(c[1])], s.xyz[static_cast<std::size_t>(c[2])])) / 6;
  }
  const std::size_t shells = first.size();
  // A ray off every axis, from the centre of each shell's first triangle.
  const P3 d = {0.8017837, 0.5345225, 0.2672612};
  std::vector<int> depth(shells, 0);
  for (std::size_t a = 0; a < shells && shells > 1; ++a) {
    const auto &c = s.triangles[static_cast<std::size_t>(first[a])];
    P3 o{};
    for (int k = 0; k < 3; ++k)
      o[static_cast<std::size_t>(k)] = (s.xyz[static_cast<std::size_t>(c[0])][static_cast<std::size_t>(k)] +
                                        s.xyz[static_cast<std::size_t>(c[1])][static_cast<std::size_t>(k)] +
                                        s.xyz[static_cast<std::size_t>(c[2])][static_cast<std::size_t>(k)]) / 3;
    std::vector<int> crossings(shells, 0);
    for (std::size_t t = 0; t < n; ++t) {
      if (out.of[t] == static_cast<int>(a)) continue;
      const auto &q = s.triangles[t];
      const P3 &p0 = s.xyz[static_cast<std::size_t>(q[0])];
      const P3 e1 = sub(s.xyz[static_cast<std::size_t>(q[1])], p0), e2 = sub(s.xyz[static_cast<std::size_t>(q[2])], p0);
      const P3 h = cross(d, e2);
      const double det = dot(e1, h);
      if (std::fabs(det) < 1e-300) continue;
      const P3 w = sub(o, p0);
      const double u = dot(w, h) / det;
      const P3 r = cross(w, e1);
      const double v = dot(d, r) / det;
      if (u >= 0 && v >= 0 && u + v <= 1 && dot(e2, r) / det > 0) ++crossings[static_cast<std::size_t>(out.of[t])];
    }
    for (std::size_t b = 0; b < shells; ++b) depth[a] += crossings[b] % 2;
  }
  out.side.resize(shells);
  for (std::size_t a = 0; a < shells; ++a) {
    const bool skin = depth[a] % 2 == 0;
    out.side[a] = (volume[a] > 0) == skin ? 1 : -1;
    out.enclosed += skin ? std::fabs(volume[a]) : -std::fabs(volume[a]);
  }
  return out;
}

// The input's triangles in cubes of side `reach`: the distance from a
// vertex along a direction to the nearest other face, up to `reach` (the
// wall's thickness there when the direction points into the volume).
class WallProbe {
 public:
  WallProbe(const qv_surfaces::Surface &s, double reach) : s_(s), reach_(reach) {
    if (!(reach_ > 0) || s.xyz.empty()) return;
    lo_ = s.xyz[0];
    for (const P3 &p : s.xyz)
      for (int a = 0; a < 3; ++a) lo_[a] = std::min(lo_[a], p[a]);
    for (std::size_t t = 0; t < s.triangles.size(); ++t) {
      std::array<long long, 3> a{}, b{};
      box_cells(t, a, b);
      for (long long i = a[0]; i <= b[0]; ++i)
        for (long long j = a[1]; j <= b[1]; ++j)
          for (long long k = a[2]; k <= b[2]; ++k) cells_[{i, j, k}].push_back(static_cast<int>(t));
    }
  }
  // The nearest face not holding vertex v along the unit direction d from
  // v, within the reach; the reach itself when there is none.
  double distance(int v, const P3 &d) const {
    const P3 &o = s_.xyz[static_cast<std::size_t>(v)];
    const P3 e = {o[0] + reach_ * d[0], o[1] + reach_ * d[1], o[2] + reach_ * d[2]};
    std::array<long long, 3> a{}, b{};
    for (int x = 0; x < 3; ++x) a[x] = cell(std::min(o[x], e[x]), x), b[x] = cell(std::max(o[x], e[x]), x);
    double best = reach_;
    for (long long i = a[0]; i <= b[0]; ++i)
      for (long long j = a[1]; j <= b[1]; ++j)
        for (long long k = a[2]; k <= b[2]; ++k) {
          const auto it = cells_.find({i, j, k});
          if (it == cells_.end()) continue;
          for (int t : it->second) {
            const auto &c = s_.triangles[static_cast<std::size_t>(t)];
            if (c[0] == v || c[1] == v || c[2] == v) continue;
            best = std::min(best, along(o, d, t));
          }
        }
    return best;
  }

 private:
  long long cell(double x, int axis) const { return static_cast<long long>(std::floor((x - lo_[static_cast<std::size_t>(axis)]) / reach_)); }
  void box_cells(std::size_t t, std::array<long long, 3> &a, std::array<long long, 3> &b) const {
    const auto &c = s_.triangles[t];
    for (int x = 0; x < 3; ++x) {
      double l = s_.xyz[static_cast<std::size_t>(c[0])][static_cast<std::size_t>(x)], h = l;
      for (int i = 1; i < 3; ++i) {
        const double q = s_.xyz[static_cast<std::size_t>(c[static_cast<std::size_t>(i)])][static_cast<std::size_t>(x)];
        l = std::min(l, q), h = std::max(h, q);
      }
      a[static_cast<std::size_t>(x)] = cell(l, x), b[static_cast<std::size_t>(x)] = cell(h, x);
    }
  }
  // Ray and triangle (Moller-Trumbore): the ray parameter, or the reach.
  double along(const P3 &o, const P3 &d, int t) const {
    const auto &c = s_.triangles[static_cast<std::size_t>(t)];
    const P3 &p0 = s_.xyz[static_cast<std::size_t>(c[0])];
    const P3 e1 = sub(s_.xyz[static_cast<std::size_t>(c[1])], p0), e2 = sub(s_.xyz[static_cast<std::size_t>(c[2])], p0);
    const P3 q = cross(d, e2);
    const double det = dot(e1, q);
    if (std::fabs(det) < 1e-300) return reach_;
    const P3 w = sub(o, p0);
    const double u = dot(w, q) / det;
    if (u < 0 || u > 1) return reach_;
    const P3 r = cross(w, e1);
    const double v = dot(d, r) / det;
    if (v < 0 || u + v > 1) return reach_;
    const double l = dot(e2, r) / det;
    return l > 0 && l < reach_ ? l : reach_;
  }
  const qv_surfaces::Surface &s_;
  double reach_;
  P3 lo_{};
  std::map<std::array<long long, 3>, std::vector<int>> cells_;
};

int check(const std::string &surface_path, const std::string &volume_path, int layers, const std::string &height_text,
          bool gap, double growth, const std::vector<int> &sides) {
  InputSurface input;
  if (!read_surface(surface_path, input)) {
    std::printf("status=unreadable_surface\n");
    return 1;
  }
  const qv_surfaces::Surface &s = input.s;
  const double height = length_of(s, height_text);
  hyb_kit::Mesh m;
  if (!read_volume(volume_path, m)) {
    std::printf("status=unreadable_volume\n");
    return 1;
  }
  const hyb_kit::Report r = hyb_kit::check(m);
  // The input's vertices in the volume by their coordinates, to 1e-10 of
  // the diagonal (a text file may hold 16 digits only).
  const double unit = 1e-10 * length_of(s, "1r");
  auto grid_key = [&](const P3 &p) {
    return std::array<long long, 3>{std::llround(p[0] / unit), std::llround(p[1] / unit), std::llround(p[2] / unit)};
  };
  std::map<std::array<long long, 3>, int> at;
  for (std::size_t v = 0; v < m.points.size(); ++v) at.emplace(grid_key(m.points[v]), static_cast<int>(v));
  std::vector<int> image(s.xyz.size(), -1);
  for (std::size_t v = 0; v < s.xyz.size(); ++v)
    if (auto it = at.find(grid_key(s.xyz[v])); it != at.end()) image[v] = it->second;
  // The boundary against the input triangles, as vertex sets.
  std::map<std::array<int, 3>, int> boundary;
  int boundary_quadrangles = 0;
  for (const auto &f : r.boundary) {
    if (f.size() == 3)
      ++boundary[sorted3(f[0], f[1], f[2])];
    else
      ++boundary_quadrangles;
  }
  int matched = 0;
  for (std::size_t f = 0; f < input.triangles; ++f) {
    const auto &t = s.triangles[f];
    const int a = image[static_cast<std::size_t>(t[0])], b = image[static_cast<std::size_t>(t[1])],
              c = image[static_cast<std::size_t>(t[2])];
    matched += a >= 0 && b >= 0 && c >= 0 && boundary.count(sorted3(a, b, c));
  }
  // Input quadrangles against the boundary's, as vertex sets.
  std::map<std::array<int, 4>, int> quadrangle_boundary;
  for (const auto &f : r.boundary)
    if (f.size() == 4) {
      std::array<int, 4> key = {f[0], f[1], f[2], f[3]};
      std::sort(key.begin(), key.end());
      ++quadrangle_boundary[key];
    }
  int matched_quadrangles = 0;
  for (const auto &q : input.quadrangles) {
    std::array<int, 4> key{};
    bool found = true;
    for (int i = 0; i < 4; ++i) found &= (key[static_cast<std::size_t>(i)] = image[static_cast<std::size_t>(q[static_cast<std::size_t>(i)])]) >= 0;
    std::sort(key.begin(), key.end());
    matched_quadrangles += found && quadrangle_boundary.count(key);
  }
  const bool boundary_equal = matched == static_cast<int>(input.triangles) &&
                              matched_quadrangles == static_cast<int>(input.quadrangles.size()) &&
                              r.boundary.size() == input.triangles + input.quadrangles.size() &&
                              boundary_quadrangles == static_cast<int>(input.quadrangles.size());
  const Shells shells = read_shells(s);
  const double enclosed = shells.enclosed;
  // Faces touching an edge where the volume's inside angle is below 150
  // degrees (a box seen from inside): each shell's side tells which side
  // of its faces the volume lies on.
  std::vector<char> concave_vertex(s.xyz.size(), 0);
  {
    std::map<std::pair<int, int>, int> first;
    for (std::size_t f = 0; f < s.triangles.size(); ++f)
      for (int i = 0; i < 3; ++i) {
        const int a = s.triangles[f][static_cast<std::size_t>(i)], b = s.triangles[f][static_cast<std::size_t>((i + 1) % 3)];
        const auto it = first.find({b, a});
        if (it == first.end()) {
          first.emplace(std::make_pair(a, b), static_cast<int>(f));
          continue;
        }
        const auto &g = s.triangles[static_cast<std::size_t>(it->second)];
        const P3 n1 = cross(sub(s.xyz[static_cast<std::size_t>(s.triangles[f][1])], s.xyz[static_cast<std::size_t>(s.triangles[f][0])]),
                            sub(s.xyz[static_cast<std::size_t>(s.triangles[f][2])], s.xyz[static_cast<std::size_t>(s.triangles[f][0])]));
        int q = g[0];
        for (int v : g)
          if (v != a && v != b) q = v;
        const double l = norm(n1), d = norm(sub(s.xyz[static_cast<std::size_t>(q)], s.xyz[static_cast<std::size_t>(a)]));
        if (!(l > 0) || !(d > 0)) continue;
        // The far vertex of the other face behind this one (seen from the
        // side the volume is not on) by more than sin 30 degrees.
        const double side = shells.side[static_cast<std::size_t>(shells.of[f])];  // +1: faces look out of the volume
        if (side * dot(n1, sub(s.xyz[static_cast<std::size_t>(q)], s.xyz[static_cast<std::size_t>(a)])) / (l * d) < -0.5)
          concave_vertex[static_cast<std::size_t>(a)] = concave_vertex[static_cast<std::size_t>(b)] = 1;
      }
  }
  // Layer columns: prisms by their bottom, followed from each input face.
  std::map<std::array<int, 3>, int> by_bottom;
  for (std::size_t p = 0; p < m.prisms.size(); ++p)
    by_bottom.emplace(sorted3(m.prisms[p][0], m.prisms[p][1], m.prisms[p][2]), static_cast<int>(p));
  int covered = 0, layered = 0, columns = 0, within = 0, full_columns = 0, full_within = 0, concave_faces = 0, concave_covered = 0;
  // First-layer corners of full columns more than 1 % below the asked
  // height: input vertex and the column's unit direction, for the
  // thickness rule.
  std::vector<std::tuple<int, P3, double>> full_off;
  int full_low = 0;
  double worst_height = 0, mean_height = 0;
  // The faces asked to carry layers: the input's triangles off the sides.
  std::size_t walls = 0;
  for (std::size_t f = 0; f < input.triangles; ++f) {
    if (std::find(sides.begin(), sides.end(), input.triangle_tags[f]) != sides.end()) continue;
    ++walls;
    const auto &t = s.triangles[f];
    const int a = image[static_cast<std::size_t>(t[0])], b = image[static_cast<std::size_t>(t[1])],
              c = image[static_cast<std::size_t>(t[2])];
    if (a < 0 || b < 0 || c < 0) continue;
    std::array<int, 3> key = sorted3(a, b, c);
    int depth = 0, face_columns = 0, face_within = 0;
    std::vector<std::tuple<int, P3, double>> face_off;  // lowered corners
    int face_low = 0;
    for (auto it = by_bottom.find(key); it != by_bottom.end() && depth <= layers; it = by_bottom.find(key)) {
      const auto &p = m.prisms[static_cast<std::size_t>(it->second)];
      if (depth == 0) {
        const P3 n = cross(sub(m.points[static_cast<std::size_t>(p[1])], m.points[static_cast<std::size_t>(p[0])]),
                           sub(m.points[static_cast<std::size_t>(p[2])], m.points[static_cast<std::size_t>(p[0])]));
        const double l = norm(n);
        for (int i = 0; i < 3 && l > 0; ++i) {
          const double h = std::fabs(dot(sub(m.points[static_cast<std::size_t>(p[i + 3])],
                                             m.points[static_cast<std::size_t>(p[i])]), n)) / l;
          const double e = std::fabs(h - height) / height;
          worst_height = std::max(worst_height, e);
          mean_height += e;
          face_within += e <= 0.01;
          ++face_columns;
          face_low += h < 0.99 * height;
          if (h < 0.99 * height) {
            const P3 u = sub(m.points[static_cast<std::size_t>(p[i + 3])], m.points[static_cast<std::size_t>(p[i])]);
            const double lu = norm(u);
            // The input vertex under this corner.
            int at_input = -1;
            for (int j = 0; j < 3; ++j)
              if (image[static_cast<std::size_t>(t[static_cast<std::size_t>(j)])] == p[i]) at_input = t[static_cast<std::size_t>(j)];
            if (lu > 0 && at_input >= 0) face_off.push_back({at_input, {u[0] / lu, u[1] / lu, u[2] / lu}, h});
          }
        }
      }
      ++depth;
      key = sorted3(p[3], p[4], p[5]);
    }
    columns += face_columns, within += face_within;
    if (depth >= layers) {
      full_columns += face_columns, full_within += face_within;
      full_off.insert(full_off.end(), face_off.begin(), face_off.end());
      full_low += face_low;
    }
    covered += depth >= layers;
    layered += depth >= 1;
    if (concave_vertex[static_cast<std::size_t>(t[0])] || concave_vertex[static_cast<std::size_t>(t[1])] ||
        concave_vertex[static_cast<std::size_t>(t[2])]) {
      ++concave_faces;
      concave_covered += depth >= layers;
    }
  }
  // With a gap plane x = 0 between two bodies: layer elements crossing it
  // within the unit cylinder round the x axis.
  int gap_crossings = 0;
  if (gap)
    for (const auto &p : m.prisms) {
      bool left = false, right = false, near = true;
      for (int v : p) {
        const P3 &x = m.points[static_cast<std::size_t>(v)];
        left |= x[0] < 0, right |= x[0] > 0, near &= x[1] * x[1] + x[2] * x[2] < 1;
      }
      gap_crossings += left && right && near;
    }
  // The thickness rule: where the wall along a column is thinner than
  // twice the asked column (layers of the first height times the growth),
  // the heights come down to fit it, by t / (2 column) at most; a lowered
  // corner counts as ruled only there and no lower than that.
  double asked_column = 0;
  for (int l = 0; l < layers; ++l) asked_column += height * std::pow(growth, l);
  int full_thin = 0;
  if (!full_off.empty()) {
    const WallProbe probe(s, 2 * asked_column);
    for (const auto &[v, u, h] : full_off) {
      const double t = probe.distance(v, u);
      full_thin += t < 2 * asked_column && h >= 0.99 * height * t / (2 * asked_column);
    }
  }
  double lo = 0, hi = 0;
  dihedral_range(m, lo, hi);
  char full_text[32] = "-";  // no column carries all its layers
  if (full_columns) std::snprintf(full_text, sizeof full_text, "%.4f", static_cast<double>(full_within) / full_columns);
  const std::string full_share = full_text;
  char rule_text[32] = "-", thin_text[32] = "-", low_text[32] = "-";
  if (full_columns) {
    std::snprintf(low_text, sizeof low_text, "%.4f", static_cast<double>(full_low) / full_columns);
    std::snprintf(rule_text, sizeof rule_text, "%.4f", static_cast<double>(full_within + full_thin) / full_columns);
    std::snprintf(thin_text, sizeof thin_text, "%.4f", static_cast<double>(full_thin) / full_columns);
  }
  std::printf("status=checked valid=%s invalid_tetrahedra=%d invalid_pyramids=%d invalid_prisms=%d "
              "invalid_hexahedra=%d overshared_faces=%d folded_faces=%d boundary_equal=%s volume_error=%.3g tetrahedra=%zu "
              "pyramids=%zu prisms=%zu hexahedra=%zu coverage=%.4f height_error_mean=%.4g height_within_1pct=%.4f "
              "prism_min_scaled_jacobian=%.4f tet_min_dihedral=%.2f tet_max_dihedral=%.2f concave_faces=%d "
              "concave_coverage=%.4f gap_crossings=%s height_within_1pct_full=%s layered=%.4f "
              "height_low_full=%s height_thin_full=%s height_within_rule_full=%s\n",
              r.valid() && r.collapsed == 0 ? "yes" : "no", invalid_of(m, 4), invalid_of(m, 5), invalid_of(m, 6),
              invalid_of(m, 8), r.overshared_faces, r.folded_faces, boundary_equal ? "yes" : "no",
              enclosed > 0 ? std::fabs(r.volume - enclosed) / enclosed : 0.0, m.tetrahedra.size(), m.pyramids.size(),
              m.prisms.size(), m.hexahedra.size(),
              walls == 0 ? 0.0 : static_cast<double>(covered) / static_cast<double>(walls),
              columns ? mean_height / columns : 0.0, columns ? static_cast<double>(within) / columns : 0.0,
              worst_prism_jacobian(m), lo, hi, concave_faces,
              concave_faces ? static_cast<double>(concave_covered) / concave_faces : 1.0,
              gap ? std::to_string(gap_crossings).c_str() : "-",
              full_share.c_str(),
              walls == 0 ? 0.0 : static_cast<double>(layered) / static_cast<double>(walls),
              low_text, thin_text, rule_text);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "generate" && argc == 4) {
    if (generate_side_box(argv[2], argv[3])) {
      std::printf("status=generated\n");
      return 0;
    }
    qv_surfaces::Surface s;
    if (!qv_surfaces::generate_surface(argv[2], s) || !qv_surfaces::write_surface_mesh(s, argv[3])) {
      std::printf("status=unknown_shape\n");
      return 1;
    }
    std::printf("status=generated triangles=%zu\n", s.triangles.size());
    return 0;
  }
  if (command == "check" && argc >= 6) {
    bool gap = false, bad = false;
    double growth = 1;
    std::vector<int> sides;
    for (int i = 6; i < argc && !bad; ++i) {
      const std::string word = argv[i];
      if (word == "--gap") {
        gap = true;
      } else if (word == "--growth" && i + 1 < argc) {
        growth = std::atof(argv[++i]);
        bad = !(growth > 0);
      } else if (word == "--sides" && i + 1 < argc) {
        // Tags of side faces, which carry no layers: a list like 1,2,3.
        std::stringstream list(argv[++i]);
        for (std::string item; std::getline(list, item, ',');) {
          char *end = nullptr;
          const long tag = std::strtol(item.c_str(), &end, 10);
          bad |= item.empty() || *end != '\0';
          sides.push_back(static_cast<int>(tag));
        }
      } else {
        bad = true;
      }
    }
    if (!bad) return check(argv[2], argv[3], std::atoi(argv[4]), argv[5], gap, growth, sides);
  }
  if (command == "msh" && argc == 4) {
    hyb_kit::Mesh m;
    if (!read_volume(argv[2], m) || !write_msh(m, argv[3])) {
      std::printf("status=unreadable\n");
      return 1;
    }
    return 0;
  }
  if (command == "height" && argc == 4) {
    InputSurface in;
    if (!read_surface(argv[2], in)) return 1;
    std::printf("%.17g\n", length_of(in.s, argv[3]));
    return 0;
  }
  std::fprintf(stderr,
               "usage: qv_hybrid_check generate NAME OUT.mesh\n"
               "       qv_hybrid_check height SURFACE.mesh HEIGHT\n"
               "       qv_hybrid_check msh VOLUME.mesh|.meshb OUT.msh\n"
               "       qv_hybrid_check check SURFACE.mesh VOLUME.mesh|.meshb|.msh LAYERS HEIGHT [--gap] [--growth G]\n"
               "                             [--sides TAG,TAG...]\n");
  return 2;
}
