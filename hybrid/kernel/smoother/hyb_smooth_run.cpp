// The smoother's measures, its loop with the parallel bodies, and the
// entry.

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/numerics/vec.h"
#include "common/plp/plp.h"
#include "hybrid/kernel/layers/hyb_layer_checks.h"
#include "hybrid/kernel/smoother/hyb_smooth.h"

namespace {

using qv::vec3;

vec3 at(const hyb_smooth_vertex *v) { return {v->x, v->y, v->z}; }

// Six times the signed volume of tetrahedron i, j, k, l, positive when l lies on the side the
// right-hand normal of i, j, k points to. An inverted element therefore shows up as a negative
// quality.
double det(const vec3 *p, int i, int j, int k, int l) {
  return qv::dot(p[j] - p[i], qv::cross(p[k] - p[i], p[l] - p[i]));
}

template <int N>
double edge_sum(const vec3 *p, const int (*edges)[2], int count) {
  // Squared lengths: S sqrt S then grows with the cube of the size, like a determinant. Doubling
  // every coordinate multiplies both by 8 and leaves the quality unchanged.
  double s = 0;
  for (int e = 0; e < count; ++e) s += qv::dist2(p[edges[e][0]], p[edges[e][1]]);
  return s;
}

constexpr int kTetraEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
constexpr int kPyramidEdges[8][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 4}, {2, 4}, {3, 4}};
constexpr int kPrismEdges[9][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}};
constexpr int kHexaEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                   {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

template <int N>
void positions(const hyb_smooth_element<N> &e, vec3 *p) {
  for (int i = 0; i < N; ++i) p[i] = at(e.v[i]);
}

// K m / (S sqrt S), 0 for S = 0 (every vertex at one point).
double measure(double k, double m, double s) { return s > 0 ? k * m / (s * std::sqrt(s)) : 0; }

double normalised_or_not(vec3 &v) {
  const double n2 = qv::norm2(v);
  // A vector too short to divide by its length stays as it is, so a collapsed element gives a
  // near-zero axis instead of infinities.
  if (n2 > DBL_MIN) v = v / std::sqrt(n2);
  return n2;
}
vec3 unit(vec3 v) {
  normalised_or_not(v);
  return v;
}

// At most ten corrections while two axes are 0.1 or more from orthogonal.
void orthogonalise(vec3 &x1, vec3 &x2, vec3 &x3) {
  for (int c = 0; c < 10; ++c) {
    if (std::fabs(qv::dot(x1, x2)) < 0.1 && std::fabs(qv::dot(x2, x3)) < 0.1 && std::fabs(qv::dot(x3, x1)) < 0.1) return;
    // Each axis is averaged with the normal of the other two, so the triple must come in
    // right-handed: in a left-handed one the two terms would oppose and cancel. All three are
    // computed from the old axes before any is replaced.
    const vec3 a = unit(unit(x1) + unit(qv::cross(x2, x3)));
    const vec3 b = unit(unit(x2) + unit(qv::cross(x3, x1)));
    const vec3 d = unit(unit(x3) + unit(qv::cross(x1, x2)));
    x1 = a, x2 = b, x3 = d;
  }
}

// A pyramid's or a hexahedron's ideal element over its own axes: its
// centre, its axes and its size, made once a pass by the element's own
// worker and read by the vertices gathering their targets.
struct element_frame {
  vec3 g, a1, a2, a3;
  double size;
};

// Shared by all workers of a launch. Each writes only the slots of its own vertices or elements
// and its own residual, so the bodies take no locks. The accumulator changes meaning within a
// pass: weighted target sums after gathering, old positions after the update.
struct pass_args {
  double relaxation;
  double weight_cap;
  double *accumulator;  // 4 doubles a vertex, by vertex number
  double *residuals;    // one a worker
  mesh_t *mesh;
  int stack_count;
  int *stack;
  element_frame *pyramid_frames;  // by element number
  element_frame *hexa_frames;
};

double weight(const pass_args *a, float quality) { return hyb_smooth_weight(quality, a->weight_cap); }

void pyramid_frames(int first, int last, int, void *user) {
  const auto *a = static_cast<const pass_args *>(user);
  // Ranges include their last number; elements and vertices count from 1.
  for (int e = first; e <= last; ++e) {
    const hyb_smooth_pyramid &y = a->mesh->pyramids[e];
    vec3 p[5];
    positions(y, p);
    // u follows edges 0-1 and 3-2, w follows 0-3 and 1-2, ax goes from the base to the apex:
    // right-handed for a positive pyramid, as orthogonalise needs.
    vec3 u = unit(p[1] + p[2] - p[0] - p[3]), w = unit(p[3] + p[2] - p[0] - p[1]);
    vec3 ax = unit(4 * p[4] - p[0] - p[1] - p[2] - p[3]);
    orthogonalise(u, w, ax);
    a->pyramid_frames[e] = {(p[0] + p[1] + p[2] + p[3] + p[4]) / 5, u, w, ax, y.size};
  }
}

void hexa_frames(int first, int last, int, void *user) {
  const auto *a = static_cast<const pass_args *>(user);
  for (int e = first; e <= last; ++e) {
    const hyb_smooth_hexa &h = a->mesh->hexas[e];
    vec3 p[8];
    positions(h, p);
    vec3 a1 = unit((p[1] - p[0]) + (p[2] - p[3]) + (p[5] - p[4]) + (p[6] - p[7]));
    vec3 a2 = unit((p[4] - p[0]) + (p[5] - p[1]) + (p[6] - p[2]) + (p[7] - p[3]));
    // Runs from corner 3 to 0, not 0 to 3, which makes a1, a2, a3 right-handed for a positive
    // hexahedron. kSigns in hexa_target uses the same directions.
    vec3 a3 = unit((p[0] - p[3]) + (p[1] - p[2]) + (p[4] - p[7]) + (p[5] - p[6]));
    orthogonalise(a1, a2, a3);
    vec3 g{};
    for (const vec3 &x : p) g += x;
    a->hexa_frames[e] = {g / 8, a1, a2, a3, h.size};
  }
}

// Corner c of a tetrahedron goes above the centre of its opposite face
// (f0, f1, f2), at two thirds of that face's mean edge; the normal points
// to the corner's side.
vec3 tetra_target(const hyb_smooth_tetra &t, int c) {
  static constexpr int kOpposite[4][3] = {{1, 2, 3}, {2, 3, 0}, {3, 0, 1}, {0, 1, 2}};
  const vec3 f0 = at(t.v[kOpposite[c][0]]), f1 = at(t.v[kOpposite[c][1]]), f2 = at(t.v[kOpposite[c][2]]);
  // The rows of kOpposite turn the face the other way round at every second corner, so the order
  // of the product alternates. The face alone sets the direction, not the corner's present place,
  // so an inverted tetrahedron gets its target back on the positive side.
  const vec3 n = c % 2 == 0 ? qv::cross(f2 - f0, f1 - f0) : qv::cross(f1 - f0, f2 - f0);
  const double mean = (qv::dist(f0, f1) + qv::dist(f1, f2) + qv::dist(f2, f0)) / 3;
  return (f0 + f1 + f2) / 3 + unit(n) * (2.0 / 3.0 * mean);
}

// The square base a little below the centre, the apex above it.
vec3 pyramid_target(const element_frame &f, int c) {
  const double s = f.size;
  // Four corners at -2/15 and the apex at +8/15 sum to zero, so the ideal pyramid keeps g as its
  // vertex mean. With size 3 the base lies 0.4 below g and the apex 1.6 above.
  const vec3 down = f.a3 * (2.0 / 15.0 * s);
  switch (c) {
    case 0:
      return f.g - f.a1 * (s / 2) - f.a2 * (s / 2) - down;
    case 1:
      return f.g + f.a1 * (s / 2) - f.a2 * (s / 2) - down;
    case 2:
      return f.g + f.a1 * (s / 2) + f.a2 * (s / 2) - down;
    case 3:
      return f.g - f.a1 * (s / 2) + f.a2 * (s / 2) - down;
    default:
      return f.g + f.a3 * (8.0 / 15.0 * s);
  }
}

vec3 hexa_target(const element_frame &f, int c) {
  static constexpr int kSigns[8][3] = {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1},
                                       {-1, 1, 1},  {1, 1, 1},  {1, 1, -1},  {-1, 1, -1}};
  const double half = f.size / 2.0;
  return f.g + (f.a1 * kSigns[c][0] + f.a2 * kSigns[c][1] + f.a3 * kSigns[c][2]) * half;
}

template <int N>
int corner_of(const hyb_smooth_element<N> &e, const hyb_smooth_vertex *v) {
  for (int c = 0; c < N; ++c)
    if (e.v[c] == v) return c;
  // The caller must pass an element that holds v; otherwise the answer is corner 0, not an error.
  return 0;
}

// Each vertex gathers its elements' targets (prisms hold their vertices
// where they are), weighted by badness, in the order of its ball (kinds in
// order, then elements): the sums do not depend on how the work is shared
// out, so runs are reproducible whatever the thread count.
void gather_targets(int first, int last, int, void *user) {
  const auto *a = static_cast<const pass_args *>(user);
  const mesh_t *m = a->mesh;
  for (int i = first; i <= last; ++i) {
    const hyb_smooth_vertex *v = &m->vertices[i];
    // The weighted sums of x, y and z, then the sum of the weights. They are added to, not set, so
    // the slot must be zero on entry.
    double *s = a->accumulator + 4 * i;
    for (int b = 0; b < v->ball_count; ++b) {
      const int e = v->ball[2 * b + 1];
      vec3 t;
      double w;
      switch (v->ball[2 * b]) {
        case kHybSmoothTetra:
          t = tetra_target(m->tetras[e], corner_of(m->tetras[e], v)), w = weight(a, m->tetras[e].quality);
          break;
        case kHybSmoothPyramid:
          t = pyramid_target(a->pyramid_frames[e], corner_of(m->pyramids[e], v));
          w = weight(a, m->pyramids[e].quality);
          break;
        case kHybSmoothPrism:
          // The vertex's own position still counts in the weights, so prisms damp the pull of the
          // others: one prism and one tetrahedron of equal quality aim the vertex halfway to the
          // tetrahedron's target.
          t = at(v), w = weight(a, m->prisms[e].quality);
          break;
        default:
          t = hexa_target(a->hexa_frames[e], corner_of(m->hexas[e], v)), w = weight(a, m->hexas[e].quality);
          break;
      }
      s[0] += w * t.x, s[1] += w * t.y, s[2] += w * t.z, s[3] += w;
    }
  }
}

void update_vertices(int first, int last, int worker, void *user) {
  auto *a = static_cast<pass_args *>(user);
  double moved = 0;
  for (int i = first; i <= last; ++i) {
    hyb_smooth_vertex &v = a->mesh->vertices[i];
    double *s = a->accumulator + 4 * i;
    const vec3 p = at(&v);
    vec3 q = p;
    // Dividing by s[3] turns the sums into the mean target; the test skips vertices without
    // elements. With relaxation 0.19, a vertex at x = 0 whose mean target is at x = 1 moves to
    // 0.19.
    if (!v.fixed && s[3] > 0) q = p * (1 - a->relaxation) + vec3{s[0], s[1], s[2]} * (a->relaxation / s[3]);
    // The sums are spent, so their slots now keep the old position for hyb_smooth_reject to put
    // back.
    s[0] = p.x, s[1] = p.y, s[2] = p.z;
    v.x = q.x, v.y = q.y, v.z = q.z;
    moved += qv::dist(p, q);
  }
  a->residuals[worker] += moved;
}

template <class Element, double (*Measure)(const Element &)>
void qualities(int first, int last, Element *elements) {
  // Rounded to float here and in hyb_smooth_reject alike, so an element whose vertices are back in
  // place gets exactly its former quality.
  for (int e = first; e <= last; ++e) elements[e].quality = static_cast<float>(Measure(elements[e]));
}
void tetra_qualities(int first, int last, int, void *user) {
  qualities<hyb_smooth_tetra, hyb_smooth_tetra_quality>(first, last, static_cast<pass_args *>(user)->mesh->tetras);
}
void pyramid_qualities(int first, int last, int, void *user) {
  qualities<hyb_smooth_pyramid, hyb_smooth_pyramid_quality>(first, last, static_cast<pass_args *>(user)->mesh->pyramids);
}
void prism_qualities(int first, int last, int, void *user) {
  qualities<hyb_smooth_prism, hyb_smooth_prism_quality>(first, last, static_cast<pass_args *>(user)->mesh->prisms);
}
void hexa_qualities(int first, int last, int, void *user) {
  qualities<hyb_smooth_hexa, hyb_smooth_hexa_quality>(first, last, static_cast<pass_args *>(user)->mesh->hexas);
}

void launch(plp_context *pool, int type, int count, int column, plp_callback body, pass_args *a) {
  // Kinds without elements are skipped. A negative result becomes hyb_smooth_stop, which unwinds
  // to hyb_smooth_run and makes it return -1.
  if (count > 0 && plp_launch(pool, type, column, body, a) < 0) throw hyb_smooth_stop{};
}

void quality_pass(plp_context *pool, mesh_t *m, pass_args *a) {
  launch(pool, m->tetra_type, m->tetra_count, 0, tetra_qualities, a);
  launch(pool, m->pyramid_type, m->pyramid_count, 0, pyramid_qualities, a);
  launch(pool, m->prism_type, m->prism_count, 0, prism_qualities, a);
  launch(pool, m->hexa_type, m->hexa_count, 0, hexa_qualities, a);
}

// Element (kind, number): its quality and marks fields, its vertices.
struct element_ref {
  float *quality;
  int *marks;
  hyb_smooth_vertex **v;
  int n;
};

// The pointers lead into the mesh, so writing through them changes the element itself.
element_ref element(mesh_t *m, int kind, int e) {
  switch (kind) {
    case kHybSmoothTetra:
      return {&m->tetras[e].quality, &m->tetras[e].marks, m->tetras[e].v, 4};
    case kHybSmoothPyramid:
      return {&m->pyramids[e].quality, &m->pyramids[e].marks, m->pyramids[e].v, 5};
    case kHybSmoothPrism:
      return {&m->prisms[e].quality, &m->prisms[e].marks, m->prisms[e].v, 6};
    default:
      return {&m->hexas[e].quality, &m->hexas[e].marks, m->hexas[e].v, 8};
  }
}

double measure_of(mesh_t *m, int kind, int e) {
  switch (kind) {
    case kHybSmoothTetra:
      return hyb_smooth_tetra_quality(m->tetras[e]);
    case kHybSmoothPyramid:
      return hyb_smooth_pyramid_quality(m->pyramids[e]);
    case kHybSmoothPrism:
      return hyb_smooth_prism_quality(m->prisms[e]);
    default:
      return hyb_smooth_hexa_quality(m->hexas[e]);
  }
}

// Undoes moves that left an element below threshold, the lowest quality before the pass. Putting
// its vertices back changes the neighbours too, so they are measured again and queued if they now
// fall below. It runs serially, after update_vertices has saved the old positions and before the
// accumulator is cleared.
int hyb_smooth_reject(mesh_t *m, pass_args *a, double threshold) {
  a->stack_count = 0;
  // The loop index doubles as the kind, so the kHybSmooth constants must run from 0 to 3 in this
  // order.
  const int counts[4] = {m->tetra_count, m->pyramid_count, m->prism_count, m->hexa_count};
  for (int kind = 0; kind < 4; ++kind)
    for (int e = 1; e <= counts[kind]; ++e) {
      const element_ref r = element(m, kind, e);
      if (*r.quality < threshold) {
        // Number and kind share one int: element 7 of kind 2 becomes 30, and 30 / 4 = 7, 30 % 4 =
        // 2 on the way out.
        a->stack[a->stack_count++] = 4 * e + kind;
        *r.marks = 2;
      }
    }
  int rejected = 0;
  while (a->stack_count > 0) {
    const int entry = a->stack[--a->stack_count];
    const int kind = entry % 4, e = entry / 4;
    const element_ref r = element(m, kind, e);
    // An earlier entry may have put back a shared vertex and lifted this element since it was
    // queued; then there is nothing to undo.
    if (!(*r.quality < threshold)) continue;
    ++rejected;
    for (int i = 0; i < r.n; ++i) {
      hyb_smooth_vertex *v = r.v[i];
      if (v->fixed) continue;  // a fixed vertex keeps its own position
      // The vertex's number must match its place in m->vertices, the index under which
      // update_vertices saved the position.
      const double *saved = a->accumulator + 4 * v->number;
      v->x = saved[0], v->y = saved[1], v->z = saved[2];
    }
    // A separate loop, so that nothing is measured while this element is only half put back.
    for (int i = 0; i < r.n; ++i) {
      const hyb_smooth_vertex *v = r.v[i];
      for (int b = 0; b < v->ball_count; ++b) {
        const int bk = v->ball[2 * b], be = v->ball[2 * b + 1];
        const element_ref n = element(m, bk, be);
        *n.quality = static_cast<float>(measure_of(m, bk, be));
        // At most one slot an element: a marked one is never queued again.
        if (*n.quality < threshold && *n.marks != 2) {
          a->stack[a->stack_count++] = 4 * be + bk;
          *n.marks = 2;
        }
      }
    }
  }
  return rejected;
}

template <class Element, int N>
void element_sizes(Element *elements, int count, const int (*edges)[2], int edge_count) {
  for (int e = 1; e <= count; ++e) {
    Element &x = elements[e];
    // An edge adds its length to both ends once for each element that has it, so an edge shared by
    // three elements counts three times in the vertex means.
    for (int k = 0; k < edge_count; ++k) {
      hyb_smooth_vertex *a = x.v[edges[k][0]], *b = x.v[edges[k][1]];
      const float l = static_cast<float>(qv::dist(at(a), at(b)));
      a->size += l, b->size += l;
      ++a->size_count, ++b->size_count;
    }
  }
}

template <class Element, int N>
void mean_sizes(Element *elements, int count) {
  for (int e = 1; e <= count; ++e) {
    float s = 0;
    for (const hyb_smooth_vertex *v : elements[e].v) s += v->size;
    elements[e].size = s / N;
  }
}

}  // namespace

double hyb_smooth_weight(float quality, double cap) {
  const double q = quality;
  // A quality that is not a number weighs as much as the worst.
  if (!(q > 1 / cap)) return cap;
  // With cap 100 a quality of 0.5 weighs 2 and 0.02 weighs 50, while 0.005 and every negative
  // quality weigh 100.
  return 1 / q;
}

// A regular tetrahedron of edge 1 has determinant 0.7071 and S = 6, so it scores 20.785 * 0.7071 /
// 14.697 = 1; its mirror image scores -1.
double hyb_smooth_tetra_quality(const hyb_smooth_tetra &e) {
  vec3 p[4];
  positions(e, p);
  // Four coincident vertices score 0 like a collapsed element of any kind.
  return measure(20.784609690826528, det(p, 0, 1, 2, 3), edge_sum<4>(p, kTetraEdges, 6));
}

double hyb_smooth_pyramid_quality(const hyb_smooth_pyramid &e) {
  vec3 p[5];
  positions(e, p);
  // The base need not be flat, so both ways of cutting it count: along 1-3 in the first pair,
  // along 0-2 in the second. With all eight edges 1 each determinant is 0.7071 and S sqrt S is
  // 22.627, which gives 0.7071.
  const double m = std::fmin(std::fmin(det(p, 0, 1, 3, 4), det(p, 1, 2, 3, 4)),
                             std::fmin(det(p, 0, 2, 3, 4), det(p, 0, 1, 2, 4)));
  return measure(22.627416997969522, m, edge_sum<5>(p, kPyramidEdges, 8));
}

double hyb_smooth_prism_quality(const hyb_smooth_prism &e) {
  vec3 p[6];
  positions(e, p);
  double m = DBL_MAX;
  // fmin passes over a NaN, but a coordinate that is not a number also makes S a NaN, and measure
  // then returns 0.
  for (const auto &r : hyb_prism_subtets) m = std::fmin(m, det(p, r[0], r[1], r[2], r[3]));
  return measure(27, m, edge_sum<6>(p, kPrismEdges, 9));
}

double hyb_smooth_hexa_quality(const hyb_smooth_hexa &e) {
  vec3 p[8];
  positions(e, p);
  double m = DBL_MAX;
  for (const auto &r : hyb_hexa_subtets) m = std::fmin(m, det(p, r[0], r[1], r[2], r[3]));
  // For a unit cube S = 12 and S sqrt S = 41.569, which cancels the constant and leaves the
  // smallest determinant as the score.
  return measure(41.569219381653056, m, edge_sum<8>(p, kHexaEdges, 12));
}

// The order matters: edge lengths are summed at the vertices over all four kinds, then turned into
// vertex means, and only then averaged over each element. An element's size thus reflects its
// neighbourhood, not just its own edges.
void hyb_smooth_sizes(mesh_t *m) {
  for (int i = 1; i <= m->vertex_count; ++i) m->vertices[i].size = 0, m->vertices[i].size_count = 0;
  element_sizes<hyb_smooth_tetra, 4>(m->tetras, m->tetra_count, kTetraEdges, 6);
  element_sizes<hyb_smooth_pyramid, 5>(m->pyramids, m->pyramid_count, kPyramidEdges, 8);
  element_sizes<hyb_smooth_prism, 6>(m->prisms, m->prism_count, kPrismEdges, 9);
  element_sizes<hyb_smooth_hexa, 8>(m->hexas, m->hexa_count, kHexaEdges, 12);
  for (int i = 1; i <= m->vertex_count; ++i) {
    hyb_smooth_vertex &v = m->vertices[i];
    if (v.size_count > 0) v.size /= static_cast<float>(v.size_count);
    v.size_count = 0;
  }
  mean_sizes<hyb_smooth_tetra, 4>(m->tetras, m->tetra_count);
  mean_sizes<hyb_smooth_pyramid, 5>(m->pyramids, m->pyramid_count);
  mean_sizes<hyb_smooth_prism, 6>(m->prisms, m->prism_count);
  mean_sizes<hyb_smooth_hexa, 8>(m->hexas, m->hexa_count);
}

void hyb_smooth_passes(hyb_smooth_context *c, mesh_t *m) {
  plp_context *pool = c->pool;
  pass_args a{};
  a.mesh = m;
  // One slot an element is enough, as a rejection queues an element at most once.
  a.stack = static_cast<int *>(hyb_smooth_alloc(c, sizeof(int) * static_cast<std::uint64_t>(m->element_count + 1), 0));
  const std::uint64_t accumulator_bytes = sizeof(double) * 4 * static_cast<std::uint64_t>(m->vertex_count + 1);
  // Clearing comes at the end of a pass, so the first gathering relies on this block arriving
  // zeroed.
  a.accumulator = static_cast<double *>(hyb_smooth_alloc(c, accumulator_bytes, 0));
  a.pyramid_frames = static_cast<element_frame *>(
      hyb_smooth_alloc(c, sizeof(element_frame) * static_cast<std::uint64_t>(m->pyramid_count + 1), 0));
  a.hexa_frames = static_cast<element_frame *>(
      hyb_smooth_alloc(c, sizeof(element_frame) * static_cast<std::uint64_t>(m->hexa_count + 1), 0));
  double residuals[plp_max_threads] = {};
  a.residuals = residuals;
  m->first_residual = 0;
  // Sizes are taken once, from the starting positions, so the ideal elements do not change size
  // from pass to pass.
  hyb_smooth_sizes(m);
  quality_pass(pool, m, &a);
  hyb_smooth_statistics(m);
  const bool report = c->verbosity >= 1;
  if (report) hyb_smooth_print_statistics(m);
  m->inverted_at_start = m->inverted();
  if (report) {
    std::printf("\n\n>------------------------------------------------------------------------------<\n");
    std::printf(" | Mesh smoothing |\n");
    std::printf(" ------------------\n\n");
  }
  double threshold = m->min_quality[4];
  // Above 0, ten passes run with relaxation 0.19, 0.17 and so on down to 0.01, as the step is
  // taken before use. At 0 or below, a hundred passes run at a constant 0.01.
  const bool smoothing = threshold > 0;
  const int iterations = smoothing ? 10 : 100;
  a.relaxation = smoothing ? 0.21 : 0.01;
  const double step = smoothing ? 0.02 : 0;
  for (int k = 1; k <= iterations; ++k) {
    a.relaxation -= step;
    a.weight_cap = 100.0;
    for (double &r : residuals) r = 0;
    // Frames and targets must come from the positions at the start of the pass. Moving vertices in
    // the same launch as the gathering would let some see neighbours that had already moved.
    launch(pool, m->pyramid_type, m->pyramid_count, 0, pyramid_frames, &a);
    launch(pool, m->hexa_type, m->hexa_count, 0, hexa_frames, &a);
    launch(pool, m->vertex_type, m->vertex_count, 0, gather_targets, &a);
    launch(pool, m->vertex_type, m->vertex_count, 0, update_vertices, &a);
    quality_pass(pool, m, &a);
    hyb_smooth_statistics(m);
    const int rejected = hyb_smooth_reject(m, &a, threshold);
    // Rejection changes qualities, so the figures are taken again before they are printed and
    // become the next threshold.
    hyb_smooth_statistics(m);
    // Not earlier: rejection still reads the old positions from these slots.
    std::memset(a.accumulator, 0, static_cast<std::size_t>(accumulator_bytes));
    double residual = 0;
    for (const double r : residuals) residual += r;
    m->residual = residual;
    // The first pass that moves anything sets the scale: residuals of 4 and then 1 print as 1.00
    // and 0.25. Moves that rejection undid are included.
    if (m->first_residual == 0) m->first_residual = residual;
    if (report)
      std::printf(" Iter %2d, relax = %.2f, min q = % .3f, inv = %10d, reject = %10d , res = %.2f\n", k, a.relaxation,
                  m->min_quality[4], m->inverted(), rejected,
                  m->first_residual > 0 ? residual / m->first_residual : 0.0);
    threshold = m->min_quality[4];
  }
  if (report) hyb_smooth_print_statistics(m);
  hyb_smooth_free(c, a.accumulator);
  hyb_smooth_free(c, a.pyramid_frames);
  hyb_smooth_free(c, a.hexa_frames);
  hyb_smooth_free(c, a.stack);
}

int hyb_smooth_run(quorvane_mesh_t *mesh, int threads, int verbose) {
  hyb_smooth_context c{};
  c.verbosity = verbose >= 11 ? 2 : 0;
  // The upper limit is also the length of the residuals array, which is indexed by worker.
  c.threads = threads <= 0 ? 1 : threads > plp_max_threads ? plp_max_threads : threads;
  mesh_t *m = nullptr;
  int status = 0;
  try {
    if (hyb_smooth_import(&c, mesh, &m) != 0) {
      hyb_smooth_release_all(&c);
      return -1;
    }
    // Without workers (memory or threads short) nothing can be smoothed:
    // a failure, the mesh untouched.
    c.pool = plp_init(c.threads);
    if (!c.pool) throw hyb_smooth_stop{};
    hyb_smooth_build_balls(&c, m);
    hyb_smooth_build_dependencies(&c, m);
    // Vertices of surface triangles and quads are pinned before the passes, so the boundary keeps
    // its shape.
    for (int t = 1; t <= m->triangle_count; ++t)
      for (hyb_smooth_vertex *v : m->triangles[t].v) v->fixed = 1;
    for (int q = 1; q <= m->quad_count; ++q)
      for (hyb_smooth_vertex *v : m->quads[q].v) v->fixed = 1;
    hyb_smooth_passes(&c, m);
    if (verbose >= 11) std::printf("nb inv init: %i, nb inv end: %i \n", m->inverted_at_start, m->inverted());
    // An equal count is accepted: 3 inverted before and after is written back, 4 after 3 leaves
    // the mesh as it was. The status is 0 either way.
    if (m->inverted() <= m->inverted_at_start) {
      for (int i = 1; i <= m->vertex_count; ++i) {
        const hyb_smooth_vertex &v = m->vertices[i];
        // A position that is not finite is never written: the vertex keeps
        // its old one.
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) continue;
        const double xyz[3] = {v.x, v.y, v.z};
        quorvane_mesh_set_vertex_coordinates(mesh, i, xyz);
      }
    } else if (verbose >= 11) {
      std::printf(" %% warning skipping optimisation\n");
    }
    // Read before the working mesh is freed, for the memory report below.
    const int elements = m->element_count;
    hyb_smooth_mesh_free(&c, m);
    if (c.verbosity == 2) hyb_smooth_print_memory(&c, elements);
  } catch (const hyb_smooth_stop &) {
    status = -1;
  }
  // Null when pool creation itself failed and threw.
  if (c.pool) plp_stop(c.pool);
  hyb_smooth_release_all(&c);
  return status;
}
