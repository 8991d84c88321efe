// Subdomains to pieces and pieces to one mesh.

#include "skarven/src/skv_merge.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "common/numerics/vec.h"
#include "common/predicates/robust_predicates.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"

namespace {

// Tables hold entity i at items[i - 1]. An index outside 1..count reads as 0, which the callers
// take as "no number", so a short or empty table drops entities instead of being read past its
// end.
int number_of(const skv_number_table &t, int i) { return i >= 1 && i <= t.count ? t.items[i - 1] : 0; }

}  // namespace

// Needs the four counts set beforehand. On failure both pointers are null, while the counts keep
// their values.
int skv_alloc_merge_piece(skv_merge_piece *p) {
  const long long ints = skv_merge_piece_ints(*p);
  // Both totals are later passed as int message lengths. The reals need their own test:
  // 800,000,000 vertices alone give 1.6e9 ints, which fit, but 2.4e9 reals, which do not.
  if (ints > INT_MAX || 3LL * p->nv > INT_MAX) return -1;
  // At least one item is requested, so that an empty piece also gets real blocks and a null
  // pointer can only mean that memory ran out.
  p->ints = qv::alloc_array<int>(std::max(ints, 1LL));
  p->reals = qv::alloc_array<double>(std::max(3LL * p->nv, 1LL));
  if (p->ints && p->reals) return 0;
  // One of the two blocks may have been obtained; it is released here.
  skv_free_merge_piece(p);
  return SKV_NOMEM;
}

void skv_free_merge_piece(skv_merge_piece *p) {
  quorvane_free(p->ints);
  quorvane_free(p->reals);
  p->ints = nullptr;
  p->reals = nullptr;
}

namespace {

// The first kept tetrahedron that is flat or inverted where the mesh is
// handed out (user units), else 0: inverted or flat by the exact sign, or
// flat within the rounding of its corners (six times its volume at most
// kFlatVolume times the cube of its longest edge, as four coplanar input
// vertices give). The kernel's operators keep every sign beyond doubt, so
// one found here is a fault, never a success.
constexpr double kFlatVolume = 1e-10;

int first_unsound_tetrahedron(const skv_subdomain *record) {
  const skv_kernel *k = record->kernel;
  for (int i = 1; i <= k->nt; ++i) {
    // Tetrahedra without a global number never enter the piece, so their shape is not judged.
    if (number_of(record->tetra_global, i) < 1) continue;
    const int *v = skv_tetra_of(k, i);
    double x[4][3];
    // Corner entries can carry a sign, hence skv_abs. The test runs on the converted coordinates
    // because those are the ones the piece stores.
    for (int j = 0; j < 4; ++j) skv_to_user(k, skv_coords_of(k, skv_abs(v[j])), x[j]);
    if (qv::orient3d_sign(x[0], x[1], x[2], x[3]) <= 0) return i;
    double longest = 0;
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) longest = std::max(longest, qv::dist2_3(x[a], x[b]));
    longest = std::sqrt(longest);
    // The cube of the longest edge makes the limit independent of the model's scale: with a
    // longest edge of 2 it is 8e-10.
    if (std::fabs(skv_orientation(x[0], x[1], x[2], x[3])) <= kFlatVolume * longest * longest * longest) return i;
  }
  return 0;
}

}  // namespace

// Works in two passes, counting what is kept and then writing it. Both must apply the same
// conditions, or the writes would no longer fit the blocks. The soundness check precedes the
// allocation, so its failure leaves an empty piece with nothing to free.
int skv_make_merge_piece(const skv_subdomain *record, skv_merge_piece *piece) {
  const skv_kernel *k = record->kernel;
  *piece = skv_merge_piece{};
  if (const int bad = first_unsound_tetrahedron(record)) {
    const int *v = skv_tetra_of(k, bad);
    skv_errorf(record->session, 1, "subdomain %ld holds a flat or inverted tetrahedron (%d %d %d %d)\n",
               long{record->first}, number_of(record->vertex_global, skv_abs(v[0])),
               number_of(record->vertex_global, skv_abs(v[1])),
               number_of(record->vertex_global, skv_abs(v[2])),
               number_of(record->vertex_global, skv_abs(v[3])));
    return -1;
  }
  // With ne_total 10, an edge numbered 10 is kept, while one numbered 11 or 0 is left out.
  auto edge_kept = [&](int i) {
    const int g = number_of(record->edge_global, i);
    return g >= 1 && g <= record->ne_total;
  };
  auto face_kept = [&](int i) {
    const int g = number_of(record->face_global, i);
    return g >= 1 && g <= record->nf_total;
  };
  for (int i = 1; i <= k->nv; ++i) piece->nv += number_of(record->vertex_global, i) >= 1;
  for (int i = 1; i <= k->ne; ++i) piece->ne += edge_kept(i);
  for (int i = 1; i <= k->nf; ++i) piece->nf += face_kept(i);
  for (int i = 1; i <= k->nt; ++i) piece->nt += number_of(record->tetra_global, i) >= 1;
  const int status = skv_alloc_merge_piece(piece);
  if (status != 0) return status;
  // The cursor o runs on through vertices, edges, triangles and tetrahedra; the readers find each
  // block by this order.
  int *o = piece->ints;
  double *x = piece->reals;
  for (int i = 1; i <= k->nv; ++i) {
    const int g = number_of(record->vertex_global, i);
    if (g < 1) continue;
    *o++ = g;
    *o++ = number_of(record->vertex_tags, i);
    // x advances only for kept vertices, so the n-th coordinate triple belongs to the n-th
    // (global, tag) pair.
    skv_to_user(k, skv_coords_of(k, i), x);
    x += 3;
  }
  auto entity = [&](int g, int tag, const int *local, int n) {
    *o++ = g;
    *o++ = tag;
    // A corner without a global number is written as 0, which skv_merge_add_piece refuses as out
    // of range.
    for (int j = 0; j < n; ++j) *o++ = number_of(record->vertex_global, skv_abs(local[j]));
  };
  for (int i = 1; i <= k->ne; ++i)
    if (edge_kept(i)) entity(number_of(record->edge_global, i), number_of(record->edge_tags, i), skv_edge_of(k, i), 2);
  for (int i = 1; i <= k->nf; ++i)
    if (face_kept(i)) entity(number_of(record->face_global, i), number_of(record->face_tags, i), skv_face_of(k, i), 3);
  for (int i = 1; i <= k->nt; ++i) {
    const int g = number_of(record->tetra_global, i);
    if (g >= 1) entity(g, number_of(record->tetra_tags, i), skv_tetra_of(k, i), 4);
  }
  return 0;
}

// A piece without vertices or tetrahedra gives 0 for that number.
void skv_merge_piece_extent(const skv_merge_piece &p, int *vertices, int *tetrahedra) {
  *vertices = *tetrahedra = 0;
  for (int i = 0; i < p.nv; ++i) *vertices = std::max(*vertices, p.ints[2 * i]);
  // Skips the vertex, edge and triangle blocks. With 4 vertices, no edges and 4 triangles, the
  // tetrahedra start at 8 + 0 + 20 = 28.
  const int *t = p.ints + 2LL * p.nv + 4LL * p.ne + 5LL * p.nf;
  for (int i = 0; i < p.nt; ++i) *tetrahedra = std::max(*tetrahedra, t[6 * i]);
}

int skv_merge_new_mesh(quorvane_context_t *context, const skv_merge_ranges &ranges, quorvane_mesh_t **out) {
  *out = nullptr;
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  if (!mesh) return SKV_NOMEM;
  int status = 0;
  if (ranges.vertices > 0) status = quorvane_mesh_set_vertex_count(mesh, ranges.vertices);
  if (status == 0 && ranges.edges > 0) status = quorvane_mesh_set_edge_count(mesh, ranges.edges);
  if (status == 0 && ranges.triangles > 0) status = quorvane_mesh_set_triangle_count(mesh, ranges.triangles);
  if (status == 0 && ranges.tetrahedra > 0) status = quorvane_mesh_set_tetrahedron_count(mesh, ranges.tetrahedra);
  // The partly sized mesh is deleted here, so on failure the caller gets null and has nothing to
  // release.
  if (status != 0) {
    quorvane_mesh_delete(mesh);
    return status;
  }
  *out = mesh;
  return 0;
}

// Stops at the first failure and leaves the mesh partly written; the caller passes the status to
// skv_merge_finish, which deletes it. An entity present in several pieces goes to the setters once
// per piece.
int skv_merge_add_piece(quorvane_mesh_t *mesh, const skv_merge_ranges &ranges, const skv_merge_piece &p) {
  auto in = [](int v, int hi) { return v >= 1 && v <= hi; };
  const int vertices = ranges.vertices;
  int status = 0;
  const int *i = p.ints;
  for (int n = 0; n < p.nv && status == 0; ++n, i += 2) {
    // Numbers below 1 were never written into a piece: a received one is forged.
    if (!in(i[0], vertices)) status = -1;
    // Coordinates are found by position in the piece, not by global number.
    if (status == 0) status = quorvane_mesh_set_vertex_coordinates(mesh, i[0], p.reals + 3LL * n);
    if (status == 0) status = quorvane_mesh_set_vertex_tag(mesh, i[0], &i[1]);
  }
  // The rows must stay in the order of the piece's blocks, since the loop below carries on with
  // the same cursor.
  struct kind {
    int n, width, range;
    quorvane_status_t (*set)(quorvane_mesh_t *, int, const int *);
    quorvane_status_t (*tag)(quorvane_mesh_t *, int, const int *);
  } kinds[3] = {{p.ne, 2, ranges.edges, quorvane_mesh_set_edge_vertices, quorvane_mesh_set_edge_tag},
                {p.nf, 3, ranges.triangles, quorvane_mesh_set_triangle_vertices, quorvane_mesh_set_triangle_tag},
                {p.nt, 4, ranges.tetrahedra, quorvane_mesh_set_tetrahedron_vertices, quorvane_mesh_set_tetrahedron_tag}};
  for (const kind &k : kinds)
    for (int n = 0; n < k.n && status == 0; ++n, i += 2 + k.width) {
      if (!in(i[0], k.range)) status = -1;
      // Corners are checked before the mesh sees any of them.
      for (int j = 0; j < k.width && status == 0; ++j)
        if (!in(i[2 + j], vertices)) status = -1;
      if (status == 0) status = k.set(mesh, i[0], i + 2);
      if (status == 0) status = k.tag(mesh, i[0], &i[1]);
    }
  return status;
}

// Takes over the mesh in both outcomes: it is either deleted or handed out through out.
int skv_merge_finish(quorvane_context_t *context, quorvane_mesh_t *mesh, int status, quorvane_mesh_t **out) {
  *out = nullptr;
  if (status != 0) {
    quorvane_mesh_delete(mesh);
    return status;
  }
  quorvane_context_detach_object(context, mesh);
  *out = mesh;
  return 0;
}

int skv_merge_pieces(quorvane_context_t *context, const skv_merge_piece *pieces, int count, int edges,
                     int triangles, quorvane_mesh_t **out) {
  *out = nullptr;
  skv_merge_ranges ranges{0, edges, triangles, 0};
  // All extents are taken before any piece is written, because the mesh is sized once: largest
  // vertex numbers of 120 and 95 give a range of 120.
  for (int s = 0; s < count; ++s) {
    int v = 0, t = 0;
    skv_merge_piece_extent(pieces[s], &v, &t);
    ranges.vertices = std::max(ranges.vertices, v);
    ranges.tetrahedra = std::max(ranges.tetrahedra, t);
  }
  quorvane_mesh_t *mesh = nullptr;
  int status = skv_merge_new_mesh(context, ranges, &mesh);
  if (status != 0) return status;
  for (int s = 0; s < count && status == 0; ++s) status = skv_merge_add_piece(mesh, ranges, pieces[s]);
  // Reached after a refused piece too, so that the unfinished mesh is deleted.
  return skv_merge_finish(context, mesh, status, out);
}
