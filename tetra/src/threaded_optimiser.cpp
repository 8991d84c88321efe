/*
 * Improves a tetrahedral mesh on a private copy whose vertices and elements are renumbered along a
 * Hilbert curve, then copies the result into the caller's arrays. tet_parallel_optimise drives the
 * run: tpo_build makes the copy, tpo_quality_pass stores the element qualities, optional swap
 * passes and then move passes change it, and tpo_write_back returns it. The moves judge a ball by
 * stored qualities, so the quality pass must come first. The block colouring is derived from the
 * elements' vertices, so it is built after the last swap. Parallel loops are chunk callbacks over
 * inclusive 1-based ranges, which can equally run whole on the calling thread as worker 0.
 */
#include "tetra/src/threaded_optimiser.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "common/support/qv_memory.h"
#include "common/numerics/vec.h"
#include "tetra/kernel/messages/kernel_lines.h"

namespace {

using kint = std::int64_t;

// Below this many vertices one thread does the work (the first limit);
// relaxed atomics, as tests set them between runs.
std::atomic<kint> thread_vertex_limit{tet_thread_limits{}.vertices};
// Only stored and handed out here; the optimiser itself consults just the vertex limit.
std::atomic<kint> thread_region_limit{tet_thread_limits{}.region_elements};
std::atomic<kint> renumbered_element_limit{tet_thread_limits{}.renumbered_elements};
// Safety nets against a run that never settles; real meshes stop far
// earlier through the one-in-a-thousand rule.
constexpr int max_passes = 1000;

// Dirty flags of a ball's vertices may be set by two workers at once (two
// blocks of one colour whose balls reach one vertex of a third block), so
// they are touched atomically.
inline void mark_dirty(tpo_vertex &v) { std::atomic_ref<std::uint8_t>(v.dirty).store(1, std::memory_order_relaxed); }

// Runs a loop over `count` items: a static launch over `type` on the
// workers, or the whole range on the calling thread.
void run_static(const tpo_work &w, int type, int count, plp_callback callback, void *user) {
  // An empty range would reach the callback as 1..0, so it is dropped here.
  if (count <= 0) return;
  // The launch takes its item count from the type, while `count` serves only the fallback, so the
  // two must agree. A type of 0 or a negative launch result leads to the whole range running below
  // as worker 0.
  if (w.threads > 1 && type != 0 && plp_launch(w.context, type, 0, callback, user) >= 0) return;
  callback(1, count, 0, user);
}

// Input shared by the build chunks. A chunk writes only the records of its own range; `bad` is the
// one field that several workers may set, hence the atomic.
struct build_job {
  tpo_work *w;
  const double *coords;
  const kint *vertex_tetra;
  const kint *tetras;
  const kint *neighbours;
  const plp_key_record *element_keys;
  double *centroids;
  kint ne_input;
  std::atomic<bool> bad{false};
};

void tpo_centroid_chunk(int first, int last, int, void *user) {
  auto *job = static_cast<build_job *>(user);
  const tpo_work &w = *job->w;
  for (int e = first; e <= last; ++e) {
    const kint *row = job->tetras + 4 * static_cast<kint>(e - 1);
    double *c = job->centroids + 3 * static_cast<kint>(e - 1);
    // All four vertex numbers are checked before a coordinate is read through them. A broken row
    // is only given a placeholder position here; tpo_build_elements_chunk is what rejects the mesh
    // for it.
    bool live = row[0] > 0;
    for (int i = 0; live && i < 4; ++i) live = row[i] >= 1 && row[i] <= w.nv;
    // Deleted (or broken) elements sit at the box minimum.
    if (!live) {
      c[0] = w.box[0];
      c[1] = w.box[1];
      c[2] = w.box[2];
      continue;
    }
    c[0] = c[1] = c[2] = 0;
    for (int i = 0; i < 4; ++i)
      for (int d = 0; d < 3; ++d) c[d] += job->coords[3 * (row[i] - 1) + d];
    for (int d = 0; d < 3; ++d) c[d] /= 4;
  }
}

void tpo_build_vertices_chunk(int first, int last, int, void *user) {
  auto *job = static_cast<build_job *>(user);
  tpo_work &w = *job->w;
  for (int a = first; a <= last; ++a) {
    // The key array serves both directions: `point` at index a is the input vertex of rank a, and
    // `key` at index j is the rank of input vertex j. If input vertex 7 comes third on the curve,
    // vertex_keys[3].point is 7 and vertex_keys[7].key is 3. element_keys is used the same way.
    const kint j = w.vertex_keys[a].point;
    tpo_vertex &v = w.vertices[a];
    // Every vertex keeps its coordinates: elements through a vertex without
    // an element reference still need them.
    for (int d = 0; d < 3; ++d) v.x[d] = job->coords[3 * (j - 1) + d];
    const kint m = job->vertex_tetra[j - 1];
    if (m < 1 || m > job->ne_input) continue;
    const kint *row = job->tetras + 4 * (m - 1);
    // The caller's map entry is taken only when that element is live and really holds j. Otherwise
    // the vertex gets no starting element and is not moved, though its coordinates still count for
    // the elements around it.
    if (row[0] <= 0 || (row[0] != j && row[1] != j && row[2] != j && row[3] != j)) continue;
    v.element = static_cast<std::int32_t>(job->element_keys[m].key);
    v.dirty = 1;
  }
}

void tpo_build_elements_chunk(int first, int last, int, void *user) {
  auto *job = static_cast<build_job *>(user);
  tpo_work &w = *job->w;
  const kint ne = job->ne_input;
  for (int p = first; p <= last; ++p) {
    const kint e = job->element_keys[p].point;
    const kint *row = job->tetras + 4 * (e - 1);
    if (row[0] <= 0) continue;
    tpo_element &t = w.elements[p];
    for (int i = 0; i < 4; ++i) {
      const kint v = row[i];
      const kint n = job->neighbours[4 * (e - 1) + i];
      // A vertex outside 1..nv or a neighbour above ne fails the whole build, so leaving the rest
      // of the chunk unfilled does no harm. Neighbours below 1 are accepted as boundary.
      if (v < 1 || v > w.nv || n > ne) {
        job->bad.store(true, std::memory_order_relaxed);
        return;
      }
      t.v[i] = static_cast<std::int32_t>(w.vertex_keys[v].key);
      // A link to a deleted element becomes 0, so the ball walk sees a boundary there and leaves
      // the vertices of that face in place.
      t.n[i] = (n >= 1 && job->tetras[4 * (n - 1)] > 0) ? static_cast<std::int32_t>(job->element_keys[n].key) : 0;
    }
  }
}

void tpo_quality_chunk(int first, int last, int, void *user) {
  tpo_work &w = *static_cast<tpo_work *>(user);
  for (int p = first; p <= last; ++p) {
    tpo_element &e = w.elements[p];
    if (!e.v[0]) continue;
    e.quality = static_cast<float>(tpo_tet_quality(w.vertices[e.v[0]].x, w.vertices[e.v[1]].x,
                                                   w.vertices[e.v[2]].x, w.vertices[e.v[3]].x));
    e.stamp = 0;
  }
}

void tpo_move_vertices_chunk(int first, int last, int worker, void *user) {
  tpo_work &w = *static_cast<tpo_work *>(user);
  tpo_worker &mine = w.workers[worker];
  for (int a = first; a <= last; ++a) {
    tpo_vertex &v = w.vertices[a];
    // A vertex that found no better position has lost its dirty flag and is skipped in later
    // passes until a move in a ball around it sets the flag again.
    if (!v.element || !std::atomic_ref<std::uint8_t>(v.dirty).load(std::memory_order_relaxed)) continue;
    if (tpo_move_vertex(w, a, mine)) ++mine.moved;
  }
}

void tpo_move_vertices_all(tpo_work &w) { tpo_move_vertices_chunk(1, w.nv, 0, &w); }

// Slices first..last (one per worker) of the current colour's blocks.
void tpo_move_colour_chunk(int first, int last, int worker, void *user) {
  tpo_work &w = *static_cast<tpo_work *>(user);
  // Integer division splits the colour's n blocks into contiguous slices without gaps or overlap.
  // With n = 10 and 4 workers the bounds are 0, 2, 5, 7, 10; with n = 2 they are 0, 0, 1, 1, 2, so
  // some slices are empty.
  const int from = w.colour_start[w.colour], n = w.colour_start[w.colour + 1] - from;
  for (int s = first; s <= last; ++s)
    for (int i = from + n * (s - 1) / w.threads; i < from + n * s / w.threads; ++i) {
      const int b = w.colour_blocks[i];
      // Blocks count from 0 and vertices from 1: with a block size of 128, block 1 covers vertices
      // 129 to 256. The last block is cut off at nv.
      tpo_move_vertices_chunk(b * w.block_size + 1, std::min(w.nv, (b + 1) * w.block_size), worker, user);
    }
}

// Leaves room for the unused record 0 and for an int loop index to step one past the last item
// without overflow.
bool fits(kint n) { return n >= 0 && n < INT_MAX - 1; }

}  // namespace

// The corner (0,0,0), (1,0,0), (0,1,0), (0,0,1) has det 1, face area sum 2.366 and longest edge
// 1.414, which gives 2.449 / 3.346 = 0.732. Swapping two vertices flips the sign.
double tpo_tet_quality(const double *p0, const double *p1, const double *p2, const double *p3) {
  double a[3], b[3], c[3], d[3], e[3], bc[3], ab[3], ac[3], de[3];
  qv::sub3(p1, p0, a);
  qv::sub3(p2, p0, b);
  qv::sub3(p3, p0, c);
  qv::sub3(p2, p1, d);
  qv::sub3(p3, p1, e);
  qv::cross3(b, c, bc);
  qv::cross3(a, b, ab);
  qv::cross3(a, c, ac);
  qv::cross3(d, e, de);
  const double det = qv::dot3(a, bc);
  const double faces = 0.5 * (qv::norm3(ab) + qv::norm3(ac) + qv::norm3(bc) + qv::norm3(de));
  const double longest = std::max({qv::dot3(a, a), qv::dot3(b, b), qv::dot3(c, c), qv::dot3(d, d), qv::dot3(e, e), qv::dist2_3(p3, p2)});
  const double denominator = faces * std::sqrt(longest);
  // Written as a negated test so that a NaN denominator also yields 0, as coinciding points do.
  if (!(denominator > 0)) return 0;
  return 2.449489742783178 * det / denominator;
}

// Must be called again whenever w.ne changes, because a launch covers the count the type was made
// with. The old type is freed first, so its slot can be used again.
bool tpo_register_element_type(tpo_work &w) {
  if (w.element_type) plp_free_type(w.context, w.element_type);
  w.element_type = plp_new_type(w.context, w.ne);
  return w.element_type != 0;
}

// A false return can leave the record partly built, with memory and a context still held, so the
// caller must pass it to tpo_release in either case. The input arrays are only read.
bool tpo_build(tpo_work &w, kint nv, kint nfix, const double *coords, const kint *vertex_tetra, kint ne,
               kint ne_capacity, const kint *tetras, const kint *neighbours) {
  if (nv < 1 || ne < 1 || !fits(nv) || !fits(ne) || !coords || !vertex_tetra || !tetras || !neighbours) return false;
  w.nv = static_cast<int>(nv);
  w.ne = static_cast<int>(ne);
  // fits() has already held ne to INT_MAX - 2 or less, so the clamp's lower bound cannot exceed
  // its upper one. A capacity below ne is raised to ne.
  w.ne_capacity = static_cast<int>(std::clamp<kint>(ne_capacity, ne, INT_MAX - 2));
  w.acceptance = 1.01;
  w.max_weight = 10.0;

  w.context = plp_init(w.threads);
  if (!w.context) return false;
  // The count the context reports replaces the one asked for; the worker records, the slices and
  // the loops over workers all go by it from here on.
  plp_get_info(w.context, &w.threads, nullptr);
  w.vertex_type = plp_new_type(w.context, w.nv);
  if (!w.vertex_type || !tpo_register_element_type(w)) return false;

  w.vertices = qv::alloc_array<tpo_vertex>(static_cast<long long>(w.nv) + 1);
  w.elements = qv::alloc_array<tpo_element>(static_cast<long long>(w.ne_capacity) + 1);
  w.vertex_keys = qv::alloc_array<plp_key_record>(static_cast<long long>(w.nv) + 1);
  w.stack = qv::alloc_array<int>(w.nv);
  w.workers = qv::alloc_array<tpo_worker>(w.threads);
  qv::unique_block<plp_key_record> element_keys(qv::alloc_array<plp_key_record>(static_cast<long long>(w.ne) + 1));
  qv::unique_block<double> centroids(qv::alloc_array<double>(3 * static_cast<long long>(w.ne)));
  if (!w.vertices || !w.elements || !w.vertex_keys || !w.stack || !w.workers || !element_keys || !centroids)
    return false;
  // Room for a tenth of an even share of the elements per worker, at least 16: 200000 elements on
  // 4 workers give 5000 candidates each.
  w.candidate_capacity = std::max(16, w.ne / (10 * w.threads));
  for (int i = 0; i < w.threads; ++i) {
    tpo_worker &k = w.workers[i];
    k.candidates = qv::alloc_array<tpo_candidate>(w.candidate_capacity);
    k.ball = qv::alloc_array<tpo_ball_entry>(tpo_ball_limit);
    k.trial = qv::alloc_array<double>(tpo_ball_limit);
    if (!k.candidates || !k.ball || !k.trial) return false;
  }

  // The box; a NaN never becomes a bound.
  for (int d = 0; d < 3; ++d) {
    w.box[d] = std::numeric_limits<double>::infinity();
    w.box[3 + d] = -std::numeric_limits<double>::infinity();
  }
  for (kint j = 0; j < nv; ++j)
    for (int d = 0; d < 3; ++d) {
      const double x = coords[3 * j + d];
      if (x < w.box[d]) w.box[d] = x;
      if (x > w.box[3 + d]) w.box[3 + d] = x;
    }

  build_job job{&w, coords, vertex_tetra, tetras, neighbours, element_keys.get(), centroids.get(), ne};
  // The order matters: the centroids must exist before the elements are sorted, and both key
  // arrays must be complete before the vertex and element chunks translate numbers through them.
  if (!plp_hilbert_sort_points(w.context, w.nv, w.box, coords, w.vertex_keys)) return false;
  run_static(w, w.element_type, w.ne, tpo_centroid_chunk, &job);
  if (!plp_hilbert_sort_points(w.context, w.ne, w.box, centroids.get(), element_keys.get())) return false;
  run_static(w, w.vertex_type, w.nv, tpo_build_vertices_chunk, &job);
  // Pins the first nfix input vertices by clearing the element reference, so it has to follow the
  // vertex chunk, which sets it. Their coordinates stay for the elements that touch them.
  for (kint j = 1; j <= std::min(nfix, nv); ++j) w.vertices[w.vertex_keys[j].key].element = 0;
  run_static(w, w.element_type, w.ne, tpo_build_elements_chunk, &job);
  return !job.bad.load();
}

void tpo_quality_pass(tpo_work &w) { run_static(w, w.element_type, w.ne, tpo_quality_chunk, &w); }

bool tpo_build_dependency_table(tpo_work &w) {
  quorvane_free(w.colour_start);
  quorvane_free(w.colour_blocks);
  w.colour_start = w.colour_blocks = nullptr;
  w.colours = 0;
  if (w.threads < 2 || w.nv < 1) return false;
  if (!w.colour_type) w.colour_type = plp_new_type(w.context, w.threads);
  if (!w.colour_type) return false;
  // At most max_blocks blocks, so that their conflict table stays small.
  constexpr int min_block = 128, max_blocks = 2048;
  // A mesh of 20000 vertices keeps the minimum of 128 and gets 157 blocks; one of 1000000 gets
  // blocks of 489 and 2045 of them. The table holds one bit per ordered pair, so at most 2048 rows
  // of 32 words.
  w.block_size = std::max(min_block, (w.nv + max_blocks - 1) / max_blocks);
  const int blocks = (w.nv + w.block_size - 1) / w.block_size;
  const int words = (blocks + 63) / 64;
  qv::unique_block<std::uint64_t> conflicts(qv::alloc_array<std::uint64_t>(static_cast<long long>(blocks) * words));
  qv::unique_block<int> colour_of(qv::alloc_array<int>(blocks));
  w.colour_start = qv::alloc_array<int>(static_cast<long long>(blocks) + 1);
  w.colour_blocks = qv::alloc_array<int>(blocks);
  if (!conflicts || !colour_of || !w.colour_start || !w.colour_blocks) return false;
  std::uint64_t *table = conflicts.get();
  std::fill(table, table + static_cast<long long>(blocks) * words, std::uint64_t{0});
  // Two blocks conflict when an element holds a vertex of each.
  for (int p = 1; p <= w.ne; ++p) {
    const tpo_element &e = w.elements[p];
    if (!e.v[0]) continue;
    int b[4];
    for (int i = 0; i < 4; ++i) b[i] = (e.v[i] - 1) / w.block_size;
    // Visiting both (i, j) and (j, i) keeps the table symmetric, so the row of a block also names
    // its earlier neighbours, which the colouring reads.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        if (b[i] != b[j]) table[static_cast<long long>(b[i]) * words + b[j] / 64] |= std::uint64_t{1} << (b[j] % 64);
  }
  // Greedy colouring in block order: the smallest colour no earlier
  // conflicting block has.
  std::vector<char> taken;
  int *colour = colour_of.get();
  for (int b = 0; b < blocks; ++b) {
    // One entry more than the colours in use: no block has that last colour yet, so the search for
    // a free one always ends inside the array.
    taken.assign(static_cast<std::size_t>(w.colours) + 1, 0);
    const std::uint64_t *row = table + static_cast<long long>(b) * words;
    for (int i = 0; i < words && i * 64 < b; ++i)
      for (std::uint64_t bits = row[i]; bits; bits &= bits - 1) {
        const int c = i * 64 + __builtin_ctzll(bits);
        // Bits of later blocks are ignored, as those have no colour yet. If block 3 conflicts with
        // block 0 of colour 0 and block 2 of colour 1, it gets colour 2.
        if (c < b) taken[static_cast<std::size_t>(colour[c])] = 1;
      }
    int c = 0;
    while (taken[static_cast<std::size_t>(c)]) ++c;
    colour[b] = c;
    w.colours = std::max(w.colours, c + 1);
  }
  std::fill(w.colour_start, w.colour_start + w.colours + 1, 0);
  // A counting sort by colour, with each count stored one place higher so that the running sum
  // turns counts into offsets. Blocks coloured 0, 1, 0 give counts 0, 2, 1, offsets 0, 2, 3 and
  // the block list 0, 2, 1.
  for (int b = 0; b < blocks; ++b) ++w.colour_start[colour[b] + 1];
  for (int c = 0; c < w.colours; ++c) w.colour_start[c + 1] += w.colour_start[c];
  std::vector<int> next(w.colour_start, w.colour_start + w.colours);
  for (int b = 0; b < blocks; ++b) w.colour_blocks[next[static_cast<std::size_t>(colour[b])]++] = b;
  return true;
}

// A breadth-first walk that uses the ball array as its own queue. The visited flags are plain
// bytes: blocks of one colour share no element, so two balls walked at the same time never meet in
// one.
int tpo_vertex_ball(tpo_work &w, int a, tpo_ball_entry *ball) {
  const int start = w.vertices[a].element;
  if (!start) return 0;
  const int first_position = tpo_position(w.elements[start], a);
  if (first_position < 0) return 0;
  int count = 0;
  bool open = false;
  ball[count++] = {start, first_position};
  w.elements[start].visited = 1;
  for (int head = 0; head < count && !open; ++head) {
    const tpo_element &e = w.elements[ball[head].element];
    for (int j = 0; j < 4 && !open; ++j) {
      if (j == ball[head].position) continue;  // the face opposite a does not hold it
      const int n = e.n[j];
      if (!n) {
        open = true;
        break;
      }
      tpo_element &next = w.elements[n];
      if (next.visited) continue;
      // A neighbour that does not hold a means the links are inconsistent. That case and an
      // oversized ball are treated like a boundary, so the vertex stays where it is.
      const int position = tpo_position(next, a);
      if (position < 0 || count >= tpo_ball_limit - 1) {
        open = true;
        break;
      }
      next.visited = 1;
      ball[count++] = {n, position};
    }
  }
  // Runs for abandoned walks too, since the next walk expects every flag to be 0.
  for (int i = 0; i < count; ++i) w.elements[ball[i].element].visited = 0;
  return open ? 0 : count;
}

// Each ball element proposes the apex that would make it regular over its face opposite a, and the
// target is the mean of these, weighted towards poor elements. The vertex then tries the full way
// to the target, a half, a quarter and an eighth, and takes the first step that raises the ball's
// worst quality by the margin.
int tpo_move_vertex(tpo_work &w, int a, tpo_worker &scratch) {
  tpo_vertex &v = w.vertices[a];
  std::atomic_ref<std::uint8_t>(v.dirty).store(0, std::memory_order_relaxed);
  tpo_ball_entry *ball = scratch.ball;
  const int count = tpo_vertex_ball(w, a, ball);
  if (!count) return 0;

  double q_old = 1.0, target[3] = {0, 0, 0}, weights = 0;
  // Caps the weight 1 / quality. With max_weight 10, a quality of 0.5 weighs 2, while 0.05, 0 or a
  // negative quality weighs 10, so flat and inverted elements pull hard without a division by zero
  // or a negative weight.
  const double min_quality = 1.0 / w.max_weight;
  int lead = 0;  // the ball entry a trial checks first
  for (int m = 0; m < count; ++m) {
    const tpo_element &e = w.elements[ball[m].element];
    const int *face = tpo_face[ball[m].position];
    const double *f0 = w.vertices[e.v[face[0]]].x, *f1 = w.vertices[e.v[face[1]]].x,
                 *f2 = w.vertices[e.v[face[2]]].x;
    // Compared before q_old is lowered on the next line, so lead ends at the first entry with the
    // smallest quality.
    if (e.quality < q_old) lead = m;
    q_old = std::min(q_old, static_cast<double>(e.quality));
    double u[3], s[3], n[3];
    qv::sub3(f2, f0, u);
    qv::sub3(f1, f0, s);
    qv::cross3(u, s, n);  // towards a in a positive element
    const double length = qv::norm3(n);
    // A face without area has no normal to place an apex along. If every face is like this, the
    // weights stay 0 and the vertex is not moved.
    if (!(length > 0)) continue;
    // The height of a regular tetrahedron whose edge is the root mean square of the three face
    // edges. For an equilateral face of side 1 it is sqrt(6) / 3 = 0.816.
    const double h = std::sqrt(2 * (qv::dist2_3(f1, f0) + qv::dist2_3(f2, f1) + qv::dist2_3(f0, f2))) / 3;
    const double weight = e.quality > min_quality ? 1.0 / e.quality : w.max_weight;
    for (int d = 0; d < 3; ++d) target[d] += weight * ((f0[d] + f1[d] + f2[d]) / 3 + h * n[d] / length);
    weights += weight;
  }
  if (!(weights > 0)) return 0;
  for (double &t : target) t /= weights;

  double *trial = scratch.trial;
  for (double step = 1.0; step >= 0.125; step *= 0.5) {
    double p[3];
    for (int d = 0; d < 3; ++d) p[d] = (1 - step) * v.x[d] + step * target[d];
    double q_new = 1.0;
    // The smallest only falls: once it is refused, the rest of the ball
    // cannot change the verdict, whatever the order the ball is checked in.
    // The element most likely to refuse goes first: the worst before the
    // move, then the one that refused the longer step.
    bool accepted = true;
    for (int j = 0; j < count && accepted; ++j) {
      // Puts lead first and shifts the entries before it by one, so each entry is checked once:
      // with lead 2 and a ball of 4, the order is 2, 0, 1, 3.
      const int m = j == 0 ? lead : j <= lead ? j - 1 : j;
      const tpo_element &e = w.elements[ball[m].element];
      const double *x[4];
      for (int i = 0; i < 4; ++i) x[i] = i == ball[m].position ? p : w.vertices[e.v[i]].x;
      trial[m] = tpo_tet_quality(x[0], x[1], x[2], x[3]);
      q_new = std::min(q_new, trial[m]);
      // With an acceptance of 1.01, a worst quality of 0.30 must rise above 0.303, and one of -0.2
      // above -0.198.
      accepted = tpo_accepts(q_new, q_old, w.acceptance);
      if (!accepted) lead = m;
    }
    if (!accepted) continue;
    // An accepted step has run through the whole ball, so every trial value belongs to this
    // position and can be stored without computing it again. The marking includes a itself, which
    // is therefore tried again in the next pass.
    for (int m = 0; m < count; ++m) {
      tpo_element &e = w.elements[ball[m].element];
      e.quality = static_cast<float>(trial[m]);
      for (int i = 0; i < 4; ++i) mark_dirty(w.vertices[e.v[i]]);
    }
    for (int d = 0; d < 3; ++d) v.x[d] = p[d];
    return count;
  }
  return 0;
}

int tpo_vertex_move_pass(tpo_work &w) {
  for (int i = 0; i < w.threads; ++i) w.workers[i].moved = 0;
  // Without the dependency table moves never run on several workers.
  if (w.threads < 2 || !w.table) {
    tpo_move_vertices_all(w);
  } else {
    // The colour lives in the shared record because the chunk reads it from there. Each colour
    // must finish before the next starts, as blocks of different colours may share elements. If a
    // launch fails, the calling thread works through all slices as worker 0.
    for (w.colour = 0; w.colour < w.colours; ++w.colour)
      if (plp_launch(w.context, w.colour_type, 0, tpo_move_colour_chunk, &w) < 0)
        tpo_move_colour_chunk(1, w.threads, 0, &w);
  }
  long long moved = 0;
  // A vertex is tried at most once per pass, so the sum is at most nv and fits an int.
  for (int i = 0; i < w.threads; ++i) moved += w.workers[i].moved;
  return static_cast<int>(moved);
}

// Works on the calling thread from a stack of dirty vertices, where each move puts the other
// movable vertices of its ball back on. The queued flag keeps a vertex from being on the stack
// twice, which is why nv entries are enough.
int tpo_final_vertex_pass(tpo_work &w) {
  int depth = 0, moves = 0;
  for (int a = 1; a <= w.nv; ++a) {
    tpo_vertex &v = w.vertices[a];
    if (!v.element || !v.dirty) continue;
    v.dirty = 0;
    v.queued = 1;
    w.stack[depth++] = a;
  }
  // Every move raises its ball's worst quality; the cap only guards against
  // a mesh that would keep trading tiny gains forever.
  const long long budget = 100LL * w.nv;
  for (long long pops = 0; depth > 0 && pops < budget; ++pops) {
    const int a = w.stack[--depth];
    // Cleared before the move, so that a later move next to this vertex can queue it again.
    w.vertices[a].queued = 0;
    const int count = tpo_move_vertex(w, a, w.workers[0]);
    if (!count) continue;
    ++moves;
    const tpo_ball_entry *ball = w.workers[0].ball;
    for (int m = 0; m < count; ++m) {
      const tpo_element &e = w.elements[ball[m].element];
      for (int i = 0; i < 4; ++i) {
        tpo_vertex &u = w.vertices[e.v[i]];
        if (e.v[i] == a || !u.element || u.queued) continue;
        u.queued = 1;
        w.stack[depth++] = e.v[i];
      }
    }
  }
  // Vertices still stacked when the budget runs out would otherwise keep their flag.
  for (int i = 0; i < depth; ++i) w.vertices[w.stack[i]].queued = 0;
  return moves;
}

void tpo_write_back(const tpo_work &w, double *coords, kint *vertex_tetra, kint &ne, kint *tetras, kint *neighbours) {
  for (int a = 1; a <= w.nv; ++a) {
    const tpo_vertex &v = w.vertices[a];
    // Pinned and unused vertices keep the caller's coordinates untouched.
    if (!v.element) continue;
    const kint j = w.vertex_keys[a].point;
    for (int d = 0; d < 3; ++d) coords[3 * (j - 1) + d] = v.x[d];
  }
  // Cleared first, so that a vertex no live element holds ends with 0 instead of an old element
  // number.
  std::fill(vertex_tetra, vertex_tetra + w.nv, kint{0});
  ne = w.ne;
  for (int p = 1; p <= w.ne; ++p) {
    const tpo_element &e = w.elements[p];
    kint *row = tetras + 4 * static_cast<kint>(p - 1);
    kint *links = neighbours + 4 * static_cast<kint>(p - 1);
    // Deleted records keep their place, because the links of the others are record numbers. Only
    // the first vertex word is zeroed; the other three keep what the caller's array held.
    if (!e.v[0]) {
      row[0] = 0;
      std::fill(links, links + 4, kint{0});
      continue;
    }
    for (int i = 0; i < 4; ++i) {
      const kint j = w.vertex_keys[e.v[i]].point;
      row[i] = j;
      // Links need no translation, since the working element numbers become the caller's; only
      // vertices go back through the keys.
      links[i] = e.n[i];
      // The highest-numbered element wins: a vertex held by elements 4 and 9 is mapped to 9.
      vertex_tetra[j - 1] = p;
    }
  }
}

void tpo_release(tpo_work &w) {
  if (w.workers)
    for (int i = 0; i < w.threads; ++i) {
      quorvane_free(w.workers[i].candidates);
      quorvane_free(w.workers[i].ball);
      quorvane_free(w.workers[i].trial);
    }
  quorvane_free(w.workers);
  quorvane_free(w.vertex_keys);
  quorvane_free(w.vertices);
  quorvane_free(w.elements);
  quorvane_free(w.stack);
  quorvane_free(w.colour_start);
  quorvane_free(w.colour_blocks);
  if (w.context) plp_stop(w.context);
  // Clears every pointer and count, so the record can be built again or released a second time.
  w = tpo_work{};
}

tet_thread_limits tet_get_thread_limits() {
  return {thread_vertex_limit.load(std::memory_order_relaxed), thread_region_limit.load(std::memory_order_relaxed),
          renumbered_element_limit.load(std::memory_order_relaxed)};
}

void tet_set_thread_limits(const tet_thread_limits &limits) {
  const tet_thread_limits defaults;
  thread_vertex_limit.store(limits.vertices > 0 ? limits.vertices : defaults.vertices, std::memory_order_relaxed);
  thread_region_limit.store(limits.region_elements > 0 ? limits.region_elements : defaults.region_elements,
                            std::memory_order_relaxed);
  renumbered_element_limit.store(
      limits.renumbered_elements > 0 ? limits.renumbered_elements : defaults.renumbered_elements,
      std::memory_order_relaxed);
  // Passes 0 on when the limit is not set, rather than the default stored above.
  tet_set_threaded_scan_items(limits.renumbered_elements > 0 ? limits.renumbered_elements : 0);
}

int tet_parallel_optimise(const kint &verbose, const kint &workers, kint &nv, const kint & /*nv_max*/,
                          const kint &nfix, double *coords, kint *vertex_tetra, kint &ne, const kint &ne_max,
                          kint *tetras, kint *neighbours, const kint &swap, kint pass_limit) {
  tpo_work w;
  // A mesh of exactly the limit still runs on one thread; with the default, sharing starts at
  // 10001 vertices.
  w.threads = nv <= tet_get_thread_limits().vertices ? 1 : static_cast<int>(std::clamp<kint>(workers, 0, plp_max_threads));
  if (!tpo_build(w, nv, nfix, coords, vertex_tetra, ne, ne_max, tetras, neighbours)) {
    // Nothing has been written back yet, so the caller keeps its mesh, but the return value does
    // not show that the run was skipped.
    tpo_release(w);
    return 0;
  }
  tpo_quality_pass(w);

  // The one-in-a-thousand rule: with 50000 vertices a pass that changes 50 or fewer ends its loop.
  // Below 1000 vertices this is 0, so the passes go on until one changes nothing or the cap is
  // reached.
  const int settled = w.nv / 1000;
  const int passes = pass_limit > 0 ? static_cast<int>(std::min<kint>(pass_limit, max_passes)) : max_passes;
  if (swap == 1) {
    long long swapped = 0;
    for (int pass = 0; pass < passes; ++pass) {
      const int applied = tpo_edge_swap_pass(w);
      swapped += applied;
      if (applied <= settled) break;
    }
    if (verbose > 2) std::printf("\r     Edges swapped  = %8lld\n", swapped);
  }

  // Moves change coordinates but not which vertices an element holds, so one colouring serves all
  // the move passes.
  if (w.threads > 1) w.table = tpo_build_dependency_table(w);
  long long moved = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const int count = tpo_vertex_move_pass(w);
    moved += count;
    if (count <= settled) break;
  }
  if (pass_limit <= 0) moved += tpo_final_vertex_pass(w);
  if (verbose > 2) std::printf("\r     Vertices moved = %8lld\n", moved);
  std::fflush(stdout);

  tpo_write_back(w, coords, vertex_tetra, ne, tetras, neighbours);
  tpo_release(w);
  return 0;
}
