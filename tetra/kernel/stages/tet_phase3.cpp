// Phase 3: field points by size propagation, its variant that keeps the
// required edges and its variant on an existing volume mesh.

#include "tetra/kernel/stages/tet_phase3.h"

#include "common/support/page_release.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string_view>
#include <vector>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/hilbert_sort.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_random.h"
#include "tetra/kernel/geometry/tet_sorts.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_insert.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/messages/check_interrupt.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/operators/tet_vertex_edges.h"
#include "tetra/kernel/operators/tet_vertex_move.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/stages/tet_boundary_input.h"
#include "tetra/kernel/stages/tet_field_points.h"
#include "tetra/kernel/stages/tet_point_filter.h"
#include "tetra/kernel/mesh/tet_point_grid.h"
#include "tetra/kernel/stages/tet_size_propagation.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "common/plp/plp.h"

namespace qv::tetra {
namespace {

// An iteration count no run is meant to pass. Setting R to it is how a stop rule ends the run:
// end_of_iteration then turns P to 0 and goes to the finish. It also scales tet_phase3_progress,
// which reaches 100 at R = 1200.
constexpr kint kLastIteration = 1200;
// A tiny positive size given to the inserted sphere points before dopropa. It cannot be 0, because
// a SIZE of 0 marks a point as dropped throughout these members.
constexpr double kNoSize = 1e-7;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr kint kOrderSeed = -756463653;

// Elements are numbered from 1 and own four consecutive entries, so element 1 starts at offset 0
// and element 3 at offset 8. The same layout serves ELEM and NEIG.
kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }
const kint *row_of(const kint *A, kint e) { return A + 4 * (e - 1); }

// ---- Sphere directions --------------------------------------------------------

using Direction = std::array<double, 3>;

// A unit vector at height z. The horizontal radius is sqrt(1 - z * z), held at 0 or more so that
// rounding at the poles cannot put a negative number under the root. For z = 0.794654 it is about
// 0.607.
Direction from_height(double z, double degrees) {
  const double a = degrees * std::numbers::pi / 180, s = std::sqrt(std::max(0.0, 1 - z * z));
  return {s * std::cos(a), s * std::sin(a), z};
}

Direction normalised(const Direction &d) {
  const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return {d[0] / n, d[1] / n, d[2] / n};
}


// The dodecahedron's 20 vertices, then the icosahedron's 12.
std::array<Direction, 32> directions_32() {
  // The order is relied on by directions_122: entries 0 to 19 must be the dodecahedron and 20 to
  // 31 the icosahedron, poles first among the latter.
  std::array<Direction, 32> d{};
  int n = 0;
  constexpr double zd = 0.794654, zm = 0.187592;
  for (double a : {36.0, 108.0, 180.0, 252.0, 324.0}) d[n++] = from_height(zd, a);
  for (double a : {72.0, 144.0, 216.0, 288.0, 0.0}) d[n++] = from_height(-zd, a);
  // The ten middle vertices alternate above and below the equator in steps of 36 degrees: i = 1 is
  // at 36 degrees and +zm, i = 2 at 72 degrees and -zm, and i = 10 wraps to 0 degrees at -zm.
  for (int i = 1; i <= 10; ++i) d[n++] = from_height(i % 2 ? zm : -zm, 36.0 * (i % 10));
  d[n++] = {0, 0, 1};
  d[n++] = {0, 0, -1};
  const double zi = 1 / std::sqrt(5.0);
  for (double a : {72.0, 144.0, 216.0, 288.0, 0.0}) d[n++] = from_height(zi, a);
  for (double a : {108.0, 180.0, 252.0, 324.0, 36.0}) d[n++] = from_height(-zi, a);
  return d;
}

// The 32, the 30 midpoints of the icosahedron's edges and the 60 midpoints
// between each icosahedron vertex and its five nearest dodecahedron
// vertices, all on the unit sphere.
const std::array<Direction, 122> &directions_122() {
  // Built once, on the first call, and shared by reference from then on; the language guards the
  // initialisation of a local static between threads.
  static const std::array<Direction, 122> table = [] {
    std::array<Direction, 122> d{};
    const auto base = directions_32();
    std::copy(base.begin(), base.end(), d.begin());
    // The two dot-product thresholds below decide how far n runs, and must admit exactly 90 pairs
    // to fill the table. Icosahedron neighbours give 12 * 5 / 2 = 30 pairs (0.447 against the 0.3
    // limit, the next being -0.447). Vertex to face centre gives 12 * 5 = 60 pairs (0.795 against
    // 0.7, the next being 0.188). A looser threshold would write past the array.
    int n = 32;
    auto mid = [](const Direction &a, const Direction &b) {
      return normalised({a[0] + b[0], a[1] + b[1], a[2] + b[2]});
    };
    // Icosahedron neighbours are 63.4 degrees apart, the next pairs 116.6.
    for (int i = 20; i < 32; ++i)
      for (int j = i + 1; j < 32; ++j)
        if (qv::dot3(base[i].data(), base[j].data()) > 0.3) d[n++] = mid(base[i], base[j]);
    // A face centre of the icosahedron is 37.4 degrees from its corners.
    for (int i = 20; i < 32; ++i)
      for (int j = 0; j < 20; ++j)
        if (qv::dot3(base[i].data(), base[j].data()) > 0.7) d[n++] = mid(base[i], base[j]);
    return d;
  }();
  return table;
}

// Appends count points on a sphere round c whose radius is the distance from c to (x, y, z) over
// divisor. With c the centre of a cube 2 wide, a corner as (x, y, z) and divisor 3, the radius is
// 1.732 / 3 = 0.577. The caller must provide room for the new points in COOR; their SIZE and VELEM
// are left to it as well.
void add_sphere_points(double *COOR, kint &NP, const double *c, double x, double y, double z, double divisor,
                       const Direction *d, int count) {
  const double radius = std::sqrt((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2])) /
                        divisor;
  for (int i = 0; i < count; ++i) {
    double *p = COOR + 3 * NP;
    for (int a = 0; a < 3; ++a) p[a] = c[a] + radius * d[i][a];
    ++NP;
  }
}

// ---- What the members share ---------------------------------------------------

// How a step of a member ends: on to the next step, to the end of the
// iteration, to the finish, or back to the caller at once (an error or an
// interruption).
enum class Go { on, iteration_end, finish, now };

// State and steps common to the four variants. It is an aggregate: the entry functions fill its
// first 28 members by position, so a member inserted or moved here must be moved in each of their
// brace lists too. NE and NP are references, so a change of the counts is at once seen by the
// caller.
struct Phase3 {
  const kint &k;
  KernelRecord &r;
  kint ncube;
  const kint *EENT;
  const kint *EHEAD;
  const kint *FENT;
  const kint *FHEAD;
  kint nfhead;
  // For point p, VELEM[p - 1] is an element that holds it, or 0 when the point is not in the mesh.
  // Two steps borrow it for flags: sphere_points stores the point's own number, and saturation
  // negates entries to spot repeats.
  kint *VELEM;
  kint npfix;
  // Four vertex numbers an element. A first entry of 0 marks a hole left by a removed element, so
  // loops over 1..NE have to test it before they use the row.
  kint *ELEM;
  // Entry j of a row is the element across the face opposite vertex j, or 0 where there is none.
  kint *NEIG;
  kint nemax;
  kint &NE;
  double *COOR;
  // From start to finish the sizes are held divided by ALPMJS. A value of 0 means the point has
  // been dropped, and multiplying it by a growth factor keeps it at 0.
  double *SIZE;
  kint npmax;
  kint &NP;
  double *CENT;
  double *RAD;
  // Indexed by the element number itself, without the shift by one, so it needs nemax + 1 entries.
  kint *MARK;
  double *KEYS;
  kint *IDX;
  kint *GHEAD;
  kint *GNEXT;
  // Heads of the hash chains of the edge listing. They must be all zero when a listing starts;
  // start clears them once and each listing puts its own entries back to 0.
  kint *EPHEAD;
  // EA and EB hold the listed edges until the field points are created. After that random_order
  // overwrites EA with the insertion order and saturation uses EB as a list, so the edges cannot
  // be read again after the insertion has begun.
  kint *EA;
  kint *EB;
  // The run's workers for the listing of the edges, started for the first
  // listing of a mesh large enough, none on one thread: what they list is
  // the one-thread list, word for word.
  plp_context *context = nullptr;
  // Set before the workers are asked for, so a session that grants one thread is not asked again
  // at each listing.
  bool context_tried = false;

  // An element belongs to the current set when MARK[e] equals s. Raising s therefore empties the
  // set without touching the array, and it is why s must grow and not be reset while old marks are
  // still in place.
  kint s = 1;        // stamp counter
  kint F = 0;        // first point of the iteration
  kint NPR = 0;      // NP at the start of the iteration
  kint Q = 0;        // points refused in the iteration
  kint edges = 0;    // edges listed
  // Divides the tolerance EPSCON of the insertions, so a smaller D means a larger tolerance. With
  // ALPMJS at 1.4142, a point of size 0.1 gets about 1.38e-5 at D = 1024 and twice that at 512.
  double D = 1024;   // iteration divisor
  // Stays 0 while no memory exit is due. A full array sets 1, and an insertion that outgrew its
  // work list sets the negated result of the kernel.
  kint resume = 0;   // how a memory exit is to be written into MEMTET
  // The first flag allows a single compaction for each call of an entry function; the second makes
  // the ending hand NE back negated.
  bool compacted = false, memory_end = false;

  // Read from the record at each use, not cached, because the entry functions build this structure
  // before they set ALPMJS.
  double alpmjs() const { return r.m_contr4.ALPMJS; }
  bool debug() const { return r.m_utvor1.IMPRE < 0; }
  bool verbose() const { return r.m_utvor1.IMPREA > 4; }
  void line(const KernelLine &l) { tet_unit_write(k, r.m_utvor1.IMPRIM, l.view()); }
  void message(kint number) { prierr(k, 5, number); }
  void report() { prierr(k, 4, -1); }

  void grid_out(kint p) {
    const double *x = COOR + 3 * (p - 1);
    const kint &g1 = r.m_grilll.LONG1, &g2 = r.m_grilll.LONG2, &g3 = r.m_grilll.LONG3;
    tet_grid_remove_point(k, x[0], x[1], x[2], p, GHEAD, g1, g2, g3, GNEXT);
  }
  // A point that is not (or no longer) to be inserted.
  void drop(kint p) {
    // SIZE and VELEM both have to be cleared: the first makes later loops pass the point over, the
    // second keeps it from offering a start element. The number itself stays in use until NP is
    // lowered.
    SIZE[p - 1] = 0;
    VELEM[p - 1] = 0;
    grid_out(p);
  }
  // A drop that also counts in Q, from which the stop rules are computed. Points put back for lack
  // of memory go through drop instead, so that they do not look like refusals by the mesh.
  void refuse(kint p) {
    ++Q;
    drop(p);
  }
  kint near(kint p) {
    kint start = 0;
    tet_find_element_near_point(k, COOR, p, GHEAD, GNEXT, VELEM, NE, start);
    return start;
  }

  // Cell strides for a row and a layer. For 10 by 10 by 10 intervals they are 11 and 121, and
  // build_grid clears 121 * 11 = 1331 heads. The strides must therefore be set before the first
  // build_grid.
  void set_grid_strides() {
    auto &g = r.m_grilll;
    r.m_conlon.LON20 = g.LONG1 + 1;
    r.m_conlon.LON12 = (g.LONG1 + 1) * (g.LONG2 + 1);
  }
  void build_grid() {
    auto &g = r.m_grilll;
    std::fill_n(GHEAD, r.m_conlon.LON12 * (g.LONG3 + 1), 0);
    tet_build_point_grid(k, COOR, ncube, NP, GHEAD, g.LONG1, g.LONG2, g.LONG3, VELEM, GNEXT, SIZE, NP);
  }
  // Clears all npmax entries and not just NP, so points created later start out as not in the
  // mesh.
  void rebuild_map() {
    std::fill_n(VELEM, npmax, 0);
    kint unused = 0;
    tet_build_vertex_to_tetra(k, ELEM, NE, VELEM, unused);
  }

  void stamp_live() {
    ++s;
    for (kint e = 1; e <= NE; ++e)
      if (ELEM[4 * (e - 1)] > 0) MARK[e] = s;
  }
  // Holes filled from the end, then a new stamp on the elements with a
  // vertex (or the first vertex) above `bound`.
  void stamp_changed(kint bound, bool first_only) {
    // The inner loop tests the same e again after each removal, since the element that took the
    // place may be a hole as well. NE shrinks meanwhile, hence its test in the loop.
    for (kint e = 1; e <= NE; ++e)
      while (e <= NE && ELEM[4 * (e - 1)] == 0) tet_remove_tetra_shift(k, ELEM, NEIG, VELEM, CENT, RAD, NE, e);
    ++s;
    for (kint e = 1; e <= NE; ++e) {
      const kint *v = row_of(ELEM, e);
      if (v[0] <= 0) continue;
      // The bound limits the next listing to the part of the mesh that changed: with bound = NPR,
      // an element without a point of the last iteration stays unstamped and offers no edges.
      const bool above = first_only ? v[0] > bound : std::max({v[0], v[1], v[2], v[3]}) > bound;
      if (above) MARK[e] = s;
    }
  }
  void list_edges() {
    if (!context_tried && NE >= tet_threaded_scan_items()) {
      context_tried = true;
      const kint n = tet_session_scan_workers(k, NE);
      if (n > 1) context = plp_init(static_cast<int>(std::min<kint>(n, plp_max_threads)));
    }
    tet_list_unconstrained_edges(k, ELEM, NEIG, MARK, NE, npmax, s, edges, EENT, EHEAD, NP, nullptr, nullptr, EA,
                                 EB, EPHEAD, context);
  }

  // Before the iterations: the circumspheres, the phase timer, the sizes
  // divided on a fresh call (M 0), the pair heads cleared and every live
  // element stamped.
  void start(kint M) {
    // ALPMJS has to be set before this is called. The division is left out on continued calls
    // because the memory exits return without passing through finish: the sizes are then still
    // divided, and dividing again would shrink them twice.
    tet_all_circumspheres(k, ELEM, nullptr, NE, nullptr, COOR, CENT, RAD);
    tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRA4.data);
    if (M == 0) scale_sizes(1 / alpmjs());
    if (M == 1) r.m_utvor1.CODERR = 0;
    std::fill_n(EPHEAD, 2 * npmax, 0);
    stamp_live();
  }

  void scale_sizes(double factor) {
    for (kint p = 0; p < NP; ++p) SIZE[p] *= factor;
  }

  // The points NPR+1..NP taken back after a full point array.
  void take_back_points() {
    // The points are cleared one by one before NP falls, since a number above NP is no longer
    // reached by any later loop and would stay linked in the grid.
    for (kint p = NPR + 1; p <= NP; ++p) drop(p);
    NP = NPR;
  }

  // Candidates from NPR+1 on thinned through the grid; P grows by the
  // points kept.
  void filter(kint first, kint &P) {
    if (NP < first) return;
    // On return e is the next free number, the kept points having been moved together from first
    // on. With first = 101, NP = 150 and e = 131, NP becomes 130 and P grows by 30.
    kint e = first;
    tet_filter_points_by_grid(k, COOR, SIZE, first, NP, alpmjs(), VELEM, GHEAD, GNEXT, e);
    NP = e - 1;
    P += NP - (first - 1);
  }

  // The sizes of the new points held within HMIN and HMAX by at most
  // MAXPROPA per iteration (h x PROPA is the size a point will carry).
  void limit_sizes() {
    // HMIN and HMAX are divided by ALPMJS to match the stored sizes, and a limit of 0 or less is
    // off. With PROPA 1.2, MAXPROPA 2, a scaled HMIN of 1 and h = 0.4, the carried size 0.48 is
    // too small; it may rise to min(1, 0.8) = 0.8, so h becomes 0.8 / 1.2 = 0.667. HMAX works the
    // same way downwards.
    const auto &p = r.m_parameters;
    const double propa = r.m_utvor7.PROPA, maxpropa = p.MAXPROPA, a = alpmjs();
    for (kint j = NPR + 1; j <= NP; ++j) {
      double h = SIZE[j - 1];
      if (p.HMIN > 0) {
        const double m = p.HMIN / a;
        if (m > h * propa) h = (std::isnan(m) ? h * maxpropa : std::min(m, h * maxpropa)) / propa;
      }
      if (p.HMAX > 0) {
        const double m = p.HMAX / a;
        if (m < h * propa) h = std::max(m, h / maxpropa) / propa;
      }
      SIZE[j - 1] = h;
    }
  }

  // EA(F..NP) := a random cycle over the numbers F..NP (the last position
  // is never drawn), the same for every run.
  void random_order() {
    for (kint p = F; p <= NP; ++p) EA[p - 1] = p;
    tet_random_uniform(k, kOrderSeed);
    const double span = static_cast<double>(NP - F);
    auto draw = [&] { return F + static_cast<kint>(tet_random_uniform(k, 0) * span); };
    // The value at the first position drawn is set aside, each draw then moves a value into the
    // hole and leaves a new one, and the value set aside closes the last hole, so no number is
    // lost or doubled. With F = 11, NP = 14 and draws 12, 11, 13, 12, 13, the order becomes 13,
    // 11, 12, 14.
    kint hole = draw();
    const kint kept = EA[hole - 1];
    for (kint n = NP - F + 1; n > 0; --n) {
      const kint p = draw();
      EA[hole - 1] = EA[p - 1];
      hole = p;
    }
    EA[hole - 1] = kept;
  }

  // The random order of F..NP in rounds along the curve.
  void curve_rounds() {
    // Reorders the slice of EA in place and leaves the set of numbers as it is. Fewer than two
    // points have no order to change.
    const kint n = NP - F + 1;
    if (n < 2) return;
    std::vector<plp_key_record> keys(static_cast<std::size_t>(n));
    plp_hilbert_order_rounds(COOR, EA + (F - 1), n, plp_hilbert_first_round, keys.data());
  }

  // Result -1 of an insertion kernel: the first time the element array is
  // compacted and the insertions go on; the second time 4002.
  bool room_again() {
    // True tells the caller to go on with its next point. On the second failure CODERR keeps 4002
    // for memory_exit to read, while LWARNI is raised just for the report, so that later tests of
    // it do not see this warning again.
    if (!compacted) {
      compacted = true;
      tet_compact_tetra_array(k, ELEM, NEIG, VELEM, NE, CENT, RAD, 0);
      return true;
    }
    r.m_utvor1.CODERR = 4002;
    r.m_utvor4.LWARNI = true;
    report();
    r.m_utvor4.LWARNI = false;
    return false;
  }

  void histogram(double &ratio) {
    tet_quality_histogram_all(k, ELEM, NE, COOR, ratio);
  }
  void proposed_and_discarded(kint P) {
    r.m_utvor5.INDERR(1) = P;
    r.m_utvor5.INDERR(2) = Q;
    message(5035);
  }
  void progress(double percent) {
    r.m_utvor5.COOERR(1) = percent;
    tet_report_progress(k, 4, r.m_utvor5.INDERR.data, percent);
  }

  // The memory exits of the end of an iteration (MSTOP 0); true when the
  // call returns for more memory.
  bool memory_exit(kint R) {
    // With MSTOP set there is no return for memory; the variants end the run themselves. Otherwise
    // points at the end that did not reach the mesh are cut off before the return.
    if (r.m_parameters.MSTOP != 0) return false;
    if (resume != 0)
      while (NP > NPR && VELEM[NP - 1] == 0) --NP;
    // The code written to MEMTET is what the next call reads as M. R = 0 means iteration 1 has to
    // be done afresh and gives -1; a work list that was outgrown gives the value in resume; a full
    // array gives 1, to carry on from the present mesh. For example, resume = 1 with CODERR 4002
    // in iteration 5 gives 1.
    const kint code = r.m_utvor1.CODERR;
    kint memtet = 0;
    if (R == 0)
      memtet = -1;
    else if (code == 4003)
      memtet = resume;
    else if (resume == 1 || code == 4000 || code == 4002)
      memtet = 1;
    else
      return false;
    r.m_qhxmem.MEMTET = memtet;
    r.m_utvor1.CODERR = 0;
    r.m_utvor4.LPLMEM = true;
    return true;
  }

  // The elements cleared of links to dead ones and compacted, the map
  // rebuilt, the sizes back to scale and the phase reported done.
  void finish(kint R, double &ratio, bool set_memory_flag) {
    // VELEM is rebuilt in the same sweep that clears links to dead elements, and the compaction
    // comes after it. Knowing the last hole, the compaction can be told how far it has to look.
    // The sizes are multiplied back last, undoing the division in start.
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRA4.data);
    std::fill_n(VELEM, NP, 0);
    kint last_hole = 0;
    for (kint e = 1; e <= NE; ++e) {
      kint *v = row_of(ELEM, e);
      if (v[0] > 0) {
        kint *n = row_of(NEIG, e);
        for (int j = 0; j < 4; ++j)
          if (n[j] != 0 && ELEM[4 * (n[j] - 1)] <= 0) n[j] = 0;
        for (int j = 0; j < 4; ++j) VELEM[v[j] - 1] = e;
      } else {
        v[0] = 0;
        last_hole = e;
      }
    }
    tet_compact_tetra_array_prefix(k, last_hole, ELEM, NEIG, VELEM, NE);
    scale_sizes(alpmjs());
    if (debug()) histogram(ratio);
    if (memory_end) {
      // A negated NE tells the caller that the element array ran full; its absolute value is the
      // number of elements. An empty mesh is error 3101 instead.
      NE = -NE;
      if (set_memory_flag) r.m_utvor4.LPLMEM = true;
    }
    r.m_utvor5.INDERR(1) = r.m_utvor5.INDERR(2) = R;
    tet_report_progress(k, 100, r.m_utvor5.INDERR.data, 100.0);
    if (verbose()) message(5034);
    if (NE == 0) {
      r.m_utvor4.LERROR = true;
      r.m_utvor1.CODERR = 3101;
    }
  }
};

// The size that the gradation G gives point x from every fourth boundary
// point (a boundary point on x gives nothing).
double weighted_size(const Phase3 &c, const double *x, double G) {
  // Each boundary point proposes sj, its size grown with distance by G, with a weight that falls
  // with distance. For h = 1, d = 3 and G = 1.2, sj = 1 + 0.2 * 3 = 1.6 and w = 0.5 * 2.6 / 3 =
  // 0.433; alone it would give 1.6. The negated tests skip a zero distance, which would divide by
  // zero, and a size that is zero or NaN. With no contribution the result is 0.
  double num = 0, den = 0;
  for (kint j = c.ncube + 1; j <= c.npfix; j += 4) {
    const double h = c.SIZE[j - 1], d = std::sqrt(qv::dist2_3(c.COOR + 3 * (j - 1), x));
    if (!(d > 0) || !(h > 0)) continue;
    const double sj = h * (1 + (G - 1) * std::max(1.0, d / h)), w = 0.5 * (h + sj) / d;
    num += w * sj;
    den += w;
  }
  return den > 0 ? num / den : 0;
}

// ---- tetra4 -------------------------------------------------------------------

struct Tetra4 : Phase3 {
  double G;
  kint &R;
  kint &P;
  // Starts at 4 so that the first iteration with many refusals gets its saturation at once; see
  // tet_phase3_saturation_due.
  kint K = 4;     // saturation counter
  // Set to 99.5 per cent of NP after each insertion, so saturation works with the bound of the
  // iteration before. It is 0 in iteration 1 of a fresh call.
  kint T = 0;     // saturation bound
  kint np0 = 0;
  kint sphere_first = 0;
  kint unfiltered = 0;  // the new points above it still go through the filter

  Go create_points(kint ipropa) {
    // kappa is 4 * d * d * ALPMJS squared for d = 0.9 / sqrt(2): 4 * 0.405 * 2 = 3.24. The
    // recovery passes compute the same number from their d.
    const double kappa = 3.24, u = 0.9998489885977783, g = 2.414, w = 2 / alpmjs();
    if (R == 1) {
      // Iteration 1 selects the long edges and sorts them by key, then creates points in batches
      // thinned on the way. Creation is capped at five sixths of the point array, for example
      // 500000 of 600000.
      kint nsel = 0;
      tet_select_long_edges(k, edges, kappa, alpmjs(), u, g, KEYS, IDX, EA, EB, COOR, SIZE, nullptr, nemax, nsel);
      if (r.m_utvor4.LWARNI) {
        report();
        r.m_utvor4.LWARNI = false;
        if (r.m_parameters.MSTOP == 0) return Go::iteration_end;
      }
      if (nsel == 0) return Go::iteration_end;
      tet_heapsort_real_ascending(k, KEYS, IDX, nsel);
      kint batch = 0, filtered_to = NPR, kept = 0;
      const kint cap = 5 * npmax / 6;
      tet_create_edge_points(k, nsel, batch, w, alpmjs(), NP, filtered_to, cap, nullptr, nullptr, IDX, KEYS, EA,
                             EB, COOR, SIZE, VELEM, GHEAD, GNEXT, nullptr, kept);
      // Large batches were already thinned on the way.
      P += kept;
      unfiltered = filtered_to;
    } else {
      // Later iterations go through the edges as listed and thin nothing on the way, so the whole
      // range above NPR is left for filter.
      if (ipropa == 1)
        tet_create_edge_points_graded(k, edges, nullptr, alpmjs(), nullptr, nullptr, nullptr, EA, EB, COOR, SIZE,
                                      NP, npmax);
      else
        tet_create_edge_points_by_size(k, edges, kappa, alpmjs(), w, u, g, EA, EB, COOR, SIZE, NP, npmax);
      unfiltered = NPR;
    }
    if (r.m_utvor4.LWARNI) {
      report();
      r.m_utvor4.LWARNI = false;
    }
    // The point array or a list was too small. The new points are undone as a whole, so that the
    // next call can repeat this step. In iteration 1, R goes back to 0, which makes memory_exit
    // write -1 and the next call begin again from iteration 0.
    const kint code = r.m_utvor1.CODERR;
    if (r.m_parameters.MSTOP == 0 && (code == 4000 || code == 4002)) {
      take_back_points();
      P = 0;
      resume = 1;
      if (R == 1) R = 0;
      return Go::iteration_end;
    }
    return Go::on;
  }

  // Iteration 1: trian4 over a random order of the new points.
  Go insert_first() {
    const double e = alpmjs() / D;
    random_order();
    curve_rounds();
    for (kint pos = F; pos <= NP; ++pos) {
      const kint i = EA[pos - 1];
      // The position is spent. Positions not yet handled keep their point, which is how drop_rest
      // finds what is left.
      EA[pos - 1] = 0;
      if (SIZE[i - 1] == 0) {
        refuse(i);
        continue;
      }
      const kint start = near(i);
      // The counter moves by two for each point, so both s and s - 1 are new values here.
      s += 2;
      // The tolerance must be taken from the size before the next line grows it by G; swapping the
      // two lines would change every insertion.
      r.m_etoile.EPSCON = SIZE[i - 1] * SIZE[i - 1] * e;
      SIZE[i - 1] *= G;
      kint result = 0;
      trian4(k, i, s, start, NE, COOR, ELEM, NEIG, CENT, RAD, result, IDX, MARK, nemax, FENT, FHEAD, nfhead, nullptr,
             VELEM, EPHEAD);
      if (r.m_utvor4.LERROR) return Go::now;
      // The kernel answers 1 for inserted, 0 for refused and -1 for a full element array. Other
      // results fall through to the handling of a cavity too large for the work list.
      if (result == 1) continue;
      if (result == 0) {
        refuse(i);
        continue;
      }
      if (result == -1) {
        if (room_again()) continue;
        if (r.m_parameters.MSTOP != 0) {
          // With MSTOP set the run ends here with the mesh it has: the last iteration number stops
          // the loop, and memory_end negates NE in finish. Without it, the points still waiting
          // are dropped so that the caller can return with more memory.
          R = kLastIteration;
          r.m_utvor4.LPLMEM = true;
          memory_end = true;
        } else {
          resume = 1;
          drop_rest(i, pos);
        }
        tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
        return Go::iteration_end;
      }
      // The cavity outgrew the work list.
      if (r.m_utvor1.CODERR == 4003) report();
      if (r.m_parameters.MSTOP == 0) {
        drop_rest(i, pos);
        resume = -result;
        tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
        return Go::iteration_end;
      }
      r.m_utvor1.CODERR = 0;
      r.m_utvor4.LWARNI = false;
    }
    if (r.m_utvor4.LWARNI) {
      report();
      r.m_utvor4.LWARNI = false;
      r.m_utvor1.CODERR = 0;
    }
    return Go::on;
  }
  // Point i, taken from position `pos` of the order, and every point
  // after it.
  void drop_rest(kint i, kint pos) {
    // Also dropped is the point in hand, whose position was already set to 0 and so would be
    // missed by the loop. None of these is counted in Q.
    drop(i);
    for (kint x = pos + 1; x <= NP; ++x) {
      if (EA[x - 1] > 0) drop(EA[x - 1]);
      EA[x - 1] = 0;
    }
  }

  Go insert_later() {
    // The whole range goes through a single call, so the sizes are grown by G afterwards in one
    // loop. A negative Q is the kernel's sign that the element array is full, and is then not a
    // count of refusals.
    const double e = alpmjs() / D;
    tet_insert_field_point(k, F, NP, s, NE, COOR, ELEM, NEIG, CENT, RAD, SIZE, Q, IDX, MARK, nemax, nullptr, FENT,
                           FHEAD, nfhead, nullptr, VELEM, EPHEAD, e, GHEAD, r.m_grilll.LONG1, r.m_grilll.LONG2,
                           r.m_grilll.LONG3, nullptr, GNEXT);
    if (r.m_utvor4.LERROR) return Go::now;
    for (kint p = F; p <= NP; ++p) SIZE[p - 1] *= G;
    if (Q >= 0) return Go::on;
    r.m_utvor1.CODERR = 4002;
    r.m_utvor4.LWARNI = true;
    report();
    r.m_utvor4.LWARNI = false;
    if (r.m_parameters.MSTOP != 0) {
      r.m_utvor4.LPLMEM = true;
      R = kLastIteration;
    } else {
      resume = 1;
    }
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
    memory_end = true;
    return Go::iteration_end;
  }

  void saturation() {
    if (R >= 2 && r.m_utvor1.IMPRE != 0) message(5037);
    // The raw list runs over the element marks: at most four entries an
    // element must fit.
    if (4 * NE > nemax) return;
    // More than 30 refusals allow up to five passes, but a repeat takes place in iteration 1
    // alone, and then just when the last pass had more than 10 successes.
    const kint passes = Q > 30 ? 5 : 1;
    const double e = alpmjs() / D;
    for (kint pass = 1; pass <= passes; ++pass) {
      tet_cpu_timer(k, 1, r.m_chrono1.CPU_FOSIP2.data);
      kint found = 0;
      tet_collect_sphere_violations(k, ELEM, NEIG, CENT, RAD, MARK + 1, NE, nullptr, COOR, T, nullptr, found);
      if (found == 0) {
        tet_cpu_timer(k, 2, r.m_chrono1.CPU_FOSIP2.data);
        return;
      }
      // The entries are negated vertex numbers and may repeat. Negating VELEM on the first sight
      // makes a second sight fail the test, and a loop afterwards restores the signs: raw entries
      // -7, -9, -7 give EB = 7, 9. EB is free, the edges being spent.
      const kint *raw = MARK + 1;
      kint kept = 0;
      for (kint i = 0; i < found; ++i) {
        const kint v = -raw[i];
        if (v < 1 || v > NP || VELEM[v - 1] <= 0) continue;
        VELEM[v - 1] = -VELEM[v - 1];
        EB[kept++] = v;
      }
      for (kint i = 0; i < kept; ++i) VELEM[EB[i] - 1] = -VELEM[EB[i] - 1];
      // Must be read before MARK is cleared, since raw points into it. All insertions of the pass
      // share this one tolerance, taken from the last entry found.
      const double h = SIZE[std::max<kint>(-raw[found - 1], 1) - 1];
      r.m_etoile.EPSCON = 0.950625 * h * h * e;
      // The raw list lay over the element marks. Left in place, its values would be taken for
      // stamps by the calls below.
      std::fill_n(MARK, std::min(NE, nemax) + 1, 0);
      kint successes = 0;
      for (kint i = 0; i < kept; ++i) {
        const kint v = EB[i];
        // Vertices up to NP2S2 belong to the boundary numbering and are left alone.
        if (v <= r.m_areski.NP2S2) continue;
        kint start = VELEM[v - 1];
        // An earlier insertion of this pass may have removed the element recorded for v. The entry
        // is reset so that the call does not start from a hole.
        if (start >= 1 && ELEM[4 * (start - 1)] == 0) VELEM[v - 1] = start = 0;
        kint n = 0;
        boulem(k, ELEM, NEIG, v, start, IDX, n, nemax + 1, MARK, s);
        if (n < 1) continue;
        kint result = 0;
        tet_insert_point_trian(k, v, s, NE, COOR, ELEM, NEIG, CENT, RAD, result, IDX, n, MARK, nemax, FENT, FHEAD,
                               nfhead, nullptr, VELEM, EPHEAD);
        if (r.m_utvor4.LERROR) break;
        successes += result == 1;
      }
      tet_cpu_timer(k, 2, r.m_chrono1.CPU_FOSIP2.data);
      if (r.m_utvor4.LERROR || successes <= 10 || R != 1) return;
    }
  }

  // The sphere points of very large meshes, inserted before iteration 1.
  void sphere_points() {
    // The radius is a fraction of the half diagonal of the box. The larger the element array, the
    // more points: 244 on two spheres, 122 on one, or 32 on one.
    auto &b = r.m_contr6;
    const double c[3] = {(b.X1MIN + b.X1MAX) / 2, (b.Y1MIN + b.Y1MAX) / 2, (b.Z1MIN + b.Z1MAX) / 2};
    sphere_first = NP + 1;
    if (nemax > 1000000000) {
      if (debug()) line(KernelLine().text("  deux esspheres 01 "));
      tet_add_sphere_points_122(k, COOR, NP, c, b.X1MIN, b.Y1MIN, b.Z1MIN, 4.0);
      tet_add_sphere_points_122(k, COOR, NP, c, b.X1MIN, b.Y1MIN, b.Z1MIN, 2.0);
    } else if (nemax > 100000000) {
      if (debug()) line(KernelLine().text("  une  esspheres 01 "));
      tet_add_sphere_points_122(k, COOR, NP, c, b.X1MIN, b.Y1MIN, b.Z1MIN, 3.0);
    } else {
      if (debug()) line(KernelLine().text("  une  esspheres 00 "));
      tet_add_sphere_points_32(k, COOR, NP, c, b.X1MIN, b.Y1MIN, b.Z1MIN, 3.0);
    }
    kint over = 0;
    // In a flat box the sphere sticks out. For 10 by 10 by 2 the half diagonal is 7.14, a third of
    // it 2.38, while the box reaches just 1 from its centre in z. Such points get size 0 and VELEM
    // 0 and are passed over later; the others get their own number in VELEM, which here means
    // present and is not an element.
    for (kint p = sphere_first; p <= NP; ++p) {
      const double *x = COOR + 3 * (p - 1);
      const bool inside = b.X1MIN < x[0] && x[0] < b.X1MAX && b.Y1MIN < x[1] && x[1] < b.Y1MAX &&
                          b.Z1MIN < x[2] && x[2] < b.Z1MAX;
      VELEM[p - 1] = inside ? p : 0;
      SIZE[p - 1] = inside ? weighted_size(*this, x, G) : 0;
      over += !inside;
    }
    if (debug())
      line(KernelLine().text(" nombre de pts qui deborde").integer(over).text("  sur ").integer(NP - sphere_first + 1));
  }

  void insert_sphere_points() {
    const kint f = sphere_first, candidates = NP - f + 1;
    // Not in the mesh: they take no part in the search for start elements.
    for (kint i = f; i <= NP; ++i) grid_out(i);
    // e carries the next free number from one call to the next, so the single-point filters
    // together leave the kept points packed from f on.
    kint e = f;
    for (kint i = f; i <= NP; ++i) {
      if (VELEM[i - 1] == 0) continue;
      SIZE[i - 1] /= alpmjs();
      tet_filter_points_by_grid(k, COOR, SIZE, i, i, alpmjs(), VELEM, GHEAD, GNEXT, e);
    }
    NP = e - 1;
    const double eps = alpmjs() / D;
    // A second packing: a point is copied to number to before it is inserted, because the elements
    // created refer to it by that number. When it is refused, to stays and the next point takes
    // the same number, so the mesh ends up without gaps in its numbering.
    kint refused = 0, to = f;
    for (kint i = f; i <= NP; ++i) {
      if (SIZE[i - 1] == 0) {
        ++refused;
        continue;
      }
      for (int a = 0; a < 3; ++a) COOR[3 * (to - 1) + a] = COOR[3 * (i - 1) + a];
      const kint start = near(to);
      kint result = 0;
      if (start != 0) {
        ++s;
        r.m_etoile.EPSCON = SIZE[i - 1] * SIZE[i - 1] * eps;
        trian4(k, to, s, start, NE, COOR, ELEM, NEIG, CENT, RAD, result, IDX, MARK, nemax, FENT, FHEAD, nfhead,
               nullptr, VELEM, EPHEAD);
        if (r.m_utvor4.LERROR) return;
      }
      if (result == 1) {
        SIZE[to - 1] = SIZE[i - 1] * G;
        ++to;
      } else {
        ++refused;
        SIZE[i - 1] = 0;
        VELEM[to - 1] = 0;
      }
    }
    if (debug())
      line(KernelLine().text(" final nombre de pts qui deborde").integer(refused).text("  sur ").integer(candidates)
               .integer(np0).integer(NP));
    NP = to - 1;
    // The sizes estimated for these points have served for the filter and the tolerances; from
    // here dopropa works from the placeholder. The map has to be rebuilt before the grid, which is
    // built from it.
    for (kint p = np0 + 1; p <= NP; ++p) SIZE[p - 1] = kNoSize;
    dopropa(k, NP, COOR, VELEM, NE, ELEM, NEIG, MARK, SIZE, IDX);
    rebuild_map();
    // The moved points enter the grid where they now are.
    build_grid();
  }

  // One iteration from its start.
  Go iterate(kint ipropa, double &ratio, bool print) {
    // Counts the iteration and leaves the work to body. A continued call enters body directly,
    // because its R already includes the iteration being repeated.
    ++R;
    if (print && verbose()) {
      r.m_utvor5.INDERR(1) = R;
      message(5040);
    }
    return body(ipropa, ratio);
  }

  // The iteration from the listing of the edges on.
  Go body(kint ipropa, double &ratio) {
    // NPR must be fixed before any point is created: taking points back, the size limits and the
    // next stamp bound all start from it. The edges must be listed before create_points reads EA
    // and EB.
    NPR = NP;
    list_edges();
    P = 0;
    if (Go g = create_points(ipropa); g != Go::on) return g;
    progress(tet_phase3_progress(R));
    filter(unfiltered + 1, P);
    limit_sizes();
    if (P == 0) return Go::iteration_end;
    return insert(ratio);
  }

  Go insert(double &ratio) {
    Q = 0;
    tet_cpu_timer(k, 1, r.m_chrono1.CPU_CHRONO5.data);
    const Go g = R == 1 ? insert_first() : insert_later();
    if (g != Go::on) return g;
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
    if (debug()) {
      histogram(ratio);
      proposed_and_discarded(P);
    }
    // The two stop rules do not return to the caller. They set R to the last iteration, and
    // end_of_iteration turns that into the finish after its interrupt and memory checks.
    if (tet_phase3_early_stop(R, P, NP)) {
      R = kLastIteration;
      return Go::iteration_end;
    }
    if (tet_phase3_saturation_due(R, P, Q, K)) saturation();
    if (r.m_utvor4.LERROR) return Go::now;
    T = static_cast<kint>(0.995 * static_cast<double>(NP));
    if (tet_phase3_late_stop(R, P, Q, NP, resume)) R = kLastIteration;
    return Go::iteration_end;
  }

  // End of an iteration: Go::on to the next one.
  Go end_of_iteration() {
    // The memory exit is tested before the stop, otherwise a run that ended for lack of room would
    // be finished as if complete.
    if (tet_check_interrupt(k)) return Go::now;
    if (memory_exit(R)) return Go::now;
    if (R >= kLastIteration) P = 0;
    if (P == 0) return Go::finish;
    // D falls from 1024 by 1.02 an iteration and rests at 512 after 36 steps.
    D = std::max(512.0, D / 1.02);
    F = NP + 1;
    // As a rule the next listing covers elements that touch a point of this iteration. After
    // iterations 1 and 2 and then after each 24th the bound is lower, so edges away from the
    // latest points are looked at again.
    const kint bound = R == 1 ? ncube : (R == 2 || R % 24 == 0) ? npfix : NPR;
    stamp_changed(bound, false);
    return Go::on;
  }
};

// ---- The recovery mode's passes -------------------------------------------------

// The size-propagation scheme of tetra4 with the recovery mode's numbers:
// the distance factor d (0.6363961030678927, then 0.7071067811865475), the
// step divisor q (1024 down to 512 by 1.02 a pass), a first pass of at
// most ten long edges going on as the later ones do, the first two passes
// point by point through ttian4 in n / 19 + 1 interleaved sweeps of a
// random order, the later ones through tet_insert_point_range, and the
// stop rule from pass 8 on. No memory exit: a full element array ends the
// passes (4002) with NE negated.
struct Tttra4Passes : Phase3 {
  double G;
  kint &R;
  kint &P;
  double d = 0.6363961030678927;
  kint unfiltered = 0;

  static constexpr double kLaterD = 0.7071067811865475;

  Go create_points(kint ipropa) {
    // With d = 0.6364 and ALPMJS = sqrt(2), kappa is 4 * 0.405 * 2 = 3.24; with kLaterD it is 4 *
    // 0.5 * 2 = 4.
    const double kappa = 4 * d * d * alpmjs() * alpmjs(), u = 0.9998489885977783, g = 2.414, w = 2 / alpmjs();
    bool later = R > 1;
    if (R == 1) {
      kint nsel = 0;
      tet_select_long_edges(k, edges, kappa, alpmjs(), u, g, KEYS, IDX, EA, EB, COOR, SIZE, nullptr, nemax, nsel);
      if (r.m_utvor4.LWARNI) {
        report();
        r.m_utvor4.LWARNI = false;
      }
      if (nsel == 0) return Go::finish;
      if (nsel > 10) {
        tet_heapsort_real_ascending(k, KEYS, IDX, nsel);
        kint batch = 0, filtered_to = NPR, kept = 0;
        const kint cap = 5 * npmax / 6;
        tet_create_edge_points(k, nsel, batch, w, alpmjs(), NP, filtered_to, cap, nullptr, nullptr, IDX, KEYS, EA,
                               EB, COOR, SIZE, VELEM, GHEAD, GNEXT, nullptr, kept);
        P += kept;
        unfiltered = filtered_to;
      } else {
        // 0.6364 / 1.25 = 0.509 lies below kLaterD, so d becomes 0.7071 already in this pass and
        // the later scheme uses 4 in place of 3.24.
        d = std::max(d / 1.25, kLaterD);
        later = true;
      }
    }
    if (later) {
      const double kl = 4 * d * d * alpmjs() * alpmjs();
      if (ipropa == 1)
        tet_create_edge_points_graded(k, edges, nullptr, alpmjs(), nullptr, nullptr, nullptr, EA, EB, COOR, SIZE,
                                      NP, npmax);
      else
        tet_create_edge_points_by_size(k, edges, kl, alpmjs(), w, u, g, EA, EB, COOR, SIZE, NP, npmax);
      unfiltered = NPR;
    }
    if (r.m_utvor4.LWARNI) {
      report();
      r.m_utvor4.LWARNI = false;
    }
    return Go::on;
  }

  // The full element array: 4002 and the end of the passes.
  Go full() {
    memory_end = true;
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
    return Go::finish;
  }

  Go insert_one_by_one() {
    const double e = alpmjs() / D;
    random_order();
    // The random order is walked in strides of the number of sweeps. For n = 100 there are 100 /
    // 19 + 1 = 6 sweeps, taking positions F, F + 6, F + 12 and so on, then F + 1, F + 7, until
    // each position has been taken once.
    const kint n = NP - F + 1, sweeps = n / 19 + 1;
    for (kint t = 0; t < sweeps; ++t)
      for (kint pos = F + t; pos <= NP; pos += sweeps) {
        const kint i = EA[pos - 1];
        if (SIZE[i - 1] == 0) {
          refuse(i);
          continue;
        }
        kint start = near(i);
        s += 2;
        r.m_etoile.EPSCON = SIZE[i - 1] * SIZE[i - 1] * e;
        SIZE[i - 1] *= G;
        kint result = 0;
        ttian4(k, i, s, start, NE, COOR, ELEM, NEIG, CENT, RAD, result, IDX, MARK, nemax, FENT, FHEAD, nfhead,
               nullptr, VELEM, EPHEAD);
        if (r.m_utvor4.LERROR) return Go::now;
        if (result == 1) continue;
        if (result == -1) {
          // The point is dropped before the compaction is tried, as it is not offered to the mesh
          // a second time.
          drop(i);
          if (room_again()) continue;
          return full();
        }
        // Not inserted; a cavity beyond the work list (4003) is reported
        // and the point counted out like any other, never taken as in.
        if (result != 0 && r.m_utvor4.LWARNI) {
          report();
          r.m_utvor4.LWARNI = false;
          r.m_utvor1.CODERR = 0;
        }
        refuse(i);
      }
    if (r.m_utvor4.LWARNI) {
      report();
      r.m_utvor4.LWARNI = false;
      r.m_utvor1.CODERR = 0;
    }
    return Go::on;
  }

  Go insert_range() {
    // As one call for the whole range, with the growth by G applied afterwards. Unlike
    // insert_later, a full element array is signalled by filled, so Q remains a count.
    const double e = alpmjs() / D;
    kint filled = 0;
    tet_insert_point_range(k, F, NP, s, NE, COOR, ELEM, NEIG, CENT, RAD, SIZE, Q, IDX, MARK, nemax, nullptr, FENT,
                           FHEAD, nfhead, nullptr, VELEM, EPHEAD, e, GHEAD, r.m_grilll.LONG1, r.m_grilll.LONG2,
                           r.m_grilll.LONG3, nullptr, GNEXT, filled);
    if (r.m_utvor4.LERROR) return Go::now;
    for (kint p = F; p <= NP; ++p) SIZE[p - 1] *= G;
    if (filled == 0) return Go::on;
    r.m_utvor1.CODERR = 4002;
    r.m_utvor4.LWARNI = true;
    report();
    r.m_utvor4.LWARNI = false;
    return full();
  }

  // One pass; Go::on when another follows.
  Go pass(kint ipropa, double &ratio) {
    // Creation, filter, limits and insertion in the order of tetra4, with the listing first. Since
    // this mode has no memory return, an empty pass or a full array leads directly to the finish.
    ++R;
    if (verbose()) {
      r.m_utvor5.INDERR(1) = R;
      message(5040);
    }
    NPR = NP;
    F = NP + 1;
    list_edges();
    P = 0;
    if (Go g = create_points(ipropa); g != Go::on) return g;
    filter(unfiltered + 1, P);
    limit_sizes();
    if (P == 0) return Go::finish;
    Q = 0;
    tet_cpu_timer(k, 1, r.m_chrono1.CPU_CHRONO5.data);
    const Go g = R <= 2 ? insert_one_by_one() : insert_range();
    if (g != Go::on) return g;
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
    if (debug()) {
      histogram(ratio);
      proposed_and_discarded(P);
    }
    // From pass 8 on it ends when few points are proposed or a fifth of them is refused: with P =
    // 1000, Q = 200 is enough.
    if (R >= 8 && (P <= NP / 1000 || (Q != 0 && 5 * Q >= P))) return Go::finish;
    if (tet_check_interrupt(k)) return Go::now;
    D = std::max(512.0, D / 1.02);
    const kint bound = R == 1 ? ncube : (R == 2 || R % 24 == 0) ? npfix : NPR;
    stamp_changed(bound, false);
    d = kLaterD;
    return Go::on;
  }
};

// ---- tetr4a ------------------------------------------------------------------

struct Tetr4a : Phase3 {
  kint &R;
  kint &P;
  const kint *REQ = nullptr;
  kint nreq = 0;
  kint *SHELL = nullptr;
  double a = 0;       // selection threshold
  // Counts insertions that ran to their end in this call; a continued call starts it at R. Up to 1
  // it allows the search for a lower threshold and selects the wider stamp bound.
  kint J = 0;         // iterations of this call that reached the insertion
  kint np0 = 0, nprec = 0;
  bool prepass = false;
  double u = 0, g = 0, w = 0;

  // Steps 6 to 8 of an iteration (R already counted).
  Go body(double &ratio) {
    NPR = NP;
    P = 0;
    kint nsel = 0;
    // Selects from the same edge list until more than 10 edges are found, lowering a each time and
    // counting each try in R. From 3 / 1.414 the factor over ALPMJS goes 3, 2.5, 2.08, 1.74, 1.45,
    // 1.21, 1.005, 1, so kappa falls from 36 to 4. At the lowest threshold, or once J is above 1,
    // too few edges end the run.
    for (;;) {
      const double al = alpmjs(), kappa = 4 * a * a * al * al;
      nsel = 0;
      if (R == 1 && prepass)
        tet_select_edges_to_split(k, edges, kappa, al, nprec, np0 + 1, u, g, KEYS, IDX, EA, EB, COOR, SIZE,
                                  nullptr, nemax, nsel);
      else
        tet_select_long_edges(k, edges, kappa, al, u, g, KEYS, IDX, EA, EB, COOR, SIZE, nullptr, nemax, nsel);
      if (r.m_utvor4.LWARNI && full()) return Go::iteration_end;
      if (nsel > 10) break;
      if (J <= 1 && a > 1 / al) {
        a = std::max(a / 1.2, 1 / al);
        ++R;
        continue;
      }
      P = 0;
      return Go::finish;
    }
    tet_heapsort_real_ascending(k, KEYS, IDX, nsel);
    kint batch = 0, filtered_to = NPR, kept = 0;
    tet_create_edge_points(k, nsel, batch, w, alpmjs(), NP, filtered_to, npmax - 10, nullptr, nullptr, IDX, KEYS,
                           EA, EB, COOR, SIZE, VELEM, GHEAD, GNEXT, nullptr, kept);
    P += kept;
    if (r.m_utvor4.LWARNI && full()) return Go::iteration_end;
    progress(tet_phase3_progress(R));
    filter(filtered_to + 1, P);
    limit_sizes();
    if (P == 0) return Go::iteration_end;
    return insert(ratio);
  }

  // A list or the point array met its limit (reported): unless MSTOP is
  // set, the new points go back and the call ends for more memory.
  bool full() {
    report();
    r.m_utvor4.LWARNI = false;
    if (r.m_parameters.MSTOP != 0) return false;
    take_back_points();
    P = 0;
    // With no insertion completed, the iteration is uncounted. If that brings R to 0, memory_exit
    // writes -1 and the next call starts over.
    if (J == 0) --R;
    return true;
  }

  Go insert(double &ratio) {
    Q = 0;
    tet_cpu_timer(k, 1, r.m_chrono1.CPU_CHRONO5.data);
    // The points go in as nstep interleaved sweeps of about 100. For P = 1000 and span = 999 there
    // are 10 sweeps, block is 100 and block_target 200, so at the second sweep D = 256 falls to
    // 32, which raises the tolerance for the rest.
    const kint block_target = std::max<kint>(100, P / 5), span = NP - F, nstep = span / 100 + 1;
    const kint block = span / nstep + 1;
    random_order();
    kint counter = 0;
    const double propa = r.m_utvor7.PROPA;
    for (kint o = 1; o <= nstep; ++o) {
      counter += block;
      if (counter >= block_target) {
        counter = 0;
        D = std::min(D, 32.0);
      }
      const double e = alpmjs() / D;
      for (kint pos = F + o - 1; pos <= NP; pos += nstep) {
        const kint i = EA[pos - 1];
        // The 0 marks the position as handled. Since the sweeps are interleaved, waiting points
        // lie anywhere in F..NP, and the memory branch below tells them apart by this mark.
        EA[pos - 1] = 0;
        if (i < 1) continue;
        if (SIZE[i - 1] == 0) {
          refuse(i);
          continue;
        }
        const kint start = near(i);
        ++s;
        // Taken from the size before the growth by PROPA on the next line, so the order of the two
        // matters.
        r.m_etoile.EPSCON = SIZE[i - 1] * SIZE[i - 1] * e;
        SIZE[i - 1] *= propa;
        kint result = 0;
        tet_insert_point_required_edges(k, i, s, start, nullptr, NE, COOR, ELEM, NEIG, CENT, RAD, result, IDX, MARK,
                                        nullptr, SHELL, nemax, REQ, nreq, npfix, FENT, FHEAD, nfhead, nullptr, VELEM,
                                        EPHEAD);
        if (r.m_utvor4.LERROR) return Go::now;
        if (result == 0) refuse(i);
        if (result != -1 || room_again()) continue;
        if (r.m_parameters.MSTOP != 0) {
          R = kLastIteration;
          r.m_utvor4.LPLMEM = true;
          memory_end = true;
        } else {
          resume = 1;
          drop(i);
          for (kint x = F; x <= NP; ++x)
            if (EA[x - 1] > 0) {
              drop(EA[x - 1]);
              EA[x - 1] = 0;
            }
        }
        tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
        return Go::iteration_end;
      }
    }
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
    if (debug()) {
      histogram(ratio);
      proposed_and_discarded(P);
    }
    ++J;
    // From iteration 8 on the run stops when two thirds of the points are refused, or when there
    // are at most 10 of them or one per 100000 points of the mesh, whichever is more.
    if (R > 7 && ((Q != 0 && static_cast<double>(Q) >= static_cast<double>(P) / 1.5) ||
                  P <= std::max<kint>(10, NP / 100000)))
      R = kLastIteration;
    return Go::iteration_end;
  }

  Go end_of_iteration() {
    if (tet_check_interrupt(k)) return Go::now;
    if (memory_exit(R)) return Go::now;
    if (R > kLastIteration - 1 || P == 0) return Go::finish;
    F = NP + 1;
    D = R <= 3 ? 16 : 2;
    // The stamps must be set before the listing, which reads just the elements that carry s. If no
    // edge is found there is nothing to split and the phase finishes.
    stamp_changed(J <= 1 ? ncube : npfix, true);
    list_edges();
    if (edges == 0) {
      P = 0;
      return Go::finish;
    }
    a = 1 / alpmjs();
    P = 0;
    return Go::on;
  }

  Go next_iteration(double &ratio) {
    ++R;
    if (verbose()) {
      r.m_utvor5.INDERR(1) = R;
      message(5040);
    }
    return body(ratio);
  }
};

// The phase-3 banner and the raise of MAXPROPA of a fresh call.
void fresh_entry(Phase3 &c, std::string_view who, kint ipropa) {
  auto &p = c.r.m_parameters;
  const double propa = c.r.m_utvor7.PROPA;
  if (c.debug())
    c.line(KernelLine().text(who).text(": B ipropa,Hmin,Hmax,maxpropa=").integer(ipropa).real(p.HMIN).real(p.HMAX)
               .real(p.MAXPROPA).real(propa));
  // Written as negated comparisons so that a NaN is replaced as well. Together the two lines make
  // MAXPROPA at least 1: with PROPA = 0.8, a value of 1 passes the first test and is raised to
  // 1.25 by the second.
  if (!(p.MAXPROPA >= propa)) p.MAXPROPA = propa;
  if (!(p.MAXPROPA >= 1 / propa)) p.MAXPROPA = 1 / propa;
  if (c.debug()) c.line(KernelLine().text("tetra4: A maxpropa=").real(p.MAXPROPA));
  if (c.verbose()) c.message(5033);
}

// ---- The variant on an existing volume mesh -----------------------------------

struct VolumeMesh : Phase3 {
  kint *VMARK;
  double G;
  kint j = 0, P = 0, inserting = 0;
  double u = 1.414;

  Go iteration() {
    ++j;
    const double al = alpmjs(), w = 2 / al, g = 2.414;
    // Divided again in each iteration, so the value passed to the selection keeps falling: 1.414,
    // then 0.9997, then 0.7068.
    u /= w;
    if (verbose()) {
      r.m_utvor5.INDERR(1) = j;
      message(5040);
    }
    kint nsel = 0;
    tet_select_long_edges(k, edges, al * al * 2.000604182463104, al, u, g, KEYS, IDX, EA, EB, COOR, SIZE, nullptr,
                          nemax, nsel);
    if (r.m_utvor4.LWARNI) {
      report();
      r.m_utvor4.LWARNI = false;
    }
    P = 0;
    if (nsel <= 10) return Go::iteration_end;
    // Sorting is done until two iterations have inserted points; afterwards the edges are taken in
    // the order of selection.
    if (inserting < 2) tet_heapsort_real_ascending(k, KEYS, IDX, nsel);
    NPR = NP;
    kint batch = 0, filtered_to = NP, kept = 0;
    tet_create_edge_points(k, nsel, batch, w, al, NP, filtered_to, npmax - 10, nullptr, nullptr, IDX, KEYS, EA, EB,
                           COOR, SIZE, VELEM, GHEAD, GNEXT, nullptr, kept);
    if (r.m_utvor4.LWARNI) {
      report();
      r.m_utvor4.LWARNI = false;
    }
    // Reaches 100 at j = 10, the last iteration possible.
    progress(40 + 60 * std::log10(static_cast<double>(j)));
    P = kept;
    filter(filtered_to + 1, P);
    if (P == 0) return Go::iteration_end;
    // Too few points to be worth an insertion are put back: with NP = 50000, 50 or fewer. P = 0
    // then makes end_of_iteration finish.
    if (P <= std::max<kint>(10, NP / 1000)) {
      take_back_points();
      P = 0;
      return Go::iteration_end;
    }
    ++inserting;
    random_order();
    const kint nstep = (NP - F) / 100 + 1;
    tet_cpu_timer(k, 1, r.m_chrono1.CPU_CHRONO5.data);
    Q = 0;
    for (kint pass = 1; pass <= nstep; ++pass)
      for (kint pos = F + pass - 1; pos <= NP; pos += nstep) {
        const kint i = EA[pos - 1];
        EA[pos - 1] = 0;
        if (i < 1) continue;
        if (SIZE[i - 1] == 0) {
          VELEM[i - 1] = 0;
          ++Q;
          grid_out(i);
          continue;
        }
        kint start = near(i);
        ++s;
        r.m_etoile.EPSCON = 100 * SIZE[i - 1] * al;
        kint result = 0;
        // KEYS is lent as integer work space; the sort keys in it are spent once the edge points
        // have been created.
        tet_insert_point(k, i, s, start, NE, COOR, ELEM, NEIG, CENT, RAD, result, IDX, MARK,
                         reinterpret_cast<kint *>(KEYS), VMARK, nemax, FENT, FHEAD, nfhead, nullptr, EPHEAD, VELEM);
        if (r.m_utvor4.LERROR) return Go::now;
        if (result == 0) {
          ++Q;
          SIZE[i - 1] = 0;
          grid_out(i);
        } else if (result == -1 && !room_again()) {
          memory_end = true;
          j = 10;
          tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
          return Go::iteration_end;
        }
      }
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
    for (kint p = F; p <= NP; ++p) SIZE[p - 1] *= G;
    if (debug()) proposed_and_discarded(P);
    // In the first four iterations just the refusal of all points stops the run. Later many
    // refusals or few points are enough: with P = 100, Q = 90 stops it because 90 + 10 >= 100.
    if (j <= 4) {
      if (Q == P) j = 10;
    } else if ((Q != 0 && (Q + 10 >= P || Q >= NP / 1800)) || P <= NP / 1000) {
      j = 10;
    }
    return Go::iteration_end;
  }

  Go end_of_iteration() {
    if (tet_check_interrupt(k)) return Go::now;
    if (j > 9 || P == 0) return Go::finish;
    // Compacted first, as stamps set earlier would belong to elements that then change their
    // numbers. F still has to be the first point of the iteration just done while the elements are
    // stamped, so it is moved on only afterwards.
    tet_compact_tetra_array(k, ELEM, NEIG, VELEM, NE, CENT, RAD, 0);
    ++s;
    for (kint e = 1; e <= NE; ++e)
      if (ELEM[4 * (e - 1)] >= F) MARK[e] = s;
    F = NP + 1;
    list_edges();
    return edges == 0 ? Go::finish : Go::on;
  }
};

}  // namespace

void tet_add_sphere_points_32(const kint &, double *COOR, kint &NP, const double *CENTRE, const double &X,
                              const double &Y, const double &Z, const double &DIVISOR) {
  static const auto d = directions_32();
  add_sphere_points(COOR, NP, CENTRE, X, Y, Z, DIVISOR, d.data(), 32);
}

void tet_add_sphere_points_122(const kint &, double *COOR, kint &NP, const double *CENTRE, const double &X,
                               const double &Y, const double &Z, const double &DIVISOR) {
  add_sphere_points(COOR, NP, CENTRE, X, Y, Z, DIVISOR, directions_122().data(), 122);
}

// Lists each edge offered by the elements stamped S once, with the smaller end in EA and the
// larger in EB. Elements are taken in windows sized so that the arrays cannot overflow; a hash
// over both ends filters repeats. The calling thread alone writes the chains, so the result does
// not depend on the number of workers.
void tet_list_unconstrained_edges(const kint &k, const kint *ELEM, const kint *NEIG, kint *MARK, const kint &NE,
                                  const kint &NPMAX, const kint &S, kint &COUNT, const kint *EENT,
                                  const kint *EHEAD, const kint &NP, const kint *, const kint *, kint *EA,
                                  kint *EB, kint *EPHEAD, plp_context *context) {
  auto &a2 = tet_sd_record(k).m_areski;
  COUNT = 0;
  MARK[0] = S - 1;
  // The two faces holding an edge are those opposite the vertices it lacks.
  static constexpr int kFaces[6][2] = {{2, 3}, {1, 3}, {1, 2}, {0, 3}, {0, 2}, {0, 1}};
  // An element offers up to six edges, so a window of room / 6 elements fits even if all of them
  // are new. With NPMAX = 1200 the room is 6000 and the first window 1000 elements; after 1300
  // edges the next is (6000 - 1300) / 6 = 783.
  const kint room = 5 * NPMAX;
  kint first = 1, last = std::min(NE, room / 6);
  if (last <= 1) return;
  // Chains keyed by a mix of both ends (sums of the ends crowd around the
  // middle of the numbering). While listing, EA holds both ends in one word
  // and EB the chain.
  kint buckets = 1;
  while (buckets <= NPMAX) buckets *= 2;
  const auto bucket = [mask = buckets - 1](kint a, kint b) { return (8 * a + b) & mask; };
  const kint np2s2 = a2.NP2S2;
  // The edges element j offers, in order, into out[0..5] (0 for none): those
  // no lower neighbour offers too and that are no edge of the boundary
  // input. `looked` is the last pair looked up in the input's edges.
  auto offers = [&](kint j, kint *out, kint *looked) {
    for (int x = 0; x < 6; ++x) out[x] = 0;
    if (MARK[j] != S) return;
    const kint *v = row_of(ELEM, j), *n = row_of(NEIG, j);
    int below = 0;
    for (int x = 0; x < 4; ++x) below += n[x] < j;
    if (below > 1) return;
    for (int x = 0; x < 6; ++x) {
      if (x > 0 && (n[kFaces[x][0]] < j || n[kFaces[x][1]] < j)) continue;
      // Signs are ignored and the smaller end comes first, so elements that hold the edge in
      // opposite directions produce the same key.
      kint a = std::llabs(v[kLocalEdges[x][0]]), b = std::llabs(v[kLocalEdges[x][1]]);
      if (a > b) std::swap(a, b);
      // An edge can belong to the boundary input only when its larger end is within the boundary
      // numbering. The test also keeps a + b within EHEAD, whose length is twice NP2S2 or one
      // more.
      if (b <= np2s2) {
        looked[0] = a;
        looked[1] = b;
        if (tet_edge_chain_find(EENT, EHEAD[a + b - 1], a) != 0) continue;
      }
      // Both ends in one 64-bit word: 5 and 9 give 5 * 2^32 + 9 = 21474836489. As a is at least 1,
      // no edge has the key 0, which can thus stand for none.
      out[x] = a << 32 | b;
    }
  };
  auto append = [&](kint key) {
    // Walks the chain of the bucket; a key found there is a repeat and is left out. A new one is
    // put at the head of its chain, numbered from 1 so that 0 can end the chain.
    const kint h = bucket(key >> 32, key & 0xffffffff);
    kint c = EPHEAD[h];
    while (c != 0 && EA[c - 1] != key) c = EB[c - 1];
    if (c != 0) return;
    ++COUNT;
    EA[COUNT - 1] = key;
    EB[COUNT - 1] = EPHEAD[h];
    EPHEAD[h] = COUNT;
  };
  // With workers, each window's offers are made on them into the free end
  // of EA (six words an element: the window leaves that much room past
  // COUNT), then taken in order on the calling thread, which alone keeps
  // the chains: the one-thread list, word for word.
  int threads = 0;
  if (context) plp_get_info(context, &threads, nullptr);
  constexpr kint kBlock = 4096;
  struct LastLook {
    kint pair[2] = {0, 0};
    bool any = false;
  };
  std::vector<LastLook> last_look;
  for (;;) {
    if (threads > 1 && last - first + 1 >= 2 * kBlock) {
      kint *slots = EA + COUNT;
      // Rounded up: 10000 elements make (9999 + 4096) / 4096 = 3 blocks, the last one shorter.
      const kint blocks = (last - first + kBlock) / kBlock;
      last_look.assign(static_cast<std::size_t>(blocks), LastLook{});
      plp_for_chunks(context, blocks, [&](kint b0, kint b1) {
        for (kint blk = b0; blk <= b1; ++blk) {
          LastLook &l = last_look[static_cast<std::size_t>(blk)];
          // No vertex number is negative, so -1 shows afterwards whether the block made any
          // lookup.
          l.pair[0] = -1;
          const kint from = first + blk * kBlock, to = std::min(last, from + kBlock - 1);
          for (kint j = from; j <= to; ++j) offers(j, slots + 6 * (j - first), l.pair);
          l.any = l.pair[0] >= 0;
        }
      });
      // Taken in block order, so IEX1 and IEX2 end with the same last lookup that a single thread
      // would leave.
      for (const LastLook &l : last_look)
        if (l.any) a2.IEX1 = l.pair[0], a2.IEX2 = l.pair[1];
      // Each append writes at COUNT, at or before the offer it reads.
      for (kint i = 0; i < 6 * (last - first + 1); ++i)
        if (const kint key = slots[i]) append(key);
    } else {
      for (kint j = first; j <= last; ++j) {
        kint out[6], looked[2] = {a2.IEX1, a2.IEX2};
        offers(j, out, looked);
        a2.IEX1 = looked[0];
        a2.IEX2 = looked[1];
        for (kint key : out)
          if (key) append(key);
      }
    }
    if (last >= NE) break;
    // The next window depends on what is really left after this one. Repeats cost no room, so it
    // is usually larger than the worst case allowed for.
    const kint next = std::min(NE, last + (room - COUNT) / 6);
    if (next - last < 2) break;
    first = last + 1;
    last = next;
  }
  // Has to wait until the last append, because it overwrites the packed keys and the chains with
  // the two ends. The bucket is computed again from the key to clear just the heads that were
  // used, which is much cheaper than clearing the whole array for each listing.
  for (kint i = 0; i < COUNT; ++i) {
    const kint a = EA[i] >> 32, b = EA[i] & 0xffffffff;
    EPHEAD[bucket(a, b)] = 0;
    EA[i] = a;
    EB[i] = b;
  }
}

void tetra4(const kint &k, const kint &NCUBE, kint *EENT, kint *EHEAD, const kint &NEHEAD, const kint &NA,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint &, kint *VELEM, const kint &NPFIX,
            const kint &, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
            const kint &NPMAX, kint &NP, double *CENT, double *RAD, kint *MARK, double *KEYS, kint *IDX,
            kint *GHEAD, kint *GNEXT, const kint &RESOLUTION, kint *EPHEAD, kint *EA, kint *EB, const kint &SIGNAL,
            const double &G, double &RATIO, kint &R, kint &P) {
  KernelRecord &r = tet_sd_record(k);
  Tetra4 c{{k,    r,    NCUBE, EENT, EHEAD, FENT, FHEAD, NFHEAD, VELEM, NPFIX, ELEM,  NEIG,  NEMAX, NE,
            COOR, SIZE, NPMAX, NP,   CENT,  RAD,  MARK,  KEYS,   IDX,   GHEAD, GNEXT, EPHEAD, EA,   EB},
           G,
           R,
           P};
  // Stops the workers on each way out of the function, early returns included. It is declared
  // after c and so destroyed before it.
  struct StopWorkers {
    Tetra4 &c;
    ~StopWorkers() {
      if (c.context) plp_stop(c.context);
    }
  } stop_workers{c};
  // Read before it is cleared, since memory_exit writes the code of a new exit to the same field.
  // 0 is a fresh call, 1 goes on from the mesh as it is, and -1 repeats from iteration 1 with
  // sizes that are already divided.
  const kint M = r.m_qhxmem.MEMTET, ipropa = r.m_parameters.FORCEGRADATION;
  r.m_qhxmem.MEMTET = 0;
  r.m_utvor1.CODERR = 0;
  r.m_refusnik.SOMMETOTAL = 0;
  r.m_utvor4.LWARNI = false;
  r.m_utvor4.LERROR = false;
  if (M == 0) fresh_entry(c, "tetra4", ipropa);
  if (M != 1) {
    r.m_areski.NNP2 = NEHEAD;
    r.m_areski.NP2S2 = NEHEAD / 2;
    r.m_areski.NNA = NA;
    c.T = 0;
  }
  // Zeroed by capacity, but written only where not zero: the stage hands
  // fresh arrays, whose rows beyond the mesh then stay untouched.
  qv::clear_unwritten(IDX, NEMAX);
  qv::clear_unwritten(MARK + 1, NEMAX);
  c.rebuild_map();
  if (M != 1) {
    c.s = 1;
    c.np0 = NP;
  }
  c.F = NP + 1;
  c.set_grid_strides();
  if (c.debug()) {
    const kint cells = (RESOLUTION + 1) * (RESOLUTION + 1) * (RESOLUTION + 1);
    c.line(KernelLine().text(" TETRA4").integer(RESOLUTION).integer(cells).integer(r.m_grilll.LONG1)
               .integer(r.m_grilll.LONG2).integer(r.m_grilll.LONG3));
    c.line(KernelLine().text("       ").integer(r.m_conlon.LON20).integer(r.m_conlon.LON12));
  }
  // A negative NPCENT is the negated number of a point whose size is not given and is computed
  // here from the boundary points, before any size is divided.
  if (M != 1 && r.m_utvor7.NPCENT < 0) {
    const kint z = -r.m_utvor7.NPCENT;
    if (c.debug()) c.line(KernelLine().text(" gravite ").integer(z).integer(NP).real(SIZE[z - 1]));
    SIZE[z - 1] = weighted_size(c, COOR + 3 * (z - 1), G);
    if (c.debug()) c.line(KernelLine().text(" poids du centre ").real(SIZE[z - 1]).real(G));
  }
  const bool spheres = M == 0 && SIGNAL == 0 && NEMAX > 48000000;
  // The sphere points must exist before the grid is built, as insert_sphere_points begins by
  // taking them out of it.
  if (spheres) c.sphere_points();
  c.build_grid();
  if (M == 1) {
    c.T = static_cast<kint>(0.995 * static_cast<double>(NP));
    c.NPR = NPFIX;
    // The divisor is not kept between calls, so it is computed again from R, as is the bound T
    // from NP.
    c.D = tet_phase3_resume_divisor(R);
  } else {
    r.m_contr4.ALPMJS = kSqrt2;
    c.D = 1024;
  }
  c.start(M);

  Go g = Go::on;
  bool print = true;
  if (M == 1) {
    if (c.verbose()) {
      r.m_utvor5.INDERR(1) = R;
      c.message(5044);
    }
    // P tells where the last call stopped. If points had been inserted, the iteration is closed as
    // usual; with P = 0 its points had been taken back, and body creates them again without
    // counting a new iteration.
    g = P != 0 ? Go::iteration_end : c.body(ipropa, RATIO);
  } else {
    R = 0;
    if (M == -1) {
      if (c.verbose()) {
        r.m_utvor5.INDERR(1) = 0;
        c.message(5044);
      }
      print = false;
    }
    if (spheres) {
      c.insert_sphere_points();
      if (r.m_utvor4.LERROR) return;
    }
    // The sphere insertions made elements after the stamps were set in start; all live ones are
    // stamped again so that the first listing covers the whole mesh.
    c.stamp_live();
    c.K = 4;
    g = c.iterate(ipropa, RATIO, print);
  }
  for (;;) {
    // An error, an interruption or a memory return leaves at once, without finish: the arrays stay
    // as they are and the sizes stay divided.
    if (g == Go::now) return;
    if (g == Go::iteration_end || g == Go::on) {
      g = c.end_of_iteration();
      if (g == Go::now) return;
      if (g == Go::on) {
        g = c.iterate(ipropa, RATIO, true);
        continue;
      }
    }
    break;
  }
  c.finish(R, RATIO, false);
}

void tet_recovery_field_passes(const kint &k, const kint &NCUBE, kint *EENT, kint *EHEAD, const kint &NEHEAD,
                               const kint &NA, const kint *FENT, const kint *FHEAD, const kint &NFHEAD,
                               kint *VELEM, const kint &NPFIX, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                               double *COOR, double *SIZE, const kint &NPMAX, kint &NP, double *CENT, double *RAD,
                               kint *MARK, double *KEYS, kint *IDX, kint *GHEAD, kint *GNEXT, kint *EPHEAD,
                               kint *EA, kint *EB, const double &GRADATION, double &RATIO, kint &R, kint &P) {
  KernelRecord &r = tet_sd_record(k);
  // A gradation of exactly 1, or above 1.000001, up to 2; anything else
  // (a NaN too) 1.000001.
  const double g = GRADATION == 1 || GRADATION > 1.000001 ? std::min(GRADATION, 2.0) : 1.000001;
  Tttra4Passes c{{k,    r,    NCUBE, EENT, EHEAD, FENT, FHEAD, NFHEAD, VELEM, NPFIX, ELEM,  NEIG,  NEMAX, NE,
                  COOR, SIZE, NPMAX, NP,   CENT,  RAD,  MARK,  KEYS,   IDX,   GHEAD, GNEXT, EPHEAD, EA,   EB},
                 g,
                 R,
                 P};
  const kint ipropa = r.m_parameters.FORCEGRADATION;
  r.m_qhxmem.MEMTET = 0;
  r.m_utvor1.CODERR = 0;
  r.m_refusnik.SOMMETOTAL = 0;
  r.m_utvor4.LWARNI = false;
  r.m_utvor4.LERROR = false;
  fresh_entry(c, "tttra4", ipropa);
  // The listing relies on NP2S2 to recognise edges of the boundary input, so this must be set
  // before the first pass.
  r.m_areski.NNP2 = NEHEAD;
  r.m_areski.NP2S2 = NEHEAD / 2;
  r.m_areski.NNA = NA;
  std::fill_n(IDX, NEMAX, 0);
  std::fill_n(MARK + 1, NEMAX, 0);
  c.rebuild_map();
  c.s = 1;
  c.set_grid_strides();
  c.build_grid();
  // Must come before start, which divides the sizes by it.
  r.m_contr4.ALPMJS = kSqrt2;
  c.D = 1024;
  c.start(0);
  R = 0;
  Go go = Go::on;
  while (go == Go::on) go = c.pass(ipropa, RATIO);
  if (go == Go::now) return;
  c.finish(R, RATIO, false);
}

void tetr4a(const kint &k, const kint &NCUBE, const kint *ITEMS, const kint &NITEMS, kint *REQ, kint *EENT,
            kint *EHEAD, const kint &NEHEAD, const kint &NA, kint *FENT, kint *FHEAD, const kint &NFHEAD, const kint &,
            kint *VELEM, const kint &NPFIX, const kint &NPREC, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
            double *COOR, double *SIZE, const kint &NPMAX, kint &NP, double *CENT, double *RAD, kint *MARK,
            double *KEYS, kint *IDX, kint *, kint *GHEAD, kint *GNEXT, const kint &, kint *EPHEAD, kint *EA, kint *EB,
            double &RATIO, kint &R, kint &P) {
  KernelRecord &r = tet_sd_record(k);
  Tetr4a c{{k,    r,    NCUBE, EENT, EHEAD, FENT, FHEAD, NFHEAD, VELEM, NPFIX, ELEM,  NEIG,  NEMAX, NE,
            COOR, SIZE, NPMAX, NP,   CENT,  RAD,  MARK,  KEYS,   IDX,   GHEAD, GNEXT, EPHEAD, EA,   EB},
           R,
           P};
  const kint M = r.m_qhxmem.MEMTET, ipropa = r.m_parameters.FORCEGRADATION;
  r.m_qhxmem.MEMTET = 0;
  // The hashes of the boundary input again, and its required edges as
  // pairs of ends.
  kint nf = 0, na = 0, nreq = 0;
  tet_check_boundary_input(k, ITEMS, NITEMS, nf, NA, na, EENT, EHEAD, NEHEAD, FENT, FHEAD, NFHEAD, REQ, nreq);
  if (r.m_utvor4.LERROR) return;
  r.m_utvor4.LPLMEM = false;
  // An entry comes in as the number of an edge in EENT and the sum of its ends. The first end is
  // read from EENT and the other is the difference: an end of 12 with a sum of 30 gives the pair
  // 12, 18.
  for (kint i = 0; i < nreq; ++i) {
    const kint a = EENT[2 * (REQ[2 * i] - 1)], sum = REQ[2 * i + 1];
    REQ[2 * i] = a;
    REQ[2 * i + 1] = sum - a;
  }
  c.REQ = REQ;
  c.nreq = nreq;
  // The candidate keys are spent before the insertions: their room holds
  // the shells of the required-edge guard (at most NE words).
  c.SHELL = reinterpret_cast<kint *>(KEYS);
  r.m_utvor4.LWARNI = false;
  r.m_areski.NNP2 = NEHEAD;
  r.m_areski.NP2S2 = NEHEAD / 2;
  r.m_areski.NNA = na;
  r.m_utvor1.CODERR = 0;
  if (M == 0) fresh_entry(c, "tetr4a", ipropa);
  c.resume = M == 1 ? 1 : 0;
  std::fill_n(IDX, NEMAX, 0);
  c.rebuild_map();

  if (M != 1) {
    c.s = 1;
    c.nprec = NPREC;
    c.np0 = NP;
    // True when at least two points lie beyond NPREC. Iteration 1 then selects its edges with
    // these points in view.
    c.prepass = NPREC + 1 < NP;
    if (c.prepass) {
      // The points of the recovery moved off their worst positions, then
      // the shells around them improved.
      const kint first = NPREC + 1, last = NP;
      bouger(k, ELEM, NEIG, nullptr, nullptr, COOR, SIZE, nullptr, first, last, -2.01, VELEM, MARK, c.s);
      // The move has used the current stamp, so the calls below start with a new one.
      ++c.s;
      for (kint i = first; i <= last; ++i) {
        kint v = i, changes = 0;
        optiar(k, v, changes, 0.99, 4, EENT, EHEAD, NEHEAD, nullptr, ELEM, NEIG, NEMAX, NE, COOR, nullptr, VELEM,
               MARK, c.s);
        if (r.m_utvor4.LERROR) return;
      }
    }
    tet_fill_missing_sizes(k, NE, nullptr, nullptr, nullptr, nullptr, ELEM, SIZE);
  }
  c.F = NP + 1;
  c.set_grid_strides();
  c.build_grid();
  r.m_contr4.ALPMJS = 1.414;
  c.g = 2.414;
  c.w = 2 / c.alpmjs();
  c.u = 1.414 * 1.414 / 2;
  if (M == 1) {
    // A continued call starts at the lowest threshold. Its divisor follows end_of_iteration when
    // points had been inserted, and is 256 when their creation has to be repeated.
    c.a = 1 / c.alpmjs();
    c.D = P != 0 ? (R < 4 ? 16 : 2) : 256;
    c.J = R;
  } else {
    c.a = 3 / c.alpmjs();
    c.D = 256;
  }
  c.start(M);

  Go g = Go::on;
  if (M == 1) {
    if (c.verbose()) {
      r.m_utvor5.INDERR(1) = R;
      c.message(5044);
    }
    if (P != 0) {
      g = Go::iteration_end;
    } else {
      // body does not list edges itself; other iterations get them from end_of_iteration or from
      // the fresh branch below.
      c.list_edges();
      g = c.body(RATIO);
    }
  } else {
    R = 0;
    if (M == -1 && c.verbose()) {
      r.m_utvor5.INDERR(1) = 0;
      c.message(5044);
    }
    P = 0;
    if (c.debug()) c.histogram(RATIO);
    c.list_edges();
    g = c.next_iteration(RATIO);
  }
  while (g == Go::iteration_end) {
    g = c.end_of_iteration();
    if (g == Go::on) g = c.next_iteration(RATIO);
  }
  if (g == Go::now) return;
  c.finish(R, RATIO, true);
}

void tet_field_points_volume_mesh(const kint &k, const kint &NCUBE, const kint *EENT, const kint *EHEAD,
                                  const kint &NEHEAD, const kint &, const kint *FENT, const kint *FHEAD,
                                  const kint &NFHEAD, const kint &, kint *VELEM, const kint &NPFIX, kint *ELEM,
                                  kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
                                  const kint &NPMAX, kint &NP, double *CENT, double *RAD, kint *MARK, double *KEYS,
                                  kint *IDX, kint *VMARK, kint *GHEAD, kint *GNEXT, const kint &, kint *EPHEAD,
                                  kint *EA, kint *EB, const double &G, double &RATIO) {
  KernelRecord &r = tet_sd_record(k);
  VolumeMesh c{{k,    r,    NCUBE, EENT, EHEAD, FENT, FHEAD, NFHEAD, VELEM, NPFIX, ELEM,  NEIG,  NEMAX, NE,
                COOR, SIZE, NPMAX, NP,   CENT,  RAD,  MARK,  KEYS,   IDX,   GHEAD, GNEXT, EPHEAD, EA,   EB},
               VMARK,
               G};
  r.m_utvor1.CODERR = 0;
  r.m_utvor4.LPLMEM = false;
  r.m_utvor4.LWARNI = false;
  if (c.verbose()) c.message(5033);
  // MARK has one entry more than there are elements, because it is indexed from 1 and entry 0
  // serves for a missing neighbour.
  std::fill_n(MARK, NEMAX + 1, 0);
  std::fill_n(IDX, NEMAX, 0);
  std::fill_n(VMARK, NPMAX, 0);
  // The order matters: the compaction renumbers elements, the map is made from the new numbers,
  // and the grid is built from the map and the completed sizes.
  tet_compact_tetra_neighbours(k, ELEM, NEIG, NE);
  c.rebuild_map();
  c.s = 1;
  tet_fill_missing_sizes(k, NE, nullptr, nullptr, nullptr, nullptr, ELEM, SIZE);
  c.set_grid_strides();
  c.build_grid();
  r.m_contr4.ALPMJS = 1.414;
  r.m_areski.NP2S2 = NEHEAD / 2;
  c.start(0);
  c.F = NP + 1;
  c.list_edges();
  Go g = Go::on;
  while (g == Go::on) {
    g = c.iteration();
    if (g == Go::iteration_end) g = c.end_of_iteration();
  }
  if (g == Go::now) return;
  // This variant has its own ending in place of finish, with the sizes multiplied back after the
  // compaction. NE is negated last, since the compaction and the histogram need the true count.
  tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRA4.data);
  tet_compact_tetra_array_plain(k, ELEM, NEIG, VELEM, NE);
  c.scale_sizes(c.alpmjs());
  r.m_utvor5.INDERR(1) = r.m_utvor5.INDERR(2) = c.j;
  tet_report_progress(k, 100, r.m_utvor5.INDERR.data, 100.0);
  if (c.verbose()) c.message(5034);
  if (c.debug()) c.histogram(RATIO);
  if (c.memory_end) {
    NE = -NE;
    r.m_utvor4.LPLMEM = true;
  }
}

// Logarithmic from 40 to 100: R = 1 gives 40, R = 35 about 70 and R = 1200 gives 100. R is held at
// 1 or more so that the logarithm is defined and not negative.
double tet_phase3_progress(kint R) {
  return 40 + 60 * std::log(static_cast<double>(std::max<kint>(R, 1))) / std::log(static_cast<double>(kLastIteration));
}

double tet_phase3_resume_divisor(kint R) {
  // Repeats the R - 1 divisions made by end_of_iteration: R = 1 gives 1024, R = 3 gives 984.2. The
  // loop stops as soon as d is below 512, so a large R costs little.
  double d = 1024;
  for (kint i = 1; i < R && d >= 512; ++i) d /= 1.02;
  return std::max(512.0, d);
}

// The limit is 10 points until the mesh reaches 1100000, where NP / 100000 takes over.
bool tet_phase3_early_stop(kint R, kint P, kint NP) { return R >= 2 && P <= std::max<kint>(10, NP / 100000); }

bool tet_phase3_late_stop(kint R, kint P, kint Q, kint NP, kint resume) {
  // Not applied in the first seven iterations, nor when a memory exit is pending, which must be
  // able to continue the run.
  if (R < 8 || resume != 0) return false;
  // 10 points for meshes up to 500000, 100 above, and one per 100000 from 10.1 million on. Apart
  // from that, two thirds refused is enough: P = 300 stops at Q = 200.
  const kint floor = std::max<kint>(NP <= 500000 ? 10 : 100, NP / 100000);
  return (Q != 0 && static_cast<double>(Q) >= static_cast<double>(P) / 1.5) || P <= floor;
}

bool tet_phase3_saturation_due(kint R, kint P, kint Q, kint &K) {
  // Applies when more than one point in 200 is refused out of more than 20000, for example Q above
  // 150 for P = 30000. Of the iterations that meet this, one in five is due: K = 4 answers yes and
  // returns to 0, and the next four just count it up again. In other cases saturation is due in
  // iteration 1 alone.
  if (Q > P / 200 && P > 20000) {
    if (K == 4) {
      K = 0;
      return true;
    }
    ++K;
    return false;
  }
  return R == 1;
}

}  // namespace qv::tetra
