// Combinations of image choices of a pairing's trial points, and the
// pieces of both sides between consecutive chosen points.

#include <cstring>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/periodicity/drv_per_recovery.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Enumerates the image choices of a pairing's extremities like an odometer, then lists the curve
// pieces of both sides between two trial points. drv_per_next_combination leaves a valid choice in
// image_choice and the points it uses marked in trial_used. drv_per_step_pieces reads both: the
// choice gives the image points on the other side, and the marks drop pieces that run over a
// chosen point. A combination must therefore be found before its pieces are asked for. Trial
// numbers count from 1, the arrays they index from 0.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
// Steps of one search before it counts as exhausted: the odometer may have
// 2^T positions.
constexpr long kStepLimit = 1000000;

// The chosen image of extremity i (from 0).
int chosen(const drv_periodicity *p, int i) { return p->trial_points[i].images[p->image_choice[i]]; }

// 0 valid, 1 a point used twice, 2 not symmetric.
int test(drv_periodicity *p) {
  const int T = p->extremity_count;
  std::memset(p->trial_used, 0, sizeof(std::int32_t) * static_cast<std::size_t>(p->trial_point_count));
  for (int i = 0; i < T; ++i) {
    // An extremity from extremity_count1 on that is already an image makes no claim of its own.
    // With T = 4, extremity_count1 = 2 and choices 1 to 3 and 2 to 4, the first two turns mark all
    // four points and the last two are skipped.
    if (i >= p->extremity_count1 && p->trial_used[i]) continue;
    const int m = chosen(p, i);
    // A value of 0 or less claims no point, so several extremities may hold it at once.
    if (m > 0) {
      if (m > p->trial_point_count) return 1;
      if (p->trial_used[m - 1]) return 1;
      p->trial_used[m - 1] = 1;
    }
    p->trial_used[i] = 1;
  }
  for (int i = 0; i < T; ++i) {
    const int m = chosen(p, i);
    // The skipped extremities are checked here: if 1 chose 3, then 3 must have chosen 1. An image
    // above T is no extremity and has no choice to compare.
    if (m >= 1 && m <= T && chosen(p, m - 1) != i + 1) return 2;
  }
  return 0;
}

int partner(const drv_periodicity *p, int j) {
  int q = -1;
  return p->linked_trials && drv_intmap_find(p->linked_trials, j, &q) ? q : -1;
}

// One odometer step: false when exhausted.
bool step(drv_periodicity *p) {
  // The last extremity turns fastest. With two free, unlinked extremities of 2 and 3 images, the
  // choices (0, 2) become (1, 0).
  for (int j = p->extremity_count - 1; j >= 0; --j) {
    // A fixed choice is passed over and the carry goes on to the extremity before it; a fixed
    // first one ends the search.
    if (p->choice_fixed[j] >= 1) {
      if (j == 0) return false;
      continue;
    }
    const int b = p->image_choice[j] + 1;
    if (b < p->trial_points[j].image_count) {
      const int q = partner(p, j);
      if (q >= 0 && q < j) {
        // A linked extremity follows its earlier partner: it stays at 0 while the partner is at 0,
        // and otherwise takes 1.
        if (p->image_choice[q] == 0) {
          p->image_choice[j] = 0;
          continue;
        }
        p->image_choice[j] = 1;
        return true;
      }
      p->image_choice[j] = b;
      if (q > j) p->image_choice[q] = 1;
      return true;
    }
    if (j == 0) return false;
    p->image_choice[j] = 0;
  }
  return false;
}

}  // namespace

// Returns 0 with a valid combination in place, 1 when the search is exhausted. Mode 1 tests the
// current choices before moving; mode 2 first puts free linked pairs on image 1; other modes step
// at once, so repeated calls go from one valid combination to the next.
int drv_per_next_combination(drv_periodicity *p, int mode) {
  if (p->extremity_count <= 0) return 0;
  const int T = p->extremity_count;
  long steps = 0;
  if (mode == 2) {
    for (int j = T - 1; j >= 0; --j) {
      const int q = partner(p, j);
      if (p->choice_fixed[j] < 1 && q > j) p->image_choice[j] = p->image_choice[q] = 1;
    }
    const int r = test(p);
    if (r == 0) return 0;
    // A point used twice restarts the free choices from 0; a merely asymmetric start is kept and
    // stepped from.
    if (r == 1)
      for (int j = 0; j < T; ++j)
        if (p->choice_fixed[j] < 1) p->image_choice[j] = 0;
  } else if (mode == 1) {
    if (test(p) == 0) return 0;
  }
  while (true) {
    if (++steps > kStepLimit || !step(p)) return 1;
    if (test(p) == 0) return 0;
  }
}

namespace {

// A borrowed view of one side's curve table; index leads from a curve id to a position in table.
struct SideTable {
  drv_edges_bis_entry *table;
  int count;
  drv_intmap *index;
};

SideTable side_table(const drv_periodicity *p, int side_no) {
  return side_no == 1 ? SideTable{p->edges_bis1, p->edges_bis_count1, p->curve_index1}
                      : SideTable{p->edges_bis2, p->edges_bis_count2, p->curve_index2};
}

// The position of trial number t in the entry's list, 0 when absent.
int position_of(const drv_edges_bis_entry &e, int t) {
  for (int i = 0; i < e.trial_count; ++i)
    if (e.trials[i] == t) return i;
  return 0;
}

bool matched(const drv_periodicity *p, int entity, int a, int b) {
  const int ab[2] = {a, b};
  return p->matched_pairs && qv::key_multimap_find(p->matched_pairs, entity, ab) != 0;
}

// Ends are compared by representative, so a curve whose two end ids differ but were identified
// counts as closed.
bool closed(const drv_cad *cad, const drv_edge *e) {
  return drv_point_rep_id(cad, e->end_point_ids[0]) == drv_point_rep_id(cad, e->end_point_ids[1]);
}

// Has no destructor: whoever fills it must free items or hand them over. A failed push leaves the
// old array in items, so it can still be freed.
struct PieceList {
  drv_per_piece *items = nullptr;
  int count = 0, capacity = 0;
  bool push(const drv_per_piece &piece) {
    if (count == capacity) {
      const int grown = capacity > 0 ? 2 * capacity : 4;
      auto *bigger = qv::realloc_array(items, grown);
      if (!bigger) return false;
      items = bigger;
      capacity = grown;
    }
    items[count++] = piece;
    return true;
  }
};

int entry_of(const SideTable &s, const drv_edge *e) {
  int i = -1;
  return e && s.index && drv_intmap_find(s.index, e->curve_id, &i) && i >= 0 && i < s.count ? i : -1;
}

}  // namespace

// Replaces one side's piece list by the pieces joining a and b, in the direction from a to b. The
// three cases are two extremities, two interior points, and one of each; only the first looks at
// pass.
int drv_per_pieces_between(drv_cad *cad, int pass, drv_periodicity *p, int side_no, const drv_trial_point *a,
                           const drv_trial_point *b) {
  p->same_point_pieces = 0;
  const SideTable s = side_table(p, side_no);
  PieceList list;
  int status = 0;
  const auto piece = [&](int curve, int from, int to, int from_trial, int to_trial) {
    if (!list.push({curve, side_no, from, to, from_trial, to_trial})) status = kNoMemory;
  };
  const bool ext_a = a->kind == DRV_TRIAL_EXTREMITY, ext_b = b->kind == DRV_TRIAL_EXTREMITY;
  if (ext_a && ext_b) {
    const drv_topo_class *ca = drv_point_class(cad, a->point), *cb = drv_point_class(cad, b->point);
    const bool same = a->number == b->number;
    for (int k = 1; ca && cb && ca->curve_ids && cb->curve_ids && k <= ca->curve_ids->count && status == 0; ++k) {
      const int curve = ca->curve_ids->keys[k];
      if (!drv_intset_find(cb->curve_ids, curve)) continue;
      const drv_edge *e = drv_curve_edge(cad, curve);
      if (!e) continue;
      // From a point to itself only closed curves qualify; between two points, curves with equal
      // end ids are left out.
      if (same ? !closed(cad, e) : e->end_point_ids[0] == e->end_point_ids[1]) continue;
      const int i = entry_of(s, e);
      if (i < 0) continue;
      const drv_edges_bis_entry &entry = s.table[i];
      // Pass 0 takes border curves only, other passes take only the rest.
      if ((pass == 0) != (entry.curve_role == DRV_ROLE_BORDER)) continue;
      if (matched(p, entry.entity, a->number, b->number)) continue;
      const int n = entry.trial_count - 1;
      // The piece spans the whole trial list. With 4 trials it runs 0 to 3 when the list starts
      // with a, else 3 to 0.
      const bool forward = entry.trial_count > 0 && entry.trials[0] == a->number;
      piece(i, forward ? 0 : n, forward ? n : 0, a->number, b->number);
      if (same) {
        // A closed curve can be walked both ways, so it gives a second, reversed piece.
        p->same_point_pieces = 1;
        piece(i, forward ? n : 0, forward ? 0 : n, b->number, a->number);
      }
    }
  } else if (!ext_a && !ext_b) {
    // Interior points on different curves have no piece between them: the list ends empty with
    // status 0.
    if (a->edge && b->edge && a->edge->curve_id == b->edge->curve_id) {
      const int i = entry_of(s, a->edge);
      if (i < 0) {
        status = -1;
      } else if (!matched(p, s.table[i].entity, a->number, b->number)) {
        piece(i, position_of(s.table[i], a->number), position_of(s.table[i], b->number), a->number, b->number);
      }
    }
  } else {
    // One end of the curve of the interior point and that point.
    const drv_trial_point *end = ext_a ? a : b, *in = ext_a ? b : a;
    const int i = entry_of(s, in->edge);
    if (i < 0) {
      status = -1;
    } else {
      const drv_edges_bis_entry &entry = s.table[i];
      const int last = entry.trial_count - 1;
      const int at_end = drv_point_rep_id(cad, in->edge->end_point_ids[0]) == end->point ? 0 : last;
      const int at_in = position_of(entry, in->number);
      const bool loop = closed(cad, in->edge);
      // On a closed curve both list ends are the same point. With 5 trials, the interior one at 2
      // and a the extremity, the pieces are 0 to 2 and 4 to 2.
      for (int k = 0; k < (loop ? 2 : 1); ++k) {
        const int e = k == 0 ? at_end : (at_end == 0 ? last : 0);
        const int from = ext_a ? e : at_in, to = ext_a ? at_in : e;
        piece(i, from, to, entry.trials[from], entry.trials[to]);
      }
    }
  }
  if (status != 0) {
    quorvane_free(list.items);
    return status;
  }
  // The previous list is released only here, after success; a failure above leaves it as it was.
  drv_per_piece *&target = side_no == 1 ? p->pieces1 : p->pieces2;
  std::int32_t &count = side_no == 1 ? p->piece_count1 : p->piece_count2;
  quorvane_free(target);
  target = list.items;
  count = list.count;
  return 0;
}

namespace {

// Drops the pieces with a chosen point strictly inside: false when the
// list ends empty (it is then freed).
bool filter(drv_periodicity *p, int side_no) {
  drv_per_piece *&pieces = side_no == 1 ? p->pieces1 : p->pieces2;
  std::int32_t &count = side_no == 1 ? p->piece_count1 : p->piece_count2;
  const SideTable s = side_table(p, side_no);
  for (int k = 0; k < count;) {
    const drv_per_piece &q = pieces[k];
    const drv_edges_bis_entry &e = s.table[q.curve];
    // Pieces may run backwards, so the bounds are sorted and the ends excluded: from 4 to 1 tests
    // positions 2 and 3. The last piece then fills a dropped one's place, and k stays put to test
    // it.
    const int lo = q.from < q.to ? q.from : q.to, hi = q.from < q.to ? q.to : q.from;
    bool inside = false;
    for (int i = lo + 1; i < hi && !inside; ++i) {
      const int t = e.trials[i];
      inside = t >= 1 && t <= p->trial_point_count && p->trial_used[t - 1];
    }
    if (inside)
      pieces[k] = pieces[--count];
    else
      ++k;
  }
  if (count == 0) {
    quorvane_free(pieces);
    pieces = nullptr;
    return false;
  }
  return true;
}

}  // namespace

// Lists the pieces from t1 to t2 on side and those between their images on the other side. Status
// 0 does not promise pieces: the caller has to read the counts. same_point_pieces ends up
// describing the image side, since each listing resets it.
int drv_per_step_pieces(drv_cad *cad, int t1, int t2, int pass, drv_periodicity *p, int side) {
  quorvane_free(p->pieces1);
  quorvane_free(p->pieces2);
  p->pieces1 = p->pieces2 = nullptr;
  p->piece_count1 = p->piece_count2 = 0;
  const int s = side == 1 ? 1 : 2, other = 3 - s;
  const int n = p->trial_point_count;
  if (t1 < 1 || t1 > n || t2 < 1 || t2 > n) return -1;
  // Only extremities have a choice; other trial points use their first image.
  const auto image = [&](int t) {
    return t <= p->extremity_count ? p->trial_points[t - 1].images[p->image_choice[t - 1]]
                                   : p->trial_points[t - 1].images[0];
  };
  if (const int status = drv_per_pieces_between(cad, pass, p, s, &p->trial_points[t1 - 1], &p->trial_points[t2 - 1]);
      status != 0)
    return status;
  const int i1 = image(t1), i2 = image(t2);
  if (i1 < 1 || i1 > n || i2 < 1 || i2 > n) return -1;
  if (const int status =
          drv_per_pieces_between(cad, pass, p, other, &p->trial_points[i1 - 1], &p->trial_points[i2 - 1]);
      status != 0)
    return status;
  // Once side 1 is empty, side 2 keeps its unfiltered list.
  if (!filter(p, 1)) return 0;
  filter(p, 2);
  return 0;
}
