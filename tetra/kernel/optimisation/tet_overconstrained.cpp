/*
 * Finds edges and faces whose vertices are all fixed points (numbered up to NPFIX) but which the
 * boundary hashes do not hold, and breaks them up. optrac drives the work: compaf counts what is
 * left, surcaf splits edges at their midpoints and flips faces, surcfa flips or inserts points
 * inside elements, and bouger and optra4 then improve the result before the next count. slitop
 * applies one such step to marked elements only. Edges and faces reach the hash lookups through
 * the record k selects, and lack of room (LPLMEM) or errors (LERROR) come back through it, so
 * callers test it between steps.
 */
#include "tetra/kernel/optimisation/tet_overconstrained.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_insert.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/messages/check_interrupt.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/operators/tet_vertex_move.h"
#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/stages/tet_phase3.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// Capacity of the two element buffers in split_midpoint, also passed to the ball walk and the
// shell walk as their limit, so the buffers and the limit must change together.
constexpr kint kShell = 512;

bool stop(const kint &k) { return tet_check_interrupt(k) != 0; }

void say(const kint &k, const KernelLine &line) { tet_unit_write(k, tet_sd_record(k).m_utvor1.IMPRIM, line.view()); }

// True when both ends lie above the PRCUBE corner points and at most at npfix, and the edge hash
// does not hold the pair. With 8 corners and npfix = 100, the edge (9, 100) is looked up, while
// (8, 50) and (50, 101) are refused at once. The lookup takes its edge from IEX1 and IEX2, which
// are overwritten even when the answer is an early false.
bool overconstrained_edge(const kint &k, kint a, kint b, kint npfix, const kint *EENT, const kint *EHEAD) {
  KernelRecord &r = tet_sd_record(k);
  r.m_areski.IEX1 = a, r.m_areski.IEX2 = b;
  const kint corners = r.m_utvor2.PRCUBE;
  if (a == 0 || b == 0 || a > npfix || b > npfix || a <= corners || b <= corners) return false;
  return tet_edge_hash_lookup_checked(k, EENT, EHEAD) == 0;
}

// Loads the face opposite local vertex j (from 0) into IF1..IF3, the place where the face hash
// lookup and the flip test find it. It has to run again for each face, since the record holds one
// face at a time.
void put_face(KernelRecord &r, const kint *row, int j) {
  r.m_farski.IF1 = row[kFaceOpposite[j][0]], r.m_farski.IF2 = row[kFaceOpposite[j][1]],
  r.m_farski.IF3 = row[kFaceOpposite[j][2]];
}

}  // namespace

// Tests the four faces of one element. nface is added to, not reset, so a caller zeroes it before
// its sweep; an inner face met from both of its elements adds 2. In the result, last is the face
// number from 1 to 4 of the latest hit, and weight[i] is how many of the hits contain local vertex
// i.
FaceTest tet_overconstrained_faces(const kint &k, const kint *row, kint npfix, const kint *FENT, const kint *FHEAD,
                                   kint &nface) {
  KernelRecord &r = tet_sd_record(k);
  FaceTest t;
  // An element whose first vertex is a corner point is passed over, and so is a deleted one, whose
  // first entry is not positive.
  if (row[0] <= r.m_utvor2.PRCUBE) return t;
  for (int j = 0; j < 4; ++j) {
    const kint a = row[kFaceOpposite[j][0]], b = row[kFaceOpposite[j][1]], c = row[kFaceOpposite[j][2]];
    if (a > npfix || b > npfix || c > npfix) continue;
    put_face(r, row, j);
    // A face found in the hash belongs to the boundary and has to stay, so only the faces missing
    // from it count.
    if (tet_face_hash_lookup_checked(k, FENT, FHEAD) != 0) continue;
    ++t.count, ++nface, t.last = j + 1;
    for (int s = 0; s < 3; ++s) ++t.weight[kFaceOpposite[j][s]];
  }
  return t;
}

// Places a point at the mean of the four vertices weighted by t.weight, and returns the size
// interpolated the same way. One face gives weights 1, 1, 1, 0, hence the centroid of that face;
// two faces give 2, 2, 1, 1, hence shares of 1/3, 1/3, 1/6, 1/6, pulled towards their common edge;
// four faces give 3 each, the barycentre. At least one face must have been counted, because the
// sum of the weights is the divisor.
double tet_face_weighted_point(const kint *row, const FaceTest &t, const double *COOR, const double *SIZE,
                               double *x) {
  const double sum = t.weight[0] + t.weight[1] + t.weight[2] + t.weight[3];
  double s = 0;
  x[0] = x[1] = x[2] = 0;
  for (int j = 0; j < 4; ++j) {
    const double w = t.weight[j] / sum;
    for (int c = 0; c < 3; ++c) x[c] += w * COOR[3 * (row[j] - 1) + c];
    s += w * SIZE[row[j] - 1];
  }
  return s;
}

namespace {

// The 2-3 flip through face E of element e when the quality test accepts;
// NB gets the neighbour.
bool flip_face(const kint &k, kint e, kint E, double factor, kint *ELEM, kint *NEIG, kint &NE, const double *COOR,
               kint *VELEM, kint &nb) {
  KernelRecord &r = tet_sd_record(k);
  const kint *row = ELEM + 4 * (e - 1);
  put_face(r, row, static_cast<int>(E - 1));
  const kint top = row[E - 1];
  // nb is set before any refusal, but it names a flipped element only when the function returns
  // true. A value of 0 or less means there is no element across the face to flip with.
  nb = NEIG[4 * (e - 1) + E - 1];
  if (nb <= 0) return false;
  // The far vertex is the one facing e in nb, found through the neighbour slot of nb that points
  // back to e. The absolute value is needed because a stored vertex number can carry a minus sign.
  // If no slot points back, bottom stays 0 and the flip is refused.
  kint bottom = 0;
  for (int j = 0; j < 4; ++j)
    if (NEIG[4 * (nb - 1) + j] == e) bottom = std::llabs(ELEM[4 * (nb - 1) + j]);
  if (bottom == 0) return false;
  // Receives only the two apexes; the shared face is the one put_face left in the record above, so
  // nothing may overwrite IF1..IF3 in between.
  kint ok = 0;
  tet_eval_face_flip(k, COOR, top, bottom, factor, ok);
  if (!ok) return false;
  const bool loud = r.m_utvor1.IMPRE < 0;
  auto volume = [&](kint f) {
    const kint *w = ELEM + 4 * (f - 1);
    return tet_orient4_sorted(k, COOR, std::llabs(w[0]), w[1], w[2], w[3]);
  };
  if (loud) say(k, KernelLine().text(" VN T").real(volume(e))), say(k, KernelLine().text(" VN IEL").real(volume(nb)));
  // The flip reuses the numbers e and nb for two of the three new elements and appends the third
  // as NE, which is why callers refresh exactly these three.
  const kint pair[2] = {e, nb};
  mod2d3(k, pair, ELEM, NEIG, NE, VELEM);
  if (loud) {
    say(k, KernelLine().text(" VN T").real(volume(e)));
    say(k, KernelLine().text(" VN IEL").real(volume(nb)));
    say(k, KernelLine().text(" VN NE").real(volume(NE)));
  }
  return true;
}

// Drops the deleted elements, which renumbers the others, and then rebuilds VELEM, whose entries
// are element numbers and would otherwise point at the wrong elements. Element numbers kept from
// before the call are void afterwards; point numbers, such as those in EA and EB, stay valid.
void compact(const kint &k, kint *ELEM, kint *NEIG, kint &NE, kint *VELEM) {
  kint unused = 0;
  tet_compact_tetra_neighbours(k, ELEM, NEIG, NE);
  tet_build_vertex_to_tetra(k, ELEM, NE, VELEM, unused);
}

// skipped leaves the mesh as it was and lets the sweep go on with the next edge; full means an
// array limit was reached, with LPLMEM set, and ends the sweep.
enum class Split { skipped, done, full };

// The split of (a, b) at its midpoint, q = NP + 1.
Split split_midpoint(const kint &k, kint a, kint b, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                     double *COOR, kint *VELEM, const kint &NPMAX, kint &NP, kint *MARK, kint &STAMP, double *SIZE,
                     kint np0) {
  KernelRecord &r = tet_sd_record(k);
  const bool trace = r.m_utvor1.IMPRE == -9;
  std::array<kint, kShell> walk{}, shell{};
  kint visited = 0, holder = 0;
  // The search for the edge starts from the element recorded for a. The edge may have gone since
  // it was listed, because earlier splits in the same sweep change the elements around it; holder
  // then stays at 0 or below and the edge is skipped.
  const kint start = VELEM[a - 1];
  tet_find_edge_in_ball(k, a, b, ELEM, nullptr, NEIG, walk.data(), visited, kShell, start, holder, MARK, STAMP);
  if (holder <= 0) {
    if (trace) {
      tet_unit_write(k, 6, KernelLine().text(" creapo : arete ").integer(a).integer(b).text(" n existe pas").view());
      say(k, KernelLine().text(" pb pour idep").integer(a).integer(b).integer(0).integer(start).integer(NE));
    }
    return Split::skipped;
  }
  if (trace)
    tet_unit_write(k, 6, KernelLine().text(" creapo : arete ").integer(a).integer(b).text(" existe").integer(holder).view());
  kint n = 0;
  tet_edge_shell_checked(k, holder, a, b, ELEM, NEIG, n, kShell, shell.data());
  if (n == 0) {
    if (trace) say(k, KernelLine().text(" long").integer(n).integer(a).integer(b));
    return Split::skipped;
  }
  // Moves the live elements of the shell to the front and counts them in m, so that deleted ones
  // are not handed to the split.
  const kint m = std::remove_if(shell.begin(), shell.begin() + n, [&](kint e) { return ELEM[4 * (e - 1)] <= 0; }) -
                 shell.begin();
  // The room test uses n, the shell size before deleted elements were dropped, so it errs on the
  // side of stopping early. With NEMAX = 1000 and NE = 990, a shell of 10 already counts as full.
  if (n + NE >= NEMAX) return r.m_utvor4.LPLMEM = 1, Split::full;
  if (m != n && trace) say(k, KernelLine().text(" long long1").integer(m).integer(n));
  if (NP + 1 > NPMAX) return r.m_utvor4.LPLMEM = 1, Split::full;
  // The point is written one slot past NP, and NP moves up only after crctet succeeds. A refused
  // split therefore adds no point, and the next attempt overwrites the slot.
  const kint q = NP + 1;
  for (int c = 0; c < 3; ++c) COOR[3 * (q - 1) + c] = (COOR[3 * (a - 1) + c] + COOR[3 * (b - 1) + c]) * 0.5;
  kint len = m, failed = 1;
  crctet(k, a, b, len, shell.data(), ELEM, NEIG, COOR, NEMAX, NE, 0, q, VELEM, failed);
  if (failed) return Split::skipped;
  NP = q;
  SIZE[q - 1] = (SIZE[a - 1] + SIZE[b - 1]) * 0.5;
  if (trace && (NP - np0) % 100 == 0)
    tet_unit_write(k, 6, KernelLine().text(" ******  creapo creation de").integer(NP - np0).text(" points").view());
  return Split::done;
}

// The midpoint splits of the overconstrained edges among the LISTED
// candidates; COUNT those found. False when the routine must stop: no room
// (LPLMEM) or a kernel error.
bool split_listed(const kint &k, const kint *EA, const kint *EB, kint listed, const kint *EENT, const kint *EHEAD,
                  kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, kint *VELEM, const kint &NPMAX,
                  kint &NP, kint npfix, kint *MARK, kint &STAMP, double *SIZE, kint np0, kint &count) {
  // count goes up for each overconstrained candidate, before the split is tried and whether or not
  // it succeeds. The caller can thus tell "nothing to do" (count 0) from "found but not split" (NP
  // unchanged).
  KernelRecord &r = tet_sd_record(k);
  const bool trace = r.m_utvor1.IMPRE == -9;
  for (kint i = 0; i < listed; ++i) {
    const kint a = EA[i], b = EB[i];
    if (!overconstrained_edge(k, a, b, npfix, EENT, EHEAD)) continue;
    ++count;
    if (trace)
      say(k, KernelLine().text(" surcontraint 1").integer(a).integer(b).integer(count).integer(listed).integer(npfix));
    const Split s = split_midpoint(k, a, b, ELEM, NEIG, NEMAX, NE, COOR, VELEM, NPMAX, NP, MARK, STAMP, SIZE, np0);
    if (s == Split::full || r.m_utvor4.LERROR) return false;
  }
  return true;
}

// What the edge step leaves: the listed edges still overconstrained.
void recount_edges(const kint &k, const kint *EA, const kint *EB, kint listed, const kint *EENT, const kint *EHEAD,
                   kint npfix, kint created) {
  // Report only: the count goes to the output unit and is not returned, and no mesh array is
  // changed.
  KernelRecord &r = tet_sd_record(k);
  const bool loud = r.m_utvor1.IMPRE < 0, trace = r.m_utvor1.IMPRE == -9;
  kint left = 0;
  for (kint i = 0; i < listed; ++i)
    if (overconstrained_edge(k, EA[i], EB[i], npfix, EENT, EHEAD)) {
      ++left;
      if (trace)
        say(k, KernelLine().text(" surcontraint 2").integer(EA[i]).integer(EB[i]).integer(left).integer(listed).integer(npfix));
    }
  if (loud) {
    say(k, KernelLine().text(" aretes contraintes 2 =").integer(left));
    say(k, KernelLine().text(" on a cree").integer(created).text(" points"));
  }
}

// The face step over the elements 1..NE present on entry (with MARK, only
// those marked SELECT): each overconstrained face counted in NFACE and,
// when FLIP, an element with a lone one flipped through it (its three
// circumspheres refreshed when CENT is given). False on a kernel error.
bool flip_lone_faces(const kint &k, double factor, const kint *FENT, const kint *FHEAD, kint *ELEM, kint *NEIG,
                     kint &NE, const double *COOR, kint *VELEM, kint npfix, const kint *MARK, kint select,
                     double *CENT, double *RAD, bool flip, kint &NFACE) {
  KernelRecord &r = tet_sd_record(k);
  const bool loud = r.m_utvor1.IMPRE < 0;
  auto sphere = [&](kint e) { tet_element_circumsphere(k, COOR, ELEM + 4 * (e - 1), CENT + 3 * (e - 1), RAD[e - 1]); };
  // NFACE starts again at 0 here. A face left in place between two visited elements is counted
  // from both sides, which is why the callers print NFACE / 2 beside it.
  NFACE = 0;
  // The bound is frozen because each flip appends an element at NE; without it the sweep would
  // also run over its own products. Elements rewritten in place under a number above e are still
  // met, in their new form.
  const kint ne = NE;
  for (kint e = 1; e <= ne; ++e) {
    if (MARK && MARK[e] != select) continue;
    const FaceTest t = tet_overconstrained_faces(k, ELEM + 4 * (e - 1), npfix, FENT, FHEAD, NFACE);
    if (t.count == 0 || !flip) continue;
    if (t.count == 1) {
      kint nb = 0;
      const bool flipped = flip_face(k, e, t.last, factor, ELEM, NEIG, NE, COOR, VELEM, nb);
      if (r.m_utvor4.LERROR) return false;
      // All three elements have new vertices after the flip, so their stored spheres would be out
      // of date. The error test above comes first, so no sphere is computed from a flip that
      // failed halfway.
      if (flipped && CENT) sphere(e), sphere(nb), sphere(NE);
    } else if (loud) {
      say(k, KernelLine().text(" nbk").integer(t.count));
    }
  }
  return true;
}

}  // namespace

// In MODE 4, splits edges in repeated passes and then treats faces; in any other mode, goes
// straight to the faces. UNUSED5 and UNUSED6 are in fact passed on to the edge listing, in the
// places where compaf gives NV2 and NEDGE. When the splits run out of room it returns before the
// face step, so NFACE keeps the caller's value and the elements are not compacted.
void surcaf(const kint &k, const double &FACTOR, const kint *EENT, const kint *EHEAD, const kint &UNUSED5,
            const kint &UNUSED6, const kint *FENT, const kint *FHEAD, const kint *, const kint *, kint *ELEM,
            kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, kint *VELEM, const kint &NPMAX, kint &NP,
            const kint &NPFIX, kint *MARK, kint &STAMP, kint *EPHEAD, kint *EA, kint *EB, double *SIZE,
            const kint &MODE, kint &NFACE) {
  KernelRecord &r = tet_sd_record(k);
  const bool loud = r.m_utvor1.IMPRE < 0;
  if (loud) say(k, KernelLine().text(" Entree surcaf"));
  if (stop(k)) return;
  ++STAMP;
  const kint np0 = NP;
  kint pass = 0;
  if (MODE == 4) {
    STAMP = 1;
    compact(k, ELEM, NEIG, NE, VELEM);
    kint listed = 0;
    for (;;) {
      if (stop(k)) return;
      const kint np_pass = NP;
      // Live elements get STAMP and deleted ones STAMP - 1, and the listing below selects by
      // STAMP. This is redone in each pass, since the splits use MARK and STAMP for their own
      // walks and the compaction renumbers the elements.
      for (kint e = 1; e <= NE; ++e) MARK[e] = ELEM[4 * (e - 1)] > 0 ? STAMP : STAMP - 1;
      std::fill(EPHEAD, EPHEAD + 2 * NPMAX, 0);
      tet_list_unconstrained_edges(k, ELEM, NEIG, MARK, NE, NPMAX, STAMP, listed, EENT, EHEAD, NP, &UNUSED5,
                                   &UNUSED6, EA, EB, EPHEAD);
      if (stop(k)) return;
      // After ten passes the list is refreshed once more for the final report, but no further
      // split is made. The value 10 also serves as a flag: the face step below then counts without
      // flipping.
      if (pass == 10) break;
      kint c = 0;
      if (!split_listed(k, EA, EB, listed, EENT, EHEAD, ELEM, NEIG, NEMAX, NE, COOR, VELEM, NPMAX, NP, NPFIX, MARK,
                        STAMP, SIZE, np0, c))
        return;
      if (stop(k)) return;
      compact(k, ELEM, NEIG, NE, VELEM);
      if (stop(k)) return;
      if (loud) say(k, KernelLine().text(" arete contraintes 1=").integer(pass).integer(c));
      ++pass;
      if (c == 0) break;
      // Edges were found but none could be split, so another pass would meet the same ones again.
      // Setting pass to 10 ends the loop and turns off the flips, as when the passes run out.
      if (NP == np_pass) {
        pass = 10;
        break;
      }
    }
    if (stop(k)) return;
    recount_edges(k, EA, EB, listed, EENT, EHEAD, NPFIX, NP - np0);
  }
  // No selection and no spheres are given here: each element present takes part, and the
  // circumspheres are not kept up to date. surcfa computes its own on entry.
  if (!flip_lone_faces(k, FACTOR, FENT, FHEAD, ELEM, NEIG, NE, COOR, VELEM, NPFIX, nullptr, 0, nullptr, nullptr,
                       pass != 10, NFACE))
    return;
  if (loud) {
    KernelLine line;
    line.text("  faces contraintes");
    if (pass != 10) line.integer(NFACE);
    say(k, line.integer(NFACE / 2));
  }
  if (stop(k)) return;
  compact(k, ELEM, NEIG, NE, VELEM);
  if (stop(k)) return;
  if (loud) say(k, KernelLine().text("   Points ajoute").integer(NP - np0));
}

// Works on the elements with MARK[e] equal to SELECT. MODE 4 only splits edges and leaves NFACE
// alone, MODE 1 only flips lone faces and keeps CENT and RAD up to date for them, and other modes
// do nothing. The splits take WORK with STAMP as their mark array, so the selection in MARK is not
// overwritten by their walks.
void slitop(const kint &k, const double &FACTOR, const kint *EENT, const kint *EHEAD, const kint &NP2,
            const kint &NA, const kint *FENT, const kint *FHEAD, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
            double *COOR, kint *VELEM, const kint &NPMAX, kint &NP, const kint &NPFIX, kint *MARK,
            const kint &SELECT, kint *WORK, kint &STAMP, kint *EPHEAD, kint *EA, kint *EB, double *SIZE,
            double *CENT, double *RAD, const kint &MODE, kint &NFACE) {
  KernelRecord &r = tet_sd_record(k);
  const bool loud = r.m_utvor1.IMPRE < 0;
  if (loud) say(k, KernelLine().text(" Entree slitop"));
  const kint np0 = NP;
  auto failed = [&] { return r.m_utvor4.LERROR != 0; };
  if (MODE == 4) {
    // One pass: the splits leave the selection behind them (new elements
    // are not marked), so a second listing would find nothing of it.
    std::fill(EPHEAD, EPHEAD + 2 * NPMAX, 0);
    kint listed = 0, count = 0;
    tet_list_unconstrained_edges(k, ELEM, NEIG, MARK, NE, NPMAX, SELECT, listed, EENT, EHEAD, NP, &NP2, &NA, EA, EB,
                                 EPHEAD);
    if (failed()) return;
    if (!split_listed(k, EA, EB, listed, EENT, EHEAD, ELEM, NEIG, NEMAX, NE, COOR, VELEM, NPMAX, NP, NPFIX, WORK,
                      STAMP, SIZE, np0, count))
      return;
    compact(k, ELEM, NEIG, NE, VELEM);
    if (failed()) return;
    recount_edges(k, EA, EB, listed, EENT, EHEAD, NPFIX, NP - np0);
    return;
  }
  if (MODE != 1) return;
  if (!flip_lone_faces(k, FACTOR, FENT, FHEAD, ELEM, NEIG, NE, COOR, VELEM, NPFIX, MARK, SELECT, CENT, RAD, true,
                       NFACE))
    return;
  if (loud) say(k, KernelLine().text("  faces contraintes").integer(NFACE).integer(NFACE / 2));
  compact(k, ELEM, NEIG, NE, VELEM);
  if (failed()) return;
  if (loud) say(k, KernelLine().text("   Points ajoute").integer(NP - np0));
}

// Treats each element by its number of overconstrained faces. With one face, a flip is tried, and
// if it is refused MODE 1 inserts a point instead. With several, MODE 4 inserts a point, MODE 2
// tries to flip through the last face found, and MODE 1 leaves the element alone. MODE 2 inserts
// no points, and MODE 4 inserts none for a lone face.
void surcfa(const kint &k, const double &FACTOR, const kint *, const kint *, const kint &, const kint &,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *UNUSED10, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, const kint &NPMAX, kint &NP, const kint &NPFIX, kint *MARK,
            kint &STAMP, const kint *, const kint *, double *SIZE, kint *VELEM, kint *EPHEAD, double *CENT,
            double *RAD, kint *VLIST, kint *L, kint *VMARK, const kint &MODE, kint &NFACE) {
  KernelRecord &r = tet_sd_record(k);
  const bool loud = r.m_utvor1.IMPRE < 0;
  if (loud) say(k, KernelLine().text(" Entree surcfa").integer(NP));
  if (stop(k)) return;
  const kint np0 = NP;
  // The spheres are computed afresh on each call because the insertion relies on them, while
  // surcaf, the point moves and the compaction change the mesh without updating CENT and RAD.
  tet_all_circumspheres(k, ELEM, nullptr, NE, nullptr, COOR, CENT, RAD);
  std::fill(EPHEAD, EPHEAD + 2 * NPMAX, 0);
  std::fill(VMARK, VMARK + NPMAX + 1, 0);
  // Each element starts with the current stamp, and STAMP is raised before each insertion, so that
  // no mark left from an earlier step can pass for one of the new insertion.
  std::fill(MARK, MARK + NEMAX + 1, STAMP);
  std::fill(L, L + NEMAX + 1, 0);
  if (stop(k)) return;
  auto sphere = [&](kint e) { tet_element_circumsphere(k, COOR, ELEM + 4 * (e - 1), CENT + 3 * (e - 1), RAD[e - 1]); };
  NFACE = 0;
  // Only the elements present on entry are visited; those that flips and insertions append wait
  // for the next call.
  const kint ne = NE;
  for (kint e = 1; e <= ne; ++e) {
    const FaceTest t = tet_overconstrained_faces(k, ELEM + 4 * (e - 1), NPFIX, FENT, FHEAD, NFACE);
    if (t.count == 0) continue;
    bool create = false;
    if (t.count == 1 || MODE == 2) {
      kint nb = 0;
      const bool flipped = flip_face(k, e, t.last, FACTOR, ELEM, NEIG, NE, COOR, VELEM, nb);
      if (flipped) sphere(e), sphere(nb), sphere(NE);
      create = MODE == 1 && !flipped;
    } else {
      create = MODE == 4;
    }
    if (!create) continue;
    // The new point would have no slot: the driver enlarges the arrays.
    if (NP + 1 > NPMAX) {
      r.m_utvor4.LPLMEM = 1;
      return;
    }
    const kint q = NP + 1;
    const kint *row = ELEM + 4 * (e - 1);
    double x[3];
    const double s = tet_face_weighted_point(row, t, COOR, SIZE, x);
    double bary[4];
    tet_point_in_element_coords(k, row, COOR, x[0], x[1], x[2], bary);
    // The point is dropped when it falls outside its element by more than rounding. For a lone
    // face it lies on that face, so one coordinate is 0 in theory and may come out as, say,
    // -1e-17; the margin of 1e-6 lets that through.
    if (std::min({bary[0], bary[1], bary[2], bary[3]}) < -1e-6) continue;
    for (int c = 0; c < 3; ++c) COOR[3 * (q - 1) + c] = x[c];
    SIZE[q - 1] = s;
    ++STAMP;
    // The search starts from e, which holds the point. A positive result confirms it and NP
    // advances; 0 or -1 leaves NP alone, so the next candidate reuses slot q; anything lower, or a
    // kernel error, ends the routine before the compaction.
    kint start = e, result = 0;
    tet_insert_point(k, q, STAMP, start, NE, COOR, ELEM, NEIG, CENT, RAD, result, L, MARK, VLIST, VMARK, NEMAX,
                     FENT, FHEAD, NFHEAD, UNUSED10, EPHEAD, VELEM);
    if (r.m_utvor4.LERROR || result < -1) return;
    if (result > 0) NP = q;
  }
  if (stop(k)) return;
  compact(k, ELEM, NEIG, NE, VELEM);
  if (stop(k)) return;
  if (loud) {
    kint live = 0;
    for (kint e = 1; e <= NE; ++e) live += ELEM[4 * (e - 1)] > 0;
    say(k, KernelLine().text(" nb elements, nb faces contraintes").integer(live).integer(NE).integer(NFACE));
  }
  // Only the points added by this call are moved. If none was added, first is NP + 1 and the range
  // is empty.
  const kint first = np0 + 1;
  bouger(k, ELEM, NEIG, nullptr, nullptr, COOR, SIZE, nullptr, first, NP, -2.01, VELEM, MARK, STAMP);
  if (stop(k)) return;
  bouger(k, ELEM, NEIG, nullptr, nullptr, COOR, SIZE, nullptr, first, NP, -0.49751243781094534, VELEM, MARK, STAMP);
  if (loud) say(k, KernelLine().text("   Points ajoutes").integer(NP - np0));
}

}  // namespace qv::tetra

namespace qv::tetra {

// Counts without changing the mesh: R is the number of overconstrained edges, U that of
// overconstrained faces, each taken once, and S the part of U whose three edges all lie in the
// edge hash. With MODE 0, or after an interruption on entry, the three keep their old values.
// EPHEAD, EA, EB, MARK and STAMP are overwritten as work space.
void compaf(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NV2, const kint &NEDGE, const kint *FENT,
            const kint *FHEAD, const kint &, const kint &, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
            const double *, const kint *, const kint &NPMAX, kint &NP, const kint &NPFIX, kint *MARK, kint &STAMP,
            kint *EPHEAD, kint *EA, kint *EB, const double *, const kint &MODE, kint &R, kint &S, kint &U) {
  KernelRecord &r = tet_sd_record(k);
  if (stop(k) || MODE == 0) return;
  const bool loud = r.m_utvor1.IMPRE < 0, trace = r.m_utvor1.IMPRE == -9;
  STAMP = 1;
  for (kint e = 1; e <= NE; ++e) MARK[e] = ELEM[4 * (e - 1)] > 0 ? 1 : 0;
  std::fill(EPHEAD, EPHEAD + 2 * NPMAX, 0);
  kint listed = 0;
  tet_list_unconstrained_edges(k, ELEM, NEIG, MARK, NE, NPMAX, STAMP, listed, EENT, EHEAD, NP, &NV2, &NEDGE, EA, EB,
                               EPHEAD);
  if (stop(k)) return;
  R = 0;
  for (kint i = 0; i < listed; ++i)
    if (overconstrained_edge(k, EA[i], EB[i], NPFIX, EENT, EHEAD)) {
      ++R;
      if (trace)
        say(k, KernelLine().text(" surcontraint 2").integer(EA[i]).integer(EB[i]).integer(R).integer(listed).integer(NPFIX));
    }
  if (stop(k)) return;
  // MARK changes its role here: it selected the live elements for the listing, and now records
  // which elements the face sweep has visited.
  std::fill(MARK, MARK + NEMAX + 1, 0);
  // Neighbour number 0 stands for "no neighbour". Marking it as visited makes the test in the
  // sweep skip such faces without a case of its own.
  MARK[0] = 1;
  S = 0, U = 0;
  const kint corners = r.m_utvor2.PRCUBE;
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = ELEM + 4 * (e - 1);
    if (row[0] <= corners) continue;
    MARK[e] = 1;
    for (int j = 0; j < 4; ++j) {
      const kint nb = NEIG[4 * (e - 1) + j];
      // Counts an inner face once, from whichever element comes first. If elements 5 and 9 share
      // it, element 5 finds 9 unmarked and counts it, while element 9 later finds 5 marked and
      // skips it. An element passed over for its corner vertex stays unmarked, so its faces are
      // still examined from the other side.
      if (nb < 0 || MARK[nb] == 1) continue;
      const kint a = row[kFaceOpposite[j][0]], b = row[kFaceOpposite[j][1]], c = row[kFaceOpposite[j][2]];
      if (a > NPFIX || b > NPFIX || c > NPFIX) continue;
      put_face(r, row, j);
      if (tet_face_hash_lookup_checked(k, FENT, FHEAD) != 0) continue;
      ++U;
      // Closed: all three edges are boundary edges, so no split removes it.
      bool closed = true;
      for (auto [x, y] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
        // The ends are put in ascending order before the lookup because the face lists its
        // vertices in an order of its own. Once one edge is missing, the short circuit spares the
        // remaining lookups.
        r.m_areski.IEX1 = std::min(x, y), r.m_areski.IEX2 = std::max(x, y);
        closed = closed && tet_edge_hash_lookup_checked(k, EENT, EHEAD) != 0;
      }
      if (!closed) continue;
      ++S;
      // The corner points come first in the numbering, so subtracting their count prints the
      // vertices as numbered from 1 after them.
      if (loud) say(k, KernelLine().text(" Faces surc").integer(a - corners).integer(b - corners).integer(c - corners));
    }
  }
  if (loud) {
    say(k, KernelLine().text("     **  Aretes surcontraintes").integer(R));
    say(k, KernelLine().text("     **  Faces surcontraintes").integer(S).integer(U));
    say(k, KernelLine().text(" Sortie compaf"));
  }
}

namespace {

// Extremes over the live elements. Quality grows as the shape gets worse, so worst is the maximum
// and best the minimum. The starting values are such that the first element replaces them; with no
// live element they remain, apart from the scaling.
struct Survey {
  double worst = 0, best = 1e20, vmin = 1e20, vmax = 0;
};

Survey survey(const kint &k, const kint *ELEM, kint NE, const double *COOR) {
  Survey s;
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = ELEM + 4 * (e - 1);
    if (row[0] <= 0) continue;
    const double q = tet_element_shape_quality(k, row, COOR);
    s.worst = std::max(s.worst, q), s.best = std::min(s.best, q);
    const double v = tet_orient4_sorted(k, COOR, row[0], row[1], row[2], row[3]);
    s.vmin = std::min(s.vmin, v), s.vmax = std::max(s.vmax, v);
  }
  // The factor brings the raw quality to the normalised scale, the one on which optrac compares
  // best with 1.
  s.worst *= 0.2041242, s.best *= 0.2041242;
  return s;
}

}  // namespace

// Runs at most four cycles of treatments, each followed by a count, and stops early when nothing
// is left and the mesh passes the survey, or on an interruption, an error or lack of room. R, S
// and U return the final count. In between, U changes meaning: compaf counts each face once, while
// surcaf and surcfa store counts that can include a face from both sides. MODE is used as working
// storage for the mode of the current step.
void optrac(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NV2, const kint &NEDGE, const kint *FENT,
            const kint *FHEAD, const kint &NV3, const kint &NFACE, kint *ELEM, kint *NEIG, const kint &QUADRATIC,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, const kint &NPMAX, kint &NP,
            const kint &NPFIX, kint *MARK, kint &STAMP, kint *EA, kint *EB, kint *VELEM, kint *EPHEAD, double *CENT,
            double *RAD, kint *VLIST, kint *L, kint *VMARK, const double &F0, const double &CALITM, double *QUAL,
            kint &MODE, kint &R, kint &S, kint &U) {
  KernelRecord &r = tet_sd_record(k);
  auto &out = r.m_utvor1;
  const bool loud = out.IMPRE < 0;
  auto talk = [&](std::string_view text) {
    if (loud) say(k, KernelLine().text(text));
  };
  auto message = [&](kint number, std::initializer_list<kint> values) {
    kint i = 1;
    for (kint v : values) r.m_utvor5.INDERR(i++) = v;
    prierr(k, 5, number);
  };
  auto histogram = [&] {
    if (loud && NE > 0) tet_quality_histogram_all(k, ELEM, NE, COOR, CALITM);
  };
  // MODE has to be nonzero here, since compaf returns at once on 0 and would leave R, S and U from
  // the previous step.
  auto count = [&] {
    MODE = 1;
    compaf(k, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, ELEM, NEIG, NEMAX, NE, COOR, VELEM, NPMAX, NP, NPFIX,
           MARK, STAMP, EPHEAD, EA, EB, SIZE, MODE, R, S, U);
  };
  auto none_left = [&] { return R == 0 && S == 0 && U == 0; };
  kint iteration = 0;
  auto step = [&] {
    ++iteration;
    if (out.IMPREA > 4) message(5064, {iteration});
  };
  auto edges_and_flips = [&] {
    MODE = 4;
    talk(" On casse arete et swap faces");
    surcaf(k, r.m_compte.FACTOR, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, nullptr, nullptr, ELEM, NEIG, NEMAX, NE, COOR,
           VELEM, NPMAX, NP, NPFIX, MARK, STAMP, EPHEAD, EA, EB, SIZE, MODE, U);
  };
  auto faces = [&](kint mode) {
    MODE = mode;
    if (loud) say(k, KernelLine().text(" On casse les  faces").integer(mode));
    surcfa(k, r.m_compte.FACTOR, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, nullptr, ELEM, NEIG, NEMAX, NE, COOR,
           NPMAX, NP, NPFIX, MARK, STAMP, EA, EB, SIZE, VELEM, EPHEAD, CENT, RAD, VLIST, L, VMARK, MODE, U);
  };
  // False (with CODERR and LPLMEM) when a treatment ran out of room or the
  // next face treatment might.
  auto room = [&] {
    if (r.m_utvor4.LPLMEM) {
      out.CODERR = 4010;
      return false;
    }
    if (!tet_phase5_face_room(NE, U, NEMAX)) {
      r.m_utvor4.LPLMEM = 1;
      out.CODERR = 4011;
      return false;
    }
    return true;
  };
  // optra4 with the numbered messages silenced unless debugging; false
  // (4012) when the elements could not grow by 120 %.
  auto optimise = [&] {
    const kint kept = out.IMPREA;
    if (out.IMPRE >= 0) out.IMPREA = 0;
    if (!tet_phase5_optimiser_room(NE, NEMAX)) {
      out.CODERR = 4012;
      r.m_utvor4.LPLMEM = 1;
      out.IMPREA = kept;
      return false;
    }
    optra4(k, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, VELEM, NPFIX, ELEM, NEIG, QUADRATIC, NEMAX, NE, COOR,
           SIZE, NPMAX, NP, MARK, CALITM, QUAL);
    out.IMPREA = kept;
    return true;
  };
  auto broken = [&] { return stop(k) || r.m_utvor4.LERROR; };
  auto bug = [&] { return r.m_utvor4.LERROR != 0; };

  if (stop(k)) return;
  r.m_volbd.EPSVOL = 0.001 * r.m_qhxpre.PRI8R8;
  if (out.IMPREA > 4) prierr(k, 5, 5060);
  if (loud) {
    talk("    Entree OPTRAC On compte ");
    say(k, KernelLine().text("EPSVOL,VOLMIN,INFINI ").real(r.m_volbd.EPSVOL).real(r.m_volbd.VOLMIN).real(r.m_volbd.INFINI));
  }
  count();
  if (stop(k)) return;
  // The flip factor lives in the record and is read by both treatments from there; the retries
  // below raise it and set it back to F0.
  r.m_compte.FACTOR = F0;
  histogram();
  if (out.IMPREA > 4) message(5061, {R, U, S});
  bool failed = false;
  if (!none_left()) {
    // Each pass of the loop either ends (break) or starts another cycle.
    for (kint cycle = 0;; ++cycle) {
      if (stop(k)) return;
      step();
      // Splitting is worth its new points only while overconstrained edges remain; otherwise MODE
      // 1 makes surcaf skip to the face flips.
      if (R != 0) {
        edges_and_flips();
      } else {
        MODE = 1;
        talk(" On swap faces");
        surcaf(k, r.m_compte.FACTOR, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, nullptr, nullptr, ELEM, NEIG, NEMAX, NE,
               COOR, VELEM, NPMAX, NP, NPFIX, MARK, STAMP, EPHEAD, EA, EB, SIZE, MODE, U);
      }
      if (bug()) return;
      if (!room()) {
        failed = true;
        break;
      }
      // The chain of treatments; leaving it early (none left) goes to the survey.
      [&] {
        if (broken()) return;
        faces(1);
        if (broken()) return;
        talk("    On compte");
        count();
        if (broken()) return;
        histogram();
        // Points up to NPFIX are left out of the range, so only points added inside the boundary
        // are moved.
        bouger(k, ELEM, NEIG, nullptr, nullptr, COOR, SIZE, nullptr, NPFIX + 1, NP, -2.01, VELEM, MARK, STAMP);
        histogram();
        if (none_left()) return;
        if (loud) message(5063, {R, U, S});
        step();
        if (broken()) return;
        kint unused = 0;
        tet_build_vertex_to_tetra(k, ELEM, NE, VELEM, unused);
        if (broken()) return;
        talk(R != 0 ? " On casse arete et swap faces" : " On swap faces");
        talk(" %% Rajouter ou pas On casse arete et swap faces");
        talk("    On compte");
        count();
        if (none_left()) return;
        // Elements with several overconstrained faces come first, by insertion; mode 1 then deals
        // with lone faces that resist a flip. Only the first round tests none_left, since after
        // the second the branches below make the same decision.
        for (kint mode : {4, 1}) {
          if (loud) message(5063, {R, U, S});
          step();
          if (!room()) {
            failed = true;
            return;
          }
          if (broken()) return;
          faces(mode);
          if (broken()) return;
          talk("    On compte");
          count();
          if (mode == 4 && none_left()) return;
        }
        if (R != 0) {
          if (loud) message(5063, {R, U, S});
          step();
          if (loud) say(k, KernelLine().text("  On reitere").integer(R).integer(U));
          if (broken()) return;
          // Edges that survived the first round get another split and flip step with a larger flip
          // factor: F0 = 2 gives 3.
          r.m_compte.FACTOR = 1.5 * F0;
          edges_and_flips();
          if (bug()) return;
          histogram();
          talk("    On compte");
          count();
          if (!room()) {
            failed = true;
            return;
          }
          if (broken()) return;
        } else if (S == 0 && U == 0) {
          return;
        }
        r.m_compte.FACTOR = F0;
        if (U == 0) return;
        if (!optimise()) {
          failed = true;
          return;
        }
        if (bug()) return;
        // Set again after the optimiser so that the retries start from F0. Each retry multiplies
        // by 1.5, so F0 = 2 is tried as 3, 4.5 and 6.75, and the loop ends sooner once a count
        // gives U = 0.
        r.m_compte.FACTOR = F0;
        for (int again = 1; again <= 3 && U != 0; ++again) {
          if (broken()) return;
          if (loud) message(5063, {R, U, S});
          step();
          r.m_compte.FACTOR *= 1.5;
          if (loud) say(k, KernelLine().text("  On reitere").integer(again).integer(U).real(r.m_compte.FACTOR));
          edges_and_flips();
          if (bug()) return;
          histogram();
          if (!room()) {
            failed = true;
            return;
          }
          if (broken()) return;
          faces(4);
          if (broken()) return;
          talk("    On compte");
          count();
        }
      }();
      // This test comes before the cycle limit and the survey, so a broken or full mesh is neither
      // measured nor optimised further.
      if (failed || broken()) break;
      if (cycle == 3) break;
      const Survey q = survey(k, ELEM, NE, COOR);
      if (loud) {
        say(k, KernelLine().text("  optrac").real(CALITM).real(q.worst).real(q.best));
        say(k, KernelLine().text("        ").real(q.vmin).real(q.vmax));
        histogram();
      }
      // The loop ends when each live element has a positive volume and none has a normalised
      // quality below 1. Otherwise the optimiser runs, and because it can change the connectivity,
      // the count is taken again before the next cycle chooses its treatment.
      if (q.vmin > 0 && q.best >= 1) break;
      if (!optimise()) {
        failed = true;
        break;
      }
      if (broken()) break;
      talk("    On compte");
      count();
    }
  }
  if (stop(k) || bug()) return;
  // Lack of room is reported but does not return: the points are still moved and the final count
  // still taken, so the caller gets R, S and U for the mesh as it stands. Interruptions and errors
  // have already returned above.
  if (failed) {
    message(5065, {out.CODERR});
    if (loud)
      say(k, KernelLine().text(" optrac : ne,nemax, np, npmax 2").integer(NE).integer(NEMAX).integer(NP).integer(NPMAX));
  }
  histogram();
  if (loud) say(k, KernelLine().text(" On bouge les points ").integer(1).integer(0));
  ++STAMP;
  bouger(k, ELEM, NEIG, nullptr, nullptr, COOR, SIZE, nullptr, NPFIX + 1, NP, -1.01, VELEM, MARK, STAMP);
  if (stop(k)) return;
  histogram();
  count();
  if (out.IMPREA > 4) message(5062, {R, U, S});
  // CODERR holds a single code. When both R and S are nonzero, 5011 is the one that remains, and
  // either replaces a 4010 to 4012 set earlier, while LPLMEM stays set. Faces that still have an
  // edge off the boundary, counted in U but not in S, raise no warning by themselves.
  if (R != 0) {
    out.CODERR = 5010;
    r.m_utvor4.LWARNI = 1;
    message(5068, {R});
  }
  if (S != 0) {
    out.CODERR = 5011;
    r.m_utvor4.LWARNI = 1;
    message(5069, {U});
  }
  if (loud) {
    say(k, KernelLine().text(" Fin version elements surcontraints").integer(R).integer(S).integer(U));
    say(k, KernelLine().text("EPSVOL,VOLMIN,INFINI SORTIE").real(r.m_volbd.EPSVOL).real(r.m_volbd.VOLMIN).real(r.m_volbd.INFINI));
  }
  if (out.IMPREA > 4) prierr(k, 5, 5070);
  tet_unit_flush(k, out.IMPRIM);
}

}  // namespace qv::tetra
