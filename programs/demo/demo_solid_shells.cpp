#include "programs/demo/demo_solid_shells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <tuple>
#include <utility>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/distance.h"
#include "common/numerics/vec.h"
#include "common/predicates/robust_predicates.h"
#include "common/predicates/surface_shells.h"
#include "programs/demo/demo_options.h"
#include "quorvane/mesh_copy.h"

namespace {

struct mesh_triangles {
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 3>> vertices;  // 1-based, as in the mesh
  std::vector<int> tags;
};

int read_triangles(quorvane_mesh_t *mesh, mesh_triangles &m) {
  int nv = 0, nt = 0;
  if (quorvane_mesh_get_vertex_count(mesh, &nv) != 0 || quorvane_mesh_get_triangle_count(mesh, &nt) != 0 || nv < 0 ||
      nt < 0)
    return -1;
  m.xyz.resize(static_cast<std::size_t>(nv));
  m.vertices.resize(static_cast<std::size_t>(nt));
  m.tags.resize(static_cast<std::size_t>(nt));
  for (int i = 1; i <= nv; ++i)
    if (quorvane_mesh_get_vertex_coordinates(mesh, i, m.xyz[i - 1].data()) != 0) return -1;
  for (int t = 1; t <= nt; ++t) {
    if (quorvane_mesh_get_triangle_vertices(mesh, t, m.vertices[t - 1].data()) != 0 ||
        quorvane_mesh_get_triangle_tag(mesh, t, &m.tags[t - 1]) != 0)
      return -1;
    for (int v : m.vertices[t - 1])
      if (v < 1 || v > nv) return -1;
  }
  return 0;
}

const double *at(const mesh_triangles &m, int t, int c) { return m.xyz[m.vertices[t][c] - 1].data(); }

double longest_side(const mesh_triangles &m, int t) {
  double longest = 0;
  for (int c = 0; c < 3; ++c) longest = std::max(longest, qv::dist3(at(m, t, c), at(m, t, (c + 1) % 3)));
  return longest;
}

// The squared distance between triangles t and u away from the corners
// they share, and the nearest points (qv::triangles_apart_dist2).
double apart_distance2(const mesh_triangles &m, int t, int u, qv::vec3 &at_t, qv::vec3 &at_u) {
  qv::vec3 a[3], b[3];
  for (int c = 0; c < 3; ++c) a[c] = qv::vec3::of(at(m, t, c)), b[c] = qv::vec3::of(at(m, u, c));
  return qv::triangles_apart_dist2(m.vertices[t].data(), a, m.vertices[u].data(), b, &at_t, &at_u);
}

// Whether triangle u lies wholly beyond the plane of t, farther than tol on
// one side: then no point of the two is that close (a cheap refusal before
// apart_distance2, for triangles with no corner in common).
bool beyond_plane(const mesh_triangles &m, int t, int u, double tol) {
  const qv::vec3 a = qv::vec3::of(at(m, t, 0));
  const qv::vec3 n = qv::triangle_normal(a, qv::vec3::of(at(m, t, 1)), qv::vec3::of(at(m, t, 2)));
  const double reach = tol * qv::norm(n);
  int above = 0, below = 0;
  for (int c = 0; c < 3; ++c) {
    const double h = qv::dot(n, qv::vec3::of(at(m, u, c)) - a);
    above += h > reach;
    below += h < -reach;
  }
  return above == 3 || below == 3;
}

// Faces joined with a parity: whether a face must turn over relative to the
// root of its class for the shell to run one way (union-find with parity).
struct turn_classes {
  std::vector<int> parent;
  std::vector<char> parity;
  explicit turn_classes(int n) : parent(n), parity(n, 0) {
    for (int i = 0; i < n; ++i) parent[i] = i;
  }
  std::pair<int, char> find(int f) {
    char p = 0;
    while (parent[f] != f) p ^= parity[f], f = parent[f];
    return {f, p};
  }
  // Asks that a and b differ by `turn`; false when that contradicts what is known.
  bool join(int a, int b, char turn) {
    const auto [ra, pa] = find(a);
    const auto [rb, pb] = find(b);
    if (ra == rb) return (pa ^ pb) == turn;
    parent[rb] = ra;
    parity[rb] = static_cast<char>(pa ^ pb ^ turn);
    return true;
  }
};

// The solid's seed side and volume from its closed pieces, each turned by
// its faces' classes and placed by the pieces around it (a skin bounds the
// solid inside it, a cavity's wall the solid outside it). False when the
// pieces cannot be read as closed shells: the caller's sum decides then.
bool oriented_by_nesting(const mesh_triangles &m, const std::vector<int> &triangles, const std::vector<int> &face_of,
                         turn_classes &classes, demo_shell &shell) {
  // The shell's own vertices, numbered from 1 in the order met.
  std::vector<int> number(m.xyz.size(), 0);
  std::vector<double> xyz;
  std::vector<char> turned(triangles.size());
  std::vector<int> corners(3 * triangles.size());
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    std::array<int, 3> v = m.vertices[triangles[i]];
    turned[i] = classes.find(face_of[triangles[i]]).second;
    if (turned[i]) std::swap(v[1], v[2]);
    for (int k = 0; k < 3; ++k) {
      int &n = number[static_cast<std::size_t>(v[k] - 1)];
      if (n == 0) {
        n = static_cast<int>(xyz.size() / 3) + 1;
        xyz.insert(xyz.end(), m.xyz[static_cast<std::size_t>(v[k] - 1)].begin(),
                   m.xyz[static_cast<std::size_t>(v[k] - 1)].end());
      }
      corners[3 * i + static_cast<std::size_t>(k)] = n;
    }
  }
  qv::surface_shells found;
  if (qv::read_surface_shells(xyz.data(), static_cast<int>(xyz.size() / 3), corners.data(),
                              static_cast<int>(triangles.size()), found) != 1)
    return false;
  // The solid lies inside its skins and outside its cavities' walls.
  std::vector<double> six(found.shells.size(), 0.0);
  const auto point = [&](std::size_t i, std::size_t k) {
    return &xyz[3 * static_cast<std::size_t>(corners[3 * i + k] - 1)];
  };
  for (std::size_t i = 0; i < triangles.size(); ++i)
    six[static_cast<std::size_t>(found.shell_of[i])] += qv::det3(point(i, 0), point(i, 1), point(i, 2));
  double volume = 0;
  for (std::size_t s = 0; s < six.size(); ++s)
    volume += qv::region_is_solid(found.shells[s].depth) ? -std::fabs(six[s]) : std::fabs(six[s]);
  // The seed on the solid's skin, which the meshers that grow a solid from
  // its outer shell look for, rather than on a cavity's wall.
  std::size_t seed = 0;
  while (seed + 1 < triangles.size() &&
         qv::region_is_solid(found.shells[static_cast<std::size_t>(found.shell_of[seed])].depth))
    ++seed;
  const qv::surface_shell &seeded = found.shells[static_cast<std::size_t>(found.shell_of[seed])];
  shell.seed = triangles[seed] + 1;
  shell.orientation = turned[seed] ? -seeded.solid_side : seeded.solid_side;
  shell.volume = std::fabs(volume) / 6.0;
  return true;
}

// shared: per dense face number, whether another solid holds the face too.
void check_shell(const mesh_triangles &m, const std::vector<int> &triangles, const std::vector<int> &face_of,
                 const std::vector<char> &shared, demo_shell &shell) {
  shell.triangles = static_cast<int>(triangles.size());
  if (triangles.empty()) return;
  struct side {
    int lo, hi, triangle;
    bool forward;
    bool operator<(const side &o) const { return lo != o.lo ? lo < o.lo : hi < o.hi; }
  };
  std::vector<side> sides;
  sides.reserve(3 * triangles.size());
  for (int t : triangles)
    for (int c = 0; c < 3; ++c) {
      const int u = m.vertices[t][c], v = m.vertices[t][(c + 1) % 3];
      sides.push_back({std::min(u, v), std::max(u, v), t, u < v});
    }
  std::sort(sides.begin(), sides.end());
  // A face shared with another solid runs one way for both: this solid may
  // see such a face turned over as a whole, never part of one. Its own faces
  // may not turn against each other: they all join the anchor, the last class.
  const int faces = static_cast<int>(shared.size());
  turn_classes classes(faces + 1);
  for (int t : triangles)
    if (!shared[face_of[t]]) classes.join(faces, face_of[t], 0);
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i + 1;
    while (j < sides.size() && sides[j].lo == sides[i].lo && sides[j].hi == sides[i].hi) ++j;
    if (j - i == 1) {
      ++shell.free_sides;
    } else if (j - i == 2) {
      const char same = sides[i].forward == sides[i + 1].forward;
      if (!classes.join(face_of[sides[i].triangle], face_of[sides[i + 1].triangle], same)) ++shell.misoriented;
    } else {
      shell.misoriented += static_cast<int>(j - i) - 2;
    }
    i = j;
  }
  shell.seed = triangles[0] + 1;
  // A closed shell: its faces turned to run one way, each of its pieces
  // (the skin, the walls of its cavities) is placed by the shells around
  // it, as the volume meshers read them. A cavity's wall whose faces all
  // belong to the solid inside it turns independently of the skin: only
  // the nesting tells which side of it is this solid's.
  if (shell.free_sides == 0 && shell.misoriented == 0 && oriented_by_nesting(m, triangles, face_of, classes, shell))
    return;
  // The enclosed volume with the faces turned to agree with the seed's: its
  // sign tells on which side of the seed the solid lies.
  double six_volume = 0;
  for (int t : triangles) {
    const double *a = at(m, t, 0), *b = at(m, t, 1), *c = at(m, t, 2);
    const double v = qv::det3(a, b, c);
    six_volume += classes.find(face_of[t]).second != classes.find(face_of[triangles[0]]).second ? -v : v;
  }
  shell.orientation = six_volume > 0 ? -1 : 1;
  shell.volume = std::fabs(six_volume) / 6.0;
}

// Whether p lies inside the closed shell of the triangles: a ray from it
// crosses them an odd number of times. Rays that pass within rounding of an
// edge do not count; 1 or 0 when at least two rays count and all agree, -1
// otherwise (a shell whose mesh crosses itself may tell rays apart).
int encloses(const mesh_triangles &m, const std::vector<int> &triangles, const qv::vec3 &p) {
  static constexpr double kRays[4][3] = {
      {0.7392, 0.5437, 0.3973}, {-0.3163, 0.8219, -0.4737}, {0.5521, -0.2909, -0.7813}, {-0.6127, -0.4418, 0.6553}};
  int inside = 0, outside = 0;
  for (const auto &r : kRays) {
    const qv::vec3 d = qv::normalized(qv::vec3::of(r));
    int crossings = 0;
    bool grazed = false;
    for (int t : triangles) {
      const qv::vec3 a = qv::vec3::of(at(m, t, 0)), e1 = qv::vec3::of(at(m, t, 1)) - a,
                     e2 = qv::vec3::of(at(m, t, 2)) - a;
      const qv::vec3 h = qv::cross(d, e2);
      const double det = qv::dot(e1, h);
      if (!(std::fabs(det) > 1e-14 * qv::norm2(e1) * qv::norm(e2))) continue;
      const qv::vec3 w = p - a;
      const double u = qv::dot(w, h) / det;
      const qv::vec3 q = qv::cross(w, e1);
      const double v = qv::dot(d, q) / det, along = qv::dot(e2, q) / det;
      constexpr double kEdge = 1e-9;
      if (along <= 0 || u < -kEdge || v < -kEdge || u + v > 1 + kEdge) continue;
      if (u < kEdge || v < kEdge || u + v > 1 - kEdge) {
        grazed = true;
        break;
      }
      ++crossings;
    }
    if (!grazed) ++(crossings % 2 ? inside : outside);
  }
  if (inside + outside < 2 || (inside > 0 && outside > 0)) return -1;
  return inside > 0 ? 1 : 0;
}

// Records a volume mesher would read wrong: two solids seeded on one side
// of one triangle, or a seed side outside its solid (a point just off the
// seed on that side, classified against the solid's own shell).
void check_records(const mesh_triangles &m, const std::vector<std::vector<int>> &members,
                   const std::vector<demo_shell> &shells, std::vector<demo_record_fault> &faults) {
  for (std::size_t s = 0; s < shells.size(); ++s) {
    const demo_shell &h = shells[s];
    if (h.seed < 1) continue;
    for (std::size_t r = s + 1; r < shells.size(); ++r)
      if (shells[r].seed == h.seed && shells[r].orientation == h.orientation)
        faults.push_back({static_cast<int>(s) + 1, static_cast<int>(r) + 1, h.seed, h.orientation});
    if (h.free_sides + h.misoriented > 0) continue;
    const int t = h.seed - 1;
    const qv::vec3 a = qv::vec3::of(at(m, t, 0)), b = qv::vec3::of(at(m, t, 1)), c = qv::vec3::of(at(m, t, 2));
    const qv::vec3 n = qv::triangle_normal(a, b, c);
    const double shortest = std::min({qv::dist(a, b), qv::dist(b, c), qv::dist(c, a)});
    if (!(qv::norm(n) > 0) || !(shortest > 0)) continue;
    const qv::vec3 p = (a + b + c) / 3.0 + (h.orientation * 1e-3 * shortest / qv::norm(n)) * n;
    if (encloses(m, members[s], p) == 0) faults.push_back({static_cast<int>(s) + 1, 0, h.seed, h.orientation});
  }
}

// A common part thinner than this is the contact's own rounding.
double thin_common(double tolerance) { return 10.0 * std::max(tolerance, 1e-7); }

bool real_common(const demo_common &c, double tolerance) {
  return c.known && c.volume > 0 && c.area > 0 && 2.0 * c.volume / c.area > thin_common(tolerance);
}

// Which of the solids (1-based) the other holds whole: its whole volume is
// the common one.
int held_whole(const demo_solid_faces &solids, int a, int b, const demo_common &c) {
  for (int s : {a, b}) {
    const auto k = static_cast<std::size_t>(s - 1);
    if (k < solids.volumes.size() && solids.volumes[k] > 0 && c.known &&
        std::fabs(c.volume - solids.volumes[k]) <= 1e-4 * solids.volumes[k])
      return s;
  }
  return 0;
}

}  // namespace

bool demo_shells_report::defective() const {
  for (const demo_shell &s : shells)
    if (s.triangles == 0 || s.free_sides + s.misoriented > 0) return true;
  return !overlaps.empty() || !contacts.empty();
}

int demo_check_solid_shells(quorvane_mesh_t *mesh, const demo_solid_faces &solids, demo_shells_report *report) {
  try {
    *report = {};
    mesh_triangles m;
    if (!mesh || read_triangles(mesh, m) != 0) return -1;
    const int n = static_cast<int>(m.vertices.size());
    const int count = solids.count();
    report->shells.assign(static_cast<std::size_t>(count), demo_shell{});

    // Dense face numbers for the tags met, and per face its solids: those
    // of every base tag the tag stands for (faces of two solids the mesher
    // merged carry a composite tag).
    std::vector<int> face_tags(m.tags);
    std::sort(face_tags.begin(), face_tags.end());
    face_tags.erase(std::unique(face_tags.begin(), face_tags.end()), face_tags.end());
    std::vector<int> face_of(n);
    for (int t = 0; t < n; ++t)
      face_of[t] = static_cast<int>(std::lower_bound(face_tags.begin(), face_tags.end(), m.tags[t]) - face_tags.begin());
    std::vector<std::pair<int, int>> owners;  // (base tag, solid), sorted
    for (int s = 0; s < count; ++s)
      for (int k = solids.start[s]; k < solids.start[s + 1]; ++k) owners.emplace_back(solids.tags[k], s);
    std::sort(owners.begin(), owners.end());
    std::vector<std::vector<int>> face_solids(face_tags.size());
    // Per face number, its base tags and the solid each belongs to.
    std::vector<std::vector<std::pair<int, int>>> face_bases(face_tags.size());
    const std::unique_ptr<void, void (*)(void *)> held(quorvane_mesh_calloc_generic_buffer(mesh),
                                                       quorvane_mesh_free_generic_buffer);
    void *buffer = held.get();
    if (!buffer) return -5;
    for (std::size_t f = 0; f < face_tags.size(); ++f) {
      int bases = 0;
      auto *base = static_cast<int *>(buffer);
      if (quorvane_mesh_get_composite_tag_definition(mesh, face_tags[f], &bases, base) != 0 || bases <= 0) {
        bases = 1;
        base[0] = face_tags[f];
      }
      for (int b = 0; b < bases; ++b)
        for (auto it = std::lower_bound(owners.begin(), owners.end(), std::pair{base[b], -1});
             it != owners.end() && it->first == base[b]; ++it) {
          face_solids[f].push_back(it->second);
          face_bases[f].emplace_back(base[b], it->second);
        }
      if (bases > 1) report->merged.emplace_back(base, base + bases);
      std::sort(face_solids[f].begin(), face_solids[f].end());
      face_solids[f].erase(std::unique(face_solids[f].begin(), face_solids[f].end()), face_solids[f].end());
    }
    auto solids_of = [&](int t) -> const std::vector<int> & { return face_solids[face_of[t]]; };

    std::vector<std::vector<int>> members(static_cast<std::size_t>(count));
    for (int t = 0; t < n; ++t)
      for (int s : solids_of(t)) members[s].push_back(t);
    std::vector<char> shared(face_tags.size(), 0);
    for (std::size_t f = 0; f < face_tags.size(); ++f) shared[f] = face_solids[f].size() > 1;
    for (int s = 0; s < count; ++s) check_shell(m, members[s], face_of, shared, report->shells[s]);
    check_records(m, members, report->shells, report->records);

    // Crossings between triangles of different solids' shells, and
    // triangles of two solids, or of two faces of one, closer than the
    // tolerance.
    const double tol = solids.tolerance > 0 && std::isfinite(solids.tolerance) ? solids.tolerance : 0.0;
    report->tolerance = tol;
    if (n == 0 || (count < 2 && tol == 0)) return 0;
    std::vector<char> flat(n);
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = at(m, 0, 0)[k];
    auto box = [&](int t, double *blo, double *bhi) {
      for (int k = 0; k < 3; ++k) {
        blo[k] = bhi[k] = at(m, t, 0)[k];
        for (int c = 1; c < 3; ++c) blo[k] = std::min(blo[k], at(m, t, c)[k]), bhi[k] = std::max(bhi[k], at(m, t, c)[k]);
      }
    };
    int placed = 0;
    for (int t = 0; t < n; ++t) {
      flat[t] = solids_of(t).empty() || qv::collinear3d(at(m, t, 0), at(m, t, 1), at(m, t, 2));
      double blo[3], bhi[3];
      box(t, blo, bhi);
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], blo[k]), hi[k] = std::max(hi[k], bhi[k]);
      placed += !flat[t];
    }
    if (placed == 0) return 0;
    qv::bucket_grid<3, int> grid;
    if (!grid.reset(lo, hi, static_cast<std::size_t>(placed), 2)) return -5;
    for (int t = 0; t < n; ++t) {
      if (flat[t]) continue;
      double blo[3], bhi[3];
      box(t, blo, bhi);
      if (!grid.insert_box(t, blo, bhi)) return -5;
    }
    auto owns = [&](int t, int s) { return std::binary_search(solids_of(t).begin(), solids_of(t).end(), s); };
    // Solid pairs, one entry per crossing pair of triangles, with a face of
    // each solid under the two triangles.
    struct crossing_pair {
      int sa, sb, fa, fb, ta, tb;
      bool operator<(const crossing_pair &o) const { return sa != o.sa ? sa < o.sa : sb < o.sb; }
      bool same_solids(const crossing_pair &o) const { return sa == o.sa && sb == o.sb; }
    };
    auto base_of = [&](int t, int s) {
      for (const auto &[tag, owner] : face_bases[face_of[t]])
        if (owner == s) return tag;
      return 0;
    };
    std::vector<crossing_pair> crossing;
    // Solids a <= b, faces of each, the squared distance and the place.
    struct contact_pair {
      int sa, sb, fa, fb;
      double d2;
      qv::vec3 at;
    };
    std::vector<contact_pair> near;
    const double tol2 = tol * tol;
    // t and u closer than the tolerance, away from the corners they share.
    auto close_by = [&](int t, int u, bool share_corners, qv::vec3 &place, double &d2) {
      if (!share_corners && (beyond_plane(m, t, u, tol) || beyond_plane(m, u, t, tol))) return false;
      qv::vec3 p, q;
      d2 = apart_distance2(m, t, u, p, q);
      if (!(d2 <= tol2)) return false;
      place = 0.5 * (p + q);
      return true;
    };
    auto corners_shared = [&](int t, int u) {
      int common = 0;
      for (int v : m.vertices[t]) common += v == m.vertices[u][0] || v == m.vertices[u][1] || v == m.vertices[u][2];
      return common;
    };
    std::vector<int> seen(n, -1);
    for (int t = 0; t < n; ++t) {
      if (flat[t]) continue;
      double blo[3], bhi[3];
      box(t, blo, bhi);
      double qlo[3], qhi[3];
      for (int k = 0; k < 3; ++k) qlo[k] = blo[k] - tol, qhi[k] = bhi[k] + tol;
      const double *a[3] = {at(m, t, 0), at(m, t, 1), at(m, t, 2)};
      grid.for_each_in_box(qlo, qhi, [&](int u) {
        // Triangles of one face belong to the same solids: within one
        // shell crossings are the mesher's own count.
        if (u <= t || face_of[t] == face_of[u] || seen[u] == t) return true;
        seen[u] = t;
        bool apart = false;
        for (int sa : solids_of(t)) apart = apart || !owns(u, sa);
        // Two faces of one shell that touch, though, are a contact inside
        // the solid.
        if (!apart && tol == 0) return true;
        double ulo[3], uhi[3];
        box(u, ulo, uhi);
        bool boxes_meet = true, boxes_near = true;
        for (int k = 0; k < 3; ++k) {
          boxes_meet = boxes_meet && !(uhi[k] < blo[k] || bhi[k] < ulo[k]);
          boxes_near = boxes_near && !(uhi[k] < qlo[k] || qhi[k] < ulo[k]);
        }
        if (!apart) {
          if (!boxes_near || corners_shared(t, u) > 0) return true;
          qv::vec3 place;
          double d2 = 0;
          if (!close_by(t, u, false, place, d2)) return true;
          const int s = solids_of(t).front();
          near.push_back({s, s, base_of(t, s), base_of(u, s), d2, place});
          return true;
        }
        // Each pair of solids apart at t and u, the lower first: f(sa, sb,
        // ta, tb) with ta the triangle on sa.
        const auto each_apart = [&](auto &&f) {
          for (int sa : solids_of(t))
            for (int sb : solids_of(u))
              if (sa != sb && !owns(u, sa) && !owns(t, sb)) sa < sb ? f(sa, sb, t, u) : f(sb, sa, u, t);
        };
        const double *b[3] = {at(m, u, 0), at(m, u, 1), at(m, u, 2)};
        if (boxes_meet && qv::mesh_triangles_cross(m.vertices[t].data(), a, m.vertices[u].data(), b)) {
          each_apart([&](int sa, int sb, int ta, int tb) {
            crossing.push_back({sa, sb, base_of(ta, sa), base_of(tb, sb), ta, tb});
          });
          return true;
        }
        qv::vec3 place;
        double d2 = 0;
        if (tol == 0 || !boxes_near || !close_by(t, u, corners_shared(t, u) > 0, place, d2)) return true;
        each_apart([&](int sa, int sb, int ta, int tb) {
          near.push_back({sa, sb, base_of(ta, sa), base_of(tb, sb), d2, place});
        });
        return true;
      });
    }
    std::stable_sort(crossing.begin(), crossing.end());
    // The pairs the fuse found sharing volume: each named with what it
    // shares, whether their meshes cross or one holds the other whole.
    const auto shared_of = [&](int a, int b) -> const demo_solid_faces::shared_pair * {
      for (const demo_solid_faces::shared_pair &p : solids.shared)
        if (p.a == a && p.b == b) return &p;
      return nullptr;
    };
    std::vector<char> named(solids.shared.size(), 0);
    // Other crossing pairs that are not apart: Open CASCADE's common for
    // each of them (a boolean in a child process). Every one is measured: a
    // pair left unmeasured could only be named an overlap of unknown volume.
    for (std::size_t i = 0; i < crossing.size();) {
      std::size_t j = i;
      while (j < crossing.size() && crossing[j].same_solids(crossing[i])) ++j;
      const crossing_pair &c = crossing[i];
      const demo_solid_faces::shared_pair *fused = shared_of(c.sa, c.sb);
      double gap = -1.0;
      if (fused || (solids.faces_meet && c.fa > 0 && c.fb > 0 && solids.faces_meet(c.sa, c.sb, c.fa, c.fb)))
        gap = 0.0;
      else if (solids.gap)
        gap = solids.gap(c.sa, c.sb);
      demo_overlap o{c.sa + 1, c.sb + 1, static_cast<int>(j - i), gap, c.fa, c.fb, {}, 0};
      // What the CAD holds there: a common volume, or a contact whose
      // facets cross (a tangent cylinder, a ball on a face).
      if (fused) {
        named[static_cast<std::size_t>(fused - solids.shared.data())] = 1;
        o.common = fused->common;
      } else if (gap == 0.0 && solids.common) {
        o.common = solids.common(c.sa, c.sb, c.fa, c.fb);
      }
      o.held = held_whole(solids, o.a, o.b, o.common);
      report->overlaps.push_back(o);
      if (gap > 0)
        for (std::size_t k = i; k < j; ++k) {
          report->close.push_back({crossing[k].fa, longest_side(m, crossing[k].ta)});
          report->close.push_back({crossing[k].fb, longest_side(m, crossing[k].tb)});
        }
      i = j;
    }
    // Pairs sharing volume whose meshes do not cross: one holds the other.
    for (std::size_t k = 0; k < solids.shared.size(); ++k) {
      const demo_solid_faces::shared_pair &p = solids.shared[k];
      if (named[k] || p.a < 0 || p.b >= count || p.a >= p.b || !real_common(p.common, tol)) continue;
      demo_overlap o{p.a + 1, p.b + 1, 0, 0.0, 0, 0, p.common, 0};
      o.held = held_whole(solids, o.a, o.b, o.common);
      report->overlaps.push_back(o);
    }
    std::stable_sort(report->overlaps.begin(), report->overlaps.end(),
                     [](const demo_overlap &x, const demo_overlap &y) {
                       return std::tie(x.a, x.b) < std::tie(y.a, y.b);
                     });
    // Per pair of solids (or solid with itself) the pair of faces with the
    // most triangle pairs that close, a side along the contact being as
    // close as the faces in it, and the closest place on them; a pair of
    // solids whose shells cross is already named by its overlap.
    std::stable_sort(near.begin(), near.end(), [](const contact_pair &x, const contact_pair &y) {
      return std::tie(x.sa, x.sb, x.fa, x.fb) < std::tie(y.sa, y.sb, y.fa, y.fb);
    });
    for (std::size_t i = 0; i < near.size();) {
      std::size_t j = i, closest = i, most = 0;
      for (std::size_t f = i; f < near.size() && near[f].sa == near[i].sa && near[f].sb == near[i].sb;) {
        std::size_t g = f, best = f;
        for (; g < near.size() && near[g].sa == near[f].sa && near[g].sb == near[f].sb && near[g].fa == near[f].fa &&
               near[g].fb == near[f].fb;
             ++g)
          if (near[g].d2 < near[best].d2) best = g;
        if (g - f > most) most = g - f, closest = best;
        f = j = g;
      }
      const contact_pair &c = near[closest];
      const bool crossed = std::any_of(report->overlaps.begin(), report->overlaps.end(), [&](const demo_overlap &o) {
        return o.a == c.sa + 1 && o.b == c.sb + 1;
      });
      if (!crossed) {
        demo_contact contact;
        contact.a = c.sa + 1;
        contact.b = c.sb + 1;
        contact.face_a = c.fa;
        contact.face_b = c.fb;
        contact.pairs = static_cast<int>(j - i);
        contact.distance = std::sqrt(c.d2);
        c.at.store(contact.point);
        report->contacts.push_back(contact);
      }
      i = j;
    }
    return 0;
  } catch (const std::bad_alloc &) {
    return -5;
  }
}

std::string demo_record_faults_text(const demo_shells_report &report) {
  std::string text;
  for (const demo_record_fault &f : report.records) {
    char clause[160];
    if (f.b > 0)
      std::snprintf(clause, sizeof clause, "solids %d and %d both seed triangle %d on its side %+d", f.a, f.b, f.seed,
                    f.side);
    else
      std::snprintf(clause, sizeof clause, "solid %d seeds triangle %d on its side %+d, which lies outside the solid",
                    f.a, f.seed, f.side);
    text += text.empty() ? "" : "; ";
    text += clause;
  }
  return text;
}

void demo_print_shell_warnings(const demo_shells_report &report) {
  for (std::size_t s = 0; s < report.shells.size(); ++s) {
    const demo_shell &shell = report.shells[s];
    if (shell.triangles == 0)
      demo_say("Warning : solid %zu: no triangle is left of its shell: the solid is lost (the size is too large "
                  "for it: a smaller --global_physical_size, or --geometric_approximation_angle, keeps it)\n",
                  s + 1);
    if (shell.free_sides > 0)
      demo_say("Warning : solid %zu: %d free side(s) in its shell\n", s + 1, shell.free_sides);
    if (shell.misoriented > 0)
      demo_say("Warning : solid %zu: %d side(s) its shell cannot run opposite ways along\n", s + 1,
                  shell.misoriented);
  }
  for (const demo_overlap &o : report.overlaps) {
    const demo_common &c = o.common;
    if (o.gap <= 0 && real_common(c, report.tolerance) && o.pairs == 0) {
      // No facet crosses: one solid lies inside the other.
      char held[96] = "";
      if (o.held)
        std::snprintf(held, sizeof held, "solid %d holds solid %d whole, ", o.held == o.a ? o.b : o.a, o.held);
      demo_say("Warning : solids %d and %d overlap: %.3g of common volume, about %.3g deep, around (%.9g, %.9g, "
               "%.9g): %stheir meshes do not cross\n",
               o.a, o.b, c.volume, 2.0 * c.volume / c.area, c.centre[0], c.centre[1], c.centre[2], held);
    } else if (o.gap <= 0 && real_common(c, report.tolerance)) {
      demo_say("Warning : solids %d and %d overlap: %.3g of common volume, about %.3g deep, around (%.9g, %.9g, "
               "%.9g): %d crossing triangle pair(s)\n",
               o.a, o.b, c.volume, 2.0 * c.volume / c.area, c.centre[0], c.centre[1], c.centre[2], o.pairs);
    } else if (o.gap <= 0 && c.known && c.touch) {
      // The contact's kind as the fuse of the pair finds it.
      char kind[96] = "along a line or at a point";
      if (c.contact_area > 0)
        std::snprintf(kind, sizeof kind, "along faces, %.4g of area in common", c.contact_area);
      else if (c.contact_length > 0)
        std::snprintf(kind, sizeof kind, "along a line, %.4g long", c.contact_length);
      else if (c.contact_points > 0)
        std::snprintf(kind, sizeof kind, "at %s", c.contact_points == 1 ? "a point" : "points");
      demo_say("Warning : solids %d and %d touch with no common volume (%s): faces %d and %d at (%.9g, %.9g, %.9g), "
               "where their meshes cross: %d crossing triangle pair(s)\n",
               o.a, o.b, kind, o.face_a, o.face_b, c.place[0], c.place[1], c.place[2], o.pairs);
    } else if (o.gap > 0) {
      demo_say(
          "Warning : solids %d and %d are %.3g apart, but their meshes cross: %d crossing triangle pair(s) (sizes "
          "or chordal error too large for the gap)\n",
          o.a, o.b, o.gap, o.pairs);
    } else {
      demo_say("Warning : solids %d and %d overlap: %d crossing triangle pair(s)\n", o.a, o.b, o.pairs);
    }
  }
  for (const demo_contact &c : report.contacts) {
    if (c.a == c.b)
      demo_say(
          "Warning : solid %d touches itself within the CAD's tolerance (%.3g), meshed apart: faces %d and "
          "%d %.3g apart at (%.9g, %.9g, %.9g), %d triangle pair(s) that close; a volume mesher may fail "
          "there\n",
          c.a, report.tolerance, c.face_a, c.face_b, c.distance, c.point[0], c.point[1], c.point[2], c.pairs);
    else
      demo_say(
          "Warning : solids %d and %d touch within the CAD's tolerance (%.3g) but are meshed apart: faces "
          "%d and %d %.3g apart at (%.9g, %.9g, %.9g), %d triangle pair(s) that close\n",
          c.a, c.b, report.tolerance, c.face_a, c.face_b, c.distance, c.point[0], c.point[1], c.point[2],
          c.pairs);
  }
}

void demo_print_removed_faces(const demo_shells_report *report, const demo_solid_faces *solids,
                              const std::vector<int> &ids) {
  // The solids (1-based) holding a face.
  const auto solids_of = [&](int face) {
    std::vector<int> found;
    for (int s = 0; solids && s < solids->count(); ++s)
      for (int k = solids->start[s]; k < solids->start[s + 1]; ++k)
        if (solids->tags[k] == face) found.push_back(s + 1);
    return found;
  };
  const auto solid_of = [&](int face) {
    const std::vector<int> found = solids_of(face);
    return found.empty() ? 0 : found.front();
  };
  const auto named = [&](int face) {
    const std::vector<int> of = solids_of(face);
    std::string text = "face " + std::to_string(face);
    for (std::size_t k = 0; k < of.size(); ++k)
      text += (k == 0 ? of.size() > 1 ? " of solids " : " of solid " : k + 1 == of.size() ? " and " : ", ") +
              std::to_string(of[k]);
    return text;
  };
  for (const int id : ids) {
    const std::vector<int> *group = nullptr;
    for (std::size_t g = 0; report && !group && g < report->merged.size(); ++g)
      if (std::find(report->merged[g].begin(), report->merged[g].end(), id) != report->merged[g].end())
        group = &report->merged[g];
    if (!report || !solids) {
      demo_say("Face %d was optimized out\n", id);
      continue;
    }
    if (!group) {
      std::string face = named(id);
      face[0] = 'F';
      demo_say("%s was left out by the CAD pre-processor: no triangle of the mesh lies on it\n", face.c_str());
      continue;
    }
    // The faces it went into: those of its group the pre-processor kept,
    // else (all of them removed) the others.
    std::vector<int> into_faces;
    for (const int f : *group)
      if (f != id && std::find(ids.begin(), ids.end(), f) == ids.end()) into_faces.push_back(f);
    if (into_faces.empty())
      for (const int f : *group)
        if (f != id) into_faces.push_back(f);
    for (const int kept : into_faces) {
      const double d = solids->face_distance ? solids->face_distance(id, kept) : -1.0;
      const int a = solid_of(id), b = solid_of(kept);
      char apart[64] = "";
      if (d >= 0) std::snprintf(apart, sizeof apart, ", %.3g apart", d);
      const std::string gone = named(id), into = named(kept);
      // The line's first word, as a sentence starts.
      std::string first = gone;
      first[0] = 'F';
      if (d > solids->tolerance && a != b && a > 0 && b > 0)
        demo_say("Warning : %s was merged into %s%s, though the CAD keeps them apart beyond its tolerance (%.3g): "
                 "solids %d and %d are joined there, a volume mesher fills the gap between them\n",
                 gone.c_str(), into.c_str(), apart, solids->tolerance, std::min(a, b), std::max(a, b));
      else if (a != b && a > 0 && b > 0) {
        // Every solid of either face holds the one face now.
        std::vector<int> all = solids_of(id), more = solids_of(kept);
        all.insert(all.end(), more.begin(), more.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        std::string list;
        for (std::size_t k = 0; k < all.size(); ++k)
          list += (k == 0 ? "" : k + 1 == all.size() ? " and " : ", ") + std::to_string(all[k]);
        demo_say("%s was merged into %s%s, within the CAD's tolerance (%.3g): one face that solids %s share\n",
                 first.c_str(), into.c_str(), apart, solids->tolerance, list.c_str());
      }
      else
        demo_say("%s was merged into %s%s: one face in the mesh\n", first.c_str(), into.c_str(), apart);
    }
  }
}

namespace {

quorvane_status_t subdomain_count(int *count, void *user) {
  *count = static_cast<int>(static_cast<const demo_shells_report *>(user)->shells.size());
  return 0;
}

quorvane_status_t subdomain_description(int i, int *tag, int *seed_type, int *seed_index, int *orientation, void *user) {
  const auto &shells = static_cast<const demo_shells_report *>(user)->shells;
  if (i < 1 || i > static_cast<int>(shells.size())) return -1;
  const demo_shell &s = shells[i - 1];
  if (tag) *tag = i;
  if (seed_type) *seed_type = s.seed > 0 ? 2000 : 0;
  if (seed_index) *seed_index = s.seed;
  if (orientation) *orientation = s.orientation;
  return 0;
}

}  // namespace

quorvane_mesh_t *demo_mesh_with_solids(quorvane_mesh_t *mesh, const demo_shells_report *report) {
  quorvane_mesh_t *view = quorvane_mesh_new_copy(mesh);
  if (!view) return nullptr;
  void *user = const_cast<demo_shells_report *>(report);
  if (quorvane_mesh_set_get_subdomain_count(view, subdomain_count, user) != 0 ||
      quorvane_mesh_set_get_subdomain_description(view, subdomain_description, user) != 0) {
    quorvane_mesh_delete(view);
    return nullptr;
  }
  return view;
}
