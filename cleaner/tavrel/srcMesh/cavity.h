#ifndef QV_CLEANER_TAVREL_CAVITY_H
#define QV_CLEANER_TAVREL_CAVITY_H

// The insertion kernel shared by the surface and the plane triangulations:
// the cavity of a new point is collected breadth-first from the triangles
// holding it through the circles (spheres on a surface) that contain it,
// never across an imposed edge, then rebuilt as the point's star. The
// rebuild (vert25 on a surface, vert25n with the surface normal at the
// point, vertac in the plane) checks every new triangle first and tells
// the kernel where the cavity must shrink (+e) or grow (-e).
//
// Work lists (candidates 16384, cavity 8192 entries, edge records and
// rebuild lists for 2730 cavity triangles) are one heap block of the patch
// mesher's state, made on first use and freed with the work memory.

#include "cleaner/tavrel/srcMesh/insertion.h"

namespace tavrel {

inline constexpr word kCandidateCapacity = 16384;
inline constexpr word kCavityListCapacity = 8192;
inline constexpr word kRebuildTriangles = 2730;  // 3 edge records each in 8192

enum class pm_kernel_variant { surface, surface_normal, plane };

// The kernel's lists; cavity entries carry the criterion they entered with.
struct pm_kernel_lists {
  word candidates[kCandidateCapacity];
  word cavity[kCavityListCapacity];
  double value[kCavityListCapacity];
  word records[4 * 3 * kRebuildTriangles];  // (a, b, triangle or outer neighbour, local side or back slot)
  word points[3 * kRebuildTriangles];
  word keys[2 * 3 * kRebuildTriangles], index[3 * kRebuildTriangles];
  word boundary[3 * kRebuildTriangles];
  double doubled_area[3 * kRebuildTriangles];  // of each boundary edge's new triangle
  word chain_b[3 * kRebuildTriangles], chain_at[3 * kRebuildTriangles], chain[3 * kRebuildTriangles];
  word seen[3 * kRebuildTriangles];
  word slots[3 * kRebuildTriangles];
  word m[3 * kRebuildTriangles];
};

// The state's kernel lists (null when they cannot be had).
pm_kernel_lists *pm_kernel_work_lists();
void pm_release_kernel_lists();

// One rebuild of the cavity list[0 .. ncav) around ip, the first nseed
// entries its seeds: result 0 with the star built (NT grown by the extra
// triangles, the last new triangle recorded), +e / -e for boundary record
// e reversed / flat (nothing built). A cavity beyond the lists, a boundary
// that does not chain into one loop or a star beyond the triangle room
// builds nothing either: result kRebuildRefused. release 1 lets a point the
// cavity encloses go by dropping a triangle that has it; otherwise the
// star is built over it. normal: the surface normal at ip (vert25n).
inline constexpr word kRebuildRefused = -(word{1} << 40);
void pm_rebuild_cavity(pm_kernel_variant variant, pm_triangulation &T, pm_kernel_lists &L, word ip, word nseed,
                       word &ncav, word release, const double *normal, word &nbnd, word &result);
void vert25(pm_triangulation &T, pm_kernel_lists &L, word ip, word nseed, word &ncav, word release, word &nbnd,
            word &result);
void vert25n(pm_triangulation &T, pm_kernel_lists &L, word ip, word nseed, word &ncav, word release,
             const double normal[3], word &nbnd, word &result);
void vertac(pm_triangulation &T, pm_kernel_lists &L, word ip, word nseed, word &ncav, word release, word &nbnd,
            word &result);

// Inserts point ip from the start triangle. done 1 when it is in the
// triangulation; 0 otherwise with the triangulation as it was (ip made
// negative when it lies in a triangle outside the domain, on a surface).
// release: 1 in the box stage, 3 for interior points.
void tria25(pm_triangulation &T, word &ip, word start, word &done, word release, word print);
void tria25n(pm_triangulation &T, word &ip, word start, word &done, word release, word print,
             const double normal[3]);
// The plane variant under trian2: done 1 on entry, 0 on every failure.
void pm_kernel_insert_plane(pm_triangulation &T, word ip, word start, word &done, word release, word print);

}  // namespace tavrel

#endif
