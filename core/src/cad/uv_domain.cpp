// The core's face check: a face's boundary edges, simplified along their
// support polylines and joined at their ends, fed to the uv-domain engine;
// the domain answers whether a uv point lies in the trimmed face.

#include "core/src/cad/uv_domain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "common/containers/qv_containers.h"
#include "common/support/qv_memory.h"
#include "common/predicates/uv_domain_engine.h"
#include "quorvane/status.h"

namespace qv {
namespace {

using namespace uvd;

constexpr int kAttempts = 6;  // chord tolerances 1e-3 .. 1e-8, the last with every support vertex


double squared_distance_to_chord(const double *p, const double *a, const double *b) {
  const double du = b[0] - a[0], dv = b[1] - a[1];
  const double len2 = du * du + dv * dv;
  double s = len2 > 0 ? ((p[0] - a[0]) * du + (p[1] - a[1]) * dv) / len2 : 0.0;
  s = std::clamp(s, 0.0, 1.0);
  const double eu = a[0] + s * du - p[0], ev = a[1] + s * dv - p[1];
  return eu * eu + ev * ev;
}

// Support indices (from 0) kept on one edge: both ends, and the farthest
// vertex of every interval until the polyline is within the tolerance of
// the edge's support polygon.
int select_support(const uv_boundary_edge &edge, double squared_tolerance, bool every, uv_int_list *selected) {
  selected->count = 0;
  const int n = edge.count;
  if (every || n <= 2) {
    if (!selected->data.reserve(n)) return QUORVANE_STATUS_NOMEM;
    for (int i = 0; i < n; ++i) selected->data[selected->count++] = i;
    return 0;
  }
  uv_buffer<int> current;
  uv_buffer<int> next;
  uv_buffer<char> final_start;
  if (!current.reserve(n) || !next.reserve(n) || !final_start.reserve(n)) return QUORVANE_STATUS_NOMEM;
  int count = 2;
  current[0] = 0;
  current[1] = n - 1;
  for (bool inserted = true; inserted;) {
    inserted = false;
    int m = 0;
    for (int s = 0; s + 1 < count; ++s) {
      const int a = current[s];
      const int b = current[s + 1];
      next[m++] = a;
      if (final_start[a]) continue;
      int split = -1;
      double farthest = squared_tolerance;
      for (int i = a + 1; i < b; ++i) {
        const double dist = squared_distance_to_chord(edge.uv + 2 * i, edge.uv + 2 * a, edge.uv + 2 * b);
        if (dist > farthest) {
          farthest = dist;
          split = i;
        }
      }
      if (split < 0) {
        final_start[a] = 1;
      } else {
        next[m++] = split;
        inserted = true;
      }
    }
    next[m++] = current[count - 1];
    std::swap(current.items, next.items);
    count = m;
  }
  if (!selected->data.reserve(count)) return QUORVANE_STATUS_NOMEM;
  std::memcpy(selected->data.items, current.items, sizeof(int) * static_cast<std::size_t>(count));
  selected->count = count;
  return 0;
}

// Edge ends become shared vertices. Ends with one id are one vertex where
// they nearly meet (small gaps between the curves of neighbouring edges are
// closed); ends with one id far apart in the parameter plane are the two
// sides of a seam or the two ends of a closed edge, and stay apart. Ends
// without id meet only at exactly the same place. Ends are chained by id,
// and those without id by a hash of their position, so matching stays
// linear in the number of edges.
struct EndEntry {
  int id;
  double uv[2];
  int vertex;
  int next;  // the previous entry of the same chain, -1 ends
};

struct Ends {
  int_map by_id{};        // id -> latest entry of that id
  int_map by_position{};  // position hash -> latest entry without id of that hash
  uv_buffer<EndEntry> entries;
  int count = 0;
  double squared_gap = 0;  // largest squared gap closed between ends of one id
  Ends() = default;
  Ends(const Ends &) = delete;
  Ends &operator=(const Ends &) = delete;
  ~Ends() {
    int_map_release(&by_id);
    int_map_release(&by_position);
  }
};

int position_hash(const double *uv) {
  std::uint64_t bits[2];
  for (int axis = 0; axis < 2; ++axis) {
    const double x = uv[axis] == 0 ? 0.0 : uv[axis];  // -0 and +0 are one place
    std::memcpy(&bits[axis], &x, sizeof x);
  }
  const std::uint64_t h = (bits[0] * 0x9E3779B97F4A7C15ull) ^ (bits[1] + 0x632BE59BD9B4E019ull + (bits[0] >> 29));
  return static_cast<int>((h ^ (h >> 32)) & 0x3fffffff);
}

// The vertex of an end: the nearest earlier end of its id within the gap
// (one at exactly the same place without id), else a new vertex.
int end_vertex(uv_domain *d, Ends *ends, int id, const double *uv, int *vertex) {
  int_map *chains = id != 0 ? &ends->by_id : &ends->by_position;
  const int key = id != 0 ? id : position_hash(uv);
  int head = -1;
  const bool known = int_map_find(chains, key, &head) != 0;
  int match = -1;
  double nearest = std::numeric_limits<double>::infinity();
  for (int i = known ? head : -1; i >= 0; i = ends->entries[i].next) {
    const EndEntry &e = ends->entries[i];
    const double du = e.uv[0] - uv[0], dv = e.uv[1] - uv[1];
    const double squared = du * du + dv * dv;
    const bool meets = id != 0 ? e.id == id && squared <= ends->squared_gap : e.id == 0 && du == 0 && dv == 0;
    if (meets && squared < nearest) {
      nearest = squared;
      match = i;
    }
  }
  if (match >= 0) {
    *vertex = ends->entries[match].vertex;
    return 0;
  }
  if ((*vertex = add_vertex(d, uv)) == 0 || !ends->entries.reserve(ends->count + 1LL)) return QUORVANE_STATUS_NOMEM;
  if (int_map_set(chains, key, ends->count) == 0) return QUORVANE_STATUS_NOMEM;
  ends->entries[ends->count] = EndEntry{id, {uv[0], uv[1]}, *vertex, known ? head : -1};
  ++ends->count;
  return 0;
}

struct DomainDeleter {
  void operator()(uv_domain *d) const { destroy(d); }
};
using DomainPtr = std::unique_ptr<uv_domain, DomainDeleter>;

// Twice the signed area swept by the polyline through the given support
// indices of an edge, about an origin: summed over the edges of a closed
// loop, twice the loop's area.
double swept_area(const uv_boundary_edge &edge, const int *indices, int count, const double *origin) {
  double sum = 0;
  for (int i = 0; i + 1 < count; ++i) {
    const double *a = edge.uv + 2 * (indices ? indices[i] : i);
    const double *b = edge.uv + 2 * (indices ? indices[i + 1] : i + 1);
    sum += (a[0] - origin[0]) * (b[1] - origin[1]) - (a[1] - origin[1]) * (b[0] - origin[0]);
  }
  return sum;
}

int find_root(uv_buffer<int> &parent, int v) {
  while (parent[v] != v) v = parent[v] = parent[parent[v]];
  return v;
}

// The chord tolerance of each loop. A loop is the set of boundary edges
// joined through their end vertices; its simplified polygon must keep the
// loop's orientation and at least half its area, or a thin face or a small
// hole would vanish. A loop that does not is simplified again with a tenth
// of its tolerance, and keeps every support vertex once the tolerance has
// fallen a millionfold.
struct LoopTolerances {
  uv_buffer<int> loop_of_edge;  // per edge, its loop's root vertex (0: an internal edge)
  uv_buffer<double> squared;    // per root vertex, the squared tolerance; 0 keeps every vertex
  uv_buffer<double> full;       // per root vertex, twice the area of the whole polylines
  uv_buffer<double> simplified;
  uv_buffer<double> origin;     // per root vertex, the first support vertex met
};

int loop_tolerances(const uv_buffer<uv_boundary_edge> &edges, int edge_count, const int *end_vertices,
                    int vertex_count, double squared_tolerance, LoopTolerances *loops) {
  uv_buffer<int> parent;
  if (!parent.reserve(vertex_count + 1LL) || !loops->loop_of_edge.reserve(edge_count + 1LL) ||
      !loops->squared.reserve(vertex_count + 1LL) || !loops->full.reserve(vertex_count + 1LL) ||
      !loops->simplified.reserve(vertex_count + 1LL) || !loops->origin.reserve(2 * (vertex_count + 1LL)))
    return QUORVANE_STATUS_NOMEM;
  for (int v = 0; v <= vertex_count; ++v) parent[v] = v;
  for (int e = 0; e < edge_count; ++e)
    if (!edges[e].internal) parent[find_root(parent, end_vertices[2 * e])] = find_root(parent, end_vertices[2 * e + 1]);
  for (int v = 0; v <= vertex_count; ++v) {
    loops->squared[v] = squared_tolerance;
    loops->full[v] = 0;
  }
  uv_buffer<char> seen;
  if (!seen.reserve(vertex_count + 1LL)) return QUORVANE_STATUS_NOMEM;
  for (int e = 0; e < edge_count; ++e) {
    if (edges[e].internal) continue;
    const int root = find_root(parent, end_vertices[2 * e]);
    loops->loop_of_edge[e] = root;
    if (!seen[root]) {
      seen[root] = 1;
      loops->origin[2 * root] = edges[e].uv[0];
      loops->origin[2 * root + 1] = edges[e].uv[1];
    }
    loops->full[root] += swept_area(edges[e], nullptr, edges[e].count, loops->origin.items + 2 * root);
  }
  return 0;
}

// One attempt at a chord tolerance: the triangulation with every segment it
// could recover (missing_segments counts the others) or a status.
int attempt(const uv_buffer<uv_boundary_edge> &edges, int edge_count, const double box[4], double tolerance, bool every,
            DomainPtr *out) {
  const double du = box[2] - box[0], dv = box[3] - box[1];
  const double squared_tolerance = tolerance * tolerance * (du * du + dv * dv);

  DomainPtr d(create<uv_domain>());
  if (!d || reserve_vertices(d.get(), 2 * edge_count + 4) != 0 || reserve_triangles(d.get(), 2 * edge_count + 2) != 0)
    return QUORVANE_STATUS_NOMEM;
  Ends ends;
  if (int_map_init(&ends.by_id, edge_count + 1, edge_count + 1) != 0 ||
      int_map_init(&ends.by_position, 2 * edge_count + 1, 2 * edge_count + 1) != 0)
    return QUORVANE_STATUS_NOMEM;
  if (!ends.entries.reserve(2LL * edge_count)) return QUORVANE_STATUS_NOMEM;
  ends.squared_gap = 1e-4 * (du * du + dv * dv);  // 1% of the box's diagonal

  // The box normalised into the square [0, 10000]^2, split in two.
  set_frame(d.get(), box);

  // The vertices of the edges' ends first: they tell which edges form a loop.
  uv_buffer<int> end_vertices;
  if (!end_vertices.reserve(2LL * edge_count)) return QUORVANE_STATUS_NOMEM;
  for (int e = 0; e < edge_count; ++e) {
    const uv_boundary_edge &edge = edges[e];
    if (int status = end_vertex(d.get(), &ends, edge.end_ids[0], edge.uv, &end_vertices[2 * e]); status != 0)
      return status;
    if (int status = end_vertex(d.get(), &ends, edge.end_ids[1], edge.uv + 2 * (edge.count - 1), &end_vertices[2 * e + 1]);
        status != 0)
      return status;
  }

  // Selected support vertices of every edge, kept contiguous; loops that
  // their selection would flatten are selected again more finely.
  LoopTolerances loops;
  if (int status = loop_tolerances(edges, edge_count, end_vertices.items, d->vertex_count, squared_tolerance, &loops);
      status != 0)
    return status;
  uv_int_list selected;
  uv_buffer<int> starts;
  if (!starts.reserve(edge_count + 1LL)) return QUORVANE_STATUS_NOMEM;
  uv_int_list all;
  for (bool flattened = true; flattened;) {
    all.count = 0;
    for (int v = 0; v <= d->vertex_count; ++v) loops.simplified[v] = 0;
    for (int e = 0; e < edge_count; ++e) {
      const int loop = loops.loop_of_edge[e];
      const double squared = edges[e].internal ? squared_tolerance : loops.squared[loop];
      if (int status = select_support(edges[e], squared, every || squared == 0, &selected); status != 0) return status;
      starts[e] = all.count;
      for (int i = 0; i < selected.count; ++i)
        if (!all.push(selected.data[i])) return QUORVANE_STATUS_NOMEM;
      if (!edges[e].internal)
        loops.simplified[loop] +=
            swept_area(edges[e], selected.data.items, selected.count, loops.origin.items + 2 * loop);
    }
    starts[edge_count] = all.count;
    flattened = false;
    for (int v = 1; v <= d->vertex_count; ++v) {
      const double full = loops.full[v], simplified = loops.simplified[v];
      if (full == 0 || loops.squared[v] == 0) continue;
      if ((simplified > 0) == (full > 0) && std::abs(simplified - full) <= 0.5 * std::abs(full)) continue;
      loops.squared[v] = loops.squared[v] > 1e-12 * squared_tolerance ? loops.squared[v] / 100 : 0;
      flattened = true;
    }
  }
  const long long total = all.count;
  if (total > std::numeric_limits<int>::max() / 4) return QUORVANE_STATUS_NOMEM;
  const int s = static_cast<int>(total);
  if (reserve_vertices(d.get(), std::max(d->vertex_capacity, s + 4)) != 0 ||
      reserve_triangles(d.get(), std::max(d->triangle_capacity, s)) != 0)
    return QUORVANE_STATUS_NOMEM;
  d->segments = key_set_new<record_key<6>>(std::max(2, s), std::max(2, s));
  if (!d->segments) return QUORVANE_STATUS_NOMEM;
  if (build_grid(d.get()) != 0) return QUORVANE_STATUS_NOMEM;

  // Interior vertices and segments, edge by edge.
  for (int e = 0; e < edge_count; ++e) {
    const uv_boundary_edge &edge = edges[e];
    int previous = end_vertices[2 * e];
    for (int i = starts[e] + 1; i < starts[e + 1] - 1; ++i) {
      const int v = add_vertex(d.get(), edge.uv + 2 * all.data[i]);
      if (v == 0 || add_segment(d.get(), previous, v, edge.internal != 0) != 0) return QUORVANE_STATUS_NOMEM;
      previous = v;
    }
    if (add_segment(d.get(), previous, end_vertices[2 * e + 1], edge.internal != 0) != 0) return QUORVANE_STATUS_NOMEM;
  }

  if (int status = insert_vertices(d.get()); status != 0) return status;
  if (d->failed_vertices == 0)
    if (int status = enforce_segments(d.get()); status != 0) return status;
  *out = std::move(d);
  return 0;
}

}  // namespace

int uv_domain_build(int edge_count, uv_edge_reader reader, void *data, uv_domain **domain) {
  *domain = nullptr;
  if (edge_count <= 0 || !reader) return -1;
  uv_buffer<uv_boundary_edge> edges;
  if (!edges.reserve(edge_count)) return QUORVANE_STATUS_NOMEM;
  double box[4] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (int e = 0; e < edge_count; ++e) {
    if (int status = reader(data, e, &edges[e]); status != 0) return status;
    if (edges[e].count <= 0 || !edges[e].uv) return -1;
    for (int i = 0; i < edges[e].count; ++i)
      for (int axis = 0; axis < 2; ++axis) {
        const double x = edges[e].uv[2 * i + axis];
        if (!std::isfinite(x)) return -1;
        box[axis] = std::min(box[axis], x);
        box[axis + 2] = std::max(box[axis + 2], x);
      }
  }
  const double du = box[2] - box[0], dv = box[3] - box[1];
  if (!(du * du + dv * dv > 0) || !std::isfinite(du * du + dv * dv)) return -1;

  for (int a = 0; a < kAttempts; ++a) {
    DomainPtr d;
    const int status = attempt(edges, edge_count, box, 1e-3 * std::pow(10.0, -a), a == kAttempts - 1, &d);
    if (status != 0) return status;
    if (d->failed_vertices != 0) return -1;
    if (d->missing_segments != 0) continue;
    if (int s = classify(d.get()); s != 0) return s;
    compact(d.get());
    if (int s = build_grid(d.get()); s != 0) return s;
    if (int s = locate_cell_centres(d.get()); s != 0) return s;
    *domain = d.release();
    return 0;
  }
  return -1;
}

namespace {

// The vertex of t that p coincides with (two areas zero, the third
// positive), or 0.
int vertex_at(const uv_domain *d, const uv_triangle &t, const double *p) {
  int signs[3];
  side_signs(d, t, p, signs);
  int zeros = 0;
  int positive = -1;
  for (int k = 0; k < 3; ++k) {
    const int s = signs[k];
    if (s < 0) return 0;
    if (s == 0) ++zeros;
    if (s > 0) positive = k;
  }
  return zeros == 2 ? t.v[positive] : 0;
}

// Whether any triangle around vertex v, starting from t, is inside.
bool fan_has_inside(const uv_domain *d, int t, int v) {
  for (int start = t, steps = 0; t != 0 && steps <= d->triangle_count; ++steps) {
    const uv_triangle &tri = d->triangles[t];
    if ((tri.flags & kUvOutside) == 0) return true;
    int i = 0;
    while (i < 3 && tri.v[i] != v) ++i;
    if (i == 3) return false;
    t = tri.n[(i + 1) % 3];
    if (t == start) break;
  }
  return false;
}

}  // namespace

int uv_domain_check(uv_domain *d, const double uv[2], int *inside) {
  *inside = 0;
  const double p[2] = {d->offset[0] + d->scale * uv[0], d->offset[1] + d->scale * uv[1]};
  // The boundary lies well inside the enclosing square: beyond it is outside
  // (and the search would only find some least violated triangle).
  if (!(p[0] >= 0 && p[0] <= kUvSquareSide && p[1] >= 0 && p[1] <= kUvSquareSide)) return 0;
  location loc;
  if (int status = locate(d, p, &loc); status != 0) return status;
  for (int i = 0; i < loc.count; ++i)
    if ((d->triangles[loc.triangles[i]].flags & kUvOutside) == 0) *inside = 1;
  // A point on a vertex of the boundary lies on the boundary: the located
  // triangle may be any of the vertex's, so look at all of them.
  if (*inside == 0 && loc.count == 1) {
    const int v = vertex_at(d, d->triangles[loc.triangles[0]], p);
    if (v != 0 && fan_has_inside(d, loc.triangles[0], v)) *inside = 1;
  }
  return 0;
}

void uv_domain_free(uv_domain *d) { destroy(d); }

uv_domain_stats uv_domain_inspect(const uv_domain *d) {
  uv_domain_stats stats{0, d->triangle_count, d->segments ? d->segments->count : 0, 1};
  for (int v = 1; v <= d->vertex_count; ++v)
    if (d->vertices[v].flags & kUvInserted) ++stats.vertex_count;
  for (int t = 1; t <= d->triangle_count; ++t) {
    const uv_triangle &tri = d->triangles[t];
    if (tri.v[0] == 0 || orient(d, position(d, tri.v[0]), position(d, tri.v[1]), position(d, tri.v[2])) <= 0) {
      stats.valid = 0;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      const int nb = tri.n[k];
      if (nb == 0) continue;
      const int j = side_index(d->triangles[nb], tri.v[(k + 2) % 3], tri.v[(k + 1) % 3]);
      if (j < 0 || d->triangles[nb].n[j] != t || d->triangles[nb].mark[j] != tri.mark[k]) stats.valid = 0;
    }
  }
  for (int s = 1; stats.segment_count > 0 && s <= d->segments->count; ++s) {
    const int a = d->segments->keys[s].v[0], b = d->segments->keys[s].v[1];
    int k = 0;
    int t = triangle_with_side(d, a, b, &k);
    if (t == 0) t = triangle_with_side(d, b, a, &k);
    if (t == 0 || d->triangles[t].mark[k] == kUvFree) stats.valid = 0;
  }
  return stats;
}

}  // namespace qv
