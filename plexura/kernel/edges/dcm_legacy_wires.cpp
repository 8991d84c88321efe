// The legacy edge mesher's free wires carry their own size samples: graded
// along each wire, made equal at shared CAD vertices, integrated into the
// wire's back-map, and replaced by the wire's points after a generation.

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/support/qv_memory.h"
#include "plexura/kernel/edges/dcm.h"

namespace {

// Keeps sizes at samples along each free wire and turns them into the back-map from which segments
// are counted. dcm_legacy_sample_wire_points makes the wire's current points the new samples and
// drops the old sizes, so new sizes have to be set before the other functions have anything to
// work on. Gradation and vertex unification only lower sizes, and dcm_legacy_build_wire_backmaps
// integrates the inverse of the size. The arrays belong to the wire and are freed here before
// being replaced.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
constexpr int kMaxGradationPasses = 100;

// The pair (k - 1, k) limited to each other's size plus d, both from the
// old values; the largest relative lowering into r.
void limit_pair(double *h, int k, double d, double *r) {
  // Both old values are read first so that neither result depends on the other. Sizes 1 and 5 with
  // d = 2 become 1 and 3, a relative lowering of 0.4 for the second.
  const double a = h[k - 1], b = h[k];
  if (a <= 0 || b <= 0) return;
  h[k - 1] = std::min(a, b + d);
  h[k] = std::min(b, a + d);
  *r = std::max({*r, (a - h[k - 1]) / a, (b - h[k]) / b});
}

}  // namespace

int dcm_gradate_curve_sizes(dcm *, dcm_wire *wire, double gradation) {
  const int n = wire->size_sample_count;
  double *h = wire->size_samples;
  const double *q = wire->size_sample_chord;
  if (n < 2 || !h || !q || !(gradation > 0)) return 0;
  const double L = std::log(gradation);
  for (int pass = 0; pass < kMaxGradationPasses; ++pass) {
    double r = 0;
    // The forward sweep carries a small size towards the end of the wire and the backward sweep
    // towards its start; q[k] is the chord between samples k - 1 and k.
    for (int k = 1; k < n; ++k) limit_pair(h, k, q[k] * L, &r);
    for (int k = n - 1; k >= 1; --k) limit_pair(h, k, q[k] * L, &r);
    // Stops once no single step lowered a size by a tenth or more, so the limit is met only
    // approximately.
    if (r < 0.1) break;
  }
  return 0;
}

int dcm_legacy_build_wire_backmaps(dcm *d) {
  for (int i = 0; i < d->wire_count; ++i) {
    dcm_wire &w = d->wires[i];
    const int n = w.size_sample_count;
    quorvane_free(w.backmap_abscissa);
    quorvane_free(w.backmap_length);
    w.backmap_abscissa = n > 0 ? qv::alloc_array<double>(n) : nullptr;
    w.backmap_length = n > 0 ? qv::alloc_array<double>(n) : nullptr;
    // The count stays 0 until both arrays are filled, so a wire left early is seen as having no
    // back-map.
    w.backmap_count = 0;
    if (n < 1) continue;
    if (!w.backmap_abscissa || !w.backmap_length) return kNoMemory;
    // Samples of a generation have abscissae of their own; else they are
    // the support vertices.
    const bool own = d->pass > 1 && w.size_sample_abscissa;
    const double *X = own ? w.size_sample_abscissa : w.cumulative_length;
    const double *h = w.size_samples;
    if (!X || !h || (!own && n > w.support_count)) continue;
    double S = 0;
    for (int k = 1; k < n; ++k) {
      w.backmap_length[k - 1] = S;
      w.backmap_abscissa[k - 1] = k == 1 ? 0 : X[k - 1];
      // Trapezoid rule on 1 / h: a step of 6 between sizes 1 and 2 adds 6 * 3 / 4 = 4.5 segments.
      // A zero size adds nothing, which avoids the division by it.
      if (h[k - 1] != 0 && h[k] != 0) S += (X[k] - X[k - 1]) * (h[k - 1] + h[k]) / (2 * h[k - 1] * h[k]);
    }
    w.backmap_length[n - 1] = S;
    w.backmap_abscissa[n - 1] = X[n - 1];
    w.backmap_count = n;
  }
  return 0;
}

int dcm_legacy_sample_wire_points(dcm *d) {
  for (int i = 0; i < d->wire_count; ++i) {
    dcm_wire &w = d->wires[i];
    // The sizes belonged to the old samples: the session gives new ones.
    quorvane_free(w.size_samples);
    quorvane_free(w.size_sample_t);
    quorvane_free(w.size_sample_abscissa);
    quorvane_free(w.size_sample_chord);
    w.size_samples = w.size_sample_t = w.size_sample_abscissa = w.size_sample_chord = nullptr;
    const int n = w.point_count;
    w.size_sample_count = n;
    if (n < 1) continue;
    w.size_sample_t = qv::alloc_array<double>(n);
    w.size_sample_abscissa = qv::alloc_array<double>(n);
    w.size_sample_chord = qv::alloc_array<double>(n);
    if (!w.size_sample_t || !w.size_sample_abscissa || !w.size_sample_chord) return kNoMemory;
    int k = 0;
    for (const dcm_segment *s = w.first_segment; s && k < n; s = s->next) {
      const dcm_point &a = d->points[s->start], &b = d->points[s->end];
      // The first segment gives two samples, its start and its end, and each later one only its
      // end, so 3 segments fill 4 samples.
      if (k == 0) w.size_sample_t[0] = a.t, w.size_sample_abscissa[0] = a.abscissa, w.size_sample_chord[0] = 0, k = 1;
      if (k >= n) break;
      w.size_sample_t[k] = b.t, w.size_sample_abscissa[k] = b.abscissa;
      // Reads x, y and z as three consecutive doubles, so their order in dcm_point matters.
      w.size_sample_chord[k] = dcm_distance_3d(&a.x, &b.x);
      ++k;
    }
  }
  return 0;
}

int dcm_legacy_unify_vertex_sizes(dcm *d) {
  if (d->wire_count <= 0) return kNoMemory;
  // CAD vertex id -> (wire, sample) pairs, once each.
  qv::key_multimap *ends = qv::key_multimap_new(std::max(2, 2 * d->wire_count), std::max(2, 2 * d->wire_count),
                                                std::max(4, 4 * d->wire_count), 2, 2);
  if (!ends) return kNoMemory;
  for (int i = 0; i < d->wire_count; ++i) {
    const dcm_wire &w = d->wires[i];
    if (w.size_sample_count < 1 || !w.size_samples) continue;
    for (int e = 0; e < 2; ++e) {
      const int pair[2] = {i, e == 0 ? 0 : w.size_sample_count - 1};
      bool present = false;
      // A closed wire enters two different samples under one vertex; only an identical pair is
      // dropped, as when that wire has a single sample.
      for (int j = 1; const int *p = qv::key_multimap_get(ends, w.vertex_ids[e], j); ++j)
        present |= p[0] == pair[0] && p[1] == pair[1];
      if (!present && qv::key_multimap_insert(ends, &w.vertex_ids[e], pair) == 0) {
        qv::key_multimap_free(ends);
        return kNoMemory;
      }
    }
  }
  // Needs the complete map, hence a second loop. Samples of 2 and 0.5 at one vertex both become
  // 0.5.
  for (int i = 0; i < d->wire_count; ++i)
    for (int e = 0; e < 2; ++e) {
      const int id = d->wires[i].vertex_ids[e];
      double smallest = std::numeric_limits<double>::infinity();
      for (int j = 1; const int *p = qv::key_multimap_get(ends, id, j); ++j)
        smallest = std::min(smallest, d->wires[p[0]].size_samples[p[1]]);
      for (int j = 1; const int *p = qv::key_multimap_get(ends, id, j); ++j) d->wires[p[0]].size_samples[p[1]] = smallest;
    }
  qv::key_multimap_free(ends);
  return 0;
}
