// The deprecated pipeline's numbered CAD tables and the patch records of
// the older core, built from the session's CAD.

#include "plexura/kernel/deprecated/pxr_legacy_tables.h"
#include "plexura/kernel/deprecated/pxr_periodicity.h"

#include <cstdio>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/pipeline/outside_entries.h"

namespace {

// The status the build returns when an allocation or a map insertion fails.
// pxr_build_legacy_cad_tables compares against it to decide whether to send the memory message,
// whose own code is kMemoryCode.
constexpr int kNoMemory = -5;
constexpr int kMemoryCode = -3000;
constexpr char kUnit[] = "plexura_session";

// Nulls the pointer as well as freeing it, so the tests on g.TSMO and session->legacy in a later
// free or rebuild see that nothing is left.
template <class T>
void release(T *&p) {
  quorvane_free(p);
  p = nullptr;
}

// A failed query counts as the property being absent, so it never stops the build: the edge just
// keeps its default treatment, such as typc 1.
bool has_property(quorvane_cad_edge_t *edge, int bits) {
  int any = 0;
  return quorvane_cad_edge_query_property(edge, bits, &any) == QUORVANE_STATUS_OK && any;
}

// Fills the tables in two passes: build() first counts edges and points over all faces to size the
// arrays, then face() numbers them. The three pointers are borrowed. Methods return 0 or a status,
// but number_end, number_interior and new_point return an internal number, with 0 meaning failure.
// Nothing is undone here on failure; pxr_build_legacy_cad_tables releases the partial tables.
struct Builder {
  quorvane_plexura_session_t *session;
  xow *w;
  pxr_legacy_tables *t;

  // The key a point is matched under: its tag when the CAD uses vertex
  // tags, else its id. An untagged point of a CAD that uses them (tag 0)
  // is its own point: it goes under its id, negated apart from the tags.
  int key_of(int tag, int id) const { return !t->uses_vertex_tags ? id : tag != 0 ? tag : -id; }

  // The internal number of an end point matched by key, numbered when new.
  int number_end(int key, int id) {
    int n = 0;
    if (qv::int_map_find(t->point_number, key, &n)) return n;
    n = new_point(key, id);
    if (n && qv::int_map_set(t->point_number, key, n) == 0) return 0;
    return n;
  }
  // Interior points are looked up in a map of their own, so one that shares its key with an edge
  // end still gets a separate number. Both kinds draw from the same point_count. The map exists
  // only when some face has interior points, which is the only case that leads here.
  int number_interior(int key, int id) {
    int n = 0;
    if (qv::int_map_find(t->interior_points, key, &n)) return n;
    n = new_point(key, id);
    if (n && qv::int_map_set(t->interior_points, key, n) == 0) return 0;
    return n;
  }
  // 0 when a map cannot grow; the point arrays are sized for every slot.
  int new_point(int key, int id) {
    // Numbers start at 1 and slot 0 stays unused, which lets 0 stand for failure or no point.
    const int n = ++t->point_count;
    t->point_ids[n] = id;
    t->point_keys[n] = key;
    return qv::int_map_set(t->point_id, n, id) ? n : 0;
  }
  bool occurs(int id, int face, int number) {
    const int tuple[2] = {face, number};
    return qv::key_multimap_insert(t->point_occurrences, &id, tuple) != 0;
  }

  // Records edge k of face i, in both the edge tables and the patch's curve k. The patch's curve
  // table must already be allocated. A CAD call's nonzero status is passed on unchanged.
  int edge(quorvane_cad_face_t *face, int i, int k) {
    quorvane_cad_edge_t *e = nullptr;
    int id = 0, degenerated = 0, v[2] = {}, uv[2] = {}, tags[2] = {};
    if (int s = quorvane_cad_face_get_edge(face, k, &e)) return s;
    if (int s = quorvane_cad_edge_get_id(e, &id)) return s;
    if (int s = quorvane_cad_edge_get_degenerated(e, &degenerated)) return s;
    if (int s = quorvane_cad_edge_get_extremities(e, &v[0], &v[1])) return s;
    if (int s = quorvane_cad_edge_get_uv_extremities(e, &uv[0], &uv[1])) return s;
    if (t->uses_vertex_tags)
      if (int s = quorvane_cad_edge_get_extremities_tag(e, &tags[0], &tags[1])) return s;
    const int occurrence[2] = {i, k};
    int number = 0;
    // An edge shared by faces keeps one number, found by its CAD id. If id 12 appears in faces 1
    // and 2, the second visit adds an occurrence {2, k} but no new number, and first_occurrence
    // still holds the one from face 1.
    if (qv::int_map_find(t->edge_number, id, &number)) {
      if (qv::key_multimap_insert(t->edge_occurrences, &id, occurrence) == 0) return kNoMemory;
      // The occurrence that carries a discretisation gives the handle.
      quorvane_dcad_edge_discretization_t *disc = nullptr;
      const bool discretised = session->dcad &&
                               quorvane_dcad_query_edge_discretization(session->dcad, e, &disc) == QUORVANE_STATUS_OK &&
                               disc;
      // When several occurrences qualify, the last one visited stays as the handle.
      if (discretised || has_property(e, 8)) t->edges[number] = e;
    } else {
      number = ++t->edge_count;
      t->edges[number] = e;
      if (qv::int_map_set(t->edge_number, id, number) == 0 || qv::int_map_set(t->edge_id, number, id) == 0 ||
          qv::key_multimap_insert(t->edge_occurrences, &id, occurrence) == 0 ||
          qv::key_multimap_insert(t->first_occurrence, &number, occurrence) == 0)
        return kNoMemory;
    }
    xos_curve &c = w->xos_glo.TSMO[i].TC[k];
    c.refc = number;
    c.typc = has_property(e, 1) ? 2 : 1;
    c.degenerated = degenerated ? 1 : 0;
    c.iedge = k;
    for (int end = 0; end < 2; ++end) {
      // With vertex tags in use, ids {3, 4} and tags {7, 0} give the keys 7 and -4; without them
      // the keys are 3 and 4.
      const int key = key_of(tags[end], v[end]);
      c.iglope[end] = number_end(key, v[end]);
      if (c.iglope[end] == 0 || !occurs(v[end], i, c.iglope[end])) return kNoMemory;
    }
    // The (u,v) extremities are end points too; an id 0 gives none.
    for (int end = 0; end < 2; ++end) {
      c.uv_ends[end] = 0;
      if (uv[end] == 0) continue;
      // A (u,v) extremity has no tag of its own and borrows that of the end with the same id. With
      // ends {3, 4} tagged {7, 9}, extremities {4, 5} get the keys 9, which finds the end already
      // numbered, and -5, a point of its own.
      const int tag = uv[end] == v[0] ? tags[0] : uv[end] == v[1] ? tags[1] : 0;
      const int key = key_of(tag, uv[end]);
      c.uv_ends[end] = number_end(key, uv[end]);
      if (c.uv_ends[end] == 0) return kNoMemory;
    }
    return 0;
  }

  int interior_points(quorvane_cad_face_t *face, int i, int R) {
    xos_patch &p = w->xos_glo.TSMO[i];
    if (R <= 0) return 0;
    // The two arrays are indexed differently: references from 1, coordinates from 0. With R = 3
    // there are 4 references and 6 doubles, and point 2 has its reference at [2] and its (u,v) at
    // [2] and [3].
    p.internes_refp = static_cast<std::int32_t *>(quorvane_calloc(static_cast<std::size_t>(R) + 1, sizeof(std::int32_t)));
    if (!p.internes_refp) {
      xo_raise_error(w, kUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "TSMO[is].internes_refp", R + 1);
      return kNoMemory;
    }
    p.internes_uv = static_cast<double *>(quorvane_calloc(2 * static_cast<std::size_t>(R), sizeof(double)));
    if (!p.internes_uv) {
      xo_raise_error(w, kUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "TSMO[is].internes_uv", 2 * R);
      return kNoMemory;
    }
    // Set only once both arrays exist, so a nonzero np implies that they can be read.
    p.np = R;
    for (int j = 1; j <= R; ++j) {
      quorvane_cad_point_t *point = nullptr;
      int id = 0, tag = 0;
      if (int s = quorvane_cad_face_get_point(face, j, &point)) return s;
      if (int s = quorvane_cad_point_get_id(point, &id)) return s;
      if (int s = quorvane_cad_point_get_uv(point, &p.internes_uv[2 * (j - 1)])) return s;
      if (int s = quorvane_cad_point_get_tag(point, &tag)) return s;
      const int n = number_interior(key_of(tag, id), id);
      if (n == 0 || !occurs(id, i, n)) return kNoMemory;
      p.internes_refp[j] = n;
    }
    return 0;
  }

  int face(int i, quorvane_element_generation_fn kind_of, void *user_data) {
    quorvane_cad_face_t *face = nullptr;
    int m = 0, R = 0, id = 0, orientation = 0;
    if (int s = quorvane_cad_get_face(session->cad, i, &face)) return s;
    if (int s = quorvane_cad_face_get_edge_count(face, &m)) return s;
    if (int s = quorvane_cad_face_get_point_count(face, &R)) return s;
    if (int s = quorvane_cad_face_get_id(face, &id)) return s;
    if (int s = quorvane_cad_face_get_orientation(face, &orientation)) return s;
    if (qv::int_map_set(t->face_index, id, i) == 0 || qv::int_map_set(t->face_id, i, id) == 0) return kNoMemory;
    xos_patch &p = w->xos_glo.TSMO[i];
    // Returns no status, so failure is read from the error record. This must come before the edge
    // loop, which writes into the curves allocated here.
    pxr_alloc_curve_table(w, &p, m);
    if (w->error.status) return kNoMemory;
    p.refs = i;
    // The face's own orientation until the orientation step sets it.
    p.surforient = orientation == 1 || orientation == -1 ? orientation : 0;
    t->faces[i] = face;
    if (kind_of)
      if (int s = kind_of(id, &t->face_element_kinds[i], user_data)) return s;
    for (int k = 1; k <= m; ++k)
      if (int s = edge(face, i, k)) return s;
    return interior_points(face, i, R);
  }

  int build() {
    quorvane_cad_t *cad = session->cad;
    int F = 0;
    if (int s = quorvane_cad_get_face_count(cad, &F)) return s;
    int used = 0;
    if (int s = quorvane_cad_get_use_vtag(cad, &used)) return s;
    t->uses_vertex_tags = used ? 1 : 0;
    // The division is on integers, so the size moves in steps of 4: 15 to 19 faces give 12, 20
    // give 16, and 14 or fewer give 8.
    const int keys = F > 14 ? 4 * (F / 5) : 8;
    t->point_occurrences = qv::key_multimap_new(keys, keys, keys, 2, 1);
    if (!t->point_occurrences) return kNoMemory;
    if (F >= 1) {
      t->faces = qv::alloc_array<quorvane_cad_face_t *>(static_cast<std::size_t>(F) + 1);
      if (!t->faces) return kNoMemory;
    }
    t->face_count = F;

    quorvane_element_generation_fn kind_of = nullptr;
    void *user_data = nullptr;
    if (session->flags & kPxrLocalElementGeneration) {
      if (!session->element_generation_map) {
        std::snprintf(w->message, sizeof w->message,
                      "WARNING : local element type asked, but no element_generation_map specified\n");
        pxr_message(session, 0, w->message);
        return -1;
      }
      // A nonzero status from the user's function ends the build later, in face(), and becomes its
      // result. Without local element generation kind_of stays null and face_element_kinds is
      // never allocated.
      if (int s = quorvane_element_generation_map_get_user_data(session->element_generation_map, &user_data)) return s;
      if (int s = quorvane_element_generation_map_get_function(session->element_generation_map, &kind_of)) return s;
      if (!kind_of) return -1;
      t->face_element_kinds = qv::alloc_array<std::int32_t>(static_cast<std::size_t>(F) + 1);
      if (!t->face_element_kinds) return kNoMemory;
    }

    bool interior = false;
    long long E = 0, P = 0;
    for (int i = 1; i <= F; ++i) {
      quorvane_cad_face_t *face = nullptr;
      int m = 0, R = 0;
      if (int s = quorvane_cad_get_face(cad, i, &face)) return s;
      if (int s = quorvane_cad_face_get_edge_count(face, &m)) return s;
      if (int s = quorvane_cad_face_get_point_count(face, &R)) return s;
      // Each occurrence counts, so E is an upper bound on the distinct edges: two faces of 4 edges
      // sharing one give E = 8 but 7 numbers.
      E += m > 0 ? m : 0;
      P += (R > 0 ? R : 0) + 2LL * (m > 0 ? m : 0);
      interior = interior || R > 0;
    }
    // The sums are kept in 64 bits and capped at 268435456 so that the casts to int and the + 1
    // below cannot overflow. A larger model is reported as a lack of memory.
    if (E > (1 << 28) || P > (1 << 28)) return kNoMemory;
    t->edge_slots = static_cast<int>(E);
    t->point_slots = static_cast<int>(P);
    t->edges = qv::alloc_array<quorvane_cad_edge_t *>(static_cast<std::size_t>(E) + 1);
    t->point_ids = qv::alloc_array<std::int32_t>(static_cast<std::size_t>(P) + 1);
    t->point_keys = qv::alloc_array<std::int32_t>(static_cast<std::size_t>(P) + 1);
    if (!t->edges || !t->point_ids || !t->point_keys) return kNoMemory;
    xos_glo_block &g = w->xos_glo;
    g.TSMO = qv::alloc_array<xos_patch>(static_cast<std::size_t>(F) + 1);
    if (!g.TSMO) {
      xo_raise_error(w, kUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "TSMO", F + 1);
      return kNoMemory;
    }
    if (interior) {
      t->interior_points = qv::int_map_new(static_cast<int>(P) + 1, static_cast<int>(P) + 1);
      if (!t->interior_points) return kNoMemory;
    }
    g.ns = F;
    // A model without edges, points or faces still asks for maps of size 1 rather than 0.
    const int e = E > 0 ? static_cast<int>(E) : 1, p = P > 0 ? static_cast<int>(P) : 1, f = F > 0 ? F : 1;
    t->edge_number = qv::int_map_new(e, e);
    t->edge_id = qv::int_map_new(e, e);
    t->edge_occurrences = qv::key_multimap_new(e, e, e, 2, 1);
    t->first_occurrence = qv::key_multimap_new(f, f, f, 2, 1);
    t->point_number = qv::int_map_new(p, p);
    t->point_id = qv::int_map_new(p, p);
    t->face_index = qv::int_map_new(f, f);
    t->face_id = qv::int_map_new(f, f);
    if (!t->edge_number || !t->edge_id || !t->edge_occurrences || !t->first_occurrence || !t->point_number ||
        !t->point_id || !t->face_index || !t->face_id)
      return kNoMemory;
    // Edges and points are numbered in the order they are first met, so the internal numbers
    // depend on this face order.
    for (int i = 1; i <= F; ++i)
      if (int s = face(i, kind_of, user_data)) return s;
    // Runs last, when the edge and point numbering is complete. Its status becomes that of the
    // whole build.
    return session->entries->pxr_build_periodicity_tables(session, cad);
  }
};

// Leaves the pointers in t dangling, so the record itself must be released straight afterwards, as
// pxr_free_legacy_cad_tables does.
void free_maps(pxr_legacy_tables *t) {
  pxr_free_periodicity_tables(t);
  qv::key_multimap_free(t->point_occurrences);
  qv::key_multimap_free(t->edge_occurrences);
  qv::key_multimap_free(t->first_occurrence);
  for (qv::int_map *m : {t->interior_points, t->edge_number, t->edge_id, t->point_number, t->point_id,
                         t->face_index, t->face_id})
    qv::int_map_free(m);
  quorvane_free(t->faces);
  quorvane_free(t->face_element_kinds);
  quorvane_free(t->edges);
  quorvane_free(t->point_ids);
  quorvane_free(t->point_keys);
}

}  // namespace

void pxr_free_legacy_cad_tables(quorvane_plexura_session_t *session) {
  if (!session || !session->work) return;
  xow *w = session->work;
  xos_glo_block &g = w->xos_glo;
  // A build can fail after allocating TSMO but before setting g.ns. The count is therefore
  // restored from face_count, which is set earlier, before xos_free goes through the patches.
  if (g.TSMO || g.C3D || g.TC2D) {
    // The older core's blocks empty the patch records; the array is ours.
    if (session->legacy) g.ns = session->legacy->face_count;
    xos_free(w);
  }
  release(g.TSMO);
  g.ns = 0;
  if (session->legacy) {
    pxr_legacy_tables *t = session->legacy;
    if (t->edge_mesher) session->entries->dcm_delete(t->edge_mesher);
    // The sizes in these records belong to the edge mesher's wires, so only the record array and
    // the shared coordinates are freed here.
    release(t->free_wires);
    release(t->free_wire_xyz);
    release(t->face_sizes);
    release(t->edge_sizes);
    free_maps(t);
    release(session->legacy);
  }
}

int pxr_build_legacy_cad_tables(quorvane_plexura_session_t *session) {
  if (!session || !session->cad || !session->work) return -1;
  // A second run builds afresh over nothing of the first.
  pxr_free_legacy_cad_tables(session);
  // face() takes any status in this record for a memory failure, so one left from an earlier run
  // would stop the new build at its first face.
  session->work->error = {};
  // The record has to start zeroed: its counters are incremented from their initial values, and a
  // failed build frees whatever its pointers hold.
  session->legacy = qv::alloc_array<pxr_legacy_tables>(1);
  int status = kNoMemory;
  if (session->legacy) {
    Builder b{session, session->work, session->legacy};
    status = b.build();
  }
  if (status == kNoMemory) pxr_message_data(session, kMemoryCode, nullptr, 0, nullptr, 0, "Not enough memory\n");
  if (status != 0) {
    // What a failed build made goes; the error record stays for the caller.
    pxr_free_legacy_cad_tables(session);
    return status;
  }
  // Reached only on success; a failed build leaves the state as it was.
  session->state = 2;
  return 0;
}

// Accepts a null map as an empty one, which matters for interior_points, null when no face has
// interior points. In that case 0 is returned and *value is left untouched.
int pxr_intmap_get(const qv::int_map *map, int key, int *value) { return map ? qv::int_map_find(map, key, value) : 0; }

int *pxr_session_pairmap_find(qv::key_map<qv::pair_key> *map, const int pair[2]) {
  return map ? qv::key_map_find(map, qv::int_pair{pair[0], pair[1]}) : nullptr;
}
