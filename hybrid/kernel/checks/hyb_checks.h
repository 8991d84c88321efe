#ifndef QV_HYB_CHECKS_H
#define QV_HYB_CHECKS_H

// Volume, orientation and validity checks of the working mesh: the
// apparent volume that decides the surface's orientation, the compaction
// after merges, and the reports printed at high verbosity.

#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/kmesh/kmesh.h"

// ((b - a) . ((c - a) x (d - a))) / 6: positive for a right-handed tetrahedron.
double hyb_tet_volume(const double *a, const double *b, const double *c, const double *d);
// Sum over the front's faces of vol(A, B, C, P), P twice the bounding box's
// largest corner: negative for a closed surface whose normals point out.
double hyb_front_apparent_volume(const kmesh *k, const hyb_front *front);
// Vertices replaced by the end of their link chain (a number out of range
// is printed and kept; a chain that loops is cut), hexahedra with every
// vertical edge collapsed and tetrahedra with a repeated vertex dropped,
// inverted tetrahedra turned (tag 3). 0, or -5 without scratch memory.
int kmesh_compact(kmesh *k);
// Composite volumes: a pyramid (base v0..v3, apex v4) as vol(0, 1, 2, 4) +
// vol(0, 2, 3, 4); a prism (v0..v2 under v3..v5) as vol(0, 1, 2, 4) +
// vol(0, 2, 5, 4) + vol(0, 4, 5, 3).
double hyb_pyramid_volume(const kmesh *k, const int *v);
double hyb_prism_volume(const kmesh *k, const int *v);
// Elements with a corner tetrahedron of non-positive volume (exact sign),
// by kind: a tetrahedron itself, a pyramid's four base corners, a prism's
// six corners, a hexahedron's eight; a record with repeated vertices by its
// corners of distinct vertices, and invalid when none is left. Twisted
// prisms: those of them whose composite volume is still positive.
struct hyb_invalid_counts {
  int tetrahedra = 0, pyramids = 0, prisms = 0, hexahedra = 0;
  int twisted_prisms = 0;
  int on_sides = 0;  // of them, those with a corner on an imprinting side (`aux` marked, either sign)
};
int hyb_count_invalid_elements(const kmesh *k, hyb_invalid_counts *counts);
// The total of hyb_count_invalid_elements.
int hyb_count_nonpositive_elements(const kmesh *k);
// Faces (triangles and quadrangles, by their vertices) of three or more
// elements, and triangles whose two elements lie on the same side of them
// (the mesh folds there, each element valid on its own: judged by the
// elements' centres, exact signs): a volume mesh has neither.
struct hyb_face_faults {
  int overshared = 0, folded = 0;
  int folded_on_sides = 0;  // folded triangles with a corner on an imprinting side
};
hyb_face_faults hyb_count_face_faults(const kmesh *k);
int hyb_count_overshared_faces(const kmesh *k);
// All four tetrahedra of the pyramid (base v0..v3, apex v4) positive.
int hyb_pyramid_is_valid(const kmesh *k, const int *v);
// sqrt(6) / 36 x longest edge x total face area / volume: 1 for a regular
// tetrahedron, +infinity when the volume is not positive.
double hyb_tetra_quality(const double *a, const double *b, const double *c, const double *d);
// Reports of non-positive pyramids and prisms (verbose 11 or more) and of
// invalid ones (verbose above 10), on standard output.
void check_hybrid_volume(const kmesh *k, int verbose);
void check_hybrid_validity(const kmesh *k, int verbose);
// Largest sub-tetrahedron quality of every pyramid: the worst one and the
// histogram (nothing without pyramids); in debug mode the pyramids above
// 50 are printed and written to "pyra-%i.mesh" in the debug directory.
void hyb_report_pyramid_quality(const kmesh *k);
// Height over base of the prisms and hexahedra, and the prisms' heights.
double hyb_prism_aspect(const kmesh *k, const int *v);
double hyb_hexa_aspect(const kmesh *k, const int *v);
double hyb_prism_min_height(const kmesh *k, const int *v);
void hyb_report_layer_aspect(const kmesh *k);
// Text histogram of n values over ten thresholds; percentages 0 when n is 0.
void hyb_print_histogram(const double *values, int n, const double *thresholds, const char *label, const char *title);

#endif
