/*
 * Finds the apex of a pyramid to be built on a front quadrangle and tests it against nearby front
 * faces. Placement builds a frame from the base, proposes an apex, searches the grid cells around
 * base and apex for conflicts, and halves the height while there is one. The same search serves
 * hyb_pyramid_check_conflicts for an apex chosen by the caller. A search writes stamps into the
 * front, so two searches must not run on one front at the same time.
 */
#include "hybrid/kernel/pyramids/hyb_pyramid_apex.h"

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "hybrid/kernel/checks/hyb_checks.h"
#include "hybrid/kernel/geometry/hyb_predicates.h"

namespace {

void corner(const hyb_front *front, int v, double out[3]) {
  const hyb_vertex_record &r = front->verts[v];
  out[0] = r.x, out[1] = r.y, out[2] = r.z;
}

// Unit vector of (d - a) x (b - a); false on a degenerate triangle.
bool negated_unit_normal(const double a[3], const double b[3], const double d[3], double n[3]) {
  // The factors are in the reverse of the usual order, so for a triangle a, b, d the vector points
  // against its right-hand normal.
  const qv::vec3 o = qv::vec3::of(a), v = qv::cross(qv::vec3::of(d) - o, qv::vec3::of(b) - o);
  const double l = qv::norm(v);
  if (!(l > 0)) return false;
  (v / l).store(n);
  return true;
}

double volume(const double *a, const double *b, const double *c, const double *d) {
  return hyb_tet_volume(a, b, c, d);
}

bool all_split_volumes_negative(const double p[4][3], const double a[3]) {
  // The four tetrahedra are the base cut on one diagonal, then on the other, so a warped base has
  // to pass both ways. A zero volume fails here, whereas hyb_pyramid_inverted lets it pass.
  return volume(p[0], p[1], p[2], a) < 0 && volume(p[0], p[2], p[3], a) < 0 && volume(p[0], p[1], p[3], a) < 0 &&
         volume(p[1], p[2], p[3], a) < 0;
}

// p moved the fraction (1 - t) of the way from a: a + t (p - a).
void towards(const double a[3], const double p[3], double t, double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] + t * (p[i] - a[i]);
}

bool holds(const int *vertices, int count, int v) {
  for (int i = 0; i < count; ++i)
    if (vertices[i] == v) return true;
  return false;
}

// Side i of the base with apex a, each corner in `shared` moved towards a.
void side_triangle(const double p[4][3], const int base[4], const double a[3], int i, const int *shared, int count,
                   double t, bool both, double out[9]) {
  const int j = (i + 1) % 4;
  // A side that shares a corner with the tested face would touch it there in any case. Pulling the
  // shared corner towards the apex leaves just real crossings to be found. With `both`, one shared
  // corner pulls in the whole edge.
  const bool move_i = holds(shared, count, base[i]), move_j = holds(shared, count, base[j]);
  const bool move[2] = {both ? move_i || move_j : move_i, both ? move_i || move_j : move_j};
  const int ends[2] = {i, j};
  for (int e = 0; e < 2; ++e) {
    if (move[e])
      towards(a, p[ends[e]], t, out + 3 * e);
    else
      for (int x = 0; x < 3; ++x) out[3 * e + x] = p[ends[e]][x];
  }
  for (int x = 0; x < 3; ++x) out[6 + x] = a[x];
}

int triangle_conflict(const hyb_front *front, int g, const int base[4], const double p[4][3], const double a[3]) {
  int gv[4];
  hyb_front_face_vertices(front, g, gv);
  double t[9];
  for (int c = 0; c < 3; ++c) corner(front, gv[c], t + 3 * c);
  for (int i = 0; i < 4; ++i) {
    double side[9];
    // A factor of 0.9 pulls a shared corner a tenth of the way to the apex. Three of the slots in
    // `gv` are compared, as the face is a triangle.
    side_triangle(p, base, a, i, gv, 3, 0.9, false, side);
    hyb_intersection hit{};
    if (hyb_triangle_triangle_intersection(&hit, side, t)) return 1;
  }
  return 0;
}

int quad_conflict(const hyb_front *front, int g, const int base[4], const double p[4][3], const double a[3]) {
  int gv[4];
  hyb_front_face_vertices(front, g, gv);
  double t[4][9];
  hyb_front_quad_triangles(front, g, t[0], t[1], t[2], t[3]);
  for (int i = 0; i < 4; ++i) {
    double side[9];
    side_triangle(p, base, a, i, gv, 4, 0.99, true, side);
    for (const auto &tri : t) {
      hyb_intersection hit{};
      if (hyb_triangle_triangle_intersection(&hit, side, tri)) return 1;
    }
  }
  // The axis line of the pyramid, unbounded: the first split triangle it
  // meets decides.
  double g0[3];
  // The sides may miss a quadrangle that lies ahead of the apex, so the line from the base centre
  // through the apex is tested as well.
  for (int x = 0; x < 3; ++x) g0[x] = (p[0][x] + p[1][x] + p[2][x] + p[3][x]) / 4;
  for (const auto &tri : t) {
    hyb_intersection hit{};
    hyb_segment_triangle_intersection(&hit, g0, g0, a, tri, tri + 3, tri + 6);
    if (!hit.hit) continue;
    const double x[3] = {hit.x, hit.y, hit.z};
    // The apex may use at most half the distance to the face met: with the face 4 away, a height
    // of 2 passes and 2.1 is a conflict.
    return qv::dist3(a, g0) > 0.5 * qv::dist3(x, g0) ? 1 : 0;
  }
  return 0;
}

int conflict_search(const nachos *grid, nachos_cell lo, nachos_cell hi, hyb_front *front, int b,
                    const int base[4], const double p[4][3], const double a[3], int m) {
  // A new stamp for each search makes earlier marks in `face_state` stale without clearing them. A
  // face listed in several cells is then tested once.
  const int stamp = ++front->nbrefs;
  for (int i = lo.i; i <= hi.i; ++i)
    for (int j = lo.j; j <= hi.j; ++j)
      for (int k = lo.k; k <= hi.k; ++k) {
        const qv::bucket_grid<3, int> &items = grid->items;
        for (std::int32_t e = items.first(hyb_grid_cell_number(grid, nachos_cell{i, j, k})); e != 0;
             e = items.next(e)) {
          const int g = items.item(e);
          const bool triangle = hyb_face_is_triangle(front, g);
          // Triangles holding vertex m are exempt. Zero or a negative m exempts none, which is how
          // hyb_pyramid_place_apex calls it with -2.
          if (m > 0 && triangle && holds(front->faces[g].v + kHybFaceVertex, 3, m)) continue;
          if (g == b || front->face_state[g] == stamp) continue;
          front->face_state[g] = stamp;
          if (triangle ? triangle_conflict(front, g, base, p, a) : quad_conflict(front, g, base, p, a)) return 1;
        }
      }
  return 0;
}

}  // namespace

double hyb_front_edge_fold(const hyb_front *front, int f, int k) {
  const int g = hyb_front_face_neighbour(front, f, k), e = hyb_front_face_adjacency2(front, f, k);
  // Without a neighbour across the edge the answer is 1, the same as for two faces in one plane.
  if (g < 0 || e < 0) return 1;
  int fv[4], gv[4];
  hyb_front_face_vertices(front, f, fv);
  hyb_front_face_vertices(front, g, gv);
  double a[3], b[3], d[3], g0[3], g1[3], g2[3], off[3];
  corner(front, fv[k], a);
  // Corners wrap around at 3, so f has to be a triangle; its neighbour may have four vertices, of
  // which the first three give the normal.
  corner(front, fv[(k + 1) % 3], b);
  corner(front, fv[(k + 2) % 3], d);
  corner(front, gv[0], g0), corner(front, gv[1], g1), corner(front, gv[2], g2);
  corner(front, gv[e], off);
  double nf[3], ng[3];
  // A degenerate face tells nothing about folding.
  if (!negated_unit_normal(a, b, d, nf) || !negated_unit_normal(g0, g1, g2, ng)) return 1;
  // Maps the cosine between the normals from -1..1 to 0..1: coplanar faces give 1, a right angle
  // 0.5, a face folded right back 0.
  const double s = (1 + qv::dot3(nf, ng)) / 2;
  const double side[3] = {off[0] - a[0], off[1] - a[1], off[2] - a[2]};
  // The sign tells the two directions of folding apart by the side of f's plane on which the
  // neighbour's `off` vertex lies. A vertex in the plane keeps the positive value.
  return qv::dot3(nf, side) < 0 ? -s : s;
}

void hyb_quad_frame(const double p[4][3], double n[3], double c[3], double *s) {
  // Adding the normals of the four corners gives a mean direction for a warped base. For the unit
  // square 0 0, 1 0, 1 1, 0 1 the sum is 4 along +z, so n is -z, c is the middle and s, the mean
  // distance of the first two corners from c, is about 0.707. A base without area gets a zero n.
  qv::vec3 sum{};
  for (int i = 0; i < 4; ++i) {
    const qv::vec3 o = qv::vec3::of(p[i]);
    sum += qv::cross(qv::vec3::of(p[(i + 1) % 4]) - o, qv::vec3::of(p[(i + 3) % 4]) - o);
  }
  const double l = qv::norm(sum);
  (l > 0 ? -sum / l : qv::vec3{}).store(n);
  ((qv::vec3::of(p[0]) + qv::vec3::of(p[1]) + qv::vec3::of(p[2]) + qv::vec3::of(p[3])) / 4).store(c);
  *s = (qv::dist3(p[0], c) + qv::dist3(p[1], c)) / 2;
}

hyb_vertex_record hyb_pyramid_apex_candidate(double h, double f, double s, const double n[3], const double c[3],
                                             const double p[4][3]) {
  // The height is capped by the base's own size s. With h = 2, s = 0.7 and f = 0.5 the full height
  // is 0.7 and the lowered one 0.35.
  const double full = h < s ? h : s;
  const double lowered = f < 0.6 ? full / 2 : full;
  const double trial[3] = {c[0] + lowered * n[0], c[1] + lowered * n[1], c[2] + lowered * n[2]};
  // The lowered height is used only if it leaves the four volumes negative; on a warped base a low
  // apex can fall on the wrong side of a split, and the full height is taken then.
  const double height = all_split_volumes_negative(p, trial) ? lowered : full;
  hyb_vertex_record r{};
  r.x = c[0] + height * n[0], r.y = c[1] + height * n[1], r.z = c[2] + height * n[2];
  return r;
}

int hyb_pyramid_inverted(const double p[4][3], const double a[3]) {
  return volume(p[0], p[1], p[2], a) > 0 || volume(p[0], p[2], p[3], a) > 0 || volume(p[0], p[1], p[3], a) > 0 ||
                 volume(p[1], p[2], p[3], a) > 0
             ? 1
             : 0;
}

void hyb_nachos_face_point_cells(const nachos_source *source, const nachos *grid, int f, const double x[3],
                                 nachos_cell *lo, nachos_cell *hi) {
  double box[6];
  source->item_box(box, f, source->data);
  double l[3], u[3];
  for (int a = 0; a < 3; ++a) {
    // The box of the face is widened to take in the point, then kept 1e-6 inside the grid's box,
    // so both corners fall in cells even when the point lies outside the grid.
    l[a] = std::max(std::min(box[a], x[a]), grid->box[a] + 1e-6);
    u[a] = std::min(std::max(box[3 + a], x[a]), grid->box[3 + a] - 1e-6);
  }
  *lo = hyb_grid_clamped_cell_of_point(grid, l[0], l[1], l[2]);
  *hi = hyb_grid_clamped_cell_of_point(grid, u[0], u[1], u[2]);
}

int hyb_pyramid_place_apex(hyb_vertex_record *out, hyb_front *front, const nachos_source *source,
                           const nachos *grid, int q, double h, double f) {
  const int b = hyb_front_quad_face(front, q);
  int base[4];
  hyb_front_face_vertices(front, b, base);
  double p[4][3];
  for (int i = 0; i < 4; ++i) corner(front, base[i], p[i]);
  double n[3], c[3], s = 0;
  hyb_quad_frame(p, n, c, &s);
  // A negative h skips the search and goes straight to the fallback at the base centre.
  if (h >= 0) {
    hyb_vertex_record a{};
    int conflict = 1;
    // Ten attempts reach down to h / 512. Since the candidate is capped at s, h = 8s proposes the
    // same apex four times before the height really shrinks.
    for (int attempt = 0; attempt < 10 && conflict; ++attempt, h /= 2) {
      a = hyb_pyramid_apex_candidate(h, f, s, n, c, p);
      const double x[3] = {a.x, a.y, a.z};
      nachos_cell lo{}, hi{};
      hyb_nachos_face_point_cells(source, grid, b, x, &lo, &hi);
      conflict = conflict_search(grid, lo, hi, front, b, base, p, x, -2);
    }
    const double x[3] = {a.x, a.y, a.z};
    // Inversion is tested once, on the apex that ended the search; a failure there is not retried
    // with another height.
    if (!conflict && !hyb_pyramid_inverted(p, x)) {
      *out = a;
      // Ties the new vertex to the quadrangle it was made for; the fallback record leaves this
      // field at zero.
      out->remap = q;
      return 1;
    }
  }
  *out = hyb_vertex_record{};
  out->x = c[0], out->y = c[1], out->z = c[2];
  return 0;
}

int hyb_pyramid_check_conflicts(hyb_front *front, const nachos_source *source, const nachos *grid, int b,
                                const int base[4], const double p[4][3], const double a[3], int m) {
  nachos_cell lo{}, hi{};
  // `p` must hold the positions of `base` in the same order, because shared corners are recognised
  // by number but moved by position. Orientation is not checked here.
  hyb_nachos_face_point_cells(source, grid, b, a, &lo, &hi);
  return conflict_search(grid, lo, hi, front, b, base, p, a, m);
}
