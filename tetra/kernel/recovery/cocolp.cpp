/*
 * Repairs a single element by trying changes of connectivity in a fixed order, and moves vertices
 * when these do not settle it. Repair::run copies the element's vertices first, because L serves
 * as scratch for the shells and balls walked later. flips() tries the faces and, as it goes,
 * strikes out edges lying on boundary faces; swaps() works on the edges left and hands back the
 * best one even when it cannot swap it, for the reduction and the split that follow. Lookup keys
 * travel through the kernel record (IF1..IF3, IEX1, IEX2), so they must be set just before the
 * call that uses them.
 */
#include "tetra/kernel/recovery/cocolp.h"

#include <algorithm>
#include <cmath>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/recovery/tet_shell_reconnect.h"
#include "tetra/kernel/operators/tet_swap_update.h"
#include "tetra/kernel/operators/tet_shell_drivers.h"
#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/tet_point_smoothing.h"
#include "tetra/kernel/recovery/tet_repair_evaluation.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// kAcceptable is compared with the element's volume in run() and with the ball's vmin in smooth().
// kFlat limits the volumes for which run() counts corners numbered below FIRST.
constexpr double kAcceptable = 0.1, kFlat = 0.001, kFlipFactor = 0.95;
constexpr kint kMaxSplitShell = 255, kWalk = 1024;

// n is the length of whatever shell or ball was last put in L. NE, NP, STAMP and CHANGED are
// references, so updates reach the caller directly.
struct Repair {
  const kint &k;
  KernelRecord &r;
  kint *ELEM, *NEIG;
  const kint &NEMAX;
  kint &NE;
  kint *L;
  kint &n;
  const kint *EENT, *EHEAD, *FENT, *FHEAD;
  const kint &FHEAD_COUNT, &FIRST;
  double *COOR;
  kint *VELEM;
  const kint &CAPACITY;
  kint *MARK;
  kint &STAMP;
  kint &NP;
  kint &CHANGED;

  kint *row(kint e) const { return ELEM + 4 * (e - 1); }
  void tag(const char *name) { r.m_no2facemo.NAME.assign(name); }
  // The head index is the vertex sum modulo FHEAD_COUNT, so the order of the corners does not
  // matter for it: 5, 9, 12 with 10 heads gives 26 % 10 = 6. A zero head means an empty chain, and
  // a table without heads has no boundary faces.
  bool boundary_face(kint a, kint b, kint c) const {
    r.m_farski.IF1 = a, r.m_farski.IF2 = b, r.m_farski.IF3 = c;
    if (FHEAD_COUNT < 1) return false;
    const kint head = FHEAD[(a + b + c) % FHEAD_COUNT];
    return head != 0 && tet_find_face_in_hash(k, FENT, head) != 0;
  }
  bool boundary_edge(kint a, kint b) const {
    r.m_areski.IEX1 = a, r.m_areski.IEX2 = b;
    return tet_edge_hash_lookup_checked(k, EENT, EHEAD) != 0;
  }
  // The shell of (a, b) into L from an element holding a: its size, 0 when
  // it cannot be walked or holds a deleted element.
  kint shell(kint a, kint b, kint start) {
    // The search queue is a local array so that L keeps its contents when the edge is not found.
    // Once found, L is overwritten, while n changes only if no element of the shell is deleted.
    kint walked[kWalk], m = 0, e = 0;
    tet_find_edge_in_ball(k, a, b, ELEM, nullptr, NEIG, walked, m, kWalk, start, e, MARK, STAMP);
    if (e < 1) return 0;
    kint len = 0;
    tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, len, CAPACITY, L);
    for (kint i = 0; i < len; ++i)
      if (row(L[i])[0] <= 0) return 0;
    n = len;
    return len;
  }
  // Leaves L and n alone, which lets flips() call it while L[0] still has to name the element for
  // swaps().
  bool edge_exists(kint a, kint b, kint start) {
    kint walked[kWalk], m = 0, e = 0;
    tet_find_edge_in_ball(k, a, b, ELEM, nullptr, NEIG, walked, m, kWalk, start, e, MARK, STAMP);
    return e != 0;
  }
  // The split of (a, b) at a new midpoint: false when refused.
  bool split(kint a, kint b) {
    // Two coordinate slots at the top stay for trial points.
    if (NP + 1 > r.m_utvor2.NPOMAX - 2) return false;
    if (shell(a, b, VELEM[a - 1]) == 0) return false;
    const kint w = NP + 1;
    // The coordinates go into the slot above NP before the split is tried, since ccquep expects W
    // to be placed already. run() then takes NP as the new vertex after a success.
    for (int c = 0; c < 3; ++c) COOR[3 * (w - 1) + c] = 0.5 * (COOR[3 * (a - 1) + c] + COOR[3 * (b - 1) + c]);
    kint result = 0, count = n;
    ccquep(k, a, b, w, count, L, ELEM, NEIG, COOR, NEMAX, NE, NP, VELEM, result);
    return result == 1;
  }
  bool flips(const kint *c, bool candidate[6], int &open);
  bool swaps(const kint *c, const bool candidate[6], kint kept[2]);
  void smooth(const kint *vertices, int count);
  void run();
};

// Step 4: the first acceptable face flip; the open-face count and the edges
// that boundary faces rule out.
bool Repair::flips(const kint *c, bool candidate[6], int &open) {
  // Corner i faces the triangle made of the other three. The first flip that passes every test is
  // applied and ends the search.
  const kint e = L[0];
  open = 4;
  for (int i = 0; i < 4; ++i) {
    const kint f[3] = {c[kFaceOpposite[i][0]], c[kFaceOpposite[i][1]], c[kFaceOpposite[i][2]]};
    if (boundary_face(f[0], f[1], f[2])) {
      --open;
      // An edge that does not touch corner i lies on the face opposite it, here a boundary face,
      // and must not be swapped away.
      for (int j = 0; j < 6; ++j)
        if (kLocalEdges[j][0] != i && kLocalEdges[j][1] != i) candidate[j] = false;
      continue;
    }
    const kint t = NEIG[4 * (e - 1) + i];
    // A face without a neighbour cannot be flipped and closes as well, but its edges stay
    // candidates.
    if (t < 1) {
      --open;
      continue;
    }
    // The neighbour's slot that points back to e is opposite the shared face, so the vertex in
    // that slot is the far apex.
    kint apex = 0;
    for (int j = 0; j < 4; ++j)
      if (NEIG[4 * (t - 1) + j] == e) apex = std::abs(row(t)[j]);
    if (apex == 0 || row(t)[0] <= 0) continue;
    r.m_farski.IF1 = f[0], r.m_farski.IF2 = f[1], r.m_farski.IF3 = f[2];
    kint accept = 0, tangled = 0;
    tet_eval_flip23_quality(k, COOR, c[i], apex, kFlipFactor, accept, tangled);
    // The flip adds one element and creates the edge from c[i] to apex. If that edge is already in
    // the mesh, the flip would produce it a second time.
    if (!accept || NE + 1 > NEMAX || edge_exists(c[i], apex, e)) continue;
    const kint pair[2] = {e, t};
    mod2d3(k, pair, ELEM, NEIG, NE, VELEM);
    tag("KIVO23");
    CHANGED = 1;
    return true;
  }
  return false;
}

// Step 5: the candidate edge whose shell has the largest positive volume,
// swapped when its size allows; false when nothing was swapped.
bool Repair::swaps(const kint *c, const bool candidate[6], kint kept[2]) {
  // Saved first, because each shell() call below replaces L, including L[0].
  const kint e = L[0];
  double best = 0;
  kept[0] = kept[1] = 0;
  for (int j = 0; j < 6; ++j) {
    const kint a = c[kLocalEdges[j][0]], b = c[kLocalEdges[j][1]];
    if (!candidate[j] || boundary_edge(a, b)) continue;
    if (shell(a, b, e) == 0) continue;
    double sum = 0;
    for (kint i = 0; i < n; ++i) sum += tet_element_volume_sorted(k, row(L[i]), COOR);
    // Starting from 0 excludes shells whose volumes sum to zero or less; on a tie the earlier edge
    // stays.
    if (sum > best) best = sum, kept[0] = a, kept[1] = b;
  }
  // L holds the shell of the last candidate walked, not necessarily of the best one, so the best
  // is walked again.
  if (kept[0] == 0 || shell(kept[0], kept[1], e) == 0) return false;
  const kint edge[2] = {kept[0], kept[1]};
  // Quality is judged before the topological check, and allowed stays 0 when the evaluation
  // refuses. For five elements the order is reversed, because the evaluation needs the fans the
  // check lets through.
  if (n == 3) {
    kint accept = 0, allowed = 0;
    tet_eval_flip32(k, COOR, ELEM, NEIG, L, edge[0], edge[1], accept);
    if (accept) tet_check_flip32(k, ELEM, NEIG, NE, L, edge[0], edge[1], MARK, STAMP, allowed);
    if (!allowed) return false;
    tet_shell_update_3_2(k, L, edge, ELEM, NEIG, NE, VELEM);
    tag("KIVO32");
  } else if (n == 4) {
    kint choice = 0, allowed = 0;
    tet_eval_flip44(k, COOR, ELEM, NEIG, L, edge[0], edge[1], choice);
    if (choice != 0) tet_check_flip44(k, ELEM, NEIG, L, edge[0], edge[1], MARK, STAMP, choice, allowed);
    if (!allowed) return false;
    tet_swap_update_4_4(k, L, choice, edge, ELEM, NEIG, VELEM);
    tag("KIVO44");
  } else if (n == 5) {
    // Five elements become six, hence room for one more.
    if (NE + 1 > NEMAX) return false;
    kint fans[5], any = 0, choice = 0;
    tet_shell_normalise(k, ELEM, NEIG, L, n, edge[0], edge[1]);
    tet_check_flip56(k, ELEM, NEIG, L, edge[0], edge[1], MARK, STAMP, fans, any);
    if (any) tet_eval_flip56(k, COOR, ELEM, NEIG, L, edge[0], edge[1], fans, choice);
    if (choice == 0) return false;
    tet_swap_update_5_6(k, L, choice, edge, ELEM, NEIG, NE, VELEM);
    tag("KIVO56");
  } else {
    // Other shell sizes are not swapped, but kept still names the edge, which run() tries to
    // reduce or split next.
    return false;
  }
  CHANGED = 1;
  return true;
}

// Step 10: one pass over the vertices.
void Repair::smooth(const kint *vertices, int count) {
  for (int i = 0; i < count; ++i) {
    const kint v = vertices[i];
    // Vertices below FIRST are fixed, and a zero VELEM gives no element to start the ball from.
    if (v < FIRST || VELEM[v - 1] == 0) continue;
    boulem(k, ELEM, NEIG, v, VELEM[v - 1], L, n, CAPACITY, MARK, STAMP);
    if (n < 1) {
      r.m_utvor4.LERROR = true;
      return;
    }
    double vmin = 0, vneg = 0, qworst = 0;
    tet_ball_volume_quality(k, L, n, ELEM, COOR, vmin, vneg, qworst);
    kint moved = 0;
    // Untangling takes precedence: a ball with vneg above 0.01 goes there even if its vmin would
    // also call for smoothing. A ball meeting neither test is left as it is.
    if (vneg > 0.01) {
      tet_untangle_point(k, v, L, n, ELEM, COOR, moved);
      if (moved) tag("ABSORB");
    } else if (vmin <= kAcceptable) {
      tet_smooth_point_min_volume(k, v, L, n, ELEM, COOR, moved);
      if (moved) tag("ABSNUL");
    }
    if (moved) CHANGED = 1;
  }
}

void Repair::run() {
  const kint e = L[0];
  if (e < 1 || row(e)[0] <= 0) return;
  // The fifth slot receives the midpoint vertex when an edge is split, so that it is smoothed
  // along with the corners.
  kint c[5] = {row(e)[0], row(e)[1], row(e)[2], row(e)[3], 0};
  const double volume = tet_element_volume_sorted(k, row(e), COOR);
  if (volume > kAcceptable) {
    smooth(c, 4);
    return;
  }
  // Stays 0 for an inverted element or one thicker than kFlat, which keeps the branches on blocked
  // == 3 and 4 for nearly flat elements.
  int blocked = 0;
  if (volume >= 0 && volume <= kFlat)
    for (int j = 0; j < 4; ++j) blocked += c[j] < FIRST;
  bool candidate[6] = {true, true, true, true, true, true};
  int open = 4;
  if (flips(c, candidate, open)) return;
  kint kept[2] = {0, 0};
  if (swaps(c, candidate, kept)) return;
  // Failed swap attempts may have left L in another state, so the shell is walked afresh, this
  // time from an element of kept[0].
  if (kept[0] != 0 && shell(kept[0], kept[1], VELEM[kept[0] - 1]) != 0) {
    r.m_areski.IEX1 = kept[0], r.m_areski.IEX2 = kept[1];
    kstatus status;
    tet_reduce_edge_shell(k, n, L, CAPACITY, ELEM, NEIG, NEMAX, NE, COOR, VELEM, MARK, STAMP, status);
    if (r.m_utvor4.LERROR) return;
    if (status == kAvance) {
      tag("REFONK");
      CHANGED = 1;
      return;
    }
  }
  int listed = 4;
  // Two faces are closed here. A refused split returns without smoothing.
  if (open == 2 && kept[0] != 0) {
    if (!split(kept[0], kept[1])) return;
    tag("CCQUEP");
    CHANGED = 1;
    c[listed++] = NP;
  } else if (blocked == 3) {
    // The three corners below FIRST form a triangle. It is split only if exactly one of its sides
    // is not a boundary edge, so which, overwritten by each free side, is then unambiguous.
    kint x[3], m = 0;
    for (int j = 0; j < 4; ++j)
      if (c[j] < FIRST) x[m++] = c[j];
    const kint pairs[3][2] = {{x[0], x[1]}, {x[0], x[2]}, {x[1], x[2]}};
    int free_edges = 0, which = 0;
    for (int j = 0; j < 3; ++j)
      if (!boundary_edge(pairs[j][0], pairs[j][1])) ++free_edges, which = j;
    if (free_edges == 1) {
      if (!split(pairs[which][0], pairs[which][1])) return;
      tag("CCQUEP");
      CHANGED = 1;
      c[listed++] = NP;
    }
  } else if (blocked == 4 && r.m_utvor1.IMPRE < 0) {
    tet_unit_write(k, r.m_utvor1.IMPRIM, KernelLine().text(" cocolp ").integer(blocked).text(" points bloques ")
                                             .integer(c[0]).integer(c[1]).integer(c[2]).integer(c[3]).real(volume).view());
  }
  smooth(c, listed);
}

}  // namespace

void ccquep(const kint &k, const kint &A, const kint &B, const kint &W, const kint &n, kint *L, kint *ELEM, kint *NEIG,
            double *COOR, const kint &NEMAX, kint &NE, kint &NP, kint *VELEM, kint &RESULT) {
  RESULT = 0;
  // The limit of 255 keeps the shell within the local arrays. Cutting n elements adds n more: with
  // NEMAX 1000, NE 996 and n 5 the total of 1001 is refused.
  if (n < 1 || n > kMaxSplitShell || NE + n > NEMAX) return;
  KernelRecord &r = tet_sd_record(k);
  kint ring[kMaxSplitShell + 1], codes[kMaxSplitShell + 1];
  // ring and codes are not used further; what counts is whether LERROR comes back set. It stays
  // set on return, and coquep is then not called.
  lisfac(k, ELEM, NEMAX, L, n, A, B, ring, codes);
  if (r.m_utvor4.LERROR) {
    if (r.m_utvor1.IMPRE < 0) {
      KernelLine line;
      line.text(" lerror dans lisfac ").integer(n).integer(A).integer(B);
      for (kint i = 0; i < n; ++i) line.integer(L[i]);
      tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
    }
    return;
  }
  kint ok = 0;
  coquep(k, A, B, W, n, L, ELEM, NEIG, COOR, NEMAX, NE, 0, NP, VELEM, ok);
  RESULT = ok;
}

void cocolp(const kint &k, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, kint *BALL, kint &N, const kint *EENT,
            const kint *EHEAD, const kint *, const kint *, const kint *FENT, const kint *FHEAD, const kint *,
            const kint &FHEAD_COUNT, const kint &FIRST, double *COOR, kint *VELEM, const kint &CAPACITY, kint *MARK,
            kint &STAMP, kint &NP, kint &STATUS, kint &CHANGED) {
  KernelRecord &r = tet_sd_record(k);
  r.m_no2facemo.NAME.assign("COCOLP");
  STATUS = 0;
  CHANGED = 0;
  Repair repair{k,    r,     ELEM,        NEIG,  NEMAX, NE,    BALL,     N,    EENT,  EHEAD, FENT,
                FHEAD, FHEAD_COUNT, FIRST, COOR,  VELEM, CAPACITY, MARK, STAMP, NP,    CHANGED};
  repair.run();
}

}  // namespace qv::tetra
