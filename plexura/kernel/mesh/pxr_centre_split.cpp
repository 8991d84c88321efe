// Splits of an element around one new vertex, and duplicate removal.

#include "plexura/kernel/mesh/pxr_centre_split.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "plexura/kernel/mesh/pxr_projection.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

constexpr int kMessageSize = 256;
constexpr int kCentreProjectionEvaluations = 10;

bool frozen(const pxr_element &e) { return (e.flags & kPxrElementLevel) == 3; }

// The element's corners with their locations on its face, in corner order;
// false when a corner has none.
struct corner_set {
  int count = 0;
  int vertices[4] = {};
  int locations[4] = {};
  pxr_face_record *record = nullptr;
};

bool gather_corners(const pxr_mesh *mesh, const pxr_element &e, corner_set *out) {
  const int count = e.corner_count;
  // Elements without a location, or with other than three or four corners, cannot be split here.
  if ((count != 3 && count != 4) || e.location_count == 0) return false;
  out->count = count;
  const pxr_element_location &first = mesh->element_locations[e.locations[0]];
  out->record = first.face_record;
  if (!out->record || first.kind != kPxrElementOnFace) return false;
  // A triangle is described by its first location alone. A quadrangle may need two, as one
  // location holds three corners.
  const int scanned = count == 3 ? 1 : std::min<int>(2, e.location_count);
  for (int c = 0; c < count; ++c) {
    out->vertices[c] = e.nodes[c];
    out->locations[c] = -1;
    for (int k = 0; k < scanned && out->locations[c] < 0; ++k) {
      const pxr_element_location &L = mesh->element_locations[e.locations[k]];
      // A triangle's location lists its corners in the order of its nodes, so slot c is corner c.
      if (count == 3) {
        out->locations[c] = L.corner_locations[c];
        break;
      }
      // For a quadrangle the slots do not follow the node order, so each corner is looked up by
      // vertex number, in the second location if the first lacks it.
      for (int j = 0; j < 3 && out->locations[c] < 0; ++j)
        if (mesh->vertex_locations[L.corner_locations[j]].vertex == e.nodes[c])
          out->locations[c] = L.corner_locations[j];
    }
    if (out->locations[c] < 0) return false;
  }
  return true;
}

// Whether p lies inside the corners' (u,v) polygon as the split needs it:
// the first sub-area (for a quadrangle every one) at least the tolerance,
// and none of opposite sign to the first.
bool point_fits(const pxr_mesh *mesh, const corner_set &corners, const double p[2]) {
  const double tolerance = corners.record->uv_tolerance;
  double first = 0.0;
  for (int c = 0; c < corners.count; ++c) {
    const double *q = mesh->vertex_locations[corners.locations[c]].parameters;
    const double *r = mesh->vertex_locations[corners.locations[(c + 1) % corners.count]].parameters;
    const double area = pxr_signed_area_2d(p, q, r);
    // For a triangle the later areas are tested for sign alone, so a point on its second or third
    // side passes, while one on its first side does not.
    if ((c == 0 || corners.count == 4) && std::fabs(area) < tolerance) return false;
    if (c == 0)
      first = area;
    else if (area * first < 0.0)
      return false;
  }
  return true;
}

// Empties the slot past a table's end, keeping a location list that is
// long enough so that room made once serves several splits.
template <class Entity>
int ready_slot(Entity *slot, int capacity, int (*resize)(Entity *, int), void (*release)(Entity *)) {
  // A list that is too short is released before the slot is overwritten, because the reset would
  // lose the pointer to it.
  if (slot->location_capacity < capacity) {
    release(slot);
    *slot = Entity{};
    return resize(slot, capacity);
  }
  std::int32_t *kept = slot->locations;
  const int kept_capacity = slot->location_capacity;
  *slot = Entity{};
  // The list and its capacity are put back after the reset; all other fields start from their
  // defaults, so nothing left by an earlier use of the slot survives.
  slot->locations = kept;
  slot->location_capacity = kept_capacity;
  return 0;
}

// Room for `splits` new vertices and `added` new triangles of up to
// `locations` element locations each, every list included, so that the
// splits after it cannot fail. 0 or -5 (capacities aside, nothing changed).
int make_split_room(pxr_mesh *mesh, int splits, int added, int locations) {
  // Vertices and elements are numbered from 1, so the slots about to be used are count + 1
  // onwards. They are prepared here while both counts stay unchanged.
  int status = pxr_mesh_reserve(mesh, splits, 0, added);
  if (status == 0) status = pxr_mesh_reserve_locations(mesh, splits, 0, added * locations);
  for (int k = 1; status == 0 && k <= splits; ++k)
    status = ready_slot(&pxr_mesh_vertex(mesh, mesh->vertex_count + k), 2, pxr_mesh_resize_vertex_locations,
                        pxr_mesh_free_vertex_locations);
  for (int k = 1; status == 0 && k <= added; ++k)
    status = ready_slot(&pxr_mesh_element(mesh, mesh->element_count + k), locations + 1,
                        pxr_mesh_resize_element_locations, pxr_mesh_free_element_locations);
  // Each split brings one new key, its centre vertex. A triangle adds 1 + 2 * 3 = 7 entries
  // against 4 * (2 + 1) = 12 reserved, a quadrangle 1 + 3 * 3 = 10 against 16.
  if (status == 0 && mesh->vertex_elements)
    status = qv::key_multimap_make_room(mesh->vertex_elements, splits, 4 * (added + splits));
  if (status == 0) return 0;
  // The capacity test is needed because the reservation itself may have failed, leaving the tables
  // too short for these slots.
  for (int k = 1; k <= splits && mesh->vertex_count + k <= mesh->vertex_capacity; ++k)
    pxr_mesh_free_vertex_locations(&pxr_mesh_vertex(mesh, mesh->vertex_count + k));
  for (int k = 1; k <= added && mesh->element_count + k <= mesh->element_capacity; ++k)
    pxr_mesh_free_element_locations(&pxr_mesh_element(mesh, mesh->element_count + k));
  return QUORVANE_STATUS_NOMEM;
}

// The split itself, on corners already checked: the element keeps its
// first side, the others become new triangles around n.
int split_around(pxr_mesh *mesh, int element, const corner_set &corners, const double uv[2],
                 const double xyz[3], int *split) {
  const int added = corners.count - 1;
  // Room comes before the first change, so a failure returns with the element still whole. When
  // the caller has already made room for several splits, the prepared lists are reused.
  const int status = make_split_room(mesh, 1, added, pxr_mesh_element(mesh, element).location_count);
  if (status != 0) return status;

  const int n = ++mesh->vertex_count;
  pxr_mesh_vertex_add_location_on_face(mesh, n, corners.record->face, uv);
  std::copy(xyz, xyz + 3, pxr_mesh_vertex(mesh, n).xyz);
  // The slot was emptied beforehand, so the first location of n is the one just added on the face.
  const int at_n = pxr_mesh_vertex(mesh, n).locations[0];

  {
    pxr_element &t = pxr_mesh_element(mesh, element);
    t.corner_count = 3;
    // Clears the fourth corner along with the second-order slots, whose nodes belonged to the
    // former shape. The flags that vouch for those nodes are dropped below for the same reason.
    std::fill(t.nodes + 2, t.nodes + 10, 0);
    t.nodes[2] = n;
    t.flags &= static_cast<std::uint8_t>(~(kPxrElementNodesMade | kPxrElementJacobianValid));
    // One location is enough for the three corners left, so a quadrangle's second one is cut off
    // before the new triangles copy the list.
    if (corners.count == 4) t.location_count = t.own_location_count = 1;
    pxr_element_location &L = mesh->element_locations[t.locations[0]];
    // Corners 0 and 1 keep their order and n takes the third place, so the triangle keeps the
    // orientation of the element.
    std::copy(corners.locations, corners.locations + 2, L.corner_locations);
    L.corner_locations[2] = at_n;
    t.stamp = mesh->pass_stamp;
  }
  if (mesh->vertex_elements) {
    // A quadrangle leaves its last two corners, a triangle its last one.
    for (int c = 2; c < corners.count; ++c) pxr_multimap_remove(mesh->vertex_elements, corners.vertices[c], element);
    // Corners 0 and 1 stay listed as they were; n is the one new entry for this element.
    pxr_multimap_add(mesh->vertex_elements, n, element);
  }
  // Each remaining side makes a triangle with n. A quadrangle 0 1 2 3 keeps (0, 1, n) and gains
  // (1, 2, n), (2, 3, n) and (3, 0, n), all turning the same way.
  for (int c = 1; c < corners.count; ++c) {
    const int next = (c + 1) % corners.count;
    const int i = ++mesh->element_count;
    // The copy is taken from the element as already cut down, and gives the new triangle the same
    // face. Its corner locations still describe the first triangle and are replaced below.
    pxr_mesh_element_copy_locations(mesh, i, element);
    const pxr_element &t = pxr_mesh_element(mesh, element);
    pxr_element &h = pxr_mesh_element(mesh, i);
    h.location_count = t.location_count;
    h.own_location_count = t.own_location_count;
    h.corner_count = 3;
    h.nodes[0] = corners.vertices[c];
    h.nodes[1] = corners.vertices[next];
    h.nodes[2] = n;
    h.tag = t.tag;
    h.stamp = mesh->pass_stamp;
    pxr_element_location &L = mesh->element_locations[h.locations[0]];
    L.corner_locations[0] = corners.locations[c];
    L.corner_locations[1] = corners.locations[next];
    L.corner_locations[2] = at_n;
    L.element = i;
    if (mesh->vertex_elements)
      for (int k = 0; k < 3; ++k) pxr_multimap_add(mesh->vertex_elements, h.nodes[k], i);
  }
  auto refresh = [mesh](int i) {
    pxr_mesh_element_quality(mesh, i);
    pxr_mesh_element_update_normal(mesh, i);
  };
  refresh(element);
  // The new triangles are the last ones numbered: with 10 elements before a triangle is split, the
  // count is 12 and the loop runs over 11 and 12.
  for (int i = mesh->element_count - added + 1; i <= mesh->element_count; ++i) refresh(i);
  *split = 1;
  if (mesh->verbosity > 99) pxr_mesh_report_element_count(mesh, corners.count == 3 ? "nb triangle : %d\n" : "nb faces : %d\n");
  return 0;
}

int split_at_point(pxr_mesh *mesh, int element, int count, const double uv[2], const double xyz[3],
                   int *split) {
  // split is cleared before the other arguments are tested, so a caller that passed it can read 0
  // after any refusal or error.
  if (!split) return -1;
  *split = 0;
  if (!mesh || element < 1 || element > mesh->element_count || !uv || !xyz) return -1;
  const pxr_element &e = pxr_mesh_element(mesh, element);
  if ((e.flags & kPxrElementDeleted) || e.corner_count != count) return -1;
  // Being frozen is a refusal and not an error: the status is 0 and split stays 0. The same holds
  // for a point that does not fit.
  if (frozen(e)) return 0;
  corner_set corners;
  if (!gather_corners(mesh, e, &corners)) return -1;
  if (!point_fits(mesh, corners, uv)) return 0;
  return split_around(mesh, element, corners, uv, xyz, split);
}

int split_at_centre(pxr_mesh *mesh, int element, int count, int *split) {
  if (!split) return -1;
  *split = 0;
  if (!mesh || element < 1 || element > mesh->element_count) return -1;
  const pxr_element &e = pxr_mesh_element(mesh, element);
  if ((e.flags & kPxrElementDeleted) || e.corner_count != count) return -1;
  corner_set corners;
  if (!gather_corners(mesh, e, &corners)) return -1;
  double uv[2] = {0.0, 0.0}, xyz[3] = {0.0, 0.0, 0.0};
  for (int c = 0; c < count; ++c) {
    const double *p = mesh->vertex_locations[corners.locations[c]].parameters;
    const double *x = pxr_mesh_vertex(mesh, corners.vertices[c]).xyz;
    // Dividing each term keeps the sum a plain mean: u values 0, 0.3 and 0.6 give 0.3. The mean of
    // the parameters goes into the projection together with the mean of the coordinates.
    for (int k = 0; k < 2; ++k) uv[k] += p[k] / count;
    for (int k = 0; k < 3; ++k) xyz[k] += x[k] / count;
  }
  int evaluations = kCentreProjectionEvaluations;
  // A centre that cannot be projected is not split.
  if (pxr_mpp_project_point_on_face(uv, corners.record->face, xyz, &evaluations) != 0) return 0;
  // The vertex gets the surface point at the projected parameters, not the mean of the corners, so
  // that its coordinates and parameters agree on a curved face.
  const int status =
      quorvane_cad_face_surface(corners.record->face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (status != 0) return status;
  // The projection may have left the element, so the point goes through the same fitting test as
  // one given by a caller. Frozen elements are also refused there.
  return split_at_point(mesh, element, count, uv, xyz, split);
}

}  // namespace

// The format must take exactly one int. A longer line is cut to the buffer size by snprintf.
void pxr_mesh_report_element_count(pxr_mesh *mesh, const char *format) {
  auto *text = static_cast<char *>(quorvane_malloc(kMessageSize));
  if (!text) {
    pxr_mesh_message(mesh, -1, "Unable to allocate memmory for info message output !\n");
    return;
  }
  std::snprintf(text, kMessageSize, format, mesh->element_count);
  pxr_mesh_message(mesh, 0, text);
  quorvane_free(text);
}

int pxr_mpp_split_triangle_at_point(pxr_mesh *mesh, int element, const double uv[2], const double xyz[3],
                                    int *split) {
  return split_at_point(mesh, element, 3, uv, xyz, split);
}

int pxr_mpp_split_quad_at_point(pxr_mesh *mesh, int element, const double uv[2], const double xyz[3],
                                int *split) {
  return split_at_point(mesh, element, 4, uv, xyz, split);
}

int pxr_mpp_split_triangle_at_centre(pxr_mesh *mesh, int element, int *split) {
  return split_at_centre(mesh, element, 3, split);
}

int pxr_mpp_split_quad_at_centre(pxr_mesh *mesh, int element, int *split) {
  return split_at_centre(mesh, element, 4, split);
}

int pxr_mpp_split_duplicate_elements(pxr_mesh *mesh) {
  if (!mesh) return -1;
  // The count is fixed here, so triangles made by the splits are not searched for duplicates.
  const int count = mesh->element_count;
  if (count == 0) return 0;
  pxr_triple_map *triangles = pxr_map_new<qv::triple_key, int>(count, count);
  pxr_quad_map *quadrangles = pxr_map_new<qv::quad_key, int>(count, count);
  auto *marked = qv::alloc_array<unsigned char>(count + 1);
  auto *order = qv::alloc_array<int>(count);
  int status = triangles && quadrangles && marked && order ? 0 : QUORVANE_STATUS_NOMEM;
  // Every copy is split once, the later one of a pair first; a third copy
  // finds the first one already taken and goes alone.
  int splits = 0, added = 0, locations = 0;
  // Collects an element once and adds up the room its split needs: two triangles add 2 + 2 = 4
  // elements, two quadrangles 3 + 3 = 6. The location count is the largest of all those taken.
  auto take = [&](int i) {
    if (marked[i]) return;
    marked[i] = 1;
    order[splits++] = i;
    added += pxr_mesh_element(mesh, i).corner_count - 1;
    locations = std::max<int>(locations, pxr_mesh_element(mesh, i).location_count);
  };
  for (int i = 1; status == 0 && i <= count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if ((e.flags & kPxrElementDeleted) || frozen(e) || (e.corner_count != 3 && e.corner_count != 4)) continue;
    const int *first = nullptr;
    int entry = 0;
    if (e.corner_count == 3) {
      const qv::int_triple key{e.nodes[0], e.nodes[1], e.nodes[2]};
      // The map keeps the first element with these corners, because a later one is not stored. A
      // zero from the insertion means it failed.
      if (!(first = pxr_map_find(triangles, key))) entry = pxr_map_set(triangles, key, i);
    } else {
      const qv::int_quad key{{e.nodes[0], e.nodes[1], e.nodes[2], e.nodes[3]}};
      if (!(first = pxr_map_find(quadrangles, key))) entry = pxr_map_set(quadrangles, key, i);
    }
    if (first) {
      const int m = *first;
      // With copies 5, 9 and 14, reaching 9 takes 9 then 5, and reaching 14 takes 14 alone, so the
      // order is 9, 5, 14.
      take(i);
      take(m);
    } else if (entry == 0) {
      status = QUORVANE_STATUS_NOMEM;
    }
  }
  pxr_map_free(triangles);
  pxr_map_free(quadrangles);
  quorvane_free(marked);
  // All the room first: running out of memory leaves the mesh as it was.
  if (status == 0 && splits > 0) status = make_split_room(mesh, splits, added, locations);
  for (int k = 0; status == 0 && k < splits; ++k) {
    int split = 0;
    const int i = order[k];
    // Each element is listed once, so its corner count is still the one it had during the search.
    // A refused split returns 0 and the loop goes on; a status other than 0 or -1 ends it.
    const int result = pxr_mesh_element(mesh, i).corner_count == 3 ? pxr_mpp_split_triangle_at_centre(mesh, i, &split)
                                                                    : pxr_mpp_split_quad_at_centre(mesh, i, &split);
    // An element whose corners cannot be read stays as it is.
    if (result != -1) status = result;
  }
  quorvane_free(order);
  return status;
}
