/*
 * Turns contour triangles of a patch mesh into quadrangles in two phases, drops the retired
 * elements and smooths the result. quadsx first offers each listed triangle a merge, then
 * quadsx_second_phase runs passes of a treatment over what is left; both use the same 1-based slot
 * list, where 0 means done, and the running count `remaining`. At the end the mesh's element array
 * is rewritten from the processor's records. quadsx_post_process wraps the run in a private copy,
 * so the caller's mesh changes only after the run and the soundness check have succeeded.
 */
#include "cleaner/tavrel/srcC/quadsx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cleaner/tavrel/srcC/quadsx_merge.h"
#include "cleaner/tavrel/srcMesh/surface_smoothing.h"
#include "cleaner/tavrel/srcMesh/transform.h"
#include "quorvane/alloc.h"

namespace tavrel {

namespace {

bool contour_triangle(const quadsx_processor &processor, const quadsx_mesh &mesh, word e) {
  return quadsx_live(processor, e) && processor.elements[e].nb_vertices == 3 &&
         mesh.contour_vertex_count[e] > 0;
}

// How many of b's four slots (an empty fourth included) occur among a's.
int common_slots(const quadsx_element &a, const quadsx_element &b) {
  // The break lets each slot of b count once at most. Two triangles sharing just an edge give 3,
  // because their empty fourth slots match as well; two quadrangles sharing just an edge give 2.
  int common = 0;
  for (word v : b.vertices)
    for (word w : a.vertices)
      if (v == w) {
        ++common;
        break;
      }
  return common;
}

// The list owned by one call, with its bounds.
struct contour_list {
  word *slots = nullptr;  // 1 .. length
  word length = 0;
  ~contour_list() { quorvane_free(slots); }
};

// Smooths on a private work memory; the smoothing is dropped when it folds
// a quadrangle. Nothing happens when no work memory large enough for the
// smoothing's own arrays can be had.
void smooth(quadsx_mesh &mesh, word element_slots, word contour_count) {
  const word ne = mesh.element_count, np = mesh.vertex_count;
  if (ne < 1 || np < 1) return;
  // regv25 asks for ne + 11 np words in five named arrays (five words of
  // header each) after the memory's own four: a smaller memory would take
  // the error exit from inside the post-processor.
  const word needed = ne + 11 * np + 64;
  // Begins with a generous size and gives up 1024 words after each failed allocation. With ne =
  // 100, np = 80 and 120 element slots, needed is 1044 and the first request 1800; the next would
  // be 776, below needed, so one failure ends the search.
  word words = std::max(3 * (element_slots + 6 * np), needed);
  word *memory = nullptr;
  while (words >= 11 && words >= needed &&
         (memory = static_cast<word *>(quorvane_calloc(static_cast<std::size_t>(words), sizeof(word)))) ==
             nullptr)
    words -= 1024;
  if (memory == nullptr) {
    // The mesh keeps its unsmoothed coordinates, but quadsx turns this flag into -5.
    mesh.short_of_memory = 1;
    return;
  }
  auto *uv = static_cast<double *>(quorvane_malloc(static_cast<std::size_t>(2 * np) * sizeof(double)));
  auto *xyz = static_cast<double *>(quorvane_malloc(static_cast<std::size_t>(3 * np) * sizeof(double)));
  if (uv == nullptr || xyz == nullptr) mesh.short_of_memory = 1;
  else {
    pm_memory M{memory};
    praldy(M, words);
    pm_reset_scaling();
    std::memcpy(uv, mesh.uv, static_cast<std::size_t>(2 * np) * sizeof(double));
    std::memcpy(xyz, mesh.xyz, static_cast<std::size_t>(3 * np) * sizeof(double));
    double quality = 0.0;
    regv25(M, uv, xyz, mesh.element_vertices, 4, ne, np, contour_count, 3, 3, quality);
    // A fold shows only after the vertices have moved, which is why regv25 works on copies. One
    // folded quadrangle rejects the whole smoothing, not just the vertices near it.
    bool folded = false;
    for (word e = 0; e < ne && !folded; ++e) {
      const word *v = mesh.element_vertices + 4 * e;
      // A zero fourth vertex means a triangle, which has no quadrangle fold to test.
      if (v[3] == 0) continue;
      word fold = 0;
      quadsx_quad_quality(xyz, v, fold);
      folded = fold != 0;
    }
    if (!folded) {
      std::memcpy(mesh.uv, uv, static_cast<std::size_t>(2 * np) * sizeof(double));
      std::memcpy(mesh.xyz, xyz, static_cast<std::size_t>(3 * np) * sizeof(double));
    }
  }
  quorvane_free(uv);
  quorvane_free(xyz);
  quorvane_free(memory);
}

}  // namespace

word quadsx_second_phase(quadsx_processor &processor, quadsx_mesh &mesh, const pm_patch &patch, word *slots,
                         word length, double threshold, word quality_check, word &remaining, word &vertex_count,
                         word n0, quadsx_treatment treat) {
  // The treatment takes the contour count by reference while the patch is const, hence the local
  // copy.
  word contour_count = patch.vertex_count;
  word retry_position = 0, retry_count = 0, last_pass = remaining, reported = 0;
  const word pass_bound = length + 10;
  word passes = 0;
  // `f` walks the list and returns to 1 after each pass. last_pass holds `remaining` as it stood
  // when the pass began, so a pass without net progress is recognised at its end.
  for (word f = 1;;) {
    if (remaining < 1) return passes;
    if (f > length) {
      if (remaining == last_pass) {
        std::printf("%lld triangles were present on the contour before deleting them. \n",
                    static_cast<long long>(n0));
        std::printf("And then %lld triangles on the contour left. \n", static_cast<long long>(remaining));
        return passes;
      }
      if (++passes > pass_bound) return passes;
      last_pass = remaining;
      f = 1;
      continue;
    }
    const word e = slots[f];
    bool advance = true;
    if (contour_triangle(processor, mesh, e)) {
      mesh.new_contour_triangle = 0;
      // `reported` still names the first stop of the preceding treatment here; the call below
      // overwrites it, so the old value must be saved first.
      const word previous = reported, before = remaining;
      treat(processor, mesh, threshold, remaining, e, contour_count, vertex_count, reported, quality_check);
      if (remaining < before) slots[f] = 0;
      if (mesh.new_contour_triangle != 0) {
        // The treatment left a new contour triangle behind, so it joins the count before the
        // first-phase merge is tried on it. That merge is given mesh.element_count, the last
        // record, which quadsx_treat_contour_triangle has just brought up to date.
        ++remaining;
        word done = 0;
        quadsx_merge_contour_triangle(threshold, processor, mesh, patch, remaining, mesh.element_count, done);
        if (done == 0) {
          slots[f] = mesh.new_contour_triangle;
          if (!quadsx_reserve_vertices(mesh, mesh.vertex_count + 1))
            return passes;  // out of memory: the phase ends here
          auto record = [&](word k) -> const quadsx_element & {
            // An index outside the table falls back to record 0, so the comparison below cannot
            // read past the records.
            return processor.elements[k >= 0 && k <= processor.element_count ? k : 0];
          };
          const quadsx_element &now = record(reported), &then = record(previous);
          // At most two common slots between the stops of this treatment and the preceding one
          // means the position is treated again, now with the new triangle in its slot.
          if (common_slots(then, now) <= 2) {
            // The retries are bounded. At f = 3 the first one sets retry_position to 2 and the
            // count to 0, the next eight raise the count to 8, and the one after that makes it 9
            // and moves on.
            if (f - 1 == retry_position) {
              if (++retry_count > 8)
                retry_position = f;
              else
                advance = false;
            } else {
              retry_position = f - 1;
              retry_count = 0;
              advance = false;
            }
          }
        } else {
          slots[f] = 0;
        }
      }
    }
    if (advance) ++f;
  }
}

int quadsx(quadsx_mesh &mesh, const pm_patch &patch, double threshold, word quality_check) {
  const word contour_count = patch.vertex_count;
  // n0 sizes the list and starts `remaining`; marks and contour counts must be in place before
  // contour_triangle can select anything.
  const word n0 = quadsx_mark_vertices(mesh, contour_count, patch.component_count,
                                       patch.component_edge_counts, patch.edges);
  quadsx_processor processor;
  if (!quadsx_processor_init(processor, mesh)) return -5;
  if (quadsx_build_adjacency(processor) != 0) {
    quadsx_processor_release(processor);
    return -5;
  }

  contour_list list;
  // One extra word because the list is used from index 1; it also keeps the request non-empty when
  // n0 is 0.
  list.slots = static_cast<word *>(quorvane_calloc(static_cast<std::size_t>(n0) + 1, sizeof(word)));
  if (list.slots == nullptr) {
    quadsx_processor_release(processor);
    return -5;
  }
  for (word e = 1; e <= mesh.element_count && list.length < n0; ++e)
    if (contour_triangle(processor, mesh, e)) list.slots[++list.length] = e;
  word remaining = n0;

  for (word f = 1; f <= list.length; ++f) {
    const word e = list.slots[f];
    // An earlier merge in this loop may have retired this element or made it a quadrangle.
    if (!quadsx_live(processor, e) || processor.elements[e].nb_vertices == 4) {
      list.slots[f] = 0;
      continue;
    }
    word done = 0;
    quadsx_merge_contour_triangle(threshold, processor, mesh, patch, remaining, e, done);
    if (done != 0) list.slots[f] = 0;
  }

  // Taken before the reservation below, which enlarges mesh.vertex_count. New vertices are
  // numbered from this count, and it becomes the mesh's true vertex count once the phase is over.
  word vertex_count = mesh.vertex_count;  // the running count; mesh.vertex_count the slots
  if (remaining < 0) {
    std::printf(" ERROR QUADSX: %i\n", static_cast<int>(remaining));
  } else if (remaining > 0 && quadsx_reserve_vertices(mesh, mesh.vertex_count + remaining)) {
    quadsx_second_phase(processor, mesh, patch, list.slots, list.length, threshold, quality_check, remaining,
                        vertex_count, n0, quadsx_treat_contour_triangle);
  }

  mesh.vertex_count = vertex_count;
  const word records = processor.element_count;
  // The treatments may have added records, so the array must hold all of them before the copy.
  if (!quadsx_grow_table(mesh.element_vertices, 4 * records)) {
    quadsx_processor_release(processor);
    return -5;
  }
  std::printf("%d elements BEFORE the compression \n", static_cast<int>(records));
  word kept = 0;
  for (word e = 1; e <= records; ++e) {
    // Records numbered -2 are retired. The survivors keep their order and move from 1-based
    // records to 0-based rows: if record 2 of 4 is retired, records 1, 3 and 4 fill rows 0, 1 and
    // 2.
    if (processor.elements[e].number == -2) continue;
    std::memcpy(mesh.element_vertices + 4 * kept, processor.elements[e].vertices, 4 * sizeof(word));
    ++kept;
  }
  std::printf("%d elements AFTER the compression \n", static_cast<int>(kept));
  // Must precede the smoothing, which reads its element count from the mesh.
  mesh.element_count = kept;
  quadsx_processor_release(processor);
  // Imposed interior points stay where the caller put them, as the contour does.
  smooth(mesh, records, contour_count + (patch.interior_vertex_count > 0 ? patch.interior_vertex_count : 0));
  return mesh.short_of_memory != 0 ? -5 : 0;
}

bool quadsx_mesh_is_sound(const quadsx_mesh &mesh) {
  for (word e = 0; e < mesh.element_count; ++e) {
    const word *v = mesh.element_vertices + 4 * e;
    const word n = v[3] == 0 ? 3 : 4;
    // All indices are checked before any is used to read coordinates.
    for (word k = 0; k < n; ++k)
      if (v[k] < 1 || v[k] > mesh.vertex_count) return false;
    for (word k = 0; k < n; ++k) {
      const double *a = mesh.uv + 2 * (v[(k + n - 1) % n] - 1), *b = mesh.uv + 2 * (v[k] - 1),
                   *c = mesh.uv + 2 * (v[(k + 1) % n] - 1);
      // The cross product of the two edges meeting at corner k; for (0,0), (1,0), (1,1) it is 1.
      // Written as a negated comparison, it also rejects a NaN, and a straight corner fails with
      // 0.
      if (!((b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]) > 0.0)) return false;
    }
    word fold = 0;
    if (n == 4) quadsx_quad_quality(mesh.xyz, v, fold);
    if (fold != 0) return false;
  }
  return true;
}

bool quadsx_mesh_copy(quadsx_mesh &out, const pm_patch_mesh &in) {
  out = quadsx_mesh{};
  const word nv = in.vertex_count, ne = in.element_count, per = in.nodes_per_element;
  // Negative counts are refused before they can enter the size computations.
  if (nv < 0 || ne < 0 || (per != 3 && per != 4)) return false;
  // The extra element in each array keeps the requests non-empty for an empty mesh; marks and
  // contour counts also need it because they are indexed from 1.
  out.xyz = static_cast<double *>(quorvane_malloc(static_cast<std::size_t>(3 * nv + 1) * sizeof(double)));
  out.uv = static_cast<double *>(quorvane_malloc(static_cast<std::size_t>(2 * nv + 1) * sizeof(double)));
  out.element_vertices =
      static_cast<word *>(quorvane_calloc(static_cast<std::size_t>(4 * ne + 1), sizeof(word)));
  out.contour_vertex_count =
      static_cast<word *>(quorvane_calloc(static_cast<std::size_t>(ne + 1), sizeof(word)));
  out.vertex_mark = static_cast<word *>(quorvane_calloc(static_cast<std::size_t>(nv + 1), sizeof(word)));
  if (out.xyz == nullptr || out.uv == nullptr || out.element_vertices == nullptr ||
      out.contour_vertex_count == nullptr || out.vertex_mark == nullptr) {
    quadsx_mesh_free(out);
    return false;
  }
  std::memcpy(out.xyz, in.xyz, static_cast<std::size_t>(3 * nv) * sizeof(double));
  std::memcpy(out.uv, in.uv, static_cast<std::size_t>(2 * nv) * sizeof(double));
  // Rows are widened to four slots. For three-node input the fourth keeps the zero from calloc,
  // which marks a triangle.
  for (word e = 0; e < ne; ++e)
    std::memcpy(out.element_vertices + 4 * e, in.elements + per * e,
                static_cast<std::size_t>(per) * sizeof(word));
  out.vertex_count = nv;
  out.element_count = ne;
  return true;
}

bool quadsx_mesh_write_back(const quadsx_mesh &in, pm_patch_mesh &out) {
  // Both capacities are tested before the first copy, so a refusal leaves `out` unchanged.
  if (in.vertex_count > out.vertex_capacity || in.element_count > out.element_capacity) return false;
  std::memcpy(out.xyz, in.xyz, static_cast<std::size_t>(3 * in.vertex_count) * sizeof(double));
  std::memcpy(out.uv, in.uv, static_cast<std::size_t>(2 * in.vertex_count) * sizeof(double));
  std::memcpy(out.elements, in.element_vertices,
              static_cast<std::size_t>(4 * in.element_count) * sizeof(word));
  out.vertex_count = in.vertex_count;
  out.element_count = in.element_count;
  out.nodes_per_element = 4;
  return true;
}

bool quadsx_post_process(pm_patch_mesh &m, const pm_patch &patch, double threshold, word quality_check,
                         surface_eval surface, word user_data, word algorithm) {
  quadsx_mesh q;
  if (!quadsx_mesh_copy(q, m)) return false;
  q.surface = surface;
  q.surface_user_data = user_data;
  q.algorithm = algorithm;
  // The order matters: soundness is judged only after a completed run, and the write-back comes
  // last.
  const bool done = quadsx(q, patch, threshold, quality_check) == 0 && quadsx_mesh_is_sound(q) &&
                    quadsx_mesh_write_back(q, m);
  quadsx_mesh_free(q);
  return done;
}

void quadsx_mesh_free(quadsx_mesh &mesh) {
  quorvane_free(mesh.xyz);
  quorvane_free(mesh.uv);
  quorvane_free(mesh.element_vertices);
  quorvane_free(mesh.contour_vertex_count);
  quorvane_free(mesh.vertex_mark);
  // Resetting the record leaves no released address in it.
  mesh = quadsx_mesh{};
}

}  // namespace tavrel
