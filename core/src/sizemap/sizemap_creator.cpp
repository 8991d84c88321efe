// The size-map creator: a field of space from a default size, a gradation
// and sizes on points, spheres, cylinders and hexahedra. The generated map
// owns copies of the constraints and a bounding-volume tree over them that
// bounds, per node, the smallest size its constraints can ask for at a
// point, so an evaluation gives exactly the field's formula while looking
// at few constraints; it reads the field only, so several threads may
// evaluate one map at once.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "core/src/statistics/quality_geometry.h"
#include "common/support/qv_memory.h"
#include "common/support/qv_metric.h"
#include "common/predicates/scaled_norm.h"
#include "core/src/sizemap/sizemap_internal.h"

namespace qv {

namespace {

using quality::signed_volume;
using quality::Vec3;

enum ConstraintKind : int { kDefaultSize = 1, kSphere = 2, kCylinder = 3, kHexahedron = 4, kPoint = 5, kGradation = 6 };

struct Box {
  double lo[3];
  double hi[3];
};

struct Constraint {
  int kind;
  Box box;
  double size;  // the gradation for kGradation
  // point: p[0]; sphere: centre p[0]; cylinder: ends p[0], p[1] and the
  // unit axis p[2]; hexahedron: corners p[0..7].
  Vec3 p[8];
  double radius;
  double length;  // cylinder: |p1 - p0|, 0 when its ends coincide
  // Hexahedron: a power of two bringing its extent near 1 (0 when all its
  // corners coincide), and its corners relative to p[0] times that scale.
  double scale;
  Vec3 local[8];
};

Vec3 vec(const double *xyz) { return Vec3::of(xyz); }
double ratio(double n, double d) { return d != 0 ? n / d : 0.0; }

// Squared distance from p to the triangle (a, b, c), by the region of the
// triangle's plane in which p projects.
double point_triangle_squared_distance(const Vec3 &p, const Vec3 &a, const Vec3 &b, const Vec3 &c) {
  const Vec3 ab = b - a, ac = c - a;
  const double d1 = dot(ab, p - a), d2 = dot(ac, p - a);
  if (d1 <= 0 && d2 <= 0) return qv::dist2(p, a);
  const double d3 = dot(ab, p - b), d4 = dot(ac, p - b);
  if (d3 >= 0 && d4 <= d3) return qv::dist2(p, b);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return qv::dist2(p, a + ratio(d1, d1 - d3) * ab);
  const double d5 = dot(ab, p - c), d6 = dot(ac, p - c);
  if (d6 >= 0 && d5 <= d6) return qv::dist2(p, c);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return qv::dist2(p, a + ratio(d2, d2 - d6) * ac);
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
    return qv::dist2(p, b + ratio(d4 - d3, (d4 - d3) + (d5 - d6)) * (c - b));
  const double sum = va + vb + vc;
  return qv::dist2(p, a + ratio(vb, sum) * ab + ratio(vc, sum) * ac);
}

// Faces of the hexahedron (a, b, c, d), each tested through (a, b, c) and
// (a, c, d); corners numbered as the hexahedron element.
constexpr int kHexahedronFaces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1},
                                        {1, 5, 6, 2}, {2, 6, 7, 3}, {0, 3, 7, 4}};

double safe_norm(const Vec3 &v) { return scaled_norm(v.x, v.y, v.z); }

// Distance from x to the box, 0 inside it.
double box_distance(const Box &box, const Vec3 &x) {
  const double p[3] = {x.x, x.y, x.z};
  double gap[3];
  for (int a = 0; a < 3; ++a) gap[a] = std::max({box.lo[a] - p[a], 0.0, p[a] - box.hi[a]});
  return safe_norm({gap[0], gap[1], gap[2]});
}

bool in_box(const Box &box, const Vec3 &x) {
  return x.x >= box.lo[0] && x.x <= box.hi[0] && x.y >= box.lo[1] && x.y <= box.hi[1] && x.z >= box.lo[2] &&
         x.z <= box.hi[2];
}

// A point in a hexahedron's frame: relative to its first corner, scaled
// (halves first, so that differences of large coordinates do not overflow).
Vec3 to_frame(const Constraint &c, const Vec3 &x) { return (2 * c.scale) * (0.5 * x - 0.5 * c.p[0]); }

// Whether x lies in the constraint; otherwise its distance in *dist.
bool contains(const Constraint &c, const Vec3 &x, double *dist) {
  switch (c.kind) {
    case kPoint:
      if (x.x == c.p[0].x && x.y == c.p[0].y && x.z == c.p[0].z) return true;
      *dist = safe_norm(x - c.p[0]);
      return false;
    case kSphere: {
      const double d = safe_norm(x - c.p[0]);
      if (d <= c.radius) return true;
      *dist = d - c.radius;
      return false;
    }
    case kCylinder: {
      if (c.length == 0) {  // no axis: the box around its end
        if (in_box(c.box, x)) return true;
        *dist = box_distance(c.box, x);
        return false;
      }
      const Vec3 &axis = c.p[2];  // unit
      const double rho = safe_norm(cross(axis, x - c.p[0])) - c.radius;
      const double s0 = dot(axis, x - c.p[0]);
      const double s1 = dot(axis, x - c.p[1]);
      const double along = s0 < 0 ? -s0 : s1 > 0 ? s1 : 0.0;
      if (along == 0 && rho <= 0) return true;
      *dist = rho <= 0 ? along : along == 0 ? rho : safe_norm({rho, along, 0});
      return false;
    }
    case kHexahedron: {
      // In the hexahedron's own frame: corners relative to the first one,
      // scaled by a power of two to an extent near 1, so that volumes and
      // squared distances neither overflow nor underflow.
      if (c.scale == 0) {  // all corners at one point
        if (x.x == c.p[0].x && x.y == c.p[0].y && x.z == c.p[0].z) return true;
        *dist = safe_norm(x - c.p[0]);
        return false;
      }
      const double outside_box = box_distance(c.box, x);
      if (outside_box * c.scale > 1e13) {  // so far that the box is the hexahedron to 1e-13
        *dist = outside_box;
        return false;
      }
      const Vec3 y = to_frame(c, x);
      const Vec3 *q = c.local;
      double nearest = std::numeric_limits<double>::infinity();
      bool passed_all = true;
      for (const auto &f : kHexahedronFaces) {
        const Vec3 &a = q[f[0]], &b = q[f[1]], &cc = q[f[2]], &d = q[f[3]];
        if (signed_volume(a, b, cc, y) >= 0 || signed_volume(a, cc, d, y) >= 0) continue;
        passed_all = false;
        nearest = std::min({nearest, point_triangle_squared_distance(y, a, b, cc),
                            point_triangle_squared_distance(y, a, cc, d), point_triangle_squared_distance(y, a, b, d),
                            point_triangle_squared_distance(y, b, cc, d)});
      }
      // A flat or folded hexahedron passes every face test far from it: its
      // points all lie in its box.
      if (passed_all && outside_box == 0) return true;
      if (passed_all)
        for (const auto &f : kHexahedronFaces) {
          const Vec3 &a = q[f[0]], &b = q[f[1]], &cc = q[f[2]], &d = q[f[3]];
          nearest = std::min({nearest, point_triangle_squared_distance(y, a, b, cc),
                              point_triangle_squared_distance(y, a, cc, d)});
        }
      *dist = std::sqrt(nearest) / c.scale;
      return false;
    }
    default:
      return true;
  }
}

// The size constraint c asks for at x, lowering *h: its own size inside it;
// with a gradation, outside it, its size grown by lambda per unit of
// distance (a gradation below 1 shrinks sizes with distance, and a size
// shrunk to 0 no longer counts).
inline void consider(const Constraint &c, const Vec3 &x, bool graded, double lambda, double *h) {
  double dist = 0;
  if (contains(c, x, &dist)) {
    if (c.size < *h) *h = c.size;
  } else if (graded) {
    const double grown = c.size + lambda * dist;
    if (grown > 0 && grown < *h) *h = grown;
  }
}

// ---- Index -----------------------------------------------------------------

// A bounding-volume tree over the constraints' boxes, each node with the
// smallest size below it. The size a constraint asks for at x is at least
// its size plus lambda times the distance from x to its box (lambda >= 0),
// so a node whose bound is no smaller than the size found so far is
// skipped, and the result is exactly the minimum over all constraints.
struct Node {
  Box box;
  double min_size;
  int first;  // leaf: first constraint in the order; inner: its second child
  int count;  // constraints of a leaf, 0 for an inner node (first child next)
};

constexpr int kLeafSize = 4;
constexpr int kStackDepth = 96;  // a median split halves each level: depth <= 33

struct Index {
  Node *nodes = nullptr;
  int node_count = 0;
  int *order = nullptr;  // constraint numbers (from 0), leaves' ranges

  void release() {
    quorvane_free(nodes);
    quorvane_free(order);
  }
};

Box padded_box(const Box &b) {
  // Slightly larger than the constraint: the bound must not exceed the
  // distance computed by the constraint itself, whatever the rounding.
  Box out;
  for (int a = 0; a < 3; ++a) {
    const double pad = 1e-12 * (std::abs(b.lo[a]) + std::abs(b.hi[a])) + 1e-300;
    out.lo[a] = b.lo[a] - pad;
    out.hi[a] = b.hi[a] + pad;
  }
  return out;
}

double centre_of(const Box &b, int axis) { return 0.5 * b.lo[axis] + 0.5 * b.hi[axis]; }

// Builds the subtree of order[first, first + count) at node number `at`,
// returning the next free node number.
int build_node(Index &index, const Constraint *constraints, const Box *boxes, int at, int first, int count) {
  Node &node = index.nodes[at];
  node.min_size = std::numeric_limits<double>::infinity();
  for (int a = 0; a < 3; ++a) {
    node.box.lo[a] = std::numeric_limits<double>::infinity();
    node.box.hi[a] = -node.box.lo[a];
  }
  for (int i = first; i < first + count; ++i) {
    const int q = index.order[i];
    node.min_size = std::min(node.min_size, constraints[q].size);
    for (int a = 0; a < 3; ++a) {
      node.box.lo[a] = std::min(node.box.lo[a], boxes[q].lo[a]);
      node.box.hi[a] = std::max(node.box.hi[a], boxes[q].hi[a]);
    }
  }
  if (count <= kLeafSize) {
    node.first = first;
    node.count = count;
    return at + 1;
  }
  // Split at the median of the centres along the longest extent.
  int axis = 0;
  double widest = -1;
  for (int a = 0; a < 3; ++a) {
    const double extent = 0.5 * node.box.hi[a] - 0.5 * node.box.lo[a];
    if (extent > widest) {
      widest = extent;
      axis = a;
    }
  }
  const int half = count / 2;
  std::nth_element(index.order + first, index.order + first + half, index.order + first + count,
                   [&](int a, int b) { return centre_of(boxes[a], axis) < centre_of(boxes[b], axis); });
  node.count = 0;
  const int second = build_node(index, constraints, boxes, at + 1, first, half);
  index.nodes[at].first = second;
  return build_node(index, constraints, boxes, second, first + half, count - half);
}

// ---- Generated field ---------------------------------------------------------

struct Field {
  quorvane_context_t *context;
  Box box;
  double h0;      // default size, 0 when none
  double g;       // gradation, 0 when none
  double lambda;  // growth per unit of distance, gradation_rate(g) when g > 0, else 1
  int count;
  Constraint *constraints;  // constraints[q - 1]
  Index index;
};

void field_release(void *object) {
  auto *field = static_cast<Field *>(object);
  field->index.release();
  quorvane_free(field->constraints);
  quorvane_free(field);
}

// The field at x: with a gradation, min(h0, min over the constraints of
// their size inside and size + lambda * distance outside); without, the
// smallest size of the constraints containing x; h0 when nothing applies.
double field_size(const Field &field, const Vec3 &x) {
  const bool graded = field.g > 0;
  const double lambda = field.lambda;
  // Without a default size a gradation caps nothing.
  double h = graded && field.h0 > 0 ? field.h0 : std::numeric_limits<double>::infinity();
  if (graded && lambda < 0) {
    // Sizes shrink with distance: every constraint may matter anywhere.
    for (int q = 0; q < field.count; ++q) consider(field.constraints[q], x, true, lambda, &h);
  } else if (field.index.node_count > 0) {
    const Node *nodes = field.index.nodes;
    int stack[kStackDepth];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node &node = nodes[stack[--top]];
      const double gap = box_distance(node.box, x);
      const double bound = graded ? node.min_size + lambda * gap : (gap == 0 ? node.min_size : h);
      if (!(bound < h)) continue;
      if (node.count > 0) {
        for (const int *q = field.index.order + node.first, *end = q + node.count; q != end; ++q)
          consider(field.constraints[*q], x, graded, lambda, &h);
        continue;
      }
      // The nearer child is visited first: its sizes prune the other.
      const int first = static_cast<int>(&node - nodes) + 1, second = node.first;
      const bool swap = box_distance(nodes[second].box, x) < box_distance(nodes[first].box, x);
      stack[top++] = swap ? first : second;
      stack[top++] = swap ? second : first;
    }
  }
  return std::isfinite(h) ? h : field.h0;
}

void write_size(double h, bool anisotropic, double *values) {
  if (!anisotropic) {
    values[0] = h;
    return;
  }
  // A size so small that 1/h^2 overflows gets the largest metric instead,
  // one so large that it underflows the smallest positive one.
  const double m = h > 0 ? std::clamp(1.0 / h / h, std::numeric_limits<double>::min(),
                                      std::numeric_limits<double>::max())
                         : 1e-12;
  metric::diagonal(m, values);
}

// A point that is not finite has no size; neither has, in an isotropic map,
// a point that no constraint reaches when there is no default size (the
// anisotropic map gives its near-zero metric there): both fail rather than
// hand out a size of 0.
template <bool Anisotropic>
int field_eval(const double xyz[3], double *values, void *user_data) {
  if (!xyz || !values || !user_data) return QUORVANE_STATUS_ERROR;
  if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) return QUORVANE_STATUS_ERROR;
  const double h = field_size(*static_cast<const Field *>(user_data), vec(xyz));
  if (!Anisotropic && !(h > 0 && std::isfinite(h))) return QUORVANE_STATUS_ERROR;
  write_size(h, Anisotropic, values);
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

int append(quorvane_sizemap_creator_t *creator, const Constraint &constraint) {
  auto *node = alloc_array<CreatorNode>(1);
  if (!node) return QUORVANE_STATUS_NOMEM;
  node->constraint = constraint;
  (creator->tail ? creator->tail->next : creator->head) = node;
  creator->tail = node;
  ++creator->count;
  return QUORVANE_STATUS_OK;
}

// Refuses an argument with a message naming the operation: -1.
int refuse(quorvane_context_t *context, const char *text) {
  quorvane_context_send_message(context, QUORVANE_STATUS_ERROR, text);
  return QUORVANE_STATUS_ERROR;
}

bool finite_points(std::initializer_list<const double *> points) {
  for (const double *p : points)
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
  return true;
}

// A size must be a positive number: 0 would ask for elements of no size
// (an infinite metric), and NaN or infinity for nothing meaningful.
bool valid_size(double size) { return size > 0 && std::isfinite(size); }
bool valid_radius(double radius) { return radius >= 0 && std::isfinite(radius); }

// A constraint whose box is the bounding box of its points, grown by
// `margin`.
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

void set_cylinder_axis(Constraint *c) {
  // Halves first: ends near the largest doubles still have an axis.
  const Vec3 half = 0.5 * c->p[1] - 0.5 * c->p[0];
  const double half_length = safe_norm(half);
  c->length = 2 * half_length;
  c->p[2] = half_length > 0 ? (1 / half_length) * half : Vec3{};
  if (!std::isfinite(c->p[2].x) || !std::isfinite(c->p[2].y) || !std::isfinite(c->p[2].z)) c->length = 0;
}

void set_hexahedron_frame(Constraint *c) {
  double extent = 0;
  for (int a = 0; a < 3; ++a) extent = std::max(extent, 0.5 * c->box.hi[a] - 0.5 * c->box.lo[a]);
  if (!(extent > 0)) return;  // scale 0: every corner at one point
  c->scale = std::ldexp(1.0, -std::ilogb(extent));
  for (int k = 0; k < 8; ++k) c->local[k] = to_frame(*c, c->p[k]);
}

// The growth of a size per unit of distance for gradation g. Two points a
// size h apart, h the larger of their sizes, then have sizes h and at least
// h (1 - rate): with rate 1 - 1/g their ratio is at most g, as the gradation
// asks, and sizes stay positive for any g >= 1. (ln g would allow a ratio of
// 1 / (1 - ln g): 1.36 for g = 1.3, and sizes down to 0 from g = e on.)
// Below 1 sizes shrink away from the constraints, by ln g as before.
double gradation_rate(double g) { return g >= 1 ? 1 - 1 / g : std::log(g); }

Field *make_field(const quorvane_sizemap_creator_t *creator) {
  auto *field = alloc_array<Field>(1);
  if (!field) return nullptr;
  field->context = creator->context;
  field->box = creator->box;
  field->lambda = 1.0;
  field->constraints = alloc_array<Constraint>(std::max(1, creator->count));
  if (!field->constraints) {
    field_release(field);
    return nullptr;
  }
  for (const CreatorNode *node = creator->head; node; node = node->next) {
    const Constraint &c = node->constraint;
    if (c.kind == kDefaultSize) {
      field->h0 = c.size;
    } else if (c.kind == kGradation) {
      field->g = c.size;
      field->lambda = c.size > 0 ? gradation_rate(c.size) : 1.0;
    } else {
      field->constraints[field->count++] = c;
    }
  }
  if (field->count == 0) return field;

  // The tree has fewer than 4 n / kLeafSize + 2 nodes: leaves hold at least
  // kLeafSize / 2 constraints.
  Index &index = field->index;
  index.nodes = alloc_array<Node>(4LL * field->count / kLeafSize + 2);
  index.order = alloc_array<int>(field->count);
  Box *boxes = alloc_array<Box>(field->count);
  if (!index.nodes || !index.order || !boxes) {
    quorvane_free(boxes);
    field_release(field);
    return nullptr;
  }
  for (int q = 0; q < field->count; ++q) {
    index.order[q] = q;
    boxes[q] = padded_box(field->constraints[q].box);
  }
  index.node_count = build_node(index, field->constraints, boxes, 0, 0, field->count);
  quorvane_free(boxes);
  return field;
}

}  // namespace

CreatorIndexInfo sizemap_creator_index(quorvane_sizemap_t *map) {
  const auto *field = static_cast<const Field *>(map->user_data);
  const long long bytes = static_cast<long long>(sizeof(Field)) +
                          static_cast<long long>(sizeof(Constraint) + sizeof(int)) * field->count +
                          static_cast<long long>(sizeof(Node)) * field->index.node_count;
  return {field->count, field->index.node_count, bytes};
}

int sizemap_creator_eval_all(quorvane_sizemap_t *map, const double xyz[3], double *size) {
  const auto &field = *static_cast<const Field *>(map->user_data);
  const Vec3 x = vec(xyz);
  const bool graded = field.g > 0;
  double h = graded && field.h0 > 0 ? field.h0 : std::numeric_limits<double>::infinity();
  for (int q = 0; q < field.count; ++q) consider(field.constraints[q], x, graded, field.lambda, &h);
  *size = std::isfinite(h) ? h : field.h0;
  return QUORVANE_STATUS_OK;
}

}  // namespace qv

namespace {
// A constraint over the creator's whole box: the default size or gradation.
quorvane_status_t add_over_box(quorvane_sizemap_creator_t *creator, qv::ConstraintKind kind, double value) {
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
  if (!context || !min || !max) return nullptr;
  if (kind != 1 && kind != 2) {
    qv::refuse(context, "sizemap_creator:new : Kind neither 1 (isotropic) nor 2 (anisotropic).\n");
    return nullptr;
  }
  if (!qv::finite_points({min, max})) {
    qv::refuse(context, "sizemap_creator:new : Bounding box not finite.\n");
    return nullptr;
  }
  // A flat box (a plane or a line of space) is a domain; a reversed or a
  // single-point one is not.
  if (min[0] > max[0] || min[1] > max[1] || min[2] > max[2] ||
      (min[0] == max[0] && min[1] == max[1] && min[2] == max[2])) {
    qv::refuse(context, "sizemap_creator:new : Bounding box empty: min above max, or min equal to max on every axis.\n");
    return nullptr;
  }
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
  if (!creator) return QUORVANE_STATUS_ERROR;
  if (!qv::valid_size(size))
    return qv::refuse(creator->context, "sizemap_creator:add_constraint_default : Size not positive and finite.\n");
  return add_over_box(creator, qv::kDefaultSize, size);
}

quorvane_status_t quorvane_sizemap_creator_add_constraint_default_gradation(quorvane_sizemap_creator_t *creator,
                                                                           double gradation) {
  if (!creator) return QUORVANE_STATUS_ERROR;
  if (!(gradation >= 0) || !std::isfinite(gradation))
    return qv::refuse(creator->context,
                      "sizemap_creator:add_constraint_default_gradation : Gradation negative or not finite.\n");
  return add_over_box(creator, qv::kGradation, gradation);
}

quorvane_status_t quorvane_sizemap_creator_add_constraint_on_point(quorvane_sizemap_creator_t *creator,
                                                                   const double xyz[3], double size) {
  if (!creator || !xyz) return QUORVANE_STATUS_ERROR;
  if (!qv::finite_points({xyz}))
    return qv::refuse(creator->context, "sizemap_creator:add_constraint_on_point : Point not finite.\n");
  if (!qv::valid_size(size))
    return qv::refuse(creator->context, "sizemap_creator:add_constraint_on_point : Size not positive and finite.\n");
  return qv::append(creator, qv::shaped(qv::kPoint, size, {xyz}, 0.0));
}

quorvane_status_t quorvane_sizemap_creator_add_constraint_on_sphere(quorvane_sizemap_creator_t *creator,
                                                                    const double centre[3], double radius,
                                                                    double size) {
  if (!creator || !centre) return QUORVANE_STATUS_ERROR;
  if (!qv::finite_points({centre}))
    return qv::refuse(creator->context, "sizemap_creator:add_constraint_on_sphere : Centre not finite.\n");
  if (!qv::valid_radius(radius))
    return qv::refuse(creator->context,
                      "sizemap_creator:add_constraint_on_sphere : Radius negative or not finite.\n");
  if (!qv::valid_size(size))
    return qv::refuse(creator->context, "sizemap_creator:add_constraint_on_sphere : Size not positive and finite.\n");
  qv::Constraint c = qv::shaped(qv::kSphere, size, {centre}, radius);
  c.radius = radius;
  return qv::append(creator, c);
}

quorvane_status_t quorvane_sizemap_creator_add_constraint_on_cylinder(quorvane_sizemap_creator_t *creator,
                                                                      const double p0[3], const double p1[3],
                                                                      double radius, double size) {
  if (!creator || !p0 || !p1) return QUORVANE_STATUS_ERROR;
  if (!qv::finite_points({p0, p1}))
    return qv::refuse(creator->context, "sizemap_creator:add_constraint_on_cylinder : End point not finite.\n");
  if (!qv::valid_radius(radius))
    return qv::refuse(creator->context,
                      "sizemap_creator:add_constraint_on_cylinder : Radius negative or not finite.\n");
  if (!qv::valid_size(size))
    return qv::refuse(creator->context,
                      "sizemap_creator:add_constraint_on_cylinder : Size not positive and finite.\n");
  qv::Constraint c = qv::shaped(qv::kCylinder, size, {p0, p1}, radius);
  c.radius = radius;
  qv::set_cylinder_axis(&c);
  return qv::append(creator, c);
}

quorvane_status_t quorvane_sizemap_creator_add_constraint_on_hexahedron(
    quorvane_sizemap_creator_t *creator, const double p0[3], const double p1[3], const double p2[3],
    const double p3[3], const double p4[3], const double p5[3], const double p6[3], const double p7[3],
    double size) {
  if (!creator || !p0 || !p1 || !p2 || !p3 || !p4 || !p5 || !p6 || !p7) return QUORVANE_STATUS_ERROR;
  if (!qv::finite_points({p0, p1, p2, p3, p4, p5, p6, p7}))
    return qv::refuse(creator->context, "sizemap_creator:add_constraint_on_hexahedron : Corner not finite.\n");
  if (!qv::valid_size(size))
    return qv::refuse(creator->context,
                      "sizemap_creator:add_constraint_on_hexahedron : Size not positive and finite.\n");
  qv::Constraint c = qv::shaped(qv::kHexahedron, size, {p0, p1, p2, p3, p4, p5, p6, p7}, 0.0);
  qv::set_hexahedron_frame(&c);
  return qv::append(creator, c);
}

quorvane_sizemap_t *quorvane_sizemap_creator_generate_sizemap(quorvane_sizemap_creator_t *creator) {
  if (!creator) return nullptr;
  bool has_size = false;
  for (const qv::CreatorNode *node = creator->head; node && !has_size; node = node->next)
    has_size = node->constraint.kind != qv::kGradation;
  if (!has_size) {
    qv::refuse(creator->context,
               "sizemap_creator:generate_sizemap : No size to give: add a default size or a constraint.\n");
    return nullptr;
  }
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
