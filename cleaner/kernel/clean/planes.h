#ifndef QV_CLEANER_COLLIDE_PLANES_H
#define QV_CLEANER_COLLIDE_PLANES_H

// Planar regions of the surface and their remeshing: regions of nearly
// coplanar triangles of one domain are grown, those of more than five
// triangles holding a cap (a triangle whose height is small against its
// edges) are kept, their long boundary edges split, and each is replaced by
// the patch mesher's triangulation of its boundary in its plane.

#include <cstdint>

#include "cleaner/kernel/base/pool.h"

struct Stl_Bool;
struct Stl_Domain;
struct Stl_Maillage;
struct Stl_Point;
struct Stl_Triangle;

struct Stl_Plane {
  Stl_Maillage *mesh = nullptr;
  cln_pool triangles{};  // Stl_Triangle *, 1024 a chunk; valid while the region is kept
  std::int32_t number = 0;  // 1-based among the kept regions, the mesher's patch number
  double axisX[3] = {}, axisY[3] = {}, normal[3] = {}, origin[3] = {};
  double box[6] = {};  // x, y, z minima and maxima of the corners added
  Stl_Domain *domain = nullptr;
  double cosTol = 0, distTol = 0;

  void init(Stl_Maillage *m);
  void clear();  // emptied, box reset, no domain
  void release();
  void add(Stl_Triangle *t);  // listed, box widened
  void setFrame(const double *centroid, const double *normalSum);
  void project(const Stl_Point *p, double *uv) const;
  void unproject(double u, double v, double *xyz) const;
  int countCapTriangles(double heightMin, double ratioMin);
  // The region's boundary loops into `pool` as tagged triedges (triangle
  // inside, edge in the low bits), each loop ended by an empty entry;
  // emptied first with reset. 1, or 0 when a loop does not close.
  int detectBoundaries(cln_pool *pool, int reset);
  // Splits the boundary edges in `pool` longer than maxLen (not required,
  // protected or non-manifold) at equal fractions; the points inserted, the
  // edges split added to *edgesSplit when given.
  int splitLongBoundaryEdges(cln_pool *pool, double maxLen, int *edgesSplit = nullptr);
};

// The patch mesher's surface for a planar region: origin + u axisX + v axisY
// of the current region, rounded to single precision.
int cln_plane_surface_callback(std::int64_t userData, const double *uv, double *xyz, std::int64_t count);

// The regions and boundary pools of a cleaner, freed with it.
void cln_planes_release(Stl_Bool &cleaner);

#endif
