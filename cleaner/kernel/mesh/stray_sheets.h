#ifndef QV_CLEANER_MESH_STRAY_SHEETS_H
#define QV_CLEANER_MESH_STRAY_SHEETS_H

struct Stl_Maillage;

// Deletes the open domains that lie loose on another domain (no point in
// common with any other domain): every corner and
// centre of each of their triangles within `distance` of a triangle of
// another domain whose normal makes at most the angle of `cosine` with its
// own (a copy of a patch written twice, slightly apart, that the hole filling
// would otherwise close into a thin lens). A domain larger than the others
// it lies on is kept. Returns the domains deleted.
int cln_delete_stray_sheets(Stl_Maillage &mesh, double distance, double cosine);

#endif
