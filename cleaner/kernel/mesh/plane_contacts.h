#ifndef QV_CLEANER_MESH_PLANE_CONTACTS_H
#define QV_CLEANER_MESH_PLANE_CONTACTS_H

#include "cleaner/kernel/mesh/maillage.h"

// Faces of solids lying on each other in one plane, facing opposite ways
// and triangulated apart, cut along each other's sides; the pieces covered
// from the other side removed, as the solids' union asks
// (plane_contacts.cpp). Run on the loaded mesh before its links are made.
// Returns the pieces removed, the triangles cut in *cut; -1 when a piece
// could not be triangulated (why in *why), the mesh then left as it was.
long cln_cut_plane_contacts(Stl_Maillage &mesh, long *cut, const char **why);

#endif
