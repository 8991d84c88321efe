// The ways of laying a face next to a flat class's laid patch: closing a
// notch between two laid uv edges, filling the gap between a laid edge and a
// laid copy of the third vertex, or unfolding across a laid edge with a new
// uv vertex; and the overlap test of one of them in the plane triangulation,
// undone when it fails.

#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_unfold.h"

namespace {

qv::point2 uv_of(const drv_m2c_class *cls, int k) {
  const drv_m2c_uv_vertex &x = cls->uvmesh->uv_vertices[k - 1];
  return {x.u, x.v};
}

int input_of(const drv_m2c_class *cls, int k) { return cls->uvmesh->uv_vertices[k - 1].input_vertex; }

// A(x, y, z): half the cross product, positive counter-clockwise.
double signed_area(qv::point2 x, qv::point2 y, qv::point2 z) { return 0.5 * qv::cross(y - x, z - x); }

// Adds the plane edge unless it is there already; *added tells which.
int require_new(drv_m2c_dt2d *plane, int a, int b, bool *added) {
  *added = drv_m2c_dt2d_find_edge(plane, a, b) == 0;
  // With *added false the edge belongs to a face laid earlier, so the caller must not release it
  // when it undoes its own work.
  if (!*added) return 0;
  const int pair[2] = {a, b};
  return drv_m2c_dt2d_require_edge(plane, pair);
}

void release(drv_m2c_dt2d *plane, int a, int b) {
  const int pair[2] = {a, b};
  drv_m2c_dt2d_release_edge(plane, pair);
}

}  // namespace

// Sides are numbered from their first corner: 0 is xy, 1 is yz, 2 is zx, and edge picks q with r
// and s following it. With sides 3, 5, 4 and a boundary of 20, kind 1 on edge 1 gives 20 + 5 - 4 -
// 3 = 18, and kind 2 on edge 0 gives 20 + 5 + 4 - 3 = 26. *length is overwritten even when the
// result is not positive and -1 is returned, so pass a copy if the old value matters.
int drv_m2c_dt2d_update_perimeter(double *length, const double *x, const double *y, const double *z, int kind,
                                  int edge) {
  const qv::point2 px = qv::point2::of(x), py = qv::point2::of(y), pz = qv::point2::of(z);
  const double l[3] = {qv::dist(px, py), qv::dist(py, pz), qv::dist(pz, px)};
  // Brings a negative or large edge into 0..2; -1 becomes 2, where a plain % would leave it
  // negative.
  const int e = ((edge % 3) + 3) % 3;
  const double q = l[e], r = l[(e + 1) % 3], s = l[(e + 2) % 3];
  double p = *length;
  switch (kind) {
    case 1: p = p + q - r - s; break;   // the two edges at the notch leave, the closing edge joins
    case 2: p = p + r + s - q; break;   // attached along q
    case 3:
      // Kind 3 starts a boundary from a lone triangle, so it is refused once there is any length.
      if (p != 0.0) return -1;
      p = l[0] + l[1] + l[2];
      break;
    default: return -1;
  }
  *length = p;
  return p > 0.0 ? 0 : -1;
}

// Stores one way of laying the face, with the boundary length it would leave as its key. uv[0] and
// uv[1] must be laid uv vertices; when uv[2] is not positive the third corner is read from new_uv,
// which the caller then has to supply. Returns 0, -5 when the list cannot grow, or -1 when the
// resulting boundary is not positive.
int drv_m2c_dt2d_push_candidate(const drv_mesh2cad *, drv_m2c_class *cls, const int *uv, const int *input, int kind,
                                int edge, double height2, const double *new_uv, const double *foot_uv) {
  if (cls->nb_candidates >= cls->candidate_capacity) {
    const int grown = cls->candidate_capacity > 0 ? 2 * cls->candidate_capacity : 3;
    auto *c = qv::realloc_array(cls->candidates, grown);
    if (!c) return -5;
    std::memset(static_cast<void *>(c + cls->candidate_capacity), 0,
                sizeof(drv_m2c_dt2d_candidate) * static_cast<std::size_t>(grown - cls->candidate_capacity));
    cls->candidates = c;
    cls->candidate_capacity = grown;
  }
  drv_m2c_dt2d_candidate &c = cls->candidates[cls->nb_candidates];
  c = drv_m2c_dt2d_candidate{};
  for (int i = 0; i < 3; ++i) c.uv[i] = uv[i], c.input[i] = input[i];
  c.kind = kind;
  c.edge = edge;
  c.height2 = height2;
  if (new_uv) c.new_uv[0] = new_uv[0], c.new_uv[1] = new_uv[1];
  if (foot_uv) c.foot_uv[0] = foot_uv[0], c.foot_uv[1] = foot_uv[1];
  const qv::point2 a = uv_of(cls, uv[0]), b = uv_of(cls, uv[1]);
  const qv::point2 d = uv[2] > 0 ? uv_of(cls, uv[2]) : qv::point2{c.new_uv[0], c.new_uv[1]};
  const double x[2] = {a.u, a.v}, y[2] = {b.u, b.v}, z[2] = {d.u, d.v};
  // Works on a copy: the class's own boundary_length must not move until a candidate is really
  // laid.
  double key = cls->boundary_length;
  if (drv_m2c_dt2d_update_perimeter(&key, x, y, z, kind, edge) != 0) return -1;
  c.key = key;
  // Counted last, so a slot filled before a -1 return stays outside the list and is reused by the
  // next push.
  ++cls->nb_candidates;
  return 0;
}

// Collects candidates that need no new uv vertex, with p holding the face's three input vertices.
// An input vertex or edge may have several copies in the layout, so the copies are combined pair
// by pair. Gaps are looked for only if this call found no notch. A non-zero status stops the
// search and leaves the candidates already pushed in the list.
int drv_m2c_dt2d_closing_candidates(const drv_mesh2cad *b, drv_m2c_class *cls, const int *p) {
  const int before = cls->nb_candidates;
  // Notches: two edges of the face already laid around one uv vertex s.
  for (int k = 0; k < 3; ++k) {
    const int e1[2] = {p[k], p[(k + 1) % 3]}, e2[2] = {p[(k + 1) % 3], p[(k + 2) % 3]};
    drv_intmultimap_iter i1{};
    drv_pairkey_multimap_iter_begin(&i1, cls->uv_edge_map, e1);
    for (int x = drv_intmultimap_next(&i1); x != 0; x = drv_intmultimap_next(&i1)) {
      const int *c1 = qv::key_multimap_tuple_at(i1.map, x);
      drv_intmultimap_iter i2{};
      drv_pairkey_multimap_iter_begin(&i2, cls->uv_edge_map, e2);
      for (int y = drv_intmultimap_next(&i2); y != 0; y = drv_intmultimap_next(&i2)) {
        const int *c2 = qv::key_multimap_tuple_at(i2.map, y);
        const int a1 = c1[0], b1 = c1[1], a2 = c2[0], b2 = c2[1];
        int s, end1, end2;
        // The two laid edges form a notch only if they meet in the same uv vertex. Copies of the
        // shared input vertex at different places in the layout do not count, and such a pair is
        // skipped.
        if (a1 == a2) s = a1, end1 = b1, end2 = b2;
        else if (a1 == b2) s = a1, end1 = b1, end2 = a2;
        else if (a2 == b1) s = a2, end1 = a1, end2 = b2;
        else if (b2 == b1) s = b1, end1 = a1, end2 = a2;
        else continue;
        int uv[3] = {s, end1, end2};
        // Swapping the ends turns the triangle counter-clockwise and keeps s first, so side 1,
        // from uv[1] to uv[2], is still the closing edge that the push names.
        if (signed_area(uv_of(cls, s), uv_of(cls, end1), uv_of(cls, end2)) < 0.0) uv[1] = end2, uv[2] = end1;
        const int input[3] = {input_of(cls, uv[0]), input_of(cls, uv[1]), input_of(cls, uv[2])};
        const int status = drv_m2c_dt2d_push_candidate(b, cls, uv, input, 1, 1, -1.0, nullptr, nullptr);
        if (status != 0) return status;
      }
    }
  }
  if (cls->nb_candidates != before) return 0;
  // Gaps: a laid edge and a laid copy of the third vertex.
  for (int k = 0; k < 3; ++k) {
    const int edge[2] = {p[k], p[(k + 1) % 3]}, third = p[(k + 2) % 3];
    drv_intmultimap_iter ie{};
    drv_pairkey_multimap_iter_begin(&ie, cls->uv_edge_map, edge);
    for (int x = drv_intmultimap_next(&ie); x != 0; x = drv_intmultimap_next(&ie)) {
      const int *c = qv::key_multimap_tuple_at(ie.map, x);
      drv_intmultimap_iter iw{};
      iw.map = cls->uv_vertex_map;
      drv_intmultimap_iter_begin(&iw, &third);
      for (int y = drv_intmultimap_next(&iw); y != 0; y = drv_intmultimap_next(&iw)) {
        const int w = drv_intmultimap_value(iw.map, y);
        // The laid edge is taken backwards, since a neighbour across a shared edge runs along it
        // in the opposite direction. It becomes side 0, the one that leaves the boundary in kind
        // 2.
        const int uv[3] = {c[1], c[0], w};
        const int input[3] = {input_of(cls, c[1]), input_of(cls, c[0]), input_of(cls, w)};
        const int status = drv_m2c_dt2d_push_candidate(b, cls, uv, input, 2, 0, -1.0, nullptr, nullptr);
        if (status != 0) return status;
      }
    }
  }
  return 0;
}

// Builds a candidate with a new uv vertex for every laid copy of each side of the face. The third
// corner is projected onto the side in 3D, the foot is carried to the same fraction of the uv
// edge, and the corner is set off at its 3D height, on the side of the edge that makes (e1, e0, n)
// counter-clockwise. A refusal comes back through *verdict with status 0 and ends the search at
// once.
int drv_m2c_dt2d_unfold_candidates(const drv_mesh2cad *b, drv_m2c_class *cls, const int *p, int *verdict) {
  *verdict = 1;
  for (int k = 0; k < 3; ++k) {
    const int pa = p[k], pb = p[(k + 1) % 3], pc = p[(k + 2) % 3];
    const qv::vec3 xa = qv::vec3::of(b->vertices[pa].xyz), xb = qv::vec3::of(b->vertices[pb].xyz),
                   xc = qv::vec3::of(b->vertices[pc].xyz);
    const int edge[2] = {pa, pb};
    drv_intmultimap_iter it{};
    drv_pairkey_multimap_iter_begin(&it, cls->uv_edge_map, edge);
    for (int x = drv_intmultimap_next(&it); x != 0; x = drv_intmultimap_next(&it)) {
      const int *c = qv::key_multimap_tuple_at(it.map, x);
      const int e0 = c[0], e1 = c[1];
      // The stored edge may run either way relative to p, so its ends are matched to pa and pb by
      // input vertex before t is applied from pa's end.
      const bool swapped = input_of(cls, e0) == pb;
      const int ea = swapped ? e1 : e0, eb = swapped ? e0 : e1;
      const qv::point2 ua = uv_of(cls, ea), ub = uv_of(cls, eb), w = ub - ua;
      // The uv edge turned by 90 degrees at unchanged length, so dividing by |w| below gives a
      // unit normal.
      const qv::point2 turned{-w.v, w.u};
      const double dac = qv::dist2(xc, xa), dbc = qv::dist2(xc, xb);
      qv::point2 foot, n;
      double height2;
      if (dac > 0.0 && !(dbc > 0.0)) {  // pc on pb: a right angle at pa's copy
        foot = ua;
        // The true triangle has no area here, so a right-angled one half as high as the uv edge is
        // long stands in for it.
        n = foot + 0.5 * turned;
        height2 = qv::norm2(w);
      } else if (!(dac > 0.0) && !(dbc > 0.0)) {
        *verdict = -2;
        return 0;
      } else if (!(dac > 0.0)) {  // pc on pa
        foot = ub;
        n = foot + 0.5 * turned;
        height2 = qv::norm2(w);
      } else {
        double d = qv::dist2(xb, xa);
        // When pa and pb coincide, xb - xa is zero: any positive divisor gives t = 0, which puts
        // the foot on pa's copy, and the height becomes the distance from pa to pc.
        if (!(d > 0.0)) d = dac;
        if (!(d > 0.0)) return -1;
        // For xa = (0,0,0), xb = (4,0,0), xc = (1,3,0), d is 16, t is 0.25 and h2 is 9. With the
        // uv edge from (0,0) to (4,0), the foot is (1,0) and n is (1,0) + 0.75 * (0,4) = (1,3).
        const double t = qv::dot(xc - xa, xb - xa) / d;
        foot = ua + t * w;
        const qv::vec3 g = xa + t * (xb - xa);
        double h2 = qv::dist2(xc, g);
        // Collinear corners would put n on the edge, with no area to orient, so a height is made
        // up from the edge length.
        if (h2 == 0.0) h2 = d / 3.0;
        const double e2 = qv::norm2(w);
        if (!(e2 > 0.0)) return -1;
        n = foot + std::sqrt(h2 / e2) * turned;
        height2 = h2;
      }
      const qv::point2 u1 = uv_of(cls, e1), u0 = uv_of(cls, e0);
      const double area = signed_area(u1, u0, n);
      if (area == 0.0) return -1;
      // Mirrors n through the foot, which keeps its height. In the example above, with e0 at (0,0)
      // and e1 at (4,0), the area is -6, so (1,3) becomes (1,-3) and the area 6.
      if (area < 0.0) n = foot - (n - foot);
      // Written as a negated comparison so that a NaN position is refused as well.
      if (!(signed_area(u1, u0, n) > 0.0)) {
        *verdict = -1;
        return 0;
      }
      const int uv[3] = {e1, e0, -1};
      const int input[3] = {input_of(cls, e1), input_of(cls, e0), pc};
      const double nuv[2] = {n.u, n.v}, fuv[2] = {foot.u, foot.v};
      const int status = drv_m2c_dt2d_push_candidate(b, cls, uv, input, 2, 0, height2, nuv, fuv);
      if (status != 0) return status;
    }
  }
  return 0;
}

// Tests a candidate by requiring its missing edges in the plane triangulation and seeing whether
// they can be enforced. On acceptance the edges stay. For a new vertex the plane_vertex entry of
// the next uv vertex is also written, so the caller must append that uv vertex next, before
// another candidate is tried. The uv mesh and the boundary length are not changed here.
int drv_m2c_dt2d_try_candidate(drv_m2c_class *cls, const double *xyz, int *verdict,
                               const drv_m2c_dt2d_candidate *c) {
  *verdict = 1;
  drv_m2c_dt2d *plane = cls->plane;
  const int t0 = cls->plane_vertex[c->uv[0] - 1], t1 = cls->plane_vertex[c->uv[1] - 1];
  int status = 0, ok = 0;
  if (c->uv[2] < 0) {
    int n = 0;
    if ((status = drv_m2c_dt2d_reserve_vertices(plane, 1, &n)) != 0) return status;
    if ((status = drv_m2c_dt2d_set_vertex(plane, n, c->new_uv, xyz)) != 0) return status;
    if ((status = drv_m2c_dt2d_insert_vertices(plane)) != 0) return status;
    if (plane->nb_left_out > 0) {
      // The new point did not get into the triangulation, so it is taken out again before any edge
      // refers to it.
      if ((status = drv_m2c_dt2d_remove_vertex(plane, n, &ok)) != 0) return status;
      if (!ok) return -1;
      *verdict = -2;
      return 0;
    }
    const int e1[2] = {t1, n}, e2[2] = {n, t0};
    if ((status = drv_m2c_dt2d_require_edge(plane, e1)) != 0) return status;
    if ((status = drv_m2c_dt2d_require_edge(plane, e2)) != 0) return status;
    if ((status = drv_m2c_dt2d_enforce_edges(plane)) != 0) return status;
    if (plane->nb_unenforced == 0) {
      // The uv vertex about to be made is nb_uv_vertices + 1: its entry
      // must exist before it is written.
      const int k = cls->uvmesh->nb_uv_vertices + 1;
      ++cls->nb_plane_vertices;
      // k follows the uv mesh while the count follows accepted vertices, so both are checked. From
      // an empty table with k = 1 the new size is 3.
      if (cls->nb_plane_vertices >= cls->plane_vertex_capacity || k > cls->plane_vertex_capacity) {
        int grown = 2 * cls->plane_vertex_capacity;
        if (grown < k) grown = k;
        if (grown < 3) grown = 3;
        int *pv = qv::realloc_array(cls->plane_vertex, grown);
        if (!pv) return -5;
        std::memset(pv + cls->plane_vertex_capacity, 0,
                    sizeof(int) * static_cast<std::size_t>(grown - cls->plane_vertex_capacity));
        cls->plane_vertex = pv;
        cls->plane_vertex_capacity = grown;
      }
      cls->plane_vertex[k - 1] = n;
      return 0;
    }
    // Both edges go before the vertex does, so no required edge is left naming n.
    release(plane, t1, n);
    release(plane, n, t0);
    if ((status = drv_m2c_dt2d_remove_vertex(plane, n, &ok)) != 0) return status;
    if (!ok) return -1;
    *verdict = -1;
    return 0;
  }
  const int t2 = cls->plane_vertex[c->uv[2] - 1];
  if (c->kind == 2) {
    // Only the edges this candidate adds are taken back: an edge laid
    // before keeps guarding the patch.
    bool add1 = false, add2 = false;
    // Side t0-t1 is the laid edge itself, so just the other two sides can be missing.
    if ((status = require_new(plane, t1, t2, &add1)) != 0) return status;
    if ((status = require_new(plane, t2, t0, &add2)) != 0) return status;
    bool refused = plane->nb_left_out > 0;
    if (refused) {
      *verdict = -3;
    } else {
      if ((status = drv_m2c_dt2d_enforce_edges(plane)) != 0) return status;
      refused = plane->nb_unenforced > 0;
      if (refused) *verdict = -1;
    }
    if (refused) {
      if (add1) release(plane, t1, t2);
      if (add2) release(plane, t2, t0);
    }
    return 0;
  }
  const int ring[4] = {t0, t1, t2, t0};
  // A notch needs one new edge, from ring[ce] to ring[ce + 1]; the repeated t0 lets side 2 wrap
  // round. An edge number outside 0..2 falls back to 1, the side opposite the notch vertex.
  const int ce = c->edge >= 0 && c->edge <= 2 ? c->edge : 1;
  bool added = false;
  if ((status = require_new(plane, ring[ce], ring[ce + 1], &added)) != 0) return status;
  if (plane->nb_left_out > 0) {
    *verdict = -3;  // the edge stays, as the next insertion pass will see it
    return 0;
  }
  if ((status = drv_m2c_dt2d_enforce_edges(plane)) != 0) return status;
  if (plane->nb_unenforced > 0) {
    // An edge that was there beforehand is kept, because an earlier face relies on it.
    if (added) release(plane, ring[ce], ring[ce + 1]);
    *verdict = 0;
  }
  return 0;
}
