#ifndef SKV_FALLBACK_H
#define SKV_FALLBACK_H

// A subdomain whose own boundary recovery failed, meshed instead by the
// sequential tetra mesher: it recovers non-Delaunay faces (by edge forcing
// and face-crossing splits) that the kernel's insertion alone cannot bring
// back. Only for a subdomain that holds the whole input (no cut, so its
// boundary is the input surface itself).

#include "skarven/src/skv_subdomain.h"

// Whether the subdomain's failure may be handed to the sequential road:
// the threads build, one subdomain holding the whole input as triangles,
// no user size function, metric or boundary layer.
bool skv_sequential_road_applies(const skv_subdomain *record);
// The run's settings and input alone: whether the road could take the whole
// surface once it is one subdomain.
bool skv_sequential_road_takes(const skv_session *session);
// Edges of the input shared by three or more triangles (the kernel's
// recovery works on such a surface for minutes before it fails); -1 for a
// triangle naming a vertex the input does not hold.
long skv_edges_in_three_or_more_triangles(quorvane_mesh_t *input);
// Meshes the whole input with the sequential road and puts its mesh in
// place of the subdomain's kernel (user units, its tetrahedra tagged with
// the road's references), after checking that its boundary triangles and
// their vertices are exactly the input's. Warns once naming the subdomain.
// 0, -1 (the road failed or its mesh does not fit) or -5.
int skv_mesh_by_sequential_road(skv_subdomain *record);

// Testing only: every subdomain's recovery of the process counts as failed
// (one edge missing), so that the fallback runs on any surface.
void skv_force_failed_recovery_for_testing(bool on);
// Testing only: the next `count` recoveries of the process fail so.
void skv_force_failed_recoveries_for_testing(int count);
bool skv_recovery_forced_to_fail();

#endif
