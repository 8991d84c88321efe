#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/containers/union_find.h"

#include "common/numerics/grid_walks.h"
#include "common/numerics/packed_grid.h"
#include "common/predicates/robust_predicates.h"
#include "common/predicates/surface_shells.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/recovery/hex_recovery.h"

namespace {

// A quadrangle as two triangles, along one diagonal or the other. A
// bilinear face lies between its two splits: two faces crossing under both
// cross; under one only, their patches are met. Faces with a corner in common are
// left to the Jacobians: where solids touch along an edge or a line the
// two regions' faces meet there by design.
constexpr int kSplits[2][2][3] = {{{0, 1, 2}, {0, 2, 3}}, {{1, 2, 3}, {1, 3, 0}}};

// The open segment pq passes through the inside of triangle abc, its ends
// strictly on either side: touching (solids meeting along a line, faces of
// both regions on it) is no crossing.
bool pierces(const double *p, const double *q, const double *a, const double *b, const double *c) {
  const int s = qv::orient3d_sign(a, b, c, p), t = qv::orient3d_sign(a, b, c, q);
  if (s == 0 || t == 0 || s == t) return false;
  const int u = qv::orient3d_sign(p, q, a, b), v = qv::orient3d_sign(p, q, b, c), w = qv::orient3d_sign(p, q, c, a);
  return u != 0 && u == v && v == w;
}

bool splits_cross(const hex_quadrangle &a, const hex_quadrangle &b, int s) {
  for (const auto &ta : kSplits[s])
    for (const auto &tb : kSplits[s]) {
      const double *t[3], *u[3];
      for (int j = 0; j < 3; ++j) t[j] = hex_xyz(a.v[ta[j]]), u[j] = hex_xyz(b.v[tb[j]]);
      for (int j = 0; j < 3; ++j)
        if (pierces(t[j], t[(j + 1) % 3], u[0], u[1], u[2]) || pierces(u[j], u[(j + 1) % 3], t[0], t[1], t[2]))
          return true;
    }
  return false;
}

// Where the splits disagree, the faces taken as the bilinear patches they
// are, each split into 2 n^2 triangles: faces nearly touching cross under
// one split and not the other, and the patches decide.
bool patches_cross(const hex_quadrangle &a, const hex_quadrangle &b) {
  constexpr int n = 4;
  const auto grid = [](const hex_quadrangle &q, double (*g)[n + 1][3]) {
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) {
        const double u = static_cast<double>(i) / n, v = static_cast<double>(j) / n;
        const double w[4] = {(1 - u) * (1 - v), u * (1 - v), u * v, (1 - u) * v};
        for (int d = 0; d < 3; ++d) {
          g[i][j][d] = 0;
          for (int c = 0; c < 4; ++c) g[i][j][d] += w[c] * hex_xyz(q.v[c])[d];
        }
      }
  };
  double ga[n + 1][n + 1][3], gb[n + 1][n + 1][3];
  grid(a, ga);
  grid(b, gb);
  const auto triangles = [](double (*g)[n + 1][3], const double *(*t)[3]) {
    int m = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        t[m][0] = g[i][j], t[m][1] = g[i + 1][j], t[m][2] = g[i + 1][j + 1], ++m;
        t[m][0] = g[i][j], t[m][1] = g[i + 1][j + 1], t[m][2] = g[i][j + 1], ++m;
      }
  };
  const double *ta[2 * n * n][3], *tb[2 * n * n][3];
  triangles(ga, ta);
  triangles(gb, tb);
  for (const auto &t : ta)
    for (const auto &u : tb)
      for (int j = 0; j < 3; ++j)
        if (pierces(t[j], t[(j + 1) % 3], u[0], u[1], u[2]) || pierces(u[j], u[(j + 1) % 3], t[0], t[1], t[2]))
          return true;
  return false;
}

bool share_corner(const hex_quadrangle &a, const hex_quadrangle &b) {
  for (const hex_vertex *p : a.v)
    for (const hex_vertex *q : b.v)
      if (p == q) return true;
  return false;
}

// The six tetrahedra round the diagonals 0-6 and 1-7, in rings of corners.
constexpr int kDiagonals[2][2] = {{0, 6}, {1, 7}};
constexpr int kRings[2][6] = {{1, 2, 3, 7, 4, 5}, {0, 3, 2, 6, 5, 4}};

// Whether p lies strictly inside the tetrahedra round one diagonal of h,
// for both diagonals: the trilinear hexahedron holds that much of them.
// False where a tetrahedron is flat or turned against the others.
bool strictly_inside(const hex_hexahedron &h, const double *p) {
  for (int d = 0; d < 2; ++d) {
    const double *o = hex_xyz(h.v[kDiagonals[d][0]]), *e = hex_xyz(h.v[kDiagonals[d][1]]);
    int sense = 0;
    bool in = false;
    for (int r = 0; r < 6; ++r) {
      const double *a = hex_xyz(h.v[kRings[d][r]]), *b = hex_xyz(h.v[kRings[d][(r + 1) % 6]]);
      const int s = qv::orient3d_sign(o, a, b, e);
      if (s == 0 || (sense != 0 && s != sense)) return false;
      sense = s;
      if (in) continue;
      in = qv::orient3d_sign(p, a, b, e) == s && qv::orient3d_sign(o, p, b, e) == s &&
           qv::orient3d_sign(o, a, p, e) == s && qv::orient3d_sign(o, a, b, p) == s;
    }
    if (!in) return false;
  }
  return true;
}

void box_of(const hex_vertex *const *v, int n, double *lo, double *hi) {
  for (int a = 0; a < 3; ++a) lo[a] = hi[a] = hex_xyz(v[0])[a];
  for (int i = 1; i < n; ++i)
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], hex_xyz(v[i])[a]), hi[a] = std::max(hi[a], hex_xyz(v[i])[a]);
}

void cells_of(const qv::grid_frame<3> &f, const double *lo, const double *hi, int *a, int *b) {
  f.coordinates(lo, a);
  f.coordinates(hi, b);
}

// The width between walls of the input that face each other through p,
// where two boundary faces cross or a boundary vertex lies inside a
// hexahedron: along the unit normal of the input triangle nearest p (of
// the octants round the `count` vertices v there: the faces' corners, or
// the hexahedron's and the vertex), the nearest wall each way that lies
// within 37 degrees of parallel to it, the sum of the two distances; 0
// where none faces it both ways (an edge where two faces meet at a sharp
// angle, a fold of the boundary alone).
// The sum of p's distances to its nearest triangle and to the nearest
// one facing back named a gap where two walls meet at an edge, close to
// both. `angle`: where a wall met is of the nearest triangle's piece of
// the surface (the walls join: two solids touching, or one solid folded
// onto itself), the largest angle between the planes of such a wall and
// the nearest triangle's, in degrees; 0 otherwise.
// `each(fn)` calls fn on each triangle looked at.
template <class Each>
double gap_among(Each &&each, const double *p, double *angle) {
  const hex_triangle *near = nullptr;
  double best = 0;
  each([&](const hex_triangle *t) {
    const double d = hex_point_triangle_distance(p, *t);
    if (!near || d < best) near = t, best = d;
  });
  if (!near) return 0;
  const double *along = near->normal;  // a unit vector
  double width = 0, parallel = 1;
  for (const double sense : {1.0, -1.0}) {
    double d[3];
    hex_vec_scaled(along, d, sense);
    double nearest = HUGE_VAL, cosine = 1;
    const hex_triangle *met = nullptr;
    each([&](const hex_triangle *t) {
      const double c = std::fabs(hex_vec_dot(t->normal, along));
      if (c < 0.8) return;
      const double s = hex_ray_triangle_hit(p, d, *t);
      if (s >= 0 && s < nearest) nearest = s, cosine = c, met = t;
    });
    if (!met) return 0;
    width += nearest;
    if (met->component == near->component) parallel = std::min(parallel, cosine);
  }
  *angle = std::acos(std::min(parallel, 1.0)) * 180 / 3.14159265358979323846;
  return width;
}

double gap_at(const hex_vertex *const *v, int count, const double *p, double *angle) {
  return gap_among(
      [&](auto &&fn) {
        for (int i = 0; i < count; ++i)
          for (const hex_triangle_node *n = v[i]->octant_triangles; n; n = n->next) fn(n->triangle);
      },
      p, angle);
}

// The same among every input triangle within `reach` of p: where the
// facing wall lies beyond the octants of the faces met there (walls a few
// octants apart closing in on each other).
double gap_within(const hex_mesh *surface, const double *p, double reach, double *angle) {
  std::vector<const hex_triangle *> near;
  for (std::int32_t t = 1; t <= surface->triangle_count; ++t)
    if (hex_point_triangle_distance(p, surface->triangles[t]) <= reach) near.push_back(&surface->triangles[t]);
  return gap_among(
      [&](auto &&fn) {
        for (const hex_triangle *t : near) fn(t);
      },
      p, angle);
}

// Where a face between two regions lies in a gap between walls of two
// pieces of the input sharing no vertex, facing each other with the empty
// side of both (the solids they bound lie apart): the width between the
// walls there; 0 where none is. `near` holds the triangles round the
// face's centre c, `inward` by triangle its unit normal turned into the
// solid its shell bounds, read from the shells' nesting: a cavity's wall
// faces its solid's skin across solid, so a face on it with the cavity
// meshed as a region is none.
double bridged_gap(const double *c, const std::vector<const hex_triangle *> &near, const hex_mesh *surface,
                   const std::vector<std::int32_t> &piece, const std::vector<double> &inward, double touching) {
  const auto piece_of = [&](const hex_triangle *t) { return piece[static_cast<std::size_t>(t->v[0] - surface->vertices)]; };
  const auto normal = [&](const hex_triangle *t) { return &inward[3 * static_cast<std::size_t>(t->index)]; };
  // Height of c over t's plane, into its solid.
  const auto height = [&](const hex_triangle *t) {
    double d[3];
    hex_vec_sub_points(c, hex_xyz(t->v[0]), d);
    return hex_vec_dot(d, normal(t));
  };
  const hex_triangle *nearest = nullptr;
  double best = 0;
  for (const hex_triangle *t : near) {
    const double d = hex_point_triangle_distance(c, *t);
    if (!nearest || d < best) nearest = t, best = d;
  }
  if (!nearest) return 0;
  const std::int32_t own = piece_of(nearest);
  const double s = height(nearest);
  double width = 0;
  for (const hex_triangle *t : near) {
    if (piece_of(t) == own || hex_vec_dot(normal(t), normal(nearest)) > -0.5) continue;
    // Both solids lie away from c: the walls' distance is the sum of c's
    // depths into the empty sides, c within the gap (or on a wall).
    const double u = height(t), w = -(s + u);
    if (!(w > touching) || s > 0.25 * w + touching || u > 0.25 * w + touching) continue;
    if (hex_point_triangle_distance(c, *t) > std::fabs(u) + 0.5 * w) continue;
    if (width == 0 || w < width) width = w;
  }
  return width;
}

}  // namespace

hex_overlap_count hex_find_overlaps(hex_kernel *k, const hex_mesh *mesh, const hex_mesh *surface) {
  hex_overlap_count found;
  const std::int32_t nq = mesh->quadrangle_count, nh = mesh->hexahedron_count;
  if (nq == 0 || nh == 0) return found;
  double lo[3], hi[3], a_lo[3], a_hi[3];
  for (int a = 0; a < 3; ++a) lo[a] = hi[a] = hex_xyz(&mesh->vertices[1])[a];
  for (std::int32_t i = 2; i <= mesh->vertex_count; ++i)
    for (int a = 0; a < 3; ++a)
      lo[a] = std::min(lo[a], hex_xyz(&mesh->vertices[i])[a]), hi[a] = std::max(hi[a], hex_xyz(&mesh->vertices[i])[a]);
  // Boundary faces by the cells of their boxes; each pair met once, in
  // the first cell both boxes hold.
  qv::grid_frame<3> f;
  f.build(lo, hi, static_cast<double>(nq));
  const std::size_t cells = f.cell_count();
  auto *first = static_cast<std::int64_t *>(hex_alloc(k, sizeof(std::int64_t) * (cells + 1), 0));
  std::fill(first, first + cells + 1, 0);
  std::int32_t *items = nullptr;
  auto quads = [&](auto &&enter) {
    for (std::int32_t i = 1; i <= nq; ++i) {
      int a[3], b[3];
      box_of(mesh->quadrangles[i].v, 4, a_lo, a_hi);
      cells_of(f, a_lo, a_hi, a, b);
      enter(a, b, i);
    }
  };
  qv::pack_boxes<3>(
      f, first, quads,
      [&](std::int64_t n) {
        items = static_cast<std::int32_t *>(hex_alloc(k, sizeof(std::int32_t) * (static_cast<std::uint64_t>(n) + 1), 0));
        return true;
      },
      [&](std::int64_t slot, std::int32_t i) { items[slot] = i; });
  const auto low_cell = [&](const hex_quadrangle &q, int *c) {
    double l[3], h[3];
    box_of(q.v, 4, l, h);
    f.coordinates(l, c);
  };
  for (std::size_t cell = 0; cell < cells; ++cell)
    for (std::int64_t x = first[cell]; x < first[cell + 1]; ++x) {
      const hex_quadrangle &p = mesh->quadrangles[items[x]];
      double pl[3], ph[3];
      box_of(p.v, 4, pl, ph);
      for (std::int64_t y = x + 1; y < first[cell + 1]; ++y) {
        const hex_quadrangle &q = mesh->quadrangles[items[y]];
        double ql[3], qh[3];
        box_of(q.v, 4, ql, qh);
        bool apart = false;
        for (int a = 0; a < 3 && !apart; ++a) apart = ph[a] < ql[a] || qh[a] < pl[a];
        if (apart) continue;
        int cp[3], cq[3], c[3];
        low_cell(p, cp);
        low_cell(q, cq);
        for (int a = 0; a < 3; ++a) c[a] = std::max(cp[a], cq[a]);
        if (f.index(c) != cell || share_corner(p, q)) continue;
        const bool one = splits_cross(p, q, 0), other = splits_cross(p, q, 1);
        if (!(one && other) && !((one || other) && patches_cross(p, q))) continue;
        double mid[3] = {0, 0, 0};
        for (const hex_vertex *v : p.v) hex_vec_add(hex_xyz(v), mid);
        for (const hex_vertex *v : q.v) hex_vec_add(hex_xyz(v), mid);
        hex_vec_scale(mid, 0.125);
        // The width is measured where the words name the place.
        if (found.crossing_pairs++ == 0) {
          hex_vec_copy(mid, found.at);
          double angle = 0;
          const hex_vertex *round[8] = {p.v[0], p.v[1], p.v[2], p.v[3], q.v[0], q.v[1], q.v[2], q.v[3]};
          const double gap = gap_at(round, 8, mid, &angle);
          if (gap > 0) found.gap = gap, found.gap_angle = angle;
        }
      }
    }
  hex_free(k, items);
  hex_free(k, first);

  // The boundary's vertices strictly inside a hexahedron they are no
  // corner of, each hexahedron looking through the cells of its box.
  auto *mark = static_cast<std::uint8_t *>(hex_alloc(k, static_cast<std::uint64_t>(mesh->vertex_count) + 1, 0));
  std::fill(mark, mark + mesh->vertex_count + 1, 0);
  std::int32_t nb = 0;
  for (std::int32_t i = 1; i <= nq; ++i)
    for (const hex_vertex *v : mesh->quadrangles[i].v)
      if (!mark[v - mesh->vertices]) mark[v - mesh->vertices] = 1, ++nb;
  qv::grid_frame<3> g;
  g.build(lo, hi, static_cast<double>(nb));
  const std::size_t gcells = g.cell_count();
  auto *head = static_cast<std::int64_t *>(hex_alloc(k, sizeof(std::int64_t) * (gcells + 1), 0));
  std::fill(head, head + gcells + 1, 0);
  std::int32_t *points = nullptr;
  auto boundary = [&](auto &&enter) {
    for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
      if (!mark[i]) continue;
      int c[3];
      g.coordinates(hex_xyz(&mesh->vertices[i]), c);
      enter(c, c, i);
    }
  };
  qv::pack_boxes<3>(
      g, head, boundary,
      [&](std::int64_t n) {
        points = static_cast<std::int32_t *>(hex_alloc(k, sizeof(std::int32_t) * (static_cast<std::uint64_t>(n) + 1), 0));
        return true;
      },
      [&](std::int64_t slot, std::int32_t i) { points[slot] = i; });
  for (std::int32_t i = 1; i <= nh; ++i) {
    const hex_hexahedron &h = mesh->hexahedra[i];
    double l[3], u[3];
    box_of(h.v, 8, l, u);
    int a[3], b[3];
    cells_of(g, l, u, a, b);
    qv::for_each_frame_cell(g, a, b, [&](const int *, std::size_t cell) {
      for (std::int64_t x = head[cell]; x < head[cell + 1]; ++x) {
        const hex_vertex *v = &mesh->vertices[points[x]];
        const double *p = hex_xyz(v);
        if (hex_local_corner(&h, v) >= 0) continue;
        bool out = false;
        for (int c = 0; c < 3 && !out; ++c) out = !(p[c] > l[c] && p[c] < u[c]);
        if (out || !strictly_inside(h, p)) continue;
        if (found.inner_vertices++ == 0 && found.crossing_pairs == 0) {
          hex_vec_copy(p, found.at);
          const hex_vertex *round[9] = {h.v[0], h.v[1], h.v[2], h.v[3], h.v[4], h.v[5], h.v[6], h.v[7], v};
          double angle = 0;
          const double gap = gap_at(round, 9, p, &angle);
          if (gap > 0) found.gap = gap, found.gap_angle = angle;
        }
      }
      return true;
    });
  }
  hex_free(k, points);
  hex_free(k, head);
  hex_free(k, mark);
  // No wall facing back among the octants round any fault: looked for once
  // more among the input's triangles within four of the finest octants.
  if ((found.crossing_pairs > 0 || found.inner_vertices > 0) && found.gap == 0 && surface &&
      surface->triangle_count > 0 && k->octree_width > 0) {
    double angle = 0;
    const double gap = gap_within(surface, found.at, 4 * std::ldexp(k->octree_width, -k->max_level), &angle);
    if (gap > 0) found.gap = gap, found.gap_angle = angle;
  }

  // Faces between two regions bridging a gap between two pieces of the
  // input: solids apart that the mesh joins. Touching solids (walls at one
  // place, gap 0) and solids sharing faces (one piece) are no fault.
  if (!surface || surface->triangle_count == 0) return found;
  std::vector<std::int32_t> piece(static_cast<std::size_t>(surface->vertex_count) + 1);
  for (std::int32_t i = 0; i <= surface->vertex_count; ++i) piece[static_cast<std::size_t>(i)] = i;
  for (std::int32_t t = 1; t <= surface->triangle_count; ++t) {
    const hex_triangle &tr = surface->triangles[t];
    const auto a = static_cast<std::int32_t>(tr.v[0] - surface->vertices);
    qv::union_join(piece, a, static_cast<std::int32_t>(tr.v[1] - surface->vertices));
    qv::union_join(piece, a, static_cast<std::int32_t>(tr.v[2] - surface->vertices));
  }
  for (std::int32_t i = 0; i <= surface->vertex_count; ++i) piece[static_cast<std::size_t>(i)] = qv::union_root(piece, i);
  // By triangle, its normal turned into its solid; no such check on
  // shells the reading refuses (open, or turned against themselves).
  std::vector<double> xyz(3 * static_cast<std::size_t>(surface->vertex_count));
  std::vector<int> corners(3 * static_cast<std::size_t>(surface->triangle_count));
  for (std::int32_t i = 1; i <= surface->vertex_count; ++i)
    for (int a = 0; a < 3; ++a) xyz[3 * static_cast<std::size_t>(i - 1) + a] = hex_xyz(&surface->vertices[i])[a];
  for (std::int32_t t = 1; t <= surface->triangle_count; ++t)
    for (int j = 0; j < 3; ++j)
      corners[3 * static_cast<std::size_t>(t - 1) + j] = static_cast<int>(surface->triangles[t].v[j] - surface->vertices);
  qv::surface_shells shells;
  if (qv::read_surface_shells(xyz.data(), surface->vertex_count, corners.data(), surface->triangle_count, shells) != 1)
    return found;
  std::vector<double> inward(3 * (static_cast<std::size_t>(surface->triangle_count) + 1), 0.0);
  for (std::int32_t t = 1; t <= surface->triangle_count; ++t) {
    const hex_triangle &tr = surface->triangles[t];
    double ab[3], ac[3], n[3];
    hex_vec_sub_points(hex_xyz(tr.v[1]), hex_xyz(tr.v[0]), ab);
    hex_vec_sub_points(hex_xyz(tr.v[2]), hex_xyz(tr.v[0]), ac);
    n[0] = ab[1] * ac[2] - ab[2] * ac[1], n[1] = ab[2] * ac[0] - ab[0] * ac[2], n[2] = ab[0] * ac[1] - ab[1] * ac[0];
    const double length = std::sqrt(hex_vec_dot(n, n));
    const int side = shells.shells[static_cast<std::size_t>(shells.shell_of[static_cast<std::size_t>(t - 1)])].solid_side;
    if (length > 0)
      for (int a = 0; a < 3; ++a) inward[3 * static_cast<std::size_t>(t) + a] = side * n[a] / length;
  }
  const double touching = 1e-6 * k->octree_width;
  // The input's triangles by the cells of their boxes, over the mesh's
  // box and the surface's.
  double s_lo[3], s_hi[3];
  for (int a = 0; a < 3; ++a) s_lo[a] = lo[a], s_hi[a] = hi[a];
  for (std::int32_t i = 1; i <= surface->vertex_count; ++i)
    for (int a = 0; a < 3; ++a)
      s_lo[a] = std::min(s_lo[a], hex_xyz(&surface->vertices[i])[a]),
      s_hi[a] = std::max(s_hi[a], hex_xyz(&surface->vertices[i])[a]);
  qv::grid_frame<3> tf;
  tf.build(s_lo, s_hi, static_cast<double>(surface->triangle_count));
  std::vector<std::int64_t> t_first(tf.cell_count() + 1, 0);
  std::vector<std::int32_t> t_items;
  auto triangles = [&](auto &&enter) {
    for (std::int32_t t = 1; t <= surface->triangle_count; ++t) {
      int a[3], b[3];
      box_of(surface->triangles[t].v, 3, a_lo, a_hi);
      cells_of(tf, a_lo, a_hi, a, b);
      enter(a, b, t);
    }
  };
  qv::pack_boxes<3>(
      tf, t_first.data(), triangles,
      [&](std::int64_t n) {
        t_items.resize(static_cast<std::size_t>(n) + 1);
        return true;
      },
      [&](std::int64_t slot, std::int32_t t) { t_items[static_cast<std::size_t>(slot)] = t; });
  std::vector<std::int32_t> stamp(static_cast<std::size_t>(surface->triangle_count) + 1, 0);
  std::int32_t visit = 0;
  std::vector<const hex_triangle *> near;
  for (std::int32_t i = 1; i <= nh; ++i) {
    const hex_hexahedron &h = mesh->hexahedra[i];
    for (int face = 0; face < 6; ++face) {
      const hex_hexahedron *n = h.neighbour[face];
      if (!n || n > &h || n->subdomain == h.subdomain || n->subdomain < 1 || h.subdomain < 1) continue;
      // The triangles within twice the face's reach of its centre.
      double c[3] = {0, 0, 0}, reach = 0;
      for (int j = 0; j < 4; ++j) hex_vec_add(hex_xyz(h.v[kHexFaceCorners[face][j]]), c);
      hex_vec_scale(c, 0.25);
      for (int j = 0; j < 4; ++j) {
        double d[3];
        hex_vec_sub_points(hex_xyz(h.v[kHexFaceCorners[face][j]]), c, d);
        reach = std::max(reach, 2 * std::sqrt(hex_vec_dot(d, d)));
      }
      double q_lo[3], q_hi[3];
      for (int a = 0; a < 3; ++a) q_lo[a] = c[a] - reach, q_hi[a] = c[a] + reach;
      int ca[3], cb[3];
      cells_of(tf, q_lo, q_hi, ca, cb);
      near.clear();
      ++visit;
      qv::for_each_frame_cell(tf, ca, cb, [&](const int *, std::size_t cell) {
        for (std::int64_t x = t_first[cell]; x < t_first[cell + 1]; ++x) {
          const std::int32_t t = t_items[static_cast<std::size_t>(x)];
          if (stamp[static_cast<std::size_t>(t)] == visit) continue;
          stamp[static_cast<std::size_t>(t)] = visit;
          if (hex_point_triangle_distance(c, surface->triangles[t]) <= reach) near.push_back(&surface->triangles[t]);
        }
        return true;
      });
      const double gap = bridged_gap(c, near, surface, piece, inward, touching);
      if (!(gap > touching)) continue;
      if (found.bridged_faces == 0 && found.crossing_pairs == 0 && found.inner_vertices == 0)
        for (int a = 0; a < 3; ++a) found.at[a] = hex_xyz(h.v[kHexFaceCorners[face][0]])[a];
      if (found.gap == 0 || gap < found.gap) found.gap = gap, found.gap_angle = 0;
      if (found.bridged_faces == 0) found.regions[0] = n->subdomain, found.regions[1] = h.subdomain;
      ++found.bridged_faces;
    }
  }
  return found;
}
