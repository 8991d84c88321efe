#ifndef QV_CLEANER_MESH_INNER_SHEETS_H
#define QV_CLEANER_MESH_INNER_SHEETS_H

#include <vector>

struct Stl_Maillage;
struct Stl_Triangle;

// Deletes the sheets that bound no volume where edges hold more than two
// triangles: a face written once from each side (pairs of opposite
// triangles on the same points) hanging on other sheets, and the inner
// walls of solids that share a face: a sheet whose boundary runs along
// edges of exactly three triangles (and free edges, no more of them than of
// those: a cut leaves slits in a wall), lying inside the closed surface
// that the sheets around it make without it; and flaps, sheets with free
// edges hanging on such a closed surface along edges of three, inside or
// out, when they have at most a tenth of its triangles (a piece of a scan
// left standing off the skin). Each is deleted only when
// every edge it leaves keeps two triangles or none; nothing else is
// touched. Returns the sheets deleted.
int cln_delete_inner_sheets(Stl_Maillage &mesh);

// Whether some side (a pair of points) belongs to three or more of the
// triangles, which are the mesh's real ones. A "no" is kept with a print of
// the triangles' points and answers again while that print is unchanged.
bool cln_sides_of_three(Stl_Maillage &mesh, const std::vector<Stl_Triangle *> &tris);

#endif
