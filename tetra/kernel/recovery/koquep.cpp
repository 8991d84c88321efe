/*
 * Serves vertex changes around an edge split: one routine searches an edge for the point that
 * gives the split elements the largest minimum volume, the other moves a vertex to a new number.
 * The search writes its trial positions into the coordinate array, since the orientation tests
 * read points by number. The renumbering works through the vertex's ball, with a scan of all
 * elements as fallback.
 */
#include "tetra/kernel/recovery/koquep.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

constexpr kint kMaxShell = 255;
constexpr int kSteps = 100;

}  // namespace

void koquep(const kint &k, const kint &A, const kint &B, const kint &POINT, const kint &N, kint *L, kint *ELEM,
            kint *NEIG, const double &T, double *COOR, const kint &NEMAX, const kint &NE, kint &FOUND) {
  FOUND = 0;
  // The split turns N elements into 2N, hence NE + N; the shell limit protects the fixed-size ring
  // and codes arrays.
  if (N > kMaxShell || NE + N > NEMAX) return;
  KernelRecord &r = tet_sd_record(k);
  kint ring[kMaxShell + 1], codes[kMaxShell + 1];
  lisfac(k, ELEM, NEMAX, L, N, A, B, ring, codes);
  if (r.m_utvor4.LERROR) return;
  // Must come before the search, which reads words 0 and 3 of each row as the ring edge opposite
  // (A, B).
  tet_normalise_shell_by_codes(k, codes, ELEM, NEIG, 0, L, N, A, B);
  const bool tracing = r.m_utvor1.IMPRE < 0;
  if (tracing) tet_unit_write(k, KernelUnits::kStandardOutput, KernelLine().text(" koquep ").integer(A).integer(B).real(T).view());

  // This step keeps the search on the edge: T = 0.3 gives d = 0.003 and s from 0 to 0.6.
  const double eps = r.m_volbd.EPSVOL, d = std::min(T, 1 - T) / kSteps;
  double *p = COOR + 3 * (POINT - 1);
  const double *a = COOR + 3 * (A - 1), *b = COOR + 3 * (B - 1);
  // The smallest split volume at parameter s, 0 when not admissible.
  auto value = [&](double s) {
    for (int c = 0; c < 3; ++c) p[c] = (1 - s) * a[c] + s * b[c];
    double smallest = 0;
    for (kint i = 0; i < N; ++i) {
      const kint *x = ELEM + 4 * (L[i] - 1);
      const double v = std::min(tet_orient4_sorted(k, COOR, x[0], A, POINT, x[3]),
                                tet_orient4_sorted(k, COOR, x[0], POINT, B, x[3]));
      // The negated test also refuses a NaN volume. The 0 returned can never beat best, which
      // starts at 0.
      if (!(v > eps)) return 0.0;
      smallest = i == 0 ? v : std::min(smallest, v);
    }
    return smallest;
  };
  double best = 0, best_s = T;
  int best_step = 0;
  for (int i = 0; i <= kSteps; ++i)
    for (const int side : {1, -1}) {
      const double s = T + side * i * d, v = value(s);
      if (v > best) best = v, best_s = s, best_step = side * i;
    }
  if (best > 0) {
    FOUND = 1;
    if (tracing)
      tet_unit_write(k, KernelUnits::kStandardOutput,
                     KernelLine().text(" koquep , on a trouve ").integer(best_step).text(" volume ").real(best).real(eps).view());
    // COOR(POINT) still holds the last trial, so the winning position has to be written back.
    for (int c = 0; c < 3; ++c) p[c] = (1 - best_s) * a[c] + best_s * b[c];
  } else if (tracing) {
    tet_unit_write(k, KernelUnits::kStandardOutput, KernelLine().text(" koquep , ECHEC ").real(best).real(eps).view());
  }
}

void tet_substitute_vertex(const kint &k, const kint &OLD, const kint &NEW, kint *ELEM, kint *NEIG, const kint &NE,
                           kint *VELEM, double *COOR, double *SIZE, kint *LIST, const kint &CAPACITY, kint *MARK,
                           kint &STAMP, kint &DONE) {
  DONE = 0;
  kint e0 = VELEM[OLD - 1];
  if (e0 < 1) return;
  kint n = 0;
  boulem(k, ELEM, NEIG, OLD, e0, LIST, n, CAPACITY, MARK, STAMP);
  // A flagged element holds its first vertex negated: the sign stays.
  auto rename = [&](kint *x) {
    for (int j = 0; j < 4; ++j)
      if (std::llabs(x[j]) == OLD) x[j] = x[j] < 0 ? -NEW : NEW;
  };
  for (kint i = 0; i < n; ++i) rename(ELEM + 4 * (LIST[i] - 1));
  if (n == 0) {
    for (kint e = 1; e <= NE; ++e) {
      kint *x = ELEM + 4 * (e - 1);
      if (x[0] == 0) continue;
      bool holds = false;
      for (int j = 0; j < 4; ++j) holds = holds || std::llabs(x[j]) == OLD;
      if (!holds) continue;
      rename(x);
      // Only an unflagged element replaces the starting element kept for VELEM; the last one found
      // wins.
      if (x[0] > 0) e0 = e;
    }
  }
  VELEM[OLD - 1] = 0;
  // Copies three words: OLD = 12 takes words 33 to 35. OLD's own coordinates are left in place.
  std::copy(COOR + 3 * (OLD - 1), COOR + 3 * OLD, COOR + 3 * (NEW - 1));
  SIZE[NEW - 1] = SIZE[OLD - 1];
  VELEM[NEW - 1] = e0;
  DONE = 1;
}

}  // namespace qv::tetra
