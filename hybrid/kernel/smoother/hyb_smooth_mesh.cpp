// The smoother's copy of the mesh: tracked memory, import, balls, the
// workers' item types, statistics and reports.

#include <cmath>
#include <cstdio>

#include "common/plp/plp.h"
#include "hybrid/kernel/smoother/hyb_smooth.h"
#include "quorvane/alloc.h"

namespace {

// A zero count gives a null pointer and no chunk, which hyb_smooth_free accepts later. The product
// is taken in 64 bits, and the memory comes back zeroed, which the mesh setup relies on.
// Everything goes to chunk list 0.
template <class T>
T *tracked(hyb_smooth_context *c, long long count) {
  return count > 0 ? static_cast<T *>(hyb_smooth_alloc(c, static_cast<std::uint64_t>(count) * sizeof(T), 0)) : nullptr;
}

// First of the two ball passes. A vertex named twice by one element is counted twice, and
// fill_balls stores it twice, so the room reserved always matches.
template <class Element>
void count_balls(Element *elements, int n) {
  for (int e = 1; e <= n; ++e)
    for (hyb_smooth_vertex *v : elements[e].v) ++v->ball_count;
}

// Second pass: ball_count serves as the write cursor, so it must be 0 on entry and each v->ball
// must already point at its share; it ends at the full count again. With two pairs stored, the
// next goes to ints 4 and 5.
template <class Element>
void fill_balls(Element *elements, int n, int kind) {
  for (int e = 1; e <= n; ++e)
    for (hyb_smooth_vertex *v : elements[e].v) {
      v->ball[2 * v->ball_count] = kind;
      v->ball[2 * v->ball_count + 1] = e;
      ++v->ball_count;
    }
}

// Works on the stored qualities and computes none, so they must be up to date. The first matching
// class wins: 0 counts in row 0, 0.05 in row 2, and 0.5 or more in no row. A NaN also enters no
// row and is passed over by fmin, but it makes the sum NaN.
template <class Element>
void kind_statistics(mesh_t *m, const Element *elements, int n, int column, double *sum) {
  for (int e = 1; e <= n; ++e) {
    const double q = elements[e].quality;
    m->min_quality[column] = std::fmin(m->min_quality[column], q);
    *sum += q;
    if (q <= 0)
      ++m->classes[0][column];
    else if (q < 0.05)
      ++m->classes[1][column];
    else if (q < 0.5)
      ++m->classes[2][column];
  }
}

}  // namespace

// Both blocks are obtained before anything is linked or counted, so a failure leaves the lists and
// totals as they were. id picks the list and must lie in 0 .. kHybSmoothChunkLists - 1.
void *hyb_smooth_alloc(hyb_smooth_context *c, std::uint64_t size, int id) {
  auto *chunk = static_cast<hyb_smooth_chunk *>(quorvane_calloc(1, sizeof(hyb_smooth_chunk)));
  // An empty request still asks for one byte, so null can only mean failure; the chunk records the
  // size asked for, 0.
  void *data = chunk ? quorvane_calloc(1, static_cast<std::size_t>(size > 0 ? size : 1)) : nullptr;
  if (!data) {
    quorvane_free(chunk);
    throw hyb_smooth_stop{};
  }
  chunk->data = data;
  chunk->size = size;
  chunk->next = c->chunks[id];
  c->chunks[id] = chunk;
  ++c->live_chunks, ++c->allocated_chunks;
  c->live_bytes += static_cast<double>(size);
  c->allocated_bytes += static_cast<double>(size);
  if (c->live_bytes > c->peak_bytes) c->peak_bytes = c->live_bytes;
  return data;
}

// Finds the chunk by its data pointer through a linear walk over all lists, which suits a few
// large arrays rather than many small blocks. A pointer that no list holds is ignored.
void hyb_smooth_free(hyb_smooth_context *c, void *block) {
  if (!block) return;
  for (auto &head : c->chunks)
    for (hyb_smooth_chunk **link = &head; *link; link = &(*link)->next) {
      hyb_smooth_chunk *chunk = *link;
      if (chunk->data != block) continue;
      *link = chunk->next;
      --c->live_chunks, ++c->released_chunks;
      c->live_bytes -= static_cast<double>(chunk->size);
      c->released_bytes += static_cast<double>(chunk->size);
      quorvane_free(chunk->data);
      quorvane_free(chunk);
      return;
    }
}

// Ends because each call unlinks the current head. That depends on hyb_smooth_alloc never linking
// a chunk with null data, since hyb_smooth_free returns at once on null.
void hyb_smooth_release_all(hyb_smooth_context *c) {
  for (auto &head : c->chunks)
    while (head) hyb_smooth_free(c, head->data);
}

mesh_t *hyb_smooth_mesh_new(hyb_smooth_context *c, int nv, int ne, int nt, int nq, int ntet, int npyr, int npri,
                            int nhex) {
  // Zeroed memory sets the starting state: item types 0, vertices free, ball counts 0. If a later
  // allocation throws, the blocks made so far stay in the chunk lists, where
  // hyb_smooth_release_all can still reach them.
  auto *m = tracked<mesh_t>(c, 1);
  m->name = "mesh_t";
  m->vertex_count = m->vertex_capacity = nv;
  m->edge_count = m->edge_capacity = ne;
  m->triangle_count = m->triangle_capacity = nt;
  m->quad_count = m->quad_capacity = nq;
  m->tetra_count = m->tetra_capacity = ntet;
  m->pyramid_count = m->pyramid_capacity = npyr;
  m->prism_count = m->prism_capacity = npri;
  m->hexa_count = m->hexa_capacity = nhex;
  m->element_count = ntet + npyr + npri + nhex;
  // Arrays numbered from 1: count + 1 records, only for a non-zero count.
  auto plus_one = [](int n) { return n > 0 ? n + 1LL : 0LL; };
  // Elements, faces and edges keep pointers into this array, so it must not move or be released
  // while they are in use.
  m->vertices = tracked<hyb_smooth_vertex>(c, plus_one(nv));
  m->edges = tracked<hyb_smooth_edge>(c, plus_one(ne));
  m->triangles = tracked<hyb_smooth_triangle>(c, plus_one(nt));
  m->quads = tracked<hyb_smooth_quad>(c, plus_one(nq));
  m->tetras = tracked<hyb_smooth_tetra>(c, plus_one(ntet));
  m->pyramids = tracked<hyb_smooth_pyramid>(c, plus_one(npyr));
  m->prisms = tracked<hyb_smooth_prism>(c, plus_one(npri));
  m->hexas = tracked<hyb_smooth_hexa>(c, plus_one(nhex));
  return m;
}

int hyb_smooth_import(hyb_smooth_context *c, quorvane_mesh_t *mesh, mesh_t **out) {
  int n[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  using count_getter = quorvane_status_t (*)(quorvane_mesh_t *, int *);
  // The order here fixes the meaning of n: 0 vertices, 1 triangles, 2 quadrangles, 3 to 6 the
  // volume kinds, 7 edges. hyb_smooth_mesh_new takes edges second, hence n[7] right after n[0] in
  // its call.
  const count_getter getters[8] = {quorvane_mesh_get_vertex_count,      quorvane_mesh_get_triangle_count,
                                   quorvane_mesh_get_quadrangle_count,  quorvane_mesh_get_tetrahedron_count,
                                   quorvane_mesh_get_pyramid_count,     quorvane_mesh_get_prism_count,
                                   quorvane_mesh_get_hexahedron_count,  quorvane_mesh_get_edge_count};
  for (int i = 0; i < 8; ++i)
    if (getters[i](mesh, &n[i]) == -1) return -1;
  for (int &x : n) x = x < 0 ? 0 : x;
  int subdomains = 0;
  quorvane_mesh_get_subdomain_count(mesh, &subdomains);
  mesh_t *m = hyb_smooth_mesh_new(c, n[0], n[7], n[1], n[2], n[3], n[4], n[5], n[6]);
  *out = m;
  for (int i = 1; i <= m->vertex_count; ++i) {
    hyb_smooth_vertex &v = m->vertices[i];
    double xyz[3] = {0, 0, 0};
    quorvane_mesh_get_vertex_coordinates(mesh, i, xyz);
    v.x = xyz[0], v.y = xyz[1], v.z = xyz[2];
    v.number = i;
    int required = 0;
    // A vertex is pinned only when the status was read and is non-zero; otherwise it keeps the
    // zeroed flag and may move.
    if (quorvane_mesh_get_vertex_required_status(mesh, i, &required) == 0 && required != 0) v.fixed = 1;
  }
  // Turns a 1-based number into a pointer. Stopping here keeps bad numbers out of the ball and
  // quality code, which follow these pointers unchecked.
  auto vertex = [&](int number) {
    if (number < 1 || number > m->vertex_count) throw hyb_smooth_stop{};
    return &m->vertices[number];
  };
  for (int e = 1; e <= m->edge_count; ++e) {
    int c2[2] = {0, 0};
    quorvane_mesh_get_edge_vertices(mesh, e, c2);
    quorvane_mesh_get_edge_tag(mesh, e, &m->edges[e].tag);
    // Edges take no part in smoothing: an end outside keeps no reference.
    for (int i = 0; i < 2; ++i) m->edges[e].v[i] = c2[i] >= 1 && c2[i] <= m->vertex_count ? &m->vertices[c2[i]] : nullptr;
  }
  // One reader for the six face and volume kinds. The corner count comes from the record's own v
  // array, 3 for a triangle and 8 for a hexahedron, so the getter passed in must fill just that
  // many.
  auto read = [&](auto *records, int count, auto vertices, auto tag) {
    for (int e = 1; e <= count; ++e) {
      constexpr int kN = sizeof(records[e].v) / sizeof(records[e].v[0]);
      // Preset to 0, which is no valid number, so a corner the getter leaves unwritten stops the
      // import.
      int local[kN] = {};
      vertices(mesh, e, local);
      tag(mesh, e, &records[e].tag);
      for (int i = 0; i < kN; ++i) records[e].v[i] = vertex(local[i]);
    }
  };
  read(m->triangles, m->triangle_count, quorvane_mesh_get_triangle_vertices, quorvane_mesh_get_triangle_tag);
  read(m->quads, m->quad_count, quorvane_mesh_get_quadrangle_vertices, quorvane_mesh_get_quadrangle_tag);
  read(m->tetras, m->tetra_count, quorvane_mesh_get_tetrahedron_vertices, quorvane_mesh_get_tetrahedron_tag);
  read(m->pyramids, m->pyramid_count, quorvane_mesh_get_pyramid_vertices, quorvane_mesh_get_pyramid_tag);
  read(m->prisms, m->prism_count, quorvane_mesh_get_prism_vertices, quorvane_mesh_get_prism_tag);
  read(m->hexas, m->hexa_count, quorvane_mesh_get_hexahedron_vertices, quorvane_mesh_get_hexahedron_tag);
  return 0;
}

// Packs the balls of all vertices into one array: count, assign offsets, fill. Counts of 3 and 2
// give 5 pairs, or 10 ints, with the first ball at int 0 and the second at int 6. The counts must
// start at 0, so this runs once on a freshly imported mesh.
void hyb_smooth_build_balls(hyb_smooth_context *c, mesh_t *m) {
  count_balls(m->tetras, m->tetra_count);
  count_balls(m->pyramids, m->pyramid_count);
  count_balls(m->prisms, m->prism_count);
  count_balls(m->hexas, m->hexa_count);
  // A sum over all element corners can pass the int range even when each count fits, so the total
  // and the offsets are 64-bit.
  long long total = 0;
  for (int i = 1; i <= m->vertex_count; ++i) total += m->vertices[i].ball_count;
  m->balls = tracked<int>(c, 2 * total);
  long long at = 0;
  for (int i = 1; i <= m->vertex_count; ++i) {
    hyb_smooth_vertex &v = m->vertices[i];
    v.ball = m->balls ? m->balls + 2 * at : nullptr;
    at += v.ball_count;
    // Reset after at has moved on, because fill_balls uses the count as its cursor.
    v.ball_count = 0;
  }
  // The fill order leaves each ball sorted by kind, then by rising element number.
  fill_balls(m->tetras, m->tetra_count, kHybSmoothTetra);
  fill_balls(m->pyramids, m->pyramid_count, kHybSmoothPyramid);
  fill_balls(m->prisms, m->prism_count, kHybSmoothPrism);
  fill_balls(m->hexas, m->hexa_count, kHybSmoothHexa);
}

// The workers' item types. No element pass writes a vertex: each vertex
// gathers its own sums, so the types carry no dependency table.
void hyb_smooth_build_dependencies(hyb_smooth_context *c, mesh_t *m) {
  plp_context *pool = c->pool;
  m->vertex_type = plp_new_type(pool, m->vertex_count);
  // Kinds without elements get no type and keep 0, so the check below tests only kinds that have
  // some.
  if (m->tetra_count) m->tetra_type = plp_new_type(pool, m->tetra_count);
  if (m->pyramid_count) m->pyramid_type = plp_new_type(pool, m->pyramid_count);
  if (m->prism_count) m->prism_type = plp_new_type(pool, m->prism_count);
  if (m->hexa_count) m->hexa_type = plp_new_type(pool, m->hexa_count);
  // A type the runtime could not register cannot be launched: stop.
  if (m->vertex_count > 0 && m->vertex_type == 0) throw hyb_smooth_stop{};
  if ((m->tetra_count && !m->tetra_type) || (m->pyramid_count && !m->pyramid_type) ||
      (m->prism_count && !m->prism_type) || (m->hexa_count && !m->hexa_type))
    throw hyb_smooth_stop{};
}

// Starts from cleared tables, so it can be called again whenever the qualities change. Column 4 is
// built from the other four.
void hyb_smooth_statistics(mesh_t *m) {
  for (auto &row : m->classes)
    for (int &x : row) x = 0;
  // A kind with no elements keeps a minimum of 1 and a mean of 0; the 1 keeps it from lowering the
  // global minimum.
  for (int i = 0; i < 5; ++i) m->min_quality[i] = 1.0, m->mean_quality[i] = 0;
  double sums[4] = {0, 0, 0, 0};
  kind_statistics(m, m->tetras, m->tetra_count, 0, &sums[0]);
  kind_statistics(m, m->pyramids, m->pyramid_count, 1, &sums[1]);
  kind_statistics(m, m->prisms, m->prism_count, 2, &sums[2]);
  kind_statistics(m, m->hexas, m->hexa_count, 3, &sums[3]);
  const int counts[4] = {m->tetra_count, m->pyramid_count, m->prism_count, m->hexa_count};
  // Row 0 of this column is what mesh_t::inverted() returns, so elements of quality exactly 0
  // count there too.
  for (auto &row : m->classes) row[4] = row[0] + row[1] + row[2] + row[3];
  m->min_quality[4] = std::fmin(std::fmin(m->min_quality[0], m->min_quality[1]),
                                std::fmin(m->min_quality[2], m->min_quality[3]));
  for (int k = 0; k < 4; ++k)
    if (counts[k] != 0) m->mean_quality[k] = sums[k] / counts[k];
  // Weighted by element, not by kind: three tetrahedra summing to 2.4 and one hexahedron at 0.4
  // give 2.8 / 4 = 0.7, not the 0.6 between the two kind means.
  if (m->element_count > 0) m->mean_quality[4] = (sums[0] + sums[1] + sums[2] + sums[3]) / m->element_count;
}

void hyb_smooth_print_statistics(const mesh_t *m) {
  const int counts[5] = {m->tetra_count, m->pyramid_count, m->prism_count, m->hexa_count, m->element_count};
  std::printf("\n\n>------------------------------------------------------------------------------<\n");
  std::printf(" | Mesh statistics |\n");
  std::printf(" -------------------\n\n");
  std::printf(" Type        :  tetrahedra  |    pyramids  |      prisms  |   hexahedra  |      global  |\n");
  std::printf(" Number      :    %8d  |    %8d  |    %8d  |    %8d  |    %8d  |\n", counts[0], counts[1], counts[2],
              counts[3], counts[4]);
  const double *q = m->min_quality, *a = m->mean_quality;
  std::printf(" Min quality :       % 1.2f  |       % 1.2f  |       % 1.2f  |       % 1.2f  |       % 1.2f  |\n", q[0],
              q[1], q[2], q[3], q[4]);
  std::printf(" Avg quality :        %1.2f  |        %1.2f  |        %1.2f  |        %1.2f  |        %1.2f  |\n", a[0],
              a[1], a[2], a[3], a[4]);
  const char *labels[3] = {"     <q<0.00 :", " 0.00<q<0.05 :", " 0.05<q<0.50 :"};
  for (int r = 0; r < 3; ++r) {
    const int *c = m->classes[r];
    std::printf("%s    %8d  |    %8d  |    %8d  |    %8d  |    %8d  |\n", labels[r], c[0], c[1], c[2], c[3], c[4]);
  }
  int good[5];
  // The last row is what the three classes left over: 100 elements with 1, 4 and 15 classed give
  // 80.
  for (int i = 0; i < 5; ++i) good[i] = counts[i] - m->classes[0][i] - m->classes[1][i] - m->classes[2][i];
  std::printf(" 0.50<q<1.00 :    %8d  |    %8d  |    %8d  |    %8d  |    %8d  |\n", good[0], good[1], good[2], good[3],
              good[4]);
}

void hyb_smooth_print_memory(const hyb_smooth_context *c, int elements) {
  std::printf("\n\n>------------------------------------------------------------------------------<\n");
  std::printf(" | Memory usage |\n");
  std::printf(" ----------------\n\n");
  std::printf(" Chunks : %12d active, %12d allocated, %12d released.\n", c->live_chunks, c->allocated_chunks,
              c->released_chunks);
  std::printf(" Bytes  : %12.0f active, %12.0f allocated, %12.0f released.\n", c->live_bytes, c->allocated_bytes,
              c->released_bytes);
  // A peak of 2097152 bytes over 4096 elements prints 2 Mega-Bytes and 512 Bytes/element; the test
  // avoids dividing by zero on an empty mesh.
  std::printf("\n Peak memory allocation = %g Mega-Bytes (%g Bytes/element)\n", c->peak_bytes / 1048576,
              elements > 0 ? c->peak_bytes / elements : 0.0);
  // Lists whatever is still tracked, so it shows leftovers only when called after the mesh has
  // been released.
  for (int id = 0; id < kHybSmoothChunkLists; ++id)
    for (const hyb_smooth_chunk *k = c->chunks[id]; k; k = k->next)
      std::printf(" Unreleased chunk at adresse %p, ID = %d, size = %d Bytes\n", k->data, id, static_cast<int>(k->size));
  std::printf("\n>------------------------------------------------------------------------------<\n\n");
}

// The array pointers are copied out of m first, and m itself goes last. Empty kinds have null
// arrays, which hyb_smooth_free skips, and the vertices' ball pointers need no release of their
// own, as they point into balls.
void hyb_smooth_mesh_free(hyb_smooth_context *c, mesh_t *m) {
  if (!m) return;
  void *arrays[9] = {m->vertices, m->edges,   m->triangles, m->quads, m->tetras,
                     m->pyramids, m->prisms, m->hexas,     m->balls};
  for (void *a : arrays) hyb_smooth_free(c, a);
  hyb_smooth_free(c, m);
}
