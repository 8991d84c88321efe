#ifndef QV_CLEANER_MESH_INNER_SHEETS_H
#define QV_CLEANER_MESH_INNER_SHEETS_H

struct Stl_Maillage;

// Deletes the sheets that bound no volume where edges hold more than two
// triangles: a face written once from each side (pairs of opposite
// triangles on the same points) hanging on other sheets, and the inner
// walls of solids that share a face: a sheet whose whole boundary runs
// along edges of exactly three triangles, lying inside the closed surface
// that the sheets around it make without it. Each is deleted only when
// every edge it leaves keeps two triangles or none; nothing else is
// touched. Returns the sheets deleted.
int cln_delete_inner_sheets(Stl_Maillage &mesh);

#endif
