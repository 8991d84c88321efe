// Recovery of one pairing: the side tables and trial points are built, the
// combinations of image choices are evaluated (at most 50), and the best is
// handed to history reading.

#include <cmath>
#include <cstring>

#include "plexura/dravik/kernel/periodicity/drv_per_recovery.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Recovers one pairing from start to finish: it fills the side tables, builds the trial points,
// tries combinations of images one after another and hands the best to history reading. The state
// lives in the periodicity record, where combination_list2 collects the matches of the combination
// under test and combination_list1 keeps those of the best so far. Failing to recover is reported
// through the record's failure flag with status 0, while a nonzero status means a real error. The
// working state is released both before and after a run.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
constexpr int kMaxCombinations = 50;

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }
// Without a session the tolerance is 0, so a single positive distance already counts as too large.
double tolerance(const drv_cad *cad) { return cad->session ? cad->session->tolerances.periodic_tolerance : 0.0; }

drv_pairmultimap *new_matched_pairs(int t) {
  // Sizes are kept at 1 or more, so a pairing without curves still gets a usable map.
  const int n = t > 0 ? t : 1;
  return qv::key_multimap_new(n, n, 3 * n, 2, 3);
}

// The evaluation of the combination under test.
struct Evaluation {
  drv_cad *cad;
  drv_periodicity *p;
  const drv_periodic_pairing *pairing;
  double best;  // best total so far
  double total = 0.0, largest = 0.0;
  int status = 0;

  // One pass over the curves of the given roles: true when the evaluation
  // ends here, with improved telling whether it beat the best.
  bool pass(int pass_no, bool *improved) {
    for (int side = 1; side <= 2; ++side) {
      drv_edges_bis_entry *table = side == 1 ? p->edges_bis1 : p->edges_bis2;
      const int n = side == 1 ? p->edges_bis_count1 : p->edges_bis_count2;
      for (int c = 0; c < n; ++c) {
        // Pass 0 takes border curves only, pass 1 the internal and shared ones.
        if ((pass_no == 0) != (table[c].curve_role == DRV_ROLE_BORDER)) continue;
        int a = 0, b = 0;
        while (drv_edges_bis_next_pair(p, &table[c], &a, &b)) {
          if ((status = drv_per_step_pieces(cad, a, b, pass_no, p, side == 1 ? 1 : -1)) != 0) return true;
          // Pieces are matched one to one, so unequal counts rule the combination out whatever its
          // distances.
          if (p->piece_count1 != p->piece_count2) {
            if (trace_level(cad) >= 100)
              drv_send_message(cad->session, 0,
                               pass_no == 0 ? "changing combination because of incoherency\n"
                                            : "  V0 : changing combination because of incoherency\n");
            *improved = false;
            return true;
          }
          // Only pass 0 skips a pair without pieces. In pass 1 matching zero pieces yields an
          // infinite sum, and the test against best then rejects the combination.
          if (pass_no == 0 && p->piece_count1 == 0) continue;
          double sum = 0.0, max = 0.0;
          if ((status = drv_per_match_pieces(cad, p, pairing, p->piece_count1, p->pieces1, p->pieces2, &sum,
                                             &max)) != 0)
            return true;
          total += sum;
          if (max > largest) largest = max;
          // The first distance above the tolerance ends the evaluation, and the combination is
          // judged on the total reached so far. While best is still infinite, such a combination
          // is kept.
          if (largest > tolerance(cad)) {
            *improved = best > total;
            return true;
          }
          // Distances are not negative, so the total can only grow and going on is pointless.
          // Equality loses as well, so the earliest of several equal combinations stays the best.
          if (total >= best) {
            *improved = false;
            return true;
          }
        }
      }
    }
    return false;
  }

  bool run() {
    bool improved = false;
    // A failing callee also ends the pass, with improved still false; the caller has to read
    // status to tell the two apart.
    if (pass(0, &improved) || pass(1, &improved)) return improved;
    return best > total;
  }
};

int send_trace(drv_cad *cad, int level, const char *text) {
  return trace_level(cad) >= level ? drv_send_message(cad->session, 0, text) : 0;
}

// The combination search and the reading of its best: the recovery's
// result.
int search(drv_cad *cad, drv_periodic_pairing *pairing, int is_face, int index) {
  drv_periodicity *p = cad->periodicity;
  const int level = trace_level(cad);
  const int t = p->edges_bis_count1 + p->edges_bis_count2;
  const int T = p->extremity_count;
  // At least one element is requested, so a null result can only mean that memory ran out. What is
  // stored in the record is released by drv_per_recover, which is why the early returns below free
  // nothing.
  p->image_choice = qv::alloc_array<std::int32_t>(T > 0 ? T : 1);
  p->choice_fixed = qv::alloc_array<std::int32_t>(T > 0 ? T : 1);
  p->trial_used = qv::alloc_array<std::int32_t>(p->trial_point_count > 0 ? p->trial_point_count : 1);
  p->matched_pairs = new_matched_pairs(t);
  if (!p->image_choice || !p->choice_fixed || !p->trial_used || !p->matched_pairs) return kNoMemory;
  // The product is held as a double because it soon passes the int range: 30 ends with 3 images
  // each give about 2e14. The printed value is clamped.
  double liberty = 1.0;
  for (int i = 0; i < T; ++i) liberty *= p->trial_points[i].image_count;
  if (level >= 100)
    drv_send_format(cad->session, 0, "Liberty degre number : %d\n",
                    liberty < 2147483647.0 ? static_cast<int>(liberty) : 2147483647);
  p->combination_list1 = drv_candidate_list_new();
  p->combination_list2 = drv_candidate_list_new();
  if (!p->combination_list1 || !p->combination_list2) return kNoMemory;
  send_trace(cad, 100, "Covering combination :\n");
  const int covered = drv_per_cover_combination(cad, p);
  // The failure flag is tested before the status, because an impossible cover sets it and also
  // returns -1; that case must end as status 0 and not as an error.
  if (p->failure) return 0;
  if (covered != 0) return -1;

  double best = HUGE_VAL;
  int j = 0, printed = -1;
  // Progress is measured against the smaller of the number of combinations and the limit: with 8
  // combinations, two already tried show as 25 %.
  const double cap = liberty < kMaxCombinations ? liberty : kMaxCombinations;
  for (int exhausted = drv_per_next_combination(p, 1); !exhausted;) {
    const int percent = static_cast<int>(100.0 * j / cap);
    if (percent != printed && level >= 100) {
      drv_send_format(cad->session, 0, "complex periodicity recovery progress : %d %%\n", percent);
      printed = percent;
    }
    ++j;
    if (level >= 100) drv_send_format(cad->session, 0, "cbi %d\n", j);
    double total = 0.0;
    int improved = 0;
    if (const int status = drv_per_evaluate_combination(cad, p, pairing, best, &total, &improved); status != 0)
      return status;
    // Matched pairs and pieces belong to one combination only. They are replaced here, so that the
    // next evaluation does not take pairs matched under other images as done.
    qv::key_multimap_free(p->matched_pairs);
    p->matched_pairs = new_matched_pairs(t);
    quorvane_free(p->pieces1);
    quorvane_free(p->pieces2);
    p->pieces1 = p->pieces2 = nullptr;
    p->piece_count1 = p->piece_count2 = 0;
    if (!p->matched_pairs) return kNoMemory;
    if (improved) {
      drv_candidate_list_free(p->combination_list1);
      // The list changes owner. Until combination_list2 gets its new list below, both fields name
      // the same one, and freeing either would lose the best matches.
      p->combination_list1 = p->combination_list2;
      best = total;
    } else {
      drv_candidate_list_free(p->combination_list2);
    }
    p->combination_list2 = drv_candidate_list_new();
    if (!p->combination_list2) return kNoMemory;
    drv_edges_bis_clear_marks(p);
    // The search ends at the limit or as soon as the best total is no greater than stop_distance.
    if (j >= kMaxCombinations || p->stop_distance >= best) break;
    // The first combination comes from mode 1 and the second from mode 2. Before the third,
    // choices that are not fixed go back to 0, and plain stepping in mode 0 starts from there.
    if (j == 1) {
      exhausted = drv_per_next_combination(p, 2);
    } else {
      if (j == 2)
        for (int i = 0; i < T; ++i)
          if (p->choice_fixed[i] < 1) p->image_choice[i] = 0;
      exhausted = drv_per_next_combination(p, 0);
    }
  }
  // No valid combination at all is a failed pairing and not an error, hence the flag with status
  // 0.
  if (j == 0) {
    if (level >= 20)
      drv_send_format(cad->session, 0, "No combination covered by the algorithm for %s periodicity %d\n",
                      is_face ? "face" : "edge", index);
    p->failure = 1;
    return 0;
  }
  // Going over ten times the tolerance only produces a message; the best combination is still
  // applied.
  const double limit = 10.0 * tolerance(cad);
  if (best > limit)
    drv_send_format(cad->session, 0, "The distance between the periodic entities is too high (%e > %e)\n", best,
                    limit);
  send_trace(cad, 100, "complex periodicity recovery progress : 100%%\n");
  send_trace(cad, 100, "reading history\n");
  const int status = drv_per_read_history(cad, pairing, is_face);
  // Only a pairing whose history was read without failure leaves a distance behind, so failed ones
  // do not affect distance_max. The array grows 4, 8, 16.
  if (status == 0 && !p->failure) {
    if (p->association_count >= p->association_capacity) {
      // Nested re-runs append too: the array grows.
      const int grown = p->association_capacity > 0 ? 2 * p->association_capacity : 4;
      auto *bigger = qv::realloc_array(p->association_distances, grown);
      if (!bigger) return kNoMemory;
      p->association_distances = bigger;
      p->association_capacity = grown;
    }
    p->association_distances[p->association_count++] = best;
    if (best > p->distance_max) p->distance_max = best;
  }
  return status;
}

}  // namespace

// Matches are pushed onto combination_list2 even when the combination turns out worse, so the
// caller must keep or free that list afterwards. After an early end, total covers only the pieces
// matched until then.
int drv_per_evaluate_combination(drv_cad *cad, drv_periodicity *p, const drv_periodic_pairing *pairing, double best,
                                 double *total, int *improved) {
  // Each combination is judged on its own matched distances.
  Evaluation evaluation{cad, p, pairing, best};
  *improved = evaluation.run() ? 1 : 0;
  *total = evaluation.total;
  return evaluation.status;
}

// Settles the ends whose image is forced before the search starts. Returns -1 both when no
// combination can work, with failure set, and when memory runs out, with failure untouched.
int drv_per_cover_combination(drv_cad *cad, drv_periodicity *p) {
  const int T = p->extremity_count;
  const auto tp = [&](int number) -> drv_trial_point & { return p->trial_points[number - 1]; };
  for (int t = 1; t <= T; ++t) {
    drv_trial_point &x = tp(t);
    if (x.image_count <= 1) continue;
    const drv_trial_point &u = tp(x.images[0]);
    // The first image can only go back to t, so t has to take it and its choice is fixed at 0.
    if (u.image_count == 1 && u.images[0] == t) {
      p->image_choice[t - 1] = 0;
      p->choice_fixed[t - 1] = 1;
    }
  }
  for (int t = 1; t <= T; ++t) {
    drv_trial_point &x = tp(t);
    if (x.image_count < 1) continue;
    const int u = x.images[0];
    if (u < 1 || u > T) continue;
    const drv_trial_point &y = tp(u);
    // Here the first image prefers another end than t, so t must fall back on its second image. If
    // trial 1 has images 5 and 9 while trial 5 has only 2, trial 1 is fixed on 9. This cannot undo
    // a choice fixed above, which required the image to point back to t.
    if (y.image_count < 1 || y.images[0] < 1 || y.images[0] > T || y.images[0] == t) continue;
    if (x.image_count < 2) {
      send_trace(cad, 5,
                 "Not possible to find a good combination. Check the periodicity and rerun with other periodic "
                 "tolerance and split sensibility\n");
      p->failure = 1;
      return -1;
    }
    p->image_choice[t - 1] = 1;
    p->choice_fixed[t - 1] = 1;
  }
  drv_intmap_free(p->linked_trials);
  p->linked_trials = drv_intmap_new(10, 10);
  if (!p->linked_trials) return -1;
  for (int k = 0; k < T; ++k) {
    const drv_trial_point &x = p->trial_points[k];
    if (x.image_count < 1) continue;
    const int u = x.images[0];
    if (u < 1 || u > T) continue;
    // An end and its first image that both have two images are linked in both directions, under
    // indices from 0: trials 2 and 7 give 1 to 6 and 6 to 1.
    if (x.image_count == 2 && tp(u).image_count == 2)
      if (drv_intmap_set(p->linked_trials, k, u - 1) == 0 || drv_intmap_set(p->linked_trials, u - 1, k) == 0)
        return -1;
  }
  return 0;
}

int drv_per_recover(drv_cad *cad, drv_periodic_pairing *pairing, int is_face, int index) {
  if (!cad || !cad->periodicity || !pairing) return -1;
  drv_periodicity *p = cad->periodicity;
  // A re-run starts from nothing: what an outer run built is released.
  drv_per_work_release(p);
  send_trace(cad, 100, "Initializing the edges_bis array\n");
  int removed = 0, status = 0;
  if (is_face) {
    status = drv_per_side_from_faces(cad, pairing->side1, pairing->count1, 1, p, 0, &removed);
    // Once side 1 reports its entities as removed, side 2 and the search are skipped, and the
    // pairing is dropped with the status unchanged. Side 2 starts at the curve count of side 1, so
    // side 1 has to be built first.
    if (status == 0 && !removed)
      status = drv_per_side_from_faces(cad, pairing->side2, pairing->count2, 2, p, p->edges_bis_count1, &removed);
  } else {
    status = drv_per_side_from_edges(cad, pairing->side1, pairing->count1, 1, p, 0);
    if (status == 0) status = drv_per_side_from_edges(cad, pairing->side2, pairing->count2, 2, p, p->edges_bis_count1);
  }
  if (status == 0 && !removed) {
    const int t = p->edges_bis_count1 + p->edges_bis_count2;
    status = drv_trial_points_resize(p, t);
    if (status == 0) {
      send_trace(cad, 100, "Completing the edges_bis array, construction of the trial_points array\n");
      p->extremity_count1 = p->extremity_count = 0;
      status = drv_per_build_trial_points(cad, p, pairing);
    }
    if (status == 0) status = search(cad, pairing, is_face, index);
  }
  if (removed) send_trace(cad, 100, "periodic entities removed : keep going without this periodicity requirement\n");
  drv_per_work_release(p);
  return status;
}
