#include "hybrid/kernel/tree/hyb_point_tree.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "quorvane/alloc.h"

namespace {

constexpr int kLeafCapacity = 20;
constexpr int kMaxDepth = 10;      // leaves this deep never split
constexpr int kMaxGridLevel = 7;   // D <= 128
constexpr int kChunkGroups = 100000;
constexpr int kEntryBlock = 100000;

struct tree_entry {
  int kind;  // 0: a point
  int point; // 1-based
  tree_entry *next;
};

struct tree_node {
  void *link;  // the eight children when internal, else the entry list
  int count;   // entries added
  std::uint8_t depth;
  std::uint8_t internal;
};

struct tree_cell {
  tree_node *node;  // deepest node of depth <= E covering the cell
  int stamp;
  int i, j, k;
};

struct block_header {
  block_header *next;
};

struct box {
  double lo[3], hi[3];
};

}  // namespace

struct hyb_point_tree {
  int stamp;
  int groups_left;
  int grid_level;  // E
  int grid_dimension;  // D = 2^E
  double margin, size, cell_size;
  double lo[3], hi[3];
  tree_node root;
  tree_node *chunk;  // next free group of eight
  tree_cell *cells;
  int *queue;
  int count;
  const unsigned char *first;
  std::ptrdiff_t stride;
  tree_entry *free_entries;
  block_header *blocks;  // every block, released together
  bool failed;
  // Query state.
  const double *q;
  double best;
  int result;
};

namespace {

void *tree_alloc(hyb_point_tree *t, std::size_t bytes) {
  auto *block = static_cast<block_header *>(quorvane_calloc(1, sizeof(block_header) + bytes));
  if (!block) {
    t->failed = true;
    return nullptr;
  }
  block->next = t->blocks;
  t->blocks = block;
  return block + 1;
}

const double *point_at(const hyb_point_tree *t, int p) {
  return reinterpret_cast<const double *>(t->first + t->stride * (p - 1));
}

// The octant b of a box: upper half along x, y, z for bits 0, 1, 2.
box octant_box(const box &b, int octant) {
  box c;
  for (int a = 0; a < 3; ++a) {
    const double mid = 0.5 * b.lo[a] + 0.5 * b.hi[a];
    const bool upper = (octant >> a) & 1;
    c.lo[a] = upper ? mid : b.lo[a];
    c.hi[a] = upper ? b.hi[a] : mid;
  }
  return c;
}

bool holds(const box &b, const double *p) {
  for (int a = 0; a < 3; ++a)
    if (p[a] < b.lo[a] || p[a] > b.hi[a]) return false;
  return true;
}

double box_distance2(const box &b, const double *q) {
  double d = 0;
  for (int a = 0; a < 3; ++a) {
    const double c = q[a] < b.lo[a] ? b.lo[a] : (q[a] > b.hi[a] ? b.hi[a] : q[a]);
    d += (q[a] - c) * (q[a] - c);
  }
  return d;
}

bool add_entry(hyb_point_tree *t, tree_node *node, int p) {
  if (!t->free_entries) {
    auto *block = static_cast<tree_entry *>(tree_alloc(t, sizeof(tree_entry) * kEntryBlock));
    if (!block) return false;
    for (int e = 0; e < kEntryBlock; ++e) block[e].next = e + 1 < kEntryBlock ? block + e + 1 : nullptr;
    t->free_entries = block;
  }
  tree_entry *entry = t->free_entries;
  t->free_entries = entry->next;
  entry->kind = 0;
  entry->point = p;
  entry->next = static_cast<tree_entry *>(node->link);
  node->link = entry;
  node->count += 1;
  return true;
}

// Gives the leaf eight children and hands its points down to every child
// whose closed box holds them; the children split later, as points arrive.
bool split(hyb_point_tree *t, tree_node *node, const box &b) {
  if (t->groups_left == 0) {
    t->chunk = static_cast<tree_node *>(tree_alloc(t, sizeof(tree_node) * 8 * kChunkGroups));
    if (!t->chunk) return false;
    t->groups_left = kChunkGroups;
  }
  tree_node *children = t->chunk;
  t->chunk += 8;
  t->groups_left -= 1;
  for (int c = 0; c < 8; ++c) children[c] = tree_node{nullptr, 0, static_cast<std::uint8_t>(node->depth + 1), 0};
  auto *entry = static_cast<tree_entry *>(node->link);
  node->link = children;
  node->internal = 1;
  node->count = 0;
  while (entry) {
    tree_entry *next = entry->next;
    const double *p = point_at(t, entry->point);
    for (int c = 0; c < 8; ++c)
      if (holds(octant_box(b, c), p) && !add_entry(t, &children[c], entry->point)) return false;
    entry->next = t->free_entries;
    t->free_entries = entry;
    entry = next;
  }
  return true;
}

bool insert(hyb_point_tree *t, int p, tree_node *node, const box &b) {
  if (node->internal) {
    auto *children = static_cast<tree_node *>(node->link);
    const double *x = point_at(t, p);
    for (int c = 0; c < 8; ++c) {
      const box cb = octant_box(b, c);
      if (holds(cb, x) && !insert(t, p, &children[c], cb)) return false;
    }
    return true;
  }
  if (!add_entry(t, node, p)) return false;
  if (node->depth < t->grid_level || (node->count >= kLeafCapacity && node->depth < kMaxDepth))
    return split(t, node, b);
  return true;
}

void search(hyb_point_tree *t, const tree_node *node, const box &b) {
  if (node->internal) {
    const auto *children = static_cast<const tree_node *>(node->link);
    for (int c = 0; c < 8; ++c) {
      const box cb = octant_box(b, c);
      if (t->best >= box_distance2(cb, t->q)) search(t, &children[c], cb);
    }
    return;
  }
  for (const auto *e = static_cast<const tree_entry *>(node->link); e; e = e->next) {
    const double *p = point_at(t, e->point);
    const double d = (p[0] - t->q[0]) * (p[0] - t->q[0]) + (p[1] - t->q[1]) * (p[1] - t->q[1]) +
                     (p[2] - t->q[2]) * (p[2] - t->q[2]);
    if (d < t->best) {
      t->best = d;
      t->result = e->point;
    }
  }
}

box cell_box(const hyb_point_tree *t, const tree_cell &c) {
  const int index[3] = {c.i, c.j, c.k};
  box b;
  for (int a = 0; a < 3; ++a) {
    b.lo[a] = t->lo[a] + index[a] * t->cell_size;
    b.hi[a] = t->lo[a] + (index[a] + 1) * t->cell_size;
  }
  return b;
}

// The largest E with 8^E <= count / 100, at least 3 and at most 7.
int grid_level(int count) {
  long long m = count / 100;
  int e = 0;
  while (m >= 8) {
    m /= 8;
    ++e;
  }
  return e < 3 ? 3 : (e > kMaxGridLevel ? kMaxGridLevel : e);
}

bool build(hyb_point_tree *t) {
  const int n = t->count;
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  if (n > 0) {
    const double *p = point_at(t, 1);
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = p[a];
  }
  for (int i = 2; i <= n; ++i) {
    const double *p = point_at(t, i);
    for (int a = 0; a < 3; ++a) {
      if (p[a] < lo[a]) lo[a] = p[a];
      if (p[a] > hi[a]) hi[a] = p[a];
    }
  }
  double size = 0;
  for (int a = 0; a < 3; ++a)
    if (hi[a] - lo[a] > size) size = hi[a] - lo[a];
  if (!std::isfinite(size)) return false;
  t->size = size;
  t->margin = std::ldexp(size, -23);
  // Coincident points: the first stands for all (ties keep the first), in
  // a unit cube, so that splits never fan one point out to every child.
  if (size == 0) {
    size = 1;
    if (n > 1) t->count = 1;
  }
  for (int a = 0; a < 3; ++a) {
    const double centre = 0.5 * (lo[a] + hi[a]) + t->margin;
    t->lo[a] = centre - 0.51 * size;
    t->hi[a] = centre + 0.51 * size;
  }
  t->grid_level = grid_level(n);
  const int d = 1 << t->grid_level;
  t->grid_dimension = d;
  const std::size_t cells = static_cast<std::size_t>(d) * d * d;
  t->cells = static_cast<tree_cell *>(tree_alloc(t, sizeof(tree_cell) * cells));
  t->queue = static_cast<int *>(tree_alloc(t, sizeof(int) * cells));
  if (!t->cells || !t->queue) return false;
  const box whole = {{t->lo[0], t->lo[1], t->lo[2]}, {t->hi[0], t->hi[1], t->hi[2]}};
  t->root = tree_node{nullptr, 0, 0, 0};
  for (int p = 1; p <= t->count; ++p)
    if (!insert(t, p, &t->root, whole)) return false;
  t->cell_size = (t->hi[0] - t->lo[0]) / d;
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j)
      for (int k = 0; k < d; ++k) {
        const double centre[3] = {t->lo[0] + (i + 0.5) * t->cell_size, t->lo[1] + (j + 0.5) * t->cell_size,
                                  t->lo[2] + (k + 0.5) * t->cell_size};
        tree_node *node = &t->root;
        box b = whole;
        while (node->internal && node->depth < t->grid_level) {
          int octant = 0;
          for (int a = 0; a < 3; ++a)
            if (centre[a] >= 0.5 * b.lo[a] + 0.5 * b.hi[a]) octant |= 1 << a;
          node = static_cast<tree_node *>(node->link) + octant;
          b = octant_box(b, octant);
        }
        t->cells[(static_cast<std::size_t>(i) * d + j) * d + k] = tree_cell{node, 0, i, j, k};
      }
  return true;
}

}  // namespace

hyb_point_tree *hyb_point_tree_new(int count, const double *first, const double *second) {
  if (count < 0 || (count > 0 && !first)) return nullptr;
  std::ptrdiff_t stride = 0;
  if (count > 1) {
    if (!second) return nullptr;
    stride = reinterpret_cast<const unsigned char *>(second) - reinterpret_cast<const unsigned char *>(first);
    if (stride < 1 || stride > 127) return nullptr;
  }
  auto *t = static_cast<hyb_point_tree *>(quorvane_calloc(1, sizeof(hyb_point_tree)));
  if (!t) return nullptr;
  t->count = count;
  t->first = reinterpret_cast<const unsigned char *>(first);
  t->stride = stride;
  if (!build(t) || t->failed) {
    hyb_point_tree_free(t);
    return nullptr;
  }
  return t;
}

int hyb_point_tree_nearest(hyb_point_tree *t, const double *query, double bound, double *distance) {
  t->stamp += 1;
  t->best = bound > 0 ? bound * bound : DBL_MAX;
  t->result = 0;
  t->q = query;
  const int d = t->grid_dimension;
  if (t->count > 0) {
    int index[3];
    for (int a = 0; a < 3; ++a) {
      const double x = (query[a] - t->lo[a]) / t->cell_size;
      index[a] = !(x > 0) ? 0 : (x >= d ? d - 1 : static_cast<int>(x));
    }
    const auto at = [d](int i, int j, int k) { return (i * d + j) * d + k; };
    int head = 0, tail = 0;
    const int start = at(index[0], index[1], index[2]);
    t->cells[start].stamp = t->stamp;
    t->queue[tail++] = start;
    while (head < tail) {
      const tree_cell &cell = t->cells[t->queue[head++]];
      search(t, cell.node, cell_box(t, cell));
      static constexpr int kSteps[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
      for (const auto &s : kSteps) {
        const int i = cell.i + s[0], j = cell.j + s[1], k = cell.k + s[2];
        if (i < 0 || j < 0 || k < 0 || i >= d || j >= d || k >= d) continue;
        tree_cell &next = t->cells[at(i, j, k)];
        if (next.stamp == t->stamp || box_distance2(cell_box(t, next), query) >= t->best) continue;
        next.stamp = t->stamp;
        t->queue[tail++] = at(i, j, k);
      }
    }
  }
  if (distance) *distance = t->result == 0 && bound > 0 ? bound : std::sqrt(t->best);
  return t->result;
}

void hyb_point_tree_free(hyb_point_tree *tree) {
  if (!tree) return;
  for (block_header *b = tree->blocks; b;) {
    block_header *next = b->next;
    quorvane_free(b);
    b = next;
  }
  quorvane_free(tree);
}

int hyb_point_tree_grid_dimension(const hyb_point_tree *tree) { return tree->grid_dimension; }
