/*
 * Lists the live elements that are inverted, flat or very small, through one scan shared by two
 * entries. wolqua takes all live elements and returns the number of negative ones, while wolqum
 * leaves out those with a given tag and returns only whether a negative one was found. The sum of
 * the negative values is not returned; it goes to the trace lines alone.
 */
#include "tetra/kernel/recovery/wolqua.h"

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// The scan both share; `skip(j)` leaves element j out.
template <class Skip>
double scan(const kint &k, const kint *ELEM, const kint &NE, const double *COOR, kint *LIST, kint &NLIST,
            kint &NNULL, kint &NNEG, Skip skip) {
  // The counters restart at zero, so LIST is filled from its start and needs room for up to NE
  // entries.
  NLIST = NNULL = NNEG = 0;
  double sum = 0;
  for (kint j = 1; j <= NE; ++j) {
    const kint *row = ELEM + 4 * (j - 1);
    if (row[0] <= 0 || skip(j)) continue;
    const double v = tet_element_volume_sorted(k, row, COOR);
    // Values of 0.5, 0, -2 and 3 give NLIST 3, NNULL 1, NNEG 1 and a sum of -2.
    if (!(v <= 1.0)) continue;
    LIST[NLIST++] = j;
    if (v == 0) ++NNULL;
    if (v < 0) {
      ++NNEG;
      sum += v;
    }
  }
  return sum;
}

void trace(const kint &k, const char *first, const char *second, kint nlist, kint nnull, double sum) {
  KernelRecord &r = tet_sd_record(k);
  tet_unit_write(k, r.m_utvor1.IMPRIM, KernelLine().text(first).integer(nlist).text(" elements neg ou petits ").view());
  tet_unit_write(k, r.m_utvor1.IMPRIM,
                 KernelLine().text("     dont ").integer(nnull).text(second).real(sum).text(" som des neg").view());
}

}  // namespace

void wolqua(const kint &k, const kint *ELEM, const kint &NE, const double *COOR, kint *LIST, kint &NLIST,
            kint &NNULL, kint &NNEG) {
  const double sum = scan(k, ELEM, NE, COOR, LIST, NLIST, NNULL, NNEG, [](kint) { return false; });
  if (NLIST != 0 && tet_sd_record(k).m_utvor1.IMPRE < 0) trace(k, " wolqua : ", " nuls  et", NLIST, NNULL, sum);
}

void wolqum(const kint &k, const kint *ELEM, const kint &NE, const double *COOR, kint *LIST, kint &NLIST,
            kint &NNULL, kint &NEGFLAG, const kint *TAGS, const kint &SKIP) {
  kint negatives = 0;
  const double sum =
      scan(k, ELEM, NE, COOR, LIST, NLIST, NNULL, negatives, [&](kint j) { return TAGS[j] == SKIP; });
  NEGFLAG = negatives > 0 ? 1 : 0;
  if (tet_sd_record(k).m_utvor1.IMPRE < 0) trace(k, " wolquM : ", " nuls et", NLIST, NNULL, sum);
}

}  // namespace qv::tetra
