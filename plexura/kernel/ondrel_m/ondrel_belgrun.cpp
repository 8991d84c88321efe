// The exchange record of the older path's finished mesh: nodes, 3D curve
// edges, the elements of every patch with their corner normals, the tags
// the decimation tool reads and the size map.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/numerics/number_io.h"
#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_belgrun.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

// An unconnected node is recognised by its x coordinate being exactly this value; y and z are not
// looked at.
constexpr double kUnset = 1e38;
// Ten nodes are named in messages, the eleventh prints "..." and later ones are only counted, so a
// badly broken mesh does not flood the log.
constexpr int kShownUnconnected = 10;

int verbosity(const xow *w) { return w->xo2d.verb; }
bool failed(const xow *w) { return w->error.status != 0; }

// An array of the record: null without an entry; false when memory is short.
template <class T>
bool get(xow *w, T *&p, long long n, const char *name) {
  p = n > 0 ? ondrel_alloc<T>(w, n, name) : nullptr;
  // An empty request succeeds with a null pointer, which lets callers chain requests with || and
  // stop at the first real shortage. Arrays obtained before that shortage stay in the record for
  // the caller to free.
  return n <= 0 || p;
}

bool is_p1(const xow *w) { return std::strcmp(w->xos.element, "p1") == 0; }

// The first patch's element kind stands for the whole mesh; without patches the answer is "p1".
const char *patch_element(const xos_glo_block &g) {
  return g.ns >= 1 && g.TC2D ? g.TC2D[1].ms2d.element : "p1";
}

// Both tag callbacks are optional, and a missing one gives tag 0.
int point_tag(xow *w, int point) { return w->xos_glo.tags.point ? w->xos_glo.tags.point(w, point) : 0; }
int face_tag(xow *w, int face) { return w->xos_glo.tags.face ? w->xos_glo.tags.face(w, face) : 0; }

bool orient_patches(xow *w) {
  xos_glo_block &g = w->xos_glo;
  // A zero orientation on patch 1 is taken to mean that no patch has been oriented yet. Once patch
  // 1 is nonzero, further calls do no work, so each conversion step can ask again.
  if (g.TSMO && g.TSMO[1].surforient == 0) xos_surforient(w);
  return w->error.status == 0;
}

template <class Emit>
bool for_each_element(xow *w, int is, const char *kind, Emit &&emit) {
  // Wraps the header's visitor so that an unsupported element kind becomes a recorded error. A
  // patch without a mapped mesh still returns true, having visited nothing.
  if (pxr_for_each_kept_element(w, is, kind, emit)) return true;
  xo_raise_error(w, kOndrelUnit, __LINE__, 4, "ondrel_to_belgrun_elements: unknown element %s\n", kind);
  return false;
}

// The angle at w between w->p and w->n (0 with a zero-length side).
double corner_angle(const double *w, const double *p, const double *n) {
  // Both sides start at the corner itself. With w at the origin, p = (1,0,0) and n = (0,2,0), the
  // dot product is 0 and the result is pi/2.
  const double a[3] = {p[0] - w[0], p[1] - w[1], p[2] - w[2]}, b[3] = {n[0] - w[0], n[1] - w[1], n[2] - w[2]};
  const double la = qv::norm3(a), lb = qv::norm3(b);
  if (la == 0 || lb == 0) return 0;
  // Rounding can push the cosine of nearly parallel sides slightly past 1 or -1, where acos would
  // return NaN and spoil the average normal of the node.
  return std::acos(std::clamp(qv::dot3(a, b) / (la * lb), -1.0, 1.0));
}

// Whether 3D curve igloc is used by a patch that meshed (the first use decides).
bool on_meshed_patch(const xos_glo_block &g, int igloc) {
  // The uses of a curve form a linked list in curv_list, three integers per 1-based entry: entry k
  // keeps the next entry at 3k-3 and the patch at 3k-2, and 0 ends the chain. For k = 2 these are
  // positions 3 and 4. Patches with a nonzero status are passed over until one with status 0 is
  // found.
  const int head = g.curv_head && igloc <= g.ncurv_head ? g.curv_head[igloc] : 0;
  for (int k = head; k; k = g.curv_list[3 * k - 3]) {
    const int is = g.curv_list[3 * k - 2];
    if (g.TC2D[is].status == 0) return true;
  }
  return false;
}

bool curve_contributes(xow *w, int igloc) {
  const xos_glo_block &g = w->xos_glo;
  const xos_curve &c = g.C3D->TC[igloc];
  // These tests come first because a curve with fewer than two points has no segment, and the
  // callers read iglopc without checking it again.
  if (!on_meshed_patch(g, igloc) || c.igloccad == -1 || c.n < 2 || !c.iglopc) return false;
  // An imposed curve needs no further consent; for others the callback must exist and return
  // exactly 1.
  return c.imposed || (g.tags.edge_required && g.tags.edge_required(w, c.igloccad) == 1);
}

}  // namespace

void pxr_belgrun_free_arrays(belgrun *b) {
  // Each pointer must belong to the record: a borrowed one has to be nulled first, as
  // pxr_write_belgrun_normals does with node_xyz. Since the counts survive, a loop bounded by them
  // must not run on the record afterwards.
  if (!b) return;
  ondrel_release(b->node_references), ondrel_release(b->node_fx), ondrel_release(b->node_xyz),
      ondrel_release(b->node_id);
  ondrel_release(b->edge_references), ondrel_release(b->edge_indices), ondrel_release(b->edge_vertices);
  ondrel_release(b->element_references), ondrel_release(b->element_indices),
      ondrel_release(b->element_patchindices);
  ondrel_release(b->element_vertices), ondrel_release(b->element_normals), ondrel_release(b->normal_xyz),
      ondrel_release(b->unmeshed);
  ondrel_release(b->VerticesTags), ondrel_release(b->EdgesTags), ondrel_release(b->AverageNormals),
      ondrel_release(b->SizeMap);
}

// Builds the tags in layers: CAD points, then curves, then patches for nodes still untagged, and
// last the signs. The order of the layers is what decides which kind wins on a shared node. The
// caller owns the array.
void pxr_belgrun_vertex_tags(xow *w, std::int32_t **tags, std::int32_t *count) {
  *tags = nullptr;
  *count = 0;
  if (!is_p1(w)) return;
  const xos_glo_block &g = w->xos_glo;
  const int n = g.npoints;
  // The layers below test for kind 0 in entries not yet written, so they depend on this array
  // starting out zeroed.
  std::int32_t *t = ondrel_alloc<std::int32_t>(w, 2LL * n, "VerticesTags");
  if (!t) return;
  const int ends = pxr_largest_curve_end(w);
  for (int k = 1; k <= n; ++k) {
    const int r = g.vertices_refp ? g.vertices_refp[k] : 0;
    // Node k owns positions 2k-2 and 2k-1, so node 3 uses 4 and 5. References above the largest
    // curve end get no kind 1 here and are left to the later layers.
    if (r != 0 && r <= ends) t[2 * k - 2] = 1, t[2 * k - 1] = r;
  }
  // Node numbers outside 1..n are dropped silently, which keeps inner curve points from writing
  // outside the array.
  auto set = [&](int p, int kind, int tag) {
    if (p >= 1 && p <= n) t[2 * p - 2] = kind, t[2 * p - 1] = tag;
  };
  for (int igloc = 1; g.C3D && igloc <= g.C3D->nc; ++igloc) {
    const xos_curve &c = g.C3D->TC[igloc];
    if (c.igloccad == -1 || !c.iglopc || c.n < 1) continue;
    // An end takes the curve's tag only if nothing has claimed it, so a CAD point keeps kind 1,
    // and where several curves meet at an unclaimed node the first one keeps it. With n = 1 both
    // ends are the same point and the second turn changes nothing.
    for (int j : {1, static_cast<int>(c.n)})
      if (c.iglopc[j] >= 1 && c.iglopc[j] <= n && t[2 * c.iglopc[j] - 2] == 0) set(c.iglopc[j], 2, c.igloccad);
    // Inner points are set without looking at the old kind, so a curve's inside overrides an
    // earlier tag, and the last curve to pass through a node wins.
    for (int j = 2; j < c.n; ++j) set(c.iglopc[j], 2, c.igloccad);
  }
  for (int is = 1; g.TC2D && is <= g.ns; ++is) {
    // The return value can be ignored because "p1" is a supported kind. Only corners with kind 0
    // are filled, so nodes on curves keep their curve tag. The tag is the patch's number from
    // renums when that table exists.
    for_each_element(w, is, "p1", [&](const int *v, int, int) {
      for (int q = 0; q < 3; ++q)
        if (v[q] >= 1 && v[q] <= n && t[2 * v[q] - 2] == 0) set(v[q], 3, g.renums ? g.renums[is] : is);
    });
  }
  // A flagged curve's end tags are marked negative.
  for (int igloc = 1; g.C3D && igloc <= g.C3D->nc; ++igloc) {
    const xos_curve &c = g.C3D->TC[igloc];
    if (!c.imposed) continue;
    // Taking the absolute value first makes the marking repeatable: where two imposed curves share
    // an end, tag 7 becomes -7 and then stays -7 instead of flipping back. The kind is left alone
    // and a tag of 0 stays 0.
    for (int p : c.iglope)
      if (p >= 1 && p <= n) t[2 * p - 1] = -std::abs(t[2 * p - 1]);
  }
  *tags = t;
  *count = n;
}

void pxr_belgrun_edge_tags(xow *w, std::int32_t **tags, std::int32_t *count) {
  *tags = nullptr;
  *count = 0;
  if (!is_p1(w)) return;
  const xos_glo_block &g = w->xos_glo;
  int m = 0;
  // The first pass only counts, the array is then allocated to the exact size, and the second pass
  // fills it. Both passes must accept the same segments, so the edge_required callback has to
  // answer the same way each time.
  for (int pass = 0; pass < 2; ++pass) {
    int e = 0;
    for (int igloc = 1; g.C3D && igloc <= g.C3D->nc; ++igloc) {
      if (!curve_contributes(w, igloc)) continue;
      const xos_curve &c = g.C3D->TC[igloc];
      for (int j = 1; j < c.n; ++j) {
        // Neighbouring points mapped onto the same node would give an edge of no length. Curve
        // nodes 5, 8, 8, 9 thus yield two rows, (5,8) and (8,9).
        if (c.iglopc[j] == c.iglopc[j + 1]) continue;
        if (pass == 1) {
          (*tags)[3 * e] = c.iglopc[j];
          (*tags)[3 * e + 1] = c.iglopc[j + 1];
          (*tags)[3 * e + 2] = c.igloccad;
        }
        ++e;
      }
    }
    if (pass == 0) {
      m = e;
      if (m == 0) return;
      *tags = ondrel_alloc<std::int32_t>(w, 3LL * m, "EdgesTags");
      // The count is assigned only at the very end, so a failed allocation or an empty result
      // leaves it at 0 beside the null pointer.
      if (!*tags) return;
    }
  }
  *count = m;
}

void ondrel_to_belgrun_elements(xow *w, belgrun *b) {
  if (verbosity(w) > 99) xo_send(w, "ondrel_to_belgrun_elements\n");
  // Clearing first means that an early return leaves counts and pointers that agree. Old arrays
  // are not freed here.
  b->number_of_elements = b->number_of_patches = b->number_of_element_vertices = 0;
  b->element_references = b->element_indices = b->element_patchindices = b->element_vertices = nullptr;
  const xos_glo_block &g = w->xos_glo;
  if (g.ns < 1 || !g.TC2D) return;
  const xos_mesh_counts &k = g.counts;
  b->number_of_elements = k.elements;
  // Two triangles and one quadrilateral need 3*2 + 4*1 = 10 entries, and their element_indices are
  // 0, 3, 6, 10.
  b->number_of_element_vertices = 3 * k.triangles + 4 * k.quadrilaterals;
  b->number_of_patches = g.ns;
  if (!get(w, b->element_references, b->number_of_elements, "belgrun->element_references") ||
      !get(w, b->element_indices, b->number_of_elements + 1LL, "belgrun->element_indices") ||
      !get(w, b->element_patchindices, b->number_of_patches + 1LL, "belgrun->element_patchindices") ||
      !get(w, b->element_vertices, b->number_of_element_vertices, "belgrun->element_vertices"))
    return;
  const char *kind = patch_element(g);
  int e = 0, s = 0;
  for (int is = 1; is <= g.ns; ++is) {
    // This is a position in element_vertices, not an element number. A patch that contributes
    // nothing gets the same start as the patch after it.
    b->element_patchindices[is - 1] = s;
    const int tag = face_tag(w, pxr_face_of_patch(w, is));
    bool room = true;
    // The visitor cannot be stopped from inside, so an element that does not fit only clears
    // `room`, and the error is raised once the patch has been walked.
    const bool ok = for_each_element(w, is, kind, [&](const int *v, int n, int) {
      // The counts bound what is written: a mismatch is reported below.
      if (e >= b->number_of_elements || s + n > b->number_of_element_vertices) {
        room = false;
        return;
      }
      b->element_references[e] = tag;
      b->element_indices[e] = s;
      for (int q = 0; q < n; ++q) b->element_vertices[s + q] = v[q];
      ++e, s += n;
    });
    if (!ok) return;
    if (!room) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "ondrel_to_belgrun_elements: more elements than counted (%d)\n",
                     b->number_of_elements);
      return;
    }
  }
  // The closing positions let readers take the size of entry i as index[i + 1] - index[i], for the
  // last element and patch too.
  b->element_indices[b->number_of_elements] = s;
  b->element_patchindices[b->number_of_patches] = s;
}

// Works in four steps: one normal per patch vertex, their numbers at the triangle corners, a
// weighted sum per node, then scaling to unit length. Besides the elements, number_of_nodes and
// node_xyz must already be set, because the sums are sized and weighted by them.
void ondrel_to_belgrun_normals(xow *w, belgrun *b) {
  if (verbosity(w) > 99) xo_send(w, "ondrel_to_belgrun_normals\n");
  b->number_of_normals = b->number_of_element_normals = b->number_of_average_normals = 0;
  b->normal_xyz = nullptr;
  b->element_normals = nullptr;
  b->AverageNormals = nullptr;
  const xos_glo_block &g = w->xos_glo;
  if (g.ns < 1 || !g.TC2D) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "number of patches <= 0\n");
    return;
  }
  const char *kind = patch_element(g);
  // Other element kinds are not an error: a message is sent and the three normal counts stay 0.
  if (std::strcmp(kind, "p1") != 0) {
    xo_send(w, "ondrel_to_belgrun_normals: element %s\n", kind);
    return;
  }
  long long normals = 0;
  // The max keeps a patch without a mesh from counting as -4. Patches with jmax_P 104 and 54 give
  // 100 + 50 = 150 normals, and the second patch's begin after the first 100.
  for (int is = 1; is <= g.ns; ++is) normals += std::max(g.TC2D[is].ms2d.jmax_P - 4, 0);
  b->number_of_normals = static_cast<std::int32_t>(normals);
  b->number_of_element_normals = 3 * b->number_of_elements;
  b->number_of_average_normals = b->number_of_nodes;
  if (!get(w, b->normal_xyz, 3LL * b->number_of_normals, "belgrun->normal_xyz") ||
      !get(w, b->element_normals, b->number_of_element_normals, "belgrun->element_normals") ||
      !get(w, b->AverageNormals, 3LL * b->number_of_average_normals, "belgrun->AverageNormals"))
    return;
  if (!orient_patches(w)) return;
  // Per patch, one normal per vertex of its 2D mesh (box corners aside),
  // as the `normals` setting chooses; another value leaves them zero.
  long long gpos = 0;
  for (int is = 1; is <= g.ns; ++is) {
    const int n = std::max(g.TC2D[is].ms2d.jmax_P - 4, 0);
    // Each patch writes into its own slice. The position advances even when nothing is written,
    // which keeps the later slices where the corner numbering expects them.
    if (n > 0 && g.TC2D[is].ms2d.P) pxr_set_normals(w, is, b->normal_xyz + 3 * gpos);
    if (w->error.status) return;
    gpos += n;
  }
  // Both sums use the same formula, so a difference means that some jmax_P changed while the
  // normals were being set.
  if (gpos != b->number_of_normals) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "ondrel_to_belgrun_normals: number_of_normals %lld %d\n", gpos,
                   b->number_of_normals);
    return;
  }
  // Corner normals: the local vertex numbers of each kept triangle, offset
  // by the normals of the patches before it, in its nodes' order.
  long long j = 0, offset = 0;
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &r = g.TC2D[is];
    // Must match the reversal made in pxr_for_each_kept_element; otherwise the first and third
    // corners would swap normals.
    const bool reversed = g.TSMO && g.TSMO[is].surforient < 0;
    // Going through the same visitor as the element step drops the same unkept and collapsed
    // triangles, so corner j here belongs to entry j of element_vertices. Only t is needed, since
    // the normals follow the patch's local vertices and not the surface points.
    for_each_element(w, is, "p1", [&](const int *, int, int t) {
      const std::int32_t *f = r.ms2d.F + 3 * (t - 1);
      // With local vertices 4, 9, 7 and an offset of 100, a patch kept as it is gives 104, 109,
      // 107, and a reversed one 107, 109, 104.
      const int local[3] = {f[0], f[1], f[2]}, back[3] = {f[2], f[1], f[0]};
      const int *l = reversed ? back : local;
      for (int q = 0; q < 3; ++q) {
        // Writing stops at the array's end but j keeps counting, so the message below can report
        // the true number.
        if (j < b->number_of_element_normals) b->element_normals[j] = static_cast<std::int32_t>(l[q] + offset);
        ++j;
      }
    });
    // Unmeshed patches advance the offset as well, because the first loop counted normals for
    // every patch by this same formula.
    offset += std::max(r.ms2d.jmax_P - 4, 0);
  }
  if (j != b->number_of_element_normals) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "ondrel_to_belgrun_normals: number_of_element_normals %lld %d\n", j,
                   b->number_of_element_normals);
    return;
  }
  // Average normals: corner normals weighted by the corner angles.
  double *avg = b->AverageNormals;
  for (int e = 0; e < b->number_of_elements; ++e) {
    const int first = b->element_indices[e], k = b->element_indices[e + 1] - first;
    if (k > 4) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "ondrel_to_belgrun_normals: element %d has %d > 4 vertices\n", e + 1,
                     k);
      return;
    }
    for (int q = 0; q < k; ++q) {
      // The corners are taken cyclically: in a triangle, corner 0 has corner 2 before it and
      // corner 1 after it. Node numbers are 1-based, hence the -1 wherever they index coordinates.
      const int node = b->element_vertices[first + q], prev = b->element_vertices[first + (q + k - 1) % k],
                next = b->element_vertices[first + (q + 1) % k];
      // Weighting by angle makes the result independent of how a flat area is cut up: a 90 degree
      // corner split into two of 45 degrees adds the same total.
      const double weight =
          corner_angle(b->node_xyz + 3 * (node - 1), b->node_xyz + 3 * (prev - 1), b->node_xyz + 3 * (next - 1));
      const int nrm = b->element_normals[first + q];
      // A corner whose normal number is out of range contributes nothing to the average.
      if (nrm < 1 || nrm > b->number_of_normals) continue;
      for (int c = 0; c < 3; ++c) avg[3 * (node - 1) + c] += weight * b->normal_xyz[3 * (nrm - 1) + c];
    }
  }
  for (int i = 0; i < b->number_of_average_normals; ++i) {
    const double len = qv::norm3(avg + 3 * i);
    // A node that no element uses keeps a zero vector; dividing by its length would give NaN.
    if (len > 0)
      for (int c = 0; c < 3; ++c) avg[3 * i + c] /= len;
  }
}

// Overwrites the record without freeing it, so it must be empty or already released on entry.
// After an error, whatever was built so far stays in it for the caller to release.
void ondrel_to_belgrun(xow *w, belgrun *b) {
  if (verbosity(w) > 9) {
    xo_send(w, "\n-------- ondrel_to_belgrun - ");
    print_time_stamp(w);
  }
  *b = belgrun{};
  assign_xos_mesh_num(w);
  if (w->error.status) return;
  xos_glo_block &g = w->xos_glo;
  b->number_of_nodes = g.counts.nodes;
  b->number_of_curves = g.C3D ? g.C3D->nc : 0;
  // A curve of n points has n - 1 edges; the max keeps an empty curve from subtracting one.
  for (int igloc = 1; igloc <= b->number_of_curves; ++igloc)
    b->number_of_edges += std::max(g.C3D->TC[igloc].n - 1, 0);
  b->number_of_patches = g.ns;
  b->number_of_unmeshed = g.counts.unmeshed;
  const int nn = b->number_of_nodes, ne = b->number_of_edges;
  if (!get(w, b->node_references, nn, "belgrun->node_references") ||
      !get(w, b->node_xyz, 3LL * nn, "belgrun->node_xyz") ||
      !get(w, b->edge_references, ne, "belgrun->edge_references") ||
      !get(w, b->edge_indices, b->number_of_curves + 1LL, "belgrun->edge_indices") ||
      !get(w, b->edge_vertices, 2LL * ne, "belgrun->edge_vertices") ||
      !get(w, b->unmeshed, 2LL * b->number_of_unmeshed, "belgrun->unmeshed"))
    return;
  const double box[6] = {g.bbmin[0], g.bbmax[0], g.bbmin[1], g.bbmax[1], g.bbmin[2], g.bbmax[2]};
  std::memcpy(b->bounding_box, box, sizeof box);

  int unconnected = 0;
  for (int k = 1; k <= nn; ++k) {
    const int r = g.vertices_refp ? g.vertices_refp[k] : 0;
    // The tag belongs to the CAD reference r, not to mesh node k; r is 0 when there is no
    // reference table.
    b->node_references[k - 1] = point_tag(w, r);
    if (g.vertices_xyz) std::memcpy(b->node_xyz + 3 * (k - 1), g.vertices_xyz + 3 * (k - 1), 3 * sizeof(double));
    if (b->node_xyz[3 * (k - 1)] != kUnset) continue;
    if (unconnected == 0) xo_send(w, "\n");
    if (unconnected < kShownUnconnected)
      xo_send(w, "ondrel_to_belgrun: unconnected vertex %d %d\n", k, b->node_references[k - 1]);
    if (unconnected == kShownUnconnected) xo_send(w, "ondrel_to_belgrun: ...\n");
    ++unconnected;
  }

  int m = 0;
  for (int igloc = 1; igloc <= b->number_of_curves; ++igloc) {
    const xos_curve &c = g.C3D->TC[igloc];
    b->edge_indices[igloc - 1] = m;
    // Edges carry the curve's number from renumc, falling back to its position in the run when the
    // table is missing or too short.
    const int ref = g.renumc && igloc <= g.nrenumc ? g.renumc[igloc] : igloc;
    // m runs on across the curves, so each one starts where the previous ended. Nodes 3, 7, 8 give
    // the pairs (3,7) and (7,8) and move m by 2. Repeated nodes are kept here, unlike in the edge
    // tags.
    for (int j = 1; j < c.n && c.iglopc; ++j, ++m) {
      b->edge_references[m] = ref;
      b->edge_vertices[2 * m] = c.iglopc[j];
      b->edge_vertices[2 * m + 1] = c.iglopc[j + 1];
    }
  }
  b->edge_indices[b->number_of_curves] = m;

  if (g.ns < 1 || !g.TC2D) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "number of patches <= 0\n");
    return;
  }
  // The element visitor reads surforient to choose the node order, so the orientation has to be
  // known before the elements are packed.
  if (!orient_patches(w)) return;
  ondrel_to_belgrun_elements(w, b);
  if (w->error.status) return;
  ondrel_to_belgrun_normals(w, b);
  if (w->error.status) return;

  // Neither tag routine returns a result, so the error status is tested once after both.
  pxr_belgrun_vertex_tags(w, &b->VerticesTags, &b->number_of_vertices_tags);
  if (verbosity(w) > 9) xo_send(w, "%10d vertices tags\n", b->number_of_vertices_tags);
  pxr_belgrun_edge_tags(w, &b->EdgesTags, &b->number_of_edges_tags);
  if (verbosity(w) > 9) xo_send(w, "%10d edges tags (<= number of edges)\n", b->number_of_edges_tags);
  if (w->error.status) return;

  if (g.sizemap && g.npoints > 0) {
    if (!get(w, b->SizeMap, g.npoints, "belgrun->SizeMap")) return;
    // The run's size map is 1-based: its entry 1 lands at position 0, the place of node 1.
    std::memcpy(b->SizeMap, g.sizemap + 1, g.npoints * sizeof(double));
    b->number_of_sizes = g.npoints;
  }
  if (verbosity(w) > 9) xo_send(w, "%10d size map\n", b->number_of_sizes);

  int u = 0;
  for (int is = 1; is <= g.ns; ++is) {
    if (g.TC2D[is].status == 0) continue;
    xo_send(w, "ondrel_to_belgrun: nonzero status for patch %d\n", is);
    // Every patch with a nonzero status is reported in a message, but the pairs written are
    // bounded by the count that sized the array.
    if (u < b->number_of_unmeshed) {
      b->unmeshed[2 * u] = g.renums ? g.renums[is] : is;
      b->unmeshed[2 * u + 1] = g.TC2D[is].status;
      ++u;
    }
  }
  // Comes last because it takes nodes out of the finished record, so the arrays it works on must
  // already be filled.
  if (g.TI) remove_redpts(w, b);
}

namespace {

// The three normal sections of a record.
void write_normal_sections(xow *w, std::FILE *f, const belgrun &b) {
  const bool talk = verbosity(w) > 9;
  if (talk && b.number_of_normals) xo_send(w, "%10d normals\n", b.number_of_normals);
  // Heading and count are written even for an empty section, so all three sections appear in the
  // file whatever the element kind.
  qv::print_c(f, "Normals\n%d\n", b.number_of_normals);
  for (int i = 0; i < b.number_of_normals && b.normal_xyz; ++i)
    qv::print_c(f, "%g %g %g\n", b.normal_xyz[3 * i], b.normal_xyz[3 * i + 1], b.normal_xyz[3 * i + 2]);
  if (talk && b.number_of_normals) xo_send(w, "%10d element normals\n", b.number_of_element_normals);
  qv::print_c(f, "NormalAtTriangleVertices\n%d\n", b.number_of_element_normals);
  // Each line holds triangle, corner and normal number, all 1-based. Triangle 2, corner 3 reads
  // position 5.
  if (b.number_of_element_normals > 2 && b.element_normals)
    for (int j = 1; j <= b.number_of_element_normals / 3; ++j)
      for (int q = 1; q <= 3; ++q) qv::print_c(f, "%d %d %d\n", j, q, b.element_normals[3 * (j - 1) + q - 1]);
  if (talk && b.number_of_average_normals) xo_send(w, "%10d average normals\n", b.number_of_average_normals);
  qv::print_c(f, "AverageNormals\n%d\n", b.number_of_average_normals);
  for (int i = 0; i < b.number_of_average_normals && b.AverageNormals; ++i)
    qv::print_c(f, "%g %g %g\n", b.AverageNormals[3 * i], b.AverageNormals[3 * i + 1], b.AverageNormals[3 * i + 2]);
}

}  // namespace

void pxr_write_belgrun_normals(xow *w, std::FILE *f) {
  xos_glo_block &g = w->xos_glo;
  belgrun b{};
  // The average normals weigh corners by the surface points, read in place.
  b.number_of_nodes = g.npoints;
  // Borrowed from the run, not copied, so this record must not be released while the pointer is
  // still set.
  b.node_xyz = g.vertices_xyz;
  ondrel_to_belgrun_elements(w, &b);
  if (!failed(w)) ondrel_to_belgrun_normals(w, &b);
  // Detaching the borrowed points has to happen on the failure path too, since the release below
  // runs in either case and would otherwise free the run's own coordinates.
  b.node_xyz = nullptr;
  if (!failed(w)) write_normal_sections(w, f, b);
  pxr_belgrun_free_arrays(&b);
}

void write_belgrun(xow *w, std::FILE *f, const belgrun *b) {
  const bool talk = verbosity(w) > 9;
  // Zero counts are not announced in the log, though the file still gets its section.
  auto count = [&](const char *format, int n) {
    if (talk && n) xo_send(w, format, n);
  };
  if (talk) xo_send(w, "\nwrite_belgrun\n");
  qv::print_c(f, "MeshVersionFormatted 2\nDimension\n3\nBoundingBox\n");
  for (int c = 0; c < 3; ++c) qv::print_c(f, "%1.17e %1.17e\n", b->bounding_box[2 * c], b->bounding_box[2 * c + 1]);

  count("%10d nodes\n", b->number_of_nodes);
  qv::print_c(f, "Vertices\n%d\n", b->number_of_nodes);
  int unconnected = 0;
  for (int k = 0; k < b->number_of_nodes; ++k) {
    const double *x = b->node_xyz + 3 * k;
    int ref = b->node_references ? b->node_references[k] : 0;
    // An unconnected node still gets a line, at the centre of the bounding box with reference 0.
    // Elements refer to nodes by their position in this list, so leaving one out would shift every
    // later number. A box from 0 to 10 in x gives x = 5.
    if (x[0] != kUnset) {
      qv::print_c(f, "%g %g %g %d\n", x[0], x[1], x[2], ref);
      continue;
    }
    if (unconnected == 0) xo_send(w, "\n");
    if (unconnected < kShownUnconnected) xo_send(w, "write_belgrun: unconnected vertex %d (refp %d)\n", k + 1, ref);
    if (unconnected == kShownUnconnected) xo_send(w, "write_belgrun: ...\n");
    ++unconnected;
    const double *box = b->bounding_box;
    qv::print_c(f, "%g %g %g %d\n", 0.5 * (box[0] + box[1]), 0.5 * (box[2] + box[3]), 0.5 * (box[4] + box[5]), 0);
  }

  count("%10d edges\n", b->number_of_edges);
  qv::print_c(f, "Edges\n%d\n", b->number_of_edges);
  // The third number is a constant 1; edge_references is not written to this file.
  for (int e = 0; e < b->number_of_edges; ++e)
    qv::print_c(f, "%d %d %d\n", b->edge_vertices[2 * e], b->edge_vertices[2 * e + 1], 1);

  if (talk) xo_send(w, "%10d elements\n", b->number_of_elements);
  int triangles = 0, quadrilaterals = 0;
  auto corners = [&](int e) { return b->element_indices[e + 1] - b->element_indices[e]; };
  for (int e = 0; e < b->number_of_elements; ++e) {
    triangles += corners(e) == 3;
    quadrilaterals += corners(e) == 4;
  }
  // Shares of the elements, none over an empty mesh.
  const double share = b->number_of_elements > 0 ? 100.0 / b->number_of_elements : 0.0;
  // Three triangles among four elements print as 75%.
  if (talk && triangles) xo_send(w, "%10d triangles      = %g%% of elements\n", triangles, triangles * share);
  if (talk && quadrilaterals)
    xo_send(w, "%10d quadrilaterals = %g%% of elements\n", quadrilaterals, quadrilaterals * share);
  // The elements are walked once per shape, so in a mixed mesh the file lists all triangles before
  // the quadrilaterals and not in record order. Both headings appear even with a count of 0.
  for (int n : {3, 4}) {
    qv::print_c(f, n == 3 ? "Triangles\n%d\n" : "Quadrilaterals\n%d\n", n == 3 ? triangles : quadrilaterals);
    for (int e = 0; e < b->number_of_elements; ++e) {
      if (corners(e) != n) continue;
      const std::int32_t *v = b->element_vertices + b->element_indices[e];
      for (int q = 0; q < n; ++q) qv::print_c(f, "%d ", v[q]);
      qv::print_c(f, "%d\n", b->element_references[e]);
    }
  }

  write_normal_sections(w, f, *b);

  count("%10d vertices tags\n", b->number_of_vertices_tags);
  qv::print_c(f, "VerticesTags\n%d\n", b->number_of_vertices_tags);
  for (int k = 0; k < b->number_of_vertices_tags; ++k)
    qv::print_c(f, "%d %d\n", b->VerticesTags[2 * k], b->VerticesTags[2 * k + 1]);
  count("%10d edges tags (<= number of edges)\n", b->number_of_edges_tags);
  qv::print_c(f, "EdgesTags\n%d\n", b->number_of_edges_tags);
  for (int k = 0; k < b->number_of_edges_tags; ++k)
    qv::print_c(f, "%d %d %d\n", b->EdgesTags[3 * k], b->EdgesTags[3 * k + 1], b->EdgesTags[3 * k + 2]);
  count("%10d size map\n", b->number_of_sizes);
  qv::print_c(f, "SizeMap\n%d\n", b->number_of_sizes);
  for (int k = 0; k < b->number_of_sizes; ++k) qv::print_c(f, "%g\n", b->SizeMap[k]);

  // The section is written in both cases; a count of 0 tells the reader that every patch was
  // meshed.
  if (b->number_of_unmeshed > 0) {
    if (talk) xo_send(w, "%10d unmeshed patches => CHECK YOUR MESH SPECIFICATIONS!\n", b->number_of_unmeshed);
    qv::print_c(f, "MeshStatus\n%d\n", b->number_of_unmeshed);
    for (int k = 0; k < b->number_of_unmeshed; ++k) qv::print_c(f, "%d %d\n", b->unmeshed[2 * k], b->unmeshed[2 * k + 1]);
  } else {
    if (talk) xo_send(w, "%10d unmeshed patches (ok)\n", 0);
    qv::print_c(f, "MeshStatus\n%d\n", 0);
  }
  qv::print_c(f, "End\n");
  if (talk) xo_send(w, "\nEXPORTED FILE: %s\n", w->file_name);
}

void pxr_describe_belgrun(xow *w, const belgrun *b) {
  constexpr int kShown = 50;
  xo_send(w, "\n########## description of the nodes\n");
  xo_send(w, "total %d\n", b->number_of_nodes);
  for (int k = 0; k < std::min(b->number_of_nodes, kShown); ++k)
    xo_send(w, "%d %d %g %g %g\n", k + 1, b->node_references ? b->node_references[k] : 0, b->node_xyz[3 * k],
            b->node_xyz[3 * k + 1], b->node_xyz[3 * k + 2]);
  xo_send(w, "\n########## description of the normals\n");
  xo_send(w, "total %d\n", b->number_of_normals);
  for (int k = 0; k < std::min(b->number_of_normals, kShown); ++k)
    xo_send(w, "%d %g %g %g\n", k + 1, b->normal_xyz[3 * k], b->normal_xyz[3 * k + 1], b->normal_xyz[3 * k + 2]);
  xo_send(w, "\n########## description of the edges\n");
  xo_send(w, "total %d\n", b->number_of_edges);
  for (int k = 0; k < std::min(b->number_of_edges, kShown); ++k)
    xo_send(w, "%d %d %d %d\n", k + 1, b->edge_references[k], b->edge_vertices[2 * k], b->edge_vertices[2 * k + 1]);
  xo_send(w, "\n########## description of the elements\n");
  xo_send(w, "total %d\n", b->number_of_elements);
  for (int e = 0; e < std::min(b->number_of_elements, kShown); ++e) {
    // `last` is inclusive, so a triangle starting at position 6 is shown as 6-8.
    const int first = b->element_indices[e], last = b->element_indices[e + 1] - 1;
    // One message per element: its vertices and their normals.
    char line[kXowMessageSize];
    int n = std::snprintf(line, sizeof line, "%d %d %d-%d v", e + 1, b->element_references[e], first, last);
    auto add = [&](int v) {
      // snprintf returns the length it wanted, not what it wrote, so n can pass the buffer size.
      // The test then stops further appends, which would otherwise get a bad pointer and a wrapped
      // size; an overlong line is simply cut.
      if (n >= 0 && n < static_cast<int>(sizeof line)) n += std::snprintf(line + n, sizeof line - n, " %d", v);
    };
    for (int s = first; s <= last; ++s) add(b->element_vertices[s]);
    if (n >= 0 && n < static_cast<int>(sizeof line)) n += std::snprintf(line + n, sizeof line - n, " n");
    // Normals share the positions of element_vertices. Where the record has none, 0 is shown,
    // which is no valid 1-based normal.
    for (int s = first; s <= last; ++s) add(b->element_normals && s < b->number_of_element_normals ? b->element_normals[s] : 0);
    xo_send(w, "%s\n", line);
  }
  xo_send(w, "\n");
  // A patch without elements shows an end one below its start, such as 12-11.
  for (int p = 0; p < b->number_of_patches && b->element_patchindices; ++p)
    xo_send(w, "element_patchindices %d %d-%d\n", p + 1, b->element_patchindices[p], b->element_patchindices[p + 1] - 1);
  xo_send(w, "\n########## description of the unmeshed patches\n");
  if (b->number_of_unmeshed > 0)
    xo_send(w, "%10d unmeshed patches => CHECK YOUR MESH SPECIFICATIONS!\n", b->number_of_unmeshed);
  else
    xo_send(w, "%10d unmeshed patches (ok)\n", 0);
  for (int k = 0; k < b->number_of_unmeshed; ++k)
    xo_send(w, "%d %d %d\n", k + 1, b->unmeshed[2 * k], b->unmeshed[2 * k + 1]);
}
