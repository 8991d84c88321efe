#ifndef QV_TETRA_KERNEL_LINES_H
#define QV_TETRA_KERNEL_LINES_H

// The eight message lines of 512 characters through which the kernel's
// printers hand a report to the message sink. A line reading "VIDE" is free.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

struct KernelLines {
  static constexpr int kCount = 8;
  static constexpr int kLineSize = 512;
  using Raw = char[kCount][kLineSize];

  KernelLines() { reset(); }

  // Every line "VIDE" and blanks.
  void reset() {
    for (auto &line : lines) {
      std::memset(line, ' ', kLineSize);
      std::memcpy(line, "VIDE", 4);
    }
  }
  // Line i (0-based) holds `text`, blank-padded; at most 511 characters.
  void set(int i, std::string_view text) {
    std::size_t n = std::min<std::size_t>(text.size(), kLineSize - 1);
    std::memset(lines[i], ' ', kLineSize);
    std::memcpy(lines[i], text.data(), n);
  }
  // Ends each line right after its last non-blank character.
  void terminate() {
    for (auto &line : lines) {
      int end = kLineSize - 1;
      while (end > 0 && line[end - 1] == ' ') --end;
      line[end] = '\0';
    }
  }
  static bool is_free(const char *line) { return std::memcmp(line, "VIDE", 4) == 0; }
  Raw &raw() { return lines; }

  Raw lines;
};

// The interface layer's side of the kernel's reports (the message sink, the
// progress report and the interrupt poll), reached through the hooks that
// layer hands in (tet_set_session_hooks, kernel/messages/session_hooks.h). Each
// does nothing when the slot holds no session or no hooks were handed in.
void tet_emit_core_message(std::int64_t k, std::int64_t code, std::int64_t is_warning, std::int64_t text_only,
                           const std::int64_t *integers, const double *reals, std::int64_t vertex_offset,
                           KernelLines::Raw &lines, std::int64_t *line_length);
void tet_report_progress(std::int64_t k, std::int64_t code, const std::int64_t *integers, double percent);
// go_on: 1 carry on, 0 stop.
void tet_poll_interrupt(std::int64_t k, std::int64_t &go_on);
void tet_clear_progress_mark(std::int64_t k);
// Cells a side of phase 1's point-location grid.
constexpr std::int64_t kPointGridSide = 65;
// The point-location grid of the session of slot k (kPointGridSide^3
// words), made on first use and kept with the session's arrays; null
// without a session or when memory runs out.
std::int64_t *tet_session_point_grid(std::int64_t k);
// Room for what one insertion's star correction knows of its cavity (see
// CavitySlots): `words` eight-byte words, the same on every call, made on
// first use and kept with the session's arrays; null without a session or
// when memory runs out.
double *tet_session_cavity_values(std::int64_t k, std::int64_t words);
// The session's circumsphere arrays while the optimisation runs, free for
// its scratch (`words` eight-byte words); null without a session.
double *tet_session_element_spare(std::int64_t k, std::int64_t &words);
// The threads the run may use for work whose result is the same in any
// order: 1 unless the caller set `max_number_of_threads` above 1.
std::int64_t tet_session_workers(std::int64_t k);
// The threads worth waking for a scan over `items` elements: the run's
// threads from tet_threaded_scan_items() items on (below, the launches
// cost more than they share out), 1 otherwise.
std::int64_t tet_session_scan_workers(std::int64_t k, std::int64_t items);
std::int64_t tet_threaded_scan_items();
// Process-wide; 0 or below restores the default (100,000).
void tet_set_threaded_scan_items(std::int64_t items);

// Where an input triangle lies, for the reports that name faces: its
// number in the session's input (1-based; 0 when unknown), its tag and a
// point of it in the input's coordinates.
struct tet_input_triangle {
  std::int64_t number = 0;
  std::int64_t tag = 0;
  double point[3] = {0, 0, 0};
};
// The input triangle whose corners are these kernel vertices (the box's
// vertices first), with its corners' middle; false without a session or
// when no input triangle has them.
bool tet_input_face(std::int64_t k, const std::int64_t vertices[3], tet_input_triangle &face);
// The input triangle nearest to triangle `number` of the input, however
// close they come away from the corners they share (the face it probably
// overlaps), its point midway between their nearest points, and their
// distance; false without a session or another triangle.
bool tet_nearest_input_face(std::int64_t k, std::int64_t number, tet_input_triangle &other, double &distance);

#endif
