// The patch boundary analysis: the edges bounding each class and the ridges
// inside it, the corners where lines must end, and the lines from corner to
// corner, numbered alike in both classes a line separates so that their CAD
// faces share one edge. The phases run in order over all classes: corners
// found early end the lines of every later phase.

#include <cmath>

#include "plexura/dravik/kernel/mesh2cad/drv_m2c_unfold.h"
#include "plexura/dravik/kernel/mesh2cad/drv_mesh2cad.h"
#include "quorvane/status.h"

namespace {

// Turns the face sets of the classes into numbered polylines, passing results along through marks
// and maps on the builder. drv_m2c_analyse_boundaries first collects the edges of each class, then
// grows one vertex graph shared by all classes while it marks corners in the vertex flags, and at
// last walks each class's edges from mark to mark. Marks are set and not cleared here, so the
// corner phases must have run over all classes before the first line is walked. b->edge_lines
// carries line numbers from one class to the next. Failures travel up as a nonzero status.
constexpr int kNomem = QUORVANE_STATUS_NOMEM;
// cos(135 degrees) and cos(20 degrees), as the corner tests take them.
constexpr double kTurnCosine = -0.7071069648982782;
// Both constants are compared with the cosine between the directions from a vertex to its two
// neighbours: a line running straight on gives -1, a right angle 0, and a line doubling back on
// itself 1.
constexpr double kFoldCosine = 0.9396926076215445;

// Picks the representative face of a class, so that a loop over all faces handles a class once
// although many faces point to it. cls is tested before its kind because an unclassified face has
// none.
bool takes_part(const drv_mesh2cad *b, int f) {
  const drv_m2c_face &face = b->faces[f];
  return (face.flags & DRV_M2C_FACE_REPRESENTATIVE) && face.cls && face.cls->kind != DRV_M2C_KIND_UNCLASSIFIABLE;
}

void make_corner(drv_mesh2cad *b, int v) { b->vertices[v].flags |= DRV_M2C_VERTEX_CORNER; }
bool is_corner(const drv_mesh2cad *b, int v) { return (b->vertices[v].flags & DRV_M2C_VERTEX_CORNER) != 0; }

// Stores the edge under both of its ends, so that degree and the neighbour iteration work from
// either vertex. The map's add returns 0 on failure, which becomes kNomem here.
int link(drv_intmultimap *g, int a, int b) {
  return drv_intmultimap_add(g, &a, &b) != 0 && drv_intmultimap_add(g, &b, &a) != 0 ? 0 : kNomem;
}

int degree(const drv_intmultimap *g, int v) { return qv::key_multimap_count(g, v); }

// Adds 1 to the counter of key: the first insertion stores 1.
int count_up(drv_intmap *counter, int key, int by = 1) {
  // Starts at 0 so that a key without a counter yet is counted from zero.
  int value = 0;
  drv_intmap_find(counter, key, &value);
  return drv_intmap_set(counter, key, value + by) != 0 ? 0 : kNomem;
}

int counted(const drv_intmap *counter, int key) {
  int value = 0;
  drv_intmap_find(counter, key, &value);
  return value;
}

// A class may lack a set, and a null set counts as empty.
int pair_count(const drv_pairset *set) { return set ? set->count : 0; }

// Lower bound for container sizes: a class with no faces asks for 2, not 0.
int sized(int n) { return n > 2 ? n : 2; }

// Phase 1 for one class.
int class_edges(drv_mesh2cad *b, drv_m2c_class *cls) {
  // Tells the border of a class from its inside by counting how many of its triangles use an edge.
  // An edge used once lies on the boundary; an edge used more often is inside and is kept only if
  // it is also a ridge.
  const int nf = cls->face_set ? cls->face_set->count : 0;
  drv_pairmap *uses = drv_pairmap_new(sized(3 * nf), sized(3 * nf));
  if (!uses) return kNomem;
  int status = 0, repeated = 0;
  bool has_ridge = false;
  for (int slot = 1; slot <= nf && status == 0; ++slot) {
    const drv_m2c_face &face = b->faces[cls->face_set->keys[slot]];
    for (int k = 0; k < 3; ++k) {
      const int p = face.v[k], q = face.v[(k + 1) % 3];
      // The smaller vertex goes first, so that two triangles running along the edge in opposite
      // directions, 4-9 and 9-4, meet under the one key 4-9.
      const int key[2] = {p < q ? p : q, p < q ? q : p};
      int *n = drv_pairmap_find(uses, key);
      if (n) {
        ++*n;
        ++repeated;
      } else if (drv_pairmap_set(uses, key, 1) == 0) {
        status = kNomem;
        break;
      }
      if (!has_ridge && b->ridges && drv_pairset_find(b->ridges, key) != 0) has_ridge = true;
    }
  }
  const int distinct = uses->keys->count;
  // With no edge used more than twice, this is the exact number of boundary edges. Two triangles
  // sharing an edge have 6 edge uses, 5 distinct edges and 1 repeat, hence 5 - 1 = 4. It only
  // serves as a size.
  const int e = sized(distinct - repeated);
  if (status == 0 && !cls->boundary_edges && !(cls->boundary_edges = drv_pairset_new(e, e))) status = kNomem;
  if (status == 0) {
    // The inner ridges are rebuilt from nothing, while the other three sets are kept if they exist
    // and are added to. After this the set exists even without a ridge, and the seam search and
    // the line walk look edges up in it without a null test.
    drv_pairset_free(cls->inner_ridges);
    if (!(cls->inner_ridges = drv_pairset_new(has_ridge ? e : 2, has_ridge ? e : 2))) status = kNomem;
  }
  if (status == 0 && !cls->corner_test_edges && !(cls->corner_test_edges = drv_pairset_new(2 * e, 2 * e)))
    status = kNomem;
  if (status == 0 && !cls->local_edges && !(cls->local_edges = drv_pairset_new(4 * e, 4 * e))) status = kNomem;
  for (int slot = 1; slot <= distinct && status == 0; ++slot) {
    const int key[2] = {uses->keys->keys[slot].a, uses->keys->keys[slot].b};
    // A boundary edge goes into the corner test set as well, an inner ridge does not. The third
    // argument of drv_m2c_add_uv_edges is 0 for a boundary edge and 1 for an edge inside the
    // class.
    if (uses->values[slot] == 1) {
      if (drv_pairset_insert(cls->boundary_edges, key) == 0 || drv_pairset_insert(cls->corner_test_edges, key) == 0)
        status = kNomem;
      else
        status = drv_m2c_add_uv_edges(cls, key, 0, nullptr);
    } else if (b->ridges && drv_pairset_find(b->ridges, key) != 0) {
      status = drv_pairset_insert(cls->inner_ridges, key) != 0 ? drv_m2c_add_uv_edges(cls, key, 1, nullptr) : kNomem;
    }
  }
  drv_pairmap_free(uses);
  return status;
}

// Counts, within one class, how many inner ridge edges end at a vertex. Two means the ridge passes
// through; one is a loose end and three or more a junction, and both become corners. The edges are
// also linked into g, the graph shared by all classes.
int inner_ridge_corners(drv_mesh2cad *b, drv_m2c_class *cls, drv_intmultimap *g) {
  const drv_pairset *r = cls->inner_ridges;
  if (pair_count(r) == 0) return 0;
  drv_intmap *counter = drv_intmap_new(sized(2 * r->count), sized(2 * r->count));
  if (!counter) return kNomem;
  int status = 0;
  for (int slot = 1; slot <= r->count && status == 0; ++slot) {
    const int p = r->keys[slot].a, q = r->keys[slot].b;
    if ((status = count_up(counter, p)) == 0 && (status = count_up(counter, q)) == 0) status = link(g, p, q);
  }
  for (int slot = 1; slot <= counter->count && status == 0; ++slot)
    if (counter->values[slot] != 2) make_corner(b, counter->keys[slot]);
  drv_intmap_free(counter);
  return status;
}

// Phase 6 for vertex x of the joined graph.
bool joined_graph_corner(const drv_mesh2cad *b, const drv_intmultimap *g, int x) {
  // A vertex on a required edge ends lines whatever its surroundings look like.
  if (b->vertex_on_required_edge && b->vertex_on_required_edge[x]) return true;
  // Past this test x has exactly two neighbours, which the angle and tag tests below depend on.
  if (degree(g, x) != 2) return true;
  int n[2] = {0, 0}, m = 0;
  drv_intmultimap_iter it{};
  it.map = g;
  drv_intmultimap_iter_begin(&it, &x);
  for (int e = drv_intmultimap_next(&it); e != 0 && m < 2; e = drv_intmultimap_next(&it))
    n[m++] = drv_intmultimap_value(g, e);
  // A turn to 135 degrees or sharper makes a corner. Neighbours at right angles give 0, which is
  // above the limit; a straight passage gives -1 and goes on to the tag test. An edge of zero
  // length also gives 0 and so a corner.
  if (drv_m2c_angle_cosine(b->vertices[n[0]].xyz, b->vertices[x].xyz, b->vertices[n[1]].xyz) >= kTurnCosine)
    return true;
  // Tags only matter when the session asks for them to be respected. Then a corner falls where the
  // two edges carry different tags, or where just one of them has a tag.
  if (!b->edge_tags || (b->session->tolerances.tag_flags & DRV_TAGS_MASK) != DRV_TAGS_RESPECT) return false;
  const int ka[2] = {n[0] < x ? n[0] : x, n[0] < x ? x : n[0]};
  const int kb[2] = {n[1] < x ? n[1] : x, n[1] < x ? x : n[1]};
  const int *ta = drv_pairmap_find(b->edge_tags, ka), *tb = drv_pairmap_find(b->edge_tags, kb);
  return (ta == nullptr) != (tb == nullptr) || (ta && tb && *ta != *tb);
}

// Phase 7 for one class.
int class_corners(drv_mesh2cad *b, drv_m2c_class *cls) {
  // Looks for corners that show in one class alone: first in its parameter plane, where an input
  // vertex can have several copies, then among its corner test edges.
  int status = 0;
  const drv_pairset *local = cls->local_edges;
  if (pair_count(local) > 0 && cls->uvmesh) {
    const drv_m2c_uv_vertex *uv = cls->uvmesh->uv_vertices;
    drv_intmultimap *l = drv_intmultimap_new(sized(local->count), sized(local->count), sized(2 * local->count), 2);
    if (!l) return kNomem;
    for (int slot = 1; slot <= local->count && status == 0; ++slot)
      status = link(l, local->keys[slot].a, local->keys[slot].b);
    for (int slot = 1; slot <= l->key_set->count && status == 0; ++slot) {
      // y numbers a parameter-plane vertex from 1, hence the y - 1 in the array. The mark goes to
      // the input vertex behind it, since the corner flags belong to the input mesh and are seen
      // by every class.
      const int y = l->key_set->keys[slot];
      const int input = uv[y - 1].input_vertex;
      if (degree(l, y) != 2) {
        make_corner(b, input);
        continue;
      }
      int n[2] = {0, 0}, m = 0;
      drv_intmultimap_iter it{};
      it.map = l;
      drv_intmultimap_iter_begin(&it, &y);
      for (int e = drv_intmultimap_next(&it); e != 0 && m < 2; e = drv_intmultimap_next(&it))
        n[m++] = drv_intmultimap_value(l, e);
      const double au = uv[n[0] - 1].u - uv[y - 1].u, av = uv[n[0] - 1].v - uv[y - 1].v;
      const double bu = uv[n[1] - 1].u - uv[y - 1].u, bv = uv[n[1] - 1].v - uv[y - 1].v;
      const double la = std::sqrt(au * au + av * av), lb = std::sqrt(bu * bu + bv * bv);
      // The two sides leave y within 20 degrees of each other, so the outline folds back into a
      // spike there. For directions (1, 0) and (1, 0.1) the cosine is about 0.995, a corner. A
      // side of zero length has no direction and is left out.
      if (la > 0.0 && lb > 0.0 && (au * bu + av * bv) / (la * lb) >= kFoldCosine) make_corner(b, input);
    }
    drv_intmultimap_free(l);
    if (status != 0) return status;
  }
  // This set holds the boundary edges and the seams of a flat class. Where a seam runs into the
  // boundary, two boundary edges and one seam edge make a count of 3, so the vertex becomes a
  // corner.
  const drv_pairset *test = cls->corner_test_edges;
  if (pair_count(test) == 0) return 0;
  drv_intmap *counter = drv_intmap_new(sized(2 * test->count), sized(2 * test->count));
  if (!counter) return kNomem;
  for (int slot = 1; slot <= test->count && status == 0; ++slot)
    if ((status = count_up(counter, test->keys[slot].a)) == 0) status = count_up(counter, test->keys[slot].b);
  for (int slot = 1; slot <= counter->count && status == 0; ++slot)
    if (counter->values[slot] != 2) make_corner(b, counter->keys[slot]);
  drv_intmap_free(counter);
  return status;
}

// The per-class state of the line walk (phase 8).
struct line_walk {
  drv_mesh2cad *b;
  drv_m2c_class *cls;
  drv_intmultimap *k;
  drv_pairset *visited;
  drv_intmap *counter;
};

// The first neighbour of v whose edge is not walked yet, 0 for none.
int next_unvisited(const line_walk &w, int v) {
  drv_intmultimap_iter it{};
  it.map = w.k;
  drv_intmultimap_iter_begin(&it, &v);
  for (int e = drv_intmultimap_next(&it); e != 0; e = drv_intmultimap_next(&it)) {
    const int y = drv_intmultimap_value(w.k, e);
    const int edge[2] = {v, y};
    if (drv_pairset_find(w.visited, edge) == 0) return y;
  }
  return 0;
}

// Follows unwalked edges from x until a corner or a dead end and appends the vertices as one line.
// The start and the end count 1 each, a vertex passed through counts 2 for the way in and the way
// out. From corner 3 over 8 to corner 5 the line is 3, 8, 5 with n = 3, and the counters grow by
// 1, 2 and 1.
int walk_line(line_walk &w, int x) {
  drv_mesh2cad *b = w.b;
  drv_m2c_class *cls = w.cls;
  int status = count_up(w.counter, x);
  int current = x, id = 0, n = 0, last[2] = {0, 0};
  bool known = false, inner = false;
  while (status == 0) {
    const int y = next_unvisited(w, current);
    if (y == 0) break;
    const int edge[2] = {current < y ? current : y, current < y ? y : current};
    if (drv_pairset_insert(w.visited, edge) == 0) return kNomem;
    // The start vertex is stored only once an edge has been found, so a walk that leads nowhere
    // adds nothing to line_vertices.
    if (n == 0) {
      if (drv_intarray_push(cls->line_vertices, current) == 0) return kNomem;
      n = 1;
      // The first edge decides the number of the whole line. If another class has already walked
      // it, its number is taken over and the map is left as it is; otherwise a new number is drawn
      // and recorded for every edge that follows. This needs both classes to cut at the same
      // corners.
      const int *number = drv_pairmap_find(b->edge_lines, edge);
      if (number) {
        id = *number;
        known = true;
      } else {
        id = ++b->nb_lines;
        if (drv_pairmap_set(b->edge_lines, edge, id) == 0) return kNomem;
      }
      inner = drv_pairset_find(cls->inner_ridges, edge) != 0;
    } else if (!known && drv_pairmap_set(b->edge_lines, edge, id) == 0) {
      return kNomem;
    }
    if (drv_intarray_push(cls->line_vertices, y) == 0) return kNomem;
    ++n;
    last[0] = edge[0];
    last[1] = edge[1];
    current = y;
    if (is_corner(b, y)) break;
    status = count_up(w.counter, y, 2);
  }
  if (status != 0) return status;
  // The counter of the last vertex rises even when no edge was found. Together with the count at
  // the start this makes each call raise the counter of x, so the loop in class_lines that repeats
  // the walk comes to an end.
  if ((status = count_up(w.counter, current)) != 0 || n == 0) return status;
  // One entry per line goes into each of these arrays, and they must grow together. line_vertices
  // holds the lines end to end, so line_sizes is what tells where the next one begins.
  if (drv_intarray_push(cls->line_sizes, n) == 0 || drv_intarray_push(cls->line_ids, id) == 0 ||
      drv_intarray_push(cls->line_reserved, 0) == 0 || drv_intarray_push(cls->line_inner_ridge, inner ? 1 : 0) == 0)
    return kNomem;
  // The last edge walked decides whether the line number is listed as a ridge, looked up among the
  // ridges of the whole mesh. A boundary line can therefore be listed too.
  if (b->ridges && drv_pairset_find(b->ridges, last) != 0 && drv_intset_insert(cls->ridge_line_ids, id) == 0)
    return kNomem;
  return 0;
}

int class_lines(drv_mesh2cad *b, drv_m2c_class *cls) {
  const int room = sized(pair_count(cls->boundary_edges) + pair_count(cls->inner_ridges));
  line_walk w{b, cls, nullptr, nullptr, nullptr};
  int status = 0;
  w.k = drv_intmultimap_new(room, room, 2 * room, 3);
  w.visited = drv_pairset_new(room, room);
  w.counter = drv_intmap_new(room, room);
  // From here on the loops test status before they touch a container, so a failed allocation falls
  // through to the common release at the end.
  if (!w.k || !w.visited || !w.counter) status = kNomem;
  if (status == 0 && !cls->line_vertices && !(cls->line_vertices = drv_intarray_new(20))) status = kNomem;
  drv_intarray **arrays[] = {&cls->line_sizes, &cls->line_ids, &cls->line_reserved, &cls->line_inner_ridge};
  for (drv_intarray **a : arrays)
    if (status == 0 && !*a && !(*a = drv_intarray_new(5))) status = kNomem;
  if (status == 0 && !cls->ridge_line_ids && !(cls->ridge_line_ids = drv_intset_new(5, 5))) status = kNomem;
  // Boundary edges and inner ridges enter one graph, so that a line can end where the two kinds
  // meet.
  const drv_pairset *sets[] = {cls->boundary_edges, cls->inner_ridges};
  for (const drv_pairset *set : sets)
    for (int slot = 1; set && slot <= set->count && status == 0; ++slot)
      status = link(w.k, set->keys[slot].a, set->keys[slot].b);
  // The first pass starts at corners only, which gives the lines running from corner to corner.
  // What is still unwalked for the second pass has no corner on it. Starting anywhere else in the
  // first pass would begin a line in its middle.
  for (int pass = 0; pass < 2 && status == 0; ++pass) {
    for (int slot = 1; slot <= w.k->key_set->count && status == 0; ++slot) {
      const int x = w.k->key_set->keys[slot];
      if (!is_corner(b, x)) {
        if (pass == 0) continue;
        // A closed loop without a corner is cut at its first vertex.
        if (counted(w.counter, x) >= degree(w.k, x)) continue;
        make_corner(b, x);
      }
      while (status == 0 && counted(w.counter, x) < degree(w.k, x)) status = walk_line(w, x);
    }
  }
  drv_intmultimap_free(w.k);
  drv_pairset_free(w.visited);
  if (w.counter) drv_intmap_free(w.counter);
  return status;
}

// The pointers are cleared because drv_m2c_class_free releases the same four sets later on.
void release_work_sets(drv_m2c_class *cls) {
  drv_pairset **sets[] = {&cls->boundary_edges, &cls->inner_ridges, &cls->local_edges, &cls->corner_test_edges};
  for (drv_pairset **s : sets) {
    drv_pairset_free(*s);
    *s = nullptr;
  }
}

}  // namespace

// Cosine of the angle at x between the directions to a and b. For a = (1, 0, 0), x at the origin
// and b = (-2, 0, 0) the sum is -2 and the product 1 * 4, which gives -2 / 2 = -1. If a or b
// coincides with x, the result is 0.
double drv_m2c_angle_cosine(const double *a, const double *x, const double *b) {
  double d = 0.0, la = 0.0, lb = 0.0;
  for (int i = 0; i < 3; ++i) {
    d += (a[i] - x[i]) * (b[i] - x[i]);
    la += (a[i] - x[i]) * (a[i] - x[i]);
    lb += (b[i] - x[i]) * (b[i] - x[i]);
  }
  const double product = la * lb;
  return product > 0.0 ? d / std::sqrt(product) : 0.0;
}

// Finds the cuts along which a flat class was opened. An input edge with two or more copies in the
// parameter plane is a seam, unless it is already a boundary edge or an inner ridge. Must run
// after class_edges, which creates the sets looked up here. Vertices where the number of seam
// edges is not 2 are appended to out; marking them is left to the caller.
int drv_m2c_flat_seam_corners(drv_mesh2cad *b, drv_m2c_class *cls, drv_intarray *out) {
  (void)b;
  if (!cls || cls->kind != DRV_M2C_KIND_FLAT || !cls->uv_edge_map) return 0;
  const drv_pairset *keys = cls->uv_edge_map->keys;
  auto copies = [&](int slot) {
    drv_intmultimap_iter it{};
    const int key[2] = {keys->keys[slot].a, keys->keys[slot].b};
    drv_pairkey_multimap_iter_begin(&it, cls->uv_edge_map, key);
    int m = 0;
    while (drv_intmultimap_next(&it) != 0) ++m;
    return m;
  };
  int s = 0;
  for (int slot = 1; slot <= keys->count; ++slot)
    if (copies(slot) >= 2) ++s;
  const int room = s > 7 ? s : 7;
  drv_intmultimap *g = drv_intmultimap_new(room, room, room, room);
  if (!g) return kNomem;
  int status = 0;
  for (int slot = 1; slot <= keys->count && status == 0; ++slot) {
    const int key[2] = {keys->keys[slot].a, keys->keys[slot].b};
    if (copies(slot) < 2 || drv_pairset_find(cls->inner_ridges, key) != 0 ||
        drv_pairset_find(cls->boundary_edges, key) != 0)
      continue;
    if ((status = link(g, key[0], key[1])) != 0) break;
    if (!cls->corner_test_edges && !(cls->corner_test_edges = drv_pairset_new(11, 11))) status = kNomem;
    if (status == 0 && drv_pairset_insert(cls->corner_test_edges, key) == 0) status = kNomem;
    if (status == 0) status = drv_m2c_add_uv_edges(cls, key, 1, nullptr);
  }
  for (int slot = 1; slot <= g->key_set->count && status == 0; ++slot)
    if (degree(g, g->key_set->keys[slot]) != 2 && drv_intarray_push(out, g->key_set->keys[slot]) == 0)
      status = kNomem;
  drv_intmultimap_free(g);
  return status;
}

int drv_m2c_analyse_boundaries(drv_mesh2cad *b) {
  int status = 0;
  long long half = 0;
  for (int f = 1; f <= b->nb_faces && status == 0; ++f)
    if (takes_part(b, f) && (status = class_edges(b, b->faces[f].cls)) == 0)
      half += pair_count(b->faces[f].cls->boundary_edges);
  if (status != 0) return status;
  // An edge between two classes was counted in both, so half the sum estimates the distinct edges.
  half /= 2;
  const long long wanted = half + pair_count(b->ridges);
  const int room = wanted > 2 ? (wanted < (1 << 30) ? static_cast<int>(wanted) : (1 << 30)) : 2;
  if (!b->edge_lines && !(b->edge_lines = drv_pairmap_new(room, room))) return kNomem;
  drv_intmultimap *g = drv_intmultimap_new(room, room, 2 * room, 3);
  drv_intarray *seam_ends = drv_intarray_new(11);
  if (!g || !seam_ends) status = kNomem;
  // Phase 2: ridge ends and junctions.
  for (int slot = 1; status == 0 && b->ridges && slot <= b->ridges->count; ++slot)
    status = link(g, b->ridges->keys[slot].a, b->ridges->keys[slot].b);
  for (int slot = 1; status == 0 && slot <= g->key_set->count; ++slot)
    if (degree(g, g->key_set->keys[slot]) != 2) make_corner(b, g->key_set->keys[slot]);
  // Phases 3 and 4: inner-ridge ends, then seam ends.
  for (int f = 1; f <= b->nb_faces && status == 0; ++f)
    if (takes_part(b, f)) status = inner_ridge_corners(b, b->faces[f].cls, g);
  for (int f = 1; f <= b->nb_faces && status == 0; ++f) {
    if (!takes_part(b, f)) continue;
    // The array is reused for all classes and the seam search only appends, so it has to be
    // emptied first.
    seam_ends->count = 0;
    status = drv_m2c_flat_seam_corners(b, b->faces[f].cls, seam_ends);
    for (int i = 0; status == 0 && i < seam_ends->count; ++i) make_corner(b, seam_ends->items[i]);
  }
  // Phases 5 and 6: the joined graph of ridges and class boundaries.
  for (int f = 1; f <= b->nb_faces && status == 0; ++f) {
    if (!takes_part(b, f)) continue;
    const drv_pairset *edges = b->faces[f].cls->boundary_edges;
    for (int slot = 1; edges && slot <= edges->count && status == 0; ++slot)
      status = link(g, edges->keys[slot].a, edges->keys[slot].b);
  }
  for (int slot = 1; status == 0 && slot <= g->key_set->count; ++slot) {
    const int x = g->key_set->keys[slot];
    // The graph now holds ridges and boundaries of all classes, so a vertex where three patches
    // meet shows a degree other than 2 even if no ridge passes there. Vertices marked earlier need
    // no test.
    if (!is_corner(b, x) && joined_graph_corner(b, g, x)) make_corner(b, x);
  }
  drv_intmultimap_free(g);
  if (seam_ends) drv_intarray_free(seam_ends);
  // Phases 7 and 8: each class's own corners, then its lines.
  for (int f = 1; f <= b->nb_faces && status == 0; ++f)
    if (takes_part(b, f)) status = class_corners(b, b->faces[f].cls);
  for (int f = 1; f <= b->nb_faces && status == 0; ++f)
    if (takes_part(b, f)) status = class_lines(b, b->faces[f].cls);
  // After a failure the sets stay with their classes and go when the classes are freed.
  if (status == 0)
    for (int f = 1; f <= b->nb_faces; ++f)
      if (takes_part(b, f)) release_work_sets(b->faces[f].cls);
  return status;
}
