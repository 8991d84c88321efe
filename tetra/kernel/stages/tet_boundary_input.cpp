/*
 * Hashes the boundary input into the face and edge tables, and lays a lattice of vertices on a
 * shrunken copy of the box. The tables are chains under heads keyed by a vertex sum, with 0 as the
 * empty head. The outcome is left in the kernel record and not in a return value: LPLMEM for too
 * little room, LERROR with CODERR for bad input. These flags have to be read before the tables or
 * the new vertices are used.
 */
#include "tetra/kernel/stages/tet_boundary_input.h"

#include <algorithm>
#include <cmath>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"

namespace qv::tetra {
namespace {

constexpr kint kReportedDuplicates = 31;

// A warning that leaves the caller's code as it was.
void warn(const kint &k, KernelRecord &r, kint code, std::initializer_list<kint> data) {
  kint i = 1;
  for (kint v : data) r.m_utvor5.INDERR(i++) = v;
  const kint pending = r.m_utvor1.CODERR;
  r.m_utvor4.LWARNI = true;
  r.m_utvor1.CODERR = code;
  prierr(k, 1, -1);
  r.m_utvor1.CODERR = pending;
}

}  // namespace

// An edge is stored by its lower vertex only, a face by its lowest and highest, since the sum
// gives the rest. Edge 7-3 goes under EHEAD[9] with 3 stored, and 10 - 3 gives back 7; face 2-5-9
// goes under FHEAD[15] with 2 and 9.
void tet_check_boundary_input(const kint &k, const kint *ITEMS, const kint &NITEMS, kint &NF,
                              const kint &ECAP, kint &NA, kint *EENT, kint *EHEAD, const kint &NEHEAD,
                              kint *FENT, kint *FHEAD, const kint &NFHEAD, kint *REQUIRED, kint &NREQUIRED) {
  KernelRecord &r = tet_sd_record(k);
  const kint items = std::max<kint>(NITEMS, 0), capacity = std::max<kint>(ECAP, 0);
  std::fill_n(EHEAD, std::max<kint>(NEHEAD, 0), 0);
  std::fill_n(FHEAD, std::max<kint>(NFHEAD, 0), 0);
  std::fill_n(FENT, 3 * items, 0);
  std::fill_n(EENT, 2 * capacity, 0);
  NF = NA = NREQUIRED = 0;
  kint twin_faces = 0, twin_edges = 0;

  // Enters (a, b) when absent; false when the table is full.
  auto enter_edge = [&](kint a, kint b, kint &entry) {
    const kint lo = std::min(a, b);
    entry = tet_edge_chain_find(EENT, EHEAD[a + b - 1], lo);
    if (entry != 0) return true;
    if (NA >= capacity) return false;
    entry = ++NA;
    tet_edge_chain_push(EENT, EHEAD[a + b - 1], entry, lo);
    return true;
  };
  auto out_of_memory = [&] { r.m_utvor4.LPLMEM = true; };

  for (kint i = 0; i < items; ++i) {
    const kint a = ITEMS[3 * i], b = ITEMS[3 * i + 1], c = ITEMS[3 * i + 2];
    const bool edge = c == 0;
    // These bounds come before the first use of a sum as an index: a sum s reads head s - 1. Items
    // entered before a bad one stay in the tables.
    if (a < 1 || b < 1 || c < 0 || a + b > NEHEAD ||
        (!edge && (a + c > NEHEAD || b + c > NEHEAD || a + b + c > NFHEAD))) {
      // The tables are sized by the caller from the vertex count.
      r.m_utvor1.CODERR = 9999;
      r.m_utvor6.NAMERR.assign("TETCBI");
      r.m_utvor4.LERROR = true;
      return;
    }
    if (edge) {
      const kint lo = std::min(a, b);
      if (tet_edge_chain_find(EENT, EHEAD[a + b - 1], lo) != 0) {
        if (++twin_edges <= kReportedDuplicates) warn(k, r, 1001, {a, b});
        continue;
      }
      kint entry = 0;
      if (!enter_edge(a, b, entry)) return out_of_memory();
      REQUIRED[2 * NREQUIRED] = entry;
      REQUIRED[2 * NREQUIRED + 1] = a + b;
      ++NREQUIRED;
      continue;
    }
    const kint sum = a + b + c, lo = std::min({a, b, c}), hi = std::max({a, b, c});
    if (tet_face_chain_find(FENT, FHEAD[sum - 1], lo, hi) != 0) {
      if (++twin_faces <= kReportedDuplicates) warn(k, r, 1000, {a, b, c});
    } else {
      tet_face_chain_push(FENT, FHEAD[sum - 1], ++NF, lo, hi);
    }
    kint entry = 0;
    if (!enter_edge(a, b, entry) || !enter_edge(b, c, entry) || !enter_edge(a, c, entry))
      return out_of_memory();
  }
}

// The twelve box edges get n vertices each, the six faces n rows of n between two finished edges:
// for n = 7 that is 84 + 294 = 378. The shrinking comes last, so the rows interpolate between
// unshrunk edge vertices and each vertex is moved once.
void tet_add_box_face_points(const kint &k, double *COOR, kint &NP, kint &RESOLUTION, kint &NBEFORE,
                             kint &BUDGET, const double *CENTRE, const kint &CFLAG) {
  KernelRecord &r = tet_sd_record(k);
  const kint m = NP;
  if (BUDGET == 0) {
    RESOLUTION = m;
    return;
  }
  double divisor = 9.5;
  if (BUDGET < 0) {
    BUDGET = -BUDGET;
    divisor = 19;
  }
  kint n = 2;
  if (RESOLUTION != -1) {
    // BUDGET 9500 gives 14.8, cut to 14 and made odd as 15; -9500 uses the divisor 19 and gives
    // 10, then 11. The result stays within 7..21.
    n = static_cast<kint>(std::sqrt(static_cast<double>(BUDGET) / divisor + 1) * 0.5 - 1);
    if (n < 7)
      n = 7;
    else if (n < 20)
      n |= 1;
    else
      n = 21;
  }
  RESOLUTION = n;
  if (r.m_utvor7.NPBLIN == 0) {
    RESOLUTION = m;
    return;
  }
  const kint added = 6 * n * n + 12 * n;
  if (m + 1 + added >= r.m_utvor2.NPOMAX) {
    r.m_utvor4.LPLMEM = true;
    r.m_utvor2.NPOMAX = m + 1 + added;
    return;
  }
  NBEFORE = m;

  auto corner = [COOR](int c) { return COOR + 3 * (c - 1); };
  kint next = m;
  auto add = [&](const double *p, const double *q, double lambda) {
    double *v = COOR + 3 * next++;
    for (int i = 0; i < 3; ++i) v[i] = lambda * p[i] + (1 - lambda) * q[i];
  };
  const double step = 1.0 / static_cast<double>(n + 1);
  // The n vertices of the edge from corner p to corner q; returns the first.
  auto edge = [&](int p, int q) {
    // next counts the vertices so far, so next + 1 is the number of the one about to be written.
    // lambda weighs p, hence the first vertex lies next to q.
    const kint first = next + 1;
    for (kint i = 1; i <= n; ++i) add(corner(p), corner(q), static_cast<double>(i) * step);
    return first;
  };
  // n rows, row j joining the j-th vertices of two edges already made.
  auto rows = [&](kint e, kint f) {
    for (kint j = 0; j < n; ++j)
      for (kint l = 1; l <= n; ++l) {
        add(COOR + 3 * (e + j - 1), COOR + 3 * (f + j - 1), static_cast<double>(l) * step);
      }
  };
  // The two edges of a rows call must run the same way, or the rows would cross; this is why the
  // far edges are taken as 4-3 and 8-7.
  const kint e12 = edge(1, 2), e23 = edge(2, 3), e43 = edge(4, 3), e14 = edge(1, 4);
  rows(e12, e43);
  const kint e56 = edge(5, 6), e67 = edge(6, 7), e87 = edge(8, 7), e58 = edge(5, 8);
  rows(e56, e87);
  const kint e26 = edge(2, 6), e15 = edge(1, 5);
  rows(e26, e15);
  const kint e37 = edge(3, 7), e48 = edge(4, 8);
  rows(e37, e48);
  rows(e23, e67);
  rows(e14, e58);

  double mean[3] = {0, 0, 0};
  for (int c = 1; c <= 8; ++c)
    for (int i = 0; i < 3; ++i) mean[i] += corner(c)[i];
  for (double &x : mean) x *= 0.125;
  // Only the new vertices move; the corners stay. In a box from 0 to 65535 a vertex at x = 0 goes
  // to 4751 and one at 65535 to 60783.
  for (kint v = m; v < next; ++v)
    for (int i = 0; i < 3; ++i) COOR[3 * v + i] = std::trunc(0.855 * COOR[3 * v + i] + (1 - 0.855) * mean[i]);
  NP = next;

  const kint centre_threshold = r.m_utvor7.NPCENT;
  if (centre_threshold == 0) {
    RESOLUTION = NP;
    return;
  }
  if (CFLAG != 0 && m >= centre_threshold) {
    for (int i = 0; i < 3; ++i) COOR[3 * NP + i] = std::trunc(CENTRE[i]);
    ++NP;
  }
  r.m_parameters.CENTRALPOINT = centre_threshold;
  RESOLUTION = NP;
  if (r.m_utvor1.IMPRE < 0) {
    r.m_utvor5.INDERR(1) = NP;
    r.m_utvor5.INDERR(2) = CFLAG != 0 ? 1 : 0;
    prierr_number(k, 5, 5012);
  }
}

}  // namespace qv::tetra
