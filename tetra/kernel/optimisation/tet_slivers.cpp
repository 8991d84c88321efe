/*
 * Sorts the live elements clear of the box corners into slivers and overconstrained elements and
 * returns the counts. calsli measures each element, then uses the edge hash to see how many of its
 * edges leave the boundary, and asks tet_two_boundary_faces only when at most one does. Lookup
 * keys and the limit NP2S2 are kept in the session record, which both functions overwrite.
 */
#include "tetra/kernel/optimisation/tet_slivers.h"

#include <algorithm>
#include <cmath>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {

bool tet_two_boundary_faces(const kint &k, const kint *FENT, const kint *FHEAD, kint a, kint b, kint c, kint d) {
  mod::m_farski &f = tet_sd_record(k).m_farski;
  auto on_boundary = [&](kint x, kint y, kint z) {
    f.IF1 = x;
    f.IF2 = y;
    f.IF3 = z;
    return tet_face_hash_lookup_checked(k, FENT, FHEAD) != 0;
  };
  // Three faces are looked up first. None found means two are out of reach and two found settle
  // it, so the fourth lookup runs only when exactly one was found.
  const int faces = on_boundary(a, b, c) + on_boundary(a, b, d) + on_boundary(a, d, c);
  return faces > 0 && (faces >= 2 || on_boundary(d, b, c));
}

void calsli(const kint &k, const kint *EHEAD, const kint *EENT, const kint &LHEAD, const kint *ELEM,
            const kint &NE, const kint *FHEAD, const kint *FENT, const double *COOR, const kint &NMAX,
            kint &NSLTOP, kint &NSL4P, kint &NSLIV, kint &NSURC, const double &TAU) {
  KernelRecord &r = tet_sd_record(k);
  // Integer division: an LHEAD of 200 or 201 gives 100. The reports read this field later.
  r.m_areski.NP2S2 = LHEAD / 2;
  const kint boundary = r.m_areski.NP2S2, box = r.m_utvor2.PRCUBE;
  NSLTOP = NSL4P = NSLIV = NSURC = 0;
  kint edges_through = 0;
  auto vertex = [COOR](kint v) { return COOR + 3 * (v - 1); };
  for (kint i = 1; i <= NE; ++i) {
    const kint *e = ELEM + 4 * (i - 1);
    const kint a = e[0], b = e[1], c = e[2], d = e[3];
    if (a <= 0 || std::min({a, b, c, d}) <= box || std::max({a, b, c, d}) > NMAX) continue;
    double cosines[6];
    const bool sliver = tet_tetra_quality(vertex(a), vertex(b), vertex(c), vertex(d), cosines) > TAU;
    if (sliver) ++NSLIV;
    // Slivers with a vertex above the limit stay in NSLIV alone, so NSLIV minus NSLTOP and NSL4P
    // is their number.
    if (std::max({a, b, c, d}) > boundary) continue;

    const kint pairs[6][2] = {{a, b}, {a, c}, {a, d}, {b, c}, {b, d}, {c, d}};
    kint off = 0;
    for (const auto &p : pairs) {
      r.m_areski.IEX1 = p[0];
      r.m_areski.IEX2 = p[1];
      if (tet_edge_hash_lookup(k, EENT, EHEAD) == 0) ++off;
    }
    if (off >= 2) {
      // Added per element, so an edge shared by three such elements counts three times.
      edges_through += off;
      if (sliver) ++NSL4P;
      continue;
    }
    if (sliver) ++NSLTOP;
    // Overconstrained: besides five boundary edges, two boundary faces.
    if (tet_two_boundary_faces(k, FENT, FHEAD, a, b, c, d)) ++NSURC;
  }
  // The counts are already set for the caller; only the printing depends on IMPRE.
  if (r.m_utvor1.IMPRE >= 0) return;
  const kint out = KernelUnits::kStandardOutput;
  tet_unit_write(k, out, KernelLine().view());
  const struct {
    const char *label;
    kint count;
  } rows[] = {{" # DE SLIVERS Topologique   ", NSLTOP},      {" # DE SLIVERS 4 points      ", NSL4P},
              {" # DE SLIVERS               ", NSLIV},       {" # DE SURCONTRAINTS ARETE   ", edges_through},
              {" # DE SURCONTRAINTS         ", NSURC}};
  for (const auto &row : rows) tet_unit_write(k, out, KernelLine().text(row.label).integer(row.count).integer(NE).view());
  tet_unit_write(k, out, KernelLine().view());
}

}  // namespace qv::tetra
