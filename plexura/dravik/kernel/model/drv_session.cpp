// The pre-processor session: life cycle, inputs, callbacks, results,
// transfers and the two message senders with the debug file.

#include "plexura/dravik/kernel/model/drv_session.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "quorvane/message.h"
#include "common/numerics/number_io.h"
#include "common/support/qv_memory.h"
#include "core/port/core_session_port.h"
#include "common/session/debug_file.h"

namespace {

constexpr const char *kSender = "Plexura";
// Sent as they stand when vsend gets no buffer, since formatting a message would need that same
// memory.
constexpr const char *kInfoAllocFailure = "Unable to allocate memmory for info message output !\n ";
constexpr const char *kDataAllocFailure = "Unable to allocate memmory for message (with data) output !\n ";
constexpr int kTextSize = 513;

// Shared teardown for drv_session_free and for a context being deleted; context_going decides only
// whether built_cad is deleted here. The cad, dcad and mesh members are borrowed and left alone.
// The session's own storage goes last because everything else is reached through it.
void release(drv_session *session, bool context_going) {
  if (!session) return;
  drv_session &s = *session;
  if (s.working_cad) s.steps.cad_free(s.working_cad);
  if (s.mesh2cad) s.steps.m2c_free(s.mesh2cad);
  // Only what was built from the input mesh is ours; a caller's CAD is not.
  // A context being deleted releases the built CAD model itself, which it
  // may already have done.
  quorvane_dcad_delete(s.built_dcad);
  if (!context_going) quorvane_cad_delete(s.built_cad);
  if (s.debug_file) std::fclose(s.debug_file);
  qv::destroy(s.base);
  quorvane_free(session);
}

void destroy_attached(void *object) { release(static_cast<drv_session *>(object), true); }

// Opens the debug file on the first message of debug mode; only under a
// directory the caller named. A file refused is not tried again; WHY, when
// given, gets the sentence.
std::FILE *debug_file(drv_session *s, char *why = nullptr, std::size_t size = 0) {
  if (!s->debug || !s->debug_directory_set) return nullptr;
  // After a refusal debug_file is still null, so this one return serves both the open file and the
  // failed attempt.
  if (s->debug_file || s->debug_file_failed) return s->debug_file;
  // The 16 extra bytes hold the slash and file name, 14 characters, so the longest directory still
  // fits.
  char path[sizeof s->debug_directory + 16];
  std::snprintf(path, sizeof path, "%s/dravikdbg.txt", s->debug_directory);
  char reason[2 * qv::kOutputPathSize];
  s->debug_file =
      qv::open_side_file(path, "w", qv::side_file_kind::live, qv::side_file_links::follow, reason, sizeof reason);
  if (!s->debug_file) {
    s->debug_file_failed = 1;
    if (why && size) std::snprintf(why, size, "cannot write the debug file %s: %s\n", path, reason);
  }
  return s->debug_file;
}

void write_debug_line(drv_session *s, int code, const char *text) {
  std::FILE *file = debug_file(s);
  if (!file) return;
  std::fprintf(file, "dravikdbg : %i - %s", code, text);
  // Flushing every line keeps the messages sent before a crash in the file.
  std::fflush(file);
}

// Formats into a temporary buffer and passes the text to one of the two plain senders, which also
// write the debug line. Without a buffer, the fixed text goes out under code -1 and the caller's
// code and data are dropped. The callers start and end args.
int vsend(drv_session *s, int code, bool with_data, const int *ints, int int_count, const double *reals,
          int real_count, const char *format, std::va_list args) {
  auto *text = static_cast<char *>(quorvane_calloc(kTextSize, 1));
  if (!text) return drv_send_message(s, -1, with_data ? kDataAllocFailure : kInfoAllocFailure);
  // Numbers read the same whatever locale the application set.
  qv::vformat_c(text, kTextSize, format, args);
  const int status = with_data ? drv_send_message_data(s, code, ints, int_count, reals, real_count, text)
                               : drv_send_message(s, code, text);
  quorvane_free(text);
  return status;
}

}  // namespace

// The new session is attached to the context, which releases it through destroy_attached unless
// drv_session_delete detaches it first. Null comes back when the context is null or when the
// storage, the base or the attachment cannot be had.
drv_session *drv_session_new_with_steps(quorvane_context_t *context, const drv_steps &steps) {
  if (!context) return nullptr;
  auto *s = qv::alloc_array<drv_session>(1);
  if (!s) return nullptr;
  s->context = context;
  s->base = qv::create<qv::session_base>(qv::kCoreSessionPort, context, kSender);
  // A session its context cannot hold would outlive it unreleased.
  if (!s->base || quorvane_context_attach_object(context, s, destroy_attached) != 0) {
    qv::destroy(s->base);
    quorvane_free(s);
    return nullptr;
  }
  drv_params_set_defaults(s);
  // What no parameter's text sets: face rescaling and the starting trace.
  s->tolerances.tag_flags |= DRV_RESCALE_FACES;
  // Both starting values lie outside the table of drv_session_set_verbosity, which later gives the
  // two fields one common level.
  s->tolerances.trace_level = 1;
  s->verbosity = 3;
  int banner = 0;
  quorvane_context_get_banner(context, &banner);
  s->banner = banner;
  // The session keeps its own copy of the step table, since teardown, result building and
  // transfers all call through it.
  s->steps = steps;
  return s;
}

void drv_session_delete(drv_session *session) {
  if (!session) return;
  // Detaching comes first: otherwise the context would later call destroy_attached on freed
  // storage.
  quorvane_context_delete_attached_object(session->context, session);
  drv_session_free(session);
}

// Does not detach the session, so it suits one that its context no longer holds;
// drv_session_delete does both.
void drv_session_free(drv_session *session) { release(session, false); }

int drv_session_set_cad(drv_session *session, quorvane_cad_t *cad) {
  if (!session) return -1;
  session->cad = cad;
  return 0;
}

// Forwards the pointer without duplicating the CAD, so the object must stay alive as long as the
// session uses it.
int drv_session_set_cad_copy(drv_session *session, quorvane_cad_t *cad) {
  return drv_session_set_cad(session, cad);
}

int drv_session_set_mesh(drv_session *session, quorvane_mesh_t *mesh) {
  if (!session) return -1;
  session->mesh = mesh;
  return 0;
}

int drv_session_set_mesh_copy(drv_session *session, quorvane_mesh_t *mesh) {
  return drv_session_set_mesh(session, mesh);
}

int drv_session_set_dcad(drv_session *session, quorvane_dcad_t *dcad) {
  if (!session) return -1;
  // The pointer is stored before any check: a null dcad clears the member yet returns -1, and on
  // every failure the previous cad stays in place.
  session->dcad = dcad;
  if (!dcad) return -1;
  quorvane_cad_t *cad = nullptr;
  const int status = quorvane_dcad_get_cad(dcad, &cad);
  if (status != 0) return status;
  session->cad = cad;
  return cad ? 0 : -1;
}

int drv_session_set_dcad_copy(drv_session *session, quorvane_dcad_t *dcad) {
  return drv_session_set_dcad(session, dcad);
}

int drv_session_set_interrupt_callback(drv_session *session, quorvane_interrupt_callback_t callback,
                                       void *user_data) {
  if (!session) return -1;
  // The base stores callbacks under one generic function type; C++ requires a cast back to the
  // real type before the call. The base itself needs no check, as no session is created without
  // one.
  session->base->set_interrupt_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

int drv_session_set_message_callback(drv_session *session, quorvane_message_callback_t callback,
                                     void *user_data) {
  if (!session) return -1;
  session->base->set_message_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

int drv_session_set_banner(drv_session *session, int level) {
  if (!session) return -1;
  session->banner = level;
  return 0;
}

int drv_session_set_verbosity(drv_session *session, int level) {
  // Maps the public levels 0 to 10 to internal ones: 3 becomes 10 and 7 becomes 50, while 1 and 2
  // both become 5. Traces guarded by "> 19" thus start at level 4, and those guarded by "> 99"
  // need level 10.
  static constexpr std::int32_t kLevels[] = {0, 5, 5, 10, 20, 30, 40, 50, 70, 90, 100};
  if (!session || level < 0 || level > 10) return -1;
  session->verbosity = kLevels[level];
  session->tolerances.trace_level = kLevels[level];
  return 0;
}

namespace {

// Says why the working CAD has no usable extent, naming the first face to
// blame: one none of whose edges evaluates on its surface (its box stays
// empty), or one that reaches an infinite or undefined point.
void report_bad_extent(drv_session *session) {
  const drv_cad *cad = session->working_cad;
  for (int i = 0; i < cad->face_count; ++i) {
    const drv_face *face = drv_cad_face(cad, i);
    if (!face) continue;
    bool empty = false, infinite = false;
    for (int k = 0; k < 3; ++k) {
      // The negated comparison also counts a NaN bound as empty, and a single bad axis condemns
      // the face.
      empty = empty || !(face->xyz_min[k] <= face->xyz_max[k]);
      infinite = infinite || !std::isfinite(face->xyz_min[k]) || !std::isfinite(face->xyz_max[k]);
    }
    if (!empty && !infinite) continue;
    // Without an input face behind it, the face is named by its position counted from 1, and its
    // edge count stays 0.
    int id = i + 1, edges = 0;
    if (face->cad_face) {
      quorvane_cad_face_get_id(face->cad_face, &id);
      quorvane_cad_face_get_edge_count(face->cad_face, &edges);
    }
    const char *format = "The CAD cannot be preprocessed: face %d reaches an infinite or undefined point\n";
    // Empty is tested before infinite, so a box that is both gets one of the two messages about
    // edges.
    if (empty && edges > 0)
      format = "The CAD cannot be preprocessed: no edge of face %d evaluates on its surface\n";
    else if (empty)
      format = "The CAD cannot be preprocessed: face %d has no edge\n";
    // The id travels twice, as data for a program reading the message and as an argument for the
    // text.
    drv_send_format_data(session, -1, &id, 1, nullptr, 0, format, id);
    return;
  }
  // Reached when no single face is to blame, for example when all boxes are finite but shrink to
  // one point.
  drv_send_message(session, -1, "The CAD cannot be preprocessed: its points all coincide or none evaluates\n");
}

}  // namespace

// Turns the relative tolerances into lengths by scaling them with the working CAD's diagonal,
// which must therefore be known. A positive absolute value is kept, whether it was set beforehand
// or derived by an earlier call. With a diagonal of 200 and nothing set, nano becomes 0.002,
// sewing 0.1, periodic 0.002 and periodic split 0.02.
int drv_session_set_tolerances(drv_session *session) {
  if (!session || !session->working_cad) return -1;
  const double d = session->working_cad->diagonal;
  // A NaN or infinite diagonal would spread into every tolerance.
  if (!(d > 0.0) || !std::isfinite(d)) {
    report_bad_extent(session);
    return -1;
  }
  drv_tolerances &t = session->tolerances;
  if (!(t.nano_tolerance > 0.0)) t.nano_tolerance = (t.nano_relative > 0.0 ? t.nano_relative : 1e-5) * d;
  if (!(t.sewing_tolerance > 0.0))
    t.sewing_tolerance = (t.sewing_relative > 0.0 ? t.sewing_relative : 0.0005) * d;
  if (!(t.periodic_tolerance > 0.0))
    t.periodic_tolerance = (t.periodic_relative > 0.0 ? t.periodic_relative : 1e-5) * d;
  // The fallback is ten times the nano tolerance, so this step has to follow the one that settles
  // it.
  if (!(t.periodic_split_tolerance > 0.0))
    t.periodic_split_tolerance =
        t.periodic_split_relative > 0.0 ? t.periodic_split_relative * d : 10.0 * t.nano_tolerance;
  return 0;
}

quorvane_dcad_t *drv_session_get_result_dcad(drv_session *session) {
  if (!session) return nullptr;
  // Without topology processing the input is itself the result, and output_cad is left as it was.
  if (!(session->flags_b & DRV_PROCESS_TOPOLOGY)) return session->dcad;
  if (!session->working_cad) return nullptr;
  // Cleared before building, so that after a failure the transfer functions return null instead of
  // working on an earlier output.
  session->output_cad = nullptr;
  quorvane_dcad_t *dcad = nullptr;
  // The non-null output pointer tells the step what to build: a dcad here, a plain CAD in
  // drv_session_get_result_cad.
  if (session->steps.cad_build_output(session->working_cad, nullptr, &dcad) != 0 || !dcad) return nullptr;
  quorvane_cad_t *cad = nullptr;
  quorvane_dcad_get_cad(dcad, &cad);
  session->output_cad = cad;
  return dcad;
}

quorvane_cad_t *drv_session_get_result_cad(drv_session *session) {
  // A run state other than 0 gives null even when the input CAD would be handed back unchanged.
  if (!session || session->run_state != 0) return nullptr;
  if (!(session->flags_b & DRV_PROCESS_TOPOLOGY)) return session->cad;
  if (!session->working_cad) return nullptr;
  session->output_cad = nullptr;
  quorvane_cad_t *cad = nullptr;
  if (session->steps.cad_build_output(session->working_cad, &cad, nullptr) != 0 || !cad) return nullptr;
  session->output_cad = cad;
  return cad;
}

// Carries a size map over to the output CAD, so a result must have been fetched first to set
// output_cad. The map's type selects the route: through the working CAD, or through the link
// between mesh and CAD. A type not listed gives null, as does a step that writes no result.
quorvane_sizemap_t *drv_session_transfer_sizemap(drv_session *session, quorvane_sizemap_t *sizemap) {
  if (!sizemap || !session || !session->output_cad) return nullptr;
  int type = 0;
  if (quorvane_sizemap_get_type(sizemap, &type) != 0) return nullptr;
  quorvane_sizemap_t *result = nullptr;
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 10:
    case 11:
    case 12:
      session->steps.sizemap_transfer(session->working_cad, sizemap, session->output_cad, &result);
      break;
    case 13:
    case 14:
      // These two types join the mesh route below only when tags are respected; otherwise the
      // result stays null.
      if (!(session->tolerances.tag_flags & DRV_TAGS_RESPECT)) break;
      [[fallthrough]];
    case 4:
    case 8:
      session->steps.m2c_transfer_sizemap(session->mesh2cad, sizemap, session->output_cad, &result);
      break;
    default:
      break;
  }
  return result;
}

quorvane_element_generation_map_t *drv_session_transfer_element_generation_map(
    drv_session *session, quorvane_element_generation_map_t *map) {
  if (!map || !session || !session->output_cad) return nullptr;
  int type = 0;
  // Type 2 is the only one carried over; any other gives null.
  if (quorvane_element_generation_map_get_type(map, &type) != 0 || type != 2) return nullptr;
  quorvane_element_generation_map_t *result = nullptr;
  session->steps.element_generation_map_transfer(session->working_cad, map, session->output_cad, &result);
  return result;
}

int drv_session_required_discretization_report(drv_session *session, int *no_ghost, int *all_kept) {
  if (!session || !no_ghost || !all_kept || !session->working_cad) return -1;
  // With no required vertices at all, 0 == 0 reports all_kept as 1; with 11 kept out of 12 it is
  // 0.
  const drv_cad &cad = *session->working_cad;
  *no_ghost = cad.required_ghost_extremities == 0 ? 1 : 0;
  *all_kept = cad.required_vertex_kept == cad.required_vertex_count ? 1 : 0;
  return 0;
}

int drv_session_point_representative(drv_session *session, int input_point_id, int *id) {
  if (!session || !session->working_cad) return -1;
  return session->steps.point_rep_of_input_point(session->working_cad, input_point_id, id);
}

int drv_session_curve_representative(drv_session *session, int input_edge_id, int *id) {
  if (!session || !session->working_cad) return -1;
  return session->steps.curve_rep_of_input_edge(session->working_cad, input_edge_id, id);
}

// Keeps the last six digits of the code and moves them away from zero by 3000000: 42 becomes
// 3000042, -1 becomes -3000001 and 1234567 becomes 3234567. Codes of one sign that differ by a
// multiple of a million fold to the same value. A remainder of 0 goes to the positive side.
int drv_fold_code(int code) {
  // In 64 bits: negating INT_MIN would overflow.
  const std::int64_t c = code;
  const std::int64_t r = c < 0 ? -((-c) % 1000000) : c % 1000000;
  return static_cast<int>(r < 0 ? r - 3000000 : r + 3000000);
}

// Opens the file ahead of the first message, so that a refusal reaches the caller as -1. Returns 0
// when there is nothing to open or the file is open already. The session must not be null.
int drv_open_debug_file(drv_session *session) {
  if (!session->debug || !session->debug_directory_set || session->debug_file) return 0;
  // Forgets an earlier refusal, so this call tries the file again.
  session->debug_file_failed = 0;
  char why[qv::kOutputTextSize + 64];
  // The checks above leave a failed open as the only way to get null here, and that path fills
  // why.
  if (debug_file(session, why, sizeof why)) return 0;
  // The failure is already recorded, so sending this message does not try to open the file once
  // more.
  drv_send_message(session, -1, why);
  return -1;
}

int drv_send_message(drv_session *session, int code, const char *text) {
  if (!session || !text) return -1;
  // The code goes out unfolded here, unlike in drv_send_message_data. The returned status is that
  // of the send; trouble with the debug file does not change it.
  const int status = session->base->send(code, text);
  if (session->debug) write_debug_line(session, code, text);
  return status;
}

int drv_send_message_data(drv_session *session, int code, const int *ints, int int_count, const double *reals,
                          int real_count, const char *text) {
  if (!session || !text) return -1;
  // Only the code handed to the base is folded; the debug file records the caller's own.
  const int status = session->base->send(drv_fold_code(code), text, ints, int_count, reals, real_count);
  if (session->debug) write_debug_line(session, code, text);
  return status;
}

// A variadic call cannot pass its arguments on directly, so this function opens the list, lets
// vsend consume it once and closes it.
int drv_send_format(drv_session *session, int code, const char *format, ...) {
  if (!session) return -1;
  std::va_list args;
  va_start(args, format);
  const int status = vsend(session, code, false, nullptr, 0, nullptr, 0, format, args);
  va_end(args);
  return status;
}

// The arrays are passed beside the text and are not read from the format's arguments, so a value
// wanted in both must be given twice.
int drv_send_format_data(drv_session *session, int code, const int *ints, int int_count, const double *reals,
                         int real_count, const char *format, ...) {
  if (!session) return -1;
  std::va_list args;
  va_start(args, format);
  const int status = vsend(session, code, true, ints, int_count, reals, real_count, format, args);
  va_end(args);
  return status;
}
