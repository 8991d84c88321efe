#ifndef QV_HYB_FRONT_H
#define QV_HYB_FRONT_H

// The boundary-layer front: triangles and quadrangles over a vertex array,
// with face adjacency across edges. Faces and vertices use the records of
// hyb_records.h. Edge slot s of an n-vertex face runs from c[(s+1) mod n] to
// c[(s+2) mod n] (for a triangle, the edge opposite c[s]); adj[s] holds the
// neighbour + 1 (0 or negative: none) and adj_edge[s] the neighbour's slot
// + 1 of the same edge.

#include "hybrid/kernel/containers/hyb_tables.h"
#include "hybrid/kernel/records/hyb_records.h"

// One feature edge: its two vertices, its convexity kind (3 convex, 2 not),
// a word left to the microtopology, the dihedral angle in degrees.
struct hyb_front_edge_record {
  int v0;
  int v1;
  int kind;
  int word3;
  double angle;
};

struct hyb_front {
  int nbtri;    // triangles placed first; quadrangle q sits at nbtri + q
  int nbface;   // face records in use
  int nbvert;   // vertex records in use
  int nbedge;   // edge records attached
  hyb_face_record *faces;
  int *face_state;  // per face slot, set by the front's user; tests skip non-zero
  hyb_vertex_record *verts;
  hyb_front_edge_record *edges;
  int *vert_face;   // a face using each vertex, -1 none
  int nonmanifold;  // 1 once an edge not shared by exactly two faces was met
  int nbrefs;       // one more than the largest face reference (set by the layer stage)
  int face_capacity;
  int vert_capacity;
  int shared_verts;  // 1: verts belongs to the caller and never grows
};

// Front from copies of the records (triangles first). nullptr when memory
// runs out or the room (5 a triangle, 6 a quadrangle, 4 a vertex) overflows.
hyb_front *hyb_front_new(int nbtri, int nbquad, const hyb_face_record *triangles, const hyb_face_record *quadrangles,
                         int nbvert, const hyb_vertex_record *vertices);
// The same with room for twice the vertices, not four times.
hyb_front *hyb_front_new_compact(int nbtri, int nbquad, const hyb_face_record *triangles,
                                  const hyb_face_record *quadrangles, int nbvert, const hyb_vertex_record *vertices);
// Front over a copy of vertices[first .. end): triangle records (ref and
// state kept) and quadrangles as vertex quadruples (ref 0), every vertex
// number shifted down by first. nullptr when a face leaves the window or
// memory runs out.
hyb_front *hyb_front_new_from_records(int nbtri, const hyb_face_record *triangles, int nbquad, const int *quads,
                                      const hyb_vertex_record *vertices, int first, int end);
// The same with each quadrangle (c0..c3) cut into (c0, c1, c2), (c0, c2, c3).
hyb_front *hyb_front_new_split_quads(int nbtri, int nbquad, const hyb_face_record *triangles,
                                     const hyb_face_record *quadrangles, int nbvert,
                                     const hyb_vertex_record *vertices);
// The same as hyb_front_new over the caller's vertex array (not copied, not
// owned, never grown); release with hyb_front_free_shared.
hyb_front *hyb_front_new_from_faces(int nbtri, int nbquad, const hyb_face_record *triangles,
                                    const hyb_face_record *quadrangles, int nbvert, hyb_vertex_record *vertices);
void hyb_front_free(hyb_front *front);
void hyb_front_free_shared(hyb_front *front);

inline int hyb_front_face_neighbour(const hyb_front *front, int f, int k) {
  return front->faces[f].v[kHybFaceAdj + k] - 1;
}
inline int hyb_front_face_adjacency2(const hyb_front *front, int f, int k) {
  return front->faces[f].v[kHybFaceAdjEdge + k] - 1;
}
inline void hyb_front_face_vertices(const hyb_front *front, int f, int out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = front->faces[f].v[kHybFaceVertex + i];
}
inline int hyb_face_is_triangle(const hyb_front *front, int f) { return front->faces[f].v[kHybFaceVertex + 3] == -1; }
inline int hyb_front_quad_face(const hyb_front *front, int q) { return q + front->nbtri; }
// 1 when face f lies outside the tag list: a list starting with -1 holds no
// tag, one starting with another negative value every tag; otherwise 1 when
// the list is empty or the face's reference is not in it. The list is the
// session's (its count and items).
int hyb_face_outside_tag_list(const hyb_front *front, int f, int count, const int *items);

// Every face's no-layer word (face_state) set to 1 when its reference lies
// outside the tag list (as hyb_face_outside_tag_list), else 0; nbrefs (the
// fresh tag) one more than the largest reference, at least 1.
void hyb_front_flag_untagged_faces(hyb_front *front, int count, const int *items);
// Kept triangles (state 0, -1 or -2) and all quadrangles.
void hyb_front_count_kept_faces(const hyb_front *front, int *triangles, int *quadrangles);

// Copies the record into slot nbface. 0, or -5 when the face array is full
// and cannot grow (it doubles when the push fills the last slot).
int hyb_front_push_face(hyb_front *front, const hyb_face_record *record);
// Copies the record into slot nbvert and returns its number; the array
// doubles when the push fills the last slot ("reallocation ! " printed).
// -5 when there is no room left.
int hyb_front_push_vertex(hyb_front *front, const hyb_vertex_record *record);

// Fills adj, adj_edge and nonmanifold: 0, or -5 without faces or memory.
// Three or more faces on one edge point at each other in a cycle.
int hyb_front_build_adjacency(hyb_front *front);

// (p1 - p0) x (p2 - p0) of the face's first three vertices; its length.
double hyb_front_face_normal(const hyb_front *front, int f, double out[3]);
// The same vector divided by its length (non-finite on a degenerate face).
void hyb_front_face_unit_normal(const hyb_front *front, int f, double out[3]);
// Warp of a quadrangle face in [0, 1], 1 when flat.
double hyb_front_quad_warp(const hyb_front *front, int f);
// faceedge = {face + 1, local edge number}: 1 when the faces on that edge
// (both of state 0) have unit normals 60 degrees or more apart.
int hyb_front_sharp_edge(const hyb_front *front, const int faceedge[2]);
// One record per key g of `keys` (1..count) whose values in `occurrences`
// (key g, tuples (face + 1, local edge number)) name its faces; the first two
// give the kind and the angle. Smallest and largest angle out (+inf, -inf
// when none); the kind of the last edge, 0 when there is none.
int hyb_front_edge_angles(const hyb_front *front, const hyb_pair_set *keys, const hyb_pair_multimap *occurrences,
                          hyb_front_edge_record *out_records, double *out_min, double *out_max);
// 1 when two adjacent faces run their shared edge the same way, 0 when
// none do, -5 when the work marks cannot be allocated.
int hyb_front_orientation_conflict(const hyb_front *front);

// Debug dumps through the text mesh writer: 1 written, 0 not.
// Vertices with ref, triangles with their ref, quadrangles ref 2, optional
// per-vertex vectors written as normals.
int hyb_front_write_mesh(const hyb_front *front, const char *path, const double *vectors, int nbvectors);
// Vertices with mark as ref, faces with ref 10 - state.
// SAID false: nothing said on standard output (a file for an outside tool).
int hyb_front_write_layers(const hyb_front *front, const char *path, bool said = true);
// Vertices moved 1e-4 along their normals (none: in place) with their
// status word (remap) as ref; kept triangles (state 0, -1, -2) and every
// quadrangle with their refs.
int hyb_front_write_offset_mesh(const hyb_front *front, const char *path, const double *normals);

#endif
