// Local remeshing of a set of tetrahedra in a second kernel.

#include "skarven/kernel/skv_remesh.h"

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "quorvane/context.h"
#include "skarven/kernel/skv_armor.h"
#include "skarven/kernel/skv_cavity.h"
#include "skarven/kernel/skv_shell.h"

namespace {

// A zero in the first corner entry means the slot holds no tetrahedron, so loops over 1..nt must
// test this before using a row.
bool live(const skv_kernel *kernel, int t) { return skv_tetra_of(kernel, t)[0] != 0; }

// Corner entries can carry a sign; marks, coordinates and map keys all need the plain vertex
// number.
int vertex_of(const skv_kernel *kernel, int t, int j) { return skv_abs(skv_tetra_of(kernel, t)[j]); }

// Region 0 accepts every tetrahedron. Otherwise only the low 16 bits count, as the tags are that
// wide: region 65537 matches tag 1. Without a tag array no tetrahedron matches a nonzero region.
bool in_region(const skv_kernel *kernel, int t, int region) {
  return region == 0 || (kernel->tetra_tags16a && kernel->tetra_tags16a[t] == (region & 0xffff));
}

// `count` consecutive vertex marks after the counter; the array is cleared
// when the counter would pass its bound. The first of them, or -5.
int take_vertex_levels(skv_kernel *kernel, int count) {
  if (!kernel->vertex_marks && skv_next_vertex_mark(kernel) != SKV_OK) return SKV_NOMEM;
  // The sum is taken in long long so that it can't overflow before the test. With the counter at
  // 1,999,999,999 and a count of 3 the array is cleared, the first level is 1 and the counter ends
  // at 3.
  if (static_cast<long long>(kernel->vertex_mark) + count > 2000000000LL) {
    for (int v = 0; v <= kernel->nv_max; ++v) kernel->vertex_marks[v] = 0;
    kernel->vertex_mark = 0;
  }
  // With the counter at 10 and a count of 4 the caller gets 11 and owns levels 11 to 14; the
  // counter stays at 14, so later marks don't collide with them.
  const int first = kernel->vertex_mark + 1;
  kernel->vertex_mark += count;
  return first;
}

// The work of one remeshing, released on every exit.
struct remesh_work {
  quorvane_context_t *context = nullptr;
  skv_kernel *sub = nullptr;
  qv::key_map<qv::int_key> *numbers = nullptr;  // kernel vertex -> sub-problem vertex (1..n)
  qv::int_array *vertices = nullptr;         // sub-problem vertex -> kernel vertex
  qv::key_map<qv::triple_key> *face_index = nullptr;
  qv::int_array *faces = nullptr;  // 3 per boundary face, oriented as seen from the set
  qv::int_array *inside = nullptr;

  // The second kernel goes before the context it was created in. Members still null are skipped,
  // so a return halfway through the setup is fine.
  ~remesh_work() {
    if (sub) skv_kernel_delete(sub);
    if (context) quorvane_context_delete(context);
    if (numbers) qv::key_map_free(numbers);
    if (vertices) qv::int_array_free(vertices);
    if (face_index) qv::key_map_free(face_index);
    if (faces) qv::int_array_free(faces);
    if (inside) qv::int_array_free(inside);
  }
};

bool any_float(const skv_remesh_params *p) {
  return p->quality_criterion_1 > 0 || p->quality_criterion_2 > 0 || p->quality_goal > 0;
}

// Gathers the set's vertices (numbered in order of appearance), its box,
// its shortest edge and its boundary faces. The set carries `mark`.
int gather(skv_kernel *kernel, const qv::int_array *tetras, int mark, remesh_work &w, double lo[3], double hi[3],
           double *shortest) {
  // 4n + 1 entries cover the case where no two tetrahedra share a vertex.
  const int n = tetras->count;
  w.numbers = qv::key_map_new<qv::int_key>(4 * n + 1, 4 * n + 1);
  w.vertices = qv::int_array_new(4 * n + 1);
  w.face_index = qv::key_map_new<qv::triple_key>(3 * n + 1, 3 * n + 1);
  w.faces = qv::int_array_new(9 * n + 3);
  if (!w.numbers || !w.vertices || !w.face_index || !w.faces) return SKV_NOMEM;
  // The box starts inside out, so the first vertex sets both bounds on each axis.
  for (int k = 0; k < 3; ++k) {
    lo[k] = 1e300;
    hi[k] = -1e300;
  }
  *shortest = 1e300;
  for (int i = 0; i < n; ++i) {
    const int t = tetras->items[i];
    int v[4];
    for (int j = 0; j < 4; ++j) {
      v[j] = vertex_of(kernel, t, j);
      if (qv::key_map_find(w.numbers, v[j])) continue;
      // The push comes first, so the count after it is the new vertex's number: the first gets 1,
      // and number i is found again at items[i - 1].
      if (qv::int_array_push(w.vertices, v[j]) == 0 || qv::key_map_put(w.numbers, v[j], w.vertices->count) == 0)
        return SKV_NOMEM;
      const double *p = skv_coords_of(kernel, v[j]);
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], p[k]);
        hi[k] = std::max(hi[k], p[k]);
      }
    }
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b)
        *shortest = std::min(*shortest, qv::dist3(skv_coords_of(kernel, v[a]), skv_coords_of(kernel, v[b])));
    // Face j is the one opposite corner j, which makes v[j] the point that tells the set's side of
    // it.
    for (int j = 0; j < 4; ++j) {
      const int *o = skv_opposite_face[j];
      int f[3] = {v[o[0]], v[o[1]], v[o[2]]};
      // Oriented so that the set lies on the positive side.
      if (skv_orientation(skv_coords_of(kernel, f[0]), skv_coords_of(kernel, f[1]), skv_coords_of(kernel, f[2]),
                          skv_coords_of(kernel, v[j])) < 0)
        std::swap(f[1], f[2]);
      // A 0 stands for no neighbour. Without a neighbour table every face therefore counts as
      // border.
      const int neighbour = kernel->tetra_neighbours ? skv_neighbours_of(kernel, t)[j] : 0;
      const bool border = neighbour == 0 || kernel->tetra_marks[neighbour] != mark;
      // Faces between two members are dropped unless they are required ones, which the new mesh
      // has to keep as well.
      if (!border && !skv_find_required_face(kernel, f[0], f[1], f[2])) continue;
      const qv::int_triple key{f[0], f[1], f[2]};
      // A face already stored is skipped, so the first tetrahedron to bring it decides its
      // orientation.
      if (qv::key_map_find(w.face_index, key)) continue;
      // The index is taken before the three pushes: with 6 numbers stored the face becomes number
      // 2 and fills items 6 to 8.
      if (qv::key_map_put(w.face_index, key, w.faces->count / 3) == 0) return SKV_NOMEM;
      for (int x : f)
        if (qv::int_array_push(w.faces, x) == 0) return SKV_NOMEM;
    }
  }
  return SKV_OK;
}

// The second kernel: armour around the box, the set's vertices as required
// vertices, its boundary faces as required faces, then the required steps.
int mesh_sub_problem(skv_kernel *kernel, remesh_work &w, const double lo[3], const double hi[3], double shortest) {
  skv_kernel *sub = w.sub;
  const int n = w.vertices->count, m = w.faces->count / 3;
  int status = skv_insert_armor_vertices(sub, lo, hi, n, shortest);
  if (status == SKV_OK) status = skv_prepare_required_insertion(sub, n, 0, m);
  if (status == SKV_OK) status = skv_ensure_metric(sub);
  if (status != SKV_OK) return status;
  // Maps the numbers 1..n to the vertices of the second kernel; entry 0 is unused.
  int *slot = qv::alloc_array<int>(n + 1LL);
  if (!slot) return SKV_NOMEM;
  for (int i = 1; i <= n; ++i) {
    const int v = w.vertices->items[i - 1];
    const int k = sub->next_required_slot++;
    const double *p = skv_coords_of(kernel, v);
    double *q = skv_coords_of(sub, k);
    // Takes the kernel's stored coordinates into the second kernel's frame. With scale 2 and shift
    // 1, 3 becomes 7, and skv_vertex_input_coordinates later returns (7 - 1) / 2 = 3.
    for (int a = 0; a < 3; ++a) q[a] = p[a] * sub->coef[2 * a] + sub->coef[2 * a + 1];
    // Vertices count from 1 but the size array from 0. Sizes are lengths, so below they take the
    // scale of the coordinates; 0 stands for no size.
    const float size = kernel->vertex_sizes ? kernel->vertex_sizes[v - 1] : 0.0f;
    if (sub->vertex_sizes) sub->vertex_sizes[k - 1] = static_cast<float>(size * sub->coef[0]);
    if (sub->metric_size == 1) sub->metric[k - 1] = static_cast<float>(size * sub->coef[0]);
    // 0 marks the vertex as not yet in the mesh, which is what the insertion of required vertices
    // looks for.
    if (sub->vertex_tetra) sub->vertex_tetra[k - 1] = 0;
    --sub->pending_vertices;
    slot[i] = k;
  }
  for (int f = 0; f < m; ++f) {
    int *row = skv_face_of(sub, ++sub->nf);
    // Two steps: kernel vertex to 1..n, then to its slot. The lookup can't fail, since gather
    // numbers a tetrahedron's corners before it stores its faces.
    for (int a = 0; a < 3; ++a) row[a] = slot[*qv::key_map_find(w.numbers, w.faces->items[3 * f + a])];
    --sub->pending_faces;
  }
  // The faces in the sub-kernel's numbering, for the inside flood.
  for (int i = 0; i < w.faces->count; ++i) w.faces->items[i] = slot[*qv::key_map_find(w.numbers, w.faces->items[i])];
  quorvane_free(slot);
  // The old index is keyed by kernel vertices, but w.faces now holds the second kernel's numbers.
  // The freed pointer is overwritten at once, by null on failure, so the destructor never frees it
  // twice.
  qv::key_map_free(w.face_index);
  w.face_index = qv::key_map_new<qv::triple_key>(w.faces->count + 1, w.faces->count + 1);
  if (!w.face_index) return SKV_NOMEM;
  for (int f = 0; f < m; ++f) {
    const int *row = w.faces->items + 3 * f;
    if (qv::key_map_put(w.face_index, qv::int_triple{row[0], row[1], row[2]}, f) == 0) return SKV_NOMEM;
  }
  return skv_kernel_run_to_recovery(sub);
}

// The sub-kernel's tetrahedra inside the boundary: those standing on a
// boundary face on the set's side, grown across every other face.
int collect_inside(remesh_work &w) {
  skv_kernel *sub = w.sub;
  // The mark is read only after this call, which renews it.
  if (skv_ensure_neighbours(sub) != SKV_OK || skv_fresh_tetra_mark(sub) != SKV_OK) return SKV_NOMEM;
  const int mark = sub->tetra_mark;
  w.inside = qv::int_array_new(sub->nt + 1);
  if (!w.inside) return SKV_NOMEM;
  // Returns the stored row, not the tetrahedron's own corners, because the row's order carries the
  // orientation the side test needs.
  auto boundary = [&](int t, int j) -> const int * {
    const int *o = skv_opposite_face[j];
    const int f[3] = {vertex_of(sub, t, o[0]), vertex_of(sub, t, o[1]), vertex_of(sub, t, o[2])};
    const int *index = qv::key_map_find(w.face_index, qv::int_triple{f[0], f[1], f[2]});
    return index ? w.faces->items + 3 * *index : nullptr;
  };
  for (int t = 1; t <= sub->nt; ++t) {
    if (!live(sub, t) || sub->tetra_marks[t] == mark) continue;
    for (int j = 0; j < 4; ++j) {
      const int *f = boundary(t, j);
      // Tetrahedra on both sides can share a boundary face; sign 1 keeps those on the side the row
      // was oriented for.
      if (!f || skv_tetra_orientation_sign(sub, t, f[0], f[1], f[2]) != 1) continue;
      // Marked before the push, so a tetrahedron enters the list once even if several of its faces
      // lie on the boundary.
      sub->tetra_marks[t] = mark;
      if (qv::int_array_push(w.inside, t) == 0) return SKV_NOMEM;
      break;
    }
  }
  // The list is its own queue: the count is read again on each turn, so tetrahedra pushed here are
  // visited too.
  for (int i = 0; i < w.inside->count; ++i) {
    const int t = w.inside->items[i];
    for (int j = 0; j < 4; ++j) {
      const int n = skv_neighbours_of(sub, t)[j];
      if (n == 0 || sub->tetra_marks[n] == mark || boundary(t, j)) continue;
      sub->tetra_marks[n] = mark;
      if (qv::int_array_push(w.inside, n) == 0) return SKV_NOMEM;
    }
  }
  return SKV_OK;
}

}  // namespace

void skv_vertex_input_coordinates(const skv_kernel *kernel, int v, double point[3]) {
  const double *p = skv_coords_of(kernel, v);
  for (int a = 0; a < 3; ++a) {
    // A zero scale is read as 1, which avoids a division by zero and leaves only the shift to
    // undo.
    const double scale = kernel->coef[2 * a] != 0 ? kernel->coef[2 * a] : 1.0;
    point[a] = (p[a] - kernel->coef[2 * a + 1]) / scale;
  }
}

int skv_find_required_face(const skv_kernel *kernel, int p, int q, int r) {
  if (!kernel->required_faces_table || p > kernel->nv_fix || q > kernel->nv_fix || r > kernel->nv_fix) return 0;
  return skv_find_face(kernel->required_faces_table, p, q, r);
}

// Marks the set, opens the second kernel, leaves early if the quality goal is met, then gathers,
// meshes, collects and measures. Each step needs the results of the one before, so the first
// failing status ends the chain.
int skv_remesh_tetra_set(skv_kernel *kernel, const qv::int_array *tetras, const skv_remesh_params *params, int *done,
                         skv_remesh_measure *measure) {
  *done = 0;
  // Set before any return, so a caller reads defined values even when nothing is done.
  if (measure) *measure = skv_remesh_measure{0, 2.0f, 0.0};
  if (kernel->nesting_depth > 0) return SKV_OK;
  if (skv_fresh_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  const int mark = kernel->tetra_mark;
  // gather tells members from outside neighbours by this mark alone, so every listed tetrahedron
  // must carry it first.
  for (int i = 0; i < tetras->count; ++i) kernel->tetra_marks[tetras->items[i]] = mark;
  remesh_work w;
  w.context = quorvane_context_new_sub_context(kernel->context);
  if (!w.context) return SKV_NOMEM;
  w.sub = skv_kernel_new(w.context);
  if (!w.sub) return SKV_NOMEM;
  // The depth of 1 makes a remeshing started from within the second kernel return at once.
  w.sub->nesting_depth = kernel->nesting_depth + 1;
  w.sub->verbose = kernel->verbose;
  w.sub->debug = 0;
  if (any_float(params)) {
    float worst = 2.0f;
    for (int i = 0; i < tetras->count; ++i) worst = std::fmin(worst, skv_cached_tetra_quality(kernel, tetras->items[i]));
    // With a goal of 0.3 and qualities 0.5 and 0.4 the worst is 0.4, so the set is good enough and
    // no mesh is built.
    if (params->quality_goal > 0 && params->quality_goal < worst) return SKV_OK;
  }
  if (skv_fresh_tetra_tag16a(kernel) != SKV_OK) return SKV_NOMEM;
  const auto tag = static_cast<std::uint16_t>(kernel->tetra_tag16a);
  // This replaces the tags that in_region compares, so region tests on these tetrahedra must come
  // earlier, as they do in skv_remesh_region.
  for (int i = 0; i < tetras->count; ++i) kernel->tetra_tags16a[tetras->items[i]] = tag;
  // A debug aid: its failure changes nothing.
  if (kernel->debug) skv_write_tetrahedra_mesh(kernel, tag, "a.mesh");
  double lo[3], hi[3], shortest = 0;
  int status = gather(kernel, tetras, mark, w, lo, hi, &shortest);
  if (status == SKV_OK) status = mesh_sub_problem(kernel, w, lo, hi, shortest);
  if (status == SKV_OK) status = collect_inside(w);
  if (status != SKV_OK) return status;
  const bool points = params->point_criterion_1 > 0 || params->point_criterion_2 > 0;
  const bool qualities = params->quality_criterion_1 > 0 || params->quality_criterion_2 > 0;
  float worst = 2.0f;
  double volume = 0;
  for (int i = 0; i < w.inside->count; ++i) {
    const int t = w.inside->items[i];
    if (points) {
      double corner[4][3];
      // Undoing the second kernel's scaling gives the frame of the first kernel's stored
      // coordinates, so the volume can be compared with the old tetrahedra's.
      for (int j = 0; j < 4; ++j) skv_vertex_input_coordinates(w.sub, vertex_of(w.sub, t, j), corner[j]);
      volume += skv_orientation(corner[0], corner[1], corner[2], corner[3]);
    }
    if (qualities) worst = std::fmin(worst, skv_kernel_tetra_quality(w.sub, t));
  }
  if (measure) *measure = skv_remesh_measure{w.inside->count, worst, volume};
  return SKV_OK;
}

int skv_remesh_region(skv_kernel *kernel, const qv::int_array *tetras, int layers, int region,
                      const skv_remesh_params *params, int *done, skv_remesh_measure *measure) {
  *done = 0;
  if (measure) *measure = skv_remesh_measure{0, 2.0f, 0.0};
  if (kernel->nesting_depth > 0) return SKV_OK;
  if (layers < 0) return skv_remesh_tetra_set(kernel, tetras, params, done, measure);
  if (tetras->count == 0) return SKV_OK;
  qv::int_array *set = qv::int_array_new(2 * tetras->count + 1);
  if (!set) return SKV_NOMEM;
  // Frees the set on every return, the last one included, where it runs only after
  // skv_remesh_tetra_set has finished with the list.
  struct list_guard {
    qv::int_array *list;
    ~list_guard() { qv::int_array_free(list); }
  } guard{set};
  if (skv_fresh_tetra_mark(kernel) != SKV_OK || skv_ensure_neighbours(kernel) != SKV_OK) return SKV_NOMEM;
  const int mark = kernel->tetra_mark;
  // One level for the closure, one for the closed set and one per layer. With 2 layers and first =
  // 11: 11 for the closure, 12 for the set, 13 and 14 for the vertices each layer adds.
  const int first = take_vertex_levels(kernel, layers + 2);
  if (first < 0) return first;
  // Read only now, because take_vertex_levels may have had to create the array.
  int *vmarks = kernel->vertex_marks;
  auto add = [&](int t) {
    kernel->tetra_marks[t] = mark;
    return qv::int_array_push(set, t) != 0;
  };
  for (int i = 0; i < tetras->count; ++i) {
    const int t = tetras->items[i];
    // Drops tetrahedra listed twice.
    if (kernel->tetra_marks[t] == mark) continue;
    if (!add(t)) return SKV_NOMEM;
    for (int j = 0; j < 4; ++j) vmarks[vertex_of(kernel, t, j)] = first;
  }
  // Closure: neighbours whose four vertices the set already holds.
  for (bool grown = true; grown;) {
    grown = false;
    // A tetrahedron added here brings no new vertex, so the marks stay valid, but its own
    // neighbours become candidates; the count is read afresh to reach them.
    for (int i = 0; i < set->count; ++i) {
      for (int j = 0; j < 4; ++j) {
        const int n = skv_neighbours_of(kernel, set->items[i])[j];
        if (n == 0 || kernel->tetra_marks[n] == mark || !in_region(kernel, n, region)) continue;
        bool held = true;
        for (int k = 0; k < 4 && held; ++k) held = vmarks[vertex_of(kernel, n, k)] == first;
        if (!held) continue;
        if (!add(n)) return SKV_NOMEM;
        grown = true;
      }
    }
  }
  // Moves the closed set to the level that the first layer looks for.
  for (int i = 0; i < set->count; ++i)
    for (int j = 0; j < 4; ++j) vmarks[vertex_of(kernel, set->items[i], j)] = first + 1;
  // Layers: the neighbours of the tetrahedra touching the current level.
  for (int layer = 1; layer <= layers; ++layer) {
    // The end is fixed before the scan, so tetrahedra added in this layer don't spread until the
    // next one.
    const int current = first + layer, next = current + 1, end = set->count;
    for (int i = 0; i < end; ++i) {
      const int t = set->items[i];
      bool touches = false;
      for (int k = 0; k < 4 && !touches; ++k) touches = vmarks[vertex_of(kernel, t, k)] == current;
      if (!touches) continue;
      for (int j = 0; j < 4; ++j) {
        const int n = skv_neighbours_of(kernel, t)[j];
        if (n == 0 || kernel->tetra_marks[n] == mark || !in_region(kernel, n, region)) continue;
        if (!add(n)) return SKV_NOMEM;
        for (int k = 0; k < 4; ++k) {
          int &m = vmarks[vertex_of(kernel, n, k)];
          // Only vertices not yet met in this call, whose marks lie below first, get the new
          // level; older ones keep theirs, so each layer starts from the vertices the last one
          // added.
          if (m < first) m = next;
        }
      }
    }
  }
  // The marks made here aren't needed any more: the callee takes a fresh tetrahedron mark and sets
  // it on the whole list.
  return skv_remesh_tetra_set(kernel, set, params, done, measure);
}
