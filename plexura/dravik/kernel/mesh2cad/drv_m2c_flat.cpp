// Flat classes: the faces the plane classes left are grown, face by face,
// into patches that unfold into their own parameter plane. A patch that
// folds or stretches is cut by a new line through its component and grown
// again; faces across a soft feature into another component are tried in
// attempts of their own, rolled back alone from a snapshot.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_unfold.h"
#include "quorvane/status.h"

// Grows classes of faces that share one unfolded layout. The driver takes a seed face, makes a
// class and runs attempts on it: save the class, add faces breadth first, then keep the result or
// restore the save. If the first attempt fails there is nothing to keep, so the mesh is cut, the
// component split and the seed started again. A face's cls says who owns it, its stamp whether the
// present class has looked at it, and its component how far an attempt may spread. Face and edge
// numbers start at 1, with 0 for none.
struct drv_m2c_flat_snapshot {
  drv_pairkey_multimap *uv_edge_map;
  drv_intmultimap *uv_vertex_map;
  drv_intset *face_set;
  drv_m2c_uv_vertex *uv_vertices;
  int nb_uv_vertices, uv_vertex_capacity;
  // The unfolder's own counts go back with the layout they describe.
  double boundary_length;
  int nb_plane_vertices;
  // False when the save came before the class had a plane; a restore then drops the plane instead
  // of reading its backup.
  bool had_plane;
};

namespace {

constexpr int kNomem = QUORVANE_STATUS_NOMEM;
constexpr double kMaxDistortion = 200.0;

void clear_snapshot(drv_m2c_flat_snapshot *s) {
  drv_pairkey_multimap_free(s->uv_edge_map);
  drv_intmultimap_free(s->uv_vertex_map);
  if (s->face_set) drv_intset_free(s->face_set);
  quorvane_free(s->uv_vertices);
  *s = drv_m2c_flat_snapshot{};
}

// Same buckets and capacity, keys in the same order.
drv_intset *clone_intset(const drv_intset *set) {
  drv_intset *c = drv_intset_new(set->bucket_count, std::max(1, set->capacity));
  if (!c) return nullptr;
  for (int i = 1; i <= set->count; ++i)
    if (drv_intset_insert(c, set->keys[i]) == 0) {
      drv_intset_free(c);
      return nullptr;
    }
  return c;
}

drv_pairkey_multimap *clone_pairkey_multimap(const drv_pairkey_multimap *map) {
  auto *c = qv::alloc_array<drv_pairkey_multimap>(1);
  if (!c) return nullptr;
  c->keys = qv::key_set_clone(map->keys);
  c->values = c->keys ? qv::key_multimap_clone(map->values) : nullptr;
  if (!c->values) {
    drv_pairkey_multimap_free(c);
    return nullptr;
  }
  return c;
}

const double *xyz(const drv_mesh2cad *b, int v) { return b->vertices[v].xyz; }

// The face's unit normal (p2 - p0) x (p1 - p0) and its area.
qv::vec3 face_normal(const drv_mesh2cad *b, int f, double *area) {
  const int *v = b->faces[f].v;
  const qv::vec3 p0 = qv::vec3::of(xyz(b, v[0]));
  const qv::vec3 n = qv::cross(qv::vec3::of(xyz(b, v[2])) - p0, qv::vec3::of(xyz(b, v[1])) - p0);
  const double l = qv::norm(n);
  if (area) *area = 0.5 * l;
  // A face without area gets a zero normal, whose dot product with any other is 0, so the seed
  // search never joins it to a neighbour.
  return l > 0.0 ? n / l : qv::vec3{0, 0, 0};
}

// Accepts edge k of f only if the face across it names f back, so a one-sided link is not crossed.
// Edge k runs from v[k % 3] to v[(k + 1) % 3]: edge 1 joins v[1] and v[2].
bool mutual(const drv_mesh2cad *b, int f, int k) {
  const drv_m2c_face &face = b->faces[f];
  const int g = face.neighbour[k - 1], e = face.neighbour_edge[k - 1];
  return g != 0 && e >= 1 && e <= 3 && b->faces[g].neighbour[e - 1] == f;
}

// Work lists and sets of one growth, released together.
struct growth_work {
  drv_intarray *ridge_neighbours = nullptr;
  drv_intarray *stack = nullptr;
  // Faces across a soft feature in other components, each the start of a later attempt for the
  // same class.
  drv_intarray *pending = nullptr;
  drv_intarray *front = nullptr;
  // Seeds already used; without it a seed whose class was dissolved would be chosen again and
  // again.
  drv_intset *tried = nullptr;
  // Set once a component has a face in pending, so that each gets at most one for a class.
  int *component_flags = nullptr;
  int *component_sizes = nullptr;  // faces by component: the classes' hash sizes
  int nb_flags = 0;
  ~growth_work() {
    drv_intarray *lists[] = {ridge_neighbours, stack, pending, front};
    for (drv_intarray *l : lists)
      if (l) drv_intarray_free(l);
    if (tried) drv_intset_free(tried);
    quorvane_free(component_flags);
    quorvane_free(component_sizes);
  }
};

void send_invalid(const drv_mesh2cad *b, int out, int face) {
  drv_session *s = b->session;
  if (!s || s->verbosity < 0) return;
  if (out == -2) {
    drv_send_message(s, 0, "Invalid input mesh\n");
  } else {
    drv_send_format_data(s, -2222, &face, 1, nullptr, 0, "Invalid input mesh : the triangle number %d is ill defined.\n",
                         face);
  }
}

// Confirms or dissolves a class at the end of its growth.
int end_class(drv_mesh2cad *b, drv_m2c_class *cls) {
  drv_intset *fs = cls->face_set;
  // A lone face does not make a class: it is released and the class freed, so the caller must not
  // use cls after this call.
  if (fs->count < 2) {
    for (int i = 1; i <= fs->count; ++i) b->faces[fs->keys[i]].cls = nullptr;
    drv_m2c_class_free(cls);
    return 0;
  }
  for (int i = 1; i <= fs->count; ++i) b->faces[fs->keys[i]].cls = cls;
  b->faces[fs->keys[1]].flags |= DRV_M2C_FACE_REPRESENTATIVE;
  // The plane, its vertex table and the snapshot are dropped once growth ends; the uv mesh stays,
  // with room asked for just the counts in use.
  drv_m2c_dt2d_free(cls->plane);
  cls->plane = nullptr;
  quorvane_free(cls->plane_vertex);
  cls->plane_vertex = nullptr;
  cls->nb_plane_vertices = cls->plane_vertex_capacity = 0;
  drv_m2c_flat_snapshot_free(cls->snapshot);
  cls->snapshot = nullptr;
  return drv_m2c_uvmesh_reserve(cls->uvmesh, cls->uvmesh->nb_uv_vertices, cls->uvmesh->nb_uv_triangles);
}

int next_seed(drv_mesh2cad *b, growth_work &w, int *seed) {
  *seed = 0;
  // Faces beyond ridges come first, the last one pushed being taken first; then the largest flat
  // region; then the lowest untried face.
  for (int i = 0; i < w.ridge_neighbours->count; ++i) {
    const int f = w.ridge_neighbours->items[i];
    if (!b->faces[f].cls && drv_intarray_push(w.stack, f) == 0) return kNomem;
  }
  w.ridge_neighbours->count = 0;
  while (w.stack->count > 0) {
    const int f = w.stack->items[--w.stack->count];
    if (!b->faces[f].cls && !drv_intset_find(w.tried, f)) {
      *seed = f;
      return 0;
    }
  }
  int status = drv_m2c_find_flat_seed(b, seed);
  // The search knows nothing of tried and could return the same face each time, so a used answer
  // falls through to a plain scan. If that finds nothing, seed stays 0 and growth ends.
  if (status != 0 || *seed == 0 || !drv_intset_find(w.tried, *seed)) return status;
  *seed = 0;
  for (int f = 1; f <= b->nb_faces; ++f)
    if (!b->faces[f].cls && !drv_intset_find(w.tried, f)) {
      *seed = f;
      break;
    }
  return 0;
}

}  // namespace

void drv_m2c_flat_snapshot_free(drv_m2c_flat_snapshot *s) {
  if (!s) return;
  clear_snapshot(s);
  quorvane_free(s);
}

// Called before each attempt, replacing the previous save. A failure part way leaves some
// containers null, which the restore checks for.
int drv_m2c_flat_save(drv_m2c_class *cls) {
  if (!cls->snapshot && !(cls->snapshot = qv::alloc_array<drv_m2c_flat_snapshot>(1))) return kNomem;
  drv_m2c_flat_snapshot *s = cls->snapshot;
  clear_snapshot(s);
  // Empty containers are copied too, so that a restore always has them.
  if (!(s->uv_edge_map = clone_pairkey_multimap(cls->uv_edge_map))) return kNomem;
  if (!(s->uv_vertex_map = qv::key_multimap_clone(cls->uv_vertex_map))) return kNomem;
  if (!(s->face_set = clone_intset(cls->face_set))) return kNomem;
  const drv_m2c_uvmesh *m = cls->uvmesh;
  s->nb_uv_vertices = m->nb_uv_vertices;
  s->uv_vertex_capacity = m->uv_vertex_capacity;
  if (m->nb_uv_vertices > 0) {
    if (!(s->uv_vertices = qv::alloc_array<drv_m2c_uv_vertex>(m->uv_vertex_capacity))) return kNomem;
    std::memcpy(s->uv_vertices, m->uv_vertices, sizeof(drv_m2c_uv_vertex) * static_cast<std::size_t>(m->uv_vertex_capacity));
  }
  // Emptied so that it lists the coming attempt's faces alone; the restore undoes exactly the
  // faces found here.
  if (cls->face_uv_triangle) {
    qv::key_set_clear(&cls->face_uv_triangle->set);
  } else if (!(cls->face_uv_triangle = drv_intkeymap_new(std::max(31, cls->face_set->bucket_count), 31))) {
    return kNomem;
  }
  s->boundary_length = cls->boundary_length;
  s->nb_plane_vertices = cls->nb_plane_vertices;
  s->had_plane = cls->plane != nullptr;
  return cls->plane ? drv_m2c_dt2d_save_backup(cls->plane) : 0;
}

int drv_m2c_flat_restore(drv_mesh2cad *b, drv_m2c_class *cls) {
  drv_m2c_flat_snapshot *s = cls->snapshot;
  // Nothing is touched unless the whole save is there: a restore without
  // its backup would mix two states.
  if (!s || !s->face_set || !s->uv_edge_map || !s->uv_vertex_map) return -1;
  if (s->had_plane && (!cls->plane || !cls->plane->copy)) return -1;
  drv_m2c_uvmesh *m = cls->uvmesh;
  if (drv_intkeymap *ft = cls->face_uv_triangle) {
    // With 10 triangles before the attempt and 11 to 14 added by it, lowest ends at 11 and the
    // count returns to 10. An empty map leaves the count as it was.
    int lowest = m->nb_uv_triangles + 1;
    for (int i = 1; i <= ft->set.count; ++i) {
      drv_m2c_face &face = b->faces[ft->set.keys[i]];
      face.uv_triangle = -1;
      face.cls = nullptr;
      lowest = std::min(lowest, ft->values[i]);
    }
    // The attempt's triangles were appended after those before it.
    m->nb_uv_triangles = std::max(0, lowest - 1);
    qv::key_set_clear(&ft->set);
  }
  // Swapping hands the attempt's containers to the snapshot, and clear_snapshot below frees them.
  std::swap(cls->uv_edge_map, s->uv_edge_map);
  std::swap(cls->uv_vertex_map, s->uv_vertex_map);
  std::swap(cls->face_set, s->face_set);
  if (s->uv_vertices) {
    quorvane_free(m->uv_vertices);
    m->uv_vertices = s->uv_vertices;
    m->uv_vertex_capacity = s->uv_vertex_capacity;
    s->uv_vertices = nullptr;
  }
  m->nb_uv_vertices = s->nb_uv_vertices;
  cls->boundary_length = s->boundary_length;
  cls->nb_plane_vertices = s->nb_plane_vertices;
  const bool had_plane = s->had_plane;
  clear_snapshot(s);  // used up: the attempt's containers go
  if (!had_plane) {
    // The attempt started the class: nothing of its layout stays.
    drv_m2c_dt2d_free(cls->plane);
    cls->plane = nullptr;
    m->nb_uv_triangles = 0;
    return 0;
  }
  return drv_m2c_dt2d_restore_backup(cls->plane);
}

// Splits the unclassed faces into regions of similar direction by flooding, and returns the face
// that started the region of largest area.
int drv_m2c_find_flat_seed(drv_mesh2cad *b, int *seed) {
  *seed = 0;
  const int stamp = drv_m2c_new_face_stamp(b);
  drv_intarray *region = drv_intarray_new(b->nb_faces < 12000 ? 11 : b->nb_faces / 1000);
  if (!region) return kNomem;
  // Below any area, so that a region of zero area can still win and seed is 0 only when no face is
  // free.
  double best = -1.0;
  for (int f0 = 1; f0 <= b->nb_faces; ++f0) {
    if (b->faces[f0].cls || b->faces[f0].stamp == stamp) continue;
    b->faces[f0].stamp = stamp;
    double area = 0.0;
    const qv::vec3 n0 = face_normal(b, f0, &area);
    region->count = 0;
    if (drv_intarray_push(region, f0) == 0) {
      drv_intarray_free(region);
      return kNomem;
    }
    for (int i = 0; i < region->count; ++i) {
      const int f = region->items[i];
      const drv_m2c_face &face = b->faces[f];
      for (int k = 1; k <= 3; ++k) {
        const int g = face.neighbour[k - 1];
        if (g == 0 || b->faces[g].stamp == stamp || b->faces[g].cls || !mutual(b, f, k) || face.ridge_edge[k - 1])
          continue;
        double ag = 0.0;
        qv::vec3 ng = face_normal(b, g, &ag);
        // A neighbour running the shared edge the same way is oriented
        // the other way round.
        const int e = face.neighbour_edge[k - 1];
        if (b->faces[g].v[e % 3] == face.v[k % 3]) ng = -ng;
        // Compared with the first face's normal, not the last one's, so a gently curving surface
        // cannot drift on; 0.75 allows about 41 degrees. A refused face is not stamped and can
        // join another region.
        if (qv::dot(ng, n0) < 0.75) continue;
        b->faces[g].stamp = stamp;
        area += ag;
        if (drv_intarray_push(region, g) == 0) {
          drv_intarray_free(region);
          return kNomem;
        }
      }
    }
    if (area > best) {
      best = area;
      *seed = f0;
    }
  }
  drv_intarray_free(region);
  return 0;
}

// Turns edge a-c into a cut and carries it on from each end that is not yet on a feature. created
// stays 0 if the edge was a feature already, which tells the caller to try another.
int drv_m2c_extend_ridge_from_edge(drv_mesh2cad *b, int a, int c, int *created) {
  *created = 0;
  const int edge[2] = {a, c};
  if (drv_m2c_is_feature_edge(b, edge)) return 0;
  if (drv_pairset_insert(b->cut_edges, edge) == 0) return kNomem;
  *created = 1;
  // Both ends are judged before either line is extended, so the line from a cannot change the
  // decision at c.
  const bool fa = drv_m2c_is_feature_vertex(b, a), fc = drv_m2c_is_feature_vertex(b, c);
  if (!fa) b->vertex_on_cut[a] = 1;
  if (!fc) b->vertex_on_cut[c] = 1;
  int status = 0;
  if (!fa) status = drv_m2c_extend_line(b, a, c, 1);
  if (status == 0 && !fc) status = drv_m2c_extend_line(b, c, a, 1);
  return status;
}

int drv_m2c_split_component(drv_mesh2cad *b, int face) {
  const int k0 = b->faces[face].component, old = b->nb_components;
  // The cut edges are first copied onto the faces, since the fill below stops at the faces' own
  // flags.
  for (int f = 1; f <= b->nb_faces; ++f) {
    drv_m2c_face &x = b->faces[f];
    if (x.component != k0) continue;
    for (int k = 1; k <= 3; ++k) {
      const int edge[2] = {x.v[k % 3], x.v[(k + 1) % 3]};
      if (drv_pairset_find(b->cut_edges, edge)) x.feature_edge[k - 1] = 1;
    }
  }
  const int n = old + 1;
  drv_intarray *list = drv_intarray_new(b->nb_faces < 12000 ? 11 : b->nb_faces / 1000);
  if (!list) return kNomem;
  b->faces[face].component = n;
  int status = drv_intarray_push(list, face) ? 0 : kNomem;
  for (int i = 0; i < list->count && status == 0; ++i) {
    const int f = list->items[i];
    const drv_m2c_face &x = b->faces[f];
    for (int k = 1; k <= 3 && status == 0; ++k) {
      const int g = x.neighbour[k - 1];
      // Only the new number exceeds old, so that test means already reached. With 4 components the
      // fill writes 5, and faces it cannot reach keep their number.
      if (g == 0 || !mutual(b, f, k) || b->faces[g].component > old || x.ridge_edge[k - 1] || x.feature_edge[k - 1])
        continue;
      b->faces[g].component = n;
      if (drv_intarray_push(list, g) == 0) status = kNomem;
    }
  }
  drv_intarray_free(list);
  b->nb_components = n;
  return status;
}

int drv_m2c_grow_flat_classes(drv_mesh2cad *b) {
  growth_work w;
  const int room = b->nb_faces < 12000 ? 11 : b->nb_faces / 1000;
  w.ridge_neighbours = drv_intarray_new(room);
  w.stack = drv_intarray_new(room);
  w.pending = drv_intarray_new(room);
  w.front = drv_intarray_new(room);
  w.tried = drv_intset_new(500, 500);
  // Half as much again as the present components leaves room for splits: 20 components give 30
  // slots, 4 give the minimum of 11.
  w.nb_flags = std::max(11, b->nb_components + b->nb_components / 2);
  w.component_flags = qv::alloc_array<int>(w.nb_flags);
  w.component_sizes = qv::alloc_array<int>(w.nb_flags);
  if (!w.ridge_neighbours || !w.stack || !w.pending || !w.front || !w.tried || !w.component_flags ||
      !w.component_sizes)
    return kNomem;
  // The hash containers never rehash: a class is sized for the component
  // it starts in, so that a large patch keeps short chains.
  const auto count_components = [&] {
    std::memset(w.component_sizes, 0, sizeof(int) * static_cast<std::size_t>(w.nb_flags));
    for (int f = 1; f <= b->nb_faces; ++f) {
      const int k = b->faces[f].component;
      if (k >= 0 && k < w.nb_flags && !b->faces[f].cls) ++w.component_sizes[k];
    }
  };
  count_components();
  int seed = 0;
  int status = drv_m2c_find_flat_seed(b, &seed);
  while (status == 0 && seed != 0) {
    // A new class from seed; a cut in its first attempt starts it again.
    std::memset(w.component_flags, 0, sizeof(int) * static_cast<std::size_t>(w.nb_flags));
    w.pending->count = 0;
    // Entered before the outcome is known, so a seed that leads nowhere is not taken up by
    // next_seed again.
    if (drv_intset_insert(w.tried, seed) == 0) return kNomem;
    const int k0 = b->faces[seed].component;
    const int size = k0 >= 0 && k0 < w.nb_flags ? w.component_sizes[k0] : 0;
    drv_m2c_class *cls = drv_m2c_class_new_flat(b, std::max(500, size));
    if (!cls) return kNomem;
    const int stamp = drv_m2c_new_face_stamp(b);
    b->faces[seed].stamp = stamp;
    bool first = true, regrow = false;
    int start = seed;
    for (;;) {
      w.front->count = 0;
      const int component = b->faces[start].component;
      const int pending_mark = w.pending->count;
      // The class must be freed on every way out from here on.
      const auto fail = [&](int s) {
        // Faces point back at the class, so those pointers are cleared before it is freed.
        drv_intset *fs = cls->face_set;
        for (int i = 1; fs && i <= fs->count; ++i) b->faces[fs->keys[i]].cls = nullptr;
        drv_m2c_class_free(cls);
        return s;
      };
      if ((status = drv_m2c_flat_save(cls)) != 0) return fail(status);
      int fail_g = 0, fail_f = 0, fail_k = 0;
      if (!drv_m2c_fan_shares_class(b, start, cls)) {
        int out = 0;
        if ((status = drv_m2c_dt2d_add_triangle(b, cls, start, &out)) != 0) return fail(status);
        // A first face that cannot be laid leaves an empty class and stops everything; a later
        // start that is refused just leaves the attempt empty.
        if (out != 1 && cls->uvmesh->nb_uv_triangles == 0) {
          if (out == -2 || out == -3) send_invalid(b, out, start);
          return fail(-1);
        }
        if (out == 1) {
          b->faces[start].cls = cls;
          if (drv_intarray_push(w.front, start) == 0) return fail(kNomem);
          for (int i = 0; i < w.front->count && fail_g == 0; ++i) {
            const int f = w.front->items[i];
            for (int k = 1; k <= 3 && fail_g == 0; ++k) {
              const drv_m2c_face &face = b->faces[f];
              const int g = face.neighbour[k - 1];
              if (g == 0 || b->faces[g].stamp == stamp || b->faces[g].cls) continue;
              if (face.ridge_edge[k - 1]) {
                if (drv_intarray_push(w.ridge_neighbours, g) == 0) return fail(kNomem);
                continue;
              }
              const int gk = b->faces[g].component;
              // A feature edge with the same component on both sides is crossed like any other;
              // one leading to another component only queues a face there.
              if (face.feature_edge[k - 1] && gk != component) {
                if (gk >= 0 && gk < w.nb_flags && !w.component_flags[gk]) {
                  if (drv_intarray_push(w.pending, g) == 0) return fail(kNomem);
                  w.component_flags[gk] = 1;
                }
                continue;
              }
              // Left unstamped here, so g may still be reached over another edge.
              if (drv_m2c_fan_shares_class(b, g, cls) || !mutual(b, f, k)) continue;
              b->faces[g].stamp = stamp;
              if ((status = drv_m2c_dt2d_add_triangle(b, cls, g, &out)) != 0) return fail(status);
              if (out == 1) {
                b->faces[g].cls = cls;
                if (drv_intarray_push(w.front, g) == 0) return fail(kNomem);
              } else if (out == -2 || out == -3) {
                send_invalid(b, out, g);
                return fail(-1);
              } else {
                // The face does not fit: the attempt ends, with the edge k of f it came over kept
                // as the first choice for a cut.
                fail_g = g, fail_f = f, fail_k = k;
              }
            }
          }
        }
      }
      // Stretching: the first face of the attempt laid too far from its 3D shape.
      for (int i = 0; i < w.front->count && fail_g == 0; ++i) {
        const int f = w.front->items[i], t = b->faces[f].uv_triangle;
        // uv_triangle counts from 1, the array from 0. Here the face stands for both sides, so the
        // cut will start on one of its own edges.
        if (t >= 1 && cls->uvmesh->uv_triangles[t - 1].distortion > kMaxDistortion) fail_g = f, fail_f = f, fail_k = 1;
      }
      if (fail_g != 0) {
        if (drv_intarray_push(w.ridge_neighbours, fail_g) == 0) return fail(kNomem);
        if (first) {
          // Cut through the failing face and grow the class again.
          int created = 0;
          for (int j = 0; j < 3 && !created; ++j) {
            // Tries the failing edge first, then the other two in turn: fail_k = 3 gives 3, 1, 2.
            const int k = (fail_k - 1 + j) % 3 + 1;
            const int *v = b->faces[fail_f].v;
            if ((status = drv_m2c_extend_ridge_from_edge(b, v[k % 3], v[(k + 1) % 3], &created)) != 0)
              return fail(status);
          }
          // Without a new cut the restart would fail in the same way without end.
          if (!created) return fail(-1);
          if ((status = drv_m2c_split_component(b, fail_g)) != 0) return fail(status);
          if (b->nb_components >= w.nb_flags - 1) {
            const int grown = w.nb_flags + w.nb_flags / 2;
            int *flags = qv::realloc_array(w.component_flags, grown);
            // Each array is stored as soon as it has grown, so growth_work frees the right block
            // if the second fails; nb_flags moves only once both are larger. The new tail is unset
            // until count_components and the restart's memset clear it.
            if (!flags) return fail(kNomem);
            w.component_flags = flags;
            int *sizes = qv::realloc_array(w.component_sizes, grown);
            if (!sizes) return fail(kNomem);
            w.component_sizes = sizes;
            w.nb_flags = grown;
          }
          // Called for its cleanup alone. It must precede the recount, which leaves out faces that
          // still have a class.
          fail(0);
          count_components();
          drv_intset_remove(w.tried, seed);
          regrow = true;
          break;
        }
        // A later attempt costs only itself: the class returns to its save and goes on with the
        // next pending face.
        if ((status = drv_m2c_flat_restore(b, cls)) != 0) return fail(status);
        w.pending->count = std::min(w.pending->count, pending_mark);
      }
      first = false;
      if (w.pending->count == 0) break;
      start = w.pending->items[--w.pending->count];
    }
    if (regrow) continue;
    if ((status = end_class(b, cls)) != 0) return status;
    status = next_seed(b, w, &seed);
  }
  return status;
}
