#ifndef QV_HEX_REPORTS_H
#define QV_HEX_REPORTS_H

// What a run tells the application about its result: the final mesh
// statistics, the boundary faces' warp angles, the CPU times and speeds,
// and the cartesian road's checks on the captured geometry.

#include <cstdint>

#include "hexa/kernel/records/hex_mesh.h"

struct hex_kernel;

// Degree, quality and boundary-area figures of `result` (the area kept in
// its surface_area), then the " | Final mesh statistics |" block; the
// degree lines only at verbose 2.
void hex_report_statistics(hex_kernel *kernel, hex_mesh *result, const hex_mesh *surface);
// Average and maximum warp of the faces (each interior face once) and
// their shares below 45, below 90 and from 90 degrees; zeros without a face.
void hex_report_warp_angles(hex_kernel *kernel, const hex_mesh *mesh);
// The CPU times and speeds block for a result of the given counts.
void hex_report_cpu_times(hex_kernel *kernel, std::int64_t hexahedra, std::int64_t triangles);
// The memory-usage block, the peak divided by `elements` (0 without any).
void hex_report_memory(hex_kernel *kernel, std::int64_t elements);

// Hexahedra whose box meets the box of a surface component other than the
// largest one take subdomain 3. 1 when the component table cannot be had.
int hex_mark_minor_subdomain_hexes(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface);

// Pyramids appended as hexahedra whose corners 5 to 7 repeat the apex
// (enable_pyramids off); pyramid_count is left as it is.
void hex_fold_pyramids(hex_kernel *kernel, hex_mesh *mesh);

#endif
