// The boundary repair of the whole model: cycles of the per-face conflict
// detection and repair until no face conflicts, bounded by a cycle budget
// and by the growth of the vertex count (checked before every repair); the
// faces still conflicting after the last, checking-only, cycle are marked. With the correction of
// surface intersections, each cycle first splits the chords of different
// faces that cross in space.

#include <climits>
#include <cstdio>

#include "plexura/kernel/edges/dcm.h"
#include "quorvane/status.h"

namespace {

constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
constexpr int kRepairCycles = 5;
constexpr int kDetectionSweeps = 10000;
constexpr int kRefinementIterations = 15;
constexpr int kVertexBudgetFactor = 3;

bool skipped(const dcm_segment *s) {
  return (s->flags & kDcmSegmentRemoved) || (s->use->flags & kDcmUseDegenerated);
}

bool has_twin_in_face(const dcm_segment *s, const dcm_face *face) {
  for (int m = 0; s->twins && m < s->twin_count; ++m)
    if (s->twins[m] && s->twins[m]->use && s->twins[m]->use->face == face) return true;
  return s->use->face == face;
}

bool share_a_vertex(const dcm *d, const dcm_segment *p, const dcm_segment *q) {
  const int a = d->points[p->start].vertex_number, b = d->points[p->end].vertex_number;
  const int c = d->points[q->start].vertex_number, e = d->points[q->end].vertex_number;
  return a == c || a == e || b == c || b == e;
}

void stamp_group(dcm_segment *s, int stamp) {
  s->stamp = stamp;
  for (int m = 0; s->twins && m < s->twin_count; ++m)
    if (s->twins[m]) s->twins[m]->stamp = stamp;
}

// Splits a crossing segment whose support polyline is not straight.
int refine(dcm_segment *s, double limit) {
  const double own = 1e-6 * s->use->face->xyz_diagonal * s->use->face->xyz_diagonal;
  if (!(dcm_segment_max_chord_deviation2(s) > (own < limit ? own : limit)) || dcm_segment_locked(s)) return 0;
  dcm_mark_twin_faces(s);
  dcm_segment *n = nullptr;
  if (int status = dcm_segment_split(s, 0.5 * s->length, &n)) return status;
  if (!n) return 0;
  if (int status = dcm_segment_reinsert(s)) return status;
  return dcm_segment_reinsert(n);
}

int create_grid(dcm *d) {
  const int n = d->segment_number_count;
  if (n < 1) return -1;
  d->grid = dcm_grid_create(d->bbox_min, d->bbox_max, 10 * n, n);
  if (!d->grid) d->grid = dcm_grid_create(d->bbox_min, d->bbox_max, n, n);
  if (!d->grid) return kNoMemory;
  return dcm_grid_insert_all(d);
}

// One iteration over the segments stamped since `since`; counts crossings.
int refine_iteration(dcm *d, int iteration, int since, double limit, int *visit, int *crossings) {
  const int g = d->segment_table_count;
  const dcm_grid *grid = d->grid;
  for (int k = 0; k < g; ++k) {
    dcm_segment *p = d->segment_table[k];
    if (!p || p->twin_count != p->twin_count_copy) continue;
    const int v = ++*visit;
    p->visit = v;
    if (skipped(p) || p->stamp < since) continue;
    double lo[3], hi[3];
    dcm_segment_bbox(p, lo, hi);
    double diag2 = 0;
    for (int a = 0; a < 3; ++a) diag2 += (hi[a] - lo[a]) * (hi[a] - lo[a]);
    for (int a = 0; a < 3; ++a) lo[a] -= 1e-6 * diag2, hi[a] += 1e-6 * diag2;
    int status = 0;
    grid->cells.for_each_in_box(lo, hi, [&](int q_number) {
      if (q_number < 1 || q_number > g) return true;
      if (iteration == 1 && q_number <= k) return true;  // each pair once in the first iteration
      dcm_segment *q = d->segment_table[q_number - 1];
      if (!q || q->twin_count != q->twin_count_copy || q->visit == v || skipped(q)) return true;
      if (has_twin_in_face(p, q->use->face) || share_a_vertex(d, p, q)) return true;
      q->visit = v;
      if (!dcm_segments_intersect_3d(d, p, q)) return true;
      stamp_group(p, d->stamp);
      stamp_group(q, d->stamp);
      if ((status = refine(p, limit)) != 0 || (status = refine(q, limit)) != 0) return false;
      ++*crossings;
      return true;
    });
    if (status != 0) return status;
  }
  return 0;
}

// The repair cycles. Once the vertex budget is spent the cycle only checks,
// so that conflicts left by the stopped repairs are reported; a face that
// met a conflict is looked at again in the next cycle even when no repair
// could change it.
int resolve_cycles(dcm *d) {
  for (int cycle = 1;; ++cycle) {
    const bool spent = d->vertex_count >= d->vertex_budget;
    const bool checking = spent || cycle == d->max_repair_cycles + 1;
    if (dcm_corrects_intersections(d) && !spent)
      if (int status = dcm_refine_surface_crossings(d)) return status;
    int conflicting = 0;
    for (int f = 0; f < d->face_count; ++f) {
      dcm_face &face = d->faces[f];
      if (!(face.flags & kDcmFaceBoxesValid) || !(face.flags & kDcmFaceToProcess) || face.segment_count == 0) continue;
      int found = 0;
      if (int status = dcm_find_face_intersections(&face, checking ? 0 : 1, &found)) return status;
      if (!found) continue;
      ++conflicting;
      face.flags |= checking ? kDcmFaceRemainingIntersection : kDcmFaceToProcess;
    }
    if (conflicting == 0 || checking) return 0;
  }
}

}  // namespace

void dcm_mark_faces_to_process(dcm *d) {
  for (int f = 0; f < d->face_count; ++f) {
    dcm_face &face = d->faces[f];
    // The legacy module tracks no change: every face, every pass.
    const bool process = d->pass == 1 || d->legacy || (face.flags & kDcmFaceRebuilt);
    face.flags = process ? face.flags | kDcmFaceToProcess : face.flags & ~kDcmFaceToProcess;
  }
}

int dcm_grid_insert_all(dcm *d) {
  for (int k = 0; k < d->segment_table_count; ++k) {
    const dcm_segment *s = d->segment_table[k];
    if (!s) continue;
    double lo[3], hi[3];
    dcm_segment_bbox(s, lo, hi);
    if (dcm_grid_insert_box(d->grid, lo, hi, s->segment_number) != 0) return kNoMemory;
  }
  return 0;
}

int dcm_refine_surface_crossings(dcm *d) {
  if (!d->grid)
    if (int status = create_grid(d)) return status;
  double diag2 = 0;
  for (int a = 0; a < 3; ++a) diag2 += (d->bbox_max[a] - d->bbox_min[a]) * (d->bbox_max[a] - d->bbox_min[a]);
  const double limit = 1e-10 * diag2;
  int visit = 0;
  for (int j = 1; j <= kRefinementIterations; ++j) {
    const int since = d->stamp++;
    if (d->verbose > 19) {
      char text[32];
      std::snprintf(text, sizeof text, "iter : %d\n", j);
      dcm_message(d, 0, text);
    }
    int crossings = 0;
    if (int status = refine_iteration(d, j, since, limit, &visit, &crossings)) return status;
    if (crossings == 0) break;
  }
  return 0;
}

int dcm_resolve_intersections(dcm *d) {
  if (d->face_count == 0) return 0;
  dcm_mark_faces_to_process(d);
  d->stamp = 1;
  for (int k = 0; k < d->segment_table_count; ++k)
    if (d->segment_table[k]) d->segment_table[k]->stamp = 1;
  d->max_repair_cycles = kRepairCycles;
  d->max_detection_sweeps = kDetectionSweeps;
  const long long budget = static_cast<long long>(kVertexBudgetFactor) * d->vertex_count;
  d->vertex_budget = budget > INT_MAX ? INT_MAX : static_cast<int>(budget);
  const int status = resolve_cycles(d);
  d->vertex_budget = 0;
  return status;
}
