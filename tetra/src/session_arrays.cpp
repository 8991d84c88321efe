/*
 * Sizes the session's arrays, first from the input counts and later by doubling, and keeps the
 * recorded capacities in step with the blocks. Both sizing routines ask tet_capped_vertex_capacity
 * for a vertex count, allow four tetrahedra per vertex and hand the result to
 * tet_reallocate_arrays_checked. When memory runs short they retry with capacities one percent
 * smaller until the request fits or nears a lower bound. After a resize the kernel record receives
 * the new sizes, so the kernel and the session agree on them. The purge and the count dump work on
 * the arrays as they stand.
 */
#include "tetra/src/session_arrays.h"

#include <algorithm>
#include <cstdio>

#include "common/support/huge_pages.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"
#include "tetra/kernel/messages/interface_words.h"
#include "tetra/src/run_parameters.h"
#include "tetra/src/session_trace.h"
#include "tetra/src/tetra_relay.h"

namespace {

using Session = quorvane_tetra_session_t;

bool verbose_above(const Session *s, int level) { return s->parameters->verbose > level; }

// Formats into the session's single message buffer, which each call overwrites and which cuts
// longer texts to its size, then sends it.
template <class... Args>
void inform(Session *s, const char *format, Args... args) {
  // A text without arguments is sent as it is, never read as a format.
  if constexpr (sizeof...(Args) == 0)
    std::snprintf(s->message_text, sizeof s->message_text, "%s", format);
  else
    std::snprintf(s->message_text, sizeof s->message_text, format, args...);
  tet_send_text(s, 0, s->message_text);
}

// Resizes one array of `count` items (it held `old_count`, fewer when it
// did not exist); new items are zero. False when the block cannot grow: the
// old one then stays.
template <class T>
bool resize(T *&array, std::int64_t old_count, std::int64_t count) {
  if (!array) {
    // A first block comes zeroed from the allocator: large ones are fresh
    // pages, so the capacity not yet used costs neither time nor memory.
    array = qv::alloc_array<T>(count);
    qv::advise_huge_pages(array, static_cast<std::size_t>(count) * sizeof(T));
    return array != nullptr;
  }
  if (count > old_count) {
    // Growing into a fresh zeroed block, not a reallocation whose new part
    // would be zeroed by hand: the pages of the capacity not yet used stay
    // untouched (a run sized for 460,000 vertices spent a third of a small
    // mesh's time zeroing them, and held them all).
    T *grown = qv::alloc_array<T>(count);
    if (!grown) return false;
    qv::advise_huge_pages(grown, static_cast<std::size_t>(count) * sizeof(T));
    // Only the old items are copied; the rest of the new block is already zero. A negative old
    // count is treated as nothing to keep.
    const std::int64_t kept = std::max<std::int64_t>(old_count, 0);
    if (kept > 0) std::copy(array, array + kept, grown);
    quorvane_free(array);
    array = grown;
    return true;
  }
  // Reached for a smaller or an equal count. Items past the new count are lost, so the caller has
  // to make sure that none of them is in use.
  T *shrunk = qv::realloc_array(array, count);
  if (!shrunk) return false;
  array = shrunk;
  return true;
}

// The count in memory_status lets tet_grow_vertex_capacity tell the first stop from the second.
// The kernel word set here makes a later mode 0 push leave MEMAUT alone.
void memory_stop(Session *s) {
  s->parameters->memory_status += 1;
  tet_set_mstop(s->num_sd, 1);
}

}  // namespace

// Works group by group and records a capacity only when the arrays of its group have all been
// resized. After a failure the groups done earlier keep their new size. While growing, an array
// enlarged before the failure is merely larger than its recorded capacity, so a later call still
// copies the right number of items.
int tet_reallocate_arrays(Session *s, std::int64_t nv_max, std::int64_t nv_fix, std::int64_t edges,
                          std::int64_t faces, std::int64_t nt_max) {
  if (verbose_above(s, 69)) {
    inform(s, "Reallocating memory for %li(%li) vertices\n", static_cast<long>(nv_max),
           static_cast<long>(nv_fix));
    if (verbose_above(s, 69)) inform(s, "                        %li edges\n", static_cast<long>(edges));
    if (verbose_above(s, 69)) inform(s, "                        %li faces\n", static_cast<long>(faces));
    if (verbose_above(s, 69))
      inform(s, "                        %li tetrahedra\n", static_cast<long>(nt_max));
  }
  if (nv_max < 0 || nv_fix < 0 || edges < 0 || faces < 0 || nt_max < 0) return QUORVANE_STATUS_NOMEM;
  // Shrinking is allowed down to the live counts of vertices and tetrahedra: with nv = 500, a
  // capacity of 499 is refused and 500 accepted. Zero is exempt because it means that the group is
  // left alone.
  if ((nv_max != 0 && nv_max < s->nv) || (nt_max != 0 && nt_max < s->nt)) return QUORVANE_STATUS_NOMEM;

  if (nv_max != 0) {
    // The old capacity is needed by each resize of the group, so s->nv_max changes only after the
    // last one.
    const std::int64_t old = s->nv_max;
    if (!resize(s->coords, 3 * old, 3 * nv_max) || !resize(s->sizes, old, nv_max) ||
        !resize(s->vertex_tetra, old, nv_max))
      return QUORVANE_STATUS_NOMEM;
    s->nv_max = nv_max;
  }
  if (nv_fix != 0) {
    const std::int64_t old = s->nv_fix;
    if (!resize(s->face_hash_heads, 3 * old, 3 * nv_fix) || !resize(s->edge_links, 2 * old, 2 * nv_fix))
      return QUORVANE_STATUS_NOMEM;
    s->nv_fix = nv_fix;
    // These lengths follow nv_fix and match the two arrays above: nv_fix = 100 gives nv2 = 200 and
    // nv3 = 300.
    s->nv2 = 2 * nv_fix;
    s->nv3 = 3 * nv_fix;
  }
  if (edges != 0) {
    // Keeps one pair more than asked for: edges = 30 allocates 62 words and records ne_max = 31.
    // As ne_max includes the extra pair, twice its value is the old length at the next resize.
    if (!resize(s->edges, 2 * s->ne_max, 2 * (edges + 1))) return QUORVANE_STATUS_NOMEM;
    s->ne_max = edges + 1;
  }
  // The face group may size tetras_p2 before the element group has run, so it needs the coming
  // element capacity, or the present one when elements are left alone.
  const std::int64_t element_capacity = nt_max != 0 ? nt_max : s->nt_max;
  if (faces != 0) {
    const std::int64_t old = s->nf_max;
    if (!resize(s->faces, 3 * old, 3 * faces)) return QUORVANE_STATUS_NOMEM;
    // Linear runs read the faces where quadratic ones read faces_p2: no
    // second array (and no alias that could dangle after a resize).
    if (s->meshp2 && (!resize(s->faces_p2, 3 * old, 3 * faces) ||
                      !resize(s->tetras_p2, 6 * s->nt_max, 6 * element_capacity)))
      return QUORVANE_STATUS_NOMEM;
    // The seed array has its own recorded capacity, which gives its old length here instead of
    // that of the faces.
    if (!resize(s->face_hash, 3 * old, 3 * faces) || !resize(s->sd_seeds, 3 * s->sd_seed_capacity, 3 * faces))
      return QUORVANE_STATUS_NOMEM;
    s->nf_max = faces;
    s->sd_seed_capacity = faces;
  }
  if (nt_max != 0) {
    // Four words per tetrahedron hold its vertices and four more its neighbours, so element i
    // starts at 4 * (i - 1) in both arrays.
    const std::int64_t old = s->nt_max;
    if (!resize(s->tetras, 4 * old, 4 * nt_max) || !resize(s->neighbours, 4 * old, 4 * nt_max) ||
        !resize(s->tetra_work_a, 3 * old, 3 * nt_max) || !resize(s->tetra_work_b, old, nt_max))
      return QUORVANE_STATUS_NOMEM;
    // The quadratic nodes follow the element capacity.
    if (s->meshp2 && !resize(s->tetras_p2, 6 * old, 6 * nt_max)) return QUORVANE_STATUS_NOMEM;
    s->nt_max = nt_max;
  }
  // Mode 1 stores the sizes without resetting counters or run state, so growing during a run does
  // not disturb it.
  if (nv_max != 0 || edges != 0 || faces != 0 || nt_max != 0) tet_push_problem_sizes(s, 1);
  if (verbose_above(s, 69)) inform(s, "Reallocation succeeded\n");
  return 0;
}

int tet_reallocate_arrays_checked(Session *s, std::int64_t nv_max, std::int64_t nv_fix, std::int64_t edges,
                                  std::int64_t faces, std::int64_t nt_max) {
  // A failure of the trial below does not undo this resize: the session keeps the new capacities
  // although -5 is returned, and a retry starts from them.
  int status = tet_reallocate_arrays(s, nv_max, nv_fix, edges, faces, nt_max);
  if (status != 0) return status;
  const std::int64_t v = s->nv_max, t = s->nt_max;
  const std::int64_t lengths[] = {5 * v, 5 * v, v, t + 1, t + 1, 2 * v, t + 1};
  // The trial blocks are held together, since they must fit at the same time, and are freed on
  // return. For v = 1000 and t = 4000 they take 25003 words, about 200 KB.
  qv::unique_block<std::int64_t> trials[std::size(lengths)];
  bool all = true;
  for (std::size_t i = 0; i < std::size(lengths) && all; ++i) {
    trials[i].reset(qv::alloc_array<std::int64_t>(lengths[i]));
    all = trials[i] != nullptr;
  }
  if (verbose_above(s, 69)) inform(s, all ? "Reallocation check succeeded\n" : "Reallocation check failed\n");
  return all ? 0 : -5;
}

std::int64_t tet_capped_vertex_capacity(Session *s, std::int64_t base) {
  const tet_param_block &p = *s->parameters;
  // The parameter initnpmax acts as a floor: a base of 120000 with initnpmax = 300000 asks for
  // 300000. A maxnpmax of 0 means no limit.
  const std::int64_t wanted = std::max<std::int64_t>(base, p.initnpmax);
  if (p.maxnpmax == 0) return wanted;
  // Equal initial and maximum values fix the capacity: base is ignored, and each call counts as a
  // memory stop.
  if (p.initnpmax == p.maxnpmax) {
    memory_stop(s);
    return p.maxnpmax;
  }
  const std::int64_t capacity = std::min<std::int64_t>(wanted, p.maxnpmax);
  // Landing exactly on the limit counts as reaching it, even when no more was wanted.
  if (capacity == p.maxnpmax) memory_stop(s);
  return capacity;
}

int tet_allocate_initial_arrays(Session *s, std::int64_t nv, std::int64_t nf) {
  // Picks the larger of ten times nv and nv + 100000. An input of 500 vertices gives 100500, and
  // one of 20000 gives 200000; the two rules cross at about 11111 vertices.
  const std::int64_t base = 10 * nv > nv + 99999 ? 10 * nv : nv + 100000;
  std::int64_t v = tet_capped_vertex_capacity(s, base);
  std::int64_t e = 4 * v;
  if (s->debug)
    tet_trace(s, " first sizing: %lld vertices, %lld elements\n", static_cast<long long>(v),
              static_cast<long long>(e));
  // A limit below the input's own vertex count cannot be met by shrinking, so it fails before
  // anything is allocated.
  if (nv > v || s->nt > e) return QUORVANE_STATUS_NOMEM;
  int status = tet_reallocate_arrays_checked(s, v, s->nv_fix, 3 * nf, nf, e);
  // Bounds the retries. For nv = 20000 and voffset = 0 the floor is 120000, so v may fall from
  // 200000 until it is no longer above 126000. For nv = 500 the first v is already within five
  // percent of the floor, and a failure is final.
  const double floor = static_cast<double>(nv + s->voffset + 100000);
  while (status != 0 && static_cast<double>(v) > 1.05 * floor &&
         static_cast<double>(e) > 1.05 * 2.0 * floor) {
    v = static_cast<std::int64_t>(static_cast<double>(v) * 0.99);
    e = static_cast<std::int64_t>(static_cast<double>(e) * 0.99);
    status = tet_reallocate_arrays_checked(s, v, s->nv_fix, 3 * nf, nf, e);
  }
  if (s->debug)
    tet_trace(s, " sized: %lld vertices, %lld elements\n", static_cast<long long>(s->nv_max),
              static_cast<long long>(s->nt_max));
  return status;
}

int tet_grow_vertex_capacity(Session *s) {
  // Saved at entry because a failed check can leave s->nv_max and s->nt_max at the larger values,
  // while the retry bounds below must refer to the sizes before growth.
  const std::int64_t old_v = s->nv_max, old_e = s->nt_max;
  std::int64_t v = tet_capped_vertex_capacity(s, 2 * old_v);
  // The first stop still allows growth up to the limit. With a capacity of 100000, a limit of
  // 150000 and no stop so far, one call grows to 150000; the next is capped there again, brings
  // the count to 2 and gives up.
  if (s->parameters->memory_status == 2) return QUORVANE_STATUS_NOMEM;
  std::int64_t e = 4 * v;
  // The zeros leave fixed vertices, edges and faces alone; only the vertex and element arrays
  // grow.
  int status = tet_reallocate_arrays_checked(s, v, 0, 0, 0, e);
  // Stops once either capacity is within five percent of its old value, where growing would gain
  // little.
  while (status != 0 && static_cast<double>(v) > 1.05 * static_cast<double>(old_v) &&
         static_cast<double>(e) > 1.05 * static_cast<double>(old_e)) {
    v = static_cast<std::int64_t>(static_cast<double>(v) * 0.99);
    e = static_cast<std::int64_t>(static_cast<double>(e) * 0.99);
    status = tet_reallocate_arrays_checked(s, v, 0, 0, 0, e);
  }
  return status;
}

// A negative first vertex index marks an element for deletion. It becomes 0 and the links are cut
// on both sides, but nothing is moved: nt and the numbering of the other elements stay valid.
int tet_purge_flagged_elements(Session *s) {
  for (std::int64_t i = 1; i <= s->nt; ++i) {
    std::int64_t *t = s->tetras + 4 * (i - 1);
    if (t[0] >= 0) continue;
    t[0] = 0;
    for (int j = 0; j < 4; ++j) {
      const std::int64_t n = s->neighbours[4 * (i - 1) + j];
      // Zero means no neighbour, and values outside 1 to nt are skipped so that the back-link
      // search stays inside the array. If element 5 is deleted and has neighbour 8, the entry of 8
      // that holds 5 becomes 0.
      if (n < 1 || n > s->nt) continue;
      for (int m = 0; m < 4; ++m)
        if (s->neighbours[4 * (n - 1) + m] == i) s->neighbours[4 * (n - 1) + m] = 0;
    }
    // A deleted element links nothing either, so two flagged neighbours
    // lose both links whichever goes first.
    std::fill(s->neighbours + 4 * (i - 1), s->neighbours + 4 * i, 0);
  }
  return 0;
}

void tet_dump_session_counts(Session *s) {
  if (!s || !verbose_above(s, 99)) return;
  const struct {
    const char *format;
    std::int64_t value;
  } counts[] = {{"nv = %i\n", s->nv},         {"voffset = %i\n", s->voffset}, {"nv_max = %i\n", s->nv_max},
                {"nv_bli = %i\n", s->nv_bli}, {"nv_fix = %i\n", s->nv_fix},   {"nv2 = %i\n", s->nv2},
                {"nv3 = %i\n", s->nv3},       {"nf = %i\n", s->nf},           {"nf_max = %i\n", s->nf_max},
                {"inf = %i\n", s->inf},       {"ne = %i\n", s->ne},           {"ne_max = %i\n", s->ne_max},
                {"nt = %i\n", s->nt},         {"nt_max = %i\n", s->nt_max},   {"empty = %i\n", s->empty},
                {"grid = %i\n", s->grid},     {"signal = %i\n", s->signal}};
  // The counts are 64-bit but the formats use %i, so each is converted to int first; a mismatch in
  // a variadic call would be undefined.
  for (const auto &c : counts) inform(s, c.format, static_cast<int>(c.value));
  const double *f = s->coef, *x = s->extrem;
  inform(s, "coef = \n \t%e %e \n\t%e %e \n\t%e %e \n", f[0], f[1], f[2], f[3], f[4], f[5]);
  inform(s, "extrem = \n\t%e %e \n\t%e %e \n\t%e %e \n", x[0], x[1], x[2], x[3], x[4], x[5]);
  inform(s, "ratio = %e\n", s->ratio);
}
