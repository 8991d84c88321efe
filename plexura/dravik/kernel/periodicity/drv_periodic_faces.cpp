// Seams of faces whose surface closes on itself: after the import the two
// sides of a seam are free uses whose ends meet in space but lie a period
// apart in the uv plane. Ends beside each other along the boundary become
// one point (p-periodic); two free uses joining the same two points and
// running together become one curve (c-periodic). A seam that is itself
// closed in space (each seam of a torus) is one curve on one point once
// its two sides run together a period apart.

#include <cmath>
#include <limits>

#include "plexura/dravik/kernel/repair/drv_cleaning.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "plexura/dravik/kernel/uv/drv_uv_topology.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool live(const drv_edge *e) { return e && !(e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE)); }

int use_count(const drv_cad *cad, int curve_id) {
  if (curve_id <= 0 || curve_id >= cad->curve_classes.count || !cad->curve_classes.items) return 0;
  const drv_topo_class *c = drv_curve_class(cad, curve_id);
  return c ? c->use_count : 0;
}

bool free_use(const drv_cad *cad, const drv_edge *e) { return live(e) && use_count(cad, e->curve_id) == 1; }

drv_topo_class *point_class(const drv_cad *cad, int point_id) {
  if (point_id <= 0 || point_id >= cad->point_classes.count || !cad->point_classes.items) return nullptr;
  return drv_point_class(cad, point_id);
}

// Two point ids are one point when their classes share a representative;
// an id without a class is only itself.
int rep(const drv_cad *cad, int point_id) {
  const drv_topo_class *c = point_class(cad, point_id);
  return c ? c->rep_id : -point_id;
}

const double *end_point(const drv_edge *e, int k) { return drv_edge_point(e, k == 0 ? e->first : e->last); }

bool avoids(const drv_cad *cad, const drv_edge *x, int point_rep) {
  return rep(cad, x->end_point_ids[0]) != point_rep && rep(cad, x->end_point_ids[1]) != point_rep;
}

// Shortest live use of the face among the curves ending at the class.
double shortest_use(const drv_face *face, const drv_topo_class *c, double m) {
  if (!c || !c->curve_ids) return m;
  for (int k = 1; k <= c->curve_ids->count; ++k) {
    const drv_edge *e = drv_curve_edge(face->cad, c->curve_ids->keys[k]);
    if (live(e) && e->face == face && e->xyz_length < m) m = e->xyz_length;
  }
  return m;
}

struct Face {
  drv_face *face;
  drv_cad *cad;
  drv_session *session;
  double tol2;
  int status;  // of the last periodicity query or surface evaluation
  bool trace;

  void rejected() const {
    if (trace) drv_send_format(session, 0, "p-periodic face rej (%i)\n", face->id);
  }

  // Length of the way across the surface from the point E to the point O:
  // through the surface at the quarters of their uv segment, up to the
  // first evaluation that fails (*failed then set). Each evaluation's
  // status becomes the face status.
  double way_across(const double *E, const double *O, bool *failed) {
    const double step[2] = {(O[1] - E[1]) / 4, (O[2] - E[2]) / 4};
    const double *previous = E + 3;
    double samples[3][3];
    double L = 0;
    for (int j = 1; j <= 3; ++j) {
      const double uv[2] = {E[1] + j * step[0], E[2] + j * step[1]};
      status = quorvane_cad_face_surface(face->cad_face, uv, samples[j - 1], nullptr, nullptr, nullptr, nullptr,
                                         nullptr);
      if (status != 0) {
        *failed = true;
        break;
      }
      L += std::sqrt(qv::dist2_3(previous, samples[j - 1]));
      previous = samples[j - 1];
    }
    return L + std::sqrt(qv::dist2_3(previous, O + 3));
  }

  bool closed_in_space(const drv_edge *e) const {
    return e->points && e->last - e->first >= 2 && qv::dist2_3(end_point(e, 0) + 3, end_point(e, 1) + 3) <= tol2;
  }

  // A seam closed in space has both sides' ends on one place, so that no
  // end is beside another along a single use and the p-periodic test
  // cannot join them. Its two sides are free uses of the face, each closed
  // in space, that run together and that one shift of the uv plane carries
  // onto each other, the way across the surface between them being long
  // (a period, not a pole): their four ends become one point and the two
  // uses one curve. 0, or -5 when a merge runs out of memory.
  int closed_seam(drv_edge *e) {
    if (status != 0 || !closed_in_space(e)) return 0;
    const double slack = 1e-6 * face->uv_diagonal;
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *o = drv_face_edge(face, i);
      if (o == e || !free_use(cad, o) || !closed_in_space(o)) continue;
      if (qv::dist2_3(end_point(o, 0) + 3, end_point(e, 0) + 3) > tol2) continue;
      const int orientation = drv_closed_curve_orientation_compare(e, o);
      double max = 0, mean = 0;
      if (drv_edge_pair_max_distance(e, o, orientation, &max, &mean, tol2) != 1 ||
          !drv_edges_identification_allowed(e, o))
        continue;
      const double *E = end_point(e, 0), *E1 = end_point(e, 1);
      const double *O = end_point(o, orientation == 1 ? 0 : 1), *O1 = end_point(o, orientation == 1 ? 1 : 0);
      const double shift[2] = {O[1] - E[1], O[2] - E[2]};
      if (!(std::hypot(O1[1] - E1[1] - shift[0], O1[2] - E1[2] - shift[1]) <= slack) ||
          !(std::hypot(shift[0], shift[1]) > slack))
        continue;
      bool failed = false;
      const double L = way_across(E, O, &failed);
      if (failed) return 0;
      const double D = std::sqrt(qv::dist2_3(O + 3, E + 3));
      if (2 * D > L || L * L <= tol2) {
        if (trace) drv_send_format(session, 0, "s-periodic face prej (%i) : %e %e\n", face->id, D, L);
        continue;
      }
      const int ends[3] = {e->end_point_ids[1], o->end_point_ids[0], o->end_point_ids[1]};
      for (const int p : ends)
        if (drv_point_classes_merge(cad, e->end_point_ids[0], p) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
      if (drv_curve_classes_merge(cad, e->curve_id, o->curve_id) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
      if (trace) drv_send_format(session, 0, "s-periodic face (%i)\n", face->id);
      return 0;
    }
    return 0;
  }

  // The p-periodic test of end k of e; false when the face status makes
  // the rest of e pass over.
  bool p_periodic(drv_edge *e, int k) {
    const int ep = e->end_point_ids[k], erep = rep(cad, ep);
    const double *E = end_point(e, k);
    // Partner: the nearest end of another free use avoiding E's point.
    const drv_edge *o_use = nullptr;
    int ok = 0;
    double d2 = kInfinity;
    for (int i = 0; i < face->edge_use_count; ++i) {
      const drv_edge *o = drv_face_edge(face, i);
      if (o == e || !free_use(cad, o) || o->first > o->last || !avoids(cad, o, erep)) continue;
      for (int end = 0; end < 2; ++end) {
        const double d = qv::dist2_3(end_point(o, end) + 3, E + 3);
        if (d < d2) {
          d2 = d;
          o_use = o;
          ok = end;
        }
      }
    }
    if (!o_use || d2 > tol2) return true;
    const int op = o_use->end_point_ids[ok], orep = rep(cad, op);
    const double *O = end_point(o_use, ok);
    // Support: the use nearest to O among those avoiding O's point.
    const drv_edge *x_use = nullptr;
    int s = 0;
    double best = kInfinity;
    for (int i = 0; i < face->edge_use_count; ++i) {
      const drv_edge *x = drv_face_edge(face, i);
      if (!x || x->first > x->last || !x->points || !avoids(cad, x, orep)) continue;
      double d = 0;
      int segment = 0;
      if (x->first == x->last) {
        d = qv::dist2_3(drv_edge_point(x, x->first) + 3, O + 3);
      } else {
        d = kInfinity;
        for (int j = x->first; j < x->last; ++j) {
          const double dj = drv_point_segment_dist2_3d(O + 3, drv_edge_point(x, j) + 3, drv_edge_point(x, j + 1) + 3,
                                                       nullptr);
          if (dj < d) {
            d = dj;
            segment = j;
          }
        }
        if (!(d <= tol2)) continue;
      }
      if (d < best) {
        best = d;
        x_use = x;
        s = segment;
      }
    }
    if (!x_use) return true;
    // Adjacency: O lies beside E along a use leaving E's point.
    const bool beside = (rep(cad, x_use->end_point_ids[0]) == erep && s == x_use->first) ||
                        (rep(cad, x_use->end_point_ids[1]) == erep && s == x_use->last - 1);
    if (!beside) return true;
    const double m = shortest_use(face, point_class(cad, op), shortest_use(face, point_class(cad, ep), kInfinity));
    // A squared distance against a tenth of a length, as the rule has it.
    if (d2 > 0.1 * m) {
      if (trace) drv_send_format(session, 0, "p-periodic face ltrej (%i) : %e %e\n", face->id, d2, m);
      rejected();
      return true;
    }
    if (status != 0) return false;
    bool failed = false;
    const double L = way_across(E, O, &failed);
    const double D = std::sqrt(qv::dist2_3(O + 3, E + 3));
    if (2 * D > L) {
      if (trace) drv_send_format(session, 0, "p-periodic face prej (%i) : %e %e\n", face->id, D, L);
      rejected();
      return true;
    }
    if (failed) {
      rejected();
      return true;
    }
    drv_point_classes_merge(cad, ep, op);
    if (trace) drv_send_format(session, 0, "p-periodic face (%i)\n", face->id);
    return true;
  }

  // Free uses (of any face) ending at the point class that join the same
  // two points and run together are one curve.
  void c_periodic(int point_id) {
    for (int i = 1;; ++i) {
      const drv_topo_class *P = point_class(cad, point_id);
      if (!P || !P->curve_ids || i > P->curve_ids->count) return;
      drv_edge *ea = drv_curve_edge(cad, P->curve_ids->keys[i]);
      if (!free_use(cad, ea)) continue;
      const int a0 = rep(cad, ea->end_point_ids[0]), a1 = rep(cad, ea->end_point_ids[1]);
      for (int j = 1; j <= P->curve_ids->count; ++j) {
        drv_edge *eb = drv_curve_edge(cad, P->curve_ids->keys[j]);
        if (eb == ea || !free_use(cad, eb)) continue;
        const int b0 = rep(cad, eb->end_point_ids[0]), b1 = rep(cad, eb->end_point_ids[1]);
        if (!((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0))) continue;
        const int o = drv_curve_orientation_compare(ea, eb);
        double max = 0, mean = 0;
        if (drv_edge_pair_max_distance(ea, eb, o, &max, &mean, tol2) != 1 || !drv_edges_identification_allowed(ea, eb))
          continue;
        drv_curve_classes_merge(cad, ea->curve_id, eb->curve_id);
        if (trace) drv_send_format(session, 0, "c-periodic face (%i)\n", face->id);
        break;  // ea is no longer free; the set is read again
      }
    }
  }
};

// 0 when the face may be periodic (or its periodicity is unknown), with
// the status of the last query; false when it surely is not.
bool may_be_periodic(quorvane_cad_face_t *cad_face, int *status) {
  int known = 0;
  *status = quorvane_cad_face_has_surface_periodicity(cad_face, &known);
  if (*status != 0 || !known) return true;
  int up = 0, vp = 0;
  double pu = 0, pv = 0;
  *status = quorvane_cad_face_get_surface_periodicity(cad_face, &up, &vp, &pu, &pv);
  return *status != 0 || up || vp;
}

}  // namespace

int drv_process_periodic_faces(drv_cad *cad) {
  if (!cad || !cad->session) return 0;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!face || !face->cad_face) continue;
    Face pass{face, cad, cad->session, cad->session->tolerances.sewing_tolerance * cad->session->tolerances.sewing_tolerance,
              0, cad->session->tolerances.trace_level > 99};
    if (!may_be_periodic(face->cad_face, &pass.status)) continue;
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      if (!live(e) || !e->points || e->first > e->last) continue;
      bool abandoned = false;
      for (int k = 0; k < 2 && !abandoned; ++k) {
        if (!free_use(cad, e)) continue;
        abandoned = !pass.p_periodic(e, k);
        if (!abandoned) pass.c_periodic(e->end_point_ids[k]);
      }
      if (!abandoned && free_use(cad, e) && pass.closed_seam(e) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
    }
  }
  return 0;
}
