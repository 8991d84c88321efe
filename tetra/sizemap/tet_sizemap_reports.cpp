/*
 * Measures mesh edges against the sizes held at their ends and prints how the lengths are spread.
 * Tetrahedron edges are first gathered without repeats in a table hashed by the sum of the two
 * vertex numbers; boundary edges come in a ready table of that kind. Each edge then gets a length
 * relative to the local size, 1 being ideal, and feeds one set of statistics that the printing
 * routines turn into messages and a histogram. ahalar also picks vertices to keep, and qhalar
 * hands back the ends of its shortest edge. Both need HEADS zero on entry for sums up to 2 NP, and
 * zero it again as they read it.
 */
#include "tetra/sizemap/tet_sizemap_reports.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/containers/linked_table.h"
#include "common/numerics/vec.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/phierr.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

namespace {

constexpr double kInvSqrt2 = 0.7071067811865475;
constexpr double kSqrt2 = 1.4142135623730951;

// ahalar reports as initial, qhalar as final_edges, shatar as boundary. The choice sets the bin
// limits, which lengths may become the extremes, and which messages and rows are printed.
enum class Report { initial, final_edges, boundary };

double distance(const double *xyz, kint a, kint b) { return qv::dist3(xyz + 3 * (a - 1), xyz + 3 * (b - 1)); }

// Adds (p, q) unless present; entry j's successor is next[j - 1].
void add_edge(kint p, kint q, kint &n, kint *vertex, kint *next, kint *heads) {
  // The sum selects the chain and the lower end identifies the edge in it, so one stored number is
  // enough. Edge (7, 3) goes into chain 10 as 3, and a reader gets the other end back as 10 - 3 =
  // 7.
  const kint low = std::min(p, q), s = p + q;
  const qv::dense_link_chain<kint> chain{next};
  if (chain.find(heads[s - 1], [vertex, low](kint j) { return vertex[j - 1] == low; }) != 0) return;
  ++n;
  vertex[n - 1] = low;
  chain.push(heads[s - 1], n);
}

// The tetrahedra in batches that cannot overflow 5 CAP entries.
template <class Body>
void in_batches(kint ne, kint cap, const kint &used, bool downwards, Body &&body) {
  kint done = 0;
  // A tetrahedron adds at most six entries. With CAP 100 the first batch is 83 elements, at most
  // 498 entries of the 500 available.
  kint end = std::min(ne, 5 * cap / 6);
  // The first batch is whatever fits; a later one must hold two elements.
  while (end - done >= (done == 0 ? 1 : 2)) {
    if (downwards)
      for (kint g = end; g > done; --g) body(g);
    else
      for (kint g = done + 1; g <= end; ++g) body(g);
    done = end;
    if (done >= ne) return;
    // Shared edges are stored once, so a batch normally leaves room over. USED is a reference and
    // is read again here: with CAP 100 and 200 entries in use, (500 - 200) / 6 = 50 more elements
    // fit.
    end = std::min(ne, done + (5 * cap - used) / 6);
  }
}

using Stats = SizemapLengthReport;

// The limits belong to different sides in the two scales: a length of exactly 0.5 falls in bin 2
// for the boundary and in bin 1 otherwise. Every comparison fails for a NaN, which therefore ends
// in bin 8.
int bin_of(double l, Report report) {
  if (report == Report::boundary) {
    const double upper[8] = {0.2, 0.5, 0.707, 0.9, 1.111, 1.414, 2.0, 5.0};
    for (int i = 0; i < 8; ++i)
      if (l < upper[i]) return i;
    return 8;
  }
  if (l <= 0.2) return 0;
  if (l <= 0.5) return 1;
  if (l <= kInvSqrt2) return 2;
  if (l <= 0.9) return 3;
  if (l < 1.111) return 4;
  if (l < kSqrt2) return 5;
  if (l < 2.0) return 6;
  if (l < 5.0) return 7;
  return 8;  // not a number too
}

void measure(Stats &s, Report report, double l, kint a, kint b, double ha, double hb, double d) {
  ++s.n;
  // Taking the smaller of l and 1/l makes too long and too short count alike: 2 and 0.5 both add
  // (1 - 0.5)^2 = 0.25.
  const double m = std::min(l, 1.0 / l);
  s.deviation += (1.0 - m) * (1.0 - m);
  if (l > kInvSqrt2 && l < kSqrt2) ++s.good;
  // In the final report only edges outside the good range may become extremes, so lmin and lmax
  // keep their starting limits when all edges are good.
  const bool take_min = report != Report::final_edges || l <= kInvSqrt2;
  const bool take_max = report != Report::final_edges || l >= kSqrt2;
  if (take_min && l < s.lmin) {
    s.lmin = l;
    s.min_a = a, s.min_b = b, s.min_ha = ha, s.min_hb = hb, s.min_d = d;
  }
  if (take_max && l > s.lmax) s.lmax = l;
  ++s.bins[bin_of(l, report)];
}

void print_rows(const kint &k, KernelRecord &r, const Stats &s, Report report, const char *missing) {
  const kint unit = kw::IMPRIM(r);
  const double total = static_cast<double>(s.n > 0 ? s.n : 1);
  const double iso[9] = {0.0, 0.2, 0.5, kInvSqrt2, 0.9, 1.111, kSqrt2, 2.0, 5.0};
  const double surf[9] = {0.0, 0.2, 0.5, 0.707, 0.9, 1.111, 1.414, 2.0, 5.0};
  const double *bound = report == Report::boundary ? surf : iso;
  int first = 0, last = 8;
  while (first < 9 && s.bins[first] == 0) ++first;
  while (last >= 0 && s.bins[last] == 0) --last;
  // With all bins empty the two scans pass each other (first 9, last -1), and the full range is
  // printed instead.
  if (first > last) first = 0, last = 8;
  kint sum = 0;
  for (kint b : s.bins) sum += b;
  for (int i = first; i <= last; ++i) {
    const double share = 100.0 * static_cast<double>(s.bins[i]) / total;
    KernelLine line(KernelLine::Layout::fixed);
    if (report != Report::boundary) line.blanks(3);
    if (i < 8)
      line.fixed(bound[i], 6, 2).text("  < L <  ").fixed(bound[i + 1], 5, 2);
    else if (report == Report::initial)
      line.fixed(5.0, 6, 2).text("  < L         ");
    else
      line.text("  5.    < L         ");
    line.text("   ").integer(std::lround(share), 3).text("%  ").integer(s.bins[i], 8).text(" ");
    // A share of 50% draws 18 stars and 100% draws 36; the row is cut at 40.
    line.text(std::string(static_cast<std::size_t>(std::min<long>(40, std::lround(0.36 * share))), '*'));
    tet_unit_write(k, unit, line.view());
  }
  if (report != Report::boundary && sum != static_cast<kint>(total)) {
    KernelLine warning;
    warning.text(missing)
        .integer(sum)
        .integer(static_cast<kint>(total));
    tet_unit_write(k, unit, warning.view());
  }
}

// Messages 18000 (summary), 18001 (good share, not for the boundary) and
// 18002 (heading), then the rows.
void print_report(const kint &k, KernelRecord &r, const Stats &s, Report report, kint admissible,
                  const char *missing = nullptr) {
  const kint n = s.n > 0 ? s.n : 1;
  kint *ind = kw::INDERR(r);
  double *coo = kw::COOERR(r);
  kw::CODERR(r) = 0;
  // The negative count distinguishes the boundary report in message 18000. The others send at
  // least 1.
  ind[0] = report == Report::boundary ? -s.n : n;
  coo[0] = s.lmin;
  coo[1] = s.lmax;
  ind[1] = s.min_a;
  ind[2] = s.min_b;
  coo[2] = s.min_ha;
  coo[3] = s.min_hb;
  coo[4] = s.min_d;
  ind[3] = admissible;
  // One minus the mean deviation: two edges of lengths 1 and 2 give 1 - 0.25 / 2 = 0.875.
  coo[5] = s.n > 0 ? 1.0 - s.deviation / static_cast<double>(n) : 0.0;
  phierr(k, 9, 18000);
  if (report != Report::boundary) {
    // These slots still hold the values of message 18000, so they may be overwritten only after
    // that message is out.
    coo[0] = kInvSqrt2;
    coo[1] = kSqrt2;
    ind[0] = 100 * s.good / n;
    ind[1] = s.good;
    phierr(k, 9, 18001);
  }
  phierr(k, 9, 18002);
  print_rows(k, r, s, report, missing);
}

}  // namespace

void tet_sizemap_print_final_length_report(const kint &k, const SizemapLengthReport &s, const char *missing) {
  print_report(k, tet_sd_record(k), s, Report::final_edges, -1000, missing);
}

int tet_sizemap_length_bin(double l, bool boundary) {
  return bin_of(l, boundary ? Report::boundary : Report::initial) + 1;
}

// Length of an edge whose size varies linearly from HA to HB, the integral of 1/h along it, with
// LNA and LNB the logarithms of the sizes. For D = 1, HA = 0.5 and HB = 1 it is 0.693 / 0.5 =
// 1.386. Sizes within 1% would make this a quotient of two tiny differences, so D is divided by
// the mean size instead.
double tet_sizemap_edge_length(double d, double ha, double hb, double lna, double lnb) {
  if (std::fabs(hb - ha) / ha > 0.01) return d * (lnb - lna) / (hb - ha);
  return 2.0 * d / (ha + hb);
}

void tet_sizemap_edge_list_inner(const kint &, const kint *ELEM, const kint *NEIG, kint *FLAGS, const kint &NE,
                                 const kint &CAP, kint &STAMP, kint &N_ENTRIES, kint *ENTRY_VERTEX,
                                 kint *ENTRY_NEXT, kint *HEADS) {
  ++STAMP;
  FLAGS[0] = STAMP;
  N_ENTRIES = 0;
  in_batches(NE, CAP, N_ENTRIES, false, [&](kint g) {
    const kint *v = ELEM + 4 * (g - 1), *n = NEIG + 4 * (g - 1);
    for (const auto &e : kLocalEdges) {
      // The two faces holding the edge are those opposite the other two.
      int other[2], c = 0;
      for (int i = 0; i < 4; ++i)
        if (i != e[0] && i != e[1]) other[c++] = i;
      // In a closed ring of elements around an edge, the lowest number passes this test, so the
      // edge is not missed. Others may pass too: in the ring 5, 9, 7, 8 both 5 and 7 do, and
      // add_edge drops the repeat. A face without a neighbour (0 or less) fails.
      if (n[other[0]] > g && n[other[1]] > g)
        add_edge(std::llabs(v[e[0]]), std::llabs(v[e[1]]), N_ENTRIES, ENTRY_VERTEX, ENTRY_NEXT, HEADS);
    }
  });
}

void tet_sizemap_edge_list_all(const kint &k, const kint *ELEM, const kint *, const kint &NE, const kint &CAP,
                               kint &N_ENTRIES, const kint *BND_ENTRIES, const kint *BND_HEADS, kint *ENTRY_VERTEX,
                               kint *ENTRY_NEXT, kint *HEADS) {
  const KernelRecord &r = tet_sd_record(k);
  const kint np2s2 = r.m_areski.NP2S2, heads = r.m_areski.NNP2;
  N_ENTRIES = 0;
  in_batches(NE, CAP, N_ENTRIES, true, [&](kint g) {
    const kint *v = ELEM + 4 * (g - 1);
    if (v[0] < 1) return;
    for (const auto &e : kLocalEdges) {
      const kint a = v[e[0]], b = v[e[1]];
      const kint low = std::min(a, b), high = std::max(a, b);
      // Only edges that the boundary table can hold are looked up, and the test on the sum keeps
      // the read inside its heads. With BND_HEADS null no edge is left out.
      if (high <= np2s2 && BND_HEADS && a + b <= heads) {
        bool boundary = false;
        for (kint j = BND_HEADS[a + b - 1]; j != 0 && !boundary; j = BND_ENTRIES[2 * j - 1])
          boundary = BND_ENTRIES[2 * j - 2] == low;
        if (boundary) continue;
      }
      add_edge(a, b, N_ENTRIES, ENTRY_VERTEX, ENTRY_NEXT, HEADS);
    }
  });
}

void ahalar(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, const double *XYZ, const double *H,
            const double *LN_H, const kint &CAP, const kint &NP, kint &STAMP, kint *FLAGS, kint *ENTRY_VERTEX,
            kint *ENTRY_NEXT, kint *HEADS, kint &LIST_COUNT) {
  KernelRecord &r = tet_sd_record(k);
  ++STAMP;
  kint entries = 0;
  tet_sizemap_edge_list_inner(k, ELEM, NEIG, FLAGS, NE, CAP, STAMP, entries, ENTRY_VERTEX, ENTRY_NEXT, HEADS);
  // Word 0 holds the stamp, so FLAGS needs NP + 1 words. From here a vertex is 0 (free), -1 (on a
  // face without neighbour) or 1 (dropped).
  for (kint v = 1; v <= NP; ++v) FLAGS[v] = 0;
  for (kint g = 1; g <= NE; ++g) {
    const kint *v = ELEM + 4 * (g - 1), *n = NEIG + 4 * (g - 1);
    for (int f = 0; f < 4; ++f)
      if (n[f] <= 0)
        for (int i = 0; i < 4; ++i)
          if (i != f) FLAGS[std::llabs(v[i])] = -1;
  }
  Stats s;
  s.lmin = 1e10;
  s.lmax = 0.0;
  const qv::dense_link_chain<kint> chain{ENTRY_NEXT};
  for (kint sum = 1; sum <= 2 * NP; ++sum) {
    const kint head = HEADS[sum - 1];
    HEADS[sum - 1] = 0;
    for (kint j = head; j != 0; j = chain.link(j)) {
      const kint a = ENTRY_VERTEX[j - 1], b = sum - a;
      const double d = distance(XYZ, a, b);
      const double l = tet_sizemap_edge_length(d, H[a - 1], H[b - 1], LN_H[a - 1], LN_H[b - 1]);
      measure(s, Report::initial, l, a, b, H[a - 1], H[b - 1], d);
      // Each edge shorter than 0.85 leaves at least one end at 1, by preference the end opposite a
      // boundary vertex. Flags never return to 0, so no two vertices still at 0 are joined by a
      // listed short edge.
      if (!(l < 0.85)) continue;
      if (FLAGS[a] == -1)
        FLAGS[b] = 1;
      else if (FLAGS[b] == -1)
        FLAGS[a] = 1;
      else if (FLAGS[a] == 0)
        FLAGS[b] = 1;
      else if (FLAGS[b] == 0)
        FLAGS[a] = 1;
      else
        FLAGS[std::max(a, b)] = 1;
    }
  }
  // The kept vertices overwrite the chain links in ENTRY_NEXT, which is possible only because all
  // chains have been walked. The list is complete before the print level is tested, so it does not
  // depend on printing.
  LIST_COUNT = 0;
  for (kint v = 1; v <= NP; ++v)
    if (FLAGS[v] == 0) ENTRY_NEXT[LIST_COUNT++] = v;
  if (kw::IMPREA(r) < 2) return;
  phierr(k, 9, 18004);
  if (s.n == 0) s.min_a = 1, s.min_b = NP >= 2 ? 2 : 1, s.min_ha = H[0], s.min_hb = H[s.min_b - 1];
  print_report(k, r, s, Report::initial, LIST_COUNT, " WARNING AHALAR : MISSING EDGE(S) ");
}

void qhalar(const kint &k, const kint *BND_ENTRIES, const kint *BND_HEADS, const kint *ELEM, const kint *NEIG,
            const kint &NE, const double *XYZ, const double *H, const double *LN_H, const kint &CAP, const kint &NP,
            kint &STAMP, kint *FLAGS, kint *ENTRY_VERTEX, kint *ENTRY_NEXT, kint *HEADS, kint &VA, kint &VB) {
  KernelRecord &r = tet_sd_record(k);
  ++STAMP;
  FLAGS[0] = STAMP;
  kint entries = 0;
  tet_sizemap_edge_list_all(k, ELEM, NEIG, NE, CAP, entries, BND_ENTRIES, BND_HEADS, ENTRY_VERTEX, ENTRY_NEXT,
                            HEADS);
  // Chains into explicit pairs: entry j is the edge (vertex, next).
  for (kint sum = 1; sum <= 2 * NP; ++sum) {
    kint j = HEADS[sum - 1];
    HEADS[sum - 1] = 0;
    while (j != 0) {
      // The successor must be read before its slot is overwritten with the edge's other end.
      const kint after = ENTRY_NEXT[j - 1];
      ENTRY_NEXT[j - 1] = sum - ENTRY_VERTEX[j - 1];
      j = after;
    }
  }
  Stats s;
  s.lmin = kInvSqrt2;
  s.lmax = kSqrt2;
  for (kint j = 1; j <= entries; ++j) {
    const kint a = ENTRY_VERTEX[j - 1], b = ENTRY_NEXT[j - 1];
    const double d = distance(XYZ, a, b);
    measure(s, Report::final_edges, tet_sizemap_edge_length(d, H[a - 1], H[b - 1], LN_H[a - 1], LN_H[b - 1]), a, b,
            H[a - 1], H[b - 1], d);
  }
  // No edge was shorter than 1/sqrt 2, so no pair was recorded; vertices 1 and 2 stand in for it,
  // and VA and VB return them.
  if (s.min_a == 0) s.min_a = 1, s.min_b = 2, s.min_ha = H[0], s.min_hb = NP >= 2 ? H[1] : H[0], s.min_d = 1.0;
  r.m_utvor8.ILATR = s.n;
  r.m_utvor8.ARMIN = s.lmin;
  r.m_utvor8.ARMAX = s.lmax;
  r.m_utvor8.EFINDE = s.n > 0 ? 1.0 - s.deviation / static_cast<double>(s.n) : 0.0;
  VA = s.min_a;
  VB = s.min_b;
  phierr(k, 9, 18005);
  print_report(k, r, s, Report::final_edges, -1000, " WARNING QHALAR : MISSING EDGE(S) ");
}

void shatar(const kint &k, const kint *ENTRIES, const kint *HEADS, const kint &N_HEADS, const double *H,
            const double *XYZ) {
  KernelRecord &r = tet_sd_record(k);
  Stats s;
  s.lmin = 1e30;
  s.lmax = -1e30;
  const qv::linked_table<2, const kint> edges{ENTRIES};
  for (kint sum = 1; sum <= N_HEADS; ++sum)
    for (kint j = HEADS[sum - 1]; j != 0; j = qv::linked_next(edges, j)) {
      const kint a = ENTRIES[2 * j - 2], b = sum - a;
      // The lookup takes no vertex arguments; the edge is passed through these two words of the
      // record, which must be set before each call.
      r.m_areski.IEX1 = a;
      r.m_areski.IEX2 = b;
      if (tet_edge_hash_lookup_checked(k, ENTRIES, HEADS) == 0) continue;
      const double d = distance(XYZ, a, b), ha = H[a - 1], hb = H[b - 1];
      const double v = (hb - ha) / ha;
      // The same integral as tet_sizemap_edge_length, with the logarithm taken here. For nearly
      // equal sizes it uses the first-order expansion in v: at v = 0.01 the factor on d / ha is
      // 0.995.
      const double l = std::fabs(v) > 0.01 ? d * std::log(hb / ha) / (hb - ha) : (d / ha) * (1.0 - v / 2.0);
      measure(s, Report::boundary, l, a, b, ha, hb, d);
    }
  if (s.n == 0) return;
  print_report(k, r, s, Report::boundary, -1000);
}

}  // namespace qv::tetra
