// Stand-ins for services that later steps of the cleaner provide. Each
// changes nothing and answers -1 or 0 (nothing repaired), or raises a text
// where an answer would hide a missing search, so that no check reports
// success without it; they go as their real versions land.

#include "cleaner/src/base/cln_error.h"
#include "cleaner/src/clean/pending.h"
#include "cleaner/src/clean/stl_bool.h"
#include "cleaner/src/collide/collide.h"
#include "cleaner/src/mesh/maillage.h"



cln_detect_colision_fn cln_detect_colision = detectColision;

int cln_detect_planes(Stl_Bool *, double, double, double) { return -1; }
int cln_split_plane_contours(Stl_Bool *, double) { return -1; }
int cln_remesh_planes(Stl_Bool *, double, double, double) { return -1; }
