#ifndef QV_DEMO_EXTRA_INPUTS_H
#define QV_DEMO_EXTRA_INPUTS_H

// Optional additions a meshing run makes to the CAD model before the
// session exists: the periodicities of a description file, and a random
// discrete CAD (a test aid).

#include "quorvane/cad.h"
#include "quorvane/dcad.h"

// Periodicity description, one value a line:
//   N                                  number of entries
//   then N times:
//     kind                             3 faces, anything else edges
//     c1, then c1 lines of one id      first set (c1 >= 1)
//     c2, then c2 lines of one id      its image (c2 >= 1)
//     t                                0 no transformation, else k matching
//                                      points: k = t for 1..3, 4 otherwise
//     two lines of 3k reals            the k points, then their images
// Each entry becomes one periodicity of the model. 0, or -1 when the file
// cannot be opened, N is negative, a line is missing, holds no number where one is needed,
// holds a point line with other than 3k reals, or a declaration is refused.
int demo_read_periodicity_file(quorvane_cad_t *cad, const char *file_name);

// A discrete CAD in which about one face edge in ten gets 6 vertices and
// about one wire in two 20, drawn with rand() (seeded by the program).
// Writes "k : <face tag> " for each edge drawn. Null when it cannot be
// created; the caller deletes it.
quorvane_dcad_t *demo_build_random_dcad(quorvane_cad_t *cad);

#endif
