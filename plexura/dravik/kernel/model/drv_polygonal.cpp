// Enhanced discretisation of an edge use, one-point polylines, the copy of
// the input's polygonal faces and unordered pair insertion.

#include <cmath>
#include <cstring>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Refines an edge's polyline by repeated halving, replaces a polyline by a single point, and
// copies the input's polygonal faces to an output CAD under new ids. The first two build a fresh
// array of six-number points and hand it to drv_edge_take_points only once everything that can
// fail has succeeded. The face copy translates ids through the cad's input maps and classes, so
// those must be filled beforehand. Working buffers are owned by small structs whose destructors
// free them on each early return.
constexpr int kPoint = 6;  // t, u, v, x, y, z

// A growable array of points: the output polyline, or the stack of points
// still to be reached.
struct PointBuffer {
  double *data = nullptr;
  int count = 0;
  int capacity = 0;

  PointBuffer() = default;
  PointBuffer(const PointBuffer &) = delete;
  PointBuffer &operator=(const PointBuffer &) = delete;
  ~PointBuffer() { quorvane_free(data); }

  // On failure the old array and its capacity stay valid, so the destructor can still free it. A
  // size below count would cut off stored points.
  bool reserve(int n) {
    double *grown = qv::realloc_array(data, static_cast<long long>(n) * kPoint);
    if (!grown) return false;
    data = grown;
    capacity = n;
    return true;
  }
  bool push(const double *p) {
    // The added 11 makes growth certain even from nothing: capacity 0 becomes 11, and 10 becomes
    // 23.
    if (count == capacity && !reserve(static_cast<int>(1.2 * capacity) + 11)) return false;
    // The point must not lie in this same buffer, because growing may already have moved the
    // array.
    std::memcpy(data + static_cast<long>(count) * kPoint, p, sizeof(double) * kPoint);
    ++count;
    return true;
  }
  double *at(int i) { return data + static_cast<long>(i) * kPoint; }
  // Needs at least one point, and the pointer goes stale as soon as a push grows the array.
  double *back() { return at(count - 1); }
  // Hands the array over, trimmed to its size.
  double *release() {
    double *trimmed = qv::realloc_array(data, static_cast<long long>(count) * kPoint);
    // If trimming fails the untrimmed array is still good and is handed over instead. The caller
    // owns the result.
    double *out = trimmed ? trimmed : data;
    data = nullptr;
    count = capacity = 0;
    return out;
  }
};

// Left squared to save the root, so it is compared with squared lengths only.
double dist2_2d(const double *a, const double *b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]);
}

}  // namespace

int drv_edge_enhance_discretization(drv_edge *edge) {
  if (!edge || !edge->points || edge->last < edge->first) return -1;
  const drv_face *face = edge->face;
  const drv_cad *cad = face->cad;
  const double du = face->uv_extent[0], dv = face->uv_extent[1];
  const double length = edge->uv_length;
  // The smaller of a face-based and a model-based length. With a face diagonal of 1 and a model
  // diagonal of 10 it is min(5e-6, 1e-5) = 5e-6, and d, its square, is 2.5e-11.
  const double dxyz = std::fmin(5e-6 * face->xyz_diagonal, 1e-6 * cad->diagonal);
  const double d = dxyz * dxyz;
  const double uv_tol2 = (1e-5 * face->uv_diagonal) * (1e-5 * face->uv_diagonal);
  const int trace = cad->session->tolerances.trace_level;
  if (trace > 99)
    drv_send_format(cad->session, 0, " cde @%i : %i %e %e \n", face->id, edge->size_limited, edge->merge_deviation,
                    d);
  // An edge that is not size limited and deviates less than d keeps its points untouched.
  if (!edge->size_limited && edge->merge_deviation < d) return 0;

  double tmin = 0.0, tmax = 0.0;
  // Without a parameter range every point is taken as it stands below, and the polyline comes out
  // with the points it had.
  const bool has_range = edge->cad_edge && quorvane_cad_edge_get_range(edge->cad_edge, &tmin, &tmax) == 0;
  const double range = tmax - tmin;
  const double xyz_cap2 = std::fmin((0.01 * face->xyz_diagonal) * (0.01 * face->xyz_diagonal),
                                    (1e-5 * cad->diagonal) * (1e-5 * cad->diagonal));
  const int old_count = edge->last - edge->first + 1;
  PointBuffer out, stack;
  // For 5 old points this reserves 10 in each buffer. The pushes that fill them next need 4 and 1,
  // so they cannot run out of room and their results are not tested.
  if (!out.reserve(2 * (old_count - 1) + 2) || !stack.reserve(2 * (old_count - 1) + 2)) return QUORVANE_STATUS_NOMEM;
  // Stacked from the back, so that the point after the first ends up on top.
  for (int k = edge->last; k > edge->first; --k) stack.push(drv_edge_point(edge, k));
  out.push(drv_edge_point(edge, edge->first));

  // Every point pushed halves a chord: the chords reach the parameter
  // resolution long before the stack gets this deep, unless the midpoint
  // search misbehaves.
  const int deepest = stack.count + 64;
  // The chord under test runs from the last point of out to the top of the stack. Each turn either
  // accepts that top point or puts a midpoint above it, so every original point is reached in
  // order and the last one ends the polyline.
  while (stack.count > 0) {
    // Fetched anew on each turn, since a push may move either array.
    const double *o = out.back();
    const double *s = stack.back();
    bool take = !has_range || std::fabs(o[0] - s[0]) < 1e-6 * range || stack.count >= deepest;
    if (!take) {
      const double uv2 = dist2_2d(o + 1, s + 1);
      const double xyz2 = drv_dist_3d(o + 3, s + 3) * drv_dist_3d(o + 3, s + 3);
      // Short enough in every measure: at most an eighth of the edge's uv length (the square gives
      // the 64), at most 1% of the face's extent in u and in v, and within the cap in space. Such
      // a chord is not halved, however it bends.
      take = uv2 <= length * length / 64 && std::fabs(s[1] - o[1]) <= 0.01 * du &&
             std::fabs(s[2] - o[2]) <= 0.01 * dv && xyz2 <= xyz_cap2;
    }
    double m[kPoint];
    if (!take) {
      const int found = drv_edge_find_mpoint(edge, o, s, m, 0.3, 0.5, 0.7);
      // A zero result means no midpoint, and it is tested first because m holds nothing to read
      // then. A midpoint outside the face's uv box by more than a small margin, or more than a
      // full extent from either end, is discarded too. The chord counts as straight only if the
      // midpoint lies near it both in uv and in space.
      take = found == 0 || m[1] < face->uv_min[0] - 1e-4 * du || m[1] > face->uv_max[0] + 1e-4 * du ||
             m[2] < face->uv_min[1] - 1e-4 * dv || m[2] > face->uv_max[1] + 1e-4 * dv ||
             std::fabs(m[1] - o[1]) > du || std::fabs(m[2] - o[2]) > dv || std::fabs(m[1] - s[1]) > du ||
             std::fabs(m[2] - s[2]) > dv ||
             (drv_point_segment_dist2_2d(m + 1, o + 1, s + 1, nullptr) <= uv_tol2 &&
              drv_point_segment_dist2_3d(m + 3, o + 3, s + 3, nullptr) <= d);
    }
    if (take) {
      if (!out.push(s)) return QUORVANE_STATUS_NOMEM;
      --stack.count;
    } else if (!stack.push(m)) {
      return QUORVANE_STATUS_NOMEM;
    }
  }
  if (trace > 9)
    drv_send_format(cad->session, 0, " Enhanced curve discretization @%i : %i -> %i (%e %e) \n", face->id, old_count,
                    out.count, uv_tol2, d);
  // Saved first, because release() sets the count to zero and the order in which arguments are
  // evaluated is not fixed.
  const int count = out.count;
  drv_edge_take_points(edge, out.release(), count, count);
  // Has to follow the exchange of points, since it is worked out from the edge as it now stands.
  edge->chord_deviation = drv_edge_chord_deviation(edge);
  return 0;
}

int drv_edge_set_single_point(drv_edge *edge, const double *uv) {
  if (!edge || !uv) return -1;
  double xyz[3];
  // Evaluated before anything is changed, so a failing surface leaves the edge with its old
  // points.
  const int status =
      quorvane_cad_face_surface(edge->face->cad_face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (status != 0) return status;
  double *point = qv::alloc_array<double>(kPoint);
  if (!point) return QUORVANE_STATUS_NOMEM;
  // Keeps the parameter of the old first point, or 0 if there was none. It must be read before the
  // new array replaces the old one.
  point[0] = edge->points && edge->last >= edge->first ? drv_edge_point(edge, edge->first)[0] : 0.0;
  point[1] = uv[0];
  point[2] = uv[1];
  std::memcpy(point + 3, xyz, sizeof xyz);
  drv_edge_take_points(edge, point, 1, 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Polygonal faces

namespace {

// Maps an input id through map to the representative of its class; an id
// the map does not know gets the next new number. 0 when it cannot be had.
int map_id(drv_intmap *map, int count, const drv_ptrarray &classes, int id, int *added) {
  if (!map) return 0;
  int value = 0;
  // A nonzero result means the id was found.
  if (drv_intmap_find(map, id, &value) != 0) {
    // Values from 1 to count number a class and lead to its representative. Larger ones were
    // handed out below for an earlier side and are already final.
    if (value >= 1 && value <= count) {
      const auto *c = value < classes.count ? static_cast<const drv_topo_class *>(classes.items[value]) : nullptr;
      return c ? c->rep_id : 0;
    }
    return value;
  }
  // With count 10, the first unknown id gets 11 and the next 12. The entry is stored in the map,
  // so a neighbouring face that uses the same id gets the same number.
  const int fresh = count + ++*added;
  return drv_intmap_set(map, id, fresh) != 0 ? fresh : 0;
}

// Buffers of one polygonal face, sized by its side count.
struct PolygonBuffers {
  int *ints = nullptr;  // point ids, tags, properties, then edge ids, tags, properties
  double *xyz = nullptr;
  int capacity = 0;

  PolygonBuffers() = default;
  PolygonBuffers(const PolygonBuffers &) = delete;
  PolygonBuffers &operator=(const PolygonBuffers &) = delete;
  ~PolygonBuffers() {
    quorvane_free(ints);
    quorvane_free(xyz);
  }
  // Grows only, and without keeping the contents, as each face fills its buffers afresh.
  bool fit(int n) {
    if (n <= capacity) return true;
    quorvane_free(ints);
    quorvane_free(xyz);
    ints = qv::alloc_array<int>(6LL * n);
    xyz = qv::alloc_array<double>(3LL * n);
    // If either allocation failed the capacity is 0, so the next call allocates again; the one
    // that succeeded is still freed later.
    capacity = ints && xyz ? n : 0;
    return capacity != 0;
  }
  // Rows are spaced by capacity, not by the current side count: with capacity 8, row 2 starts at
  // 16 even for a triangle. The pointers are good only until fit() grows the buffers.
  int *row(int r) { return ints + static_cast<long>(r) * capacity; }
};

}  // namespace

int drv_copy_polygonal_faces(drv_cad *cad, quorvane_cad_t *output) {
  if (!cad || !output) return -1;
  int n = 0;
  int status = quorvane_cad_get_polygonal_face_count(cad->input_cad, &n);
  if (status != 0) return status;
  PolygonBuffers b;
  // Counted across all faces, so that new numbers do not repeat from one face to the next.
  int new_curves = 0, new_points = 0;
  // The input numbers its polygonal faces from 1.
  for (int i = 1; i <= n; ++i) {
    quorvane_cad_polygonal_face_t *face = nullptr;
    int k = 0, id = 0, tag = 0;
    status = quorvane_cad_get_polygonal_face(cad->input_cad, i, &face);
    if (status == 0) status = quorvane_cad_polygonal_face_get_side_count(face, &k);
    if (status != 0) return status;
    if (k < 1) return -1;
    if (!b.fit(k)) return QUORVANE_STATUS_NOMEM;
    int *point_ids = b.row(0), *point_tags = b.row(1), *point_required = b.row(2);
    int *edge_ids = b.row(3), *edge_tags = b.row(4), *edge_required = b.row(5);
    // From here each call runs only if the one before it succeeded, and the first failure is the
    // status returned.
    status = quorvane_cad_polygonal_face_get_points_coordinates(face, b.xyz);
    if (status == 0) status = quorvane_cad_polygonal_face_get_id(face, &id);
    if (status == 0) status = quorvane_cad_polygonal_face_get_tag(face, &tag);
    if (status == 0) status = quorvane_cad_polygonal_face_get_points_ids(face, point_ids);
    if (status == 0) status = quorvane_cad_polygonal_face_get_points_tags(face, point_tags);
    if (status == 0) status = quorvane_cad_polygonal_face_get_points_required_properties(face, point_required);
    if (status == 0) status = quorvane_cad_polygonal_face_get_edges_ids(face, edge_ids);
    if (status == 0) status = quorvane_cad_polygonal_face_get_edges_tags(face, edge_tags);
    if (status == 0) status = quorvane_cad_polygonal_face_get_edges_required_properties(face, edge_required);
    if (status != 0) return status;
    for (int j = 0; j < k; ++j) {
      edge_ids[j] = map_id(cad->input_edge_map, cad->curve_count, cad->curve_classes, edge_ids[j], &new_curves);
      if (edge_ids[j] == 0) return -1;
    }
    for (int j = 0; j < k; ++j) {
      point_ids[j] = map_id(cad->input_point_map, cad->point_count, cad->point_classes, point_ids[j], &new_points);
      // Compared after mapping, when the previous id is already translated: two different
      // neighbours whose classes share a representative would make a side of no length, and the
      // copy stops with -1.
      if (point_ids[j] == 0 || (j > 0 && point_ids[j] == point_ids[j - 1])) return -1;
    }
    quorvane_cad_polygonal_face_t *copy = quorvane_cad_polygonal_face_new(output, id, k, b.xyz);
    if (!copy) return QUORVANE_STATUS_NOMEM;
    // The output holds the face; our handle's reference on it goes.
    quorvane_cad_polygonal_face_delete(copy);
    // The face is already in the output at this point, so a setter that fails ends the copy with
    // this face and the earlier ones left there.
    status = quorvane_cad_polygonal_face_set_tag(copy, tag);
    if (status == 0) status = quorvane_cad_polygonal_face_set_points_ids(copy, point_ids);
    if (status == 0) status = quorvane_cad_polygonal_face_set_points_tags(copy, point_tags);
    if (status == 0) status = quorvane_cad_polygonal_face_set_points_required_properties(copy, point_required);
    if (status == 0) status = quorvane_cad_polygonal_face_set_edges_ids(copy, edge_ids);
    if (status == 0) status = quorvane_cad_polygonal_face_set_edges_tags(copy, edge_tags);
    if (status == 0) status = quorvane_cad_polygonal_face_set_edges_required_properties(copy, edge_required);
    if (status != 0) return status;
  }
  return 0;
}

