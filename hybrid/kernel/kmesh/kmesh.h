#ifndef QV_HYB_KMESH_H
#define QV_HYB_KMESH_H

// The working mixed-element mesh of a session ("k" mesh: the kernel's own
// mesh): the boundary faces it starts from, the layers grown on them, the
// core, pyramids and tetrahedra. Records are addressed from 0. The arrays
// are sized for the requested layers at construction; an array of no room
// is absent (null).

#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/records/hyb_records.h"
#include <climits>
#include <cstddef>
#include <cstring>

#include "quorvane/alloc.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"

// Height of the next layer from the layer number, the user data and the
// current height.
using kmesh_height_function = double (*)(int layer, void *user_data, double current_height);

struct kmesh {
  quorvane_mesh_t *mesh;  // borrowed input
  int vertex_count;
  int triangle_count;
  int input_triangle_count;
  int quadrangle_count;
  int input_quadrangle_count;
  int tetrahedron_count;
  int pyramid_count;
  int prism_count;
  int hexahedron_count;
  int vertex_capacity;
  int triangle_capacity;
  int quadrangle_capacity;  // input quadrangles; the list has room for twice as many
  int tetrahedron_capacity;
  int hexahedron_capacity;
  int pyramid_capacity;
  hyb_vertex_record *vertices;
  hyb_face_record *triangles;
  hyb_face_record *quadrangles;
  hyb_volume_record *tetrahedra;
  hyb_volume_record *pyramids;  // also where a layer writes its elements first
  hyb_volume_record *prisms;
  hyb_volume_record *hexahedra;
  hyb_face_record *input_triangles;
  hyb_face_record *input_quadrangles;
  double *normals;  // 3 a vertex slot; absent when the input gives none
  double *heights;  // 1 a vertex slot
  int *face_grow;   // 1 while a front face still grows (made by the layer stage)
  int *partner;     // vertex whose position this one follows, -1 none
  // Scale of the heights above the first layer, one a vertex of the
  // surface (null: 1), set where a thin wall shortens the column's upper
  // layers so its first layer keeps the asked height.
  double *upper_scale;
  // Layer stage (written by the driver and the stages).
  int layer_count;
  int current_layer;
  int orientation;  // 0 or 1: sign convention of the element checks
  int skip_intersection_check;
  int moved_face_ref;  // >= 0 that ref, -1 none, other negative all faces
  int hexcore_done;
  int layer_vertex_base;
  int total_layers;
  int debug;
  int extra_debug_dumps;  // the hexcore stage's dump of its core
  double max_element_angle;
  kmesh_height_function height_function;
  void *height_user_data;
  double current_height;
  double min_planarity;
  // With shrinking: a prism side below min_planarity still passes when it
  // is a thin ribbon twisted by less than about 134 degrees (the element's
  // sub-tetrahedra and Jacobian coefficients still decide).
  int accept_thin_twisted_sides;
  // With shrinking, per face of the layer's front (null: none): the top
  // angle check is skipped for an element that failed it alone with its
  // corners at their lowest (set by the layer step for its last round).
  const char *waive_angle;
  // Vertices where two side faces of different planes meet (imprinting
  // and snapping): two input face indices a corner; a vertex's mark names
  // corner c as (input faces) + c + 1.
  int *imprint_corners;
  int imprint_corner_count;
  int prism_capacity;     // prism slots
  const char *debug_dir;  // where debug files go (null or empty: none are written)
};

// Loads a surface (volume 0) or volume (volume 1) mesh with room for
// `layers` layers. nullptr when memory runs out or a size overflows.
kmesh *kmesh_new_from_mesh(quorvane_context_t *context, quorvane_mesh_t *mesh, int layers, int volume);
void kmesh_free(kmesh *k);
void kmesh_set_height_function(kmesh *k, kmesh_height_function function, void *user_data);
// Re-sizes for a new boundary: 0, or -5 at the first array that cannot be
// re-sized (those before keep their new size).
int kmesh_resize_for_layers(kmesh *k, int vertices, int triangles, int quadrangles, int layers);
// Pyramid on quadrangle q with apex a, and its four side triangles (ref 3).
// 0, or -5 when the pyramid or triangle list is full.
int kmesh_cap_quad_with_apex(kmesh *k, int q, int apex);
// The same after appending the apex vertex (x, y, z) with `ref`.
int kmesh_cap_quad_with_new_apex(kmesh *k, int q, double x, double y, double z, int ref);
// A store of `capacity` records grown to hold at least `needed`, the new
// records zeroed; false (the store unchanged) when it cannot.
template <class T>
bool kmesh_reserve(T *&block, int &capacity, long long needed) {
  if (needed <= capacity) return true;
  if (needed > INT_MAX) return false;
  T *grown = static_cast<T *>(quorvane_realloc(block, static_cast<std::size_t>(needed) * sizeof(T)));
  if (!grown) return false;
  std::memset(static_cast<void *>(grown + capacity), 0, static_cast<std::size_t>(needed - capacity) * sizeof(T));
  block = grown;
  capacity = static_cast<int>(needed);
  return true;
}

// The vertex list and its per-vertex arrays (heights, partners, normals
// when present) grown together to hold `needed` vertices; new slots as in
// a new working mesh. false when one cannot grow (those before keep their
// new room, vertex_capacity its old value).
bool kmesh_reserve_vertices(kmesh *k, long long needed);

// Every face record of `corners` corners turned over (corner 1 swapped with
// the last), so that its normal points the other way.
void hyb_reverse_face_records(hyb_face_record *faces, int count, int corners);
// The working faces and the copies of the input faces turned over.
void kmesh_reverse_faces(kmesh *k);

// The end of v's link chain (v itself when its link is -1): the vertex a
// ghost stands for. A chain that loops is cut after vertex_count steps.
int kmesh_vertex_root(const kmesh *k, int v);
// Appends a vertex; its number, or -5 when the vertex list is full.
int kmesh_push_vertex(kmesh *k, int tag, double x, double y, double z);
// Vertices, triangles and quadrangles to `path`: 1 written, 0 not.
int kmesh_write_surface(const kmesh *k, const char *path);
// A front over the working mesh's faces sharing its vertex array (release
// with hyb_front_free_shared); nullptr when memory runs out.
hyb_front *hyb_front_new_from_kmesh(kmesh *k);
// Where debug file `name` goes: the debug directory joined with the name,
// only in debug mode with a directory set (false otherwise, or when the
// name is refused or too long).
bool kmesh_debug_path(const kmesh *k, const char *name, char *out, std::size_t size);
// The same for the extra dumps, which their own word asks for.
bool kmesh_extra_debug_path(const kmesh *k, const char *name, char *out, std::size_t size);
// Vertices, triangles, quadrangles, tetrahedra and hexahedra to `path`.
int kmesh_write_debug(const kmesh *k, const char *path);

// One record per distinct edge of the front's faces (only the two vertices
// written, as first met), its count in *count_out; the caller frees it with
// quorvane_free. nullptr with count 0 for a front without faces or when
// memory runs out (then *count_out is -1).
hyb_front_edge_record *kmesh_build_edges(const hyb_front *front, int *count_out);
// Average length of the edges at every front vertex into averages (0 for a
// vertex without edge), the smallest and largest of them out; the number of
// vertices with edges. -5 when memory runs out.
int kmesh_vertex_edge_length_range(const hyb_front *front, double *averages, double *min_out, double *max_out);

#endif
