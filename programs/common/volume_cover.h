#ifndef QV_PROGRAMS_VOLUME_COVER_H
#define QV_PROGRAMS_VOLUME_COVER_H

// The volume programs' last check before their final line: the mesh covers
// every triangle of the surface it was made from (each a face of an
// element, or for hexahedra met by the mesh's boundary), so that a shell
// left unfilled never ends a run with success.

#include "quorvane/mesh.h"

// True when VOLUME covers SURFACE; otherwise false with one line on
// standard error in PROGRAM's name, naming the triangles left out.
bool volume_covers_surface(const char *program, quorvane_mesh_t *surface, quorvane_mesh_t *volume);

// The same question of a result that is a surface (the hexa mesher's
// triangle_only): its triangles closed (no side of one triangle only) and
// every input triangle met by them (a vertex of theirs within twice the
// longest side of the input and of theirs from its centre). True when so;
// otherwise false with one line on standard error in PROGRAM's name.
bool triangles_cover_surface(const char *program, quorvane_mesh_t *surface, quorvane_mesh_t *triangles);

#endif
