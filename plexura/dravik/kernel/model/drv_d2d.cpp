// A face's parameter domain triangulated by the shared uv-domain engine:
// every discretisation point of the live edge uses is a vertex (the ends
// of uses meeting at one uv point class are one vertex), every segment a
// constrained edge, internal curves constraining without separating. What
// the engine cannot insert or enforce is listed with its cause, never
// fatal: the triangulation stays usable without it.

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_face_domain.h"
#include "common/support/qv_memory.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "quorvane/status.h"

namespace {

using qv::uv_domain;
using qv::uv_triangle;
namespace uvd = qv::uvd;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A use with one point (first equal to last) still counts as live; it gives one vertex and no
// interior points.
bool live(const drv_edge *e) { return !(e->flags1 & DRV_EDGE_REMOVED) && e->points && e->last >= e->first; }

// The uv point class of an end, by its representative; a uv point without
// a class record is its own class; 0 for none.
int class_key(const drv_face *face, int index) {
  // Class 0 tells end_vertex that nothing can be shared, so two ends with index 0 get two separate
  // vertices even at the same uv.
  if (index <= 0) return 0;
  if (index >= face->uv_point_classes.count || !face->uv_point_classes.items) return index;
  const drv_uv_point_class *c = drv_face_uv_class(face, index);
  // Ends meeting at one class get the same key: if points 7 and 12 both have representative 7,
  // both give 7 and end_vertex finds one vertex for them.
  return c && c->rep_index > 0 ? c->rep_index : index;
}

// Makes room for the space points of vertices 1 to capacity. Vertices are numbered from 1, hence
// the extra slot: growing from 0 to 4 takes 15 doubles and clears indices 3 to 14. The pointer and
// the capacity are assigned together after the check, so a failed growth leaves both as they were.
int grow_xyz(drv_d2d *d, int capacity) {
  if (capacity <= d->xyz_capacity) return 0;
  auto *grown = qv::realloc_array(d->xyz, 3LL * (capacity + 1));
  if (!grown) return QUORVANE_STATUS_NOMEM;
  for (long i = 3L * (d->xyz_capacity + 1); i < 3L * (capacity + 1); ++i) grown[i] = 0.0;
  d->xyz = grown;
  d->xyz_capacity = capacity;
  return 0;
}

// Gives 0 without a session, so the messages below, sent from level 10 up, are not reached with a
// null session.
int trace_level(const drv_face *face) {
  return face->cad && face->cad->session ? face->cad->session->tolerances.trace_level : 0;
}

// ---------------------------------------------------------------------------
// Rejections

// The inserted vertex nearest to v; the later index wins a tie.
int nearest_inserted(const uv_domain *d, int v) {
  // Positions are in the domain's scaled frame, so the nearest vertex is meant in that frame and
  // not in space or raw uv. The result is 0 when no other vertex qualifies.
  const double *p = uvd::position(d, v);
  int best = 0;
  double best_d2 = kInfinity;
  for (int w = 1; w <= d->vertex_count; ++w) {
    const int f = d->vertices[w].flags;
    if (w == v || !(f & qv::kUvInserted) || !(f & qv::kUvPending)) continue;
    const double dx = d->vertices[w].uv[0] - p[0], dy = d->vertices[w].uv[1] - p[1];
    const double d2 = dx * dx + dy * dy;
    if (d2 <= best_d2) {
      best_d2 = d2;
      best = w;
    }
  }
  return best;
}

// Must follow uvd::insert_vertices, whose kUvInserted marks it reads. It counts first and
// allocates exactly that many records; with nothing rejected the list stays unallocated.
int list_rejected_vertices(drv_d2d *r, const drv_face *face) {
  uv_domain *d = r->domain;
  int count = 0;
  for (int v = d->inserted_count + 1; v <= d->vertex_count; ++v) {
    const int f = d->vertices[v].flags;
    if ((f & qv::kUvPending) && !(f & qv::kUvInserted)) ++count;
  }
  if (count == 0) return 0;
  r->rejected_vertices = qv::alloc_array<drv_d2d_rejected_vertex>(count);
  if (!r->rejected_vertices) return QUORVANE_STATUS_NOMEM;
  for (int v = d->inserted_count + 1; v <= d->vertex_count; ++v) {
    const int f = d->vertices[v].flags;
    // The same test as in the counting loop: the array has exactly count records, so a change to
    // one condition must be made in both.
    if ((f & qv::kUvPending) && !(f & qv::kUvInserted))
      r->rejected_vertices[r->rejected_vertex_count++] = {v, nearest_inserted(d, v)};
  }
  drv_session *s = face->cad ? face->cad->session : nullptr;
  const int level = trace_level(face);
  if (level >= 10) drv_send_format(s, 0, "  Rejected vertices @ %i : %i \n", face->id, count);
  for (int i = 0; level >= 100 && i < count; ++i)
    drv_send_format(s, 0, "      %i with %i\n", r->rejected_vertices[i].vertex, r->rejected_vertices[i].nearest);
  return 0;
}

// What keeps a-b from being an edge: walking around a (then b), the first
// side p-q that the segment crosses tells a vertex lying on it (p or q, 0)
// or a constrained side (p, q).
void obstacle(uv_domain *d, drv_d2d_rejected_edge *out) {
  for (int pass = 0; pass < 2; ++pass) {
    const int a = pass == 0 ? out->a : out->b, b = pass == 0 ? out->b : out->a;
    // A vertex with no triangle is not part of the triangulation, so there is no fan to walk and
    // the search goes on from the other end.
    int t = d->vertices[a].triangle;
    if (t == 0) continue;
    // A fresh stamp marks the triangles met in this pass, so the walk round a stops when it comes
    // full circle, with no list to keep or clear.
    const int stamp = uvd::next_stamp(d);
    const double *pa = uvd::position(d, a), *pb = uvd::position(d, b);
    while (t != 0 && d->triangles[t].stamp != stamp) {
      uv_triangle &tri = d->triangles[t];
      tri.stamp = stamp;
      int i = 0;
      while (i < 3 && tri.v[i] != a) ++i;
      if (i == 3) break;
      const int p = tri.v[(i + 1) % 3], q = tri.v[(i + 2) % 3];
      // The edge a-b exists here after all, so nothing stands in its way and c and d stay 0.
      if (p == b || q == b) return;
      const double *pp = uvd::position(d, p), *pq = uvd::position(d, q);
      const double app = uvd::gated_area(pa, pb, pp), apq = uvd::gated_area(pa, pb, pq);
      // The areas are signed, so a positive product puts both points on one side of a line. With
      // app = 3, apq = -2 and a, b at 4 and -1 from p-q, both products are negative and the
      // segments cross. A zero product is not apart, which lets the vertex-on-segment tests below
      // see the touching case.
      const bool apart = app * apq > 0 || uvd::gated_area(pp, pq, pa) * uvd::gated_area(pp, pq, pb) > 0;
      if (!apart) {
        // The vertex p lies on the line a-b within the tolerance, and d stays 0 to tell a vertex
        // cause from a side cause. This is tested before the side, so a segment through an end of
        // a constrained side is reported with that vertex.
        if (std::fabs(app) < 1e-6) {
          out->c = p;
          return;
        }
        if (std::fabs(apq) < 1e-6) {
          out->c = q;
          return;
        }
        // Side i is the one opposite a, that is p-q. A crossed side that is free is no cause to
        // report, and the walk continues.
        if (tri.mark[i] != qv::kUvFree) {
          out->c = p;
          out->d = q;
          return;
        }
      }
      const int across_q = tri.n[(i + 1) % 3], across_p = tri.n[(i + 2) % 3];
      // The neighbour over side a-q is tried first, which keeps the walk turning one way; the one
      // over a-p is taken when the first has already been visited. Zero ends the pass.
      t = d->triangles[across_q].stamp != stamp ? across_q : (d->triangles[across_p].stamp != stamp ? across_p : 0);
    }
  }
}

// Must follow uvd::enforce_segments, since a segment without kUvEnforced is taken as rejected. The
// first two ints of a segment's key are its vertices and the third its flags.
int list_rejected_edges(drv_d2d *r, const drv_face *face) {
  uv_domain *d = r->domain;
  const auto *segments = d->segments;
  int count = 0;
  for (int s = 1; s <= segments->count; ++s)
    if (!(segments->keys[s].v[2] & qv::kUvEnforced)) ++count;
  if (count == 0) return 0;
  r->rejected_edges = qv::alloc_array<drv_d2d_rejected_edge>(count);
  if (!r->rejected_edges) return QUORVANE_STATUS_NOMEM;
  for (int s = 1; s <= segments->count; ++s) {
    const int *v = segments->keys[s].v;
    if (v[2] & qv::kUvEnforced) continue;
    drv_d2d_rejected_edge &e = r->rejected_edges[r->rejected_edge_count++];
    // The zeros stand for no cause found; obstacle overwrites c, and d for a side, when it meets
    // one.
    e = {v[0], v[1], 0, 0};
    obstacle(d, &e);
  }
  drv_session *s = face->cad ? face->cad->session : nullptr;
  const int level = trace_level(face);
  if (level >= 10) drv_send_format(s, 0, "  Rejected edges @ %i : %i \n", face->id, count);
  for (int i = 0; level >= 100 && i < count; ++i) {
    const drv_d2d_rejected_edge &e = r->rejected_edges[i];
    drv_send_format(s, 0, "      (%i, %i) with (%i, %i) \n", e.a, e.b, e.c, e.d);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Debug output: the uv and xyz meshes after insertion, and a count of the
// inverted and flat triangles.

struct MeshDeleter {
  void operator()(quorvane_mesh_t *m) const { quorvane_mesh_delete(m); }
};
using Mesh = std::unique_ptr<quorvane_mesh_t, MeshDeleter>;

// Writes the triangulation into m, with the uv plane as coordinates when uv is set and the space
// points otherwise. It stops at the first call that fails and gives false. Vertices that were not
// inserted are written too, with tag 0.
bool fill(const drv_d2d *r, quorvane_mesh_t *m, bool uv) {
  const uv_domain *d = r->domain;
  bool ok = quorvane_mesh_set_vertex_count(m, d->vertex_count) == 0;
  for (int v = 1; ok && v <= d->vertex_count; ++v) {
    const double *p = d->vertices[v].uv;
    // Undoes the frame that drv_face_locate_uv applies: with offset 2 and scale 10, uv 0.5 is held
    // as 7 and comes back as (7 - 2) / 10 = 0.5.
    const double xyz[3] = {(p[0] - d->offset[0]) / d->scale, (p[1] - d->offset[1]) / d->scale, 0.0};
    const int tag = (d->vertices[v].flags & qv::kUvInserted) ? 1 : 0;
    ok = quorvane_mesh_set_vertex_coordinates(m, v, uv ? xyz : r->xyz + 3L * v) == 0 &&
         quorvane_mesh_set_vertex_tag(m, v, &tag) == 0;
  }
  const auto *segments = d->segments;
  ok = ok && quorvane_mesh_set_edge_count(m, segments->count) == 0;
  for (int s = 1; ok && s <= segments->count; ++s)
    ok = quorvane_mesh_set_edge_vertices(m, s, segments->keys[s].v) == 0;
  int live_count = 0;
  // A triangle whose first vertex is 0 is an empty slot. The mesh numbers the others without gaps:
  // with slots 1 and 3 in use, slot 3 becomes triangle 2.
  for (int t = 1; t <= d->triangle_count; ++t) live_count += d->triangles[t].v[0] != 0;
  ok = ok && quorvane_mesh_set_triangle_count(m, live_count) == 0;
  for (int t = 1, n = 0; ok && t <= d->triangle_count; ++t) {
    const uv_triangle &tri = d->triangles[t];
    if (tri.v[0] == 0) continue;
    ok = quorvane_mesh_set_triangle_vertices(m, ++n, tri.v) == 0;
    const int tag = (tri.flags & qv::kUvOutside) ? 1 : 0;
    if (ok && uv) ok = quorvane_mesh_set_triangle_tag(m, n, &tag) == 0;
  }
  return ok;
}

// Works only in a debug session, and its failures are not passed on, so a mesh that cannot be
// written does not stop the build. It runs before the segments are enforced: the edges written are
// those asked for, not necessarily edges of the triangles.
void debug_output(drv_d2d *r, drv_face *face) {
  drv_session *s = face->cad ? face->cad->session : nullptr;
  if (!s || !s->debug) return;
  char name[48], uv_path[sizeof s->debug_directory + 48], xyz_path[sizeof s->debug_directory + 48];
  std::snprintf(name, sizeof name, "d2d.uv.%05i.mesh", face->id);
  const bool paths = drv_debug_path(s, name, uv_path, sizeof uv_path) != 0;
  std::snprintf(name, sizeof name, "d2d.xyz.%05i.mesh", face->id);
  if (paths && drv_debug_path(s, name, xyz_path, sizeof xyz_path)) {
    quorvane_context_t *context = quorvane_context_new();
    if (context) {
      Mesh uv(quorvane_mesh_new_in_memory(context)), xyz(quorvane_mesh_new_in_memory(context));
      if (uv && xyz && fill(r, uv.get(), true) && fill(r, xyz.get(), false) &&
          quorvane_mesh_write_mesh(uv.get(), uv_path) == 0)
        quorvane_mesh_write_mesh(xyz.get(), xyz_path);
      // Both meshes were made in this context, so they are released before it; left to the end of
      // the scope they would outlive it.
      uv.reset();
      xyz.reset();
      quorvane_context_delete(context);
    }
  }
  const uv_domain *d = r->domain;
  int inverted = 0, flat = 0;
  for (int t = 1; t <= d->triangle_count; ++t) {
    const uv_triangle &tri = d->triangles[t];
    if (tri.v[0] == 0) continue;
    const double a = uvd::gated_area(uvd::position(d, tri.v[0]), uvd::position(d, tri.v[1]), uvd::position(d, tri.v[2]));
    // Areas are in the scaled frame: below 0 is inverted, from 0 up to 1e-6 is flat.
    if (a < 0) ++inverted;
    else if (a < 1e-6) ++flat;
    for (int k = 0; k < 3; ++k) {
      const int nb = tri.n[k];
      if (nb != 0 && d->triangles[nb].n[0] != t && d->triangles[nb].n[1] != t && d->triangles[nb].n[2] != t) return;
    }
  }
  if (inverted != 0 || flat != 0) drv_send_format(s, 0, "sma : %i %i \n", inverted, flat);
}

// ---------------------------------------------------------------------------
// Building

int interior_point_count(const drv_face *face) {
  long n = 0;
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (live(e) && e->last - e->first > 1) n += e->last - e->first - 1;
  }
  return n > (1 << 28) ? -1 : static_cast<int>(n);
}

// The vertex of an end of a use: the one of its uv point class, or a new one.
int end_vertex(drv_d2d *r, drv_intmap *map, int key, const double *point, int *vertex) {
  if (key != 0 && drv_intmap_find(map, key, vertex)) return 0;
  // Points are (t, u, v, x, y, z), so uv starts at offset 1 and xyz at offset 3. The first use to
  // reach a class fixes the coordinates of its vertex; later ones take that vertex whatever their
  // own point is.
  if (const int status = drv_d2d_add_vertex(r, point + 1, point + 3, vertex); status != 0) return status;
  if (key != 0 && !drv_intmap_set(map, key, *vertex)) return QUORVANE_STATUS_NOMEM;
  return 0;
}

// Turns each live use into a chain of segments, with ends looked up by class and a new vertex for
// each interior point. Any failure returns at once with the vertices and segments added so far
// left in the domain.
int add_points(drv_d2d *r, drv_face *face) {
  struct MapDeleter {
    void operator()(drv_intmap *m) const { drv_intmap_free(m); }
  };
  // The added 1 keeps both sizes at least 1: drv_intmap_new refuses 0, and a face without edge
  // uses would be reported as out of memory.
  std::unique_ptr<drv_intmap, MapDeleter> map(drv_intmap_new(face->edge_use_count + 1, face->edge_use_count + 1));
  if (!map) return QUORVANE_STATUS_NOMEM;
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!live(e)) continue;
    const bool internal = !(e->flags2 & DRV_EDGE_BOUNDING);
    int previous = 0;
    if (const int status = end_vertex(r, map.get(), class_key(face, e->end_uv_points[0]), drv_edge_point(e, e->first),
                                      &previous);
        status != 0)
      return status;
    for (int k = e->first + 1; k < e->last; ++k) {
      int v = 0;
      if (const int status = drv_d2d_add_vertex(r, drv_edge_point(e, k) + 1, drv_edge_point(e, k) + 3, &v); status != 0)
        return status;
      if (uvd::add_segment(r->domain, previous, v, internal) != 0) return QUORVANE_STATUS_NOMEM;
      previous = v;
    }
    // A single point is one vertex, whatever the classes of its two ends.
    int last = previous;
    const int end_key = class_key(face, e->end_uv_points[1]);
    if (e->first == e->last) {
      int known = 0;
      // Records the vertex for the end's class unless another use has already done so; replacing
      // that entry would split later uses from the vertex earlier ones share.
      if (end_key != 0 && !drv_intmap_find(map.get(), end_key, &known) && !drv_intmap_set(map.get(), end_key, last))
        return QUORVANE_STATUS_NOMEM;
    } else if (const int status = end_vertex(r, map.get(), end_key, drv_edge_point(e, e->last), &last); status != 0) {
      return status;
    }
    // Closes the chain: for points 1 to 3 with vertices 5, 6, 7, the loop adds 5-6 and this adds
    // 6-7.
    if (uvd::add_segment(r->domain, previous, last, internal) != 0) return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

// The face's uv box, or the origin alone when it has no usable box.
void face_box(const drv_face *face, double box[4]) {
  box[0] = face->uv_min[0];
  box[1] = face->uv_min[1];
  box[2] = face->uv_max[0];
  box[3] = face->uv_max[1];
  // A box of zero width or height is accepted; a reversed one, as well as one with a NaN or
  // infinite bound, is not.
  const bool usable = std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) &&
                      std::isfinite(box[3]) && box[0] <= box[2] && box[1] <= box[3];
  if (!usable) box[0] = box[1] = box[2] = box[3] = 0.0;
}

int build(drv_d2d *r, drv_face *face, int n) {
  uv_domain *d = r->domain;
  // Starting sizes only: n leaves out the ends of uses, and drv_d2d_add_vertex follows the
  // domain's capacity if it grows.
  if (uvd::reserve_vertices(d, n + 4) != 0 || uvd::reserve_triangles(d, std::max(n, 2)) != 0 ||
      grow_xyz(r, n + 4) != 0)
    return QUORVANE_STATUS_NOMEM;
  d->segments = qv::key_set_new<qv::record_key<6>>(std::max(2, n), std::max(2, n));
  if (!d->segments) return QUORVANE_STATUS_NOMEM;
  double box[4];
  face_box(face, box);
  // The frame must be set before add_points, since vertices are held in frame coordinates and
  // converted back with the same offset and scale.
  uvd::set_frame(d, box);
  if (uvd::build_grid(d) != 0) return QUORVANE_STATUS_NOMEM;
  if (const int status = add_points(r, face); status != 0) return status;
  if (uvd::build_grid(d) != 0) return QUORVANE_STATUS_NOMEM;
  if (const int status = uvd::insert_vertices(d); status != 0) return status;
  // The rejections are not errors: both lists are filled and the build goes on. A nonzero status
  // here means that memory ran out.
  if (const int status = list_rejected_vertices(r, face); status != 0) return status;
  debug_output(r, face);
  if (const int status = uvd::enforce_segments(d); status != 0) return status;
  if (const int status = list_rejected_edges(r, face); status != 0) return status;
  if (const int status = uvd::classify(d); status != 0) return status;
  uvd::compact(d);
  if (uvd::build_grid(d) != 0) return QUORVANE_STATUS_NOMEM;
  return uvd::locate_cell_centres(d);
}

}  // namespace

// Adds a vertex and its space point, taken from xyz when given, else from the surface at uv, else
// the origin. With valid arguments, k is 0 on failure, as it is set last.
int drv_d2d_add_vertex(drv_d2d *r, const double *uv, const double *xyz, int *k) {
  if (!r || !r->domain || !uv || !k) return -1;
  *k = 0;
  uv_domain *d = r->domain;
  double p[3] = {0, 0, 0};
  if (xyz) {
    p[0] = xyz[0], p[1] = xyz[1], p[2] = xyz[2];
  } else if (r->surface) {
    if (const int status = r->surface(uv, p, nullptr, nullptr, nullptr, nullptr, nullptr, r->surface_data); status != 0)
      return status;
  }
  const int v = uvd::add_vertex(d, uv);
  // Grown to the domain's capacity and not to the vertex number, so the two arrays keep the same
  // range and most additions reallocate nothing.
  if (v == 0 || grow_xyz(r, d->vertex_capacity) != 0) return QUORVANE_STATUS_NOMEM;
  // A point off the plane (NaN or infinite) cannot be placed: left out.
  if (!std::isfinite(d->vertices[v].uv[0]) || !std::isfinite(d->vertices[v].uv[1])) {
    d->vertices[v].uv[0] = d->vertices[v].uv[1] = 0.0;
    // Overwrites the flags the vertex had. The vertex keeps its number and is still returned
    // through k, so the caller's chain of segments stays complete.
    d->vertices[v].flags = qv::kUvCreated;
  }
  for (int c = 0; c < 3; ++c) r->xyz[3L * v + c] = p[c];
  *k = v;
  return 0;
}

// Also used on a record whose build stopped early. The surface function and its data come from the
// CAD face and are not released. The pointer in the face's plane is left as it is, so the caller
// must replace it.
void drv_d2d_free(drv_d2d *r) {
  if (!r) return;
  qv::destroy(r->domain);
  quorvane_free(r->xyz);
  quorvane_free(r->rejected_vertices);
  quorvane_free(r->rejected_edges);
  quorvane_free(r);
}

// Everything that can fail before the new record is attached leaves the face's previous
// triangulation in place; from then on the old one is gone, whatever build returns.
int drv_d2d_build(drv_face *face) {
  if (!face || !face->cad_face) return -1;
  if (!face->plane && !(face->plane = drv_face_plane_new(face))) return QUORVANE_STATUS_NOMEM;
  const int n = interior_point_count(face);
  if (n < 0) return QUORVANE_STATUS_NOMEM;
  quorvane_cad_surf_fn surface = nullptr;
  void *surface_data = nullptr;
  if (const int status = quorvane_cad_face_get_surf(face->cad_face, &surface, &surface_data); status != 0)
    return status;
  // The lists, grow_xyz and drv_d2d_free read the record's pointers, counts and capacity before
  // anything here sets them, so they have to start at zero.
  auto *r = qv::alloc_array<drv_d2d>(1);
  if (!r) return QUORVANE_STATUS_NOMEM;
  r->domain = qv::create<uv_domain>();
  if (!r->domain) {
    drv_d2d_free(r);
    return QUORVANE_STATUS_NOMEM;
  }
  r->domain->gated = true;
  r->surface = surface;
  r->surface_data = surface_data;
  drv_d2d_free(face->plane->d2d);
  // Attached at once: a failure leaves the partial triangulation to the face.
  face->plane->d2d = r;
  return build(r, face, n);
}

int drv_face_locate_uv(drv_d2d *r, const double *uv, int *inside, double) {
  if (!inside) return -1;
  *inside = 0;
  if (!r || !r->domain || !uv) return -1;
  uv_domain *d = r->domain;
  const double p[2] = {d->offset[0] + d->scale * uv[0], d->offset[1] + d->scale * uv[1]};
  // Written as a negated range test so that a NaN coordinate, which fails every comparison, also
  // ends here as not inside instead of reaching the search.
  if (!(p[0] >= 0 && p[0] <= qv::kUvSquareSide && p[1] >= 0 && p[1] <= qv::kUvSquareSide)) return 0;
  uvd::location loc;
  if (const int status = uvd::locate(d, p, &loc); status != 0) return status;
  // One triangle that is not outside is enough: when the location lists triangles on both sides of
  // a boundary edge, the point counts as inside.
  for (int i = 0; i < loc.count; ++i)
    if (!(d->triangles[loc.triangles[i]].flags & qv::kUvOutside)) *inside = 1;
  return 0;
}
