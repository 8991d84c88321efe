// Distances between the pieces of the two sides of a pairing under its
// transformation, and their one-to-one matching at the least total.

#include <cmath>

#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/periodicity/drv_per_recovery.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Measures how far a piece of one side lies from a piece of the other, and pairs n pieces of each
// side so that their distances add up to the least. A piece is first turned into a sequence of
// points; two sequences are walked against each other in both directions, and the larger result
// fills one cell of an n by n cost table. The assignment found on that table goes into the shared
// periodicity record: the pairs to combination_list2, their trial numbers to matched_pairs.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

// The points of a piece in its direction: its own start point when it
// starts inside the curve, a run of discretisation points, its own end
// point when it ends inside.
struct PiecePoints {
  const drv_edge *e = nullptr;
  // Both point into the periodicity's trial points, so a PiecePoints must not be kept across a
  // resize of that array.
  const double *head = nullptr, *tail = nullptr;
  int start = 0, step = 1, run = 0;
  int count() const { return (head ? 1 : 0) + run + (tail ? 1 : 0); }
  // With head and tail set, start 4, step 1 and run 3, indices 0 to 4 give the head, points 4, 5
  // and 6, then the tail. k must stay below count(): past the run, a piece without a tail yields
  // null.
  const double *at(int k) const {
    if (head) {
      if (k == 0) return head;
      --k;
    }
    if (k < run) return drv_edge_point(e, start + step * k) + 3;
    return tail;
  }
};

bool piece_points(const drv_periodicity *p, const drv_per_piece &q, PiecePoints *out) {
  const drv_edges_bis_entry *table = q.side == 1 ? p->edges_bis1 : p->edges_bis2;
  const int n = q.side == 1 ? p->edges_bis_count1 : p->edges_bis_count2;
  if (q.curve < 0 || q.curve >= n || !table[q.curve].edge) return false;
  if (q.from_trial < 1 || q.from_trial > p->trial_point_count || q.to_trial < 1 ||
      q.to_trial > p->trial_point_count)
    return false;
  const drv_edge *e = table[q.curve].edge;
  const drv_trial_point &s = p->trial_points[q.from_trial - 1], &t = p->trial_points[q.to_trial - 1];
  const int f = q.from < q.to ? 1 : -1;
  PiecePoints r;
  r.e = e;
  r.step = f;
  const bool s_in = s.kind == DRV_TRIAL_INTERIOR, t_in = t.kind == DRV_TRIAL_INTERIOR;
  // Two interior points on one segment have no discretisation point between them, so run stays 0
  // and the piece is just its two ends.
  if (s_in && t_in && s.segment == t.segment) {
    r.head = s.xyz;
    r.tail = t.xyz;
    *out = r;
    return true;
  }
  int a = 0, b = 0;
  if (s_in) {
    r.head = s.xyz;
    // Forward, the first discretisation point after an interior start is the far end of its
    // segment; backwards it is the segment's own first point. Segment 3 to segment 6 therefore
    // covers points 4 to 6, and 6 back to 3 covers 6 down to 4.
    a = f > 0 ? s.segment + 1 : s.segment;
  } else {
    a = f > 0 ? e->first : e->last;
  }
  if (t_in) {
    r.tail = t.xyz;
    b = f > 0 ? t.segment : t.segment + 1;
  } else {
    b = f > 0 ? e->last : e->first;
  }
  r.start = a;
  r.run = (b - a) * f + 1;
  if (r.run < 0) r.run = 0;
  *out = r;
  return true;
}

// Distance of q to segment (a, b), not squared.
double segment_distance(const double *q, const double *a, const double *b) {
  double ab[3], aq[3];
  for (int k = 0; k < 3; ++k) ab[k] = b[k] - a[k], aq[k] = q[k] - a[k];
  const double t = ab[0] * aq[0] + ab[1] * aq[1] + ab[2] * aq[2];
  const double l = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  // t and l are the projection and the squared length, both undivided. A segment of zero length
  // has t = 0 and returns here, so the division below only runs with 0 < t < l. For a = (0,0,0), b
  // = (2,0,0), q = (1,1,0): t = 2, l = 4, the foot is (1,0,0) and the distance 1.
  if (t <= 0) return drv_dist_3d(q, a);
  if (t >= l || l <= 0) return drv_dist_3d(q, b);
  double x[3];
  for (int k = 0; k < 3; ++k) x[k] = a[k] + (t / l) * ab[k];
  return drv_dist_3d(q, x);
}

// The largest walked distance of the inner points of `from` along the
// polyline of `along`; points pass through map_from, polyline points
// through map_along (null: as they are). 0 with nothing measured.
int walk(const PiecePoints &from, const PiecePoints &along, const drv_periodic_pairing *map_from,
         const drv_periodic_pairing *map_along, double *result) {
  *result = 0.0;
  const int n = from.count(), m = along.count();
  if (n <= 2 || m < 2) return 0;
  const auto get = [](const PiecePoints &pp, int k, const drv_periodic_pairing *map, double *out) {
    const double *x = pp.at(k);
    if (!map) {
      for (int c = 0; c < 3; ++c) out[c] = x[c];
      return 0;
    }
    return map->transform(x, out, map->transform_data);
  };
  int segment = 0;
  double a[3], b[3], q[3];
  // The two end points are left out, so a gap between the ends of two pieces does not show in the
  // result.
  for (int i = 1; i < n - 1; ++i) {
    if (const int s = get(from, i, map_from, q); s != 0) return s;
    if (int s = get(along, segment, map_along, a); s != 0 || (s = get(along, segment + 1, map_along, b)) != 0)
      return s;
    double d = segment_distance(q, a, b);
    // The segment index only moves forward and carries over to the next point, which keeps the
    // walk in curve order. A tie advances and the first increase stops: distances 3, 2, 2, 4 end
    // on the third segment with 2.
    while (segment + 2 < m) {
      double c[3];
      if (const int s = get(along, segment + 2, map_along, c); s != 0) return s;
      const double next = segment_distance(q, b, c);
      if (next > d) break;
      d = next;
      ++segment;
      for (int k = 0; k < 3; ++k) b[k] = c[k];
    }
    if (d > *result) *result = d;
  }
  return 0;
}

int push(drv_candidate_list *list, const drv_candidate &c) {
  if (list->count == list->capacity) {
    const int grown = list->capacity > 0 ? 2 * list->capacity : 10;
    auto *bigger = qv::realloc_array(list->matches, grown);
    if (!bigger) return kNoMemory;
    list->matches = bigger;
    list->capacity = grown;
  }
  list->matches[list->count++] = c;
  return 0;
}

int entity_of(const drv_periodicity *p, const drv_per_piece &q) {
  return (q.side == 1 ? p->edges_bis1 : p->edges_bis2)[q.curve].entity;
}

}  // namespace

// Points of piece1 are the ones transformed in both walks, so the inverse transformation is never
// needed. The distance is written only on success.
int drv_per_piece_distance(drv_cad *, drv_periodicity *p, const drv_periodic_pairing *pairing, double *distance,
                           const drv_per_piece *piece1, const drv_per_piece *piece2) {
  PiecePoints a, b;
  if (!piece_points(p, *piece1, &a) || !piece_points(p, *piece2, &b)) return -1;
  double d1 = 0.0, d2 = 0.0;
  if (const int s = walk(a, b, pairing, nullptr, &d1); s != 0) return s;
  if (const int s = walk(b, a, nullptr, pairing, &d2); s != 0) return s;
  // Neither piece has an inner point: nothing measured counts as 0.
  *distance = d1 > d2 ? d1 : d2;
  return 0;
}

int drv_per_match_pieces(drv_cad *cad, drv_periodicity *p, const drv_periodic_pairing *pairing, int n,
                         const drv_per_piece *pieces1, const drv_per_piece *pieces2, double *sum, double *max) {
  *sum = HUGE_VAL;
  *max = 0.0;
  if (n <= 0) return 0;
  double *cost = qv::alloc_array<double>(static_cast<long long>(n) * n);
  int *assign = qv::alloc_array<int>(n);
  // Each exit after the allocations goes through here, so both work arrays are released on errors
  // too.
  const auto done = [&](int status) {
    quorvane_free(cost);
    quorvane_free(assign);
    return status;
  };
  if (!cost || !assign) return done(kNoMemory);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (const int s = drv_per_piece_distance(cad, p, pairing, &cost[i * n + j], &pieces1[i], &pieces2[j]); s != 0)
        return done(s);
  drv_assignment_search(n, n, cost, 0, 1, assign, sum);
  // An infinite sum means no assignment was found and assign holds nothing usable. It is not an
  // error: the infinite sum makes the caller reject the combination.
  if (!std::isfinite(*sum)) return done(0);
  for (int k = 0; k < n; ++k) {
    // With same_point_pieces set, only rows 0, 2, 4 and so on are recorded and count towards max,
    // while sum keeps the value found for all rows.
    if (p->same_point_pieces && (k & 1)) continue;
    const drv_per_piece &a = pieces1[k], &b = pieces2[assign[k] - 1];
    // Rows are side 1 pieces and assign is 1-based. With n = 2 and costs {1, 5, 4, 2} the
    // assignment is {1, 2}, and row 1 reads cost[1 * 2 + 2 - 1] = 2.
    const double d = cost[k * n + assign[k] - 1];
    if (push(p->combination_list2, {a, b, d}) != 0) return done(kNoMemory);
    if (d > *max) *max = d;
    const int ea = entity_of(p, a), eb = entity_of(p, b);
    const int pa[2] = {a.from_trial, a.to_trial}, pb[2] = {b.from_trial, b.to_trial};
    if (!p->matched_pairs || qv::key_multimap_insert(p->matched_pairs, &ea, pa) == 0 ||
        qv::key_multimap_insert(p->matched_pairs, &eb, pb) == 0)
      return done(kNoMemory);
  }
  return done(0);
}
