/*
 * Orders small fixed sets in place, sorts long key arrays with a heap, and uses the heap sorts to
 * put facets in order of size. The two public heap sorts share one template and differ in their
 * comparison, which sets both the direction and the choice between equal children. ordfac measures
 * the facets into KEYS, sorts KEYS together with a row permutation, and moves the facet rows once
 * at the end. The six-value routines work on CRITER and NUMERO of record k instead of arguments.
 */
#include "tetra/kernel/geometry/tet_sorts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/units.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

// Classic heap sort over 1-based keys; `before(a, b)` says that a belongs
// nearer the root than b.
template <class Before>
void heapsort(double *keys, kint *companions, kint n, Before before) {
  if (n < 2) return;
  // Shifted by one so that the children of i are 2i and 2i + 1.
  double *key = keys - 1;
  kint *comp = companions - 1;
  auto sift = [&](kint l, kint ir) {
    const double k0 = key[l];
    const kint c0 = comp[l];
    kint i = l, j = 2 * l;
    while (j <= ir) {
      // The test j < ir keeps the right child inside the heap; beyond ir lie keys already in their
      // final place.
      if (j < ir && before(key[j + 1], key[j], true)) ++j;
      if (!before(key[j], k0, false)) break;
      key[i] = key[j];
      comp[i] = comp[j];
      i = j;
      j = 2 * j;
    }
    key[i] = k0;
    comp[i] = c0;
  };
  // Entries above n / 2 have no children, so building starts at the last parent and works up to
  // the root.
  for (kint l = n / 2; l >= 1; --l) sift(l, n);
  for (kint ir = n; ir > 1; --ir) {
    std::swap(key[1], key[ir]);
    std::swap(comp[1], comp[ir]);
    sift(1, ir - 1);
  }
}

}  // namespace

void tet_sort3_ints(const kint &, kint &A, kint &B, kint &C) {
  // (3, 2, 1) passes through (2, 3, 1) and (2, 1, 3) to (1, 2, 3); the third comparison is needed
  // because the second may bring a smaller value into B.
  if (A > B) std::swap(A, B);
  if (B > C) std::swap(B, C);
  if (A > B) std::swap(A, B);
}

void tet_sort6_reals(const kint &k) {
  KernelRecord &r = tet_sd_record(k);
  auto &key = r.m_criedg.CRITER;
  auto &number = r.m_triedg.NUMERO;
  for (int i = 2; i <= 6; ++i) {
    const double x = key(i);
    const kint n = number(i);
    int j = i - 1;
    // The strict comparison stops at an equal key, which keeps ties in their order.
    for (; j >= 1 && key(j) < x; --j) key(j + 1) = key(j), number(j + 1) = number(j);
    key(j + 1) = x, number(j + 1) = n;
  }
}

void tet_select4_of6_reals(const kint &k) {
  KernelRecord &r = tet_sd_record(k);
  const auto &key = r.m_criedg.CRITER;
  auto &number = r.m_triedg.NUMERO;
  // Each triple in decreasing order by three comparisons.
  auto order = [&key](kint *t) {
    if (key(t[0]) < key(t[1])) std::swap(t[0], t[1]);
    if (key(t[1]) < key(t[2])) std::swap(t[1], t[2]);
    if (key(t[0]) < key(t[1])) std::swap(t[0], t[1]);
  };
  kint a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  order(a);
  order(b);
  int i = 0, j = 0;
  // The j == 3 test comes first so that b is not read past its end. On a tie the first triple
  // wins. Values 5, 1, 4, 6, 2, 3 give the orders (1, 3, 2) and (4, 6, 5), and NUMERO becomes 4,
  // 1, 3, 6.
  for (int n = 1; n <= 4; ++n) number(n) = j == 3 || (i < 3 && key(a[i]) >= key(b[j])) ? a[i++] : b[j++];
}

void tet_heapsort_real(const kint &, double *KEYS, kint *COMPANIONS, const kint &N) {
  // Min-heap: the smaller child, the right one on a tie.
  heapsort(KEYS, COMPANIONS, N, [](double child, double other, bool choosing) {
    return choosing ? child <= other : child < other;
  });
}

void tet_heapsort_real_ascending(const kint &, double *KEYS, kint *COMPANIONS, const kint &N) {
  // Max-heap: the larger child, the left one on a tie.
  heapsort(KEYS, COMPANIONS, N, [](double child, double other, bool) { return child > other; });
}

namespace {

double distance(const double *coor, kint a, kint b) {
  return qv::dist3(coor + 3 * (a - 1), coor + 3 * (b - 1));
}

void write_line(kint k, kint unit, const KernelLine &line) { tet_unit_write(k, unit, line.view()); }

void report_zero_edge(kint k, KernelRecord &r, kint a, kint b, kint c) {
  r.m_utvor1.CODERR = 2004;
  r.m_utvor5.INDERR(1) = a;
  r.m_utvor5.INDERR(2) = b;
  r.m_utvor5.INDERR(3) = c;
  prierr(k, 2, -1);
  // Set again so that CODERR is 2004 on return, whatever prierr leaves in it.
  r.m_utvor1.CODERR = 2004;
}

void listing_line(kint k, kint unit, kint perm, double key, kint i) {
  KernelLine line;
  line.integer(perm).real(key).integer(i);
  write_line(k, unit, line);
}

}  // namespace

void ordfac(const kint &k, const kint &N, const kint &COMPANION_FLAG, kint *FACETS, kint *COMPANION,
            kint *SCRATCH, const kint *, const double *COOR, kint *PERM, double *KEYS, const kint *,
            const kint &MODE) {
  KernelRecord &r = tet_sd_record(k);
  const bool debug = r.m_utvor1.IMPRE < 0;
  const kint out = r.m_utvor1.IMPRIM;
  // List-layout lines start with their blank.
  auto say = [&](const char *text) {
    if (debug) write_line(k, out, KernelLine().text(text));
  };
  if (MODE < 2 || MODE > 7) {
    say("%% NO FACETS SORTING");
    return;
  }
  double distmin = 1.0e30, distmax = 0.0;
  for (kint i = 1; i <= N; ++i) {
    const kint *f = FACETS + 3 * (i - 1);
    const kint a = f[0], b = f[1], c = f[2];
    // KEYS is not written for a skipped row, yet the row still takes part in the sort with the
    // value the caller left there.
    if (c < 0) continue;
    if (c == 0) {
      const double l = distance(COOR, a, b);
      if (l <= 0) report_zero_edge(k, r, a, b, r.m_utvor2.PRCUBE);
      distmin = std::min(distmin, l);
      distmax = std::max(distmax, l);
      KEYS[i - 1] = l;
      continue;
    }
    const double dab = distance(COOR, a, b), dbc = distance(COOR, b, c), dac = distance(COOR, a, c);
    const double shortest = std::min({dab, dbc, dac}), longest = std::max({dab, dbc, dac});
    if (shortest <= 0) {
      if (dab <= 0) report_zero_edge(k, r, a, b, c);
      if (dbc <= 0) report_zero_edge(k, r, b, c, a);
      if (dac <= 0) report_zero_edge(k, r, a, c, b);
    }
    distmin = std::min(distmin, shortest);
    distmax = std::max(distmax, longest);
    KEYS[i - 1] = shortest;
  }
  if (debug) write_line(k, out, KernelLine().text("Ordfac distpo").real(distmin).real(distmax));
  // Tested after the loop, so all zero edges are reported before the routine gives up. With no
  // measured facet distmin stays at 1.0e30 and passes.
  if (distmin <= 0) {
    r.m_utvor5.COOERR(1) = distmin;
    r.m_utvor1.CODERR = 2014;
    r.m_utvor4.LERROR = true;
    prierr(k, 2, -1);
    return;
  }
  // Done before the mode is looked at, so modes 4 to 7 return the identity permutation.
  for (kint i = 1; i <= N; ++i) PERM[i - 1] = i;
  if (MODE == 2) {
    say("** SORTING FACETS : INCREASING ORDER ");
    tet_heapsort_real_ascending(k, KEYS, PERM, N);
  } else if (MODE == 3) {
    say("** SORTING FACETS : DECREASING ORDER ");
    tet_heapsort_real(k, KEYS, PERM, N);
  } else {
    say("%% NO FACETS SORTING");
    return;
  }
  if (debug) {
    for (kint i = 1; i <= std::min<kint>(N, 10); ++i) listing_line(k, out, PERM[i - 1], KEYS[i - 1], i);
    // Always on the session's standard output, whatever IMPRIM names.
    write_line(k, KernelUnits::kStandardOutput, KernelLine().text("...."));
    // Starting at 11 or later avoids repeating the first ten: N = 15 lists 11 to 15, N = 30 lists
    // 20 to 30.
    for (kint i = std::max<kint>(11, N - 10); i <= N; ++i) listing_line(k, out, PERM[i - 1], KEYS[i - 1], i);
  }
  // Row i takes old row PERM(i), so PERM = (3, 1, 2) puts old row 3 first. The rows are gathered
  // in SCRATCH, which needs 3 N entries, because copying in place would overwrite rows still to be
  // read.
  auto reorder = [&](kint *rows) {
    for (kint i = 1; i <= N; ++i)
      std::memcpy(SCRATCH + 3 * (i - 1), rows + 3 * (PERM[i - 1] - 1), 3 * sizeof(kint));
    std::memcpy(rows, SCRATCH, static_cast<std::size_t>(3 * N) * sizeof(kint));
  };
  reorder(FACETS);
  if (COMPANION_FLAG != 0) reorder(COMPANION);
}

}  // namespace qv::tetra
