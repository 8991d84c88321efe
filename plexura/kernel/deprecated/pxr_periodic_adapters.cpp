// The older core's reads of the session's periodicity tables: classes of
// faces, curves and points with their members, the relative orientation of
// two periodic curves, the sense of a curve on a face and the twin of a
// curve across a face periodicity.

#include <algorithm>
#include <vector>

#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_image_uv.h"
#include "plexura/kernel/deprecated/pxr_legacy_adapters.h"
#include "plexura/kernel/deprecated/pxr_periodicity.h"
#include "quorvane/cad_periodicity.h"

namespace {

// Gives null when the work, its session or the tables are missing, or when the tables hold no
// periodicity. The class and orientation reads below turn that null into 0, so a model without
// periodicity needs no separate case.
const pxr_legacy_tables *periodic_tables(const xow *w) {
  const pxr_legacy_tables *t = w && w->session ? w->session->legacy : nullptr;
  return t && t->has_periodicity ? t : nullptr;
}

// 0 stands for no class, whether the map is absent or x is not in it.
int class_of(const qv::int_map *map, int x) {
  int c = 0;
  return map && qv::int_map_find(map, x, &c) ? c : 0;
}

// The distinct members of class c in the multimap's order.
int members_of(const qv::key_multimap *map, int c, int *members, int capacity) {
  if (!map) return 0;
  std::vector<int> seen;
  qv::key_multimap_cursor cursor;
  if (!qv::key_multimap_cursor_seek(&cursor, map, c)) return 0;
  while (const int *m = pxr_intmultimap_next(&cursor)) {
    // A member can be stored several times under one class; only its first appearance counts,
    // which keeps the order stable.
    if (std::find(seen.begin(), seen.end(), *m) != seen.end()) continue;
    // seen.size() is the next free slot. Past the capacity members are still counted but not
    // written: 3 distinct members with capacity 2 write 2 and return 3. A null array therefore
    // just asks for the count.
    if (static_cast<int>(seen.size()) < capacity && members) members[seen.size()] = *m;
    seen.push_back(*m);
  }
  return static_cast<int>(seen.size());
}

// The largest class number of a class-members map.
int largest_class(const qv::key_multimap *map) {
  // Starting from 0 makes an absent or empty map give 0, the same value that means no class.
  int most = 0;
  if (!map) return 0;
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_start(&cursor, map);
  while (qv::key_multimap_next_key(&cursor)) most = std::max(most, qv::key_multimap_cursor_key(&cursor));
  return most;
}

int curve_class(xow *w, int curve) {
  const pxr_legacy_tables *t = periodic_tables(w);
  return t ? class_of(t->edge_class_of, curve) : 0;
}
int face_class(xow *w, int face) {
  const pxr_legacy_tables *t = periodic_tables(w);
  return t ? class_of(t->face_class_of, face) : 0;
}
int point_class(xow *w, int point) {
  const pxr_legacy_tables *t = periodic_tables(w);
  return t ? class_of(t->point_class_of, point) : 0;
}
int class_curves(xow *w, int c, int *members, int capacity) {
  const pxr_legacy_tables *t = periodic_tables(w);
  return t ? members_of(t->edge_class_members, c, members, capacity) : 0;
}
int class_faces(xow *w, int c, int *members, int capacity) {
  const pxr_legacy_tables *t = periodic_tables(w);
  return t ? members_of(t->face_class_members, c, members, capacity) : 0;
}
int class_points(xow *w, int c, int *members, int capacity) {
  const pxr_legacy_tables *t = periodic_tables(w);
  return t ? members_of(t->point_class_members, c, members, capacity) : 0;
}

// The stored orientation of (a, b), looked up both ways; 0 when absent.
int curve_pair_orientation(xow *w, int a, int b) {
  const pxr_legacy_tables *t = periodic_tables(w);
  if (!t || !t->edge_pair_orientation) return 0;
  // The value is returned unchanged whichever order matched: a value stored under (3, 7) also
  // answers (7, 3). The order given by the caller is tried first.
  for (const qv::int_pair key : {qv::int_pair{a, b}, qv::int_pair{b, a}})
    if (const int *v = qv::key_map_find(t->edge_pair_orientation, key)) return *v;
  return 0;
}

// Returns 0 with a nonzero sense, or 98. A failed lookup returns quietly, while a curve found with
// sense 0 also raises the error on the work.
int curve_on_face(xow *w, int face, int curve, int *sense) {
  *sense = 0;
  if (pxr_find_face_edge_by_curve(w->session, face, curve, sense) != 0) return 98;
  if (*sense == 0) {
    xo_raise_error(w, "plexura_session", __LINE__, 98, "error %d\n", 98);
    return 98;
  }
  return 0;
}

// Returns 1 with the twin's curve number, 0 when no record joins face to image, and -1 when a
// table or a record cannot be read.
int twin(xow *w, int curve, int face, int image, int *twin_curve) {
  const pxr_legacy_tables *t = periodic_tables(w);
  int id = 0, n = 0;
  *twin_curve = 0;
  if (!t || !qv::int_map_find(t->edge_id, curve, &id)) return -1;
  quorvane_cad_t *cad = pxr_periodic_pair_source(w->session);
  if (quorvane_cad_get_edge_id_periodicity_count(cad, id, &n) != QUORVANE_STATUS_OK) return -1;
  for (int k = 1; k <= n; ++k) {
    int f = 0, g = 0, partner = 0, o = 0;
    if (quorvane_cad_get_edge_id_periodicity(cad, id, k, &f, &g, &partner, &o) != QUORVANE_STATUS_OK)
      return -1;
    // An edge pair declared without its faces carries 0 here and cannot tell which face
    // periodicity it belongs to.
    if (g == 0) continue;
    int fa = 0, fb = 0;
    // Records hold CAD face ids, the arguments face numbers. One id without a number ends the
    // search with -1, even if a later record would match.
    if (!qv::int_map_find(t->face_index, f, &fa) || !qv::int_map_find(t->face_index, g, &fb)) return -1;
    // The match is directed: a record from face 2 to face 5 does not answer a request from 5 to 2.
    if (fa != face || fb != image) continue;
    // The first matching record decides; a partner without a positive curve number gives -1.
    return qv::int_map_find(t->edge_number, partner, twin_curve) && *twin_curve > 0 ? 1 : -1;
  }
  return 0;
}

}  // namespace

void pxr_install_periodic_adapters(quorvane_plexura_session_t *session) {
  xos_glo_block &g = session->work->xos_glo;
  const pxr_legacy_tables *t = session->legacy;
  g.has_periodicity = t && t->has_periodicity ? 1 : 0;
  // Cleared before the test, so a session without periodicity keeps no callbacks from an earlier
  // install.
  g.periodic = {};
  if (!g.has_periodicity) return;
  // The initialisers are positional and must follow the field order of g.periodic. The three
  // largest class numbers are computed once here, so tables changed afterwards need a new install.
  g.periodic = {curve_class,
                class_curves,
                curve_pair_orientation,
                curve_on_face,
                face_class,
                class_faces,
                point_class,
                class_points,
                twin,
                largest_class(t->face_class_members),
                largest_class(t->edge_class_members),
                largest_class(t->point_class_members),
                pxr_recover_image_uv};
}
