// How many segments every edge use and free wire gets: first-pass length
// equalisation of twins and pairing of uses with the same ends, then the
// counts from the normalised lengths, and the placement of the points.

#include <algorithm>
#include <cmath>
#include <vector>

#include "plexura/kernel/edges/dcm.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Turns normalised lengths, the last entries of the back-maps, into whole numbers of segments and
// has the points placed to match. dcm_count_segments creates a set of CAD edge ids and a list of
// uses, and count_and_distribute fills them: imposed discretisations first, then the counts, then
// the points, then the free wires. The id set is what lets one use stand for its whole CAD edge.
// dcm_equalise_twin_lengths scales the lengths before the first count, because the list may be
// sorted by them.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

double total_length(const dcm_edge_use &u) { return u.cumulative_length[u.support_count - 1]; }

bool is_closed(const int ids[2]) { return ids[0] == ids[1]; }

// Rounded normalised length: a fraction of exactly one half rounds down.
int rounded_count(double y) {
  // So 2.5 gives 2, 2.6 gives 3 and 0.4 gives 0; the callers raise the result where a shape needs
  // more.
  const double whole = std::floor(y);
  return static_cast<int>(whole) + (y - whole > 0.5 ? 1 : 0);
}

double normalised_length(const dcm_edge_use &u) { return u.backmap_length[u.backmap_count - 1]; }

// Flags the use of each twin, not just this one, because one use per CAD edge is counted later and
// it may lie in another face.
void mark_twins_paired(const dcm_edge_use &u) {
  const dcm_segment *seg = u.first_segment;
  if (!seg) return;
  if (!seg->twins) {
    seg->use->flags |= kDcmUsePaired;
    return;
  }
  for (int m = 0; m < seg->twin_count; ++m)
    if (seg->twins[m] && seg->twins[m]->use) seg->twins[m]->use->flags |= kDcmUsePaired;
}

void set_direction_class(dcm_edge_use &u) {
  if (u.first_segment && u.first_segment->direction_class == 0)
    u.first_segment->direction_class = u.first_segment->orientation;
}

// Enters the CAD edge ids of every twin of the use's first segment.
int enter_twin_ids(qv::int_key_set *ids, const dcm_edge_use &u) {
  const dcm_segment *seg = u.first_segment;
  const int k = seg->twins ? seg->twin_count : 0;
  // A segment with no twin array still enters its own edge id, so the search in
  // count_and_distribute finds it. An insert result of 0 is treated as lack of memory.
  if (k == 0) return qv::key_set_insert(ids, u.edge_id) ? 0 : kNoMemory;
  for (int m = 0; m < k; ++m) {
    const dcm_segment *t = seg->twins[m];
    if (t && t->use && !qv::key_set_insert(ids, t->use->edge_id)) return kNoMemory;
  }
  return 0;
}

}  // namespace

int dcm_message(dcm *d, int code, const char *text) {
  if (!d->base) return 0;
  return d->base->send_uncut("ondrel", code, text);
}

// The longest twin is the reference and the others are stretched to it. With lengths 9.8 and 10
// the first gets length_scale 0.98 and its cumulative lengths are multiplied by 10 / 9.8, so both
// end at 10.
void dcm_equalise_twin_lengths(dcm *d) {
  for (int f = 0; f < d->face_count; ++f) {
    dcm_face &face = d->faces[f];
    for (int i = 0; i < face.use_count; ++i) {
      dcm_edge_use &u = face.uses[i];
      // The flag is set on all twins of a group in one go, so meeting one of them again from
      // another face does not scale it twice.
      if ((u.flags & (kDcmUseEqualised | kDcmUseDegenerated)) || !u.first_segment) continue;
      dcm_segment *seg = u.first_segment;
      dcm_segment *self[1] = {seg};
      dcm_segment **twins = seg->twins ? seg->twins : self;
      const int k = seg->twins ? seg->twin_count : 1;
      const dcm_edge_use *reference = nullptr;
      double longest = 0;
      for (int m = 0; m < k; ++m)
        if (twins[m] && (!reference || total_length(*twins[m]->use) > longest)) {
          reference = twins[m]->use;
          longest = total_length(*reference);
        }
      for (int m = 0; m < k; ++m) {
        dcm_segment *t = twins[m];
        if (!t) continue;
        dcm_edge_use &tu = *t->use;
        const double own = total_length(tu);
        tu.flags |= kDcmUseEqualised;
        // A zero or NaN length leaves here too, before the division by own.
        if (&tu == reference || own == longest || !(own > 0)) {
          tu.length_scale = 1;
          continue;
        }
        tu.length_scale = own / longest;
        for (int s = 1; s < tu.support_count; ++s) tu.cumulative_length[s] *= longest / own;
        // The segment and its end point must carry the same new length as the last cumulative
        // entry.
        t->length = longest;
        d->points[t->end].abscissa = longest;
      }
    }
  }
}

// Flags uses that join the same two (u,v) ends, since a single segment for each would give the
// same chord twice; count_and_distribute gives flagged uses at least 2. Flags are set here, not
// cleared.
int dcm_mark_paired_curves(dcm *d) {
  for (int f = 0; f < d->face_count; ++f) {
    dcm_face &face = d->faces[f];
    if (face.use_count == 2) {
      const int *a = face.uses[0].uv_extremities, *b = face.uses[1].uv_extremities;
      if ((a[0] == b[0] && a[1] == b[1]) || (a[0] == b[1] && a[1] == b[0])) {
        mark_twins_paired(face.uses[0]);
        mark_twins_paired(face.uses[1]);
      }
      continue;
    }
    if (face.use_count <= 0) continue;
    qv::pair_key_set *pairs = qv::key_set_new<qv::pair_key>(face.use_count, face.use_count);
    std::vector<int> first;
    if (!pairs) return kNoMemory;
    try {
      // Slots index this array and 0 means not found, so it has one entry more than there are
      // uses.
      first.resize(face.use_count + 1);
    } catch (const std::bad_alloc &) {
      qv::key_set_free(pairs);
      return kNoMemory;
    }
    for (int i = 0; i < face.use_count; ++i) {
      const dcm_edge_use &u = face.uses[i];
      // The smaller id goes first, so a use running from 7 to 3 meets one running from 3 to 7
      // under the key (3, 7).
      const qv::int_pair key{std::min(u.uv_extremities[0], u.uv_extremities[1]),
                             std::max(u.uv_extremities[0], u.uv_extremities[1])};
      if (const int slot = qv::key_set_find(pairs, key)) {
        mark_twins_paired(face.uses[first[slot]]);
        mark_twins_paired(u);
        continue;
      }
      const int slot = qv::key_set_insert(pairs, key);
      if (!slot) {
        qv::key_set_free(pairs);
        return kNoMemory;
      }
      first[slot] = i;
    }
    qv::key_set_free(pairs);
  }
  return 0;
}

namespace {

// Owns the id set and the list, so an early return with a failing status frees them; copying is
// barred because two owners would free the same memory.
struct counting {
  qv::int_key_set *ids = nullptr;
  dcm_edge_use **list = nullptr;
  counting() = default;
  counting(const counting &) = delete;
  counting &operator=(const counting &) = delete;
  ~counting() {
    qv::key_set_free(ids);
    quorvane_free(list);
  }
};

int count_and_distribute(dcm *d, counting &work) {
  // The legacy module marks pairs again on every pass.
  if (d->pass == 1 || d->legacy)
    if (int status = dcm_mark_paired_curves(d)) return status;

  // Imposed discretisations, once per CAD edge.
  for (int f = 0; f < d->face_count; ++f) {
    dcm_face &face = d->faces[f];
    for (int i = 0; i < face.use_count; ++i) {
      dcm_edge_use &u = face.uses[i];
      if (!(u.flags & kDcmUseModified) || !u.first_segment) continue;
      set_direction_class(u);
      if ((u.flags & kDcmUseDegenerated) || !(u.flags & kDcmUsePrescribed)) continue;
      // Ids entered here also keep the counting loop below from giving an imposed edge a computed
      // count.
      if (qv::key_set_find(work.ids, u.edge_id)) {
        dcm_message(d, 0, "Warning : two discretized edge for the same curve\n");
        continue;
      }
      if (int status = enter_twin_ids(work.ids, u)) return status;
      if (int status = dcm_edge_use_import_discretization(u.first_segment)) return status;
    }
  }

  // Counts, one use per CAD edge.
  int listed = 0;
  // The legacy module rounds whatever the size settings.
  const bool forced = !d->legacy && (d->force_chordal_error != 0 || d->forced_max_size != 0);
  for (int f = 0; f < d->face_count; ++f) {
    dcm_face &face = d->faces[f];
    for (int i = 0; i < face.use_count; ++i) {
      dcm_edge_use &u = face.uses[i];
      if (!(u.flags & kDcmUseModified) || (u.flags & (kDcmUseDegenerated | kDcmUsePrescribed))) continue;
      if (u.backmap_count <= 0 || !u.backmap_length || !u.first_segment) continue;
      if (u.first_segment->flags & kDcmSegmentZeroLength) continue;
      set_direction_class(u);
      if (qv::key_set_find(work.ids, u.edge_id)) continue;
      if (int status = enter_twin_ids(work.ids, u)) return status;
      const double y = normalised_length(u);
      // The forced form ends above y: 4.0 and 4.2 both give 5, where rounding gives 4, so the mean
      // normalised length of a segment stays below 1.
      int n = forced ? static_cast<int>(std::floor(y)) + 1 : rounded_count(y);
      // A closed use with one or two segments would collapse to a point or a doubled chord.
      if (is_closed(u.vertex_ids)) n = std::max(n, 3);
      if (u.flags & kDcmUsePaired) n = std::max(n, 2);
      u.computed_segment_count = n;
      u.harmonised_segment_count = n;
      work.list[listed++] = &u;
    }
  }
  // Shortest first when conflicts are to be repaired; equal lengths keep
  // their face order.
  if (dcm_corrects_intersections(d))
    std::stable_sort(work.list, work.list + listed,
                     [](const dcm_edge_use *a, const dcm_edge_use *b) { return total_length(*a) < total_length(*b); });
  for (int i = 0; i < listed; ++i)
    if (int status = dcm_edge_use_distribute_points(work.list[i], work.list[i]->first_segment)) return status;

  for (int w = 0; w < d->wire_count; ++w) {
    dcm_wire &wire = d->wires[w];
    if (!(wire.flags & kDcmWireModified) || !wire.first_segment) continue;
    // Without a back-map the count starts at 0, and only the closed-wire minimum raises it.
    int n = wire.backmap_count > 0 && wire.backmap_length ? rounded_count(wire.backmap_length[wire.backmap_count - 1]) : 0;
    if (is_closed(wire.vertex_ids) && !(wire.flags & kDcmWireDegenerated)) n = std::max(n, 3);
    wire.harmonised_segment_count = n;
    const int status = wire.flags & kDcmWirePrescribed ? dcm_wire_import_discretization(wire.first_segment)
                                                        : dcm_line_distribute_points(nullptr, &wire, wire.first_segment);
    if (status) return status;
  }
  return 0;
}

}  // namespace

int dcm_count_segments(dcm *d) {
  int uses = 0;
  for (int f = 0; f < d->face_count; ++f) uses += d->faces[f].use_count;
  counting work;
  work.ids = qv::key_set_new<qv::int_key>(std::max(2, 4 * d->face_count), std::max(2, 4 * d->face_count));
  // The counting loop lists a use at most once, so the total number of uses bounds the list.
  work.list = qv::alloc_array<dcm_edge_use *>(std::max(2, uses));
  if (!work.ids || !work.list) return kNoMemory;
  return count_and_distribute(d, work);
}
