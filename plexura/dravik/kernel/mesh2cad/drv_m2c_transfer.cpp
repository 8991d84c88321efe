// Size-map transfer from the input mesh to the CAD made from it (see
// drv_m2c_transfer.h).

#include "plexura/dravik/kernel/mesh2cad/drv_m2c_transfer.h"

#include <algorithm>
#include <cstring>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"

namespace {

// Restates a size map of the input mesh as a map on the CAD faces made from it. For sizes at
// vertices, each face gets a patch, a uv triangulation with one size per point, and evaluation
// locates a triangle and interpolates. For sizes by tag, a table leads from the CAD face number to
// the input tag, and evaluation forwards to the input map's function. The data built here passes
// to the new map along with its delete function, or is released when the map cannot be made.
constexpr int kNomem = -5;

// Also takes a half-built patch: plane_patch and flat_patch call it on failure, when the mesh or
// the sizes may still be null.
void patch_free(drv_m2c_size_patch *p) {
  if (!p) return;
  drv_m2c_uvmesh_free(p->mesh);
  quorvane_free(p->sizes);
  quorvane_free(p);
}

// The sizes at the points' input vertices; false when one cannot be read.
bool read_sizes(drv_m2c_size_patch *p, quorvane_sizemap_t *map) {
  // sizes runs parallel to uv_vertices, so the mesh must have all its vertices before this call.
  // An input vertex laid at several uv points is read once for each of them.
  p->sizes = qv::alloc_array<double>(std::max(p->mesh->nb_uv_vertices, 1));
  if (!p->sizes) return false;
  for (int k = 0; k < p->mesh->nb_uv_vertices; ++k)
    if (quorvane_sizemap_iso_mesh_vertex_get_size(map, p->mesh->uv_vertices[k].input_vertex, &p->sizes[k]) != 0)
      return false;
  return true;
}

// A plane class: its faces in the plane frame (no origin offset), each
// input vertex one point.
drv_m2c_size_patch *plane_patch(const drv_mesh2cad *b, const drv_m2c_class *cls, quorvane_sizemap_t *map) {
  // Vertices are numbered in the order the faces first meet them, and faces sharing an input
  // vertex share its point. The grid and the sizes follow once every face is in.
  auto *p = qv::alloc_array<drv_m2c_size_patch>(1);
  if (!p) return nullptr;
  const int nf = cls->face_set->count;
  p->mesh = drv_m2c_uvmesh_new(std::max(nf, 1));
  // Point numbers of the input vertices met so far (0: not yet).
  int *point_of = qv::alloc_array<int>(b->nb_vertices + 1);
  bool ok = p->mesh && point_of && drv_m2c_uvmesh_reserve(p->mesh, std::max(nf, 1), std::max(nf, 1)) == 0;
  drv_m2c_uvmesh *m = p->mesh;
  for (int i = 1; ok && i <= nf; ++i) {
    const drv_m2c_face &face = b->faces[cls->face_set->keys[i]];
    ++m->nb_uv_triangles;
    for (int k = 0; k < 3 && ok; ++k) {
      const int v = face.v[k];
      if (point_of[v] == 0) {
        // The first room is one point per face, which is too little for a single triangle with its
        // 3 points. Room for 1 grows to 12, room for 200 to 220.
        if (m->nb_uv_vertices == m->uv_vertex_capacity) {
          const int room = m->uv_vertex_capacity;
          ok = drv_m2c_uvmesh_reserve(m, room + (room > 119 ? room / 10 : 11), m->uv_triangle_capacity) == 0;
          if (!ok) break;
        }
        drv_m2c_uv_vertex &x = m->uv_vertices[m->nb_uv_vertices++];
        const double *xyz = b->vertices[v].xyz;
        // Dot products with the frame axes: for axes (1,0,0) and (0,1,0), the vertex (2,3,5) lands
        // at uv = (2,3). The offset along the normal drops out of uv and stays in xyz.
        x.u = cls->frame_u[0] * xyz[0] + cls->frame_u[1] * xyz[1] + cls->frame_u[2] * xyz[2];
        x.v = cls->frame_v[0] * xyz[0] + cls->frame_v[1] * xyz[1] + cls->frame_v[2] * xyz[2];
        std::memcpy(x.xyz, xyz, sizeof x.xyz);
        x.input_vertex = v;
        // The count was raised above, so this is the point's number from 1, and 0 remains free to
        // mean not yet met.
        point_of[v] = m->nb_uv_vertices;
      }
      // Indexed again each time: a reserve may have moved the array.
      m->uv_triangles[m->nb_uv_triangles - 1].v[k] = point_of[v];
    }
  }
  quorvane_free(point_of);
  // The order matters: the grid and the sizes both use the final vertex count, and an earlier
  // failure skips both steps.
  ok = ok && drv_m2c_uvmesh_build_grid(m) == 0 && read_sizes(p, map);
  if (!ok) {
    patch_free(p);
    return nullptr;
  }
  return p;
}

// A flat class: its parameter-plane mesh and grid as they are.
drv_m2c_size_patch *flat_patch(const drv_m2c_class *cls, quorvane_sizemap_t *map) {
  auto *p = qv::alloc_array<drv_m2c_size_patch>(1);
  if (!p) return nullptr;
  // The patch owns a copy, so the new map does not depend on the lifetime of the class and
  // patch_free can release it.
  p->mesh = drv_m2c_uvmesh_clone(cls->uvmesh);
  bool ok = p->mesh != nullptr;
  // A clone has a grid just when its source had one, and without a grid drv_m2c_uvmesh_locate
  // finds nothing.
  if (ok && !p->mesh->grid) ok = drv_m2c_uvmesh_build_grid(p->mesh) == 0;
  if (!ok || !read_sizes(p, map)) {
    patch_free(p);
    return nullptr;
  }
  return p;
}

// Callers read face.cls right after this test, so it also has to rule out a null class.
bool is_representative(const drv_m2c_face &f) { return f.cls && (f.flags & DRV_M2C_FACE_REPRESENTATIVE); }

// Takes over data in every case: on success the map deletes it, on failure it is deleted here.
// Callers must not touch it afterwards.
int make_map(quorvane_cad_t *cad, int type, quorvane_sizemap_fn function, void *data, quorvane_cad_delete_fn del,
             quorvane_sizemap_t **result) {
  quorvane_sizemap_t *map = quorvane_sizemap_new(cad, type, function, data);
  if (!map) {
    del(data);
    return kNomem;
  }
  // Until this succeeds the map does not know how to delete data, so the failure branch deletes
  // the map and the data separately.
  if (const int status = quorvane_sizemap_set_delete_function(map, del); status != 0) {
    quorvane_sizemap_delete(map);
    del(data);
    return status;
  }
  *result = map;
  return 0;
}

}  // namespace

// Accepts a table that is only partly filled: the array itself may be null after a failed
// allocation, and faces without a patch have null entries.
void drv_m2c_size_patches_free(void *data) {
  auto *d = static_cast<drv_m2c_size_patches *>(data);
  if (!d) return;
  for (int f = 0; d->patches && f < d->count; ++f) patch_free(d->patches[f]);
  quorvane_free(d->patches);
  quorvane_free(d);
}

// function and user_data belong to the input map and are left alone.
void drv_m2c_tag_size_data_free(void *data) {
  auto *d = static_cast<drv_m2c_tag_size_data *>(data);
  if (!d) return;
  if (d->face_tags) drv_intkeymap_free(d->face_tags);
  quorvane_free(d);
}

// Interpolates the corner sizes linearly over the triangle serving uv. When it returns -1, size is
// not written.
quorvane_status_t drv_m2c_face_size(int face, const double uv[2], double *size, void *data) {
  const auto *d = static_cast<const drv_m2c_size_patches *>(data);
  // A face the builder did not number (the mesher's faces may be renumbered).
  if (!d || face < 1 || face > d->count || !d->patches[face - 1]) return -1;
  const drv_m2c_size_patch *p = d->patches[face - 1];
  const int t = drv_m2c_uvmesh_locate(p->mesh, uv);
  if (t == 0) return -1;
  const int *v = p->mesh->uv_triangles[t - 1].v;
  const drv_m2c_uv_vertex &a = p->mesh->uv_vertices[v[0] - 1], &b = p->mesh->uv_vertices[v[1] - 1],
                          &c = p->mesh->uv_vertices[v[2] - 1];
  // For corners (0,0), (2,0), (0,2) with sizes 1, 2, 4 and uv = (0.5,1): d0 = 4, l1 = 0.25, l2 =
  // 0.5, and the size is 1 + 0.25 + 1.5 = 2.75.
  const double d0 = (b.u - a.u) * (c.v - a.v) - (c.u - a.u) * (b.v - a.v);
  double l1 = 0.0, l2 = 0.0;
  // A triangle without uv area keeps both weights at 0 and gives the size of its first corner.
  if (d0 != 0.0) {
    l1 = ((c.v - a.v) * (uv[0] - a.u) - (c.u - a.u) * (uv[1] - a.v)) / d0;
    l2 = ((b.u - a.u) * (uv[1] - a.v) - (b.v - a.v) * (uv[0] - a.u)) / d0;
  }
  // A point outside the serving triangle is extrapolated and may fall below zero: sizes 1 and 3
  // with l1 = -1 and l2 = 0 give -1, which the clamp turns into 0.
  const double s0 = p->sizes[v[0] - 1], s1 = p->sizes[v[1] - 1], s2 = p->sizes[v[2] - 1];
  *size = std::max(0.0, s0 + l1 * (s1 - s0) + l2 * (s2 - s0));
  return 0;
}

// The position on the face plays no part: the input function is asked by tag alone.
quorvane_status_t drv_m2c_tag_size(int face, const double *, double *size, void *data) {
  const auto *d = static_cast<const drv_m2c_tag_size_data *>(data);
  int tag = 0;
  if (!d || drv_intkeymap_find(d->face_tags, face, &tag) == 0) return -1;
  using tag_fn = quorvane_status_t (*)(int, double *, void *);
  // The caller's own status: a size its function could not give is no size.
  return reinterpret_cast<tag_fn>(d->function)(tag, size, d->user_data);
}

quorvane_status_t drv_m2c_tag_size_forward(int face, double *angle, double *chordal_error, double *min_size,
                                           double *max_size, void *data) {
  const auto *d = static_cast<const drv_m2c_tag_size_data *>(data);
  int tag = 0;
  if (!d || drv_intkeymap_find(d->face_tags, face, &tag) == 0) return -1;
  // The six-argument form of the surface mesher's per-face specifications.
  using spec_fn = quorvane_status_t (*)(int, double *, double *, double *, double *, void *);
  // The stored pointer type is just a carrier. The function has to be cast back to its real
  // signature before the call, since calling through another type is undefined in C++.
  return reinterpret_cast<spec_fn>(d->function)(tag, angle, chordal_error, min_size, max_size, d->user_data);
}

// The input type selects the branch. Null arguments and failed reads of the input's user data or
// function leave *result untouched; the other failures set it to null.
int drv_m2c_transfer_sizemap(drv_mesh2cad *b, quorvane_sizemap_t *sizemap, quorvane_cad_t *cad,
                             quorvane_sizemap_t **result) {
  if (!b || !sizemap || !cad || !result) return -1;
  int type = 0;
  if (const int status = quorvane_sizemap_get_type(sizemap, &type); status != 0) {
    *result = nullptr;
    return status;
  }
  if (type == QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX) {
    *result = nullptr;
    auto *d = qv::alloc_array<drv_m2c_size_patches>(1);
    if (!d) return kNomem;
    d->count = std::max(b->nb_cad_faces, 0);
    // Entries are tested for null before they are set, so the array must come zeroed from
    // alloc_array.
    d->patches = qv::alloc_array<drv_m2c_size_patch *>(std::max(d->count, 1));
    if (!d->patches) {
      drv_m2c_size_patches_free(d);
      return kNomem;
    }
    for (int f = 1; f <= b->nb_faces; ++f) {
      const drv_m2c_face &face = b->faces[f];
      if (!is_representative(face)) continue;
      const drv_m2c_class *cls = face.cls;
      const int n = cls->cad_face_number;
      // Skips classes without a valid CAD face number, and a face that already has its patch,
      // which would otherwise be overwritten and lost.
      if (n < 1 || n > d->count || d->patches[n - 1]) continue;
      drv_m2c_size_patch *p = nullptr;
      if (cls->kind == DRV_M2C_KIND_PLANE) {
        p = plane_patch(b, cls, sizemap);
      } else if (cls->kind == DRV_M2C_KIND_FLAT) {
        p = flat_patch(cls, sizemap);
      } else {
        continue;  // unclassifiable: no patch, its face answers -1
      }
      if (!p) {
        drv_m2c_size_patches_free(d);
        return kNomem;
      }
      d->patches[n - 1] = p;
    }
    // From here make_map answers for d, also when it fails.
    return make_map(cad, QUORVANE_SIZEMAP_TYPE_ISO_CAD_FACE, reinterpret_cast<quorvane_sizemap_fn>(drv_m2c_face_size),
                    d, drv_m2c_size_patches_free, result);
  }
  if (type == 13 || type == 14) {
    auto *d = qv::alloc_array<drv_m2c_tag_size_data>(1);
    if (!d) {
      *result = nullptr;
      return kNomem;
    }
    const int room = std::max(10, b->nb_classified_faces);
    d->face_tags = drv_intkeymap_new(room, room);
    if (!d->face_tags) {
      drv_m2c_tag_size_data_free(d);
      *result = nullptr;
      return kNomem;
    }
    for (int f = 1; f <= b->nb_faces; ++f) {
      const drv_m2c_face &face = b->faces[f];
      if (!is_representative(face)) continue;
      const int n = face.cls->cad_face_number;
      // The first representative face met for a CAD face gives the tag; later ones do not replace
      // it.
      if (drv_intkeymap_find(d->face_tags, n, nullptr) != 0) continue;
      const int tag = face.tag;
      if (drv_intkeymap_set(d->face_tags, &n, &tag) == 0) {
        drv_m2c_tag_size_data_free(d);
        *result = nullptr;
        return kNomem;
      }
    }
    // A failed read leaves the result as it was.
    if (const int status = quorvane_sizemap_get_user_data(sizemap, &d->user_data); status != 0) {
      drv_m2c_tag_size_data_free(d);
      return status;
    }
    if (const int status = quorvane_sizemap_get_function(sizemap, &d->function); status != 0) {
      drv_m2c_tag_size_data_free(d);
      return status;
    }
    *result = nullptr;
    // Type 14 maps are per-tag geometric specifications of six arguments:
    // the new map takes the surface mesher's face form of that shape (type 5).
    if (type == 13)
      return make_map(cad, QUORVANE_SIZEMAP_TYPE_ISO_CAD_FACE, reinterpret_cast<quorvane_sizemap_fn>(drv_m2c_tag_size),
                      d, drv_m2c_tag_size_data_free, result);
    return make_map(cad, 5, reinterpret_cast<quorvane_sizemap_fn>(drv_m2c_tag_size_forward), d,
                    drv_m2c_tag_size_data_free, result);
  }
  *result = nullptr;
  return -1;
}
