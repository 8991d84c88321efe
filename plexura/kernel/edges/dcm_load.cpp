// Loading the CAD model into the edge mesher: one use per edge of a face
// with one segment over its whole support polyline, local and global
// numbers of the end points, the twin arrays of the uses of each CAD edge,
// their orientation and segment numbers, the free wires and the boxes.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "plexura/kernel/edges/dcm.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Reads the faces, edges, wires and points of the CAD into the dcm arrays and links them.
// dcm_load_cad drives it: it clears an older load, loads the faces, joins the uses of one CAD edge
// through twin arrays, numbers and orients their segments, and loads the free wires last. A use
// starts as one segment from its first to its last support vertex, with two points appended to the
// shared point array. The twin arrays are built from edge_uses_by_id, which is filled use by use,
// and vertex_numbers is shared by faces and wires.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
// A seam copy further than this fraction of its face's (u,v) diagonal from
// its reference is another place: far above the CAD's tolerance, far below
// a period.
constexpr double kOtherPlace = 1e-3;

// Lets unique_ptr release the map on the early returns of dcm_face_load.
struct MapFree {
  void operator()(qv::int_map *map) const { qv::int_map_free(map); }
};
struct SetFree {
  void operator()(qv::int_set *set) const { qv::int_set_free(set); }
};

void widen(double *lo, double *hi, const double *p, int dim) {
  for (int k = 0; k < dim; ++k) {
    // fmin and fmax return the other operand when one is NaN, so a NaN coordinate leaves the box
    // unchanged.
    lo[k] = std::fmin(lo[k], p[k]);
    hi[k] = std::fmax(hi[k], p[k]);
  }
}

double diagonal(const double *lo, const double *hi, int dim) {
  double s = 0;
  for (int k = 0; k < dim; ++k) s += (hi[k] - lo[k]) * (hi[k] - lo[k]);
  return std::sqrt(s);
}

// Cumulative straight lengths along a polyline of `dim` coordinates.
double *cumulative(const double *p, int n, int dim) {
  // Points (0,0,0), (3,4,0), (3,4,2) give 0, 5, 7. Entry 0 is read but not written, so the block
  // has to come zeroed from alloc_array. The caller owns the result.
  auto *l = qv::alloc_array<double>(n);
  if (!l) return nullptr;
  for (int j = 1; j < n; ++j) {
    double s = 0;
    for (int k = 0; k < dim; ++k) s += (p[dim * j + k] - p[dim * (j - 1) + k]) * (p[dim * j + k] - p[dim * (j - 1) + k]);
    l[j] = l[j - 1] + std::sqrt(s);
  }
  return l;
}

// The number stored under key, or the next one of `counter` stored there;
// 0 when the map cannot grow.
int number_of(qv::int_map *map, int key, int *counter) {
  int value = 0;
  if (qv::int_map_find(map, key, &value)) return value;
  // Numbers start at 1, which keeps 0 free to mean failure, and the counter moves only after the
  // key is stored, so no number is skipped.
  const int n = *counter + 1;
  if (qv::int_map_set(map, key, n) == 0) return 0;
  *counter = n;
  return n;
}

void set_point(dcm_point &p, double t, const double *uv, const double *xyz) {
  p.t = t;
  p.u = uv ? uv[0] : 0;
  p.v = uv ? uv[1] : 0;
  p.x = xyz[0];
  p.y = xyz[1];
  p.z = xyz[2];
}

int load_use(dcm_face *face, int face_index, int i, qv::int_map *local_numbers, bool *zero_length) {
  dcm *d = face->owner;
  dcm_edge_use &u = face->uses[i];
  quorvane_cad_edge_t *edge = nullptr;
  if (int s = quorvane_cad_face_get_edge(face->cad_face, i + 1, &edge)) return s;
  if (int s = quorvane_cad_edge_get_id(edge, &u.edge_id)) return s;
  // Position of the use in the model; dcm_use_of turns it back into a pointer, and
  // build_twin_arrays gathers the pairs stored under one edge id.
  const int pair[2] = {face_index, i};
  if (qv::key_multimap_insert(d->edge_uses_by_id, &u.edge_id, pair) == 0) return kNoMemory;

  dcm_segment *seg = face->segments[i];
  u.cad_edge = edge;
  u.face = face;
  u.first_segment = seg;
  u.computed_segment_count = u.harmonised_segment_count = 0;
  if (int s = quorvane_cad_edge_get_uv_extremities(edge, &u.uv_extremities[0], &u.uv_extremities[1])) return s;
  if (int s = quorvane_cad_edge_get_extremities(edge, &u.vertex_ids[0], &u.vertex_ids[1])) return s;
  int degenerated = 0;
  if (int s = quorvane_cad_edge_get_degenerated(edge, &degenerated)) return s;
  if (degenerated) u.flags |= kDcmUseDegenerated;

  // Room is made before any reference into d->points is taken, because a growing array may move
  // and would leave a and b dangling.
  if (int s = dcm_points_reserve(d, 5)) return s;
  if (int s = quorvane_cad_edge_get_support_vertices(edge, &u.support_count, &u.support_t, &u.support_uv,
                                                      &u.support_xyz))
    return s;
  const int n = u.support_count;
  if (n < 2 || !u.support_t || !u.support_uv || !u.support_xyz) return -1;

  seg->use = &u;
  seg->index = i;
  // The two new points sit just past the counted ones and are counted further down, once both have
  // their numbers.
  seg->start = d->point_count;
  seg->end = d->point_count + 1;
  int coorientation = 0;
  if (int s = quorvane_cad_edge_get_coorientation(edge, &coorientation)) return s;
  // Any value other than 1 or -1 becomes 0, which tells dcm_orient_twins to work the direction out
  // from the geometry.
  u.coorientation = seg->orientation = coorientation == 1 || coorientation == -1 ? coorientation : 0;

  u.cumulative_length = cumulative(u.support_xyz, n, 3);
  u.cumulative_uv_length = cumulative(u.support_uv, n, 2);
  if (!u.cumulative_length || !u.cumulative_uv_length) return kNoMemory;
  const double length = u.cumulative_length[n - 1], uv_length = u.cumulative_uv_length[n - 1];
  // The legacy rule tests after every support step: a zero cumulative length
  // there means the first step is null.
  const int at = d->legacy ? 1 : n - 1;
  // Zero length in either space is enough to flag the segment, unless the edge is degenerated.
  // With cumulative lengths 0, 0, 5 the legacy test reads index 1 and flags it, while the other
  // reads the last entry, 5, and does not.
  if ((u.cumulative_length[at] == 0 || u.cumulative_uv_length[at] == 0) && !degenerated) {
    seg->flags |= kDcmSegmentZeroLength;
    *zero_length = true;
  }
  u.point_count = 2;
  seg->length = length;

  dcm_point &a = d->points[seg->start], &b = d->points[seg->end];
  set_point(a, u.support_t[0], u.support_uv, u.support_xyz);
  set_point(b, u.support_t[n - 1], u.support_uv + 2 * (n - 1), u.support_xyz + 3 * (n - 1));
  b.uv_abscissa = uv_length;
  b.abscissa = length;
  for (int k = 0; k < 2; ++k) {
    dcm_point &p = k == 0 ? a : b;
    // Local numbers are given per (u,v) end id within the face and vertex numbers per CAD vertex
    // over the whole model, so two ends at one vertex can still have different local numbers.
    p.local_number = number_of(local_numbers, u.uv_extremities[k], &face->local_point_count);
    p.vertex_number = number_of(d->vertex_numbers, u.vertex_ids[k], &d->vertex_count);
    // The maps only fail when they cannot grow.
    if (p.local_number == 0 || p.vertex_number == 0) return kNoMemory;
  }
  d->point_count += 2;
  seg->next = seg->prev = nullptr;
  seg->first_support = 0;
  seg->last_support = n - 1;
  if (d->dcad) {
    quorvane_dcad_edge_discretization_t *disc = nullptr;
    if (int s = quorvane_dcad_query_edge_discretization(d->dcad, edge, &disc)) return s;
    if (disc) u.flags |= kDcmUsePrescribed;
  }
  return 0;
}

// The first point met with a local number, from the last use back, is the
// reference; later ones with that number are its seam copies. Ends that
// share a (u,v) id meet in (u,v); one given the id of an end far away (a
// circle's two ends across a seam with one id) is no copy: moved onto that
// end, its use would run across the whole face, the conflict repair would
// merge it down to three segments and the patch would fold in space.
int mark_seam_copies(dcm_face *face) {
  dcm *d = face->owner;
  // Local numbers run from 1, so entry 0 stays unused; the sum is made in long long and cannot
  // overflow int.
  qv::unique_block<int> first(qv::alloc_array<int>(face->local_point_count + 1LL));
  if (!first) return kNoMemory;
  int *reference = first.get();
  for (int i = 0; i <= face->local_point_count; ++i) reference[i] = -1;
  // The order decides which point is the reference: the end of the last use is looked at first and
  // the start of use 0 last.
  for (int i = face->use_count - 1; i >= 0; --i) {
    const dcm_segment *seg = face->uses[i].first_segment;
    for (int index : {seg->end, seg->start}) {
      dcm_point &p = d->points[index];
      int &r = reference[p.local_number];
      if (r < 0) {
        r = index;
        p.flags &= static_cast<std::uint8_t>(~kDcmPointSeamCopy);
        p.seam_u = p.seam_v = p.seam_gap = 0;
        continue;
      }
      const dcm_point &ref = d->points[r];
      const double gap = std::hypot(p.u - ref.u, p.v - ref.v);
      // With a diagonal of 10 the limit is 0.01: a gap of 0.002 makes a copy, a gap of 6 leaves
      // the point at its own place.
      if (gap > kOtherPlace * face->uv_diagonal) {
        p.flags &= static_cast<std::uint8_t>(~kDcmPointSeamCopy);
        p.seam_u = p.seam_v = p.seam_gap = 0;
        continue;
      }
      // dcm_point_uv returns these coordinates from now on, while u and v keep the point's own
      // place.
      p.seam_u = ref.u;
      p.seam_v = ref.v;
      p.seam_gap = gap;
      p.flags |= kDcmPointSeamCopy;
    }
  }
  return 0;
}

// One twin array per CAD edge id, the constrained use first.
int build_twin_arrays(dcm *d) {
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_start(&cursor, d->edge_uses_by_id);
  while (qv::key_multimap_next_key(&cursor)) {
    // The copied cursor runs ahead to count and check the pairs; the original then walks the same
    // pairs to fill an array of exactly that size.
    qv::key_multimap_cursor scan = cursor;
    int k = 0;
    while (const int *pair = qv::key_multimap_next_tuple(&scan)) {
      if (!dcm_use_of(d, pair)) return -1;
      ++k;
    }
    if (k == 0) return -1;
    auto **twins = qv::alloc_array<dcm_segment *>(k);
    if (!twins) return kNoMemory;
    int j = 0;
    while (const int *pair = qv::key_multimap_next_tuple(&cursor)) {
      const dcm_edge_use *use = dcm_use_of(d, pair);
      twins[j] = use->first_segment;
      // twins[0] is the reference for dcm_orient_twins. With several constrained uses the last one
      // met ends in front: A, B, C with B and C constrained becomes C, A, B.
      if (j > 0 && dcm_edge_is_constrained(use)) std::swap(twins[0], twins[j]);
      ++j;
    }
    for (int m = 0; m < k; ++m) {
      // The twins all point to one shared array, so it must be released once for the group, not
      // once per segment.
      twins[m]->twins = twins;
      twins[m]->twin_count = twins[m]->twin_count_copy = k;
    }
  }
  return 0;
}

int append_to_segment_table(dcm *d, dcm_segment *seg) {
  if (int status = dcm_segment_table_reserve(d, 11)) return status;
  d->segment_table[d->segment_table_count++] = seg;
  return 0;
}

// The size samples a legacy wire carries over a reload: the points of the
// last generation, their sizes when the session has already given them.
struct kept_wire_samples {
  // The arrays of one wire, owned by this object between take and give; the destructor frees those
  // not handed back.
  struct samples {
    int count;
    double *sizes, *t, *abscissa, *chord;
  };
  samples *kept = nullptr;
  int n = 0;
  // Takes the samples out of the wires before they are cleared; false
  // when memory is short.
  bool take(dcm *d) {
    if (d->wire_count <= 0) return true;
    if (!(kept = qv::alloc_array<samples>(d->wire_count))) return false;
    // Set only once the array exists, since the destructor loops up to n.
    n = d->wire_count;
    for (int i = 0; i < n; ++i) {
      dcm_wire &w = d->wires[i];
      kept[i] = {w.size_sample_count, w.size_samples, w.size_sample_t, w.size_sample_abscissa, w.size_sample_chord};
      w.size_samples = w.size_sample_t = w.size_sample_abscissa = w.size_sample_chord = nullptr;
      w.size_sample_count = 0;
    }
    return true;
  }
  // Gives them to the reloaded wires of the same CAD, in order.
  void give(dcm *d) {
    if (d->wire_count != n) return;
    for (int i = 0; i < n; ++i) {
      dcm_wire &w = d->wires[i];
      w.size_sample_count = kept[i].count;
      w.size_samples = kept[i].sizes, w.size_sample_t = kept[i].t;
      w.size_sample_abscissa = kept[i].abscissa, w.size_sample_chord = kept[i].chord;
      // Cleared so that the destructor does not free what the wire owns again.
      kept[i] = {};
    }
  }
  ~kept_wire_samples() {
    for (int i = 0; i < n; ++i)
      for (double *a : {kept[i].sizes, kept[i].t, kept[i].abscissa, kept[i].chord}) quorvane_free(a);
    quorvane_free(kept);
  }
};

}  // namespace

dcm_edge_use *dcm_use_of(dcm *d, const int *pair) {
  // Both indices are checked, so a pair that does not fit the current faces gives null.
  if (!d || pair[0] < 0 || pair[0] >= d->face_count) return nullptr;
  dcm_face &f = d->faces[pair[0]];
  return pair[1] >= 0 && pair[1] < f.use_count ? &f.uses[pair[1]] : nullptr;
}

bool dcm_edge_is_constrained(const dcm_edge_use *use) {
  const dcm *d = use->face->owner;
  if (d->dcad) {
    quorvane_dcad_edge_discretization_t *disc = nullptr;
    // A failing query counts as not constrained, both for dcad and for the property below; no
    // error is passed on.
    if (quorvane_dcad_query_edge_discretization(d->dcad, use->cad_edge, &disc) == 0 && disc) return true;
  }
  int set = 0;
  return quorvane_cad_edge_query_property(use->cad_edge, 8, &set) == 0 && set;
}

int dcm_face_load(dcm_face *face, int face_index, quorvane_cad_face_t *cad_face) {
  dcm_uv_grid_free(face->uv_grid);
  face->uv_grid = nullptr;
  face->cad_face = cad_face;

  int point_count = 0;
  // These ids let dcm_wire_load tell wire ends that are CAD points of a face from free ones, so
  // the faces have to be loaded before the wires.
  if (int s = quorvane_cad_face_get_point_count(cad_face, &point_count)) return s;
  for (int j = 1; j <= point_count; ++j) {
    quorvane_cad_point_t *point = nullptr;
    int id = 0;
    if (int s = quorvane_cad_face_get_point(cad_face, j, &point)) return s;
    if (int s = quorvane_cad_point_get_id(point, &id)) return s;
    dcm *d = face->owner;
    if (d && d->cad_point_ids && qv::int_set_insert(d->cad_point_ids, id) == 0) return kNoMemory;
  }

  int e = 0;
  if (int s = quorvane_cad_face_get_edge_count(cad_face, &e)) return s;
  // A face without edges is a valid result: it gets no uses and no boxes, and dcm_load_cad skips
  // it when it joins the boxes.
  if (e <= 0) return 0;
  face->uses = qv::alloc_array<dcm_edge_use>(e);
  if (!face->uses) return kNoMemory;
  face->use_count = e;
  // load_use takes face->segments[i] as given, so the segments must exist first.
  if (int s = dcm_face_resize_segments(face, e)) return s;
  // Each use has two ends, so 2 * e numbers are the most the map has to hold.
  std::unique_ptr<qv::int_map, MapFree> local_numbers(qv::int_map_new(2 * e, 2 * e));
  if (!local_numbers) return kNoMemory;

  bool zero_length = false;
  for (int i = 0; i < e; ++i)
    if (int s = load_use(face, face_index, i, local_numbers.get(), &zero_length)) return s;
  face->segment_count = face->use_count = e;

  for (int k = 0; k < 2; ++k) face->uv_min[k] = kInf, face->uv_max[k] = -kInf;
  for (int k = 0; k < 3; ++k) face->xyz_min[k] = kInf, face->xyz_max[k] = -kInf;
  for (int i = 0; i < e; ++i) {
    const dcm_edge_use &u = face->uses[i];
    for (int j = 0; j < u.support_count; ++j) {
      widen(face->uv_min, face->uv_max, u.support_uv + 2 * j, 2);
      widen(face->xyz_min, face->xyz_max, u.support_xyz + 3 * j, 3);
    }
  }
  face->uv_diagonal = diagonal(face->uv_min, face->uv_max, 2);
  face->xyz_diagonal = diagonal(face->xyz_min, face->xyz_max, 3);
  // Needs the uses loaded and uv_diagonal set, as the limit for a seam copy is a fraction of it.
  if (int s = mark_seam_copies(face)) return s;
  face->flags |= kDcmFaceBoxesValid;
  if (zero_length) face->flags &= static_cast<std::uint8_t>(~kDcmFaceBoxesValid);
  return 0;
}

int dcm_wire_load(dcm_wire *wire, int /*wire_index*/, quorvane_cad_wire_t *cad_wire) {
  dcm *d = wire->owner;
  wire->cad_wire = cad_wire;
  if (int s = dcm_wire_resize_segments(wire, 1)) return s;
  if (int s = quorvane_cad_wire_get_id(cad_wire, &wire->wire_id)) return s;
  wire->unused = 0;
  wire->harmonised_segment_count = 0;
  dcm_segment *seg = wire->segments[0];
  wire->first_segment = seg;
  if (int s = quorvane_cad_wire_get_extremities(cad_wire, &wire->vertex_ids[0], &wire->vertex_ids[1])) return s;
  if (int s = dcm_points_reserve(d, 2)) return s;
  if (int s = quorvane_cad_wire_get_support_vertices(cad_wire, &wire->support_count, &wire->support_t,
                                                      &wire->support_xyz))
    return s;
  const int n = wire->support_count;
  if (n < 2 || !wire->support_t || !wire->support_xyz) return -1;

  seg->wire = wire;
  seg->index = 0;
  seg->start = d->point_count;
  seg->end = d->point_count + 1;
  seg->orientation = 1;
  wire->orientation = 1;
  wire->cumulative_length = cumulative(wire->support_xyz, n, 3);
  if (!wire->cumulative_length) return kNoMemory;
  const double length = wire->cumulative_length[n - 1];
  if (wire->cumulative_length[d->legacy ? 1 : n - 1] == 0 && !(wire->flags & kDcmWireDegenerated))
    seg->flags |= kDcmSegmentZeroLength;
  wire->point_count = 2;
  seg->length = length;

  dcm_point &a = d->points[seg->start], &b = d->points[seg->end];
  set_point(a, wire->support_t[0], nullptr, wire->support_xyz);
  set_point(b, wire->support_t[n - 1], nullptr, wire->support_xyz + 3 * (n - 1));
  b.abscissa = length;
  for (int k = 0; k < 2; ++k) {
    dcm_point &p = k == 0 ? a : b;
    // Tells whether number_of gave a new number: a vertex already met on a face or at another wire
    // end is not counted as a free end.
    const int numbered = d->vertex_count;
    p.vertex_number = number_of(d->vertex_numbers, wire->vertex_ids[k], &d->vertex_count);
    if (p.vertex_number == 0) return kNoMemory;
    if (d->vertex_count > numbered && d->cad_point_ids && qv::int_set_find(d->cad_point_ids, wire->vertex_ids[k]) == 0)
      ++d->free_wire_end_count;
  }
  d->point_count += 2;
  seg->first_support = 0;
  seg->last_support = n - 1;
  seg->next = seg->prev = nullptr;
  if (d->dcad) {
    quorvane_dcad_wire_discretization_t *disc = nullptr;
    if (int s = quorvane_dcad_query_wire_discretization(d->dcad, cad_wire, &disc)) return s;
    if (disc) wire->flags |= kDcmWirePrescribed;
  }
  wire->segment_count = 1;
  return 0;
}

int dcm_orient_twins(dcm *d) {
  std::unique_ptr<qv::int_set, SetFree> seen(qv::int_set_new(11, 11));
  if (!seen) return kNoMemory;
  for (int f = 0; f < d->face_count; ++f) {
    const dcm_face &face = d->faces[f];
    for (int i = 0; i < face.segment_count; ++i) {
      const dcm_segment *seg = face.segments[i];
      if (!seg->use) continue;
      const int id = seg->use->edge_id;
      // One visit settles all twins of an edge, so later segments with the same id are passed
      // over.
      if (qv::int_set_find(seen.get(), id)) continue;
      if (qv::int_set_insert(seen.get(), id) == 0) return kNoMemory;
      // A non-zero orientation came from the CAD's coorientation and is kept.
      if (!seg->twins || seg->twin_count < 1 || seg->orientation != 0) continue;
      dcm_segment *first = seg->twins[0];
      first->orientation = 1;
      const dcm_edge_use &ref = *first->use;
      const bool closed = ref.vertex_ids[0] == ref.vertex_ids[1];
      const int n = ref.support_count;
      // On a closed edge both ends are the same place and tell nothing, so the neighbours of the
      // ends are compared: with 5 support vertices, 1 and 3 instead of 0 and 4.
      const double *r1 = ref.support_xyz + 3 * (closed ? 1 : 0);
      const double *r2 = ref.support_xyz + 3 * (closed ? n - 2 : n - 1);
      for (int m = 1; m < seg->twin_count; ++m) {
        dcm_segment *twin = seg->twins[m];
        if (!twin || !twin->use) continue;
        const double *p = twin->use->support_xyz + 3 * (closed ? 1 : 0);
        double d1 = 0, d2 = 0;
        for (int k = 0; k < 3; ++k) {
          d1 += (p[k] - r1[k]) * (p[k] - r1[k]);
          d2 += (p[k] - r2[k]) * (p[k] - r2[k]);
        }
        // A twin that runs the other way starts nearer to the reference's last probe point than to
        // its first: d1 = 4 and d2 = 0 gives -1, and a tie gives -1 too.
        twin->orientation = d2 <= d1 ? -1 : 1;
      }
    }
  }
  return 0;
}

int dcm_number_segments(dcm *d) {
  if (!d->segment_table) {
    long long sum = 0;
    if (d->edge_uses_by_id) {
      qv::key_multimap_cursor cursor;
      qv::key_multimap_cursor_start(&cursor, d->edge_uses_by_id);
      while (qv::key_multimap_next_key(&cursor)) {
        // One tuple per key is read, so a CAD edge adds its points once however many faces share
        // it.
        const int *pair = qv::key_multimap_next_tuple(&cursor);
        const dcm_edge_use *use = pair ? dcm_use_of(d, pair) : nullptr;
        if (!use) return -1;
        sum += use->point_count;
      }
    }
    // Summed in long long so that a large total is caught by the range test; a sum of 10 asks for
    // 13 entries, a sum of 2 for 5.
    const long long capacity = sum <= 2 ? 5 : sum + 3;
    if (capacity > INT32_MAX) return kNoMemory;
    d->segment_table = qv::alloc_array<dcm_segment *>(capacity);
    if (!d->segment_table) return kNoMemory;
    d->segment_table_capacity = static_cast<int>(capacity);
    d->segment_table_count = 0;
  }
  for (int f = 0; f < d->face_count; ++f) {
    const dcm_face &face = d->faces[f];
    for (int i = 0; i < face.segment_count; ++i) {
      dcm_segment *seg = face.segments[i];
      // Non-zero means a twin met earlier has passed its number on, so a shared edge takes one
      // number and one table entry.
      if (seg->segment_number != 0) continue;
      if (int s = append_to_segment_table(d, seg)) return s;
      const int number = ++d->segment_number_count;
      seg->segment_number = number;
      for (int m = 0; seg->twins && m < seg->twin_count; ++m)
        if (seg->twins[m]) seg->twins[m]->segment_number = number;
    }
  }
  return 0;
}

int dcm_load_cad(dcm *d) {
  if (!d) return -1;
  // The legacy module's later load is a reload of the same CAD: it keeps
  // the first load's box and runs no zero-length test.
  const bool reload = d->legacy && (d->flags & kDcmCadLoaded) && (d->face_count > 0 || d->wire_count > 0);
  double box[2][3];
  std::memcpy(box[0], d->bbox_min, sizeof box[0]);
  std::memcpy(box[1], d->bbox_max, sizeof box[1]);
  // A second load starts from an empty object; a reload keeps the wires'
  // size samples, which are the points of the last generation.
  kept_wire_samples samples;
  // Must precede dcm_clear, which would otherwise find the arrays still in the wires.
  if (reload && !samples.take(d)) return kNoMemory;
  if (d->faces || d->wires || d->points || d->edge_uses_by_id) dcm_clear(d);
  d->free_wire_end_count = 0;
  if (d->legacy && !d->cad_point_ids && !(d->cad_point_ids = qv::int_set_new(11, 11))) return kNoMemory;
  ++d->pass;
  dcm_grid_free(d->grid);
  d->grid = nullptr;
  if (d->dcad && !d->cad)
    if (int s = quorvane_dcad_get_cad(d->dcad, &d->cad)) return s;
  if (!d->cad) return -1;

  int faces = 0, wires = 0;
  if (int s = quorvane_cad_get_face_count(d->cad, &faces)) return s;
  if (faces > 0) {
    d->faces = qv::alloc_array<dcm_face>(faces);
    if (!d->faces) return kNoMemory;
    d->face_count = faces;
  }
  if (int s = quorvane_cad_get_wire_count(d->cad, &wires)) return s;
  if (wires > 0) {
    d->wires = qv::alloc_array<dcm_wire>(wires);
    if (!d->wires) return kNoMemory;
    d->wire_count = wires;
  }
  d->segment_number_count = d->segment_table_count = 0;
  d->shift_count = d->thin_count = 0;

  const int k = std::max(2, 5 * std::max(faces, 0));
  d->edge_uses_by_id = qv::key_multimap_new(k, k, 2 * k, 2, 2);
  if (!d->edge_uses_by_id) return kNoMemory;
  d->vertex_numbers = qv::int_map_new(k, k);
  if (!d->vertex_numbers) return kNoMemory;

  for (int i = 0; i < d->face_count; ++i) {
    dcm_face &face = d->faces[i];
    face.owner = d;
    quorvane_cad_face_t *cad_face = nullptr;
    if (int s = quorvane_cad_get_face(d->cad, i + 1, &cad_face)) return s;
    if (int s = dcm_face_load(&face, i, cad_face)) return s;
    // Remembers the count as loaded, since splitting thin strips may change local_point_count.
    face.loaded_point_count = face.local_point_count;
  }
  // Twins can be joined only when all faces are loaded, and the numbering and dcm_orient_twins
  // rely on the joined arrays.
  if (int s = build_twin_arrays(d)) return s;
  if (int s = dcm_number_segments(d)) return s;
  for (int k3 = 0; k3 < 3; ++k3) d->bbox_min[k3] = kInf, d->bbox_max[k3] = -kInf;
  for (int i = 0; i < d->face_count; ++i) {
    if (d->faces[i].use_count == 0) continue;  // no support vertex, no box
    widen(d->bbox_min, d->bbox_max, d->faces[i].xyz_min, 3);
    widen(d->bbox_min, d->bbox_max, d->faces[i].xyz_max, 3);
  }
  // The saved box replaces the one just computed, and the zero-length flags set by load_use are
  // taken back.
  if (reload) {
    std::memcpy(d->bbox_min, box[0], sizeof box[0]);
    std::memcpy(d->bbox_max, box[1], sizeof box[1]);
    for (int i = 0; i < d->face_count; ++i) {
      dcm_face &face = d->faces[i];
      for (int j = 0; j < face.segment_count; ++j)
        face.segments[j]->flags &= static_cast<std::uint8_t>(~kDcmSegmentZeroLength);
      face.flags |= kDcmFaceBoxesValid;
    }
  }
  if (int s = dcm_orient_twins(d)) return s;

  for (int i = 0; i < d->wire_count; ++i) {
    dcm_wire &wire = d->wires[i];
    wire.owner = d;
    quorvane_cad_wire_t *cad_wire = nullptr;
    if (int s = quorvane_cad_get_wire(d->cad, i + 1, &cad_wire)) return s;
    if (int s = dcm_wire_load(&wire, i, cad_wire)) return s;
    dcm_segment *seg = wire.first_segment;
    // An array of one, so that a loop over twins works for a wire's segment as it does for an
    // edge's.
    seg->twins = qv::alloc_array<dcm_segment *>(1);
    if (!seg->twins) return kNoMemory;
    seg->twins[0] = seg;
    seg->twin_count = seg->twin_count_copy = 1;
    if (reload) seg->flags &= static_cast<std::uint8_t>(~kDcmSegmentZeroLength);
    for (int j = 0; j < wire.support_count; ++j) widen(d->bbox_min, d->bbox_max, wire.support_xyz + 3 * j, 3);
  }
  // Given only after the wires have loaded; on an earlier return samples still owns the arrays and
  // frees them.
  if (reload) samples.give(d);
  // The wires have widened the box by now, so the diagonal covers them as well as the faces.
  d->diagonal = diagonal(d->bbox_min, d->bbox_max, 3);
  d->flags |= kDcmCadLoaded;
  // A relative length of 0 leaves tiny_edge_length as it was. With a diagonal of 200 and 1e-4 it
  // becomes 0.02.
  if (d->tiny_edge_relative_length != 0) d->tiny_edge_length = d->diagonal * d->tiny_edge_relative_length;
  return 0;
}
