#ifndef QV_CLEANER_TAVREL_PM_CONTOUR_H
#define QV_CLEANER_TAVREL_PM_CONTOUR_H

// Contour checks and orientation before a patch is meshed: each component
// must be a chain of edges, the outer contour counter-clockwise and each
// hole clockwise in the parameter plane, and each hole inside the outer
// contour.

#include "cleaner/tavrel/srcC/pm_patch.h"

namespace tavrel {

// 1 when, within every component, each edge ends where the next begins.
word pm_check_component_chains(const word *edges, word component_count, const word *component_edge_counts);
// 1 when the component's test polygon (n points; xyz may be null) turns the
// way it should (hole 0: outer contour, 1: a hole); else 0, after
// reversing it in place except for |algorithm| 1 (the run's algorithm).
word pm_orient_component(double *points, double *points_xyz, word n, word p, word hole);
// Renumbers the forced lines after the vertices a .. b were reversed.
void pm_reverse_forced_lines(word *line_edges, word line_count, const word *line_edge_counts, word a, word b);
double pm_relative_segment_distance(const double p[2], const double a[2], const double b[2]);
// 1 when every hole lies inside the outer contour (flag 1: a hole whose
// points all hug the outer contour fails).
word pm_check_inner_contours(const pm_patch &patch, word flag);

}  // namespace tavrel

#endif
