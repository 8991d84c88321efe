// Step 6 of the kernel: quality report, parameter sets, optimisation
// passes, the bad-element operators and driver, the optimisation area and
// the schedule by level.

#include "skarven/kernel/skv_optimise.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_edge_ops.h"
#include "skarven/kernel/skv_recovery.h"

namespace {

// Improves a tetrahedral mesh in place by removing edges, flipping faces, moving or collapsing
// vertices and refilling cavities around a vertex. The schedule at the end combines, by level,
// passes over the poor tetrahedra of a region, a driver for the worst ones and an area grown
// around them. All of them read the kernel's quality cache and marks, which must exist before an
// operator runs. One 16-bit tag array holds the region and the other the pass stamps, so a region
// stays in place while the stamps of successive passes change.
constexpr std::uint8_t kKeepRequired = SKV_OP_KEEP_REQUIRED_EDGES | SKV_OP_KEEP_REQUIRED_FACES;

// Every set shares its cavity's tolerances and limits, its edge block's
// volume, ring floor and flags, and its vertex blocks' volume and flags.
constexpr skv_opt_params make_set(float cavity_quality, float edge_factor, float edge_limit, float vertex_limit,
                                  int max_ring, int vertex_phase) {
  skv_opt_params p{};
  p.cavity.tolerance = 1e-8;
  p.cavity.relative_tolerance = 0;
  p.cavity.quality_ratio = cavity_quality;
  p.cavity.min_tetras = 0;
  p.cavity.max_tetras = 0;
  // INT_MAX leaves these three counts without a limit in practice.
  p.cavity.max_negative_removals = INT_MAX;
  p.cavity.max_flat_removals = INT_MAX;
  p.cavity.max_absorbed = INT_MAX;
  p.cavity.max_boundary_faces = 0;
  p.cavity.flags = 0x78;
  p.edge.min_volume = 1e-8;
  p.edge.volume_factor = 0;
  p.edge.min_quality = 0;
  p.edge.quality_factor = edge_factor;
  p.edge.quality_limit = edge_limit;
  p.edge.min_ring = 3;
  p.edge.max_ring = static_cast<std::uint16_t>(max_ring);
  p.edge.flags = kKeepRequired;
  // The vertex block takes the edge factor, and collapse is a copy of relocate, so a set cannot
  // give these operators different factors.
  p.relocate = skv_vertex_op_params{1e-8, 0, edge_factor, vertex_limit, 0, SKV_KEEP_FIXED_VERTICES};
  p.collapse = p.relocate;
  p.vertex_phase = vertex_phase;
  return p;
}

// Edges of a tetrahedron in the order a pass tries them (0-based positions).
constexpr int kTetraEdges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 1}, {3, 2}};

// Only a first entry of 0 marks a dead slot. Vertex numbers may carry a sign, which vertex_of
// strips, so a negative first entry still counts as live.
bool live(const skv_kernel *kernel, int t) { return skv_tetra_of(kernel, t)[0] != 0; }

// Region 0 is the whole mesh and needs no tags. Tags have 16 bits, so just the low 16 bits of a
// region are compared: 70000 matches tag 4464.
bool in_region(const skv_kernel *kernel, int t, int region) {
  return region == 0 || (kernel->tetra_tags16a && kernel->tetra_tags16a[t] == (region & 0xffff));
}

int vertex_of(const skv_kernel *kernel, int t, int j) { return skv_abs(skv_tetra_of(kernel, t)[j]); }

// When this holds, the passes, the bad-element driver and the treatment of constrained tetrahedra
// return success without running an operator.
bool anisotropic(const skv_kernel *kernel) { return kernel->metric && kernel->metric_size == 6; }

// The stamp counter's advance: past 65,000 the stamps are cleared.
int advance_stamp(skv_kernel *kernel, int *value) {
  const int status = skv_fresh_tetra_tag16b(kernel);
  *value = kernel->tetra_tag16b;
  return status;
}

int advance_region(skv_kernel *kernel, int *value) {
  const int status = skv_fresh_tetra_tag16a(kernel);
  *value = kernel->tetra_tag16a;
  return status;
}

// The arrays the operators read: marks, both tags, the quality cache and
// the vertex-to-tetrahedron table.
int ensure_operator_arrays(skv_kernel *kernel) {
  // An array that already exists is left alone, so region tags a caller has just laid out are
  // still there when the passes read them.
  if (!kernel->tetra_marks && skv_next_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  if (!kernel->vertex_marks && skv_next_vertex_mark(kernel) != SKV_OK) return SKV_NOMEM;
  if (!kernel->tetra_tags16a && skv_next_tetra_tag16a(kernel) != SKV_OK) return SKV_NOMEM;
  if (!kernel->tetra_tags16b && skv_next_tetra_tag16b(kernel) != SKV_OK) return SKV_NOMEM;
  if (skv_ensure_vertex_tetra_table(kernel) != SKV_OK) return SKV_NOMEM;
  return skv_compute_tetra_qualities(kernel);
}

// One run of passes (after the anisotropic check and the caches): the
// tetrahedra stamped `s` are visited, the changed ones carry the next stamp.
struct pass_run {
  skv_kernel *kernel;
  int region;
  skv_edge_shell shell{};
  skv_ball ball{};
  qv::key_set<qv::int_key> *tried_vertices = nullptr;
  qv::key_set<qv::pair_key> *tried_edges = nullptr;

  // Releases everything on each early return of run_set. The sets are tested for null because open
  // can fail before it makes them.
  ~pass_run() {
    skv_edge_shell_release(&shell);
    skv_ball_free(&ball);
    if (tried_vertices) qv::key_set_free(tried_vertices);
    if (tried_edges) qv::key_set_free(tried_edges);
  }

  int open() {
    if (skv_edge_shell_init(&shell, 21) != SKV_OK || skv_ball_init(&ball, 71) != SKV_OK) return SKV_NOMEM;
    tried_vertices = qv::key_set_new<qv::int_key>(kernel->nv / 3 + 11, kernel->nv / 3 + 11);
    tried_edges = qv::key_set_new<qv::pair_key>(kernel->nt + 11, kernel->nt + 11);
    return tried_vertices && tried_edges ? SKV_OK : SKV_NOMEM;
  }

  // Stamps the tetrahedra of the first pass: s.
  int stamp_all(int *s) {
    const int status = advance_stamp(kernel, s);
    if (status != SKV_OK) return status;
    // Tetrahedra outside the region get 0 instead of the stamp, so the stamp test in visited turns
    // them away.
    for (int t = 1; t <= kernel->nt; ++t)
      kernel->tetra_tags16b[t] = static_cast<std::uint16_t>(in_region(kernel, t, region) ? *s : 0);
    return SKV_OK;
  }

  // A quality of NaN fails the last comparison, so passes leave such a tetrahedron alone, whereas
  // the bad-element driver picks it up.
  bool visited(int t, int s, float limit) const {
    return live(kernel, t) && kernel->tetra_tags16b[t] == (s & 0xffff) && in_region(kernel, t, region) &&
           skv_cached_tetra_quality(kernel, t) <= limit;
  }

  // Passes of one set from stamp s; stops after max_passes or a pass that
  // neither removed nor relocated.
  int run_set(const skv_opt_params *set, int max_passes, int s) {
    for (int k = 1;; ++k) {
      // A pass is bounded work: the interrupt is asked before each.
      if (skv_kernel_poll(kernel) != SKV_OK) return SKV_INTERRUPTED;
      int s2 = 0;
      int status = advance_stamp(kernel, &s2);
      if (status != SKV_OK) return status;
      // Shell and ball carry the next stamp into the operators. The present pass still selects by
      // s, so what it changes waits for the next pass.
      shell.region = ball.region = region;
      shell.stamp = ball.stamp = s2;
      long removed = 0, kept = 0, relocated = 0, unmoved = 0, collapsed = 0, uncollapsed = 0;
      // The bound is read again at every step, because the operators can change the number of
      // tetrahedra while the loop runs.
      for (int t = 1; t <= kernel->nt; ++t) {
        if (!visited(t, s, set->edge.quality_limit)) continue;
        for (const auto &e : kTetraEdges) {
          const int a = vertex_of(kernel, t, e[0]), b = vertex_of(kernel, t, e[1]);
          // Neighbouring tetrahedra share edges, and the set saves a second attempt on a pair
          // already tried in this pass. A failed attempt stays recorded until the sets are
          // cleared.
          if (qv::key_set_find(tried_edges, qv::int_pair{a, b})) continue;
          if (qv::key_set_insert(tried_edges, qv::int_pair{a, b}) == 0) return SKV_NOMEM;
          shell.edge_a = a;
          shell.edge_b = b;
          shell.seed = t;
          int closed = 0;
          status = skv_collect_edge_shell(kernel, &shell, &set->edge, &closed);
          if (status != SKV_OK) return status;
          if (!closed) continue;
          int done = 0;
          status = skv_remove_edge_by_ring_triangulation(kernel, &shell, &set->edge, &done);
          if (status != SKV_OK) return status;
          if (done) {
            ++removed;
            // The removed edge belonged to t, so t no longer exists as it was and its remaining
            // edges must not be read.
            break;
          }
          ++kept;
        }
      }
      // A set with vertex phase 0, such as SKV_OPT_REQUIRED, works on edges alone.
      if (set->vertex_phase & (SKV_PHASE_RELOCATE | SKV_PHASE_COLLAPSE)) {
        for (int t = 1; t <= kernel->nt; ++t) {
          for (int j = 0; j < 4; ++j) {
            // Tested again for each corner, because work on the previous corner may have changed,
            // restamped or removed t.
            if (!visited(t, s, set->relocate.quality_ceiling)) break;
            const int v = vertex_of(kernel, t, j);
            if (qv::key_set_find(tried_vertices, v)) continue;
            if (qv::key_set_insert(tried_vertices, v) == 0) return SKV_NOMEM;
            int complete = 0;
            ball.vertex = v;
            ball.seed_tetra = t;
            // Open balls are refused here, so a vertex whose ball does not come back complete is
            // neither moved nor collapsed.
            ball.flags = static_cast<unsigned char>(ball.flags & ~SKV_BALL_ACCEPT_OPEN);
            status = skv_collect_vertex_ball(kernel, &ball, nullptr, &complete);
            if (status != SKV_OK) return status;
            if (!complete) continue;
            if (set->vertex_phase & SKV_PHASE_RELOCATE) {
              int done = 0;
              status = skv_relocate_vertex_in_region(kernel, &ball, region, &set->relocate, &done);
              if (status != SKV_OK) return status;
              // The conditional yields the counter itself, so exactly one of the two goes up.
              ++(done ? relocated : unmoved);
            }
            if (set->vertex_phase & SKV_PHASE_COLLAPSE) {
              int done = 0;
              status = skv_collapse_vertex(kernel, &ball, &set->collapse, &done);
              if (status != SKV_OK) return status;
              ++(done ? collapsed : uncollapsed);
            }
          }
        }
      }
      if (kernel->verbose >= 10) {
        skv_kernel_infof(kernel, "pass %i : %i - %i  | %i - %i | %i - %i | %i - %i \n", k, 0, 0,
                         static_cast<int>(removed), static_cast<int>(kept), static_cast<int>(relocated),
                         static_cast<int>(unmoved), static_cast<int>(collapsed), static_cast<int>(uncollapsed));
        skv_report_quality(kernel, region);
      }
      // With max_passes 1 the first pass is the last, since 2 > 1, and a limit of 0 still gives
      // one pass. Collapses do not count as progress here.
      if (k + 1 > max_passes || removed + relocated == 0) return SKV_OK;
      qv::key_set_clear(tried_vertices);
      qv::key_set_clear(tried_edges);
      // The next pass looks only at tetrahedra carrying this pass's stamp, so its work shrinks to
      // where something changed. Clearing the tried sets first lets edges and vertices there be
      // attempted again.
      s = s2;
    }
  }
};

int run_passes(skv_kernel *kernel, int region, const skv_opt_params *sets, int set_count, int max_passes) {
  if (anisotropic(kernel)) {
    skv_compress_tetrahedra_now(kernel);
    return SKV_OK;
  }
  int status;
  {
    // The inner block ends the life of the shell, ball and key sets before the mesh is compressed.
    pass_run run{kernel, region};
    skv_free_circumspheres(kernel);
    status = ensure_operator_arrays(kernel);
    if (status == SKV_OK) status = run.open();
    if (status == SKV_OK) skv_report_quality(kernel, region);
    for (int i = 0; i < set_count && status == SKV_OK; ++i) {
      int s = 0;
      // Each set starts from a fresh stamp over the whole region, so it also sees tetrahedra that
      // the set before it left unchanged.
      status = run.stamp_all(&s);
      if (status == SKV_OK) status = run.run_set(&sets[i], max_passes, s);
      if (i + 1 < set_count) {
        qv::key_set_clear(run.tried_vertices);
        qv::key_set_clear(run.tried_edges);
      }
    }
  }
  // Runs after a failure or an interrupt too; the status of the passes is still what the caller
  // gets.
  skv_compress_tetrahedra_now(kernel);
  if (kernel->debug) skv_report_missing_required_entities(kernel);
  return status;
}

}  // namespace

// The arguments are cavity ratio, edge factor, edge limit, vertex limit, largest ring and vertex
// phase. The edge limit decides which tetrahedra a pass visits for their edges, the vertex limit
// which it visits for their corners.
const skv_opt_params SKV_OPT_REGION = make_set(0.7f, 1.01f, 0.5f, 0.5f, 12, SKV_PHASE_RELOCATE);
// The bad-element driver picks its tetrahedra by its own threshold and not through run_set, so the
// edge limit of 0 does not select them.
const skv_opt_params SKV_OPT_DRIVER = make_set(1.01f, 1.01f, 0.0f, 0.5f, 12, SKV_PHASE_RELOCATE);
const skv_opt_params SKV_OPT_REQUIRED = make_set(0.7f, 1.01f, 0.5f, 0.5f, 7, 0);
const skv_opt_params SKV_OPT_SPARE = make_set(0.7f, 1.01f, 0.5f, 0.5f, 7, SKV_PHASE_RELOCATE);
// A tetrahedron of quality 0.6 is visited with this set's limit of 0.77 but not with the 0.5 of
// SKV_OPT_REGION.
const skv_opt_params SKV_OPT_STANDARD = make_set(1.0f, 1.02f, 0.77f, 0.77f, 6, SKV_PHASE_RELOCATE);
const skv_opt_params SKV_OPT_STRONG = make_set(1.0f, 1.01f, 0.8f, 0.8f, 6, SKV_PHASE_RELOCATE);
const skv_vertex_op_params SKV_VOP_NEW_VERTEX = {1e-8, 0, 1.001f, 0, 0, SKV_KEEP_FIXED_VERTICES};

// --- Quality report ------------------------------------------------------------------

int skv_quality_class(float q) {
  // The bounds are 1/h for h = 2, 3, 4, 5, 10, 100 and 1000, in the order of the report's heading,
  // so 0.22 is class 4. Class 8 runs from 0 up to 0.001 and class 9 from -1 up to 0. NaN fails
  // every test and gives 0, as does anything below -1.
  if (q >= 0.5f) return 1;
  if (q >= 0.33333334f) return 2;
  if (q >= 0.25f) return 3;
  if (q >= 0.2f) return 4;
  if (q >= 0.1f) return 5;
  if (q >= 0.01f) return 6;
  if (q >= 0.001f) return 7;
  if (q >= 0.0f) return 8;
  if (q >= -1.0f) return 9;
  return 0;
}

void skv_report_quality(skv_kernel *kernel, int region, skv_quality_summary *summary) {
  // Minimum and maximum start at 2 and -2 so that the first quality replaces both. An empty region
  // reports these start values with a count of 0.
  skv_quality_summary s{0, 0.0, 2.0, -2.0, {0, 0, 0, 0, 0, 0, 0, 0, 0}};
  for (int t = 1; t <= kernel->nt; ++t) {
    if (!live(kernel, t) || !in_region(kernel, t, region)) continue;
    const double q = skv_cached_tetra_quality(kernel, t);
    // The mean is updated in place without a running sum: mean 0.4 over 3 tetrahedra and a new 0.8
    // give 0.4 * 3 / 4 + 0.8 / 4 = 0.5.
    s.mean = s.mean * s.count / (s.count + 1.0) + q / (s.count + 1.0);
    ++s.count;
    if (q < s.min) s.min = q;
    if (q > s.max) s.max = q;
    const int c = skv_quality_class(static_cast<float>(q));
    // Class 0 has no slot, so a quality that is NaN or below -1 is in the count but in none of the
    // classes.
    if (c > 0) ++s.classes[c - 1];
  }
  if (kernel->verbose >= 10) {
    skv_kernel_infof(kernel, "q min/avg/max : %e / %e / %e \n", s.min, s.mean, s.max);
    const long *c = s.classes;
    skv_kernel_infof(kernel, "   h 2,3,4,5,10,100,1000,0,-  :  %ld %ld %ld %ld | %ld | %ld | %ld | %ld || %ld \n", c[0],
                     c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
  }
  if (summary) *summary = s;
}

// --- Passes and wrappers ---------------------------------------------------------------

int skv_optimisation_passes(skv_kernel *kernel, int region, const skv_opt_params *set, int max_passes) {
  return run_passes(kernel, region, set, 1, max_passes);
}

int skv_optimisation_set_sequence(skv_kernel *kernel, int region, const skv_opt_params *sets, int set_count,
                                  int max_passes) {
  return run_passes(kernel, region, sets, set_count, max_passes);
}

int skv_optimise_tetra_list(skv_kernel *kernel, const qv::int_array *list) {
  int region = 0;
  // A fresh region number keeps tags of earlier regions from matching. It comes before the tagging
  // because this call also has to leave the tag array in place.
  if (advance_region(kernel, &region) != SKV_OK) return SKV_NOMEM;
  for (int i = 0; i < list->count; ++i) kernel->tetra_tags16a[list->items[i]] = static_cast<std::uint16_t>(region);
  // 71 is only a ceiling, since a pass without a removal or a move ends the run. The closing
  // standard pass finds its tetrahedra by region tag, and the numbers in the list are not used
  // again.
  const int status = skv_optimisation_passes(kernel, region, &SKV_OPT_REGION, 71);
  return status == SKV_OK ? skv_optimisation_passes(kernel, region, &SKV_OPT_STANDARD, 1) : status;
}

// Region 0 makes these wrappers cover the whole mesh, and the last argument is the largest number
// of passes.
int skv_optimise_strong(skv_kernel *kernel) { return skv_optimisation_passes(kernel, 0, &SKV_OPT_STRONG, 3); }
int skv_optimise_standard(skv_kernel *kernel) { return skv_optimisation_passes(kernel, 0, &SKV_OPT_STANDARD, 1); }
int skv_optimise_required(skv_kernel *kernel) { return skv_optimisation_passes(kernel, 0, &SKV_OPT_REQUIRED, 1); }
int skv_optimise_required_full(skv_kernel *kernel) {
  return skv_optimisation_passes(kernel, 0, &SKV_OPT_REQUIRED, 71);
}
int skv_optimise_spare_full(skv_kernel *kernel) { return skv_optimisation_passes(kernel, 0, &SKV_OPT_SPARE, 71); }
int skv_optimise_spare_once(skv_kernel *kernel) { return skv_optimisation_passes(kernel, 0, &SKV_OPT_SPARE, 1); }

// --- Operators of the bad-element driver ------------------------------------------------

skv_operator_work *skv_operator_work_new() {
  auto *work = qv::alloc_array<skv_operator_work>(1);
  if (!work) return nullptr;
  // The chain stops at the first failure, so later members are still as allocated when the record
  // is freed.
  const bool made = skv_edge_shell_init(&work->shell, 111) == SKV_OK && skv_ball_init(&work->ball, 111) == SKV_OK &&
                    skv_cavity_init(&work->cavity, 111) == SKV_OK &&
                    (work->list = qv::int_array_new(111)) != nullptr;
  if (made) return work;
  skv_operator_work_free(work);
  return nullptr;
}

void skv_operator_work_free(skv_operator_work *work) {
  if (!work) return;
  skv_edge_shell_release(&work->shell);
  skv_ball_free(&work->ball);
  skv_cavity_free(&work->cavity);
  if (work->list) qv::int_array_free(work->list);
  quorvane_free(work);
}

namespace {

// The ball of v in the work record: open balls as asked, region filter.
int collect_ball(skv_kernel *kernel, skv_ball *ball, int v, int seed, int region, bool accept_open, int *complete) {
  skv_ball_reset(ball);
  ball->vertex = v;
  ball->seed_tetra = seed;
  ball->region = region;
  ball->max_tetra = 0;
  // The ball record is shared between calls, so the flag is set or cleared every time and an
  // earlier choice does not linger.
  ball->flags = static_cast<unsigned char>(accept_open ? ball->flags | SKV_BALL_ACCEPT_OPEN
                                                       : ball->flags & ~SKV_BALL_ACCEPT_OPEN);
  return skv_collect_vertex_ball(kernel, ball, nullptr, complete);
}

}  // namespace

// Makes at most one change: it tries the edges from v first, then the faces of v's ball, and
// returns at the first success. The collected ball describes the mesh before that change, so going
// on with it would read outdated tetrahedra. Callers that want more call again, as the driver's
// sweeps do.
int skv_improve_vertex_neighbourhood(skv_kernel *kernel, int v, int region, const skv_opt_params *set,
                                     skv_operator_work *work, int *done) {
  *done = 0;
  skv_edge_shell_reset(&work->shell);
  int complete = 0;
  int status = collect_ball(kernel, &work->ball, v, 0, region, true, &complete);
  if (status != SKV_OK || !complete) return status;
  skv_edge_shell &shell = work->shell;
  shell.edge_a = v;
  shell.region = region;
  // Several tetrahedra of the ball share a neighbour of v; marking it means each edge from v is
  // tried once.
  if (skv_fresh_vertex_mark(kernel) != SKV_OK) return SKV_NOMEM;
  const int vmark = kernel->vertex_mark;
  const qv::int_array *ball = work->ball.tetrahedra;
  for (int i = 0; i < ball->count; ++i) {
    const int t = ball->items[i];
    for (int j = 0; j < 4; ++j) {
      const int b = vertex_of(kernel, t, j);
      if (b == v || kernel->vertex_marks[b] == vmark) continue;
      kernel->vertex_marks[b] = vmark;
      // The required table is consulted only when both ends are at most nv_fix: with nv_fix 100,
      // edge 40-120 skips the lookup. Constrained edges are tested next, whatever the flags say.
      if ((set->edge.flags & SKV_OP_KEEP_REQUIRED_EDGES) && v <= kernel->nv_fix && b <= kernel->nv_fix &&
          skv_find_edge(kernel->required_edges_table, v, b))
        continue;
      if (skv_find_edge(kernel->constrained_edges, v, b)) continue;
      shell.edge_b = b;
      shell.seed = t;
      int closed = 0;
      status = skv_collect_edge_shell(kernel, &shell, &set->edge, &closed);
      if (status != SKV_OK) return status;
      if (!closed) continue;
      status = skv_remove_edge_by_ring_triangulation(kernel, &shell, &set->edge, done);
      if (status != SKV_OK || *done) return status;
    }
  }
  if (skv_fresh_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  const int tmark = kernel->tetra_mark;
  for (int i = 0; i < ball->count; ++i) {
    const int t = ball->items[i];
    // A tetrahedron is marked when its turn comes, so a face between two members of the ball is
    // tried from the first one only. A face towards the outside has an unmarked neighbour and is
    // tried as well.
    kernel->tetra_marks[t] = tmark;
    for (int f = 1; f <= 4; ++f) {
      const int n = skv_neighbours_of(kernel, t)[f - 1];
      if (n == 0 || !in_region(kernel, n, region) || kernel->tetra_marks[n] == tmark) continue;
      // Faces are passed counted from 1, while the neighbour array is indexed from 0.
      status = skv_flip_face(kernel, t, f, &set->edge, done);
      if (status != SKV_OK || *done) return status;
    }
  }
  return SKV_OK;
}

namespace {
// A bad tetrahedron's random points: at most kMaxTries + 1, and no more once
// kStallTries in a row bring no cavity nearer to acceptance.
constexpr int kMaxTries = 202;
constexpr int kStallTries = 20;
// The budget floor is at most this share of the mesh.
constexpr double kFloorShare = 0.3;
}  // namespace

// Looks for a cavity that takes in t and can be refilled from one vertex. Existing vertices around
// t's corners are tried first, because they add nothing to the mesh; only when none works is a new
// vertex placed near the centroid. *done stays 0 with a good status when neither way succeeds.
int skv_remove_bad_tetra(skv_kernel *kernel, int t, int region, const skv_opt_params *set, skv_operator_work *work,
                         int *done) {
  *done = 0;
  skv_ball_reset(&work->ball);
  skv_edge_shell_reset(&work->shell);
  qv::int_array *must = qv::int_array_new(11);
  if (!must) return SKV_NOMEM;
  // Frees the seed list on every return below, of which there are many.
  struct list_guard {
    qv::int_array *list;
    ~list_guard() { qv::int_array_free(list); }
  } guard{must};
  if (qv::int_array_push(must, t) == 0) return SKV_NOMEM;
  int corners[4];
  for (int j = 0; j < 4; ++j) corners[j] = vertex_of(kernel, t, j);
  skv_cavity &cavity = work->cavity;
  int status = SKV_OK;

  // Re-insertion of a vertex of the balls of t's corners.
  for (int j = 0; j < 4; ++j) {
    int complete = 0;
    status = collect_ball(kernel, &work->ball, corners[j], t, region, true, &complete);
    if (status != SKV_OK) return status;
    if (!complete) continue;
    // The mark is renewed for each corner, so a vertex is tried once per ball and may come up
    // again from another corner with a different start tetrahedron.
    if (skv_fresh_vertex_mark(kernel) != SKV_OK) return SKV_NOMEM;
    const int vmark = kernel->vertex_mark;
    const qv::int_array *ball = work->ball.tetrahedra;
    for (int i = 0; i < ball->count; ++i) {
      const int b = ball->items[i];
      for (int k = 0; k < 4; ++k) {
        const int w = vertex_of(kernel, b, k);
        // The corners of t are passed over, since t already joins them.
        if (w == corners[0] || w == corners[1] || w == corners[2] || w == corners[3]) continue;
        if (kernel->vertex_marks[w] == vmark) continue;
        kernel->vertex_marks[w] = vmark;
        skv_cavity_reset(&cavity);
        cavity.vertex = w;
        cavity.start_tetra = b;
        cavity.region = region;
        int accepted = 0;
        status = skv_build_cavity_with_seeds(kernel, &cavity, must, &set->cavity, &accepted);
        if (status != SKV_OK) return status;
        if (!accepted) continue;
        int filled = 0;
        status = skv_fill_cavity(kernel, &cavity, &filled);
        if (status != SKV_OK) return status;
        // An accepted cavity can still fail to fill, in which case the search moves on to the next
        // vertex.
        if (filled) {
          *done = 1;
          return SKV_OK;
        }
      }
    }
  }

  // A new vertex near the centroid.
  if (kernel->nv >= INT_MAX - 1) return SKV_NOMEM;
  // Room is reserved before the vertex count goes up, and the coordinate pointers are taken
  // afterwards, so they refer to the arrays as they stand after any growth.
  status = skv_reserve_vertices(kernel, 1);
  if (status != SKV_OK) return status;
  const int u = ++kernel->nv;
  double g[3] = {0, 0, 0};
  for (int c : corners)
    for (int a = 0; a < 3; ++a) g[a] += skv_coords_of(kernel, c)[a];
  for (double &x : g) x *= 0.25;
  double spread = 0;
  for (int c : corners) spread += std::sqrt(qv::dist2_3(g, skv_coords_of(kernel, c)));
  // The mean distance from the centroid to the corners sets the scale of the random steps, so they
  // follow the size of t.
  spread *= 0.25;
  double *p = skv_coords_of(kernel, u);
  for (int a = 0; a < 3; ++a) p[a] = g[a];
  // No tetrahedron holds the new vertex yet.
  kernel->vertex_tetra[u - 1] = 0;
  // The new vertex carries its tetrahedron's mean size and the metric of
  // its first corner, so that nothing downstream reads a blank slot.
  if (kernel->vertex_sizes) {
    float size = 0;
    for (int c : corners) size += kernel->vertex_sizes[c - 1];
    kernel->vertex_sizes[u - 1] = 0.25f * size;
  }
  float *from = nullptr, *to = nullptr;
  if (kernel->metric && skv_vertex_metric_ptr(kernel, corners[0], &from) == SKV_OK &&
      skv_vertex_metric_ptr(kernel, u, &to) == SKV_OK && from && to)
    for (int i = 0; i < kernel->metric_size; ++i) to[i] = from[i];
  // Random points around the centroid, until one's cavity is accepted or
  // kStallTries in a row have come no nearer to acceptance than the best
  // so far (most tetrahedra that fail never come near; 203 tries each cost
  // most of the driver's time and brought nothing).
  int accepted = 0;
  float best_margin = -1;
  for (int attempt = 0, best_attempt = 0;; ++attempt) {
    skv_cavity_reset(&cavity);
    cavity.vertex = u;
    cavity.start_tetra = t;
    cavity.region = region;
    status = skv_build_cavity_with_seeds(kernel, &cavity, must, &set->cavity, &accepted);
    if (status != SKV_OK) return status;
    // The first attempt uses the centroid itself. The exit comes before the random step, so p
    // still holds the accepted position when the cavity is filled.
    if (accepted || attempt == kMaxTries) break;
    if (cavity.quality_margin > best_margin) {
      best_margin = cavity.quality_margin;
      best_attempt = attempt;
    } else if (attempt - best_attempt >= kStallTries) {
      break;
    }
    for (int a = 0; a < 3; ++a) {
      const double r1 = skv_random_next(kernel) / 2147483648.0;
      const double r2 = skv_random_next(kernel) / 2147483648.0;
      // Each coordinate stays within one spread of the centroid if the draws have 31 bits, as the
      // divisor is 2^31. With spread 2, r1 0.5 and r2 0.25 the offset is 2 * 0.5 * -0.5 = -0.5.
      // The product with r1 gathers the points towards the centre.
      p[a] = g[a] + spread * r1 * (2 * r2 - 1);
    }
  }
  if (!accepted) return SKV_OK;
  int filled = 0;
  status = skv_fill_cavity(kernel, &cavity, &filled);
  if (status != SKV_OK || !filled) return status;
  *done = 1;

  // The new vertex tidied up.
  int ignored = 0, complete = 0;
  // From here on t has been replaced and *done is 1, so the results of the tidying steps go to a
  // variable nobody reads. Only a bad status matters.
  status = skv_improve_vertex_neighbourhood(kernel, u, region, set, work, &ignored);
  if (status != SKV_OK) return status;
  status = collect_ball(kernel, &work->ball, u, 0, region, false, &complete);
  if (status != SKV_OK) return status;
  if (complete) {
    status = skv_relocate_vertex_in_region(kernel, &work->ball, region, &SKV_VOP_NEW_VERTEX, &ignored);
    if (status != SKV_OK) return status;
  }
  status = skv_improve_vertex_neighbourhood(kernel, u, region, set, work, &ignored);
  if (status != SKV_OK) return status;
  // The ball is collected again because the step before may have changed the tetrahedra around u.
  status = collect_ball(kernel, &work->ball, u, 0, region, false, &complete);
  if (status != SKV_OK || !complete) return status;
  // The new vertex may disappear again here, which does not undo the success already reported.
  return skv_collapse_vertex(kernel, &work->ball, &SKV_VOP_NEW_VERTEX, &ignored);
}

// --- Bad-element driver --------------------------------------------------------------------

int skv_optimise_bad_elements(skv_kernel *kernel, int region, float quality_threshold, float budget_fraction) {
  if (anisotropic(kernel)) {
    skv_compress_tetrahedra_now(kernel);
    return SKV_OK;
  }
  skv_operator_work *work = skv_operator_work_new();
  int status = work ? ensure_operator_arrays(kernel) : SKV_NOMEM;
  // The removals build many cavities around the same tetrahedra: their
  // circumspheres are kept (the operators invalidate what they change). The
  // cache only saves time, so the driver runs without it when it cannot be
  // had.
  if (status == SKV_OK && skv_compute_circumspheres(kernel) != SKV_OK) skv_free_circumspheres(kernel);
  if (status == SKV_OK) {
    // A gradation above 1.05 raises the threshold in proportion: 1.5 with a threshold of 0.1
    // selects up to 0.15.
    const float threshold =
        kernel->gradation > 1.05 ? static_cast<float>(kernel->gradation * quality_threshold) : quality_threshold;
    const double live_tetras = static_cast<double>(kernel->nt - kernel->nt_holes);
    long budget = static_cast<long>(live_tetras * budget_fraction);
    // The floor lets a small mesh treat more than its fraction, but never a
    // fixed count whatever its size: on a part of 10,000 tetrahedra the
    // whole floor was half the mesh, and its new vertices doubled it.
    const long least = std::min(static_cast<long>(kernel->bad_element_budget_floor),
                                static_cast<long>(live_tetras * kFloorShare));
    // With 10,000 live tetrahedra and a fraction of 0.1 the budget is 1000. A configured floor of
    // 2000 lifts it to 2000, and a floor of 5000 is first cut to 3000 by the share.
    if (budget < least) budget = least;
    float factor = 1.0f, u = threshold;
    long selected = 0, first_count = 0;
    qv::int_array *list = work->list;
    // Lowers the threshold by a tenth per round until the selection fits the budget. After 66
    // rounds, with the factor near a thousandth, the last selection is kept even if it is too
    // large. u keeps the threshold that belongs to the list, and the removal loop below reuses it.
    for (int j = 0;;) {
      u = factor * threshold;
      if (skv_fresh_vertex_mark(kernel) != SKV_OK) {
        status = SKV_NOMEM;
        break;
      }
      const int vmark = kernel->vertex_mark;
      list->count = 0;
      selected = 0;
      for (int t = 1; t <= kernel->nt && status == SKV_OK; ++t) {
        if (!live(kernel, t) || !in_region(kernel, t, region)) continue;
        const float q = skv_cached_tetra_quality(kernel, t);
        // NaN is selected explicitly, since it would fail the comparison with any threshold.
        if (!(q <= u) && !std::isnan(q)) continue;
        ++selected;
        for (int k = 0; k < 4; ++k) {
          const int v = vertex_of(kernel, t, k);
          if (kernel->vertex_marks[v] == vmark) continue;
          kernel->vertex_marks[v] = vmark;
          if (qv::int_array_push(list, v) == 0) status = SKV_NOMEM;
        }
      }
      if (status != SKV_OK) break;
      // Holds in the first round only, so the message can show how many there were before the
      // threshold was lowered.
      if (factor >= 1) first_count = selected;
      if (selected <= budget) break;
      factor = static_cast<float>(0.9 * factor);
      if (++j == 66) break;
    }
    if (status == SKV_OK) {
      if (kernel->verbose > 4)
        skv_kernel_infof(kernel, "optimization for elements worst than %e : %ld tetra (%ld), %ld vertices\n", u,
                         selected, first_count, static_cast<long>(list->count));
      if (kernel->verbose >= 10) skv_report_quality(kernel, 0);
      // A call changes at most one thing around its vertex, so the list is gone through up to
      // three times, ending early after a sweep without a success.
      for (int sweep = 0; sweep < 3 && list->count > 0 && status == SKV_OK; ++sweep) {
        long successes = 0;
        for (int i = 0; i < list->count && status == SKV_OK; ++i) {
          int done = 0;
          status = skv_improve_vertex_neighbourhood(kernel, list->items[i], region, &SKV_OPT_DRIVER, work, &done);
          successes += done;
        }
        if (successes == 0) break;
      }
    }
    if (status == SKV_OK && kernel->verbose >= 10) skv_report_quality(kernel, 0);
    // Counting down keeps tetrahedra appended beyond the starting count out of this loop. The
    // comparison with nt is needed because the operators may bring nt below t.
    for (int t = kernel->nt; t >= 1 && status == SKV_OK; --t) {
      if (t > kernel->nt || !live(kernel, t) || !in_region(kernel, t, region)) continue;
      // The quality is read anew because the sweeps have changed the mesh since the selection. NaN
      // is not greater than u, so such a tetrahedron goes on to removal.
      if (skv_cached_tetra_quality(kernel, t) > u) continue;
      int done = 0;
      status = skv_remove_bad_tetra(kernel, t, region, &SKV_OPT_DRIVER, work, &done);
    }
    if (status == SKV_OK && kernel->verbose >= 10) skv_report_quality(kernel, 0);
  }
  skv_compress_tetrahedra_now(kernel);
  skv_operator_work_free(work);
  return status;
}

// --- Optimisation area ---------------------------------------------------------------------

// Faces of a tetrahedron (0-based positions, face j opposite vertex j).
constexpr int kAreaFaces[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};

// Treats a tetrahedron that has two required faces. Those faces share one edge, and the opposite
// edge joins the two corners lying on just one of them; removing that opposite edge takes the
// tetrahedron apart while both faces can stay. With faces 0 and 1 required, on_faces becomes 1, 1,
// 2, 2 and the edge between corners 0 and 1 is tried.
int skv_treat_constrained_tetra(skv_kernel *kernel, int region) {
  if (anisotropic(kernel)) {
    skv_report_missing_required_entities(kernel);
    return SKV_OK;
  }
  skv_edge_shell shell{};
  int status = skv_edge_shell_init(&shell, 21);
  if (status == SKV_OK) skv_report_quality(kernel, region);
  for (int t = 1; t <= kernel->nt && status == SKV_OK; ++t) {
    if (!live(kernel, t) || !in_region(kernel, t, region) || !kernel->required_faces_table) continue;
    int constrained = 0, on_faces[4] = {0, 0, 0, 0};
    int v[4];
    for (int j = 0; j < 4; ++j) v[j] = vertex_of(kernel, t, j);
    for (const auto &f : kAreaFaces) {
      const int a = v[f[0]], b = v[f[1]], c = v[f[2]];
      // The table is asked only about faces whose three vertices are all at most nv_fix.
      if (a > kernel->nv_fix || b > kernel->nv_fix || c > kernel->nv_fix) continue;
      if (!skv_find_face(kernel->required_faces_table, a, b, c)) continue;
      ++constrained;
      for (int k : f) ++on_faces[k];
    }
    // With three required faces every edge lies on at least one of them, so no edge can go without
    // taking a required face along. The case is only reported.
    if (constrained >= 3) {
      if (kernel->verbose >= 10)
        skv_kernel_infof(kernel, "constrained tetra with at least 3 faces : %ld (%e) : %ld \n", static_cast<long>(t),
                         static_cast<double>(skv_cached_tetra_quality(kernel, t)), static_cast<long>(constrained));
      continue;
    }
    if (constrained != 2) continue;
    int ends[2], n = 0;
    for (int j = 0; j < 4 && n < 2; ++j)
      if (on_faces[j] == 1) ends[n++] = v[j];
    if (n != 2) continue;
    shell.edge_a = ends[0];
    shell.edge_b = ends[1];
    shell.seed = t;
    // Region 0 is the whole mesh, so the ring around the edge may reach beyond the region being
    // treated.
    shell.region = 0;
    shell.stamp = 0;
    int closed = 0;
    status = skv_collect_edge_shell(kernel, &shell, nullptr, &closed);
    if (status != SKV_OK || !closed) continue;
    skv_op_params params{};
    params.min_volume = 1e-8;
    params.volume_factor = 0;
    float worst = 2.0f;
    for (int i = 0; i < shell.tetras->count; ++i)
      worst = std::fmin(worst, skv_cached_tetra_quality(kernel, shell.tetras->items[i]));
    // The bar comes from the ring itself: qualities 0.3, 0.05 and 0.2 give 0.05. This is why the
    // ring is collected before the parameters are filled in. fmin drops a NaN in favour of the
    // other operand.
    params.min_quality = worst;
    params.quality_factor = 1.0f;
    params.quality_limit = 0.7f;
    params.min_ring = 3;
    params.max_ring = 12;
    params.flags = kKeepRequired;
    int done = 0;
    status = skv_remove_edge_with_preparation(kernel, &shell, &params, &done);
  }
  skv_report_missing_required_entities(kernel);
  skv_edge_shell_release(&shell);
  return status;
}

// Tags the tetrahedra below a trigger quality and two rings of neighbours around them as a fresh
// region. It then treats the constrained tetrahedra there and runs passes confined to that region.
int skv_optimise_area(skv_kernel *kernel) {
  skv_ball ball{};
  qv::int_array *list = nullptr;
  int status = skv_ball_init(&ball, 171);
  if (status == SKV_OK) status = ensure_operator_arrays(kernel);
  if (status == SKV_OK && !(list = qv::int_array_new(777))) status = SKV_NOMEM;
  if (status == SKV_OK) {
    float minimum = 2.0f, mean = 0.0f;
    long seen = 0;
    for (int t = 1; t <= kernel->nt; ++t) {
      if (!live(kernel, t)) continue;
      const float q = skv_cached_tetra_quality(kernel, t);
      minimum = std::fmin(minimum, q);
      mean = static_cast<float>(mean * seen / (seen + 1.0) + q / (seen + 1.0));
      ++seen;
    }
    int area = 0;
    status = advance_region(kernel, &area);
    int *vmarks = kernel->vertex_marks;
    if (status == SKV_OK) {
      // Three consecutive vertex marks L1 < L2 < L3.
      if (static_cast<long long>(kernel->vertex_mark) + 3 > 2000000000LL) {
        // The marks are cleared together with the counter; otherwise old high marks would pass for
        // vertices already reached.
        for (int v = 0; v <= kernel->nv_max; ++v) vmarks[v] = 0;
        kernel->vertex_mark = 0;
      }
      // A counter at 40 gives 41, 42 and 43. Earlier marks are at most 40, so a mark of at least
      // l1 means the vertex was reached in this call. Moving the counter past all three keeps the
      // next fresh mark from reusing them.
      const int l1 = kernel->vertex_mark + 1, l2 = l1 + 1, l3 = l1 + 2;
      kernel->vertex_mark += 3;
      float trigger;
      // The trigger lies a quarter of the way from minimum to mean: 0.1 and 0.7 give 0.25. When
      // the mean is 0.001 or less it is 0.7 of the minimum, but at least 0.0001, so a minimum of
      // -0.1 gives 0.0001.
      if (mean > 0.001f)
        trigger = minimum + (mean - minimum) * 0.25f;
      else
        trigger = 0.7f * minimum > 0.0001f ? 0.7f * minimum : 0.0001f;
      const std::uint16_t tag = static_cast<std::uint16_t>(area);
      for (int t = 1; t <= kernel->nt && status == SKV_OK; ++t) {
        if (!live(kernel, t) || skv_cached_tetra_quality(kernel, t) > trigger) continue;
        for (int j = 0; j < 4; ++j) {
          const int v = vertex_of(kernel, t, j);
          if (vmarks[v] == l1) continue;
          vmarks[v] = l1;
          if (qv::int_array_push(list, v) == 0) status = SKV_NOMEM;
        }
        kernel->tetra_tags16a[t] = tag;
      }
      // Two rings: level 1 grows from the L1 vertices, level 2 from those
      // level 1 added.
      int begin = 0;
      for (int level = 1; level <= 2 && status == SKV_OK; ++level) {
        // The end is fixed before the level starts, because the loop appends to the same list.
        // Vertices added now are left to the next level.
        const int end = list->count, from = level == 1 ? l1 : l2, to = level == 1 ? l2 : l3;
        for (int i = begin; i < end && status == SKV_OK; ++i) {
          const int v = list->items[i];
          if (vmarks[v] != from) continue;
          int complete = 0;
          // Open balls are accepted, so the area also grows around vertices whose ball is not
          // closed.
          status = collect_ball(kernel, &ball, v, 0, 0, true, &complete);
          if (status != SKV_OK || !complete) continue;
          for (int b = 0; b < ball.tetrahedra->count && status == SKV_OK; ++b) {
            const int T = ball.tetrahedra->items[b];
            for (int k = 0; k < 4; ++k) {
              const int w = vertex_of(kernel, T, k);
              if (vmarks[w] >= l1) continue;
              vmarks[w] = to;
              if (qv::int_array_push(list, w) == 0) status = SKV_NOMEM;
            }
            // The tag is set outside the vertex loop, so a tetrahedron joins the area even if all
            // its corners were reached before.
            kernel->tetra_tags16a[T] = tag;
          }
        }
        begin = end;
      }
      if (status == SKV_OK && kernel->verbose >= 10) {
        long count = 0;
        for (int t = 1; t <= kernel->nt; ++t) count += kernel->tetra_tags16a[t] == tag;
        const double share = kernel->nt > 0 ? 100.0 * static_cast<double>(count) / kernel->nt : 0.0;
        skv_kernel_infof(kernel, "optimization area : %ld/%ld = %e %% (trigger = %e - %e )\n", count,
                         static_cast<long>(kernel->nt), share, static_cast<double>(trigger), 1.0 / trigger);
      }
      // Runs ahead of the passes, on the same region, so that they work on the mesh it leaves.
      if (status == SKV_OK) status = skv_treat_constrained_tetra(kernel, area);
      if (status == SKV_OK) {
        if (kernel->verbose >= 10) skv_report_quality(kernel, 0);
        status = skv_optimisation_passes(kernel, area, &SKV_OPT_REGION, 71);
        if (status == SKV_OK && kernel->verbose >= 10) skv_report_quality(kernel, 0);
      }
    }
  }
  // Every path ends here, including a failed start, where the list is still null.
  skv_ball_free(&ball);
  if (list) qv::int_array_free(list);
  return status;
}

// --- Schedule --------------------------------------------------------------------------------

namespace {

// Without optimisation the mesh is still handed out valid: a tetrahedron
// left flat (four input vertices on one plane, as the quadrangles of a flat
// face or a cylinder's wall give) is removed by the bad-element operators
// around it, and nothing else changes.
constexpr float kFlatQuality = 1e-6f;

int remove_flat_tetrahedra(skv_kernel *kernel) {
  bool flat = false;
  // The search stops at the first flat tetrahedron. Without one the mesh is returned without
  // calling the driver, so no operator touches it.
  for (int t = 1; t <= kernel->nt && !flat; ++t)
    if (live(kernel, t)) {
      const float q = skv_cached_tetra_quality(kernel, t);
      flat = q <= kFlatQuality || std::isnan(q);
    }
  if (!flat) return SKV_OK;
  return skv_optimise_bad_elements(kernel, 0, kFlatQuality, 0.001f);
}

}  // namespace

// Level 0 or less removes only flat tetrahedra, and levels 1 and 2 add the area and a driver run
// at 0.01. Level 3 runs the area, the driver at 0.1 and then 0.33, the area again and one standard
// pass. Above that the second threshold is 0.5, the budget fractions are 0.1 and 0.2 instead of
// 0.005 and 0.01, and up to three strong passes finish the work. The thresholds rise so that the
// worst tetrahedra are dealt with first.
int skv_optimise_kernel(skv_kernel *kernel) {
  const int level = kernel->optimisation_level;
  if (level <= 0) return remove_flat_tetrahedra(kernel);
  int status = skv_optimise_area(kernel);
  if (level <= 2) return status == SKV_OK ? skv_optimise_bad_elements(kernel, 0, 0.01f, 0.001f) : status;
  const bool strong = level > 3;
  // Each step runs only if the one before it succeeded, so an error or an interrupt ends the
  // schedule and its status is returned.
  if (status == SKV_OK) status = skv_optimise_bad_elements(kernel, 0, 0.1f, strong ? 0.1f : 0.005f);
  if (status == SKV_OK) status = skv_optimise_bad_elements(kernel, 0, strong ? 0.5f : 0.33f, strong ? 0.2f : 0.01f);
  if (status == SKV_OK) status = skv_optimise_area(kernel);
  if (status == SKV_OK) status = strong ? skv_optimise_strong(kernel) : skv_optimise_standard(kernel);
  return status;
}
