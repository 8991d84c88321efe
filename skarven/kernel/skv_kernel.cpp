// The kernel record: creation with its defaults, destruction, callbacks,
// messages and the kernel's own random generator.

#include "skarven/kernel/skv_kernel.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/port/core_session_port.h"
#include "quorvane/alloc.h"
#include "quorvane/message.h"
#include "skarven/kernel/skv_armor.h"
#include "skarven/kernel/skv_cavity.h"
#include "skarven/kernel/skv_tables.h"
#include "common/numerics/number_io.h"

namespace {

constexpr const char *kSender = "Quarnex";
// Messages whose data are entity numbers, renumbered by the subdomain.
constexpr const char *kNumberSender = "qn";

// Takes the pointer by reference, so the kernel's own field becomes null and a second call on that
// field frees nothing.
void free_table(skv_constraint_table *&table) {
  skv_constraint_table_free(table);
  table = nullptr;
}

}  // namespace

// The three arrays go before the record that holds their pointers. The caller's pointer is left
// dangling; free_table also clears it.
void skv_constraint_table_free(skv_constraint_table *table) {
  if (!table) return;
  quorvane_free(table->entries);
  quorvane_free(table->heads);
  quorvane_free(table->next);
  quorvane_free(table);
}

// Frees both arrays, then the shell itself; null is accepted, so unused slots of edge_shells need
// no test.
void skv_edge_shell_free(skv_edge_shell *shell) {
  if (!shell) return;
  qv::int_array_free(shell->tetras);
  qv::int_array_free(shell->ring);
  quorvane_free(shell);
}

// Returns null without a context or when the record cannot be allocated. The kernel starts with
// the context's callbacks as they are at this moment.
skv_kernel *skv_kernel_new(quorvane_context_t *context) {
  if (!context) return nullptr;
  // Zeroed memory matters: the fields not set below start as 0 or null, and skv_kernel_free tests
  // or frees pointers that may never have been filled.
  auto *kernel = static_cast<skv_kernel *>(quorvane_calloc(1, sizeof(skv_kernel)));
  if (!kernel) return nullptr;
  kernel->context = context;
  quorvane_context_get_interrupt_callback(context, &kernel->interrupt_callback, &kernel->interrupt_user_data);
  quorvane_context_get_message_callback(context, &kernel->message_callback, &kernel->message_user_data);
  // A kernel that cannot be attached is still the caller's to delete.
  quorvane_context_attach_object(context, kernel, [](void *object) { skv_kernel_free(static_cast<skv_kernel *>(object)); });
  kernel->verbose = 10;
  // These two defaults go together: a new gradation needs its natural logarithm in log_gradation.
  kernel->gradation = 1.05;
  kernel->log_gradation = 0.04879016416943205;  // ln 1.05
  kernel->optimisation_level = 3;
  kernel->bad_element_budget_floor = SKV_BAD_ELEMENT_BUDGET_FLOOR;
  kernel->metric_size = 1;
  kernel->metric_subsegment_length = 0.5f;
  kernel->metric_subsegment_level = 11;
  // Even slots are scales, odd ones offsets. Scale 1 with the zeroed offset 0 makes the internal
  // frame equal to user units: 2.5 stays 1 * 2.5 + 0 = 2.5.
  for (int axis = 0; axis < 3; ++axis) kernel->coef[2 * axis] = 1.0;
  kernel->work_list = qv::int_array_new(111);
  return kernel;
}

// Takes the kernel off the context before freeing it, because the context holds skv_kernel_free as
// its destructor and must not be left with a freed record.
void skv_kernel_delete(skv_kernel *kernel) {
  if (!kernel) return;
  quorvane_context_delete_attached_object(kernel->context, kernel);
  skv_kernel_free(kernel);
}

// Drops marks, tags, circumspheres, qualities and the vertex-to-tetrahedron table. Coordinates,
// tetrahedra, neighbours, flags and metric stay.
void skv_kernel_release_work_arrays(skv_kernel *kernel) {
  if (!kernel) return;
  skv_free_tetra_tag16a(kernel);
  skv_free_tetra_marks(kernel);
  skv_free_tetra_tag16b(kernel);
  skv_free_vertex_tetra_table(kernel);
  skv_free_vertex_marks(kernel);
  skv_free_circumspheres(kernel);
  skv_free_tetra_qualities(kernel);
}

void skv_kernel_free(skv_kernel *kernel) {
  if (!kernel) return;
  // Runs first, while the kernel's arrays are still there for the callback to read.
  if (kernel->release_attachments) kernel->release_attachments(kernel);
  skv_kernel_release_work_arrays(kernel);
  skv_free_neighbours(kernel);
  skv_free_tetra_flags(kernel);
  skv_free_metric(kernel);
  // These fields are not cleared, so nothing further down may read them.
  for (void *block : {static_cast<void *>(kernel->coords), static_cast<void *>(kernel->vertex_sizes),
                      static_cast<void *>(kernel->faces), static_cast<void *>(kernel->edges),
                      static_cast<void *>(kernel->tetra_vertices), static_cast<void *>(kernel->layer_frame),
                      static_cast<void *>(kernel->layer_step), static_cast<void *>(kernel->layer_limit)})
    quorvane_free(block);
  free_table(kernel->required_faces_table);
  free_table(kernel->required_edges_table);
  free_table(kernel->added_faces_table);
  free_table(kernel->face_edges_table);
  free_table(kernel->intersecting_edges_table);
  free_table(kernel->edge_face_intersections_table);
  free_table(kernel->constrained_faces);
  free_table(kernel->constrained_edges);
  for (skv_edge_shell *&shell : kernel->edge_shells) {
    skv_edge_shell_free(shell);
    shell = nullptr;
  }
  qv::int_array_free(kernel->work_list);
  // Releases what the cavity holds; the cavity record itself is freed further down, just before
  // the kernel.
  skv_cavity_free(kernel->reinsertion_cavity);
  if (kernel->mesh_view) quorvane_mesh_delete(kernel->mesh_view);  // detached: the kernel owns it
  skv_free_occupancy_grid(static_cast<skv_occupancy_grid *>(kernel->occupancy_grid));
  quorvane_free(kernel->reinsertion_cavity);
  quorvane_free(kernel);
}

// A null fn goes back to the context's current callback together with its user data, and the
// user_data passed in is ignored.
int skv_kernel_set_interrupt_callback(skv_kernel *kernel, quorvane_interrupt_callback_t fn, void *user_data) {
  if (!kernel) return SKV_ERROR;
  if (fn) {
    kernel->interrupt_callback = fn;
    kernel->interrupt_user_data = user_data;
  } else {
    quorvane_context_get_interrupt_callback(kernel->context, &kernel->interrupt_callback,
                                            &kernel->interrupt_user_data);
  }
  return SKV_OK;
}

// Follows the same rule as the interrupt callback: null restores the context's current pair.
int skv_kernel_set_message_callback(skv_kernel *kernel, quorvane_message_callback_t fn, void *user_data) {
  if (!kernel) return SKV_ERROR;
  if (fn) {
    kernel->message_callback = fn;
    kernel->message_user_data = user_data;
  } else {
    quorvane_context_get_message_callback(kernel->context, &kernel->message_callback, &kernel->message_user_data);
  }
  return SKV_OK;
}

// Common end of both message roads. It reads the callback from the kernel at each call, so a
// replaced callback takes effect with the next message.
static int deliver(skv_kernel *kernel, const char *sender, int code, const char *text, const int *ints,
                   int int_count, const double *reals, int real_count) {
  return qv::core_deliver(kernel->context, reinterpret_cast<qv::generic_callback>(kernel->message_callback),
                          kernel->message_user_data, sender, code, text, ints, int_count, reals, real_count);
}

int skv_kernel_message(skv_kernel *kernel, int code, const char *text) {
  if (!kernel) return SKV_ERROR;
  return deliver(kernel, kSender, code, text, nullptr, 0, nullptr, 0);
}

int skv_kernel_info(skv_kernel *kernel, const char *text) { return skv_kernel_message(kernel, 0, text); }

int skv_kernel_message_with_data(skv_kernel *kernel, int code, const int *ints, int int_count, const double *reals,
                                 int real_count, const char *text) {
  // A null array is accepted only with a count of 0: two ints with a null pointer are refused,
  // none with a null pointer pass.
  if (!kernel || int_count < 0 || real_count < 0 || (int_count > 0 && !ints) || (real_count > 0 && !reals))
    return SKV_ERROR;
  return deliver(kernel, kNumberSender, code, text, ints, int_count, reals, real_count);
}

// The kernel must not be null, since the text is built in its buffer first. Each call overwrites
// the previous text, so a pointer to message_buffer is good only until the next one.
int skv_kernel_infof(skv_kernel *kernel, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  qv::vformat_c(kernel->message_buffer, sizeof kernel->message_buffer, format, args);
  va_end(args);
  return skv_kernel_info(kernel, kernel->message_buffer);
}

// The state lives in the kernel, so draws in one kernel do not disturb another's sequence. From
// the initial state 0 the first draws are 12345 and 1406932606.
int skv_random_next(skv_kernel *kernel) {
  // The 31-bit linear congruence, in unsigned arithmetic so that it wraps
  // instead of overflowing.
  const std::uint32_t state = static_cast<std::uint32_t>(kernel->random_state);
  // Wrapping at 2^32 loses nothing, as only the low 31 bits are kept; the mask also keeps the
  // value within a non-negative int.
  const std::uint32_t next = (state * 1103515245u + 12345u) & 0x7fffffffu;
  kernel->random_state = static_cast<int>(next);
  return kernel->random_state;
}
