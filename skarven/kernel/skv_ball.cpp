// Balls of vertices: the walks share the kernel's tetrahedron marks, so each
// visits a tetrahedron once without clearing anything between walks.

#include "skarven/kernel/skv_ball.h"

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "quorvane/mesh_file.h"

// A capacity of 0 or less is refused with null, the same answer as a failed allocation.
skv_real_list *skv_real_list_new(int capacity) {
  if (capacity <= 0) return nullptr;
  auto *list = qv::alloc_array<skv_real_list>(1);
  if (!list) return nullptr;
  list->items = qv::alloc_array<double>(capacity);
  if (!list->items) {
    quorvane_free(list);
    return nullptr;
  }
  list->capacity = capacity;
  return list;
}

void skv_real_list_free(skv_real_list *list) {
  if (!list) return;
  quorvane_free(list->items);
  quorvane_free(list);
}

// A request for 0 also returns 0 although it succeeds, so the result tells a failure apart only
// for a positive n.
int skv_real_list_resize(skv_real_list *list, int n) {
  if (n < 0) return 0;
  if (n > list->capacity) {
    double *grown = qv::realloc_array(list->items, n);
    if (!grown) return 0;
    // Filling starts at the old capacity, not at the count. With capacity 4 and count 2, a resize
    // to 6 zeroes slots 4 and 5, while 2 and 3 keep what they last held.
    for (int i = list->capacity; i < n; ++i) grown[i] = 0.0;
    list->items = grown;
    list->capacity = n;
  }
  list->count = n;
  return n;
}

// On failure the ball may be half built; skv_ball_free releases what exists.
int skv_ball_init(skv_ball *ball, int capacity) {
  ball->vertex = ball->seed_tetra = ball->max_tetra = ball->region = ball->stamp = 0;
  // Only this bit is cleared. The other flag bits keep what the caller stored there.
  ball->flags = static_cast<unsigned char>(ball->flags & ~SKV_BALL_ACCEPT_OPEN);
  // Set before the first allocation, so that a failure there does not leave a stray pointer for
  // skv_ball_free.
  ball->reals = nullptr;
  ball->tetrahedra = qv::int_array_new(capacity);
  if (!ball->tetrahedra) return SKV_NOMEM;
  ball->reals = skv_real_list_new(capacity);
  return ball->reals ? SKV_OK : SKV_NOMEM;
}

void skv_ball_free(skv_ball *ball) {
  qv::int_array_free(ball->tetrahedra);
  skv_real_list_free(ball->reals);
  ball->tetrahedra = nullptr;
  ball->reals = nullptr;
}

// Empties the lists but keeps their storage. seed_tetra, max_tetra and flags survive, so a caller
// that reuses the record must set them itself, as skv_collect_ball_of does for the first two.
void skv_ball_reset(skv_ball *ball) {
  if (ball->tetrahedra) ball->tetrahedra->count = 0;
  if (ball->reals) ball->reals->count = 0;
  ball->vertex = ball->region = ball->stamp = 0;
}

namespace {

// Position (0..3) of v in t; the fourth when none of the first three.
int position_in(const skv_kernel *kernel, int t, int v) {
  // Entries can be negative, hence the comparison by absolute value. The caller must know that v
  // belongs to t, because a missing vertex also answers 3.
  const int *tv = skv_tetra_of(kernel, t);
  for (int j = 0; j < 3; ++j)
    if (skv_abs(tv[j]) == v) return j;
  return 3;
}

}  // namespace

// Walks from one tetrahedron to the next through the faces that contain the vertex. A refused ball
// returns SKV_OK with *done at 0, and the list then holds a partial walk or, after an early
// refusal, its earlier contents. Read *done before the list.
int skv_collect_vertex_ball(skv_kernel *kernel, skv_ball *ball, void *, int *done) {
  *done = 0;
  const int start = ball->seed_tetra != 0 ? ball->seed_tetra : kernel->vertex_tetra[ball->vertex - 1];
  if (start == 0) return SKV_OK;  // a vertex out of the mesh has no ball
  // A new mark value makes all marks of earlier walks count as unvisited.
  if (skv_fresh_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  const int mark = kernel->tetra_mark;
  int *marks = kernel->tetra_marks;
  const std::uint16_t *regions = kernel->tetra_tags16a;
  if (ball->region != 0 && regions[start] != ball->region) return SKV_OK;
  if (ball->max_tetra != 0 && start > ball->max_tetra) return SKV_OK;
  qv::int_array *list = ball->tetrahedra;
  list->count = 0;
  marks[start] = mark;
  if (qv::int_array_push(list, start) == 0) return SKV_NOMEM;
  const bool accept_open = (ball->flags & SKV_BALL_ACCEPT_OPEN) != 0;
  // The list is also the queue: it grows while the loop runs, so the count and the items are read
  // again at each step.
  for (int i = 0; i < list->count; ++i) {
    const int t = list->items[i];
    const int j0 = position_in(kernel, t, ball->vertex);
    const int *nb = skv_neighbours_of(kernel, t);
    for (int j = 0; j < 4; ++j) {
      // The face opposite the vertex does not contain it, so the tetrahedron behind that face is
      // not reached this way.
      if (j == j0) continue;
      const int n = nb[j];
      if (n != 0 && (ball->region == 0 || regions[n] == ball->region)) {
        // A tetrahedron above the limit refuses the ball even when open balls are accepted.
        if (ball->max_tetra != 0 && n > ball->max_tetra) return SKV_OK;
        if (marks[n] != mark) {
          // Marked when listed, not when visited, so a tetrahedron met through two faces enters
          // the list once.
          marks[n] = mark;
          if (qv::int_array_push(list, n) == 0) return SKV_NOMEM;
        }
      } else if (!accept_open) {
        return SKV_OK;
      }
    }
  }
  *done = 1;
  return SKV_OK;
}

int skv_collect_ball_of(skv_kernel *kernel, skv_ball *ball, int vertex, int seed, int *done) {
  skv_ball_reset(ball);
  ball->vertex = vertex;
  ball->seed_tetra = seed;
  // skv_ball_reset leaves the limit alone, so it is cleared here. The accept-open flag still
  // applies.
  ball->max_tetra = 0;
  const int status = skv_collect_vertex_ball(kernel, ball, nullptr, done);
  // The seed holds for this walk only; the next one on the record starts from vertex_tetra again.
  ball->seed_tetra = 0;
  return status;
}

int skv_collect_vertex_tetrahedra(skv_kernel *kernel, int vertex, qv::int_array *list) {
  const int start = kernel->vertex_tetra[vertex - 1];
  if (start < 1) return SKV_ERROR;
  // A start tetrahedron whose first entry is not positive adds nothing, and the status is still
  // SKV_OK.
  if (skv_tetra_of(kernel, start)[0] <= 0) return SKV_OK;
  if (skv_fresh_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  const int mark = kernel->tetra_mark;
  int *marks = kernel->tetra_marks;
  marks[start] = mark;
  if (qv::int_array_push(list, start) == 0) return SKV_NOMEM;
  // The walk begins at item 0, so entries left in the list by the caller would be walked as if
  // they belonged to the ball. That is why the list must come in empty.
  for (int i = 0; i < list->count; ++i) {
    const int t = list->items[i];
    const int j0 = position_in(kernel, t, vertex);
    const int *nb = skv_neighbours_of(kernel, t);
    for (int j = 0; j < 4; ++j) {
      if (j == j0) continue;
      const int n = nb[j];
      if (n == 0) {
        list->count = 0;  // an open ball yields nothing
        return SKV_OK;
      }
      if (marks[n] != mark) {
        marks[n] = mark;
        if (qv::int_array_push(list, n) == 0) return SKV_NOMEM;
      }
    }
  }
  return SKV_OK;
}

// Turns around the edge formed by the two vertices of face j other than p. In each tetrahedron, q
// is the vertex of the entry face that is not on the edge.
int skv_edge_shell_is_marked(skv_kernel *kernel, int threshold, int t, int j, int p) {
  int previous = t, current = skv_neighbours_of(kernel, t)[j], q = p;
  if (current == 0) return 0;
  // Bounded by the tetrahedron count in case the shell never returns to t.
  for (int guard = 0; guard <= kernel->nt; ++guard) {
    if (kernel->tetra_marks[current] < threshold) return 0;
    // The exit face is the one opposite q, and the vertex opposite the entry face becomes the next
    // q. With t = {p, e1, e2, x} entered into {p, e1, e2, y}, the walk leaves through e1, e2, y
    // and carries on with q = y.
    const int a = position_in(kernel, current, q);
    const int *nb = skv_neighbours_of(kernel, current);
    int b = 0;
    while (b < 4 && nb[b] != previous) ++b;
    // The neighbour does not point back to where the walk came from, so the shell cannot be
    // followed.
    if (b == 4) return 0;
    q = skv_abs(skv_tetra_of(kernel, current)[b]);
    const int next = nb[a];
    if (next == t) return 1;
    previous = current;
    current = next;
    if (current == 0) return 0;
  }
  return 0;
}

int skv_write_ball_mesh(skv_kernel *kernel, const skv_ball *ball, const char *file) {
  const int n = ball->tetrahedra ? ball->tetrahedra->count : 0;
  if (n == 0) return SKV_OK;
  // Each of the n tetrahedra holds the ball's vertex and at most three others, so 3n + 1 entries
  // are enough.
  qv::key_map<qv::int_key> *map = qv::key_map_new<qv::int_key>(3 * n + 1, 3 * n + 1);
  if (!map) return SKV_NOMEM;
  int nv = 0;
  // The ball's own vertex gets local number 1; the others follow in the order they are met.
  int status = qv::key_map_put(map, ball->vertex, ++nv) != 0 ? SKV_OK : SKV_NOMEM;
  for (int i = 0; i < n && status == SKV_OK; ++i) {
    const int *tv = skv_tetra_of(kernel, ball->tetrahedra->items[i]);
    if (tv[0] <= 0) continue;
    for (int k = 0; k < 4 && status == SKV_OK; ++k)
      if (!qv::key_map_find(map, skv_abs(tv[k])) && qv::key_map_put(map, skv_abs(tv[k]), ++nv) == 0)
        status = SKV_NOMEM;
  }
  quorvane_context_t *context = status == SKV_OK ? quorvane_context_new() : nullptr;
  if (status == SKV_OK && !context) status = SKV_NOMEM;
  quorvane_mesh_t *mesh = context ? quorvane_mesh_new_in_memory(context) : nullptr;
  if (status == SKV_OK && !mesh) status = SKV_NOMEM;
  // From here each step runs only while the status is still SKV_OK, so the first failure falls
  // through to the clean-up. Coordinates are written as the kernel stores them, without undoing
  // its frame.
  if (status == SKV_OK) status = quorvane_mesh_set_vertex_count(mesh, nv);
  if (status == SKV_OK) status = quorvane_mesh_set_tetrahedron_count(mesh, n);
  // Entries follow the order of numbering, so entry e holds local vertex e.
  for (int e = 1; e <= nv && status == SKV_OK; ++e)
    status = quorvane_mesh_set_vertex_coordinates(mesh, e, skv_coords_of(kernel, map->set.keys[e]));
  for (int i = 0; i < n && status == SKV_OK; ++i) {
    const int *tv = skv_tetra_of(kernel, ball->tetrahedra->items[i]);
    if (tv[0] <= 0) continue;
    int local[4];
    for (int k = 0; k < 4; ++k) local[k] = *qv::key_map_find(map, skv_abs(tv[k]));
    status = quorvane_mesh_set_tetrahedron_vertices(mesh, i + 1, local);
  }
  if (status == SKV_OK) status = quorvane_mesh_write_mesh(mesh, file);
  quorvane_mesh_delete(mesh);
  if (context) quorvane_context_delete(context);
  qv::key_map_free(map);
  return status;
}
