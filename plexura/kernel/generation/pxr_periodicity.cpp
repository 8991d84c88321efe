// Periodic correspondences: the pairwise periodicity declarations of the CAD
// become classes of points, edges and faces, and every pair of periodic
// edges gets its relative orientation.

#include <algorithm>
#include <cstdio>

#include "plexura/kernel/edges/dcm.h"
#include "plexura/kernel/generation/pxr_generation.h"
#include "quorvane/cad_periodicity.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Turns the CAD's pairwise periodicity declarations into numbered classes of points, edges and
// faces, and works out which periodic edges run the same way. The build first counts declarations
// to size the containers, then visits the faces to fill the classes, and last orients the edges,
// which needs both the finished edge classes and the table of edge uses. Orientations known for
// some pairs are then combined until no new pair appears. Results live in the periodicity record
// owned by the model; a model without declarations gets no record and is marked as not periodic.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
constexpr int kOrientationBuckets = 10000;
constexpr int kFaceRowWidth = 64;

enum class Kind { point, edge };

// The CAD point or edge id of X's i-th partner (from 1), 0 when unreadable.
int partner_of(quorvane_cad_t *cad, Kind kind, int x, int i) {
  // Only the partner is kept; code that needs the owning edge or the orientation queries the CAD
  // itself.
  int a = 0, b = 0, partner = 0, o = 0;
  if (kind == Kind::point) {
    if (quorvane_cad_get_point_id_periodicity(cad, x, i, &a, &b, &partner) != 0) return 0;
  } else if (quorvane_cad_get_edge_id_periodicity(cad, x, i, &a, &b, &partner, &o) != 0) {
    return 0;
  }
  return partner;
}

int partner_count(quorvane_cad_t *cad, Kind kind, int x) {
  int n = 0;
  const int status = kind == Kind::point ? quorvane_cad_get_point_id_periodicity_count(cad, x, &n)
                                         : quorvane_cad_get_edge_id_periodicity_count(cad, x, &n);
  // An unreadable or negative count becomes 0, so the entity is treated as having no partner.
  return status == 0 ? std::max(n, 0) : 0;
}

int face_partner_count(quorvane_cad_t *cad, int face_id) {
  int n = 0;
  return quorvane_cad_get_face_id_periodicity_count(cad, face_id, &n) == 0 ? std::max(n, 0) : 0;
}

// A class's map, member lists and counter.
struct Classes {
  qv::int_map *klass;
  qv::key_multimap *members;
  // Points at the record's own counter, so numbering continues from one face to the next and no
  // class number is given out twice.
  int *counter;
};

// Puts id in class k (map and member list); 0 or -5.
int join(const Classes &c, int k, int id) {
  if (qv::key_multimap_insert(c.members, &k, &id) == 0) return kNoMemory;
  return qv::int_map_set(c.klass, id, k) ? 0 : kNoMemory;
}

// The first member of class k in the multimap's order, 0 when it has none.
int first_member(const qv::key_multimap *members, int k) {
  const int *tuple = qv::key_multimap_get(members, k, 1);
  // 0 also serves as the end mark when a class is emptied, so an id of 0 can never be a member;
  // callers filter it out before joining.
  return tuple ? tuple[0] : 0;
}

// Classifies a point or an edge with its partners; `seen` collects the
// classes its partners already had.
int classify(pxr_process_cad *cs, Kind kind, const Classes &c, int x, qv::int_array *seen) {
  const int n = partner_count(cs->cad, kind, x);
  if (n == 0) return 0;
  int k = 0;
  seen->count = 0;
  // Partners' classes are looked up only while x has none; otherwise seen stays empty and x keeps
  // its class.
  if (!qv::int_map_find(c.klass, x, &k)) {
    for (int i = 1; i <= n; ++i) {
      int m = 0;
      const int y = partner_of(cs->cad, kind, x, i);
      if (y != 0 && qv::int_map_find(c.klass, y, &m) && qv::int_array_push(seen, m) == 0) return kNoMemory;
    }
    // One class found is reused. With none, a new one is opened. With several, say 2 and 5 while
    // the counter is 7, class 8 is opened and takes in the members of both.
    k = seen->count == 1 ? seen->items[0] : ++*c.counter;
  }
  for (int i = 1; i <= n; ++i) {
    const int y = partner_of(cs->cad, kind, x, i);
    if (int s = join(c, k, x)) return s;
    if (y != 0)
      if (int s = join(c, k, y)) return s;
  }
  if (seen->count < 2) return 0;
  // Partners in two or more classes: those classes are emptied into k.
  for (int j = 0; j < seen->count; ++j) {
    // The same class can be listed twice when two partners share it; the second time its member
    // list is already empty.
    const int m = seen->items[j];
    if (m == k) continue;
    if (qv::key_multimap_key_slot(c.members, m) == 0) return -1;
    // The head of the list is taken until none is left. Each member is a local copy, so it
    // survives its own removal, and it goes to k, never back to m, so the loop ends. The old
    // number stays behind without members, and readers of the classes must skip it.
    for (int member; (member = first_member(c.members, m)) != 0;) {
      if (!qv::int_map_set(c.klass, member, k)) return kNoMemory;
      qv::key_multimap_remove(c.members, m, &member);
      if (qv::key_multimap_insert(c.members, &k, &member) == 0) return kNoMemory;
    }
  }
  return 0;
}

int classify_face(pxr_process_cad *cs, const Classes &c, int x) {
  const int n = face_partner_count(cs->cad, x);
  if (n == 0) return 0;
  int k = 0;
  if (!qv::int_map_find(c.klass, x, &k)) {
    // The first partner that already has a class decides; a new class is opened only when none
    // has.
    for (int i = 1; i <= n && k == 0; ++i) {
      int y = 0;
      if (quorvane_cad_get_face_id_periodicity(cs->cad, x, i, &y) == 0 && y != 0) qv::int_map_find(c.klass, y, &k);
    }
    if (k == 0) k = ++*c.counter;
  }
  if (int s = join(c, k, x)) return s;
  for (int i = 1; i <= n; ++i) {
    int y = 0;
    if (quorvane_cad_get_face_id_periodicity(cs->cad, x, i, &y) == 0 && y != 0)
      if (int s = join(c, k, y)) return s;
  }
  return 0;
}

int send(pxr_process_cad *cs, const char *format, int a, int b, int c = 0) {
  plexura_process *process = cs->process;
  // All three values are passed whatever the format; printf ignores the arguments a shorter format
  // does not use.
  std::snprintf(process->message, sizeof process->message, format, a, b, c);
  pxr_gen_message(process, 0, process->message);
  return 0;
}

int verbose(const pxr_process_cad *cs) { return cs->process ? cs->process->verbose : 0; }

// Orientation of (e, p) declared as 0: read from the point periodicity of
// p's first end.
int derived_orientation(pxr_process_cad *cs, int e, int s, int p, int p0, int *o) {
  const int n = partner_count(cs->cad, Kind::point, p0);
  for (int i = 1; i <= n; ++i) {
    int own = 0, partner_edge = 0, partner = 0;
    if (quorvane_cad_get_point_id_periodicity(cs->cad, p0, i, &own, &partner_edge, &partner) != 0) continue;
    // Only a declaration made from edge p towards edge e tells how these two run. If p starts at
    // point 20 and e goes from 10 to 11, partner 10 means the same direction, 1, and partner 11
    // the opposite, -1.
    if (own != 0 && own == p && partner_edge != 0 && partner_edge == e) {
      *o = partner == s ? 1 : -1;
      return 0;
    }
  }
  pxr_gen_message(cs->process, 0, "ERROR, misses some periodicity information\n");
  return -1;
}

int count_periodicities(const pxr_process_cad *cs, long long *faces, long long *edges, long long *points) {
  *faces = *edges = *points = 0;
  // Entities shared by several faces are counted each time they are met. The totals only need to
  // show whether anything is periodic and to give starting sizes.
  for (int i = 0; i < cs->face_count; ++i) {
    const pxr_face &f = cs->faces[i];
    *faces += face_partner_count(cs->cad, f.id);
    for (int j = 0; j < f.point_count; ++j) *points += partner_count(cs->cad, Kind::point, f.points[j].id);
    for (int p = 0; p < f.edge_count; ++p) {
      const pxr_face_edge &e = f.edges[p];
      *edges += partner_count(cs->cad, Kind::edge, e.id);
      for (int id : e.extremity_ids) *points += partner_count(cs->cad, Kind::point, id);
    }
  }
  return 0;
}

// Creates the record's containers in their order; 0 or -5.
int create_record(pxr_process_cad *cs, int e, int f) {
  pxr_periodicity *pr = qv::alloc_array<pxr_periodicity>(1);
  if (!pr) return kNoMemory;
  // Attached to the model before its containers exist, so after a failed allocation the model
  // still holds what was created.
  cs->periodicity = pr;
  if (!(pr->point_class = qv::int_map_new(2 * e, 2 * e))) return kNoMemory;
  if (!(pr->point_members = qv::key_multimap_new(2 * e, 2 * e, 2 * e * 20, 1, 20))) return kNoMemory;
  if (!(pr->edge_class = qv::int_map_new(e, e))) return kNoMemory;
  if (!(pr->edge_orientation = dcm_pair_map_new(kOrientationBuckets, kOrientationBuckets))) return kNoMemory;
  if (!(pr->edge_members = qv::key_multimap_new(e, e, e * 20, 1, 20))) return kNoMemory;
  if (!(pr->face_class = qv::int_map_new(f, f))) return kNoMemory;
  if (!(pr->face_master = qv::int_map_new(f, f))) return kNoMemory;
  // A row per class key: its width is bounded so that many periodic faces
  // do not ask for a square table.
  const int row = std::min(f, kFaceRowWidth);
  // With 1000 periodic faces this asks for 64000 entries, where a square table would take a
  // million. At the largest f, 2^20, the product is 2^26 and still fits an int.
  if (!(pr->face_members = qv::key_multimap_new(f, f, f * row, 1, row))) return kNoMemory;
  const int faces = std::max(cs->face_count, 1);
  if (!(pr->face_index = qv::int_map_new(faces, faces))) return kNoMemory;
  return 0;
}

int classify_faces(pxr_process_cad *cs, qv::int_array *seen) {
  pxr_periodicity *pr = cs->periodicity;
  // These three views share the record's maps, lists and counters, so what one face adds is seen
  // by the next.
  const Classes points = {pr->point_class, pr->point_members, &pr->point_classes};
  const Classes edges = {pr->edge_class, pr->edge_members, &pr->edge_classes};
  const Classes faces = {pr->face_class, pr->face_members, &pr->face_classes};
  for (int i = 0; i < cs->face_count; ++i) {
    const pxr_face &f = cs->faces[i];
    // Each face is indexed, periodic or not, so that later passes can go from a face id in a
    // member list to its position.
    if (!qv::int_map_set(pr->face_index, f.id, i)) return kNoMemory;
    for (int j = 0; j < f.point_count; ++j)
      if (int s = classify(cs, Kind::point, points, f.points[j].id, seen)) return s;
    for (int p = 0; p < f.edge_count; ++p)
      if (int s = classify(cs, Kind::edge, edges, f.edges[p].id, seen)) return s;
    for (int p = 0; p < f.edge_count; ++p)
      for (int id : f.edges[p].extremity_ids)
        if (int s = classify(cs, Kind::point, points, id, seen)) return s;
    if (int s = classify_face(cs, faces, f.id)) return s;
  }
  return 0;
}

}  // namespace

// The face edge of an edge's first use, none when the edge has no use.
const pxr_face_edge *pxr_edge_first_use(const pxr_process_cad *cs, int edge_id) {
  const int *tuple = cs->edge_uses.uses ? qv::key_multimap_get(cs->edge_uses.uses, edge_id, 1) : nullptr;
  // The tuple holds a face index and a position in that face's edge list. Both are checked, so
  // callers only have to test for null. The pointer leads into the model's own face data.
  if (!tuple || tuple[0] < 0 || tuple[0] >= cs->face_count) return nullptr;
  const pxr_face &f = cs->faces[tuple[0]];
  return tuple[1] >= 0 && tuple[1] < f.edge_count ? &f.edges[tuple[1]] : nullptr;
}

int pxr_periodicity_orient_edges(pxr_process_cad *cs) {
  pxr_periodicity *pr = cs->periodicity;
  if (!pr || !pr->edge_members || !pr->edge_orientation) return -1;
  for (int k = 1; k <= pr->edge_classes; ++k) {
    qv::key_multimap_cursor cursor;
    // A class emptied by a merge has nothing to visit.
    if (!qv::key_multimap_cursor_seek(&cursor, pr->edge_members, k)) continue;
    while (const int *member = qv::key_multimap_next_tuple(&cursor)) {
      const int e = member[0];
      const pxr_face_edge *use = pxr_edge_first_use(cs, e);
      if (!use) return -1;
      // The direction of e is that of its first use; the partner's ends below are read from its
      // first use as well, so both sides follow the same convention.
      const int s = use->extremity_ids[0];
      const int n = partner_count(cs->cad, Kind::edge, e);
      for (int i = 1; i <= n; ++i) {
        int own_face = 0, partner_face = 0, p = 0, o = 0;
        if (quorvane_cad_get_edge_id_periodicity(cs->cad, e, i, &own_face, &partner_face, &p, &o) != 0) continue;
        // An edge declared periodic with itself needs no relative orientation.
        if (p == e) continue;
        const pxr_face_edge *partner = pxr_edge_first_use(cs, p);
        if (!partner) return -1;
        const int p0 = partner->extremity_ids[0], p1 = partner->extremity_ids[1];
        // A nonzero orientation is stored as declared; 0 means it has to be derived from the end
        // points.
        if (o == 0) {
          // A closed edge starts and ends at the same point, so its ends cannot tell the two
          // directions apart.
          if (p0 == p1) {
            send(cs, "WARNING : misses orientation between closed edges %i and %i\n", p, e);
            return -1;
          }
          if (int status = derived_orientation(cs, e, s, p, p0, &o)) return status;
          if (verbose(cs) > 99) send(cs, "orient_per between (%d, %d) : %d\n", e, p, o);
        }
        if (dcm_pair_map_set(pr->edge_orientation, e, p, o) == 0) return kNoMemory;
      }
    }
  }
  // Declarations link edges pair by pair; closing them gives an orientation to images linked only
  // through a third edge.
  return pxr_periodicity_close_orientations(cs);
}

int pxr_periodicity_close_orientations(pxr_process_cad *cs) {
  dcm_pair_map *pairs = cs->periodicity ? cs->periodicity->edge_orientation : nullptr;
  if (!pairs) return -1;
  // The pairs come from the finite set of periodic edges, so the passes end.
  for (int pass = 1;; ++pass) {
    if (verbose(cs) > 99) send(cs, "closure iteration : %d\n", pass, 0);
    // The count is fixed for the pass, so pairs added now are combined only in the next one. From
    // 1-2, 2-3 and 3-4, the first pass finds 1-3 and 2-4, and the second reaches 1-4.
    const int n = pairs->pairs->count;
    if (n == 0) return 0;
    bool added = false;
    for (int i = 1; i <= n; ++i) {
      // Copied by value, so the pair stays usable if an insertion below moves the key array. Slots
      // are counted from 1.
      const qv::int_pair ab = pairs->pairs->keys[i];
      const int v = pairs->orientations[i];
      for (int j = 1; j <= n; ++j) {
        if (j == i) continue;
        const qv::int_pair xy = pairs->pairs->keys[j];
        const int w = pairs->orientations[j];
        qv::int_pair candidate{0, 0};
        // Two pairs sharing one edge relate their other two: (1,2) and (1,3) give (2,3). The
        // branches cover the four places the shared edge can take, and a pair with its own reverse
        // is skipped, as it would link an edge to itself.
        if (ab.a == xy.a) {
          if (ab.b == xy.b) continue;
          candidate = {ab.b, xy.b};
        } else if (ab.b == xy.b) {
          candidate = {xy.a, ab.a};
        } else if (ab.a == xy.b) {
          if (xy.a == ab.b) continue;
          candidate = {ab.b, xy.a};
        } else if (xy.a == ab.b) {
          candidate = {xy.b, ab.a};
        } else {
          continue;
        }
        // A pair already known keeps its orientation, so declared values are not replaced by
        // derived ones.
        if (dcm_pair_map_find(pairs, candidate.a, candidate.b, nullptr)) continue;
        // Orientations are 1 or -1, so the product chains them whichever way each pair is written:
        // if 1-2 is -1 and 1-3 is 1, then 2-3 is -1.
        if (dcm_pair_map_set(pairs, candidate.a, candidate.b, v * w) == 0) return kNoMemory;
        added = true;
      }
    }
    if (!added) return 0;
  }
}

int pxr_periodicity_build(pxr_process_cad *cs) {
  if (!cs) return -1;
  long long f = 0, e = 0, points = 0;
  count_periodicities(cs, &f, &e, &points);
  // No record is created here, so readers must test the periodic mark or the record pointer first.
  if (cs->face_count == 0 || (f == 0 && e == 0 && points == 0)) {
    cs->periodic = 0;
    return 0;
  }
  cs->periodic = 1;
  constexpr long long kLargest = 1 << 20;  // initial sizes only: the containers grow
  // The lower bound of 1 matters when only some kinds are declared: a model with periodic points
  // alone has e and f at 0, yet each container still gets a nonzero size.
  if (int s = create_record(cs, static_cast<int>(std::clamp(e, 1LL, kLargest)),
                            static_cast<int>(std::clamp(f, 1LL, kLargest))))
    return s;
  qv::int_array *seen = qv::int_array_new(8);
  if (!seen) return kNoMemory;
  const int status = classify_faces(cs, seen);
  // The scratch list is released before the status is tested, so a failed classification frees it
  // too.
  qv::int_array_free(seen);
  if (status) return status;
  return pxr_periodicity_orient_edges(cs);
}
