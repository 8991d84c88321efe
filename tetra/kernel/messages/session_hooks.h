#ifndef QV_TETRA_SESSION_HOOKS_H
#define QV_TETRA_SESSION_HOOKS_H

#include <cstddef>
#include <cstdint>

#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/units.h"

// What the kernel needs of the sessions, which live above it: their layer
// hands these in before the first session takes a slot. Without them (no
// session ever made) the kernel runs alone: no units, no reports, never
// interrupted, no point grid, no scratch, no debug files. Each takes the slot number k first.
struct tet_session_hooks {
  KernelUnits *(*units)(std::int64_t k);
  void (*emit_core_message)(std::int64_t k, std::int64_t code, std::int64_t is_warning, std::int64_t text_only,
                            const std::int64_t *integers, const double *reals, std::int64_t vertex_offset,
                            KernelLines::Raw &lines, std::int64_t *line_length);
  void (*report_progress)(std::int64_t k, std::int64_t code, const std::int64_t *integers, double percent);
  void (*poll_interrupt)(std::int64_t k, std::int64_t &go_on);
  void (*clear_progress_mark)(std::int64_t k);
  std::int64_t *(*point_grid)(std::int64_t k);
  // The session's scratch for the star correction, `words` doubles.
  double *(*cavity_values)(std::int64_t k, std::int64_t words);
  // The session's circumsphere arrays (`words` eight-byte words), idle while
  // the optimisation runs: its changes leave them stale, and the insertion
  // works them out again before it reads them. Null without a session.
  double *(*element_spare)(std::int64_t k, std::int64_t &words);
  // "<debug directory>/<name>" in debug mode only; false otherwise.
  bool (*debug_file_path)(std::int64_t k, const char *name, char *out, std::size_t size);
  // The face hash lookup of the session's kernel table (tests replace it).
  std::int64_t (*face_hash_lookup)(const std::int64_t &k, std::int64_t *entries, std::int64_t *heads);
  // The threads the caller gave the run (its `max_number_of_threads`), at
  // least 1: scans whose answer does not depend on the order may use them.
  std::int64_t (*workers)(std::int64_t k);
  // The boundary-sliver pass of quadratic runs that ends phase 4 (the
  // quadratic layer's); null: none.
  void (*quadratic_sliver_pass)(const std::int64_t &k, const std::int64_t *edge_entries,
                                const std::int64_t *edge_heads, const std::int64_t &edge_head_size,
                                const std::int64_t *face_entries, const std::int64_t *face_heads,
                                const std::int64_t &face_head_size, const std::int64_t *triangles,
                                const std::int64_t *triangle_nodes, std::int64_t *vertex_element,
                                std::int64_t *elements, std::int64_t *neighbours, const std::int64_t &element_capacity,
                                std::int64_t &ne, double *coords, double *sizes, const std::int64_t &point_capacity,
                                std::int64_t &np);
  // The session's input triangles, for the reports that name faces (see
  // tet_input_face and tet_nearest_input_face in kernel_lines.h); null:
  // faces are named by their vertices only.
  bool (*input_face)(std::int64_t k, const std::int64_t vertices[3], tet_input_triangle &face);
  bool (*nearest_input_face)(std::int64_t k, std::int64_t number, tet_input_triangle &other, double &distance);
};
// `hooks` must outlive every session (a constant of the session layer).
void tet_set_session_hooks(const tet_session_hooks *hooks);
const tet_session_hooks *tet_session_hooks_in_use();

#endif
