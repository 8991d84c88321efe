// The emergency pass after the smoothings: hexahedra below a small
// quality threshold (or inverted) are repaired locally by three moves of
// growing locality (regularisation, untangling of the corners with
// non-positive Jacobians, relocation of single vertices), the threshold
// falling by a tenth whenever a round stops gaining.

#include <cmath>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"

namespace {

constexpr std::uint16_t kListed = 0x08;      // hexahedron state: in the emergency list
constexpr std::uint16_t kCollected = 0x40;   // hexahedron state: collected by the untangling
constexpr std::uint8_t kBadCorner = 0x08;    // vertex mark: at a non-positive Jacobian point
// A round that keeps gaining by rounding-level amounts could go on for
// long; no mesh needs more rounds than this.
constexpr int kMaxRounds = 2000;

// The ten tetrahedra of the two five-tetrahedra splits, and the five that
// hold each local vertex.
constexpr int kTetrahedra[10][4] = {{0, 1, 3, 4}, {1, 2, 3, 6}, {4, 3, 7, 6}, {4, 5, 1, 6}, {4, 1, 3, 6},
                                    {4, 5, 0, 7}, {7, 5, 2, 6}, {0, 2, 3, 7}, {0, 1, 2, 5}, {0, 5, 2, 7}};
constexpr int kVertexTetrahedra[8][5] = {{0, 5, 7, 8, 9}, {8, 1, 3, 0, 4}, {1, 6, 7, 8, 9}, {7, 1, 2, 0, 4},
                                         {5, 2, 3, 0, 4}, {3, 5, 6, 8, 9}, {6, 2, 3, 1, 4}, {2, 5, 6, 7, 9}};

double quality_of(const hex_kernel *k, hex_hexahedron *h) {
  const double q = hex_element_min_corner_measure(k, h);
  h->quality = static_cast<float>(q);
  return h->quality;
}

// The regular hexahedron of h, its size from the edges when none is set.
void regular_corners(hex_hexahedron *h, double out[8][3]) {
  const float size = h->size;
  if (!(size > 0)) {
    double sum = 0;
    for (const auto &e : kHexEdgeCorners) sum += hex_vec_distance(hex_xyz(h->v[e[0]]), hex_xyz(h->v[e[1]]));
    h->size = static_cast<float>(sum / 12);
  }
  hex_ideal_corners(h, out, 0);
  h->size = size;
}

// Tetrahedron quality: 1 for a regular one, <= 0 when inverted or flat.
double tetrahedron_quality(const hex_hexahedron *h, const int t[4]) {
  const double *p[4] = {hex_xyz(h->v[t[0]]), hex_xyz(h->v[t[1]]), hex_xyz(h->v[t[2]]), hex_xyz(h->v[t[3]])};
  double lengths = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) lengths += hex_vec_distance2(p[a], p[b]);
  if (lengths <= 0) return 0;
  return 20.784609690826528 * hex_tet_det(p) / (lengths * std::sqrt(lengths));
}

// The emergency list: one slot per hexahedron, each listed once.
struct emergency_list {
  hex_hexahedron **items;
  std::int32_t count;
  void add(hex_hexahedron *h) {
    if (h->state & kListed) return;
    h->state |= kListed;
    items[count++] = h;
  }
};

// The qualities round v measured again; the hexahedra not yet listed join.
void remeasure_ball(hex_kernel *k, hex_vertex *v, emergency_list &list, hex_scratch<hex_hexahedron *> &ball) {
  hex_vertex_ball(v, ball);
  for (std::int32_t i = 0; i < ball.count; ++i) {
    quality_of(k, ball[i]);
    list.add(ball[i]);
  }
}

// The smallest tetrahedron quality at v over the hexahedra of `ball`.
double vertex_quality(const hex_vertex *v, hex_scratch<hex_hexahedron *> &ball) {
  double q = 1;
  for (std::int32_t i = 0; i < ball.count; ++i) {
    const hex_hexahedron *h = ball[i];
    int c = 0;
    while (c < 8 && h->v[c] != v) ++c;
    if (c == 8) continue;
    for (int t : kVertexTetrahedra[c]) q = std::fmin(q, tetrahedron_quality(h, kTetrahedra[t]));
  }
  return q;
}

// Jacobian determinant of the trilinear map of h at the reference point s.
double trilinear_jacobian(const hex_hexahedron *h, const double s[3]) {
  double d[3][3] = {};
  for (int c = 0; c < 8; ++c) {
    const int *r = kHexReferenceSides[c];
    double w[3];
    for (int a = 0; a < 3; ++a) w[a] = r[a] ? s[a] : 1 - s[a];
    for (int a = 0; a < 3; ++a) {
      const double dn = (r[a] ? 1.0 : -1.0) * w[(a + 1) % 3] * w[(a + 2) % 3];
      for (int x = 0; x < 3; ++x) d[a][x] += dn * hex_xyz(h->v[c])[x];
    }
  }
  double cross[3];
  hex_vec_cross(d[1], d[2], cross);
  return hex_vec_dot(d[0], cross);
}

}  // namespace

void hex_emergency_regularise(hex_kernel *kernel, hex_hexahedron **items, std::int32_t *count, double threshold) {
  emergency_list list{items, *count};
  hex_scratch<hex_hexahedron *> ball(kernel);
  for (std::int32_t i = 0; i < list.count; ++i) {
    hex_hexahedron *h = list.items[i];
    if (!(h->quality < threshold)) continue;
    double regular[8][3], kept[8][3];
    regular_corners(h, regular);
    for (int c = 0; c < 8; ++c) hex_vec_copy(hex_xyz(h->v[c]), kept[c]);
    bool accepted = false;
    for (int step = 0; step < 16 && !accepted; ++step) {
      const double s = 0.2 + 0.05 * step;
      for (int c = 0; c < 8; ++c) hex_vec_lincomb(regular[c], kept[c], hex_xyz(h->v[c]), s, 1 - s);
      accepted = hex_element_min_corner_measure(kernel, h) >= threshold;
    }
    if (!accepted) {
      for (int c = 0; c < 8; ++c) hex_vec_copy(kept[c], hex_xyz(h->v[c]));
      continue;
    }
    for (int c = 0; c < 8; ++c) remeasure_ball(kernel, h->v[c], list, ball);
  }
  *count = list.count;
}

void hex_emergency_untangle(hex_kernel *kernel, hex_hexahedron **items, std::int32_t *count, double threshold) {
  emergency_list list{items, *count};
  hex_scratch<hex_hexahedron *> ball(kernel), collected(kernel);
  for (std::int32_t i = 0; i < list.count; ++i) {
    hex_hexahedron *h = list.items[i];
    if (!(h->quality < threshold)) continue;
    // The 27 points of the reference cube: corners, edge midpoints, face
    // centres and the centre; a non-positive value flags the corners of
    // the entity it stands for (the centre flags none).
    for (int p = 0; p < 27; ++p) {
      const int at[3] = {p % 3, p / 3 % 3, p / 9};
      int halves = 0;
      double s[3];
      for (int a = 0; a < 3; ++a) s[a] = 0.5 * at[a], halves += at[a] == 1;
      if (halves == 3 || trilinear_jacobian(h, s) > 0) continue;
      for (int c = 0; c < 8; ++c) {
        bool on = true;
        for (int a = 0; a < 3; ++a) on = on && (at[a] == 1 || 2 * kHexReferenceSides[c][a] == at[a]);
        if (on) h->v[c]->mark |= kBadCorner;
      }
    }
    collected.count = 0;
    for (hex_vertex *v : h->v) {
      if (!(v->mark & kBadCorner)) continue;
      hex_vertex_ball(v, ball);
      for (std::int32_t j = 0; j < ball.count; ++j)
        if (!(ball[j]->state & kCollected)) ball[j]->state |= kCollected, collected.push(ball[j]);
    }
    if (collected.count > 0) {
      double low = 1e300;
      for (std::int32_t j = 0; j < collected.count; ++j) low = std::fmin(low, collected[j]->quality);
      for (int round = 0; round < kMaxRounds; ++round) {
        for (std::int32_t j = 0; j < collected.count; ++j) {
          hex_hexahedron *g = collected[j];
          if (quality_of(kernel, g) > threshold) continue;
          double regular[8][3];
          regular_corners(g, regular);
          for (int c = 0; c < 8; ++c)
            if (g->v[c]->mark & kBadCorner)
              hex_vec_lincomb(regular[c], hex_xyz(g->v[c]), hex_xyz(g->v[c]), 0.1, 0.9);
        }
        double next = 1e300;
        for (std::int32_t j = 0; j < collected.count; ++j) next = std::fmin(next, quality_of(kernel, collected[j]));
        if (!(next > low + 0.0001)) break;
        low = next;
      }
    }
    for (std::int32_t j = 0; j < collected.count; ++j) {
      hex_hexahedron *g = collected[j];
      g->state &= static_cast<std::uint16_t>(~kCollected);
      for (hex_vertex *v : g->v) v->mark &= static_cast<std::uint8_t>(~kBadCorner);
      quality_of(kernel, g);
    }
    for (hex_vertex *v : h->v) v->mark &= static_cast<std::uint8_t>(~kBadCorner);
  }
  *count = list.count;
}

void hex_emergency_relocate_vertices(hex_kernel *kernel, hex_hexahedron **items, std::int32_t *count,
                                     double threshold) {
  emergency_list list{items, *count};
  hex_scratch<hex_hexahedron *> ball(kernel), walk(kernel);
  hex_scratch<hex_vertex *> neighbours(kernel);
  hex_scratch<std::int32_t> uses(kernel);
  for (std::int32_t i = 0; i < list.count; ++i) {
    hex_hexahedron *h = list.items[i];
    if (!(h->quality < threshold)) continue;
    for (hex_vertex *v : h->v) {
      hex_vertex_ball(v, ball);
      const double q = vertex_quality(v, ball);
      if (q > threshold) continue;
      hex_vertex_neighbours(v, walk, neighbours, uses);
      double base[3];
      hex_vec_copy(hex_xyz(v), base);
      if (q <= 0 && neighbours.count > 0) {
        double centroid[3] = {0, 0, 0};
        for (std::int32_t j = 0; j < neighbours.count; ++j) hex_vec_add(hex_xyz(neighbours[j]), centroid);
        hex_vec_scaled(centroid, base, 1.0 / neighbours.count);
      }
      double best[3], best_value = threshold;
      hex_vec_copy(base, best);
      for (std::int32_t j = 0; j < neighbours.count; ++j) {
        double n[3];
        hex_vec_copy(hex_xyz(neighbours[j]), n);
        for (int step = 1; step <= 10; ++step) {
          const double s = 0.1 * step;
          hex_vec_lincomb(n, base, hex_xyz(v), s, 1 - s);
          const double trial = vertex_quality(v, ball);
          if (trial > best_value) best_value = trial, hex_vec_copy(hex_xyz(v), best);
        }
      }
      hex_vec_copy(best, hex_xyz(v));
      for (std::int32_t j = 0; j < ball.count; ++j) {
        quality_of(kernel, ball[j]);
        list.add(ball[j]);
      }
    }
  }
  *count = list.count;
}

int hex_emergency_loop(hex_kernel *kernel, hex_hexahedron **items, hex_hexahedron **kept, std::int32_t *count_io,
                       double threshold, hex_emergency_round round_fn, void *user) {
  std::int32_t count = *count_io;
  double t = threshold, deficit = 0;
  for (std::int32_t j = 0; j < count; ++j) deficit += items[j]->quality - t;
  int rounds = 0;
  while (count > 0 && rounds < kMaxRounds) {
    ++rounds;
    if (round_fn) {
      round_fn(kernel, items, &count, t, user);
    } else {
      hex_emergency_regularise(kernel, items, &count, t);
      hex_emergency_untangle(kernel, items, &count, t);
      hex_emergency_relocate_vertices(kernel, items, &count, t);
    }
    double next = 0;
    for (std::int32_t j = 0; j < count; ++j)
      if (items[j]->quality < t) next += items[j]->quality - t;
    const bool gained = next > deficit;
    if (!gained) {
      // No gain: a tenth off the threshold, and the list keeps, in its
      // order, what is still below it. The deficit is taken again against
      // the new threshold: against the old one the next round would show
      // a gain it never made, and the threshold would fall only every
      // other stalled round.
      t *= 0.9;
      std::int32_t left = 0;
      next = 0;
      for (std::int32_t j = 0; j < count; ++j) {
        if (items[j]->quality < t) kept[left++] = items[j], next += items[j]->quality - t;
        else items[j]->state &= static_cast<std::uint16_t>(~kListed);
      }
      for (std::int32_t j = 0; j < left; ++j) items[j] = kept[j];
      count = left;
    }
    deficit = next;
    if (!(next != 0 && (gained || t > 0.0001))) break;
  }
  *count_io = count;
  return rounds;
}

void hex_emergency_results(hex_kernel *kernel, hex_mesh *mesh, double threshold) {
  if (kernel->progress_on) kernel->progress_step = 1;
  const std::int32_t n = mesh->hexahedron_count;
  const std::uint64_t bytes = sizeof(hex_hexahedron *) * (static_cast<std::uint64_t>(n) + 1);
  auto **items = static_cast<hex_hexahedron **>(hex_alloc(kernel, bytes, 0));
  auto **kept = static_cast<hex_hexahedron **>(hex_alloc(kernel, bytes, 0));
  std::int32_t count = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    h->state &= static_cast<std::uint16_t>(~(kListed | kCollected));
    if (quality_of(kernel, h) < threshold) h->state |= kListed, items[count++] = h;
  }
  if (kernel->progress_on) kernel->progress_step = 2;
  hex_emergency_loop(kernel, items, kept, &count, threshold, nullptr, nullptr);
  // The list goes with its marks: no later stage reads them.
  for (std::int32_t j = 0; j < count; ++j) items[j]->state &= static_cast<std::uint16_t>(~kListed);
  hex_free(kernel, kept);
  hex_free(kernel, items);
  if (kernel->progress_on) kernel->progress_step = 3;
  std::int64_t invalid = 0;
  double low = 1;
  for (std::int32_t i = 1; i <= n; ++i) {
    const float q = mesh->hexahedra[i].quality;
    invalid += q <= 0;
    low = std::fmin(low, q);
  }
  mesh->invalid_hexahedron_count = static_cast<std::int32_t>(invalid);
  mesh->min_quality = low;
  if (kernel->verbose >= 1)
    hex_sendf(kernel->sink, 0, " Emergency results                  : min quality = % .3f, invalid hexes = %lld\n", low,
              static_cast<long long>(invalid));
}
