#ifndef QV_HYB_NORMALS_H
#define QV_HYB_NORMALS_H

// Extrusion vectors at the boundary vertices of the working mesh, and the
// symmetric 3x3 eigen-solver they rest on.

#include "hybrid/kernel/kmesh/kmesh.h"

// What the normals read of the session.
struct hyb_normal_settings {
  int offset_mode;         // 1 offset (default), 0 average
  int imprint_mode;        // 0 none, 1 imprinting, 2 snapping
  int imprint_tag_count;   // faces of these tags take no part unless the mode is none
  const int *imprint_tags;
  // The eigen-solver of offset mode; null is newton3. newton3 cannot fail on
  // the matrix of finite unit normals built here (docs/hybrid.md), so this
  // is how a test reaches the fallback of a failed solve.
  int (*eigen_solver)(const double a[9], double eigenvalues[3], double eigenvectors[3][3]);
};

// Writes k->normals (allocated and zeroed by the caller) at every vertex:
// offset mode, the vector x with x . n = 1 in the least-squares sense over
// the unit normals n of the incident faces; average mode, the
// angle-weighted unit normal, lengthened at the vertices in front of which
// a containing face's centroid lies. 0, or -5 when the scratch storage
// cannot be obtained.
int hyb_compute_vertex_normals(kmesh *k, const hyb_normal_settings *settings);

// Eigenvalues and unit eigenvectors (vector i for value i) of the symmetric
// matrix a (row by row). 1: three distinct values or a trivial matrix
// (values its diagonal, vectors the axes); 2: a double value; 3: a triple
// one; 0: failure, reported on standard error.
int newton3(const double a[9], double eigenvalues[3], double eigenvectors[3][3]);

// flags[v] = hyb_point_in_front_of_vertex(v, centroid) for the faces
// containing v, the last face (triangles, then quadrangles) deciding.
void hyb_mark_concave_vertices(const kmesh *k, int *flags);
// 1 when the point lies strictly on the side of vertex v its vector points to.
int hyb_point_in_front_of_vertex(const kmesh *k, int vertex, const double point[3]);

#endif
