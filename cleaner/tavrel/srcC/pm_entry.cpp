/*
 * Meshes one patch: DozaDidud_OnePatch opens the trace, arms the error exit and calls run, which
 * validates, optionally renumbers and orients the patch, stretches the coordinates, calls the
 * algorithm's routine, then checks and compacts its mesh. The run's state, with the work memory
 * and the error code, lives in pm_state(), so two runs must not overlap. Run stores a code before
 * its main stages, and a run that stops early leaves the code of the stage it reached or of the
 * error found. The patch is worked on in place: its points, edges, sides and forced lines may be
 * reordered, and its vertex count is lowered while the algorithm runs.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cleaner/tavrel/srcC/pm_contour.h"
#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcC/pm_patch.h"
#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcC/quadsx.h"
#include "cleaner/tavrel/srcMesh/algorithms.h"
#include "cleaner/tavrel/srcMesh/contour_edges.h"
#include "cleaner/tavrel/srcMesh/transform.h"
#include "cleaner/tavrel/srcModu/work_memory.h"
#include "common/session/debug_file.h"
#include "quorvane/alloc.h"

namespace tavrel {

namespace {

constexpr word kMarker = 0xfffa5a5a;
constexpr word kLeastWords = 11;  // the least praldy accepts
constexpr word kRetryStep = 1024;

// The attribute has the compiler check the arguments against the format, as for printf; 1 and 2
// are the positions of the format and of the first argument.
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char *format, ...) {
  std::FILE *f = pm_state().entry_trace;
  if (f == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
}

void record(word code) { pm_store_error_code(code); }

// The run's trace: "tavrelC.log" in the glue's directory when asked for,
// else nothing. False (code 100 reported) when it cannot be opened.
bool open_entry_trace() {
  pm_globals &s = pm_state();
  s.entry_trace = nullptr;
  if (s.trace_to_file != 1) return true;
  char path[4096];
  // snprintf returns the length the whole path needs, so 4096 or more means it was cut; such a
  // path is not opened and ends in code 100.
  int n = s.trace_dir[0] == '\0' ? std::snprintf(path, sizeof path, "tavrelC.log")
                                 : std::snprintf(path, sizeof path, "%s/tavrelC.log", s.trace_dir);
  // Under the debug files' rule: never through a link, never over a file
  // of the run; the lines it held kept.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof path)
    s.entry_trace = qv::open_debug_file(path, "a", qv::side_file_kind::live);
  if (s.entry_trace != nullptr) return true;
  record(100);
  // Goes to stderr because there is no trace to write to.
  std::fprintf(stderr, "code %lld : %s \n", 100LL, path);
  return false;
}

void close_entry_trace() {
  pm_globals &s = pm_state();
  if (s.entry_trace != nullptr) std::fclose(s.entry_trace);
  // Cleared so that later trace calls write nothing and a second close does nothing.
  s.entry_trace = nullptr;
}

// The work memory, obtained once and kept; false when none could be had.
bool ensure_work_memory() {
  pm_globals &s = pm_state();
  if (s.work != nullptr) return true;
  // Counted in words, not bytes. It only matters for the first allocation; once a block is held,
  // the function returns above.
  word size = s.work_words;
  word *block = nullptr;
  while (size >= kLeastWords) {
    block = static_cast<word *>(quorvane_malloc(static_cast<std::size_t>(size) * sizeof(word)));
    if (block != nullptr) break;
    // A refused request shrinks by 1024 words at a time: 5000, 3976, 2952, 1928, 904, and then the
    // loop ends below the least size.
    size -= kRetryStep;
  }
  if (block == nullptr) return false;
  for (word i = 0; i < size; ++i) block[i] = kMarker;
  s.work = block;
  s.work_size = size;
  // The wanted size becomes the size obtained, which may be smaller.
  s.work_words = size;
  praldy(pm_memory{block}, size);
  return true;
}

// Both bounds are included, and an empty list passes without its pointer being read.
bool in_range(const word *numbers, word count, word low, word high) {
  for (word i = 0; i < count; ++i)
    if (numbers[i] < low || numbers[i] > high) return false;
  return true;
}

// What the entry's own checks leave out and a bad patch would turn into a crash.
bool patch_is_readable(const pm_patch &p, word algorithm) {
  (void)algorithm;
  if (p.vertex_count <= 0 || p.edge_count <= 0) return false;
  if (p.uv == nullptr || p.xyz == nullptr || p.edges == nullptr) return false;
  if (p.component_count < 0 || (p.component_count > 0 && p.component_edge_counts == nullptr)) return false;
  // The interior vertices are the last ones of the vertex arrays and are part of vertex_count,
  // hence the upper bound.
  if (p.interior_vertex_count < 0 || p.interior_vertex_count > p.vertex_count) return false;
  // Vertex numbers start at 1, so a 0 left in the edges is refused here, before it is used as
  // index -1.
  if (!in_range(p.edges, 2 * p.edge_count, 1, p.vertex_count)) return false;
  if (p.side_count < 0 || (p.side_count > 0 && p.side_vertex_counts == nullptr)) return false;
  if (p.line_count < 0) return false;
  if (p.line_count > 0) {
    if (p.line_edge_counts == nullptr || p.line_edges == nullptr) return false;
    word total = 0;
    for (word l = 0; l < p.line_count; ++l) {
      // Checked before adding, since a negative count would shorten the range tested below while
      // the loops over the lines still trust the other counts.
      if (p.line_edge_counts[l] < 0) return false;
      total += p.line_edge_counts[l];
    }
    if (!in_range(p.line_edges, 2 * total, 1, p.vertex_count)) return false;
  }
  return true;
}

// Takes the three edges as a directed cycle, listed in order (1-2, 2-3, 3-1) or with the last two
// exchanged (1-2, 3-1, 2-3). Edges of mixed direction are refused.
bool closes_as_triangle(const word *e) {
  word a1 = e[0], b1 = e[1], a2 = e[2], b2 = e[3], a3 = e[4], b3 = e[5];
  return (a1 == b3 && b1 == a2 && b2 == a3) || (a1 == b2 && b1 == a3 && b3 == a2);
}

// The algorithm's mesh must fit its arrays and name existing vertices.
bool mesh_is_sound(const pm_patch_mesh &m) {
  if (m.vertex_count < 0 || m.vertex_count > m.vertex_capacity) return false;
  if (m.element_count < 0 || m.element_count > m.element_capacity) return false;
  if (m.nodes_per_element != 3 && m.nodes_per_element != 4) return false;
  for (word e = 0; e < m.element_count; ++e) {
    const word *v = m.elements + m.nodes_per_element * e;
    for (word k = 0; k < m.nodes_per_element; ++k) {
      // In the four-node layout a 0 in the last place marks a triangle; a 0 elsewhere is an error.
      bool may_be_empty = m.nodes_per_element == 4 && k == 3;
      if (v[k] == 0 && may_be_empty) continue;
      if (v[k] < 1 || v[k] > m.vertex_count) return false;
    }
  }
  return true;
}

// Removes the created vertices no element uses; the given ones stay.
bool compact(pm_memory M, pm_patch_mesh &m, word given) {
  word n = m.vertex_count;
  // Nothing was created, so nothing can be dropped.
  if (n <= given) return true;
  word map = 0, unchanged = 0;
  readre(1, ":CMP", map, n, M, unchanged);
  if (map <= 1) return false;
  // The map first holds marks, 1 for a vertex to keep, and then its new number. With 3 given
  // vertices of 6 and elements using 5 but not 4 or 6, the marks 1 1 1 0 1 0 become 1 2 3 0 4 0:
  // vertex 5 moves to place 4 and the count drops to 4.
  for (word v = 1; v <= n; ++v) M[map + v - 1] = v <= given ? 1 : 0;
  for (word e = 0; e < m.element_count * m.nodes_per_element; ++e)
    if (m.elements[e] > 0) M[map + m.elements[e] - 1] = 1;
  word kept = 0;
  for (word v = 1; v <= n; ++v) {
    if (M[map + v - 1] == 0) continue;
    ++kept;
    M[map + v - 1] = kept;
    // A new number is never above the old one, so moving downwards in ascending order overwrites
    // no vertex still to be read.
    if (kept != v) {
      for (int c = 0; c < 2; ++c) m.uv[2 * (kept - 1) + c] = m.uv[2 * (v - 1) + c];
      for (int c = 0; c < 3; ++c) m.xyz[3 * (kept - 1) + c] = m.xyz[3 * (v - 1) + c];
    }
  }
  for (word e = 0; e < m.element_count * m.nodes_per_element; ++e)
    if (m.elements[e] > 0) m.elements[e] = M[map + m.elements[e] - 1];
  m.vertex_count = kept;
  tuer(":CMP", M);
  return true;
}

// The test polygons of algorithm 1, for the largest component.
struct scratch_polygon {
  double *uv = nullptr;
  double *xyz = nullptr;
  // When one of the two requests fails, the destructor releases the other. To be called once per
  // object: a second call would lose the first blocks.
  bool reserve(word n) {
    uv = static_cast<double *>(quorvane_malloc(static_cast<std::size_t>(2 * n) * sizeof(double)));
    xyz = static_cast<double *>(quorvane_malloc(static_cast<std::size_t>(3 * n) * sizeof(double)));
    return uv != nullptr && xyz != nullptr;
  }
  scratch_polygon() = default;
  // The object owns its two blocks; a copy would free them twice.
  scratch_polygon(const scratch_polygon &) = delete;
  scratch_polygon &operator=(const scratch_polygon &) = delete;
  ~scratch_polygon() {
    quorvane_free(uv);
    quorvane_free(xyz);
  }
};

// The optional renumbering (the glue's renumber mode): the vertices the
// edges use, in order of first use, then the interior ones not among them.
struct renumbering {
  word original_count = 0;
  // Stays 0 when no renumbering was done, which run tests before mapping back.
  word kept = 0;
  word *old_of_new = nullptr;  // the caller's number of each kept vertex
  double *original = nullptr;  // the caller's uv (2 per vertex), then xyz (3)
  renumbering() = default;
  renumbering(const renumbering &) = delete;
  renumbering &operator=(const renumbering &) = delete;
  ~renumbering() {
    quorvane_free(old_of_new);
    quorvane_free(original);
  }
};

// 1004 when its scratch cannot be had, 1018 when a forced line uses a
// vertex the renumbering drops; 0 when done.
word renumber_patch(pm_patch &p, renumbering &r) {
  word n = p.vertex_count;
  r.original_count = n;
  // Zeroed, because 0 stands for a vertex not kept so far.
  word *new_of_old = static_cast<word *>(quorvane_calloc(static_cast<std::size_t>(n), sizeof(word)));
  r.old_of_new = static_cast<word *>(quorvane_malloc(static_cast<std::size_t>(n) * sizeof(word)));
  // Five doubles a vertex: 2n for uv, then 3n for xyz, which is why the xyz copy starts at 2n.
  r.original = static_cast<double *>(quorvane_malloc(static_cast<std::size_t>(5 * n) * sizeof(double)));
  if (new_of_old == nullptr || r.old_of_new == nullptr || r.original == nullptr) {
    quorvane_free(new_of_old);
    return 1004;
  }
  word kept = 0;
  auto keep = [&](word v) {
    if (new_of_old[v - 1] == 0) {
      new_of_old[v - 1] = ++kept;
      r.old_of_new[kept - 1] = v;
    }
  };
  // Edges 4-2, 2-7, 7-4 give 4 the new number 1, 2 the number 2 and 7 the number 3; the second
  // visit to a vertex changes nothing.
  for (word i = 0; i < 2 * p.edge_count; ++i) keep(p.edges[i]);
  word contour = kept;
  // Continuing that example with 8 vertices of which 7 and 8 are interior: 7 already has its
  // number and 8 becomes 4, so one interior vertex is left.
  for (word v = n - p.interior_vertex_count + 1; v <= n; ++v) keep(v);
  word line_words = 0;
  for (word l = 0; l < p.line_count; ++l) line_words += 2 * p.line_edge_counts[l];
  // Tested before the patch is written to, so a refusal with 1018 leaves its arrays as they were.
  for (word i = 0; i < line_words; ++i)
    if (new_of_old[p.line_edges[i] - 1] == 0) {
      quorvane_free(new_of_old);
      return 1018;
    }
  // The points are gathered from this copy, since a new place may hold a point that is still to be
  // moved: place 1 receives vertex 4 in the example, while vertex 1 may be wanted later.
  std::memcpy(r.original, p.uv, static_cast<std::size_t>(2 * n) * sizeof(double));
  std::memcpy(r.original + 2 * n, p.xyz, static_cast<std::size_t>(3 * n) * sizeof(double));
  for (word k = 1; k <= kept; ++k) {
    word old = r.old_of_new[k - 1];
    std::memcpy(p.uv + 2 * (k - 1), r.original + 2 * (old - 1), 2 * sizeof(double));
    std::memcpy(p.xyz + 3 * (k - 1), r.original + 2 * n + 3 * (old - 1), 3 * sizeof(double));
  }
  for (word i = 0; i < 2 * p.edge_count; ++i) p.edges[i] = new_of_old[p.edges[i] - 1];
  for (word i = 0; i < line_words; ++i) p.line_edges[i] = new_of_old[p.line_edges[i] - 1];
  quorvane_free(new_of_old);
  r.kept = kept;
  // From here on the run sees the kept vertices alone, contour first and interior last, the layout
  // the later steps count on.
  p.vertex_count = kept;
  p.interior_vertex_count = kept - contour;
  return 0;
}

// Mode 2: the mesh in the caller's numbers: the given vertices at their
// places, the created ones after them.
bool map_back(pm_patch_mesh &m, const renumbering &r) {
  word created = m.vertex_count - r.kept;
  word total = r.original_count + created;
  // The dropped vertices come back too, so the total can pass a capacity that the mesh itself
  // respected.
  if (total > m.vertex_capacity) return false;
  word n = r.original_count;
  // Created vertices move up from kept + 1 to n + 1, the last first.
  for (word c = created; c >= 1; --c) {
    std::memmove(m.uv + 2 * (n + c - 1), m.uv + 2 * (r.kept + c - 1), 2 * sizeof(double));
    std::memmove(m.xyz + 3 * (n + c - 1), m.xyz + 3 * (r.kept + c - 1), 3 * sizeof(double));
  }
  // Restores each given vertex from the saved copy, including those no edge used.
  std::memcpy(m.uv, r.original, static_cast<std::size_t>(2 * n) * sizeof(double));
  std::memcpy(m.xyz, r.original + 2 * n, static_cast<std::size_t>(3 * n) * sizeof(double));
  // With 10 original vertices, 6 kept and 2 created, number 7 becomes 11 and 3 becomes
  // old_of_new[2]. The 0 of a triangle in the four-node layout stays 0.
  for (word e = 0; e < m.element_count * m.nodes_per_element; ++e) {
    word v = m.elements[e];
    if (v > r.kept) m.elements[e] = n + (v - r.kept);
    else if (v > 0) m.elements[e] = r.old_of_new[v - 1];
  }
  m.vertex_count = total;
  return true;
}

// Holds the call's arguments and the two flags the entry still needs after run has returned or was
// left by an exception.
struct run_state {
  pm_patch *patch;
  pm_patch_mesh *mesh;
  word algorithm;
  word option;
  surface_eval surface;
  word user_data;
  word quality_check;
  bool lowered = false;  // the patch's vertex count lowered during the meshing
  // The lone triangle was answered directly and has already traced its code, so the entry does not
  // trace it again.
  bool shortcut = false;
};

word run(run_state &r) {
  pm_globals &s = pm_state();
  pm_patch &p = *r.patch;
  pm_patch_mesh &m = *r.mesh;
  word algorithm = r.algorithm;
  // Taken before the sign of algorithm is changed below; it names the method whether the planar or
  // the surface variant runs.
  word magnitude = algorithm < 0 ? -algorithm : algorithm;
  record(1002);
  // The mesh arrays must hold the given vertices before anything is copied.
  if (m.xyz == nullptr || m.uv == nullptr || m.elements == nullptr || m.vertex_capacity < 3 ||
      m.vertex_capacity < p.vertex_count || m.element_capacity < 1) {
    record(kCodeCapacity);
    return 0;
  }

  // A triangular hole is its own mesh.
  if (magnitude == 1 && p.vertex_count == 3 && s.triangle_patch_mode == 0 && p.edge_count == 3 &&
      p.interior_vertex_count == 0 && p.edges != nullptr && p.uv != nullptr && p.xyz != nullptr &&
      in_range(p.edges, 6, 1, 3) && closes_as_triangle(p.edges)) {
    record(0);
    trace("code %lld \n", 0LL);
    std::memcpy(m.xyz, p.xyz, 9 * sizeof(double));
    std::memcpy(m.uv, p.uv, 6 * sizeof(double));
    const word *e = p.edges;
    m.elements[0] = e[0];
    m.elements[1] = e[1];
    // The corner that is not on the first edge: for 1-2, 2-3 it is e[3] = 3, for 1-2, 3-1 it is
    // e[2] = 3.
    m.elements[2] = (e[2] != e[0] && e[2] != e[1]) ? e[2] : e[3];
    m.element_count = 1;
    m.vertex_count = 3;
    m.nodes_per_element = 3;
    m.vertex_capacity = 3;
    m.element_capacity = 1;
    r.shortcut = true;
    return 1;
  }

  if (!patch_is_readable(p, algorithm)) {
    record(1018);
    return 0;
  }
  word sum = 0;
  // Component counts that are negative or add up to more than the edge count would lead the loops
  // past the edge array. They are not refused at once: the steps that index by them are skipped,
  // and 1019 follows after the trace has shown the data.
  bool counts_sound = true;
  for (word c = 0; c < p.component_count; ++c) {
    counts_sound = counts_sound && p.component_edge_counts[c] >= 0;
    sum += p.component_edge_counts[c];
  }
  counts_sound = counts_sound && sum <= p.edge_count;
  if (magnitude != 1 && counts_sound &&
      pm_check_component_chains(p.edges, p.component_count, p.component_edge_counts) == 0) {
    record(1017);
    return 0;
  }

  // Lives until run ends because the mapping back needs it; its destructor frees the copies on
  // each return and when an error unwinds.
  renumbering renumbered;
  if (s.renumber_mode >= 1 && counts_sound) {
    word code = renumber_patch(p, renumbered);
    if (code != 0) {
      record(code);
      return 0;
    }
  }

  trace(" Data in DozaDidud_OnePatch\n");
  trace(" Algorithm %lld\n", static_cast<long long>(algorithm));
  trace(" Number of Component %lld\n number of edges %lld \n", static_cast<long long>(p.component_count),
        static_cast<long long>(p.edge_count));
  word first = 0;
  for (word c = 0; c < p.component_count; ++c) {
    word count = p.component_edge_counts[c];
    trace("\n Component %lld with %lld edges\n", static_cast<long long>(c + 1), static_cast<long long>(count));
    for (word k = 0; k < count && counts_sound; ++k)
      trace("     Edge %lld with vertices %lld  %lld \n", static_cast<long long>(k + 1),
            static_cast<long long>(p.edges[2 * (first + k)]), static_cast<long long>(p.edges[2 * (first + k) + 1]));
    first += count;
  }
  trace(" Number of edges for the %lld component(s) %lld \n", static_cast<long long>(p.component_count),
        static_cast<long long>(sum));
  if (p.side_count > 0) {
    trace(" Number of side %lld \n", static_cast<long long>(p.side_count));
    for (word k = 0; k < p.side_count; ++k)
      trace("  %lld vertices on side %lld \n", static_cast<long long>(p.side_vertex_counts[k]),
            static_cast<long long>(k + 1));
  }
  // Also catches too few edges: counts of 4 and 3 against 8 edges leave 1 missing.
  if (sum != p.edge_count || !counts_sound) {
    trace(" \n Error bad data : Number of edges %lld expected %lld\n", static_cast<long long>(sum),
          static_cast<long long>(p.edge_count));
    trace(" Number of missing edges %lld\n\n", static_cast<long long>(p.edge_count - sum));
    record(1019);
    return 0;
  }

  trace(" Data Ok\n");
  record(1003);
  if (!ensure_work_memory()) {
    record(1004);
    return 0;
  }
  pm_memory M{s.work};
  trace(" imprimante %lld \n", static_cast<long long>(pm_system_value("IMPRIMANTE")));
  trace(" bavard %lld \n", static_cast<long long>(pm_system_value("BAVARD")));
  // Must be set before the orientation, which reads it to choose how to reverse. It keeps the sign
  // the caller gave.
  s.run_algorithm = algorithm;
  // Cleared because it is tested after the routine, and a value left from an earlier run would
  // turn this one into a failure.
  s.internal_numbering = false;
  record(1005);

  // Orientation, the outer contour first.
  scratch_polygon polygon;
  // Room for all edges is enough for each component, as the counts were just found to add up to
  // this number.
  if (magnitude == 1 && !polygon.reserve(p.edge_count)) {
    record(1004);
    return 0;
  }
  bool outer_reversed = false;
  first = 0;
  for (word c = 0; c < p.component_count; ++c) {
    word count = p.component_edge_counts[c];
    word hole = c == 0 ? 0 : 1;
    word well = 1;
    if (magnitude == 1) {
      // The test polygon: the first vertex of each edge, in edge order.
      for (word k = 0; k < count; ++k) {
        word v = p.edges[2 * (first + k)];
        std::memcpy(polygon.uv + 2 * k, p.uv + 2 * (v - 1), 2 * sizeof(double));
        std::memcpy(polygon.xyz + 3 * k, p.xyz + 3 * (v - 1), 3 * sizeof(double));
      }
      well = pm_orient_component(polygon.uv, polygon.xyz, count, 0, hole);
    } else {
      // For algorithm 7 the number of vertices on the first side parts the contour into two runs
      // that are reversed separately; 0 reverses it as one.
      word split = magnitude == 7 && p.side_count > 0 ? p.side_vertex_counts[0] : 0;
      // Apart from algorithm 1, the patch's own points are tested and turned, so the component's
      // vertices must be numbered in contour order from first + 1.
      well = pm_orient_component(p.uv + 2 * first, p.xyz + 3 * first, count, split, hole);
    }
    if (well == 0) {
      if (c == 0) {
        if (magnitude != 7) {
          pm_reverse_forced_lines(p.line_edges, p.line_count, p.line_edge_counts, 1, count);
          // The sides follow the contour, so their counts change order with it: 3, 5, 4 becomes 4,
          // 5, 3.
          std::reverse(p.side_vertex_counts, p.side_vertex_counts + p.side_count);
          // Remembered so that the finished elements can be turned back to the sense of the
          // caller's contour.
          outer_reversed = true;
        }
      } else {
        pm_reverse_forced_lines(p.line_edges, p.line_count, p.line_edge_counts, first + 1, first + count);
      }
      // Algorithm 1 leaves the vertices in place and reverses the whole run of numbers: 1-2, 2-3,
      // 3-1 becomes 1-3, 3-2, 2-1.
      if (magnitude == 1) std::reverse(p.edges + 2 * first, p.edges + 2 * (first + count));
    }
    first += count;
  }
  record(1006);

  // Surface.
  word inner_flag = 0;
  // Non-zero user data is what selects the surface. With 0 the callback is reset, the algorithm's
  // sign changes (6 becomes -6) and the inner contour check turns strict.
  if (r.user_data != 0) {
    pm_set_surface_callback(r.surface);
    pm_sticky_value(r.user_data);
  } else {
    algorithm = -algorithm;
    pm_reset_surface_callback();
    inner_flag = 1;
  }
  if (p.component_count >= 2 && pm_check_inner_contours(p, inner_flag) == 0) {
    record(7);
    return 0;
  }

  // The copy is taken after the orientation, so the mesh starts with the turned points. The
  // capacity test at the top of run makes sure they fit.
  std::memcpy(m.xyz, p.xyz, static_cast<std::size_t>(3 * p.vertex_count) * sizeof(double));
  std::memcpy(m.uv, p.uv, static_cast<std::size_t>(2 * p.vertex_count) * sizeof(double));
  s.size_uv = 1e-20;
  record(1007);
  word verdict = 0;
  pm_check_contour_edges(p.edge_count, p.edges, m.uv, verdict);
  if (verdict == 1) return 0;
  if (verdict == 2) {
    // The error point is at first in the parameter plane; the surface turns it into a point in
    // space, which replaces it.
    double point[3];
    pm_get_error_point(point);
    double xyz[3] = {};
    pm_call_surface_sticky(point, xyz, 1);
    pm_store_error_point(&xyz[0], &xyz[1], &xyz[2]);
    return 0;
  }

  // Prepare: the counts become capacities for the algorithm.
  m.element_count = m.element_capacity;
  m.vertex_count = m.vertex_capacity;
  const double mapping_value = 10.0;
  double size_factor = s.size_factor;
  double size = size_factor < 0 ? -size_factor : size_factor;
  // The magnitude is limited and the sign put back: 10 gives 5, -0.5 gives -0.8, and 0 gives 0.8.
  size = std::clamp(size, 0.8, 5.0);
  size_factor = size_factor < 0 ? -size : size;
  record(1010);
  trace("code %lld \n", 1010LL);
  // With a surface the factor reaches the algorithm negative, whatever sign was set.
  if (r.user_data != 0 && size_factor > 0) size_factor = -size_factor;
  // The algorithms take vertex_count as the contour vertices alone. The flag set next lets the
  // entry add the interior ones again if the routine leaves by an exception.
  p.vertex_count -= p.interior_vertex_count;
  r.lowered = true;
  trace(" Algo %lld \n", static_cast<long long>(algorithm));

  // Contour and interior counts kept apart, since m.vertex_count now holds a capacity; nc + nf is
  // the number of given vertices.
  word nc = p.vertex_count, nf = p.interior_vertex_count;
  recoef(M, m.uv, m.xyz, m.element_count, nf + p.edge_count, nc, nf, algorithm);
  // The range is tested first, so that no number outside -7 to 7 reaches the lookup.
  pm_algorithm_fn routine = algorithm >= -7 && algorithm <= 7 ? pm_algorithm_routine(algorithm) : nullptr;
  if (routine == nullptr) {
    record(1011);
    return 0;
  }
  word reduction = 0;
  if (magnitude == 7) {
    reduction = s.reduction_parameter;
    // A reduction set by the user wins; 0 derives one from the first three sides, a missing side
    // counting as 0. Sides of 10, 8 and 6 give (8 - (10 - 6) / 2) / 2 + 1 = 4, in integer
    // division.
    if (reduction == 0) {
      word s1 = p.side_count > 0 ? p.side_vertex_counts[0] : 0;
      word s2 = p.side_count > 1 ? p.side_vertex_counts[1] : 0;
      word s3 = p.side_count > 2 ? p.side_vertex_counts[2] : 0;
      reduction = (s2 - (s1 - s3) / 2) / 2 + 1;
    }
  }
  if (algorithm == -6) s.zone_flag = 1;
  // A local copy, since the routine receives its address.
  word option = r.option;
  pm_algorithm_args args{s.work,      algorithm,        &p, &m, &option, mapping_value,
                         size_factor, s.triangle_patch_mode, reduction};
  routine(args);
  if (s.internal_numbering) {
    // Option 3: the contour could not be regenerated. The triangulation
    // (three words a triangle, also under the quadrangle route) stays in
    // the record in its internal numbering for whoever debugs it, but it
    // covers the enclosing box, not the patch: no success.
    m.nodes_per_element = 3;
    recoef(M, m.uv, m.xyz, m.element_count, m.vertex_count, nc, nf, algorithm);
    // The count is whole again, so the flag is cleared with it; otherwise the entry would add the
    // interior vertices twice.
    p.vertex_count += p.interior_vertex_count;
    r.lowered = false;
    record(97);
    return 0;
  }
  // Set before the soundness check, which steps through the elements by this number.
  m.nodes_per_element = magnitude == 1 ? 3 : 4;
  // Has to come before the steps below, which use the element's numbers as indices.
  if (!mesh_is_sound(m)) {
    record(kCodeInvalidMesh);
    return 0;
  }
  // Only the mesh's copy of the points was stretched, so the patch's own uv can supply the exact
  // values below.
  recoef(M, m.uv, m.xyz, m.element_count, m.vertex_count, nc, nf, algorithm);
  // Stretching there and back may move the given points by a rounding:
  // the triangulations, the pavings and the zone layers hand them back
  // exactly as they came.
  if (((magnitude >= 1 && magnitude <= 4) || magnitude == 6) && m.vertex_count >= nc + nf)
    std::memcpy(m.uv, p.uv, static_cast<std::size_t>(2 * (nc + nf)) * sizeof(double));

  word abs_algorithm = algorithm < 0 ? -algorithm : algorithm;
  if (s.quad_postprocess != 0 && (abs_algorithm == 2 || abs_algorithm == 3 || abs_algorithm == 6)) {
    // On copies: a result that does not fit the caller's arrays, that is
    // not a sound mesh, or a run short of memory leaves the algorithm's
    // mesh as it was.
    quadsx_post_process(m, p, s.quad_threshold, r.quality_check, r.surface, r.user_data, algorithm);
    m.nodes_per_element = 4;
    // The quadrangle route's side references do not follow the changes.
    if (abs_algorithm == 3 && m.element_extra != nullptr)
      std::fill(m.element_extra, m.element_extra + 4 * m.element_count, 0);
  }
  // The quadrangle route's side references (four an element) turn with
  // their elements.
  word *sides = abs_algorithm == 3 ? m.element_extra : nullptr;
  // The first vertex stays and the rest run backwards: 1 2 3 becomes 1 3 2, and 1 2 3 4 becomes 1
  // 4 3 2.
  if (outer_reversed) {
    for (word e = 0; e < m.element_count; ++e) {
      word *v = m.elements + m.nodes_per_element * e;
      if (m.nodes_per_element == 3) std::swap(v[1], v[2]);
      else if (v[3] == 0) std::swap(v[1], v[2]);
      else std::swap(v[1], v[3]);
      // The edges 12, 23, 31 of a triangle become 13, 32, 21, the old ones in reverse order, so
      // its references are reversed too; a triangle's fourth entry keeps its place.
      if (sides != nullptr) std::reverse(sides + 4 * e, sides + 4 * e + (v[3] == 0 ? 3 : 4));
    }
  }
  // Restored before compacting, so that interior points count as given and stay even when no
  // element uses them.
  p.vertex_count += p.interior_vertex_count;
  r.lowered = false;
  if (!compact(M, m, p.vertex_count)) {
    record(1004);
    return 0;
  }
  // Follows the compaction, because it takes each vertex above the kept ones as created and gives
  // it a place. In mode 1 the mesh stays in the new numbers.
  if (s.renumber_mode == 2 && renumbered.kept > 0 && !map_back(m, renumbered)) {
    record(kCodeCapacity);
    return 0;
  }
  pm_close_trace_unit();
  // An empty mesh is a failure; the code is then whatever the preceding steps left.
  if (m.element_count >= 1) {
    record(0);
    return 1;
  }
  return 0;
}

}  // namespace

bool pm_patch_mesh_init(pm_patch_mesh &mesh, word vertex_slots, word element_slots) {
  // Overwrites the record without freeing it, so one already holding arrays must go through
  // pm_patch_mesh_free first.
  mesh = pm_patch_mesh{};
  if (vertex_slots < 0 || element_slots < 0) return false;
  // At least one slot is requested, so that a null result means a failed allocation even for a
  // capacity of 0.
  auto slots = [](word n, word per) { return static_cast<std::size_t>(n > 0 ? n * per : 1); };
  mesh.xyz = static_cast<double *>(quorvane_calloc(slots(vertex_slots, 3), sizeof(double)));
  mesh.uv = static_cast<double *>(quorvane_calloc(slots(vertex_slots, 2), sizeof(double)));
  // Four words an element for every algorithm; triangle meshes pack theirs three apart in the same
  // array.
  mesh.elements = static_cast<word *>(quorvane_calloc(slots(element_slots, 4), sizeof(word)));
  mesh.element_extra = static_cast<word *>(quorvane_calloc(slots(element_slots, 4), sizeof(word)));
  if (mesh.xyz == nullptr || mesh.uv == nullptr || mesh.elements == nullptr || mesh.element_extra == nullptr) {
    // Releases whichever arrays were obtained and resets the record, so the caller has nothing to
    // free after a false.
    pm_patch_mesh_free(mesh);
    return false;
  }
  mesh.vertex_capacity = vertex_slots;
  mesh.element_capacity = element_slots;
  return true;
}

void pm_patch_mesh_free(pm_patch_mesh &mesh) {
  quorvane_free(mesh.xyz);
  quorvane_free(mesh.uv);
  quorvane_free(mesh.elements);
  quorvane_free(mesh.element_extra);
  mesh = pm_patch_mesh{};
}

void pm_patch_mesh_print(const pm_patch_mesh &mesh) {
  std::printf("\nMesh number of nodes : %lld\n", static_cast<long long>(mesh.vertex_count));
  std::printf("Mesh number of elements : %lld\n", static_cast<long long>(mesh.element_count));
  std::printf("\nMesh nodes 3D coordinates\n");
  for (word v = 0; v < mesh.vertex_count; ++v)
    std::printf(" vertex P3D%lld %10g %10g %10g\n", static_cast<long long>(v + 1), mesh.xyz[3 * v],
                mesh.xyz[3 * v + 1], mesh.xyz[3 * v + 2]);
  std::printf("\nMesh nodes 2D coordinates\n");
  for (word v = 0; v < mesh.vertex_count; ++v)
    std::printf(" vertex P2D%lld %10g %10g 0.0\n", static_cast<long long>(v + 1), mesh.uv[2 * v], mesh.uv[2 * v + 1]);
}

// The map is indexed by old number minus 1, so the numbers must be 1 or more: with the map 3 1 2
// the pair 1-3 becomes 3-2.
void pm_renumber_pairs(word *numbers, word n, const word *map) {
  for (word i = 0; i < 2 * n; ++i) numbers[i] = map[numbers[i] - 1];
}

void pm_renumber_pairs_indirect(word *const *addresses, word n, const word *map) {
  for (word i = 0; i <= 2 * n; ++i) *addresses[i] = map[*addresses[i]];
}

}  // namespace tavrel

tavrel::word DozaDidud_OnePatch(tavrel::pm_patch *patch, tavrel::word algorithm, tavrel::word option,
                                tavrel::surface_eval surface, tavrel::word user_data, tavrel::pm_patch_mesh *mesh) {
  using namespace tavrel;
  pm_globals &s = pm_state();
  word quality_check = s.quad_quality_check;
  s.init_tolerance = 1e-20;
  // Opened before the code is set to 0, so that the 100 of a failed opening is still there for the
  // caller.
  if (!open_entry_trace()) return 0;
  record(0);
  trace("code %lld \n", 0LL);
  if (patch == nullptr || mesh == nullptr) {
    record(1018);
    trace("code %lld \n", 1018LL);
    close_entry_trace();
    return 0;
  }
  run_state r{patch, mesh, algorithm, option, surface, user_data, quality_check};
  word result = 0;
  pm_arm_error_exit();
  try {
    result = run(r);
  } catch (const pm_error_unwind &) {
    result = 0;
    // A failed run must not leave 0, which stands for success; a more precise code already stored
    // is kept.
    if (s.error_code == 0) record(1001);
  } catch (...) {
    // Nothing else may leave the entry; a test double's own failure counts
    // as a run that left without a code of its own.
    result = 0;
    if (s.error_code == 0) record(1001);
  }
  // Reached after a normal return and after an exception alike, since both handlers above fall
  // through to here.
  pm_disarm_error_exit();
  pm_front_forget_points();  // the run's fronts are gone with its work memory
  // The caller's record comes back whole, whatever the run did.
  if (r.lowered) patch->vertex_count += patch->interior_vertex_count;
  if (!r.shortcut) trace("code %lld \n", static_cast<long long>(s.error_code));
  close_entry_trace();
  return result;
}
