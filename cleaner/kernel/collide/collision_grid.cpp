// The collision search grid: planes, sections, monotone pieces and the sweep
// over each plane (see collision_grid.h).

#include "cleaner/kernel/collide/collide.h"
#include "cleaner/kernel/collide/collision_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "quorvane/alloc.h"

namespace {

constexpr std::uint32_t kOrientationBit = 0x80000000u;
constexpr int kSegmentParallel = 8;

// A growable array in the library's allocator: the out-of-memory error object on failure.
template <class T>
void reserve(T *&array, int &capacity, int needed) {
  if (needed <= capacity) return;
  const int grown = std::max(needed, 2 * capacity + 16);
  void *p = quorvane_realloc(array, static_cast<std::size_t>(grown) * sizeof(T));
  if (!p) cln_raise(kClnNoMemory);
  array = static_cast<T *>(p);
  capacity = grown;
}

template <class T>
T **new_heads(int n) {
  void *p = quorvane_calloc(static_cast<std::size_t>(std::max(n, 1)), sizeof(T *));
  if (!p) cln_raise(kClnNoMemory);
  return static_cast<T **>(p);
}

inline float px(const Stl_Point *p) { return p->x; }

// A plane number in 0..nPlanes: clamped while still a double, so that a far
// or non-finite abscissa never converts out of the range of int.
int plane_of(double v, int nPlanes) {
  if (!(v > 0)) return 0;
  if (v >= nPlanes) return nPlanes;
  return static_cast<int>(v);
}

// Planes first .. end - 1 of an abscissa range widened by a margin.
void plane_range(double lo, double hi, double margin, double origin, double cell, int nPlanes, int &first,
                 int &end) {
  first = plane_of((lo - margin - origin + cell) / cell, nPlanes);
  end = plane_of((hi + margin - origin + cell) / cell, nPlanes);
}

// At most this many planes: coordinates far out (1e308) would ask for more
// than memory holds; the last plane then takes the rest of the range.
constexpr int kMaxPlanes = 1 << 22;

inline bool holds_link(const Stl_Triangle *t, int c) {
  const std::uintptr_t w = t->zoneWord;
  const int code = static_cast<int>(w & 3);
  return w > 3 && (code == 1 || (c == 2 && code == 2));
}

}  // namespace

// The sweep state of one plane; its arrays grow to the largest plane and stay until the grid goes.
struct Stl_CollisionGrid::SweepState {
  int chainCap = 0, cursorCap = 0, chainsCap = 0, orderCap[2] = {0, 0}, crossCap = 0, isoCap = 0, activeCap = 0,
      keyCap = 0;
  Stl_SectionChain **chains = nullptr;
  std::int32_t *status = nullptr;
  float *zCur = nullptr, *zPrev = nullptr;
  Stl_ChainKey *orders[2] = {nullptr, nullptr};
  Stl_SectionPoint **crossings = nullptr;
  Stl_Point **isolated = nullptr;
  std::int32_t *active = nullptr;  // chain indices, oldest first (walked newest first)
  float *keys = nullptr;
  std::int32_t *order = nullptr;
  int orderIndexCap = 0;
  int zCap = 0, zPrevCap = 0;
  struct GroupEntry {
    int chain;
    Stl_Triangle *triangle;
  } group[kSameYGroupSize];
  int groupCount = 0;

  void release() {
    for (void *p : {static_cast<void *>(status), static_cast<void *>(zCur), static_cast<void *>(zPrev),
                    static_cast<void *>(orders[0]), static_cast<void *>(orders[1]), static_cast<void *>(crossings),
                    static_cast<void *>(isolated), static_cast<void *>(active), static_cast<void *>(keys),
                    static_cast<void *>(order), static_cast<void *>(chains)})
      quorvane_free(p);
  }
};

double Stl_CollisionGrid::shiftFraction(int shiftIndex) {
  // 0.825, not 0.875: kept, the searches of earlier iterations depend on it.
  static constexpr double kShift[10] = {0, 0.5, 0.25, 0.75, 0.125, 0.375, 0.625, 0.825, 0, 0};
  return shiftIndex >= 0 && shiftIndex < 10 ? kShift[shiftIndex] : 0.0;
}

Stl_Triangle *cln_section_piece_triangle(std::uintptr_t w1, std::uintptr_t w2) {
  Stl_Triangle *t1 = cln_link_triangle(w1), *t2 = cln_link_triangle(w2);
  if (!t1 || !t2) return nullptr;
  if (t1 == t2) return t1;
  Stl_Triangle *n1 = cln_link_triangle(t1->neighbour[cln_link_edge(w1)]);
  Stl_Triangle *n2 = cln_link_triangle(t2->neighbour[cln_link_edge(w2)]);
  if (n1 && n1 == n2) return n1;
  if (n2 == t1) return t1;
  if (n1 == t2) return t2;
  return nullptr;
}

Stl_CollisionGrid::~Stl_CollisionGrid() {
  freePlaneArrays();
  if (nodePool.initialised()) cln_pool_free(&nodePool);
  if (pointPool.initialised()) cln_pool_free(&pointPool);
  if (state) {
    state->release();
    quorvane_free(state);
  }
  quorvane_free(cursors);
}

void Stl_CollisionGrid::freePlaneArrays() {
  quorvane_free(planeTriangles), quorvane_free(planeStart);
  quorvane_free(segmentLists), quorvane_free(pointLists);
  quorvane_free(chainLists), quorvane_free(crossingLists);
  planeTriangles = nullptr;
  planeStart = nullptr;
  segmentLists = pointLists = crossingLists = nullptr;
  chainLists = nullptr;
  nPlanes = 0;
}

int Stl_CollisionGrid::init(Stl_Maillage *m, int shiftIndex, double c) {
  mesh = m;
  cell = c;
  tol = 0.1;
  cosMax = 0.9;
  cln_pool_init(&nodePool, sizeof(Stl_GridNode), 1024);
  cln_pool_init(&pointPool, sizeof(Stl_SectionPoint), 1024);
  // The destructor frees the pools when build raises.
  return build(shiftIndex);
}

void Stl_CollisionGrid::rebuild(int shiftIndex, double c) {
  cell = c;
  cln_pool_reset(&nodePool);
  cln_pool_reset(&pointPool);
  freePlaneArrays();
  build(shiftIndex);
}

void Stl_CollisionGrid::pushNode(Stl_GridNode **head, void *item) {
  auto *n = static_cast<Stl_GridNode *>(cln_pool_alloc(&nodePool));
  n->item = item;
  n->next = *head;
  *head = n;
}

Stl_SectionPoint *Stl_CollisionGrid::newPoint() {
  auto *p = static_cast<Stl_SectionPoint *>(cln_pool_alloc(&pointPool));
  std::memset(p, 0, sizeof *p);
  return p;
}

int Stl_CollisionGrid::build(int shiftIndex) {
  Stl_Maillage &m = *mesh;
  const double s = shiftFraction(shiftIndex);
  // The x range: the working box, else the bounding box, else the triangles' own.
  double xmin = 0, dx = -1;
  if (m.usedPointsBox) xmin = m.usedPointsBox->xmin, dx = m.usedPointsBox->xmax - m.usedPointsBox->xmin;
  else if (m.grid.xmax > m.grid.xmin) xmin = m.grid.xmin, dx = m.grid.xmax - m.grid.xmin;
  else {
    double lo = 1e300, hi = -1e300;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
      if (t->real())
        for (Stl_Point *p : t->vertex) lo = std::min(lo, double(p->x)), hi = std::max(hi, double(p->x));
    if (hi >= lo) xmin = lo, dx = hi - lo;
  }
  nPlanes = cell > 0 && dx >= 0 ? plane_of(dx / cell + 0.5, kMaxPlanes) : 0;
  origin = xmin + s * cell + (dx - (nPlanes - 1) * cell) * 0.5;
  segmentLists = new_heads<Stl_GridNode>(nPlanes);
  pointLists = new_heads<Stl_GridNode>(nPlanes);
  chainLists = new_heads<Stl_SectionChain>(nPlanes);
  crossingLists = new_heads<Stl_GridNode>(nPlanes);

  int first = 0, end = 0;
  const auto planes_of = [&](const Stl_Triangle *t) {
    const float a = px(t->vertex[0]), b = px(t->vertex[1]), c = px(t->vertex[2]);
    const double hi = std::max({a, b, c, -1e16f}), lo = std::min({a, b, c, 1e16f});
    plane_range(lo, hi, 1e-6, origin, cell, nPlanes, first, end);
  };
  // Counted, then placed: each plane's triangles in the pool's order.
  planeStart = static_cast<std::size_t *>(quorvane_calloc(static_cast<std::size_t>(nPlanes) + 2, sizeof(std::size_t)));
  if (!planeStart) cln_raise(kClnNoMemory);
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->real()) return;
    t->workLink = nullptr;
    cln_tri_update_normal(Stl_Triedge(t, 0));
    planes_of(t);
    for (int k = first; k < end; ++k) ++planeStart[k + 2];
  });
  for (int k = 2; k <= nPlanes + 1; ++k) planeStart[k] += planeStart[k - 1];
  planeTriangles = static_cast<Stl_Triangle **>(
      quorvane_malloc(std::max<std::size_t>(planeStart[nPlanes + 1], 1) * sizeof(Stl_Triangle *)));
  if (!planeTriangles) cln_raise(kClnNoMemory);
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->real()) return;
    planes_of(t);
    for (int k = first; k < end; ++k) planeTriangles[planeStart[k + 1]++] = t;
  });

  const double margin = static_cast<float>(0.501 * cell);
  if (m.segments.initialised() && m.segments.liveCount > 0) {
    int number = 0;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.segments);
    while (auto *sg = static_cast<Stl_Segment *>(cln_pool_iter_next(&it))) {
      if (sg->number == 0 || !sg->point[0] || !sg->point[1] || sg->point[0] == sg->point[1]) continue;
      sg->number = ++number;
      const double a = px(sg->point[0]), b = px(sg->point[1]);
      plane_range(std::min(a, b), std::max(a, b), margin, origin, cell, nPlanes, first, end);
      for (int k = first; k < end; ++k) pushNode(&segmentLists[k], sg);
    }
  }
  if (m.keptPoints.initialised() && m.keptPoints.liveCount > 0) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.keptPoints);
    while (auto *slot = static_cast<Stl_Point **>(cln_pool_iter_next(&it))) {
      Stl_Point *p = *slot;
      if (!p || p->freed()) continue;
      plane_range(p->x, p->x, margin, origin, cell, nPlanes, first, end);
      for (int k = first; k < end; ++k) pushNode(&pointLists[k], p);
    }
  }
  return nPlanes;
}

void Stl_CollisionGrid::cutPlane(int k) {
  const double x = k * cell + origin;
  // From the end: the order the plane's lists had when each triangle was
  // pushed at the head.
  Stl_Triangle *const *const low = planeTriangles + planeStart[k], *const *const high = planeTriangles + planeStart[k + 1];
  constexpr std::ptrdiff_t ahead = 16;
  for (Stl_Triangle *const *i = high; i-- != low;) {
    if (i - low >= ahead) {
      // The triangle's corners and links, and its work slot on the next line.
      const Stl_Triangle *t = *(i - ahead);
      __builtin_prefetch(t);
      __builtin_prefetch(&t->workLink, 1);
    }
    Stl_Triangle *t = *i;
    t->workLink = nullptr;
    // The tracing reads every corner's abscissa.
    for (const Stl_Point *p : t->vertex) __builtin_prefetch(p);
  }
  for (Stl_Triangle *const *i = high; i-- != low;)
    if (!(*i)->workLink) traceSection(&chainLists[k], *i, x);
  const double parallelLimit = 1e-5 * mesh->tolerance;
  for (Stl_GridNode *n = segmentLists[k]; n; n = n->next) {
    auto *sg = static_cast<Stl_Segment *>(n->item);
    const Stl_Point *p0 = sg->point[0], *p1 = sg->point[1];
    const double dx = double(p1->x) - p0->x;
    double t = 0.5;
    if (std::fabs(dx) > parallelLimit) {
      t = std::clamp((x - p0->x) / dx, 0.0, 1.0);
      sg->flags &= ~kSegmentParallel;
    } else {
      sg->flags |= kSegmentParallel;
    }
    Stl_SectionPoint *c = newPoint();
    c->x = static_cast<float>(p0->x + t * (double(p1->x) - p0->x));
    c->y = static_cast<float>(p0->y + t * (double(p1->y) - p0->y));
    c->z = static_cast<float>(p0->z + t * (double(p1->z) - p0->z));
    c->numberWord = 7;
    c->where = reinterpret_cast<std::uintptr_t>(sg);
    sg->work = reinterpret_cast<std::uintptr_t>(c);
    pushNode(&crossingLists[k], c);
  }
}

void Stl_CollisionGrid::traceSection(Stl_SectionChain **chainList, Stl_Triangle *t0, double x) {
  const float xf = static_cast<float>(x);
  int startEdge = -1;
  for (int e = 0; e < 3 && startEdge < 0; ++e) {
    const float a = t0->vertex[kNext[e]]->x, b = t0->vertex[kPrev[e]]->x;
    if (a < xf && b >= xf) startEdge = e;
  }
  if (startEdge < 0) return;

  // The crossing of edge e of t with the plane, from its lower end toward its upper one.
  auto crossing = [&](Stl_Triangle *t, int e, std::uint32_t word) {
    const Stl_Point *a = t->vertex[kNext[e]], *b = t->vertex[kPrev[e]];
    if (b->x < a->x) std::swap(a, b);
    const double d = double(b->x) - a->x;
    const double u = d != 0 ? (x - a->x) / d : 0.5;
    Stl_SectionPoint *p = newPoint();
    p->x = xf;
    p->y = static_cast<float>(a->y + u * (double(b->y) - a->y));
    p->z = static_cast<float>(a->z + u * (double(b->z) - a->z));
    p->where = cln_make_link(t, e);
    p->numberWord = word;
    t->workLink = p;
    return p;
  };
  auto newChain = [&](Stl_SectionPoint *first) {
    auto *c = static_cast<Stl_SectionChain *>(cln_pool_alloc(&nodePool));
    c->next = *chainList;
    *chainList = c;
    c->first = first;
    first->next = c;
    return c;
  };

  std::uint32_t bit = 0;
  Stl_SectionChain *chain = newChain(crossing(t0, startEdge, 0));
  Stl_SectionPoint *last = static_cast<Stl_SectionPoint *>(chain->first);
  Stl_Triangle *t = t0;
  int e = startEdge;
  bool forward = true;
  // Each step traces a new triangle of the plane, so the walk ends within their count.
  for (;;) {
    const int ia = t->vertex[kNext[e]]->x <= t->vertex[kPrev[e]]->x ? kNext[e] : kPrev[e];
    const int ib = ia == kNext[e] ? kPrev[e] : kNext[e];
    const Stl_Point *c = t->vertex[e];
    const int exitEdge = xf <= c->x ? ib : ia;  // the edge joining a and c lies opposite b
    Stl_SectionPoint *p = crossing(t, exitEdge, 7 | bit);
    p->next = chain;
    last->next = p;
    last = p;
    const std::uintptr_t link = t->neighbour[exitEdge];
    Stl_Triangle *n = cln_link_triangle(link);
    bool goOn = false;
    if (!n || n == t0) {
      // a free edge, or the section closed on itself
    } else if (n->real() && !n->workLink) {
      t = n, e = cln_link_edge(link), goOn = true;
    } else if (!n->real() && !n->workLink && forward) {
      forward = false;
      const std::uintptr_t back = t0->neighbour[startEdge];
      Stl_Triangle *n0 = cln_link_triangle(back);
      if (n0 && n0->real() && !n0->workLink) {
        bit = kOrientationBit;
        chain = newChain(crossing(n0, cln_link_edge(back), bit));
        last = static_cast<Stl_SectionPoint *>(chain->first);
        t = n0, e = cln_link_edge(back), goOn = true;
      }
    }
    if (!goOn) break;
  }
}

void Stl_CollisionGrid::splitMonotone(int k, Stl_SectionPoint **&buffer, std::size_t &bufferSize) {
  for (Stl_SectionChain *chain = chainLists[k], *nextChain = nullptr; chain; chain = nextChain) {
    nextChain = chain->next;  // pieces are pushed at the head: not walked again
    std::size_t n = 0;
    for (void *p = chain->first; p != chain; p = static_cast<Stl_SectionPoint *>(p)->next) {
      if (n == bufferSize) {
        const std::size_t grown = std::max<std::size_t>(64, 2 * bufferSize);
        void *b = quorvane_realloc(buffer, grown * sizeof(Stl_SectionPoint *));
        if (!b) cln_raise(kClnNoMemory);
        buffer = static_cast<Stl_SectionPoint **>(b);
        bufferSize = grown;
      }
      buffer[n++] = static_cast<Stl_SectionPoint *>(p);
    }
    if (n < 2) continue;
    Stl_SectionChain *piece = chain;
    std::size_t b = 0;
    while (b + 1 < n) {
      const bool down = buffer[b]->y > buffer[b + 1]->y;
      std::size_t e = b + 1;
      while (e + 1 < n && (down ? buffer[e + 1]->y <= buffer[e]->y + 1e-4f : buffer[e + 1]->y >= buffer[e]->y - 1e-4f))
        ++e;
      if (piece != chain) {
        piece = static_cast<Stl_SectionChain *>(cln_pool_alloc(&nodePool));
        piece->next = chainLists[k];
        chainLists[k] = piece;
      }
      Stl_SectionPoint *end = buffer[e];
      if (e + 1 < n) {
        // The next piece starts on a copy, so that every piece owns its points.
        Stl_SectionPoint *copy = newPoint();
        *copy = *end;
        buffer[e] = copy;
      }
      if (down) {
        for (std::size_t i = b; i <= e; ++i) {
          Stl_SectionPoint *q = i == e ? end : buffer[i];
          q->numberWord ^= kOrientationBit;
        }
        piece->first = end;
        for (std::size_t i = e; i > b; --i) (i == e ? end : buffer[i])->next = buffer[i - 1];
        buffer[b]->next = piece;
      } else {
        piece->first = buffer[b];
        for (std::size_t i = b; i < e; ++i) buffer[i]->next = i + 1 == e ? end : buffer[i + 1];
        end->next = piece;
      }
      piece = nullptr;  // further pieces get records of their own
      b = e;
    }
  }
}

// ---------------------------------------------------------------------------
// The sweep.

namespace {

// A candidate list of the mesh, created on first use.
cln_pool *candidate_list(cln_pool *&list) {
  if (!list) {
    list = static_cast<cln_pool *>(quorvane_calloc(1, sizeof(cln_pool)));
    if (!list) cln_raise(kClnNoMemory);
  }
  return list;
}

inline Stl_Triangle *own_triangle(const Stl_SectionPoint *p) { return cln_link_triangle(p->where); }

// A triangle (by its 1-based pool position) changed since the search before.
inline bool changed_since_search(const Stl_Maillage &m, std::uint32_t number) {
  return number == 0 || number > m.searchChanged.size() || m.searchChanged[number - 1] != 0;
}

// The two triangles' boxes apart by more than gap along some axis. The pair
// test finds nothing between triangles that far apart, in any sweep, so
// such a pair needs neither the test nor a place in the tested-pair set.
bool boxes_apart(const Stl_Triangle *a, const Stl_Triangle *b, double gap) {
  const auto range = [](const Stl_Triangle *t, int k, float &lo, float &hi) {
    const float *c[3] = {&t->vertex[0]->x, &t->vertex[1]->x, &t->vertex[2]->x};
    lo = std::min({c[0][k], c[1][k], c[2][k]}), hi = std::max({c[0][k], c[1][k], c[2][k]});
  };
  for (int k = 0; k < 3; ++k) {
    float la, ha, lb, hb;
    range(a, k, la, ha);
    range(b, k, lb, hb);
    if (double(lb) - ha > gap || double(la) - hb > gap) return true;
  }
  return false;
}

}  // namespace

void Stl_CollisionGrid::sweep(int, int linkSwitch, Stl_Progress *progress, double t, double c) {
  linkMarking = linkSwitch;
  tol = t;
  cosMax = c;
  if (nPlanes < 1) return;
  const float w = progress && progress->current >= 0 ? progress->weights[progress->current] : 0.0f;
  int period = w > 1 ? static_cast<int>(nPlanes / (w - 1)) : static_cast<int>(1.5 * nPlanes);
  period = std::max(period, 1);
  Stl_SectionPoint **buffer = nullptr;
  std::size_t bufferSize = 0;
  try {
    for (int k = 0; k < nPlanes; ++k) {
      char label[32];
      std::snprintf(label, sizeof label, "Passe  %d", k);
      mesh->subStep(4, label);
      // A plane's section points serve that plane only: their room is reused.
      cln_pool_reset(&pointPool);
      cutPlane(k);
      splitMonotone(k, buffer, bufferSize);
      sweepPlane(k);
      if (progress && k % period == period / 2) progress->step();
    }
  } catch (...) {
    quorvane_free(buffer);
    throw;
  }
  quorvane_free(buffer);
}

void Stl_CollisionGrid::testPair(Stl_Triangle *a, Stl_Triangle *b) {
  if (!a || !b || a == b) return;
  Stl_Maillage &m = *mesh;
  const auto na = static_cast<std::uint32_t>(a->number), nb = static_cast<std::uint32_t>(b->number);
  if (m.searchRestricted && !changed_since_search(m, na) && !changed_since_search(m, nb)) return;
  if (a->real() && b->real() && boxes_apart(a, b, 8 * std::max(tol, m.tolerance))) return;
  if (cln_id_pair_set_insert(cln_tested_pairs(m, 0), std::max(na, nb), std::min(na, nb))) return;
  const int cls = m.triangleTriangleTest(a, b, nullptr, tol, cosMax, 1);
  if (cls == 0) return;
  int code = 8;
  std::uintptr_t first = reinterpret_cast<std::uintptr_t>(a), second = reinterpret_cast<std::uintptr_t>(b);
  if (cls == 4) {
    Stl_Triedge ea(a, 0), eb(b, 0);
    if (m.confirmPointOnEdge(ea, eb, 0)) first = ea.tagged(), second = eb.tagged();
    else if (m.confirmPointOnEdge(eb, ea, 0)) first = ea.tagged(), second = eb.tagged();
    else return;
    code = 4;
  } else if (cls == 1 || (cls == 2 && linkMarking)) {
    if (!holds_link(a, cls)) cln_tri_set_link_code(a, b, cls);
    else if (!holds_link(b, cls)) cln_tri_set_link_code(b, a, cls);
    if (cls == 2) code = 7;
  } else if (cls == 2) {
    code = 7;
  }
  m.searchFoundPairs = true;
  cln_pair_record_append(candidate_list(m.pPoolTriTest), static_cast<std::uint64_t>(code), reinterpret_cast<void *>(first),
                         reinterpret_cast<void *>(second));
}

void Stl_CollisionGrid::testAdjacentChains() {
  for (int i = 1; i < previousCount; ++i)
    testPair(cursors[previousOrder[i].chain].triangle, cursors[previousOrder[i - 1].chain].triangle);
}

// The chains just below and above z in the current order, handed to f.
template <class F>
static void around_z(const Stl_ChainKey *order, int n, float z, F f) {
  for (int i = 0; i < n; ++i) {
    if (i == n - 1) {
      f(order[i].chain);
      break;
    }
    if (z < order[i + 1].z) f(order[i].chain);
    if (z < order[i].z) break;
  }
}

void Stl_CollisionGrid::testSegment(Stl_Segment *segment) {
  const auto *c = reinterpret_cast<const Stl_SectionPoint *>(segment->work);
  around_z(currentOrder, currentCount, c->z, [&](int chain) {
    Stl_Triangle *t = cursors[chain].triangle;
    if (!t) return;
    const int code = mesh->classifySegmentTriangle(segment, t, tol);
    if (code > 0) cln_pair_record_append(candidate_list(mesh->pPoolSegPntTest), static_cast<std::uint64_t>(code), segment, t);
  });
}

void Stl_CollisionGrid::testPoint(Stl_Point *point) {
  around_z(currentOrder, currentCount, point->z, [&](int chain) {
    Stl_Triangle *t = cursors[chain].triangle;
    if (t && mesh->classifyPointTriangle(point, t, tol) == 10)
      cln_pair_record_append(candidate_list(mesh->pPoolSegPntTest), 10, point, t);
  });
}

void Stl_CollisionGrid::sweepPlane(int k) {
  Stl_Maillage &m = *mesh;
  const double sweepTol = std::max(m.meanShortestEdge / 10, tol);
  int n = 0;
  for (Stl_SectionChain *c = chainLists[k]; c; c = c->next) ++n;
  if (n == 0) return;
  if (!state) {
    state = static_cast<SweepState *>(quorvane_calloc(1, sizeof(SweepState)));
    if (!state) cln_raise(kClnNoMemory);
  }
  SweepState &s = *state;
  reserve(cursors, s.cursorCap, n);
  reserve(s.status, s.chainCap, n);
  reserve(s.zCur, s.zCap, n);
  reserve(s.zPrev, s.zPrevCap, n);
  reserve(s.orders[0], s.orderCap[0], n);
  reserve(s.orders[1], s.orderCap[1], n);
  reserve(s.active, s.activeCap, n);
  reserve(s.keys, s.keyCap, n);
  reserve(s.order, s.orderIndexCap, n);

  reserve(s.chains, s.chainsCap, n);

  // Cursors on the chains by the y of their first point.
  {
    int i = 0;
    for (Stl_SectionChain *c = chainLists[k]; c; c = c->next, ++i) {
      s.chains[i] = c;
      s.keys[i] = static_cast<Stl_SectionPoint *>(c->first)->y;
    }
    cln_heap_sort_index_float(n, s.keys, s.order);
    for (i = 0; i < n; ++i) {
      Stl_ChainCursor &cu = cursors[i];
      cu.chain = s.chains[s.order[i]];
      cu.passed = cu.current = static_cast<Stl_SectionPoint *>(cu.chain->first);
      cu.triangle = own_triangle(cu.current);
      s.status[i] = 0;
      s.zCur[i] = s.zPrev[i] = -1e10f;
    }
  }

  auto advance = [&](int i) {
    Stl_ChainCursor &cu = cursors[i];
    if (!cu.current) return;
    void *next = cu.current->next;
    cu.passed = cu.current;
    if (next == cu.chain) {
      cu.current = nullptr;  // the last piece keeps its triangle
      return;
    }
    cu.current = static_cast<Stl_SectionPoint *>(next);
    cu.triangle = cln_section_piece_triangle(cu.passed->where, cu.current->where);
  };

  // Crossing points of live segments, and isolated points, sorted by y.
  int nCross = 0, nIso = 0;
  for (Stl_GridNode *q = crossingLists[k]; q; q = q->next) {
    auto *c = static_cast<Stl_SectionPoint *>(q->item);
    auto *sg = reinterpret_cast<Stl_Segment *>(c->where);
    if (!m.segments.inRange(sg) || sg->number == 0 || !sg->point[0] || sg->point[0] == sg->point[1]) continue;
    reserve(s.crossings, s.crossCap, nCross + 1);
    s.crossings[nCross++] = c;
  }
  for (Stl_GridNode *q = pointLists[k]; q; q = q->next) {
    reserve(s.isolated, s.isoCap, nIso + 1);
    s.isolated[nIso++] = static_cast<Stl_Point *>(q->item);
  }
  auto sort_by_y = [&](auto *items, int count) {
    if (count < 2) return;
    reserve(s.keys, s.keyCap, count);
    reserve(s.order, s.orderIndexCap, count);
    for (int i = 0; i < count; ++i) s.keys[i] = items[i]->y;
    cln_heap_sort_index_float(count, s.keys, s.order);
    // Apply the permutation by cycles.
    for (int i = 0; i < count; ++i) {
      int j = s.order[i];
      while (j < i) j = s.order[j];
      std::swap(items[i], items[j]);
    }
  };
  sort_by_y(s.crossings, nCross);
  sort_by_y(s.isolated, nIso);
  int crossStart = 0, isoStart = 0;

  // Start on chain 0.
  int activeCount = 0;
  s.status[0] = 1;
  s.zCur[0] = s.zPrev[0] = cursors[0].current->z;
  double yPrev = cursors[0].current->y;
  advance(0);
  s.active[activeCount++] = 0;
  int nextStart = 1, j = 0;
  s.groupCount = 0;
  int built = -1;  // which order list was built at the last event
  previousCount = currentCount = 0;

  // Each event advances a cursor or starts a chain; the flush ends the plane.
  for (int guard = 0; (activeCount > 0 || nextStart < n) && guard < 4 * (int)pointPool.liveCount + 4 * n + 16; ++guard) {
    // a. The event.
    int ev = -1;
    double yNew = 0;
    bool flush = false;
    if ((s.status[j] == 1 || s.status[j] == 2) && cursors[j].current && std::fabs(yPrev - cursors[j].current->y) < 1e-6) {
      ev = j, yNew = yPrev;
    } else {
      int best = -1;
      double by = 1e10;
      for (int a = activeCount - 1; a >= 0; --a) {
        const int c = s.active[a];
        if (s.status[c] == -1 || !cursors[c].current) continue;
        if (cursors[c].current->y < by) best = c, by = cursors[c].current->y;
      }
      if (nextStart < n && (best < 0 || cursors[nextStart].current->y < by)) ev = nextStart, yNew = cursors[nextStart].current->y;
      else if (best >= 0) ev = best, yNew = by;
      else ev = j, yNew = 1e10, flush = true;
    }
    const double dy = yNew - yPrev;
    Stl_ChainCursor &ec = cursors[ev];
    // b. The event triangle: of the piece ending at the event point.
    Stl_Triangle *T = ec.triangle;
    // c. The same-y group.
    if (dy <= 0.001 * sweepTol) {
      for (int g = 0; g < s.groupCount; ++g)
        if (s.group[g].chain != ev) testPair(T, s.group[g].triangle);
      if (s.groupCount < kSameYGroupSize) s.group[s.groupCount++] = {ev, T};
    } else {
      s.groupCount = 1;
      s.group[0] = {ev, T};
    }
    // d. Status.
    if (s.status[ev] == 1) s.status[ev] = 2;
    else if (s.status[ev] == 0) {
      s.status[ev] = 1;
      s.active[activeCount++] = ev;
      ++nextStart;
    }
    // e. The new order.
    const int slot = built == 0 ? 1 : 0;
    Stl_ChainKey *order = s.orders[slot];
    int count = 0;
    const float zEvent = flush || !ec.current ? ec.passed->z : ec.current->z;
    order[count++] = {ev, zEvent};
    s.zCur[ev] = zEvent;
    for (int a = activeCount - 1; a >= 0; --a) {
      const int c = s.active[a];
      if (c == ev) continue;
      const Stl_ChainCursor &cu = cursors[c];
      float z;
      if (!cu.current) z = cu.passed->z;
      else {
        const Stl_SectionPoint *P = cu.current;
        z = std::fabs(P->y - yPrev) <= 1e-6 ? P->z
                                            : static_cast<float>(s.zPrev[c] + (P->z - s.zPrev[c]) * dy / (P->y - yPrev));
      }
      s.zCur[c] = z;
      order[count++] = {c, z};
    }
    {
      reserve(s.keys, s.keyCap, count);
      reserve(s.order, s.orderIndexCap, count);
      for (int i = 0; i < count; ++i) s.keys[i] = order[i].z;
      cln_heap_sort_index_float(count, s.keys, s.order);
      for (int i = 0; i < count; ++i) {
        int jj = s.order[i];
        while (jj < i) jj = s.order[jj];
        std::swap(order[i], order[jj]);
      }
    }
    previousOrder = built >= 0 ? s.orders[built] : nullptr;
    currentOrder = order, currentCount = count;
    // f. The order of the last event.
    if (previousOrder) testAdjacentChains();
    built = slot;
    previousCount = count;
    // g. Segments in the window.
    const double high = yNew + dy + tol, low = yPrev - dy - tol;
    for (int i = crossStart; i < nCross && s.crossings[i]->y <= high; ++i) {
      auto *sg = reinterpret_cast<Stl_Segment *>(s.crossings[i]->where);
      if (sg->flags & kSegmentParallel) {
        const double y0 = sg->point[0]->y, y1 = sg->point[1]->y;
        if (std::max(y0, y1) >= low && std::min(y0, y1) <= high) testSegment(sg);
        continue;
      }
      testSegment(sg);
      if (s.crossings[i]->y < low) ++crossStart;
    }
    // h. Isolated points in the window.
    for (int i = isoStart; i < nIso && s.isolated[i]->y <= high; ++i) {
      testPoint(s.isolated[i]);
      if (s.isolated[i]->y < low) ++isoStart;
    }
    // i. Move the event chain on.
    if (ec.current && !flush) advance(ev);
    if (!ec.current) s.status[ev] = -1;
    // j. Chains move their z on; finished chains well behind the line leave.
    int kept = 0;
    for (int a = 0; a < activeCount; ++a) {
      const int c = s.active[a];
      s.zPrev[c] = s.zCur[c];
      if (s.status[c] == 1) s.status[c] = 2;
      if (s.status[c] == -1 && cursors[c].passed->y + sweepTol < yNew) continue;
      s.active[kept++] = c;
    }
    activeCount = kept;
    // k.
    yPrev = yNew;
    j = ev;
  }
  previousOrder = currentOrder = nullptr;
  previousCount = currentCount = 0;
}

// ---------------------------------------------------------------------------
// The driver of one collision search: three sweeps, one per axis.

namespace {

void reset_pair_set(cln_id_pair_set *&set, long capacity) {
  if (set) {
    cln_id_pair_set_reset(set, capacity);
    return;
  }
  set = static_cast<cln_id_pair_set *>(quorvane_calloc(1, sizeof(cln_id_pair_set)));
  if (!set) cln_raise(kClnNoMemory);
  cln_id_pair_set_init(set, capacity);
}

void reset_list(cln_pool *&list, bool create) {
  if (!list) {
    if (!create) return;
    list = static_cast<cln_pool *>(quorvane_calloc(1, sizeof(cln_pool)));
    if (!list) cln_raise(kClnNoMemory);
  }
  if (list->initialised()) cln_pool_reset(list);
  else cln_pool_init(list, sizeof(std::uint64_t), 1024);
}


// The bits of a float, -0 taken as 0: a normal recomputed may change the
// sign of a zero component, which no test reads.
std::uint32_t float_bits(float x) {
  const float y = x + 0.0f;
  std::uint32_t b;
  std::memcpy(&b, &y, sizeof b);
  return b;
}

// What a pair test reads of a triangle: its points, their coordinates, its
// stored normal and its neighbour links.
std::uint64_t search_print(const Stl_Triangle *t) {
  std::uint64_t h = 0x243F6A8885A308D3ull;
  const auto add = [&h](std::uint64_t w) { h = cln_mix64(h ^ w); };
  for (const Stl_Point *p : t->vertex) {
    add(reinterpret_cast<std::uintptr_t>(p));
    add(std::uint64_t(float_bits(p->x)) << 32 | float_bits(p->y));
    add(float_bits(p->z));
  }
  add(std::uint64_t(float_bits(t->normal[0])) << 32 | float_bits(t->normal[1]));
  add(float_bits(t->normal[2]));
  for (std::uintptr_t link : t->neighbour) add(link);
  return h | 1;  // 0 is an empty position
}

// Records every numbered triangle's print by pool position; when `compare`,
// first marks those whose print differs from the last search's. True when
// one differs.
bool note_search_prints(Stl_Maillage &m, bool compare) {
  std::vector<std::uint64_t> &prints = m.searchPrints;
  std::vector<std::uint8_t> &changed = m.searchChanged;
  const std::size_t before = compare ? prints.size() : 0;
  prints.resize(m.triangles.highWater > 0 ? static_cast<std::size_t>(m.triangles.highWater) : 0);
  changed.assign(prints.size(), 0);
  bool any = false;
  std::size_t at = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    const std::size_t i = at++;
    if (i >= prints.size()) prints.push_back(0), changed.push_back(0);
    const bool live = t->vertex[1] && t->vertex[2] && t->vertex[2] != reinterpret_cast<Stl_Point *>(kAllOnes);
    const std::uint64_t print = live && t->real() ? search_print(t) : 0;
    if (compare && print != 0 && (i >= before || prints[i] != print)) changed[i] = 1, any = true;
    prints[i] = print;
  }
  return any;
}

// The marks and numbers a search leaves on the triangles.
void finish_search(Stl_Maillage &m) {
  long running = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    ++running;
    if (!t->vertex[1]) continue;
    t->workLink = nullptr;
    t->flags &= ~kTriVisited;
    t->number = static_cast<std::int32_t>(running);
  }
}

}  // namespace

cln_mesh_print cln_take_mesh_print(const Stl_Maillage &m) {
  cln_mesh_print print{0x243F6A8885A308D3ull, 0x13198A2E03707344ull};
  const auto add = [&print](std::uint64_t w) {
    print.a = cln_mix64(print.a ^ w);
    print.b = cln_mix64(print.b + (w ^ 0x9E3779B97F4A7C15ull));
  };
  add(m.triangles.highWater);
  add(m.triangles.liveCount);
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    for (const Stl_Point *p : t->vertex) {
      add(reinterpret_cast<std::uintptr_t>(p));
      if (!cln_valid_slot(p)) continue;
      for (const double c : {p->x, p->y, p->z}) {
        std::uint64_t bits;
        std::memcpy(&bits, &c, sizeof bits);
        add(bits);
      }
    }
    for (std::uintptr_t link : t->neighbour) add(link);
  }
  return print;
}

void Stl_Bool::buildCollisionGrids(int nbSteps, int iteration, int, int zone1, int zone2, int linkSwitch, int) {
  Stl_Maillage &m = *mesh;
  for (int i = 0; i < 2; ++i)
    if (m.overlapZones[i]) m.overlapZones[i]->domain = i == 0 ? zone1 : zone2;
  const long nt = static_cast<long>(m.triangles.liveCount);
  if (m.segments.initialised() && m.segments.liveCount > 0)
    reset_pair_set(m.testedPairs[1], 2 * (static_cast<long>(m.segments.liveCount) + nt) + 2000);
  if (m.keptPoints.initialised() && m.keptPoints.liveCount > 0)
    reset_pair_set(m.testedPairs[2], 2 * (static_cast<long>(m.keptPoints.liveCount) + nt) + 2000);
  reset_pair_set(m.testedPairs[0], nt / 16 + 1000);
  reset_list(m.pPoolTriTest, true);
  reset_list(m.pPoolSegPntTest, false);
  reset_list(m.defaultsFilter, true);

  double extent = 0;
  {
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
      if (t->real())
        for (const Stl_Point *p : t->vertex) {
          const double x[3] = {p->x, p->y, p->z};
          for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], x[k]), hi[k] = std::max(hi[k], x[k]);
        }
    if (m.grid.xmax > m.grid.xmin)
      extent = std::max({m.grid.xmax - m.grid.xmin, m.grid.ymax - m.grid.ymin, m.grid.zmax - m.grid.zmin});
    else
      for (int k = 0; k < 3; ++k) extent = std::max(extent, hi[k] - lo[k]);
  }
  const double cell = extent / std::max(nbSteps, 1);
  long running = 0;
  {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      ++running;
      if (!t->vertex[1] || !t->vertex[2] || t->vertex[2] == reinterpret_cast<Stl_Point *>(kAllOnes)) continue;
      t->number = static_cast<std::int32_t>(running);
      t->zoneWord = 0;
    }
  }
  m.clearDomainPairs();
  // A repeated search after one that found no pair tests only the pairs
  // holding a triangle changed since (the others were tested then); with
  // none and no segments or kept points to test, it has nothing to sweep.
  // After one that found pairs it tests every pair again: a search with
  // other planes then finds pairs among unchanged triangles too, which the
  // repairs use.
  const bool restricted = iteration > 0 && !m.searchPrints.empty() && !m.searchFoundPairs;
  m.searchFoundPairs = false;
  const bool anyChanged = note_search_prints(m, restricted);
  m.searchRestricted = restricted;
  const bool others = (m.segments.initialised() && m.segments.liveCount > 0) ||
                      (m.keptPoints.initialised() && m.keptPoints.liveCount > 0);
  if (restricted && !anyChanged && !others) {
    finish_search(m);
    return;
  }

  // The grid lives in the library's allocator; it is destroyed however the sweeps end.
  void *room = quorvane_malloc(sizeof(Stl_CollisionGrid));
  if (!room) cln_raise(kClnNoMemory);
  auto *grid = new (room) Stl_CollisionGrid;
  grids[0] = grid;
  struct Release {
    Stl_Bool *owner;
    Stl_CollisionGrid *grid;
    ~Release() {
      grid->~Stl_CollisionGrid();
      quorvane_free(grid);
      owner->grids[0] = nullptr;
    }
  } release{this, grid};
  int rotated = 0;
  try {
    for (int sweepNumber = 0; sweepNumber < 3; ++sweepNumber) {
      progress.startStage(progress.current + 1);
      if (sweepNumber == 0) grid->init(&m, iteration, cell);
      else grid->rebuild(iteration, cell);
      grid->sweep(sweepNumber, linkSwitch, &progress, overlapDistance, overlapCos);
      m.rotateAxes();
      ++rotated;
    }
  } catch (...) {
    // The coordinates go back in place before the error leaves.
    while (rotated++ % 3) m.rotateAxes();
    throw;
  }
  finish_search(m);
}
