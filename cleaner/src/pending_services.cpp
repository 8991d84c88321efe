// Stand-ins for services that later steps of the cleaner provide. Each
// changes nothing and answers -1, so a check that relies on one never
// reports success; they go as their real versions land.

#include "cleaner/src/mesh/maillage.h"

long checDeallocInvalidTri(Stl_Maillage *, int) { return -1; }

// No projection record is made yet, so there is nothing to free.
void cln_projection_delete(Stl_Projection *) {}

// The segment check of the collision machinery: nothing changes yet.
int Stl_Maillage::countValidSegments() { return -1; }

// The multiple-edge repair of the collision machinery: nothing removed yet.
#include "cleaner/src/clean/stl_bool.h"
int Stl_Bool::fixMultipleEdges(int) { return -1; }
