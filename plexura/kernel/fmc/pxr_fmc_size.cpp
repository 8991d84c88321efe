// Face mesher core: sizes and (u,v) metrics at vertices and points, and
// lengths in the size field, straight in space or sampled along a (u,v)
// segment on the surface.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/kernel/fmc/pxr_fmc_front.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/sizing/pxr_sizing.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

bool anisotropic(const pxr_fmc *r) { return (r->flags & kFmcAnisotropic) != 0; }

// The nine floats are read in place as a pxr_metric, so the order in which evaluate_size stores
// them has to match that struct's layout. Meaningful only in anisotropic mode; otherwise only s[0]
// is filled.
const pxr_metric &as_metric(const pxr_fmc_size &size) { return *reinterpret_cast<const pxr_metric *>(size.s); }

// A NaN fails h > 0 and isfinite turns away infinity.
bool usable_size(double h) { return h > 0 && std::isfinite(h); }

void raw_of(const pxr_fmc *r, const double uv[2], double raw[2]) {
  raw[0] = uv[0] * r->inverse_scale_u + r->origin_u;
  raw[1] = uv[1] * r->inverse_scale_v + r->origin_v;
}

// The size callback at the placed point. A size that no length can be
// measured with (zero, negative, not finite) is the callback's failure.
int evaluate_size(pxr_fmc *r, pxr_surface_point *point, pxr_fmc_size *size) {
  // Cleared first because callers pass slots of r->sizes: after a failure below, the slot stays
  // unmarked and the next request evaluates again.
  size->flags = 0;
  if (!r->size) return -1;
  // Zeroed so that a callback returning 0 without writing a size is refused below.
  double out[9] = {};
  if (const int status = r->size(point, out, r->size_data); status != 0) return status;
  const int n = anisotropic(r) ? 9 : 1;
  for (int i = 0; i < n; ++i) size->s[i] = static_cast<float>(out[i]);
  // The stored floats are tested, not the doubles: 1e-60 is positive as a double but becomes 0 as
  // a float, and is refused.
  if (n == 1) {
    if (!usable_size(size->s[0])) return -1;
  } else {
    const pxr_metric &m = as_metric(*size);
    if (!usable_size(m.h1) || !usable_size(m.h2) || !usable_size(m.h3)) return -1;
  }
  size->flags = 1;
  return 0;
}

// Last step for a metric fresh from pxr_fmc_uv_metric_from_size, which leaves flags at 0. The
// factor has to be applied exactly once, before the metric is cached or handed out.
void scale_metric(const pxr_fmc *r, pxr_fmc_uv_metric *metric) {
  const double f = r->uv_metric_factor;
  metric->m11 = static_cast<float>(metric->m11 * f);
  metric->m12 = static_cast<float>(metric->m12 * f);
  metric->m22 = static_cast<float>(metric->m22 * f);
  metric->flags = 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizes and metrics.

int pxr_fmc_uv_metric_from_size(pxr_fmc *r, pxr_surface_point *point, const pxr_fmc_size *size,
                                pxr_fmc_uv_metric *metric) {
  // The point must already be placed, since the derivatives are read where it stands. The size is
  // carried over to the parameter plane so that a small step measures as its image in space does:
  // xu = (2,0,0) and h = 0.5 give m11 = 4 / 0.25 = 16, so du = 0.25 measures sqrt(16 * 0.0625) =
  // 1, the same as 0.5 in space divided by h.
  double xu[3], xv[3];
  const bool derivatives = pxr_surface_point_get_first_derivatives(point, xu, xv) == 0;
  metric->flags = 0;
  if (anisotropic(r)) {
    // With no derivatives to map the tensor, a huge metric makes even short steps long: before
    // scaling, du = 0.001 measures 1e12.
    if (!derivatives) {
      *metric = pxr_fmc_uv_metric{1e30f, 0, 1e30f, 0};
      return 0;
    }
    pxr_metric_tensor t{};
    if (pxr_metric_to_tensor(as_metric(*size), &t) != 0) return -1;
    const double T[3][3] = {{t.m11, t.m12, t.m13}, {t.m12, t.m22, t.m23}, {t.m13, t.m23, t.m33}};
    // T applied to each derivative. T is symmetric, so xu.tv equals xv.tu and one product serves
    // for m12.
    double tu[3], tv[3];
    for (int i = 0; i < 3; ++i) {
      tu[i] = T[i][0] * xu[0] + T[i][1] * xu[1] + T[i][2] * xu[2];
      tv[i] = T[i][0] * xv[0] + T[i][1] * xv[1] + T[i][2] * xv[2];
    }
    *metric = pxr_fmc_uv_metric{static_cast<float>(qv::dot3(xu, tu)), static_cast<float>(qv::dot3(xu, tv)),
                                static_cast<float>(qv::dot3(xv, tv)), 0};
    return 0;
  }
  const double h2 = static_cast<double>(size->s[0]) * size->s[0];
  // Here a parameter step is measured as if it were a length in space: h = 0.5 gives 4 in both
  // directions.
  if (!derivatives) {
    *metric = pxr_fmc_uv_metric{static_cast<float>(1 / h2), 0, static_cast<float>(1 / h2), 0};
    return 0;
  }
  *metric = pxr_fmc_uv_metric{static_cast<float>(qv::dot3(xu, xu) / h2), static_cast<float>(qv::dot3(xu, xv) / h2),
                              static_cast<float>(qv::dot3(xv, xv) / h2), 0};
  return 0;
}

// Leaves the point standing at uv; pxr_fmc_move_vertex and sample_span read the position from it
// right afterwards. A null metric skips the derivatives.
int pxr_fmc_size_at(pxr_fmc *r, pxr_surface_point *point, const double uv[2], pxr_fmc_uv_metric *metric,
                    pxr_fmc_size *size) {
  double raw[2];
  raw_of(r, uv, raw);
  if (const int status = pxr_surface_point_set_uv(point, raw); status != 0) return status;
  if (const int status = evaluate_size(r, point, size); status != 0) return status;
  if (!metric) return 0;
  if (const int status = pxr_fmc_uv_metric_from_size(r, point, size, metric); status != 0) return status;
  scale_metric(r, metric);
  return 0;
}

int pxr_fmc_vertex_size(pxr_fmc *r, int vertex, pxr_fmc_size *size) {
  // A reference into the cache, so the evaluation fills the slot itself and later calls skip the
  // callback. A miss moves r->surface_point.
  pxr_fmc_size &own = r->sizes[vertex];
  if (!(own.flags & 1)) {
    if (!r->surface_point) return -1;
    double raw[2];
    pxr_fmc_raw_uv(r, vertex, raw);
    if (const int status = pxr_surface_point_set_uv(r->surface_point, raw); status != 0) return status;
    if (const int status = evaluate_size(r, r->surface_point, &own); status != 0) return status;
  }
  *size = own;
  return 0;
}

int pxr_fmc_vertex_uv_metric(pxr_fmc *r, int vertex, pxr_fmc_uv_metric *metric) {
  pxr_fmc_uv_metric &own = r->uv_metrics[vertex];
  if (!(own.flags & 1)) {
    if (!r->surface_point) return -1;
    double raw[2];
    pxr_fmc_raw_uv(r, vertex, raw);
    // Placed even when the size is already cached, because the metric needs the derivatives here.
    if (const int status = pxr_surface_point_set_uv(r->surface_point, raw); status != 0) return status;
    pxr_fmc_size &size = r->sizes[vertex];
    if (!(size.flags & 1))
      if (const int status = evaluate_size(r, r->surface_point, &size); status != 0) return status;
    if (const int status = pxr_fmc_uv_metric_from_size(r, r->surface_point, &size, &own); status != 0)
      return status;
    scale_metric(r, &own);
  }
  *metric = own;
  return 0;
}

int pxr_fmc_append_vertex(pxr_fmc *r, const double uv[2], const double xyz[3], const pxr_fmc_uv_metric *metric,
                          const pxr_fmc_size *size) {
  // Reserved before the count moves, so a failure leaves vertex_count as it was. Vertices are
  // numbered from 1.
  if (pxr_fmc_reserve(r, 1, 0) != 0) return QUORVANE_STATUS_NOMEM;
  const int v = ++r->vertex_count;
  r->vertices[v] = pxr_fmc_vertex{uv[0], uv[1], xyz[0], xyz[1], xyz[2], 0, 0, 0};
  // An empty entry has flags 0, which makes pxr_fmc_vertex_uv_metric compute it on first request.
  r->uv_metrics[v] = metric ? *metric : pxr_fmc_uv_metric{};
  r->sizes[v] = *size;
  return v;
}

int pxr_fmc_move_vertex(pxr_fmc *r, int vertex, const double uv[2]) {
  // Whatever can fail works on locals first, so an error leaves the vertex untouched. Size and
  // metric are replaced together with the coordinates, or the cache would describe the old place.
  // The triangles around the vertex are not looked at.
  pxr_fmc_uv_metric metric;
  pxr_fmc_size size;
  double xyz[3];
  if (const int status = pxr_fmc_size_at(r, r->surface_point, uv, &metric, &size); status != 0) return status;
  if (const int status = pxr_surface_point_get_xyz(r->surface_point, xyz); status != 0) return status;
  pxr_fmc_vertex &v = r->vertices[vertex];
  v.u = uv[0];
  v.v = uv[1];
  v.x = xyz[0];
  v.y = xyz[1];
  v.z = xyz[2];
  r->uv_metrics[vertex] = metric;
  r->sizes[vertex] = size;
  return 0;
}

// ---------------------------------------------------------------------------
// Lengths.

int pxr_fmc_edge_length(const pxr_fmc *r, const double xyz1[3], const pxr_fmc_size *size1, const double xyz2[3],
                        const pxr_fmc_size *size2, double *length) {
  const double d[3] = {xyz2[0] - xyz1[0], xyz2[1] - xyz1[1], xyz2[2] - xyz1[2]};
  const double distance = std::sqrt(qv::dot3(d, d));
  // Coincident points would make the unit vector below a division by zero.
  if (distance == 0) {
    *length = 0;
    return 0;
  }
  // The result is the mean of the lengths measured with either end's size: distance 2 with sizes 1
  // and 2 gives 2 * (1 + 0.5) / 2 = 1.5. In anisotropic mode each size is the one along the
  // segment.
  double h1 = size1->s[0], h2 = size2->s[0];
  if (anisotropic(r)) {
    const double unit[3] = {d[0] / distance, d[1] / distance, d[2] / distance};
    h1 = static_cast<float>(pxr_metric_size_along(as_metric(*size1), unit));
    h2 = static_cast<float>(pxr_metric_size_along(as_metric(*size2), unit));
  }
  *length = distance * (1 / h1 + 1 / h2) / 2;
  return 0;
}

// Averages the two ends like pxr_fmc_edge_length: du = 0.25 under m11 = 16 and m11 = 4 gives (1 +
// 0.5) / 2 = 0.75.
double pxr_fmc_uv_length(const pxr_fmc_uv_metric &m1, const pxr_fmc_uv_metric &m2, double du, double dv) {
  auto root = [&](const pxr_fmc_uv_metric &m) {
    const double q = m.m11 * du * du + 2 * m.m12 * du * dv + m.m22 * dv * dv;
    // For a nearly singular metric rounding can push q below zero, and sqrt would return NaN.
    return q > 0 ? std::sqrt(q) : 0.0;
  };
  return (root(m1) + root(m2)) / 2;
}

// ---------------------------------------------------------------------------
// Sampler.

pxr_fmc_sampler *pxr_fmc_sampler_new(pxr_surface_point *point) {
  auto *s = qv::alloc_array<pxr_fmc_sampler>(1);
  if (!s) return nullptr;
  s->point = point;
  s->flags = kFmcSamplerSplit | kFmcSamplerUv;
  // The resize starts from the capacity and array pointers in the new block, so these have to be
  // zero here.
  if (pxr_fmc_sampler_resize(s, 11) != 0) {
    pxr_fmc_sampler_free(s);
    return nullptr;
  }
  // Entry 0 is the start of the segment. append_sample adds to the entry before the new one, so
  // count must be at least 1.
  s->count = 1;
  return s;
}

void pxr_fmc_sampler_free(pxr_fmc_sampler *sampler) {
  if (!sampler) return;
  quorvane_free(sampler->uv_lengths);
  quorvane_free(sampler->lengths);
  quorvane_free(sampler->points);
  quorvane_free(sampler);
}

int pxr_fmc_sampler_resize(pxr_fmc_sampler *s, int capacity) {
  const int old = s->capacity;
  auto grow = [&](auto **array, int width) {
    auto *grown = qv::realloc_array(*array, static_cast<long long>(capacity) * width);
    if (!grown) return false;
    if (capacity > old)
      std::memset(static_cast<void *>(grown + static_cast<long long>(old) * width), 0,
                  sizeof(**array) * static_cast<size_t>(capacity - old) * width);
    *array = grown;
    return true;
  };
  // Capacity changes only after all three arrays have grown. If a later one fails, the arrays
  // already replaced are kept and the old capacity still holds for each.
  if (!grow(&s->points, 2) || !grow(&s->lengths, 1) || !grow(&s->uv_lengths, 1)) return QUORVANE_STATUS_NOMEM;
  s->capacity = capacity;
  return 0;
}

int pxr_fmc_sampler_reserve(pxr_fmc_sampler *s, int more) {
  const long long needed = static_cast<long long>(s->count) + more;
  if (needed < s->capacity) return 0;
  // Grows by 11 up to a capacity of 119, then by a tenth: 11 becomes 22, 120 becomes 132.
  const long long step = s->capacity > 119 ? s->capacity / 10 : 11;
  const long long capacity = std::max(needed, s->capacity + step);
  if (capacity > 0x7ffffff0LL) return QUORVANE_STATUS_NOMEM;
  return pxr_fmc_sampler_resize(s, static_cast<int>(capacity));
}

namespace {

struct SamplePoint {
  double uv[2];
  double xyz[3];
  pxr_fmc_uv_metric metric;
  const pxr_fmc_uv_metric *metric_ptr;  // none: no (u,v) length
  pxr_fmc_size size;
  // Place along the segment, 0 at its start and 1 at its end.
  double t;
  // Stays 0 at the two segment ends, since end_point does not set it.
  int mark;
};

int append_sample(pxr_fmc_sampler *s, const SamplePoint &q, float length, float uv_length) {
  if (s->count + 1 >= s->capacity && pxr_fmc_sampler_reserve(s, 11) != 0) return QUORVANE_STATUS_NOMEM;
  const int i = s->count;
  s->points[2 * i] = q.uv[0];
  s->points[2 * i + 1] = q.uv[1];
  // Running sums: spans of 0.4 and 0.5 are stored as 0.4 and 0.9, so the last entry is the total.
  s->lengths[i] = s->lengths[i - 1] + length;
  // With the flag off, entries after the first keep what an earlier run left there.
  if (s->flags & kFmcSamplerUv) s->uv_lengths[i] = s->uv_lengths[i - 1] + uv_length;
  ++s->count;
  return 0;
}

// Expects p to be recorded already and either appends q or splits at the middle. The half next to
// p goes first, so samples are stored in order of t.
int sample_span(pxr_fmc *r, pxr_fmc_sampler *s, const SamplePoint &p, const SamplePoint &q) {
  double length = 0;
  pxr_fmc_edge_length(r, p.xyz, &p.size, q.xyz, &q.size, &length);
  const bool uv = (s->flags & kFmcSamplerUv) != 0;
  double uv_length = 0;
  if (uv && p.metric_ptr && q.metric_ptr)
    uv_length = pxr_fmc_uv_length(*p.metric_ptr, *q.metric_ptr, q.uv[0] - p.uv[0], q.uv[1] - p.uv[1]);
  const double threshold = r->sampling_threshold;
  // Equal nonzero marks at both ends stop the splitting, however long the span is.
  const bool asks = !(p.mark == q.mark && p.mark != 0) && (length >= threshold || (uv && uv_length >= threshold));
  // Ends that coincide in space measure 0 even if the segment runs once round a cylinder. One
  // forced split finds that out; its halves no longer span 0 to 1.
  const bool whole_and_empty = p.t == 0 && q.t == 1 && length == 0;
  // The step bounds the recursion: at 0.3, spans of 1 and 0.5 may be split, while one of 0.25 is
  // appended whole.
  if ((!asks && !whole_and_empty) || !(s->flags & kFmcSamplerSplit) || q.t - p.t < r->min_sampling_step)
    return append_sample(s, q, static_cast<float>(length), static_cast<float>(uv_length));
  SamplePoint m{};
  m.uv[0] = (p.uv[0] + q.uv[0]) / 2;
  m.uv[1] = (p.uv[1] + q.uv[1]) / 2;
  m.t = (p.t + q.t) / 2;
  if (const int status = pxr_fmc_size_at(r, s->point, m.uv, uv ? &m.metric : nullptr, &m.size); status != 0)
    return status;
  // Points into m itself, so m is passed on by reference; a copy would still refer to this one.
  m.metric_ptr = uv ? &m.metric : nullptr;
  // Mark and position must be read before the recursion, which moves s->point.
  if (const int status = pxr_surface_point_get_mark(s->point, &m.mark); status != 0) return status;
  if (const int status = pxr_surface_point_get_xyz(s->point, m.xyz); status != 0) return status;
  if (const int status = sample_span(r, s, p, m); status != 0) return status;
  // Past unit length the caller has what it looks for: no finer sampling.
  if (s->count > 2 && s->lengths[s->count - 1] > 1) s->flags &= static_cast<unsigned char>(~kFmcSamplerSplit);
  return sample_span(r, s, m, q);
}

void end_point(SamplePoint *e, const double uv[2], const double xyz[3], const pxr_fmc_uv_metric *metric,
               const pxr_fmc_size *size, double t) {
  *e = SamplePoint{};
  e->uv[0] = uv[0];
  e->uv[1] = uv[1];
  std::memcpy(e->xyz, xyz, sizeof(e->xyz));
  e->metric_ptr = metric;
  e->size = *size;
  e->t = t;
}

}  // namespace

int pxr_fmc_segment_length(pxr_fmc *r, const double uv1[2], const double xyz1[3], const pxr_fmc_uv_metric *metric1,
                           const pxr_fmc_size *size1, const double uv2[2], const double xyz2[3],
                           const pxr_fmc_uv_metric *metric2, const pxr_fmc_size *size2, pxr_fmc_sampler *sampler) {
  sampler->points[0] = uv1[0];
  sampler->points[1] = uv1[1];
  sampler->lengths[0] = 0;
  sampler->uv_lengths[0] = 0;
  sampler->count = 1;
  // sample_span may clear the split flag, so it is put back below, on failure too; otherwise the
  // next segment would not be refined. A caller's own choice of no splitting is kept as well.
  const unsigned char split = sampler->flags & kFmcSamplerSplit;
  SamplePoint p, q;
  end_point(&p, uv1, xyz1, metric1, size1, 0);
  end_point(&q, uv2, xyz2, metric2, size2, 1);
  const int status = sample_span(r, sampler, p, q);
  sampler->flags = static_cast<unsigned char>((sampler->flags & ~kFmcSamplerSplit) | split);
  return status;
}

int pxr_fmc_vertex_segment_length(pxr_fmc *r, int a, int b, pxr_fmc_sampler *sampler) {
  pxr_fmc_size sa, sb;
  pxr_fmc_uv_metric ma, mb;
  const bool uv = (sampler->flags & kFmcSamplerUv) != 0;
  if (const int status = pxr_fmc_vertex_size(r, a, &sa); status != 0) return status;
  if (const int status = pxr_fmc_vertex_size(r, b, &sb); status != 0) return status;
  if (uv) {
    if (const int status = pxr_fmc_vertex_uv_metric(r, a, &ma); status != 0) return status;
    if (const int status = pxr_fmc_vertex_uv_metric(r, b, &mb); status != 0) return status;
  }
  const pxr_fmc_vertex &va = r->vertices[a], &vb = r->vertices[b];
  // &va.u and &va.x are passed as arrays, so u, v and x, y, z have to stay adjacent in
  // pxr_fmc_vertex.
  return pxr_fmc_segment_length(r, &va.u, &va.x, uv ? &ma : nullptr, &sa, &vb.u, &vb.x, uv ? &mb : nullptr, &sb,
                                sampler);
}
