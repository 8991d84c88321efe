// Edge swaps of the threaded optimiser: the n elements around a poor interior
// edge (3 <= n <= 8) become the 2(n - 2) elements joining a triangulation of
// the ring around the edge to its two ends. Candidates are searched on the
// workers, each into its own list; swaps are applied on the calling thread.

#include <algorithm>
#include <array>

#include "tetra/src/threaded_optimiser.h"

namespace {

// Only shells this poor are examined.
constexpr double poor_shell = 0.5;
constexpr int walk_limit = tpo_max_ring + 1;

// Local edge joining local vertices i and j, either order.
constexpr int edge_of[4][4] = {{-1, 0, 2, 3}, {0, -1, 1, 4}, {2, 1, -1, 5}, {3, 4, 5, -1}};

// ---- Triangulation tables ----

struct ring_enumeration {
  int n = 0;
  int number[tpo_max_ring + 1][tpo_max_ring + 1][tpo_max_ring + 1] = {};
  int current[tpo_max_ring][3] = {};
  int depth = 0;
  std::array<std::array<std::int8_t, 6>, 132> found{};
  int found_count = 0;
};

// Every triangulation of the sub-polygons still pending: the top one
// (i..j, consecutive ring vertices) gets a triangle on its side (i, j) with
// each apex in turn, leaving the two polygons on either side.
using polygon = std::array<int, 2>;  // ring vertices first..last

void enumerate(ring_enumeration &b, const polygon *pending, int count) {
  while (count > 0 && pending[count - 1][1] - pending[count - 1][0] < 2) --count;
  if (count == 0) {
    std::array<std::int8_t, 6> numbers{};
    for (int t = 0; t < b.depth; ++t)
      numbers[t] = static_cast<std::int8_t>(b.number[b.current[t][0]][b.current[t][1]][b.current[t][2]]);
    std::sort(numbers.begin(), numbers.begin() + b.depth);
    b.found[b.found_count++] = numbers;
    return;
  }
  const int i = pending[count - 1][0], j = pending[count - 1][1];
  polygon next[2 * tpo_max_ring];
  std::copy(pending, pending + count - 1, next);
  for (int k = i + 1; k < j; ++k) {
    b.current[b.depth][0] = i;
    b.current[b.depth][1] = k;
    b.current[b.depth][2] = j;
    ++b.depth;
    next[count - 1] = {i, k};
    next[count] = {k, j};
    enumerate(b, next, count + 1);
    --b.depth;
  }
}

tpo_ring_tables build_tables() {
  tpo_ring_tables tables{};
  int next = 0;
  for (int n = 3; n <= tpo_max_ring; ++n) {
    ring_enumeration b;
    b.n = n;
    int count = 0;
    for (int i = 1; i <= n; ++i)
      for (int j = i + 1; j <= n; ++j)
        for (int k = j + 1; k <= n; ++k) {
          b.number[i][j][k] = count;
          tables.triangles[n][count][0] = static_cast<std::int8_t>(i);
          tables.triangles[n][count][1] = static_cast<std::int8_t>(j);
          tables.triangles[n][count][2] = static_cast<std::int8_t>(k);
          ++count;
        }
    tables.triangle_count[n] = count;
    const polygon whole[1] = {{1, n}};
    enumerate(b, whole, 1);
    // Spelled out: the array's own operator< would export a helper of the
    // standard library from this library.
    std::sort(b.found.begin(), b.found.begin() + b.found_count, [](const auto &x, const auto &y) {
      return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
    });
    tables.first[n] = next;
    tables.count[n] = b.found_count;
    for (int s = 0; s < b.found_count; ++s) {
      tpo_triangulation &t = tables.triangulations[next++];
      t.ring = n;
      for (int m = 0; m < n - 2; ++m) {
        t.number[m] = b.found[s][m];
        for (int c = 0; c < 3; ++c) t.triangle[m][c] = tables.triangles[n][t.number[m]][c];
      }
      for (int m = 0; m < n - 2; ++m)
        for (int c = 0; c < 3; ++c) {
          // The edge opposite corner c, and whoever else holds it.
          const int x = t.triangle[m][c == 0 ? 1 : 0], y = t.triangle[m][c == 2 ? 1 : 2];
          int across = y == x + 1 ? -x : -n;  // a side (x, x+1), or the closing side (1, n)
          for (int o = 0; o < n - 2; ++o) {
            if (o == m) continue;
            const auto &other = t.triangle[o];
            const bool has_x = other[0] == x || other[1] == x || other[2] == x;
            const bool has_y = other[0] == y || other[1] == y || other[2] == y;
            if (has_x && has_y) across = o;
          }
          t.across[m][c] = static_cast<std::int8_t>(across);
        }
    }
  }
  return tables;
}

// ---- Search ----

void search_element(tpo_work &w, int p, tpo_worker &mine) {
  const tpo_element &e = w.elements[p];
  if (!e.v[0]) return;
  // Every element of a shell holds both ends of its edge. A shell is looked
  // at only when one of its elements is poor, so both ends must lie on a
  // poor element; after the first pass only shells holding an element of
  // the last pass count, so the element must touch one.
  const tpo_vertex *x[4] = {&w.vertices[e.v[0]], &w.vertices[e.v[1]], &w.vertices[e.v[2]], &w.vertices[e.v[3]]};
  if (w.swap_pass > 1 && !(x[0]->near_new | x[1]->near_new | x[2]->near_new | x[3]->near_new)) return;
  if (x[0]->on_poor + x[1]->on_poor + x[2]->on_poor + x[3]->on_poor < 2) return;
  const tpo_ring_tables &tables = tpo_tables();
  tpo_shell_entry shell[walk_limit];
  for (int k = 0; k < 6; ++k) {
    if (!(x[tpo_edge[k][0]]->on_poor & x[tpo_edge[k][1]]->on_poor)) continue;
    double worst = 0;
    const int n = tpo_edge_shell(w, p, k, true, walk_limit, worst, shell);
    if (n < 3 || n > tpo_max_ring || !(worst <= poor_shell)) continue;
    bool touched = false;
    for (int m = 0; m < n && !touched; ++m) touched = w.elements[shell[m].element].stamp == w.swap_pass - 1;
    if (!touched) continue;

    // The walk's own orientation for every edge: (A, B, r2, r1) is positive.
    const double *a = w.vertices[e.v[tpo_edge[k][0]]].x;
    const double *b = w.vertices[e.v[tpo_edge[k][1]]].x;
    const double *ring[tpo_max_ring + 1];
    for (int m = 0; m < n; ++m) ring[m + 1] = w.vertices[shell[m].ring].x;
    double value[56];
    for (int t = 0; t < tables.triangle_count[n]; ++t) {
      const std::int8_t *c = tables.triangles[n][t];
      const double up = tpo_tet_quality(ring[c[0]], ring[c[1]], ring[c[2]], a);
      const double down = tpo_tet_quality(b, ring[c[0]], ring[c[1]], ring[c[2]]);
      value[t] = std::min(up, down);
    }
    // Strictly better only: of equal triangulations the first listed wins.
    double best = -1;
    int choice = -1;
    for (int s = tables.first[n]; s < tables.first[n] + tables.count[n]; ++s) {
      const tpo_triangulation &t = tables.triangulations[s];
      double v = 1;
      for (int m = 0; m < n - 2; ++m) v = std::min(v, value[t.number[m]]);
      if (v > best) {
        best = v;
        choice = s;
      }
    }
    // Only swaps whose elements are all positive: in a tangled mesh a "less
    // inverted" shell could bring in an edge that exists elsewhere.
    if (choice < 0 || !(best > 0) || !tpo_accepts(best, worst, w.acceptance) ||
        mine.candidate_count >= w.candidate_capacity)
      continue;
    mine.candidates[mine.candidate_count++] = {p, static_cast<std::int16_t>(k), static_cast<std::int16_t>(choice)};
  }
}

// ---- Application ----

// The slot of `outer` that links to `old`, or -1.
int back_link(const tpo_work &w, int outer, int old) {
  if (!outer) return -1;
  for (int s = 0; s < 4; ++s)
    if (w.elements[outer].n[s] == old) return s;
  return -1;
}

// Whether vertex `from` already has an edge to `to`: a walk over the
// elements round `from`, starting at `start` (which holds it). Unknown
// (a star larger than the scratch) counts as yes.
bool has_edge(tpo_work &w, int start, int from, int to, tpo_ball_entry *scratch) {
  int count = 0;
  bool found = false;
  scratch[count++] = {start, 0};
  w.elements[start].visited = 1;
  for (int head = 0; head < count && !found; ++head) {
    const tpo_element &e = w.elements[scratch[head].element];
    if (tpo_position(e, to) >= 0) {
      found = true;
      break;
    }
    const int own = tpo_position(e, from);
    for (int j = 0; j < 4; ++j) {
      const int n = e.n[j];
      if (j == own || !n || w.elements[n].visited) continue;
      if (count >= tpo_ball_limit) {
        found = true;
        break;
      }
      w.elements[n].visited = 1;
      scratch[count++] = {n, 0};
    }
  }
  for (int i = 0; i < count; ++i) w.elements[scratch[i].element].visited = 0;
  return found;
}

// A ring of distinct vertices whose new diagonals are not edges yet: in a
// sound mesh always so, in a tangled one the swap would make it non-manifold.
bool swap_keeps_topology(tpo_work &w, const tpo_triangulation &t, const tpo_shell_entry *shell, int a, int b) {
  const int n = t.ring;
  for (int m = 0; m < n; ++m) {
    if (shell[m].ring == a || shell[m].ring == b) return false;
    for (int o = m + 1; o < n; ++o)
      if (shell[m].ring == shell[o].ring) return false;
  }
  for (int m = 0; m < n - 2; ++m)
    for (int c = 0; c < 3; ++c) {
      if (t.across[m][c] < m) continue;  // a side, or a diagonal seen from its other triangle
      const int x = t.triangle[m][c == 0 ? 1 : 0], y = t.triangle[m][c == 2 ? 1 : 2];
      // Shell element x holds ring vertex x.
      if (has_edge(w, shell[x - 1].element, shell[x - 1].ring, shell[y - 1].ring, w.workers[0].ball)) return false;
    }
  return true;
}

bool apply_swap(tpo_work &w, const tpo_candidate &c) {
  const tpo_triangulation &t = tpo_tables().triangulations[c.triangulation];
  const int n = t.ring;
  const tpo_element &first = w.elements[c.element];
  if (!first.v[0] || first.stamp == w.swap_pass) return false;
  tpo_shell_entry shell[walk_limit];
  double worst = 0;
  if (tpo_edge_shell(w, c.element, c.edge, false, walk_limit, worst, shell) != n) return false;
  for (int m = 0; m < n; ++m)
    if (w.elements[shell[m].element].stamp == w.swap_pass) return false;
  const int appended = std::max(0, n - 4);
  if (w.ne + appended > w.ne_capacity) return false;
  const int a = first.v[tpo_edge[c.edge][0]], b = first.v[tpo_edge[c.edge][1]];
  if (!swap_keeps_topology(w, t, shell, a, b)) return false;

  // Everything the old shell knows is read before any record is rewritten.
  int ring[tpo_max_ring + 1], up[tpo_max_ring + 1], up_slot[tpo_max_ring + 1], down[tpo_max_ring + 1],
      down_slot[tpo_max_ring + 1];
  for (int m = 1; m <= n; ++m) {
    const int old = shell[m - 1].element;
    const tpo_element &o = w.elements[old];
    ring[m] = shell[m - 1].ring;
    up[m] = o.n[tpo_position(o, b)];    // across the face holding a
    down[m] = o.n[tpo_position(o, a)];  // across the face holding b
    up_slot[m] = back_link(w, up[m], old);
    down_slot[m] = back_link(w, down[m], old);
  }
  int records[2 * (tpo_max_ring - 2)];
  for (int m = 0; m < n; ++m) records[m] = shell[m].element;
  for (int x = 0; x < appended; ++x) records[n + x] = w.ne + 1 + x;
  w.ne += appended;

  for (int tt = 0; tt < n - 2; ++tt) {
    const int i = ring[t.triangle[tt][0]], j = ring[t.triangle[tt][1]], k = ring[t.triangle[tt][2]];
    const int u_record = records[2 * tt], l_record = records[2 * tt + 1];
    tpo_element &u = w.elements[u_record];
    tpo_element &l = w.elements[l_record];
    u = tpo_element{{i, j, k, a}, {0, 0, 0, l_record}, 0.0f, 0, w.swap_pass};
    l = tpo_element{{k, j, i, b}, {0, 0, 0, u_record}, 0.0f, 0, w.swap_pass};
    // U's neighbour s and L's neighbour 2 - s share the edge opposite
    // corner s of the triangle.
    for (int s = 0; s < 3; ++s) {
      const int across = t.across[tt][s];
      if (across >= 0) {
        u.n[s] = records[2 * across];
        l.n[2 - s] = records[2 * across + 1];
        continue;
      }
      const int m = -across;
      u.n[s] = up[m];
      l.n[2 - s] = down[m];
      if (up_slot[m] >= 0) w.elements[up[m]].n[up_slot[m]] = u_record;
      if (down_slot[m] >= 0) w.elements[down[m]].n[down_slot[m]] = l_record;
    }
    u.quality = static_cast<float>(
        tpo_tet_quality(w.vertices[i].x, w.vertices[j].x, w.vertices[k].x, w.vertices[a].x));
    l.quality = static_cast<float>(
        tpo_tet_quality(w.vertices[k].x, w.vertices[j].x, w.vertices[i].x, w.vertices[b].x));
  }
  if (n == 3) w.elements[records[2]] = tpo_element{{0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f, 0, w.swap_pass};

  // Pinned vertices (no element) stay without one.
  auto refer = [&](int vertex, int record) {
    if (w.vertices[vertex].element) w.vertices[vertex].element = record;
  };
  refer(a, records[0]);
  refer(b, records[1]);
  for (int tt = 0; tt < n - 2; ++tt)
    for (int s = 0; s < 3; ++s) refer(ring[t.triangle[tt][s]], records[2 * tt]);
  return true;
}

}  // namespace

const tpo_ring_tables &tpo_tables() {
  static const tpo_ring_tables tables = build_tables();
  return tables;
}

int tpo_edge_shell(const tpo_work &w, int e, int edge, bool highest_only, int limit, double &worst,
                   tpo_shell_entry *shell) {
  const tpo_element &start = w.elements[e];
  const int a = start.v[tpo_edge[edge][0]], b = start.v[tpo_edge[edge][1]];
  const int opposite = tpo_opposite_edge[edge];
  worst = start.quality;
  int count = 0;
  shell[count++] = {e, edge, start.v[tpo_edge[opposite][0]]};
  if (count >= limit) return limit;
  int next = start.v[tpo_edge[opposite][1]];
  int f = start.n[tpo_edge[opposite][0]];
  for (;;) {
    if (!f) return 0;  // a boundary edge
    if (f == e) return count;
    if (highest_only && f > e) return 0;
    const tpo_element &g = w.elements[f];
    const int pa = tpo_position(g, a), pb = tpo_position(g, b);
    if (pa < 0 || pb < 0) return 0;  // links that do not go round the edge
    if (pa == pb) return 0;  // a degenerate element
    const int own = edge_of[pa][pb];
    const int o = tpo_opposite_edge[own];
    const int x = tpo_edge[o][0], y = tpo_edge[o][1];
    int cross, other;
    if (g.v[x] == next) {
      cross = x;
      other = y;
    } else if (g.v[y] == next) {
      cross = y;
      other = x;
    } else {
      return 0;
    }
    worst = std::min(worst, static_cast<double>(g.quality));
    shell[count++] = {f, own, g.v[cross]};
    if (count >= limit) return limit;
    next = g.v[other];
    f = g.n[cross];
  }
}

void tpo_find_swaps_chunk(int first, int last, int worker, void *user) {
  tpo_work &w = *static_cast<tpo_work *>(user);
  tpo_worker &mine = w.workers[worker];
  for (int p = first; p <= last; ++p) search_element(w, p, mine);
}

void tpo_find_swaps_all(tpo_work &w) {
  tpo_mark_search_vertices(w);
  tpo_find_swaps_chunk(1, w.ne, 0, &w);
}

int tpo_apply_swaps(tpo_work &w) {
  int applied = 0;
  for (int i = 0; i < w.threads; ++i) {
    const tpo_worker &list = w.workers[i];
    for (int c = 0; c < list.candidate_count; ++c) applied += apply_swap(w, list.candidates[c]);
  }
  return applied;
}

void tpo_mark_search_vertices(tpo_work &w) {
  for (int a = 1; a <= w.nv; ++a) w.vertices[a].near_new = w.vertices[a].on_poor = 0;
  for (int p = 1; p <= w.ne; ++p) {
    const tpo_element &e = w.elements[p];
    if (!e.v[0]) continue;
    const bool poor = static_cast<double>(e.quality) <= poor_shell, made = e.stamp == w.swap_pass - 1;
    if (!poor && !made) continue;
    for (int i = 0; i < 4; ++i) {
      tpo_vertex &v = w.vertices[e.v[i]];
      v.on_poor |= poor;
      v.near_new |= made;
    }
  }
}

int tpo_edge_swap_pass(tpo_work &w) {
  ++w.swap_pass;
  tpo_mark_search_vertices(w);
  for (int i = 0; i < w.threads; ++i) w.workers[i].candidate_count = 0;
  if (w.threads < 2 || !w.element_type || plp_launch(w.context, w.element_type, 0, tpo_find_swaps_chunk, &w) < 0)
    tpo_find_swaps_chunk(1, w.ne, 0, &w);
  const int applied = tpo_apply_swaps(w);
  // The next search and the dependency table cover the records appended.
  tpo_register_element_type(w);
  return applied;
}
