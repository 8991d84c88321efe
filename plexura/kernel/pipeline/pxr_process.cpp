// The current pipeline's process record: creation and deletion, the
// transfer of the session's parameters, the initialisation (CAD import,
// periodicity, absolute sizes) and the pipeline's two message senders.

#include "plexura/kernel/pipeline/pxr_process.h"

#include <cmath>
#include <cstring>

#include "core/port/core_session_port.h"
#include "common/support/qv_memory.h"

namespace {

// Sizes and growth rates travel through this part of the code with sentinels: an absolute size of
// -1 is not given, and a gradation of 1e30 or more counts as none.
constexpr double kPi = 3.141592653589793;
constexpr double kNoGradation = 1e30;
// The natural logarithm of 20, paired with the fallback gradation of 20 in set_gradations; change
// both together.
constexpr double kLogTwenty = 2.995732273553991;

// Copies at most capacity - 1 characters and always ends the text, so a longer source is cut
// silently. The capacity must be at least 1 and `from` must not be null.
void copy_text(char *to, int capacity, const char *from) {
  std::size_t n = std::strlen(from);
  if (n >= static_cast<std::size_t>(capacity)) n = static_cast<std::size_t>(capacity) - 1;
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// Session modes are none 0, local 1, global 2.
int process_mode(int session_mode) {
  // The two numberings swap local and global: session 1 becomes kPxrModeLocal, which is 2, and
  // session 2 becomes kPxrModeGlobal, which is 1. The value can't be copied across, and anything
  // else becomes none.
  return session_mode == 1 ? kPxrModeLocal : session_mode == 2 ? kPxrModeGlobal : kPxrModeNone;
}

// Writes only when both the debug mark and the file are set. It flushes after each message so that
// the file is up to date if the run stops abruptly, and adds no line end, so the text must bring
// its own.
int debug_copy(plexura_process *process, int code, const char *text) {
  if (process->debug && process->debug_file) {
    std::fprintf(process->debug_file, "plexuradbg : %i - %s", code, text);
    std::fflush(process->debug_file);
  }
  return 0;
}

// Turns the session's size parameters into settings. An absolute size wins over a relative one;
// where neither is given a default fraction stands, and pxr_process_absolute_sizes later
// multiplies the fractions by the model's reference length.
void set_sizes(pxr_settings &s, const quorvane_plexura_session_t &session) {
  const pxr_parameters &p = session.params;
  s.anisotropic = p.metric != 0;
  // The default lower bound is a hundred times smaller for anisotropic meshing.
  s.min_size_relative = s.anisotropic ? 1e-5 : 0.001;
  s.min_size = p.min_size > 0 ? p.min_size : -1;
  // A relative value is taken only when no absolute one was given.
  if (p.min_size <= 0 && p.min_size_relative > 0) s.min_size_relative = p.min_size_relative;

  s.max_size_relative = 0.2;
  const double a = p.max_size, r = p.max_size_relative;
  // With a forced maximum the mesher works to the reduced size, while the caller's own value is
  // kept apart as the respected one. A given 10 with a reduced 7 yields max_size 7 and
  // respected_max_size 10.
  if (a > 0 && p.force_max_size) {
    s.max_size = p.reduced_max_size;
    s.respected_max_size = a;
  } else if (r > 0 && p.force_max_size) {
    s.max_size_relative = p.reduced_max_size_relative;
    s.respected_max_size_relative = r;
  } else if (a > 0) {
    s.max_size = a;
  } else if (r > 0) {
    s.max_size_relative = r;
  }
  s.max_size_forced = p.force_max_size ? 1 : 0;

  s.physical_size_relative = 0.01;
  s.physical_size = p.global_physical_size > 0 ? p.global_physical_size : -1;
  if (p.global_physical_size <= 0 && p.global_physical_size_relative > 0)
    s.physical_size_relative = p.global_physical_size_relative;
  // Remembers whether the caller chose the size, because only then is a later correction of it
  // announced.
  s.physical_size_given = p.global_physical_size > 0 || p.global_physical_size_relative > 0 ? 1 : 0;

  const double ratio = p.anisotropic_ratio;
  // Ratios are accepted either way up and stored between 0 and 1: both 4 and 0.25 become 0.25.
  // Zero or less is stored as 0.
  s.inverse_anisotropic_ratio = ratio <= 0 ? 0 : ratio <= 1 ? ratio : 1 / ratio;
  s.surface_angle = p.angle_on_surface;
  s.curve_angle = p.angle_on_curve;

  // The default of 1 allows an error as long as the whole reference length.
  s.chordal_error_relative = 1;
  s.chordal_error = p.chordal_error > 0 ? p.chordal_error : -1;
  if (p.chordal_error <= 0 && p.chordal_error_relative > 0)
    s.chordal_error_relative = p.chordal_error_relative;
  s.chordal_error_forced = p.force_chordal_error ? 1 : 0;
}

// Takes over a growth rate only from 1 up to, but not including, 1e30; a rate outside that range
// is not written. The logarithm is stored with each rate and must stay in step with it.
void set_gradations(pxr_settings &s, const quorvane_plexura_session_t &session) {
  const double g = session.params.gradation, v = session.params.volume_gradation;
  if (g >= 1 && g < kNoGradation) {
    s.gradation = g;
    s.log_gradation = std::log(g);
  }
  if (v >= 1 && v < kNoGradation) {
    s.volume_gradation = v;
    s.log_volume_gradation = std::log(v);
    // A volume gradation alone still needs a surface one. With surface 0 and volume 1.5, the
    // volume keeps 1.5 and the surface gets 20.
    if (s.gradation == 0) {
      s.gradation = 20;
      s.log_gradation = kLogTwenty;
    }
  }
  const xow &w = *session.work;
  s.gradation_iterations = w.xos.gradation_iterations;
  s.use_volume_proximity = w.use_volume_proximity;
  s.volume_proximity_layers = w.volume_proximity_layers;
  s.volume_proximity_ratio = w.volume_proximity_ratio;
}

void set_flags(plexura_process &process, const quorvane_plexura_session_t &session) {
  const xow &w = *session.work;
  // The map counts only when the session has both the flag and a map; otherwise one element kind
  // serves the whole model.
  const bool local_map = (session.flags & kPxrLocalElementGeneration) && session.element_generation_map;
  unsigned f = 0;
  if (local_map) {
    process.element_kind[0] = '\0';
    process.element_generation_map = session.element_generation_map;
    f |= kPxrProcessLocalElementMap;
  } else {
    copy_text(process.element_kind, kPxrElementKindSize, w.xos.element);
  }
  // Must follow the filling of element_kind. With a local map the kind is empty, so this bit stays
  // off whatever patch mesher the session names.
  if (session.current_patch_mesher && process.element_kind[0] == 'p') f |= kPxrProcessFaceMesher;
  if (session.correct_surface_intersections) f |= kPxrProcessCorrectIntersections;
  if (session.optimize_thin_strips) f |= kPxrProcessOptimiseThinStrips;
  if (session.increase_thin_strips_optimization) f |= kPxrProcessIncreaseThinStrips;
  if (session.valid & 1) f |= kPxrProcessValidOutput;
  if (session.flags & kPxrUnlimitedPatchPoints) f |= kPxrProcessUnlimitedPoints;
  if (w.xos.size_computation & 1) f |= kPxrProcessSizeComputation;
  if (session.params.optimisation) f |= kPxrProcessOptimisation;
  if (session.tight_uv_mode) f |= kPxrProcessTightUv;
  // Assigned whole, not merged, so bits from an earlier call don't linger.
  process.flags = f;
}

}  // namespace

// Returns null when any of the allocations fails, after releasing those that succeeded. The caller
// owns the record and ends it with plexura_process_delete.
plexura_process *plexura_process_new(quorvane_context_t *context) {
  auto *process = qv::alloc_array<plexura_process>(1);
  if (!process) return nullptr;
  process->settings = qv::alloc_array<pxr_settings>(1);
  process->cad_state = qv::alloc_array<pxr_process_cad>(1);
  process->base = qv::create<qv::session_base>(qv::kCoreSessionPort, context, kPxrSender);
  if (!process->settings || !process->cad_state || !process->base) {
    qv::destroy(process->base);
    quorvane_free(process->settings);
    quorvane_free(process->cad_state);
    quorvane_free(process);
    return nullptr;
  }
  // The settings and the CAD state point back to their process, so they must not outlive it.
  process->settings->process = process;
  process->cad_state->process = process;
  process->context = context;
  process->current_pipeline = 1;
  process->pass = 1;
  return process;
}

void plexura_process_delete(plexura_process *process) {
  if (!process) return;
  quorvane_free(process->settings);
  pxr_process_cad_free(process->cad_state);
  // The deleting function comes from the session's table, reached through process->work. The work
  // structure and its session must therefore still be alive here, and the process itself is freed
  // last.
  if (process->edge_mesher) pxr_process_entries(process)->dcm_delete(process->edge_mesher);
  qv::destroy(process->base);
  quorvane_free(process);
}

// Needs at least one of the two models. Both pointers are replaced on each call, so passing null
// for one clears it.
int plexura_process_set_cad(plexura_process *process, quorvane_cad_t *cad, quorvane_dcad_t *dcad) {
  if (!process || (!cad && !dcad)) return -1;
  process->cad_state->cad = cad;
  process->cad_state->dcad = dcad;
  return 0;
}

int plexura_process_set_message_callback(plexura_process *process, quorvane_message_callback_t callback,
                                         void *user_data) {
  if (!process) return -1;
  // The callback is stored under a generic function type; it has to be cast back to its own type
  // before it is called.
  process->base->set_message_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

int plexura_process_set_interrupt_callback(plexura_process *process, quorvane_interrupt_callback_t callback,
                                           void *user_data) {
  if (!process) return -1;
  process->base->set_interrupt_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

// Copies the session's parameters into the process and must run before plexura_process_init, which
// reads them. The session's base and work structure are used unchecked and must exist.
int pxr_process_set_parameters(quorvane_plexura_session_t *session) {
  if (!session || !session->process) return -1;
  plexura_process &process = *session->process;
  const qv::session_base &base = *session->base;
  if (int s = plexura_process_set_message_callback(&process, pxr_message_callback(base), base.message_user_data()))
    return s;
  if (int s = plexura_process_set_interrupt_callback(&process, pxr_interrupt_callback(base),
                                                     base.interrupt_user_data()))
    return s;
  // Keeps pipeline codes apart by sign as well: 8110 goes out as 3008110 and -5 as -3000005.
  process.positive_code_offset = kPxrCodeOffset;
  process.negative_code_offset = -kPxrCodeOffset;

  pxr_settings &s = *process.settings;
  s.physical_mode = process_mode(session->params.physical_size_mode);
  s.geometric_mode = process_mode(session->params.geometric_size_mode);
  set_sizes(s, *session);

  const xow &w = *session->work;
  s.periodic_tolerance = w.periodic_tolerance > 0 ? w.periodic_tolerance : -1;
  s.periodic_tolerance_relative = w.periodic_tolerance_r > 0 ? w.periodic_tolerance_r : 1e-5;
  for (int k = 0; k < kPxrCallbackCount; ++k) s.size_callbacks[k] = session->size_callbacks[k];
  set_gradations(s, *session);

  set_flags(process, *session);
  process.verbose = session->verbose;
  copy_text(process.debug_directory, kPxrDirectorySize, session->debug_directory);
  process.debug_file = session->debug_file;
  process.debug = (session->flags & kPxrDebug) ? 1 : 0;
  // The run reports within a window of the overall progress. With the preprocessor and
  // intersection correction it is 6 to 80, a span of 74; with neither it is 0 to 95.
  process.progress_start = (session->flags & kPxrRunPreprocessor) ? 6 : 0;
  process.progress_end = session->correct_surface_intersections ? 80 : 95;
  process.progress_span = process.progress_end - process.progress_start;
  // Until this is set, pxr_process_entries answers with the default table instead of the
  // session's.
  process.work = session->work;
  return 0;
}

const pxr_outside_entries *pxr_process_entries(const plexura_process *process) {
  if (process && process->work && process->work->session && process->work->session->entries)
    return process->work->session->entries;
  return pxr_default_outside_entries();
}

// The order matters: periodicity is built on the imported CAD state, and the absolute sizes need
// the reference length. The first non-zero status ends the initialisation.
int plexura_process_init(plexura_process *process) {
  if (!process) return -1;
  if (int s = pxr_process_import_cad(process->cad_state)) return s;
  if (int s = pxr_process_entries(process)->pxr_periodicity_build(process->cad_state)) return s;
  return pxr_process_absolute_sizes(process);
}

// Replaces each size that is still zero or less by its fraction of the reference length. For a
// length of 200 the isotropic defaults give a minimum of 0.2, a maximum of 40 and a physical size
// of 2. Sizes already positive are kept, so a second call does not rescale them.
int pxr_process_absolute_sizes(plexura_process *process) {
  pxr_settings &s = *process->settings;
  const double l = process->cad_state->reference_length;
  if (s.min_size <= 0) s.min_size = s.min_size_relative * l;
  if (s.max_size <= 0) s.max_size = s.max_size_relative * l;
  if (s.physical_size <= 0) s.physical_size = s.physical_size_relative * l;
  if (s.chordal_error <= 0) s.chordal_error = s.chordal_error_relative * l;
  if (s.periodic_tolerance <= 0) s.periodic_tolerance = s.periodic_tolerance_relative * l;
  if (s.respected_max_size_relative > 0) s.respected_max_size = s.respected_max_size_relative * l;

  // A warning, where warnings are looked for, at every verbosity; only of a
  // size the caller gave: the default one follows the bounds unsaid. The
  // data: the size given and the bound it takes.
  constexpr int kSizeCorrectedCode = 8110;
  // The physical size is brought into the bounds whether or not a warning is sent. A given 0.05
  // under a minimum of 0.2 sends the pair 0.05 and 0.2, then becomes 0.2; the pair is taken first
  // because the assignment overwrites the old value.
  if (s.physical_size < s.min_size) {
    const double sizes[2] = {s.physical_size, s.min_size};
    if (s.physical_size_given)
      pxr_gen_message_data(
          process, kSizeCorrectedCode, nullptr, 0, sizes, 2,
          "Warning : physical size is less than minimum size : correcting the size accordingly\n");
    s.physical_size = s.min_size;
  } else if (s.physical_size > s.max_size) {
    const double sizes[2] = {s.physical_size, s.max_size};
    if (s.physical_size_given)
      pxr_gen_message_data(
          process, kSizeCorrectedCode, nullptr, 0, sizes, 2,
          "Warning : physical size is more than maximum size : correcting the size accordingly\n");
    s.physical_size = s.max_size;
  }
  // A model without extent, or one whose box stayed open, has no scale.
  if (l == 0 || !std::isfinite(l)) return -1;

  // On a circle of radius R, a chord at angle a to the tangent is 2 R sin(a) long, so this factor
  // times a radius gives the size the angle allows. At 30 degrees the factor is 1.
  const double c = 2 * std::sin(s.curve_angle * kPi / 180);
  const double f = 2 * std::sin(s.surface_angle * kPi / 180);
  s.curve_chord_factor = c;
  s.surface_chord_factor = f;
  // The curvature at which the angle rule would allow a size equal to the reference length. An
  // angle of 0 sets no rule and is left out, or it would pull the minimum to 0. With c = 1, f = 0
  // and a length of 200 the floor is 0.005.
  if (c != 0 && f != 0)
    s.curvature_floor = std::fmin(f, c) / l;
  else if (c != 0)
    s.curvature_floor = c / l;
  else if (f != 0)
    s.curvature_floor = f / l;
  else
    s.curvature_floor = 0;
  s.one_minus_cos_surface_angle = 1 - std::cos(s.surface_angle * kPi / 180);
  return 0;
}

// Sends the code unshifted and returns the sending status; the debug copy never affects it.
int pxr_gen_message(plexura_process *process, int code, const char *text) {
  if (!process || !text) return -1;
  const int status = process->base->send_uncut(nullptr, code, text);
  debug_copy(process, code, text);
  return status;
}

int pxr_gen_message_data(plexura_process *process, int code, const int *integers, int integer_count,
                         const double *reals, int real_count, const char *text) {
  if (!process || !text) return -1;
  // Only the sent code is shifted; the debug file below receives the code as the caller gave it.
  // Code 0 takes the positive offset.
  const int shifted = code >= 0 ? code + process->positive_code_offset : code + process->negative_code_offset;
  const int status = process->base->send_uncut(nullptr, shifted, text, integers, integer_count, reals, real_count);
  debug_copy(process, code, text);
  return status;
}

// Surface evaluation with one retry on the point clamped into the face's range.
int pxr_cad_face_surface(quorvane_cad_face_t *face, const double uv[2], double xyz[3], double su[3],
                         double sv[3], double suu[3], double suv[3], double svv[3]) {
  const int status = quorvane_cad_face_surface(face, uv, xyz, su, sv, suu, suv, svv);
  if (status == 0) return 0;
  // Clamps a copy, so the caller's point stays as it was even when the result belongs to the
  // clamped one. The status returned is then that of the second evaluation.
  double clamped[2] = {uv[0], uv[1]};
  quorvane_cad_face_check_point_parametric_range(face, clamped, nullptr);
  return quorvane_cad_face_surface(face, clamped, xyz, su, sv, suu, suv, svv);
}

int pxr_cad_face_point(quorvane_cad_face_t *face, const double uv[2], double xyz[3]) {
  return pxr_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Shares the clamped retry, so derivatives asked for just outside the range may be those at the
// clamped point.
int pxr_cad_face_first_derivatives(quorvane_cad_face_t *face, const double uv[2], double su[3],
                                   double sv[3]) {
  return pxr_cad_face_surface(face, uv, nullptr, su, sv, nullptr, nullptr, nullptr);
}
