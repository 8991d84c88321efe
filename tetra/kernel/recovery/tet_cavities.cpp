/*
 * Puts a new point into a tetrahedral mesh by emptying a cavity around it and joining the point to
 * the cavity's outer faces. cavtuy grows the cavity from a few base elements and cavcor from the
 * shell of an edge; the elements they choose carry the current STAMP in MARK, and cavmis checks
 * and re-meshes that set. ct6tet and ctquep drive these steps over up to five attempts, then fall
 * back on the bare start set. The edge classification lets cavmis refuse a cavity that would
 * swallow a required edge, and kr6tet shifts a point until six elements around it have positive
 * quality.
 */
#include "tetra/kernel/recovery/tet_cavities.h"

#include <algorithm>
#include <cmath>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_star_links.h"
#include "tetra/kernel/recovery/koquep.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// Elements are numbered from 1 and take four consecutive words, so element 3 starts at word 8.
// Element 0 stands for an absent neighbour and has no row; callers must rule it out first.
const kint *row_of(const kint *A, kint e) { return A + 4 * (e - 1); }
kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }

// Orientation of element e with its vertex j (1..4) replaced by p.
double face_volume(const kint &k, const kint *ELEM, const double *COOR, kint e, int j, kint p) {
  // The vertices are copied so that the mesh stays untouched. p takes the slot of vertex j, which
  // keeps the sign comparable with the element's own: for a positive element, a positive value
  // puts p on the inner side of face j.
  kint v[4];
  std::copy_n(row_of(ELEM, e), 4, v);
  v[j - 1] = p;
  return tet_orient4_sorted(k, COOR, v[0], v[1], v[2], v[3]);
}

bool tracing(const KernelRecord &r) { return r.m_utvor1.IMPRE < 0; }
void say(const kint &k, kint unit, const KernelLine &line) { tet_unit_write(k, unit, line.view()); }
// A driver's trace line, at a negative print level only.
void trace(const kint &k, kint unit, const KernelLine &line) {
  if (tracing(tet_sd_record(k))) say(k, unit, line);
}
constexpr kint kOut = KernelUnits::kStandardOutput;

// Steps 1-3 and 6 of the classification: true when decided there.
bool kind_by_hash(const kint &k, KernelRecord &r, kint a, kint b, const RequiredEdgeContext &c, kint &KIND) {
  // The hash lookup below is given no end points as arguments, so the pair is stored in the shared
  // record before the call.
  r.m_areski.IEX1 = a;
  r.m_areski.IEX2 = b;
  KIND = 0;
  if (a <= r.m_areski.NP2S2 && b <= r.m_areski.NP2S2) {
    // Heads are indexed by vertex sum, so an empty head rules the edge out without a lookup; edge
    // (4, 9) reads index 12.
    if (c.required_edge_heads[a + b - 1] != 0 && tet_edge_hash_lookup(k, c.required_edge_entries, c.required_edge_heads) != 0)
      KIND = 1;
    return true;
  }
  // With both ends within edge_point_bound, KIND 0 is final. A larger number at either end leaves
  // the decision to the chain records.
  return a <= c.edge_point_bound && b <= c.edge_point_bound;
}

// Records from..to: the first whose points hold hi decides.
kint kind_in_records(const RequiredEdgeContext &c, kint from, kint to, kint lo, kint hi) {
  // A record (q, s) covers the q - 1 consecutive points s to s + q - 2 between its ends f1 and f2.
  // With q = 4 and s = 10 the points are 10, 11, 12 and the edges f1-10, 10-11, 11-12 and 12-f2.
  // The ends are compared with lo, so they match only when numbered below the chain point they
  // join.
  for (kint i = from; i <= to; ++i) {
    const kint q = c.chain_points[2 * i - 2], s = c.chain_points[2 * i - 1];
    if (q < 2 || hi < s || hi > s + q - 2) continue;
    const kint f1 = c.chain_ends[2 * i - 2], f2 = c.chain_ends[2 * i - 1];
    if (q == 2) return (lo == f1 || lo == f2) ? 2 : 0;
    if ((hi == s && lo == f1) || (hi == s + q - 2 && lo == f2) || (hi == lo + 1 && lo >= s && lo <= s + q - 3))
      return 2;
    return 0;
  }
  return 0;
}

}  // namespace

// Cuts one caller-owned block into eight consecutive lists, so the block must hold 2 kBase + 2
// kShell + 4 kMisc words. Nothing is allocated or cleared here.
CavityLists tet_cavity_lists_over(kint *words) {
  CavityLists l{};
  l.base_cavity = words;
  l.base_stack = l.base_cavity + CavityLists::kBase;
  l.shell_cavity = l.base_stack + CavityLists::kBase;
  l.shell_stack = l.shell_cavity + CavityLists::kShell;
  l.list[0] = l.shell_stack + CavityLists::kShell;
  for (int i = 1; i < 4; ++i) l.list[i] = l.list[i - 1] + CavityLists::kMisc;
  return l;
}

// The last chain record K is described by two runs instead of one range. With f = 20, n1 = 3, g =
// 40 and n2 = 2 the points are 20, 21, 22 and 38, 39, and the edges e1-20, 20-21, 21-22, 22-38,
// 38-39 and 39-e2 give KIND 2. Records 1 to K - 1 are searched afterwards. When the hash step does
// not decide, chain_count must be at least 1, because the ends of record K are read at once.
void tet_required_edge_kind(const kint &k, const kint &a, const kint &b, const RequiredEdgeContext &c, kint &KIND) {
  KernelRecord &r = tet_sd_record(k);
  if (!kind_by_hash(k, r, a, b, c, KIND)) {
    const kint lo = std::min(a, b), hi = std::max(a, b);
    const kint K = c.chain_count;
    const kint e1 = c.chain_ends[2 * K - 2], e2 = c.chain_ends[2 * K - 1];
    const kint f = c.run1_first, n1 = c.run1_count, g = c.run2_end, n2 = c.run2_count;
    if ((n1 >= 1 && lo == e1 && hi == f) || (n2 >= 1 && lo == e2 && hi == g - 1) ||
        (hi == lo + 1 && n1 >= 2 && lo >= f && lo <= f + n1 - 2) ||
        (hi == lo + 1 && n2 >= 2 && hi <= g - 1 && hi >= g - n2 + 1) || (lo == f + n1 - 1 && hi == g - n2))
      KIND = 2;
    else if (K >= 2)
      KIND = kind_in_records(c, 1, K - 1, lo, hi);
  }
  r.m_areski.IEX1 = a;
  r.m_areski.IEX2 = b;
}

// Here the last record is searched like the others and the two runs are not consulted. With no
// records KIND stays 0.
void tet_required_edge_kind_records(const kint &k, const kint &a, const kint &b, const RequiredEdgeContext &c,
                                    kint &KIND) {
  KernelRecord &r = tet_sd_record(k);
  if (!kind_by_hash(k, r, a, b, c, KIND))
    KIND = kind_in_records(c, 1, c.chain_count, std::min(a, b), std::max(a, b));
  r.m_areski.IEX1 = a;
  r.m_areski.IEX2 = b;
}

// CAV holds the NCAV base elements on entry. STACK is read as a queue: each admitted element
// offers its neighbours across faces whose volume with POINT is at most THRESHOLD, since such a
// face would give a flat or inverted element. STATUS 0 means the growth finished, 1 that it was
// cut back to the base, -1 that a list ran full.
void cavtuy(const kint &k, const kint &POINT, kint *MARK, kint &STAMP, double &THRESHOLD, const double &VOLREF,
            kint *CAV, kint &NCAV, const kint &CAVMAX, kint *STACK, const kint &STACKMAX, const kint *ELEM,
            const kint *NEIG, const double *COOR, const kint &ATTEMPT, kint &STATUS) {
  KernelRecord &r = tet_sd_record(k);
  STATUS = -1;
  const kint m = ++STAMP;
  // Absent neighbours are 0, so marking entry 0 makes them look already taken and keeps them off
  // the stack.
  MARK[0] = m;
  const kint n = NCAV;
  std::copy_n(CAV, n, STACK);
  NCAV = 0;
  // THRESHOLD is the caller's variable, so the divisions accumulate: 120 becomes 120, 60, 20, 5
  // and 1 over attempts 1 to 5, and later cavities spread less.
  THRESHOLD /= static_cast<double>(ATTEMPT);
  kint pushed = n;
  for (kint i = 1; i <= pushed; ++i) {
    const kint e = STACK[i - 1];
    // Marks are set on leaving the queue, not on entering it, so an element reached through two
    // faces is queued twice and its second copy is dropped here.
    if (MARK[e] == m) continue;
    if (NCAV >= CAVMAX) {
      if (tracing(r)) say(k, kOut, KernelLine().text(" TAS deborde dans cavtuy ").integer(NCAV).integer(CAVMAX));
      return;
    }
    MARK[e] = m;
    CAV[NCAV++] = e;
    // One element can push four neighbours, so four slots must be free before its faces are
    // tested.
    if (pushed >= STACKMAX - 4) {
      if (tracing(r)) say(k, kOut, KernelLine().text(" PILE deborde dans cavtuy  ").integer(pushed).integer(STACKMAX));
      if (2 * THRESHOLD > 0.005 * VOLREF) {
        // CAV was filled in queue order and still begins with the base, so shortening it is
        // enough. Elements beyond the base keep their marks, which is why the caller must stamp
        // the base afresh before cavmis.
        NCAV = n;
        STATUS = 1;
        if (tracing(r)) say(k, kOut, KernelLine().text(" on recupere la base"));
      }
      return;
    }
    for (int j = 1; j <= 4; ++j) {
      const kint nb = row_of(NEIG, e)[j - 1];
      if (MARK[nb] != m && face_volume(k, ELEM, COOR, e, j, POINT) <= THRESHOLD) STACK[pushed++] = nb;
    }
  }
  STATUS = 0;
}

// SEEDS is the shell of edge A-B. The volume tests assume that each seed stores A as its second
// vertex and B as its third. STATUS 1 means the seeds alone are to be used, 0 that the cavity was
// grown, -1 that a list ran full. STACK must have room for two entries per seed, as the first loop
// does not test its size.
void cavcor(const kint &k, const kint &POINT, kint *MARK, kint &STAMP, const kint *SEEDS, const kint &NSEED,
            const kint &A, const kint &B, const double &VOLREF, kint *CAV, kint &NCAV, const kint &CAVMAX,
            kint *STACK, const kint &STACKMAX, const kint *ELEM, const kint *NEIG, const double *COOR,
            const kint &ATTEMPT, kint &STATUS) {
  KernelRecord &r = tet_sd_record(k);
  STATUS = -1;
  const kint m = ++STAMP;
  MARK[0] = m;
  for (kint i = 0; i < NSEED; ++i) {
    CAV[i] = SEEDS[i];
    MARK[SEEDS[i]] = m;
  }
  NCAV = NSEED;
  double t = 0.01 * VOLREF / static_cast<double>(ATTEMPT);
  double smallest = 0;
  kint pushed = 0;
  // The volumes do not change between passes. With a positive VOLREF, a face at or below zero
  // therefore turns up in every pass and the loop runs to the eighth, where t is 0.01 / 128 of
  // VOLREF on attempt 1; only neighbours across faces up to that t stay stacked. If the smallest
  // value is positive, the first pass settles the matter.
  for (int pass = 1; pass <= 8; ++pass) {
    smallest = 2 * t;
    pushed = 0;
    for (kint i = 0; i < NSEED; ++i) {
      const kint s = SEEDS[i];
      const kint *v = row_of(ELEM, s);
      const double v3 = tet_orient4_sorted(k, COOR, v[0], A, POINT, v[3]);
      if (v3 <= t) {
        smallest = std::min(smallest, v3);
        // This neighbour may be 0; the mark on entry 0 drops it when the stack is read.
        STACK[pushed++] = row_of(NEIG, s)[2];
      }
      const double v2 = tet_orient4_sorted(k, COOR, v[0], POINT, B, v[3]);
      if (v2 <= t) {
        smallest = std::min(smallest, v2);
        STACK[pushed++] = row_of(NEIG, s)[1];
      }
    }
    if (pushed == 0) {
      STATUS = 1;
      return;
    }
    if (smallest > 0) {
      if (smallest > 0.001 * VOLREF) {
        STATUS = 1;
        if (tracing(r)) say(k, kOut, KernelLine().text(" recupere pour vol = ").real(smallest).real(VOLREF));
        return;
      }
      break;
    }
    if (pass < 8) t *= 0.5;
  }
  // Growth is scaled by the worst starting face: a smallest value of -0.002 lets neighbours in
  // across faces up to 0.00200002. The tiny excess lets faces of equal size pass despite rounding.
  const double limit = std::fabs(smallest) * 1.00001;
  bool stopped = false;
  for (kint i = 1; i <= pushed; ++i) {
    const kint e = STACK[i - 1];
    if (MARK[e] == m) continue;
    if (NCAV >= CAVMAX) {
      if (tracing(r)) {
        say(k, kOut, KernelLine().text(" TAS deborde dans cavcor ").integer(NCAV).integer(CAVMAX));
        say(k, kOut, KernelLine().text(" TAS deborde dans cavcor vol ini ").real(smallest));
      }
      stopped = true;
      break;
    }
    MARK[e] = m;
    CAV[NCAV++] = e;
    if (pushed >= STACKMAX - 4) {
      if (tracing(r)) {
        say(k, kOut, KernelLine().text(" PILE deborde dans cavcor ").integer(pushed).integer(STACKMAX));
        say(k, kOut, KernelLine().text(" PILE deborde     vol ini ").real(smallest).real(VOLREF));
      }
      stopped = true;
      break;
    }
    for (int j = 1; j <= 4; ++j) {
      const kint nb = row_of(NEIG, e)[j - 1];
      if (MARK[nb] != m && face_volume(k, ELEM, COOR, e, j, POINT) <= limit) STACK[pushed++] = nb;
    }
  }
  if (stopped) {
    if (smallest > 0.005 * VOLREF) {
      NCAV = NSEED;
      STATUS = 1;
    }
    return;
  }
  if (tracing(r)) {
    say(k, kOut, KernelLine().text(" succes apparent ").integer(NCAV));
    say(k, kOut, KernelLine().text(" en partant de ").integer(NSEED));
  }
  STATUS = 0;
}

// The elements of CAV, and no others, must carry the current STAMP, and VWORK must be zero; a
// refusal leaves it zero again. STATUS 1 reports interior points that cannot be given up, 2 a
// cavity that is too large, open or holds a required edge, 3 too few element slots. These refusals
// leave ELEM, NEIG, POINT and ADDED as they were, though CAV and MARK may have grown.
void cavmis(const kint &k, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX, double *COOR, kint *VELEM,
            const RequiredEdgeContext &c, kint *MARK, const kint &STAMP, kint *VWORK, kint &ADDED, kint &POINT,
            const double &VOLREF, kint *CAV, kint &NCAV, const kint &CAVMAX, const CavityLists &lists,
            kint &STATUS) {
  KernelRecord &r = tet_sd_record(k);
  STATUS = 1;
  const kint m = STAMP;
  // A face is on the cavity's boundary when the element across it is not
  // in the cavity (an absent neighbour included).
  auto boundary = [&](kint e, int j) {
    const kint nb = row_of(NEIG, e)[j - 1];
    return nb == 0 || MARK[nb] != m;
  };

  // Enlargement: every element added tightens the threshold tenfold.
  double t = 0.01 * VOLREF;
  // One element joins per round, then the search restarts at the front of CAV. The first round
  // accepts faces up to 0.001 of VOLREF, the second up to 0.0001.
  for (;;) {
    t /= 10;
    if (NCAV >= CAVMAX - 1) {
      if (tracing(r)) say(k, kOut, KernelLine().text(" CAVITE IMPOSSIBLE DANS CAVMIS "));
      STATUS = 2;
      return;
    }
    bool added = false;
    for (kint i = 0; i < NCAV && !added; ++i) {
      const kint e = CAV[i];
      for (int j = 1; j <= 4; ++j) {
        const kint nb = row_of(NEIG, e)[j - 1];
        if (nb != 0 && MARK[nb] != m && face_volume(k, ELEM, COOR, e, j, POINT) <= t) {
          MARK[nb] = m;
          CAV[NCAV++] = nb;
          added = true;
          break;
        }
      }
    }
    if (!added) break;
  }

  // Boundary faces, and the vertices on none of them.
  kint *vlist = lists.list[0];
  kint nfaces = 0, ncand = 0;
  bool open = false, vertex_overflow = false;
  double smallest = 1e30;
  auto overflowed = [&] {
    if (tracing(r)) say(k, r.m_utvor1.IMPRIM, KernelLine().text(" deborde dans cavmis "));
    r.m_utvor6.NAMERR.assign("CAVMIS01");
    r.m_utvor4.LPLMEM = true;
  };
  for (kint i = 0; i < NCAV; ++i) {
    const kint e = CAV[i];
    const kint *v = row_of(ELEM, e);
    int on_boundary = 0;  // bit j - 1: face j
    for (int j = 1; j <= 4; ++j) {
      if (!boundary(e, j)) continue;
      if (row_of(NEIG, e)[j - 1] == 0) open = true;
      on_boundary |= 1 << (j - 1);
      ++nfaces;
      smallest = std::min(smallest, face_volume(k, ELEM, COOR, e, j, POINT));
      for (int q = 1; q <= 4; ++q)
        if (q != j) VWORK[v[q - 1] - 1] = 1;
    }
    for (int q = 1; q <= 4; ++q) {
      // Vertex q lies on every face but face q.
      if ((on_boundary & ~(1 << (q - 1))) != 0 || VWORK[v[q - 1] - 1] != 0) continue;
      if (ncand < CavityLists::kMisc)
        vlist[ncand++] = v[q - 1];
      else
        vertex_overflow = true;
    }
  }
  // The added interior vertices are kept in list 4.
  kint nfixed = 0, nadded = 0;
  // Lists 1 to 3 are reused for the edge table below, so the added points must sit in list 4 to
  // survive until the absorption step. They number at most ncand and therefore fit.
  kint *added_list = lists.list[3];
  for (kint i = 0; i < ncand; ++i) {
    const kint v = vlist[i];
    // A vertex listed early may lie on a boundary face of a later element, so the flag is tested
    // again once all faces are known. Setting it here also drops repeats.
    if (VWORK[v - 1] != 0) continue;
    VWORK[v - 1] = 1;
    if (v < c.run1_first)
      ++nfixed;
    else
      added_list[nadded++] = v;
  }
  // VWORK soon serves as the heads of the edge table, and returns follow, so the vertex flags are
  // cleared before either.
  for (kint i = 0; i < NCAV; ++i)
    for (int q = 0; q < 4; ++q) VWORK[row_of(ELEM, CAV[i])[q] - 1] = 0;
  if (vertex_overflow) {
    overflowed();
    return;
  }
  if (nfixed > 0) return;
  // Refused before anything changes: a boundary face with nothing across
  // it could not be relinked, and every boundary face needs a new slot.
  if (open) {
    STATUS = 2;
    return;
  }
  // New elements are appended after NE and the emptied slots are not reused here, so each boundary
  // face needs a free slot: with NE = 990 and NEMAX = 1000, 12 faces are refused.
  if (NE + nfaces > NEMAX) {
    STATUS = 3;
    return;
  }

  // Interior edges: those of the cavity's elements on none of their own
  // boundary faces and not on any boundary face of the cavity. Entries
  // (lo, hi, next) chained by vertex sum in VWORK; hi negated for an edge
  // of a boundary face.
  kint *elo = lists.list[0], *ehi = lists.list[1], *enext = lists.list[2];
  kint nedges = 0;
  bool overflow = false;
  // Entries on one chain share their vertex sum, so an equal lo implies an equal hi. Edge (7, 12)
  // uses index 18, which means VWORK must be almost twice as long as the largest vertex number.
  auto find_or_add = [&](kint a, kint b, bool candidate) {
    const kint lo = std::min(a, b), hi = std::max(a, b);
    for (kint n = VWORK[lo + hi - 1]; n != 0; n = enext[n - 1])
      if (elo[n - 1] == lo) return;
    if (nedges >= CavityLists::kMisc - 1) {
      overflow = true;
      return;
    }
    elo[nedges] = lo;
    ehi[nedges] = candidate ? hi : -hi;
    enext[nedges] = VWORK[lo + hi - 1];
    VWORK[lo + hi - 1] = ++nedges;
  };
  static constexpr int kEdgeEnds[6][2] = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
  // Edges of boundary faces must go in first. A later interior candidate with the same ends then
  // finds the entry and is ignored; in the reverse order it would be classified as an interior
  // edge.
  for (kint i = 0; i < NCAV && !overflow; ++i) {
    const kint e = CAV[i];
    const kint *v = row_of(ELEM, e);
    for (int j = 1; j <= 4; ++j) {
      if (!boundary(e, j)) continue;
      const kint f[3] = {v[j % 4], v[(j + 1) % 4], v[(j + 2) % 4]};
      find_or_add(f[0], f[1], false);
      find_or_add(f[1], f[2], false);
      find_or_add(f[2], f[0], false);
    }
  }
  for (kint i = 0; i < NCAV && !overflow; ++i) {
    const kint e = CAV[i];
    const kint *v = row_of(ELEM, e);
    for (const auto &ends : kEdgeEnds) {
      // The edge lies on the two faces opposite the other two vertices.
      bool on_face = false;
      for (int j = 1; j <= 4; ++j)
        if (j != ends[0] && j != ends[1] && boundary(e, j)) on_face = true;
      if (!on_face) find_or_add(v[ends[0] - 1], v[ends[1] - 1], true);
    }
  }
  kint worst = 0;
  if (!overflow)
    for (kint n = 1; n <= nedges; ++n) {
      if (ehi[n - 1] < 0) continue;
      kint kind = 0;
      tet_required_edge_kind(k, elo[n - 1], ehi[n - 1], c, kind);
      worst = std::max(worst, kind);
    }
  // Only the heads in use are reset, by way of the entries themselves, and this also works after
  // an overflow.
  for (kint n = 1; n <= nedges; ++n) VWORK[elo[n - 1] + std::abs(ehi[n - 1]) - 1] = 0;
  if (overflow) {
    overflowed();
    return;
  }
  // An interior edge disappears with the old elements, so a single one of kind 1 or 2 is enough to
  // refuse the cavity.
  if (worst != 0) {
    STATUS = 2;
    return;
  }

  // Absorption of the run's points inside: the point takes their numbers
  // from just below its own.
  kint *saved_added = added_list;
  // The interior point would be left without elements, so POINT takes over its number. With POINT
  // = 58 and v = 57, the coordinates of 58 move to 57 and POINT becomes 57. The first point of run
  // 1 is taken only when ADDED is 2.
  if (nadded == 1) {
    const kint v = saved_added[0];
    const bool ok = v == c.run1_first ? ADDED == 2 : v == POINT - 1;
    if (!ok) return;
    --ADDED;
    std::copy_n(COOR + 3 * (POINT - 1), 3, COOR + 3 * (v - 1));
    POINT = v;
  } else if (nadded > 1) {
    // Points are peeled off from the top: with POINT = 58 and interior points 56 and 57, 57 goes
    // first, then 56, and the coordinates of 58 end up in 56. If a remaining point is not directly
    // below POINT, the old POINT and ADDED come back. Coordinates are copied only after full
    // success.
    const kint point0 = POINT, added0 = ADDED;
    kint left = nadded;
    for (bool removed = true; left > 0 && removed;) {
      removed = false;
      for (kint i = 0; i < left; ++i)
        if (saved_added[i] == POINT - 1) {
          saved_added[i] = saved_added[--left];
          --ADDED;
          --POINT;
          removed = true;
          --i;
        }
    }
    if (left > 0) {
      if (tracing(r))
        for (kint i = 0; i < left; ++i) say(k, kOut, KernelLine().text(" on a vraiment perdu ").integer(saved_added[i]));
      POINT = point0;
      ADDED = added0;
      return;
    }
    if (tracing(r)) say(k, kOut, KernelLine().text(" on ecrase ").integer(point0).text(" dans ").integer(POINT));
    std::copy_n(COOR + 3 * (point0 - 1), 3, COOR + 3 * (POINT - 1));
  }

  if (smallest <= 0) {
    if (tracing(r)) {
      say(k, kOut, KernelLine().text(" on forme ").integer(nfaces));
      say(k, kOut, KernelLine().text(" elements ").real(smallest).real(VOLREF).integer(NCAV));
    }
    r.m_utvor6.NAMERR.assign("CAVMIS02");
    r.m_utvor4.LERROR = true;
    return;
  }

  // Re-meshing: one element per boundary face, the point as vertex 1 in
  // place of the vertex opposite the face.
  STATUS = 0;
  const kint first = NE + 1;
  for (kint i = 0; i < NCAV; ++i) {
    const kint e = CAV[i];
    kint *v = row_of(ELEM, e);
    const kint a = v[0], b = v[1], cc = v[2], d = v[3];
    // Each triple with POINT in front is an even permutation of the element with its opposite
    // vertex replaced, so the new element keeps the sign measured for that face. For j = 2, (a, P,
    // c, d) becomes (P, c, a, d).
    const kint faces[4][3] = {{b, cc, d}, {cc, a, d}, {a, b, d}, {a, cc, b}};
    for (int j = 1; j <= 4; ++j) {
      const kint nb = row_of(NEIG, e)[j - 1];
      // nb cannot be 0 for a boundary face here, because open cavities were refused above; the
      // write to its row relies on that.
      if (MARK[nb] == m) continue;
      const kint ne = ++NE;
      kint *w = row_of(ELEM, ne);
      w[0] = POINT;
      std::copy_n(faces[j - 1], 3, w + 1);
      kint *n = row_of(NEIG, ne);
      // Vertex 1 is POINT, so neighbour 1 lies across the old boundary face. The other three faces
      // lie between new elements and are left at 0 for tet_link_star_range at the end.
      n[0] = nb;
      n[1] = n[2] = n[3] = 0;
      kint *back = row_of(NEIG, nb);
      for (int q = 0; q < 4; ++q)
        if (back[q] == e) {
          back[q] = ne;
          break;
        }
    }
    // A first vertex of 0 flags the emptied slot. NE is not lowered, and the old NEIG row is left
    // as it is.
    v[0] = 0;
  }
  // Boundary vertices may still refer to emptied elements, so each one, like POINT, is given a new
  // element.
  VELEM[POINT - 1] = NE;
  for (kint e = first; e <= NE; ++e) {
    const kint *w = row_of(ELEM, e);
    VELEM[w[1] - 1] = VELEM[w[2] - 1] = VELEM[w[3] - 1] = e;
  }
  tet_link_star_range(ELEM, NEIG, first, NE, VWORK, {lists.list[0], lists.list[1], lists.list[2], lists.list[3]});
}

// Inserts POINT starting from one to three base elements. volmin refers to VOLMIN in the shared
// record, which is lowered between tries and put back on success and at the end. POINT and ADDED
// may come back smaller when cavmis absorbs points.
void ct6tet(const kint &k, const RequiredEdgeContext &c, kint &ADDED, const kint &NBASE, const kint &BASE1,
            const kint &BASE2, const kint &BASE3, kint &POINT, const kint &NEMAX, kint &NE, kint *ELEM, kint *NEIG,
            double *COOR, kint *VELEM, kint *MARK, kint *VWORK, kint &STAMP, const CavityLists &lists,
            kint &OUTCOME) {
  KernelRecord &r = tet_sd_record(k);
  double &volmin = r.m_volbd.VOLMIN;
  const double saved = volmin;
  if (NE > NEMAX - 10) {
    OUTCOME = 1;
    return;
  }
  const kint base[3] = {BASE1, BASE2, BASE3};
  kint *cav = lists.base_cavity;
  double threshold = 1e300;
  for (kint i = 0; i < NBASE; ++i)
    threshold = std::min(threshold, tet_element_volume_sorted(k, row_of(ELEM, base[i]), COOR));
  // cavtuy divides this same variable, so the five attempts use 1/2, 1/4, 1/12, 1/48 and 1/240 of
  // the smallest base volume.
  threshold *= 0.5;
  auto fresh_base = [&] {
    const kint m = ++STAMP;
    for (kint i = 0; i < NBASE; ++i) {
      cav[i] = base[i];
      MARK[base[i]] = m;
    }
  };
  kint ncav = 0, status = 0, attempt = 0;
  bool fallback = false;
  for (kint i = 0; i < 5 && !fallback; ++i) {
    ++attempt;
    std::copy_n(base, NBASE, cav);
    ncav = NBASE;
    cavtuy(k, POINT, MARK, STAMP, threshold, volmin, cav, ncav, CavityLists::kBase, lists.base_stack,
           CavityLists::kBase, ELEM, NEIG, COOR, attempt, status);
    if (status == -1) {
      OUTCOME = 1;
      volmin = saved;
      trace(k, r.m_utvor1.IMPRIM, KernelLine().text(" echec ds ct6tet apres cavtuy").integer(POINT).text(" arete "));
      if (i < 4) {
        // This starts from the saved value, so repeated overflows do not compound the halving,
        // whereas refusals by cavmis do.
        volmin = saved / 2;
        continue;
      }
      fallback = true;
      break;
    }
    if (status == 1) fresh_base();
    cavmis(k, ELEM, NEIG, NE, NEMAX, COOR, VELEM, c, MARK, STAMP, VWORK, ADDED, POINT, volmin, cav, ncav,
           CavityLists::kBase, lists, status);
    if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return;
    if (status == 0) {
      OUTCOME = 0;
      volmin = saved;
      return;
    }
    // Too many faces for the free slots: a later, smaller cavity may fit.
    if (status != 3 && i < 4) volmin *= 0.5;
  }
  // cavmis may have lengthened cav and marked more elements, so the last try rebuilds both the
  // list and the stamp from the base alone.
  ncav = NBASE;
  fresh_base();
  cavmis(k, ELEM, NEIG, NE, NEMAX, COOR, VELEM, c, MARK, STAMP, VWORK, ADDED, POINT, volmin, cav, ncav,
         CavityLists::kBase, lists, status);
  if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return;
  // Status 3 becomes OUTCOME 1, the value the early exit also uses for too few element slots; 1
  // and 2 move up to 2 and 3.
  OUTCOME = status == 0 ? 0 : status == 1 ? 2 : status == 2 ? 3 : 1;
  volmin = saved;
}

// Inserts POINT on the shell L of edge A-B in three stages: cavities grown by cavcor, the bare
// shell, then a split through koquep and coquep. The split is tried only when the bare shell was
// refused with status 1 or 2 and FRONT is not 1.
void ctquep(const kint &k, const kint &END1, const kint &END2, const double &OMEGA, const kint &FRONT,
            const RequiredEdgeContext &c, kint &ADDED, const kint &A, const kint &B, const kint &NSHELL, kint *L,
            kint &POINT, const kint &NEMAX, kint &NE, kint *ELEM, kint *NEIG, kint &NP, double *COOR,
            double *SIZE, kint *VELEM, kint *MARK, kint *VWORK, kint &STAMP, const CavityLists &lists,
            kint &OUTCOME) {
  KernelRecord &r = tet_sd_record(k);
  double &volmin = r.m_volbd.VOLMIN;
  const double saved = volmin;
  const kint unit = r.m_utvor1.IMPRIM;
  if (NE > NEMAX - 10) {
    OUTCOME = 1;
    return;
  }
  kint *cav = lists.shell_cavity;
  kint ncav = 0, status = 0, attempt = 0;
  auto finish = [&](kint s) {
    OUTCOME = s == 0 ? 0 : s == 1 ? 2 : s == 2 ? 3 : 1;
  };
  for (kint i = 0; i < 5; ++i) {
    ++attempt;
    cavcor(k, POINT, MARK, STAMP, L, NSHELL, A, B, volmin, cav, ncav, CavityLists::kShell, lists.shell_stack,
           CavityLists::kShell, ELEM, NEIG, COOR, attempt, status);
    if (status == -1) {
      OUTCOME = 1;
      volmin = saved;
      trace(k, unit, KernelLine().text(" echec ds ctquep apres cavcor").integer(POINT).text("arete").integer(END1).integer(END2));
      if (i + 1 < 5) {
        volmin = saved / 2;
        continue;
      }
      break;
    }
    if (status == 1) {
      // cavcor can stop with marks on elements beyond the list it returns; a new stamp leaves just
      // the ncav listed ones marked for cavmis.
      const kint m = ++STAMP;
      for (kint j = 0; j < ncav; ++j) MARK[cav[j]] = m;
    }
    cavmis(k, ELEM, NEIG, NE, NEMAX, COOR, VELEM, c, MARK, STAMP, VWORK, ADDED, POINT, volmin, cav, ncav,
           CavityLists::kShell, lists, status);
    if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return;
    if (status == 0) {
      finish(status);
      volmin = saved;
      return;
    }
    if (status != 3 && i + 1 < 5) volmin *= 0.5;
  }
  // The bare shell.
  {
    const kint m = ++STAMP;
    for (kint j = 0; j < NSHELL; ++j) {
      cav[j] = L[j];
      MARK[L[j]] = m;
    }
    ncav = NSHELL;
    cavmis(k, ELEM, NEIG, NE, NEMAX, COOR, VELEM, c, MARK, STAMP, VWORK, ADDED, POINT, volmin, cav, ncav,
           CavityLists::kShell, lists, status);
    if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return;
    finish(status);
    if (status == 0 || status == 3) {
      volmin = saved;
      return;
    }
  }
  // The weighted split of the shell.
  trace(k, unit, KernelLine().text(" try koquep  ").real(volmin).real(saved));
  if (FRONT == 1) {
    volmin = saved;
    OUTCOME = 1;
    trace(k, unit, KernelLine().text(" sortie ici ds ctquep pour front"));
    return;
  }
  trace(k, unit, KernelLine().text(" try koquep dans base avec omega ").real(OMEGA).integer(A).integer(B));
  // koquep and coquep run with 0.1 in the shared VOLMIN, whatever the caller had; the saved value
  // returns at the end.
  volmin = 0.1;
  kint found = 0;
  koquep(k, A, B, POINT, NSHELL, L, ELEM, NEIG, OMEGA, COOR, NEMAX, NE, found);
  trace(k, unit, KernelLine().text(" point ir ").integer(POINT).text(" de koquep ").integer(NP));
  if (found == 1) {
    kint ok = 0;
    const kint unused = 0;
    coquep(k, A, B, POINT, NSHELL, L, ELEM, NEIG, COOR, NEMAX, NE, unused, NP, VELEM, ok);
    // The new size is the mean of the two ends, so 2 and 4 give 3, and it is written even when
    // coquep does not succeed. In that case OUTCOME keeps the bare shell's 2 or 3.
    SIZE[POINT - 1] = 0.5 * (SIZE[A - 1] + SIZE[B - 1]);
    trace(k, unit, KernelLine().text("             poids de ").integer(POINT).text(" vite fait ").real(SIZE[POINT - 1]));
    if (ok == 1) {
      OUTCOME = 0;
      --NP;
    }
  } else {
    trace(k, unit, KernelLine().text(" ctquep, impossible pour ").integer(POINT).integer(NSHELL));
  }
  volmin = saved;
}

// Pulls POINT toward the centroid of the face shared by E1 and E2 until the six elements it would
// form all have positive quality. Only COOR is changed; the mesh is just read. OUTCOME 1 means it
// gave up, possibly with POINT moved. Elements that are not neighbours raise LERROR and leave
// OUTCOME unset.
void kr6tet(const kint &k, double *COOR, const kint *ELEM, const kint *NEIG, const kint &POINT, const kint &E1,
            const kint &E2, kint &OUTCOME) {
  KernelRecord &r = tet_sd_record(k);
  kint i = 0, j = 0;
  for (int q = 1; q <= 4; ++q) {
    if (row_of(NEIG, E1)[q - 1] == E2 && i == 0) i = q;
    if (row_of(NEIG, E2)[q - 1] == E1 && j == 0) j = q;
  }
  // Row i gives the vertex opposite face i, then that face's vertices, as an even permutation that
  // keeps the element's orientation.
  static constexpr int kOrder[4][4] = {{1, 2, 3, 4}, {2, 3, 1, 4}, {3, 1, 2, 4}, {4, 1, 3, 2}};
  auto fail = [&] {
    r.m_utvor1.CODERR = 9999;
    r.m_utvor6.NAMERR.assign("KR6TET  ");
    r.m_utvor4.LERROR = true;
  };
  if (i == 0 || j == 0) {
    fail();
    return;
  }
  const kint *v1 = row_of(ELEM, E1), *v2 = row_of(ELEM, E2);
  const kint a = v1[kOrder[i - 1][0] - 1], b = v2[kOrder[j - 1][0] - 1];
  const kint f[3] = {v1[kOrder[i - 1][1] - 1], v1[kOrder[i - 1][2] - 1], v1[kOrder[i - 1][3] - 1]};
  kint g[3] = {v2[kOrder[j - 1][1] - 1], v2[kOrder[j - 1][2] - 1], v2[kOrder[j - 1][3] - 1]};
  int turns = 0;
  // The two elements see the shared face in opposite directions. With f = (5, 6, 7) and g = (7, 6,
  // 5), the turns give (5, 7, 6), then (6, 5, 7), which lines up on 7. No match within three turns
  // means the rows do not share the face.
  while (g[2] != f[2] && turns < 3) {
    std::rotate(g, g + 2, g + 3);  // (g1, g2, g3) -> (g3, g1, g2)
    ++turns;
  }
  if (g[2] != f[2]) {
    fail();
    return;
  }
  const kint p = POINT;
  // On each side POINT replaces the three face vertices one at a time, in place, so every element
  // keeps its parent's orientation.
  const kint six[6][4] = {{a, p, f[1], f[2]}, {a, f[0], f[1], p}, {a, f[0], p, f[2]},
                          {b, p, g[1], g[2]}, {b, g[0], g[1], p}, {b, g[0], p, g[2]}};
  double centre[3];
  for (int c = 0; c < 3; ++c)
    centre[c] = (COOR[3 * (f[0] - 1) + c] + COOR[3 * (f[1] - 1) + c] + COOR[3 * (f[2] - 1) + c]) / 3;
  double *x = COOR + 3 * (p - 1);
  double saved[3] = {x[0], x[1], x[2]};
  // h is the weight of the present position: 0.01 takes the point 99 percent of the way to the
  // centroid.
  auto move = [&](double h) {
    for (int c = 0; c < 3; ++c) x[c] = h * x[c] + (1 - h) * centre[c];
  };
  const bool trace = tracing(r);
  double h = 0.01, best = 0;
  kint passes = 0;
  for (;;) {
    double defect = 0;
    bool bad = false;
    for (int e = 0; e < 6; ++e) {
      const double value = tet_element_shape_quality_sorted(k, six[e], COOR);
      // defect sums the qualities at or below zero, so it is never positive and is compared by
      // magnitude. A quality of exactly zero counts as bad but adds nothing.
      if (value > 0) continue;
      bad = true;
      defect += value;
      if (trace) say(k, kOut, KernelLine().text(" kr6tet  ").integer(e + 1).real(value).real(defect));
    }
    if (!bad) {
      if (trace && passes > 0) say(k, kOut, KernelLine().text(" --> alors converge en").integer(passes));
      OUTCOME = 0;
      return;
    }
    if (passes == 0) {
      best = defect;
      if (trace) {
        say(k, kOut, KernelLine().text(" crit initial ").real(tet_element_shape_quality_sorted(k, v1, COOR))
                           .real(tet_element_volume_sorted(k, v1, COOR)));
        say(k, kOut, KernelLine().text(" avec le 2   ").real(tet_element_shape_quality_sorted(k, v2, COOR))
                           .real(tet_element_volume_sorted(k, v2, COOR)));
        say(k, kOut, KernelLine().text(" defaut de volume initial ").real(defect));
      }
      ++passes;
      std::copy_n(x, 3, saved);
      move(h);
      continue;
    }
    const double used = h;
    if (std::fabs(best) <= std::fabs(defect)) {
      if (trace) say(k, kOut, KernelLine().text(" echec, alors remise et boucle "));
      std::copy_n(saved, 3, x);
      h /= 3;
    } else {
      if (trace) say(k, kOut, KernelLine().text(" defaut de volume meilleur  ").real(defect));
      best = defect;
      // The position just tested is saved before the next move, so that a worse result can be
      // undone. The factor 0.25 here and the doubling below halve h after a gain, from 0.01 to
      // 0.005.
      std::copy_n(x, 3, saved);
      move(h);
      h *= 0.25;
    }
    // passes is 0 at the first evaluation, so the search ends when the tenth is still bad.
    if (passes > 8) {
      if (trace) say(k, kOut, KernelLine().text(" echec total KR6TET ").integer(passes).real(defect));
      OUTCOME = 1;
      return;
    }
    h = std::min(2 * h, 0.95);
    ++passes;
    if (trace) say(k, kOut, KernelLine().text(" on boucle ").real(defect).real(h).real(used).real(1 - used));
  }
}

}  // namespace qv::tetra
