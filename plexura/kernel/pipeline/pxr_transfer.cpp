// The current pipeline's result turned into the internal surface mesh:
// vertices with tags, periodic ids and required levels, mesh edges along the
// CAD edges and free wires, the elements of every meshed face and of the
// polygonal faces, and the CAD locations of all of them.
//
// Internal vertex i + 1 is vertex i of the process's vertex table. Indices
// read from the process are checked before use: a bad one is an
// inconsistency (-1), never an access out of bounds.

#include <algorithm>
#include <cstdio>

#include "plexura/kernel/pipeline/pxr_postprocess.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "quorvane/dcad.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
constexpr int kInconsistent = -1;
constexpr char kProcessDumpStem[] = "/pxv_bmpp";

// Properties of a CAD edge and of a discretisation's ends.
constexpr int kEdgeRequiredBit = 2;
constexpr int kStartFree = 2, kEndFree = 4;

// How the mesh edges of one CAD edge get periodic ids: none gives no id, fresh takes new ids as
// the first edge of its class, same repeats the recorded ids in order, and reversed runs through
// them backwards.
enum class Periodicity { none, fresh, same, reversed };

// The one test for whether a face yields locations and elements. Sizing, offsets and filling all
// go through it, so a change here must hold for check, count_entities, prepare and the steps
// alike. Vertices on the lines of other faces are still placed by face_vertices.
bool meshed(const pxr_face &f) { return !(f.flags & kPxrFaceFailed) && f.uvmesh && f.local_map; }

// State shared by the steps, which transfer runs in a fixed order. The struct owns the scratch
// tables it allocates in prepare. The session, the mesh, the process state and vertex_pids are
// borrowed and outlive it.
struct Transfer {
  quorvane_plexura_session_t *session;
  pxr_mesh *mesh;
  pxr_process_cad *cs;
  bool periodic = false;
  // Stays null without periodicity, which is how place knows to set no periodic id.
  const int *vertex_pids = nullptr;

  // Collects each tag given to a vertex, edge or element, so that the tag system built at the end
  // knows them.
  qv::int_set *tags = nullptr;
  // Indexed by internal vertex number, hence one entry more than the table. An entry becomes 1
  // once face_vertices has placed the vertex, and the wire and polygon steps only read it. Nothing
  // here clears it, so it relies on starting out as zeros.
  int *seen = nullptr;
  // Per face, from face_offsets[f]: the face location of each local vertex.
  int *face_offsets = nullptr;
  int *face_locations = nullptr;
  // Segment k of the current CAD edge's representative -> its mesh edge, 0
  // when the segment was skipped.
  int *segment_edges = nullptr;
  qv::key_multimap *edge_classes = nullptr;  // class -> (first edge id, first periodic id)
  // The base is the number of elements made before the first face of the class, so ids in the
  // class start at base + 1.
  qv::int_map *face_classes = nullptr;       // class -> base of its element periodic ids

  long long local_total = 0;  // local vertices of the meshed faces
  // Starting at 2 keeps segment_edges from being empty. A line of n points has n - 1 segments, so
  // this length is enough for any of them.
  int longest = 2;            // points of the longest discretisation
  // Upper bounds set by count_entities. The mesh is sized to them, so new_edge and new_element
  // must not hand out a number beyond them.
  int edge_limit = 0, element_limit = 0;
  // Both the number made so far and the number of the latest one, since numbering starts at 1.
  int edges = 0, elements = 0;
  int edge_counter = 1;  // next fresh edge periodic id

  // Reads through session->process without a test, which pxr_mesh_from_process has made
  // beforehand.
  Transfer(quorvane_plexura_session_t *s, pxr_mesh *m) : session(s), mesh(m), cs(s->process->cad_state) {}
  // Runs on every way out of transfer, so a step can return a failure at once without cleaning up.
  // Tables not yet allocated are still null.
  ~Transfer() {
    qv::int_set_free(tags);
    quorvane_free(seen);
    quorvane_free(face_offsets);
    quorvane_free(face_locations);
    quorvane_free(segment_edges);
    if (edge_classes) qv::key_multimap_free(edge_classes);
    qv::int_map_free(face_classes);
  }
  // A copy would free the same tables a second time.
  Transfer(const Transfer &) = delete;
  Transfer &operator=(const Transfer &) = delete;

  // The internal number of process vertex v, 0 when v is out of the table.
  int vertex(int v) const { return v >= 0 && v < cs->vertex_used ? v + 1 : 0; }

  int add_tag(int tag) { return qv::int_set_insert(tags, tag) ? 0 : kNoMemory; }

  // Coordinates and periodic id of a vertex met for the first time.
  void place(int i) {
    // Internal numbers start at 1 while the table starts at 0: vertex 5 reads the coordinates at
    // positions 12 to 14.
    pxr_mesh_vertex_set_xyz(mesh, i, cs->vertex_xyz + 3 * (i - 1));
    if (vertex_pids) pxr_mesh_vertex_set_periodic_id(mesh, i, vertex_pids[i - 1]);
  }
  // Overwrites any tag the vertex had, so the order of the calling steps decides which tag stays.
  int tag_vertex(int i, int tag) {
    pxr_mesh_vertex_set_tag(mesh, i, tag);
    return add_tag(tag);
  }
  // The vertex must already have a location, otherwise the index would be -1. Call it before
  // anything else adds a location to the same vertex, because the answer then changes.
  int newest_location(int i) {
    const pxr_vertex &v = pxr_mesh_vertex(mesh, i);
    return v.locations[v.location_count - 1];
  }

  // Returns 0 when the bound is reached. Numbers start at 1, so 0 is free to mean "no edge" here
  // and in segment_edges.
  int new_edge() {
    if (edges >= edge_limit) return 0;
    return ++edges;
  }
  int new_element() {
    if (elements >= element_limit) return 0;
    return ++elements;
  }

  int check();
  int prepare();
  int count_entities();
  int face_vertices();
  int wire_vertices();
  int polygon_corners();
  int face_locations_and_fixed();
  int cad_edges();
  int cad_edge(int row);
  int impose_edge_discretisation(quorvane_dcad_edge_discretization_t *disc, bool start_free, bool end_free,
                                 int k, int last, int a, int b);
  int wires();
  int face_elements();
  int face_element(const pxr_face &f, const int *el, int tag, int periodic_id);
  int polygonal_faces();
  int tag_system();
};

// The edge-use row's occurrence of a tuple (face index, edge position).
pxr_face_edge *occurrence(pxr_process_cad *cs, const int *tuple) {
  // Both parts of the tuple are range-checked and a bad one gives null: (2, 0) is the first edge
  // of the third face, if there is one.
  if (tuple[0] < 0 || tuple[0] >= cs->face_count) return nullptr;
  pxr_face &f = cs->faces[tuple[0]];
  return tuple[1] >= 0 && tuple[1] < f.edge_count ? &f.edges[tuple[1]] : nullptr;
}

// A discretisation is usable when every vertex is in the table and every
// point has its parameter.
bool line_is_sound(const Transfer &t, const int *ids, const double *line, int n) {
  // An empty line is accepted, because the steps that walk lines skip it themselves.
  if (n <= 0) return true;
  if (!ids || !line) return false;
  for (int j = 0; j < n; ++j)
    if (!t.vertex(ids[j])) return false;
  return true;
}

// Every discretisation, (u,v) mesh and local map is checked once here, so
// that the steps after it index without further tests.
int Transfer::check() {
  // This comes first because vertex() measures every other index against vertex_used.
  if (cs->vertex_used < 0 || (cs->vertex_used > 0 && !cs->vertex_xyz)) return kInconsistent;
  const int faces = cs->face_count;
  for (int i = 0; i < faces; ++i) {
    pxr_face &f = cs->faces[i];
    for (int p = 0; p < f.edge_count; ++p) {
      const pxr_face_edge &e = f.edges[p];
      if (!line_is_sound(*this, e.vertex_ids, e.line_mesh, e.line_vertex_count)) return kInconsistent;
      // Found here because prepare sizes segment_edges with it.
      longest = std::max(longest, e.line_vertex_count);
    }
    for (int j = 0; j < f.point_count; ++j)
      if (!vertex(f.points[j].vertex)) return kInconsistent;
    const pxr_uvmesh *m = f.uvmesh;
    // A face without a (u,v) mesh is no error; the remaining tests concern only that mesh.
    if (!m) continue;
    // Local points come in the order boundary, required, the rest. With 10 boundary and 2 required
    // points out of 30, the required ones are 10 and 11 and the rest run from 12 to 29.
    const int fixed_end = m->boundary_point_count + m->required_point_count;
    if (m->point_count < 0 || m->boundary_point_count < 0 || m->required_point_count < 0 ||
        fixed_end > m->point_count)
      return kInconsistent;
    // Each local point needs its (u,v) pair and its entry in the local map. An empty mesh may lack
    // both.
    if (m->point_count > 0 && (!f.local_map || f.local_map_used < m->point_count || !m->points))
      return kInconsistent;
    for (int l = 0; l < m->point_count; ++l)
      if (!vertex(f.local_map[l])) return kInconsistent;
    // The steps read only the first inside_count elements. The corner numbers inside them are not
    // looked at here; face_element tests those as it reads them.
    if (m->inside_count < 0 || m->inside_count > m->element_count || m->element_count > m->element_capacity ||
        m->point_count > m->point_capacity || (m->inside_count > 0 && !m->elements))
      return kInconsistent;
    // Must count the same faces as the offsets in prepare, since it sizes the array those offsets
    // point into.
    if (meshed(f)) local_total += m->point_count;
  }
  for (int w = 0; w < cs->wire_count; ++w) {
    const pxr_wire &wire = cs->wires[w];
    if (!line_is_sound(*this, wire.vertex_ids, wire.line_mesh, wire.line_vertex_count)) return kInconsistent;
  }
  for (int k = 0; k < cs->polygonal_face_count; ++k) {
    const pxr_polygonal_face &pf = cs->polygonal_faces[k];
    // Later steps keep the corners in arrays of four, so a larger count would overrun them.
    if (pf.side_count != 3 && pf.side_count != 4) return kInconsistent;
    for (int c = 0; c < pf.side_count; ++c)
      if (!vertex(pf.vertices[c])) return kInconsistent;
  }
  return 0;
}

// Has to follow check, which finds local_total and longest.
int Transfer::prepare() {
  const int faces = cs->face_count;
  tags = qv::int_set_new((13 * faces + 11) / 2, 13 * faces + 11);
  seen = qv::alloc_array<int>(cs->vertex_used + 1LL);
  if (!tags || !seen) return kNoMemory;
  face_offsets = qv::alloc_array<int>(faces + 1LL);
  // At least one entry is requested, so that a model without meshed faces does not ask for an
  // empty array and take a null result for lack of memory.
  face_locations = qv::alloc_array<int>(std::max(1LL, local_total));
  segment_edges = qv::alloc_array<int>(longest);
  if (!face_offsets || !face_locations || !segment_edges) return kNoMemory;
  int offset = 0;
  for (int i = 0; i < faces; ++i) {
    // A running sum in which faces that are not meshed take no room. With 40 points, a face not
    // meshed and 25 points, the offsets are 0, 40, 40 and the closing 65.
    face_offsets[i] = offset;
    if (meshed(cs->faces[i])) offset += cs->faces[i].uvmesh->point_count;
  }
  face_offsets[faces] = offset;

  if (periodic) {
    const pxr_periodicity *pr = cs->periodicity;
    const int edge_entries = std::max(1, pr->edge_class ? pr->edge_class->count : 0);
    const int face_entries = std::max(1, pr->face_class ? pr->face_class->count : 0);
    edge_classes = qv::key_multimap_new(edge_entries, edge_entries, edge_entries, 2, 1);
    face_classes = qv::int_map_new(face_entries, 1);
    if (!edge_classes || !face_classes) return kNoMemory;
  }
  return 0;
}

// Vertex count, the edge estimate that bounds the edges made, the element
// count; the location pools are sized for what the steps add.
int Transfer::count_entities() {
  // Sums are kept in 64 bits and narrowed only after the comparison with kMax. The edge and
  // element totals are bounds: segments and elements that collapse later still count here.
  long long edge_estimate = 0, element_count = cs->polygonal_face_count, face_points = 0, line_points = 0;
  // Per CAD edge, the segments of its first occurrence that is not degenerate.
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_start(&cursor, cs->edge_uses.uses);
  while (cs->edge_uses.uses && qv::key_multimap_next_key(&cursor)) {
    while (const int *tuple = qv::key_multimap_next_tuple(&cursor)) {
      const pxr_face_edge *e = occurrence(cs, tuple);
      if (!e) return kInconsistent;
      if (e->flags & kPxrEdgeDegenerate) continue;
      // An edge shared by two faces is counted once, because its faces share the same mesh edges:
      // a line of 5 points adds 4 segments whatever the number of uses. Should cad_edge need more
      // than this, new_edge refuses.
      edge_estimate += std::max(0, e->line_vertex_count - 1);
      break;
    }
  }
  // Every point of every occurrence adds up to two vertex locations.
  for (int i = 0; i < cs->face_count; ++i)
    for (int p = 0; p < cs->faces[i].edge_count; ++p) line_points += 2LL * cs->faces[i].edges[p].line_vertex_count;
  for (int w = 0; w < cs->wire_count; ++w) {
    edge_estimate += std::max(0, cs->wires[w].line_vertex_count - 1);
    line_points += 2LL * cs->wires[w].line_vertex_count;
  }
  // A quadrangle has two face locations, every other element one.
  long long element_locations = 0;
  for (int i = 0; i < cs->face_count; ++i) {
    const pxr_face &f = cs->faces[i];
    if (!f.uvmesh) continue;
    // Counted even when the face is not meshed, which only loosens the bound.
    element_count += f.uvmesh->inside_count;
    if (!meshed(f)) continue;
    face_points += f.uvmesh->point_count;
    // Each element takes six integers, the first being its number of corners.
    for (int k = 0; k < f.uvmesh->inside_count && f.uvmesh->elements; ++k)
      element_locations += f.uvmesh->elements[6 * k] == 4 ? 2 : 1;
  }
  element_locations += cs->polygonal_face_count;
  const long long kMax = 0x7ffffff0;
  if (edge_estimate > kMax || element_count > kMax) return kNoMemory;
  edge_limit = static_cast<int>(edge_estimate);
  element_limit = static_cast<int>(element_count);
  // The mesh is given the upper bounds for edges and elements now; transfer lowers them to the
  // numbers really made once all steps are done.
  if (int s = pxr_mesh_set_vertex_count(mesh, cs->vertex_used)) return s;
  if (int s = pxr_mesh_set_edge_count(mesh, edge_limit)) return s;
  if (int s = pxr_mesh_set_element_count(mesh, element_limit)) return s;
  // A polygonal face adds one location per corner, at most four. The room for lines is generous: 5
  // points reserve 10 locations and use at most 7, one per point on the curve and one more at each
  // end that has a CAD vertex.
  const long long vertex_locations = face_points + line_points + 4LL * cs->polygonal_face_count;
  if (vertex_locations > kMax || element_locations > kMax) return kNoMemory;
  return pxr_mesh_reserve_locations(mesh, static_cast<int>(vertex_locations), edge_limit * 2,
                                    static_cast<int>(element_locations));
}

// Places and tags the vertices of all faces, in the order lines, CAD points, inner mesh points.
// The first meeting decides the tag, so a corner shared by two edges keeps the end tag of the edge
// walked first.
int Transfer::face_vertices() {
  for (int i = 0; i < cs->face_count; ++i) {
    const pxr_face &f = cs->faces[i];
    for (int p = 0; p < f.edge_count; ++p) {
      const pxr_face_edge &e = f.edges[p];
      const int n = e.line_vertex_count;
      if (n <= 0) continue;
      int end_tags[2] = {0, 0}, end_required[2] = {0, 0};
      if (int s = quorvane_cad_edge_get_extremities_tag(e.cad_edge, &end_tags[0], &end_tags[1])) return s;
      if (int s = quorvane_cad_edge_get_extremities_required_property(e.cad_edge, &end_required[0],
                                                                        &end_required[1]))
        return s;
      for (int j = 0; j < n; ++j) {
        const int v = vertex(e.vertex_ids[j]);
        // Picks the entry of the end arrays: in a line of 5 points the first gives 0, the last
        // gives 1 and the three between give -1. A single point counts as the start.
        const int end = j == 0 ? 0 : j == n - 1 ? 1 : -1;
        // Done before the seen test, so that an edge met later can still fix a vertex that another
        // edge has already placed.
        if (end >= 0 && end_required[end]) pxr_mesh_vertex_raise_required_level(mesh, v, 3);
        if (seen[v]) continue;
        seen[v] = 1;
        place(v);
        if (int s = tag_vertex(v, end >= 0 ? end_tags[end] : 0)) return s;
      }
    }
    for (int j = 0; j < f.point_count; ++j) {
      const int v = vertex(f.points[j].vertex);
      if (seen[v]) continue;
      seen[v] = 1;
      place(v);
      int tag = 0;
      if (int s = quorvane_cad_point_get_tag(f.points[j].cad_point, &tag)) return s;
      if (int s = tag_vertex(v, tag)) return s;
    }
    if (!f.uvmesh) continue;
    // Starts after the boundary and required points, which are left to the two loops above. Inner
    // points have no CAD entity to take a tag from and get 0.
    for (int l = f.uvmesh->boundary_point_count + f.uvmesh->required_point_count; l < f.uvmesh->point_count; ++l) {
      const int v = vertex(f.local_map[l]);
      if (seen[v]) continue;
      seen[v] = 1;
      place(v);
      if (int s = tag_vertex(v, 0)) return s;
    }
  }
  return 0;
}

// Wire vertices are not marked: a vertex two wires share keeps the tag of
// the last one.
int Transfer::wire_vertices() {
  for (int w = 0; w < cs->wire_count; ++w) {
    const pxr_wire &wire = cs->wires[w];
    const int n = wire.line_vertex_count;
    if (n <= 0) continue;
    int end_tags[2] = {0, 0};
    if (int s = quorvane_cad_wire_get_extremities_tag(wire.cad_wire, &end_tags[0], &end_tags[1])) return s;
    for (int j = 0; j < n; ++j) {
      const int v = vertex(wire.vertex_ids[j]);
      // A vertex already placed from a face keeps its tag, even where a wire ends on it.
      if (seen[v]) continue;
      pxr_mesh_vertex_set_xyz(mesh, v, cs->vertex_xyz + 3 * (v - 1));
      if (int s = tag_vertex(v, j == 0 ? end_tags[0] : j == n - 1 ? end_tags[1] : 0)) return s;
    }
  }
  return 0;
}

// Unlike wires, polygon corners are tagged whether seen or not, so the corner's tag replaces one
// given by a face or a wire. Only the coordinates depend on seen.
int Transfer::polygon_corners() {
  for (int k = 0; k < cs->polygonal_face_count; ++k) {
    const pxr_polygonal_face &pf = cs->polygonal_faces[k];
    int corner_tags[4] = {}, required[4] = {};
    if (int s = quorvane_cad_polygonal_face_get_points_tags(pf.cad_face, corner_tags)) return s;
    if (int s = quorvane_cad_polygonal_face_get_points_required_properties(pf.cad_face, required)) return s;
    for (int c = 0; c < pf.side_count; ++c) {
      const int v = vertex(pf.vertices[c]);
      if (required[c] == 1) pxr_mesh_vertex_raise_required_level(mesh, v, 3);
      if (int s = tag_vertex(v, corner_tags[c])) return s;
      if (!seen[v]) pxr_mesh_vertex_set_xyz(mesh, v, cs->vertex_xyz + 3 * (v - 1));
    }
  }
  return 0;
}

// Gives each local point of a meshed face its location on that face and remembers it for
// face_element, which therefore has to run later.
int Transfer::face_locations_and_fixed() {
  for (int i = 0; i < cs->face_count; ++i) {
    const pxr_face &f = cs->faces[i];
    if (!meshed(f)) continue;
    const pxr_uvmesh &m = *f.uvmesh;
    const int fixed_begin = m.boundary_point_count, fixed_end = fixed_begin + m.required_point_count;
    int *locations = face_locations + face_offsets[i];
    for (int l = 0; l < m.point_count; ++l) {
      const int v = vertex(f.local_map[l]);
      if (int s = pxr_mesh_vertex_add_location_on_face(mesh, v, f.cad_face, m.points + 2 * l)) return s;
      // Kept per local point, not per vertex: when two local points of a face map to the same
      // vertex, each keeps the location with its own (u,v).
      locations[l] = newest_location(v);
      // Only the required points, between the boundary and the rest, are fixed here.
      if (l >= fixed_begin && l < fixed_end) pxr_mesh_vertex_raise_required_level(mesh, v, 3);
    }
  }
  for (int k = 0; k < cs->polygonal_face_count; ++k) {
    const pxr_polygonal_face &pf = cs->polygonal_faces[k];
    for (int c = 0; c < pf.side_count; ++c)
      if (int s = pxr_mesh_vertex_add_polygon_location(mesh, vertex(pf.vertices[c]))) return s;
  }
  return 0;
}

int Transfer::cad_edges() {
  const qv::key_multimap *uses = cs->edge_uses.uses;
  if (!uses) return 0;
  // Each key slot stands for one CAD edge, with its occurrences on faces as tuples. Slots are
  // numbered from 1.
  for (int row = 1; row <= uses->key_set->count; ++row)
    if (int s = cad_edge(row)) return s;
  return 0;
}

// The rules of an imposed discretisation at segment k (of `last` + 1) from
// a to b: its inner vertices take the discretisation's tags and are fixed,
// its ends are fixed or marked free.
int Transfer::impose_edge_discretisation(quorvane_dcad_edge_discretization_t *disc, bool start_free,
                                         bool end_free, int k, int last, int a, int b) {
  // A free start is not part of the discretisation, so the indices move down by one. For a line of
  // 5 points with a fixed start, the vertices have indices 1 to 5. With a free start, the inner
  // ones have 1 to 3 and the end has 4.
  const int shift = start_free ? 1 : 0;
  auto take_tag = [&](int v, int index, bool only_untagged) {
    // The ends are shared with other edges, so they take a tag only if they have none. Inner
    // vertices always take theirs.
    if (only_untagged && pxr_mesh_vertex(mesh, v).tag != 0) return 0;
    int tag = 0;
    if (int s = quorvane_dcad_edge_discretization_get_vertex_tag(disc, index, &tag)) return s;
    return tag_vertex(v, tag);
  };
  if (k == 0) {
    if (start_free) {
      pxr_mesh_vertex_set_free_end(mesh, a, 1);
    } else {
      pxr_mesh_vertex_raise_required_level(mesh, a, 3);
      if (int s = take_tag(a, 1, true)) return s;
    }
  } else {
    // Each inner vertex is the start of exactly one segment after the first, so handling only a
    // here reaches each of them once.
    if (int s = take_tag(a, 1 - shift + k, false)) return s;
    pxr_mesh_vertex_raise_required_level(mesh, a, 3);
  }
  // Not an else of the test on k == 0, because a line of two points has one segment that is both
  // first and last.
  if (k == last) {
    if (end_free) {
      pxr_mesh_vertex_set_free_end(mesh, b, 1);
    } else {
      pxr_mesh_vertex_raise_required_level(mesh, b, 3);
      if (int s = take_tag(b, k - shift + 2, true)) return s;
    }
  }
  return 0;
}

// Makes the mesh edges of one CAD edge once, along its first meshed occurrence, then walks the
// meshed occurrences to attach locations to those same edges. This is what makes neighbouring
// faces share edges.
int Transfer::cad_edge(int row) {
  const qv::key_multimap *uses = cs->edge_uses.uses;
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_start(&cursor, uses);
  // Puts the cursor on this edge's row, so that next_tuple goes through its occurrences only.
  cursor.key_slot = row;
  const pxr_face_edge *rep = nullptr;
  while (const int *tuple = qv::key_multimap_next_tuple(&cursor)) {
    const pxr_face_edge *e = occurrence(cs, tuple);
    if (!e) return kInconsistent;
    if (meshed(*e->face)) {
      rep = e;
      break;
    }
  }
  // An edge that no meshed face uses leaves no mesh edges.
  if (!rep) return 0;
  const int n = rep->line_vertex_count;
  if (n < 2) return 0;
  // Index of the last segment: 5 points have segments 0 to 3.
  const int last = n - 2;

  int required = 0, tag = 0;
  if (int s = quorvane_cad_edge_query_property(rep->cad_edge, kEdgeRequiredBit, &required)) return s;
  if (int s = quorvane_cad_edge_get_tag(rep->cad_edge, &tag)) return s;
  if (int s = add_tag(tag)) return s;

  Periodicity mode = Periodicity::none;
  int base = 0;
  int edge_class = 0;
  // The first edge of a class records its id and the first periodic id it will use. Later edges of
  // the class look that record up and reuse the ids, so matching mesh edges carry the same number.
  if (periodic && cs->periodicity->edge_class &&
      qv::int_map_find(cs->periodicity->edge_class, rep->id, &edge_class)) {
    const int *recorded = qv::key_multimap_get(edge_classes, edge_class, 1);
    if (qv::key_multimap_key_slot(edge_classes, edge_class) && !recorded) return kInconsistent;
    if (!recorded) {
      const int tuple[2] = {rep->id, edge_counter};
      if (!qv::key_multimap_insert(edge_classes, &edge_class, tuple)) return kNoMemory;
      mode = Periodicity::fresh;
    } else {
      base = recorded[1];
      // The recorded edge's first occurrence is compared with this one to choose the direction:
      // equal links repeat the ids in order, different links run them backwards.
      const int *first = qv::key_multimap_get(uses, recorded[0], 1);
      const pxr_face_edge *other = first ? occurrence(cs, first) : nullptr;
      if (!other) return kInconsistent;
      mode = other->dcm_link == rep->dcm_link ? Periodicity::same : Periodicity::reversed;
    }
  }

  // First pass: the chain of mesh edges, on the representative.
  const bool imposed = rep->flags & kPxrEdgeImposed;
  // Counts the edges really made, so a skipped segment leaves no gap in the ids of the same mode.
  int made = 0;
  for (int k = 0; k <= last; ++k) {
    const int ends[2] = {vertex(rep->vertex_ids[k]), vertex(rep->vertex_ids[k + 1])};
    segment_edges[k] = 0;
    // Two successive points on one vertex make no edge. The slot stays 0, so the second pass adds
    // no edge location for this segment.
    if (ends[0] == ends[1]) continue;
    const int edge = new_edge();
    if (!edge) return kInconsistent;  // more edges than the counts allow
    segment_edges[k] = edge;
    pxr_mesh_edge_set_vertices(mesh, edge, ends);
    pxr_mesh_edge_set_tag(mesh, edge, tag);
    if (required) pxr_mesh_edge_set_required_level(mesh, edge, 1);
    if (imposed) {
      // Written after the level 1 above so that 2 is what remains. The second pass may replace it
      // with 3.
      pxr_mesh_edge_set_required_level(mesh, edge, 2);
      pxr_mesh_vertex_raise_required_level(mesh, ends[0], 2);
      pxr_mesh_vertex_raise_required_level(mesh, ends[1], 2);
    }
    switch (mode) {
      case Periodicity::none:
        break;
      case Periodicity::fresh:
        pxr_mesh_edge_set_periodic_id(mesh, edge, edge_counter++);
        break;
      case Periodicity::same:
        pxr_mesh_edge_set_periodic_id(mesh, edge, base + made);
        break;
      case Periodicity::reversed:
        // With base 10 and last 3, segments 0 to 3 get 13, 12, 11 and 10.
        pxr_mesh_edge_set_periodic_id(mesh, edge, base + last - k);
        break;
    }
    ++made;
  }

  // Second pass: every meshed occurrence adds its locations; the first one
  // whose discretisation comes from the discrete CAD imposes it.
  bool imposing_done = false;
  qv::key_multimap_cursor_start(&cursor, uses);
  cursor.key_slot = row;
  while (const int *tuple = qv::key_multimap_next_tuple(&cursor)) {
    const pxr_face_edge &e = *occurrence(cs, tuple);
    if (!meshed(*e.face)) continue;
    // The occurrences are matched segment by segment through segment_edges, which works only if
    // they have equally many points.
    if (e.line_vertex_count != n) return kInconsistent;
    const bool reversed = e.coorientation != rep->coorientation;
    quorvane_dcad_edge_discretization_t *disc = nullptr;
    bool start_free = false, end_free = false;
    if (!imposing_done && (e.flags & kPxrEdgeDcad)) {
      imposing_done = true;
      if (int s = quorvane_dcad_query_edge_discretization(cs->dcad, e.cad_edge, &disc)) return s;
      if (!disc) return kInconsistent;
      int any = 0;
      if (int s = quorvane_dcad_edge_discretization_query_property(disc, kStartFree, &any)) return s;
      start_free = any;
      if (int s = quorvane_dcad_edge_discretization_query_property(disc, kEndFree, &any)) return s;
      end_free = any;
    }
    for (int k = 0; k <= last; ++k) {
      const int a = vertex(e.vertex_ids[k]), b = vertex(e.vertex_ids[k + 1]);
      // An occurrence running the other way meets the representative's segments from the end: with
      // 5 points, its segment 0 is the representative's segment 3.
      const int edge = segment_edges[reversed ? last - k : k];
      if (disc) {
        if (int s = impose_edge_discretisation(disc, start_free, end_free, k, last, a, b)) return s;
        if (edge) pxr_mesh_edge_set_required_level(mesh, edge, 3);
      }
      // The location on the CAD vertex goes in before the one on the edge, so that
      // newest_location(a) below finds the edge location. For later segments, a is the b of the
      // previous round and already has its own.
      if (k == 0) {
        quorvane_cad_vertex_t *start = nullptr;
        if (int s = quorvane_cad_get_vertex(cs->cad, e.extremity_ids[0], &start)) return s;
        if (start)
          if (int s = pxr_mesh_vertex_add_location_on_vertex(mesh, a, start)) return s;
        if (int s = pxr_mesh_vertex_add_location_on_edge(mesh, a, e.cad_edge, pxr_face_edge_line_t(e, 0)))
          return s;
      }
      if (int s = pxr_mesh_vertex_add_location_on_edge(mesh, b, e.cad_edge, pxr_face_edge_line_t(e, k + 1)))
        return s;
      if (edge) {
        const int la = newest_location(a), lb = newest_location(b);
        // The mesh edge keeps the vertex order of the representative, so a reversed occurrence has
        // to hand over its two locations swapped.
        if (int s = pxr_mesh_edge_add_location_on_edge(mesh, edge, e.cad_edge, reversed ? lb : la,
                                                       reversed ? la : lb))
          return s;
      }
      // Added last for the same reason: placed earlier, it would hide b's edge location from
      // newest_location.
      if (k == last) {
        quorvane_cad_vertex_t *end = nullptr;
        if (int s = quorvane_cad_get_vertex(cs->cad, e.extremity_ids[1], &end)) return s;
        if (end)
          if (int s = pxr_mesh_vertex_add_location_on_vertex(mesh, b, end)) return s;
      }
    }
  }
  return 0;
}

// The counterpart of cad_edge for free wires. A wire has no occurrences to match and no periodic
// ids here, so one pass makes the edges and adds their locations.
int Transfer::wires() {
  for (int w = 0; w < cs->wire_count; ++w) {
    const pxr_wire &wire = cs->wires[w];
    const int n = wire.line_vertex_count;
    if (n < 2) continue;
    const int last = n - 2;
    int tag = 0;
    if (int s = quorvane_cad_wire_get_tag(wire.cad_wire, &tag)) return s;
    if (int s = add_tag(tag)) return s;
    quorvane_dcad_wire_discretization_t *disc = nullptr;
    if (wire.flags & kPxrWireDcad) {
      if (int s = quorvane_dcad_query_wire_discretization(cs->dcad, wire.cad_wire, &disc)) return s;
      if (!disc) return kInconsistent;
    }
    // Used for inner vertices only. The ends of the wire are fixed below but keep the tags given
    // by the earlier steps.
    auto take_tag = [&](int v, int index) {
      int t = 0;
      if (int s = quorvane_dcad_wire_discretization_get_vertex_tag(disc, index, &t)) return s;
      pxr_mesh_vertex_raise_required_level(mesh, v, 3);
      return tag_vertex(v, t);
    };
    const bool imposed = wire.flags & kPxrWireImposed;
    for (int k = 0; k <= last; ++k) {
      const int ends[2] = {vertex(wire.vertex_ids[k]), vertex(wire.vertex_ids[k + 1])};
      int edge = 0;
      // A collapsed segment makes no edge, yet the code below still adds the vertex locations, so
      // the parameters along the wire stay complete.
      if (ends[0] != ends[1]) {
        if (!(edge = new_edge())) return kInconsistent;
        pxr_mesh_edge_set_vertices(mesh, edge, ends);
        pxr_mesh_edge_set_tag(mesh, edge, tag);
        if (imposed) {
          pxr_mesh_edge_set_required_level(mesh, edge, 2);
          pxr_mesh_vertex_raise_required_level(mesh, ends[0], 2);
          pxr_mesh_vertex_raise_required_level(mesh, ends[1], 2);
        }
        if (disc) {
          if (k == 0) pxr_mesh_vertex_raise_required_level(mesh, ends[0], 3);
          // Discretisation indices start at 1, so the vertex between segments 0 and 1 has index 2.
          if (k > 0)
            if (int s = take_tag(ends[0], k + 1)) return s;
          if (k == last) pxr_mesh_vertex_raise_required_level(mesh, ends[1], 3);
          pxr_mesh_edge_set_required_level(mesh, edge, 3);
        }
      }
      if (k == 0) {
        quorvane_cad_vertex_t *start = nullptr;
        if (int s = quorvane_cad_get_vertex(cs->cad, wire.extremity_ids[0], &start)) return s;
        if (start)
          if (int s = pxr_mesh_vertex_add_location_on_vertex(mesh, ends[0], start)) return s;
        if (int s = pxr_mesh_vertex_add_location_on_wire(mesh, ends[0], wire.cad_wire, pxr_wire_line_t(wire, 0)))
          return s;
      }
      if (int s =
              pxr_mesh_vertex_add_location_on_wire(mesh, ends[1], wire.cad_wire, pxr_wire_line_t(wire, k + 1)))
        return s;
      // Has to come after b's location on the wire and before the location on the end's CAD
      // vertex, since it relies on the newest location of both ends.
      if (edge)
        if (int s = pxr_mesh_edge_add_location_on_wire(mesh, edge, wire.cad_wire, newest_location(ends[0]),
                                                       newest_location(ends[1])))
          return s;
      if (k == last) {
        quorvane_cad_vertex_t *end = nullptr;
        if (int s = quorvane_cad_get_vertex(cs->cad, wire.extremity_ids[1], &end)) return s;
        if (end)
          if (int s = pxr_mesh_vertex_add_location_on_vertex(mesh, ends[1], end)) return s;
      }
    }
  }
  return 0;
}

// One (u,v) element of a face: 0 when made or dropped, 1 when made (the
// caller counts periodic ids), or a failure.
int Transfer::face_element(const pxr_face &f, const int *el, int tag, int periodic_id) {
  const int kind = el[0];
  if (kind != 3 && kind != 4) return kInconsistent;
  const int point_count = f.uvmesh->point_count;
  // The offsets were written by position in the face table, so f.index must be that position.
  const int *locations = face_locations + face_offsets[f.index];
  int local[4];
  for (int c = 0; c < kind; ++c) {
    const int l = el[1 + c];
    // Corner numbers in the element start at 1. This is their only range test, and it must precede
    // their use as indices.
    if (l < 1 || l > point_count) return kInconsistent;
    local[c] = l - 1;
  }
  // Reverses the winding, so that (0, 1, 2) becomes (2, 1, 0). Turning the local numbers rather
  // than the vertices keeps each corner with its location.
  if (f.orientation < 0) std::reverse(local, local + kind);
  // Corners in order, a corner equal to an earlier one left out.
  int corners[4], corner_locations[4], count = 0;
  for (int c = 0; c < kind; ++c) {
    const int v = vertex(f.local_map[local[c]]);
    // Local points that share a vertex merge here: a quadrangle on vertices 7, 8, 8, 9 becomes the
    // triangle 7, 8, 9.
    if (std::find(corners, corners + count, v) != corners + count) continue;
    corners[count] = v;
    corner_locations[count++] = locations[local[c]];
  }
  // With fewer than three distinct corners nothing is left to make. Returning before new_element
  // means that a dropped element uses neither a number nor a periodic id.
  if (count < 3 || (kind == 3 && count != 3)) return 0;
  const int element = new_element();
  if (!element) return kInconsistent;
  pxr_mesh_element_set_vertices(mesh, element, count, corners);
  pxr_mesh_element_set_tag(mesh, element, tag);
  if (int s = pxr_mesh_element_add_location_on_face(mesh, element, f.cad_face, corner_locations)) return s;
  if (count == 4) {
    // The half of the quadrangle beyond the diagonal from corner 0 to corner 2. A quadrangle
    // merged into a triangle does not come here, so the two locations reserved for it are an upper
    // bound.
    const int second[3] = {corner_locations[0], corner_locations[2], corner_locations[3]};
    if (int s = pxr_mesh_element_add_location_on_face(mesh, element, f.cad_face, second)) return s;
    pxr_mesh_set_setting(mesh, kPxrQuadrangleTwoLocations, true);
  }
  if (periodic_id) pxr_mesh_element_set_periodic_id(mesh, element, periodic_id);
  return 1;
}

int Transfer::face_elements() {
  for (int i = 0; i < cs->face_count; ++i) {
    const pxr_face &f = cs->faces[i];
    if (!meshed(f)) continue;
    int tag = 0;
    if (int s = quorvane_cad_face_get_tag(f.cad_face, &tag)) return s;
    if (int s = add_tag(tag)) return s;
    bool periodic_face = false;
    int base = 0, face_class = 0;
    if (periodic && cs->periodicity->face_class &&
        qv::int_map_find(cs->periodicity->face_class, f.id, &face_class)) {
      periodic_face = true;
      if (!qv::int_map_find(face_classes, face_class, &base)) {
        // If 100 elements exist when the first face of a class is reached, its ids start at 101.
        // The next face of the class finds the same base and repeats them, pairing elements by
        // their order in the two faces.
        base = elements;
        if (!qv::int_map_set(face_classes, face_class, base)) return kNoMemory;
      }
    }
    int made = 0;
    for (int k = 0; k < f.uvmesh->inside_count; ++k) {
      // Uses the elements made so far rather than k, so dropped elements leave no gap in the ids.
      const int s = face_element(f, f.uvmesh->elements + 6 * k, tag, periodic_face ? base + made + 1 : 0);
      if (s < 0) return s;
      made += s;
    }
  }
  return 0;
}

// Each polygonal face becomes one element with its corners as given, neither merged nor reversed,
// and fixed.
int Transfer::polygonal_faces() {
  for (int k = 0; k < cs->polygonal_face_count; ++k) {
    const pxr_polygonal_face &pf = cs->polygonal_faces[k];
    int tag = 0;
    if (int s = quorvane_cad_polygonal_face_get_tag(pf.cad_face, &tag)) return s;
    if (int s = add_tag(tag)) return s;
    int corners[4];
    for (int c = 0; c < pf.side_count; ++c) corners[c] = vertex(pf.vertices[c]);
    const int element = new_element();
    if (!element) return kInconsistent;
    pxr_mesh_element_set_vertices(mesh, element, pf.side_count, corners);
    pxr_mesh_element_raise_required_level(mesh, element, 3);
    pxr_mesh_element_set_tag(mesh, element, tag);
    if (int s = pxr_mesh_element_add_polygon_location(mesh, element)) return s;
  }
  return 0;
}

// The CAD's tag system cloned, or a new one holding every tag met.
int Transfer::tag_system() {
  return pxr_mesh_set_result_tag_system(cs->cad, tags, mesh);
}

int transfer(quorvane_plexura_session_t *session, pxr_mesh *mesh) {
  plexura_process *process = session->process;
  pxr_process_cad *cs = process->cad_state;
  const pxr_outside_entries *entries = session->entries;
  if (session->flags & kPxrDebug) {
    // A debug copy only: its failure does not change the run.
    char prefix[kPxrDirectorySize + sizeof kProcessDumpStem];
    std::snprintf(prefix, sizeof prefix, "%s%s", session->debug_directory, kProcessDumpStem);
    entries->pxr_dump_model_mesh(cs, prefix);
  }
  Transfer t(session, mesh);
  // The vertex periodic ids are computed before the steps because place reads them. Having none is
  // accepted only when the vertex table is empty.
  if (cs->periodic) {
    if (!cs->periodicity) return kInconsistent;
    if (int s = entries->pxr_periodic_vertex_ids(cs)) return s;
    if (!cs->periodicity->vertex_periodic_ids && cs->vertex_used > 0) return kInconsistent;
    t.periodic = true;
    t.vertex_pids = cs->periodicity->vertex_periodic_ids;
  }
  // The order matters: check makes plain indexing possible, count_entities sizes the mesh, and
  // prepare allocates from what check measured.
  if (int s = t.check()) return s;
  if (int s = t.count_entities()) return s;
  mesh->intersection_cost_budget = pxr_intersection_cost_budget(session);
  if (int s = t.prepare()) return s;
  // These three steps settle the first tags in this order: faces mark what they place, wires leave
  // marked vertices alone, and polygon corners override both.
  if (int s = t.face_vertices()) return s;
  if (int s = t.wire_vertices()) return s;
  if (int s = t.polygon_corners()) return s;
  // No later step reads it, so it is released early. Clearing the pointer keeps the destructor
  // from freeing it again.
  quorvane_free(t.seen);
  t.seen = nullptr;
  if (int s = t.face_locations_and_fixed()) return s;
  if (int s = t.cad_edges()) return s;
  if (int s = t.wires()) return s;
  if (int s = t.face_elements()) return s;
  if (int s = t.polygonal_faces()) return s;
  // Replaces the upper bounds set by count_entities with the numbers made, dropping the unused
  // tail.
  mesh->edge_count = t.edges;
  mesh->element_count = t.elements;
  // Has to wait until every step has added its tags to the set.
  if (int s = t.tag_system()) return s;
  const qv::session_base &base = *session->base;
  pxr_mesh_set_message_callback(mesh, pxr_message_callback(base), base.message_user_data());
  pxr_mesh_set_interrupt_callback(mesh, pxr_interrupt_callback(base), base.interrupt_user_data());
  return pxr_mesh_apply_session_settings(session, mesh, cs->reference_length, process->progress_end);
}

}  // namespace

int pxr_mesh_from_process(quorvane_plexura_session_t *session, pxr_mesh *mesh) {
  // Rejects missing state here, because transfer and the Transfer constructor follow these
  // pointers without a test.
  if (!session || !mesh || !session->process || !session->process->cad_state) return kInconsistent;
  return transfer(session, mesh);
}

int pxr_mesh_set_result_tag_system(quorvane_cad_t *cad, const qv::int_set *tags, pxr_mesh *mesh) {
  quorvane_tag_system_t *cad_tags = nullptr;
  if (int s = quorvane_cad_get_tag_system(cad, &cad_tags)) return s;
  quorvane_tag_system_t *system = nullptr;
  if (cad_tags) {
    // The mesh gets its own copy, leaving the CAD's system untouched. The collected tags are not
    // used in this case.
    if (!(system = quorvane_tag_system_clone(cad_tags))) return QUORVANE_STATUS_NOMEM;
  } else {
    if (!(system = quorvane_tag_system_new(tags->count + 11))) return QUORVANE_STATUS_NOMEM;
    // The keys of the set are stored from slot 1 to count.
    for (int slot = 1; slot <= tags->count; ++slot)
      if (int s = quorvane_tag_system_add_base_tag(system, tags->keys[slot])) {
        // The system is not yet attached to the mesh, so a failure here has to delete it.
        quorvane_tag_system_delete(system);
        return s;
      }
  }
  return pxr_mesh_set_tag_system(mesh, system);
}
