// Duplicate faces: pairs bounded by the same curves that cover the same
// surface. One face of each pair goes; the survivor records the ids of the
// faces it absorbed, so that what the application attached to them
// follows it.

#include <algorithm>
#include <array>
#include <limits>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_cleaning.h"
#include "plexura/dravik/kernel/model/drv_face_domain.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/repair/drv_removal.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

// A face without a plane record has not been found planar.
double planarity(const drv_face *face) { return face->plane ? face->plane->deviation : kInfinity; }

// After a 0 return the callers read plane->d2d directly, so a nonzero status has to stop them. An
// existing triangulation is reused.
int ensure_triangulation(drv_face *face) {
  if (face->plane && face->plane->d2d) return 0;
  return drv_d2d_build(face);
}

// The xyz values are filled in only when inside is true, so they must not be read otherwise.
struct Sample {
  double uv[2];
  double xyz[3];
  bool inside;
};

}  // namespace

// The tests run from cheap to costly: planarity, box corners, then sampled surface points. A
// failing triangulation, location or surface evaluation answers 0, so a pair that can't be
// examined is kept as two faces.
int drv_faces_geometrically_equal(drv_face *a, drv_face *b) {
  if (!a || !b || !a->cad || !a->cad->session || !a->cad_face || !b->cad_face) return 0;
  drv_cad *cad = a->cad;
  drv_session *session = cad->session;
  const int level = trace_level(cad);
  const double tol = session->tolerances.sewing_tolerance;
  const double tol2 = tol * tol;
  const double e = std::min((0.001 * a->xyz_diagonal) * (0.001 * a->xyz_diagonal), tol);
  if (level > 99)
    for (const drv_face *f : {a, b})
      drv_send_format(session, 0, "  Plane data @%i : %e / %e : %i \n", f->id, planarity(f), tol2,
                      tol2 > planarity(f) ? 1 : 0);
  // Two planar faces are accepted without comparing any points, which relies on the caller having
  // matched their boundaries first. A face without a plane record has infinite deviation and can't
  // pass here.
  if (tol2 > planarity(a) && tol2 > planarity(b)) return 1;
  // Written as a negated comparison so that a NaN distance also counts as different.
  if (const double t = qv::dist2_3(a->xyz_max, b->xyz_max); !(t <= e)) {
    if (level > 99) drv_send_format(session, 0, " face !eq max @%i-%i : %e (%e) \n", a->id, b->id, t, e);
    return 0;
  }
  if (const double t = qv::dist2_3(a->xyz_min, b->xyz_min); !(t <= e)) {
    if (level > 99) drv_send_format(session, 0, " face !eq min @%i-%i : %e (%e) \n", a->id, b->id, t, e);
    return 0;
  }
  // Both triangulations are needed below, where drv_face_locate_uv decides whether a uv point lies
  // inside the face.
  if (ensure_triangulation(a) != 0 || ensure_triangulation(b) != 0) return 0;

  // B on 10 x 10 points of its uv box, border included; a fixed grid on
  // the stack.
  std::array<Sample, 100> grid;
  // The outer index j moves along the first uv coordinate and i along the second, in steps of a
  // tenth of the box. On a unit box j = 3, i = 7 gives sample 37 at (0.3, 0.7); the search below
  // depends on this same 10 * j + i layout.
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i) {
      Sample &s = grid[10 * j + i];
      s.uv[0] = b->uv_min[0] + j * (b->uv_max[0] - b->uv_min[0]) / 10;
      s.uv[1] = b->uv_min[1] + i * (b->uv_max[1] - b->uv_min[1]) / 10;
      int inside = 0;
      if (drv_face_locate_uv(b->plane->d2d, s.uv, &inside, e) != 0) return 0;
      s.inside = inside != 0;
      if (s.inside &&
          quorvane_cad_face_surface(b->cad_face, s.uv, s.xyz, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
        return 0;
    }
  // A on its 8 x 8 interior points against B's interior samples.
  for (int ia = 1; ia <= 8; ++ia)
    for (int ib = 1; ib <= 8; ++ib) {
      double uv[2] = {a->uv_min[0] + ia * (a->uv_max[0] - a->uv_min[0]) / 10,
                      a->uv_min[1] + ib * (a->uv_max[1] - a->uv_min[1]) / 10};
      int inside = 0;
      if (drv_face_locate_uv(a->plane->d2d, uv, &inside, e) != 0) return 0;
      // Points of A's uv box that lie outside the face itself say nothing about equality and are
      // passed over.
      if (!inside) continue;
      double p[3];
      if (quorvane_cad_face_surface(a->cad_face, uv, p, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) return 0;
      const Sample *nearest = nullptr;
      double best = kInfinity;
      for (int j = 1; j <= 8; ++j)
        for (int i = 1; i <= 8; ++i) {
          const Sample &s = grid[10 * j + i];
          if (!s.inside) continue;
          const double d = qv::dist2_3(s.xyz, p);
          // Testing for a null nearest lets the first inside sample be taken even if its distance
          // does not compare below infinity.
          if (d < best || !nearest) {
            best = d;
            nearest = &s;
          }
        }
      // With no inside sample of B to start from, the point can't be projected and the faces count
      // as different.
      if (!nearest) return 0;
      // The nearest sample only supplies the starting uv of the projection; the distance that
      // decides is measured from p to the projected point. A projection that fails skips the
      // point, which then counts neither for nor against equality.
      double start[2] = {nearest->uv[0], nearest->uv[1]}, on[3], d = 0;
      if (drv_face_project_point(b->cad_face, p, start, on, b->uv_min, b->uv_max, e, nullptr, nullptr, 111, 0) != 0) {
        if (level > 19) drv_send_format(session, 0, " Broyden failed\n");
        continue;
      }
      d = qv::dist2_3(on, p);
      if (!(d < e)) {
        if (level > 19) drv_send_format(session, 0, " No equality for point %d - %d | %e (%e)\n", ia, ib, d, e);
        return 0;
      }
    }
  return 1;
}

namespace {

// Face ids start at 1 while the face table starts at 0, so id 1 is entry 0. Ids out of range give
// null, which live_face rejects.
drv_face *face_by_id(const drv_cad *cad, int id) {
  return id >= 1 && id <= cad->face_count ? drv_cad_face(cad, id - 1) : nullptr;
}

bool live_face(const drv_face *face) { return face && !(face->flags & DRV_FACE_REMOVED); }

// A face matches when each counted use is shared, degenerated or short, and the short ones are at
// most a quarter, rounded down. With m = 4, three shared and one short pass (1 <= 1); with m = 3,
// two shared and one short fail, since 3 / 4 is 0. A face with no counted use matches.
struct Counts {
  int m = 0, shared = 0, degenerated = 0, short_ = 0;
  bool matches() const { return m == shared + degenerated + short_ && short_ <= m / 4; }
};

// The live, non-closing uses of face against the other face's id.
Counts count_uses(const drv_cad *cad, const drv_face *face, int other, double tol) {
  Counts c;
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!e || (e->flags1 & DRV_EDGE_REMOVED) || (e->flags2 & DRV_EDGE_CLOSING)) continue;
    ++c.m;
    const drv_topo_class *k = e->curve_id > 0 && e->curve_id < cad->curve_classes.count
                                  ? drv_curve_class(cad, e->curve_id)
                                  : nullptr;
    // The order of the tests puts a use in one group at most, so a degenerated use that is also
    // shared counts as shared. A use fitting no group still raises m, which makes matches() fail.
    if (k && k->face_ids && drv_intset_find(k->face_ids, other))
      ++c.shared;
    else if (e->flags1 & DRV_EDGE_DEGENERATE)
      ++c.degenerated;
    else if (e->xyz_length < tol)
      ++c.short_;
  }
  return c;
}

// Room in target's list for source's id and its own absorbed ids.
int reserve_absorbed(drv_face *target, const drv_face *source) {
  // A source that has itself absorbed two faces needs three places: its own id and those two.
  const int more = 1 + (source->absorbed_faces ? source->absorbed_faces->count : 0);
  if (!target->absorbed_faces) {
    target->absorbed_faces = drv_intarray_new(2);
    if (!target->absorbed_faces) return QUORVANE_STATUS_NOMEM;
  }
  return qv::int_array_reserve(target->absorbed_faces, target->absorbed_faces->count + more) == 0
             ? 0
             : QUORVANE_STATUS_NOMEM;
}

}  // namespace

// The source's own absorbed ids are copied along, so the list stays complete over several
// removals: if B absorbed A and C then absorbs B, C lists B and A. The source's list is left
// unchanged.
int drv_face_absorb_ids(drv_face *source, drv_face *target) {
  if (!source || !target) return -1;
  if (reserve_absorbed(target, source) != 0) return QUORVANE_STATUS_NOMEM;
  // The pushes go unchecked because the room for all of them was reserved just above.
  drv_intarray_push(target->absorbed_faces, source->id);
  for (int k = 0; source->absorbed_faces && k < source->absorbed_faces->count; ++k)
    drv_intarray_push(target->absorbed_faces, source->absorbed_faces->items[k]);
  return 0;
}

// Candidate pairs come from the face sets of the curve classes, so two faces are compared only if
// some curve lists both. A pair sharing several curves is met once for each of them, which is why
// geometric refusals are remembered in non_duplicate_pairs.
int drv_remove_duplicate_faces(drv_cad *cad) {
  if (!cad || !cad->session) return -1;
  drv_session *session = cad->session;
  const int level = trace_level(cad);
  const double tol = session->tolerances.sewing_tolerance;
  int removed = 0;
  for (int j = 1; j <= cad->curve_count && j < cad->curve_classes.count; ++j) {
    const drv_topo_class *c = drv_curve_class(cad, j);
    // Only the representative entry of a curve class is used, so merged curves do not bring the
    // same face set up again.
    if (!c || c->rep_id != j || !c->face_ids) continue;
    const drv_intset *S = c->face_ids;
    for (int k = 1; k <= S->count; ++k) {
      drv_face *A = face_by_id(cad, S->keys[k]);
      if (!live_face(A)) continue;
      // When A itself is removed the inner loop must end; when B goes instead, A is compared with
      // the next faces of the set.
      for (int l = k + 1; l <= S->count && live_face(A); ++l) {
        drv_face *B = face_by_id(cad, S->keys[l]);
        if (!live_face(B)) continue;
        const qv::int_pair pair{A->id, B->id};
        if (cad->non_duplicate_pairs && qv::key_set_find(cad->non_duplicate_pairs, pair)) {
          if (level >= 100) drv_send_format(session, 0, " face %i-%i not duplicate (seen)\n", A->id, B->id);
          continue;
        }
        // Both directions are needed: if all 4 uses of A are shared with B but B has 6 uses, A
        // matches and B may not, as when B reaches beyond A. A refusal by these counts is not
        // remembered, so it is worked out again at the next shared curve.
        const Counts a = count_uses(cad, A, B->id, tol), b = count_uses(cad, B, A->id, tol);
        if (!a.matches() || !b.matches()) {
          if (level >= 100)
            drv_send_format(session, 0, " face %i-%i not duplicate : (%d %d %d %d|| %d %d %d %d) \n", A->id, B->id,
                            a.shared, a.short_, a.degenerated, a.m, b.shared, b.short_, b.degenerated, b.m);
          continue;
        }
        if (level > 19)
          drv_send_format(session, 0, " face %i-%i may be duplicate (%d %d %d %d|| %d %d %d %d) \n", A->id, B->id,
                          a.shared, a.short_, a.degenerated, a.m, b.shared, b.short_, b.degenerated, b.m);
        if (!drv_faces_geometrically_equal(A, B)) {
          if (!cad->non_duplicate_pairs) cad->non_duplicate_pairs = drv_pairset_new(11, 11);
          // An insertion result of 0 is taken as lack of memory and ends the pass; faces already
          // removed stay removed.
          if (!cad->non_duplicate_pairs || qv::key_set_insert(cad->non_duplicate_pairs, pair) == 0) return QUORVANE_STATUS_NOMEM;
          continue;
        }
        // A goes unless it is periodic, in which case B goes instead. When both are periodic
        // neither is removed.
        drv_face *gone = A, *kept = B;
        const char *format = " removing double face %i \n";
        if (drv_face_is_periodic(A)) {
          if (drv_face_is_periodic(B)) continue;
          gone = B;
          kept = A;
          format = " removing double face bis %i \n";
        }
        // The ids find room before the face goes, or it stays.
        if (reserve_absorbed(kept, gone) != 0) return QUORVANE_STATUS_NOMEM;
        if (level > 19) drv_send_format(session, 0, format, gone->id);
        // With the room reserved above, this call has nothing left to allocate, so its status is
        // not looked at. It runs before the removal, while the id and list of the departing face
        // are still in place.
        drv_face_absorb_ids(gone, kept);
        drv_face_remove(gone, DRV_REMOVED_OPTIMIZED);
        // The counter on the cad adds up over calls, while the local one covers this call only.
        ++cad->removed_duplicate_faces;
        ++removed;
      }
    }
  }
  if (removed > 0 && level > 19) drv_send_format(session, 0, "Removed %i duplicate faces \n", removed);
  return 0;
}
