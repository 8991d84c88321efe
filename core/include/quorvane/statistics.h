/*
 * Declares a C interface that judges a mesh in two layers. The lower layer takes a const mesh and
 * an element number and writes the figures of that one element to an array owned by the caller.
 * The upper layer surveys a whole mesh and sends its findings as messages, handing back just a
 * status, so code that needs the numbers themselves has to call the measures. Reports on one
 * measure differ by suffix: a readable form, a form with prefixed lines and, for many measures,
 * the same two with thresholds chosen by the caller. Nothing is kept between calls, so they may
 * come in any order once the mesh is filled.
 */
#ifndef QUORVANE_STATISTICS_H
#define QUORVANE_STATISTICS_H

/* Element quality measures and mesh statistics reports. Every function reads
 * the mesh only through its accessors, so it works on any mesh. */

/* Threads: the measures and reports keep no state and only read the mesh:
 * they may run on several threads at once, on one mesh too while nothing
 * changes it and its getters write nothing (the in-memory mesh's). */

#include "quorvane/export.h"
#include "quorvane/mesh.h"

/* Opens the region that QUORVANE_END_DECLS closes at the bottom; a new declaration belongs between
   the two, an include above them. C has no overloading and its symbols do not carry parameter
   types, so each form of a report needs its own name. Changing the parameters of an existing
   function would still link with callers built earlier, and then misread their arguments. */
QUORVANE_BEGIN_DECLS

/* Element quality measures: one element's value(s) written to out; 0, -1
 * for a NULL mesh or out, or the failing accessor's status. */
QUORVANE_API int quorvane_mesh_get_triangle_area(const quorvane_mesh_t *mesh, int element, double *out);
/* Several values come back through one pointer: a triangle has three angles, so out must have room
   for three doubles. No capacity is passed, so a shorter array would be overrun without an error
   status. */
QUORVANE_API int quorvane_mesh_get_triangle_angles(const quorvane_mesh_t *mesh, int element, double *out);
/* Equiangle skew, in its common definition, compares the extreme angles with those of the ideal
   shape, 60 degrees for a triangle. Angles of 30, 60 and 90 give (90 - 60) / (180 - 60) = 0.25 and
   (60 - 30) / 60 = 0.5, and the larger, 0.5, is the skew. An equilateral triangle gives 0. */
QUORVANE_API int quorvane_mesh_get_triangle_equiangle_skew(const quorvane_mesh_t *mesh, int element,
                                                           double *out);
/* Compare the status with 0 and not with -1: a failing accessor's status is passed on as it is, so
   other values can come back from the measures. Read out after a 0 and not otherwise. */
QUORVANE_API int quorvane_mesh_get_triangle_aspect_ratio(const quorvane_mesh_t *mesh, int element,
                                                         double *out);
/* A measure of its own beside the aspect ratio, with the same signature. The compiler cannot tell
   the two apart, so a mixed-up call shows up just as odd numbers. */
QUORVANE_API int quorvane_mesh_get_triangle_inverse_aspect_ratio(const quorvane_mesh_t *mesh, int element,
                                                                 double *out);
/* Room for four doubles is needed here, one per corner. The corner angles add up to 360 degrees
   when the quadrangle is flat and convex, but to less when it is warped, so their sum is no test
   of a correct result. */
QUORVANE_API int quorvane_mesh_get_quadrangle_angles(const quorvane_mesh_t *mesh, int element, double *out);
/* The ideal angle is 90 degrees here, not 60. By the common definition a rhombus with angles of 60
   and 120 gives (120 - 90) / 90 and (90 - 60) / 90, both 0.33, and a rectangle gives 0 however
   long it is. Skew therefore does not replace the aspect ratio. */
QUORVANE_API int quorvane_mesh_get_quadrangle_equiangle_skew(const quorvane_mesh_t *mesh, int element,
                                                             double *out);
QUORVANE_API int quorvane_mesh_get_quadrangle_aspect_ratio(const quorvane_mesh_t *mesh, int element,
                                                           double *out);
QUORVANE_API int quorvane_mesh_get_quadrangle_inverse_aspect_ratio(const quorvane_mesh_t *mesh, int element,
                                                                   double *out);
/* Three points lie in one plane whatever their positions, so planarity says something from four
   vertices on. That is why it has no triangle counterpart. */
QUORVANE_API int quorvane_mesh_get_quadrangle_planarity(const quorvane_mesh_t *mesh, int element,
                                                        double *out);
/* Volume depends on the length unit of the coordinates: a mesh scaled by 10 has volumes 1000 times
   as large. Limits on it must follow the scale of the mesh, unlike limits on angles or on ratios
   of lengths. */
QUORVANE_API int quorvane_mesh_get_tetrahedron_volume(const quorvane_mesh_t *mesh, int element, double *out);
/* A tetrahedron has six angles between its faces alone, so an array sized for the triangle or the
   quadrangle getter should not be reused here. */
QUORVANE_API int quorvane_mesh_get_tetrahedron_angles(const quorvane_mesh_t *mesh, int element, double *out);
QUORVANE_API int quorvane_mesh_get_tetrahedron_equiangle_skew(const quorvane_mesh_t *mesh, int element,
                                                              double *out);
QUORVANE_API int quorvane_mesh_get_tetrahedron_aspect_ratio(const quorvane_mesh_t *mesh, int element,
                                                            double *out);
QUORVANE_API int quorvane_mesh_get_tetrahedron_inverse_aspect_ratio(const quorvane_mesh_t *mesh, int element,
                                                                    double *out);
/* The shape factor is declared for the four volume kinds, each with its own function and no common
   entry that picks by kind. Code that walks a mixed mesh has to go through the kinds one after
   another and call the matching getter. */
QUORVANE_API int quorvane_mesh_get_tetrahedron_shape_factor(const quorvane_mesh_t *mesh, int element,
                                                            double *out);
/* For pyramids, as for prisms, the shape factor is the one measure that can be read per element;
   angles, skew and aspect ratios have no getter for these two kinds. */
QUORVANE_API int quorvane_mesh_get_pyramid_shape_factor(const quorvane_mesh_t *mesh, int element,
                                                        double *out);
QUORVANE_API int quorvane_mesh_get_prism_shape_factor(const quorvane_mesh_t *mesh, int element, double *out);
/* Hexahedra have aspect ratios and a shape factor but no angle or skew getter, so a loop that
   treats the volume kinds alike has to leave those measures out here. */
QUORVANE_API int quorvane_mesh_get_hexahedron_aspect_ratio(const quorvane_mesh_t *mesh, int element,
                                                           double *out);
QUORVANE_API int quorvane_mesh_get_hexahedron_inverse_aspect_ratio(const quorvane_mesh_t *mesh, int element,
                                                                   double *out);
QUORVANE_API int quorvane_mesh_get_hexahedron_shape_factor(const quorvane_mesh_t *mesh, int element,
                                                           double *out);

/* Per-measure reports, sent as information messages through the mesh's
 * context. Plain: human-readable with the default thresholds; _valid:
 * "VALID.<prefix>." lines; _with_custom_histogram: the caller's n
 * thresholds (n = 0: the defaults). Each returns 0, or -1 on failure. */
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_area(quorvane_mesh_t *mesh);
/* The prefix is put between two dots by the report, so pass it without one: "before" gives lines
   that start with "VALID.before.". Different prefixes keep the lines of two calls apart, for
   instance the same report before and after a change to the mesh. */
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_area_valid(quorvane_mesh_t *mesh,
                                                                      const char *prefix);
/* The array must hold at least n doubles; it is const, so one array can serve several calls.
   Thresholds are limits on the measure itself, here an area: if the coordinates are multiplied by
   10, the areas grow by 100, and thresholds of 0.5 and 2 must become 50 and 200 to sort the
   triangles the same way. */
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_area_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
/* The prefix comes before n and the thresholds, so the order is that of the _valid form with the
   histogram arguments added at the end. The sibling reports keep this order too, which lets
   callers treat them through one function pointer type. */
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_area_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_angles(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_angles_valid(quorvane_mesh_t *mesh,
                                                                        const char *prefix);
/* Thresholds are limits on angles here, so they must be in the unit the report uses for them. They
   hold for meshes of different size, since scaling a mesh leaves its angles as they are. */
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_angles_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_angles_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_aspect_ratio(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_aspect_ratio_valid(quorvane_mesh_t *mesh,
                                                                              const char *prefix);
/* An aspect ratio has no unit, so one set of thresholds can serve meshes of different scale, which
   does not hold for the area report. */
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_aspect_ratio_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_aspect_ratio_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_inverse_aspect_ratio(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_inverse_aspect_ratio_valid(quorvane_mesh_t *mesh,
                                                                                      const char *prefix);
/* Choose the thresholds for this measure and do not carry them over from the aspect ratio report:
   the values lie on another scale, and the shared signature hides the mistake. */
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_inverse_aspect_ratio_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_inverse_aspect_ratio_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
/* Takes a mesh that is not const, as the other reports do, although the report reads it and no
   more. Code that holds a const mesh can call the measures directly but not the reports. */
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_angles(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_angles_valid(quorvane_mesh_t *mesh,
                                                                          const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_angles_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_angles_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_aspect_ratio(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_aspect_ratio_valid(quorvane_mesh_t *mesh,
                                                                                const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_aspect_ratio_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_aspect_ratio_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_inverse_aspect_ratio(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_inverse_aspect_ratio_valid(quorvane_mesh_t *mesh,
                                                                                        const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_inverse_aspect_ratio_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_inverse_aspect_ratio_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
/* The report counterpart of the planarity getter. Quadrangles are the one kind with this report;
   the faces of hexahedra, prisms and pyramids are not offered for it as such. */
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_planarity(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_planarity_valid(quorvane_mesh_t *mesh,
                                                                             const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_planarity_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_planarity_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_volume(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_volume_valid(quorvane_mesh_t *mesh,
                                                                           const char *prefix);
/* With thresholds given as volumes, the scale of the mesh counts even more than for areas:
   doubling the coordinates multiplies the volumes by 8, so a threshold of 1 has to become 8. */
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_volume_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_volume_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_angles(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_angles_valid(quorvane_mesh_t *mesh,
                                                                           const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_angles_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_angles_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_aspect_ratio(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_aspect_ratio_valid(quorvane_mesh_t *mesh,
                                                                                 const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_aspect_ratio_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_aspect_ratio_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_inverse_aspect_ratio(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_inverse_aspect_ratio_valid(
    quorvane_mesh_t *mesh, const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_inverse_aspect_ratio_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
/* The return type stands alone on this line and the name starts the next one, so a text search for
   "int" followed by the name finds the sibling declarations but misses this one. */
QUORVANE_API int
quorvane_mesh_compute_statistics_tetrahedron_inverse_aspect_ratio_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
/* The shape factor can be followed from the report down to one element: when the histogram shows
   poor values, a loop over the tetrahedra with the getter tells which elements they belong to. */
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_shape_factor(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_shape_factor_valid(quorvane_mesh_t *mesh,
                                                                                 const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_shape_factor_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_shape_factor_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
/* Element validity has no per-element getter among the measures, for tetrahedra as for the other
   volume kinds. The report therefore tells about the mesh as a whole, and this interface gives no
   direct way from its figures back to an element. */
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_element_validity(quorvane_mesh_t *mesh);
/* The two words in the name mean different things: "element_validity" is the measure, the final
   "_valid" is the output form with "VALID." lines. The function does not check whether the report
   without the suffix succeeded. */
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_element_validity_valid(quorvane_mesh_t *mesh,
                                                                                     const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_element_validity_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_element_validity_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_pyramid_shape_factor(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_pyramid_shape_factor_valid(quorvane_mesh_t *mesh,
                                                                             const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_pyramid_shape_factor_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_pyramid_shape_factor_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
/* Not the same report as the face element validity further down, which is a share of elements and
   takes no thresholds. This one has a histogram form, so the two should not be swapped for each
   other. */
QUORVANE_API int quorvane_mesh_compute_statistics_pyramid_element_validity(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_pyramid_element_validity_valid(quorvane_mesh_t *mesh,
                                                                                 const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_pyramid_element_validity_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_pyramid_element_validity_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_prism_shape_factor(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_prism_shape_factor_valid(quorvane_mesh_t *mesh,
                                                                           const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_prism_shape_factor_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_prism_shape_factor_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
/* Each report covers a single kind, so the validity of a mixed volume mesh takes four calls, one
   per kind, and the caller has to combine their statuses. */
QUORVANE_API int quorvane_mesh_compute_statistics_prism_element_validity(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_prism_element_validity_valid(quorvane_mesh_t *mesh,
                                                                               const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_prism_element_validity_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_prism_element_validity_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_aspect_ratio(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_aspect_ratio_valid(quorvane_mesh_t *mesh,
                                                                                const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_aspect_ratio_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_aspect_ratio_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_inverse_aspect_ratio(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_inverse_aspect_ratio_valid(quorvane_mesh_t *mesh,
                                                                                        const char *prefix);
/* As for the other kinds, n = 0 falls back to the built-in thresholds, so a caller with an
   optional list of limits can use this one form and need not branch to the plain one. */
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_inverse_aspect_ratio_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_inverse_aspect_ratio_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_shape_factor(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_shape_factor_valid(quorvane_mesh_t *mesh,
                                                                                const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_shape_factor_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_shape_factor_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_element_validity(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_element_validity_valid(quorvane_mesh_t *mesh,
                                                                                    const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_element_validity_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_element_validity_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
/* The skew reports come in the plain and the _valid form, with no variant for custom thresholds.
   Whoever needs other limits has to call the skew getter per element and count into bins of their
   own. */
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_equiangle_skew(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_equiangle_skew_valid(quorvane_mesh_t *mesh,
                                                                                const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_equiangle_skew(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_equiangle_skew_valid(quorvane_mesh_t *mesh,
                                                                                  const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_equiangle_skew(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_equiangle_skew_valid(quorvane_mesh_t *mesh,
                                                                                   const char *prefix);

/* Statistics of the lengths of the distinct edges of one element kind;
 * no histogram unless thresholds are given. The volume report runs the
 * tetrahedron, hexahedron, pyramid and prism reports in a row. */
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_edge_length(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_edge_length_valid(quorvane_mesh_t *mesh,
                                                                             const char *prefix);
/* Here n = 0 means no histogram, since edge lengths have no default thresholds; for the measures
   above the same argument brings the defaults. Lengths scale with the coordinates, so the limits
   have to be chosen for the mesh at hand. */
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_edge_length_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_triangle_edge_length_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
/* An edge is taken once however many elements share it, which keeps inner edges from weighing more
   than boundary ones. Two quadrangles with a common edge contribute 7 lengths, not 8. */
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_edge_length(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_edge_length_valid(quorvane_mesh_t *mesh,
                                                                               const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_edge_length_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_quadrangle_edge_length_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
/* The triangle and quadrangle reports cannot be added up to a surface figure: a triangle and a
   quadrangle with a common edge have 3 and 4 edges there, but 6 distinct edges between them. */
QUORVANE_API int quorvane_mesh_compute_statistics_surface_edge_length(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_surface_edge_length_valid(quorvane_mesh_t *mesh,
                                                                            const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_surface_edge_length_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_surface_edge_length_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
/* Two tetrahedra with a common face have 9 distinct edges, not 12, because the 3 edges of that
   face belong to both. A mean worked out from six edges per element would thus differ from the
   reported one. */
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_edge_length(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_edge_length_valid(quorvane_mesh_t *mesh,
                                                                                const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_edge_length_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_edge_length_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_pyramid_edge_length(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_pyramid_edge_length_valid(quorvane_mesh_t *mesh,
                                                                            const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_pyramid_edge_length_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_pyramid_edge_length_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
/* A hexahedron has 12 edges, and two that share a face have 20 distinct ones instead of 24. In a
   large block most edges are shared by four elements, so the number of lengths is far below 12 per
   element. */
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_edge_length(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_edge_length_valid(quorvane_mesh_t *mesh,
                                                                               const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_edge_length_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_edge_length_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_prism_edge_length(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_prism_edge_length_valid(quorvane_mesh_t *mesh,
                                                                          const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_prism_edge_length_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_prism_edge_length_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);
/* Edges are distinct within one kind, not across kinds, as this is a run of four separate reports.
   A hexahedron with a pyramid on one face gives 12 lengths in one report and 8 in another, 20 in
   all, though the mesh has 16 edges; the 4 around the common face appear in both. */
QUORVANE_API int quorvane_mesh_compute_statistics_volume_edge_length(quorvane_mesh_t *mesh);
/* One prefix serves the four reports, so all their lines share the same "VALID.<prefix>." start
   and the kind cannot be told from the prefix. */
QUORVANE_API int quorvane_mesh_compute_statistics_volume_edge_length_valid(quorvane_mesh_t *mesh,
                                                                           const char *prefix);
/* One list of thresholds is used for the four kinds. If the kinds differ much in size, call their
   reports one by one, each with limits of its own. */
QUORVANE_API int quorvane_mesh_compute_statistics_volume_edge_length_with_custom_histogram(
    quorvane_mesh_t *mesh, int n, const double *thresholds);
QUORVANE_API int quorvane_mesh_compute_statistics_volume_edge_length_with_custom_histogram_valid(
    quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds);

/* Share of the elements of a kind whose faces all see the element's
 * centroid on their inner side. */
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_face_element_validity(quorvane_mesh_t *mesh);
/* One face that sees the centroid from the wrong side is enough to take the element out of the
   share: with 200 elements and one such face, 199 of 200 remain, or 99.5 percent. In a tetrahedron
   the centroid lies a quarter of the height above each face, so its four faces agree, and a
   failure points to reversed node order or a flat element. */
QUORVANE_API int quorvane_mesh_compute_statistics_tetrahedron_face_element_validity_valid(
    quorvane_mesh_t *mesh, const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_pyramid_face_element_validity(quorvane_mesh_t *mesh);
/* Pyramids have a quadrangular face that may be warped, so unlike in a tetrahedron one face can
   fail while the others pass. */
QUORVANE_API int quorvane_mesh_compute_statistics_pyramid_face_element_validity_valid(quorvane_mesh_t *mesh,
                                                                                      const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics_prism_face_element_validity(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_prism_face_element_validity_valid(quorvane_mesh_t *mesh,
                                                                                    const char *prefix);
/* Each of the six faces has to pass. Moving a single vertex far enough can turn the three faces
   that meet there and leave the other three as they were, so the element fails although half its
   faces are in order. */
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_face_element_validity(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_hexahedron_face_element_validity_valid(
    quorvane_mesh_t *mesh, const char *prefix);

/* Element counts, triangle/quadrangle shares, the full report printed
 * after a run (its _valid form ends with the topological report), the older
 * short report, and free/non-manifold edges with their components. */
QUORVANE_API int quorvane_mesh_compute_statistics_element_count(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_element_count_valid(quorvane_mesh_t *mesh,
                                                                      const char *prefix);
/* Concerns the two surface kinds alone, triangles and quadrangles; tetrahedra and the other volume
   elements do not enter these shares. */
QUORVANE_API int quorvane_mesh_compute_statistics_2D_element_ratio(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_statistics_2D_element_ratio_valid(quorvane_mesh_t *mesh,
                                                                         const char *prefix);
QUORVANE_API int quorvane_mesh_compute_statistics(quorvane_mesh_t *mesh);
/* The topological report is already part of this output. Calling
   quorvane_mesh_compute_topological_statistics_valid with the same prefix as well would send those
   lines twice. */
QUORVANE_API int quorvane_mesh_compute_statistics_valid(quorvane_mesh_t *mesh, const char *prefix);
/* Has neither a _valid form nor thresholds, so its output cannot be given a prefix; use the full
   report where the lines have to be told apart. */
QUORVANE_API int quorvane_mesh_compute_statistics0(quorvane_mesh_t *mesh);
/* In the usual sense a free edge belongs to one face and a non-manifold edge to more than two. Two
   triangles with a common edge have 4 free edges and none that is non-manifold; a third triangle
   on that same edge makes it non-manifold and brings the free edges to 6. A closed surface has no
   free edge, so any reported there marks a hole or an unjoined seam. */
QUORVANE_API int quorvane_mesh_compute_topological_statistics(quorvane_mesh_t *mesh);
QUORVANE_API int quorvane_mesh_compute_topological_statistics_valid(quorvane_mesh_t *mesh,
                                                                    const char *prefix);

/* Must stay after the last declaration and inside the include guard, so that the opening and
   closing macros are both seen or both skipped when the header is included again. */
QUORVANE_END_DECLS

#endif
