// The decimation tool's ridges and corners: which edges no operator may
// change and across which normals are not shared, which vertices stay
// where they are, and which vertices are not manifold.

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

constexpr double kPi = 3.1415926536;
constexpr double kTwoPi = 6.2831853072;
// A vertex type, like the two below it. count_ridge_end leaves types from 252 up alone, as they
// are class codes and not counts of ridge edges.
constexpr std::uint8_t kNonManifoldEnd = 253;
constexpr std::uint8_t kCorner = 254;    // a ridge vertex found to be a corner (2 negated in a byte)
constexpr std::uint8_t kMultiple = 255;  // a vertex whose simplices form more than one fan
// An edge tag, not a vertex type, although it shares its value with kMultiple. It means the edge
// has not been decided yet; tag_both replaces it on both sides.
constexpr std::uint8_t kUnclassified = 255;

using qv::vec3;

vec3 at(const pondrake_mesh *m, int v) { return vec3::of(m->vx[v].c); }

// While ridges are being collected, a vertex's type is the number of ridge edges ending at it: 0
// is smooth, 2 lies on a ridge line, other values count as corners. Counting stops at 252 so that
// one more edge cannot turn one class code into another.
void count_ridge_end(pondrake_mesh *m, int v) {
  std::uint8_t &t = m->vx[v].type;
  if (t != kNonManifoldEnd && t < 252) ++t;
}

// Edge k of s and the same edge seen from its neighbour get one tag.
void tag_both(pondrake_mesh *m, int s, int k, std::uint8_t tag) {
  pdk_simplex &x = m->sx[s];
  x.etag[k] = tag;
  if (x.adj[k] != 0) m->sx[x.adj[k]].etag[x.adjloc[k]] = tag;
}

// A ridge: counted, its ends counted up, their balls right after it.
void ridge(pondrake_mesh *m, int s, int k) {
  const pdk_simplex &x = m->sx[s];
  // Edge k lies opposite corner k, so its ends are the two corners that follow k in the simplex's
  // order.
  const int p1 = x.v[m->next3[k + 1]], p2 = x.v[m->next3[k + 2]];
  ++m->nridge;
  count_ridge_end(m, p1);
  count_ridge_end(m, p2);
  // The ball becomes the simplex in which the ridge is the vertex's first edge: p2 follows p1 in
  // s, and the neighbour runs the edge the other way, so p1 follows p2 there. corners() depends on
  // this when it takes the ball's first edge as a ridge without reading its tag.
  m->vx[p1].ball = s;
  if (x.adj[k] != 0) m->vx[p2].ball = x.adj[k];
}

// Gives the vertex at the start of a free edge the simplex of that edge as its ball. A turn
// crosses the edge towards the previous vertex, so starting there it runs through the whole open
// fan to the other free edge; from a simplex in the middle it would miss those behind it.
void free_edge_balls(pondrake_mesh *m) {
  for (int s = 1; s <= m->ns; ++s)
    for (int k = 0; k < 3; ++k)
      if (m->sx[s].adj[k] == 0) m->vx[m->sx[s].v[m->next3[k + 1]]].ball = s;
}

// Vertices on a ridge line that turns too sharply, or with more than two
// ridge edges, become corners; other ridge classes count as corners too.
void corners(pondrake_mesh *m, const pondrake_work *w, bool test_ridge_lines) {
  m->ncorner = 0;
  for (int p = 1; p <= m->nv; ++p) {
    pdk_vertex &v = m->vx[p];
    if (v.ball == 0 || v.type == 0) continue;
    // A count other than 2 is a corner without a look at directions: a ridge that ends here (1), a
    // junction (3 or more) or a class code.
    if (v.type != 2) {
      ++m->ncorner;
      continue;
    }
    if (!test_ridge_lines) continue;
    vec3 direction[2];
    int met = 0;
    const vec3 here = at(m, p);
    // Collects the ridge edges at p as unit vectors pointing away from it. Only the first two are
    // stored, but all are counted, since a third already decides the case.
    const auto meet = [&](int other) {
      if (met < 2) direction[met] = qv::normalized(at(m, other) - here);
      ++met;
    };
    pdk_turn t = pdk_turn_start(m, p, v.ball);
    meet(m->sx[v.ball].v[m->next3[t.corner + 1]]);
    while (pdk_turn_next(&t))
      if (t.tagged) meet(m->sx[t.simplex].v[m->next3[t.entered_edge + 2]]);
    // The free edge that stops the turn is never crossed, so the loop above cannot report it.
    if (t.at_free_edge) meet(m->sx[t.simplex].v[m->next3[t.corner + 2]]);
    // Both directions leave p, so a straight ridge gives -1, a right-angled bend 0 and a hairpin
    // nearly 1. A larger value is therefore a sharper turn, and cos_corner is the largest one
    // still taken as a line.
    const bool corner = met > 2 || (met == 2 && qv::dot(direction[0], direction[1]) > w->cos_corner);
    if (!corner) continue;
    v.type = kCorner;
    if (w->verb > 1.2) pdk_log(w, "            corner %d --> %d   %d\n", p, -2, met - 1);
    ++m->ncorner;
  }
}

// Vertices whose simplices form more than one fan: one turn from the ball
// marks each simplex's corner; a corner left unmarked is in another fan.
int multiple_vertices(pondrake_mesh *m, const pondrake_work *w) {
  for (int p = 1; p <= m->nv; ++p) {
    if (m->vx[p].ball == 0) continue;
    pdk_turn t = pdk_turn_start(m, p, m->vx[p].ball);
    do {
      // Needs state 1 in each live simplex on entry. The marks of corners 0, 1 and 2 add 1, 2 and
      // 4, so a simplex reached from all its vertices ends at 8. The states are not set back here.
      m->sx[t.simplex].state += 1 << t.corner;
    } while (pdk_turn_next(&t));
  }
  for (int s = 1; s <= m->ns; ++s) {
    const pdk_simplex &x = m->sx[s];
    if (x.state == 0) continue;
    // Example: state 6 leaves 5, binary 101, so corners 0 and 2 were reached and the vertex at
    // corner 1 has a second fan.
    const int marked = x.state - 1;
    for (int c = 0; c < 3; ++c)
      if (!(marked & (1 << c))) m->vx[x.v[c]].type = kMultiple;
  }
  int count = 0;
  for (int p = 1; p <= m->nv; ++p)
    if (m->vx[p].ball != 0 && m->vx[p].type == kMultiple) {
      ++count;
      if (w->verb > 1.2) pdk_log(w, "            multiple vertex -- %d\n", p);
    }
  return count;
}

void summary(const pondrake_mesh *m, const pondrake_work *w, int edges, int interior, int multiple) {
  if (!(w->verb > 0.5)) return;
  pdk_log(w, "     %d (%d  %6.3f) ridges\n", m->nridge, edges, pdk_percent(m->nridge, edges));
  pdk_log(w, "     %d corners\n", m->ncorner);
  if (multiple != 0) pdk_log(w, "     %d multiple vertices\n", multiple);
  // Holds only if the callers counted an edge once and not once per side. A closed tetrahedron
  // gives 4 - 6 + 4 = 2, a single triangle 3 - 3 + 1 = 1.
  pdk_log(w, "     Euler   nv - ne + ns = %d (%d boundary edges)\n", m->ns + m->nv - m->nunused - edges, edges - interior);
}

// The edge table's entry of listed edge (a, b), 0 when absent or when a
// vertex is out of range.
int listed_entry(const pondrake_mesh *m, int a, int b) {
  if (a < 1 || b < 1 || a > m->nv || b > m->nv || !m->hcode) return 0;
  return pdk_edge_find(m, a, b);
}

struct dihedral_stats {
  int d[21] = {}, alpha[21] = {};
  double dmin = 1, dmax = -1, alphamin = kTwoPi, alphamax = 0;
  int alphamin_s = 0, alphamax_s = 0;

  void add(const pondrake_mesh *m, int s, int t, int j, double x) {
    // Rounding can push the product of two unit normals just past 1, where acos would return NaN.
    x = std::max(-1.0, std::min(1.0, x));
    dmin = std::min(dmin, x);
    dmax = std::max(dmax, x);
    ++d[std::min(20, std::max(0, static_cast<int>((1 + x) * 10 + 0.5)))];
    const double theta = std::acos(x);
    const pdk_simplex &a = m->sx[s];
    // The angle is measured on the side the normals point to. If the neighbour's far vertex is
    // above the plane of s, the surface folds towards the normal and the angle is under 180
    // degrees. A cube's edge with outward normals has theta = 90 and gives 270; a flat pair gives
    // 180.
    const bool above = qv::dot(at(m, m->sx[t].v[j]) - at(m, a.v[0]), vec3::of(a.n)) > 0;
    const double angle = above ? kPi - theta : kPi + theta;
    if (angle < alphamin) alphamin = angle, alphamin_s = s;
    if (angle > alphamax) alphamax = angle, alphamax_s = s;
    // Rounds to the nearest multiple of 18 degrees, which is why the report's rows run from 18k -
    // 9 to 18k + 9: 180 degrees falls in bin 10, the row from 171 to 189. The two end bins are
    // half as wide.
    ++alpha[std::min(20, std::max(0, static_cast<int>(angle / kTwoPi * 20 + 0.5)))];
  }

  void report(const pondrake_work *w, int interior) const {
    pdk_log(w, "   Dmin = %lf   Dmax = %lf\n", dmin, dmax);
    pdk_log(w, "   alphamin = %d (%d)  alphamax = %d (%d)\n", static_cast<int>(360 * alphamin / kTwoPi), alphamin_s,
            static_cast<int>(360 * alphamax / kTwoPi), alphamax_s);
    const char *dashes = "   ------------------------------------------------\n";
    pdk_log(w, "%s", dashes);
    for (int i = 1; i <= 20; ++i) {
      pdk_log(w, "    %5.2f <= D < %5.2f --> %10d    %6.3f   ", (i - 1) / 10.0 - 1, i / 10.0 - 1, d[i - 1],
              pdk_percent(d[i - 1], interior));
      pdk_log_bar(w, d[i - 1], interior);
    }
    pdk_log(w, "    %5.2f <= D         --> %10d    %6.3f   ", 1.0, d[20], pdk_percent(d[20], interior));
    pdk_log_bar(w, d[20], interior);
    pdk_log(w, "%s", dashes);
    for (int k = 0; k <= 20; ++k) {
      pdk_log(w, "    %3d <= alpha < %3d --> %10d    %6.3f   ", k == 0 ? 0 : 18 * k - 9, k == 20 ? 360 : 18 * k + 9,
              alpha[k], pdk_percent(alpha[k], interior));
      pdk_log_bar(w, alpha[k], interior);
    }
    pdk_log(w, "%s", dashes);
  }
};

}  // namespace

// Links the caller's edge tags to the edge table by storing a tag's index there. Indices start at
// 1, so 0 can mean no tag. A pair that is not an edge is skipped without an error. When two tags
// name the same edge the first one stays, and the later one loses its keep flag.
void pdk_encode_edge_tags(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< EDGES TAGS ENCODING >>>>>>>>>>\n");
  const double start = pdk_now(w);
  for (int i = 1; i <= m->tg.ne; ++i) {
    pdk_edge_tag &r = m->tg.e[i];
    const int e = listed_entry(m, r.v1, r.v2);
    if (e == 0) continue;
    if (m->hcode[e].tge == 0) {
      m->hcode[e].tge = i;
    } else if (m->hcode[e].tge != i) {
      r.keep = 0;
      if (w->verb > 0.5) pdk_log(w, "   warning --> multiple edge tag %d %d\n", r.v1, r.v2);
    }
  }
  m->t_geometry += pdk_now(w) - start;
}

void pdk_ridges_corners(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< RIDGE-CORNER COMPUTATION >>>>>>>>>>\n");
  const double start = pdk_now(w);
  const bool topology_mode = w->data_spec != 0;
  // The ridge count restarts, but the vertex types do not: ridge() adds to what they hold, so
  // counts left from an earlier run would add up.
  m->nridge = 0;
  int edges = 0, interior = 0;
  dihedral_stats stats;
  for (int s = 1; s <= m->ns; ++s)
    for (int k = 0; k < 3; ++k) {
      pdk_simplex &x = m->sx[s];
      if (x.adj[k] == 0) {
        ++edges;
        if (!topology_mode) x.etag[k] = 1;
        ridge(m, s, k);
        continue;
      }
      const int t = x.adj[k], j = x.adjloc[k];
      pdk_simplex &y = m->sx[t];
      if (topology_mode) {
        // In topology mode the edge tags are input and cannot show which edges were visited, so
        // the normal indices serve as marks, one per edge and set on both sides. They must be 0 on
        // entry and are left at 1.
        if (x.nrm[k] != 0) continue;
        x.nrm[k] = 1;
        y.nrm[j] = 1;
      } else if (x.etag[k] != kUnclassified) {
        continue;
      }
      const double cosine = qv::dot(vec3::of(x.n), vec3::of(y.n));
      ++edges;
      ++interior;
      bool is_ridge;
      if (topology_mode) {
        is_ridge = x.ref != y.ref || x.etag[k] != 0;
        if (x.ref != y.ref) tag_both(m, s, k, 254);
      } else {
        // A ridge found by angle needs a cosine below cos_ridge, two simplices of nonzero area and
        // no corner of RDA degrees or more in either. The normal of a very flat sliver says little
        // about the surface. A change of reference needs none of this, but does not count when
        // ondrel is 1.
        const double a = pdk_max_angle(m, w, s) * 180 / kPi, b = pdk_max_angle(m, w, t) * 180 / kPi;
        is_ridge = (x.ref != y.ref && w->ondrel != 1) ||
                   (x.area != 0 && y.area != 0 && cosine < w->cos_ridge && a < w->RDA && b < w->RDA);
        tag_both(m, s, k, is_ridge ? 1 : 0);
      }
      if (is_ridge) ridge(m, s, k);
      stats.add(m, s, t, j, cosine);
    }
  // Has to follow the loop: ridge() moves balls as it goes, and a vertex on the boundary must end
  // with the ball that starts at its free edge.
  free_edge_balls(m);
  if (interior > 0 && w->verb > 1.1) stats.report(w, interior);
  // Needs the final ridge counts and balls. The search for multiple vertices comes after it
  // because it overwrites types, which would hide the counts tested here.
  corners(m, w, !topology_mode);
  const int multiple = multiple_vertices(m, w);
  summary(m, w, edges, interior, multiple);
  m->t_geometry += pdk_now(w) - start;
}

void pdk_ridges_corners_tagged(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< RIDGE-CORNER COMPUTATION >>>>>>>>>>\n");
  const double start = pdk_now(w);
  // Normals given per vertex reach every corner of one turn.
  for (int p = 1; p <= m->nv; ++p) {
    pdk_vertex &v = m->vx[p];
    if (v.ball == 0 || v.num == 0) continue;
    if (v.num < 0 || v.num > m->ngy) {
      pdk_fail(w, 4, __LINE__, "error: normal %d of vertex %d out of range\n", v.num, p);
      return;
    }
    pdk_turn t = pdk_turn_start(m, p, v.ball);
    do {
      m->sx[t.simplex].nrm[t.corner] = v.num;
    } while (pdk_turn_next(&t));
    // The removal passes stamp this same field with their pass number, so an index left here could
    // be taken for a stamp.
    v.num = 0;
  }
  for (int s = 1; s <= m->ns; ++s) {
    pdk_simplex &x = m->sx[s];
    // Checked before the indices are used on the normals below. 0 passes and stands for a corner
    // without a normal.
    for (int c = 0; c < 3; ++c)
      if (x.nrm[c] < 0 || x.nrm[c] > m->ngy) {
        pdk_fail(w, 4, __LINE__, "error: normal %d of simplex %d out of range\n", x.nrm[c], s);
        return;
      }
    // A negative reference asks for the simplex's normals to be reversed; its sign is dropped once
    // read.
    if (x.ref >= 0) continue;
    x.ref = -x.ref;
    for (int c = 0; c < 3; ++c) {
      pdk_normal &g = m->gy[x.nrm[c]];
      // Several corners can share a normal. The first one reverses it and clears the flag, so the
      // next finds 0 and does not turn it back.
      if (x.nrm[c] == 0 || g.unflipped != -1) continue;
      for (double &n : g.n) n = -n;
      g.unflipped = 0;
    }
  }
  m->nridge = 0;
  int edges = 0, interior = 0, interfaces = 0;
  const bool reference_mode = w->interpol != 0 || w->ondrel > 2;
  for (int s = 1; s <= m->ns; ++s)
    for (int k = 0; k < 3; ++k) {
      pdk_simplex &x = m->sx[s];
      if (x.etag[k] != kUnclassified) continue;
      ++edges;
      if (x.adj[k] == 0) {
        x.etag[k] = 1;
        ridge(m, s, k);
        continue;
      }
      const int t = x.adj[k], j = x.adjloc[k];
      pdk_simplex &y = m->sx[t];
      ++interior;
      bool is_ridge = false;
      if (reference_mode) {
        // In this mode normals are not compared: only a change of reference makes a ridge, and
        // with ondrel above 3 not even that.
        is_ridge = !(x.ref == y.ref || w->ondrel > 3);
      } else {
        // The neighbour runs the shared edge the other way, so the vertex at k + 1 in s is at j +
        // 2 in t. a1 and b1 are thus the two sides' normals at one vertex, a2 and b2 at the other.
        pdk_normal &a1 = m->gy[x.nrm[m->next3[k + 1]]], &b1 = m->gy[y.nrm[m->next3[j + 2]]];
        pdk_normal &a2 = m->gy[x.nrm[m->next3[k + 2]]], &b2 = m->gy[y.nrm[m->next3[j + 1]]];
        const vec3 A1 = vec3::of(a1.n), B1 = vec3::of(b1.n), A2 = vec3::of(a2.n), B2 = vec3::of(b2.n);
        if (qv::dot(A1, B1) < w->angle_normal || qv::dot(A2, B2) < w->angle_normal) {
          is_ridge = true;
        } else if (x.ref != y.ref) {
          // An interface between references: a ridge, across which the
          // surface stays smooth.
          is_ridge = true;
          // The mean goes into the shared normal entries, so other corners using them change too,
          // and edges visited later are compared with the new values.
          const vec3 n1 = qv::normalized(A1 + B1), n2 = qv::normalized(A2 + B2);
          n1.store(a1.n);
          n1.store(b1.n);
          n2.store(a2.n);
          n2.store(b2.n);
        }
      }
      if (!is_ridge) {
        tag_both(m, s, k, 0);
        continue;
      }
      tag_both(m, s, k, 1);
      ridge(m, s, k);
      ++interfaces;
    }
  pdk_merge_junction_normals(m, w);
  int listed = 0;
  if (w->ondrel >= 2)
    for (int i = 1; i <= m->tg.ne; ++i) {
      const pdk_edge_tag &r = m->tg.e[i];
      const int e = listed_entry(m, r.v1, r.v2);
      const int s = e != 0 ? m->hcode[e].simplex : 0;
      int o = -1;
      for (int k = 0; k < 3 && s != 0; ++k) {
        const int a = m->sx[s].v[m->next3[k + 1]], b = m->sx[s].v[m->next3[k + 2]];
        if ((a == r.v1 && b == r.v2) || (a == r.v2 && b == r.v1)) o = k;
      }
      // Unlike pdk_encode_edge_tags, which passes over a pair that is not an edge, this ends the
      // whole computation.
      if (o < 0) {
        pdk_fail(w, 4, __LINE__, "error: edge %d %d not found (n = %d)\n", r.v1, r.v2, s);
        return;
      }
      // Already a ridge, or a free edge. Passing it to ridge() again would count its ends twice
      // and could turn a line vertex of type 2 into a corner of type 3.
      if (m->sx[s].etag[o] != 0) continue;
      tag_both(m, s, o, 1);
      ridge(m, s, o);
      ++listed;
    }
  // Listed edges also move balls and raise counts, so these steps wait until the list is done.
  free_edge_balls(m);
  corners(m, w, true);
  const int multiple = multiple_vertices(m, w);
  if (w->verb > 0.5) pdk_log(w, "     %d (%d) interface edges --> %d ridges\n", interfaces, listed, interfaces);
  summary(m, w, edges, interior, multiple);
  m->t_geometry += pdk_now(w) - start;
}

// Turns the caller's lists of fixed vertices, edges and triangles into flags: fix keeps a vertex
// from being removed, a nonzero edge tag keeps an edge from being swapped. ridge() is not called,
// so vertex types and the ridge count stay as they were. The lists are freed on success and on
// error, and entries handled before a bad one keep their flags.
void pdk_fixed_entities(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< FIXED ENTITIES >>>>>>>>>>\n");
  const double start = pdk_now(w);
  pdk_fixed &fx = m->fx;
  const auto release = [&] {
    quorvane_free(fx.v);
    quorvane_free(fx.e);
    quorvane_free(fx.t);
    fx = pdk_fixed{};
  };
  const auto valid_vertex = [&](int v) { return v >= 1 && v <= m->nv; };
  for (int i = 1; i <= fx.nv; ++i) {
    if (!valid_vertex(fx.v[i].a)) {
      pdk_fail(w, 4, __LINE__, "   error --> fixed vertex %d is not valid\n", i);
      release();
      return;
    }
    m->vx[fx.v[i].a].fix = 1;
  }
  for (int i = 1; i <= fx.ne; ++i) {
    const int a = fx.e[i].a, b = fx.e[i].b;
    // A vertex out of range or without a ball gives 0, which ends in the same error as an edge
    // that is not found.
    int s = valid_vertex(a) && valid_vertex(b) ? m->vx[a].ball : 0;
    int found_s = 0, found_k = -1;
    if (s != 0) {
      m->vx[a].fix = m->vx[b].fix = 1;
      pdk_turn t = pdk_turn_start(m, a, s);
      if (m->sx[s].v[m->next3[t.corner + 1]] == b) {
        found_s = s;
        // The edge from corner c to the next corner is opposite corner c + 2.
        found_k = m->next3[t.corner + 2];
      }
      while (found_k < 0 && pdk_turn_next(&t))
        if (m->sx[t.simplex].v[m->next3[t.entered_edge + 2]] == b) {
          found_s = t.simplex;
          found_k = t.entered_edge;
        }
    }
    if (found_k < 0) {
      pdk_fail(w, 4, __LINE__, "   error --> fixed edge %d is not valid\n", i);
      release();
      return;
    }
    tag_both(m, found_s, found_k, 1);
  }
  for (int i = 1; i <= fx.nt; ++i) {
    const int s = fx.t[i].a;
    if (s < 1 || s > m->ns) {
      pdk_fail(w, 4, __LINE__, "   error --> fixed triangle %d is not valid\n", i);
      release();
      return;
    }
    for (int k = 0; k < 3; ++k) {
      m->vx[m->sx[s].v[k]].fix = 1;
      // Tagging from both sides also stops a neighbour outside the list from swapping the shared
      // edge.
      tag_both(m, s, k, 1);
    }
  }
  release();
  m->t_geometry += pdk_now(w) - start;
}
