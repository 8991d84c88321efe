#ifndef QV_CLEANER_TAVREL_FRONT_H
#define QV_CLEANER_TAVREL_FRONT_H

// The advancing front of the paving: one closed, doubly linked loop of
// entries per contour loop, in a named array of the work memory, with a
// loop table and a list of spare entries. The header (10 words, the
// caller's, word k at front[k - 1]): 1 the entry table's start, 2 words
// per entry (5; 6 in zone mode), 3 the capacity (10 x the contour points),
// 4 the current entry, 5 the spare list's head, 6 the last positioned
// entry, 7 the loop table's start, 8 the loop count, 9 the mode (1 zone),
// 10 the size table's start (-1 in plain mode). An entry: 1 previous,
// 2 next, 3 point, 4 loop, 5 IE (the element last built next to it),
// 6 the zone word (zone mode: signed zone number, negative once the zone's
// start has moved on).

#include "cleaner/tavrel/srcMesh/point_grid.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// Word w (1 previous, 2 next, 3 point, 4 loop, 5 IE, 6 zone) of entry e.
inline word pm_front_word(pm_memory M, const word front[10], word e, word w) {
  return M[front[0] + (w - 1) + front[1] * (e - 1)];
}

// Element (i, j) of an array of r rows stored column after column.
word pm_array2d_get(const word *array, word r, word columns, word i, word j);
void pm_array2d_set(word *array, word r, word columns, word i, word j, word value);

// The front of ncomp loops over the npc contour points (points: npc point
// numbers loop after loop; counts: points per loop), in plain mode. false
// when the work memory refused (code 6 and the error exit).
bool front_init(pm_memory M, word front[10], const word *points, const word *counts, word npc, word ncomp);
// The same with a mode: 1 is the zone mode of the zone-layer mesher, whose
// zones (the per-zone table, their edges in zone_edges, zone after zone)
// mark each entry with the zone of the contour edge starting there, and
// whose sizes (one real an entry) run along each zone from its left size
// to its right one; a zone with no start on the front: its message, code
// 13 and the error exit.
bool front_init(pm_memory M, word front[10], const word *points, const word *counts, word npc, word ncomp, word mode,
                const word *zone_edges, const double *uv);
// The zone of component `component` whose edge starts at `point`, with
// that edge's length; 0 and 0 when none.
void pm_find_point_zone(const word *zone_edges, word component, word point, word &zone, double &length,
                        const double *uv);
// Size (the zone-mode real) of entry e; 0 in plain mode.
double pm_front_size(pm_memory M, const word front[10], word e);
void pm_front_set_size(pm_memory M, const word front[10], word e, double size);

// One operation by its code (2 erase, 3/23 set point, 4 join back, 5/25 set
// next point, 6/26/29/30 insert two, 7/28 join across, 8 join replacing,
// 9/27 join bridging two, 10 join); other codes do nothing. A spare list
// used up: code 6 and the error exit (false), the front unchanged.
bool pm_front_dispatch(pm_memory M, word front[10], word code, word ie, word p1, word p2, word e1, word e2);

// Positions the current entry on the start of zone z's priority number
// (zone words p or -p): error 1 when no loop has one, after its message.
void front_pos(pm_memory M, word front[10], word z, word &error);

// The entry holding p (entry unchanged when p is not on the front); a loop
// entry without a point (a corrupt front): code 6 and the error exit.
void pm_front_find_point(pm_memory M, const word front[10], word p, word &entry);
// The point n entries forward (n > 0) or -n backward from the current one.
word pm_front_point_at(pm_memory M, const word front[10], word n);
void pm_front_four_points(pm_memory M, const word front[10], word &p1, word &p2, word &p3, word &p4);
// A spare entry with point p and IE linked after the current one and made
// current; false (code 6, the error exit) with no spare entry left.
bool pm_front_insert_after(pm_memory M, word front[10], word p, word ie);
// The spare entries left, counted up to `wanted`.
word pm_front_spare_entries(pm_memory M, const word front[10], word wanted);
// Records the current entry for its loop, then moves to the next open loop.
void pm_front_next_loop(pm_memory M, word front[10]);
// flag 1 when the current entry's successor is its loop's table entry;
// then the sizes of that loop's points grow by the row growth factor.
void pm_front_row_check(pm_memory M, const word front[10], word &flag, double *sizes);
// The largest (3D edge length) / (mean size of its ends) over the element
// (P1, P2, P3[, P4]; P4 = 0 for a triangle); at least 0.
void pm_element_size_ratio(word p1, word p2, word p3, word p4, const double *sizes, const double *xyz, double &ratio);
// Stores the triangle (A, P, B) cut from the front, P the point of the
// current entry or of the one after it. mode <= 0 closes the ear at P (its
// entry leaves the loop, P leaves the plane grid `grid`, which may be
// null); mode > 0 keeps P and inserts an entry with A after the current
// one. A P at neither entry changes nothing (a message below verbosity 0);
// false also when no spare entry is left (code 6, the error exit).
bool cretri2d(word *elements, word &ne, word a, word p, word b, word mode, pm_memory M, word front[10],
              const pm_paving_grid *grid, const double *uv);
// The same with P leaving the surface grid (grid and its reference record,
// both null for none).
bool cretrian(word *elements, word &ne, word a, word p, word b, word mode, pm_memory M, word front[10],
              const pm_paving_grid *grid, const double *reference, const double *uv);

// Releases the point search's index of the last front built (the patch
// entry calls it when a run ends).
void pm_front_forget_points();
// Files the segments of the front just built (uv: the np points'
// parameter coordinates, the box its grid covers; the array must stay in
// place while the front lives), so the crossing check finds those near a
// box without walking the front. false when no index was made (the check
// walks).
bool pm_front_index_segments(pm_memory M, const word front[10], const double *uv, word np);
// Calls hit(context, s1, s2) on every segment of the front's live loops
// whose box may meet [lo, hi] (and some others), until it returns true:
// 1 then, 0 when none did, -1 when the front has no segment index.
int pm_front_segments_near(pm_memory M, const word front[10], const double lo[2], const double hi[2],
                           bool (*hit)(void *, word, word), void *context);

// Dump of the current loop below verbosity 0.
void front_writ(pm_memory M, const word front[10], const double *uv, word entry);

}  // namespace tavrel

#endif
