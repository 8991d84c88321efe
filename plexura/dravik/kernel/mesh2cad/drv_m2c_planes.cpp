// Plane classes: required faces as single planes, regions grown from seed
// faces across non-ridge edges, the faces' connected components and a class
// of its own for every face left over.

#include <cmath>

#include "common/numerics/number_io.h"
#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_mesh2cad.h"
#include "quorvane/status.h"

namespace {

constexpr int kNomem = QUORVANE_STATUS_NOMEM;
// The warning of the faces no class takes.
constexpr int kUnclassifiedWarning = 8060;

const double *xyz(const drv_mesh2cad *b, int v) { return b->vertices[v].xyz; }

// A stack or list of face numbers that doubles when full.
struct face_list {
  int *items = nullptr;
  int count = 0;
  int capacity = 0;
  // When the allocation fails the capacity is 0, so push fails at once and writes nothing through
  // the null pointer.
  explicit face_list(int n) : items(qv::alloc_array<int>(n)), capacity(items ? n : 0) {}
  ~face_list() { quorvane_free(items); }
  face_list(const face_list &) = delete;
  face_list &operator=(const face_list &) = delete;
  bool push(int f) {
    if (count == capacity) {
      // A separate pointer keeps the old block in items for the destructor when the reallocation
      // fails.
      int *grown = capacity > 0 ? qv::realloc_array(items, 2LL * capacity) : nullptr;
      if (!grown) return false;
      items = grown;
      capacity *= 2;
    }
    items[count++] = f;
    return true;
  }
};

// The normal has unit length, so d - offset is a distance from the plane. The limit scales with
// the model: a diagonal of 1000 allows 0.001 either way.
bool coplanar(const drv_mesh2cad *b, const drv_m2c_class *cls, int f) {
  for (int i = 0; i < 3; ++i) {
    const double *p = xyz(b, b->faces[f].v[i]);
    const double d = cls->normal[0] * p[0] + cls->normal[1] * p[1] + cls->normal[2] * p[2];
    if (std::fabs(d - cls->offset) > 1e-6 * b->diagonal) return false;
  }
  return true;
}

// Grows the plane of seed f (already marked with the stamp) across
// non-ridge edges: false when a face neither coplanar nor a sliver is met.
bool grow(drv_mesh2cad *b, drv_m2c_class *cls, int f, int stamp, face_list &stack) {
  stack.count = 0;
  stack.push(f);
  int current = f;
  for (;;) {
    bool moved = false;
    for (int l = 0; l < 3 && !moved; ++l) {
      const drv_m2c_face &face = b->faces[current];
      const int m = face.neighbour[l];
      if (m == 0 || b->faces[m].cls || b->faces[m].stamp == stamp || face.ridge_edge[l]) continue;
      // Stamped before the tests, so a face that makes the growth fail keeps a positive stamp and
      // drv_m2c_grow_planes passes over it as a seed.
      b->faces[m].stamp = stamp;
      const int *v = b->faces[m].v;
      // A larger quality value means a worse triangle. Above 1000 a face joins even when it is off
      // the plane.
      if (!coplanar(b, cls, m) && !(drv_m2c_triangle_quality(xyz(b, v[0]), xyz(b, v[1]), xyz(b, v[2])) > 1000.0))
        return false;
      if (drv_intset_insert(cls->face_set, m) == 0) return false;
      stack.push(m);
      current = m;
      moved = true;
    }
    if (moved) continue;
    if (stack.count == 0) return true;
    current = stack.items[--stack.count];
  }
}

// The stamp and the class both keep drv_m2c_classify_required_faces from starting a second class
// at this face.
void take(drv_mesh2cad *b, drv_m2c_class *cls, int f, int stamp) {
  b->faces[f].stamp = stamp;
  b->faces[f].cls = cls;
  const int *v = b->faces[f].v;
  for (int i = 0; i < 3; ++i) b->vertices[v[i]].flags |= DRV_M2C_VERTEX_CORNER;
}

}  // namespace

double drv_m2c_triangle_area(const double *p0, const double *p1, const double *p2) {
  const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const double c[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  const double x = a[1] * c[2] - a[2] * c[1], y = a[2] * c[0] - a[0] * c[2], z = a[0] * c[1] - a[1] * c[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

// The normal is (p2 - p0) x (p1 - p0), opposite to the counterclockwise rule: (0,0,0), (1,0,0),
// (0,1,0) give n = (0,0,-1) and d = 0. A return of -1 leaves the outputs untouched.
int drv_m2c_plane_frame(const double *p0, const double *p1, const double *p2, double *u, double *v, double *n,
                        double *d) {
  const double a[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  const double c[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  double m[3] = {a[1] * c[2] - a[2] * c[1], a[2] * c[0] - a[0] * c[2], a[0] * c[1] - a[1] * c[0]};
  const double l = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  if (!(l > 0.0)) return -1;
  for (int i = 0; i < 3; ++i) n[i] = m[i] / l;
  *d = n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2];
  // For a tilted normal u x v points along n. A normal along z would make uu and vv zero, hence
  // the fixed axes of the other branch, where u x v is +z even if n is -z.
  if (n[0] != 0.0 || n[1] != 0.0) {
    double uu[3] = {n[1], -n[0], 0.0};
    double vv[3] = {n[0] * n[2], n[1] * n[2], -(n[0] * n[0] + n[1] * n[1])};
    const double lu = std::sqrt(uu[0] * uu[0] + uu[1] * uu[1]);
    const double lv = std::sqrt(vv[0] * vv[0] + vv[1] * vv[1] + vv[2] * vv[2]);
    for (int i = 0; i < 3; ++i) u[i] = uu[i] / lu, v[i] = vv[i] / lv;
  } else {
    u[0] = 1.0, u[1] = 0.0, u[2] = 0.0;
    v[0] = 0.0, v[1] = 1.0, v[2] = 0.0;
  }
  return 0;
}

// Fresh numbers spare the callers from clearing the marks of earlier walks. Once the counter has
// passed 10000000 it restarts at 1, and the stamps are zeroed first because an old mark could
// otherwise equal a new one.
int drv_m2c_new_face_stamp(drv_mesh2cad *b) {
  if (b->stamp <= 10000000) return ++b->stamp;
  for (int f = 1; f <= b->nb_faces; ++f) b->faces[f].stamp = 0;
  return b->stamp = 1;
}

// Stricter than the 1000 of grow, because the seed's normal fixes the plane the whole region is
// measured against.
int drv_m2c_face_is_seed(const drv_mesh2cad *b, int f) {
  const int *v = b->faces[f].v;
  return drv_m2c_triangle_quality(xyz(b, v[0]), xyz(b, v[1]), xyz(b, v[2])) <= 300.0 ? 1 : 0;
}

// The caller attaches the class to its faces. Null means no memory, while a degenerate seed still
// yields a class, of kind DRV_M2C_KIND_UNCLASSIFIABLE.
drv_m2c_class *drv_m2c_class_new_plane(drv_mesh2cad *b, int seed) {
  auto *cls = qv::alloc_array<drv_m2c_class>(1);
  if (!cls) return nullptr;
  cls->kind = DRV_M2C_KIND_PLANE;
  cls->id = ++b->nb_classes;
  cls->face_set = drv_intset_new(21, 21);
  if (!cls->face_set || drv_intset_insert(cls->face_set, seed) == 0) {
    drv_m2c_class_free(cls);
    return nullptr;
  }
  const int *v = b->faces[seed].v;
  int r = 0;
  // Rounding can make the cross product vanish from one corner and not from another; the cyclic
  // order keeps the normal's direction.
  for (; r < 3; ++r)
    if (drv_m2c_plane_frame(xyz(b, v[r]), xyz(b, v[(r + 1) % 3]), xyz(b, v[(r + 2) % 3]), cls->frame_u, cls->frame_v,
                            cls->normal, &cls->offset) == 0)
      break;
  if (r == 3) {
    cls->kind = DRV_M2C_KIND_UNCLASSIFIABLE;
    return cls;
  }
  double uv[3][2];
  for (int i = 0; i < 3; ++i) {
    const double *p = xyz(b, v[i]);
    uv[i][0] = cls->frame_u[0] * p[0] + cls->frame_u[1] * p[1] + cls->frame_u[2] * p[2];
    uv[i][1] = cls->frame_v[0] * p[0] + cls->frame_v[1] * p[1] + cls->frame_v[2] * p[2];
  }
  const double signed_area =
      0.5 * ((uv[1][0] - uv[0][0]) * (uv[2][1] - uv[0][1]) - (uv[2][0] - uv[0][0]) * (uv[1][1] - uv[0][1]));
  // The area is not negative, so signed_area decides the sign. Corners (0,0), (1,0), (0,1) in u
  // and v give 0.5 and orientation 1.
  cls->orientation = signed_area * drv_m2c_triangle_area(xyz(b, v[0]), xyz(b, v[1]), xyz(b, v[2])) >= 0.0 ? 1 : -1;
  return cls;
}

void drv_m2c_grow_planes(drv_mesh2cad *b) {
  face_list stack(b->nb_faces >= 1200 ? b->nb_faces / 100 : 11);
  if (!stack.items) return;
  for (int f = 1; f <= b->nb_faces; ++f) {
    drv_m2c_face &face = b->faces[f];
    if (face.cls || face.stamp > 0 || !drv_m2c_face_is_seed(b, f)) continue;
    drv_m2c_class *cls = drv_m2c_class_new_plane(b, f);
    if (!cls) continue;
    const int stamp = drv_m2c_new_face_stamp(b);
    face.stamp = stamp;
    if (!grow(b, cls, f, stamp, stack) || !drv_m2c_class_accept(b, cls, 1)) {
      drv_m2c_class_free(cls);
      continue;
    }
    // Faces get the class only after acceptance, so a rejected region is freed with no pointers to
    // undo. Slots count from 1.
    for (int slot = 1; slot <= cls->face_set->count; ++slot) b->faces[cls->face_set->keys[slot]].cls = cls;
    face.flags |= DRV_M2C_FACE_REPRESENTATIVE;
  }
}

int drv_m2c_classify_required_faces(drv_mesh2cad *b) {
  const int buckets = b->nb_faces < 1000 ? 10 : b->nb_faces / 100;
  drv_pairset *edges = drv_pairset_new(buckets, b->nb_faces < 1000 ? 30 : 3 * buckets);
  if (!edges) return kNomem;
  for (int f = 1; f <= b->nb_faces; ++f) {
    drv_m2c_face &face = b->faces[f];
    if (!(face.flags & DRV_M2C_FACE_REQUIRED) || face.cls || face.stamp > 0) continue;
    int partner = 0;
    if (b->quad_partners) drv_intmap_find(b->quad_partners, f, &partner);
    for (const int g : {f, partner}) {
      if (g == 0) continue;
      for (int k = 0; k < 3; ++k) {
        const int edge[2] = {b->faces[g].v[k], b->faces[g].v[(k + 1) % 3]};
        if (drv_pairset_insert(edges, edge) == 0) {
          drv_pairset_free(edges);
          return kNomem;
        }
      }
    }
    drv_m2c_class *cls = drv_m2c_class_new_plane(b, f);
    if (!cls) continue;
    const int stamp = drv_m2c_new_face_stamp(b);
    take(b, cls, f, stamp);
    // The plane comes from f alone; the partner joins without a coplanarity test and needs no
    // required flag of its own.
    if (partner != 0 && drv_intset_insert(cls->face_set, partner) != 0) {
      take(b, cls, partner, stamp);
      // The lower number represents the pair, whichever was met first: f = 7 with partner 4 marks
      // 4.
      b->faces[f < partner ? f : partner].flags |= DRV_M2C_FACE_REPRESENTATIVE;
    } else {
      face.flags |= DRV_M2C_FACE_REPRESENTATIVE;
    }
  }
  const int half = edges->count / 2;
  int status = kNomem;
  if (half > 0 && (b->required_face_edges = drv_pairset_new(half, half)) != nullptr) {
    status = 0;
    for (int e = 1; e <= edges->count && status == 0; ++e)
      if (qv::key_set_insert(b->required_face_edges, edges->keys[e]) == 0) status = kNomem;
  }
  drv_pairset_free(edges);
  return status;
}

// Component 0 means not yet visited, so the fields must be zero on entry, and the ridge and
// feature marks must be set. Components are numbered from 1.
int drv_m2c_face_components(drv_mesh2cad *b) {
  face_list list(b->nb_faces < 12000 ? 11 : b->nb_faces / 1000);
  if (!list.items) return kNomem;
  int n = 0;
  for (int f = 1; f <= b->nb_faces; ++f) {
    if (b->faces[f].component != 0) continue;
    b->faces[f].component = ++n;
    list.count = 0;
    if (!list.push(f)) return kNomem;
    // The list serves as a queue: count grows while i runs, and items is read afresh each turn
    // because push may move the array.
    for (int i = 0; i < list.count; ++i) {
      const int g = list.items[i];
      const drv_m2c_face &face = b->faces[g];
      for (int l = 0; l < 3; ++l) {
        const int m = face.neighbour[l];
        if (m == 0 || b->faces[m].component != 0 || face.ridge_edge[l] || face.feature_edge[l]) continue;
        // Crosses only where the neighbour's link leads back to g, so a one-way link does not join
        // two components.
        if (b->faces[m].neighbour[face.neighbour_edge[l] - 1] != g) continue;
        b->faces[m].component = n;
        if (!list.push(m)) return kNomem;
      }
    }
  }
  b->nb_components = n;
  return 0;
}

// After a return of 0 no face has a null cls. Unclassifiable classes are attached too, so users of
// cls have to look at its kind.
int drv_m2c_classify_remaining_faces(drv_mesh2cad *b) {
  // Faces no class takes (flat or degenerate ones) are a warning, said once
  // with their count and the first of them: a damaged part has hundreds.
  int unclassified = 0;
  char first[96] = "";
  for (int f = 1; f <= b->nb_faces; ++f) {
    drv_m2c_face &face = b->faces[f];
    if (face.cls) continue;
    drv_m2c_class *cls = drv_m2c_class_new_plane(b, f);
    if (!cls) return kNomem;
    face.cls = cls;
    // The count rises only for unclassifiable faces, and the text is written while it is still 0,
    // so first describes the lowest such face number.
    if (cls->kind == DRV_M2C_KIND_UNCLASSIFIABLE && unclassified++ == 0) {
      const int nv = face.flags >> DRV_M2C_FACE_NV_SHIFT & 0xF;
      if (nv == 3)
        qv::format_c(first, sizeof first, "%i (%i %i %i)", f, face.v[0], face.v[1], face.v[2]);
      else if (nv == 4)
        qv::format_c(first, sizeof first, "%i (%i %i %i %i)", f, face.v[0], face.v[1], face.v[2], face.v[3]);
      else
        qv::format_c(first, sizeof first, "%i (%i vertices)", f, nv);
    }
    face.flags |= DRV_M2C_FACE_REPRESENTATIVE;
  }
  if (unclassified == 1)
    drv_send_format(b->session, kUnclassifiedWarning, "Warning : unable to classify face %s\n", first);
  else if (unclassified > 1)
    drv_send_format(b->session, kUnclassifiedWarning,
                    "Warning : unable to classify %d faces (the first: face %s)\n", unclassified, first);
  return 0;
}
