// Curve sizes without a background: physical and geometric sizes sampled
// at the legacy edge mesher's parameters.

#include "plexura/kernel/deprecated/pxr_curve_sizes.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdio>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_legacy_adapters.h"
#include "plexura/kernel/deprecated/pxr_legacy_tables.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "plexura/kernel/xoqms_m/xow.h"

namespace {

constexpr double kNoSize = 1e38;

// The physical size of curve c at t by hphy_flag: 0 or a status.
int physical_size(quorvane_plexura_session_t *session, const pxr_legacy_curve &c, double t, double *h) {
  xow *w = session->work;
  switch (w->xos.hphy_flag) {
    case 0:
      *h = kNoSize;
      return 0;
    case 1:
      // An hphydef not yet derived (still -1) must not become a size.
      *h = w->xos.hphydef > 0 ? w->xos.hphydef : kNoSize;
      return 0;
    case 2: {
      const pxr_size_callback &cb = session->size_callbacks[kPxrCallbackEdge];
      *h = kNoSize;
      if (!cb.function) return 0;
      double v = kNoSize;
      const int s = reinterpret_cast<quorvane_plexura_iso_cad_edge_fn>(cb.function)(c.id, t, &v, cb.user_data);
      if (s != 0) return s;
      *h = v;
      return 0;
    }
    default:
      std::snprintf(w->error.text, sizeof w->error.text, "set_hphyc: hphy_flag %d\n", w->xos.hphy_flag);
      return -1;
  }
}

// The smaller of the physical and geometric sizes at t.
int size_at(quorvane_plexura_session_t *session, const pxr_legacy_curve &c,
            const pxr_local_geometric_size *record, double t, double *x) {
  double hphy = 0, hgeo = 0;
  if (int s = physical_size(session, c, t, &hphy)) return s;
  if (int s = set_hgeoc_session(session, c.curve, record, &hgeo, t)) return s;
  *x = std::fmin(hphy, hgeo);
  return 0;
}

// The point callback's answer limits x when it succeeds with 0 < v <= x.
void limit_by_point(const quorvane_plexura_session_t *session, int point, double *x) {
  const pxr_size_callback &cb = session->size_callbacks[kPxrCallbackPoint];
  if (!cb.function) return;
  double v = -1;
  if (reinterpret_cast<quorvane_plexura_iso_cad_point_fn>(cb.function)(point, &v, cb.user_data) == 0 && v > 0 &&
      v <= *x)
    *x = v;
}

// Curve id's settings record from the type-6 callback, or null when there
// is no callback or it fails.
const pxr_local_geometric_size *curve_record(const quorvane_plexura_session_t *session, int id,
                                             pxr_local_geometric_size *record) {
  const pxr_size_callback &geometric = session->size_callbacks[kPxrCallbackType6];
  if (!geometric.function) return nullptr;
  double angle = 0, chord = 0, lo = 0, hi = 0;
  if (reinterpret_cast<quorvane_plexura_geometric_spec_fn>(geometric.function)(id, &angle, &chord, &lo, &hi,
                                                                          geometric.user_data) != 0)
    return nullptr;
  pxr_fill_local_size_values(record, angle, chord, lo, hi);
  return record;
}


// Entry `entry` of the ten-value size record of internal point p in each
// meshable patch holding it, in patch order; null past the last.
struct patch_vertex_sizes {
  xos_glo_block &g;
  int patch = 0;
  double *next(int p, int entry) {
    if (!g.BACKTC2D) return nullptr;
    while (++patch <= g.ns) {
      xos_patch &P = g.BACKTC2D[patch];
      if (P.status != 0 || !P.backmap_aniso || !P.iglops) continue;  // skipped patches
      for (int v = 1; v <= P.nbpoints; ++v)
        if (P.iglops[v] == p) return P.backmap_aniso + 10 * (v - 1) + entry;
    }
    return nullptr;
  }
};

// The older core's size at CAD vertex id (0: no limit).
double vertex_limit(quorvane_plexura_session_t *session, int id) {
  xow *w = session->work;
  const int p = pxr_cad_vertex_internal_point(session, id);
  if (p < 1) return 0;
  if (w->xos.hgeo_flag >= 10) {
    double h = 0;
    patch_vertex_sizes walk{w->xos_glo};
    while (const double *x = walk.next(p, 8)) h = h == 0 ? *x : std::fmin(h, *x);
    return h;
  }
  xos_glo_block &g = w->xos_glo;
  return g.carte_extrem && p <= std::max(g.nvertices, g.npoints) ? g.carte_extrem[p] : 0;
}

// The legacy edge mesher's free wires as this step's curves, at their
// samples: the support vertices, or after a generation its points. Their
// sizes go back to the wires when this goes.
struct wire_curves {
  dcm *d;
  pxr_legacy_curve *c = nullptr;
  int n = 0;
  bool make() {
    n = d->wire_count;
    if (n <= 0) return true;
    c = static_cast<pxr_legacy_curve *>(quorvane_malloc(sizeof(pxr_legacy_curve) * static_cast<size_t>(n)));
    if (!c) return false;
    for (int i = 0; i < n; ++i) {
      dcm_wire &wire = d->wires[i];
      const bool sampled = wire.size_sample_t && wire.size_sample_count > 0;
      const double *params = sampled ? wire.size_sample_t : wire.support_t;
      const int count = sampled ? wire.size_sample_count : (wire.support_t ? wire.support_count : 0);
      c[i] = {wire.cad_wire, wire.wire_id, wire.vertex_ids[0], wire.vertex_ids[1], count, params, wire.size_samples};
      wire.size_samples = nullptr;
    }
    return true;
  }
  ~wire_curves() {
    for (int i = 0; c && i < n; ++i) {
      dcm_wire &wire = d->wires[i];
      wire.size_samples = c[i].sizes;
      wire.size_sample_count = c[i].sizes || wire.size_sample_t ? c[i].n : 0;
    }
    quorvane_free(c);
  }
};

// Both forms of the step; with_vertices adds the older core's vertex limit.
int curve_sizes(quorvane_plexura_session_t *session, pxr_legacy_curve *curves, int count, bool with_vertices) {
  for (int k = 0; k < count; ++k) {
    pxr_legacy_curve &c = curves[k];
    pxr_local_geometric_size record{};
    const pxr_local_geometric_size *use = curve_record(session, c.id, &record);
    if (c.n < 1) continue;
    double *sizes = static_cast<double *>(quorvane_malloc(sizeof(double) * static_cast<size_t>(c.n)));
    if (!sizes) return -5;
    quorvane_free(c.sizes);
    c.sizes = sizes;
    for (int i = 0; i < c.n; ++i)
      if (int s = size_at(session, c, use, c.params[i], &sizes[i])) return s;
    for (const auto &[at, id] : {std::pair{0, c.first_point}, std::pair{c.n - 1, c.last_point}}) {
      limit_by_point(session, id, &sizes[at]);
      if (!with_vertices || pxr_cad_vertex_internal_point(session, id) < 1) continue;
      const double h = vertex_limit(session, id);
      if (h != 0) sizes[at] = std::fmin(sizes[at], h);
    }
  }
  return 0;
}

}  // namespace

int pxr_curve_sizes_without_background(quorvane_plexura_session_t *session, pxr_legacy_curve *curves,
                                       int count) {
  return curve_sizes(session, curves, count, false);
}

int set_hphyc_session_curves(quorvane_plexura_session_t *session, pxr_legacy_curve *curves, int count) {
  return curve_sizes(session, curves, count, true);
}

namespace {

dcm *edge_mesher_of(const quorvane_plexura_session_t *session) {
  return session && session->work && session->legacy ? session->legacy->edge_mesher : nullptr;
}

// The chords between a wire's support vertices, read by the gradation;
// samples of a generation keep their own.
int wire_chords(dcm_wire &wire) {
  if (wire.size_sample_t && wire.size_sample_chord) return 0;
  const int n = wire.support_count;
  quorvane_free(wire.size_sample_chord);
  wire.size_sample_chord = nullptr;
  if (n < 1 || !wire.support_xyz) return 0;
  wire.size_sample_chord = qv::alloc_array<double>(n);
  if (!wire.size_sample_chord) return -5;
  for (int k = 0; k < n; ++k)
    wire.size_sample_chord[k] = k == 0 ? 0 : qv::dist3(wire.support_xyz + 3 * (k - 1), wire.support_xyz + 3 * k);
  return 0;
}

}  // namespace

int pxr_cad_vertex_internal_point(const quorvane_plexura_session_t *session, int id) {
  const pxr_legacy_tables *t = session ? session->legacy : nullptr;
  const int *o = t && t->point_occurrences ? qv::key_multimap_get(t->point_occurrences, id, 1) : nullptr;
  const int reference = o ? o[1] : 0;
  if (reference < 1 || !session->work) return 0;
  // The tables number points by reference ((u,v) ends too); once the core
  // has renumbered, a surface point is the rank of its reference among
  // the curve ends' references.
  const xos_glo_block &g = session->work->xos_glo;
  return g.renump && g.nrenump > 0 ? pxr_find_sorted_int(g.renump, g.nrenump, reference) : reference;
}

int pxr_wire_sizes_at_samples(quorvane_plexura_session_t *session) {
  dcm *d = edge_mesher_of(session);
  if (!d) return -1;
  wire_curves wc{d};
  if (!wc.make()) return -5;
  for (int i = 0; i < wc.n; ++i)
    if (!wc.c[i].sizes)
      if (int s = set_hphyc_session_curves(session, &wc.c[i], 1)) return s;
  return 0;
}

int set_hphyc_session(quorvane_plexura_session_t *session) {
  dcm *d = edge_mesher_of(session);
  if (!d) return -1;
  wire_curves wc{d};
  if (!wc.make()) return -5;
  return set_hphyc_session_curves(session, wc.c, wc.n);
}

int pxr_legacy_curve_sizes(quorvane_plexura_session_t *session) {
  dcm *d = edge_mesher_of(session);
  if (!d) return -1;
  xow *w = session->work;
  for (int i = 0; i < d->wire_count; ++i)
    if (int s = wire_chords(d->wires[i])) return s;
  {
    wire_curves wc{d};
    if (!wc.make()) return -5;
    if (w->xos.background == 0) return pxr_curve_sizes_without_background(session, wc.c, wc.n);
    // Under volume gradation the sizes it graded stay; a wire it left
    // without sizes gets them here.
    for (int i = 0; i < wc.n; ++i)
      if (session->params.volume_gradation <= 0 || !wc.c[i].sizes)
        if (int s = set_hphyc_session_curves(session, &wc.c[i], 1)) return s;
  }
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < d->wire_count; ++i)
      if (int s = dcm_gradate_curve_sizes(d, &d->wires[i], w->xos.gradation)) return s;
    if (int s = dcm_legacy_unify_vertex_sizes(d)) return s;
  }
  return 0;
}

namespace {

// Calls f(internal point, end size) for both numbered ends of every wire
// with sizes, in order; stops at f's first non-zero status.
template <class F>
int for_each_curve_end(quorvane_plexura_session_t *session, F f) {
  dcm *d = edge_mesher_of(session);
  for (int i = 0; d && i < d->wire_count; ++i) {
    const dcm_wire &wire = d->wires[i];
    if (!wire.size_samples || wire.size_sample_count < 1) continue;
    const double ends[2] = {wire.size_samples[0], wire.size_samples[wire.size_sample_count - 1]};
    for (int e = 0; e < 2; ++e)
      if (const int p = pxr_cad_vertex_internal_point(session, wire.vertex_ids[e]); p >= 1)
        if (int s = f(p, ends[e])) return s;
  }
  return 0;
}

}  // namespace

int pxr_lower_point_sizes_at_curve_ends(quorvane_plexura_session_t *session) {
  return for_each_curve_end(session, [session](int p, double h) {
    xos_glo_block &g = session->work->xos_glo;
    if (!g.carte_extrem || p > std::max(g.nvertices, g.npoints)) return -1;
    g.carte_extrem[p] = std::fmin(g.carte_extrem[p], h);
    return 0;
  });
}

int pxr_lower_face_vertex_sizes_at_curve_ends(quorvane_plexura_session_t *session) {
  return for_each_curve_end(session, [session](int p, double h) {
    patch_vertex_sizes walk{session->work->xos_glo};
    while (double *x = walk.next(p, 8)) x[0] = std::fmin(x[0], h), x[1] = std::fmin(x[1], h);
    return 0;
  });
}
