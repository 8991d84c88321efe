// The first quad-dominant mesh: every pair of adjacent inside triangles is
// rated as a candidate quadrilateral, pairs are taken greedily from the edge
// heap, and the pairs and leftover triangles become the Q1 complixes.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "plexura/kernel/xoqms_m/xoqms.h"

namespace {

// Turns a triangulation into quadrilaterals and leftover triangles in two stages that share the
// mesh block w->msh. Q_EdgeDefinition builds the adjacency and the edge table and rates the edges;
// Q_Q1MeshGeneration uses those ratings, so it has to run second. A chosen pair is first recorded
// as the mates of two simplices, and Q_SetComplix then turns mates into numbered complixes with
// neighbours and boundary marks. Numbering starts at 1, and 0 stands for no simplex or complix. A
// step that fails returns a status, which ends the stage at once.
constexpr double kInvalidQuality = -0.5;
constexpr double kInvalidKey = -10;
// A boundary corner scoring 0.19 rejects the pair, while the same score at an interior corner
// merely lowers its quality.
constexpr double kBoundaryCornerFloor = 0.2;
// Just below zero, so Q_PairSimplices, which takes qualities from 0 upwards, refuses the pair, yet
// distinct from kInvalidQuality.
constexpr double kRejectedAtBoundary = -1e-6;

int next3(int k) { return k == 2 ? 0 : k + 1; }
int prev3(int k) { return k == 0 ? 2 : k - 1; }

void position(const xoqms_vertex &p, double x[2]) { x[0] = p.u, x[1] = p.v; }
void metric(const xoqms_vertex &p, double m[3]) { m[0] = p.m11, m[1] = p.m12, m[2] = p.m22; }

// Mapped angle at `apex` between `a` and `b`, optionally plus the angle
// between `b` and `c`, both in the apex's metric.
double corner_value(const xoqms_msh &m, std::int32_t apex, std::int32_t a, std::int32_t b, std::int32_t c) {
  double o[2], pa[2], pb[2], mm[3];
  position(m.qvx[apex], o);
  position(m.qvx[a], pa);
  position(m.qvx[b], pb);
  metric(m.qvx[apex], mm);
  double t = xoqms_angle(o, pa, pb, mm);
  // Vertex numbers start at 1, so c == 0 means that the corner lies in one triangle. Otherwise the
  // two angles are added before scoring, because the quadrilateral has a single corner there.
  if (c) {
    double pc[2];
    position(m.qvx[c], pc);
    t += xoqms_angle(o, pb, pc, mm);
  }
  return xoqms_right_angle_score(t);
}

double candidate_quality(const xow *w, const xoqms_edge &e) {
  const xoqms_msh &m = w->msh;
  const xoqms_simplex &t1 = m.qsx[e.simplex], &t2 = m.qsx[e.neighbour];
  // The shared edge lies opposite vertex `local`, so k and mv are the two tips, and l and n are
  // the ends of the diagonal that disappears. The corners at l and n therefore span both
  // triangles.
  const std::int32_t k = t1.vertex[e.local], l = t1.vertex[next3(e.local)], n = t1.vertex[prev3(e.local)];
  const std::int32_t mv = t2.vertex[e.neighbour_local];
  const std::int32_t corners[4] = {k, l, mv, n};
  const double values[4] = {corner_value(m, k, n, l, 0), corner_value(m, l, k, n, mv),
                            corner_value(m, mv, l, n, 0), corner_value(m, n, k, l, mv)};
  double q = 1;
  for (int i = 0; i < 4; ++i) {
    // Vertices numbered up to nbv count as boundary vertices. With scores 0.9, 0.7, 0.8 and a
    // boundary corner at 0.1, the pair is rated -1e-6 and not 0.1.
    const double v =
        corners[i] <= m.nbv && values[i] < kBoundaryCornerFloor ? kRejectedAtBoundary : values[i];
    q = i == 0 ? v : std::min(q, v);
  }
  return q;
}

// The equal references keep a quadrilateral from spanning two subdomains. A neighbour of 0 is
// tested first, before it could be used as a simplex number.
bool valid_candidate(const xow *w, const xoqms_edge &e) {
  const xoqms_msh &m = w->msh;
  if (e.neighbour == 0) return false;
  const xoqms_simplex &t1 = m.qsx[e.simplex], &t2 = m.qsx[e.neighbour];
  return !t1.constrained[e.local] && t1.state != kQsxOutside && t2.state != kQsxOutside &&
         t1.reference == t2.reference;
}

// Takes an edge out of the pairing: out of the heap, and rated so that its
// neighbours' keys see it as a pair that cannot happen.
void drop_candidate(xow *w, std::int32_t e) {
  xoqms_edge &x = w->msh.fx[e];
  // Position 0 marks an edge that was refused, dropped before or already popped. Returning here
  // keeps its rating and avoids a second removal.
  if (x.heap_position <= 0) return;
  x.quality = kInvalidQuality;
  x.key = kInvalidKey;
  Q_HeapRemove(w, x.heap_position);
  x.heap_position = 0;
}

void rekey_around(xow *w, std::int32_t t) {
  xoqms_msh &m = w->msh;
  if (t == 0 || m.qsx[t].state == kQsxOutside) return;
  for (int k = 0; k < 3; ++k) {
    const std::int32_t e = m.qsx[t].edge[k];
    if (e <= 0 || m.fx[e].heap_position <= 0) continue;
    xoqms_edge_key(w, e);
    Q_HeapUpdate(w, m.fx[e].heap_position);
  }
}

xoqms_complix new_complix(const xoqms_simplex &s, std::int32_t source, std::int32_t mate) {
  xoqms_complix c{};
  c.reference = s.reference;
  c.degenerate = s.degenerate;
  c.mark = source;
  c.second_source = mate;
  return c;
}

// Marks the side from a to b of complix c and the side from b to a of its
// neighbour; false when no such side is found.
bool mark_side(xoqms_msh &m, std::int32_t c, int p) {
  xoqms_complix &x = m.cx[c];
  x.side[p] = -1;
  const std::int32_t n = x.neighbour[p];
  if (n <= 0) return true;
  const int count = x.corner_count;
  // Side p runs from corner p to the next corner. Neighbours with the same orientation list a
  // common side in opposite directions: 5 to 9 here is 9 to 5 there.
  const std::int32_t a = x.vertex[p], b = x.vertex[(p + 1) % count];
  xoqms_complix &y = m.cx[n];
  for (int j = 0; j < y.corner_count; ++j)
    if (y.vertex[j] == b && y.vertex[(j + 1) % y.corner_count] == a) y.side[j] = -1;
  return true;
}

}  // namespace

// Turns around vertex a, from complix to complix, until one has the directed side a to b. A side
// that is not found is no error: the result is 0 with complix 0 and side -1, so the caller must
// test complix. The start complix has to contain a.
int xoqms_find_side(xow *w, const xoqms_array<xoqms_complix> &cx, std::int32_t start, std::int32_t a,
                    std::int32_t b, std::int32_t &complix, int &side) {
  complix = 0;
  side = -1;
  if (start <= 0) return 0;
  // The first walk ends where there is no neighbour, so a second one leaves start in the other
  // direction to reach the rest of an open fan.
  for (int way = 0; way < 2; ++way) {
    std::int32_t c = start;
    // The bound ends a walk that circles without ever coming back to start.
    for (std::int64_t steps = 0; steps <= cx.capacity; ++steps) {
      const xoqms_complix &x = cx[c];
      const int p = Q_SearchVertex(w, x, a);
      if (p < 0) return w->error.status;
      const int count = x.corner_count == 4 ? 4 : 3;
      if (x.vertex[(p + 1) % count] == b) {
        complix = c, side = p;
        return 0;
      }
      // way 0 crosses the side arriving at a, way 1 the side leaving it
      c = way == 0 ? x.neighbour[(p + count - 1) % count] : x.neighbour[p];
      if (c <= 0 || !cx.holds(c)) break;
      // Back at start the fan is closed, and turning the other way would find nothing new.
      if (c == start) return 0;
    }
  }
  return 0;
}

void xoqms_say_population(xow *w, int quadrilaterals, int triangles) {
  const float n = static_cast<float>(quadrilaterals + triangles);
  // 3 quadrilaterals and 1 triangle print 75.00 and 25.00; an empty mesh prints zeros and avoids a
  // division by zero.
  auto percent = [n](int k) { return n > 0 ? static_cast<double>(static_cast<float>(k) * 100.0f / n) : 0.0; };
  xoqms_say(w, 49, "Quadrilaterals --> %6d   %6.2f\n", quadrilaterals, percent(quadrilaterals));
  xoqms_say(w, 49, "Triangles      --> %6d   %6.2f\n", triangles, percent(triangles));
}

void Q_SetEdgesQuality(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 49, "********** edges quality setting **********\n");
  for (std::int32_t e = 1; e <= m.nfx; ++e) {
    xoqms_edge &x = m.fx[e];
    if (valid_candidate(w, x)) {
      x.quality = candidate_quality(w, x);
      x.key = 0;
    } else {
      x.quality = kInvalidQuality;
      x.key = kInvalidKey;
    }
  }
  // Keys wait for this second pass because they take the ratings of neighbouring edges into
  // account, and those must be in place first. The limit -9 separates the provisional key 0 from
  // the -10 of a refused edge.
  for (std::int32_t e = 1; e <= m.nfx; ++e)
    if (m.fx[e].key > -9) xoqms_edge_key(w, e);
}

int Q_EdgeDefinition(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 29, "<<<<<<<<<< EDGE DEFINITION >>>>>>>>>>\n");
  const double start = xoqms_clock(w);
  if (w->xo2d.metric_flag == 1) Q_SetDegeneratedSimplices(w);
  if (const int s = Q_SetSimplexAdjacency(w)) return s;
  if (const int s = Q_IdentifyConstrainedEdges(w)) return s;
  if (const int s = Q_SetSimplexDegree(w)) return s;
  if (const int s = Q_SetEdges(w)) return s;
  // Rating reads the constrained flags, simplex states and edge records, so it follows the steps
  // that prepare them.
  Q_SetEdgesQuality(w);
  Q_EdgeQuality(w);
  m.time.edges = xoqms_clock(w) - start;
  m.time.total += m.time.edges;
  return 0;
}

int Q_PairSimplices(xow *w) {
  xoqms_msh &m = w->msh;
  m.nhp = 0;
  for (std::int32_t e = 1; e <= m.nfx; ++e) {
    m.fx[e].heap_position = 0;
    // Written as a negation so that a NaN quality is refused too.
    if (!(m.fx[e].quality >= 0)) continue;
    if (!Q_HeapInsert(w, e))
      return xoqms_fail(w, 50, 2, "     error --> not enough memory for heap (%ld bytes)\n",
                        static_cast<long>((m.nhp + 2LL) * static_cast<long long>(sizeof(std::int32_t))));
  }
  while (m.nhp > 0) {
    const std::int32_t e = Q_HeapPop(w);
    m.fx[e].heap_position = 0;
    const xoqms_edge x = m.fx[e];
    m.qsx[x.simplex].mate = x.neighbour;
    m.qsx[x.neighbour].mate = x.simplex;
    // Both triangles are now taken. Dropping their other edges from the heap keeps either one from
    // being paired a second time.
    for (int k = 0; k < 3; ++k) {
      if (k != x.local) drop_candidate(w, m.qsx[x.simplex].edge[k]);
      if (k != x.neighbour_local) drop_candidate(w, m.qsx[x.neighbour].edge[k]);
    }
    // New keys are computed after the drops are finished; mixing the two loops would rate some
    // edges against pairs that are about to vanish.
    for (int k = 0; k < 3; ++k) {
      if (k != x.local) rekey_around(w, m.qsx[x.simplex].neighbour[k]);
      if (k != x.neighbour_local) rekey_around(w, m.qsx[x.neighbour].neighbour[k]);
    }
  }
  return 0;
}

int Q_SetComplix(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 49, "********** set complix **********\n");
  m.ncx = 0;
  int quadrilaterals = 0, triangles = 0;
  for (std::int32_t i = 1; i <= m.nt; ++i) m.qsx[i].complix = 0;
  for (std::int32_t i = 1; i <= m.nt; ++i) {
    xoqms_simplex &s = m.qsx[i];
    // The second triangle of a pair already has state kQsxPaired when the loop reaches it, so a
    // pair yields one complix. Outside triangles get complixes as well but are not counted.
    if (s.state != kQsxNumbered && s.state != kQsxOutside) continue;
    const std::int32_t c = m.ncx + 1;
    if (!m.cx.holds(c))
      return xoqms_fail(w, 51, 2, "     error --> not enough memory for complix (%ld bytes)\n",
                        static_cast<long>((c + 1LL) * static_cast<long long>(sizeof(xoqms_complix))));
    m.ncx = c;
    const std::int32_t mate = s.state == kQsxNumbered ? s.mate : 0;
    xoqms_complix x = new_complix(s, i, mate);
    if (mate > 0) {
      xoqms_simplex &t = m.qsx[mate];
      // k and j are the corners facing the shared edge. Triangles (1,2,3) and (4,3,2) share 2-3,
      // so k = j = 0 and the complix becomes (1,2,4,3), with the old edge as the diagonal between
      // corners 1 and 3.
      const int k = xoqms_neighbour_position(w, i, mate), j = xoqms_neighbour_position(w, mate, i);
      x.corner_count = 4;
      x.vertex[0] = s.vertex[k], x.vertex[1] = s.vertex[next3(k)];
      x.vertex[2] = t.vertex[j], x.vertex[3] = s.vertex[prev3(k)];
      s.state = t.state = kQsxPaired;
      t.complix = c;
      ++quadrilaterals;
    } else {
      x.corner_count = 3;
      for (int k = 0; k < 3; ++k) x.vertex[k] = s.vertex[k];
      if (s.state != kQsxOutside) ++triangles;
    }
    s.complix = c;
    for (int k = 0; k < x.corner_count; ++k) m.qvx[x.vertex[k]].complix = c;
    m.cx[c] = x;
  }
  // Across each side, the complix of the simplex on the other side of it.
  auto across = [&](std::int32_t t) { return t ? m.qsx[t].complix : 0; };
  // Linking needs the complix number of simplices with higher indices too, so it cannot be merged
  // into the loop above.
  for (std::int32_t c = 1; c <= m.ncx; ++c) {
    xoqms_complix &x = m.cx[c];
    const xoqms_simplex &s = m.qsx[x.mark];
    if (x.corner_count == 3) {
      // Side k joins corners k and k + 1 and faces the remaining corner: side 0 joins 0 and 1, so
      // its neighbour is stored at prev3(0) = 2.
      for (int k = 0; k < 3; ++k) x.neighbour[k] = across(s.neighbour[prev3(k)]);
      continue;
    }
    const xoqms_simplex &t = m.qsx[x.second_source];
    const int k = xoqms_neighbour_position(w, x.mark, x.second_source);
    auto opposite_in_mate = [&](std::int32_t v) {
      for (int j = 0; j < 3; ++j)
        if (t.vertex[j] == v) return t.neighbour[j];
      return 0;
    };
    // Sides 0 and 3 belong to the first triangle, sides 1 and 2 to its mate. In the mate, side 1
    // faces corner 3 and side 2 faces corner 1.
    x.neighbour[0] = across(s.neighbour[prev3(k)]);
    x.neighbour[1] = across(opposite_in_mate(x.vertex[3]));
    x.neighbour[2] = across(opposite_in_mate(x.vertex[1]));
    x.neighbour[3] = across(s.neighbour[next3(k)]);
  }
  // search_complix gives xoqms_find_side a complix that contains the vertex, so it is set before
  // the boundary edges are looked up.
  for (std::int32_t c = 1; c <= m.ncx; ++c) {
    xoqms_complix &x = m.cx[c];
    std::fill(std::begin(x.side), std::end(x.side), 0);
    for (int k = 0; k < x.corner_count; ++k) m.qvx[x.vertex[k]].search_complix = c;
  }
  for (std::int32_t i = 1; i <= m.nbe; ++i) {
    const std::int32_t a = m.ee[i].a;
    std::int32_t c = 0;
    int p = -1;
    if (const int status = xoqms_find_side(w, m.cx, m.qvx[a].search_complix, a, m.ee[i].b, c, p)) return status;
    if (c > 0) mark_side(m, c, p);
  }
  xoqms_say_population(w, quadrilaterals, triangles);
  return 0;
}

void Q_EvalComplixQuality(xow *w, std::int32_t complix) {
  xoqms_msh &m = w->msh;
  xoqms_complix &c = m.cx[complix];
  if (c.corner_count != 4) {
    c.quality = Q_TriangleQualityMetric(w, c.vertex[0], c.vertex[1], c.vertex[2]);
    return;
  }
  double corners[4][2], metrics[4][3];
  for (int k = 0; k < 4; ++k) {
    position(m.qvx[c.vertex[k]], corners[k]);
    metric(m.qvx[c.vertex[k]], metrics[k]);
  }
  int nonconvex = 0;
  c.quality = xoqms_quad_quality(corners, metrics, nonconvex);
}

double xoqms_quad_quality(const double corners[4][2], const double metrics[4][3], int &nonconvex) {
  double q = 1;
  nonconvex = 0;
  for (int k = 0; k < 4; ++k) {
    // The angle runs from the previous corner to the next. One that is zero or negative counts as
    // nonconvex and scores 0, so a single such corner pulls the quality down to 0 or less.
    const double t = xoqms_angle_tested(corners[k], corners[(k + 3) % 4], corners[(k + 1) % 4], metrics[k]);
    if (t <= 0) ++nonconvex;
    q = std::min(q, t > 0 ? xoqms_right_angle_score(t) : 0.0);
  }
  return q;
}

// The callback receives just a number, so it must write its quality into the same array that is
// passed as cx. Qualities 0.5 and 0.9 give minimum 0.5 and average 0.7; with nothing active the
// minimum stays 1.
void xoqms_rate_complixes(xow *w, xoqms_array<xoqms_complix> &cx, std::int32_t count,
                          void (*evaluate)(xow *, std::int32_t)) {
  double minimum = 1, sum = 0;
  std::int32_t active = 0;
  for (std::int32_t c = 1; c <= count; ++c) {
    if (!xoqms_in_subdomain_complix(w, cx[c].reference)) continue;
    evaluate(w, c);
    minimum = std::min(minimum, cx[c].quality);
    sum += cx[c].quality;
    ++active;
  }
  w->msh.quality_min = minimum;
  w->msh.quality_average = active ? sum / active : 0;  // an empty domain has mean 0
}

void Q_SetComplixQuality(xow *w) {
  xoqms_say(w, 49, "********** complix quality setting **********\n");
  xoqms_rate_complixes(w, w->msh.cx, w->msh.ncx, Q_EvalComplixQuality);
}

int Q_Q1MeshGeneration(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 29, "<<<<<<<<<< Q1 MESH GENERATION >>>>>>>>>>\n");
  const double start = xoqms_clock(w);
  // Complixes are built from the mates set here, and their degrees and qualities need the
  // complixes, so the order is fixed. The timings change only when the stage succeeds.
  if (const int s = Q_PairSimplices(w)) return s;
  if (const int s = Q_SetComplix(w)) return s;
  if (const int s = Q_SetComplixDegree(w, 1)) return s;
  Q_SetComplixQuality(w);
  Q_ComplixQuality(w);
  m.time.q1_generation = xoqms_clock(w) - start;
  m.time.total += m.time.q1_generation;
  return 0;
}
