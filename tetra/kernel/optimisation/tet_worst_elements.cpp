// The operators' own routines: the worst-element pass by shape class, the
// edge removals on elements whose stored measure is bad, and the sizes of
// the points a pass created.

#include <algorithm>
#include <cmath>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/optimisation/tet_bad_elements.h"
#include "tetra/kernel/operators/tet_edge_collapse.h"
#include "tetra/kernel/optimisation/tet_edge_passes.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_shape_class.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell_swap.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

// Improves the worst elements of a tetrahedral mesh with local operators, and gives a size to
// points that have none. The main pass measures an element into the kernel record of k, has its
// shape classified from there, then tries swaps, splits or a collapse in an order set by the
// class. A second pass reads stored qualities instead and only removes edges. Much of the data
// travels through the record rather than through arguments, so an element must be measured before
// it is classified, and a face set before it is looked up. Both passes mark good elements -100,
// which the main pass skips.
constexpr double kNorm = 0.2041242;
// Also the room that class 3 reserves before a split when the actual shell size is not consulted.
constexpr kint kSplitShellCap = 512;
constexpr kint kBallCap = 1024;

// Q of element e into EVALUA: first vertex, edge vectors, squared edge
// lengths, face cross-product lengths and the orientation value.
double evaluate(KernelRecord &r, const OptimiseMesh &m, kint e) {
  const kint *row = m.row(e);
  const double *p[4] = {geom::vertex(m.COOR, row[0]), geom::vertex(m.COOR, row[1]), geom::vertex(m.COOR, row[2]),
                        geom::vertex(m.COOR, row[3])};
  auto &v = r.m_evalua;
  v.A1 = p[0][0], v.A2 = p[0][1], v.A3 = p[0][2];
  v.B1 = p[1][0] - p[0][0], v.B2 = p[1][1] - p[0][1], v.B3 = p[1][2] - p[0][2];
  v.C1 = p[2][0] - p[0][0], v.C2 = p[2][1] - p[0][1], v.C3 = p[2][2] - p[0][2];
  v.D1 = p[3][0] - p[0][0], v.D2 = p[3][1] - p[0][1], v.D3 = p[3][2] - p[0][2];
  double rap[6];
  for (int j = 0; j < 6; ++j) rap[j] = qv::dist2_3(p[kLocalEdges[j][0]], p[kLocalEdges[j][1]]);
  v.RAP1 = rap[0], v.RAP2 = rap[1], v.RAP3 = rap[2], v.RAP4 = rap[3], v.RAP5 = rap[4], v.RAP6 = rap[5];
  v.S1 = qv::triangle_cross_norm(p[1], p[2], p[3]);
  v.S2 = qv::triangle_cross_norm(p[0], p[2], p[3]);
  v.S3 = qv::triangle_cross_norm(p[0], p[1], p[3]);
  v.S4 = qv::triangle_cross_norm(p[0], p[1], p[2]);
  v.VOL = geom::orient_points(p[0], p[1], p[2], p[3]);
  const double lmax = std::sqrt(*std::max_element(rap, rap + 6));
  // With VOL as six times the volume, a regular element of edge 1 gives 0.2041242 * 1 * 3.4641 /
  // 0.7071 = 1, and flatter elements give more. Coincident vertices give 0/0, a NaN the caller has
  // to handle.
  return kNorm * lmax * (v.S1 + v.S2 + v.S3 + v.S4) / v.VOL;
}

// The default road's rules: thresholds on the normalised scale, class 5
// tries all four vertices, up to 12 removals around each, the face table
// read through the mesh's own face hash.
constexpr WorstElementRules kDefaultRules{false, false, false, 12, tet_mesh_face_lookup, false};

// State of one pass over the elements. Its methods number local edges, faces and vertex slots from
// 1, as the classifier does, and subtract 1 to index the tables.
struct WorstPass {
  const kint &k;
  const OptimiseMesh &m;
  KernelRecord &r;
  const WorstElementRules &rules;
  // Largest shell removal_swap accepts. It must not exceed 6, the length of the array there; it
  // drops to 4 when elements run short and stays there for the rest of the pass.
  kint cap = 6;

  kint end(kint e, int j, int s) const { return m.row(e)[kLocalEdges[j - 1][s]]; }

  // Edge-removal swap of local edge j: 1 done, 0 refused, -1 no shell.
  int removal_swap(kint e, int j) {
    const kint edge[2] = {end(e, j, 0), end(e, j, 1)};
    if (tet_edge_protected(k, m, edge[0], edge[1])) return 0;
    kint shell[6];
    kint n = 0;
    tet_edge_shell_checked(k, e, edge[0], edge[1], m.ELEM, m.NEIG, n, cap, shell);
    if (n < 1) return -1;
    // This affects later shells only: with NEMAX 1000 and NE 985, a shell of 5 reaches 990 and
    // lowers the cap, yet is itself still tried if the room test below allows it.
    if (m.NE + n >= m.NEMAX - 10) cap = 4;
    // A shell of five or six adds elements: never past the arrays.
    if (n < 3 || (n > 4 && m.NE + 2 > m.NEMAX)) return 0;
    kint done = 0;
    tet_try_shell_swap(k, m.ELEM, m.NEIG, m.NE, m.COOR, m.VELEM, edge, shell, n, done);
    return done != 0 ? 1 : 0;
  }

  // Split of local edge j through its shell, judged against the aspect g.
  // With ROOM_BY_SHELL a shell that would bring NE to NEMAX - 10 lowers
  // the cap to 4 and sets FULL instead.
  bool retriangulate(kint e, int j, double g, bool room_by_shell = false, bool *full = nullptr) {
    const kint a = end(e, j, 0), b = end(e, j, 1);
    kint shell[kSplitShellCap];
    kint n = 0;
    tet_edge_shell_checked(k, e, a, b, m.ELEM, m.NEIG, n, kSplitShellCap, shell);
    if (n < 1) return false;
    // A caller that sets room_by_shell must also pass a valid full, which is written without a
    // test. Full tells "no room" apart from an ordinary refusal, since both return false.
    if (room_by_shell && n + m.NE >= m.NEMAX - 10) {
      cap = 4;
      *full = true;
      return false;
    }
    double target = g;
    kint flag = 0;
    tet_split_edge(k, a, b, n, shell, m.ELEM, m.NEIG, m.COOR, m.NEMAX, m.NE, m.NPMAX, m.NP, m.VELEM, target, flag,
                   m.EENT, m.EHEAD, m.NPFIX, m.MARK, m.STAMP);
    return flag == 1;
  }

  // Edge removals around the vertices in the given slots, first success ends.
  bool around_vertices(kint e, std::initializer_list<int> slots) {
    // The ids are read once, so the slots keep naming the vertices element e had on entry.
    kint v[4];
    std::copy(m.row(e), m.row(e) + 4, v);
    for (int s : slots) {
      // Room is tested again before each vertex; false therefore means either that nothing was
      // swapped or that the arrays are nearly full.
      if (!m.element_room()) return false;
      kint changes = 0;
      tet_swap_edges_around_vertex(k, v[s - 1], changes, rules.removal_limit, m.EENT, m.EHEAD, m.ELEM, m.NEIG, m.NEMAX, m.NE, m.COOR,
                                   m.VELEM, m.MARK, m.STAMP);
      if (changes > 0) return true;
    }
    return false;
  }

  // False when the lookup raised an error: the pass stops.
  bool face_swap(kint e, int i) {
    // No usable face number means nothing to do, which is not an error, so the pass goes on.
    if (i < 1 || i > 4) return true;
    const kint *row = m.row(e);
    const int *f = kFaceOpposite[i - 1];
    const kint a = row[f[0]], b = row[f[1]], c = row[f[2]];
    r.m_farski.IF1 = a, r.m_farski.IF2 = b, r.m_farski.IF3 = c;
    // A face found in the table must stay, so it is not swapped. A zero can also come with an
    // error, hence the flags are read before it is taken as "not in the table".
    if (rules.face_lookup(k, m) != 0) return true;
    if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return false;
    const kint nb = m.NEIG[4 * (e - 1) + i - 1];
    if (nb <= 0 || !m.element_room()) return true;
    const kint *other = m.row(nb);
    // The neighbour's one vertex off the shared face; with row[i - 1] it forms the edge that the
    // flip would create.
    kint opposite = 0;
    for (int s = 0; s < 4; ++s)
      if (other[s] != a && other[s] != b && other[s] != c) opposite = other[s];
    // The flip test is given only the two apexes, so the face reaches it through the record.
    // Setting it again avoids relying on what the lookup left there.
    r.m_farski.IF1 = a, r.m_farski.IF2 = b, r.m_farski.IF3 = c;
    kint ok = 0;
    tet_eval_face_flip(k, m.COOR, row[i - 1], opposite, 0.99, ok);
    if (ok != 1) return true;
    const kint pair[2] = {e, nb};
    // Two elements become three, which is why element_room was required above.
    mod2d3(k, pair, m.ELEM, m.NEIG, m.NE, m.VELEM);
    return true;
  }

  // Returns false when the pass must stop (an error of the collapse).
  bool treat(kint e, double q, bool restricted) {
    // Undoes the normalisation: q = 20 is g = 97.98, which passes the bar of 50 under
    // raw_thresholds and misses it otherwise. The split and the collapse are given g in either
    // case.
    const double g = q / kNorm;
    // The shape thresholds 50 and 120 read the raw or the normalised value.
    const double t = rules.raw_thresholds ? g : q;
    kint type = 0, index[2] = {0, 0};
    // Receives no element, only k: it depends on evaluate having just filled the record for e.
    tet_classify_element_shape(k, type, index);
    switch (type) {
      // Two candidate edges. Any failure on the first leads to the second, but only a plain
      // refusal (0) of the second leads on to splits; a missing shell (-1) ends the work on this
      // element.
      case 1: {
        const int a = static_cast<int>(index[0]), b = static_cast<int>(index[1]);
        if (removal_swap(e, a) == 1) return true;
        const int second = removal_swap(e, b);
        if (second != 0) return true;
        if (!m.point_room()) return true;
        const bool a_free = !tet_edge_protected(k, m, end(e, a, 0), end(e, a, 1));
        if (a_free && retriangulate(e, a, g)) return true;
        if (!tet_edge_protected(k, m, end(e, b, 0), end(e, b, 1))) retriangulate(e, b, g);
        return true;
      }
      case 2:
        return face_swap(e, static_cast<int>(index[0]));
      case 3: {
        int j = static_cast<int>(index[0]);
        if (j < 1 || j > 6) {
          if (!rules.split_room_by_shell) return true;
          j = 1;
        }
        // A protected edge is neither swapped nor split, but a bad enough element still gets the
        // swaps around its vertices below.
        const bool free = !tet_edge_protected(k, m, end(e, j, 0), end(e, j, 1));
        if (free) {
          const int s = removal_swap(e, j);
          if (s != 0) return true;
        }
        // Written as a negation so that a NaN, which some rules let through, stops here too.
        if (!(t > 50)) return true;
        if (free) {
          if (!m.point_room()) return true;
          // Assumes the largest shell before knowing the real one: with NEMAX 10000 this gives up
          // from NE = 9478 on, and skips the vertex swaps as well.
          if (!rules.split_room_by_shell && kSplitShellCap + m.NE >= m.NEMAX - 10) {
            cap = 4;
            return true;
          }
          bool full = false;
          // A full mesh ends the work on this element; a split that was merely refused falls
          // through to the vertex swaps.
          if (retriangulate(e, j, g, rules.split_room_by_shell, &full) || full) return true;
        }
        around_vertices(e, {1, 2, 3, 4});
        return true;
      }
      case 4: {
        // The index may be signed; only its magnitude names the edge.
        const int j = static_cast<int>(std::llabs(index[0]));
        if (j < 1 || j > 6) return true;
        const kint a = end(e, j, 0), b = end(e, j, 1);
        if (restricted && m.element_room()) {
          const int slots[2] = {kLocalEdges[j - 1][0] + 1, kLocalEdges[j - 1][1] + 1};
          if (around_vertices(e, {slots[0], slots[1]})) return true;
        }
        // Vertices up to NPFIX are fixed, so an edge with both ends fixed cannot be collapsed.
        if (!(t > 50) || (a <= m.NPFIX && b <= m.NPFIX)) return true;
        tuecoq(k, m.ELEM, m.NEIG, a, b, m.NPFIX, m.COOR, m.VELEM, g, m.MARK, m.STAMP);
        return r.m_utvor4.LERROR == 0;
      }
      case 5:
        if (t > 120) {
          if (rules.class5_two_vertices)
            around_vertices(e, {1, 3});
          else
            around_vertices(e, {1, 3, 2, 4});
        }
        return true;
      case 6: {
        const int j = static_cast<int>(index[0]);
        if (t > 50 && j >= 1 && j <= 6) removal_swap(e, j);
        return true;
      }
      default:
        if (t > 120) around_vertices(e, {1, 3});
        return true;
    }
  }
};

}  // namespace

// Looks up the face held in IF1..IF3, which the caller must set first. A vertex above NP2S2 means
// the face cannot be in the table, so 0 is returned without a search. The main pass does not set
// NP2S2 itself; it must already suit this mesh.
kint tet_mesh_face_lookup(const kint &k, const OptimiseMesh &m) {
  const KernelRecord &r = tet_sd_record(k);
  const kint bound = r.m_areski.NP2S2;
  if (r.m_farski.IF1 > bound || r.m_farski.IF2 > bound || r.m_farski.IF3 > bound) return 0;
  return tet_face_hash_lookup(k, m.FENT, m.FHEAD);
}

// Runs the pass below with the default rules; WORST is reported in the same way.
void tet_treat_worst_elements(const kint &k, const OptimiseMesh &m, const kint &RESTRICTED, const double &,
                              const double &FACTOR, double &WORST) {
  tet_treat_worst_elements_by_rules(k, m, RESTRICTED, FACTOR, kDefaultRules, WORST);
}

// WORST ends as the largest value among the elements treated, or 0 when none reached FACTOR. An
// error raised in a face swap or a collapse ends the pass early, leaving later elements unvisited.
void tet_treat_worst_elements_by_rules(const kint &k, const OptimiseMesh &m, const kint &RESTRICTED,
                                       const double &FACTOR, const WorstElementRules &RULES, double &WORST) {
  KernelRecord &r = tet_sd_record(k);
  WORST = 0;
  WorstPass pass{k, m, r, RULES};
  // Taken once, so elements appended by the operators are not visited in this pass.
  const kint count = m.NE;
  for (kint e = 1; e <= count; ++e) {
    if (!m.live(e) || m.MARK[e] == -100) continue;
    const double q = evaluate(r, m, e);
    if (q < FACTOR || (std::isnan(q) && !RULES.treat_not_a_number)) {
      // Only clearly good elements are marked: with FACTOR 3, a value of 1.5 is marked while 2.5
      // is just passed over. A NaN fails this comparison and stays unmarked.
      if (q < 1.96) m.MARK[e] = -100;
      continue;
    }
    // The argument order matters: for a NaN q, std::max returns WORST unchanged.
    WORST = std::max(WORST, q);
    if (!pass.treat(e, q, RESTRICTED != 0)) return;
  }
}

// QUAL is indexed from 0 and MARK by the element number itself. The record fields set first are
// shared state and keep these values after the return.
void tet_remove_bad_element_edges(const kint &k, const OptimiseMesh &m, double *QUAL) {
  KernelRecord &r = tet_sd_record(k);
  r.m_compte.FACTOR = 0.99;
  r.m_compte.REFUS = 0.1;
  r.m_areski.NP2S2 = m.NV2 / 2;
  kint cap = m.element_room() ? 6 : 4;
  if (r.m_trava1.IMPRE < 0) prierr(k, 5, 5004);
  kint count = 0;
  // The three edges that meet at the element's third vertex, tried in this order until one is
  // removed.
  constexpr int kThroughThird[3][2] = {{2, 3}, {1, 2}, {0, 2}};
  // Runs downward from the count at entry, so elements appended meanwhile are not visited.
  for (kint e = m.NE; e >= 1; --e) {
    if (!m.live(e)) continue;
    const double q = QUAL[e - 1];
    if (q <= 0.0912) {
      m.MARK[e] = -100;
      continue;
    }
    if (q < 83.33333333333333) continue;
    for (const auto &s : kThroughThird) {
      // Checked before each attempt, and the row read afresh, because the previous call may have
      // changed the mesh.
      if (!m.live(e)) break;
      const kint *row = m.row(e);
      if (tet_remove_edge_refreshing(k, m, e, row[s[0]], row[s[1]], cap, QUAL)) {
        ++count;
        break;
      }
    }
  }
  if (r.m_trava1.IMPRE < 0) {
    r.m_utvor5.INDERR(1) = count;
    prierr(k, 5, 5005);
  }
}

// Sizes the points whose SIZE is still 0 by averaging over their ball, nearer vertices weighing
// more. Points are taken in rising order, so a later one can use sizes written earlier in the
// loop.
void tet_interpolate_new_point_sizes(const kint &k, const OptimiseMesh &m, const kint &FIRST, const kint &LAST) {
  kint ball[kBallCap];
  for (kint i = FIRST; i <= LAST; ++i) {
    if (m.SIZE[i - 1] != 0) continue;
    kint n = 0;
    const kint seed = m.VELEM[i - 1];
    // A seed outside 1..NE leaves n at 0, which leads to the fallback size below.
    if (seed > 0 && seed <= m.NE) boulem(k, m.ELEM, m.NEIG, i, seed, ball, n, kBallCap, m.MARK, m.STAMP);
    if (n < 1) {
      // Tiny but not zero, so a later call regards the point as sized.
      m.SIZE[i - 1] = 1e-8;
      continue;
    }
    const double *p = geom::vertex(m.COOR, i);
    double weights = 0, sum = 0;
    for (kint b = 0; b < n; ++b) {
      const kint *row = m.row(ball[b]);
      for (int s = 0; s < 4; ++s) {
        if (row[s] == i) continue;
        // A neighbour counts once for each ball element that contains it, so one shared by five
        // elements has five times the weight of its inverse distance.
        const double w = 1 / std::sqrt(qv::dist2_3(p, geom::vertex(m.COOR, row[s])));
        weights += w;
        sum += w * m.SIZE[row[s] - 1];
      }
    }
    // Neighbours at distances 1 and 2 with sizes 1 and 4, counted equally often, give (1 + 0.5 *
    // 4) / 1.5 = 2, stored as 2.02.
    m.SIZE[i - 1] = 1.01 * sum / weights;
  }
}

}  // namespace qv::tetra
