#ifndef QV_PLEXURA_PXR_P2_VALIDITY_H
#define QV_PLEXURA_PXR_P2_VALIDITY_H

// Validity of second-order elements and the sampling with which the
// rectification passes look for better node positions on a face.
//
// A 6-node triangle is judged through a quadratic tetrahedron built on it
// towards a far apex: the Jacobian determinant of that tetrahedron is a
// cubic whose Bernstein coefficients bound it from below. A 9-node
// quadrangle is judged through four 6-node triangles on its diagonals, the
// centre standing for the middle of both. The tests allocate nothing.

#include "plexura/kernel/mesh/pxr_containers.h"
#include "plexura/kernel/mesh/pxr_mesh.h"

// nodes: vertices 0..3, then the middles of edges 0-1, 1-2, 2-0, 0-3, 1-3,
// 2-3. Sets *invalid = 1 (and ratio 0) as soon as a coefficient is at most
// threshold, else leaves it and gives max / min of the coefficients. Scaled
// (absolute = 0) divides each Jacobian column by its length.
int pxr_p2_tetra_bezier_jacobian(const double (*nodes)[3], int *invalid, double *ratio, int absolute,
                                 double threshold);

// 0 valid, 1 invalid or degenerate: failing is the corner 1, 2 or 3 with the
// smallest control volume (-1, volume 0 for collinear corners). The mesh
// gives the scaled or absolute mode and its threshold.
int pxr_p2_triangle_validity(const pxr_mesh *mesh, const double p0[3], const double p1[3], const double p2[3],
                             const double m01[3], const double m12[3], const double m20[3], int *failing,
                             double *volume, double *ratio);
// 0 valid, 1 invalid: failing 1..4 (or -1), volume the smallest failing
// volume (+inf when none).
int pxr_p2_quad_validity(const pxr_mesh *mesh, const double p0[3], const double p1[3], const double p2[3],
                         const double p3[3], const double m01[3], const double m12[3], const double m23[3],
                         const double m30[3], const double centre[3], int *failing, double *volume,
                         double *ratio);
// The coordinates of an element's ten node slots; a missing side or centre
// node stands at the straight middle.
void pxr_mesh_element_points(const pxr_mesh *mesh, const pxr_element &e, double x[10][3]);
// The test on an element with its vertices' coordinates; a missing side or
// centre node stands at the straight middle.
int pxr_mesh_element_validity(const pxr_mesh *mesh, int element, int *failing, double *volume, double *ratio);
// 1.0 when the element is valid with its node slot (4..8) at X, else the
// failing corner's volume; failing is that corner (0 when valid).
double pxr_mesh_element_validity_with_node(const pxr_mesh *mesh, int element, int slot, const double X[3],
                                           int *failing);

// A sample handed to a candidate evaluation: barycentric weights of the
// point in its (u,v) triangle (null for band samples), the face, its (u,v)
// and surface point. 0 to go on.
using pxr_candidate_fn = int (*)(const double *weights, quorvane_cad_face_t *face, const double uv[2],
                                 const double xyz[3], void *context);

// Barycentric grid of resolution_1 x resolution_2 over each element
// location of the list, then (with_curved_sides) bands beside the sides
// that deviate from their CAD edge. 0, -1 for a resolution below 1, or the
// first non-zero status of evaluate.
int pxr_sample_element_patches(pxr_mesh *mesh, int with_curved_sides, const pxr_int_stack *locations,
                               int resolution_1, int resolution_2, pxr_candidate_fn evaluate, void *context);
// (resolution + 1)^2 points in a band of the given width outside the side
// (a, b), away from `opposite`, kept when inside the trimmed face. 0, -1 for
// a side of length 0, the status of the trimmed-face test, or the first
// non-zero status of evaluate.
int pxr_sample_side_band(pxr_mesh *mesh, quorvane_cad_face_t *face, const double a[2], const double b[2],
                         const double opposite[2], int resolution, double width, pxr_candidate_fn evaluate,
                         void *context);

// ---- Candidate evaluations (each returns 0) ----------------------------------

// One side or centre node of an element: slot 1..3 (triangle) or 1..5
// (quadrangle) for node slots 4..8. In band when |E1 - X|^2 / (|E1 - X|^2 +
// |E2 - X|^2) is within ratio * (1 -+ tolerance).
struct pxr_side_node_candidate {
  pxr_mesh *mesh;
  int element;
  int slot;
  int expected_failing;
  double end1[3], end2[3];
  double ratio, tolerance;
  double min_weights[3];
  double reference_uv[2];
  // The best candidate so far.
  int found;
  double value;
  int in_band;
  double distance;  // squared (u,v) distance to reference_uv
  double uv[2], xyz[3];
};
int pxr_candidate_side_node(const double *weights, quorvane_cad_face_t *face, const double uv[2],
                            const double xyz[3], void *context);

// A node shared by up to two elements (second = 0 when alone), within
// radius of its position; start with sum = +inf and values below -4.
struct pxr_shared_node_candidate {
  pxr_mesh *mesh;
  int first, second;
  int node;
  double end1[3], end2[3];
  double radius_sq;
  // The best candidate so far.
  double sum;
  double values[2];
  int found;
  quorvane_cad_face_t *face;
  double distance;  // squared distance to the node
  double uv[2], xyz[3];
};
int pxr_candidate_shared_node(const double *weights, quorvane_cad_face_t *face, const double uv[2],
                              const double xyz[3], void *context);

// The centre of a quadrangle.
struct pxr_quad_centre_candidate {
  pxr_mesh *mesh;
  int element;
  double centre[3];
  // The best candidate so far.
  int found;
  double value;
  double distance;  // squared distance to centre
  double uv[2], xyz[3];
};
int pxr_candidate_quad_centre(const double *weights, quorvane_cad_face_t *face, const double uv[2],
                              const double xyz[3], void *context);

// The sample nearest to a target point.
struct pxr_nearest_point {
  double target[3];
  double distance;  // squared
  int found;
  int mark;
  double uv[2], xyz[3];
};
int pxr_nearest_point_candidate(const double *weights, quorvane_cad_face_t *face, const double uv[2],
                                const double xyz[3], void *context);

// ---- Jacobian work record of a rectification pass ---------------------------

struct pxr_jacobian_vertex {
  int attempts;
  int key;        // second ordering key
  int choice[4];  // shared corner, other end, node, caller's value
  int on_cad_edge_side;
};

struct pxr_jacobian_work {
  int vertex_count, element_count;
  pxr_jacobian_vertex *vertices;  // 1-based, slot 0 unused
  double *measures;               // per element, 1-based
  std::uint8_t *marks;            // per element, 1-based
  pxr_int_stack *current, *next;
  int sampling_factor;
  double tolerance;
  double band_ratio;
};

// null when a count is 0 or memory runs out.
pxr_jacobian_work *pxr_jacobian_work_new(int vertex_count, int element_count);
void pxr_jacobian_work_free(pxr_jacobian_work *work);
// Queues the element (when asked and unmarked) and the unmarked live
// elements across the side (p, q), clearing their known-valid flag. 0 or -5.
int pxr_jacobian_work_queue_side(pxr_mesh *mesh, pxr_jacobian_work *work, int element, int queue_element,
                                 const int *side);
// Finer sampling and a wider band as the passes go on.
void pxr_adjust_sampling(pxr_mesh *mesh, pxr_jacobian_work *work, int pass);
// 14, 8, 6 or 4 samples by the squared length against the reference, times
// the sampling factor.
int pxr_sample_count(const pxr_jacobian_work *work, double squared_length, double squared_reference);

#endif
