#ifndef QV_PLEXURA_FACE_BOUNDARY_H
#define QV_PLEXURA_FACE_BOUNDARY_H

// A face's boundary as its gathering laid it out in the (u,v) mesh: the
// local point of a uv end, each boundary segment in turn, their count.

#include "common/containers/qv_containers.h"
#include "plexura/kernel/pipeline/pxr_process.h"

inline int pxr_face_end_index(const pxr_face *face, int uv_end) {
  int local = 0;
  qv::int_map_find(face->end_map, uv_end, &local);
  return local;
}

// Calls fn(start, end, face edge) on every boundary segment, numbered as
// the gathering appended the points (1-based); stops at the first nonzero
// answer.
template <class Fn>
int pxr_for_each_boundary_segment(const pxr_face *face, Fn &&fn) {
  int appended = 0;
  for (int p = 0; p < face->edge_count; ++p) {
    const pxr_face_edge &e = face->edges[p];
    const int n = e.line_vertex_count;
    if (n < 1 || !e.line_mesh) continue;
    const int a = pxr_face_end_index(face, e.uv_extremity_ids[0]);
    if (a == appended + 1) ++appended;
    const int first_interior = appended + 1;
    appended += n > 2 ? n - 2 : 0;
    const int b = pxr_face_end_index(face, e.uv_extremity_ids[1]);
    if (b == appended + 1) ++appended;
    int previous = a;
    for (int j = 0; j + 1 < n; ++j) {
      const int next = j + 2 == n ? b : first_interior + j;
      if (int status = fn(previous, next, e)) return status;
      previous = next;
    }
  }
  return 0;
}

inline int pxr_face_segment_count(const pxr_face *face) {
  int n = 0;
  for (int p = 0; p < face->edge_count; ++p)
    if (face->edges[p].line_vertex_count > 1) n += face->edges[p].line_vertex_count - 1;
  return n;
}

#endif
