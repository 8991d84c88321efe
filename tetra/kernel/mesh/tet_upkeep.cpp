/*
 * Keeps flat tetrahedron arrays consistent in place. A hash over face vertex sums pairs the faces
 * of neighbouring elements, and the compactions go through one move routine that carries an
 * element into a hole and redirects what names its old slot. NE is updated as holes are filled,
 * and slots above it no longer count. The purge has a fixed order: links to removed elements are
 * cleared first and the holes filled afterwards, because a move follows the links of the element
 * it carries.
 */
#include "tetra/kernel/mesh/tet_upkeep.h"

#include <cstdlib>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/messages/timer_control.h"

namespace qv::tetra {
namespace {

// Smallest and largest vertex of local face j (0-based) of a row in
// neighbour-build order (smallest first, largest last).
inline void face_extremes(const kint *r, int j, kint &lo, kint &hi) {
  // Face j leaves out vertex j. The two middle slots may stand in either order, so face 0 needs
  // the smaller and face 3 the larger of them.
  switch (j) {
    case 0:
      lo = r[1] < r[2] ? r[1] : r[2];
      hi = r[3];
      break;
    case 3:
      lo = r[0];
      hi = r[1] > r[2] ? r[1] : r[2];
      break;
    default:
      lo = r[0];
      hi = r[3];
  }
}

// Moves element FROM into hole TO: vertices, links (every neighbour's
// entry naming FROM redirected), VELEM and circumspheres when given.
void move_element(kint *ELEM, kint *NEIG, kint *VELEM, double *CENT, double *RAD, kint from, kint to) {
  kint *src = ELEM + 4 * (from - 1), *dst = ELEM + 4 * (to - 1);
  kint *nsrc = NEIG + 4 * (from - 1), *ndst = NEIG + 4 * (to - 1);
  for (int j = 0; j < 4; ++j) {
    dst[j] = src[j];
    ndst[j] = nsrc[j];
  }
  if (CENT) {
    for (int i = 0; i < 3; ++i) CENT[3 * (to - 1) + i] = CENT[3 * (from - 1) + i];
    RAD[to - 1] = RAD[from - 1];
  }
  // A flagged element has a negative first vertex, hence the absolute value.
  if (VELEM)
    for (int j = 0; j < 4; ++j) VELEM[std::llabs(dst[j]) - 1] = to;
  // Links must be mutual: the search takes the fourth entry untested when the first three do not
  // name FROM.
  for (int j = 0; j < 4; ++j) {
    const kint n = ndst[j];
    if (n == 0) continue;
    kint *back = NEIG + 4 * (n - 1);
    int i = 0;
    while (i < 3 && back[i] != from) ++i;
    back[i] = to;
  }
}

// The downward scan of the plain fill: the last non-zero element above
// HOLE moves into it and NE ends just below that element's old slot.
void fill_from_last_live(kint *ELEM, kint *NEIG, kint *VELEM, kint &NE, kint hole) {
  // With NE = 6, HOLE = 2 and slot 6 empty, element 5 moves to slot 2 and NE becomes 4. When only
  // holes lie above HOLE, it is cut off with them.
  kint m = NE;
  while (m > hole && ELEM[4 * (m - 1)] == 0) --m;
  if (m <= hole) {
    NE = hole - 1;
    return;
  }
  move_element(ELEM, NEIG, VELEM, nullptr, nullptr, m, hole);
  NE = m - 1;
}

// The walk of every compaction: each hole met among the first min(LIMIT,
// NE) slots (both re-read) is filled by the plain fill.
void compact_plain(kint *ELEM, kint *NEIG, kint *VELEM, kint &NE, kint limit) {
  for (kint i = 1; i <= (limit < NE ? limit : NE); ++i)
    if (ELEM[4 * (i - 1)] == 0) fill_from_last_live(ELEM, NEIG, VELEM, NE, i);
}

}  // namespace

void tet_build_element_neighbours(const kint &, kint &NE, kint &NP, kint *ELEM, kint *HEADS, kint *CHAIN,
                                  kint *NEIG) {
  // The largest face sum is NP + (NP - 1) + (NP - 2), 12 for NP = 5; the smallest is 1 + 2 + 3 =
  // 6, where the pairing pass starts.
  const kint ne = NE, last_key = 3 * NP - 3;
  for (kint key = 1; key <= last_key; ++key) HEADS[key - 1] = 0;

  for (kint e = 1; e <= ne; ++e) {
    kint *r = ELEM + 4 * (e - 1);
    const geom::Sorted4 s = geom::sort4(r[0], r[1], r[2], r[3]);
    // The two middle vertices exchanged when the sorted order is odd.
    r[0] = s.s[0];
    // This exchange turns an odd sort into an even reordering, so the element keeps its
    // orientation.
    r[1] = s.odd ? s.s[2] : s.s[1];
    r[2] = s.odd ? s.s[1] : s.s[2];
    r[3] = s.s[3];
    const kint sum = r[0] + r[1] + r[2] + r[3];
    for (int j = 0; j < 4; ++j) {
      // Faces are numbered from 1 so that 0 can end a chain. Slot j = 1 of element 3 is face 10;
      // (10 - 1) / 4 + 1 and (10 - 1) % 4 give 3 and 1 back.
      const kint f = 4 * (e - 1) + j + 1, key = sum - r[j];
      CHAIN[f - 1] = HEADS[key - 1];
      HEADS[key - 1] = f;
    }
  }

  for (kint key = 6; key <= last_key; ++key) {
    for (kint f = HEADS[key - 1]; f != 0; f = CHAIN[f - 1]) {
      const kint e = (f - 1) / 4 + 1;
      const int j = static_cast<int>((f - 1) % 4);
      kint lo, hi;
      face_extremes(ELEM + 4 * (e - 1), j, lo, hi);
      kint before = f, g = CHAIN[f - 1];
      for (; g != 0; before = g, g = CHAIN[g - 1]) {
        const kint eg = (g - 1) / 4 + 1;
        kint glo, ghi;
        face_extremes(ELEM + 4 * (eg - 1), static_cast<int>((g - 1) % 4), glo, ghi);
        // All faces in a chain have the same vertex sum, so equal extremes force an equal middle
        // vertex.
        if (glo == lo && ghi == hi) break;
      }
      if (g == 0) {
        NEIG[f - 1] = 0;
        continue;
      }
      // The partner leaves the chain; otherwise the outer loop would reach it, find no match and
      // reset its link to 0.
      CHAIN[before - 1] = CHAIN[g - 1];
      NEIG[f - 1] = (g - 1) / 4 + 1;
      NEIG[g - 1] = e;
    }
  }
}

// NE drops by just one after the move, so holes below the moved element stay inside NE until a
// later call trims them.
void tet_remove_tetra_shift(const kint &, kint *ELEM, kint *NEIG, kint *VELEM, double *CENT, double *RAD,
                            kint &NE, const kint &HOLE) {
  while (NE > 0 && ELEM[4 * (NE - 1)] == 0) --NE;
  if (HOLE >= NE) return;
  move_element(ELEM, NEIG, VELEM, CENT, RAD, NE, HOLE);
  --NE;
}

void tet_remove_tetra_shift_plain(const kint &, kint *ELEM, kint *NEIG, kint *VELEM, kint &NE,
                                  const kint &HOLE) {
  fill_from_last_live(ELEM, NEIG, VELEM, NE, HOLE);
}

void tet_compact_tetra_array(const kint &k, kint *ELEM, kint *NEIG, kint *VELEM, kint &NE, double *CENT,
                             double *RAD, const kint &) {
  for (kint i = 1; i <= NE; ++i)
    if (ELEM[4 * (i - 1)] == 0) tet_remove_tetra_shift(k, ELEM, NEIG, VELEM, CENT, RAD, NE, i);
}

void tet_compact_tetra_array_plain(const kint &, kint *ELEM, kint *NEIG, kint *VELEM, kint &NE) {
  compact_plain(ELEM, NEIG, VELEM, NE, NE);
}

void tet_compact_tetra_array_prefix(const kint &, const kint &LIMIT, kint *ELEM, kint *NEIG, kint *VELEM,
                                    kint &NE) {
  compact_plain(ELEM, NEIG, VELEM, NE, LIMIT);
}

// No VELEM is passed, so a vertex table the caller holds can name old slots afterwards.
void tet_compact_tetra_neighbours(const kint &, kint *ELEM, kint *NEIG, kint &NE) {
  compact_plain(ELEM, NEIG, nullptr, NE, NE);
}

// Only the first vertex is cleared; links and VELEM entries naming the element stay.
void tet_clear_flagged_tetra(const kint &, kint *ELEM, kint *, kint &NE) {
  for (kint i = 1; i <= NE; ++i)
    if (ELEM[4 * (i - 1)] < 0) ELEM[4 * (i - 1)] = 0;
}

void tet_build_vertex_to_tetra(const kint &, kint *ELEM, kint &NE, kint *VELEM, kint &) {
  for (kint i = 1; i <= NE; ++i) {
    const kint *r = ELEM + 4 * (i - 1);
    if (r[0] > 0)
      for (int j = 0; j < 4; ++j) VELEM[r[j] - 1] = i;
  }
}

void tet_purge_deleted_elements(const kint &k, kint *VELEM, kint *ELEM, kint *NEIG, kint *, kint &NE,
                                double *COOR, kint *, const kint &NP, double &THRESHOLD) {
  KernelRecord &r = tet_sd_record(k);
  if (r.m_utvor1.IMPRE < 0) prierr(k, 5, 5033);
  tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRA4.data);
  tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRA4.data);

  // A vertex that no live element holds keeps this 0.
  for (kint v = 1; v <= NP; ++v) VELEM[v - 1] = 0;
  kint last_removed = 0;
  for (kint i = 1; i <= NE; ++i) {
    kint *row = ELEM + 4 * (i - 1);
    if (row[0] > 0) {
      kint *n = NEIG + 4 * (i - 1);
      // Removed rows already passed hold 0 and later ones may still be negative, so the test must
      // take both.
      for (int j = 0; j < 4; ++j)
        if (n[j] != 0 && ELEM[4 * (n[j] - 1)] <= 0) n[j] = 0;
      for (int j = 0; j < 4; ++j) VELEM[row[j] - 1] = i;
    } else {
      row[0] = 0;
      last_removed = i;
    }
  }
  // No hole lies above the last removed slot. With NE = 6 and slots 2 and 5 removed, element 6
  // moves to slot 2, then slot 5 is cut off and NE is 4. With nothing removed the limit 0 skips
  // the walk.
  compact_plain(ELEM, NEIG, VELEM, NE, last_removed);

  if (r.m_utvor1.IMPRE < 0) {
    tet_quality_histogram_all(k, ELEM, NE, COOR, THRESHOLD);
    if (r.m_utvor1.IMPRE < 0) prierr(k, 5, 5034);
  }
  if (NE == 0) {
    r.m_utvor4.LERROR = true;
    r.m_utvor1.CODERR = 3101;
  }
}

}  // namespace qv::tetra
