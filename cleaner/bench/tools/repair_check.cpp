// Independent checker of a repaired surface, on CGAL's Polygon Mesh
// Processing: it shares no code with the cleaner or any repairer.
//   qv_repair_check OUTPUT REFERENCE [INPUT]
// OUTPUT and REFERENCE: STL (its own reader), OFF, OBJ or PLY (read as
// soups, equal coordinates joined), or a Medit .mesh surface. Prints one line of
// name=value fields: closed, manifold, oriented, self_intersections,
// degenerate, volume, ref_volume, dist_max, dist_mean (output to the input
// surface, INPUT or else REFERENCE, over the reference's bounding-box
// diagonal; where the input is open, a triangle filling a hole is measured
// against the hole's plane: each border loop of the input adds the fan from
// its centroid), back_max, back_mean (reference to output), away_max (dist_max
// without the output's faces filling the input's holes, whose count is filled:
// see filling_faces), unused_points (points no triangle uses, left out of
// every measure), triangles, valid (yes when closed, manifold,
// consistently oriented, every closed piece bounding its volume, without
// self-intersection or degenerate triangle); ref_volume only where the
// reference bounds a volume.

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_segment_primitive.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/IO/polygon_soup_io.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = K::Point_3;
using Mesh = CGAL::Surface_mesh<Point>;
namespace PMP = CGAL::Polygon_mesh_processing;

struct soup {
  std::vector<Point> points;
  std::vector<std::vector<std::size_t>> faces;
  std::size_t unused = 0;  // points no face uses, dropped at the read
};

bool read_medit(const std::string &path, soup &s) {
  std::ifstream in(path);
  std::string w;
  while (in >> w) {
    if (w == "Vertices") {
      std::size_t n;
      in >> n;
      for (std::size_t i = 0; i < n; ++i) {
        double x, y, z;
        long r;
        in >> x >> y >> z >> r;
        s.points.emplace_back(x, y, z);
      }
    } else if (w == "Triangles" || w == "Quadrilaterals") {
      const int k = w == "Triangles" ? 3 : 4;
      std::size_t n;
      in >> n;
      for (std::size_t i = 0; i < n; ++i) {
        long v[4], r;
        for (int j = 0; j < k; ++j) in >> v[j];
        in >> r;
        if (k == 3) s.faces.push_back({std::size_t(v[0] - 1), std::size_t(v[1] - 1), std::size_t(v[2] - 1)});
        else {
          s.faces.push_back({std::size_t(v[0] - 1), std::size_t(v[1] - 1), std::size_t(v[2] - 1)});
          s.faces.push_back({std::size_t(v[2] - 1), std::size_t(v[3] - 1), std::size_t(v[0] - 1)});
        }
      }
    } else if (w == "End") {
      break;
    }
  }
  return !s.faces.empty();
}

// STL, binary when its size says so, else text: every "vertex" word starts
// a point, three make a facet.
bool read_stl(const std::string &path, soup &s) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() >= 84) {
    std::uint32_t n;
    std::memcpy(&n, bytes.data() + 80, 4);
    if (bytes.size() == 84 + 50 * static_cast<std::size_t>(n)) {
      for (std::uint32_t i = 0; i < n; ++i) {
        std::vector<std::size_t> f;
        for (int k = 0; k < 3; ++k) {
          float c[3];
          std::memcpy(c, bytes.data() + 84 + 50 * static_cast<std::size_t>(i) + 12 + 12 * k, 12);
          f.push_back(s.points.size());
          s.points.emplace_back(c[0], c[1], c[2]);
        }
        s.faces.push_back(f);
      }
      return n > 0;
    }
  }
  std::istringstream text(bytes);
  std::string w;
  std::vector<std::size_t> f;
  while (text >> w) {
    if (w != "vertex") continue;
    double x, y, z;
    if (!(text >> x >> y >> z)) return false;
    f.push_back(s.points.size());
    s.points.emplace_back(x, y, z);
    if (f.size() == 3) s.faces.push_back(f), f.clear();
  }
  return !s.faces.empty();
}

bool ends_with(const std::string &s, const char *tail) {
  const std::size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

bool read(const std::string &path, soup &s) {
  bool ok = ends_with(path, ".mesh") ? read_medit(path, s)
            : ends_with(path, ".stl") ? read_stl(path, s)
                                      : CGAL::IO::read_polygon_soup(path, s.points, s.faces);
  if (!ok) return false;
  // Equal coordinates are one vertex (an STL cannot say otherwise).
  std::map<std::array<double, 3>, std::size_t> index;
  std::vector<std::size_t> map(s.points.size());
  std::vector<Point> points;
  for (std::size_t i = 0; i < s.points.size(); ++i) {
    const std::array<double, 3> key{s.points[i].x(), s.points[i].y(), s.points[i].z()};
    auto [it, fresh] = index.emplace(key, points.size());
    if (fresh) points.push_back(s.points[i]);
    map[i] = it->second;
  }
  s.points = points;
  std::vector<std::vector<std::size_t>> faces;
  for (auto &f : s.faces) {
    for (auto &v : f) {
      if (v >= map.size()) return false;
      v = map[v];
    }
    if (f.size() == 3) faces.push_back(f);
    else
      for (std::size_t k = 1; k + 1 < f.size(); ++k) faces.push_back({f[0], f[k], f[k + 1]});
  }
  s.faces = faces;
  // Points no face uses are no part of the surface, and CGAL's orientation
  // test starts from an extreme vertex, which must have a face.
  std::vector<std::size_t> renumber(s.points.size(), SIZE_MAX);
  std::vector<Point> used;
  for (auto &f : s.faces)
    for (auto &v : f) {
      if (renumber[v] == SIZE_MAX) renumber[v] = used.size(), used.push_back(s.points[v]);
      v = renumber[v];
    }
  s.unused = s.points.size() - used.size();
  s.points = used;
  return true;
}

using Tri = K::Triangle_3;
using Tree = CGAL::AABB_tree<CGAL::AABB_traits<K, CGAL::AABB_triangle_primitive<K, std::vector<Tri>::iterator>>>;

std::vector<Tri> triangles(const soup &s) {
  std::vector<Tri> t;
  for (const auto &f : s.faces) t.emplace_back(s.points[f[0]], s.points[f[1]], s.points[f[2]]);
  return t;
}

// Largest and mean distance from points sampled on `from` to `to`: its
// points and a point on each face; with `skip`, only on the faces it leaves
// (flag 0) and their corners.
void distances(const soup &from, const soup &to, double &maxd, double &mean, const std::vector<char> *skip = nullptr) {
  std::vector<Tri> target = triangles(to);
  maxd = mean = 0;
  if (target.empty()) return;
  Tree tree(target.begin(), target.end());
  tree.accelerate_distance_queries();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  double sum = 0;
  long n = 0;
  const auto probe = [&](const Point &p) {
    const double d = std::sqrt(CGAL::to_double(tree.squared_distance(p)));
    maxd = std::max(maxd, d);
    sum += d, ++n;
  };
  std::vector<char> kept(from.points.size(), skip ? 0 : 1);
  if (skip)
    for (std::size_t i = 0; i < from.faces.size(); ++i)
      if (!(*skip)[i])
        for (std::size_t v : from.faces[i]) kept[v] = 1;
  for (std::size_t v = 0; v < from.points.size(); ++v)
    if (kept[v]) probe(from.points[v]);
  for (std::size_t i = 0; i < from.faces.size(); ++i) {
    const auto &f = from.faces[i];
    double r1 = u(rng), r2 = u(rng);  // drawn for every face: the same samples with or without skip
    if (skip && (*skip)[i]) continue;
    const Point &a = from.points[f[0]], &b = from.points[f[1]], &c = from.points[f[2]];
    if (r1 + r2 > 1) r1 = 1 - r1, r2 = 1 - r2;
    probe(Point(a.x() + r1 * (b.x() - a.x()) + r2 * (c.x() - a.x()), a.y() + r1 * (b.y() - a.y()) + r2 * (c.y() - a.y()),
                a.z() + r1 * (b.z() - a.z()) + r2 * (c.z() - a.z())));
  }
  mean = n ? sum / n : 0;
}

// The reference with its holes capped: for each loop of border edges (edges
// of one triangle, loops joined where they share a point), the fan from the
// loop's centroid to its edges, which lies in the hole's plane when the loop
// is planar.
soup capped(const soup &s) {
  std::map<std::pair<std::size_t, std::size_t>, int> uses;
  for (const auto &f : s.faces)
    for (int k = 0; k < 3; ++k) {
      const std::size_t a = f[k], b = f[(k + 1) % 3];
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  std::vector<std::size_t> up(s.points.size());
  for (std::size_t i = 0; i < up.size(); ++i) up[i] = i;
  const auto root = [&](std::size_t i) {
    while (up[i] != i) i = up[i] = up[up[i]];
    return i;
  };
  std::vector<std::pair<std::size_t, std::size_t>> border;
  for (const auto &[e, n] : uses)
    if (n == 1) border.push_back(e), up[root(e.first)] = root(e.second);
  soup c = s;
  std::map<std::size_t, std::pair<std::vector<double>, long>> centre;  // loop root -> (sum, points)
  std::vector<char> counted(s.points.size(), 0);
  for (const auto &[a, b] : border)
    for (std::size_t v : {a, b}) {
      if (counted[v]) continue;
      counted[v] = 1;
      auto &[sum, n] = centre[root(v)];
      sum.resize(3, 0.0);
      for (int k = 0; k < 3; ++k) sum[k] += CGAL::to_double(s.points[v][k]);
      ++n;
    }
  std::map<std::size_t, std::size_t> apex;
  for (const auto &[r, sn] : centre) {
    apex[r] = c.points.size();
    c.points.emplace_back(sn.first[0] / sn.second, sn.first[1] / sn.second, sn.first[2] / sn.second);
  }
  for (const auto &[a, b] : border) c.faces.push_back({a, b, apex[root(a)]});
  return c;
}

// The output's faces that fill holes of the input: connected groups of
// faces (through shared edges) none of whose corners lies on the input's
// surface away from its open edges (within a millionth of the diagonal),
// each group with a corner on an open edge. A group of such faces that
// reaches no open edge (points moved off a sound region) is not a filling.
std::vector<char> filling_faces(const soup &out, const soup &in, double diag) {
  std::vector<char> filled(out.faces.size(), 0);
  std::map<std::pair<std::size_t, std::size_t>, int> uses;
  for (const auto &f : in.faces)
    for (int k = 0; k < 3; ++k) {
      const std::size_t a = f[k], b = f[(k + 1) % 3];
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  std::vector<K::Segment_3> border;
  for (const auto &[e, n] : uses)
    if (n == 1) border.emplace_back(in.points[e.first], in.points[e.second]);
  std::vector<Tri> surface = triangles(in);
  if (border.empty() || surface.empty()) return filled;
  using SegTree = CGAL::AABB_tree<CGAL::AABB_traits<K, CGAL::AABB_segment_primitive<K, std::vector<K::Segment_3>::iterator>>>;
  SegTree edges(border.begin(), border.end());
  edges.accelerate_distance_queries();
  Tree tree(surface.begin(), surface.end());
  tree.accelerate_distance_queries();
  const double eps2 = 1e-12 * diag * diag;
  std::vector<char> onBorder(out.points.size()), inner(out.points.size());
  for (std::size_t v = 0; v < out.points.size(); ++v) {
    onBorder[v] = CGAL::to_double(edges.squared_distance(out.points[v])) <= eps2;
    inner[v] = !onBorder[v] && CGAL::to_double(tree.squared_distance(out.points[v])) <= eps2;
  }
  std::vector<std::size_t> up(out.faces.size());
  for (std::size_t i = 0; i < up.size(); ++i) up[i] = i;
  const auto root = [&](std::size_t i) {
    while (up[i] != i) i = up[i] = up[up[i]];
    return i;
  };
  std::vector<char> candidate(out.faces.size(), 0);
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> firstFace;
  for (std::size_t i = 0; i < out.faces.size(); ++i) {
    const auto &f = out.faces[i];
    if (inner[f[0]] || inner[f[1]] || inner[f[2]]) continue;
    candidate[i] = 1;
    for (int k = 0; k < 3; ++k) {
      const std::pair<std::size_t, std::size_t> e{std::min(f[k], f[(k + 1) % 3]), std::max(f[k], f[(k + 1) % 3])};
      auto [it, fresh] = firstFace.emplace(e, i);
      if (!fresh) up[root(i)] = root(it->second);
    }
  }
  std::vector<char> reaches(out.faces.size(), 0);
  for (std::size_t i = 0; i < out.faces.size(); ++i)
    if (candidate[i])
      for (std::size_t v : out.faces[i])
        if (onBorder[v]) reaches[root(i)] = 1;
  for (std::size_t i = 0; i < out.faces.size(); ++i) filled[i] = candidate[i] && reaches[root(i)];
  return filled;
}

double soup_volume(const soup &s) {
  double v = 0;
  for (const auto &f : s.faces) {
    const Point &a = s.points[f[0]], &b = s.points[f[1]], &c = s.points[f[2]];
    v += CGAL::to_double(CGAL::determinant(a - CGAL::ORIGIN, b - CGAL::ORIGIN, c - CGAL::ORIGIN));
  }
  return v / 6;
}

// Closed and oriented by edge counts alone.
void edge_counts(const soup &s, long &border, long &nonmanifold, long &misoriented) {
  std::map<std::pair<std::size_t, std::size_t>, std::pair<int, int>> uses;  // (lo, hi) -> (lo->hi, hi->lo)
  for (const auto &f : s.faces)
    for (int k = 0; k < 3; ++k) {
      const std::size_t a = f[k], b = f[(k + 1) % 3];
      auto &c = uses[{std::min(a, b), std::max(a, b)}];
      (a < b ? c.first : c.second)++;
    }
  border = nonmanifold = misoriented = 0;
  for (const auto &[e, c] : uses) {
    const int n = c.first + c.second;
    if (n == 1) ++border;
    else if (n > 2) ++nonmanifold;
    else if (c.first != 1) ++misoriented;
  }
}

// Vertices whose triangles form more than one fan.
long nonmanifold_vertices(const soup &s) {
  std::vector<std::vector<std::size_t>> around(s.points.size());
  for (std::size_t i = 0; i < s.faces.size(); ++i)
    for (std::size_t v : s.faces[i]) around[v].push_back(i);
  long bad = 0;
  for (std::size_t v = 0; v < around.size(); ++v) {
    const auto &fs = around[v];
    if (fs.size() < 2) continue;
    std::vector<int> seen(fs.size(), 0);
    std::vector<std::size_t> stack{0};
    seen[0] = 1;
    std::size_t reached = 1;
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      for (std::size_t j = 0; j < fs.size(); ++j) {
        if (seen[j]) continue;
        int shared = 0;
        for (std::size_t a : s.faces[fs[i]])
          for (std::size_t b : s.faces[fs[j]]) shared += a == b && a != v;
        if (shared) seen[j] = 1, ++reached, stack.push_back(j);
      }
    }
    if (reached != fs.size()) ++bad;
  }
  return bad;
}

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: qv_repair_check OUTPUT REFERENCE [INPUT]\n");
    return 2;
  }
  soup out, ref, input;
  if (!read(argv[1], out) || !read(argv[2], ref) || (argc == 4 && !read(argv[3], input))) {
    std::printf("valid=no fault=unreadable\n");
    return 1;
  }
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (const Point &p : ref.points)
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  const double diag = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                (hi[2] - lo[2]) * (hi[2] - lo[2]));
  long border, nme, mis;
  edge_counts(out, border, nme, mis);
  const long nmv = nonmanifold_vertices(out);
  long degenerate = 0;
  for (const auto &f : out.faces) {
    const Point &a = out.points[f[0]], &b = out.points[f[1]], &c = out.points[f[2]];
    const double area = std::sqrt(CGAL::to_double(K::Triangle_3(a, b, c).squared_area()));
    bool flat = area < 1e-12 * diag * diag;
    const Point *p[3] = {&a, &b, &c};
    for (int k = 0; k < 3 && !flat; ++k) {
      const auto u = *p[(k + 1) % 3] - *p[k], v = *p[(k + 2) % 3] - *p[k];
      const double lu = std::sqrt(u.squared_length()), lv = std::sqrt(v.squared_length());
      if (lu == 0 || lv == 0) flat = true;
      else {
        const double sine = std::sqrt(CGAL::cross_product(u, v).squared_length()) / (lu * lv);
        if (std::asin(std::min(1.0, sine)) * 180 / M_PI < 1e-3 && u * v > 0) flat = true;
      }
    }
    degenerate += flat;
  }
  const bool manifold = nme == 0 && nmv == 0;
  long crossings = -1;
  bool outward = false;
  if (manifold && mis == 0 && !out.faces.empty()) {
    Mesh mesh;
    PMP::polygon_soup_to_polygon_mesh(out.points, out.faces, mesh);
    std::vector<std::pair<Mesh::Face_index, Mesh::Face_index>> pairs;
    PMP::self_intersections(mesh, std::back_inserter(pairs));
    crossings = static_cast<long>(pairs.size());
    // The outermost piece facing out (is_outward_oriented looks at that one
    // only) and every piece bounding its volume with it (a piece inside
    // another facing in; does_bound_a_volume also takes a surface turned
    // inside out as a whole).
    outward = border == 0 && crossings == 0 && PMP::is_outward_oriented(mesh) && PMP::does_bound_a_volume(mesh);
  }
  double dmax, dmean, bmax, bmean;
  const soup &source = argc == 4 ? input : ref;
  distances(out, capped(source), dmax, dmean);
  // Away from filled holes: the same measure without the faces filling them.
  const std::vector<char> filled = filling_faces(out, source, diag);
  long filledFaces = 0;
  for (char f : filled) filledFaces += f;
  double amax, amean;
  distances(out, capped(source), amax, amean, &filled);
  distances(ref, out, bmax, bmean);
  const double volume = soup_volume(out);
  long rb, rn, rm;
  edge_counts(ref, rb, rn, rm);
  // A reference volume only where the reference bounds one (closed, no
  // crossing, every piece facing out or, inside another, in).
  bool refClosed = rb == 0 && rn == 0 && rm == 0 && nonmanifold_vertices(ref) == 0 && !ref.faces.empty();
  if (refClosed) {
    Mesh mesh;
    PMP::polygon_soup_to_polygon_mesh(ref.points, ref.faces, mesh);
    refClosed = !PMP::does_self_intersect(mesh) && PMP::is_outward_oriented(mesh) && PMP::does_bound_a_volume(mesh);
  }
  char refVolume[32] = "-";  // to 9 digits: small parts' volumes are far below 1
  if (refClosed) std::snprintf(refVolume, sizeof refVolume, "%.9g", soup_volume(ref));
  const bool valid = border == 0 && manifold && mis == 0 && crossings == 0 && degenerate == 0 && outward;
  std::ostringstream fault;
  if (border) fault << "border" << border << ",";
  if (nme) fault << "nm_edges" << nme << ",";
  if (nmv) fault << "nm_vertices" << nmv << ",";
  if (mis) fault << "misoriented" << mis << ",";
  if (crossings > 0) fault << "self_intersections" << crossings << ",";
  if (degenerate) fault << "degenerate" << degenerate << ",";
  if (manifold && mis == 0 && border == 0 && crossings == 0 && !outward) fault << "inward,";
  std::string f = fault.str();
  if (!f.empty()) f.pop_back();
  std::printf("valid=%s triangles=%zu closed=%s manifold=%s oriented=%s self_intersections=%ld degenerate=%ld "
              "volume=%.9g ref_volume=%s dist_max=%.3e dist_mean=%.3e back_max=%.3e back_mean=%.3e away_max=%.3e "
              "filled=%ld unused_points=%zu fault=%s\n",
              valid ? "yes" : "no", out.faces.size(), border == 0 ? "yes" : "no", manifold ? "yes" : "no",
              mis == 0 ? "yes" : "no", crossings, degenerate, volume,
              refVolume, diag > 0 ? dmax / diag : 0,
              diag > 0 ? dmean / diag : 0, diag > 0 ? bmax / diag : 0, diag > 0 ? bmean / diag : 0,
              diag > 0 ? amax / diag : 0, filledFaces, out.unused, f.empty() ? "-" : f.c_str());
  return 0;
}
