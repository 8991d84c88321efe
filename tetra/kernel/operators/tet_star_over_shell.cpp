/*
 * Builds a cavity from the ball of t and the shell of (C, D), then repeats a star test on it until
 * it passes or the attempt is given up. A failed round that goes on changes the cavity by one
 * element: the neighbour behind the offending face is added, or a member outside the ball is taken
 * out. W holds the ball first and the changeable members behind it, MARK tells who belongs, and
 * mjsvo3 is called only after the test has passed.
 */
#include "tetra/kernel/operators/tet_star_over_shell.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/tet_cavity.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_star_links.h"

namespace qv::tetra {
namespace {

kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }

constexpr kint kLongestList = 8191;

}  // namespace

void tet_check_star_cavity(const kint &k, const kint &t, kint *L, kint &N, const kint &NBALL, kint &NE,
                           const double *COOR, kint *ELEM, kint *NEIG, const kint &S, const kint &T, kint *MARK,
                           kint &Q, kint &M, kint *OUT, kint *VMARK, kint *VLIST, const kint &, kint &DROP,
                           kint &STATUS) {
  Q = M = DROP = 0;
  OUT[0] = OUT[1] = 0;
  kint kept = 0, fail[2] = {0, 0}, bad = 0;
  tet_restar_vertex_cavity_epscon(k, t, L, N, NBALL, NE, COOR, ELEM, NEIG, S, T, MARK, kept, M, fail, VMARK, VLIST,
                                  bad, STATUS);
  if (STATUS == 0) {
    Q = kept;
    return;
  }
  OUT[0] = fail[1], OUT[1] = fail[0];
  if (STATUS != -2) return;
  // A vertex would be swallowed: take out the element that holds it, or
  // give up when no removable one does.
  DROP = -1;
  // Ball elements must stay, so the search stops before them: with NBALL 3 and L = 5 8 9 12 14,
  // bad 12 is dropped, while bad 8 leaves -1.
  for (kint i = N; i > NBALL; --i)
    if (L[i - 1] == bad) DROP = bad;
}

void tet_star_vertex_over_shell(const kint &k, const kint *FENT, const kint *FHEAD, const kint &FMAX, const kint *,
                                const kint &t, const kint &C, const kint &D, const kint &START, kint &STAMP,
                                kint &NE, const double *COOR, const kint *, kint *ELEM, kint *NEIG, kint &RESULT,
                                kint &FLAG, kint *W, const kint &WCAP, kint *MARK, kint *VMARK, kint *VLIST,
                                const kint &NEMAX, kint *HEAD, kint *VELEM) {
  KernelRecord &r = tet_sd_record(k);
  RESULT = FLAG = 0;
  // Cleared so that the check after mjsvo3 sees only errors raised during this call; the
  // destructor of Restore brings the old flag back on each return.
  const bool saved = r.m_utvor4.LERROR;
  r.m_utvor4.LERROR = false;
  // Whatever happens, an error already raised stays raised.
  struct Restore {
    KernelRecord &r;
    bool saved;
    ~Restore() { r.m_utvor4.LERROR = r.m_utvor4.LERROR || saved; }
  } restore{r, saved};
  r.m_etoile.EPSCON = r.m_volbd.EPSVOL;
  const double *pt = COOR + 3 * (t - 1);
  r.m_sittes.P1 = pt[0], r.m_sittes.P2 = pt[1], r.m_sittes.P3 = pt[2];

  kint nball = 0;
  if (WCAP < 1 || VELEM[t - 1] <= 0) return;
  boulem(k, ELEM, NEIG, t, VELEM[t - 1], W, nball, WCAP, MARK, STAMP);
  if (nball == 0 || nball >= WCAP) return;
  // The shell behind the ball, within the list's room.
  kint len = 0;
  const kint room = WCAP - nball;
  tet_edge_shell_checked(k, START, C, D, ELEM, NEIG, len, room, W + nball);
  if (len == 0) return;
  kint n = nball;
  // Shell elements that hold t are in the ball already and are filtered out in place; n never
  // passes the slot being read. A ball of 10 and a shell of 5 with two such elements give n = 13.
  for (kint i = 1; i <= len; ++i) {
    const kint e = W[nball + i - 1];
    const kint *row = row_of(ELEM, e);
    if (std::llabs(row[0]) != t && row[1] != t && row[2] != t && row[3] != t) W[n++] = e;
  }
  const kint shell_added = n - nball;
  const kint s = ++STAMP;
  for (kint i = 1; i <= n; ++i) MARK[W[i - 1]] = s;
  if (2 * n + NE >= NEMAX) {
    RESULT = -1;
    return;
  }
  if (n > kLongestList) return;

  // MARK is indexed by the element number itself, so entry 0 belongs to the link value 0. It holds
  // -100 during the rounds, and both ways out put it back.
  const kint saved_mark0 = MARK[0];
  MARK[0] = -100;
  kint round_stamp = s, last_dropped = 0;
  bool just_dropped = false;
  // Takes out position p (never of the ball); false when it cannot.
  auto drop_at = [&](kint p) {
    if (p <= nball || p > n) return false;
    last_dropped = W[p - 1];
    MARK[last_dropped] = 0;
    // The last member fills the gap, so the ball at the front keeps its place: with nball 4, n 7
    // and p 5, W[6] moves to W[4].
    W[p - 1] = W[n - 1];
    --n;
    return true;
  };
  for (kint j = 0;; ++j) {
    kint q = 0, m = 0, out[2] = {0, 0}, drop = 0, status = 0;
    // A fresh stamp per round makes earlier vertex marks stale without clearing VMARK.
    const kint round = ++round_stamp;
    tet_check_star_cavity(k, t, W, n, nball, NE, COOR, ELEM, NEIG, s, round, MARK, q, m, out, VMARK, VLIST, j, drop,
                          status);
    if (status == 0) {
      STAMP = round_stamp;
      MARK[0] = saved_mark0;
      FLAG = RESULT = 1;
      mjsvo3(k, ELEM, NEIG, t, q, n, W, m, VELEM, HEAD);
      if (r.m_utvor4.LERROR) return;
      for (kint i = 1; i <= q + m; ++i) row_of(ELEM, W[i - 1])[0] = t;
      if (q + m > nball) RESULT = 2;
      return;
    }
    bool go_on = true;
    if (drop > 0) {
      kint p = n;
      while (p > nball && W[p - 1] != drop) --p;
      go_on = drop_at(p);
      just_dropped = true;
    } else if (drop < 0 || j >= std::max<kint>(20, 10 * shell_added)) {
      go_on = false;
    } else if (j > 20 || just_dropped) {
      // From j = 21 on, and in the round after a drop, the cavity may only shrink. The limit above
      // follows the shell: one added element ends the search at j = 20, five at j = 50.
      go_on = drop_at(out[0]);
      just_dropped = false;
    } else if (out[0] >= 1 && out[0] <= n) {
      const kint e = W[out[0] - 1], nb = out[1];
      just_dropped = false;
      bool required = false;
      if (nb > 0) {
        // The face e shares with its neighbour.
        kint face[3], f = 0;
        const kint *re = row_of(ELEM, e), *rn = row_of(ELEM, nb);
        for (int x = 0; x < 4 && f < 3; ++x) {
          const kint v = std::llabs(re[x]);
          if (std::llabs(rn[0]) == v || rn[1] == v || rn[2] == v || rn[3] == v) face[f++] = v;
        }
        if (f == 3) {
          r.m_farski.IF1 = face[0], r.m_farski.IF2 = face[1], r.m_farski.IF3 = face[2];
          const kint sum = face[0] + face[1] + face[2];
          required = sum <= FMAX && FHEAD[sum - 1] != 0 && tet_face_hash_lookup(k, FENT, FHEAD) != 0;
        }
      }
      // The cavity cannot grow here: the face is required, has nothing behind it, or leads to a
      // member or to the element last dropped. Its owner is cut instead; barring the last dropped
      // one stops it from being added straight back.
      if (required || nb == 0 || nb == last_dropped || MARK[nb] == s) {
        go_on = drop_at(out[0]);
        just_dropped = go_on;
      } else if (n >= WCAP || n >= kLongestList) {
        go_on = false;
      } else if (2 * n + 2 + NE >= NEMAX) {
        RESULT = -1;
        go_on = false;
      } else {
        W[n++] = nb;
        MARK[nb] = s;
      }
    } else {
      go_on = false;
    }
    if (!go_on) break;
  }
  STAMP = round_stamp;
  MARK[0] = saved_mark0;
}

}  // namespace qv::tetra
