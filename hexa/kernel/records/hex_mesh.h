#ifndef QV_HEX_MESH_H
#define QV_HEX_MESH_H

// The kernel's mesh and octree records. Entity arrays are 1-based: an
// array of count n holds n + 1 records and record 0 is never used. Reach
// them through hex_at(), checked in debug builds.

#include <cassert>
#include <cstddef>
#include <cstdint>

struct hex_kernel;
struct hex_hexahedron;

// Projection record a surface or ridge vertex is bound to: a point and a
// unit vector (tangent plane normal or ridge direction).
struct hex_projection {
  double point[3];
  double normal[3];
};

// Boundary-face record of a hexahedron (pool 10). Its point and normal are
// the projection record a surface vertex's `target` may point at.
struct hex_boundary_face {
  hex_boundary_face *next;
  double point[3];
  double normal[3];
  std::int32_t triangle;  // input triangle number
  std::int8_t face;       // local face, -1: record to ignore
};

struct hex_vertex {
  double x, y, z;
  std::int32_t index;  // its own number
  float size;          // size-mesh vertices: the size map's value
  std::uint8_t kind;   // 0 unclassified, 1 surface, 2 ridge, 4 corner, 5 no target
  std::uint8_t mark;   // 4: corner of a layer face
  std::int8_t level;   // octree level
  std::uint16_t use_count;  // degree counter of the statistics
  hex_projection *target;
  hex_hexahedron *ball;  // one hexahedron with this corner (start of the walks)
  struct hex_triangle_node *octant_triangles;  // surface triangles of the leaf octant holding it
};
// The geometry kernel reads x, y, z as one array.
static_assert(offsetof(hex_vertex, y) == offsetof(hex_vertex, x) + sizeof(double) &&
              offsetof(hex_vertex, z) == offsetof(hex_vertex, y) + sizeof(double));

// A vertex's coordinates as a point of the geometry kernel.
inline double *hex_xyz(hex_vertex *v) { return &v->x; }
inline const double *hex_xyz(const hex_vertex *v) { return &v->x; }

struct hex_edge {
  hex_vertex *v[2];
  double direction[3];  // unit, v[1] - v[0]
  std::int32_t tag;
};

// A segment of the proximity tests: two ends and a unit direction of its
// line (either sense).
struct hex_segment {
  hex_vertex *a, *b;
  double direction[3];
};

// Side k of a triangle (opposite corner k): a = v[k+1], b = v[k+2], unit
// direction a - b. `ridge` is -e when the side lies on input edge e.
struct hex_side : hex_segment {
  std::int32_t tag;
  std::int32_t ridge;
};

struct hex_patch;

// Cell of a patch's adjacency list (pool 3).
struct hex_patch_cell {
  hex_patch *patch;
  hex_patch_cell *next;
};

// A near-planar connected region of the input surface (pool 4).
struct hex_patch {
  std::int32_t stamp;            // octant stamps of the refinement
  std::int32_t number;           // 1-based
  std::int32_t adjacency_count;  // 1 + entries of the list (itself included in the list)
  hex_patch_cell *adjacency;     // every patch sharing a vertex with this one, itself too
};

struct hex_triangle {
  hex_vertex *v[3];
  hex_triangle *neighbour[3];          // across side k, none on a free or non-manifold edge
  hex_patch *patch_record;
  double normal[3];                    // unit
  double area_vector[3];               // (v2 - v0) x (v1 - v0), twice the area long
  hex_side side[3];
  std::int32_t index;                  // its own number
  std::int32_t ref;                    // surface reference
  std::int32_t patch;                  // working patch number, 0 outside the patch step
  std::int32_t component;              // connected piece, from 1
  std::int32_t stamp;                  // visit stamp of the recovery's searches and walks
  std::uint8_t neighbour_side[3];      // side of neighbour[k] shared with this one
  std::uint8_t side_multiplicity[3];   // triangles on a side's edge (non-manifold scheme only)
  std::uint8_t visited;                // scratch, clear between operations
  std::uint8_t smooth_sides;           // scratch of the analysis: bit k, side k within the ridge angle
  std::uint8_t edge_flags;             // triangle-only output: bit 2 << k, the side opposite corner k a ridge
};

struct hex_quadrangle {
  hex_vertex *v[4];
  double normal[3];
  std::int32_t tag;
};

// Also the pyramid record (five corners used).
struct hex_hexahedron {
  hex_vertex *v[8];
  hex_hexahedron *neighbour[6];
  hex_boundary_face *boundary_faces;
  std::int32_t subdomain;
  std::int32_t ridge_subdomain;
  std::int32_t layer_kind;  // layer role; the colouring's layer number while it runs
  std::uint32_t flags;  // 0x20, 0x40 walk marks; bits 14-25 ridge edges; 26-31 layer or wall faces
  float quality;
  float size;
  std::uint16_t state;  // 4 layer region, 8 queued, 0x200 coarse
  std::uint8_t neighbour_face[6];
};

// A surface mapping entry: a vertex, the element it lies on (input
// triangle or output quadrangle, 0: none), its coordinates there (area
// coordinates, or u, v, 0) and its distance to it.
struct hex_mapping_entry {
  std::int32_t vertex;
  std::int32_t element;
  double parameters[3];
  double distance;
};

constexpr int kHexMeshNameSize = 1000;

struct hex_mesh {
  // Surface analysis.
  std::int32_t component_count;
  std::int32_t is_manifold;
  std::int32_t surface_patch_count;
  double cube_centre[3];
  double cube_extent[3];
  double box_width;
  double tolerance;          // the octree's, box width x 2^-23
  std::int32_t octree_depth;
  double surface_area;
  double min_quality;
  std::int32_t invalid_hexahedron_count;
  // Quality summary of the statistics: fractions of all hexahedra invalid,
  // below 0.05, below 0.5 and from 0.5 on; mean over the valid ones.
  double invalid_fraction, poor_fraction, medium_fraction, good_fraction, mean_valid_quality;
  // Smoothing: the last pass's total move and the call's first one.
  double residual, residual_reference;
  char name[kHexMeshNameSize];
  std::int32_t vertex_count, vertex_capacity;
  std::int32_t quad_mapping_count, triangle_mapping_count;
  std::int32_t vertex_type;  // worker-pool item type of the vertices
  hex_vertex *vertices;
  hex_mapping_entry *quad_mapping;
  hex_mapping_entry *triangle_mapping;
  std::int32_t edge_count;
  hex_edge *edges;
  std::int32_t triangle_count;
  hex_triangle *triangles;
  std::int32_t quadrangle_count;
  hex_quadrangle *quadrangles;
  std::int32_t hexahedron_count, hexahedron_capacity;
  std::int32_t pyramid_count, pyramid_capacity;
  std::int32_t hexahedron_type;  // worker-pool item type of the hexahedra
  std::int32_t quad_item_type;   // of the boundary quadrangles, during the mapping (0: none)
  std::int32_t ridge_subdomain_count;
  hex_hexahedron *hexahedra;
  hex_hexahedron *pyramids;
  std::int32_t subdomain_count;    // seeds
  // The surface's closed shells were read (each a solid's skin or a
  // cavity's wall) and no record names a cavity: the colouring may leave
  // the cavities out.
  std::int32_t void_cavities;
  std::int32_t *subdomain_seeds;   // triangle, orientation flag, tag
  // By record (null when none): its seed's shell, a nested one, was turned
  // at import to face as the outermost shells do, its orientation flag
  // with it.
  std::uint8_t *seed_turned;
  std::int32_t coloured_subdomain_count;  // numbers the colouring handed out
  std::int32_t max_subdomain;
  std::int32_t stamp;  // the recovery's current search stamp
  std::int32_t corner_count;  // vertices of kind 4, counted by the extraction
  // Vertex degrees: minimum, maximum, average, fractions under, over and
  // equal to the regular degree (8 inside, 4 on the surface).
  double inner_degree[6];
  double surface_degree[6];
  std::int32_t coarse_hexahedron_count;
  std::int32_t untemplated_count;  // conforming: stretched hexahedra no template fits (none expected)
  std::int32_t template_uses[4];   // conforming: hexahedra cut by the templates of 1 to 4 split edges
};

// Record i of a 1-based array of highest number n.
template <class T>
inline T &hex_at(T *array, std::int64_t i, std::int64_t n) {
  assert(array && i >= 1 && i <= n);
  return array[i];
}

// Local numbering of a hexahedron: corners at the reference-cube corners
// (0,0,1) (1,0,1) (1,0,0) (0,0,0) (0,1,1) (1,1,1) (1,1,0) (0,1,0).
inline constexpr int kHexReferenceSides[8][3] = {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0},
                                                  {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}};
inline constexpr int kHexEdgeCorners[12][2] = {{3, 2}, {0, 1}, {4, 5}, {7, 6}, {3, 7}, {2, 6},
                                               {1, 5}, {0, 4}, {3, 0}, {7, 4}, {6, 5}, {2, 1}};
inline constexpr int kHexFaceCorners[6][4] = {{3, 0, 4, 7}, {6, 5, 1, 2}, {3, 2, 1, 0},
                                              {4, 5, 6, 7}, {3, 7, 6, 2}, {1, 5, 4, 0}};
// The two faces at each edge, and the four edges of each face (edge j
// joins the face's corners j and j + 1).
inline constexpr int kHexEdgeFaces[12][2] = {{4, 2}, {2, 5}, {5, 3}, {3, 4}, {0, 4}, {4, 1},
                                             {1, 5}, {5, 0}, {2, 0}, {0, 3}, {3, 1}, {1, 2}};
inline constexpr int kHexFaceEdges[6][4] = {{8, 7, 9, 4}, {10, 6, 11, 5}, {0, 11, 1, 8},
                                            {2, 10, 3, 9}, {4, 3, 5, 0}, {6, 2, 7, 1}};
// The three faces at each corner, in the order the layer steps visit them.
inline constexpr int kHexCornerFaces[8][3] = {{0, 5, 2}, {5, 1, 2}, {1, 4, 2}, {4, 0, 2},
                                              {5, 0, 3}, {1, 5, 3}, {4, 1, 3}, {0, 4, 3}};

// The local corner of h at v, or -1.
inline int hex_local_corner(const hex_hexahedron *h, const hex_vertex *v);
// The local edge of h joining a and b (either way), or -1.
inline int hex_local_edge(const hex_hexahedron *h, const hex_vertex *a, const hex_vertex *b);

// ---- Octree ----

struct hex_octree_vertex {
  double position[3];
  std::int8_t level;  // level of the children whose creation made it
};

struct hex_triangle_node {
  hex_triangle *triangle;
  hex_triangle_node *next;
};

struct hex_octant;

// The children of an octant: split together, the eight live in one block
// and one pointer stands for eight (the octree is alive beside the
// conformed mesh at the run's memory peak). Child k: bit 0 upper x, bit 1
// upper y, bit 2 upper z; a leaf's children read as null.
struct hex_octant_children {
  hex_octant *first;  // null for a leaf

  struct iterator {
    hex_octant *first;
    int k;
    hex_octant *operator*() const;
    iterator &operator++() { return ++k, *this; }
    bool operator!=(const iterator &other) const { return k != other.k; }
  };
  hex_octant *operator[](int k) const;
  iterator begin() const { return {first, 0}; }
  iterator end() const { return {first, 8}; }
};

struct hex_octant {
  hex_octree_vertex *corners[8];
  hex_octant *neighbours[6];  // same level, -x +x -y +y -z +z
  hex_octant_children children;
  hex_octant *parent;
  hex_octant *next;  // level list
  hex_vertex *representative;  // the dual mesh's vertex standing for the octant
  hex_triangle_node *triangles;
  std::int8_t level;
  std::uint8_t has_triangles;
  std::uint8_t outside;
  std::uint8_t marked;
};

inline hex_octant *hex_octant_children::operator[](int k) const { return first ? first + k : nullptr; }
inline hex_octant *hex_octant_children::iterator::operator*() const { return first ? first + k : nullptr; }

constexpr int kHexOctreeLevels = 22;

struct hex_octree {
  std::int32_t octant_count;
  std::int32_t vertex_count;
  std::int32_t depth;
  std::int32_t stamp;
  double tolerance;
  double width;
  double box_min[3], box_max[3];
  double surface_diagonal;  // of the input's bounding box
  hex_octant *root;
  hex_octant *levels[kHexOctreeLevels];
  void **patch_scratch;
  // Scratch cube of the triangle-octant test.
  hex_vertex cube_corners[8];
  hex_segment cube_edges[12];
  hex_triangle cube_faces[12];
  hex_vertex *cube_corner_refs[8];
};

// Allocation and release (tracked memory, chunk list 0; octants pool 1,
// octree vertices pool 2).
hex_mesh *hex_mesh_alloc(hex_kernel *kernel, std::int32_t nv, std::int32_t ne, std::int32_t nt, std::int32_t nq,
                         std::int32_t nh, std::int32_t ns);
void hex_mesh_free(hex_kernel *kernel, hex_mesh *mesh);
hex_octree *hex_octree_new(hex_kernel *kernel);
void hex_octree_free(hex_kernel *kernel, hex_octree *octree);
int hex_clamp_refs(hex_mesh *mesh);
int hex_ranges_overlap(double a0, double a1, double b0, double b1);

// Appends within capacity; a full table stops the run (-4003010 vertices,
// -4003090 hexahedra and pyramids).
hex_vertex *hex_mesh_add_vertex(hex_kernel *kernel, hex_mesh *mesh);
hex_hexahedron *hex_mesh_add_pyramid(hex_kernel *kernel, hex_mesh *mesh);
hex_hexahedron *hex_mesh_add_hexahedron(hex_kernel *kernel, hex_mesh *mesh);

inline int hex_local_corner(const hex_hexahedron *h, const hex_vertex *v) {
  for (int c = 0; c < 8; ++c)
    if (h->v[c] == v) return c;
  return -1;
}

inline int hex_local_edge(const hex_hexahedron *h, const hex_vertex *a, const hex_vertex *b) {
  for (int e = 0; e < 12; ++e) {
    const hex_vertex *p = h->v[kHexEdgeCorners[e][0]], *q = h->v[kHexEdgeCorners[e][1]];
    if ((p == a && q == b) || (p == b && q == a)) return e;
  }
  return -1;
}

#endif
