// CAD locations of the internal surface mesh: the adds, the face records,
// the reads, and the queries that the exported location and intersection
// functions answer from.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "plexura/kernel/mesh/pxr_mesh.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Room for one more entry in a list that grows by two when full.
int reserve_one(std::int32_t **list, std::int32_t count, std::int32_t *capacity) {
  // Room left means no work. Otherwise the block grows to count + 2 entries: a full list of 4
  // becomes one of 6, which the add in progress and the next one fill before it grows again.
  if (count < *capacity) return 0;
  std::int32_t *block = qv::realloc_array(*list, count + 2LL);
  // The owner's pointer and capacity change only after the allocation has succeeded, so a failure
  // leaves both fields as they were.
  if (!block) return QUORVANE_STATUS_NOMEM;
  // Only the entries past the old capacity are cleared; with count and capacity both 4 these are
  // entries 4 and 5.
  std::fill(block + *capacity, block + count + 2, 0);
  *list = block;
  *capacity = count + 2;
  return 0;
}

// Shared by the five vertex adds. A location is one record in mesh->vertex_locations plus its
// 0-based index in the vertex's own list, and both counts grow together. The use of p0 and p1
// depends on kind: (u,v) on a face, t and 0 on an edge or wire, two zeros otherwise.
int add_vertex_location(pxr_mesh *mesh, int vertex, std::uint8_t kind, void *entity, double p0, double p1) {
  pxr_vertex &v = pxr_mesh_vertex(mesh, vertex);
  // Both reservations come before the first write, so running out of memory leaves both counts
  // unchanged and no half-made entry. The reference l is taken only afterwards, in case the
  // reservation moves the array.
  if (pxr_mesh_vertex_reserve_location(&v) != 0 || pxr_mesh_reserve_locations(mesh, 1, 0, 0) != 0) return QUORVANE_STATUS_NOMEM;
  const int index = mesh->vertex_location_count;
  pxr_vertex_location &l = mesh->vertex_locations[index];
  // Clears the slot first. The queries further down read status and the original_ fields, which
  // this add leaves at their defaults.
  l = pxr_vertex_location{};
  l.cad_entity = entity;
  l.parameters[0] = p0;
  l.parameters[1] = p1;
  l.vertex = vertex;
  l.kind = kind;
  v.locations[v.location_count++] = index;
  ++mesh->vertex_location_count;
  return 0;
}

// Works like add_vertex_location, for edges. first_end and second_end are stored unchecked and in
// the given order, so the caller answers for both.
int add_edge_location(pxr_mesh *mesh, int edge, std::uint8_t kind, void *entity, int first_end,
                      int second_end) {
  pxr_edge &e = pxr_mesh_edge(mesh, edge);
  if (reserve_one(&e.locations, e.location_count, &e.location_capacity) != 0 ||
      pxr_mesh_reserve_locations(mesh, 0, 1, 0) != 0)
    return QUORVANE_STATUS_NOMEM;
  const int index = mesh->edge_location_count;
  pxr_edge_location &l = mesh->edge_locations[index];
  l = pxr_edge_location{};
  l.end_locations[0] = first_end;
  l.end_locations[1] = second_end;
  l.cad_entity = entity;
  l.edge = edge;
  l.kind = kind;
  e.locations[e.location_count++] = index;
  ++mesh->edge_location_count;
  return 0;
}

// The face's record, created (with its periodicity asked of the CAD) when
// the face is met first; null when memory runs out.
pxr_face_record *face_record_of(pxr_mesh *mesh, quorvane_cad_face_t *face) {
  // Records are keyed by the face pointer. Element locations on the same face share one record,
  // and the CAD is not asked about periodicity again once it is stored.
  if (pxr_face_record **found = pxr_map_find(mesh->face_records, static_cast<const void *>(face)))
    return *found;
  auto *record = qv::alloc_array<pxr_face_record>(1);
  if (!record) return nullptr;
  record->face = face;
  record->uv_tolerance = -1.0;
  int periodic = 0;
  // A failed query counts as not periodic: bit 0 of flags is set only when the call returns 0 and
  // periodic is nonzero.
  if (quorvane_cad_face_has_surface_periodicity(face, &periodic) == 0 && periodic) record->flags |= 1;
  // pxr_map_set reports failure with 0, the reverse of the status functions. The record is then
  // freed here, because no map entry holds it.
  if (pxr_map_set(mesh->face_records, static_cast<const void *>(face), record) == 0) {
    quorvane_free(record);
    return nullptr;
  }
  return record;
}

int add_element_location(pxr_mesh *mesh, int element, std::uint8_t kind, quorvane_cad_face_t *face,
                         const int corners[3]) {
  // The record map must exist even for a polygon location, which does not use it; without the map
  // the result is -1 and nothing changes.
  if (!mesh->face_records) return -1;
  pxr_element &e = pxr_mesh_element(mesh, element);
  if (reserve_one(&e.locations, e.location_count, &e.location_capacity) != 0 ||
      pxr_mesh_reserve_locations(mesh, 0, 0, 1) != 0)
    return QUORVANE_STATUS_NOMEM;
  pxr_face_record *record = nullptr;
  // The record is found or made before the counts move, so a failure here adds no location. A
  // polygon location keeps a null face_record.
  if (kind == kPxrElementOnFace && !(record = face_record_of(mesh, face))) return QUORVANE_STATUS_NOMEM;
  const int index = mesh->element_location_count;
  pxr_element_location &l = mesh->element_locations[index];
  l = pxr_element_location{};
  // The corners are indices into mesh->vertex_locations, not vertex ids; pxr_mesh_location_side
  // and widen_uv_box look them up there.
  if (corners) std::copy(corners, corners + 3, l.corner_locations);
  l.face_record = record;
  l.element = element;
  l.kind = kind;
  e.locations[e.location_count++] = index;
  ++mesh->element_location_count;
  return 0;
}

}  // namespace

int pxr_mesh_vertex_add_location_on_face(pxr_mesh *mesh, int vertex, quorvane_cad_face_t *face,
                                         const double uv[2]) {
  return add_vertex_location(mesh, vertex, kPxrOnFace, face, uv[0], uv[1]);
}

int pxr_mesh_vertex_add_location_on_edge(pxr_mesh *mesh, int vertex, quorvane_cad_edge_t *edge, double t) {
  return add_vertex_location(mesh, vertex, kPxrOnEdge, edge, t, 0.0);
}

int pxr_mesh_vertex_add_location_on_wire(pxr_mesh *mesh, int vertex, quorvane_cad_wire_t *wire, double t) {
  return add_vertex_location(mesh, vertex, kPxrOnWire, wire, t, 0.0);
}

int pxr_mesh_vertex_add_location_on_vertex(pxr_mesh *mesh, int vertex, quorvane_cad_vertex_t *cad_vertex) {
  return add_vertex_location(mesh, vertex, kPxrOnVertex, cad_vertex, 0.0, 0.0);
}

int pxr_mesh_vertex_add_polygon_location(pxr_mesh *mesh, int vertex) {
  return add_vertex_location(mesh, vertex, kPxrOnPolygon, nullptr, 0.0, 0.0);
}

int pxr_mesh_edge_add_location_on_edge(pxr_mesh *mesh, int edge, quorvane_cad_edge_t *cad_edge, int first_end,
                                       int second_end) {
  return add_edge_location(mesh, edge, kPxrEdgeOnEdge, cad_edge, first_end, second_end);
}

int pxr_mesh_edge_add_location_on_wire(pxr_mesh *mesh, int edge, quorvane_cad_wire_t *wire, int first_end,
                                       int second_end) {
  return add_edge_location(mesh, edge, kPxrEdgeOnWire, wire, first_end, second_end);
}

int pxr_mesh_element_add_location_on_face(pxr_mesh *mesh, int element, quorvane_cad_face_t *face,
                                          const int corners[3]) {
  // A null face is refused here, before it could become a key in the face record map.
  if (!face) return -1;
  return add_element_location(mesh, element, kPxrElementOnFace, face, corners);
}

int pxr_mesh_element_add_polygon_location(pxr_mesh *mesh, int element) {
  return add_element_location(mesh, element, kPxrElementOnPolygon, nullptr, nullptr);
}

int pxr_mesh_element_copy_locations(pxr_mesh *mesh, int destination, int source) {
  const int n = pxr_mesh_element(mesh, source).location_count;
  if (n == 0) return 0;
  pxr_element &d = pxr_mesh_element(mesh, destination);
  if (d.location_capacity < d.location_count + n + 1 &&
      pxr_mesh_resize_element_locations(&d, d.location_count + n + 1) != 0)
    return QUORVANE_STATUS_NOMEM;
  // All n entries are reserved at once, because from and to below both point into
  // mesh->element_locations and must stay valid while the loop appends to it.
  if (pxr_mesh_reserve_locations(mesh, 0, 0, n) != 0) return QUORVANE_STATUS_NOMEM;
  const pxr_element &s = pxr_mesh_element(mesh, source);
  for (int k = 0; k < n; ++k) {
    const pxr_element_location &from = mesh->element_locations[s.locations[k]];
    const int index = mesh->element_location_count++;
    pxr_element_location &to = mesh->element_locations[index];
    to = pxr_element_location{};
    to.kind = from.kind;
    to.face_record = from.face_record;
    to.element = from.element;
    std::copy(from.corner_locations, from.corner_locations + 3, to.corner_locations);
    d.locations[k] = index;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Reading and changing locations

int pxr_mesh_vertex_find_face_location(pxr_mesh *mesh, int vertex, quorvane_cad_face_t *face, int start,
                                       double out_parameters[2]) {
  const pxr_vertex &v = pxr_mesh_vertex(mesh, vertex);
  // Positions are 1-based, which leaves 0 free to mean not found, and a start below 1 counts as 1.
  // To walk several matches, pass the last result plus 1: with matches at positions 1 and 3, start
  // 1 gives 1, start 2 gives 3 and start 4 gives 0.
  for (int k = std::max(start, 1); k <= v.location_count; ++k) {
    const pxr_vertex_location &l = mesh->vertex_locations[v.locations[k - 1]];
    if (l.kind != kPxrOnFace || l.cad_entity != face) continue;
    if (out_parameters) std::copy(l.parameters, l.parameters + 2, out_parameters);
    return k;
  }
  return 0;
}

int pxr_mesh_vertex_set_single_location(pxr_mesh *mesh, int vertex, const double uv[2], const double xyz[3]) {
  pxr_vertex &v = pxr_mesh_vertex(mesh, vertex);
  // The checks come before the writes, so a refusal changes neither the location nor the vertex.
  // With more than one location, moving xyz would leave the others with parameters of the old
  // position.
  if (v.location_count != 1) return -1;
  pxr_vertex_location &l = mesh->vertex_locations[v.locations[0]];
  // (u,v) only fits a face location or one without CAD support.
  if (l.kind != kPxrOnFace && l.kind != kPxrOnNothing) return -1;
  l.parameters[0] = uv[0];
  l.parameters[1] = uv[1];
  std::copy(xyz, xyz + 3, v.xyz);
  return 0;
}

// Sides are numbered 1 for corners 0 and 1, 2 for corners 1 and 2, and 3 for corners 2 and 0. With
// corners at vertices 10, 20 and 30, the pair {30, 10} gives 3. A pair that does not match exactly
// two corners gives -1 in out_side, while the return value is still 0.
int pxr_mesh_location_side(pxr_mesh *mesh, int element_location, const int vertex_pair[2], int *out_side) {
  const pxr_element_location &l = mesh->element_locations[element_location];
  int matched[3] = {0, 0, 0}, matches = 0;
  for (int c = 0; c < 3; ++c) {
    const int vertex = mesh->vertex_locations[l.corner_locations[c]].vertex;
    if (vertex == vertex_pair[0] || vertex == vertex_pair[1]) {
      matched[c] = 1;
      ++matches;
    }
  }
  if (matches != 2)
    *out_side = -1;
  else if (matched[0] && matched[1])
    *out_side = 1;
  else if (matched[1] && matched[2])
    *out_side = 2;
  else
    *out_side = 3;
  return 0;
}

int pxr_mesh_quadrangle_half(pxr_mesh *mesh, int element, const int vertex_pair[2], int out_pair[2]) {
  const pxr_element &e = pxr_mesh_element(mesh, element);
  // The order of the tests matters: corner 3 is tried before corner 1, so a pair holding both
  // takes the first branch. With nodes 5, 6, 7, 8 the pair {8, 5} gives {1, 0}, {6, 7} gives {0,
  // 1} and {5, 7} gives {-1, -1}.
  auto is_corner = [&](int c) { return vertex_pair[0] == e.nodes[c] || vertex_pair[1] == e.nodes[c]; };
  if (is_corner(3)) {
    out_pair[0] = 1;
    out_pair[1] = 0;
  } else if (is_corner(1)) {
    out_pair[0] = 0;
    out_pair[1] = 1;
  } else {
    out_pair[0] = -1;  // the diagonal 0-2 lies in both halves
    out_pair[1] = -1;
  }
  return 0;
}

namespace {

// Only ever widens the box, so the caller must set lo and hi first. The corner locations have to
// carry (u,v) parameters, which holds for corners located on a face.
void widen_uv_box(const pxr_mesh *mesh, const pxr_element_location &l, double lo[2], double hi[2]) {
  for (int c = 0; c < 3; ++c) {
    const double *p = mesh->vertex_locations[l.corner_locations[c]].parameters;
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

int pxr_mesh_face_uv_box(pxr_mesh *mesh, quorvane_cad_face_t *face, double out_min[2], double out_max[2],
                         int *out_count) {
  // The box starts inside out, so the first corner sets both bounds. If no element matches, it
  // stays that way, with min above max, and the count of 0 tells the caller.
  out_min[0] = out_min[1] = kInf;
  out_max[0] = out_max[1] = -kInf;
  int count = 0;
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if ((e.flags & kPxrElementDeleted) || e.location_count == 0) continue;
    // Just the first location of an element is looked at; an element that has this face further
    // down its list does not count.
    const pxr_element_location &l = mesh->element_locations[e.locations[0]];
    if (l.kind != kPxrElementOnFace || !l.face_record || l.face_record->face != face) continue;
    ++count;
    widen_uv_box(mesh, l, out_min, out_max);
  }
  if (out_count) *out_count = count;
  return 0;
}

int pxr_mesh_location_uv_box(pxr_mesh *mesh, int element_location, double out_min[2], double out_max[2]) {
  out_min[0] = out_min[1] = kInf;
  out_max[0] = out_max[1] = -kInf;
  widen_uv_box(mesh, mesh->element_locations[element_location], out_min, out_max);
  return 0;
}

// ---------------------------------------------------------------------------
// Queries

namespace {

// The internal vertex behind output vertex v, 0 when there is none.
int internal_vertex(const pxr_mesh *mesh, int v) {
  // The output vertex ids are stored by pxr_mpp_build_output_mesh, so until an output mesh has
  // been built the location queries fail. Both v and the stored id are 1-based, and both are
  // range-checked.
  if (!mesh || !mesh->output_vertex_ids || v < 1 || v > mesh->output_vertex_count) return 0;
  const int i = mesh->output_vertex_ids[v];
  return i >= 1 && i <= mesh->vertex_count ? i : 0;
}

// A vertex without a location of this kind is a success with count 0; -1 means the vertex or the
// count pointer is unusable, and *count is then untouched.
int count_of_kind(pxr_mesh *mesh, int v, std::uint8_t kind, int *count) {
  const int i = internal_vertex(mesh, v);
  if (i == 0 || !count) return -1;
  const pxr_vertex &vertex = pxr_mesh_vertex(mesh, i);
  int n = 0;
  for (int k = 0; k < vertex.location_count; ++k)
    n += mesh->vertex_locations[vertex.locations[k]].kind == kind;
  *count = n;
  return 0;
}

// The j-th location of a kind behind output vertex v, null when there is none.
const pxr_vertex_location *nth_of_kind(pxr_mesh *mesh, int v, int j, std::uint8_t kind) {
  const int i = internal_vertex(mesh, v);
  if (i == 0 || j < 1) return nullptr;
  const pxr_vertex &vertex = pxr_mesh_vertex(mesh, i);
  for (int k = 0; k < vertex.location_count; ++k) {
    const pxr_vertex_location &l = mesh->vertex_locations[vertex.locations[k]];
    // The kind is tested first, so j drops only on a match. For kinds face, edge, face and j = 2
    // on faces, the third entry is returned. The pointer leads into mesh->vertex_locations and
    // must not be kept across an add.
    if (l.kind == kind && --j == 0) return &l;
  }
  return nullptr;
}

}  // namespace

int pxr_mesh_get_location_count_on_face(pxr_mesh *mesh, int v, int *count) {
  return count_of_kind(mesh, v, kPxrOnFace, count);
}
int pxr_mesh_get_location_count_on_edge(pxr_mesh *mesh, int v, int *count) {
  return count_of_kind(mesh, v, kPxrOnEdge, count);
}
int pxr_mesh_get_location_count_on_wire(pxr_mesh *mesh, int v, int *count) {
  return count_of_kind(mesh, v, kPxrOnWire, count);
}
int pxr_mesh_get_location_count_on_vertex(pxr_mesh *mesh, int v, int *count) {
  return count_of_kind(mesh, v, kPxrOnVertex, count);
}

int pxr_mesh_get_location_on_face(pxr_mesh *mesh, int v, int j, quorvane_cad_face_t **face, double uv[2],
                                  int *exact) {
  if (!face || !uv || !exact) return -1;
  const pxr_vertex_location *l = nth_of_kind(mesh, v, j, kPxrOnFace);
  // The outputs are written only once a location is found, so a failed call leaves them alone.
  if (!l) return -1;
  *face = static_cast<quorvane_cad_face_t *>(l->original_entity);
  // The answer comes from the original_ fields, not from cad_entity and parameters, which
  // pxr_mesh_vertex_find_face_location uses.
  uv[0] = l->original_parameters[0];
  uv[1] = l->original_parameters[1];
  *exact = l->status & 1;
  return 0;
}

namespace {

// Edges and wires differ only in kind and handle type, so kind must fit Handle: the cast from the
// stored pointer is not checked.
template <class Handle>
int curve_location(pxr_mesh *mesh, int v, int j, std::uint8_t kind, Handle **entity, double *t, int *exact) {
  if (!entity || !t || !exact) return -1;
  const pxr_vertex_location *l = nth_of_kind(mesh, v, j, kind);
  if (!l) return -1;
  *entity = static_cast<Handle *>(l->original_entity);
  *t = l->original_parameters[0];
  *exact = l->status & 1;
  return 0;
}

}  // namespace

int pxr_mesh_get_location_on_edge(pxr_mesh *mesh, int v, int j, quorvane_cad_edge_t **edge, double *t,
                                  int *exact) {
  return curve_location(mesh, v, j, kPxrOnEdge, edge, t, exact);
}

int pxr_mesh_get_location_on_wire(pxr_mesh *mesh, int v, int j, quorvane_cad_wire_t **wire, double *t,
                                  int *exact) {
  return curve_location(mesh, v, j, kPxrOnWire, wire, t, exact);
}

int pxr_mesh_get_location_on_vertex(pxr_mesh *mesh, int v, int j, quorvane_cad_vertex_t **cad_vertex,
                                    int *exact) {
  if (!cad_vertex || !exact) return -1;
  const pxr_vertex_location *l = nth_of_kind(mesh, v, j, kPxrOnVertex);
  if (!l) return -1;
  *cad_vertex = static_cast<quorvane_cad_vertex_t *>(l->original_entity);
  *exact = l->status & 1;
  return 0;
}

int pxr_mesh_get_intersecting_edge_count(pxr_mesh *mesh, int *count) {
  // The count is refused until an output mesh exists, because the ids that go with it are output
  // numbers.
  if (!mesh || !count || !mesh->output_vertex_ids) return -1;
  *count = mesh->intersecting_edge_count;
  return 0;
}

int pxr_mesh_get_intersecting_edge(pxr_mesh *mesh, int i, int *id) {
  if (!mesh || !id || !mesh->output_edge_numbers || i < 1 || i > mesh->intersecting_edge_count) return -1;
  // i is 1-based while the list is 0-based. The list holds internal edge ids, which
  // output_edge_numbers turns into output ids: with edges {7, 4}, i = 2 reads the number of edge
  // 4.
  const int edge = mesh->intersecting_edges[i - 1];
  if (edge < 1 || edge > mesh->edge_count) return -1;
  *id = mesh->output_edge_numbers[edge];
  return 0;
}

int pxr_mesh_get_intersecting_face_count(pxr_mesh *mesh, int *count) {
  if (!mesh || !count || !mesh->output_vertex_ids) return -1;
  *count = mesh->intersecting_face_count;
  return 0;
}

int pxr_mesh_get_intersecting_face(pxr_mesh *mesh, int i, int *id) {
  if (!mesh || !id || !mesh->output_triangle_numbers || i < 1 || i > mesh->intersecting_face_count) return -1;
  // Takes the same two steps as the edge query, from list position to internal element to output
  // triangle number.
  const int element = mesh->intersecting_faces[i - 1];
  if (element < 1 || element > mesh->element_count) return -1;
  *id = mesh->output_triangle_numbers[element];
  return 0;
}

// Drops deleted elements and edges from both lists in place. kept never passes k, so no entry is
// overwritten before it is read, and the survivors keep their order. Positions may shift, so an
// index i used earlier can name another entry afterwards.
int pxr_mesh_compact_intersecting(pxr_mesh *mesh) {
  if (!mesh) return -1;
  int kept = 0;
  for (int k = 0; k < mesh->intersecting_face_count; ++k) {
    const int element = mesh->intersecting_faces[k];
    if (!(pxr_mesh_element(mesh, element).flags & kPxrElementDeleted))
      mesh->intersecting_faces[kept++] = element;
  }
  mesh->intersecting_face_count = kept;
  kept = 0;
  for (int k = 0; k < mesh->intersecting_edge_count; ++k) {
    const int edge = mesh->intersecting_edges[k];
    if (!(pxr_mesh_edge(mesh, edge).flags & kPxrEdgeDeleted)) mesh->intersecting_edges[kept++] = edge;
  }
  mesh->intersecting_edge_count = kept;
  return 0;
}
