// Free wires: the input edges on no face chained into polylines from corner
// to corner.

#include <cmath>

#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_mesh2cad.h"
#include "quorvane/status.h"

namespace {

constexpr int kNomem = QUORVANE_STATUS_NOMEM;

// Tags are stored under the smaller vertex first, so (7, 3) is looked up as (3, 7). An edge
// without a tag, or a builder without tags, gives 0.
int edge_tag(const drv_mesh2cad *b, int x, int y) {
  if (!b->edge_tags) return 0;
  const int key[2] = {x < y ? x : y, x < y ? y : x};
  const int *tag = drv_pairmap_find(b->edge_tags, key);
  return tag ? *tag : 0;
}

// State of one pass over free_edge_graph. Corners are listed as starts, and walk() follows unused
// edges from each until it meets a corner. Vertices not yet touched stay pending; once the starts
// run out, what is still pending has no corner to be reached from, so one of its vertices is made
// a start. The finished wires stay in the builder, while the visited edge set is freed with this
// object.
struct wire_run {
  drv_mesh2cad *b;
  int *starts = nullptr;
  int nb_starts = 0, start_capacity = 0;
  std::uint8_t *pending = nullptr;
  int nb_pending = 0;
  bool closing = false;

  explicit wire_run(drv_mesh2cad *builder) : b(builder) {}
  wire_run(const wire_run &) = delete;  // owns its lists
  wire_run &operator=(const wire_run &) = delete;
  ~wire_run() {
    quorvane_free(starts);
    quorvane_free(pending);
    drv_pairset_free(b->wire_visited_edges);
    b->wire_visited_edges = nullptr;
  }

  bool add_start(int s) {
    if (nb_starts == start_capacity) {
      // The 1.3 growth rounds down, so small sizes need the + 1: 11 becomes 14, but 3 would stay 3
      // and becomes 4.
      const int grown = start_capacity * 13 / 10 > start_capacity ? start_capacity * 13 / 10 : start_capacity + 1;
      int *items = qv::realloc_array(starts, grown);
      if (!items) return false;
      starts = items;
      start_capacity = grown;
    }
    // The flag is what stops walk(), so a loop start must carry it too or the loop would not end
    // on it.
    b->vertices[s].flags |= DRV_M2C_VERTEX_CORNER;
    starts[nb_starts++] = s;
    return true;
  }

  void clear_pending(int v) {
    // Called repeatedly for the same vertex, so the count drops only the first time.
    if (pending[v]) --nb_pending;
    pending[v] = 0;
  }

  // True if a wire may run through x: not required, absent from edge_graph, exactly two free
  // edges, no tag change between them when tags are respected, and no angle break.
  bool smooth(int x) {
    if (b->vertices[x].flags & DRV_M2C_VERTEX_REQUIRED) return false;
    if (qv::key_multimap_key_slot(b->edge_graph, x) != 0) return false;
    if (qv::key_multimap_count(b->free_edge_graph, x) != 2) return false;
    const int a = *qv::key_multimap_get(b->free_edge_graph, x, 1);
    const int c = *qv::key_multimap_get(b->free_edge_graph, x, 2);
    if ((b->session->tolerances.tag_flags & DRV_TAGS_MASK) == DRV_TAGS_RESPECT && edge_tag(b, x, a) != edge_tag(b, x, c))
      return false;
    const int ea[2] = {x, a}, ec[2] = {x, c};
    int out = 0;
    drv_m2c_wire_angle_break(b, ea, ec, &out);
    return out == 0;
  }

  // Hands out the record at nb_wires without counting it. An abandoned wire is thus overwritten by
  // the next one, which also reuses its points buffer. Growth can move the array, so pointers to
  // earlier records must not be kept.
  drv_m2c_wire *next_record() {
    if (b->nb_wires == b->wire_capacity) {
      const int grown = 2 * b->wire_capacity;
      auto *wires = qv::realloc_array(b->wires, grown);
      if (!wires) return nullptr;
      for (int w = b->wire_capacity; w < grown; ++w) wires[w] = drv_m2c_wire{};
      b->wires = wires;
      b->wire_capacity = grown;
    }
    drv_m2c_wire *w = &b->wires[b->nb_wires];
    if (!w->points) {
      w->points = qv::alloc_array<double>(30);
      if (!w->points) return nullptr;
      w->point_capacity = 10;
    }
    return w;
  }

  bool append(drv_m2c_wire *w, int v) {
    if (w->nb_points == w->point_capacity) {
      // Three doubles per point at twice the capacity: 10 points grow to 60 doubles, room for 20.
      double *points = qv::realloc_array(w->points, 6LL * w->point_capacity);
      if (!points) return false;
      w->points = points;
      w->point_capacity *= 2;
    }
    for (int i = 0; i < 3; ++i) w->points[3 * w->nb_points + i] = b->vertices[v].xyz[i];
    ++w->nb_points;
    return true;
  }

  // Wires from s until no edge is left there: 0 or -5.
  int walk(int s) {
    for (;;) {
      drv_m2c_wire *w = next_record();
      if (!w) return kNomem;
      w->id = 0;
      w->tag = 0;
      w->first_vertex = s;
      w->last_vertex = 0;
      w->nb_points = 0;
      if (!append(w, s)) return kNomem;
      int current = s;
      for (;;) {
        drv_intmultimap_iter it{};
        it.map = b->free_edge_graph;
        drv_intmultimap_iter_begin(&it, &current);
        int y = 0;
        for (int e = drv_intmultimap_next(&it); e != 0 && y == 0; e = drv_intmultimap_next(&it)) {
          const int c = drv_intmultimap_value(b->free_edge_graph, e);
          const int edge[2] = {current, c};
          // Stepping back onto the first vertex is allowed only once closing is set, as a loop has
          // to end where it began.
          if ((c == w->first_vertex && !closing) || drv_pairset_find(b->wire_visited_edges, edge)) continue;
          if (drv_pairset_insert(b->wire_visited_edges, edge) == 0) return kNomem;
          y = c;
        }
        // No unused edge is left. This is also the normal end of walk(), with s alone in the
        // record; nb_wires was not raised, so nothing is kept.
        if (y == 0) {
          w->nb_points = 0;
          return 0;
        }
        if (!append(w, y)) return kNomem;
        clear_pending(current);
        clear_pending(y);
        // Two points means the first edge was just added. When tags are respected, smooth() makes
        // corners at tag changes, so this tag holds for the whole wire.
        if (w->nb_points == 2) w->tag = edge_tag(b, current, y);
        if (b->vertices[y].flags & DRV_M2C_VERTEX_CORNER) {
          w->last_vertex = y;
          ++b->nb_wires;
          break;
        }
        current = y;
      }
    }
  }

  int run() {
    const drv_intmultimap *graph = b->free_edge_graph;
    // One record per 50 vertices, at least 10: 500 vertices give 10 and 5000 give 100.
    b->wire_capacity = b->nb_vertices > 499 ? b->nb_vertices / 50 : 10;
    b->wires = qv::alloc_array<drv_m2c_wire>(b->wire_capacity);
    start_capacity = b->wire_capacity + 1;
    starts = qv::alloc_array<int>(start_capacity);
    pending = qv::alloc_array<std::uint8_t>(static_cast<long long>(b->nb_vertices) + 1);
    if (!b->wires) b->wire_capacity = 0;
    if (!b->wires || !starts || !pending || !b->wire_visited_edges) return kNomem;
    const int nkeys = graph->key_set->count;
    for (int slot = 1; slot <= nkeys; ++slot) {
      pending[graph->key_set->keys[slot]] = 1;
      ++nb_pending;
    }
    // All corners have to be flagged before the first walk, or a wire could run straight through
    // one found later.
    for (int slot = 1; slot <= nkeys; ++slot) {
      const int x = graph->key_set->keys[slot];
      if (!smooth(x) && !add_start(x)) return kNomem;
    }
    if (nb_starts == 0 && nkeys > 0) {
      if (!add_start(graph->key_set->keys[1])) return kNomem;
      closing = true;
    }
    // Indexed because add_start() may move and extend the list during the loop.
    for (int i = 0;; ++i) {
      if (i == nb_starts) {
        if (nb_pending == 0) break;
        int v = 1;
        while (v <= b->nb_vertices && !pending[v]) ++v;
        if (v > b->nb_vertices || !add_start(v)) return v > b->nb_vertices ? 0 : kNomem;
        // Cleared before walking, so nb_pending shrinks on every such round and the loop ends even
        // if the walk yields no wire.
        clear_pending(v);
        closing = true;
      }
      const int status = walk(starts[i]);
      if (status != 0) return status;
    }
    return 0;
  }
};

}  // namespace

// Compares the directions leaving the shared vertex, so a straight run has cosine -1 and a right
// angle 0. With ridge_angle 40 the limit is about 0.766, and edges 60 degrees apart (0.5) break.
// Edges starting at different vertices give -1 and leave *out untouched.
int drv_m2c_wire_angle_break(const drv_mesh2cad *b, const int *edge_a, const int *edge_b, int *out) {
  if (edge_a[0] != edge_b[0]) return -1;
  const double *x = b->vertices[edge_a[0]].xyz, *p = b->vertices[edge_a[1]].xyz, *q = b->vertices[edge_b[1]].xyz;
  const double u[3] = {p[0] - x[0], p[1] - x[1], p[2] - x[2]};
  const double v[3] = {q[0] - x[0], q[1] - x[1], q[2] - x[2]};
  const double l = std::sqrt((u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  // 2.0 lies above any cosine, so an edge of zero length does not cause a break.
  const double cosine = l > 0.0 ? (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / l : 2.0;
  const double limit = std::cos(3.141593 * b->ridge_angle / 180.0);
  if (out) *out = cosine >= 0.0 && cosine <= limit ? 1 : 0;
  return 0;
}

// wire_visited_edges must be allocated beforehand; it is freed and nulled on return, also on
// failure. nb_wires should be 0 on entry, because a new wire array is allocated without resetting
// the count.
int drv_m2c_build_wires(drv_mesh2cad *b) {
  wire_run run{b};
  return run.run();
}
