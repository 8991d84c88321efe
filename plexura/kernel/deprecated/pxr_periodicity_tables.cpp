// The deprecated pipeline's periodicity tables over the numbered CAD: the
// co-orientation of every edge occurrence, classes of periodic points,
// edges and faces, the relative orientation of periodic edge pairs closed
// under transitivity, and the check that face periodicity is backed by
// edge periodicity.

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "common/numerics/vec.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_periodicity.h"
#include "quorvane/cad_periodicity.h"

namespace {

// Builds the tables in a fixed order: records are counted, tables allocated, co-orientation signs
// set, classes formed, then periodic edge pairs are oriented and face classes checked. The order
// matters, because the orientation step multiplies the stored signs and walks the edge classes.
// The tables hang off the session's legacy tables and use internal numbers, while the periodicity
// records use CAD ids, so each step translates ids and answers -1 when one has no number. The
// first nonzero status ends the build, and whatever was made by then stays attached until
// pxr_free_periodicity_tables runs.
constexpr int kNoMemory = -5;
constexpr int kInconsistent = -1;
constexpr int kPointSlots = 20, kEdgeSlots = 20;
constexpr int kPairBuckets = 10000;
constexpr char kUnit[] = "plexura_session";

using pair_map = qv::key_map<qv::ordered_pair_key>;

bool traced(const quorvane_plexura_session_t *s) { return s->work->xo2d.verb > 99; }

void say(quorvane_plexura_session_t *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Formats into the one message buffer of the session's work area, cutting longer text to its size,
// so each call overwrites the text of the call before.
void say(quorvane_plexura_session_t *s, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(s->work->message, sizeof s->work->message, format, args);
  va_end(args);
  pxr_message(s, 0, s->work->message);
}

// Points at the stored value, or is null when the pair or the map itself is absent. The
// co-orientation table needs the order of the two numbers to count: (1, 2) is edge 2 of face 1,
// (2, 1) is edge 1 of face 2.
int *pair_find(pair_map *map, int a, int b) { return map ? qv::key_map_find(map, qv::int_pair{a, b}) : nullptr; }
bool pair_set(pair_map *map, int a, int b, int v) { return qv::key_map_put(map, qv::int_pair{a, b}, v) != 0; }

// Working state of one build. The pointers are borrowed, and `cad` is redirected to the model of
// found pairs when the CAD itself has no records. The class counters start at 0 and are
// incremented before use, so the first class is 1 and 0 can stand for no class.
struct Periodicity {
  quorvane_plexura_session_t *session;
  quorvane_cad_t *cad;
  pxr_legacy_tables *t;
  int point_classes = 0, edge_classes = 0, face_classes = 0;

  // Fetches edge k of table face f together with its CAD id. Faces are numbered from 1, and f is
  // checked here because it indexes the face array directly.
  int face_edge(int f, int k, quorvane_cad_edge_t **edge, int *id) const {
    if (f < 1 || f > t->face_count) return kInconsistent;
    if (int s = quorvane_cad_face_get_edge(t->faces[f], k, edge)) return s;
    return quorvane_cad_edge_get_id(*edge, id);
  }
  // Answers 0 for an id without an internal number, which the classifying methods turn into -1.
  int edge_number(int id) const {
    int n = 0;
    return qv::int_map_find(t->edge_number, id, &n) ? n : 0;
  }
  // The internal number of CAD point id (through its occurrences), 0 when none.
  int point_number(int id) const {
    const int *o = qv::key_multimap_get(t->point_occurrences, id, 1);
    return o ? o[1] : 0;
  }
  int face_index(int id) const {
    int n = 0;
    return qv::int_map_find(t->face_index, id, &n) ? n : 0;
  }

  int count();
  int create();
  int coorientations();
  int classify_point(int id);
  int classify_edge(int id);
  int classify_face(int f);
  int classes();
  int orient();
  int close();
  int check_faces();
};

// Sums of the records over the faces, their points and their edges' occurrences.
int Periodicity::count() {
  // These sums only size the tables: a point shared by two edges is counted once per edge, so they
  // can exceed the number of distinct records.
  long long faces = 0, edges = 0, points = 0;
  auto add = [&](quorvane_status_t (*query)(quorvane_cad_t *, int, int *), int id, long long &sum) {
    int n = 0;
    if (int s = query(cad, id, &n)) return s;
    sum += n;
    return 0;
  };
  for (int f = 1; f <= t->face_count; ++f) {
    quorvane_cad_face_t *face = t->faces[f];
    int id = 0, m = 0, r = 0;
    if (int s = quorvane_cad_face_get_id(face, &id)) return s;
    if (int s = add(quorvane_cad_get_face_id_periodicity_count, id, faces)) return s;
    if (int s = quorvane_cad_face_get_point_count(face, &r)) return s;
    for (int j = 1; j <= r; ++j) {
      quorvane_cad_point_t *point = nullptr;
      int pid = 0;
      if (int s = quorvane_cad_face_get_point(face, j, &point)) return s;
      if (int s = quorvane_cad_point_get_id(point, &pid)) return s;
      if (int s = add(quorvane_cad_get_point_id_periodicity_count, pid, points)) return s;
    }
    if (int s = quorvane_cad_face_get_edge_count(face, &m)) return s;
    for (int k = 1; k <= m; ++k) {
      quorvane_cad_edge_t *edge = nullptr;
      int eid = 0, v[2] = {};
      if (int s = face_edge(f, k, &edge, &eid)) return s;
      if (int s = add(quorvane_cad_get_edge_id_periodicity_count, eid, edges)) return s;
      if (int s = quorvane_cad_edge_get_extremities(edge, &v[0], &v[1])) return s;
      // Edge ends are counted as points too, since classes() also classifies points through the
      // edges that end there.
      for (int end : v)
        if (int s = add(quorvane_cad_get_point_id_periodicity_count, end, points)) return s;
    }
  }
  t->has_periodicity = faces + edges + points > 0 ? 1 : 0;
  // Clamps a sum to 1..2^28. With no records the size is still 1, so no table is asked for with
  // size 0, and the upper bound keeps the doubled sizes in create() within an int: 2 * 2^28 is
  // 2^29.
  auto at_least_one = [](long long n) { return static_cast<std::int32_t>(n > 1 ? std::min<long long>(n, 1 << 28) : 1); };
  t->face_periodicity_count = at_least_one(faces);
  t->edge_periodicity_count = at_least_one(edges);
  t->point_periodicity_half_count = at_least_one(points / 2);
  return 0;
}

// Needs the counts from count(). All allocations are tried before the single check, and on failure
// those that succeeded remain in the tables for pxr_free_periodicity_tables to release.
int Periodicity::create() {
  const int E = t->edge_periodicity_count, F = t->face_periodicity_count;
  t->point_class_of = qv::int_map_new(2 * E, 2 * E);
  t->point_class_members = qv::key_multimap_new(E, E, 2 * E, 1, kPointSlots);
  t->edge_class_of = qv::int_map_new(E, E);
  t->edge_class_members = qv::key_multimap_new(E, E, 2 * E, 1, kEdgeSlots);
  t->edge_pair_orientation = qv::key_map_new<qv::ordered_pair_key>(kPairBuckets, 2 * E);
  t->face_class_of = qv::int_map_new(F, F);
  t->face_class_members = qv::key_multimap_new(F, F, 2 * F, 1, F);
  t->face_edge_coorientation = qv::key_map_new<qv::ordered_pair_key>(4 * t->face_count, t->edge_slots + 1);
  if (!t->point_class_of || !t->point_class_members || !t->edge_class_of || !t->edge_class_members ||
      !t->edge_pair_orientation || !t->face_class_of || !t->face_class_members || !t->face_edge_coorientation)
    return kNoMemory;
  return 0;
}

// The point at t of edge k of face f: the face at the edge's (u,v) there.
int point_at(const pxr_legacy_tables *t, quorvane_cad_edge_t *edge, int f, double at, double xyz[3]) {
  // The edge's curve gives a position in the face's parameter plane, not in space. Two occurrences
  // of an edge on different faces can therefore be compared only after each has gone through its
  // own face's surface.
  double uv[2] = {};
  if (int s = quorvane_cad_edge_curve(edge, at, uv, nullptr, nullptr)) return s;
  return quorvane_cad_face_surface(t->faces[f], uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Groups the occurrences of each CAD edge, picks one as reference and gives it a sign, then gives
// every other occurrence the same or the opposite sign according to which end of the reference it
// starts from. Signs are stored under (face, position in the face).
int Periodicity::coorientations() {
  if (t->face_count < 1) return kNoMemory;
  // Occurrences of each CAD edge, two slots: even face + position first.
  qv::key_multimap *uses = qv::key_multimap_new(t->edge_slots + 1, t->edge_slots + 1, t->edge_slots + 1, 2, 2);
  if (!uses) return kNoMemory;
  // Releases the local multimap on every way out, including the many early returns on a failed
  // query.
  struct guard {
    qv::key_multimap *m;
    ~guard() { qv::key_multimap_free(m); }
  } g{uses};
  for (int f = 1; f <= t->face_count; ++f) {
    int m = 0;
    if (int s = quorvane_cad_face_get_edge_count(t->faces[f], &m)) return s;
    for (int k = 1; k <= m; ++k) {
      quorvane_cad_edge_t *edge = nullptr;
      int id = 0;
      if (int s = face_edge(f, k, &edge, &id)) return s;
      const int tuple[2] = {f, k};
      if (!qv::key_multimap_insert(uses, &id, tuple)) return kNoMemory;
      if (traced(session)) say(session, "ajout : %d -> (%d, %d)\n", id, f, k);
    }
  }
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_start(&cursor, uses);
  std::vector<std::array<int, 2>> list;
  while (qv::key_multimap_next_key(&cursor)) {
    list.clear();
    while (const int *o = qv::key_multimap_next_tuple(&cursor)) list.push_back({o[0], o[1]});
    // The reference: the first occurrence with a declared co-orientation.
    std::size_t r = 0;
    // When no occurrence declares a co-orientation, the first in the list stays the reference with
    // sign +1. A declared 1 gives +1 and any other nonzero value gives -1.
    int sign = 1;
    for (std::size_t q = 0; q < list.size(); ++q) {
      quorvane_cad_edge_t *edge = nullptr;
      int id = 0, c = 0;
      if (int s = face_edge(list[q][0], list[q][1], &edge, &id)) return s;
      if (int s = quorvane_cad_edge_get_coorientation(edge, &c)) return s;
      if (c != 0) {
        r = q, sign = c == 1 ? 1 : -1;
        break;
      }
    }
    const auto [rf, rk] = list[r];
    if (!pair_set(t->face_edge_coorientation, rf, rk, sign)) return kNoMemory;
    if (traced(session)) say(session, "coorient : (%d, %d) = %d\n", rf, rk, sign);
    // An edge used once has nothing to be compared with, so its geometry is not evaluated.
    if (list.size() < 2) continue;
    quorvane_cad_edge_t *ref = nullptr;
    int id = 0, v[2] = {};
    double t0 = 0, t1 = 0;
    if (int s = face_edge(rf, rk, &ref, &id)) return s;
    if (int s = quorvane_cad_edge_get_range(ref, &t0, &t1)) return s;
    if (int s = quorvane_cad_edge_get_extremities(ref, &v[0], &v[1])) return s;
    // On a closed edge the start and end are one point, equally far from any other, and the
    // distance test below could not tell the directions apart. With a range of 0 to 10 the samples
    // are taken at 1 and 9 instead.
    const bool closed = v[0] == v[1];
    // A closed edge is read a tenth of its range inside its ends; a
    // parameter 0 there is evaluated like any other.
    const double h = closed ? (t1 - t0) / 10 : 0;
    double A[3], B[3];
    if (int s = point_at(t, ref, rf, t0 + h, A)) return s;
    if (int s = point_at(t, ref, rf, t1 - h, B)) return s;
    for (std::size_t q = 0; q < list.size(); ++q) {
      if (q == r) continue;
      const auto [f, k] = list[q];
      quorvane_cad_edge_t *edge = nullptr;
      int eid = 0, declared = 0;
      double u0 = 0, u1 = 0, Q[3];
      if (int s = face_edge(f, k, &edge, &eid)) return s;
      if (int s = quorvane_cad_edge_get_range(edge, &u0, &u1)) return s;
      // The start is taken from this occurrence's own range, as its parameters need not match the
      // reference's.
      if (int s = point_at(t, edge, f, u0 + (closed ? (u1 - u0) / 10 : 0), Q)) return s;
      // Starting nearer to the reference's start A than to its end B means running the same way.
      // With A at x = 0, B at x = 1 and Q at x = 0.1, 0.81 > 0.01 holds and the reference's sign
      // is kept; with Q at x = 0.9 it is negated. A tie also negates.
      const int found = qv::dist3(Q, B) * qv::dist3(Q, B) > qv::dist3(Q, A) * qv::dist3(Q, A) ? sign : -sign;
      // A declaration that contradicts the geometry is reported but does not stop the build: the
      // sign found from the geometry is the one stored.
      if (int s = quorvane_cad_edge_get_coorientation(edge, &declared)) return s;
      if (declared != 0 && (declared == 1 ? 1 : -1) != found)
        say(session, "Error in the definition of coorientation between edge (%d, %d) and (%d, %d)\n", rf, rk, f, k);
      if (!pair_set(t->face_edge_coorientation, f, k, found)) return kNoMemory;
      if (traced(session)) say(session, "coorient : (%d, %d) = %d\n", f, k, found);
    }
  }
  return 0;
}

// The class rule shared by points and edges: x with partners ys.
int classify(qv::int_map *class_of, qv::key_multimap *members, int *counter, int x, const std::vector<int> &ys) {
  // An x without a class joins its partners' class if exactly one class entry is found among them,
  // and otherwise opens a new one. With two classes in use, x = 4 and partners 1 (class 1) and 7
  // (class 2), class 3 is opened and takes over the members of both. An x that already has a class
  // keeps it. The partner list must not be empty, or a class number would be spent on a class with
  // no members; the callers return early when there are no records.
  int C = 0;
  std::vector<int> L;
  if (!qv::int_map_find(class_of, x, &C)) {
    for (int y : ys) {
      int c = 0;
      // One entry per classed partner, repeats included: two partners of class 3 give {3, 3}, so a
      // new class is opened. The move below then empties class 3 on the first entry and finds
      // nothing left on the second.
      if (qv::int_map_find(class_of, y, &c)) L.push_back(c);
    }
    C = L.size() == 1 ? L[0] : ++*counter;
  } else {
    L.clear();
  }
  bool first = true;
  for (int y : ys) {
    if (!qv::key_multimap_insert(members, &C, &x) || !qv::key_multimap_insert(members, &C, &y)) return kNoMemory;
    if (!qv::int_map_set(class_of, y, C)) return kNoMemory;
    if (first && !qv::int_map_set(class_of, x, C)) return kNoMemory;
    first = false;
  }
  if (L.size() >= 2)
    for (int D : L) {
      if (D == C) continue;
      // Asks for the first member again each time, because removing it brings the next one
      // forward; the loop ends once D is empty.
      while (const int *m = qv::key_multimap_get(members, D, 1)) {
        // Copied out first, because the pointer leads into the table that the next calls change.
        const int member = *m;
        if (!qv::int_map_set(class_of, member, C) || !qv::key_multimap_insert(members, &C, &member)) return kNoMemory;
        qv::key_multimap_remove(members, D, &member);
      }
    }
  return 0;
}

// Puts a CAD point and all its recorded partners into one class. A point without records is left
// out of the class tables, which is not an error; a point or partner without an internal number
// is.
int Periodicity::classify_point(int id) {
  int n = 0;
  if (int s = quorvane_cad_get_point_id_periodicity_count(cad, id, &n)) return s;
  if (n == 0) return 0;
  const int x = point_number(id);
  if (!x) return kInconsistent;
  std::vector<int> ys;
  for (int k = 1; k <= n; ++k) {
    int own = 0, other = 0, partner = 0;
    if (int s = quorvane_cad_get_point_id_periodicity(cad, id, k, &own, &other, &partner)) return s;
    const int y = point_number(partner);
    if (!y) return kInconsistent;
    ys.push_back(y);
  }
  return classify(t->point_class_of, t->point_class_members, &point_classes, x, ys);
}

// Follows the same rule as points, over internal edge numbers. The orientation in the record is
// not needed to form classes; pxr_orient_periodic_edges reads it again later.
int Periodicity::classify_edge(int id) {
  int n = 0;
  if (int s = quorvane_cad_get_edge_id_periodicity_count(cad, id, &n)) return s;
  if (n == 0) return 0;
  const int x = edge_number(id);
  if (!x) return kInconsistent;
  std::vector<int> ys;
  for (int k = 1; k <= n; ++k) {
    int face = 0, other_face = 0, partner = 0, o = 0;
    if (int s = quorvane_cad_get_edge_id_periodicity(cad, id, k, &face, &other_face, &partner, &o)) return s;
    const int y = edge_number(partner);
    if (!y) return kInconsistent;
    ys.push_back(y);
  }
  return classify(t->edge_class_of, t->edge_class_members, &edge_classes, x, ys);
}

// Works on table indices of faces. The face keeps a class it already has, else takes that of the
// first partner with one, else opens a new class, and then all its partners are entered in that
// class.
int Periodicity::classify_face(int f) {
  int id = 0, n = 0;
  if (int s = quorvane_cad_face_get_id(t->faces[f], &id)) return s;
  if (int s = quorvane_cad_get_face_id_periodicity_count(cad, id, &n)) return s;
  if (n == 0) return 0;
  std::vector<int> partners;
  for (int k = 1; k <= n; ++k) {
    int partner = 0;
    if (int s = quorvane_cad_get_face_id_periodicity(cad, id, k, &partner)) return s;
    const int g = face_index(partner);
    if (!g) return kInconsistent;
    partners.push_back(g);
  }
  int C = 0;
  if (!qv::int_map_find(t->face_class_of, f, &C)) {
    for (int g : partners)
      if (qv::int_map_find(t->face_class_of, g, &C)) break;
    // Class numbers start at 1, so 0 here means that no partner had a class.
    if (!C) C = ++face_classes;
  }
  if (!qv::key_multimap_insert(t->face_class_members, &C, &f) || !qv::int_map_set(t->face_class_of, f, C))
    return kNoMemory;
  for (int g : partners)
    if (!qv::int_map_set(t->face_class_of, g, C) || !qv::key_multimap_insert(t->face_class_members, &C, &g))
      return kNoMemory;
  return 0;
}

// Classes are numbered as they are met, so this walk over faces, points and edges decides the
// numbers. Points and edges shared between faces are visited again, and then keep the class they
// have.
int Periodicity::classes() {
  for (int f = 1; f <= t->face_count; ++f) {
    quorvane_cad_face_t *face = t->faces[f];
    int r = 0, m = 0;
    if (int s = quorvane_cad_face_get_point_count(face, &r)) return s;
    for (int j = 1; j <= r; ++j) {
      quorvane_cad_point_t *point = nullptr;
      int id = 0;
      if (int s = quorvane_cad_face_get_point(face, j, &point)) return s;
      if (int s = quorvane_cad_point_get_id(point, &id)) return s;
      if (int s = classify_point(id)) return s;
    }
    if (int s = quorvane_cad_face_get_edge_count(face, &m)) return s;
    for (int k = 1; k <= m; ++k) {
      quorvane_cad_edge_t *edge = nullptr;
      int id = 0;
      if (int s = face_edge(f, k, &edge, &id)) return s;
      if (int s = classify_edge(id)) return s;
    }
    // The ends come from the edges and not from the face's own point list, so they need a walk of
    // their own.
    for (int k = 1; k <= m; ++k) {
      quorvane_cad_edge_t *edge = nullptr;
      int id = 0, v[2] = {};
      if (int s = face_edge(f, k, &edge, &id)) return s;
      if (int s = quorvane_cad_edge_get_extremities(edge, &v[0], &v[1])) return s;
      for (int end : v)
        if (int s = classify_point(end)) return s;
    }
    if (int s = classify_face(f)) return s;
  }
  return 0;
}

}  // namespace

int pxr_find_face_edge_by_curve(quorvane_plexura_session_t *session, int face, int edge, int *sign) {
  pxr_legacy_tables *t = session ? session->legacy : nullptr;
  if (!t || !sign || face < 1 || face > t->face_count) return kInconsistent;
  int m = 0;
  if (int s = quorvane_cad_face_get_edge_count(t->faces[face], &m)) return s;
  // The first position holding the edge decides. When the face uses the edge twice, the sign of
  // the second position is not looked at.
  for (int k = 1; k <= m; ++k) {
    quorvane_cad_edge_t *e = nullptr;
    int id = 0, number = 0;
    // Positions whose edge cannot be read or has no internal number are passed over rather than
    // ending the search.
    if (quorvane_cad_face_get_edge(t->faces[face], k, &e) != QUORVANE_STATUS_OK ||
        quorvane_cad_edge_get_id(e, &id) != QUORVANE_STATUS_OK || !qv::int_map_find(t->edge_number, id, &number) ||
        number != edge)
      continue;
    // A missing sign reads 0, so that a product of signs fails visibly.
    const int *v = pair_find(t->face_edge_coorientation, face, k);
    *sign = v ? *v : 0;
    if (!v) xo_raise_error(session->work, kUnit, __LINE__, 98, "error %d\n", 98);
    return v ? 0 : kInconsistent;
  }
  return 0;
}

int pxr_edge_pair_orientation_get(quorvane_plexura_session_t *session, int i, int j) {
  pxr_legacy_tables *t = session ? session->legacy : nullptr;
  const int *v = t ? pair_find(t->edge_pair_orientation, i, j) : nullptr;
  if (v) return *v;
  // Without a session there is no error record to write to, and the answer is just 0.
  if (session) xo_raise_error(session->work, kUnit, __LINE__, 98, "error %d\n", 98);
  return 0;
}

namespace {

// c_h x c'_h of internal edge h: the signs of its first occurrence and of
// the first occurrence of its CAD id; its CAD edge there.
int edge_signs(quorvane_plexura_session_t *session, const pxr_legacy_tables *t, int h, int *product,
               quorvane_cad_edge_t **edge) {
  // Both occurrences belong to the same CAD edge, so the product is +1 when they run the same way
  // and -1 when they run opposite: signs -1 and 1 give -1. It carries an orientation known for one
  // occurrence over to the other. The co-orientation table must be filled beforehand, as a missing
  // sign is answered with -1.
  const int *first = qv::key_multimap_get(t->first_occurrence, h, 1);
  int id = 0;
  if (!first || !qv::int_map_find(t->edge_id, h, &id)) return kInconsistent;
  const int *any = qv::key_multimap_get(t->edge_occurrences, id, 1);
  if (!any) return kInconsistent;
  const int *c = pair_find(t->face_edge_coorientation, first[0], first[1]);
  const int *c2 = pair_find(t->face_edge_coorientation, any[0], any[1]);
  if (!c || !c2) return kInconsistent;
  *product = *c * *c2;
  if (quorvane_cad_face_get_edge(t->faces[first[0]], first[1], edge) != QUORVANE_STATUS_OK) return kInconsistent;
  (void)session;
  return 0;
}

}  // namespace

int pxr_close_edge_orientations(quorvane_plexura_session_t *session) {
  // Two pairs that share one edge relate their other two edges, with the product of the two signs.
  // From (1, 2) = 1 and (1, 3) = -1 come (2, 3) = -1 and, with j and k exchanged, (3, 2) = -1.
  // Only absent pairs are added and the edges are finite in number, so the passes come to an end.
  pair_map *map = session->legacy->edge_pair_orientation;
  for (int pass = 1;; ++pass) {
    if (traced(session)) say(session, "closure iteration : %d\n", pass);
    // The bound is fixed for the pass, so pairs added during it are combined only from the next
    // pass on. Each pass looks at about N * N combinations.
    const int N = map->set.count;
    bool added = false;
    for (int j = 1; j <= N; ++j)
      for (int k = 1; k <= N; ++k) {
        if (j == k) continue;
        // Copied by value, since adding a pair below may move the key array.
        const int a = map->set.keys[j].a, b = map->set.keys[j].b, c = map->set.keys[k].a, d = map->set.keys[k].b;
        int x = 0, y = 0;
        // The four cases cover each place the shared edge can take in the two pairs. In each of
        // them x and y differ, so no edge is ever paired with itself; two pairs over the same two
        // edges match no case.
        if (a == c && b != d) x = b, y = d;
        else if (a != c && b == d) x = c, y = a;
        else if (a != c && b != d && a == d && b != c) x = b, y = c;
        else if (a != c && b != d && a != d && b == c) x = d, y = a;
        else continue;
        // A sign already stored is never replaced, so one set directly from the records takes
        // precedence over one derived here.
        if (pair_find(map, x, y)) continue;
        if (!pair_set(map, x, y, map->values[j] * map->values[k])) return kNoMemory;
        added = true;
      }
    if (!added) return 0;
  }
}

int pxr_orient_periodic_edges(quorvane_plexura_session_t *session) {
  // Takes each classed edge h, goes through the records of its CAD id and stores a sign for h and
  // each partner S. Needs the edge classes and the co-orientation signs. The sign comes from the
  // record when it states one, and otherwise from where the partner edge's start point is sent.
  pxr_legacy_tables *t = session->legacy;
  quorvane_cad_t *cad = pxr_periodic_pair_source(session);
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_start(&cursor, t->edge_class_members);
  while (qv::key_multimap_next_key(&cursor)) {
    while (const int *member = qv::key_multimap_next_tuple(&cursor)) {
      const int h = *member;
      int ch = 0, e = 0, n = 0;
      quorvane_cad_edge_t *Eh = nullptr;
      if (int s = edge_signs(session, t, h, &ch, &Eh)) return s;
      if (!qv::int_map_find(t->edge_id, h, &e)) return kInconsistent;
      if (int s = quorvane_cad_get_edge_id_periodicity_count(cad, e, &n)) return s;
      for (int k = 1; k <= n; ++k) {
        int face = 0, other_face = 0, e2 = 0, o = 0;
        if (int s = quorvane_cad_get_edge_id_periodicity(cad, e, k, &face, &other_face, &e2, &o)) return s;
        // An edge recorded as periodic with itself gets no pair.
        if (e2 == e) continue;
        int S = 0, a = 0;
        quorvane_cad_edge_t *ES = nullptr;
        if (!qv::int_map_find(t->edge_number, e2, &S)) return kInconsistent;
        if (int s = edge_signs(session, t, S, &a, &ES)) return s;
        int sign = 0;
        if (o != 0) {
          // Carries the recorded orientation over to the first occurrences of both edges: o = -1,
          // a = 1 and ch = -1 give 1.
          sign = o * a * ch;
        } else {
          int v[2] = {}, w[2] = {};
          if (int s = quorvane_cad_edge_get_extremities(ES, &v[0], &v[1])) return s;
          // With both ends at one point, the image of that point says nothing about direction, so
          // a closed edge needs an orientation in its record.
          if (v[0] == v[1]) {
            say(session, "WARNING : misses orientation between closed edges %i and %i\n", S, h);
            return kInconsistent;
          }
          if (int s = quorvane_cad_edge_get_extremities(Eh, &w[0], &w[1])) return s;
          int records = 0, found = 0;
          if (int s = quorvane_cad_get_point_id_periodicity_count(cad, v[0], &records)) return s;
          for (int r = 1; r <= records && !found; ++r) {
            int own = 0, other = 0, partner = 0;
            if (int s = quorvane_cad_get_point_id_periodicity(cad, v[0], r, &own, &other, &partner)) return s;
            // Only a point record made for this very pair of edges counts. If ES runs from point
            // 10 to 11 and Eh from 20 to 21, 10 sent to 20 gives 1, and 10 sent to any other
            // point, such as 21, gives -1.
            if (own == e2 && other == e) found = partner == w[0] ? 1 : -1;
          }
          if (!found) {
            say(session, "ERROR, misses some periodicity information\n");
            return kInconsistent;
          }
          sign = found * a * ch;
          if (traced(session)) say(session, "orient_per between (%d, %d) : %d\n", h, S, sign);
        }
        if (!pair_set(t->edge_pair_orientation, h, S, sign)) return kNoMemory;
      }
    }
  }
  // Run last, once all pairs taken from the records are in place.
  return pxr_close_edge_orientations(session);
}

int pxr_check_face_periodicity(quorvane_plexura_session_t *session) {
  // Requires a direct edge record from the class's first face to each other member, for every edge
  // of that first face. For a class {2, 5, 7} whose face 2 has 4 edges, 8 links must be found;
  // reaching 7 by way of 5 does not count.
  pxr_legacy_tables *t = session->legacy;
  quorvane_cad_t *cad = pxr_periodic_pair_source(session);
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_start(&cursor, t->face_class_members);
  std::vector<int> faces;
  auto face_of_id = [&](int id) {
    int f = 0;
    return qv::int_map_find(t->face_index, id, &f) ? f : 0;
  };
  while (qv::key_multimap_next_key(&cursor)) {
    faces.clear();
    while (const int *m = qv::key_multimap_next_tuple(&cursor)) faces.push_back(*m);
    if (faces.empty()) continue;
    for (int g : faces) {
      if (g < 1 || g > t->face_count) return kInconsistent;
      int m = 0;
      if (int s = quorvane_cad_face_get_edge_count(t->faces[g], &m)) return s;
      for (int k = 1; k <= m; ++k) {
        quorvane_cad_edge_t *edge = nullptr;
        int id = 0, number = 0;
        if (quorvane_cad_face_get_edge(t->faces[g], k, &edge) || quorvane_cad_edge_get_id(edge, &id) ||
            !qv::int_map_find(t->edge_number, id, &number))
          return kInconsistent;
        // For the other faces of the class it is enough that their edges have internal numbers;
        // links are looked for from the first face only.
        if (g != faces[0]) continue;
        int n = 0;
        if (int s = quorvane_cad_get_edge_id_periodicity_count(cad, id, &n)) return s;
        for (std::size_t j = 1; j < faces.size(); ++j) {
          bool linked = false;
          for (int r = 1; r <= n && !linked; ++r) {
            int own = 0, other = 0, partner = 0, o = 0;
            if (int s = quorvane_cad_get_edge_id_periodicity(cad, id, r, &own, &other, &partner, &o)) return s;
            // A record that names no face cannot link two faces, so it is passed over.
            if (own == 0) continue;
            // Records name faces by CAD id while the class holds table indices, hence the
            // translation before comparing.
            const int fo = face_of_id(own), fp = face_of_id(other);
            if (!fo || !fp) return kInconsistent;
            linked = fo == faces[0] && fp == faces[j];
          }
          if (!linked) {
            say(session, "Error, misses some periodicity information between face %d and %d\n", faces[0],
                faces[j]);
            return kInconsistent;
          }
        }
      }
    }
  }
  return 0;
}

int pxr_build_periodicity_tables(quorvane_plexura_session_t *session, quorvane_cad_t *cad) {
  pxr_legacy_tables *t = session ? session->legacy : nullptr;
  if (!t || !cad) return kInconsistent;
  pxr_free_periodicity_tables(t);  // a build over an earlier one
  t->has_periodicity = 0;
  if (t->face_count == 0) return 0;
  Periodicity p{session, cad, t};
  if (int s = p.count()) return s;
  if (!t->has_periodicity) {
    // Reached only when the CAD has no pair records. Ownership of the new model goes to the
    // tables, and a null result means there is nothing to build.
    if (int s = pxr_pairs_from_periodic_sets(session, cad, &t->set_pairs)) return s;
    if (!t->set_pairs) return 0;
    p.cad = t->set_pairs;
    // Counted again over the found pairs, because the first count gave sizes for a CAD without
    // records.
    if (int s = p.count()) return s;
    if (!t->has_periodicity) return 0;
  }
  if (int s = p.create()) return s;
  if (int s = p.coorientations()) return s;
  if (int s = p.classes()) return s;
  // This step and the next fetch their model through pxr_periodic_pair_source, which answers the
  // found pairs once they are set.
  if (int s = pxr_orient_periodic_edges(session)) return s;
  return pxr_check_face_periodicity(session);
}

void pxr_free_periodicity_tables(pxr_legacy_tables *t) {
  qv::int_map_free(t->point_class_of);
  qv::int_map_free(t->edge_class_of);
  qv::int_map_free(t->face_class_of);
  qv::key_multimap_free(t->point_class_members);
  qv::key_multimap_free(t->edge_class_members);
  qv::key_multimap_free(t->face_class_members);
  qv::key_map_free(t->edge_pair_orientation);
  qv::key_map_free(t->face_edge_coorientation);
  // Cleared so that a second call, or the one at the start of each build, does not release the
  // same tables twice. Lookups then find a null map and treat every pair as absent.
  t->point_class_of = t->edge_class_of = t->face_class_of = nullptr;
  t->point_class_members = t->edge_class_members = t->face_class_members = nullptr;
  t->edge_pair_orientation = t->face_edge_coorientation = nullptr;
  quorvane_cad_delete(t->set_pairs);
  t->set_pairs = nullptr;
}

quorvane_cad_t *pxr_periodic_pair_source(const quorvane_plexura_session_t *session) {
  // The answer is borrowed: a model of found pairs lasts only until the periodicity tables are
  // freed or rebuilt.
  const pxr_legacy_tables *t = session->legacy;
  return t && t->set_pairs ? t->set_pairs : session->cad;
}
