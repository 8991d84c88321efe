#ifndef LISSORA_SRC_SESSION_H
#define LISSORA_SRC_SESSION_H

// The optimiser's session record, its statuses, and the remesh it runs on
// the kernel's surfaces and fields.

#include <cstdint>
#include <string>

#include "common/session/param_table.h"
#include "common/session/session_base.h"
#include "lissora/kernel/field/lissora_field.h"
#include "quorvane/lissora.h"

namespace lsr {

constexpr int kNoInput = 1000;      // no surface set
constexpr int kBadSurface = 2370;   // no element, an element on a missing vertex, a surface the mesher cannot take
constexpr int kBadSetting = 4000;   // refused parameter or map
constexpr int kMemory = 3000;       // the sizes ask for more than max_memory allows
constexpr int kRemesh = 5000;       // the surface mesher failed
constexpr int kInternal = 7000;     // a core call or an allocation failed
constexpr int kInterrupted = 9000;

// The surface as an in-memory mesh of the context (tags kept or cleared).
quorvane_mesh_t *surface_mesh(quorvane_context_t *context, const surface &s, bool with_tags);

}  // namespace lsr

struct quorvane_lissora_session_t_ {
  explicit quorvane_lissora_session_t_(quorvane_context_t *context);
  ~quorvane_lissora_session_t_() { release_results(); }

  void release_results();
  int fail(int exe, const char *format, ...) __attribute__((format(printf, 3, 4)));
  bool debug() const;
  int verbosity() const;
  // A text's value, or a keyword's word (in a buffer the next call
  // overwrites); null when unset.
  const char *text_param(const char *name) const;
  bool flag(const char *name) const;
  double number(const char *name) const;
  bool param_set(const char *name) const;

  qv::session_base base;
  qv::param_table params;
  std::uint64_t set_bits[2] = {};  // which parameters were given a value, by table index
  quorvane_mesh_t *surface = nullptr;
  quorvane_sizemap_t *input_map = nullptr;
  quorvane_mesh_t *result = nullptr;
  quorvane_sizemap_t *result_map = nullptr;
  bool mesh_handed_out = false, map_handed_out = false;
  int knob_exe = 0;       // "exe=N": fail with N
  double knob_delay = 0;  // "delay=S": wait S seconds, polling
  // The result as the measurements read it, with its sizes.
  lsr::surface result_surface;
  lsr::size_field result_field;
  // What the surface mesher said last among its errors.
  std::string mesher_error;
};

namespace lsr {
// The remesh of compute, on a checked session: 0, or a failure already
// reported through fail().
int remesh(quorvane_lissora_session_t *s);
}  // namespace lsr

#endif
