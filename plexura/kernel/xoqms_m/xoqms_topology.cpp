// Connectivity of the patch triangulation and of the complix: adjacency
// through the edge hash, degenerate and constrained marking, edge
// numbering, vertex walks and degrees, validity, and the renumberings.

#include <algorithm>

#include "common/containers/linked_table.h"
#include "plexura/kernel/xoqms_m/xoqms.h"

namespace {

// Builds and maintains the links between simplices, complixes, vertices and edges in w->msh.
// Adjacency comes first, since constrained marking, edge numbering and the simplex walks all cross
// neighbour links. One template, walk_ball, turns around a vertex in either kind of mesh through a
// small adapter, and the degree functions count with it. Q_Compact removes dropped vertices and
// complixes and sets nv_read, which Q_Renumerotation then uses to find the four box corners and
// move them to the end. Failures go through xoqms_fail and come back as a non-zero status, whereas
// the validity functions return a count.
constexpr char kAdjacencyFailed[] = "Q_SetSimplexAdjacency: adjacency failed --> %d faces\n";
constexpr char kWalkFailed[] = "vertex walk around %d does not close\n";

// Corners of a triangle in cyclic order, for k from 0 to 2. Edge k lies opposite corner k, so its
// ends are next3(k) and prev3(k).
int next3(int k) { return k == 2 ? 0 : k + 1; }
int prev3(int k) { return k == 0 ? 2 : k - 1; }

// Chain head and key of the edge (a, b).
struct EdgeKey {
  std::int32_t head, key;
};
// The sum and the smaller end fix both ends whatever their order: (7, 3) and (3, 7) give head 10,
// key 3, while (4, 6) shares head 10 but has key 4.
EdgeKey edge_key(std::int32_t a, std::int32_t b) { return {a + b, std::min(a, b)}; }

// Walks the ball of `vertex` in a mesh of elements described by Mesh and
// counts the elements `count` accepts. It turns over the edge arriving at the
// vertex; on a null neighbour it goes back to the start and turns the other
// way, so a vertex on the border of the elements is counted too. Status 5
// when the walk takes more steps than there are elements.
template <class Mesh, class Count>
int walk_ball(xow *w, const Mesh &mesh, std::int32_t vertex, std::int32_t start, Count &&count) {
  // Bounds the walk when damaged links form a loop that never returns to the start; 64 bits keep
  // the + 1 from overflowing.
  const std::int64_t limit = static_cast<std::int64_t>(mesh.element_count()) + 1;
  std::int64_t steps = 0;
  std::int32_t e = start;
  bool open = false;
  do {
    // A missing corner means the link just followed leads to an element that does not touch the
    // vertex.
    const int p = mesh.position(e, vertex);
    if (p < 0) return xoqms_fail(w, 40, 5, kWalkFailed, vertex);
    // Elements are reported as they are met, so after a failure the caller's tallies are partial
    // and must be dropped.
    count(e);
    e = mesh.neighbour_arriving(e, p);
    if (e == 0) {
      open = true;
      break;
    }
    if (++steps > limit) return xoqms_fail(w, 41, 5, kWalkFailed, vertex);
  } while (e != start);
  if (!open) return 0;
  // The start was counted in the first turn, so this loop steps first and counts afterwards.
  e = start;
  for (;;) {
    const int p = mesh.position(e, vertex);
    if (p < 0) return xoqms_fail(w, 40, 5, kWalkFailed, vertex);
    e = mesh.neighbour_leaving(e, p);
    if (e == 0 || e == start) return 0;
    // Checked before counting, so that an element not touching the vertex never reaches the
    // callback.
    if (mesh.position(e, vertex) < 0) return xoqms_fail(w, 40, 5, kWalkFailed, vertex);
    count(e);
    if (++steps > limit) return xoqms_fail(w, 41, 5, kWalkFailed, vertex);
  }
}

struct SimplexMesh {
  const xoqms_msh &m;
  std::int32_t element_count() const { return m.nt; }
  int position(std::int32_t e, std::int32_t v) const {
    // Tested before the access, so a bad neighbour number ends as -1 and a failed walk, not as a
    // read past the simplices in use.
    if (!m.qsx.holds(e) || e > m.nt) return -1;
    const xoqms_simplex &s = m.qsx[e];
    for (int k = 0; k < 3; ++k)
      if (s.vertex[k] == v) return k;
    return -1;
  }
  // The edge from the corner before v to v lies opposite the corner after v.
  std::int32_t neighbour_arriving(std::int32_t e, int p) const { return m.qsx[e].neighbour[next3(p)]; }
  // The edge from v to the corner after it lies opposite the corner before v.
  std::int32_t neighbour_leaving(std::int32_t e, int p) const { return m.qsx[e].neighbour[prev3(p)]; }
};

struct ComplixMesh {
  const xoqms_array<xoqms_complix> &c;
  std::int32_t count;
  std::int32_t element_count() const { return count; }
  int position(std::int32_t e, std::int32_t v) const {
    if (e < 1 || e > count || !c.holds(e)) return -1;
    const xoqms_complix &x = c[e];
    // Any corner count other than 4 is taken as a triangle, here and in the other functions that
    // choose between 3 and 4.
    const int n = x.corner_count == 4 ? 4 : 3;
    for (int k = 0; k < n; ++k)
      if (x.vertex[k] == v) return k;
    return -1;
  }
  // Side k joins corner k to corner k + 1.
  std::int32_t neighbour_arriving(std::int32_t e, int p) const {
    const xoqms_complix &x = c[e];
    const int n = x.corner_count == 4 ? 4 : 3;
    // The arriving side starts at the corner before p; adding n keeps the index positive. For p =
    // 0 in a quadrilateral this is side 3, from corner 3 to corner 0.
    return x.neighbour[(p + n - 1) % n];
  }
  std::int32_t neighbour_leaving(std::int32_t e, int p) const { return c[e].neighbour[p]; }
};

int ball_count(xow *w, const xoqms_array<xoqms_complix> &c, std::int32_t count, std::int32_t vertex,
               int &quadrilaterals, int &triangles) {
  quadrilaterals = triangles = 0;
  const std::int32_t start = w->msh.qvx[vertex].complix;
  // Both 0 and -1 mean there is no complix to start from; that is a count of zero, not an error.
  if (start <= 0) return 0;
  return walk_ball(w, ComplixMesh{c, count}, vertex, start, [&](std::int32_t e) {
    const xoqms_complix &x = c[e];
    // Complixes outside the subdomains are still crossed, which keeps the turn going, but not
    // counted.
    if (!xoqms_in_subdomain_complix(w, x.reference)) return;
    (x.corner_count == 4 ? quadrilaterals : triangles)++;
  });
}

// Translates a vertex number through the final renumbering.
std::int32_t renumbered(std::int32_t v, std::int32_t read, std::int32_t nv) {
  // Moves the box corners, numbers read - 3 to read, behind the vertices added after them. With
  // read = 10 and nv = 15, 12 becomes 8, 8 becomes 13 and 5 stays. Q_Renumerotation must move the
  // vertex data by the same mapping.
  if (v > read) return v - 4;
  if (v >= read - 3) return v + nv - read;
  return v;
}

}  // namespace

bool xoqms_in_subdomain_complix(const xow *w, std::int32_t reference) {
  // Negative references pass this test, unlike the simplex version below, which starts at 1.
  return reference != 0 && reference <= w->msh.nsd;
}

bool xoqms_in_subdomain_simplex(const xow *w, std::int32_t reference) {
  return reference >= 1 && reference <= w->msh.nsd;
}

int xoqms_neighbour_position(const xow *w, std::int32_t t, std::int32_t s) {
  const xoqms_simplex &x = w->msh.qsx[t];
  // Position 2 is returned without a test, so s must already be known as a neighbour of t.
  return x.neighbour[0] == s ? 0 : x.neighbour[1] == s ? 1 : 2;
}

int xoqms_corner_position(const xoqms_complix &c, std::int32_t vertex) {
  // Likewise, 3 is the answer for a vertex that is not a corner at all.
  return c.vertex[0] == vertex ? 0 : c.vertex[1] == vertex ? 1 : c.vertex[2] == vertex ? 2 : 3;
}

namespace {

// Neighbours of the simplices of `t` through its edge hash: each edge is
// looked up under its two ends, the second simplex to bring it links both.
// Status 5 with texts.failed when the hash runs out or a link is not mutual.
int set_adjacency(xow *w, const xoqms_simplex_table &t, const xoqms_adjacency_texts &texts) {
  xoqms_say(w, 49, "%s", texts.setting);
  if (!t.hash.holds(5LL * t.nv)) return xoqms_fail(w, texts.site, 5, texts.failed, t.nt);
  // Heads at a + b (below 2 nv), the remaining 3 nv entries spare.
  qv::slotted_table<4, 1, std::int32_t> table{&t.hash[1].key};
  // Two different vertices add up to at most nv + (nv - 1), hence the last head at 2 nv - 1.
  std::int32_t spares = table.reset(2 * t.nv - 1, 5 * t.nv - 1);
  for (std::int32_t j = 1; j <= t.nt; ++j) {
    xoqms_simplex &s = t.simplices[j];
    for (int k = 0; k < 3; ++k) {
      // Cleared before the lookup; an edge that no later simplex shares keeps 0, which means no
      // neighbour.
      s.neighbour[k] = 0;
      const EdgeKey key = edge_key(s.vertex[next3(k)], s.vertex[prev3(k)]);
      bool added;
      const std::int32_t e = table.find_or_add(key.head, &key.key, spares, added);
      // No spare entry is left; the message gives the number of simplices not yet linked, the
      // current one included.
      if (e == 0) return xoqms_fail(w, texts.site + 1, 5, texts.failed, t.nt - j + 1);
      xoqms_hash &entry = t.hash[e];
      if (added) {
        entry.simplex = j, entry.local = k;
        continue;
      }
      // The entry goes on naming the first simplex. If 1, 2 and 3 share an edge, 3 replaces 2 as
      // the neighbour of 1 while 2 still names 1, and the verification below reports it.
      s.neighbour[k] = entry.simplex;
      t.simplices[entry.simplex].neighbour[entry.local] = j;
    }
  }

  xoqms_say(w, 49, "%s", texts.verification);
  int failed = 0, null_adjacency = 0;
  for (std::int32_t f = 1; f <= t.nt; ++f) {
    const xoqms_simplex &s = t.simplices[f];
    for (int k = 0; k < 3; ++k) {
      const std::int32_t n = s.neighbour[k];
      if (n == 0) {
        ++null_adjacency;
        continue;
      }
      const std::int32_t a = s.vertex[next3(k)], b = s.vertex[prev3(k)];
      const xoqms_simplex &u = t.simplices[n];
      // Finds the edge running from b to a in the neighbour, which must be oriented like f. For f
      // = (1, 2, 3) and k = 0, a = 2 and b = 3; in u = (3, 2, 5) that is corners 0 and 1, so edge
      // 2. Edge 1 is the fallback.
      int edge = 1;
      if (u.vertex[0] == b)
        edge = u.vertex[1] == a ? 2 : 1;
      else if (u.vertex[1] == b && u.vertex[2] == a)
        edge = 0;
      if (u.neighbour[edge] != f) {
        ++failed;
        xoqms_say(w, INT32_MIN, texts.pair_failed, f, k);
      }
    }
  }
  if (failed) return xoqms_fail(w, texts.site + 2, 5, texts.failed, failed);
  // Edges without a neighbour are reported but accepted, as a border has them.
  if (null_adjacency) xoqms_say(w, 49, texts.null_adjacency, null_adjacency);
  xoqms_say(w, 49, "%s", texts.success);
  return 0;
}

}  // namespace

int xoqms_simplex_adjacency(xow *w, const xoqms_simplex_table &table, const xoqms_adjacency_texts &texts) {
  return set_adjacency(w, table, texts);
}

int Q_SetSimplexAdjacency(xow *w) {
  xoqms_msh &m = w->msh;
  // The trailing 31 is the first of three error sites, since set_adjacency also uses site + 1 and
  // site + 2; 34 is taken by the next function.
  static constexpr xoqms_adjacency_texts kTexts = {
      "********** mesh adjacency setting **********\n", "********** mesh adjacency verification **********\n",
      "error adjacency faces %d index %d\n", kAdjacencyFailed, "%d null adjacency\n",
      "adjacency relationship succesfull\n", 31};
  return set_adjacency(w, {m.qsx, m.qtabh, m.nv, m.nt}, kTexts);
}

void Q_SetDegeneratedSimplices(xow *w) {
  xoqms_msh &m = w->msh;
  if (w->xo2d.metric_flag != 1) return;
  xoqms_say(w, 49, "********** simplex validity setting **********\n");
  // The boundary identifiers go into tabv, free until the compaction.
  if (!m.tabv.holds(m.nbv)) return;
  std::int32_t *id = m.tabv.data;
  // Entry 0 is cleared too, as vertex numbers start at 1 and the table has nbv + 1 entries.
  std::fill(id, id + m.nbv + 1, 0);
  w->up.boundary_numbering(w, w->xo2d.is, id);
  std::int32_t count = 0;
  constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (std::int32_t i = 1; i <= m.nt; ++i) {
    xoqms_simplex &s = m.qsx[i];
    if (s.state != kQsxInside) continue;
    for (const auto &pair : kPairs) {
      const std::int32_t a = s.vertex[pair[0]], b = s.vertex[pair[1]];
      // The range tests come first because id covers boundary vertices only.
      if (a <= m.nbv && b <= m.nbv && id[a] == id[b]) {
        s.state = kQsxOutside;
        // The mark is a running number from 1, so non-zero means degenerate. Leaving after the
        // first matching pair counts a simplex once.
        s.degenerate = ++count;
        break;
      }
    }
  }
  m.ndegenerate = count;
  xoqms_say(w, 49, "%d degenerated simplices\n", count);
}

int Q_SearchConstrainedVertex(xow *w, const std::int32_t corners[3], std::int32_t vertex) {
  for (int k = 0; k < 3; ++k)
    if (corners[k] == vertex) return k;
  // The error status is set here; the callers test for -1 and return that status.
  xoqms_fail(w, 34, 6, "Q_SearchConstrainedVertex: error vertex adjacent %d\n", vertex);
  return -1;
}

int Q_SearchVertex(xow *w, const xoqms_complix &complix, std::int32_t vertex) {
  const int n = complix.corner_count == 4 ? 4 : 3;
  for (int k = 0; k < n; ++k)
    if (complix.vertex[k] == vertex) return k;
  xoqms_fail(w, 35, 6, "Q_SearchVertex: error vertex adjacent %d\n", vertex);
  return -1;
}

int Q_IdentifyConstrainedEdges(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 49, "********** constrained edges identification **********\n");
  for (std::int32_t i = 1; i <= m.nbe; ++i) {
    const std::int32_t a = m.ee[i].a, b = m.ee[i].b;
    const std::int32_t start = m.qvx[a].simplex;
    std::int32_t s = start;
    int j = Q_SearchConstrainedVertex(w, m.qsx[s].vertex, a);
    if (j < 0) return w->error.status;
    for (std::int64_t steps = 0;; ++steps) {
      // Looks at the corner after a. If it is b, the edge lies opposite the third corner: a at 0
      // and b at 1 give edge 2.
      const int d = next3(j);
      xoqms_simplex &x = m.qsx[s];
      if (x.vertex[d] == b) {
        const int opposite = next3(d);
        x.constrained[opposite] = 1;
        const std::int32_t n = x.neighbour[opposite];
        if (n != 0) {
          const int jb = Q_SearchConstrainedVertex(w, m.qsx[n].vertex, b);
          if (jb < 0) return w->error.status;
          // The neighbour holds the same edge from b to a, so the opposite corner is two steps
          // after b. Both sides need the mark, as either simplex may be asked.
          m.qsx[n].constrained[next3(next3(jb))] = 1;
        }
        break;
      }
      // Otherwise crosses the edge between a and the third corner, which turns around a.
      s = x.neighbour[d];
      if (s == start) break;  // once around a: the edge is not in the mesh
      // The turn goes one way only, so a must be surrounded by simplices; a null neighbour is a
      // failure here, unlike in walk_ball.
      if (s == 0 || steps > m.nt) return xoqms_fail(w, 36, 5, kWalkFailed, a);
      j = Q_SearchConstrainedVertex(w, m.qsx[s].vertex, a);
      if (j < 0) return w->error.status;
    }
  }
  xoqms_say(w, 49, "%d edges identification\n", m.nbe);
  return 0;
}

int Q_SetEdges(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 49, "********** edges setting **********\n");
  for (std::int32_t i = 1; i <= m.nt; ++i) {
    xoqms_simplex &s = m.qsx[i];
    if (s.state == kQsxOutside) continue;
    // Set before the edges are visited: later neighbours see this simplex as numbered and do not
    // create the shared edge again.
    s.state = kQsxNumbered;
    for (int k = 0; k < 3; ++k) {
      const std::int32_t n = s.neighbour[k];
      // For an edge without a neighbour n is 0, so the state kept in slot 0 of qsx decides whether
      // it gets a number.
      const std::int32_t state = m.qsx[n].state;
      if (state != kQsxOutside && state != kQsxInside) continue;
      const std::int32_t e = m.nfx + 1;
      if (!m.fx.holds(e))
        return xoqms_fail(w, 37, 2, "     error --> not enough memory for faces (%ld bytes)\n",
                          static_cast<long>((e + 1LL) * static_cast<long long>(sizeof(xoqms_edge))));
      // Advanced only once the slot is known to exist. The count is not reset here, so numbering
      // goes on from its value on entry.
      m.nfx = e;
      const int back = n ? xoqms_neighbour_position(w, n, i) : 0;
      m.fx[e] = {i, n, k, back, 0.0, 0.0, 0};
      s.edge[k] = e;
      // The neighbour gets the number as well, because it will skip this edge on its own turn or,
      // if outside, is never visited.
      if (n) m.qsx[n].edge[back] = e;
    }
  }
  xoqms_say(w, 49, "Edges --> %d\n", m.nfx);
  return 0;
}

int xoqms_ball_count(xow *w, std::int32_t vertex, int &quadrilaterals, int &triangles) {
  return ball_count(w, w->msh.cx, w->msh.ncx, vertex, quadrilaterals, triangles);
}

int xoqms_ball_count_bis(xow *w, std::int32_t vertex, int &quadrilaterals, int &triangles) {
  // The vertex field complix serves both meshes, so it must refer to cbx when this is called and
  // to cx for the function above.
  return ball_count(w, w->msh.cbx, w->msh.ncbx, vertex, quadrilaterals, triangles);
}

namespace {

bool has_simplex(const xow *w, int v) { return w->msh.qvx[v].simplex != 0; }
// Only -1 excludes a vertex; one whose complix is 0 is reported with the degree it holds.
bool has_complix(const xow *w, int v) { return w->msh.qvx[v].complix != -1; }

}  // namespace

int Q_SetSimplexDegree(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 49, "********** simplex degree setting **********\n");
  // The last four vertices, the box corners at this stage, are left out.
  for (std::int32_t v = 1; v <= m.nv - 4; ++v) {
    xoqms_vertex &p = m.qvx[v];
    if (p.simplex == 0) continue;
    int degree = 0;
    const int status = walk_ball(w, SimplexMesh{m}, v, p.simplex, [&](std::int32_t e) {
      if (xoqms_in_subdomain_simplex(w, m.qsx[e].reference)) ++degree;
    });
    if (status) return status;
    p.degree = degree;
  }
  xoqms_degree_report(w, "---------- SIMPLEX DEGREE ----------\n", 1, m.nv - 4, has_simplex);
  return 0;
}

int Q_SetComplixDegree(xow *w, int recompute) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 49, "********** complix degree setting **********\n");
  // With any other value the stored degrees are reported as they stand.
  if (recompute == 1) {
    for (std::int32_t v = 1; v <= m.nv - 4; ++v) {
      if (m.qvx[v].complix == -1) continue;
      int quadrilaterals = 0, triangles = 0;
      if (const int status = xoqms_ball_count(w, v, quadrilaterals, triangles)) return status;
      m.qvx[v].degree = quadrilaterals + triangles;
    }
  }
  xoqms_degree_report(w, "---------- COMPLIX DEGREE ----------\n", 1, m.nv - 4, has_complix);
  return 0;
}

int Q_SetComplixBisDegree(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 49, "********** complix bis degree setting **********\n");
  // Runs to nv because in the bis mesh the added vertices come after the box corners.
  for (std::int32_t v = 1; v <= m.nv; ++v) {
    if (m.qvx[v].complix == -1) continue;
    int quadrilaterals = 0, triangles = 0;
    if (const int status = xoqms_ball_count_bis(w, v, quadrilaterals, triangles)) return status;
    m.qvx[v].degree = quadrilaterals + triangles;
  }
  xoqms_degree_report(w, "---------- COMPLIX BIS DEGREE ----------\n", 1, m.nv, has_complix);
  return 0;
}

int Q_ComplixValidity(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 49, "********** complix validity test **********\n");
  int invalid = 0;
  for (std::int32_t i = 1; i <= m.ncx; ++i) {
    const xoqms_complix &c = m.cx[i];
    if (c.corner_count != 4 || !xoqms_in_subdomain_complix(w, c.reference)) continue;
    int bad = 0;
    for (int k = 0; k < 4; ++k) {
      const xoqms_vertex &p = m.qvx[c.vertex[k]], &n = m.qvx[c.vertex[(k + 1) % 4]],
                         &q = m.qvx[c.vertex[(k + 3) % 4]];
      // Twice the signed area of the triangle at corner p. With p (0, 0), next (1, 0) and previous
      // (0, 1) it is 1, a convex corner in positive orientation.
      const double cross = (n.u - p.u) * (q.v - p.v) - (n.v - p.v) * (q.u - p.u);
      if (cross <= 0) ++bad;
    }
    // One bad corner is tolerated, as in a concave quadrilateral; two or more mean it is folded or
    // reversed.
    if (bad >= 2) ++invalid;
  }
  xoqms_say(w, 49, "%d invalid complix\n", invalid);
  return invalid;
}

int Q_MeshValidation(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 29, "<<<<<<<<<< MESH VALIDATION >>>>>>>>>>\n");
  const xoqms_array<xoqms_complix> &c = xoqms_result_array(w);
  const std::int32_t n = xoqms_result_count(w);
  int invalid = 0;
  for (std::int32_t i = 1; i <= n; ++i)
    if (xoqms_in_subdomain_complix(w, c[i].reference) && c[i].degenerate == 0 && c[i].quality <= 0) ++invalid;
  if (invalid)
    std::snprintf(w->error.text, sizeof w->error.text, "     error --> mesh not valid (%d invalid complix)\n",
                  invalid);
  (void)m;
  return invalid;
}

int Q_Compact(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 49, "********** renumerotation **********\n");
  // Both tables are indexed by the old numbers, so they must reach the counts from before the
  // compaction.
  if (!m.tabv.holds(m.nv) || !m.tabq.holds(m.ncx))
    return xoqms_fail(w, 38, 2, "     error --> not enough memory for temp-vertices (%ld bytes)\n",
                      static_cast<long>((m.nv + 1LL) * static_cast<long long>(sizeof(std::int32_t))));
  std::int32_t kept = 0;
  m.tabv[0] = 0;
  for (std::int32_t v = 1; v <= m.nv; ++v) {
    // A complix of 0 drops the vertex, while -1 keeps it.
    if (m.qvx[v].complix == 0) {
      m.tabv[v] = 0;
      continue;
    }
    m.tabv[v] = ++kept;
    // The new number never exceeds the old one, so copying upwards cannot overwrite a vertex still
    // to be read.
    if (kept != v) m.qvx[kept] = m.qvx[v];
  }
  // The boundary nodes below still carry old numbers and must be checked against the old count.
  const std::int32_t counted = m.nv;
  m.nv = m.nv_read = kept;
  // The boundary discretisation's nodes keep naming the same vertices.
  for (std::int32_t i = 1; i <= m.nbe && m.ee.holds(i); ++i)
    for (std::int32_t *node :
         {&m.ee[i].a, &m.ee[i].b, &m.ee[i].m1, &m.ee[i].m2, &m.ee[i].m3})
      if (*node > 0 && *node <= counted) *node = m.tabv[*node];

  std::int32_t alive = 0;
  // Keeps a null neighbour null when the links are translated.
  m.tabq[0] = 0;
  for (std::int32_t i = 1; i <= m.ncx; ++i) {
    if (m.cx[i].mark == 0) {
      m.tabq[i] = 0;
      continue;
    }
    m.tabq[i] = ++alive;
    // The whole record moves (side marks and working words too), then its
    // corners take their new numbers.
    xoqms_complix &d = m.cx[alive];
    // The move comes before the corner translation, which works on the copy in its new slot. With
    // marks 1, 0, 1 complix 3 goes to slot 2.
    if (alive != i) d = m.cx[i];
    const int n = d.corner_count == 4 ? 4 : 3;
    for (int k = 0; k < n; ++k) d.vertex[k] = m.tabv[d.vertex[k]];
  }
  m.ncx = alive;
  // Waits for the complete tabq; -1 is a marker and must not be used as an index.
  for (std::int32_t v = 1; v <= m.nv; ++v)
    if (m.qvx[v].complix != -1) m.qvx[v].complix = m.tabq[m.qvx[v].complix];
  // A separate pass, because a neighbour may have a higher number that was still unknown while the
  // records moved. Links to dropped complixes become 0.
  for (std::int32_t i = 1; i <= m.ncx; ++i) {
    xoqms_complix &c = m.cx[i];
    const int n = c.corner_count == 4 ? 4 : 3;
    for (int k = 0; k < n; ++k) c.neighbour[k] = m.tabq[c.neighbour[k]];
  }
  return 0;
}

int Q_Renumerotation(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 29, "<<<<<<<<<< RENUMEROTATION >>>>>>>>>>\n");
  const std::int32_t read = m.nv_read, nv = m.nv;
  // The four box corners take up the end of the vertices read, so fewer than four leaves no valid
  // slot.
  if (read < 4)
    return xoqms_fail(w, 39, 2, "     error --> not enough memory for vertices (%ld bytes)\n",
                      static_cast<long>((nv + 5LL) * static_cast<long long>(sizeof(xoqms_vertex))));
  // The box corners pass through the four slots after the last vertex.
  if (const int s = xoqms_reserve(w, m.qvx, nv + 4LL, "vertices")) return s;
  auto move_place = [&](std::int32_t to, std::int32_t from) {
    xoqms_vertex &d = m.qvx[to];
    const xoqms_vertex &s = m.qvx[from];
    // Only the position and the metric travel; the other vertex fields stay with their slot.
    d.u = s.u, d.v = s.v, d.m11 = s.m11, d.m12 = s.m12, d.m22 = s.m22;
  };
  // With read = 10 and nv = 15, corners 7 to 10 are parked at 16 to 19 before the next loop
  // overwrites their places.
  for (int k = 0; k < 4; ++k) move_place(nv + 1 + k, read - 3 + k);
  // Must run upwards since source and target overlap. In the same example 11 to 19 go to 7 to 15,
  // which leaves the corners at 12 to 15, as renumbered() says.
  for (std::int32_t v = read + 1; v <= nv + 4; ++v) move_place(v - 4, v);

  const bool q1 = xoqms_kind_is_q1(w);
  const bool order2 = w->xo2d.element[1] == '2';
  xoqms_array<xoqms_complix> &c = q1 ? m.cx : m.cbx;
  const std::int32_t count = q1 ? m.ncx : m.ncbx;
  for (std::int32_t i = 1; i <= count; ++i) {
    xoqms_complix &x = c[i];
    const int n = x.corner_count == 4 ? 4 : 3;
    for (int k = 0; k < n; ++k) {
      x.vertex[k] = renumbered(x.vertex[k], read, nv);
      // For second order elements a positive side entry is a vertex number and follows the same
      // mapping.
      if (order2 && x.side[k] > 0) x.side[k] = renumbered(x.side[k], read, nv);
    }
  }
  if (q1) return 0;

  // The box corners now come last, so lowering the count removes them without moving anything.
  m.nv -= 4;
  std::int32_t kept = 0;
  // The mark becomes the new number of a kept complix, or 0 for one outside the subdomains.
  for (std::int32_t i = 1; i <= count; ++i)
    c[i].mark = xoqms_in_subdomain_complix(w, c[i].reference) ? ++kept : 0;
  // Neighbours first, while every complix still holds its new number.
  for (std::int32_t i = 1; i <= count; ++i) {
    if (c[i].mark == 0) continue;
    // Out of range neighbours become 0, and so do those outside the subdomains, whose mark is 0.
    for (std::int32_t &n : c[i].neighbour) n = n > 0 && n <= count ? c[n].mark : 0;
  }
  for (std::int32_t i = 1; i <= count; ++i) {
    // The new number is never above i, so the target slot has already been moved or dropped and
    // can be overwritten.
    if (c[i].mark == 0 || c[i].mark == i) continue;
    const xoqms_complix x = c[i];
    xoqms_complix &d = c[x.mark];
    d.corner_count = x.corner_count;
    d.reference = x.reference;
    d.degenerate = x.degenerate;
    d.mark = x.mark;
    for (int k = 0; k < 4; ++k) {
      d.vertex[k] = x.vertex[k];
      d.neighbour[k] = x.neighbour[k];
      d.side[k] = x.side[k];
    }
  }
  // Set last, as the loops above need the old count; slots past it keep stale records.
  m.ncbx = kept;
  return 0;
}
