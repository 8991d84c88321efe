// One boundary layer: interface faces, conflict pass, element build.

#include "hybrid/kernel/layers/hyb_layer_build.h"

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "hybrid/kernel/containers/hyb_tables.h"
#include "hybrid/kernel/geometry/hyb_predicates.h"
#include "hybrid/kernel/io/hyb_mesh_writers.h"
#include "hybrid/kernel/layers/hyb_front_advance.h"
#include "hybrid/kernel/layers/hyb_layer_checks.h"
#include "hybrid/kernel/layers/hyb_layer_collisions.h"
#include "hybrid/kernel/layers/hyb_layer_vertices.h"
#include "hybrid/kernel/records/hyb_records.h"
#include "quorvane/alloc.h"

namespace {

void send(const hyb_layer_settings *s, const char *text) {
  if (s->message) s->message(s->user, 0, text);
}

const int *element_bottom(const hyb_layer_element &e) { return e.v + kHybVolumeVertex; }
const int *element_top(const hyb_layer_element &e) { return e.v + kHybVolumeVertex + 4; }

// M(t): the vertex map at t's replacement when it has one.
int mapped(const kmesh *k, const int *vertexmap, int t) {
  const int r = k->vertices[t].remap;
  return vertexmap[r != 0 ? r : t];
}

struct pair_set_deleter {
  void operator()(hyb_pair_set *s) const { hyb_pair_set_free(s); }
};
struct grid_deleter {
  void operator()(hyb_conflict_grid *g) const { hyb_conflict_grid_free(g); }
};
struct shared_front_deleter {
  void operator()(hyb_front *f) const { hyb_front_free_shared(f); }
};

// Element faces of every growing face, in the interface.
int grow_interface(const hyb_front *front, const int *order, int count, int stride, int shift, hyb_front *interface,
                   int *vertexmap, hyb_pair_set *topedges, int *done) {
  for (int i = 0; i < front->nbface; ++i) {
    const int d = order[i];
    if (interface->face_state[d] == 0) continue;
    hyb_layer_element e;
    hyb_layer_element_of_face(&e, front, d, count, stride, shift);
    int added[5];
    const int n = hyb_add_layer_element_faces(interface, vertexmap, added, topedges, done, e);
    if (n < 0) return n;
  }
  return 0;
}

struct conflict_task {
  const hyb_layer_settings *settings;
  const hyb_front *front;
  const hyb_front *interface;
  const int *order;
  int *hold;
  int *edge_state;  // per pair entry: 1 registered, 2 side collides, 3 side free
  const kmesh *k;
  const int *vertexmap;
  int count, stride, shift;
  const hyb_pair_set *pairs;
  nachos_source source;       // the interface's face boxes
  std::vector<int> progress;  // per worker, in percent of its faces
  const char *retest;         // null: every face; else only those marked
  std::vector<double> boxes;  // the interface's face boxes
  hyb_box_tree tree;          // over `boxes`
};

void side_conflict(conflict_task *t, int d, int bi, int bj, int ti, int tj, hyb_visit_stamps *stamps,
                   hyb_conflict_workspace *ws) {
  if (t->hold[d] != 0) return;
  const bool swap = bj < bi;
  const int lo = swap ? bj : bi, hi = swap ? bi : bj, tlo = swap ? tj : ti, thi = swap ? ti : tj;
  const int entry = hyb_pair_set_find(t->pairs, lo, hi);
  // Other workers read and write the same memo words: relaxed atomics, a
  // race only repeats a test.
  if (entry != 0) {
    const int memo = std::atomic_ref<int>(t->edge_state[entry]).load(std::memory_order_relaxed);
    if (memo == 2 || memo == 3) {
      t->hold[d] = memo == 2;
      return;
    }
  }
  const int r = hyb_layer_face_collides(t->k, t->interface, d, lo, hi, thi, tlo, lo, hi,
                                        mapped(t->k, t->vertexmap, thi), mapped(t->k, t->vertexmap, tlo),
                                        stamps, 0, ws);
  t->hold[d] = r;
  if (entry != 0) std::atomic_ref<int>(t->edge_state[entry]).store(r != 0 ? 2 : 3, std::memory_order_relaxed);
}

void conflict_body(int first, int last, int worker, void *user) {
  auto *t = static_cast<conflict_task *>(user);
  const kmesh *k = t->k;
  std::vector<int> marks(static_cast<std::size_t>(t->interface->nbface), 0);
  hyb_visit_stamps stamps{0, marks.data(), false};
  std::vector<int> found;
  hyb_conflict_workspace ws{nullptr, {}, &t->source, t->boxes.data(), t->interface->nbface, &t->tree, &found};
  hyb_conflict_walker_init(&ws.walker, nullptr);
  const int total = t->front->nbface > 0 ? t->front->nbface : 1;
  int sent = 0;
  for (int i = first - 1; i <= last - 1; ++i) {
    const int d = t->order[i];
    if (t->settings->verbose > 0 && worker == 0 && t->settings->progress) {
      const int p = static_cast<int>((i - first + 1) * 100.0 * t->progress.size() / total);
      if (p > sent && p <= 100) {
        sent = p;
        const int layers = k->total_layers > 0 ? k->total_layers : 1;
        const double a = static_cast<int>((k->current_layer - 1) * 100.0 / layers);
        const double b = static_cast<int>(k->current_layer * 100.0 / layers);
        t->settings->progress(t->settings->user, (1 - p / 100.0) * a + (p / 100.0) * b);
      }
    }
    if (t->interface->face_state[d] == 0) continue;
    if (k->face_grow[d] == 0) {
      t->hold[d] = 0;
      continue;
    }
    if (t->front->faces[d].v[kHybFaceState] == 1) {
      t->hold[d] = 1;
      continue;
    }
    t->hold[d] = 0;
    if (t->retest && t->retest[d] == 0) continue;
    hyb_layer_element e;
    hyb_layer_element_of_face(&e, t->front, d, t->count, t->stride, t->shift);
    const int *b = element_bottom(e), *tp = element_top(e);
    if (k->skip_intersection_check != 0) continue;
    // An element on an imprinting side (every corner marked) lies flat on
    // it and is not tested; one with some corners there is, past the side's
    // own faces, along which its columns slide. A corner taken off the side
    // (its mark negative) that grows no column stays on it.
    const bool prism = e.v[kHybVolumeFlag] == 1;
    bool on_side[4] = {};
    int marked = 0;
    for (int c = 0; c < (prism ? 3 : 4); ++c) {
      const int aux = k->vertices[b[c]].aux;
      on_side[c] = aux > 0 || (aux < 0 && k->vertices[tp[c]].link != -1);
      marked += on_side[c];
    }
    if (marked == (prism ? 3 : 4)) continue;
    stamps.skip_side_faces = marked > 0;
    t->hold[d] = hyb_layer_face_collides(k, t->interface, d, tp[0], tp[1], tp[2], tp[3],
                                         mapped(k, t->vertexmap, tp[0]), mapped(k, t->vertexmap, tp[1]),
                                         mapped(k, t->vertexmap, tp[2]), mapped(k, t->vertexmap, tp[3]), &stamps,
                                         1, &ws);
    static constexpr int kPrismSides[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    static constexpr int kHexaSides[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    for (int s = 0; s < (prism ? 3 : 4); ++s) {
      const int i0 = prism ? kPrismSides[s][0] : kHexaSides[s][0], i1 = prism ? kPrismSides[s][1] : kHexaSides[s][1];
      // A flat side (neither end grows) is not tested; it leaves what the
      // top and the other sides found. Nor is one standing on the
      // imprinting side, which lies in the side's plane.
      if (k->vertices[tp[i0]].link == b[i0] && k->vertices[tp[i1]].link == b[i1]) continue;
      if (on_side[i0] && on_side[i1]) continue;
      side_conflict(t, d, b[i0], b[i1], tp[i0], tp[i1], &stamps, &ws);
    }
    stamps.skip_side_faces = false;
  }
}

// The process's largest resident size so far, in debug mode.
void report_memory(const kmesh *k, const char *when) {
  if (!k->debug) return;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(" max mem (%s) %ld \n", when, static_cast<long>(usage.ru_maxrss));
}

// Collapse of top vertex t onto its bottom b (or b's partner).
void collapse(kmesh *k, int t, int b, bool decrease) {
  hyb_vertex_record &top = k->vertices[t];
  if (top.remap != 0) return;
  const hyb_vertex_record &bottom = k->vertices[b];
  if (!decrease) {
    top.link = b, top.x = bottom.x, top.y = bottom.y, top.z = bottom.z;
  } else if (k->current_layer == 1 || bottom.link >= 0) {
    // A stopped bottom links to the vertex it came from, vertex 0 included:
    // left unlinked, a top shrunk onto that vertex would be a second point
    // at its place and the filling would make flat tetrahedra on it.
    top.link = b;
  }
  const int s = k->partner[b];
  if (s >= 0) {
    const hyb_vertex_record &p = k->vertices[s];
    top.link = s, top.x = p.x, top.y = p.y, top.z = p.z;
  }
}

bool interface_triangle_stopped(const hyb_front *interface, int d) {
  return hyb_face_is_triangle(interface, d) && interface->faces[d].v[kHybFaceState] == -2;
}

// Shrinking: a failing element's growing corners halve their height, down
// to a tenth of it; rounds are capped since a lowered corner can make a
// neighbour fail in turn.
constexpr double kShrinkFloor = 0.1;
constexpr int kShrinkRounds = 8;
constexpr int kDeepRounds = 5;
constexpr double kShrinkRatio = 4.0;
// Thin walls: the layers above the first come down to this share of
// their height before the first one does.
constexpr double kUpperFloor = 0.1;
// Thin walls: the share of the wall along its vector a column may fill.
// Half, from both sides of a wall, made opposite columns meet: on
// occ/bottle.brep two tops stood one rounding apart and the tetra filling
// refused the front (a point on a point, -8005602).
constexpr double kWallShare = 0.4;

// Every round of a layer, waived ones included, stops here.
constexpr int kMostRounds = 32;

// The lowest scale of a corner: a tenth, and in the first layer, once the
// rounds at a tenth are done (`depth` 1), a hundredth, then (`depth` 2) a
// thousandth, since a first layer that fails leaves a face with no layer
// at all. On parts whose faces are smaller than the layers the
// sub-tetrahedra of rim columns still invert at a tenth (nozzle: 2.8 % of
// its faces with no layer, none at a hundredth); on a thin wall the first
// layer was kept at the asked height by shortening the layers above it,
// and a quarter of tinyboy_ra20's columns stayed held at a tenth. Needle
// slivers (edges 127 and 0.0012 long) whose corners' vectors differ, and
// faces whose vectors lie 3 degrees off their plane, still invert a corner
// sub-tetrahedron at a hundredth: the second-order term of the top's
// turning outgrows the first-order volume until the height is a thousandth
// (tinyboy_ra20: 8 faces held, 1.9 % of its faces with no layer). Only the
// corners still failing go lower.
double shrink_floor(const kmesh *k, int c, int depth) {
  if (k->current_layer != 1) return kShrinkFloor;
  const bool thin = k->upper_scale && k->upper_scale[c] < 1;
  const int level = depth > (thin ? 1 : 0) ? depth : (thin ? 1 : 0);
  double floor = kShrinkFloor;
  for (int l = 0; l < level; ++l) floor *= kShrinkFloor;
  return floor;
}

// A corner can shrink when it grows along its own normal (no partner).
bool shrinkable(const kmesh *k, int c, int span) {
  if (k->vertices[c + span].link != -1) return false;
  return k->partner == nullptr || k->partner[c] < 0;
}

// Blending: along an edge of the faces `corners` gives (their count, 0 to
// skip) the scaled heights scale[i] heights[v] of two vertices (slot i from
// `slot`, -1 for none) differ by at most ln(gradation) times the edge's
// length and by a factor kShrinkRatio, so the top slopes down to a shrunk
// column instead of stepping (steps left by the slope alone, on long edges,
// made fronts the filling refused). Heights are only ever lowered.
template <class Corners, class Slot>
void blend_scaled_heights(const kmesh *k, int faces, Corners corners, Slot slot, double *scale,
                          double gradation) {
  const double g = std::log(gradation > 1 ? gradation : 2.0);
  for (bool again = true; again;) {
    again = false;
    for (int d = 0; d < faces; ++d) {
      int c[4];
      const int m = corners(d, c);
      for (int j = 0; j < m; ++j) {
        const int a = c[j], b = c[(j + 1) % m], ia = slot(a), ib = slot(b);
        if (ia < 0 || ib < 0) continue;
        const double ha = k->heights[a], hb = k->heights[b];
        if (!(ha > 0) || !(hb > 0)) continue;
        const hyb_vertex_record &pa = k->vertices[a], &pb = k->vertices[b];
        const double dx = pa.x - pb.x, dy = pa.y - pb.y, dz = pa.z - pb.z;
        const double slope = g * std::sqrt(dx * dx + dy * dy + dz * dz);
        double &sa = scale[ia], &sb = scale[ib];
        // Compared with a relative margin, so rounding never loops (two
        // vertices at one place have no slope to spare).
        if (sa * ha > (sb * hb + slope) * 1.000001) sa = (sb * hb + slope) / ha, again = true;
        if (sb * hb > (sa * ha + slope) * 1.000001) sb = (sa * ha + slope) / hb, again = true;
        if (sa > kShrinkRatio * sb * 1.000001) sa = kShrinkRatio * sb, again = true;
        if (sb > kShrinkRatio * sa * 1.000001) sb = kShrinkRatio * sa, again = true;
      }
    }
  }
}

// An element failing this round: held by a check (`state` 1 where it was
// not) or by the conflict pass.
bool failing_element(const kmesh *k, const hyb_front *front, const hyb_front *interface, const int *hold,
                     const int *saved_states, int d) {
  if (interface->face_state[d] == 0 || saved_states[d] == 1 || k->face_grow[d] == 0) return false;
  return hold[d] != 0 || front->faces[d].v[kHybFaceState] == 1;
}

// The next round tests again the elements that moved and those that
// collided; one that neither moved nor collided keeps passing (a top only
// comes down inside its own old element).
void mark_retest(const hyb_front *front, const int *hold, const double *scale, const double *before, int first,
                 std::vector<char> &retest) {
  retest.assign(static_cast<std::size_t>(front->nbface), 0);
  for (int d = 0; d < front->nbface; ++d) {
    int c[4];
    hyb_front_face_vertices(front, d, c);
    const int m = hyb_face_is_triangle(front, d) ? 3 : 4;
    bool moved = hold[d] != 0;
    for (int j = 0; j < m && !moved; ++j) moved = scale[c[j] - first] != before[c[j] - first];
    retest[d] = moved ? 1 : 0;
  }
}

// Lowers the corners of the elements failing this round, then evens the
// heights out along the front's edges. In the first layer (`carry` given)
// the evening-out acts on `carry`, the scale of the layers above it, and
// never on a neighbour's first layer: that comes down only where its own
// element fails (blending first heights lowered two corners for every one
// a check lowered: nozzle 403 against 195). True when some height changed.
bool shrink_failing_columns(const kmesh *k, const hyb_front *front, const hyb_front *interface, const int *hold,
                            const int *saved_states, double *scale, double *carry, int first, int n,
                            double gradation, int deep, std::vector<char> &retest) {
  const int span = n - first;
  bool changed = false;
  const std::vector<double> before(scale, scale + (span > 0 ? span : 0));
  // A corner halves once for each failing element it belongs to: the
  // corner most elements blame comes down fastest (halving each corner once
  // a round lowered fewer of them enough: hex_nut 70 % of the faces kept
  // all layers against 100 %, m3x10_screw 41 % against 99 %).
  for (int d = 0; d < front->nbface; ++d) {
    if (!failing_element(k, front, interface, hold, saved_states, d)) continue;
    int c[4];
    hyb_front_face_vertices(front, d, c);
    const int m = hyb_face_is_triangle(front, d) ? 3 : 4;
    for (int j = 0; j < m; ++j) {
      double &s = scale[c[j] - first];
      const double floor = shrink_floor(k, c[j], deep);
      if (!shrinkable(k, c[j], span) || s <= floor) continue;
      s = s / 2 > floor ? s / 2 : floor;
      if (carry && carry[c[j] - first] > s) carry[c[j] - first] = s;
      changed = true;
    }
  }
  if (!changed) return false;
  blend_scaled_heights(
      k, front->nbface,
      [&](int d, int c[4]) {
        if (interface->face_state[d] == 0) return 0;
        hyb_front_face_vertices(front, d, c);
        return hyb_face_is_triangle(front, d) ? 3 : 4;
      },
      [&](int v) { return shrinkable(k, v, span) ? v - first : -1; }, carry ? carry : scale, gradation);
  mark_retest(front, hold, scale, before.data(), first, retest);
  return true;
}

// Halving every growing corner of a failing element lowers corners the
// element did not need lowered. Once the first layer's rounds are done,
// every lowered corner is tried again at its full first height, the
// layers above it kept as the rounds left them (`carry`); `kept` holds the
// scales the rounds reached. Corners of a face whose angle check was waived
// stay where they are: the waiver holds for the height it was given at.
// True when some corner went up.
bool raise_lowered_corners(const kmesh *k, const hyb_front *front, const int *hold, const std::vector<char> &waive,
                           double *scale, std::vector<double> &kept, int first, int n, std::vector<char> &retest) {
  const int span = n - first;
  kept.assign(scale, scale + (span > 0 ? span : 0));
  std::vector<char> fixed(static_cast<std::size_t>(span > 0 ? span : 1), 0);
  for (int d = 0; d < static_cast<int>(waive.size()) && d < front->nbface; ++d) {
    if (waive[d] == 0) continue;
    int c[4];
    hyb_front_face_vertices(front, d, c);
    const int m = hyb_face_is_triangle(front, d) ? 3 : 4;
    for (int j = 0; j < m; ++j) fixed[c[j] - first] = 1;
  }
  bool raised = false;
  for (int c = first; c < n; ++c) {
    if (!shrinkable(k, c, span) || !(scale[c - first] < 1) || fixed[c - first] != 0) continue;
    scale[c - first] = 1;
    raised = true;
  }
  if (raised) mark_retest(front, hold, scale, kept.data(), first, retest);
  return raised;
}

// After the raise: the corners of an element failing at the raised heights
// go back to the scales the rounds reached. True when some corner went
// back.
bool restore_failing_corners(const kmesh *k, const hyb_front *front, const hyb_front *interface, const int *hold,
                             const int *saved_states, double *scale, const std::vector<double> &kept, int first,
                             int n, std::vector<char> &retest) {
  const int span = n - first;
  const std::vector<double> before(scale, scale + (span > 0 ? span : 0));
  bool changed = false;
  for (int d = 0; d < front->nbface; ++d) {
    if (!failing_element(k, front, interface, hold, saved_states, d)) continue;
    int c[4];
    hyb_front_face_vertices(front, d, c);
    const int m = hyb_face_is_triangle(front, d) ? 3 : 4;
    for (int j = 0; j < m; ++j) {
      const int i = c[j] - first;
      if (!shrinkable(k, c[j], span) || scale[i] == kept[i]) continue;
      scale[i] = kept[i];
      changed = true;
    }
  }
  if (changed) mark_retest(front, hold, scale, before.data(), first, retest);
  return changed;
}

// After the last shrinking round: the elements held by the top angle
// check alone whose growing corners all stand at their lowest. At a rim
// whose faces' normals spread past 150 degrees every single vector lies
// within 15 degrees of some edge, so such an element fails the angle at
// any height, and its face and every face sharing a corner with it lost
// all their layers (bunny_low: 2 faces held, 18 without a layer). They get
// one more round without the angle check (sub-tetrahedra, Jacobian and
// planarity still decide, and the conflict pass). With `any_height`, once
// the rounds have run out, every element failing the angle alone gets it
// at whatever height: lowering a corner steepens its neighbours' top edges,
// so each round new faces failed the angle and the last round's were held
// with corners above their floor (helper_disk-r2: 6 faces held in the
// first layer, 0.4 % of its faces with no layer). True when a new one was
// found.
bool waive_obtuse_at_floor(const kmesh *k, const hyb_front *front, const int *hold, const int *saved_states,
                           const double *scale, int first, int n, int deep, bool any_height,
                           std::vector<char> &waive, std::vector<char> &retest) {
  const int span = n - first;
  bool found = false;
  // Waived faces stay waived: a later round's lowering can bring more
  // faces to their floor.
  if (waive.size() != static_cast<std::size_t>(front->nbface)) waive.assign(static_cast<std::size_t>(front->nbface), 0);
  for (int d = 0; d < front->nbface; ++d) {
    if (waive[d] != 0 || saved_states[d] == 1 || k->face_grow[d] == 0 || front->faces[d].v[kHybFaceState] != 1) continue;
    int c[4];
    hyb_front_face_vertices(front, d, c);
    const bool triangle = hyb_face_is_triangle(front, d);
    const int m = triangle ? 3 : 4;
    bool low = true;
    for (int j = 0; j < m && low && !any_height; ++j)
      low = !shrinkable(k, c[j], span) || scale[c[j] - first] <= shrink_floor(k, c[j], deep);
    if (!low) continue;
    hyb_layer_element e;
    hyb_layer_element_of_face(&e, front, d, 1, n, first);
    if (hyb_layer_element_shape_check(k, e) == 0 && hyb_layer_element_angle_check(k, e) != 0) waive[d] = 1, found = true;
  }
  if (!found) return false;
  retest.assign(static_cast<std::size_t>(front->nbface), 0);
  for (int d = 0; d < front->nbface; ++d) retest[d] = hold[d] != 0 || waive[d] != 0;
  return true;
}

// The tops of the growing corners at their scaled height over the bottom.
void place_scaled_tops(kmesh *k, const double *scale, int first, int n) {
  const int span = n - first;
  for (int c = first; c < n; ++c) {
    if (!shrinkable(k, c, span)) continue;
    const hyb_vertex_record &b = k->vertices[c];
    const double *normal = k->normals + 3 * c;
    const double h = scale[c - first] * k->heights[c];
    hyb_vertex_record &t = k->vertices[c + span];
    t.x = b.x + h * normal[0], t.y = b.y + h * normal[1], t.z = b.z + h * normal[2];
  }
}

}  // namespace

int *hyb_layer_detect_conflicts(const hyb_layer_settings *settings, const hyb_front *front,
                                const hyb_front *interface, const int *order, const kmesh *k, const int *vertexmap,
                                int count, int stride, int shift, const char *retest) {
  const int n = front->nbface;
  int *hold = static_cast<int *>(std::calloc(static_cast<std::size_t>(n > 0 ? n : 1), sizeof(int)));
  if (hold == nullptr) return nullptr;
  std::unique_ptr<hyb_pair_set, pair_set_deleter> pairs(hyb_pair_set_new(4 * n + 1, 4 * n + 1));
  std::vector<int> edge_state;
  conflict_task task{settings, front, interface, order, hold, nullptr, k, vertexmap, count, stride, shift,
                     pairs.get(), hyb_nachos_source_of_front(interface), {}, retest, {}, {}};
  try {
    if (!pairs) throw std::bad_alloc();
    edge_state.assign(static_cast<std::size_t>(4 * n + 2), 0);
    task.edge_state = edge_state.data();
    task.boxes.resize(6 * static_cast<std::size_t>(interface->nbface > 0 ? interface->nbface : 1));
    hyb_interface_face_boxes(interface, task.boxes.data());
    hyb_box_tree_build(&task.tree, task.boxes.data(), interface->nbface);
    int testable = 0;
    for (int f = 0; f < n; ++f) {
      if (front->faces[f].v[kHybFaceState] != 1) ++testable;
      const int kind = hyb_face_is_triangle(front, f) ? 3 : 4;
      const int *v = front->faces[f].v + kHybFaceVertex;
      for (int j = 0; j < kind; ++j) {
        // An edge that cannot be registered is tested without memo.
        const int entry = hyb_pair_set_insert(pairs.get(), v[j], v[(j + 1) % kind]);
        if (entry != 0) edge_state[entry] = 1;
      }
    }
    int workers = 1, types = 0;
    if (settings->pool) plp_get_info(settings->pool, &workers, &types);
    task.progress.assign(static_cast<std::size_t>(workers > 0 ? workers : 1), 0);
    if (n > 0) {
      if (settings->pool == nullptr) {
        conflict_body(1, n, 0, &task);
      } else {
        const int type = plp_new_type(settings->pool, n);
        if (type == 0) throw std::bad_alloc();
        const float r = plp_launch(settings->pool, type, 0, conflict_body, &task);
        plp_free_type(settings->pool, type);
        if (r < 0) throw std::bad_alloc();
      }
    }
    if (settings->verbose > 3 && settings->verbose != 4) {
      char text[512];
      std::snprintf(text, sizeof text, "   [%i]", testable);
      send(settings, text);
    }
  } catch (...) {
    std::free(hold);
    return nullptr;
  }
  for (int f = 0; f < n; ++f) {
    const int *v = front->faces[f].v + kHybFaceVertex;
    if (k->partner[v[0]] >= 0 || k->partner[v[1]] >= 0 || k->partner[v[2]] >= 0) hold[f] = 0;
  }
  return hold;
}

int hyb_layer_build_elements(const hyb_layer_settings *settings, kmesh *k, hyb_front *front,
                             const hyb_front *interface, int *hold, const int *order, int count, int stride,
                             int shift) {
  const int n = front->nbface;
  hyb_vertex_record *vx = k->vertices;
  auto vertices_of = [&](int d, int out[4]) {
    hyb_front_face_vertices(front, d, out);
    return hyb_face_is_triangle(front, d) ? 3 : 4;
  };
  for (int i = 0; i < n; ++i) {
    const int d = order[i];
    if (!hold[d]) continue;
    int v[4];
    const int m = vertices_of(d, v);
    for (int j = 0; j < m; ++j)
      if (vx[v[j]].link != -1) vx[vx[v[j]].link].mark = 1;
  }
  for (int i = 0; i < n; ++i) {
    const int d = order[i];
    if (hold[d]) continue;
    int v[4];
    const int m = vertices_of(d, v);
    int linked = 0, marked = 0;
    for (int j = 0; j < m; ++j)
      if (vx[v[j]].link != -1) ++linked, marked += vx[vx[v[j]].link].mark == 1;
    if (linked > 3 && marked > 0) {
      hold[d] = 1;
      for (int j = 0; j < m; ++j) vx[v[j]].mark = 1, vx[vx[v[j]].link].mark = 1;
    }
  }
  for (int d = 0; d < n; ++d) {
    if (!interface_triangle_stopped(interface, d)) continue;
    int v[4];
    const int m = vertices_of(d, v);
    for (int j = 0; j < m; ++j)
      if (vx[v[j]].link != -1 && vx[vx[v[j]].link].mark == 1) hold[d] = 1;
  }
  for (int i = 0; i < n; ++i) {
    const int d = order[i];
    if (!interface_triangle_stopped(interface, d) && interface->face_state[d] == 0) continue;
    if (k->pyramid_count >= k->pyramid_capacity) return -5;
    hyb_layer_element e;
    hyb_layer_element_of_face(&e, front, d, count, stride, shift);
    const int *b = element_bottom(e), *t = element_top(e);
    if (hold[d]) {
      for (int c = 0; c < 4; ++c) collapse(k, t[c], b[c], settings->decrease != 0);
    } else {
      for (int c = 0; c < 4; ++c)
        if (vx[b[c]].kind == 6) collapse(k, t[c], b[c], settings->decrease != 0), vx[t[c]].kind = 6;
    }
    const int at = k->pyramid_count;
    k->pyramid_count = hyb_set_volume_element_record(k->pyramids, at, b[0], b[1], b[2], b[3], t[0], t[1], t[2],
                                                     t[3], 8, d);
    k->pyramids[at].v[kHybVolumeFlag] = e.v[kHybVolumeFlag];
    for (int c = 0; c < 4; ++c) vx[t[c]].mark = 1;
    if (hold[d]) {
      front->faces[d].v[kHybFaceState] = 1;
      if (hyb_face_is_triangle(front, d))
        k->triangles[d].v[kHybFaceState] = 1;
      else
        k->quadrangles[d - front->nbtri].v[kHybFaceState] = 1;
    }
  }
  return 0;
}

int hyb_build_layer(const hyb_layer_settings *settings, kmesh *k, hyb_front *front, int tag_count,
                    const int *tags) {
  const int layer = k->current_layer, nbface = front->nbface, n = front->nbvert;
  const int first = (layer - 1) * k->layer_vertex_base;
  if (layer == 1 && k->face_grow == nullptr) {
    k->face_grow = static_cast<int *>(quorvane_calloc(static_cast<std::size_t>(2 * nbface + 1), sizeof(int)));
    if (k->face_grow == nullptr) return -1;
    for (int f = 0; f < nbface; ++f) k->face_grow[f] = 1;
  }
  char text[512];
  if (settings->verbose > 10) std::printf("      ** layer %i, compute new elements ...\n", layer);
  if (settings->verbose > 4) {
    std::snprintf(text, sizeof text, "      ** layer %i\n", layer);
    send(settings, text);
  }
  report_memory(k, "begin");
  try {
    if (hyb_front_build_adjacency(front) != 0) return -5;
    const int base_count = k->vertex_count;
    const int span = n - first;
    std::vector<int> vertexmap, order(static_cast<std::size_t>(nbface));
    std::unique_ptr<hyb_front, shared_front_deleter> interface;
    std::unique_ptr<int, decltype(&std::free)> hold(nullptr, &std::free);
    // Shrinking: each round runs the checks and the conflict pass on the
    // tops at their current scale; the corners of a failing element are
    // lowered and the round runs again, until every element passes or the
    // failing ones stand at the floor, where they are held as without it.
    std::vector<double> scale, carry, kept;
    std::vector<int> saved_states, saved_marks;
    std::vector<char> retest, waive;
    // The waiver points into this layer's vector: cleared on every way out.
    struct waiver_reset {
      kmesh *k;
      ~waiver_reset() { k->waive_angle = nullptr; }
    } reset{k};
    if (settings->shrink) {
      scale.assign(static_cast<std::size_t>(span > 0 ? span : 1), 1.0);
      if (layer == 1) carry = scale;
      saved_states.resize(static_cast<std::size_t>(nbface));
      for (int f = 0; f < nbface; ++f) saved_states[f] = front->faces[f].v[kHybFaceState];
    }
    int deep = 0;
    int rounds = kShrinkRounds;
    double *carried = carry.empty() ? nullptr : carry.data();
    // First layer: 0 before the raise of the lowered corners, 1 in the
    // round that tests it, 2 after.
    int raise = 0;
    for (int round = 0;; ++round) {
      hold.reset();
      std::unique_ptr<hyb_pair_set, pair_set_deleter> topedges(hyb_pair_set_new(3 * nbface + 1, 3 * nbface + 1));
      if (!topedges) return -1;
      std::vector<int> done(static_cast<std::size_t>(3 * nbface + 2), 0);
      interface.reset(hyb_front_new_from_faces(k->triangle_count, k->quadrangle_count, k->triangles,
                                               k->quadrangles, base_count, k->vertices));
      if (!interface) return -1;
      report_memory(k, "after interface creation");
      hyb_mark_growing_faces(k, front, interface.get(), tag_count, tags);
      if (round == 0) {
        if (hyb_grow_layer_vertices(k, front, interface.get(), first, n) != 0) return -5;
        if (settings->shrink) {
          saved_marks.resize(static_cast<std::size_t>(k->vertex_count));
          for (int v = base_count; v < k->vertex_count; ++v) saved_marks[v] = k->vertices[v].mark;
        }
      }
      vertexmap.assign(static_cast<std::size_t>(k->vertex_capacity), -1);
      for (int f = 0; f < nbface; ++f) order[f] = f;
      if (k->skip_intersection_check == 0)
        hyb_check_layer_elements(k, front, first, n, tag_count, tags, order.data(), 1);
      const int status = grow_interface(front, order.data(), 1, n, first, interface.get(), vertexmap.data(),
                                        topedges.get(), done.data());
      if (status != 0) return status;
      report_memory(k, "after interface build");
      if (settings->verbose > 10) std::printf("      ** layer %i, check inter ...\n", layer);
      hold.reset(hyb_layer_detect_conflicts(settings, front, interface.get(), order.data(), k, vertexmap.data(), 1,
                                            n, first, round > 0 ? retest.data() : nullptr));
      if (!hold) return -1;
      bool again = false;
      if (raise == 1) {
        raise = 2;
        again = round + 1 < kMostRounds && restore_failing_corners(k, front, interface.get(), hold.get(),
                                                                    saved_states.data(), scale.data(), kept, first,
                                                                    n, retest);
        if (again) rounds = round + 1 + kDeepRounds < kMostRounds ? round + 1 + kDeepRounds : kMostRounds;
      }
      if (!again)
        again = settings->shrink && round + 1 < rounds &&
                shrink_failing_columns(k, front, interface.get(), hold.get(), saved_states.data(), scale.data(),
                                       carried, first, n, settings->gradation, deep, retest);
      if (!again && settings->shrink && round + 1 < kMostRounds &&
          waive_obtuse_at_floor(k, front, hold.get(), saved_states.data(), scale.data(), first, n, deep, false,
                                waive, retest)) {
        k->waive_angle = waive.data();
        again = true;
      }
      if (!again && settings->shrink && deep < 2 && layer == 1 && round + 1 < kMostRounds) {
        // The first layer's failing corners go on below a tenth, then below
        // a hundredth, with the rounds that takes (four halvings each); a
        // face the round cap left failing above its floor gets them too.
        ++deep;
        rounds = round + 1 + kDeepRounds < kMostRounds ? round + 1 + kDeepRounds : kMostRounds;
        again = shrink_failing_columns(k, front, interface.get(), hold.get(), saved_states.data(), scale.data(),
                                       carried, first, n, settings->gradation, deep, retest);
      }
      if (!again && settings->shrink && round + 1 < kMostRounds &&
          waive_obtuse_at_floor(k, front, hold.get(), saved_states.data(), scale.data(), first, n, deep, true, waive,
                                retest)) {
        k->waive_angle = waive.data();
        again = true;
      }
      if (!again && carried && raise == 0 && round + 1 < kMostRounds &&
          raise_lowered_corners(k, front, hold.get(), waive, scale.data(), kept, first, n, retest)) {
        raise = 1;
        again = true;
      }
      if (!again) break;
      for (int f = 0; f < nbface; ++f) front->faces[f].v[kHybFaceState] = saved_states[f];
      for (int v = base_count; v < k->vertex_count; ++v) k->vertices[v].mark = saved_marks[v];
      place_scaled_tops(k, scale.data(), first, n);
    }
    if (settings->shrink)
      for (int c = first; c < n; ++c) k->heights[c + span] *= carried ? carry[c - first] : scale[c - first];
    if (settings->decrease) {
      std::vector<int> roots(static_cast<std::size_t>(k->vertex_count));
      for (int v = 0; v < k->vertex_count; ++v) roots[v] = hyb_column_root(k, v);
      std::vector<int> marks(static_cast<std::size_t>(k->vertex_count), 0);
      hyb_vertex_stamps stamps{0, marks.data()};
      hyb_decrease_colliding_columns(k, roots.data(), &stamps, front, interface.get(), hold.get(), order.data(), 1,
                                     n, first);
      hyb_limit_column_gradation(k, interface.get(), front, &stamps, order.data(), roots.data(),
                                 settings->gradation, 1, n, first);
    }
    // Held elements bring their corners down, which can fold a side face
    // whose other corners slide on.
    if (!settings->decrease && k->skip_intersection_check == 0)
      hyb_hold_side_folds(k, front, tag_count, tags, hold.get(), 1, n, first);
    int r = hyb_layer_build_elements(settings, k, front, interface.get(), hold.get(), order.data(), 1, n, first);
    if (r != 0) return r;
    r = hyb_front_update(k, front);
    if (r != 0) return r;
    char path[4096], name[64];
    std::snprintf(name, sizeof name, "surface_top-blayer%d.mesh", layer);
    if (kmesh_debug_path(k, name, path, sizeof path))
      hyb_write_debug_mesh(path, k->vertices, k->vertex_count, nullptr, 0, nullptr, 0, k->pyramids, k->pyramid_count,
                           nullptr, 0);
  } catch (const std::bad_alloc &) {
    return -1;
  }
  return 0;
}

int hyb_layer_step(const hyb_layer_settings *settings, kmesh *k, hyb_front *front, int tag_count,
                   const int *tags) {
  k->pyramid_count = 0;
  const int status = hyb_build_layer(settings, k, front, tag_count, tags);
  if (status != 0) return status;
  return hyb_layer_move_faces(k, front);
}

int hyb_fit_layers_to_thickness(kmesh *k, int layers, double gradation) {
  const int nv = k->vertex_count;
  if (layers < 1 || nv == 0) return 0;
  try {
    std::unique_ptr<hyb_front, shared_front_deleter> faces(hyb_front_new_from_faces(
        k->triangle_count, k->quadrangle_count, k->triangles, k->quadrangles, nv, k->vertices));
    if (!faces) return -1;
    for (int v = 0; v < nv; ++v) k->vertices[v].mark = 0;
    for (int f = 0; f < faces->nbface; ++f) {
      int c[4];
      hyb_front_face_vertices(faces.get(), f, c);
      for (int j = 0; j < 4; ++j)
        if (c[j] >= 0) k->vertices[c[j]].mark = 1;
    }
    std::unique_ptr<hyb_conflict_grid, grid_deleter> grid(hyb_conflict_grid_new(faces.get()));
    if (!grid || hyb_conflict_grid_fill(grid.get()) != 0) return -1;
    std::vector<int> stamp(static_cast<std::size_t>(faces->nbface), -1);
    std::vector<double> scale(static_cast<std::size_t>(nv), 1.0), totals(static_cast<std::size_t>(nv), 0.0);
    hyb_conflict_walker walker;
    hyb_conflict_walker_init(&walker, grid.get());
    for (int v = 0; v < nv; ++v) {
      const hyb_vertex_record &p = k->vertices[v];
      if (p.mark != 1 || (k->partner && k->partner[v] >= 0)) continue;
      // The whole column's height, in units of the vertex's vector.
      double h = k->heights[v], total = 0;
      for (int l = 1; l <= layers; ++l) {
        total += h;
        h = k->height_function ? k->height_function(l, k->height_user_data, h) : h;
      }
      if (!(total > 0) || !std::isfinite(total)) continue;
      totals[v] = total;
      const double *n = k->normals + 3 * v;
      if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2])) continue;
      const double o[3] = {p.x, p.y, p.z}, e[3] = {p.x + n[0], p.y + n[1], p.z + n[2]};
      const double reach = total / kWallShare;
      float box[6];
      for (int a = 0; a < 3; ++a) {
        const double end = o[a] + reach * n[a];
        box[a] = static_cast<float>(o[a] < end ? o[a] : end);
        box[3 + a] = static_cast<float>(o[a] < end ? end : o[a]);
      }
      double nearest = reach;
      hyb_conflict_walker_start(&walker, box);
      for (int f; hyb_conflict_walker_next(&walker, &f) != 0;) {
        if (stamp[f] == v) continue;
        stamp[f] = v;
        int c[4];
        hyb_front_face_vertices(faces.get(), f, c);
        const int m = c[3] < 0 ? 3 : 4;
        bool own = false;
        for (int j = 0; j < m; ++j) own = own || c[j] == v;
        if (own) continue;
        for (int t = 0; t + 2 < m; ++t) {
          const hyb_vertex_record &a = k->vertices[c[0]], &b = k->vertices[c[t + 1]], &d = k->vertices[c[t + 2]];
          const double ta[3] = {a.x, a.y, a.z}, tb[3] = {b.x, b.y, b.z}, td[3] = {d.x, d.y, d.z};
          hyb_intersection hit;
          hyb_segment_triangle_intersection(&hit, o, o, e, ta, tb, td);
          // The wall in front, beyond rounding of the vertex's own place.
          if (hit.hit && hit.s > 1e-9 * total && hit.s < nearest) nearest = hit.s;
        }
      }
      // Layers from both sides stop short of each other: each column fills
      // at most kWallShare of the wall along its vector.
      if (nearest < reach) scale[v] = nearest / reach;
    }
    blend_scaled_heights(
        k, faces->nbface,
        [&](int d, int c[4]) {
          hyb_front_face_vertices(faces.get(), d, c);
          return c[3] < 0 ? 3 : 4;
        },
        [&](int v) { return k->vertices[v].mark == 1 && !(k->partner && k->partner[v] >= 0) ? v : -1; },
        scale.data(), gradation);
    // Upper layers go first: the first keeps the asked height while the
    // layers above it can come down to a tenth of theirs to fill the
    // allowed column; on thinner walls first and upper layers come down
    // together, the upper ones at a tenth of the first's ratio.
    quorvane_free(k->upper_scale);
    k->upper_scale = static_cast<double *>(quorvane_malloc(static_cast<std::size_t>(nv) * sizeof(double)));
    if (!k->upper_scale) return -1;
    for (int v = 0; v < nv; ++v) {
      k->upper_scale[v] = 1;
      if (!(scale[v] < 1)) continue;
      const double first = k->heights[v], total = totals[v], upper = total - first;
      const double allowed = scale[v] * total;
      if (!(upper > 0) || !(first > 0)) {
        k->heights[v] *= scale[v];
      } else if (allowed >= first + kUpperFloor * upper) {
        k->upper_scale[v] = (allowed - first) / upper;
      } else {
        const double t = allowed / (first + kUpperFloor * upper);
        k->heights[v] *= t;
        k->upper_scale[v] = kUpperFloor;
      }
    }
  } catch (const std::bad_alloc &) {
    return -1;
  }
  return 0;
}
