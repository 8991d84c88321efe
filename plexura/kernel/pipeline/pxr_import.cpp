// CAD import of the current pipeline: face, edge, point, polygonal-face and
// wire records, the boxes and reference length, local geometric sizes, the
// curve table with consistent co-orientations, one numbering of the CAD
// vertices and points, and the element kind of every face.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "plexura/kernel/pipeline/pxr_process.h"
#include "plexura/kernel/edges/dcm.h"
#include "quorvane/cad_periodicity.h"
#include "common/support/qv_memory.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

// Starting value of the empty boxes, whose lower corner is +infinity and upper corner -infinity,
// and the maximum size that stands for no limit.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

struct SetFree {
  void operator()(qv::int_set *set) const { qv::int_set_free(set); }
};

// The two tests are independent on purpose: the first point put into an empty box has to set both
// the lower and the upper bound. With an else between them a box of one point would keep an
// infinite upper side.
void widen(double *lo, double *hi, const double *p, int dim) {
  for (int k = 0; k < dim; ++k) {
    if (p[k] < lo[k]) lo[k] = p[k];
    if (p[k] > hi[k]) hi[k] = p[k];
  }
}

// Cumulative lengths along a support polyline.
double *cumulative_lengths(const double *xyz, int n) {
  // The first entry is not written below, so its value of 0 rests on the allocation handing out
  // zeroed memory. Points at distances 2 and 3 from one another give 0, 2, 5.
  auto *l = qv::alloc_array<double>(n);
  if (!l) return nullptr;
  for (int j = 1; j < n; ++j) l[j] = l[j - 1] + qv::dist3(xyz + 3 * (j - 1), xyz + 3 * j);
  return l;
}

int sign_of(int orientation) { return orientation == 1 ? 1 : orientation == -1 ? -1 : 0; }

// A query that fails counts as the property being absent, so callers cannot tell the two apart.
bool has_property(quorvane_cad_edge_t *edge, int bits) {
  int any = 0;
  return quorvane_cad_edge_query_property(edge, bits, &any) == QUORVANE_STATUS_OK && any;
}

const pxr_settings &settings_of(const pxr_process_cad *cs) { return *cs->process->settings; }

// Reads occurrence p of the face's edges; the CAD counts from 1, hence p + 1. The arrays t, uv and
// xyz come from the CAD and are not released by pxr_process_cad_free, while lengths is allocated
// here and is. The face's boxes must already be initialised, because the support points widen
// them.
int import_face_edge(pxr_process_cad *cs, pxr_face *face, int p) {
  pxr_face_edge &e = face->edges[p];
  e.face = face;
  if (int s = quorvane_cad_face_get_edge(face->cad_face, p + 1, &e.cad_edge)) return s;
  if (int s = quorvane_cad_edge_get_id(e.cad_edge, &e.id)) return s;
  // Occurrences are filed under the edge id as (face index, position in face). An edge 7 that is
  // the second edge of face 0 and the first of face 3 has the tuples (0, 1) and (3, 0) under one
  // key, and the curve table later makes one curve of them.
  const int tuple[2] = {face->index, p};
  if (qv::key_multimap_insert(cs->edge_uses.uses, &e.id, tuple) == 0) return kNoMemory;
  if (int s = quorvane_cad_edge_get_extremities(e.cad_edge, &e.extremity_ids[0], &e.extremity_ids[1]))
    return s;
  if (int s =
          quorvane_cad_edge_get_uv_extremities(e.cad_edge, &e.uv_extremity_ids[0], &e.uv_extremity_ids[1]))
    return s;
  if (int s = quorvane_cad_edge_get_support_vertices(e.cad_edge, &e.support_count, &e.t, &e.uv, &e.xyz))
    return s;
  // At least one segment is needed: the cumulative lengths and the end directions used for the
  // co-orientation have no meaning on a single point.
  if (e.support_count <= 1 || !e.t || !e.uv || !e.xyz) return -1;
  e.lengths = cumulative_lengths(e.xyz, e.support_count);
  if (!e.lengths) return kNoMemory;
  // The face's boxes come from the support points of its edges alone, so a surface that bulges
  // beyond its boundary may reach outside them.
  for (int j = 0; j < e.support_count; ++j) {
    widen(face->box_min, face->box_max, e.xyz + 3 * j, 3);
    widen(face->uv_min, face->uv_max, e.uv + 2 * j, 2);
  }
  int coorientation = 0;
  if (int s = quorvane_cad_edge_get_coorientation(e.cad_edge, &coorientation)) return s;
  e.coorientation = sign_of(coorientation);
  e.flags |= kPxrEdgeCoorientationRead | kPxrEdgeRediscretised;
  int degenerated = 0;
  if (int s = quorvane_cad_edge_get_degenerated(e.cad_edge, &degenerated)) return s;
  if (degenerated) e.flags |= kPxrEdgeDegenerate;
  if (has_property(e.cad_edge, 1)) e.flags |= kPxrEdgeProperty1;
  if (cs->dcad) {
    // A failed query is taken as no discretisation and does not stop the import. One edge that has
    // one is enough to mark the whole CAD state.
    quorvane_dcad_edge_discretization_t *disc = nullptr;
    if (quorvane_dcad_query_edge_discretization(cs->dcad, e.cad_edge, &disc) == QUORVANE_STATUS_OK && disc) {
      e.flags |= kPxrEdgeDcad;
      cs->flags |= kPxrCadDcad;
    }
  }
  return 0;
}

// Mean squared derivative norms over the middle of the (u,v) box; failed
// samples are skipped.
void parametric_scales(pxr_face *face) {
  double su_sum = 0, sv_sum = 0;
  int c = 0;
  // The factors 0.05 * i run from 0.15 to 0.85 of the extent, which makes 15 by 15 = 225 samples
  // and keeps clear of the border of the box.
  for (int i = 3; i <= 17; ++i)
    for (int j = 3; j <= 17; ++j) {
      const double uv[2] = {face->uv_min[0] + 0.05 * i * face->u_extent,
                            face->uv_min[1] + 0.05 * j * face->v_extent};
      double su[3], sv[3];
      if (pxr_cad_face_first_derivatives(face->cad_face, uv, su, sv) != 0) continue;
      su_sum += std::sqrt(su[0] * su[0] + su[1] * su[1] + su[2] * su[2]);
      sv_sum += std::sqrt(sv[0] * sv[0] + sv[1] * sv[1] + sv[2] * sv[2]);
      ++c;
    }
  // This is the square of the mean norm, not the mean of the squares: norms 1 and 3 give 2 * 2 =
  // 4, not 5. If no sample could be evaluated the scale is 0, which also avoids a division by
  // zero.
  face->du2 = c ? (su_sum / c) * (su_sum / c) : 0;
  face->dv2 = c ? (sv_sum / c) * (sv_sum / c) : 0;
}

// Fills record k. The steps depend on one another: the boxes start empty, the edges widen them,
// the extents are taken from the result, and parametric_scales places its samples with those
// extents.
int import_face(pxr_process_cad *cs, quorvane_cad_face_t *cad_face, int k) {
  pxr_face &f = cs->faces[k];
  f.cad_state = cs;
  f.cad_face = cad_face;
  f.index = k;
  if (int s = quorvane_cad_face_get_id(cad_face, &f.id)) return s;
  int orientation = 0;
  if (int s = quorvane_cad_face_get_orientation(cad_face, &orientation)) return s;
  f.orientation = sign_of(orientation);
  int m = 0;
  if (int s = quorvane_cad_face_get_edge_count(cad_face, &m)) return s;
  for (int d = 0; d < 3; ++d) f.box_min[d] = kInf, f.box_max[d] = -kInf;
  for (int d = 0; d < 2; ++d) f.uv_min[d] = kInf, f.uv_max[d] = -kInf;
  if (m > 0) {
    f.edges = qv::alloc_array<pxr_face_edge>(m);
    if (!f.edges) return kNoMemory;
    // The count is set before any edge is read, so that pxr_process_cad_free still reaches the
    // lengths already allocated when a later edge fails.
    f.edge_count = m;
    std::unique_ptr<qv::int_set, SetFree> ids(qv::int_set_new(m, m));
    if (!ids) return kNoMemory;
    for (int p = 0; p < m; ++p) {
      if (int s = import_face_edge(cs, &f, p)) return s;
      // The set lives for one face only. Meeting an id a second time means that the face uses the
      // same edge twice, as a closed cylinder does along its seam; an edge shared with another
      // face does not set the flag.
      if (qv::int_set_find(ids.get(), f.edges[p].id) != 0)
        f.flags |= kPxrFaceSeam;
      else if (qv::int_set_insert(ids.get(), f.edges[p].id) == 0)
        return kNoMemory;
    }
  }
  for (int d = 0; d < 3; ++d) f.box_extent[d] = f.box_max[d] - f.box_min[d];
  f.box_diagonal = std::sqrt(f.box_extent[0] * f.box_extent[0] + f.box_extent[1] * f.box_extent[1] +
                             f.box_extent[2] * f.box_extent[2]);
  f.u_extent = f.uv_max[0] - f.uv_min[0];
  f.v_extent = f.uv_max[1] - f.uv_min[1];
  f.uv_diagonal = std::sqrt(f.u_extent * f.u_extent + f.v_extent * f.v_extent);

  int n = 0;
  if (int s = quorvane_cad_face_get_point_count(cad_face, &n)) return s;
  if (n > 0) {
    f.points = qv::alloc_array<pxr_face_point>(n);
    if (!f.points) return kNoMemory;
    f.point_count = n;
    for (int j = 0; j < n; ++j) {
      pxr_face_point &pt = f.points[j];
      pt.face = &f;
      if (int s = quorvane_cad_face_get_point(cad_face, j + 1, &pt.cad_point)) return s;
      if (int s = quorvane_cad_point_get_id(pt.cad_point, &pt.id)) return s;
      if (int s = quorvane_cad_point_get_uv(pt.cad_point, pt.uv)) return s;
    }
  }
  for (int d = 0; d < 3; ++d) {
    // A face without edges still has its inverted box here and leaves the model's box as it was,
    // since the smaller of x and +infinity is x.
    cs->box_min[d] = std::fmin(cs->box_min[d], f.box_min[d]);
    cs->box_max[d] = std::fmax(cs->box_max[d], f.box_max[d]);
  }
  if (cs->process->flags & kPxrProcessTightUv)
    parametric_scales(&f);
  else
    f.du2 = f.dv2 = 0;
  f.flags = (f.flags | kPxrFaceImported | kPxrFaceToMesh) & ~4u;
  return 0;
}

// Keeps the corner ids only; pxr_number_vertices turns them into vertex numbers and fetches the
// coordinates. The edge ids go into one set shared by the polygonal faces.
int import_polygonal_face(pxr_process_cad *cs, quorvane_cad_polygonal_face_t *cad_face, int k) {
  pxr_polygonal_face &pf = cs->polygonal_faces[k];
  pf.cad_face = cad_face;
  if (int s = quorvane_cad_polygonal_face_get_id(cad_face, &pf.id)) return s;
  int sides = 0;
  if (int s = quorvane_cad_polygonal_face_get_side_count(cad_face, &sides)) return s;
  // The record holds up to four corners: a wider polygon is refused before
  // anything is read into it.
  if (sides < 3 || sides > 4) return -1;
  // Stored only after the check above, so the later loops over side_count stay within the
  // four-corner arrays here and in pxr_number_vertices.
  pf.side_count = sides;
  int edge_ids[4] = {};
  if (int s = quorvane_cad_polygonal_face_get_edges_ids(cad_face, edge_ids)) return s;
  for (int j = 0; j < sides; ++j)
    if (qv::int_set_insert(cs->polygonal_edges, edge_ids[j]) == 0) return kNoMemory;
  return quorvane_cad_polygonal_face_get_points_ids(cad_face, pf.point_ids);
}

// The counterpart of import_face_edge for a wire. A wire belongs to no face, so its points widen
// the model's box directly and it is not entered in the edge uses.
int import_wire(pxr_process_cad *cs, quorvane_cad_wire_t *cad_wire, int k) {
  pxr_wire &w = cs->wires[k];
  w.cad_state = cs;
  w.cad_wire = cad_wire;
  if (int s = quorvane_cad_wire_get_id(cad_wire, &w.id)) return s;
  if (int s = quorvane_cad_wire_get_extremities(cad_wire, &w.extremity_ids[0], &w.extremity_ids[1])) return s;
  if (int s = quorvane_cad_wire_get_support_vertices(cad_wire, &w.support_count, &w.t, &w.xyz)) return s;
  if (w.support_count <= 1 || !w.t || !w.xyz) return -1;
  w.lengths = cumulative_lengths(w.xyz, w.support_count);
  if (!w.lengths) return kNoMemory;
  for (int j = 0; j < w.support_count; ++j) widen(cs->box_min, cs->box_max, w.xyz + 3 * j, 3);
  w.flags |= kPxrWireImported | kPxrWireRediscretised;
  if (cs->dcad) {
    quorvane_dcad_wire_discretization_t *disc = nullptr;
    if (quorvane_dcad_query_wire_discretization(cs->dcad, cad_wire, &disc) == QUORVANE_STATUS_OK && disc) {
      w.flags |= kPxrWireDcad;
      cs->flags |= kPxrCadDcad;
    }
  }
  return 0;
}

// Makes one entry per face in face order, so the entry number equals the face index. An entry's
// size stays null unless the geometric mode is local and a type 5 callback is set; readers have to
// allow for that.
int face_local_geometric_sizes(pxr_process_cad *cs) {
  if (cs->face_count == 0) return 0;
  cs->local_sizes = qv::alloc_array<pxr_local_size_entry>(cs->face_count);
  if (!cs->local_sizes) return kNoMemory;
  cs->local_size_count = cs->face_count;
  const pxr_settings &s = settings_of(cs);
  const pxr_size_callback &cb = s.size_callbacks[kPxrCallbackType5];
  for (int i = 0; i < cs->face_count; ++i) {
    pxr_face &f = cs->faces[i];
    cs->local_sizes[i].face_id = f.id;
    f.local_size = i;
    if (s.geometric_mode != kPxrModeLocal || !cb.function) continue;
    auto *size = qv::alloc_array<pxr_local_geometric_size>(1);
    if (!size) return kNoMemory;
    // Handed to the entry before it is filled, so that pxr_process_cad_free owns it from here on.
    cs->local_sizes[i].size = size;
    pxr_fill_local_size(size, reinterpret_cast<quorvane_plexura_geometric_spec_fn>(cb.function), f.id,
                        cb.user_data);
  }
  return 0;
}

// The size-map look-ups of a curve entry (types 6 and 11).
int curve_sizes(pxr_process_cad *cs, pxr_curve &c) {
  const pxr_settings &s = settings_of(cs);
  if (s.geometric_mode != kPxrModeLocal) return 0;
  const pxr_size_callback &callback = s.size_callbacks[kPxrCallbackType6];
  // This return also skips the type 11 look-up below: the anisotropic pair is read only when a
  // type 6 callback is set too.
  if (!callback.function) return 0;
  c.local_size = qv::alloc_array<pxr_local_geometric_size>(1);
  if (!c.local_size) return kNoMemory;
  pxr_fill_local_size(c.local_size, reinterpret_cast<quorvane_plexura_geometric_spec_fn>(callback.function), c.id,
                      callback.user_data);
  const pxr_size_callback &aniso = s.size_callbacks[kPxrCallbackType11];
  if (!s.anisotropic || !aniso.function) return 0;
  c.anisotropic_pair = qv::alloc_array<double>(2);
  if (!c.anisotropic_pair) return kNoMemory;
  double a = 0, b = 0;
  auto fn = reinterpret_cast<quorvane_plexura_edge_aniso_size_fn>(aniso.function);
  // When the callback answers non-zero the pair stays as allocated. Otherwise values that are not
  // positive become 0: -2 and 0.5 are stored as 0 and 0.5.
  if (fn(c.id, &a, &b, aniso.user_data) == 0) {
    c.anisotropic_pair[0] = a > 0 ? a : 0;
    c.anisotropic_pair[1] = b > 0 ? b : 0;
  }
  return 0;
}

// Places the cursor on a key by its slot number instead of looking up the id. Slots count from 1,
// as the rows of pxr_build_curve_table do.
void row_cursor(qv::key_multimap_cursor *cursor, const qv::key_multimap *map, int row) {
  qv::key_multimap_cursor_start(cursor, map);
  cursor->key_slot = row;
}

// Direction from point `from` of a polyline to the first point, stepping by
// `step`, at a non-zero distance from it; false when there is none.
bool chord_direction(const pxr_face_edge &e, int from, int step, double d[3]) {
  const double *o = e.xyz + 3 * from;
  // The double bound serves both directions: step 1 from the first point stops at the count, step
  // -1 from the last point stops below 0. Points that coincide with the start are passed over, so
  // 0, 0, 1 along an axis gives the direction 1. The result is not normalised.
  for (int j = from + step; j >= 0 && j < e.support_count; j += step) {
    const double *q = e.xyz + 3 * j;
    if (qv::dist3(o, q) > 0) {
      for (int k = 0; k < 3; ++k) d[k] = q[k] - o[k];
      return true;
    }
  }
  return false;
}

pxr_face_edge &occurrence(pxr_process_cad *cs, const int *tuple) {
  return cs->faces[tuple[0]].edges[tuple[1]];
}

}  // namespace

void pxr_fill_local_size(pxr_local_geometric_size *size, quorvane_plexura_geometric_spec_fn fn, int id,
                         void *user_data) {
  double angle = 0, chord = 0, lo = 0, hi = 0;
  // A non-zero answer discards whatever the callback wrote and stores a fixed record without an
  // upper size limit. Its values are given by position, so reordering the fields of the struct
  // means reordering them here.
  if (fn(id, &angle, &chord, &lo, &hi, user_data) != 0) {
    *size = {0, 0, 2, 1, 0, kInf};
    return;
  }
  pxr_fill_local_size_values(size, angle, chord, lo, hi);
}

void pxr_fill_local_size_values(pxr_local_geometric_size *size, double angle, double chord, double lo, double hi) {
  // Limits that are not positive mean unset: 0 below, infinity above. When the two conflict the
  // maximum wins, so a minimum of 5 with a maximum of 2 becomes 2 and 2.
  if (lo <= 0) lo = 0;
  if (hi <= 0) hi = kInf;
  if (lo > hi) lo = hi;
  size->minimum = lo;
  size->maximum = hi;
  // Without an angle the two derived values are those of 90 degrees, 2 * sin = 2 and 1 - cos = 1.
  // For comparison, 30 degrees gives 1 and about 0.134.
  if (angle <= 0) {
    size->angle = 0;
    size->two_sin = 2;
    size->one_minus_cos = 1;
  } else {
    size->angle = angle;
    size->two_sin = 2 * std::sin(angle * kPi / 180);
    size->one_minus_cos = 1 - std::cos(angle * kPi / 180);
  }
  size->chordal_error = chord > 0 ? chord : 0;
}

// Grows by 11 below 120 and by a tenth from there on, or straight to what is needed if that is
// more. Capacity 100 with 95 used and 10 wanted gives 111; capacity 1000, full, with 500 wanted
// gives 1500. The sums are made in long long, and -1 reports a result that would not fit the int
// the capacities are stored in.
long long pxr_grown_capacity(long long capacity, long long used, long long n) {
  const long long needed = used + n;
  if (capacity >= needed) return capacity;
  const long long step = capacity < 120 ? capacity + 11 : capacity + capacity / 10;
  const long long grown = needed > step ? needed : step;
  return grown > INT_MAX ? -1 : grown;
}

namespace {

// Resizes a zero-extended array from `old_count` to `new_count` items.
template <class T>
bool resize_zeroed(T *&array, long long old_count, long long new_count) {
  if (new_count == 0) {
    quorvane_free(array);
    array = nullptr;
    return true;
  }
  if (new_count == old_count) return true;
  T *grown = qv::realloc_array(array, new_count);
  // A block that could not shrink is still large enough: keeping it keeps
  // the three arrays of a table at least as long as its capacity.
  if (!grown) return new_count < old_count;
  // Only the added items are cleared. The caller's pointer is replaced after the reallocation
  // succeeded, so a failed growth leaves the old block valid and still owned.
  if (new_count > old_count) std::memset(grown + old_count, 0, sizeof(T) * (new_count - old_count));
  array = grown;
  return true;
}

// Each vertex takes 9 metric values, 3 coordinates and 3 integers, in three parallel arrays. The
// capacity is recorded after the three are resized: if one fails to grow, the old capacity is
// still true of them all.
int set_vertex_capacity(pxr_process_cad *cs, long long capacity) {
  const long long old = cs->vertex_capacity;
  if (!resize_zeroed(cs->vertex_metrics, 9 * old, 9 * capacity) ||
      !resize_zeroed(cs->vertex_xyz, 3 * old, 3 * capacity) ||
      !resize_zeroed(cs->vertex_ints, 3 * old, 3 * capacity))
    return kNoMemory;
  cs->vertex_capacity = static_cast<int>(capacity);
  if (cs->vertex_used > cs->vertex_capacity) cs->vertex_used = cs->vertex_capacity;
  return 0;
}

}  // namespace

// Makes room for n more vertices beyond those used, with spare space so that repeated calls seldom
// reallocate. pxr_vertices_resize sets the exact number instead and may cut off used vertices.
int pxr_vertices_reserve(pxr_process_cad *cs, int n) {
  const long long capacity = pxr_grown_capacity(cs->vertex_capacity, cs->vertex_used, n);
  if (capacity < 0) return kNoMemory;
  return capacity == cs->vertex_capacity ? 0 : set_vertex_capacity(cs, capacity);
}

int pxr_vertices_resize(pxr_process_cad *cs, int n) { return n < 0 ? kNoMemory : set_vertex_capacity(cs, n); }

int pxr_uvmesh_reserve(pxr_uvmesh *m, int points, int elements) {
  const long long pc = pxr_grown_capacity(m->point_capacity, m->point_count, points);
  const long long ec = pxr_grown_capacity(m->element_capacity, m->element_count, elements);
  if (pc < 0 || ec < 0) return kNoMemory;
  if (pc != m->point_capacity) {
    if (!resize_zeroed(m->points, 2LL * m->point_capacity, 2 * pc)) return kNoMemory;
    // Recorded before the elements are touched, so the point array and its capacity still agree if
    // the element array then fails to grow. A point takes 2 values, an element 6.
    m->point_capacity = static_cast<int>(pc);
  }
  if (ec != m->element_capacity) {
    if (!resize_zeroed(m->elements, 6LL * m->element_capacity, 6 * ec)) return kNoMemory;
    m->element_capacity = static_cast<int>(ec);
  }
  return 0;
}

int pxr_uvmesh_reserve_ints(pxr_face *face, int n) {
  const long long capacity = pxr_grown_capacity(face->local_map_capacity, face->local_map_used, n);
  if (capacity < 0) return kNoMemory;
  return capacity == face->local_map_capacity ? 0
                                              : pxr_face_local_map_resize(face, static_cast<int>(capacity));
}

int pxr_face_local_map_resize(pxr_face *face, int n) {
  if (n < 0 || !resize_zeroed(face->local_map, face->local_map_capacity, n)) return kNoMemory;
  face->local_map_capacity = n;
  if (face->local_map_used > n) face->local_map_used = n;
  return 0;
}

void pxr_uvmesh_free(pxr_uvmesh *m) {
  if (!m) return;
  quorvane_free(m->points);
  quorvane_free(m->elements);
  quorvane_free(m);
}

void pxr_face_patch_free(pxr_face_patch *patch) {
  if (!patch) return;
  pxr_uvmesh_free(patch->uvmesh);
  quorvane_free(patch->elements);
  quorvane_free(patch);
}

// Also releases a partly imported state, because the loops follow the counts that the import sets
// next to its allocations. The CAD objects and their support polylines are left alone, and so are
// a curve's reference and wire, which point into the face edge and wire arrays freed here.
void pxr_process_cad_free(pxr_process_cad *cs) {
  if (!cs) return;
  for (int i = 0; i < cs->face_count; ++i) {
    pxr_face &f = cs->faces[i];
    for (int p = 0; p < f.edge_count; ++p) {
      pxr_face_edge &e = f.edges[p];
      quorvane_free(e.lengths);
      quorvane_free(e.line_mesh);
      quorvane_free(e.vertex_ids);
    }
    quorvane_free(f.edges);
    quorvane_free(f.points);
    pxr_uvmesh_free(f.uvmesh);
    quorvane_free(f.local_map);
    pxr_face_patch_free(f.patch);
    pxr_background_free(f.background);
    qv::int_map_free(f.end_map);
    qv::key_map_free(f.midpoint_map);
  }
  quorvane_free(cs->faces);
  quorvane_free(cs->polygonal_faces);
  for (int w = 0; w < cs->wire_count; ++w) {
    quorvane_free(cs->wires[w].lengths);
    quorvane_free(cs->wires[w].line_mesh);
    quorvane_free(cs->wires[w].vertex_ids);
  }
  quorvane_free(cs->wires);
  for (int i = 0; i < cs->local_size_count; ++i) quorvane_free(cs->local_sizes[i].size);
  quorvane_free(cs->local_sizes);
  quorvane_free(cs->vertices);
  for (int c = 0; c < cs->curve_count; ++c) {
    quorvane_free(cs->curves[c].local_size);
    quorvane_free(cs->curves[c].anisotropic_pair);
    quorvane_free(cs->curves[c].sample_metrics);
    quorvane_free(cs->curves[c].sample_abscissae);
  }
  quorvane_free(cs->curves);
  quorvane_free(cs->vertex_metrics);
  quorvane_free(cs->vertex_xyz);
  quorvane_free(cs->vertex_ints);
  if (cs->edge_uses.uses) qv::key_multimap_free(cs->edge_uses.uses);
  qv::int_set_free(cs->polygonal_edges);
  for (int i = 0; i < cs->uvmesh_count; ++i) pxr_uvmesh_free(cs->uvmeshes[i]);
  quorvane_free(cs->uvmeshes);
  if (pxr_periodicity *pr = cs->periodicity) {
    qv::int_map_free(pr->point_class);
    if (pr->point_members) qv::key_multimap_free(pr->point_members);
    qv::int_map_free(pr->edge_class);
    dcm_pair_map_free(pr->edge_orientation);
    if (pr->edge_members) qv::key_multimap_free(pr->edge_members);
    qv::int_map_free(pr->face_class);
    qv::int_map_free(pr->face_master);
    if (pr->face_members) qv::key_multimap_free(pr->face_members);
    qv::int_map_free(pr->face_index);
    quorvane_free(cs->periodicity->vertex_periodic_ids);
    quorvane_free(cs->periodicity);
  }
  quorvane_free(cs);
}

// Makes the other occurrences of an edge agree with the reference: one running the same way along
// the curve must have the same co-orientation, one running the opposite way a different one. With
// a reference of 1, a reversed occurrence that also says 1 is set to -1. A degenerate edge has no
// direction to compare and is left as it is.
int pxr_correct_coorientation(pxr_process_cad *cs, int row, pxr_face_edge *ref) {
  if (ref->flags & kPxrEdgeDegenerate) return 0;
  double d1[3], dn[3];
  // Both directions point into the curve, d1 from its first point and dn from its last, each to
  // the nearest point that does not coincide with it.
  if (!chord_direction(*ref, 0, 1, d1) || !chord_direction(*ref, ref->support_count - 1, -1, dn)) return -1;
  const bool closed = ref->extremity_ids[0] == ref->extremity_ids[1];
  const int a = ref->coorientation;
  qv::key_multimap_cursor cursor;
  row_cursor(&cursor, cs->edge_uses.uses, row);
  while (const int *tuple = qv::key_multimap_next_tuple(&cursor)) {
    pxr_face_edge &s = occurrence(cs, tuple);
    if (&s == ref) continue;
    bool same = false;
    if (closed) {
      double e1[3];
      if (!chord_direction(s, 0, 1, e1)) return -1;
      // On a closed curve both ends have the same id, so the start directions decide. For a circle
      // left upwards, d1 is about (0, 1) and dn about (0, -1); an occurrence starting with (0, -1)
      // scores -1 against 1 and runs the opposite way.
      same = qv::dot3(d1, e1) > qv::dot3(e1, dn);
    } else {
      same = s.extremity_ids[0] == ref->extremity_ids[0];
    }
    if ((same && s.coorientation != a) || (!same && s.coorientation == a)) {
      plexura_process *process = cs->process;
      std::snprintf(process->message, sizeof process->message,
                    "Correcting coorientation on edge with id %d \n", s.id);
      pxr_gen_message(process, 0, process->message);
      s.coorientation = same ? a : -a;
    }
  }
  return 0;
}

// Edge curves come first, in the order of the edge ids' slots, then the wires: 5 distinct edges
// and 2 wires give curves 0 to 4 and 5 to 6. The index is written back into every occurrence and
// wire.
int pxr_build_curve_table(pxr_process_cad *cs) {
  const qv::key_multimap *uses = cs->edge_uses.uses;
  const int rows = uses ? uses->key_set->count : 0;
  const int count = rows + cs->wire_count;
  if (count == 0) return 0;
  cs->curves = qv::alloc_array<pxr_curve>(count);
  if (!cs->curves) return kNoMemory;
  cs->curve_count = count;
  for (int r = 1; r <= rows; ++r) {
    pxr_curve &c = cs->curves[r - 1];
    c.id = uses->key_set->keys[r];
    if (int s = curve_sizes(cs, c)) return s;
    pxr_face_edge *last = nullptr, *preferred = nullptr;
    qv::key_multimap_cursor cursor;
    row_cursor(&cursor, uses, r);
    while (const int *tuple = qv::key_multimap_next_tuple(&cursor)) {
      pxr_face_edge &e = occurrence(cs, tuple);
      e.curve = r - 1;
      last = &e;
      // An occurrence with a discretisation or with property 8 is preferred as the reference, the
      // last such one if there are several; failing that, the last occurrence of all serves.
      if ((e.flags & kPxrEdgeDcad) || has_property(e.cad_edge, 8)) preferred = &e;
    }
    pxr_face_edge *ref = preferred ? preferred : last;
    ref->flags |= kPxrEdgeReference;
    c.reference = ref;
    if (int s = pxr_correct_coorientation(cs, r, ref)) return s;
  }
  for (int w = 0; w < cs->wire_count; ++w) {
    pxr_curve &c = cs->curves[rows + w];
    c.id = cs->wires[w].id;
    c.wire = &cs->wires[w];
    if (int s = curve_sizes(cs, c)) return s;
    cs->wires[w].curve = rows + w;
  }
  return 0;
}

// Gives equal ids the same vertex number, whether they come from edge ends, face points, polygonal
// corners or wire ends. Numbers follow the first appearance in that order, so changing the order
// of the loops renumbers the vertices.
int pxr_number_vertices(pxr_process_cad *cs) {
  const int capacity = pxr_vertex_numbering_capacity(cs->face_count);
  struct KeySetFree {
    void operator()(qv::int_key_set *set) const { qv::key_set_free(set); }
  };
  std::unique_ptr<qv::int_key_set, KeySetFree> ids(qv::key_set_new<qv::int_key>(capacity, capacity));
  if (!ids) return kNoMemory;
  auto number = [&](int id, int *index) {
    // Slots start at 1 and 0 means that the insertion failed, hence the shift by one. The ids 10,
    // 20, 10 get the numbers 0, 1, 0, and the id of vertex v is read back from key v + 1.
    const int slot = qv::key_set_insert(ids.get(), id);
    if (slot == 0) return false;
    *index = slot - 1;
    return true;
  };
  for (int i = 0; i < cs->face_count; ++i) {
    pxr_face &f = cs->faces[i];
    for (int p = 0; p < f.edge_count; ++p)
      for (int k = 0; k < 2; ++k)
        if (!number(f.edges[p].extremity_ids[k], &f.edges[p].extremity_vertices[k])) return kNoMemory;
  }
  for (int i = 0; i < cs->face_count; ++i)
    for (int j = 0; j < cs->faces[i].point_count; ++j)
      if (!number(cs->faces[i].points[j].id, &cs->faces[i].points[j].vertex)) return kNoMemory;
  for (int i = 0; i < cs->polygonal_face_count; ++i) {
    pxr_polygonal_face &pf = cs->polygonal_faces[i];
    for (int j = 0; j < pf.side_count; ++j)
      if (!number(pf.point_ids[j], &pf.vertices[j])) return kNoMemory;
  }
  for (int w = 0; w < cs->wire_count; ++w)
    for (int k = 0; k < 2; ++k)
      if (!number(cs->wires[w].extremity_ids[k], &cs->wires[w].extremity_vertices[k])) return kNoMemory;

  const int n = ids->count;
  if (n > 0) {
    cs->vertices = qv::alloc_array<pxr_cad_vertex>(n);
    if (!cs->vertices) return kNoMemory;
    cs->vertex_count = n;
    for (int v = 0; v < n; ++v) cs->vertices[v].id = ids->keys[v + 1];
  }
  // The coordinate array must have its final size before the loops below write into it by vertex
  // number.
  if (int s = pxr_vertices_resize(cs, n)) return s;
  cs->vertex_used = n;

  // Only polygonal corners and face points receive coordinates in this function; a vertex known
  // solely as an end of an edge or wire does not.
  for (int i = 0; i < cs->polygonal_face_count; ++i) {
    pxr_polygonal_face &pf = cs->polygonal_faces[i];
    double xyz[12];
    if (int s = quorvane_cad_polygonal_face_get_points_coordinates(pf.cad_face, xyz)) return s;
    for (int j = 0; j < pf.side_count; ++j)
      std::memcpy(cs->vertex_xyz + 3 * pf.vertices[j], xyz + 3 * j, sizeof(double) * 3);
  }
  // Runs after the polygonal faces, so for a vertex found in both the point evaluated on the
  // face's surface replaces the polygon's corner.
  for (int i = 0; i < cs->face_count; ++i) {
    pxr_face &f = cs->faces[i];
    for (int j = 0; j < f.point_count; ++j)
      if (int s = pxr_cad_face_point(f.cad_face, f.points[j].uv, cs->vertex_xyz + 3 * f.points[j].vertex))
        return s;
  }
  return 0;
}

int pxr_face_element_kinds(pxr_process_cad *cs) {
  plexura_process *process = cs->process;
  if (!(process->flags & kPxrProcessLocalElementMap) || !process->element_generation_map) {
    for (int i = 0; i < cs->face_count; ++i)
      std::snprintf(cs->faces[i].element_kind, kPxrElementKindSize, "%s", process->element_kind);
    return 0;
  }
  quorvane_element_generation_fn fn = nullptr;
  void *user_data = nullptr;
  if (int s = quorvane_element_generation_map_get_function(process->element_generation_map, &fn)) return s;
  if (int s = quorvane_element_generation_map_get_user_data(process->element_generation_map, &user_data))
    return s;
  if (!fn) return -1;
  // An unknown type does not end the loop: the remaining faces are still asked, so every bad one
  // sends its message, and -1 is returned at the end. A callback that fails ends it at once with
  // its own status.
  int result = 0;
  for (int i = 0; i < cs->face_count; ++i) {
    pxr_face &f = cs->faces[i];
    int type = 0;
    if (int s = fn(f.id, &type, user_data)) return s;
    if (type == 0) {
      std::strcpy(f.element_kind, "p1");
    } else if (type == 1) {
      std::strcpy(f.element_kind, "q1.0");
    } else {
      pxr_gen_message(process, 0, "Error : unknown element type required\n");
      f.element_kind[0] = '\0';
      result = -1;
    }
  }
  return result;
}

// Runs the import steps in the order of their needs. A failure returns at once and leaves the
// state partly filled, in a form pxr_process_cad_free can release.
int pxr_process_import_cad(pxr_process_cad *cs) {
  if (!cs) return -1;
  for (int d = 0; d < 3; ++d) cs->box_min[d] = kInf, cs->box_max[d] = -kInf;
  // With only a discrete CAD given, the model is taken from it; with neither, the import fails.
  if (!cs->cad && cs->dcad)
    if (int s = quorvane_dcad_get_cad(cs->dcad, &cs->cad)) return s;
  quorvane_cad_t *cad = cs->cad;
  if (!cad) return -1;
  int faces = 0, polygonal = 0, wires = 0;
  if (int s = quorvane_cad_get_face_count(cad, &faces)) return s;
  if (int s = quorvane_cad_get_polygonal_face_count(cad, &polygonal)) return s;
  if (int s = quorvane_cad_get_wire_count(cad, &wires)) return s;

  if (faces > 0) {
    cs->edge_uses.uses = qv::key_multimap_new(faces, faces, 2 * faces, 2, 2);
    cs->faces = qv::alloc_array<pxr_face>(faces);
    if (!cs->edge_uses.uses || !cs->faces) return kNoMemory;
    cs->face_count = faces;
    for (int i = 0; i < faces; ++i) {
      quorvane_cad_face_t *face = nullptr;
      if (int s = quorvane_cad_get_face(cad, i + 1, &face)) return s;
      if (int s = import_face(cs, face, i)) return s;
    }
  }
  if (polygonal > 0) {
    cs->polygonal_edges = qv::int_set_new(3 * polygonal, 3 * polygonal);
    cs->polygonal_faces = qv::alloc_array<pxr_polygonal_face>(polygonal);
    if (!cs->polygonal_edges || !cs->polygonal_faces) return kNoMemory;
    cs->polygonal_face_count = polygonal;
    for (int i = 0; i < polygonal; ++i) {
      quorvane_cad_polygonal_face_t *face = nullptr;
      if (int s = quorvane_cad_get_polygonal_face(cad, i + 1, &face)) return s;
      if (int s = import_polygonal_face(cs, face, i)) return s;
    }
  }
  if (wires > 0) {
    cs->wires = qv::alloc_array<pxr_wire>(wires);
    if (!cs->wires) return kNoMemory;
    cs->wire_count = wires;
    for (int i = 0; i < wires; ++i) {
      quorvane_cad_wire_t *wire = nullptr;
      if (int s = quorvane_cad_get_wire(cad, i + 1, &wire)) return s;
      if (int s = import_wire(cs, wire, i)) return s;
    }
  }
  for (int d = 0; d < 3; ++d) cs->box_extent[d] = cs->box_max[d] - cs->box_min[d];
  // The diagonal of the box around the face edges' and wires' support points: extents 3, 4 and 12
  // give 13.
  cs->reference_length =
      std::sqrt(cs->box_extent[0] * cs->box_extent[0] + cs->box_extent[1] * cs->box_extent[1] +
                cs->box_extent[2] * cs->box_extent[2]);
  if (int s = face_local_geometric_sizes(cs)) return s;
  // Needs the complete edge uses, faces and wires. The curves keep pointers into the last two
  // arrays, so these must not be reallocated afterwards.
  if (int s = pxr_build_curve_table(cs)) return s;
  if (int s = pxr_number_vertices(cs)) return s;
  if (int s = pxr_face_element_kinds(cs)) return s;
  cs->flags &= ~kPxrCadLoopState;
  return 0;
}
