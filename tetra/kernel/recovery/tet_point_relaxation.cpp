/*
 * Takes recovery-added points out of the mesh, or moves those that stay to improve the elements
 * around them. Each attempt starts from the point's ball, tries a merge or a collapse, and may
 * then run a lattice search whose settings come from one constant table per caller. Removal
 * rewrites the connectivity arrays, while the search writes only the point's three coordinates.
 * The batch passes at the end gather a fresh ball before each point and alternate removal with
 * relaxation, since moving one point can let another go. Failures travel through the LERROR and
 * LPLMEM flags of the kernel record, which are looked at after each point.
 */
#include "tetra/kernel/recovery/tet_point_relaxation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/recovery/tu3koq.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

constexpr double kBest = 0.9995;    // an untangling or quality candidate beats best x this
constexpr double kFlatBall = 0.001;  // smallest volumes up to it start with the small step
constexpr double kQualityVolume = 0.1;
constexpr double kStepFloor = 5e-8;

// step tangled / flat / valid, widths, normalised, untangle factor and
// strictness, volume test from, quality factor, every Q positive, untangled
// at, step floor, failure limit, reset, sweep limit.
constexpr kint kNoLimit = std::numeric_limits<kint>::max();
// Positional initialiser: the values follow the field order of tet_lattice_search, so a field
// added or moved there shifts these silently. Failures are not cleared by a move here, so at most
// 65 failed sweeps run in one search. From the tangled step 0.05, twenty halvings without a move
// give about 4.8e-8, under the floor, and end it earlier.
constexpr tet_lattice_search kRemoveOrRelax{0.05, 0.25, 512, 5, 1, 1, 2, true, kBest, false, 0, kBest, false,
                                            0.0, kStepFloor, 64, false, kNoLimit};
// Unnormalised with width 1, so the 26 candidates lie at unequal distances: with step 0.25, offset
// (1,0,0) moves 0.25 and (1,1,1) about 0.43. The volume test begins at the second ball entry, and
// untangling goes on until the smallest volume reaches 1e-6, not just 0.
constexpr tet_lattice_search kRedecp{0.25, 0.25, 0.25, 1, 1, 1, 1, false, 1.0, true, 1, kBest, false,
                                     1e-6, 1e-8, 64, true, kNoLimit};
constexpr kint kRedecpBall = 1024;

using Collapse = void (*)(const kint &, const kint &, kint *, const kint &, kint *, kint *, const kint *, double *,
                          kint *, const kint *, kint *, kint &);

// The removal attempt: REMOVED, and whether the ball was one of four.
void removal_attempt(const kint &k, Collapse collapse, kint *ELEM, kint *NEIG, kint *BALL, const kint &N,
                     double *COOR, kint *VELEM, kint *MARK, kint &STAMP, const kint &POINT, kint &REMOVED) {
  REMOVED = 0;
  if (N < 1) return;
  // A ball of four has its own path: the merge reports through REMOVED directly, and the collapse
  // is not tried when the merge declines.
  if (N == 4) {
    tet_merge_four_element_ball(k, ELEM, NEIG, 0, POINT, 0, BALL, VELEM, REMOVED);
    return;
  }
  collapse(k, POINT, BALL, N, ELEM, NEIG, nullptr, COOR, VELEM, nullptr, MARK, STAMP);
  const KernelRecord &r = tet_sd_record(k);
  // With a flag raised REMOVED stays 0, so a caller has to look at the flags to tell a failure
  // from a point that merely could not go.
  if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return;
  // The collapse returns no result of its own; a point whose VELEM entry is 0 no longer has an
  // element and counts as removed.
  REMOVED = VELEM[POINT - 1] == 0 ? 1 : 0;
}

}  // namespace

// Pattern search: each sweep tries a cube of offsets around the current position, triples the step
// after a kept move and halves it after a sweep without one. It works in two phases, first on the
// total of negative volume, then on the worst shape measure, and passes from one to the other at
// most once.
kint tet_relax_point_on_lattice(const kint &k, const tet_lattice_search &search, const kint &POINT, const kint *BALL,
                                const kint &N, const kint *ELEM, double *COOR, kint &MOVED, double &BEST) {
  MOVED = 0;
  BEST = 0;
  if (N < 1) return 0;
  double *p = COOR + 3 * (POINT - 1);
  auto row = [&](kint i) { return ELEM + 4 * (BALL[i] - 1); };
  double vmin = 0, vneg = 0, qworst = 0;
  // These starting values choose the phase and the first step. With kRemoveOrRelax a smallest
  // volume of -0.3 starts at step 0.05 and width 5, 0.0005 at step 0.25, and 2 at step 512, the
  // latter two at width 1.
  tet_ball_volume_quality(k, BALL, N, ELEM, COOR, vmin, vneg, qworst);
  bool untangling = vmin < 0;
  double step = untangling ? search.untangle_step : (vmin <= kFlatBall ? search.flat_step : search.valid_step);
  int width = untangling ? search.untangle_width : (vmin <= kFlatBall ? search.flat_width : search.valid_width);
  // Holds a volume total while untangling and a shape measure afterwards; the two are not
  // comparable, so it must be reset when the phase changes.
  double best = untangling ? vneg : qworst;
  // Untangling: N over the non-positive volumes must stay under the bound.
  auto untangle_test = [&](double &sum) {
    // The bound is taken from the current best at each call, so it tightens within a sweep: with
    // factor 0.9995 and best 10, a candidate of 6 passes under 9.995, and the next one must then
    // stay under 5.997. Summing stops as soon as the bound is broken, as the sum can only grow.
    const double bound = search.untangle_factor * best;
    for (kint e = 0; e < N; ++e) {
      const double v = tet_element_volume_sorted(k, row(e), COOR);
      if (v <= 0) sum += std::abs(v);
      if (search.strict_untangle ? !(sum < bound) : sum > bound) return false;
    }
    return true;
  };
  // Quality: W the worst shape measure, under the bound.
  auto quality_test = [&](double &worst) {
    const double bound = search.quality_factor * best;
    for (kint e = 0; e < N; ++e) {
      // Entries before volume_test_from skip the volume test; a negative value must be caught
      // first, since it means no test at all and not a test from the start.
      if (search.volume_test_from >= 0 && e >= search.volume_test_from &&
          !(tet_element_volume_sorted(k, row(e), COOR) > kQualityVolume))
        return false;
      const double q = tet_element_shape_quality(k, row(e), COOR);
      if (search.positive_quality ? !(q > 0) : (e == 0 && q < 0)) return false;
      worst = std::max(worst, q);
      if (worst > bound) return false;
    }
    return true;
  };
  kint outcome = 0;
  int failures = 0;
  // A sweep_limit of 0 still runs one sweep, and -1 runs none, which leaves the point where it is.
  for (kint sweep = 0; failures <= search.failure_limit && sweep <= search.sweep_limit; ++sweep) {
    const double start[3] = {p[0], p[1], p[2]};
    double kept[3] = {0, 0, 0};
    bool found = false;
    // i outermost, all ascending: the last candidate that passes wins.
    for (int i = -width; i <= width; ++i)
      for (int j = -width; j <= width; ++j)
        for (int l = -width; l <= width; ++l) {
          if (i == 0 && j == 0 && l == 0) continue;
          const double scale =
              search.normalised ? step / std::sqrt(static_cast<double>(i * i + j * j + l * l)) : step;
          // Candidates are written into COOR itself because the tests read the point from there.
          // After the triple loop COOR holds the last candidate tried, so both ways out of the
          // sweep must write a position back: the start or the kept one.
          p[0] = start[0] + scale * i;
          p[1] = start[1] + scale * j;
          p[2] = start[2] + scale * l;
          double value = 0;
          if (!(untangling ? untangle_test(value) : quality_test(value))) continue;
          found = true;
          // Later candidates in this sweep must beat this one, which is why the last to pass is
          // also the best found so far by the test's measure.
          best = value;
          kept[0] = p[0], kept[1] = p[1], kept[2] = p[2];
        }
    if (!found) {
      p[0] = start[0], p[1] = start[1], p[2] = start[2];
      step *= 0.5;
      if (step <= search.step_floor) break;
      ++failures;
      continue;
    }
    p[0] = kept[0], p[1] = kept[1], p[2] = kept[2];
    step *= 3;
    MOVED = 1;
    if (search.reset_failures) failures = 0;
    if (untangling) {
      // The untangling test yields only the sum of non-positive volumes, so the ball is measured
      // again for its smallest volume and for the shape measure that the next phase starts from.
      tet_ball_volume_quality(k, BALL, N, ELEM, COOR, vmin, vneg, qworst);
      outcome = 1;
      if (vmin >= search.untangled_at) {
        outcome = 2;
        untangling = false;
        best = qworst;
        // The step is carried over, already tripled; only the width changes, for example from 5 to
        // 2 with kRemoveOrRelax.
        width = search.width_after_untangling;
      }
    } else {
      // A quality move overwrites an earlier 2, so a ball that was untangled and then improved
      // reports 0.
      outcome = 0;
    }
  }
  // A ball still tangled gives -1 instead of its volume total, so that a caller comparing BEST
  // with a quality threshold cannot mistake one for the other.
  BEST = untangling ? -1.0 : best;
  return outcome;
}

void tet_try_remove_point(const kint &k, kint *ELEM, kint *NEIG, const kint &, const kint *, kint *BALL,
                          const kint &N, double *COOR, kint *VELEM, const kint *, kint *MARK, kint &STAMP,
                          const kint &POINT, const kint *, kint &REMOVED) {
  removal_attempt(k, tu3koq, ELEM, NEIG, BALL, N, COOR, VELEM, MARK, STAMP, POINT, REMOVED);
}

void dntuep(const kint &k, kint *ELEM, kint *NEIG, const kint &, const kint *, kint *BALL, const kint &N,
            double *COOR, const kint *, kint *VELEM, const kint *, kint *MARK, kint &STAMP, const kint &POINT,
            const kint *, kint &REMOVED) {
  tet_sd_record(k).m_no2facemo.NAME.assign("DNTUEP");
  removal_attempt(k, tu3coc, ELEM, NEIG, BALL, N, COOR, VELEM, MARK, STAMP, POINT, REMOVED);
}

void tet_remove_or_relax_point(const kint &k, kint *ELEM, kint *NEIG, const kint &, const kint *, kint *BALL,
                               const kint &N, double *COOR, kint *VELEM, const kint *, kint *MARK, kint &STAMP,
                               const kint &POINT, kint &OUTCOME) {
  OUTCOME = 0;
  if (N < 1) return;
  kint removed = 0;
  removal_attempt(k, tu3koq, ELEM, NEIG, BALL, N, COOR, VELEM, MARK, STAMP, POINT, removed);
  // A ball of four ends here whether or not it was merged: it is never relaxed, and OUTCOME 1 then
  // means removed and not still tangled.
  if (N == 4) {
    OUTCOME = removed;
    return;
  }
  const KernelRecord &r = tet_sd_record(k);
  if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM || removed) return;
  kint moved = 0;
  double best = 0;
  // The search reads the same BALL and N as the failed attempt, so a collapse that gives up has to
  // leave both valid.
  OUTCOME = tet_relax_point_on_lattice(k, kRemoveOrRelax, POINT, BALL, N, ELEM, COOR, moved, best);
}

void dncolp(const kint &k, const kint *ELEM, const kint *, const kint *, const kint *, const kint *BALL,
            const kint &N, double *COOR, const kint *, const kint *, const kint *, const kint *, const kint *,
            const kint &POINT, const kint &SWEEP_LIMIT, kint &MOVED) {
  tet_sd_record(k).m_no2facemo.NAME.assign("DNCOLP");
  MOVED = 0;
  if (N < 1) return;
  // No volume test, but each shape measure must be positive and a quality move must cut the worst
  // one by at least 5 percent. Nine failed sweeps in a row end the search: a valid ball that never
  // moves goes from step 170.7 down to about 0.33.
  const tet_lattice_search wide{1.0 / 48, 512.0 / 3, 512.0 / 3, 3,    3,         3, 3, true, kBest, false, -1, 0.95,
                                true,     0.0,       kStepFloor, 8, true, SWEEP_LIMIT};
  double best = 0;
  tet_relax_point_on_lattice(k, wide, POINT, BALL, N, ELEM, COOR, MOVED, best);
}

}  // namespace qv::tetra

namespace qv::tetra {

void redecp(const kint &k, kint *ELEM, kint *NEIG, const kint &, const kint *, kint *BALL, const kint &N, const kint *,
            double *COOR, kint *VELEM, const kint *, kint *MARK, kint &STAMP, const kint &POINT, const kint *,
            kint &DONE) {
  KernelRecord &r = tet_sd_record(k);
  r.m_no2facemo.NAME.assign("REDECP");
  DONE = 0;
  if (N < 1) return;
  if (N > kRedecpBall) {
    if (r.m_utvor1.IMPRE < 0)
      tet_unit_write(k, KernelUnits::kStandardOutput,
                     KernelLine().text(" redecp ").integer(N).integer(kRedecpBall).text(" on deborde, on ne decolle pas ").view());
    return;
  }
  kint moved = 0;
  double best = 0;
  tet_relax_point_on_lattice(k, kRedecp, POINT, BALL, N, ELEM, COOR, moved, best);
  // Called directly, so a ball of four is not merged here as it is in removal_attempt. The
  // collapse sees the point at its relaxed position.
  tu3koq(k, POINT, BALL, N, ELEM, NEIG, nullptr, COOR, VELEM, nullptr, MARK, STAMP);
  if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return;
  // A search that ended tangled gives best = -1 and so cannot count as done unless the point
  // itself went.
  DONE = VELEM[POINT - 1] == 0 || best > 1 ? 1 : 0;
}

namespace {

// The passes over the added points, on the caller's two slices.
struct AddedPoints {
  const kint &k;
  KernelRecord &r;
  double *COOR;
  kint *VELEM, *ELEM, *NEIG, *BALL, *LIST;
  const kint &work_size;
  kint *MARK;
  kint &STAMP;
  // Shared limit for BALL and LIST: a WORK_SIZE of 6000 gives 999 entries, and anything below 12
  // gives less than 1, on which both passes return at once.
  const kint cap = work_size / 6 - 1;

  bool flagged() const { return r.m_utvor4.LERROR || r.m_utvor4.LPLMEM; }
  bool present(kint p) const { return VELEM[p - 1] > 0; }
  // Must run again for each point, since a removal nearby changes the elements and the VELEM entry
  // the walk starts from.
  kint gather(kint p) {
    kint n = 0;
    boulem(k, ELEM, NEIG, p, VELEM[p - 1], BALL, n, cap, MARK, STAMP);
    return n;
  }
  // tet_remove_or_relax_point on p: its outcome, -1 on an error flag.
  kint relax(kint p) {
    const kint n = gather(p);
    kint outcome = 0;
    tet_remove_or_relax_point(k, ELEM, NEIG, work_size, nullptr, BALL, n, COOR, VELEM, nullptr, MARK, STAMP, p,
                              outcome);
    return flagged() ? -1 : outcome;
  }
  // tet_try_remove_point on p: 1 removed, 0 not, -1 on an error flag.
  kint remove(kint p) {
    const kint n = gather(p);
    kint removed = 0;
    tet_try_remove_point(k, ELEM, NEIG, work_size, nullptr, BALL, n, COOR, VELEM, nullptr, MARK, STAMP, p, nullptr,
                         removed);
    return flagged() ? -1 : removed;
  }
  // Whether a boundary face still uses a point above `from`.
  static bool face_uses_added(const kint *faces, kint count, kint from) {
    for (kint f = 1; f <= count; ++f) {
      const kint *x = faces + 4 * (f - 1);
      if (x[0] == 0) continue;
      // The third word holds the sum of the three vertices, from which the middle one is
      // recovered: (-3, 9, 17) gives 3, 9 and 17 - 3 - 9 = 5. The sign of the first word is
      // dropped, and an entry starting with 0 is skipped.
      const kint lo = std::abs(x[0]), hi = x[1], mid = x[2] - lo - hi;
      if (lo > from || mid > from || hi > from) return true;
    }
    return false;
  }
  // The next at most `cap` present points from `next` on; `next` moves past them.
  kint fill(kint &next, kint last) {
    // When the list fills up, next stays on the first point not yet looked at, so the following
    // call resumes there without loss or repeat.
    kint n = 0;
    for (; next <= last && n < cap; ++next)
      if (present(next)) LIST[n++] = next;
    return n;
  }
  // The list's live entries kept, in order; how many.
  kint keep(kint n) {
    kint m = 0;
    for (kint i = 0; i < n; ++i)
      if (LIST[i] > 0 && present(LIST[i])) LIST[m++] = LIST[i];
    return m;
  }
};

}  // namespace

void repoar(const kint &k, const kint *FACES, const kint &NFACES, const kint *, double *COOR, kint *VELEM,
            const kint &NP, const kint *, const kint &ADDED_FROM, const kint *, const kint *, kint *ELEM, kint *NEIG,
            const kint *, kint *BALL, kint *LIST, const kint &WORK_SIZE, kint *MARK, kint &STAMP, kint &STATUS) {
  // STATUS stays 0 on every way out, including a stop on an error flag.
  STATUS = 0;
  KernelRecord &r = tet_sd_record(k);
  if (AddedPoints::face_uses_added(FACES, NFACES, ADDED_FROM)) {
    if (r.m_utvor1.IMPRE < 0) {
      tet_unit_write(k, KernelUnits::kStandardOutput, KernelLine().text(" REPOAR : ENCORE des points internes sur face ").view());
      tet_unit_write(k, KernelUnits::kStandardOutput, KernelLine().text(" REPOAR : Et  !!!!!!!!!! ").view());
    }
    return;
  }
  AddedPoints a{k, r, COOR, VELEM, ELEM, NEIG, BALL, LIST, WORK_SIZE, MARK, STAMP};
  if (a.cap < 1) return;
  for (kint next = ADDED_FROM + 1; next <= NP;) {
    kint n = a.fill(next, NP);
    // Each further round needs at least one removal in the first loop, so a list of n points takes
    // at most n + 1 rounds. Points removed inside relax do not count towards this, but keep drops
    // them.
    for (;;) {
      n = a.keep(n);
      if (n == 0) break;
      kint removed = 0;
      for (kint i = 0; i < n; ++i) {
        if (LIST[i] <= 0) continue;
        const kint got = a.remove(LIST[i]);
        if (got < 0) return;
        if (got == 1) {
          ++removed;
          // Negating marks the entry as gone for the relaxation loop below and for the next keep.
          LIST[i] = -LIST[i];
        }
      }
      for (kint i = 0; i < n; ++i)
        if (LIST[i] > 0 && a.relax(LIST[i]) < 0) return;
      if (removed == 0) break;
    }
  }
}

void repofa(const kint &k, const kint *FACES, const kint &NFACES, const kint *, double *COOR, kint *VELEM,
            const kint &NP, const kint &RELAX_FROM, const kint &RELAX_TO, const kint &ADDED_FROM, const kint *,
            kint *ELEM, kint *NEIG, const kint *, kint *BALL, kint *LIST, const kint &WORK_SIZE, kint *MARK,
            kint &STAMP, kint &STATUS) {
  STATUS = 0;
  KernelRecord &r = tet_sd_record(k);
  AddedPoints a{k, r, COOR, VELEM, ELEM, NEIG, BALL, LIST, WORK_SIZE, MARK, STAMP};
  if (a.cap < 1) return;
  // Runs before the face test, so these points are changed even when the pass then returns early.
  for (kint p = RELAX_FROM + 1; p <= RELAX_TO; ++p)
    if (a.present(p) && a.relax(p) < 0) return;
  if (AddedPoints::face_uses_added(FACES, NFACES, ADDED_FROM)) {
    if (r.m_utvor1.IMPRE < 0)
      tet_unit_write(k, r.m_utvor1.IMPRIM, KernelLine().text("REPOFA : ENCORE des points internes sur face ").view());
    return;
  }
  for (kint next = ADDED_FROM + 1; next <= NP;) {
    kint n = a.fill(next, NP);
    for (kint i = 0; i < n; ++i)
      if (a.relax(LIST[i]) < 0) return;
    for (bool changed = true; changed;) {
      changed = false;
      n = a.keep(n);
      if (n == 0) break;
      for (kint i = 0; i < n; ++i) {
        if (LIST[i] <= 0) continue;
        const kint outcome = a.relax(LIST[i]);
        if (outcome < 0) return;
        // Quality moves report 0 and do not ask for another round; only untangling moves, merges
        // and the removals below do.
        if (outcome != 0) changed = true;
        // An untangled point leaves the batch: the removal loop below passes over it and the next
        // keep drops it, though it is still in the mesh.
        if (outcome == 2) LIST[i] = -LIST[i];
      }
      for (kint i = 0; i < n; ++i) {
        if (LIST[i] <= 0) continue;
        const kint got = a.remove(LIST[i]);
        if (got < 0) return;
        // The entry is not negated here; the next keep finds the point gone through VELEM.
        if (got == 1) changed = true;
      }
    }
  }
}

}  // namespace qv::tetra
