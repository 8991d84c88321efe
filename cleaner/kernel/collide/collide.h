#ifndef QV_CLEANER_COLLIDE_COLLIDE_H
#define QV_CLEANER_COLLIDE_COLLIDE_H

// The collision processing of the cleaner: the search for crossing
// triangles, the cutting of the crossing triangles along their intersection
// lines and the removal of the parts that end inside the surface.

#include <cstdint>
#include <utility>
#include <vector>

#include "cleaner/kernel/base/run_params.h"

struct Stl_Bool;
struct Stl_Maillage;
struct Stl_Triangle;
struct Stl_Point;

// Counts of one search: pairs of triangles whose interiors cross (of which
// near-degenerate: an end of their intersection within a ten-thousandth of a
// corner or a side), pairs whose contact is degenerate (a corner or a side
// exactly on the other triangle, coplanar overlaps), candidate pairs examined.
struct cln_collision_counts {
  std::int64_t crossing = 0;
  std::int64_t near = 0;
  std::int64_t degenerate = 0;
  std::int64_t candidates = 0;
};

// Counts the crossing pairs of the mesh's real triangles; the mesh is not
// changed. With `crossing`, also lists the triangles of the crossing pairs
// and of the degenerate contacts, each once, in the pool's order.
cln_collision_counts cln_count_collisions(Stl_Maillage &mesh, std::vector<Stl_Triangle *> *crossing = nullptr);

// What one resolution did.
struct cln_resolve_stats {
  std::int64_t cutTriangles = 0;   // triangles replaced
  std::int64_t byPatchMesher = 0;  // of which through the patch mesher
  std::int64_t shakeRounds = 0;    // searches made again after moving points off degenerate contacts
  std::int64_t triplePoints = 0;   // points where three triangles meet
  std::int32_t regionsRemoved = 0;
  std::int32_t regionsUnsure = 0;
  std::int64_t contactTriangles = 0;  // removed as copies of a face where two parts touch
};

// Removes the faces where closed parts touch face to face: two flat regions
// bounded by the same sides of four triangles, facing opposite ways, in one
// plane and of one area (collide/contact_faces.cpp). Returns the triangles
// removed.
std::int64_t cln_remove_contact_faces(Stl_Maillage &mesh);

// Removes the faces where parts touch, then cuts every crossing triangle
// along its intersection lines and removes the parts inside the surface, keeping the outer boundary of the union of the
// enclosed volumes. Returns the crossing pairs found (without any, the
// contact triangles removed, so that the driver rebuilds); the mesh is left
// unchanged (with a warning) when a contact is degenerate or a cut
// triangle cannot be triangulated.
std::int64_t cln_resolve_collisions(Stl_Maillage &mesh, cln_resolve_stats *stats = nullptr);

// The collision step through the intersection tracer: the crossing pairs of
// the collision search (pPoolTriTest) traced as cut points, every cut
// triangle remeshed through the patch mesher, then the regions the surface
// encloses removed as the exact resolver does. Returns the lines traced.
std::int64_t cln_resolve_by_tracing(Stl_Bool &cleaner, cln_resolve_stats *stats = nullptr);

// Edges named by their end points, kept across a point fusion (the one of
// `assembleRemeshed`): an end that is still a vertex where it stood stays,
// one that is not goes to the nearest vertex within `tol` of where it stood
// (the point it was fused into); an edge whose ends became one point, or
// an end nothing stands in for, is dropped. `places` holds the ends'
// positions from before the fusion, three a point, in the order of
// `cln_edge_end_places`.
using cln_point_edge = std::pair<const Stl_Point *, const Stl_Point *>;
std::vector<double> cln_edge_end_places(const std::vector<cln_point_edge> &edges);
void cln_follow_fused_ends(Stl_Maillage &mesh, std::vector<cln_point_edge> &edges, const std::vector<double> &places,
                           double tol);

// The search stage of a repairing pass (collide/near_collisions.cpp): the
// collision grids, the re-check of their pairs at the iteration's tolerance
// and, from iteration 2 on with 1 to 29 defective pairs, the fusion repair.
// Returns the defective pairs of the re-check.
int cln_collision_search_stage(Stl_Bool &cleaner, int steps, int iteration, const Stl_BoolParams &params, int level);

// An exact print of the triangles in pool order: their points, the points'
// coordinates and the links (collide/collision_grid.cpp). Equal prints: no
// triangle was added, removed, moved or relinked between them. Stored
// normals are left out: every rebuild computes them again from the points.
struct cln_mesh_print {
  std::uint64_t a, b;
  bool operator==(const cln_mesh_print &) const = default;
};
cln_mesh_print cln_take_mesh_print(const Stl_Maillage &m);

// The collision step of one pass of the driver (the driver's hook): with the
// fix bit in the switch word the collisions are resolved, else counted.
// Returns the crossing pairs found, 0 for none (" No collision").
int detectColision(Stl_Bool *cleaner, int steps, int pass, const Stl_BoolParams &params, int switchWord, int phase);

#endif
