#ifndef QV_HEX_TEST_KIT_H
#define QV_HEX_TEST_KIT_H

// Hexahedral meshes whose answers are known, and a checker of hexahedral
// meshes that shares no code with the kernel's own walks.

#include <cstdint>

#include "hexa/kernel/records/hex_mesh.h"

struct hex_kernel;

namespace hex_kit {

// A regular grid of nx x ny x nz unit hexahedra in the local numbering,
// linked by the kernel's face neighbours; vertex (i, j, k) is number
// 1 + i + (nx + 1) (j + (ny + 1) k). Call inside a run guard.
hex_mesh *grid(hex_kernel *kernel, int nx, int ny, int nz);

// Every corner's three edges make a positive volume as in the reference
// cube; faces are used once or twice, twice exactly when linked, links
// mutual with matching faces; the boundary faces close up (no hanging
// vertex); vertices numbered by position; balls hold their vertex; no walk
// mark or transition mark is left. Reports through gtest assertions.
void check_mesh(const hex_mesh *mesh);

}  // namespace hex_kit

#endif
