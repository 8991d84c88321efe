// Periodic images of a meshed face: the master's boundary points are linked
// to the image's through the CAD's edge periodicity, a linear map carrying
// the master onto the image is fitted on linked points, the master's
// elements are copied through the link and its other points are carried by
// the map and projected on the image's surface, layer by layer from the
// boundary inwards.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plexura/dravik/kernel/periodicity/drv_periodicity.h"
#include "plexura/kernel/generation/pxr_generation.h"
#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "quorvane/cad_periodicity.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/sizing/pxr_sizing.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
constexpr double kCloseDistance = 1e-8;
constexpr int kEvaluationLimit = 999;
constexpr char kPeriodicityError[] = "Error : periodicity error...\n";

plexura_process *process_of(const pxr_face *face) { return face->cad_state->process; }

int say(const pxr_face *face, int status, const char *text) {
  pxr_gen_message(process_of(face), 0, text);
  return status;
}

const double *xyz(const pxr_face *face, int local) {
  return face->cad_state->vertex_xyz + 3LL * face->local_map[local];
}

void difference(const double a[3], const double b[3], double out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}

// v / |v|; false for a null vector (v kept).
bool normalise(double v[3]) {
  const double n = qv::norm3(v);
  if (n == 0) return false;
  for (int k = 0; k < 3; ++k) v[k] /= n;
  return true;
}

bool has_line(const pxr_face_edge &e) { return e.line_vertex_count >= 1 && e.line_mesh && e.vertex_ids; }

// Calls fn(edge position, position along its line, local number) for every
// boundary point of the face in the order in which its boundary was
// gathered; an end met before gives the number it got then. The face's end
// map is rebuilt on the way. 0, -5, or fn's first nonzero answer.
template <class Fn>
int walk_boundary(pxr_face *face, Fn &&fn) {
  qv::int_map_free(face->end_map);
  face->end_map = nullptr;
  if (face->edge_count < 1) return kNoMemory;
  face->end_map = qv::int_map_new(2 * face->edge_count, 2 * face->edge_count);
  if (!face->end_map) return kNoMemory;
  int next = 0;
  for (int p = 0; p < face->edge_count; ++p) {
    const pxr_face_edge &e = face->edges[p];
    if (!has_line(e)) continue;
    const int n = e.line_vertex_count;
    auto end = [&](int k, int uv_end) {
      int local = 0;
      if (qv::int_map_find(face->end_map, uv_end, &local)) return fn(p, k, local - 1);
      if (!qv::int_map_set(face->end_map, uv_end, next + 1)) return kNoMemory;
      return fn(p, k, next++);
    };
    if (int s = end(0, e.uv_extremity_ids[0])) return s;
    for (int k = 1; k < n - 1; ++k)
      if (int s = fn(p, k, next++)) return s;
    if (n > 1)
      if (int s = end(n - 1, e.uv_extremity_ids[1])) return s;
  }
  return 0;
}

// The partner of the slave's edge on the master face, 0 when none is
// declared.
int partner_edge(const pxr_face *slave, const pxr_face *master, int edge_id) {
  quorvane_cad_t *cad = slave->cad_state->cad;
  int n = 0;
  if (quorvane_cad_get_edge_id_periodicity_count(cad, edge_id, &n) != 0) return 0;
  for (int i = 1; i <= n; ++i) {
    int own = 0, partner_face = 0, partner = 0, orientation = 0;
    if (quorvane_cad_get_edge_id_periodicity(cad, edge_id, i, &own, &partner_face, &partner, &orientation) != 0)
      continue;
    if (own != 0 && own == slave->id && partner_face == master->id) return partner;
  }
  return 0;
}

}  // namespace

int pxr_periodic_apply_transformation(const double R[9], const double P0[3], const double Q0[3], const double x[3],
                                      double out[3]) {
  double d[3];
  difference(x, P0, d);
  for (int i = 0; i < 3; ++i) out[i] = R[3 * i] * d[0] + R[3 * i + 1] * d[1] + R[3 * i + 2] * d[2] + Q0[i];
  return 0;
}

int pxr_periodic_face_link(pxr_face *slave, pxr_face *master, int *link) {
  const pxr_uvmesh &ms = *master->uvmesh;
  const int boundary = ms.boundary_point_count;
  std::fill(link, link + boundary, -1);
  // Master side: the local numbers along each of its face edges' lines.
  qv::unique_block<int> offsets(qv::alloc_array<int>(master->edge_count + 1LL));
  if (!offsets) return kNoMemory;
  for (int p = 0; p < master->edge_count; ++p)
    offsets.get()[p + 1] = offsets.get()[p] + (has_line(master->edges[p]) ? master->edges[p].line_vertex_count : 0);
  // Every position once, and a mark per edge use taken by a slave edge.
  qv::unique_block<int> locals(qv::alloc_array<int>(offsets.get()[master->edge_count] + 1LL));
  qv::unique_block<unsigned char> taken(qv::alloc_array<unsigned char>(master->edge_count + 1LL));
  if (!locals || !taken) return kNoMemory;
  if (int s = walk_boundary(master, [&](int p, int k, int local) {
        locals.get()[offsets.get()[p] + k] = local;
        return 0;
      }))
    return s;

  // Slave side: each edge matched against an untaken use of its partner,
  // position by position, reversed when the lines run opposite ways.
  int orientation = 1, use = -1, slave_edge = -1;
  auto start_edge = [&](int p) {
    const pxr_face_edge &e = slave->edges[p];
    const int partner = partner_edge(slave, master, e.id);
    // A partner missing on the master, or with all its uses taken, fails.
    // A seam edge of the master serves its slave uses in turn, each pair of
    // uses oriented by its own lines, which run as their uses do.
    use = -1;
    for (int q = 0; partner != 0 && q < master->edge_count && use < 0; ++q)
      if (master->edges[q].id == partner && !taken.get()[q] && has_line(master->edges[q])) use = q;
    if (use < 0) return say(slave, -1, kPeriodicityError);
    taken.get()[use] = 1;
    orientation = e.dcm_link == master->edges[use].dcm_link ? 1 : -1;
    slave_edge = p;
    return 0;
  };
  if (int s = walk_boundary(slave, [&](int p, int k, int local) {
        if (p != slave_edge)
          if (int s2 = start_edge(p)) return s2;
        const int n = slave->edges[p].line_vertex_count;
        const int at = orientation > 0 ? k : n - 1 - k;
        if (at < offsets.get()[use + 1] - offsets.get()[use]) {
          const int m = locals.get()[offsets.get()[use] + at];
          if (m >= 0 && m < boundary) link[m] = local;
        }
        return 0;
      }))
    return s;
  // Elements refer to every boundary point of the master, and the points
  // after the boundary keep their numbers: both boundaries must match.
  if (slave->uvmesh->boundary_point_count != boundary) return say(slave, -1, kPeriodicityError);
  for (int m = 0; m < boundary; ++m)
    if (link[m] < 0) return say(slave, -1, kPeriodicityError);
  return 0;
}

int pxr_periodic_face_transformation(const pxr_face *slave, const pxr_face *master, const int *link, double R[9],
                                     double P0[3], double Q0[3]) {
  // Only linked (boundary) points enter the fit.
  const int n = std::min(master->uvmesh->boundary_point_count, slave->uvmesh->boundary_point_count);
  if (n < 3) return say(slave, -1, "ERROR : internal periodic meshing error\n");
  auto P = [&](int k) { return xyz(master, k); };
  auto Q = [&](int k) { return xyz(slave, link[k]); };
  if (link[0] < 0 || link[1] < 0) return -1;
  for (int k = 0; k < 3; ++k) P0[k] = P(0)[k], Q0[k] = Q(0)[k];
  double a[3][3], b[3][3];  // the three directions on each side
  difference(P(1), P0, a[0]);
  difference(Q(1), Q0, b[0]);
  if (!normalise(a[0]) || !normalise(b[0])) return say(slave, -1, "ERROR : two duplicate point - periodic meshing\n");

  // Third point: the most nearly perpendicular to the first direction.
  int t = 2;
  double best = 2;
  for (int k = 2; k < n; ++k) {
    double e[3];
    difference(P(k), P0, e);
    if (qv::norm3(e) < kCloseDistance) continue;
    normalise(e);
    const double q = std::fabs(qv::dot3(e, a[0]));
    if (q <= best) best = q, t = k;
    if (q <= 0.1) break;
  }
  difference(P(t), P0, a[1]);
  if (qv::norm3(a[1]) < kCloseDistance) return say(slave, -1, "ERROR : internal periodic meshing error\n");
  normalise(a[1]);
  if (link[t] < 0) return -1;
  difference(Q(t), Q0, b[1]);
  if (qv::norm3(b[1]) < kCloseDistance) return say(slave, -1, "ERROR : internal periodic meshing error\n");
  normalise(b[1]);

  // Fourth direction: a point well out of the plane of the first two, or
  // their cross product on a flat face.
  int j = 2;
  double largest = 0;
  bool found = false;
  for (int k = 2; k < n; ++k) {
    double e[3], c[3];
    difference(P(k), P0, e);
    if (qv::norm3(e) < kCloseDistance) continue;
    normalise(e);
    qv::cross3(a[1], e, c);
    const double x = std::fabs(qv::dot3(a[0], c));
    if (x > largest) largest = x, j = k;
    if (x > 0.5) {
      found = true;
      break;
    }
  }
  if (found || largest > 0.1) {
    difference(P(j), P0, a[2]);
    normalise(a[2]);
    if (link[j] < 0) return -1;
    difference(Q(j), Q0, b[2]);
    if (!normalise(b[2])) return say(slave, -1, "ERROR : periodicity null vector...");
  } else {
    qv::cross3(a[0], a[1], a[2]);
    qv::cross3(b[0], b[1], b[2]);
    if (!normalise(a[2]) || !normalise(b[2])) return say(slave, -1, "ERROR : periodic : should not happen\n");
  }

  // R = B A^-1, A and B with the directions as columns.
  double A[9], inverse[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) A[3 * r + c] = a[c][r];
  for (int c = 0; c < 3; ++c) {
    const double unit[3] = {c == 0 ? 1.0 : 0.0, c == 1 ? 1.0 : 0.0, c == 2 ? 1.0 : 0.0};
    double column[3];
    if (drv_solve3x3(A, unit, column) == 0) return say(slave, -1, "ERROR : periodic : non inversible matrix\n");
    for (int r = 0; r < 3; ++r) inverse[3 * r + c] = column[r];
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) R[3 * r + c] = b[0][r] * inverse[c] + b[1][r] * inverse[3 + c] + b[2][r] * inverse[6 + c];
  return 0;
}

int pxr_periodic_face_place_interior(pxr_face *slave, const pxr_face *master, const double R[9], const double P0[3],
                                     const double Q0[3]) {
  pxr_process_cad *cs = slave->cad_state;
  plexura_process *process = cs->process;
  pxr_uvmesh &m = *slave->uvmesh;
  const pxr_uvmesh &mm = *master->uvmesh;
  const int first = m.boundary_point_count, total = mm.point_count, to_place = total - first;
  if (to_place < 1) return 0;
  // Room was reserved by the caller for every point placed.
  if (m.point_capacity < total || slave->local_map_capacity < total || cs->vertex_capacity - cs->vertex_used < to_place)
    return -1;
  const double tol = 1e-5 * std::sqrt(qv::dot3(cs->box_extent, cs->box_extent));
  const double bound = process->settings->periodic_tolerance;

  // Layer stamps: -1 not placed yet, 0 the boundary, l placed in layer l.
  qv::unique_block<int> stamps(qv::alloc_array<int>(total));
  qv::unique_block<int> lists(qv::alloc_array<int>(2LL * m.element_count + 2));
  if (!stamps || !lists) return kNoMemory;
  int *stamp = stamps.get(), *list = lists.get(), *next = list + m.element_count + 1;
  std::fill(stamp, stamp + total, -1);
  std::fill(stamp, stamp + first, 0);
  int count = m.element_count;
  for (int k = 0; k < count; ++k) list[k] = k;
  for (int k = 0; k < m.element_count; ++k) {
    const int *e = m.elements + 6LL * k;
    if (e[0] != 3 && e[0] != 4) return -1;
    for (int c = 1; c <= e[0]; ++c)
      if (e[c] < 1 || e[c] > total) return -1;
  }

  int placed = 0;
  for (int layer = 1; placed < to_place; ++layer) {
    if (process->verbose > 99) {
      std::snprintf(process->message, sizeof process->message, "nb_couche : %d\n", layer);
      pxr_gen_message(process, 0, process->message);
    }
    const int placed_before = placed;
    int next_count = 0;
    for (int i = 0; i < count; ++i) {
      const int *e = m.elements + 6LL * list[i];
      int known = 0;
      for (int c = 1; c <= e[0] && !known; ++c)
        if (stamp[e[c] - 1] == layer - 1) known = e[c];
      if (!known) {
        next[next_count++] = list[i];
        continue;
      }
      double uv[2] = {m.points[2LL * (known - 1)], m.points[2LL * (known - 1) + 1]};
      for (int c = 1; c <= e[0]; ++c) {
        const int L = e[c] - 1;
        if (stamp[L] != -1) continue;
        stamp[L] = layer;
        const int v = cs->vertex_used++;
        slave->local_map[L] = v;
        double *x = cs->vertex_xyz + 3LL * v;
        double target[3];
        pxr_periodic_apply_transformation(R, P0, Q0, xyz(master, L), target);
        std::copy(target, target + 3, x);
        // An image starts with its original's size; interior sizes are
        // computed again by the per-face loop.
        std::copy_n(cs->vertex_metrics + 9LL * master->local_map[L], 9, cs->vertex_metrics + 9LL * v);
        double s[3], J[6], su[3], sv[3];
        if (int st = quorvane_cad_face_surface(slave->cad_face, uv, s, su, sv, nullptr, nullptr, nullptr)) return st;
        for (int r = 0; r < 3; ++r) J[2 * r] = su[r], J[2 * r + 1] = sv[r];
        int evaluations = 0;
        if (int st = pxr_surface_inverse_broyden(uv, slave->cad_face, target, J, &evaluations, tol))
          return say(slave, st, "ERROR : periodicity : broyden did not converged\n");
        if (evaluations > kEvaluationLimit) {
          double r[3];
          if (int st = pxr_face_surface_residual(slave->cad_face, uv, target, r)) return st;
          if (qv::norm3(r) > bound) return -1;
        }
        m.points[2LL * L] = uv[0];
        m.points[2LL * L + 1] = uv[1];
        if (int st = quorvane_cad_face_surface(slave->cad_face, uv, x, nullptr, nullptr, nullptr, nullptr, nullptr))
          return st;
        ++placed;
      }
    }
    // A point that no element reaches would be waited for forever.
    if (placed == placed_before) return -1;
    std::copy(next, next + next_count, list);
    count = next_count;
  }
  m.point_count = slave->local_map_used = total;
  return 0;
}

int pxr_periodic_face_mesh(pxr_face *slave, pxr_face *master) {
  if (!slave || !master || !slave->uvmesh || !master->uvmesh || !master->local_map) return -1;
  pxr_process_cad *cs = slave->cad_state;
  plexura_process *process = cs->process;
  if (slave->local_map_used < 1) return kNoMemory;
  const pxr_uvmesh &mm = *master->uvmesh;
  if (mm.point_count < mm.boundary_point_count || mm.inside_count < 0 || mm.inside_count > mm.element_count ||
      master->local_map_used < mm.point_count || !slave->local_map ||
      slave->local_map_used < slave->uvmesh->boundary_point_count)
    return -1;
  auto sound = [cs](const pxr_face *f, int n) {
    return std::all_of(f->local_map, f->local_map + n, [cs](int v) { return v >= 0 && v < cs->vertex_used; });
  };
  if (!sound(master, mm.point_count) || !sound(slave, slave->uvmesh->boundary_point_count)) return -1;
  qv::unique_block<int> link(qv::alloc_array<int>(mm.boundary_point_count + 1LL));
  if (!link) return kNoMemory;
  if (int s = pxr_periodic_face_link(slave, master, link.get()))
    return say(slave, s, "ERROR : failure in computing link for periodic meshing\n");
  double R[9], P0[3], Q0[3];
  if (pxr_periodic_face_transformation(slave, master, link.get(), R, P0, Q0) != 0)
    return say(slave, -1, "ERROR : failure in computing the matrix and vector for periodic meshing\n");
  if (process->debug) {
    for (int r = 0; r < 3; ++r) {
      std::snprintf(process->message, sizeof process->message, "%e   %e   %e\n", R[3 * r], R[3 * r + 1], R[3 * r + 2]);
      pxr_gen_message(process, 0, process->message);
    }
    for (const double *p : {P0, Q0}) {
      pxr_gen_message(process, 0, "\n");
      std::snprintf(process->message, sizeof process->message, "(%e,%e,%e)\n", p[0], p[1], p[2]);
      pxr_gen_message(process, 0, process->message);
    }
    pxr_gen_message(process, 0, "\n");
  }

  // Room for every master point after the boundary, the master's CAD
  // points included: all of them are placed.
  pxr_uvmesh &m = *slave->uvmesh;
  const int total = mm.point_count;
  m.element_count = m.inside_count = 0;
  if (pxr_uvmesh_reserve_ints(slave, std::max(0, total - slave->local_map_used)) != 0 ||
      pxr_uvmesh_reserve(&m, std::max(0, total - m.point_count), mm.inside_count) != 0 ||
      pxr_vertices_reserve(cs, std::max(0, total - m.boundary_point_count)) != 0)
    return kNoMemory;

  const int boundary = mm.boundary_point_count;
  for (int k = 0; k < mm.inside_count; ++k) {
    const int *from = mm.elements + 6LL * k;
    int *to = m.elements + 6LL * k;
    std::copy(from, from + 6, to);
    for (int c = 1; c <= 4; ++c) {
      const int p = from[c];
      if (p < 0 || p > total) return -1;
      if (p >= 1 && p <= boundary) to[c] = link.get()[p - 1] + 1;
    }
    ++m.element_count;
    ++m.inside_count;
  }
  if (int s = pxr_periodic_face_place_interior(slave, master, R, P0, Q0)) return s;
  // The points after the boundary follow the master's layout.
  m.required_point_count = mm.required_point_count;
  return 0;
}
