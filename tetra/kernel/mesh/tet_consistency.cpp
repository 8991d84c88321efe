/*
 * Checks a tetrahedral mesh for neighbour links that are not mutual, shared faces that do not
 * match, and elements that are inverted or flat. conto3 drives cont31 over the live elements and
 * stops at the first failure, which it learns of through LERROR in the slot's record rather than
 * through a return value. calvmi is independent of both: it goes through the whole table and
 * reports every bad element before its summary.
 */
#include "tetra/kernel/mesh/tet_consistency.h"

#include <cmath>
#include <cstdlib>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_sorts.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

const kint *row_of(const kint *T, kint e) { return T + 4 * (e - 1); }

void write_four(const kint &k, kint unit, std::string_view head, kint e, const kint *row) {
  tet_unit_write(k, unit,
                 KernelLine().text(head).integer(e).text(" : ").integer(row[0]).integer(row[1]).integer(row[2])
                     .integer(row[3]).view());
}

// The argument which tells the failed test: 0 range, 1 number of back links, 2 vertex set, higher
// values orientation. The record is set at any print level; the rows are written only when IMPRE
// is negative.
void fail(const kint &k, const kint &NE, kint ie, kint J, int which, kint count, const kint *ELEM,
          const kint *NEIG) {
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor4.LERROR = true;
  r.m_utvor6.NAMERR.assign("CONT31");
  r.m_utvor1.CODERR = 9999;
  if (r.m_utvor1.IMPRE >= 0) return;
  const kint unit = r.m_utvor1.IMPRIM;
  tet_unit_write(k, unit,
                 KernelLine().text("  cont31 : FOR ELEMENT ").integer(ie).text(" CASE ").integer(which)
                     .integer(count).view());
  tet_unit_write(k, unit, KernelLine().text(" cont31 : FOR ELEMENT ").integer(J).integer(ie).integer(NE).view());
  // A neighbour outside the table has no rows to show.
  const bool neighbour_rows = J >= 1 && J <= NE;
  write_four(k, unit, " SIMP ", ie, row_of(ELEM, ie));
  if (neighbour_rows) write_four(k, unit, " SIMP ", J, row_of(ELEM, J));
  write_four(k, unit, " VOIS ", ie, row_of(NEIG, ie));
  if (neighbour_rows) write_four(k, unit, " VOIS ", J, row_of(NEIG, J));
}

}  // namespace

void cont31(const kint &k, const kint &NE, const kint &IE, const kint *ELEM, const kint *NEIG) {
  const kint *row = row_of(ELEM, IE);
  for (int j = 0; j < 4; ++j) {
    const kint J = std::abs(row_of(NEIG, IE)[j]);
    if (J == 0) continue;
    if (J > NE) return fail(k, NE, IE, J, 0, -1, ELEM, NEIG);
    const kint *back = row_of(NEIG, J);
    int count = 0, f = -1;
    for (int i = 0; i < 4; ++i) {
      if (back[i] != IE) continue;
      ++count;
      if (f < 0) f = i;
    }
    if (count != 1) return fail(k, NE, IE, J, 1, count, ELEM, NEIG);

    const kint *other = row_of(ELEM, J);
    kint t[3], u[3];
    for (int i = 0; i < 3; ++i) {
      t[i] = std::abs(row[kFaceOpposite[j][i]]);
      u[i] = std::abs(other[kFaceOpposite[f][i]]);
    }
    // The sorted copies compare the vertex sets, while t and u keep the face order that the
    // orientation test needs.
    kint ts[3] = {t[0], t[1], t[2]}, us[3] = {u[0], u[1], u[2]};
    tet_sort3_ints(k, ts[0], ts[1], ts[2]);
    tet_sort3_ints(k, us[0], us[1], us[2]);
    if (ts[0] != us[0] || ts[1] != us[1] || ts[2] != us[2]) return fail(k, NE, IE, J, 2, count, ELEM, NEIG);

    // The shared face runs the other way round in the neighbour.
    int which = 0;
    // Against t = (5, 8, 9) the reversed face reads (5, 9, 8), (8, 5, 9) or (9, 8, 5), one case
    // for each vertex u may start with. (8, 9, 5) runs the same way as t and gives 5.
    if (u[0] == t[0]) which = u[1] == t[2] ? 0 : 4;
    else if (u[0] == t[1]) which = u[1] == t[0] ? 0 : 5;
    else if (u[0] == t[2]) which = u[1] == t[1] ? 0 : 6;
    else which = 3;
    if (which != 0) return fail(k, NE, IE, J, which, count, ELEM, NEIG);
  }
}

void conto3(const kint &k, const kint &NE, const kint *ELEM, const kint *NEIG) {
  const KernelRecord &r = tet_sd_record(k);
  for (kint i = 1; i <= NE; ++i) {
    if (row_of(ELEM, i)[0] <= 0) continue;
    cont31(k, NE, i, ELEM, NEIG);
    // LERROR is not cleared here, so one already set on entry ends the check after the first live
    // element.
    if (r.m_utvor4.LERROR) return;
    for (int j = 0; j < 4; ++j) {
      const kint J = std::abs(row_of(NEIG, i)[j]);
      if (J == 0) continue;
      // The check of element i has just shown J to be within 1..NE, so its row can be read. This
      // also covers neighbours the outer loop skips because their first vertex is not positive.
      cont31(k, NE, J, ELEM, NEIG);
      if (r.m_utvor4.LERROR) return;
    }
  }
}

void calvmi(const kint &k, const kint &NE, const kint *ELEM, const double *COOR) {
  KernelRecord &r = tet_sd_record(k);
  double vmin = 1e30, vmax = -1e30, vneg = -1e30;
  kint negative = 0, flat = 0;
  bool positive_seen = false;
  for (kint i = 1; i <= NE; ++i) {
    const kint *row = row_of(ELEM, i);
    if (row[0] <= 0) continue;
    const double v = tet_orient4_sorted(k, COOR, row[0], row[1], row[2], row[3]);
    // The first positive element passes through here too and settles both ends, so later a value
    // above vmax need not be compared with vmin. Values -2, 3, 1 give vmin 2, 2, 1 and vmax -2, 3,
    // 3.
    if (!positive_seen) {
      // Until the first positive element every element counts by size.
      if (std::fabs(v) < vmin) vmin = std::fabs(v);
      if (v > vmax) vmax = v;
      positive_seen = v > 0;
    } else if (v > 0) {
      if (v > vmax) vmax = v;
      else if (v < vmin) vmin = v;
    }
    if (v > 0) continue;
    r.m_utvor1.CODERR = 9000;
    r.m_utvor5.COOERR(1) = v < 0 ? v : 0.0;
    r.m_utvor5.COOERR(2) = -0.0;
    r.m_utvor5.INDERR(1) = i;
    for (int s = 0; s < 4; ++s) r.m_utvor5.INDERR(2 + s) = row[s];
    prierr(k, 9, 0);
    if (v < 0) {
      ++negative;
      vneg = std::fmax(vneg, std::fabs(v));
    } else {
      ++flat;
    }
  }
  // With no live element vmin is still 1e30, and VOLMIN becomes 5e29.
  r.m_volbd.VOLMIN = vmin * 0.5;
  if (r.m_utvor1.IMPRE < 0) {
    // The range is information, not one more element report.
    if (r.m_utvor1.CODERR == 9000) r.m_utvor1.CODERR = 0;
    r.m_utvor5.INDERR(1) = NE;
    r.m_utvor5.COOERR(1) = vmin;
    r.m_utvor5.COOERR(2) = vmax;
    r.m_utvor5.COOERR(3) = vmax / vmin;
    prierr(k, 9, 9005);
  }
  if (negative + flat > 0) {
    r.m_utvor5.COOERR(1) = negative > 0 ? vneg : 0.0;
    r.m_utvor5.INDERR(1) = negative;
    r.m_utvor5.INDERR(2) = flat;
    r.m_utvor1.CODERR = 9001;
    // Raised only for the summary message and lowered again at the end, so LERROR does not tell a
    // caller about bad elements.
    r.m_utvor4.LERROR = true;
    prierr(k, 9, -1);
  }
  r.m_utvor4.LERROR = false;
}

}  // namespace qv::tetra
