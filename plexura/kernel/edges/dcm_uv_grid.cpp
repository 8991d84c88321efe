// The faces' (u,v) bucket grids of segments, used by the conflict
// detection, its repairs and the thin strips, and the (u,v) measures of a
// segment's support polyline.

#include <algorithm>
#include <cmath>

#include "plexura/kernel/edges/dcm.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Fills a face's bucket grid with the (u,v) boxes of its live segments, and enters a segment again
// after its shape changes. Each entry is a segment's index, which the thin strip search uses to
// look the segment up in the face's array. The other functions measure how far a segment's support
// polyline strays from its chord and how long it is.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

// The grid's position of a point: a seam copy counts only at the ends of
// its use.
void grid_uv(const dcm_point &p, bool use_end, double uv[2]) {
  if (use_end) {
    dcm_point_uv(p, uv);
  } else {
    uv[0] = p.u;
    uv[1] = p.v;
  }
}

int insert(dcm_uv_grid *grid, const dcm_segment *s) {
  double lo[3], hi[3];
  dcm_segment_uv_box(s, lo, hi);
  return dcm_grid_insert_box(grid, lo, hi, s->index);
}

}  // namespace

void dcm_segment_uv_box(const dcm_segment *s, double min[3], double max[3]) {
  const dcm *d = dcm_segment_owner(s);
  double a[2], b[2];
  grid_uv(d->points[s->start], !s->prev, a);
  grid_uv(d->points[s->end], !s->next, b);
  for (int k = 0; k < 2; ++k) {
    min[k] = std::min(a[k], b[k]);
    max[k] = std::max(a[k], b[k]);
  }
  min[2] = max[2] = 0;
}

// Needs at least one segment. The new grid replaces the old one only once it is complete, so a
// failure leaves the face's previous grid in place.
int dcm_build_face_uv_grid(dcm_face *face) {
  const int n = face->segment_count;
  if (n < 1) return kNoMemory;
  const double w = face->uv_max[0] - face->uv_min[0], h = face->uv_max[1] - face->uv_min[1];
  const double extent[2] = {w, h};
  double real_counts[2];
  qv::shrunk_cell_counts<2>(extent, n, 0.0, real_counts);
  const double nx = real_counts[0], ny = real_counts[1];
  auto *g = qv::create<dcm_uv_grid>();
  if (!g) return kNoMemory;
  const int counts[3] = {static_cast<int>(nx), static_cast<int>(ny), 1};
  double step[3] = {w / nx, h / ny, 0};
  // Keeps a flat box from giving a zero step: with w = 0, h = 10 and 1 x 5 cells, the steps 0 and
  // 2 become 0.002 and 2.
  if (counts[0] == 1 && step[0] < 0.001 * step[1]) step[0] = 0.001 * step[1];
  if (counts[1] == 1 && 0.001 * step[0] > step[1]) step[1] = 0.001 * step[0];
  // A box flat both ways: one cell of unit size rather than zero.
  if (!(step[0] > 0) || !(step[1] > 0)) step[0] = step[1] = 1;
  const double origin[3] = {face->uv_min[0], face->uv_min[1], 0};
  if (dcm_grid_lay(g, origin, step, counts, n) != 0) {
    dcm_uv_grid_free(g);
    return kNoMemory;
  }
  for (int i = 0; i < n; ++i) {
    const dcm_segment *s = face->segments[i];
    if (s->flags & kDcmSegmentRemoved) continue;
    if (insert(g, s) != 0) {
      dcm_uv_grid_free(g);
      return kNoMemory;
    }
  }
  dcm_uv_grid_free(face->uv_grid);
  face->uv_grid = g;
  return 0;
}

void dcm_uv_grid_free(dcm_uv_grid *grid) { qv::destroy(grid); }

int dcm_uv_grid_reinsert_segment(const dcm_segment *s) {
  // Without a twin list the segment stands alone and is entered once, in its own face.
  const int k = s->twins ? s->twin_count : 1;
  for (int m = 0; m < k; ++m) {
    const dcm_segment *t = s->twins ? s->twins[m] : s;
    // A twin whose face has no grid yet is skipped; building that grid will enter it.
    if (!t || !t->use || !t->use->face->uv_grid) continue;
    if (insert(t->use->face->uv_grid, t) != 0) return kNoMemory;
  }
  return 0;
}

int dcm_segment_reinsert(const dcm_segment *s) {
  if (int status = dcm_uv_grid_reinsert_segment(s)) return status;
  dcm *d = dcm_segment_owner(s);
  // The 3D grid is keyed by segment_number, not by the face index, and numbers below 1 stay out of
  // it.
  if (!d->grid || s->segment_number < 1) return 0;
  double lo[3], hi[3];
  dcm_segment_bbox(s, lo, hi);
  return dcm_grid_insert_box(d->grid, lo, hi, s->segment_number);
}

// Returns a squared distance, 0 when no support lies strictly between first_support and
// last_support.
double dcm_segment_uv_deviation(const dcm_segment *s) {
  double a[2], b[2];
  dcm_segment_uv_ends(s, a, b);
  const double *uv = s->use->support_uv;
  double worst = 0;
  for (int j = s->first_support + 1; j <= s->last_support - 1; ++j)
    worst = std::max(worst, dcm_point_segment_distance2_2d(uv + 2 * j, a, b, nullptr));
  return worst;
}

double dcm_segment_uv_polyline_length(const dcm_segment *s) {
  const double *uv = s->use->support_uv;
  double length = 0;
  // Sums whole support intervals: supports 2 to 5 give 2-3, 3-4 and 4-5, wherever the segment's
  // own ends lie.
  for (int j = s->first_support + 1; j <= s->last_support; ++j) length += dcm_distance_2d(uv + 2 * (j - 1), uv + 2 * j);
  return length;
}
