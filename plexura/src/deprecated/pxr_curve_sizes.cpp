// Curve sizes without a background: physical and geometric sizes sampled
// at the legacy edge mesher's parameters.

#include "plexura/src/deprecated/pxr_curve_sizes.h"

#include <cmath>
#include <cstdio>

#include "common/support/qv_memory.h"
#include "plexura/src/deprecated/pxr_legacy_adapters.h"
#include "plexura/src/pxr_process.h"
#include "plexura/xoqms_m/xow.h"

namespace {

constexpr double kNoSize = 1e38;

// The physical size of curve c at t by hphy_flag: 0 or a status.
int physical_size(quorvane_plexura_session_t *session, const pxr_legacy_curve_sizes &c, double t, double *h) {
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
int size_at(quorvane_plexura_session_t *session, const pxr_legacy_curve_sizes &c,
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

}  // namespace

int pxr_curve_sizes_without_background(quorvane_plexura_session_t *session, pxr_legacy_curve_sizes *curves,
                                       int count) {
  const pxr_size_callback &spec = session->size_callbacks[kPxrCallbackType6];
  for (int k = 0; k < count; ++k) {
    pxr_legacy_curve_sizes &c = curves[k];
    pxr_local_geometric_size record{};
    const pxr_local_geometric_size *use = nullptr;
    if (spec.function) {
      double angle = 0, chord = 0, lo = 0, hi = 0;
      if (reinterpret_cast<quorvane_plexura_geometric_spec_fn>(spec.function)(c.id, &angle, &chord, &lo, &hi,
                                                                              spec.user_data) == 0) {
        pxr_fill_local_size_values(&record, angle, chord, lo, hi);
        use = &record;
      }
    }
    if (c.n < 1) continue;
    double *sizes = static_cast<double *>(quorvane_malloc(sizeof(double) * static_cast<size_t>(c.n)));
    if (!sizes) return -5;
    quorvane_free(c.sizes);
    c.sizes = sizes;
    double x = 0;
    if (int s = size_at(session, c, use, c.params[0], &x)) return s;
    limit_by_point(session, c.first_point, &x);
    for (int i = 0; i + 1 < c.n; ++i) {
      sizes[i] = x;
      if (int s = size_at(session, c, use, c.params[i + 1], &x)) return s;
    }
    limit_by_point(session, c.last_point, &x);
    sizes[c.n - 1] = x;
  }
  return 0;
}
