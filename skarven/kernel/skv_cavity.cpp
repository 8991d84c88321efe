// Cavity construction. Six mark values per construction and one vertex mark
// per visibility pass make every membership test O(1) without clearing:
//   M1 examined and not taken, M2 dropped, M3 member (seed class),
//   M4 member added by the growth, M5/M6 M3/M4 processed in this pass.

#include "skarven/kernel/skv_cavity.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/containers/linked_table.h"
#include "common/support/qv_memory.h"
#include "common/support/qv_metric.h"
#include "common/numerics/vec.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_locate.h"

namespace {

// Caps the modulus of the face hash, which is otherwise 3n + 1 for n tetrahedra, so from a million
// tetrahedra on the chains get longer instead of the table.
constexpr int kMaxBuckets = 3000000;
// The highest mark take_marks hands out. It lies below the int maximum, so adding six to a base
// that passed the test cannot overflow.
constexpr int kMarkLimit = 2000000000;
// The six edges of a tetrahedron (positions) and, for each, the two
// positions off it, whose opposite faces are the faces through the edge.
constexpr int kEdges[6][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}, {1, 3}};
// Row e pairs with row e of kEdges: edge {0, 1} leaves out positions 2 and 3, and the faces
// opposite those two positions are the ones that contain the edge.
constexpr int kEdgeOpposites[6][2] = {{2, 3}, {0, 3}, {0, 1}, {1, 2}, {1, 3}, {0, 2}};

// Vertex entries may carry a sign, which is stripped here; code that compares or indexes vertices
// has to go through the absolute value.
int vertex_at(const skv_kernel *kernel, int t, int j) { return skv_abs(skv_tetra_of(kernel, t)[j]); }

// Position 0 to 3 of vertex v in t, or -1 when t does not hold it; the sign of an entry plays no
// part.
int position_of(const skv_kernel *kernel, int t, int v) {
  for (int j = 0; j < 4; ++j)
    if (vertex_at(kernel, t, j) == v) return j;
  return -1;
}

// Face j is the one opposite position j, so it is also the face shared with neighbour j.
bool required_face(const skv_kernel *kernel, int t, int j) {
  const int *f = skv_opposite_face[j];
  return skv_is_required_face(kernel, vertex_at(kernel, t, f[0]), vertex_at(kernel, t, f[1]),
                              vertex_at(kernel, t, f[2])) != 0;
}

// Only the low 16 bits of the region count, and 0 admits every tetrahedron. With a region set but
// no tag array, every tetrahedron is refused.
bool region_ok(const skv_kernel *kernel, const skv_cavity *cavity, int t) {
  const int region = cavity->region & 0xffff;
  return region == 0 || (kernel->tetra_tags16a && kernel->tetra_tags16a[t] == region);
}

// The required-edge table is consulted only when both ends are at most nv_fix; the
// constrained-edge table is consulted for any pair not found there.
bool constrained_edge(const skv_kernel *kernel, int x, int y) {
  const int edge[2] = {x, y};
  if (x <= kernel->nv_fix && y <= kernel->nv_fix &&
      skv_constraint_table_find(kernel->required_edges_table, 2, edge) != 0)
    return true;
  return skv_constraint_table_find(kernel->constrained_edges, 2, edge) != 0;
}

// Symmetric 3x3 metric from its six values xx, xy, yy, xz, yz, zz.
double quadratic(const double m[6], const double *x) { return qv::metric::square_length(m, x); }

// Tells whether p lies in the circumsphere of n, with points on the sphere counted as inside. The
// Euclidean branch is used unless the cavity asks for the metric and the kernel holds six values
// per vertex.
bool in_sphere(skv_kernel *kernel, const skv_cavity *cavity, int n, const double *p) {
  const int *tv = skv_tetra_of(kernel, n);
  const int vertices[4] = {skv_abs(tv[0]), skv_abs(tv[1]), skv_abs(tv[2]), skv_abs(tv[3])};
  if (!(cavity->flags & SKV_CAVITY_USE_METRIC) || !kernel->metric || kernel->metric_size != 6) {
    double local_centre[3], local_radius2;
    const double *centre = local_centre;
    double radius2;
    if (kernel->tetra_circumcentres && kernel->tetra_circumradii) {
      // A radius of -1.0 marks an entry not computed yet. skv_fill_cavity writes that value for
      // every slot it rewrites, otherwise the sphere of the slot's former tetrahedron would be
      // used.
      double *cached = kernel->tetra_circumcentres + 3 * static_cast<long>(n - 1);
      if (kernel->tetra_circumradii[n - 1] == -1.0)
        skv_circumsphere(kernel, vertices, cached, &kernel->tetra_circumradii[n - 1]);
      centre = cached;
      radius2 = kernel->tetra_circumradii[n - 1];
    } else {
      skv_circumsphere(kernel, vertices, local_centre, &local_radius2);
      radius2 = local_radius2;
    }
    return qv::dist2_3(p, centre) <= radius2;
  }
  double m[6] = {0, 0, 0, 0, 0, 0};
  // Sums the metrics of the new vertex and the four corners. The sum is not divided by five,
  // because a common factor scales both sides of the equations and of the final comparison alike.
  for (int v : {cavity->vertex, vertices[0], vertices[1], vertices[2], vertices[3]})
    for (int k = 0; k < 6; ++k) m[k] += kernel->metric[6 * static_cast<long>(v - 1) + k];
  const double full[3][3] = {{m[0], m[1], m[3]}, {m[1], m[2], m[4]}, {m[3], m[4], m[5]}};
  const double *p0 = skv_coords_of(kernel, vertices[0]);
  double a[3][3], rhs[3];
  // The centre z is equidistant from p0 and each other corner pi. Subtracting the two squared
  // lengths cancels the term quadratic in z and leaves one linear row, 2 (pi - p0) M z = pi M pi -
  // p0 M p0.
  for (int i = 0; i < 3; ++i) {
    const double *pi = skv_coords_of(kernel, vertices[i + 1]);
    for (int c = 0; c < 3; ++c) {
      a[i][c] = 0;
      for (int k = 0; k < 3; ++k) a[i][c] += 2 * (pi[k] - p0[k]) * full[k][c];
    }
    rhs[i] = quadratic(m, pi) - quadratic(m, p0);
  }
  const double d = qv::det3(a[0], a[1], a[2]);
  double z[3];
  // Cramer's rule: unknown c is the determinant with column c replaced by the right-hand side,
  // over the determinant d. A zero d gives an infinity or a NaN, which the test below catches.
  for (int c = 0; c < 3; ++c) {
    double b[3][3];
    std::memcpy(b, a, sizeof b);
    for (int i = 0; i < 3; ++i) b[i][c] = rhs[i];
    z[c] = qv::det3(b[0], b[1], b[2]) / d;
  }
  // A singular system has no finite centre: the neighbour is not taken.
  if (!std::isfinite(z[0]) || !std::isfinite(z[1]) || !std::isfinite(z[2])) return false;
  double u[3], w[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = p0[k] - z[k];
    w[k] = p[k] - z[k];
  }
  // Compares the squared radius, measured at p0, with the squared distance of p, both in the
  // summed metric, so no root is taken.
  return quadratic(m, u) >= quadratic(m, w);
}

}  // namespace

// -2.0 marks a quality not computed yet, the value skv_fill_cavity stores for rewritten slots.
// Without a cache array the quality is computed on every call.
float skv_cached_tetra_quality(skv_kernel *kernel, int t) {
  if (kernel->tetra_qualities && kernel->tetra_qualities[t - 1] != -2.0f) return kernel->tetra_qualities[t - 1];
  const float q = skv_kernel_tetra_quality(kernel, t);
  if (kernel->tetra_qualities) kernel->tetra_qualities[t - 1] = q;
  return q;
}

// Returns 0 when t touches a tetrahedron marked m or higher across a required face. With both in
// the cavity that face would be interior and vanish in the refill. The mark of t itself is not
// read, so the test can run before t is admitted.
int skv_cavity_keeps_required_faces(skv_kernel *kernel, int t, int m) {
  const int *nb = skv_neighbours_of(kernel, t);
  for (int j = 0; j < 4; ++j)
    if (nb[j] != 0 && kernel->tetra_marks[nb[j]] >= m && required_face(kernel, t, j)) return 0;
  return 1;
}

// Returns 0 when taking t would close a full ring of members around a constrained edge. Such an
// edge would lie inside the cavity and be lost; while one tetrahedron of the ring stays out, the
// edge remains on the boundary.
int skv_cavity_keeps_constrained_edges(skv_kernel *kernel, int t, int m) {
  const int *nb = skv_neighbours_of(kernel, t);
  bool in_set[4];
  for (int j = 0; j < 4; ++j) in_set[j] = nb[j] != 0 && kernel->tetra_marks[nb[j]] >= m;
  for (int e = 0; e < 6; ++e) {
    const int r = kEdgeOpposites[e][0], s = kEdgeOpposites[e][1];
    // An edge can only be enclosed when tetrahedra around it are members already, so edges with
    // neither adjoining neighbour in the set skip the table lookup.
    if (!in_set[r] && !in_set[s]) continue;
    if (!constrained_edge(kernel, vertex_at(kernel, t, kEdges[e][0]), vertex_at(kernel, t, kEdges[e][1]))) continue;
    // Around the edge from t through face r; w the far vertex.
    int previous = t, n = nb[r], w = vertex_at(kernel, t, s);
    // The walk stops at the hull or at the first non-member, which means the ring is open. The
    // guard bounds it by the number of tetrahedra should the adjacency never lead back to t.
    for (int guard = 0; n != 0 && kernel->tetra_marks[n] >= m && guard <= kernel->nt; ++guard) {
      const int *nn = skv_neighbours_of(kernel, n);
      int back = 0;
      while (back < 4 && nn[back] != previous) ++back;
      // w is the vertex off the edge on the face just crossed. The next face around the edge is
      // the one opposite w, and the vertex facing the previous tetrahedron becomes the new w.
      const int pw = position_of(kernel, n, w);
      if (back == 4 || pw < 0) break;
      w = vertex_at(kernel, n, back);
      previous = n;
      n = nn[pw];
      // Back at t with members all the way: for a ring t, A, B, C this needs A, B and C all
      // marked, and a single unmarked one ends the loop earlier.
      if (n == t) return 0;
    }
  }
  return 1;
}

// --- Cavity record and face hash ------------------------------------------------

skv_cavity_face_hash *skv_cavity_face_hash_new(int buckets, int records) {
  // Non-positive sizes yield null, which skv_cavity_init reports as SKV_NOMEM.
  if (buckets <= 0 || records <= 0) return nullptr;
  auto *hash = qv::alloc_array<skv_cavity_face_hash>(1);
  if (!hash) return nullptr;
  hash->heads = qv::alloc_array<int>(buckets);
  // Records are numbered from 1, with one extra element for the unused entry 0, because a 0 in a
  // bucket head or a chain link means the end.
  hash->records = qv::alloc_array<skv_cavity_face>(records + 1LL);
  if (!hash->heads || !hash->records) {
    skv_cavity_face_hash_free(hash);
    return nullptr;
  }
  hash->bucket_capacity = buckets;
  hash->modulus = buckets;
  hash->record_capacity = records;
  return hash;
}

void skv_cavity_face_hash_free(skv_cavity_face_hash *hash) {
  if (!hash) return;
  quorvane_free(hash->heads);
  quorvane_free(hash->records);
  quorvane_free(hash);
}

// Clears the hash for a cavity of n tetrahedra, growing the bucket heads to
// the modulus it uses when they are short. 0 or -5.
static int prepare_face_hash(skv_cavity_face_hash *hash, int n) {
  // Ten tetrahedra give 31 buckets. The product is formed in 64 bits so that a large n cannot
  // overflow before the cap applies.
  const long long wanted = 3LL * n + 1;
  const int modulus = static_cast<int>(wanted < kMaxBuckets ? wanted : kMaxBuckets);
  if (modulus > hash->bucket_capacity) {
    int *heads = qv::realloc_array(hash->heads, modulus);
    if (!heads) return SKV_NOMEM;
    hash->heads = heads;
    hash->bucket_capacity = modulus;
  }
  // The modulus may be smaller than the capacity. Just the buckets in use are cleared, which keeps
  // a small cavity cheap after a large one has grown the array.
  hash->modulus = modulus;
  std::memset(hash->heads, 0, sizeof(int) * static_cast<std::size_t>(modulus));
  hash->count = 0;
  return SKV_OK;
}

using face_chain = qv::record_chain<skv_cavity_face, int, &skv_cavity_face::next>;

// Registers one use of the side {a, b}. The first use creates a record and the second completes
// it; a later one merely raises use_count, by which skv_fill_cavity recognises an edge it must
// refuse.
int skv_cavity_face_insert(skv_cavity_face_hash *hash, int a, int b, int tetra, int position, int *use_count) {
  // The sum does not depend on the order of the ends, so (5, 9) and (9, 5) both go to bucket 14 of
  // 31. Unsigned arithmetic keeps large vertex numbers from overflowing.
  const unsigned bucket = (static_cast<unsigned>(a) + static_cast<unsigned>(b)) % static_cast<unsigned>(hash->modulus);
  int &head = hash->heads[bucket];  // the heads stay put when the records grow
  // A side is the unordered pair: its second user meets it either way round.
  const int found = face_chain{hash->records + 1}.find(head, [a, b](const skv_cavity_face &face) {
    return (face.a == a && face.b == b) || (face.a == b && face.b == a);
  });
  if (found != 0) {
    skv_cavity_face &face = hash->records[found];
    face.use_count = static_cast<std::uint8_t>(face.use_count + 1);
    *use_count = face.use_count;
    // From the third use on, the stored second user is left as it is.
    if (face.use_count <= 2) {
      face.second_tetra = tetra;
      face.second_position = position;
    }
    return SKV_OK;
  }
  // Growing adds room for 10000 records, plus entry 0. The records may move, so pointers into them
  // must not be kept across an insertion; the links are indices and stay valid.
  if (hash->count == hash->record_capacity) {
    auto *records = qv::realloc_array(hash->records, hash->count + 10001LL);
    if (!records) {
      *use_count = 0;
      return SKV_NOMEM;
    }
    hash->records = records;
    hash->record_capacity = hash->count + 10000;
  }
  const int r = ++hash->count;
  hash->records[r] = skv_cavity_face{a, b, 1, tetra, 0, position, 0, 0};
  face_chain{hash->records + 1}.push(head, r);
  *use_count = 1;
  return SKV_OK;
}

// Clearing the record first lets skv_cavity_free be called after a failure at either allocation. A
// capacity of 0 or less fails too, since the face hash refuses it.
int skv_cavity_init(skv_cavity *cavity, int capacity) {
  std::memset(cavity, 0, sizeof *cavity);
  cavity->tetras = qv::int_array_new(capacity);
  if (!cavity->tetras) return SKV_NOMEM;
  // The buckets follow the cavities the record serves; a fill grows them.
  const long long buckets = 3LL * capacity + 1;
  cavity->face_hash = skv_cavity_face_hash_new(static_cast<int>(buckets < kMaxBuckets ? buckets : kMaxBuckets), capacity);
  return cavity->face_hash ? SKV_OK : SKV_NOMEM;
}

// Frees what the record owns but not the record itself, which skv_reinsert_vertex releases
// separately when its setup fails.
void skv_cavity_free(skv_cavity *cavity) {
  if (!cavity) return;
  qv::int_array_free(cavity->tetras);
  skv_cavity_face_hash_free(cavity->face_hash);
  cavity->tetras = nullptr;
  cavity->face_hash = nullptr;
}

// Keeps the allocated arrays, and also the vertex, the tolerance scale and the counts, which the
// caller has to set anew. With the metric flag cleared, the next growth uses Euclidean spheres.
skv_cavity *skv_cavity_reset(skv_cavity *cavity) {
  if (cavity->tetras) cavity->tetras->count = 0;
  cavity->start_tetra = cavity->region = cavity->stamp = 0;
  cavity->flags = static_cast<unsigned char>(cavity->flags & ~SKV_CAVITY_USE_METRIC);
  return cavity;
}

// --- Construction --------------------------------------------------------------------

namespace {

// The values ascend, and the code relies on it: a mark of m3 or more means a current member,
// processed or not, while m1, m2 and anything left by earlier constructions fall below.
struct marks6 {
  int m1, m2, m3, m4, m5, m6;
};

// Reserves six fresh values. With tetra_mark at 40 they are 41 to 46, so a member mark of 39 from
// an earlier cavity is below the new m3 of 43 and counts as outside without any clearing.
marks6 take_marks(skv_kernel *kernel) {
  int base = kernel->tetra_mark;
  // Near the limit all marks are zeroed once and counting restarts. Marks of a cavity built
  // earlier are gone then, so it can no longer be filled.
  if (base > kMarkLimit - 6) {
    std::memset(kernel->tetra_marks, 0, sizeof(int) * (static_cast<std::size_t>(kernel->nt_max) + 1));
    base = 0;
  }
  kernel->tetra_mark = base + 6;
  // Entry 0 stands for a missing neighbour and must not read as a member.
  kernel->tetra_marks[0] = 0;
  return {base + 1, base + 2, base + 3, base + 4, base + 5, base + 6};
}

bool holds(const skv_kernel *kernel, int t, int v) { return position_of(kernel, t, v) >= 0; }

// The three admission checks of a seed; the status of the refusal, 0 passed.
int seed_refusal(skv_kernel *kernel, const skv_cavity *cavity, const skv_insertion_params *params, int t, int m3,
                 const int codes[3]) {
  // The codes come in the order region, required face, constrained edge. The region is tested
  // regardless of the flags, the other two only when their flag is set.
  if (!region_ok(kernel, cavity, t)) return codes[0];
  if ((params->flags & SKV_CHECK_FACES) && !skv_cavity_keeps_required_faces(kernel, t, m3)) return codes[1];
  if ((params->flags & SKV_CHECK_EDGES) && !skv_cavity_keeps_constrained_edges(kernel, t, m3)) return codes[2];
  return 0;
}

// The orientation of the new tetrahedron on face j of t and the bound on
// its rounding.
double face_volume(const skv_kernel *kernel, int t, int j, const double *p, double *bound) {
  // The point goes first and the face follows in table order, the same vertex order
  // skv_fill_cavity gives the new tetrahedron, so the sign tested here is that of the tetrahedron
  // built later.
  const int *f = skv_opposite_face[j];
  const double *a = skv_coords_of(kernel, vertex_at(kernel, t, f[0]));
  const double *b = skv_coords_of(kernel, vertex_at(kernel, t, f[1]));
  const double *c = skv_coords_of(kernel, vertex_at(kernel, t, f[2]));
  *bound = skv_orientation_bound(p, a, b, c);
  return skv_orientation(p, a, b, c);
}

}  // namespace

// Collects the tetrahedra to be replaced around cavity->vertex: seeds first, then growth by the
// sphere test, then correction until the vertex sees every boundary face. A refusal returns SKV_OK
// with *accepted at 0, and in some cases a reason in cavity->status; other return values are real
// failures. The mesh rows are not touched, but acceptance clears vertex_tetra for swallowed
// vertices, so skv_fill_cavity should follow.
int skv_build_cavity(skv_kernel *kernel, skv_cavity *cavity, const qv::int_array *seeds,
                     const skv_insertion_params *params, int *accepted) {
  ++kernel->cavities_tried;
  // The larger of the absolute and the scaled relative tolerance applies: a relative 1e-6 at scale
  // 100 gives 1e-4, which replaces an absolute 1e-9.
  double tol = params->tolerance;
  if (params->relative_tolerance > 0 && params->relative_tolerance * cavity->tolerance_scale > tol)
    tol = params->relative_tolerance * cavity->tolerance_scale;
  cavity->status = 0;
  cavity->quality_margin = -1;
  qv::int_array *list = cavity->tetras;
  list->count = 0;
  *accepted = 0;
  const int v = cavity->vertex;
  const double *p = skv_coords_of(kernel, v);
  // A vertex that already has a tetrahedron is handled as a re-insertion and seeded with the
  // tetrahedra around it; any other vertex is located in the mesh first.
  const bool existing = kernel->vertex_tetra[v - 1] != 0;
  if (!existing) {
    const int status = skv_locate_point(kernel, p, cavity->start_tetra, params->flags & SKV_LOCATE_BEST, list);
    if (status != SKV_OK) return status;
    if (list->count == 0) {
      cavity->status = 1;
      return SKV_OK;
    }
  } else if (qv::int_array_push(list, kernel->vertex_tetra[v - 1]) == 0) {
    return SKV_NOMEM;
  }
  const marks6 mk = take_marks(kernel);
  int *marks = kernel->tetra_marks;
  // The later membership test in skv_fill_cavity compares against this value, so no other marks
  // may be drawn on the kernel between the two calls.
  cavity->mark = mk.m3;

  if (existing) {
    // A max_tetras of 0 or less means no limit. The size is checked after each layer of the ball,
    // not at each push, so the list can overshoot before the refusal.
    auto oversize = [&] { return params->max_tetras > 0 && list->count > params->max_tetras; };
    if (oversize()) return SKV_OK;
    for (int i = 0; i < list->count;) {
      const int pass_end = list->count;
      for (; i < pass_end; ++i) {
        const int t = list->items[i];
        const int j0 = position_of(kernel, t, v);
        const int *nb = skv_neighbours_of(kernel, t);
        for (int j = 0; j < 4; ++j) {
          // The face opposite v is skipped: the tetrahedron behind it does not hold v and is not
          // part of the ball.
          if (j == j0) continue;
          const int n = nb[j];
          if (n == 0) return SKV_OK;  // open ball
          if (marks[n] >= mk.m3) continue;
          if (!region_ok(kernel, cavity, n)) return SKV_OK;
          marks[n] = mk.m3;
          if (qv::int_array_push(list, n) == 0) return SKV_NOMEM;
        }
      }
      if (oversize()) return SKV_OK;
    }
  } else {
    static constexpr int kSeedCodes[3] = {2, 4, 3};
    for (int i = 0; i < list->count; ++i) {
      const int t = list->items[i];
      // Seeds are admitted one by one, each tested against those before it. For a point on a
      // required face shared by two tetrahedra, the first passes and the second is refused with
      // code 4.
      cavity->status = seed_refusal(kernel, cavity, params, t, mk.m3, kSeedCodes);
      if (cavity->status != 0) return SKV_OK;
      marks[t] = mk.m3;
    }
  }
  const int seed_count = list->count;
  if (seeds) {
    // Extra seeds report 5, 7 and 6 where located ones report 2, 4 and 3, so the status tells
    // which group failed. Extra seeds that are members already are passed over.
    static constexpr int kExtraCodes[3] = {5, 7, 6};
    for (int i = 0; i < seeds->count; ++i) {
      const int t = seeds->items[i];
      if (marks[t] >= mk.m3) continue;
      cavity->status = seed_refusal(kernel, cavity, params, t, mk.m3, kExtraCodes);
      if (cavity->status != 0) return SKV_OK;
      marks[t] = mk.m3;
      if (qv::int_array_push(list, t) == 0) return SKV_NOMEM;
    }
  }

  // Growth by the in-sphere test.
  long long budget = params->max_tetras > 0 ? params->max_tetras - list->count : (1LL << 40);
  bool grown = budget > 0;
  // The list grows while it is walked, so every tetrahedron taken has its own neighbours examined
  // in turn.
  for (int i = 0; i < list->count && grown; ++i) {
    const int t = list->items[i];
    for (int j = 0; j < 4; ++j) {
      const int n = skv_neighbours_of(kernel, t)[j];
      if (n == 0 || marks[n] >= mk.m3 || marks[n] == mk.m1 || !region_ok(kernel, cavity, n)) continue;
      // Marked before the tests, so a rejection is final: the same neighbour met later through
      // another face is not tested again.
      marks[n] = mk.m1;
      if ((params->flags & SKV_CHECK_FACES) && required_face(kernel, t, j)) continue;
      if (!in_sphere(kernel, cavity, n, p)) continue;
      if (params->flags & SKV_CHECK_FACES) {
        const int *nn = skv_neighbours_of(kernel, n);
        bool blocked = false;
        // The neighbour may touch other members besides t. A required face toward any of them
        // would end up inside the cavity.
        for (int k = 0; k < 4 && !blocked; ++k)
          blocked = nn[k] != t && nn[k] != 0 && marks[nn[k]] >= mk.m3 && required_face(kernel, n, k);
        if (blocked) continue;
      }
      if ((params->flags & SKV_CHECK_EDGES) && !skv_cavity_keeps_constrained_edges(kernel, n, mk.m3)) break;
      // The limit trips at the first candidate that passed every test with no budget left, so a
      // cavity that needs exactly max_tetras still counts as fully grown.
      if (budget <= 0) {
        grown = false;
        break;
      }
      --budget;
      // The class matters later: the visibility correction may drop a tetrahedron of the growth,
      // whereas a seed behind a bad face makes it refuse the cavity.
      marks[n] = mk.m4;
      if (qv::int_array_push(list, n) == 0) return SKV_NOMEM;
    }
  }
  if (grown) {
    // Takes in nearly flat neighbours that share exactly two faces with the cavity, without the
    // sphere test. Those taken join the list being walked, so a run of such slivers can be
    // followed.
    if (params->flags & SKV_ABSORB_FLAT) {
      for (int i = 0; i < list->count; ++i) {
        const int t = list->items[i];
        for (int j = 0; j < 4; ++j) {
          const int n = skv_neighbours_of(kernel, t)[j];
          if (n == 0 || marks[n] >= mk.m3 || !region_ok(kernel, cavity, n)) continue;
          if ((params->flags & SKV_CHECK_FACES) && required_face(kernel, t, j)) continue;
          const int *nn = skv_neighbours_of(kernel, n);
          int inside = 0;
          for (int k = 0; k < 4; ++k) inside += nn[k] != 0 && marks[nn[k]] >= mk.m3;
          if (inside != 2 || skv_cached_tetra_quality(kernel, n) > 0.001f) continue;
          marks[n] = mk.m4;
          if (qv::int_array_push(list, n) == 0) return SKV_NOMEM;
        }
      }
    }
    if (params->min_tetras > 0 && list->count < params->min_tetras) return SKV_OK;
    if (existing) {
      bool all_hold = true;
      for (int i = 0; i < list->count && all_hold; ++i) all_hold = holds(kernel, list->items[i], v);
      if (all_hold) return SKV_OK;  // would rebuild the same ball
    }
  }

  // Visibility correction, pass after pass.
  int negative_drops = 0, flat_drops = 0, absorbed = 0, pass_faces = 0;
  long long tests = 0;
  // Without either flag, vertices swallowed by the cavity are accepted and end up without a
  // tetrahedron.
  const bool protect = (params->flags & (SKV_PROTECT_ALL_VERTICES | SKV_PROTECT_FIXED_VERTICES)) != 0;
  for (;;) {
    // A fresh value per pass makes the boundary marks of the previous pass stale without clearing
    // them.
    if (skv_fresh_vertex_mark(kernel) != SKV_OK) return SKV_NOMEM;
    const int vm = kernel->vertex_mark;
    int *vmarks = kernel->vertex_marks;
    pass_faces = 0;
    int w = existing ? 0 : 1;  // the pass flag
    // The list also grows here: members put back for another test are met again further on in the
    // same pass.
    for (int i = 0; i < list->count; ++i) {
      const int t = list->items[i];
      const int mt = marks[t];
      // Skips what was dropped, and further copies of a member that has already been processed.
      if (mt != mk.m3 && mt != mk.m4) continue;
      // For a vertex already in the mesh the flag needs at least one member that does not hold it;
      // a cavity reduced to its own ball would change nothing.
      if (existing && w == 0 && !holds(kernel, t, v)) w = 1;
      const bool added = mt == mk.m4;
      marks[t] = added ? mk.m6 : mk.m5;
      const int *nb = skv_neighbours_of(kernel, t);
      for (int j = 0; j < 4; ++j) {
        const int n = nb[j];
        if (n != 0 && marks[n] >= mk.m3) continue;
        // A member tested again has its faces counted again, so the sum can exceed the number of
        // boundary faces. It later tells skv_fill_cavity how many tetrahedra to reserve.
        ++pass_faces;
        ++tests;
        // A face whose orientation lies within rounding counts as flat:
        // the tetrahedron it would make could be turned over.
        double bound = 0;
        const double det = face_volume(kernel, t, j, p, &bound);
        // Three cases follow. With a tolerance of 1e-9, a value of 2e-9 is visible, 5e-10 or
        // -5e-10 is flat, and -2e-9 means the vertex lies behind the face.
        const double face_tol = std::max(tol, bound);
        if (det >= face_tol) continue;
        // Tests add up over all passes, but the limit is looked at only when a face fails, so a
        // cavity without bad faces is not refused for its size.
        if (params->max_boundary_faces > 0 && tests > params->max_boundary_faces) {
          cavity->status = 8;
          return SKV_OK;
        }
        if (det < -face_tol) {
          // The drop counters are not reset between passes, which bounds the correction as a
          // whole.
          if (!added || negative_drops >= params->max_negative_removals) {
            cavity->status = 9;
            return SKV_OK;
          }
          ++negative_drops;
        } else {
          if (n != 0 && absorbed < params->max_absorbed && marks[n] != mk.m2 && region_ok(kernel, cavity, n)) {
            const bool pass = (!(params->flags & SKV_CHECK_FACES) || skv_cavity_keeps_required_faces(kernel, n, mk.m3)) &&
                              (!(params->flags & SKV_CHECK_EDGES) || skv_cavity_keeps_constrained_edges(kernel, n, mk.m3));
            if (pass) {
              if (qv::int_array_push(list, n) == 0) return SKV_NOMEM;
              marks[n] = mk.m4;
              ++absorbed;
              w = 1;
            } else {
              w = 0;
            }
          }
          if (!added || flat_drops >= params->max_flat_removals) {
            cavity->status = 9;
            return SKV_OK;
          }
          ++flat_drops;
        }
        marks[t] = mk.m2;
        // Processed neighbours see their faces toward t tested anew.
        for (int k = 0; k < 4; ++k) {
          // Unprocessed neighbours need nothing, since they are still ahead in the list and will
          // find t gone. Processed ones are returned to their class and queued again, because a
          // former inner face is now on the boundary.
          const int u = nb[k];
          if (u == 0 || (marks[u] != mk.m5 && marks[u] != mk.m6)) continue;
          marks[u] = marks[u] == mk.m5 ? mk.m3 : mk.m4;
          if (qv::int_array_push(list, u) == 0) return SKV_NOMEM;
        }
        // t has left the cavity, so its remaining faces no longer matter.
        break;
      }
    }
    // Drop the removed and the second copies; processed members return to
    // their class.
    for (int i = 0; i < list->count;) {
      const int t = list->items[i];
      // The first copy met turns M5 back into M3 or M6 into M4, so a second copy no longer matches
      // and is removed. The index stays put after a removal, because the last entry has moved into
      // its place.
      if (marks[t] == mk.m5 || marks[t] == mk.m6) {
        marks[t] = marks[t] == mk.m5 ? mk.m3 : mk.m4;
        ++i;
      } else {
        list->items[i] = list->items[--list->count];
      }
    }
    // The flag at 0 refuses the cavity without setting a status code.
    if (w == 0) return SKV_OK;

    // Vertices of the boundary faces carry the pass mark; an unmarked vertex
    // of a member lies strictly inside the cavity.
    for (int i = list->count - 1; i >= 0; --i) {
      const int t = list->items[i];
      const int *nb = skv_neighbours_of(kernel, t);
      for (int j = 0; j < 4; ++j) {
        if (nb[j] != 0 && marks[nb[j]] >= mk.m3) continue;
        for (int k = 0; k < 3; ++k) vmarks[vertex_at(kernel, t, skv_opposite_face[j][k])] = vm;
      }
    }
    bool again = false;
    for (int i = list->count - 1; i >= 0 && !again; --i) {
      for (int k = 0; k < 4 && !again; ++k) {
        const int x = vertex_at(kernel, list->items[i], k);
        if (x == v) {
          if (existing && vmarks[x] == vm) return SKV_OK;  // it would sit on the cavity's boundary
          continue;
        }
        if (vmarks[x] == vm || !protect) continue;
        // With just the fixed vertices protected, a vertex numbered above nv_fix may be swallowed.
        if (!(params->flags & SKV_PROTECT_ALL_VERTICES) && x > kernel->nv_fix) continue;
        // Uncovering a protected vertex uses the same allowance as dropping a flat tetrahedron;
        // once it is spent, the cavity is refused.
        if (flat_drops >= params->max_flat_removals) return SKV_OK;
        int last = list->count - 1;
        while (!holds(kernel, list->items[last], x)) --last;
        // Dropping one tetrahedron that holds x puts x back on the boundary. The faces this
        // exposes have not been tested, so another full pass is needed.
        marks[list->items[last]] = mk.m2;
        std::memmove(list->items + last, list->items + last + 1,
                     sizeof(int) * static_cast<std::size_t>(list->count - last - 1));
        --list->count;
        ++flat_drops;
        again = true;
      }
    }
    if (!again) break;
  }

  // The worst new quality must reach the worst old one times the ratio. With 0.4 before and a
  // ratio of 0.5 the bar is 0.2: a new worst of 0.3 gives a margin of 1.5 and passes, 0.1 gives
  // 0.5 and is refused.
  if (params->quality_ratio > 0) {
    float q_old = 2.0f, q_new = 2.0f;
    for (int i = 0; i < list->count; ++i) {
      const int t = list->items[i];
      const float q = skv_cached_tetra_quality(kernel, t);
      if (q < q_old) q_old = q;
      const int *nb = skv_neighbours_of(kernel, t);
      for (int j = 0; j < 4; ++j) {
        if (nb[j] != 0 && marks[nb[j]] >= mk.m3) continue;
        const int *f = skv_opposite_face[j];
        const double *c[3] = {skv_coords_of(kernel, vertex_at(kernel, t, f[0])),
                              skv_coords_of(kernel, vertex_at(kernel, t, f[1])),
                              skv_coords_of(kernel, vertex_at(kernel, t, f[2]))};
        const float qn = skv_tetra_quality(p, c[0], c[1], c[2], skv_orientation(p, c[0], c[1], c[2]) / 6.0);
        if (qn < q_new) q_new = qn;
      }
    }
    cavity->quality_margin = q_new / (q_old * params->quality_ratio);
    if (q_old * params->quality_ratio > q_new) return SKV_OK;
  }

  // Accepted: vertices swallowed by the cavity lose their tetrahedron.
  const int vm = kernel->vertex_mark;
  for (int i = 0; i < list->count; ++i) {
    const int t = list->items[i];
    // Growth members take the seed mark as well, so every member now carries exactly the value in
    // cavity->mark.
    marks[t] = mk.m3;
    for (int k = 0; k < 4; ++k) {
      const int x = vertex_at(kernel, t, k);
      if (x != v && kernel->vertex_marks[x] != vm) kernel->vertex_tetra[x - 1] = 0;
    }
  }
  cavity->tetra_count = list->count;
  cavity->seed_count = seed_count;
  cavity->boundary_face_count = pass_faces;
  *accepted = 1;
  ++kernel->cavities_done;
  return SKV_OK;
}

int skv_build_cavity_with_seeds(skv_kernel *kernel, skv_cavity *cavity, const qv::int_array *seeds,
                                const skv_insertion_params *params, int *accepted) {
  return skv_build_cavity(kernel, cavity, seeds, params, accepted);
}

// With no extra seeds, the cavity starts from the ball of the vertex or from the tetrahedra
// located around it.
int skv_build_cavity_from_vertex(skv_kernel *kernel, skv_cavity *cavity, const skv_insertion_params *params,
                                 int *accepted) {
  return skv_build_cavity(kernel, cavity, nullptr, params, accepted);
}

// --- Fill and re-insertion -------------------------------------------------------------

int skv_fill_cavity(skv_kernel *kernel, skv_cavity *cavity, int *filled) {
  *filled = 0;
  const qv::int_array *list = cavity->tetras;
  skv_cavity_face_hash *hash = cavity->face_hash;
  // Filling joins the vertex to each boundary face in two walks: the first registers the sides and
  // can still refuse, the second rewrites. All memory is obtained before the first row changes, so
  // a failure cannot leave the mesh half rewritten.
  if (prepare_face_hash(hash, list->count) != SKV_OK) return SKV_NOMEM;
  const int status = skv_reserve_tetrahedra(kernel, cavity->boundary_face_count);
  if (status != SKV_OK) return status;
  // Membership comes from the marks of the construction, so the cavity must be the one built last
  // on this kernel.
  const int m = cavity->mark, v = cavity->vertex;
  const int *marks = kernel->tetra_marks;
  auto outside = [&](int n) { return n == 0 || marks[n] < m; };

  // Registration: the sides through v of every new tetrahedron, by the slot
  // it will take. Nothing of the mesh changes here.
  int next = kernel->nt;
  for (int i = 0; i < list->count; ++i) {
    const int t = list->items[i];
    bool first = true;
    for (int j = 0; j < 4; ++j) {
      if (!outside(skv_neighbours_of(kernel, t)[j])) continue;
      // The first boundary face of a member reuses its slot and the others take new ones. With nt
      // at 100, member 7 with three boundary faces gets 7, 101 and 102. The second walk must
      // follow the same order, since the hash records these numbers.
      const int slot = first ? t : ++next;
      first = false;
      const int *f = skv_opposite_face[j];
      const int f1 = vertex_at(kernel, t, f[0]), f2 = vertex_at(kernel, t, f[1]), f3 = vertex_at(kernel, t, f[2]);
      // A new tetrahedron is (v, f1, f2, f3). The side f1 f2 together with v is the face opposite
      // f3, hence position 4; the positions count from 1.
      const int sides[3][3] = {{f1, f2, 4}, {f3, f1, 3}, {f3, f2, 2}};
      for (const auto &side : sides) {
        int uses = 0;
        if (skv_cavity_face_insert(hash, side[0], side[1], slot, side[2], &uses) != SKV_OK) return SKV_NOMEM;
        if (uses > 2) {
          // A boundary edge shared by more than two faces: refused, and the
          // vertices the accepted cavity swallowed are in the mesh again.
          for (int r = 0; r < list->count; ++r) {
            const int u = list->items[r];
            for (int k = 0; k < 4; ++k) {
              const int x = vertex_at(kernel, u, k);
              if (x != v && kernel->vertex_tetra[x - 1] == 0) kernel->vertex_tetra[x - 1] = u;
            }
          }
          return SKV_OK;
        }
      }
    }
  }

  // Rewriting, in the same order.
  for (int i = 0; i < list->count; ++i) {
    const int t = list->items[i];
    int old[4], old_nb[4];
    // The old rows are copied because the first boundary face overwrites slot t while its other
    // faces are still to come.
    std::memcpy(old, skv_tetra_of(kernel, t), sizeof old);
    std::memcpy(old_nb, skv_neighbours_of(kernel, t), sizeof old_nb);
    bool first = true;
    for (int j = 0; j < 4; ++j) {
      const int n = old_nb[j];
      if (!outside(n)) continue;
      int slot = t;
      if (!first) {
        slot = ++kernel->nt;
        // Without this, a leftover value in the slot could read as a member.
        kernel->tetra_marks[slot] = 0;
      }
      first = false;
      const int *f = skv_opposite_face[j];
      // The vertices keep the sign they had in the old row, which is why the comparisons below
      // take absolute values.
      const int row[4] = {v, old[f[0]], old[f[1]], old[f[2]]};
      std::memcpy(skv_tetra_of(kernel, slot), row, sizeof row);
      int *nb = skv_neighbours_of(kernel, slot);
      // Neighbour 0 lies across from v, outside the cavity. The other three are joined through the
      // hash at the end, and stay 0 where a side has a single user.
      nb[0] = n;
      nb[1] = nb[2] = nb[3] = 0;
      // For the reused slot the outer neighbour already points to t. For a new slot, its link
      // across the shared face, at the one vertex not on that face, has to be redirected.
      if (n != 0 && slot != t) {
        int *back = skv_neighbours_of(kernel, n);
        for (int k = 0; k < 4; ++k) {
          const int x = vertex_at(kernel, n, k);
          if (x != v && x != skv_abs(row[1]) && x != skv_abs(row[2]) && x != skv_abs(row[3])) back[k] = slot;
        }
      }
      for (int k = 0; k < 4; ++k) kernel->vertex_tetra[skv_abs(row[k]) - 1] = slot;
      // The slot now holds another tetrahedron, so the cached sphere and quality are set to the
      // values that in_sphere and skv_cached_tetra_quality take as not computed.
      if (kernel->tetra_circumradii) kernel->tetra_circumradii[slot - 1] = -1.0;
      if (kernel->tetra_qualities) kernel->tetra_qualities[slot - 1] = -2.0f;
      if (kernel->tetra_flags) kernel->tetra_flags[slot - 1] = 0;
      if ((cavity->region & 0xffff) != 0 && kernel->tetra_tags16a)
        kernel->tetra_tags16a[slot] = static_cast<std::uint16_t>(cavity->region);
      if ((cavity->stamp & 0xffff) != 0 && kernel->tetra_tags16b)
        kernel->tetra_tags16b[slot] = static_cast<std::uint16_t>(cavity->stamp);
    }
    // A member with no boundary face gives its slot to no new tetrahedron. The slot is turned into
    // a hole by a zero first vertex and counted, not reused here.
    if (first) {
      skv_tetra_of(kernel, t)[0] = 0;
      ++kernel->nt_holes;
    }
  }

  // Adjacency among the new tetrahedra: each side's two users.
  for (int r = 1; r <= hash->count; ++r) {
    const skv_cavity_face &side = hash->records[r];
    if (side.use_count != 2) continue;
    // If side {5, 9} was used by slot 7 at position 4 and slot 102 at position 3, neighbour 3 of
    // slot 7 becomes 102 and neighbour 2 of slot 102 becomes 7.
    skv_neighbours_of(kernel, side.first_tetra)[side.first_position - 1] = side.second_tetra;
    skv_neighbours_of(kernel, side.second_tetra)[side.second_position - 1] = side.first_tetra;
  }
  kernel->mesh_view_stale = 1;
  *filled = 1;
  return SKV_OK;
}

// Re-inserts v with the kernel's scratch cavity. SKV_OK with *inserted at 0 means that the mesh
// rows were left as they were.
int skv_reinsert_vertex(skv_kernel *kernel, int v, const skv_insertion_params *params, int *inserted) {
  *inserted = 0;
  if (skv_next_vertex_mark(kernel) != SKV_OK || skv_next_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  // One scratch cavity per kernel: re-insertions in a row allocate nothing
  // once it has grown to their size.
  if (!kernel->reinsertion_cavity) {
    auto *cavity = qv::alloc_array<skv_cavity>(1);
    if (!cavity) return SKV_NOMEM;
    if (skv_cavity_init(cavity, 333) != SKV_OK) {
      skv_cavity_free(cavity);
      quorvane_free(cavity);
      return SKV_NOMEM;
    }
    // Stored only once fully set up, so a failed setup is not found by the next call. From here on
    // the kernel holds the record.
    kernel->reinsertion_cavity = cavity;
  }
  skv_cavity *cavity = skv_cavity_reset(kernel->reinsertion_cavity);
  cavity->vertex = v;
  cavity->seed_count = cavity->tetra_count = cavity->mark = cavity->boundary_face_count = 0;
  // With a scale of 0 the relative tolerance has no effect and just the absolute one applies.
  cavity->tolerance_scale = 0;
  int accepted = 0;
  int status = skv_build_cavity_from_vertex(kernel, cavity, params, &accepted);
  // Filling is worth doing only when the cavity ended up larger than its seed set; otherwise the
  // call ends without inserting.
  if (status == SKV_OK && accepted && cavity->tetra_count > cavity->seed_count)
    status = skv_fill_cavity(kernel, cavity, inserted);
  return status;
}

void skv_noop_hook_a() {}
void skv_noop_hook_b() {}
void skv_noop_hook_c() {}
void skv_noop_hook_d() {}

// Builds and fills with a cavity the caller has prepared: its vertex, start tetrahedron, region,
// stamp, metric flag and tolerance scale are used as they stand. After SKV_OK, *inserted tells
// whether the vertex went in.
int skv_insert_vertex(skv_kernel *kernel, skv_cavity *cavity, const skv_insertion_params *params, int *inserted) {
  *inserted = 0;
  if (skv_next_vertex_mark(kernel) != SKV_OK || skv_next_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  int accepted = 0;
  int status = skv_build_cavity_from_vertex(kernel, cavity, params, &accepted);
  if (status != SKV_OK || !accepted) return status;
  // The fill comes directly after the construction because it depends on the marks and on the list
  // left there.
  return skv_fill_cavity(kernel, cavity, inserted);
}
