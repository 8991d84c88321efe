// Dangling ends of feature lines (chains of edges whose edge word is set):
// counted in check mode; in repair mode closed by marking a mesh edge to a
// nearby end or to the nearer end of a marked edge beyond, else by a path
// of marked edges searched in waves towards the nearest feature line.

#include <cstdio>
#include <new>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/edge_checks.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"
#include "quorvane/alloc.h"

namespace {

constexpr std::uint32_t kEndMark = 0x80000000u;
constexpr int kPassSteps = 10000;

bool reserved(const void *p) { return reinterpret_cast<std::uintptr_t>(p) >= kFirstMarker; }

bool valid(const Stl_Triangle *t) { return t && !reserved(t) && t->real(); }

bool end_marked(const Stl_Point *p) { return cln_valid_slot(p) && (p->numberWord & kEndMark); }

double distance(const Stl_Point *a, const Stl_Point *b) {
  return qv::dist(qv::vec3(a->x, a->y, a->z), qv::vec3(b->x, b->y, b->z));
}

// Numbers every slot in use by its pool position and clears its visited bit.
void renumber(Stl_Maillage &m) {
  long position = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    ++position;
    if (!t->vertex[1]) continue;
    t->number = static_cast<std::int32_t>(position);
    t->flags &= ~kTriVisited;
  }
}

// The edge gets the mark 2, and the neighbour's side too when there is one.
void mark_edge(Stl_Maillage &m, Stl_Triangle *t, int k, const char *nullText) {
  if (t->edgeWord[k] == 0) t->edgeWord[k] = 2;
  const Stl_Triedge n = Stl_Triedge::fromLink(t->neighbour[k]);
  if (!n.triangle) {
    m.warning("Tnull", nullText);
    return;
  }
  if (n.triangle->edgeWord[n.edge] == 0) n.triangle->edgeWord[n.edge] = 2;
}

// Crosses the edge after the cursor's in its direction; false at a null link.
bool cross_next(Stl_DirEdge &c) {
  const std::uintptr_t link = c.triangle->neighbour[c.dir > 0 ? kNext[c.edge] : kPrev[c.edge]];
  if (!cln_link_triangle(link)) return false;
  c.triangle = cln_link_triangle(link);
  c.edge = cln_link_edge(link);
  return true;
}

struct Walks {
  Stl_Maillage &m;
  bool check;
  cln_pool *log = nullptr;         // the directed edges the repair walks visit
  Stl_DirEdge *ends = nullptr;     // kept entries: the edge arriving at a dangling end
  long endCapacity = 0, endCount = 0;
  int count = 0;

  // One pass from (t, e) in the direction; with `keep`, the end list is fed.
  void pass(Stl_Triangle *t, int e, int dir, bool keep) {
    Stl_DirEdge cur;
    cur.triangle = t, cur.edge = e, cur.dir = dir;
    t->flags |= kTriVisited;
    if (log) *static_cast<std::uint64_t *>(cln_pool_alloc(log)) = cln_make_link(t, e);
    bool slotHeld = false;
    for (int steps = 0;; ++steps) {
      if (steps >= kPassSteps) {
        char text[64];
        const long at = cln_pool_index_of(&m.triangles, t);
        std::snprintf(text, sizeof text, "check_Edges1 numT %ld", at);
        m.warning("2loop", text);
        return;
      }
      Stl_Point *origin = cur.origin();
      cur.nextMarkedEdgeManifold();
      if (cur.triangle == t && cur.edge == e) return;
      cur.triangle->flags |= kTriVisited;
      if (log) *static_cast<std::uint64_t *>(cln_pool_alloc(log)) = cln_make_link(cur.triangle, cur.edge);
      if (cur.extremity() == origin) {
        Stl_Point *end = cur.origin();
        ++count;
        end->numberWord |= kEndMark;
        if (check) record_end(end);
        if (keep && slotHeld && endCount + 1 < endCapacity) ++endCount;
        return;
      }
      if (keep && endCount < endCapacity) {
        ends[endCount] = cur;
        slotHeld = true;
      }
    }
  }

  // The defect group of a dead end: kind 6, the triangles around it, 0.
  void record_end(Stl_Point *end) {
    cln_pool *list = m.defectLists[2];
    if (!list || !list->initialised()) return;
    const auto push = [&](std::uint64_t w) { *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = w; };
    push(6);
    Stl_LoopGuard guard(1000, 100);
    for (Stl_BallNode *b = end->ball; b && guard.step(b); b = b->next)
      if (b->triangle) push(reinterpret_cast<std::uintptr_t>(static_cast<Stl_Triangle *>(b->triangle)));
    push(0);
  }

  // Every valid triangle not yet visited starts walks from its edges.
  void all(bool keep) {
    long position = 0;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      ++position;
      if (!valid(t) || (t->flags & kTriVisited)) continue;
      t->number = static_cast<std::int32_t>(position);
      for (int e : {0, 1, 2}) {
        const bool starts = t->edgeWord[e] != 0 || (check && !keep && Stl_Triedge(t, e).fanCount(0) != 2);
        if (!starts) continue;
        pass(t, e, 1, keep);
        pass(t, e, -1, keep);
      }
    }
  }
};

// First try: the mesh edges around b whose far end is another dangling end.
bool close_adjacent(Stl_Maillage &m, const Stl_DirEdge &a) {
  Stl_DirEdge cur = a;
  if (!cross_next(cur)) return false;
  bool marked = false;
  for (int steps = 0;; ++steps) {
    if (steps >= kPassSteps) {
      m.warningAt("loop", "check_Edges1", cur.triangle);
      break;
    }
    Stl_Triangle *t = cur.triangle;
    if (t->edgeWord[cur.edge] != 0) break;
    Stl_Point *o = t->vertex[kNext[cur.edge]], *x = t->vertex[kPrev[cur.edge]];
    if (!cln_valid_slot(o) || !cln_valid_slot(x)) {
      m.warningAt("3tedZA", "check_Edges1", t);
      break;
    }
    if (Stl_Triedge(t, cur.edge).fanCount(0) != 2) break;
    if (end_marked(cur.origin())) {
      mark_edge(m, t, cur.edge, "checkEdge1_b");
      marked = true;
    }
    if (!cross_next(cur)) break;
  }
  return marked;
}

// Second try: the edge from b to the nearer end of a marked edge beyond.
void close_towards_line(Stl_Maillage &m, const Stl_DirEdge &a) {
  Stl_DirEdge cur = a;
  if (!cross_next(cur) || cur.triangle->edgeWord[cur.edge] != 0) return;
  Stl_Point *b = a.extremity();
  double best = 1e20;
  Stl_Triangle *bestT = nullptr;
  int bestE = 0;
  for (int crossings = 0;; ++crossings) {
    if (crossings >= kPassSteps) {
      m.warningAt("2loop", "check_Edges1", cur.triangle);
      break;
    }
    Stl_Triangle *t = cur.triangle;
    const int f = cur.edge;
    const int far = cur.dir > 0 ? kPrev[f] : kNext[f];
    if (t->edgeWord[far] == 0) break;
    // The far edge's ends in its direction: towards its extremity on a tie.
    const int toExtremity = f;                              // the edge from b to the far edge's extremity
    const int toOrigin = cur.dir > 0 ? kNext[f] : kPrev[f];  // and to its origin
    Stl_Point *extremity = t->vertex[cur.dir > 0 ? kNext[f] : kPrev[f]];
    Stl_Point *origin = t->vertex[f];
    const double dx = distance(b, extremity), dorig = distance(b, origin);
    if (dx <= dorig && dx < best) best = dx, bestT = t, bestE = toExtremity;
    else if (dorig < dx && dorig < best) best = dorig, bestT = t, bestE = toOrigin;
    if (!cross_next(cur) || cur.triangle->edgeWord[cur.edge] != 0) break;
  }
  if (best < 1e10 && bestT) mark_edge(m, bestT, bestE, "check_Edges1_tedC");
}

// A point's path record: the distance from the end being closed and the
// tagged edge by which the point was reached.
struct PathRecord {
  double distance;
  std::uint64_t predecessor;
};

PathRecord *record_of(const Stl_Point *p) { return static_cast<PathRecord *>(p->workPtr); }

// The path search from the dangling end of `a` towards the nearest other
// feature-line point, then the marked path traced back (new points where
// the path crosses an edge).
struct PathSearch {
  Stl_Maillage &m;
  cln_pool &log;
  const Stl_DirEdge *ends;
  long endCount;
  int waves;
  cln_pool front{}, records{};

  PathSearch(Stl_Maillage &mesh, cln_pool &walkLog, const Stl_DirEdge *e, long n, int w)
      : m(mesh), log(walkLog), ends(e), endCount(n), waves(w) {
    cln_pool_init(&front, 8, 1000);
    cln_pool_init(&records, 16, 1000);
  }
  ~PathSearch() {
    forget();
    cln_pool_free(&front);
    cln_pool_free(&records);
  }
  PathSearch(const PathSearch &) = delete;
  PathSearch &operator=(const PathSearch &) = delete;

  // The reached points lose their records before the records are released.
  void forget() {
    if (!front.initialised()) return;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &front);
    while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
      const Stl_Triedge te = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(*w));
      if (te.triangle) te.origin()->workPtr = nullptr;
    }
    cln_pool_reset(&front);
    cln_pool_reset(&records);
  }

  void reach(Stl_Point *p, double distance, std::uint64_t predecessor, std::uint64_t originEdge) {
    auto *r = static_cast<PathRecord *>(cln_pool_alloc(&records));
    r->distance = distance;
    r->predecessor = predecessor;
    p->workPtr = r;
    *static_cast<std::uint64_t *>(cln_pool_alloc(&front)) = originEdge;
  }

  bool ends_an_entry(const Stl_Point *p) const {
    for (long i = 0; i < endCount; ++i)
      if (ends[i].extremity() == p) return true;
    return false;
  }

  void close(const Stl_DirEdge &a) {
    Stl_DirEdge a2 = a;
    a2.nextMarkedEdgeManifold();
    if (a2.extremity() != a.origin()) return;  // no longer a dead end
    forget();
    Stl_Point *b = a2.origin();
    const std::uint64_t seed = cln_make_link(a2.triangle, a2.dir > 0 ? a2.edge : kNext[a2.edge]);
    reach(b, 0, seed, seed);
    Stl_Point *target = nullptr;
    for (int k = 0; k < waves && !target; ++k) {
      // Every feature-line point is a target but b and its nearest neighbours on its own line.
      cln_pool_iter it;
      cln_pool_iter_init(&it, &log);
      while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
        const Stl_Triedge te = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(*w));
        te.triangle->vertex[kNext[te.edge]]->numberWord |= kEndMark;
        te.triangle->vertex[kPrev[te.edge]]->numberWord |= kEndMark;
      }
      Stl_DirEdge own = a;
      for (int i = 0; i < k + 4; ++i) {
        own.origin()->numberWord &= ~kEndMark;
        own.extremity()->numberWord &= ~kEndMark;
        own.nextMarkedEdgeManifold();
      }
      relax(target);
    }
    if (target) trace(target);
  }

  // One wave over the front entries present at its start.
  void relax(Stl_Point *&target) {
    const std::uint64_t present = front.liveCount;
    std::uint64_t done = 0;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &front);
    while (done < present) {
      auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it));
      if (!w) break;
      ++done;
      const Stl_Triedge entry = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(*w));
      Stl_Point *o = entry.origin();
      const PathRecord *from = record_of(o);
      if (!from) continue;
      Stl_Triangle *t = entry.triangle;
      int e = entry.edge;
      for (int steps = 0; steps < 4000; ++steps) {
        Stl_Point *n = t->vertex[kPrev[e]];
        if (cln_valid_slot(n) && t->real()) {
          const double direct = from->distance + distance(o, n);
          const double crossing = Stl_Triedge(t, kPrev[e]).crossingEstimate(nullptr);
          const std::uint64_t predecessor = crossing < direct ? cln_make_link(t, kPrev[e]) : cln_make_link(t, e);
          if (PathRecord *r = record_of(n)) {
            if (r->distance > direct) r->distance = direct, r->predecessor = predecessor;
          } else {
            reach(n, direct, predecessor, cln_make_link(t, kNext[e]));
          }
          if (end_marked(n)) choose(target, n);
        }
        const std::uintptr_t link = t->neighbour[kPrev[e]];
        if (!cln_link_triangle(link)) break;
        t = cln_link_triangle(link);
        e = cln_link_edge(link);
        if (t == entry.triangle) break;
      }
    }
  }

  void choose(Stl_Point *&target, Stl_Point *n) {
    if (!target) {
      target = n;
      return;
    }
    const bool nEnds = ends_an_entry(n), tEnds = ends_an_entry(target);
    if (nEnds != tEnds) {
      if (nEnds) target = n;
      return;
    }
    if (record_of(n)->distance < record_of(target)->distance) target = n;
  }

  void trace(Stl_Point *target) {
    Stl_Point *l = target;
    for (int step = 0; step < waves + 1 && l && record_of(l); ++step) {
      const PathRecord *r = record_of(l);
      if (r->distance == 0) break;  // the start point: its seed record is not applied
      const Stl_Triedge pred = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(r->predecessor));
      Stl_Triangle *t = pred.triangle;
      const int e = pred.edge;
      if (!t || !t->real()) break;
      if (l == t->vertex[kPrev[e]]) {
        l = t->vertex[kNext[e]];
        mark_edge(m, t, e, "check_Edges1");
        continue;
      }
      const Stl_Triedge across = Stl_Triedge::fromLink(t->neighbour[e]);
      if (!across.triangle) break;
      Stl_Point *q = across.triangle->vertex[across.edge];
      double at[3];
      if (!(Stl_Triedge(t, e).crossingEstimate(at) < 1e10)) break;
      Stl_Point *p = m.newPointAt(at);
      if (m.addPointOnTriedge(t, e, p)) {
        mark_edge(m, t, kNext[e], "check_Edges1");
        mark_edge(m, across.triangle, kNext[across.edge], "check_Edges1");
      }
      l = q;
    }
  }
};

}  // namespace

int check_Edges1(Stl_Maillage *mesh, int fix, int waves) {
  Stl_Maillage &m = *mesh;
  renumber(m);
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    p->numberWord &= ~kEndMark;
    p->workPtr = nullptr;
  }
  Walks w{m, fix == 0};
  w.all(false);
  if (w.count == 0) return 0;
  if (fix == 0) return w.count;

  renumber(m);
  w.endCapacity = w.count + 10;
  w.ends = static_cast<Stl_DirEdge *>(quorvane_calloc(static_cast<std::size_t>(w.endCapacity), sizeof(Stl_DirEdge)));
  if (!w.ends) cln_raise(kClnNoMemory);
  cln_pool log{};
  int kept = 0;
  try {
    cln_pool_init(&log, 8, 1000);
    w.log = &log;
    w.count = 0;
    w.all(true);
    kept = static_cast<int>(w.endCount);
    for (long i = 0; i < w.endCount; ++i)
      if (!close_adjacent(m, w.ends[i])) close_towards_line(m, w.ends[i]);
    if (waves > 0) {
      PathSearch search(m, log, w.ends, w.endCount, waves);
      for (long i = 0; i < w.endCount; ++i) search.close(w.ends[i]);
    }
  } catch (...) {
    cln_pool_free(&log);
    quorvane_free(w.ends);
    throw;
  }
  cln_pool_free(&log);
  quorvane_free(w.ends);
  return kept;
}
