// The recovery's work record, its pass table, its predicates and its
// records of intersections between required entities.

#include <climits>
#include <cmath>
#include <cstring>

#include "common/containers/linked_table.h"
#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_recovery.h"

namespace {

// Supplies the data and the low-level tests behind boundary recovery: thirteen parameter rows, the
// scratch record the operators share, tolerance-based geometric predicates, and hash tables of
// edges and faces. Vertex, entry and face numbers count from 1, so 0 can mean "none" or "failed"
// in lookups and end a chain. A detected intersection goes from a record function into a lazily
// created kernel table, then into the kernel's count and its messages. The added-entity tables
// must go through skv_reset_added_tables before anything is appended to them.
constexpr int kMax = INT_MAX;

// Builds one row of the pass table from the column arrays, indexed by pass number 0 to 12. The
// volume column falls from 1 to 1e-12 by pass 7 and the quality column reaches 0 at pass 6, so
// both loosen or stay level from pass to pass. Pass 0 stands apart: no Steiner level, no collapse
// cycles and removal limits of zero.
constexpr skv_recovery_pass make_pass(int pass) {
  constexpr double kVolume[13] = {1, 1, 0.01, 0.0001, 1e-6, 1e-8, 1e-10, 1e-12, 1e-12, 1e-12, 1e-12, 1e-12, 1e-12};
  constexpr float kQuality[13] = {0.1f, 0.01f, 0.01f, 0.01f, 0.001f, 0.001f, 0, 0, 0, 0, 0, 0, 0};
  constexpr int kInner[13] = {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  constexpr int kMinCycles[13] = {1, 4, 7, 11, 21, 21, 21, 41, 111, 111, 211, 211, 7111};
  constexpr int kMaxCycles[13] = {7, 21, 21, 21, 41, 41, 41, 71, 111, 111, 111, 111, 311};
  constexpr float kProbability[13] = {0, 0.1f, 0.3f, 0.3f, 0.4f, 0.5f, 0.5f, 0.7f, 0, 0.1f, 0.1f, 0.1f, 0};
  constexpr float kSpread[13] = {0, 1, 1, 1, 1, 1, 2, 3, 5, 5, 5, 5, 11};
  constexpr int kRepeats[13] = {2, 3, 11, 11, 21, 21, 31, 31, 31, 31, 31, 31, 31};
  // Non-zero only for passes 0 and 1, which therefore work on a sample of 21 and 71; from pass 2
  // on the whole ball is used.
  constexpr int kSample[13] = {21, 71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const double v = kVolume[pass];
  const float q = kQuality[pass];
  skv_recovery_pass row{};
  // The cast is needed because brace initialisation rejects a narrowing from int when the value
  // depends on the pass argument.
  row.swap = skv_op_params{v, 0, 0, q, 0, 3, static_cast<std::uint16_t>(pass == 0 ? 4 : 6), 0x0e};
  // Vertex swaps and relocations take the fixed 1.01 here instead of the quality column, so
  // editing that column leaves them unchanged.
  row.vertex_swap = skv_op_params{v, 0, 0, 1.01f, pass <= 4 ? 0.1f : 0.5f, 3, 6, 0x0c};
  row.collapse = skv_vertex_op_params{v, 0, 0, 0, 0, SKV_KEEP_FIXED_VERTICES};
  row.apex_move = skv_vertex_op_params{v, 0, q, 0, 0, SKV_KEEP_FIXED_VERTICES};
  row.relocate = skv_vertex_op_params{v, 0, 1.01f, 0, 0, SKV_KEEP_FIXED_VERTICES};
  // One limit serves all three removal fields of both insertion sets: 0 in pass 0, practically
  // unlimited afterwards.
  const int removals = pass == 0 ? 0 : kMax;
  row.ring_insertion = skv_insertion_params{v, 0, q, 0, pass == 0 ? 21 : pass == 1 ? 211 : 0,
                                            removals, removals, removals, 0, 0x78};
  // Steiner insertion has its own volume scale, which drops sooner than the column. In pass 2 the
  // other operators get 0.01 while this one already gets 1e-8; the two agree again from pass 5 on.
  const double w = pass == 0 ? 1 : pass <= 5 ? 1e-8 : pass == 6 ? 1e-10 : 1e-12;
  row.steiner_insertion = skv_insertion_params{w, 0, 0, 0, pass == 0 ? 0 : pass == 1 ? 211 : kMax,
                                               removals, removals, removals, 0, 0x79};
  row.vertex_op_probability = kProbability[pass];
  row.steiner_spread = kSpread[pass];
  row.steiner_level = pass == 0 ? 0 : 1;
  row.collapse_cycles = pass == 0 ? 0 : 2;
  // Relocation runs in pass 11 alone, with three cycles; every other row carries 0.
  row.relocation_cycles = pass == 11 ? 3 : 0;
  row.vertex_op_repeats = kRepeats[pass];
  row.ball_sample = kSample[pass];
  row.inner_iterations = kInner[pass];
  row.min_cycles = kMinCycles[pass];
  row.max_cycles = kMaxCycles[pass];
  row.beside_segment = pass >= 5;
  return row;
}

}  // namespace

// The calls, the column arrays in make_pass and SKV_RECOVERY_PASSES must change together. If the
// constant grew alone, the extra rows would be zero-filled without any compile error.
const skv_recovery_pass skv_recovery_passes[SKV_RECOVERY_PASSES] = {
    make_pass(0), make_pass(1), make_pass(2), make_pass(3),  make_pass(4),  make_pass(5), make_pass(6),
    make_pass(7), make_pass(8), make_pass(9), make_pass(10), make_pass(11), make_pass(12)};

// Returns a complete record or null, never a half-built one. The caller owns the result and gives
// it back through skv_recovery_work_free.
skv_recovery_work *skv_recovery_work_new() {
  auto *work = qv::alloc_array<skv_recovery_work>(1);
  if (!work) return nullptr;
  bool ok = true;
  // The init call stands to the left of && so that it still runs after an earlier failure. Every
  // member has then been through its init before the cleanup path releases them all; with the
  // operands swapped, later ones would be skipped.
  for (skv_edge_shell *shell : {&work->shell, &work->crossing_shell, &work->vertex_shell})
    ok = skv_edge_shell_init(shell, 111) == SKV_OK && ok;
  for (skv_ball *ball : {&work->ball, &work->apex_ball, &work->crossing_ball, &work->spare_ball, &work->vertex_ball})
    ok = skv_ball_init(ball, 111) == SKV_OK && ok;
  for (skv_cavity *cavity : {&work->face_steiner_cavity, &work->ring_cavity, &work->edge_steiner_cavity})
    ok = skv_cavity_init(cavity, 111) == SKV_OK && ok;
  for (qv::int_array **list :
       {&work->shell_vertices, &work->edge_end_tetras, &work->edge_steiner_vertices, &work->face_steiner_vertices}) {
    *list = qv::int_array_new(111);
    ok = *list && ok;
  }
  work->candidate_edges = skv_edge_table_new(101, 101);
  work->intersecting_edges = skv_edge_table_new(1001, 1001);
  work->intersecting_faces = skv_face_table_new(1001, 1001);
  work->candidates = qv::alloc_array<skv_recovery_candidate>(101);
  work->candidate_capacity = 101;
  ok = ok && work->candidate_edges && work->intersecting_edges && work->intersecting_faces && work->candidates;
  // Failure is checked once, at the end, so the release function must cope with members whose own
  // allocation failed.
  if (!ok) {
    skv_recovery_work_free(work);
    return nullptr;
  }
  return work;
}

// Takes null, and also the partly allocated record that skv_recovery_work_new hands over on
// failure. A member added to the record has to be added to both functions.
void skv_recovery_work_free(skv_recovery_work *work) {
  if (!work) return;
  for (skv_edge_shell *shell : {&work->shell, &work->crossing_shell, &work->vertex_shell}) skv_edge_shell_release(shell);
  for (skv_ball *ball : {&work->ball, &work->apex_ball, &work->crossing_ball, &work->spare_ball, &work->vertex_ball})
    skv_ball_free(ball);
  for (skv_cavity *cavity : {&work->face_steiner_cavity, &work->ring_cavity, &work->edge_steiner_cavity})
    skv_cavity_free(cavity);
  for (qv::int_array *list :
       {work->shell_vertices, work->edge_end_tetras, work->edge_steiner_vertices, work->face_steiner_vertices})
    qv::int_array_free(list);
  skv_constraint_table_free(work->candidate_edges);
  skv_constraint_table_free(work->intersecting_edges);
  skv_constraint_table_free(work->intersecting_faces);
  quorvane_free(work->candidates);
  quorvane_free(work);
}

// --- Predicates --------------------------------------------------------------------------------

double skv_orient3d(const double *p0, const double *p1, const double *p2, const double *p3) {
  return skv_orientation(p0, p1, p2, p3);
}

// Unit normal along (b - a) x (c - a), so swapping b and c reverses it. Nothing here reports a
// degenerate triangle; a caller that may meet one has to test the result, as
// skv_segment_plane_point does.
void skv_triangle_normal(const double *a, const double *b, const double *c, double n[3]) {
  double u[3], w[3];
  qv::sub3(b, a, u);
  qv::sub3(c, a, w);
  qv::cross3(u, w, n);
  qv::normalize3(n);
}

// Twice the area, not the area: legs of 3 and 4 at a right angle give 12. The squared length is
// narrowed to float before the root, so the result carries single precision only, which suffices
// for threshold tests.
double skv_triangle_area2(const double *a, const double *b, const double *c) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  return std::sqrt(static_cast<float>(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
}

// Intersects with the whole plane, not with the triangle, so a returned point may lie outside abc.
// x is left untouched when the result is 0.
int skv_segment_plane_point(const double *p, const double *q, const double *a, const double *b, const double *c,
                            double x[3]) {
  double n[3];
  skv_triangle_normal(a, b, c, n);
  const double length2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  // A usable normal has length 1, so 0.5 separates it clearly from a null one. Written as a
  // negation, the test also catches NaN. The zeroed normal makes both heights 0, and the next test
  // then returns 0.
  if (!(length2 > 0.5)) n[0] = n[1] = n[2] = 0;  // a degenerate triangle has no plane
  auto height = [&](const double *y) { return n[0] * (y[0] - a[0]) + n[1] * (y[1] - a[1]) + n[2] * (y[2] - a[2]); };
  const double hp = height(p), hq = height(q);
  // The product is negative only when the ends lie on opposite sides. An end on the plane, or two
  // ends very close to it, does not count: heights 1e-7 and -1e-7 give -1e-14 and return 0.
  if (hp * hq >= -1e-12 || std::fabs(hp - hq) < 1e-6) return 0;
  // Linear interpolation of the height to zero: heights 2 and -1 give s = 2/3, a point two thirds
  // of the way from p to q. The test above keeps the divisor away from zero.
  const double s = hp / (hp - hq);
  for (int k = 0; k < 3; ++k) x[k] = p[k] + s * (q[k] - p[k]);
  return 1;
}

namespace {

// Two stages of signed volumes. First, p and q must not both lie clearly on one side of the plane.
// Then the line pq must pass all three directed sides of abc in the same sense: volumes 0.3, 0.2,
// 0.1 mean a hit, while 0.3, 0.2, -0.1 mean a miss. Both senses are accepted, so the orientation
// of abc does not matter.
int crosses_triangle(const double *p, const double *q, const double *a, const double *b, const double *c) {
  const double d1 = skv_orient3d(a, b, c, p), d2 = skv_orient3d(a, b, c, q);
  if ((d1 > 1e-12 && d2 > 1e-12) || (d1 < -1e-12 && d2 < -1e-12)) return 0;
  const double e1 = skv_orient3d(p, q, a, b), e2 = skv_orient3d(p, q, b, c), e3 = skv_orient3d(p, q, c, a);
  // The 1e-12 slack lets a volume near zero satisfy either sign, so passing through a side or a
  // corner counts as crossing.
  return (e1 < 1e-12 && e2 < 1e-12 && e3 < 1e-12) || (e1 > -1e-12 && e2 > -1e-12 && e3 > -1e-12) ? 1 : 0;
}

}  // namespace

// f runs from 1 to 4 and names the face opposite that corner. Corner numbers in a tetrahedron may
// carry a sign, which must be stripped before they index coordinates.
int skv_segment_crosses_tetra_face(const skv_kernel *kernel, const int pq[2], int t, int f) {
  const int *tv = skv_tetra_of(kernel, t);
  const int *face = skv_opposite_face[f - 1];
  return crosses_triangle(skv_coords_of(kernel, pq[0]), skv_coords_of(kernel, pq[1]),
                          skv_coords_of(kernel, skv_abs(tv[face[0]])), skv_coords_of(kernel, skv_abs(tv[face[1]])),
                          skv_coords_of(kernel, skv_abs(tv[face[2]])));
}

int skv_segment_crosses_triangle(const skv_kernel *kernel, const int pq[2], const int abc[3]) {
  return crosses_triangle(skv_coords_of(kernel, pq[0]), skv_coords_of(kernel, pq[1]), skv_coords_of(kernel, abc[0]),
                          skv_coords_of(kernel, abc[1]), skv_coords_of(kernel, abc[2]));
}

// Decides the crossing of two segments in three dimensions by reducing it to side tests within
// their common plane. Contact counts: segments that share an end are reported as crossing, so
// callers that do not want this must rule it out first.
int skv_segments_cross(const skv_kernel *kernel, const int pq[2], const int rs[2]) {
  const double *p = skv_coords_of(kernel, pq[0]), *q = skv_coords_of(kernel, pq[1]);
  const double *r = skv_coords_of(kernel, rs[0]), *s = skv_coords_of(kernel, rs[1]);
  // Four points spanning a real volume cannot belong to crossing segments. The negated comparison
  // also returns 0 for NaN coordinates.
  if (!(std::fabs(skv_orient3d(p, q, r, s)) < 1e-12)) return 0;
  // Any three of the four points that are not collinear define the common plane. The first
  // triangle above the threshold is used, because the normal of a sliver would be unreliable.
  const double *triangles[4][3] = {{p, q, r}, {p, q, s}, {r, s, p}, {r, s, q}};
  int chosen = -1;
  for (int i = 0; i < 4 && chosen < 0; ++i)
    if (skv_triangle_area2(triangles[i][0], triangles[i][1], triangles[i][2]) > 1e-8) chosen = i;
  // For collinear points: the vectors from z to x and to y point in opposite directions when z
  // lies between them. With x = 0, y = 4 and z = 1 the product is -1 * 3 = -3. A coincident point
  // gives 0 and counts as between.
  auto between = [](const double *x, const double *y, const double *z) {
    return (x[0] - z[0]) * (y[0] - z[0]) + (x[1] - z[1]) * (y[1] - z[1]) + (x[2] - z[2]) * (y[2] - z[2]) <= 0;
  };
  if (chosen < 0) return between(p, q, r) || between(p, q, s) ? 1 : 0;
  double n[3];
  skv_triangle_normal(triangles[chosen][0], triangles[chosen][1], triangles[chosen][2], n);
  const double *points[4] = {p, q, r, s};
  // Mean of the six pairwise distances, used as the height of the apex so that the test volumes
  // scale with the segments.
  double mean = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      double d2 = 0;
      for (int k = 0; k < 3; ++k) d2 += (points[i][k] - points[j][k]) * (points[i][k] - points[j][k]);
      mean += std::sqrt(d2);
    }
  mean /= 6;
  // Lifting a point off the plane turns a planar side test into an orientation test: the sign of
  // the volume (x, y, apex, u) tells on which side of line xy the point u lies. For the diagonals
  // of a unit square the mean distance is about 1.14, so the apex stands that far from the
  // square's centre.
  double apex[3];
  for (int k = 0; k < 3; ++k) apex[k] = (p[k] + q[k] + r[k] + s[k]) / 4 + mean * n[k];
  auto strictly_one_side = [&](const double *x, const double *y, const double *u, const double *w) {
    const double a = skv_orient3d(x, y, apex, u), b = skv_orient3d(x, y, apex, w);
    return (a > 1e-12 && b > 1e-12) || (a < -1e-12 && b < -1e-12);
  };
  // The segments cross unless one of them lies strictly to one side of the other's line, hence the
  // test both ways. A shared end gives a volume near zero, which is not strictly on a side.
  if (strictly_one_side(p, q, r, s)) return 0;
  return strictly_one_side(r, s, p, q) ? 0 : 1;
}

// --- Intersections ----------------------------------------------------------------------------------

int skv_intersection_tables_new(skv_kernel *kernel) {
  if (!kernel->intersecting_edges_table) kernel->intersecting_edges_table = skv_constraint_table_new(4, 111101, 111101);
  if (!kernel->edge_face_intersections_table)
    kernel->edge_face_intersections_table = skv_constraint_table_new(5, 111101, 111101);
  return kernel->intersecting_edges_table && kernel->edge_face_intersections_table ? SKV_OK : SKV_NOMEM;
}

namespace {

bool same_edge(const int *x, const int *ab) { return (x[0] == ab[0] && x[1] == ab[1]) || (x[0] == ab[1] && x[1] == ab[0]); }

// Compares vertex sets regardless of order: (7, 3, 5) matches (3, 5, 7). The distinctness test is
// what rejects (3, 3, 5), whose members all occur in (3, 5, 7).
bool same_face(const int *x, const int *abc) {
  for (int i = 0; i < 3; ++i)
    if (x[i] != abc[0] && x[i] != abc[1] && x[i] != abc[2]) return false;
  return x[0] != x[1] && x[1] != x[2] && x[0] != x[2];
}

}  // namespace

int skv_record_edge_edge_intersection(skv_kernel *kernel, skv_recovery_work *, const int ab[2], const int cd[2]) {
  if (skv_intersection_tables_new(kernel) != SKV_OK) return SKV_NOMEM;
  skv_constraint_table *table = kernel->intersecting_edges_table;
  const int tuple[4] = {ab[0], ab[1], cd[0], cd[1]};
  const auto recorded = [table, ab](int e) { return same_edge(table->entries + 4L * e, ab); };
  if (qv::link_chain<int>{table->next}.find(skv_constraint_table_bucket_head(table, 4, tuple), recorded) != 0) return SKV_OK;
  if (skv_constraint_table_push_front(table, 4, tuple) != SKV_OK) return SKV_NOMEM;
  ++kernel->intersection_count;
  skv_kernel_message_with_data(kernel, -5110, tuple, 4, nullptr, 0, "");
  return SKV_OK;
}

// Stores the edge first and the face after it, in a tuple of five. An equal pair, in any vertex
// order within the edge or the face, is found in its bucket and returns SKV_OK without being
// counted or reported again.
int skv_record_edge_face_intersection(skv_kernel *kernel, skv_recovery_work *, const int ab[2], const int cde[3]) {
  if (skv_intersection_tables_new(kernel) != SKV_OK) return SKV_NOMEM;
  skv_constraint_table *table = kernel->edge_face_intersections_table;
  const int tuple[5] = {ab[0], ab[1], cde[0], cde[1], cde[2]};
  const auto recorded = [table, ab, cde](int e) {
    const int *x = table->entries + 5L * e;
    return same_edge(x, ab) && same_face(x + 2, cde);
  };
  if (qv::link_chain<int>{table->next}.find(skv_constraint_table_bucket_head(table, 5, tuple), recorded) != 0) return SKV_OK;
  // Storing comes before counting and reporting, so running out of memory leaves
  // intersection_count unchanged.
  if (skv_constraint_table_push_front(table, 5, tuple) != SKV_OK) return SKV_NOMEM;
  ++kernel->intersection_count;
  skv_kernel_message_with_data(kernel, -5120, tuple, 5, nullptr, 0, "");
  return SKV_OK;
}

// Turns face f of tetrahedron t into plain vertex numbers, since the stored record must stay
// meaningful after the tetrahedron itself has been changed by later operations.
int skv_record_edge_tetra_face_intersection(skv_kernel *kernel, skv_recovery_work *work, const int ab[2], int t, int f) {
  const int *tv = skv_tetra_of(kernel, t);
  const int *face = skv_opposite_face[f - 1];
  const int cde[3] = {skv_abs(tv[face[0]]), skv_abs(tv[face[1]]), skv_abs(tv[face[2]])};
  return skv_record_edge_face_intersection(kernel, work, ab, cde);
}

// Nulling the pointers lets the next record call create fresh tables. The kernel's
// intersection_count is not reset here.
void skv_free_intersection_tables(skv_kernel *kernel) {
  skv_constraint_table_free(kernel->intersecting_edges_table);
  skv_constraint_table_free(kernel->edge_face_intersections_table);
  kernel->intersecting_edges_table = kernel->edge_face_intersections_table = nullptr;
}

// --- Tables -------------------------------------------------------------------------------------------

skv_constraint_table *skv_edge_table_new(int buckets, int capacity) { return skv_constraint_table_new(2, buckets, capacity); }
skv_constraint_table *skv_face_table_new(int buckets, int capacity) { return skv_constraint_table_new(3, buckets, capacity); }

// Additions go to the end of the entries, so the count after a successful add is the new entry's
// number. Numbers start at 1, which leaves 0 free to signal failure.
int skv_edge_table_insert(skv_constraint_table *table, const int ab[2]) {
  const int found = skv_constraint_table_find(table, 2, ab);
  if (found) return found;
  return skv_constraint_table_add(table, 2, ab) == SKV_OK ? table->count : 0;
}

int skv_face_table_insert(skv_constraint_table *table, const int abc[3]) {
  const int found = skv_constraint_table_find(table, 3, abc);
  if (found) return found;
  return skv_constraint_table_add(table, 3, abc) == SKV_OK ? table->count : 0;
}

int skv_edge_table_find(const skv_constraint_table *table, const int ab[2]) { return skv_find_edge(table, ab[0], ab[1]); }
int skv_face_table_find(const skv_constraint_table *table, const int abc[3]) {
  return skv_find_face(table, abc[0], abc[1], abc[2]);
}

// Vertices numbered above nv_fix are not fixed and cannot be ends of a required edge, so the
// lookup is skipped for them.
int skv_required_edge_find(const skv_kernel *kernel, const int ab[2]) {
  if (!kernel->required_edges_table || ab[0] > kernel->nv_fix || ab[1] > kernel->nv_fix) return 0;
  return skv_edge_table_find(kernel->required_edges_table, ab);
}

// Note the negative sense: 1 means the face is free to be changed. That is the answer without a
// table, for a face with a vertex above nv_fix, and for a face absent from the table.
int skv_tetra_face_is_not_required(const skv_kernel *kernel, int t, int f) {
  if (!kernel->required_faces_table) return 1;
  const int *tv = skv_tetra_of(kernel, t);
  const int *face = skv_opposite_face[f - 1];
  const int abc[3] = {skv_abs(tv[face[0]]), skv_abs(tv[face[1]]), skv_abs(tv[face[2]])};
  if (abc[0] > kernel->nv_fix || abc[1] > kernel->nv_fix || abc[2] > kernel->nv_fix) return 1;
  return skv_face_table_find(kernel->required_faces_table, abc) == 0;
}

void skv_clear_required_tables(skv_kernel *kernel) {
  skv_constraint_table_clear(kernel->required_edges_table);
  skv_constraint_table_clear(kernel->required_faces_table);
}

namespace {

// A zero argument leaves that part of the table alone. Entries keep their old chains although a
// tuple's bucket depends on the bucket count, so after a change of buckets the caller must either
// rehash or empty the table.
int resize_table(skv_constraint_table *table, int width, int buckets, int capacity) {
  if (buckets > 0) {
    // Held in a local first, so a failed reallocation leaves the table with its old heads and
    // count.
    int *heads = qv::realloc_array(table->heads, buckets);
    if (!heads) return SKV_NOMEM;
    // Growing from 100 to 250 buckets clears heads 100 to 249 and keeps the first hundred chains.
    for (int b = table->heads ? table->bucket_count : 0; b < buckets; ++b) heads[b] = 0;
    if (table->bucket_count <= 0)
      for (int b = 0; b < buckets; ++b) heads[b] = 0;
    table->heads = heads;
    table->bucket_count = buckets;
  }
  return capacity > 0 ? skv_constraint_table_set_capacity(table, width, capacity) : SKV_OK;
}

}  // namespace

int skv_edge_table_resize(skv_constraint_table *table, int buckets, int capacity) {
  return resize_table(table, 2, buckets, capacity);
}

int skv_face_table_resize(skv_constraint_table *table, int buckets, int capacity) {
  return resize_table(table, 3, buckets, capacity);
}

// The new arrays are all obtained before the old ones are released, so a failure leaves the
// existing chains usable.
int skv_face_table_rehash(skv_constraint_table *table, int buckets) {
  if (buckets <= 0) {
    quorvane_free(table->heads);
    quorvane_free(table->next);
    table->heads = table->next = nullptr;
    table->bucket_count = 0;
    return SKV_OK;
  }
  // Capacity is raised to at least the bucket count and never lowered.
  const int capacity = table->capacity < buckets ? buckets : table->capacity;
  int *heads = qv::alloc_array<int>(buckets);
  // One more than the capacity because slot 0 is unused: entry e sits at 3 * e in entries, and
  // link 0 ends a chain.
  int *next = qv::alloc_array<int>(capacity + 1LL);
  int *entries = capacity > table->capacity ? qv::realloc_array(table->entries, 3LL * (capacity + 1)) : table->entries;
  if (!heads || !next || !entries) {
    quorvane_free(heads);
    quorvane_free(next);
    // The reallocation may have moved the entries and freed the old block even though another
    // allocation failed, so the new address must be kept. The recorded capacity stays at the old,
    // smaller value, which remains valid.
    if (entries && entries != table->entries) table->entries = entries;
    return SKV_NOMEM;
  }
  quorvane_free(table->heads);
  quorvane_free(table->next);
  table->heads = heads;
  table->next = next;
  table->entries = entries;
  table->capacity = capacity;
  table->bucket_count = buckets;
  const int count = table->count;
  for (int e = 1; e <= count; ++e) {
    const int *x = table->entries + 3L * e;
    // The sum does not depend on vertex order, so all orderings of a face share a bucket: (5, 7,
    // 9) with 10 buckets gives 21 % 10 = 1. Unsigned arithmetic keeps a large sum from overflowing
    // a signed int.
    const unsigned bucket =
        (static_cast<unsigned>(x[0]) + static_cast<unsigned>(x[1]) + static_cast<unsigned>(x[2])) % static_cast<unsigned>(buckets);
    qv::link_chain<int>{table->next}.push(table->heads[bucket], e);
  }
  return SKV_OK;
}

void skv_clear_added_tables(skv_kernel *kernel) {
  skv_constraint_table_clear(kernel->face_edges_table);
  skv_constraint_table_clear(kernel->added_faces_table);
}

int skv_reset_added_tables(skv_kernel *kernel) {
  // Computed in 64 bits because 3 * nf can exceed an int; such a size is refused as out of memory.
  // With nf = 1000 there are 3001 buckets.
  const long long buckets = 3LL * kernel->nf + 1;
  if (buckets > INT_MAX) return SKV_NOMEM;
  const int b = static_cast<int>(buckets);
  // Holds the address of the kernel's pointer, not the pointer, so that a newly created table is
  // stored back into the kernel.
  struct slot {
    skv_constraint_table **table;
    int width;
  };
  for (const slot &s : {slot{&kernel->face_edges_table, 2}, slot{&kernel->added_faces_table, 3}}) {
    if (!*s.table) {
      *s.table = skv_constraint_table_new(s.width, b, b);
      if (!*s.table) return SKV_NOMEM;
      continue;
    }
    (*s.table)->count = 0;
    // Only the heads are resized here; the entry storage is kept for reuse.
    if (resize_table(*s.table, s.width, b, 0) != SKV_OK) return SKV_NOMEM;
    // The link array can be absent while the heads have just been restored, as after a rehash to
    // no buckets, so it is requested at the present capacity.
    if (!(*s.table)->next && resize_table(*s.table, s.width, 0, (*s.table)->capacity) != SKV_OK) return SKV_NOMEM;
    // Old heads survive the resize and would still lead to discarded entries, so all of them are
    // cleared, not just the new ones.
    std::memset((*s.table)->heads, 0, sizeof(int) * static_cast<std::size_t>(b));
  }
  return SKV_OK;
}

// The table must already exist; skv_reset_added_tables creates it.
int skv_added_faces_append(skv_kernel *kernel, const int abc[3]) {
  return skv_constraint_table_push_front(kernel->added_faces_table, 3, abc);
}

int skv_added_faces_append_tetra_face(skv_kernel *kernel, int t, int f) {
  const int *tv = skv_tetra_of(kernel, t);
  const int *face = skv_opposite_face[f - 1];
  const int abc[3] = {skv_abs(tv[face[0]]), skv_abs(tv[face[1]]), skv_abs(tv[face[2]])};
  return skv_added_faces_append(kernel, abc);
}

int skv_face_edges_append(skv_kernel *kernel, const int ab[2]) {
  return skv_constraint_table_push_front(kernel->face_edges_table, 2, ab);
}

// Appends one known tetrahedron for each end. The same number may be pushed twice when both ends
// refer to it, and if the second push fails the first stays in the list.
int skv_push_edge_end_tetras(skv_kernel *kernel, const int ab[2], qv::int_array *list) {
  for (int k = 0; k < 2; ++k)
    if (qv::int_array_push(list, kernel->vertex_tetra[ab[k] - 1]) == 0) return SKV_NOMEM;
  return SKV_OK;
}

// The order of the arguments matters: the result is 1 when the second is the larger. Equal values
// give 0.
int skv_float_greater(float x, float y) { return y > x; }

// Used as a sort order this puts the highest priority first. The comparison is strict, so equal
// candidates give 0 both ways.
int skv_quality_greater(const skv_recovery_candidate *r1, const skv_recovery_candidate *r2) {
  return r1->priority > r2->priority;
}
