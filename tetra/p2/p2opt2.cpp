// Node optimisation of a ten-node mesh: free edge nodes pushed away from
// their nearest neighbour node, free vertices drawn towards the ideal apex
// of their link, each move kept only when the worst ratio around improves.

#include <algorithm>
#include <cmath>

#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

// Sizes the fixed stack buffers of this unit. A ball of up to 1024 elements gives at most three
// link nodes and three moved edge nodes per element, hence the 3 * kBallCapacity arrays. Raising
// it also raises the stack use of p2opt2 and p2_vertex_node_move, which is called from inside it.
constexpr kint kBallCapacity = 1024;
constexpr kint kShellCapacity = 36;

// Edge-node slots (0-based) of the face opposite vertex slot i, and of the
// edges at vertex slot i.
constexpr int kLinkNodes[4][3] = {{1, 5, 4}, {2, 3, 5}, {0, 4, 3}, {0, 2, 1}};
constexpr const auto &kVertexEdges = kP2EdgesAtVertex;

// Points are numbered from 1, so point p starts at COOR[3 * (p - 1)]. Vertices and edge nodes
// share this numbering and this array.
double *point(double *COOR, kint p) { return COOR + 3 * (p - 1); }

void print_line(kint k, const KernelRecord &r, const char *text) {
  KernelLine line;
  line.text(text);
  tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
}

}  // namespace

// The link faces (three edge nodes each) of vertex P over its ball; ERROR 1
// when an element of the ball lacks P.
void boup4s(const kint &k, const kint &P, const kint *ELEM, const kint *NODES, const kint *, const kint *L,
            const kint &N, kint *LINKS, kint &NLINKS, kint &ERROR) {
  // LINKS must have room for 3 * N entries. On an error the rows already written stay and NLINKS
  // counts them, so a caller has to test ERROR before using the links.
  ERROR = 0;
  NLINKS = 0;
  for (kint i = 0; i < N; ++i) {
    const kint *v = ELEM + 4 * (L[i] - 1), *n = NODES + 6 * (L[i] - 1);
    int s = -1;
    for (int j = 0; j < 4; ++j)
      if (v[j] == P) s = j;
    if (s < 0) {
      const KernelRecord &r = tet_sd_record(k);
      KernelLine line;
      line.text("  SIMP=");
      for (int j = 0; j < 4; ++j) line.integer(v[j]);
      line.text(" P=").integer(P);
      tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
      print_line(k, r, "BOUP4S : ERROR SOMMET P PAS TROUVE");
      ERROR = 1;
      return;
    }
    // Row i of LINKS belongs to element L[i]. The order within a row matters: it fixes the sign of
    // the normal that p2_vertex_node_move takes from the three nodes.
    for (int c = 0; c < 3; ++c) LINKS[3 * NLINKS + c] = n[kLinkNodes[s][c]];
    ++NLINKS;
  }
}

// Moves vertex P by trial steps towards one fixed target, the average over the link faces of a
// point set off from each face's centroid. Each trial is applied in place, measured over the whole
// ball L and undone if refused. WORST enters as the ball's worst value and leaves as the new one,
// and WORST_ELEMENT changes only with an accepted step. P must be a vertex of each element in L,
// which boup4s has checked for p2opt2. JAC is not touched here, so the caller must refresh it when
// MOVES is not zero.
void p2_vertex_node_move(const kint &k, const kint *ELEM, const kint *NODES, double *COOR, const kint *,
                         const kint &P, const kint *L, const kint &N, const kint *LINKS, const kint &NLINKS,
                         double &WORST, kint &WORST_ELEMENT, const double &THRESHOLD, const double &SHRINK,
                         kint *MARK, kint &STAMP, kint &MOVES) {
  MOVES = 0;
  if (WORST <= THRESHOLD || NLINKS < 1) return;
  double target[3] = {0, 0, 0};
  for (kint i = 0; i < NLINKS; ++i) {
    const double *a = point(COOR, LINKS[3 * i]), *b = point(COOR, LINKS[3 * i + 1]),
                 *c = point(COOR, LINKS[3 * i + 2]);
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double nrm[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double lw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    const double lwu = std::sqrt((w[0] - u[0]) * (w[0] - u[0]) + (w[1] - u[1]) * (w[1] - u[1]) +
                                 (w[2] - u[2]) * (w[2] - u[2]));
    const double ln = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
    // A face whose three edge nodes are collinear has no normal to divide by. Nothing has moved
    // yet, so returning here leaves the mesh as it was; the negated test stops on NaN as well.
    if (!(ln > 0)) return;
    // Dividing by ln makes the offset's length depend on the face's perimeter and not on its area.
    // With all three sides equal to 1, it is 3 * 2/3 * 0.27217 = 0.544.
    const double s = (lu + lw + lwu) * (2.0 / 3.0) * 0.2721655269759087 / ln;
    for (int c3 = 0; c3 < 3; ++c3) target[c3] += (a[c3] + b[c3] + c[c3]) / 3.0 + s * nrm[c3];
  }
  for (double &t : target) t /= static_cast<double>(NLINKS);

  double *x = point(COOR, P);
  kint moved[3 * kBallCapacity];
  // A trial must bring the worst value strictly below SHRINK times the present one. With WORST 10
  // and SHRINK 0.975 the bound is 9.75; if a step gives 9, the next must get below 8.775.
  double rho = 0.988, bound = SHRINK * WORST;
  int rejections = 0, accepted = 0;
  for (;;) {
    const double delta[3] = {rho * (target[0] - x[0]), rho * (target[1] - x[1]), rho * (target[2] - x[2])};
    for (int c = 0; c < 3; ++c) x[c] += delta[c];
    // A fresh stamp for each trial makes earlier marks stale without clearing MARK. An edge node
    // is shared by several elements of the ball, and without the mark it would be shifted once for
    // each of them.
    const kint stamp = ++STAMP;
    kint nmoved = 0;
    for (kint i = 0; i < N; ++i) {
      const kint *v = ELEM + 4 * (L[i] - 1), *n = NODES + 6 * (L[i] - 1);
      int s = 0;
      while (s < 3 && v[s] != P) ++s;
      for (int j : kVertexEdges[s]) {
        const kint node = n[j];
        if (MARK[node] == stamp) continue;
        MARK[node] = stamp;
        moved[nmoved++] = node;
        // Half of the vertex's step keeps a node in the same position relative to its edge's
        // midpoint, as the other end stays still. A straight edge remains straight and a curved
        // one keeps its offset.
        for (int c = 0; c < 3; ++c) point(COOR, node)[c] += 0.5 * delta[c];
      }
    }
    double high = 0;
    kint worst = 0;
    bool rejected = false;
    for (kint i = 0; i < N && !rejected; ++i) {
      double low = 0, value = 0;
      p2_jacobian_bounds(k, L[i], NODES + 6 * (L[i] - 1), ELEM + 4 * (L[i] - 1), COOR, low, value);
      // A value of zero or less means an invalid element, and larger positive values are worse.
      // One failing element refuses the whole step, so the rest of the ball need not be measured.
      if (value <= 0 || value >= bound) rejected = true;
      if (value > high) high = value, worst = L[i];
    }
    if (rejected) {
      for (int c = 0; c < 3; ++c) x[c] -= delta[c];
      for (kint i = 0; i < nmoved; ++i) {
        MARK[moved[i]] = stamp - 1;
        for (int c = 0; c < 3; ++c) point(COOR, moved[i])[c] -= 0.5 * delta[c];
      }
      // Thirteen refusals in a row end the search. The step fraction halves each time, 0.988,
      // 0.494, 0.247 and so on, and an accepted step resets both the count and the fraction.
      if (++rejections >= 13) return;
      rho *= 0.5;
      continue;
    }
    WORST = high;
    WORST_ELEMENT = worst;
    ++MOVES;
    if (++accepted >= 11) return;
    rejections = 0;
    rho = 0.988;
    bound = SHRINK * WORST;
  }
}

// Runs passes over the free points, numbered NVFIX + 1 to NV, and moves them one at a time, so
// later points see the moves already made. JAC must hold current values on entry: it decides which
// points are tried, and each accepted move writes it back for the elements around the point.
void p2opt2(const kint &k, const kint *ELEM, const kint *NEIG, const kint &, double *JAC, double *COOR,
            const double &THRESHOLD, const kint &NV, const kint &NVFIX, const kint *NODES, const char *,
            const kint *NODE_REF, const kint *NODE_KIND, kint *MARK, kint &STAMP, const kint &MARK_SIZE,
            kint &MOVES) {
  const KernelRecord &r = tet_sd_record(k);
  // MARK is indexed by point numbers from 1, hence one entry more than MARK_SIZE. Clearing it
  // together with STAMP is needed, as old marks could otherwise equal a new stamp.
  std::fill_n(MARK, MARK_SIZE + 1, 0);
  STAMP = 0;
  MOVES = 0;
  const int passes = THRESHOLD == 5.0 ? 2 : 6;
  kint list[kBallCapacity], links[3 * kBallCapacity];
  double values[kShellCapacity];
  for (int pass = 1; pass <= passes; ++pass) {
    kint moves = 0;
    const kint nv = NV;
    for (kint f = NVFIX + 1; f <= nv; ++f) {
      // A positive NODE_REF gives an element holding the vertex, and a positive NODE_KIND one
      // holding the edge node. A point with neither is passed over.
      if (NODE_REF[f - 1] < 1 && NODE_KIND[f - 1] > 0) {
        // An edge node: pushed away from the nearest other node of the
        // worst element of its shell.
        const kint E = NODE_KIND[f - 1];
        const kint *en = NODES + 6 * (E - 1), *ev = ELEM + 4 * (E - 1);
        int slot = -1;
        for (int j = 0; j < 6; ++j)
          if (en[j] == f) slot = j;
        if (slot < 0) {
          if (r.m_utvor1.IMPRE < 0) {
            KernelLine line;
            line.text("  SIMP=");
            for (int j = 0; j < 6; ++j) line.integer(en[j]);
            line.text(" P=").integer(f);
            tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
            print_line(k, r, "BOUGER : ERROR NOEUD P PAS TROUVE");
          }
          continue;
        }
        const kint p = ev[kP2EdgeEnds[slot][0]], q = ev[kP2EdgeEnds[slot][1]];
        kint len = 0;
        tet_edge_shell_checked(k, E, p, q, ELEM, NEIG, len, kShellCapacity, list);
        if (len == 0 || 6 * len > kBallCapacity) continue;
        double t = 0;
        kint W = 0;
        bool invalid = false;
        for (kint i = 0; i < len; ++i) {
          const double v = JAC[list[i] - 1];
          invalid |= v <= 0;
          if (v > t) t = v, W = list[i];
        }
        // Shells with an invalid element are left alone, as are those whose worst value is already
        // within THRESHOLD.
        if (invalid || !(t > THRESHOLD)) continue;
        const kint *wn = NODES + 6 * (W - 1);
        double *x = point(COOR, f);
        kint nearest = 0;
        double best = 0;
        for (int j = 0; j < 6; ++j) {
          if (wn[j] == f) continue;
          const double *y = point(COOR, wn[j]);
          const double d = (x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]);
          if (nearest == 0 || d < best) best = d, nearest = wn[j];
        }
        if (nearest == 0) continue;
        const double *y = point(COOR, nearest);
        double O[3], D[3];
        // The neighbour y sits at O - D and the node at O + D, so R = 1 is the present position.
        // The first trial, R = 1.1, makes their distance 2.1 instead of 2 half-lengths, 5% longer.
        for (int c = 0; c < 3; ++c) O[c] = 0.5 * (x[c] + y[c]), D[c] = x[c] - O[c];
        double R = 1.1;
        for (int j = 1;; ++j) {
          const double old[3] = {x[0], x[1], x[2]};
          for (int c = 0; c < 3; ++c) x[c] = O[c] + R * D[c];
          double S = 0;
          int verdict = 0;  // 0 passed, 1 retry, 2 give up
          for (kint i = 0; i < len; ++i) {
            double low = 0, v = 0;
            p2_jacobian_ratio_early(k, list[i], NODES + 6 * (list[i] - 1), ELEM + 4 * (list[i] - 1), COOR, low, v);
            if (v <= 0) {
              // Invalid trials are retried only while j is below 6.
              verdict = j < 6 ? 1 : 2;
              break;
            }
            if (v > 0.975 * t) {
              // With t = 8, a value up to 7.8 passes and one above 8.08 is retried for j up to 5.
              // Between the two the change is too small to matter, and the node is given up.
              verdict = (v > 1.01 * t && j <= 5) ? 1 : 2;
              break;
            }
            values[i] = v;
            S = std::max(S, v);
          }
          if (verdict != 0) {
            std::copy(old, old + 3, x);
            if (verdict == 2) break;
            // After a refusal the next trial goes towards the neighbour instead: 0.99 after the
            // first trial, 0.98 after the second. O and D still fit, since the node has been put
            // back.
            R = 1.0 - 0.01 * j;
            continue;
          }
          ++moves;
          // The values are stored only once the entire shell has passed, so JAC never mixes
          // results of a refused trial.
          for (kint i = 0; i < len; ++i) JAC[list[i] - 1] = values[i];
          if (j > 10) break;
          t = S;
          for (int c = 0; c < 3; ++c) O[c] = 0.5 * (x[c] + y[c]), D[c] = x[c] - O[c];
          R = 1.0 + 0.01 * j;
        }
      } else if (NODE_REF[f - 1] >= 1) {
        // A vertex: drawn towards the ideal apex of its link.
        kint len = 0;
        // boulem and p2_vertex_node_move work with the same MARK and STAMP, so the stamp has to
        // keep running from one to the other.
        boulem(k, ELEM, NEIG, f, NODE_REF[f - 1], list, len, kBallCapacity, MARK, STAMP);
        if (len == 0) continue;
        double g = 0;
        kint W = 0;
        bool invalid = false;
        for (kint i = 0; i < len; ++i) {
          const double v = JAC[list[i] - 1];
          invalid |= v <= 0;
          if (v > g) g = v, W = list[i];
        }
        if (invalid || !(g > THRESHOLD)) continue;
        kint nlinks = 0, error = 0, vmoves = 0;
        boup4s(k, f, ELEM, NODES, nullptr, list, len, links, nlinks, error);
        if (error != 0) continue;
        const double shrink = 0.975;
        p2_vertex_node_move(k, ELEM, NODES, COOR, nullptr, f, list, len, links, nlinks, g, W, THRESHOLD, shrink,
                            MARK, STAMP, vmoves);
        moves += vmoves;
        // The accepted steps changed the vertex and the edge nodes around it, so the whole ball is
        // measured again for the points that follow.
        if (vmoves > 0)
          for (kint i = 0; i < len; ++i) {
            double low = 0, v = 0;
            p2_jacobian_bounds(k, list[i], NODES + 6 * (list[i] - 1), ELEM + 4 * (list[i] - 1), COOR, low, v);
            JAC[list[i] - 1] = v;
          }
      }
    }
    MOVES += moves;
    if (r.m_utvor1.IMPREA == 5) {
      KernelLine line;
      line.text("   -- p2opt2 :").integer(pass).integer(moves).integer(MOVES).real(THRESHOLD);
      tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
    }
    // Stops once a pass brings too little: at most 5 moves in a small mesh, or 20 when nv is
    // 200000.
    if (moves <= std::max<kint>(5, nv / 10000)) break;
  }
}

}  // namespace qv::tetra
