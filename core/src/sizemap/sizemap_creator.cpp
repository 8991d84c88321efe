// The size-map creator: a field of space from a default size, a gradation
// and sizes on points, spheres, cylinders and hexahedra. The generated map
// owns copies of the constraints and a nested regular grid that indexes
// them, so an evaluation only looks at the constraints near its point; it
// reads the field only, so several threads may evaluate one map at once.

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "quality_geometry.h"
#include "qv_memory.h"
#include "qv_metric.h"
#include "sizemap_internal.h"

namespace qv {

namespace {

using quality::cross;
using quality::dot;
using quality::signed_volume;
using quality::squared_distance;
using quality::Vec3;

enum ConstraintKind : int { kDefaultSize = 1, kSphere = 2, kCylinder = 3, kHexahedron = 4, kPoint = 5, kGradation = 6 };

// Limits of the index.
constexpr int kMaxBucket = 0x3fffffff;
constexpr int kSubdivided = 0x7fffffff;  // minus the level a cell is split into
constexpr long long kRootCells = 125000;
constexpr long long kSubLevelCells = 64;
constexpr int kBucketLimit = 41;
constexpr int kMaxDepth = 3;
constexpr bool kTestUsefulness = true;
constexpr double kQueryScale = 0.0003;

struct Box {
  double lo[3];
  double hi[3];
};

struct Constraint {
  int kind;
  Box box;
  double size;  // the gradation for kGradation
  // point: p[0]; sphere: centre p[0]; cylinder: ends p[0], p[1] and axis
  // p[2] = p[1] - p[0]; hexahedron: corners p[0..7].
  Vec3 p[8];
  double radius;
  double inverse_length;  // cylinder: 1/|axis|, 0 for a zero axis
};

Vec3 vec(const double *xyz) { return {xyz[0], xyz[1], xyz[2]}; }
Vec3 operator*(double s, const Vec3 &a) { return {s * a.x, s * a.y, s * a.z}; }
double ratio(double n, double d) { return d != 0 ? n / d : 0.0; }

// Squared distance from p to the triangle (a, b, c), by the region of the
// triangle's plane in which p projects.
double point_triangle_squared_distance(const Vec3 &p, const Vec3 &a, const Vec3 &b, const Vec3 &c) {
  const Vec3 ab = b - a, ac = c - a;
  const double d1 = dot(ab, p - a), d2 = dot(ac, p - a);
  if (d1 <= 0 && d2 <= 0) return squared_distance(p, a);
  const double d3 = dot(ab, p - b), d4 = dot(ac, p - b);
  if (d3 >= 0 && d4 <= d3) return squared_distance(p, b);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return squared_distance(p, a + ratio(d1, d1 - d3) * ab);
  const double d5 = dot(ab, p - c), d6 = dot(ac, p - c);
  if (d6 >= 0 && d5 <= d6) return squared_distance(p, c);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return squared_distance(p, a + ratio(d2, d2 - d6) * ac);
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
    return squared_distance(p, b + ratio(d4 - d3, (d4 - d3) + (d5 - d6)) * (c - b));
  const double sum = va + vb + vc;
  return squared_distance(p, a + ratio(vb, sum) * ab + ratio(vc, sum) * ac);
}

// Faces of the hexahedron (a, b, c, d), each tested through (a, b, c) and
// (a, c, d); corners numbered as the hexahedron element.
constexpr int kHexahedronFaces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1},
                                        {1, 5, 6, 2}, {2, 6, 7, 3}, {0, 3, 7, 4}};

// Whether x lies in the constraint; otherwise its distance in *dist.
bool contains(const Constraint &c, const Vec3 &x, double *dist) {
  switch (c.kind) {
    case kPoint:
      if (x.x == c.p[0].x && x.y == c.p[0].y && x.z == c.p[0].z) return true;
      *dist = quality::distance(x, c.p[0]);
      return false;
    case kSphere: {
      const double d2 = squared_distance(x, c.p[0]);
      if (d2 <= c.radius * c.radius) return true;
      *dist = std::sqrt(d2) - c.radius;
      return false;
    }
    case kCylinder: {
      const Vec3 &axis = c.p[2];
      const double rho = quality::norm(cross(axis, x - c.p[0])) * c.inverse_length - c.radius;
      const double s0 = dot(axis, x - c.p[0]) * c.inverse_length;
      const double s1 = dot(axis, x - c.p[1]) * c.inverse_length;
      const double along = s0 < 0 ? -s0 : s1 > 0 ? s1 : 0.0;
      if (along == 0 && rho <= 0) return true;
      *dist = rho <= 0 ? along : along == 0 ? rho : std::sqrt(rho * rho + along * along);
      return false;
    }
    case kHexahedron: {
      double nearest = std::numeric_limits<double>::infinity();
      bool inside = true;
      for (const auto &f : kHexahedronFaces) {
        const Vec3 &a = c.p[f[0]], &b = c.p[f[1]], &cc = c.p[f[2]], &d = c.p[f[3]];
        if (signed_volume(a, b, cc, x) >= 0 || signed_volume(a, cc, d, x) >= 0) continue;
        inside = false;
        nearest = std::min({nearest, point_triangle_squared_distance(x, a, b, cc),
                            point_triangle_squared_distance(x, a, cc, d), point_triangle_squared_distance(x, a, b, d),
                            point_triangle_squared_distance(x, b, cc, d)});
      }
      if (inside) return true;
      *dist = std::sqrt(nearest);
      return false;
    }
    default:
      return true;
  }
}

// ---- Index -----------------------------------------------------------------

// A plain growable array numbered from 1; capacity grows to 1.2 x + 11.
template <class T>
struct GrowArray {
  T *items = nullptr;
  int count = 0;
  int capacity = 0;

  bool reserve(long long wanted) {
    if (wanted <= capacity) return true;
    if (wanted > INT_MAX) return false;
    T *grown = realloc_array(items, wanted);
    if (!grown) return false;
    items = grown;
    capacity = static_cast<int>(wanted);
    return true;
  }
  // Number of the new item, 0 when it cannot be added.
  int push(const T &item, int limit = INT_MAX) {
    if (count >= limit) return 0;
    if (count == capacity && !reserve(static_cast<long long>(capacity * 1.2 + 11))) return 0;
    items[count] = item;
    return ++count;
  }
  T &operator[](int number) { return items[number - 1]; }
  const T &operator[](int number) const { return items[number - 1]; }
};

struct Level {
  double origin[3];
  double per_unit[3];  // cells per unit length; 1 on an axis of zero extent
  int n[3];
  int skip;  // subdivision attempts still to ignore
  int cell_count;
  int *cells;  // 0 empty, a bucket number, or kSubdivided - level
};

struct Bucket {
  int count;
  int first;  // entry, 0 for none
};

struct Entry {
  int constraint;
  int next;  // entry of the same bucket, 0 ends
};

struct Range {
  int lo[3];
  int hi[3];
};

int cell_of(const Level &level, int axis, double x) {
  const double offset = x - level.origin[axis];
  if (!(offset > 0)) return 0;  // NaN too
  const double t = offset * level.per_unit[axis];
  return t < level.n[axis] ? static_cast<int>(t) : level.n[axis] - 1;
}

Range range_of(const Level &level, const Box &box) {
  Range r;
  for (int a = 0; a < 3; ++a) {
    r.lo[a] = cell_of(level, a, box.lo[a]);
    r.hi[a] = cell_of(level, a, box.hi[a]);
  }
  return r;
}

int cell_index(const Level &level, int i, int j, int k) { return (i * level.n[1] + j) * level.n[2] + k; }

// A level of at most `limit` cells of about equal sides over the extent.
bool make_level(const double origin[3], const double extent[3], long long limit, Level *level) {
  double volume = 1;
  for (int a = 0; a < 3; ++a) volume *= extent[a] > 0 ? extent[a] : 1;
  const double side = std::pow(volume / static_cast<double>(limit), 0.3333333333333333);
  const double f = side > 0 ? 1 / side : 1;
  long long wanted[3];
  for (int a = 0; a < 3; ++a) {
    const double c = std::ceil(f * extent[a]);
    wanted[a] = c >= 1 ? (c < static_cast<double>(limit) ? static_cast<long long>(c) : limit) : 0;
  }
  long long n[3];
  for (long long i = 0;; ++i) {
    for (int a = 0; a < 3; ++a) n[a] = i >= wanted[a] ? 1 : wanted[a] - i;
    if (n[0] * n[1] * n[2] <= limit) break;
  }
  *level = Level{};
  for (int a = 0; a < 3; ++a) {
    level->origin[a] = origin[a];
    level->n[a] = static_cast<int>(n[a]);
    level->per_unit[a] = extent[a] > 0 ? static_cast<double>(n[a]) / extent[a] : 1.0;
  }
  level->cell_count = static_cast<int>(n[0] * n[1] * n[2]);
  level->cells = alloc_array<int>(level->cell_count);
  return level->cells != nullptr;
}

struct Index {
  GrowArray<Level> levels;
  GrowArray<Bucket> buckets;
  GrowArray<Entry> entries;
  const Box *grown;  // the region of each constraint, grown[q - 1]
  // Once built, each bucket's constraints side by side: bucket b's from
  // packed[buckets[b].first] on. Chained entries scattered over the whole
  // entry array would cost a cache miss each in every evaluation.
  int *packed;

  bool insert(int level, int depth, int q);
  bool try_subdivide(int level, int depth, int cell, const int ijk[3]);
  bool pack() {
    packed = alloc_array<int>(entries.count);
    if (!packed) return false;
    int next = 0;
    for (int b = 1; b <= buckets.count; ++b) {
      Bucket &bucket = buckets[b];
      const int first = next;
      for (int e = bucket.first; e != 0; e = entries[e].next) packed[next++] = entries[e].constraint;
      bucket.first = first;
    }
    quorvane_free(entries.items);
    entries = {};
    return true;
  }
  void release() {
    for (int l = 1; l <= levels.count; ++l) quorvane_free(levels[l].cells);
    quorvane_free(levels.items);
    quorvane_free(buckets.items);
    quorvane_free(entries.items);
    quorvane_free(packed);
  }

  // Calls f with every constraint of every bucket whose cell meets the box.
  template <class F>
  void visit(int level, const Box &box, F &&f) const {
    const Level &l = levels.items[level];
    const Range r = range_of(l, box);
    for (int i = r.lo[0]; i <= r.hi[0]; ++i)
      for (int j = r.lo[1]; j <= r.hi[1]; ++j)
        for (int k = r.lo[2]; k <= r.hi[2]; ++k) {
          const int value = l.cells[cell_index(l, i, j, k)];
          if (value > kMaxBucket)
            visit(kSubdivided - value, box, f);
          else if (value != 0)
            for (const int *q = packed + buckets[value].first, *end = q + buckets[value].count; q != end; ++q)
              f(*q);
        }
  }
};

// Levels are addressed by their 0-based position, buckets and entries by
// number; the arrays may move whenever something is added.
bool Index::insert(int level, int depth, int q) {
  const Range r = range_of(levels.items[level], grown[q - 1]);
  for (int i = r.lo[0]; i <= r.hi[0]; ++i)
    for (int j = r.lo[1]; j <= r.hi[1]; ++j)
      for (int k = r.lo[2]; k <= r.hi[2]; ++k) {
        const int cell = cell_index(levels.items[level], i, j, k);
        int bucket = levels.items[level].cells[cell];
        if (bucket > kMaxBucket) {
          if (!insert(kSubdivided - bucket, depth + 1, q)) return false;
          continue;
        }
        if (bucket == 0) {
          bucket = buckets.push(Bucket{0, 0}, kMaxBucket);
          if (bucket == 0) return false;
          levels.items[level].cells[cell] = bucket;
        }
        const int entry = entries.push(Entry{q, buckets[bucket].first});
        if (entry == 0) return false;
        buckets[bucket].first = entry;
        const int ijk[3] = {i, j, k};
        if (++buckets[bucket].count > kBucketLimit && depth < kMaxDepth && !try_subdivide(level, depth, cell, ijk))
          return false;
      }
  return true;
}

bool Index::try_subdivide(int level, int depth, int cell, const int ijk[3]) {
  Level &parent = levels.items[level];
  if (parent.skip != 0) {
    --parent.skip;
    return true;
  }
  double origin[3], extent[3];
  for (int a = 0; a < 3; ++a) {
    extent[a] = 1 / parent.per_unit[a];
    origin[a] = parent.origin[a] + ijk[a] * extent[a];
  }
  Level sub;
  if (!make_level(origin, extent, kSubLevelCells, &sub)) return false;
  const Bucket bucket = buckets[parent.cells[cell]];
  if (kTestUsefulness) {
    // Constraints that each cover most of the new cells would not be
    // separated by it.
    double covered = 0;
    for (int e = bucket.first; e != 0; e = entries[e].next) {
      const Range r = range_of(sub, grown[entries[e].constraint - 1]);
      covered += double(r.hi[0] - r.lo[0] + 1) * (r.hi[1] - r.lo[1] + 1) * (r.hi[2] - r.lo[2] + 1) / sub.cell_count;
    }
    if (covered / bucket.count >= 0.5) {
      quorvane_free(sub.cells);
      parent.skip = bucket.count > 70 ? bucket.count : 71;
      return true;
    }
  }
  const int sub_level = levels.push(sub) - 1;
  if (sub_level < 0) {
    quorvane_free(sub.cells);
    return false;
  }
  for (int e = bucket.first; e != 0; e = entries[e].next)
    if (!insert(sub_level, depth + 1, entries[e].constraint)) return false;
  levels.items[level].cells[cell] = kSubdivided - sub_level;
  return true;
}

// ---- Generated field ---------------------------------------------------------

struct Field {
  quorvane_context_t *context;
  Box box;
  double epsilon;  // half-width of the query box
  double h0;       // default size, 0 when none
  double g;        // gradation, 0 when none
  double lambda;   // ln g when g > 0, else 1
  int count;
  Constraint *constraints;  // constraints[q - 1]
  Box *grown;
  Index index;
};

void field_release(void *object) {
  auto *field = static_cast<Field *>(object);
  field->index.release();
  quorvane_free(field->constraints);
  quorvane_free(field->grown);
  quorvane_free(field);
}

// The smallest size asked for at xyz; with a gradation, each constraint's
// size grows by lambda per unit of distance and the default caps the field.
template <bool Anisotropic>
int field_eval(const double xyz[3], double *values, void *user_data) {
  if (!xyz || !values || !user_data) return QUORVANE_STATUS_ERROR;
  const auto &field = *static_cast<const Field *>(user_data);
  const Vec3 x = vec(xyz);
  Box query;
  for (int a = 0; a < 3; ++a) {
    query.lo[a] = xyz[a] - field.epsilon;
    query.hi[a] = xyz[a] + field.epsilon;
  }
  const bool graded = field.g > 0;
  double h = graded ? field.h0 : std::numeric_limits<double>::infinity();
  bool found = graded;
  field.index.visit(0, query, [&](int q) {
    const Constraint &c = field.constraints[q - 1];
    double dist = 0;
    if (contains(c, x, &dist)) {
      if (c.size > 0 && c.size <= h) h = c.size;
      found = true;
    } else if (graded && c.size > 0) {
      // A gradation below 1 shrinks sizes with distance: never down to 0.
      const double grown_size = c.size + field.lambda * dist;
      if (grown_size > 0 && grown_size < h) h = grown_size;
    }
  });
  if (!found) h = field.h0;
  if (Anisotropic)
    metric::diagonal(metric::from_size(h, 1e-12), values);
  else
    values[0] = h;
  return QUORVANE_STATUS_OK;
}

struct CreatorNode {
  Constraint constraint;
  CreatorNode *next;
};

}  // namespace

}  // namespace qv

struct quorvane_sizemap_creator_t_ {
  quorvane_context_t *context;
  int kind;  // 1 isotropic, 2 anisotropic
  qv::CreatorNode *head;
  qv::CreatorNode *tail;
  int count;
  qv::Box box;
};

namespace qv {

namespace {

void creator_destroy(void *object) {
  auto *creator = static_cast<quorvane_sizemap_creator_t *>(object);
  for (CreatorNode *node = creator->head; node;) {
    CreatorNode *next = node->next;
    quorvane_free(node);
    node = next;
  }
  quorvane_free(creator);
}

bool valid_size(double size) { return size >= 0; }  // refuses NaN too

int append(quorvane_sizemap_creator_t *creator, const Constraint &constraint) {
  auto *node = alloc_array<CreatorNode>(1);
  if (!node) return QUORVANE_STATUS_NOMEM;
  node->constraint = constraint;
  (creator->tail ? creator->tail->next : creator->head) = node;
  creator->tail = node;
  ++creator->count;
  return QUORVANE_STATUS_OK;
}

// A constraint whose box is the bounding box of its first `points` points,
// grown by `margin`.
Constraint shaped(int kind, double size, std::initializer_list<const double *> points, double margin) {
  Constraint c{};
  c.kind = kind;
  c.size = size;
  int n = 0;
  for (const double *p : points) c.p[n++] = vec(p);
  for (int a = 0; a < 3; ++a) {
    c.box.lo[a] = std::numeric_limits<double>::infinity();
    c.box.hi[a] = -c.box.lo[a];
    for (const double *p : points) {
      c.box.lo[a] = std::min(c.box.lo[a], p[a] - margin);
      c.box.hi[a] = std::max(c.box.hi[a], p[a] + margin);
    }
  }
  return c;
}

Field *make_field(const quorvane_sizemap_creator_t *creator) {
  auto *field = alloc_array<Field>(1);
  if (!field) return nullptr;
  field->context = creator->context;
  field->box = creator->box;
  double diagonal = 0;
  for (int a = 0; a < 3; ++a) diagonal += std::pow(creator->box.hi[a] - creator->box.lo[a], 2);
  field->epsilon = kQueryScale * std::sqrt(diagonal);
  field->lambda = 1.0;
  field->constraints = alloc_array<Constraint>(creator->count);
  field->grown = alloc_array<Box>(creator->count);
  if (!field->constraints || !field->grown) {
    field_release(field);
    return nullptr;
  }
  for (const CreatorNode *node = creator->head; node; node = node->next) {
    const Constraint &c = node->constraint;
    if (c.kind == kDefaultSize) {
      field->h0 = c.size;
    } else if (c.kind == kGradation) {
      field->g = c.size;
      field->lambda = c.size > 0 ? std::log(c.size) : 1.0;
    } else {
      field->constraints[field->count++] = c;
    }
  }
  // Beyond r_q a constraint's grown size exceeds the default and cannot
  // lower the field.
  for (int q = 0; q < field->count; ++q) {
    const Constraint &c = field->constraints[q];
    const bool reaches = field->g > 0 && field->h0 - c.size > 0 && field->lambda > 0;
    const double r = reaches ? (field->h0 - c.size) / field->lambda : 0.0;
    for (int a = 0; a < 3; ++a) {
      field->grown[q].lo[a] = c.box.lo[a] - r;
      field->grown[q].hi[a] = c.box.hi[a] + r;
    }
  }

  Index &index = field->index;
  index.grown = field->grown;
  double extent[3];
  for (int a = 0; a < 3; ++a) extent[a] = creator->box.hi[a] - creator->box.lo[a];
  Level root;
  if (!index.levels.reserve(11) || !index.buckets.reserve(field->count / kBucketLimit + 1) ||
      !index.entries.reserve(field->count) || !make_level(creator->box.lo, extent, kRootCells, &root)) {
    field_release(field);
    return nullptr;
  }
  index.levels.push(root);
  for (int q = 1; q <= field->count; ++q)
    if (!index.insert(0, 0, q)) {
      field_release(field);
      return nullptr;
    }
  if (!index.pack()) {
    field_release(field);
    return nullptr;
  }
  return field;
}

}  // namespace

int sizemap_creator_levels(quorvane_sizemap_t *map, CreatorLevelInfo *out, int capacity) {
  const auto *field = static_cast<const Field *>(map->user_data);
  const auto &levels = field->index.levels;
  for (int l = 0; l < levels.count && l < capacity; ++l) {
    const Level &level = levels.items[l];
    for (int a = 0; a < 3; ++a) {
      out[l].per_unit[a] = level.per_unit[a];
      out[l].n[a] = level.n[a];
    }
    out[l].skip = level.skip;
  }
  return levels.count;
}

}  // namespace qv

namespace {
// A constraint over the creator's whole box: the default size or gradation.
quorvane_status_t add_over_box(quorvane_sizemap_creator_t *creator, qv::ConstraintKind kind, double value) {
  if (!creator || !qv::valid_size(value)) return QUORVANE_STATUS_ERROR;
  qv::Constraint c{};
  c.kind = kind;
  c.box = creator->box;
  c.size = value;
  return qv::append(creator, c);
}
}  // namespace

extern "C" {

quorvane_sizemap_creator_t *quorvane_sizemap_creator_new(quorvane_context_t *context, int kind,
                                                         const double min[3], const double max[3]) {
  if (!context || !min || !max || (kind != 1 && kind != 2)) return nullptr;
  auto *creator = qv::alloc_array<quorvane_sizemap_creator_t>(1);
  if (!creator) return nullptr;
  creator->context = context;
  creator->kind = kind;
  for (int a = 0; a < 3; ++a) {
    creator->box.lo[a] = min[a];
    creator->box.hi[a] = max[a];
  }
  if (quorvane_context_attach_object(context, creator, qv::creator_destroy) != QUORVANE_STATUS_OK) {
    qv::creator_destroy(creator);
    return nullptr;
  }
  return creator;
}

void quorvane_sizemap_creator_delete(quorvane_sizemap_creator_t *creator) {
  if (!creator) return;
  quorvane_context_delete_attached_object(creator->context, creator);
  qv::creator_destroy(creator);
}

quorvane_status_t quorvane_sizemap_creator_add_constraint_default(quorvane_sizemap_creator_t *creator,
                                                                  double size) {
  return add_over_box(creator, qv::kDefaultSize, size);
}

quorvane_status_t quorvane_sizemap_creator_add_constraint_default_gradation(quorvane_sizemap_creator_t *creator,
                                                                           double gradation) {
  return add_over_box(creator, qv::kGradation, gradation);
}

quorvane_status_t quorvane_sizemap_creator_add_constraint_on_point(quorvane_sizemap_creator_t *creator,
                                                                   const double xyz[3], double size) {
  if (!creator || !xyz || !qv::valid_size(size)) return QUORVANE_STATUS_ERROR;
  return qv::append(creator, qv::shaped(qv::kPoint, size, {xyz}, 0.0));
}

quorvane_status_t quorvane_sizemap_creator_add_constraint_on_sphere(quorvane_sizemap_creator_t *creator,
                                                                    const double centre[3], double radius,
                                                                    double size) {
  if (!creator || !centre || !qv::valid_size(radius) || !qv::valid_size(size)) return QUORVANE_STATUS_ERROR;
  qv::Constraint c = qv::shaped(qv::kSphere, size, {centre}, radius);
  c.radius = radius;
  return qv::append(creator, c);
}

quorvane_status_t quorvane_sizemap_creator_add_constraint_on_cylinder(quorvane_sizemap_creator_t *creator,
                                                                      const double p0[3], const double p1[3],
                                                                      double radius, double size) {
  if (!creator || !p0 || !p1 || !qv::valid_size(radius) || !qv::valid_size(size)) return QUORVANE_STATUS_ERROR;
  qv::Constraint c = qv::shaped(qv::kCylinder, size, {p0, p1}, radius);
  c.radius = radius;
  c.p[2] = c.p[1] - c.p[0];
  const double length = qv::quality::norm(c.p[2]);
  c.inverse_length = length > 0 ? 1 / length : 0.0;
  return qv::append(creator, c);
}

quorvane_status_t quorvane_sizemap_creator_add_constraint_on_hexahedron(
    quorvane_sizemap_creator_t *creator, const double p0[3], const double p1[3], const double p2[3],
    const double p3[3], const double p4[3], const double p5[3], const double p6[3], const double p7[3],
    double size) {
  if (!creator || !p0 || !p1 || !p2 || !p3 || !p4 || !p5 || !p6 || !p7 || !qv::valid_size(size))
    return QUORVANE_STATUS_ERROR;
  return qv::append(creator, qv::shaped(qv::kHexahedron, size, {p0, p1, p2, p3, p4, p5, p6, p7}, 0.0));
}

quorvane_sizemap_t *quorvane_sizemap_creator_generate_sizemap(quorvane_sizemap_creator_t *creator) {
  if (!creator) return nullptr;
  qv::Field *field = qv::make_field(creator);
  if (!field) return nullptr;
  const bool anisotropic = creator->kind == 2;
  quorvane_sizemap_fn fn =
      anisotropic ? qv::as_sizemap_fn(&qv::field_eval<true>) : qv::as_sizemap_fn(&qv::field_eval<false>);
  quorvane_sizemap_t *map = quorvane_sizemap_new(
      creator->context, anisotropic ? QUORVANE_SIZEMAP_TYPE_ANISO_3D : QUORVANE_SIZEMAP_TYPE_ISO_3D, fn, field);
  if (!map) {
    qv::field_release(field);
    return nullptr;
  }
  if (quorvane_sizemap_attach_object(map, field, qv::field_release) != QUORVANE_STATUS_OK) {
    quorvane_sizemap_delete(map);
    qv::field_release(field);
    return nullptr;
  }
  return map;
}

}  // extern "C"
