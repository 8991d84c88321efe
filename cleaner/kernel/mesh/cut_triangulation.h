#ifndef QV_CLEANER_COLLIDE_CUT_TRIANGULATION_H
#define QV_CLEANER_COLLIDE_CUT_TRIANGULATION_H

// Triangulation of one triangle cut by intersection lines: its corners, the
// points on its sides, the points inside and the cut segments as forced
// edges, in the triangle's own 2-D frame. No point is added: the points on
// the sides are shared with the neighbours, the segments with the triangles
// of the other surface.

#include <array>
#include <cstdint>
#include <vector>

struct cln_cut_triangulation {
  // Points 0, 1, 2 are the corners, counter-clockwise. side[i] is the side
  // (0: corner 0 to 1, 1: 1 to 2, 2: 2 to 0) of a side point, -1 inside,
  // 3 for a corner.
  std::vector<std::array<double, 2>> uv;
  std::vector<std::int32_t> side;
  // Side points in their order from the side's first corner.
  std::vector<std::int32_t> sidePoints[3];
  std::vector<std::array<std::int32_t, 2>> segments;
  std::vector<std::array<std::int32_t, 3>> triangles;  // the result, counter-clockwise

  void reset();
  // Indices of the new point.
  int addCorner(double u, double v);
  int addSidePoint(int s, double u, double v);
  int addInnerPoint(double u, double v);
  // Builds the triangles; false (a reason in *why) when a point falls on
  // another, outside the triangle or on a segment, or when segments cross.
  bool build(const char **why);

 private:
  bool sameSide(int a, int b) const;
  bool flat(int prev, int v, int next) const;
  int findTriangleWithEdge(int a, int b, int *corner) const;
  bool insertInner(int p);
  bool flipAllowed(int t, int k, bool keepSegments) const;
  void flip(int t, int k);
  bool isSegment(int a, int b) const;
  void delaunayPass(bool keepSegments);
  bool recoverSegment(int a, int b);
};

#endif
