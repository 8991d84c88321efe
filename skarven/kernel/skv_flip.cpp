// The 2-3 flip: the two tetrahedra on a face become three around the edge
// joining their apexes.

#include <algorithm>

#include "skarven/kernel/skv_cavity.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_edge_ops.h"
#include "skarven/kernel/skv_locate.h"

namespace {

// Slots (0-based) of r0, r1, r2 for the face in slot f (1..4): (r0, r1,
// r2, p) is an even permutation of the stored order.
constexpr int kFaceSlots[4][3] = {{3, 2, 1}, {2, 3, 0}, {3, 1, 0}, {1, 2, 0}};

double measure(const skv_kernel *kernel, int a, int b, int c, int d) {
  return skv_orientation(skv_coords_of(kernel, a), skv_coords_of(kernel, b), skv_coords_of(kernel, c),
                         skv_coords_of(kernel, d));
}

float quality_of(const skv_kernel *kernel, int a, int b, int c, int d, double volume_measure) {
  return skv_tetra_quality(skv_coords_of(kernel, a), skv_coords_of(kernel, b), skv_coords_of(kernel, c),
                           skv_coords_of(kernel, d), volume_measure / 6.0);
}

// The -1 result doubles as a membership test when the flip looks up the face's vertices in the
// second tetrahedron.
int slot_of(const skv_kernel *kernel, int t, int v) {
  const int *tv = skv_tetra_of(kernel, t);
  for (int j = 0; j < 4; ++j)
    if (skv_abs(tv[j]) == v) return j;
  return -1;
}

// Does nothing for neighbour 0, so callers can pass a boundary side without testing it.
void replace_neighbour(skv_kernel *kernel, int n, int from, int to) {
  if (n == 0) return;
  int *nb = skv_neighbours_of(kernel, n);
  for (int j = 0; j < 4; ++j)
    if (nb[j] == from) nb[j] = to;
}

}  // namespace

int skv_test_face_flip(skv_kernel *kernel, const int face[3], const int apex[2], int t, int t2,
                       const skv_op_params *params, double quality_out[3]) {
  const int r0 = face[0], r1 = face[1], r2 = face[2], p = apex[0], q = apex[1];
  // The flip creates one edge, (p, q), and three faces around it, (p, q, r0), (p, q, r1) and (p,
  // q, r2); these are what the auxiliary tables are asked about.
  if ((params->flags & SKV_OP_AVOID_AUX_EDGES) && skv_find_aux_edge(kernel, p, q)) return 0;
  if ((params->flags & SKV_OP_AVOID_AUX_FACES) &&
      (skv_find_aux_face(kernel, p, q, r0) || skv_find_aux_face(kernel, p, q, r1) || skv_find_aux_face(kernel, p, q, r2)))
    return 0;
  if (t != 0 && t2 != 0) {
    for (int x : {r0, r1, r2}) {
      // The neighbour of t opposite r0 holds r1, r2, p, and that of t2 holds r1, r2, q. If both
      // are the same tetrahedron it is already (r1, r2, p, q), and the flip would create it a
      // second time.
      const int n = skv_neighbours_of(kernel, t)[slot_of(kernel, t, x)];
      const int m = skv_neighbours_of(kernel, t2)[slot_of(kernel, t2, x)];
      if (n != 0 && n == m) return 0;
    }
  }
  // The flip writes its tetrahedra with these same rows in the same order, so volumes and
  // qualities measured here belong to them one for one. Change both places together.
  const int rows[3][4] = {{r0, p, r1, q}, {r1, p, r2, q}, {r2, p, r0, q}};
  double volume[3];
  // New tetrahedra whose sign rounding could flip measure as inverted.
  for (int i = 0; i < 3; ++i)
    volume[i] = skv_certain_orientation(skv_coords_of(kernel, rows[i][0]), skv_coords_of(kernel, rows[i][1]),
                                        skv_coords_of(kernel, rows[i][2]), skv_coords_of(kernel, rows[i][3]));
  const double smallest = std::min({volume[0], volume[1], volume[2]});
  if (smallest < params->min_volume) return 0;
  // The smallest new volume is held against the smaller old one: with factor 0.5 and old measures
  // 6 and 4, it must reach 2.
  if (params->volume_factor > 0) {
    const double old = std::min(measure(kernel, r0, r1, r2, p), measure(kernel, r2, r1, r0, q));
    if (smallest < params->volume_factor * old) return 0;
  }
  if (params->quality_factor > 0 || params->min_quality > 0) {
    float q1, q2;
    // Cached qualities need tetrahedron numbers; a configuration given only by its vertices is
    // measured from coordinates.
    if (t != 0 && t2 != 0) {
      q1 = skv_cached_tetra_quality(kernel, t);
      q2 = skv_cached_tetra_quality(kernel, t2);
    } else {
      q1 = quality_of(kernel, r0, r1, r2, p, measure(kernel, r0, r1, r2, p));
      q2 = quality_of(kernel, r2, r1, r0, q, measure(kernel, r2, r1, r0, q));
    }
    // Here min_quality is not relaxed for a poor start, unlike in the ring triangulation. With
    // factor 0.5, old qualities 0.2 and 0.8 and min_quality 0.3, the threshold is max(0.1, 0.3) =
    // 0.3, where the edge removal would settle for 0.2.
    const double threshold = std::max(static_cast<double>(params->quality_factor) * std::min(q1, q2),
                                      static_cast<double>(params->min_quality));
    for (int i = 0; i < 3; ++i) {
      quality_out[i] = quality_of(kernel, rows[i][0], rows[i][1], rows[i][2], rows[i][3], volume[i]);
      // An early refusal leaves the remaining entries of quality_out as the caller set them.
      if (quality_out[i] < threshold) return 0;
    }
    return 1;
  }
  // No quality criterion applies, but a kernel that stores qualities still needs the new values
  // for the flip to write.
  if (kernel->tetra_qualities)
    for (int i = 0; i < 3; ++i) quality_out[i] = quality_of(kernel, rows[i][0], rows[i][1], rows[i][2], rows[i][3], volume[i]);
  return 1;
}

// Judges the shape alone: with both numbers 0 the common-neighbour test is skipped, and the
// qualities are dropped.
int skv_test_flip_configuration(skv_kernel *kernel, const int face[3], const int apex[2], const skv_op_params *params) {
  double qualities[3];
  return skv_test_face_flip(kernel, face, apex, 0, 0, params, qualities);
}

int skv_flip_face_2_3(skv_kernel *kernel, int t, int f, int region, int stamp, const skv_op_params *params, int *done) {
  *done = 0;
  ++kernel->face_flips_tried;
  const int t2 = skv_neighbours_of(kernel, t)[f - 1];
  if (t2 == 0) return SKV_OK;
  // Both tetrahedra must carry the region's tag, so a flip confined to a region cannot reach
  // across its border. Without tags such a flip is refused.
  if (region != 0) {
    const std::uint16_t *tags = kernel->tetra_tags16a;
    const int tag = region & 0xffff;
    if (!tags || tags[t] != tag || tags[t2] != tag) return SKV_OK;
  }
  const int *tv = skv_tetra_of(kernel, t);
  const int p = skv_abs(tv[f - 1]);
  const int r0 = skv_abs(tv[kFaceSlots[f - 1][0]]), r1 = skv_abs(tv[kFaceSlots[f - 1][1]]),
            r2 = skv_abs(tv[kFaceSlots[f - 1][2]]);
  if ((params->flags & SKV_OP_KEEP_REQUIRED_FACES) && r0 <= kernel->nv_fix && r1 <= kernel->nv_fix &&
      r2 <= kernel->nv_fix && skv_find_face(kernel->required_faces_table, r0, r1, r2))
    return SKV_OK;
  if (skv_find_face(kernel->constrained_faces, r0, r1, r2)) return SKV_OK;
  const int s0 = slot_of(kernel, t2, r0), s1 = slot_of(kernel, t2, r1), s2 = slot_of(kernel, t2, r2);
  if (s0 < 0 || s1 < 0 || s2 < 0) return SKV_OK;
  // The slots 0 to 3 add up to 6, so the one left over is 6 minus the other three: with the face
  // in slots 3, 0 and 1, q is in slot 2.
  const int q = skv_abs(skv_tetra_of(kernel, t2)[6 - s0 - s1 - s2]);
  if (q == p) return SKV_OK;
  const int face[3] = {r0, r1, r2}, apex[2] = {p, q};
  // Stays at -2 when the test does not measure qualities.
  double qualities[3] = {-2.0, -2.0, -2.0};
  if (!skv_test_face_flip(kernel, face, apex, t, t2, params, qualities)) return SKV_OK;
  int n_of[3], m_of[3];
  // Entry i is the outer neighbour opposite face vertex i, in t and in t2. They are read now
  // because both rows are overwritten below. The equality test is stricter than the one in
  // skv_test_face_flip, which lets two boundary sides pass.
  for (int i = 0; i < 3; ++i) {
    n_of[i] = skv_neighbours_of(kernel, t)[slot_of(kernel, t, face[i])];
    m_of[i] = skv_neighbours_of(kernel, t2)[slot_of(kernel, t2, face[i])];
    if (n_of[i] == m_of[i]) return SKV_OK;  // two absent neighbours count as equal
  }
  // The last exit that leaves the mesh as it was; all that the rewrite needs is already in local
  // variables.
  const int status = skv_reserve_tetrahedra(kernel, 1);
  if (status != SKV_OK) return status;
  *done = 1;
  ++kernel->face_flips_done;
  const int added = ++kernel->nt;
  const int rows[3][4] = {{r0, p, r1, q}, {r1, p, r2, q}, {r2, p, r0, q}};
  const int numbers[3] = {t, t2, added};
  // Entry j is the neighbour opposite vertex j of the same row. For t = (r0, p, r1, q), t2 lies
  // opposite r0, the old outer neighbour m_of[2] opposite p, the added tetrahedron opposite r1 and
  // n_of[2] opposite q.
  const int links[3][4] = {{t2, m_of[2], added, n_of[2]}, {added, m_of[0], t, n_of[0]}, {t, m_of[1], t2, n_of[1]}};
  for (int i = 0; i < 3; ++i) {
    std::copy(rows[i], rows[i] + 4, skv_tetra_of(kernel, numbers[i]));
    std::copy(links[i], links[i] + 4, skv_neighbours_of(kernel, numbers[i]));
  }
  // Four of the six outer neighbours change partner. n_of[2] still borders t and m_of[0] still
  // borders t2, so their links already hold.
  replace_neighbour(kernel, n_of[0], t, t2);
  replace_neighbour(kernel, n_of[1], t, added);
  replace_neighbour(kernel, m_of[1], t2, added);
  replace_neighbour(kernel, m_of[2], t2, t);
  if (kernel->tetra_qualities)
    for (int i = 0; i < 3; ++i) kernel->tetra_qualities[numbers[i] - 1] = static_cast<float>(qualities[i]);
  // The new t contains r0, p, r1 and q but not r2, whose entry could otherwise keep naming t; t2
  // does contain it.
  if (kernel->vertex_tetra) {
    for (int v : {r0, r1, p, q}) kernel->vertex_tetra[v - 1] = t;
    kernel->vertex_tetra[r2 - 1] = t2;
  }
  if (kernel->tetra_circumradii)
    for (int x : numbers) kernel->tetra_circumradii[x - 1] = -1.0;
  if (kernel->tetra_marks) kernel->tetra_marks[added] = 0;
  if (kernel->tetra_flags) kernel->tetra_flags[added - 1] = 0;
  // Without a region the added tetrahedron takes over the tag of t, so it stays in the part of the
  // mesh it was cut from.
  if (kernel->tetra_tags16a) kernel->tetra_tags16a[added] = static_cast<std::uint16_t>(region != 0 ? region : kernel->tetra_tags16a[t]);
  if (kernel->tetra_tags16b) {
    kernel->tetra_tags16b[added] = 0;
    if ((stamp & 0xffff) != 0)
      for (int x : numbers) kernel->tetra_tags16b[x] = static_cast<std::uint16_t>(stamp);
  }
  kernel->mesh_view_stale = 1;
  return SKV_OK;
}

int skv_flip_face_stamped(skv_kernel *kernel, int t, int f, int region, int stamp, const skv_op_params *params,
                          int *done) {
  return skv_flip_face_2_3(kernel, t, f, region, stamp, params, done);
}

int skv_flip_face_in_region(skv_kernel *kernel, int t, int f, int region, const skv_op_params *params, int *done) {
  return skv_flip_face_2_3(kernel, t, f, region, 0, params, done);
}

// Region 0 turns off the tag test and stamp 0 the stamping, so this flip may cross regions.
int skv_flip_face(skv_kernel *kernel, int t, int f, const skv_op_params *params, int *done) {
  return skv_flip_face_2_3(kernel, t, f, 0, 0, params, done);
}

int skv_flip_triangle(skv_kernel *kernel, int a, int b, int c, const skv_op_params *params, int *done) {
  *done = 0;
  int t = 0;
  const int status = skv_find_face_tetra(kernel, a, b, c, &t);
  // A face that is not in the mesh ends here with done 0 and no error.
  if (status != SKV_OK || t == 0) return status;
  const int *tv = skv_tetra_of(kernel, t);
  // The vertex of t outside (a, b, c) gives the slot, since a face is named by the vertex opposite
  // it.
  int f = 1;
  while (f <= 4 && (skv_abs(tv[f - 1]) == a || skv_abs(tv[f - 1]) == b || skv_abs(tv[f - 1]) == c)) ++f;
  return skv_flip_face_2_3(kernel, t, f, 0, 0, params, done);
}

int skv_flip_first_interior_face(skv_kernel *kernel, const qv::int_array *list, const skv_op_params *params, int *done) {
  *done = 0;
  if (skv_fresh_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  const int mark = kernel->tetra_mark;
  // The fresh mark makes membership of the list a single comparison for each neighbour below.
  for (int i = 0; i < list->count; ++i) kernel->tetra_marks[list->items[i]] = mark;
  for (int i = 0; i < list->count; ++i) {
    const int t = list->items[i];
    // A zero first vertex is a freed number, such as the removal of a three-tetrahedron edge
    // leaves behind.
    if (skv_tetra_of(kernel, t)[0] == 0) continue;
    for (int f = 1; f <= 4; ++f) {
      const int n = skv_neighbours_of(kernel, t)[f - 1];
      // An inner face is seen from both sides; taking it only from the lower number tries it once.
      // The face between 5 and 9 is tried from 5 and skipped from 9.
      if (n == 0 || kernel->tetra_marks[n] != mark || n <= t) continue;
      const int status = skv_flip_face(kernel, t, f, params, done);
      if (status != SKV_OK || *done) return status;
    }
  }
  return SKV_OK;
}
