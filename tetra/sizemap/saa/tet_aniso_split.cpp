/*
 * Splits an edge at a new vertex, turning each element around it into two, and uses this to break
 * up slivers whose four vertices all lie in the boundary range. The caller writes the new vertex's
 * position and metric into slot NP + 1 first; the split then judges all the halves before it
 * replaces any element. On success ELEM, NEIG, TDEP, SEEDS, NE and NP advance together and DONE is
 * 1. The sliver pass then refreshes TRAY for the halves and hands the new vertex to cauger.
 */
#include "tetra/sizemap/saa/tet_aniso_split.h"

#include <cstdlib>

#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/cauger.h"
#include "tetra/sizemap/saa/tet_aniso_metric.h"
#include "tetra/sizemap/saa/tet_aniso_point.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"

namespace qv::tetra {

namespace {

constexpr kint kSliverShellLimit = 32;

kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }

// In the outside element nb, the link to `from` now names `to`.
void relink(kint *NEIG, kint nb, kint from, kint to) {
  // A face with no element behind it has no link to update.
  if (nb <= 0) return;
  kint *n = row_of(NEIG, nb);
  for (int j = 0; j < 4; ++j)
    if (n[j] == from) {
      n[j] = to;
      return;
    }
}

}  // namespace

// COOR and MET are read at NP + 1, so both must be filled before the call. Room for that vertex is
// the caller's duty.
void tet_aniso_split_edge(const kint &k, const kint &A, const kint &B, const kint &N, kint *SHELL, kint *ELEM,
                          kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, const double &FACTOR,
                          const double *MET, kint *TDEP, kint *SEEDS, kint &NP, double &WORST, kint &DONE) {
  DONE = 0;
  // A split adds N elements: NE = 98 and N = 5 need NEMAX of at least 103.
  if (N < 3 || NE + N > NEMAX) return;
  // Has to come first: the code below relies on A and B sitting in the two middle slots of every
  // shell row.
  tet_shell_normalise(k, ELEM, NEIG, SHELL, N, A, B);
  tet_aniso_worst_quality(k, SHELL, N, ELEM, COOR, MET, WORST);
  const kint p = NP + 1;
  const double bound = FACTOR * WORST;
  for (kint i = 0; i < N; ++i) {
    const kint *r = row_of(ELEM, SHELL[i]);
    const kint x = std::llabs(r[0]), y = r[3];
    double qa = 0.0, qb = 0.0;
    tet_aniso_tetra_quality(k, x, p, B, y, COOR, MET, qb);
    tet_aniso_tetra_quality(k, x, A, p, y, COOR, MET, qa);
    // One bad half refuses the whole split, as does a shell whose worst quality is not positive.
    if (qa > bound || qb > bound || !(WORST > 0.0)) return;
  }
  // The new vertex inherits A's seed if positive, otherwise B's, otherwise 0.
  SEEDS[p - 1] = SEEDS[A - 1] > 0 ? SEEDS[A - 1] : SEEDS[B - 1] > 0 ? SEEDS[B - 1] : 0;
  // In normal form slot 1 faces the next shell element, slot 4 the
  // previous one; slots 2 and 3 (opposite A and B) face outside.
  for (kint i = 0; i < N; ++i) {
    // The A half keeps number e and the B half is appended. With NE = 50 and N = 4, the appended
    // halves are 51 to 54, and the modulo links 54 back to 51.
    const kint e = SHELL[i], half = NE + 1 + i;
    const kint next = (i + 1) % N, prev = (i + N - 1) % N;
    kint *r = row_of(ELEM, e), *n = row_of(NEIG, e);
    // Copied out before the rows are overwritten; llabs also drops a flag, so both halves come out
    // unflagged.
    const kint x = std::llabs(r[0]), y = r[3];
    const kint out_a = n[1], out_b = n[2];
    const kint row_a[4] = {x, A, p, y}, row_b[4] = {x, p, B, y};
    const kint neig_a[4] = {SHELL[next], half, out_b, SHELL[prev]};
    const kint neig_b[4] = {NE + 1 + next, out_a, e, NE + 1 + prev};
    for (int j = 0; j < 4; ++j) {
      r[j] = row_a[j], n[j] = neig_a[j];
      row_of(ELEM, half)[j] = row_b[j], row_of(NEIG, half)[j] = neig_b[j];
    }
    // Only the neighbour opposite A now borders the appended half; the one opposite B still
    // borders e, so its link stays right.
    relink(NEIG, out_a, e, half);
  }
  TDEP[A - 1] = SHELL[0];
  // B has left the old rows, so its entry must point to an appended one. This reads NE before it
  // is raised.
  TDEP[B - 1] = TDEP[p - 1] = NE + 1;
  NE += N;
  NP += 1;
  DONE = 1;
}

// Elements of four boundary vertices are common and well shaped where the
// domain is about one size thick (a wall between a hole and a face, a
// corner): splitting those halves edges of good length. Only an element the
// optimisation would call bad is a sliver here.
constexpr double kSliverQuality = 2.01;

void tet_aniso_split_boundary_slivers(const kint &k, const kint *TCAR, const kint *TCA2, kint *ELEM, kint *NEIG,
                                      const kint &NEMAX, kint &NE, double *COOR, double *MET, const kint &NPMAX,
                                      kint &NP, kint *TDEP, double *TRAY, kint *TTRA, kint &STAMP, kint *SEEDS) {
  KernelRecord &r = tet_sd_record(k);
  const double factor = r.m_compte.FACTOR;
  r.m_compte.REFUS = 0.1;
  // The bound is fixed here, so elements appended by the splits are not examined in this sweep.
  const kint ne0 = NE, np2s2 = r.m_areski.NP2S2;
  // The edge lookup takes its two vertices from these record words, not from arguments, so they
  // are set before it is called.
  kint &iex1 = r.m_areski.IEX1, &iex2 = r.m_areski.IEX2;
  kint removals = 0;
  kint shell[kSliverShellLimit];
  for (kint m = 1; m <= ne0; ++m) {
    const kint *row = row_of(ELEM, m);
    if (row[0] <= 0 || row[0] > np2s2 || row[1] > np2s2 || row[2] > np2s2 || row[3] > np2s2) continue;
    // Counts the edges found in the boundary hash and remembers the last one missing from it: if
    // edges 2, 4 and 5 are missing, 5 is split.
    int boundary = 0, chosen = -1;
    for (int i = 0; i < 6; ++i) {
      iex1 = row[kLocalEdges[i][0]], iex2 = row[kLocalEdges[i][1]];
      if (tet_edge_hash_lookup(k, TCAR, TCA2) != 0)
        ++boundary;
      else
        chosen = i;
    }
    if (boundary < 2 || chosen < 0) continue;
    double quality = 0.0;
    tet_aniso_element_quality(k, row, COOR, MET, quality);
    // An element at 1.5 is left alone, while one at 3 or at the invalid value -1234 goes on to be
    // split.
    if (quality >= 0.0 && quality <= kSliverQuality) continue;
    // Copied by value, because row points into ELEM and the split rewrites that row.
    const kint a = row[kLocalEdges[chosen][0]], b = row[kLocalEdges[chosen][1]];
    iex1 = a, iex2 = b;
    kint n = 0;
    tet_edge_shell_checked(k, m, a, b, ELEM, NEIG, n, kSliverShellLimit, shell);
    // The vertex arrays are checked here: the split checks only the
    // element array.
    if (n == 0 || NP >= NPMAX) continue;
    // The trial vertex lies beyond NP, so if the split is refused the next candidate simply
    // overwrites it.
    const kint p = NP + 1;
    for (int c = 0; c < 3; ++c) COOR[3 * (p - 1) + c] = 0.5 * (COOR[3 * (a - 1) + c] + COOR[3 * (b - 1) + c]);
    const double half[2] = {0.5, 0.5};
    if (!tet_aniso_metric_mean2(half, MET + 6 * (a - 1), MET + 6 * (b - 1), MET + 6 * (p - 1),
                                tet_aniso_session_trace(k)))
      continue;
    // Remembers where the appended halves begin; they occupy before + 1 to before + n.
    const kint before = NE;
    double worst = 0.0;
    kint done = 0;
    // The factor of 100 makes the quality test loose: with a worst of 3, halves up to 300 pass.
    tet_aniso_split_edge(k, a, b, n, shell, ELEM, NEIG, NEMAX, NE, COOR, 100.0, MET, TDEP, SEEDS, NP, worst, done);
    if (done != 1) continue;
    // TRAY still describes the old elements, so both sets of halves are measured before cauger
    // receives it.
    for (kint i = 0; i < n; ++i) tet_aniso_element_quality(k, row_of(ELEM, shell[i]), COOR, MET, TRAY[shell[i] - 1]);
    for (kint i = 1; i <= n; ++i) tet_aniso_element_quality(k, row_of(ELEM, before + i), COOR, MET, TRAY[before + i - 1]);
    ++removals;
    kint v = NP, moves = 0;
    cauger(k, ELEM, NEIG, nullptr, nullptr, COOR, MET, nullptr, v, moves, TDEP, TTRA, TRAY, STAMP);
  }
  if (kw::IMPRE(r) < 0) {
    kw::INDERR(r)[0] = removals;
    prierr(k, 5, 15005);
  }
  // Puts back the FACTOR saved on entry; REFUS keeps the 0.1 set above.
  r.m_compte.FACTOR = factor;
}

}  // namespace qv::tetra
