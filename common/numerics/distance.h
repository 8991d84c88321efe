#ifndef QV_NUMERICS_DISTANCE_H
#define QV_NUMERICS_DISTANCE_H

// Squared distances between points, segments and triangles, with the
// parameters of the closest points. Degenerate segments and triangles are
// handled (a point-like segment, a needle or a flat triangle).

#include "common/numerics/vec.h"

namespace qv {

// Point p to segment [a, b]; *t (if given) is the closest point's
// parameter in [0, 1] from a.
double point_segment_dist2(vec3 p, vec3 a, vec3 b, double *t = nullptr);
double point_segment_dist2(point2 p, point2 a, point2 b, double *t = nullptr);

// Segment [p0, p1] to segment [q0, q1]; *s and *t (if given) are the closest
// points' parameters along each, in [0, 1].
double segment_segment_dist2(vec3 p0, vec3 p1, vec3 q0, vec3 q1, double *s = nullptr, double *t = nullptr);

// Point p to triangle (a, b, c), boundary included; bary (if given)
// receives the closest point's barycentric weights of a, b and c.
double point_triangle_dist2(vec3 p, vec3 a, vec3 b, vec3 c, double bary[3] = nullptr);

// Triangles a and b of a mesh whose corners carry the vertex numbers ia and
// ib: their squared distance away from the corners they share (a shared
// corner is at distance 0 from both, which tells nothing of how close they
// come elsewhere): over each one's corners the other lacks, to the other
// triangle, and over the pairs of sides with no corner in common. Exact
// for triangles that do not cross and share no corner; infinite for one
// triangle given twice. The nearest points in *pa and *pb when given.
double triangles_apart_dist2(const int ia[3], const vec3 a[3], const int ib[3], const vec3 b[3], vec3 *pa = nullptr,
                             vec3 *pb = nullptr);

}  // namespace qv

#endif
