// One generation pass of the edge mesher: counts and points of every line,
// thin strips, CAD points inside faces, boundary conflicts, even counts for
// quadrangles, then the statistics.

#include <cstdio>
#include <cstring>

#include "plexura/kernel/edges/dcm.h"
#include "common/support/qv_memory.h"

namespace {

// Runs one generation pass in a fixed order: counts and points, thin strips, protection of CAD
// points, conflict repair, even counts and statistics, leaving at the first non-zero status. The
// steps share the dcm object and build on the points in it, so their order matters. The legacy
// switch drops some of them. dcm_split_thin_strips repeats its treatment of the marked faces until
// a cycle changes nothing, at most kMaxThinStripCycles times.
constexpr int kMaxThinStripCycles = 11;

int debug_dump(dcm *d, const char *suffix) {
  if (!d->debug) return 0;
  // The 8 extra bytes take the longest suffix passed, "/test", with its terminator.
  char prefix[kDcmDirectorySize + 8];
  std::snprintf(prefix, sizeof prefix, "%s%s", d->debug_directory, suffix);
  return dcm_dump_line_meshes(d, prefix);
}

int protect_cad_points(dcm *d) {
  for (int f = 0; f < d->face_count; ++f) {
    dcm_face &face = d->faces[f];
    if (!face.cad_face) continue;
    int n = 0;
    if (int status = quorvane_cad_face_get_point_count(face.cad_face, &n)) return status;
    // CAD point indices run from 1 to n.
    for (int i = 1; i <= n; ++i) {
      quorvane_cad_point_t *point = nullptr;
      double uv[2] = {};
      if (int status = quorvane_cad_face_get_point(face.cad_face, i, &point)) return status;
      if (int status = quorvane_cad_point_get_uv(point, uv)) return status;
      if (int status = dcm_face_protect_point(&face, uv)) return status;
    }
  }
  return 0;
}

}  // namespace

int dcm_split_thin_strips(dcm *d) {
  dcm_mark_faces_to_process(d);
  for (int cycle = 0; cycle < kMaxThinStripCycles; ++cycle) {
    bool changed = false;
    for (int f = 0; f < d->face_count; ++f) {
      dcm_face &face = d->faces[f];
      if (!(face.flags & kDcmFaceToProcess)) continue;
      // A face counts as changed when its number of local points differs afterwards; one changed
      // face is enough for another cycle over the marked faces.
      const int before = face.local_point_count;
      // The legacy module has only the default treatment.
      const int status = d->increase_thin_strips_optimization && !d->legacy ? dcm_split_thin_strips_in_face_increased(&face)
                                                                            : dcm_split_thin_strips_in_face(&face);
      if (status) return status;
      changed |= face.local_point_count != before;
    }
    if (!changed) break;
  }
  return 0;
}

int dcm_generate(dcm *d) {
  if (!d) return -1;
  // Scaling belongs to the first pass only, and must precede the counting, which may sort by these
  // lengths.
  if (d->pass == 1) dcm_equalise_twin_lengths(d);
  if (int status = dcm_count_segments(d)) return status;
  if (int status = debug_dump(d, "/ggg")) return status;
  if (d->optimize_thin_strips)
    if (int status = dcm_split_thin_strips(d)) return status;
  if (int status = debug_dump(d, "/opt")) return status;
  // The legacy module protects no CAD point, repairs no intersection for
  // "q1.1" and does not make its counts even.
  const bool quads = d->element_type && std::strcmp(d->element_type, "q1.1") == 0;
  if (!d->legacy)
    if (int status = protect_cad_points(d)) return status;
  if (!d->legacy || !quads)
    if (int status = dcm_resolve_intersections(d)) return status;
  if (quads && !d->legacy)
    if (int status = dcm_make_segment_counts_even(d)) return status;
  if (int status = debug_dump(d, "/test")) return status;
  if (int status = dcm_statistics(d)) return status;
  if (d->valid) {
    dcm_info_int(d, "shift.count", d->shift_count);
    dcm_info_int(d, "thin.count", d->thin_count);
    for (int f = 0; f < d->face_count; ++f)
      if (d->faces[f].flags & kDcmFaceRemainingIntersection) dcm_info_int(d, "face_with_remaining_intersection", f + 1);
  }
  // Reached only when the steps above have succeeded, so a failed pass does not set the flag.
  d->flags |= kDcmGenerated;
  return 0;
}
