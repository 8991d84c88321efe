// The older iterative optimisation operator: cycles of iterations of edge
// removals, worst-element passes and point moves until the worst quality
// meets QUALOK, the meshing speed falls to MINSPEED, the worst stops
// changing or the COPTIM cycles are used up; and its one-sweep twin.

#include <algorithm>
#include <cmath>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/run_end.h"
#include "tetra/kernel/optimisation/tet_bad_elements.h"
#include "tetra/kernel/optimisation/tet_operator_frame.h"
#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/optimisation/tet_quality_memo.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/units.h"
#include "common/plp/plp.h"

namespace qv::tetra {
namespace {

// worst() applies this factor once, to the finished maximum, so QUALOK and the values carried by
// cycles() are compared on the scaled measure, while the memo hands out unscaled qualities.
constexpr double kNorm = 0.2041242;
constexpr int kMaxPasses = 11;
// The worst measure under which the cycle's retries stop (the split route
// is taken only above it).
constexpr double kModerateWorst = 5.0;

// The worst-quality scan over the threads the caller gave the run: the
// elements are cut into one block per worker, each keeping its own
// maximum. The maximum is the same in any order (NaN and negative
// qualities fall out alike), so the answer is the one-thread answer.
class WorstScan {
 public:
  // workers_ stays 0 unless both the context and the type were obtained; worst() then returns
  // false and the caller scans on its own thread. The type has one item per worker, so a launch
  // hands out block numbers 1..n, not elements.
  WorstScan(const kint &k, kint ne) : k_(k) {
    const kint n = std::min<kint>(tet_session_scan_workers(k, ne), plp_max_threads);
    if (n < 2) return;
    context_ = plp_init(static_cast<int>(n));
    if (context_ != nullptr) type_ = plp_new_type(context_, static_cast<int>(n));
    if (type_ != 0) workers_ = static_cast<int>(n);
  }
  WorstScan(const WorstScan &) = delete;
  WorstScan &operator=(const WorstScan &) = delete;
  ~WorstScan() {
    if (context_ != nullptr) plp_stop(context_);
  }

  // The largest quality of the live elements (at least 0); false when the
  // scan is better left to the caller's thread.
  bool worst(const OptimiseMesh &m, QualityMemo &memo, double eps, double &w) {
    // NE is read afresh on each call because the operators change the mesh between scans. The memo
    // must have room for all NE elements before the workers start.
    if (workers_ < 2 || m.NE < tet_threaded_scan_items() || !memo.reserve(m.NE)) return false;
    mesh_ = &m;
    memo_ = &memo;
    eps_ = eps;
    if (plp_launch(context_, type_, 0, block, this) < 0) return false;
    w = 0;
    for (int i = 0; i < workers_; ++i) w = std::max(w, part_[i]);
    return true;
  }

 private:
  static void block(int first, int last, int, void *user) {
    auto &s = *static_cast<WorstScan *>(user);
    const OptimiseMesh &m = *s.mesh_;
    for (int b = first; b <= last; ++b) {
      // Consecutive blocks meet without gap or overlap, because each starts one past the previous
      // block's end. With NE = 10 and 3 workers they are 1..3, 4..6 and 7..10.
      const kint from = m.NE * (b - 1) / s.workers_ + 1, to = m.NE * b / s.workers_;
      double w = 0;
      for (kint e = from; e <= to; ++e)
        if (m.live(e)) w = std::max(w, s.memo_->quality(s.k_, e, m.row(e), m.COOR, s.eps_));
      // Each block has its own slot, so the workers need no lock; worst() combines the slots after
      // the launch.
      s.part_[b - 1] = w;
    }
  }

  const kint &k_;
  plp_context *context_ = nullptr;
  int type_ = 0, workers_ = 0;
  const OptimiseMesh *mesh_ = nullptr;
  QualityMemo *memo_ = nullptr;
  double eps_ = 0;
  // The constructor caps the workers at plp_max_threads, which keeps the index b - 1 inside this
  // array.
  double part_[plp_max_threads] = {};
};

// How a step ended. Anything but normal is passed straight up through the loops to optra5_old,
// where target and speed lead to report() and interrupted returns at once.
enum class Exit { normal, target, speed, interrupted };

// State of one run of the iterative operator. The frame, the record and the QUAL array are
// borrowed from the caller, and memo and scan must be set before the first call of worst().
struct OlderOperator {
  OperatorFrame &f;
  const double calitm;
  double *QUAL;
  KernelRecord &r;
  double target = 0, minspeed = 0;
  double last = 0;    // L: the value last compared with the target
  double result = 0;  // R: the last worst-element pass's answer
  kint npvaco = 0;
  QualityMemo *memo = nullptr;
  WorstScan *scan = nullptr;

  bool debug() const { return r.m_trava1.IMPRE < 0; }

  // Elements per minute of CPU time since CPU_TETRAG: 500000 elements after 30 seconds give
  // 1000000. It falls as time passes unless the mesh grows as fast.
  double speed() const {
    const double seconds = tet_elapsed_cpu(f.k, r.m_chrono1.CPU_TETRAG.data);
    return static_cast<double>(f.mesh.NE) * 60.0 / seconds;
  }
  // A negative MINSPEED switches the speed limit off.
  bool too_slow() const { return minspeed >= 0 && speed() <= minspeed; }

  // W(mesh): the worst normalised quality of the live elements.
  double worst() const {
    double w = 0;
    const OptimiseMesh &m = f.mesh;
    const double eps = r.m_volbd.EPSVOL;
    // begin_scan and end_scan bracket every use of the memo here, in the threaded scan and in the
    // serial loop alike. When the threaded scan declines, w is still 0 and the loop starts from
    // there.
    memo->begin_scan(m.COOR, m.NP, eps);
    if (!scan->worst(m, *memo, eps, w))
      for (kint e = 1; e <= m.NE; ++e)
        if (m.live(e)) w = std::max(w, memo->quality(f.k, e, m.row(e), m.COOR, eps));
    memo->end_scan();
    return w * kNorm;
  }

  // L := W(mesh) with the checks that follow each measure; X := L.
  Exit measure(double &x) {
    // last is set before the checks so that report() can print the value that met the target. The
    // target is tested before the speed, and x keeps its old value on any exit but normal.
    last = worst();
    if (last < target) return Exit::target;
    if (too_slow()) return Exit::speed;
    x = last;
    return Exit::normal;
  }

  void line(std::string_view text, std::initializer_list<double> values) {
    KernelLine l;
    l.text(text);
    for (double v : values) l.real(v);
    tet_unit_write(f.k, r.m_utvor1.IMPRIM, l.view());
  }

  // Up to eleven worst-element passes while the worst keeps falling.
  Exit worst_passes(double factor, double &x) {
    for (int pass = 0; pass < kMaxPasses; ++pass) {
      tet_treat_worst_elements(f.k, f.mesh, f.restricted ? 1 : 0, calitm, factor, result);
      // An answer below 1 is not compared with the target; the full measure below decides in that
      // case.
      if (result >= 1) {
        last = result;
        if (last < target) return Exit::target;
        if (too_slow()) return Exit::speed;
      }
      const double before = x;
      if (Exit e = measure(x); e != Exit::normal) return e;
      // An equal worst ends the passes as well: 9, 7, 7 stops after the pass that gave the second
      // 7.
      if (!(x < before)) break;
    }
    return Exit::normal;
  }

  Exit point_moves(double &x) {
    for (int pass = 0; pass < kMaxPasses; ++pass) {
      tet_optimise_bad_elements_older(f.k, f.mesh, npvaco, calitm, QUAL);
      // Testing the speed first spares a slow run another scan of the whole mesh.
      if (too_slow()) return Exit::speed;
      const double before = x;
      if (Exit e = measure(x); e != Exit::normal) return e;
      if (!(x < before)) break;
    }
    return Exit::normal;
  }

  // x is the current worst, w0 the worst the previous iteration ended with, and best the lowest w0
  // so far, though it can be raised again. state is 0 normally, 1 after a split and 2 after a
  // clear worsening; 1 and 2 each grant one more iteration.
  Exit cycles() {
    const OptimiseMesh &m = f.mesh;
    double w = worst();
    double w0 = w, best = w, x = w;
    last = w;
    if (w < target) return Exit::target;
    if (too_slow()) return Exit::speed;
    // Scaled worst values are at least 0, so this start value cannot match the first measure.
    // reference and stagnant outlive a cycle, so stagnation is counted across cycles.
    double reference = -4.0;
    int stagnant = 0;
    for (kint cycle = 1; cycle <= r.m_utvor7.COPTIM; ++cycle) {
      kint i = 1;
      int state = 0;
      f.clear_marks();
      if (debug()) prierr(f.k, 5, 5007);
      if (!f.restricted) f.self_centre();
      for (;;) {
        best = std::min(best, w0);
        if (debug()) line("  iter de regul", {static_cast<double>(cycle), static_cast<double>(i), best, w0});
        if (too_slow()) return Exit::speed;
        if (!f.restricted) {
          if (Exit e = measure(x); e != Exit::normal) return e;
          // reference is the worst at the start of the previous iteration, before its edge
          // removal. If iterations keep starting at 8, the fifth raises stagnant to 4 and ends all
          // the cycles, not just this one.
          if (last == reference) {
            if (++stagnant > 3) return Exit::normal;
          } else {
            stagnant = 0;
          }
          // The point count is taken before the edge removal and handed to point_moves(); a
          // restricted run skips this branch and passes 0.
          npvaco = m.NP;
          tet_remove_bad_edges_sorted(f.k, m, calitm);
          if (too_slow()) return Exit::speed;
          double x2 = x;
          if (Exit e = measure(x2); e != Exit::normal) return e;
          reference = x;
          x = x2;
        } else {
          x = worst();
        }
        if (debug()) prierr(f.k, 5, 5008);
        last = x;
        if (x < target) return Exit::target;
        if (too_slow()) return Exit::speed;
        if (Exit e = worst_passes(tet_worst_element_factor(calitm, 2.01), x); e != Exit::normal) return e;
        if (f.interrupted()) return Exit::interrupted;
        // The second round, with the smaller argument 2.0, runs when the last pass still answered
        // more than 5.
        if (result > 5.0) {
          if (Exit e = worst_passes(tet_worst_element_factor(calitm, 2.0), x); e != Exit::normal) return e;
          if (f.interrupted()) return Exit::interrupted;
        }
        if (debug()) prierr(f.k, 5, 5009);
        if (Exit e = point_moves(x); e != Exit::normal) return e;
        if (debug()) prierr(f.k, 5, 5010);
        // i starts at 1, so a cycle has at most six iterations, and the sixth ends here without
        // the progress tests.
        if (i > 5) break;
        double e = x;
        if (debug()) line(" qualt crima", {e, w0, result});
        // Once the worst is moderate, an iteration after the first that did
        // not lower it ends the cycle: on well-shaped meshes the retries
        // only trade one worst element for another, each reading the whole
        // mesh (sphere-6: five iterations of ~150 ms for 1-3 elements each).
        if (i >= 2 && !(e < w0) && !(e > kModerateWorst)) break;
        bool progress = state == 1;
        // The iteration granted after a worsening has now run. If e is still more than 5% above
        // best, best is raised to w0, so later tests do not measure against a value the mesh has
        // left behind.
        if (state == 2) {
          if (best * 1.05 < e) best = w0;
          state = 1;
          progress = true;
        }
        // Either the worst fell or this is a granted iteration; both clear state, so one grant
        // cannot lead to another without a new cause.
        if (!(w0 <= e) || progress) {
          if (debug()) {
            line(" ON A PROGRESSE", {});
            line(" qualt crima", {e, w0, static_cast<double>(state)});
          }
          state = 0;
        } else if (best * 1.05 < e) {
          state = 2;
        } else if (e > 5.0 && i < 6) {
          if (debug()) line(" rapp ", {(w0 - e) / w0, (w0 - e) / e});
          // The split needs a worst above ten times calitm; below that the loop goes on without
          // it. After a split e is measured again, so w0 takes the new value, and state 1 makes
          // the next iteration count as progress whatever it gives.
          if (10 * calitm < e) {
            tet_remove_bad_edges_split(f.k, m, calitm);
            if (too_slow()) return Exit::speed;
            state = 1;
            e = x = worst();
            if (debug()) {
              line(" OPTRA5 ", {calitm, w0, e});
              tet_quality_histogram_all(f.k, m.ELEM, m.NE, m.COOR, calitm);
            }
          }
          last = x;
          if (x < target) return Exit::target;
          if (too_slow()) return Exit::speed;
        } else {
          break;
        }
        ++i;
        ++f.stamp;
        w0 = e;
      }
    }
    return Exit::normal;
  }

  // The boundary-face treatment after the last cycle.
  Exit closing() {
    // Reached when cycles() ended normally. Clearing restricted lets the centring run on a
    // restricted run too, which skipped it in every cycle.
    if (too_slow()) return Exit::speed;
    f.restricted = false;
    f.clear_marks();
    if (debug()) prierr(f.k, 5, 5109);
    f.self_centre();
    f.self_centre_report();
    if (too_slow()) return Exit::speed;
    return Exit::normal;
  }

  void report(Exit e) {
    if (!(r.m_utvor1.IMPREA >= 5 || debug())) return;
    const kint unit = r.m_utvor1.IMPRIM;
    if (e == Exit::speed) {
      // speed() is evaluated again for this line, so the printed figure can differ slightly from
      // the one that tripped the limit.
      tet_unit_write(f.k, unit,
                     KernelLine()
                         .text("    ** INTERRUPTED * speed limit ")
                         .integer(std::llround(minspeed))
                         .text(" reached: ")
                         .integer(std::llround(speed()))
                         .view());
    } else if (e == Exit::target) {
      using L = KernelLine::Layout;
      tet_unit_write(f.k, unit,
                     KernelLine(L::fixed)
                         .text("    ** INTERRUPTED * quality target ")
                         .general(target, 13, 4)
                         .text(" reached:")
                         .view());
      tet_unit_write(
          f.k, unit,
          KernelLine(L::fixed).text("                     worst quality is").general(last, 13, 4).view());
    }
  }
};

}  // namespace

void optra5_old(TET_OPERATOR_ARGS, const kint &NEMAX, kint &NE, double *COOR, double *SIZE, const kint &NPMAX,
                kint &NP, kint *MARK, const double &CALITM, double *QUAL) {
  OperatorFrame f(k, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, ELEM, NEIG, NEMAX, NE, COOR, SIZE, NPMAX, NP,
                  NPFIX, VELEM, MARK);
  KernelRecord &r = tet_sd_record(k);
  QualityMemo memo(k, NEMAX);
  OlderOperator op{f, CALITM, QUAL, r};
  op.memo = &memo;
  WorstScan scan(k, NE);
  op.scan = &scan;
  op.minspeed = r.m_parameters.MINSPEED;
  op.target = r.m_parameters.QUALOK;
  // The speed is tested before the first scan, so a run already too slow does no optimisation at
  // all.
  Exit e = op.too_slow() ? Exit::speed : op.cycles();
  if (e == Exit::interrupted) return;
  if (e == Exit::normal) e = op.closing();
  if (e == Exit::normal) {
    if (!f.finish()) return;
    return;
  }
  op.report(e);
  if (r.m_utvor1.IMPREA > 4) prierr(k, 5, 5011);
  tet_cpu_timer(k, 2, r.m_chrono1.CPU_FOSIP2.data);
}

// Runs each operator in a fixed order without measuring the whole mesh or testing speed or target.
// The second point-move pass follows the removal of edges of bad elements, working on the mesh
// that step leaves.
void tet_optimise_single_sweep(TET_OPERATOR_ARGS, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
                               const kint &NPMAX, kint &NP, kint *MARK, const double &CALITM, double *QUAL) {
  OperatorFrame f(k, EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, ELEM, NEIG, NEMAX, NE, COOR, SIZE, NPMAX, NP,
                  NPFIX, VELEM, MARK);
  const OptimiseMesh &m = f.mesh;
  const bool debug = tet_sd_record(k).m_trava1.IMPRE < 0;
  const double infinite = tet_sd_record(k).m_volbd.INFINI;
  // QUAL is filled for all of 1..NE before any operator reads it; dead elements get INFINI instead
  // of a stale measure.
  for (kint e = 1; e <= NE; ++e)
    if (m.live(e))
      tet_refresh_measure(k, m, e, QUAL);
    else
      QUAL[e - 1] = infinite;
  f.reset_new_sizes();
  f.clear_marks();
  if (debug) prierr(k, 5, 5007);
  kint npvaco = 0;
  if (!f.restricted) {
    f.self_centre();
    npvaco = NP;
    tet_remove_bad_edges_sorted(k, m, CALITM);
  }
  if (debug) prierr(k, 5, 5008);
  double worst = 0;
  const kint restricted = f.restricted ? 1 : 0;
  tet_treat_worst_elements(k, m, restricted, CALITM, tet_worst_element_factor(CALITM, 2.01), worst);
  if (f.interrupted()) return;
  if (worst > 5.0) tet_treat_worst_elements(k, m, restricted, CALITM, tet_worst_element_factor(CALITM, 2.0), worst);
  if (debug) prierr(k, 5, 5009);
  tet_optimise_bad_elements_older(k, m, npvaco, CALITM, QUAL);
  if (f.interrupted()) return;
  tet_remove_bad_element_edges(k, m, QUAL);
  tet_optimise_bad_elements_older(k, m, npvaco, CALITM, QUAL);
  if (debug) {
    prierr(k, 5, 5010);
    prierr(k, 5, 5109);
  }
  if (!f.restricted) {
    f.self_centre();
    f.self_centre_report();
  }
  // Done last, when NP has its final value, so the range from first_new covers the points added by
  // all the steps above.
  tet_interpolate_new_point_sizes(k, m, f.first_new, NP);
  f.finish();
}

}  // namespace qv::tetra
