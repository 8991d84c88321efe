// The legacy edge mesher's road on the deprecated pipeline: the CAD edges
// are discretised by the edge mesher (the current module's operations, run
// with the legacy switches), over back-maps made from the older core's
// curve sizes; the older core then takes the points of each curve as its
// 3D curve table C3D.

#include "plexura/kernel/deprecated/pxr_legacy_curves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/deprecated/pxr_curve_sizes.h"
#include "plexura/kernel/deprecated/pxr_legacy_adapters.h"
#include "plexura/kernel/deprecated/pxr_legacy_tables.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/kernel/pipeline/outside_entries.h"

namespace {

constexpr int kNoMemory = -5;

// y at x on the piecewise linear (xs, ys), n points from 0; xs monotone
// (either way), clamped at its ends.
double remap(const double *xs, const double *ys, int n, double x) {
  if (n < 1) return 0;
  if (n == 1) return ys[0];
  const bool rising = xs[n - 1] >= xs[0];
  auto before = [&](double a, double b) { return rising ? a <= b : a >= b; };
  if (before(x, xs[0])) return ys[0];
  if (before(xs[n - 1], x)) return ys[n - 1];
  int lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    (before(xs[mid], x) ? lo : hi) = mid;
  }
  const double span = xs[hi] - xs[lo];
  const double f = span != 0 ? (x - xs[lo]) / span : 0;
  return ys[lo] + f * (ys[hi] - ys[lo]);
}

// The edge mesher's use of patch curve (is, ic), or null when the curve is
// not one CAD edge of its face.
dcm_edge_use *use_of(xow *w, int is, int ic) {
  const quorvane_plexura_session_t *session = w->session;
  dcm *d = session && session->legacy ? session->legacy->edge_mesher : nullptr;
  const xos_curve &c = w->xos_glo.TSMO[is].TC[ic];
  const int face = pxr_face_of_patch(w, is);
  if (!d || c.iedge < 1 || face < 1 || face > d->face_count) return nullptr;
  dcm_face &f = d->faces[face - 1];
  return c.iedge <= f.use_count && f.uses[c.iedge - 1].support_count >= 2 ? &f.uses[c.iedge - 1] : nullptr;
}

// Whether 3D curve (first occurrence R) goes through the edge mesher: a
// CAD edge of its face, not collapsed, with a polyline to measure on.
bool on_road(const xos_curve &R) { return R.iedge >= 1 && R.sens != 0 && R.n >= 2 && R.t && R.s3d; }

// The back-map of every use of 3D curve igloc: the older core's samples of
// the integral of 1 / size along its first occurrence R (the own road's
// samples), abscissae in each use's support lengths.
int curve_backmaps(xow *w, int igloc) {
  xos_glo_block &g = w->xos_glo;
  int is = 0, ic = 0;
  const xos_curve *first = pxr_first_user(w, igloc, &is, &ic);
  if (!first || !on_road(*first)) return 0;
  const xos_curve &R = *first;
  const int n = R.n;
  pxr_curve_samples(w, is, ic);
  if (w->error.status) return -1;
  const int m = g.nstack;
  const double *a = g.stack_a, *b = g.stack_b;  // 1..m
  if (m < 2) return 0;
  for (int k = g.curv_head[igloc]; k >= 1 && k <= g.ncurv_list; k = g.curv_list[3 * k - 3]) {
    const int js = g.curv_list[3 * k - 2], jc = g.curv_list[3 * k - 1];
    dcm_edge_use *u = use_of(w, js, jc);
    if (!u) continue;
    // The use R was read from pairs by parameter; another use of the edge
    // (its own supports, maybe run the other way) by the share of length.
    const bool own = js == is && jc == ic;
    const double total = u->cumulative_length[u->support_count - 1];
    const double scale = R.s3d[n] > R.s3d[1] ? total / (R.s3d[n] - R.s3d[1]) : 0;
    const bool reversed =
        !own && R.xyz && u->support_xyz &&
        qv::dist2_3(u->support_xyz, R.xyz) > qv::dist2_3(u->support_xyz, R.xyz + 3 * (n - 1));
    quorvane_free(u->backmap_abscissa);
    quorvane_free(u->backmap_length);
    u->backmap_abscissa = qv::alloc_array<double>(m);
    u->backmap_length = qv::alloc_array<double>(m);
    u->backmap_count = 0;
    if (!u->backmap_abscissa || !u->backmap_length) return kNoMemory;
    for (int i = 1; i <= m; ++i) {
      const double along = (a[i] - R.s3d[1]) * scale;
      const double t = own ? remap(R.s3d + 1, R.t + 1, n, a[i]) : 0;
      u->backmap_abscissa[i - 1] = own        ? remap(u->support_t, u->cumulative_length, u->support_count, t)
                                   : reversed ? total - along
                                              : along;
      u->backmap_length[i - 1] = b[i];
    }
    // The use's lengths run with its supports: the back-map must too.
    if (u->backmap_abscissa[0] > u->backmap_abscissa[m - 1]) {
      std::reverse(u->backmap_abscissa, u->backmap_abscissa + m);
      std::reverse(u->backmap_length, u->backmap_length + m);
      for (int i = 0; i < m; ++i) u->backmap_length[i] = b[m] - u->backmap_length[i];
    }
    u->backmap_count = m;
  }
  return 0;
}

bool two_nodes_per_edge(const char *element) {
  return std::strcmp(element, "p2") == 0 || std::strcmp(element, "q2.0") == 0;
}

}  // namespace

int pxr_dcm_legacy_load(dcm *d, double *diagonal) {
  if (!d) return -1;
  d->debug = 0;  // the legacy module writes no debug meshes
  if (int s = dcm_load_cad(d)) return s;
  if (diagonal) *diagonal = d->diagonal;
  return 0;
}

int pxr_dcm_legacy_generate(dcm *d) {
  if (!d) return -1;
  if (int s = dcm_legacy_build_wire_backmaps(d)) return s;
  d->debug = 0;
  // No change tracking on this road: every use and wire is treated.
  for (int f = 0; f < d->face_count; ++f)
    for (int i = 0; i < d->faces[f].use_count; ++i) d->faces[f].uses[i].flags |= kDcmUseModified;
  for (int i = 0; i < d->wire_count; ++i) d->wires[i].flags |= kDcmWireModified;
  if (int s = dcm_generate(d)) return s;
  return dcm_legacy_sample_wire_points(d);
}

namespace {

void clear_periodic_links(dcm *d) {
  if (d->periodic_uses) qv::key_multimap_free(d->periodic_uses);
  d->periodic_uses = nullptr;
  dcm_pair_map_free(d->periodic_groups);
  d->periodic_groups = nullptr;
}

}  // namespace

int pxr_export_edge_periodicity(quorvane_plexura_session_t *session) {
  pxr_legacy_tables *t = session ? session->legacy : nullptr;
  dcm *d = t ? t->edge_mesher : nullptr;
  if (!d) return -1;
  if (!t->has_periodicity) return 0;
  if (!(d->flags & kDcmCadLoaded)) return -1;
  clear_periodic_links(d);
  const qv::key_map<qv::ordered_pair_key> *signs = t->edge_pair_orientation;
  const int pairs = signs ? signs->set.count : 0;
  d->periodic_uses = qv::key_multimap_new(10, 10, 30, 1, 3);
  d->periodic_groups = dcm_pair_map_new(10, std::max(pairs, 1));
  if (!d->periodic_uses || !d->periodic_groups) return kNoMemory;
  auto cad_id = [t](int internal, int *id) { return qv::int_map_find(t->edge_id, internal, id); };
  // Class numbers never exceed the edges numbered; merged classes are empty.
  for (int k = 1; t->edge_class_members && k <= t->edge_count; ++k) {
    qv::key_multimap_cursor cursor;
    if (!qv::key_multimap_cursor_seek(&cursor, t->edge_class_members, k)) continue;
    while (const int *member = qv::key_multimap_next_tuple(&cursor)) {
      int id = 0;
      if (!cad_id(*member, &id)) return -1;
      // The classes list a member once per record naming it: once here.
      bool listed = false;
      qv::key_multimap_cursor seen;
      for (bool open = qv::key_multimap_cursor_seek(&seen, d->periodic_uses, k); open && !listed;) {
        const int *m = qv::key_multimap_next_tuple(&seen);
        if (!m) break;
        listed = *m == id;
      }
      if (!listed && qv::key_multimap_insert(d->periodic_uses, &k, &id) == 0) return kNoMemory;
    }
  }
  for (int e = 1; e <= pairs; ++e) {
    int a = 0, b = 0;
    if (!cad_id(signs->set.keys[e].a, &a) || !cad_id(signs->set.keys[e].b, &b)) return -1;
    if (dcm_pair_map_set(d->periodic_groups, a, b, signs->values[e]) == 0) return kNoMemory;
  }
  return 0;
}

int pxr_share_periodic_edge_entries(quorvane_plexura_session_t *session) {
  pxr_legacy_tables *t = session ? session->legacy : nullptr;
  dcm *d = t ? t->edge_mesher : nullptr;
  if (!d) return -1;
  if (!t->has_periodicity) {
    clear_periodic_links(d);
    return 0;
  }
  if (!(d->flags & kDcmCadLoaded)) return -1;
  if (!d->periodic_uses || !d->periodic_groups)
    if (int s = pxr_export_edge_periodicity(session)) return s;
  // Every use of a class's members in one twin group, signed by its
  // member's orientation against the first member.
  for (int k = 1; k <= t->edge_count; ++k)
    if (int s = dcm_join_periodic_class(d, d->periodic_uses, d->periodic_groups, k)) return s;
  return 0;
}

int pxr_setup_legacy_curves(quorvane_plexura_session_t *session) {
  if (!session || !session->work || !session->legacy || !session->legacy->edge_mesher) return -1;
  xow *w = session->work;
  dcm *d = session->legacy->edge_mesher;
  const int N = w->xos_glo.ncurv_head;
  for (int k = 1; k <= N; ++k) {
    if (w->xo2d.verb > 69) xo_send(w, "curve %d/%d\n", k, N);
    if (int s = curve_backmaps(w, k)) return s;
  }
  return d->wire_count > 0 ? pxr_legacy_curve_sizes(session) : 0;
}

int pxr_legacy_curve_points(xow *w, int is, int ic, xos_curve *C) {
  const xos_curve &R = w->xos_glo.TSMO[is].TC[ic];
  dcm_edge_use *u = on_road(R) ? use_of(w, is, ic) : nullptr;
  const dcm *d = u && u->face ? u->face->owner : nullptr;
  if (!d || !u->first_segment || !(d->flags & kDcmGenerated)) return 0;
  // The use's chain, bounded by its point count against a broken link.
  int m = 0;
  const dcm_segment *last = nullptr;
  for (const dcm_segment *seg = u->first_segment; seg && m <= u->point_count; seg = seg->next)
    last = seg, ++m;
  if (m < 1 || m > u->point_count) return 0;
  const bool mids = two_nodes_per_edge(w->xos.element);
  const int p = mids ? 2 * m + 1 : m + 1;
  double *s = ondrel_alloc<double>(w, p + 1LL, "curve->s3d");
  if (!s) return 1;  // the failure is in the error record
  int q = 0;
  for (const dcm_segment *seg = u->first_segment; q < m; seg = seg->next)
    s[++q] = remap(R.t + 1, R.s3d + 1, R.n, d->points[seg->start].t);
  s[++q] = remap(R.t + 1, R.s3d + 1, R.n, d->points[last->end].t);
  std::sort(s + 1, s + m + 2);
  s[1] = R.s3d[1];
  s[m + 1] = R.s3d[R.n];
  if (mids) {
    for (int k = m + 1; k >= 1; --k) s[2 * k - 1] = s[k];
    for (int k = 2; k <= p - 1; k += 2) s[k] = (s[k - 1] + s[k + 1]) / 2;
  }
  ondrel_release(C->s3d);
  C->s3d = s;
  C->n = p;
  // Over a background the size map reads this curve's samples.
  if (w->xos.background) pxr_curve_samples(w, is, ic);
  return 1;
}

int pxr_legacy_curves_road(xow *w) {
  quorvane_plexura_session_t *session = w ? w->session : nullptr;
  if (!session || !session->legacy || !session->legacy->edge_mesher) return -1;
  const pxr_outside_entries *e = session->entries;
  dcm *d = session->legacy->edge_mesher;
  double diagonal = 0;
  if (int s = e->dcm_legacy_load(d, &diagonal)) return s;
  if (int s = e->pxr_share_periodic_edge_entries(session)) return s;
  if (int s = e->pxr_setup_legacy_curves(session)) return s;
  // The final-pass flag: from the last pass on, crossings in space are
  // repaired and the counts sorted for it.
  if (w->final_pass) d->flags |= kDcmConfigured;
  return e->dcm_legacy_generate(d);
}

int pxr_volume_free_wires(xow *w, const xos_free_wire **wires, int *count) {
  *wires = nullptr;
  *count = 0;
  quorvane_plexura_session_t *session = w ? w->session : nullptr;
  pxr_legacy_tables *t = session ? session->legacy : nullptr;
  dcm *d = t ? t->edge_mesher : nullptr;
  if (!d || w->xos_glo.use_deprecated_lineic_mesher || !(d->flags & kDcmGenerated) || d->wire_count <= 0) return 0;
  // The samples are the last generation's points: sizes there first.
  if (int s = pxr_wire_sizes_at_samples(session)) return s;
  quorvane_free(t->free_wires);
  quorvane_free(t->free_wire_xyz);
  t->free_wires = nullptr;
  t->free_wire_xyz = nullptr;
  t->free_wire_count = 0;
  auto handed = [](const dcm_wire &wire) {
    return wire.point_count >= 2 && wire.first_segment && wire.size_samples && wire.size_sample_count == wire.point_count;
  };
  long long points = 0;
  int n = 0;
  for (int i = 0; i < d->wire_count; ++i)
    if (handed(d->wires[i])) points += d->wires[i].point_count, ++n;
  if (n == 0) return 0;
  t->free_wires = qv::alloc_array<xos_free_wire>(n);
  t->free_wire_xyz = qv::alloc_array<double>(3 * points);
  if (!t->free_wires || !t->free_wire_xyz) return kNoMemory;
  double *x = t->free_wire_xyz;
  for (int i = 0; i < d->wire_count; ++i) {
    dcm_wire &wire = d->wires[i];
    if (!handed(wire)) continue;
    xos_free_wire &f = t->free_wires[t->free_wire_count];
    f.ends[0] = wire.vertex_ids[0];
    f.ends[1] = wire.vertex_ids[1];
    f.xyz = x;
    f.sizes = wire.size_samples;
    // The chain's start, then every segment's end, bounded by the count.
    int m = 0;
    auto put = [&](const dcm_point &p) { x[3 * m] = p.x, x[3 * m + 1] = p.y, x[3 * m + 2] = p.z, ++m; };
    put(d->points[wire.first_segment->start]);
    for (const dcm_segment *seg = wire.first_segment; seg && m < wire.point_count; seg = seg->next)
      put(d->points[seg->end]);
    if (m != wire.point_count) continue;  // a broken chain is not handed over
    f.npoints = m;
    x += 3 * m;
    ++t->free_wire_count;
  }
  *wires = t->free_wires;
  *count = t->free_wire_count;
  return 0;
}

int pxr_cad_vertex_point(xow *w, int id) {
  return w ? pxr_cad_vertex_internal_point(w->session, id) : 0;
}
