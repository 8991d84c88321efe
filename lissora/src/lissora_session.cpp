// The optimiser's session: its parameters (each one acts or is refused when
// set), its inputs, compute and the hand-out of the results.

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "maker_block.h"
#include "common/numerics/number_io.h"
#include "common/support/qv_memory.h"
#include "core/port/core_banner_port.h"
#include "core/port/core_session_port.h"
#include "lissora/kernel/measures/lissora_measures.h"
#include "lissora/src/lissora_session.h"
#include "quorvane/alloc.h"

namespace {

// The status of the process's last compute: the interface reads it without a
// session, so it is one value for the whole process.
std::atomic<int> g_exe_status{0};

using defs = qv::param_defs<qv::kExactCase>;
// The range runs from 0 to the largest finite double, so in practice only negative sizes fall
// outside it. kRelative is set for size rows alone, and both defaults given through this helper,
// 0.005r and 0.001r, are written in that form. Without a default text the row starts with no
// value.
constexpr qv::param_def size_def(const char *name, const char *default_text = nullptr) {
  return {name, nullptr, qv::param_kind::size, 0, 1.7976931348623157e308, qv::kExactCase | qv::kRelative, nullptr,
          default_text};
}

// A number kind limited to [lo, hi] (lo itself refused with kMinOpen,
// hi with kMaxOpen).
constexpr qv::param_def ranged(qv::param_def d, double lo, double hi, unsigned open = 0) {
  // The definition arrives by value, so the row built by defs is copied, narrowed and returned.
  // The open flags are added to those already there, which keeps kExactCase. With lo 0, hi 180 and
  // both open flags, 0 and 180 are refused while 0.1 and 179.9 pass.
  d.min = lo;
  d.max = hi;
  d.flags |= open;
  return d;
}
// The largest finite double, used as an upper bound where a parameter has no real limit.
constexpr double kAny = 1.7976931348623157e308;

// Every parameter the optimiser takes, with the form of its value and its
// default.
const qv::param_def kParams[] = {
    defs::text("data_parameters"),
    defs::boolean("debug", nullptr, "no"),
    defs::boolean("dump", nullptr, "no"),
    defs::integer("verbose", nullptr, "3"),
    defs::text("in"),
    defs::boolean("use_deprecated_errors", nullptr, "no"),
    ranged(defs::integer("max_memory"), 0, 2147483647.0),
    size_def("min_size", "0.005r"),
    size_def("max_size"),
    ranged(defs::real("gradation", nullptr, "1.3"), 1, kAny),
    defs::words("metric", nullptr, "iso|isotropic|aniso|anisotropic"),
    defs::boolean("use_surface_proximity", nullptr, "no"),
    ranged(defs::integer("surface_proximity_layers"), 0, 2147483647.0),
    ranged(defs::real("surface_proximity_gradation"), 1, kAny),
    defs::boolean("use_volume_proximity", nullptr, "no"),
    ranged(defs::integer("volume_proximity_layers"), 0, 2147483647.0),
    ranged(defs::real("volume_proximity_gradation"), 1, kAny),
    defs::words("geometric_size_mode", nullptr, "none|global|local"),
    size_def("chordal_error", "0.001r"),
    ranged(defs::real("geometric_approximation_angle", nullptr, "15"), 0, 180, qv::kMinOpen | qv::kMaxOpen),
    defs::words("physical_size_mode", nullptr, "none|global|local"),
    defs::boolean("ridge_on_reference_lines", nullptr, "no"),
    defs::boolean("size_wo_geom", nullptr, "no"),
    defs::boolean("uniform_flat_subdivision", nullptr, "no"),
    ranged(defs::integer("uniform_subdivide_level", nullptr, "2"), 0, 2147483647.0),
    defs::boolean("save_connex_component", nullptr, "no"),
    ranged(defs::real("ridge_angle", nullptr, "45"), 0, 180),
    defs::words("tags", nullptr, "respect|clear|ignore", "respect"),
    defs::boolean("remove_bad_input_surface_elements", nullptr, "no"),
    ranged(defs::real("bad_input_surface_element_aspect_ratio", nullptr, "200"), 1, kAny),
    defs::boolean("sizemap_is_nodal", nullptr, "no"),
    defs::words("optimisation", nullptr, "yes|no|only|check_only|geometry", "yes"),
    defs::words("split_overconstrained_elements", nullptr, "yes|no|only", "no"),
    defs::boolean("swap_surface_edges", nullptr, "yes"),
    defs::words("element_order", nullptr, "linear|quadratic", "linear"),
    defs::words("element_generation", nullptr, "triangle|full_quad", "triangle"),
    defs::boolean("enrich", nullptr, "yes"),
    defs::boolean("Hausdorff_like", nullptr, "no"),
    defs::boolean("sand_paper", nullptr, "no"),
    defs::boolean("create_nodes_on_flat_edge", nullptr, "no"),
    defs::boolean("compute_ridges", nullptr, "yes"),
    ranged(defs::integer("target_vertex_count"), 0, 2147483647.0),
    defs::boolean("print_skewness", nullptr, "no"),
    defs::boolean("extended_mesh", nullptr, "no"),
    defs::real("file_io_time", nullptr, "0"),
};
// A row's position in the table is the parameter's index everywhere: in params.find,
// params.definition and the bits of set_bits. There are 45 rows, so indexes run from 0 to 44.
constexpr int kParamCount = static_cast<int>(sizeof kParams / sizeof kParams[0]);

// Values of the right form that this optimiser has no way to honour: a
// parameter given one of them is refused, with the reason, rather than
// accepted and ignored. An empty value list refuses every value.
struct refusal {
  // Must be spelled exactly as in kParams, because the lookup uses strcmp. A row whose name
  // differs would never match, and its values would be accepted.
  const char *name;
  const char *values;  // '|'-separated, "" for every value
  const char *reason;
};
// Consulted only when a caller sets a parameter, not for defaults. That is why
// uniform_subdivide_level can have the default 2 while every value given for it is refused.
const refusal kRefused[] = {
    {"use_surface_proximity", "yes|1|true", "surface proximity is not available"},
    {"surface_proximity_layers", "", "surface proximity is not available"},
    {"surface_proximity_gradation", "", "surface proximity is not available"},
    {"volume_proximity_gradation", "", "the proximity layers grow with the surface gradation only"},
    {"ridge_on_reference_lines", "yes|1|true", "ridges come from the angles between faces only"},
    {"uniform_flat_subdivision", "yes|1|true", "uniform subdivision is not available"},
    {"uniform_subdivide_level", "", "uniform subdivision is not available"},
    {"save_connex_component", "yes|1|true", "the surface is kept whole"},
    {"sizemap_is_nodal", "yes|1|true", "sizes are interpolated over the faces"},
    {"optimisation", "only|check_only|geometry", "the surface is always remeshed"},
    {"split_overconstrained_elements", "only", "the surface is always remeshed"},
    {"swap_surface_edges", "no|0|false", "edge swaps are part of every remesh"},
    {"element_order", "quadratic", "the result is linear"},
    {"element_generation", "full_quad", "the result is made of triangles"},
    {"enrich", "no|0|false", "every remesh enriches"},
    {"Hausdorff_like", "yes|1|true", "sizes come from the size map and the geometry only"},
    {"sand_paper", "yes|1|true", "sand papering is not available"},
    {"create_nodes_on_flat_edge", "yes|1|true", "new vertices lie on the rebuilt surface"},
    {"extended_mesh", "yes|1|true", "the extended mesh is not available"},
};

// The refused values are read as the parameter's row reads its value
// (blanks trimmed), so " yes" is refused where "yes" is.
const refusal *refused(const qv::param_def &def, const char *value) {
  for (const refusal &r : kRefused) {
    if (std::strcmp(r.name, def.name) != 0) continue;
    if (!*r.values) return &r;
    // A throwaway keyword row whose word list is the refused values, so parse_param does the
    // matching. It takes the flags of the real row, which keeps the case rule the same in both
    // readings. For swap_surface_edges the list is no, 0 and false: a value of 0 parses and is
    // refused, while yes fails to parse and goes on.
    const qv::param_def words{def.name, nullptr, qv::param_kind::keyword, 0, 0, def.flags, r.values, nullptr};
    qv::param_value read;
    if (qv::parse_param(words, value, read) == qv::param_result::ok) return &r;
  }
  return nullptr;
}

// "exe=4012;delay=2": unknown keys and malformed values are refused.
bool read_knobs(const char *text, int &exe, double &delay) {
  // Results are gathered in locals and copied out at the end, so a refused text leaves the
  // caller's variables untouched. A key left out yields 0, which means that setting only the delay
  // also clears an earlier exe.
  int e = 0;
  double d = 0;
  const char *p = text;
  while (*p) {
    const char *end = std::strchr(p, ';');
    const std::size_t len = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    char item[64];
    // One item, key and value together, may have at most 63 characters, since the terminator needs
    // the last byte.
    if (len >= sizeof item) return false;
    std::memcpy(item, p, len);
    item[len] = '\0';
    char *eq = std::strchr(item, '=');
    // Empty items are skipped, so a trailing or doubled semicolon does no harm.
    if (len > 0) {
      if (!eq) return false;
      *eq = '\0';
      if (std::strcmp(item, "exe") == 0) {
        long long v;
        // The upper limit keeps the message number built in fail within -6000000 to -6099999.
        if (!qv::parse_param_integer(eq + 1, v) || v < 0 || v > 99999) return false;
        e = static_cast<int>(v);
      } else if (std::strcmp(item, "delay") == 0) {
        if (!qv::parse_param_real(eq + 1, d) || d < 0 || d > 3600) return false;
      } else {
        return false;
      }
    }
    // Steps over the item and its semicolon if there was one. In the example above, exe=4012 has 8
    // characters, so p moves by 9 to the d of delay. The last item has no semicolon, and p then
    // stops on the terminator, which ends the loop.
    p += len + (end ? 1 : 0);
  }
  exe = e;
  delay = d;
  return true;
}

// Suited to measuring spans, because setting the system's wall clock does not move it. The value
// itself has no calendar meaning.
double monotonic_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One measurement of the result, written as a .bb file: 0, or -1 with a
// message.
int write_measure(quorvane_lissora_session_t *s, const char *kind, const char *file_name) {
  if (!lsr::is_measure(kind)) {
    s->base.sendf(-6004000, "QV-Lissora: unknown extra data kind '%s'\n", kind);
    return -1;
  }
  // release_results empties the surface at the start of each compute, so this also catches a call
  // made before the first successful run.
  if (s->result_surface.triangles.empty()) {
    s->base.sendf(-6007000, "QV-Lissora: no result surface to measure for %s\n", kind);
    return -1;
  }
  std::vector<double> value;
  if (!lsr::measure(kind, s->result_surface, s->result_field, value)) {
    s->base.sendf(-6007000, "QV-Lissora: not enough memory to measure %s\n", kind);
    return -1;
  }
  // This is the one kind that has six values per vertex. It needs an anisotropic map, type 8,
  // while the other kinds have one value per vertex and go into an isotropic map, type 4.
  const bool metric = std::strcmp(kind, "eigen_metric") == 0;
  auto *context = static_cast<quorvane_context_t *>(s->base.context());
  quorvane_mesh_t *mesh = lsr::surface_mesh(context, s->result_surface, false);
  quorvane_sizemap_t *field = mesh ? quorvane_sizemap_new_in_memory(mesh, metric ? 8 : 4) : nullptr;
  bool ok = field != nullptr;
  // The mesh numbers its vertices from 1 and the value array counts from 0. For v = 2 the metric
  // is read from value[12] to value[17] and stored for vertex 3. The loop ends at the first vertex
  // that fails.
  for (int v = 0; ok && v < s->result_surface.vertex_count(); ++v)
    ok = metric ? quorvane_sizemap_aniso_mesh_vertex_set_metric(field, v + 1, &value[6 * static_cast<std::size_t>(v)]) == 0
                : quorvane_sizemap_iso_mesh_vertex_set_size(field, v + 1, &value[static_cast<std::size_t>(v)]) == 0;
  ok = ok && quorvane_sizemap_write_bb(field, file_name) == QUORVANE_STATUS_OK;
  // The map was made on the mesh, so it is deleted first. Both deletions run whether or not the
  // writing succeeded.
  if (field) quorvane_sizemap_delete(field);
  if (mesh) quorvane_mesh_delete(mesh);
  if (!ok) {
    s->base.sendf(-6007000, "QV-Lissora: unable to write %s to '%s'\n", kind, file_name);
    return -1;
  }
  return 0;
}

// One bit per row is needed to record which parameters were set. Adding rows beyond the capacity
// of set_bits stops the build here instead of writing past the array at run time.
static_assert(kParamCount <= 64 * static_cast<int>(sizeof(quorvane_lissora_session_t_::set_bits) / 8));

}  // namespace

// The parameter store is given the static table, which lasts as long as the process.
quorvane_lissora_session_t_::quorvane_lissora_session_t_(quorvane_context_t *context)
    : base(qv::kCoreSessionPort, context, "QV-Lissora"), params(kParams, kParamCount) {}

// Puts the session back to having no result. compute calls it before each run and again when
// remesh throws, so the getters cannot return something left from an earlier run.
void quorvane_lissora_session_t_::release_results() {
  // The caller may have deleted them already: only our own references go.
  if (result_map && !map_handed_out) quorvane_sizemap_delete(result_map);
  if (result && !mesh_handed_out) quorvane_mesh_delete(result);
  result_map = nullptr;
  result = nullptr;
  // The flags belong to the objects just dropped. If they stayed true, the next results would be
  // taken for handed out and would not be deleted.
  mesh_handed_out = map_handed_out = false;
  result_surface = lsr::surface{};
  result_field = lsr::size_field{};
}

// Records the status, sends the message and returns the error status, so callers can end with
// return fail(...). The message number is derived from the code: exe 4012 is sent as -6004012.
int quorvane_lissora_session_t_::fail(int exe, const char *format, ...) {
  g_exe_status.store(exe);
  char text[1024];
  std::va_list args;
  va_start(args, format);
  qv::vformat_c(text, sizeof text, format, args);
  va_end(args);
  base.sendf(-(6000000 + exe), "QV-Lissora: %s\n", text);
  return QUORVANE_STATUS_ERROR;
}

bool quorvane_lissora_session_t_::debug() const { return flag("debug"); }

// The sign is dropped, so -5 and 5 both give level 5.
int quorvane_lissora_session_t_::verbosity() const {
  const double v = number("verbose");
  return static_cast<int>(v < 0 ? -v : v);
}

// Gives the text of a text or keyword parameter. An unknown name, a parameter of another kind or a
// keyword without a value gives null, so callers must test the result.
const char *quorvane_lissora_session_t_::text_param(const char *name) const {
  const int i = params.find(name);
  if (i < 0) return nullptr;
  const qv::param_def &d = params.definition(i);
  const qv::param_value &v = params.value(i);
  if (d.kind == qv::param_kind::text) return v.text;
  if (d.kind != qv::param_kind::keyword || v.keyword < 0) return nullptr;
  // The keyword is written into a buffer that each thread has once, so the next keyword read on
  // the same thread overwrites it. Copy the word if it is needed for longer. The longest word in
  // the table, anisotropic, has 11 characters and fits.
  thread_local char word[32];
  return params.format(i, word, sizeof word) ? word : nullptr;
}

bool quorvane_lissora_session_t_::flag(const char *name) const { return number(name) != 0; }

// An unknown name reads as 0, and therefore as false through flag. A misspelled name gives no
// error here, so names used inside the library must match kParams exactly.
double quorvane_lissora_session_t_::number(const char *name) const {
  const int i = params.find(name);
  return i < 0 ? 0 : params.value(i).number;
}


// Tells a value given by the caller from a default, which number and text_param cannot do. Setting
// a parameter to its own default value still counts as set.
bool quorvane_lissora_session_t_::param_set(const char *name) const {
  const int i = params.find(name);
  return i >= 0 && (set_bits[i / 64] >> (i % 64) & 1u);
}

namespace {

// The optimiser's own banner, at the context's level: the surface mesher
// it runs shows none of its own.
void send_banner(quorvane_lissora_session_t *session, bool end) {
  int level = 0;
  // No banner is shown when the level cannot be read or is not positive.
  if (quorvane_context_get_banner(static_cast<quorvane_context_t *>(session->base.context()), &level) != 0 ||
      level <= 0)
    return;
  session_banner_t *banner = session_banner_new("QV-Lissora", "Quorvane Lissora 1.0-0 (" QV_RELEASE_MONTH ")",
                                                __DATE__ " " __TIME__, QV_MAKER_RIGHTS);
  if (!banner) return;
  session_banner_set_level(banner, level);
  const char *text = end ? session_banner_get_end_text(banner) : session_banner_get_text(banner);
  // The text is obtained from the banner object, so it is sent before that object is deleted.
  if (text && *text) session->base.send_uncut(nullptr, 0, text);
  session_banner_delete(banner);
}

}  // namespace

extern "C" {

quorvane_lissora_session_t *quorvane_lissora_session_new(quorvane_context_t *context) {
  if (!context) return nullptr;
  quorvane_lissora_session_t *session = qv::create<quorvane_lissora_session_t_>(context);
  if (session) send_banner(session, false);
  return session;
}

void quorvane_lissora_session_delete(quorvane_lissora_session_t *session) {
  // The closing banner needs the session's context and message channel, so it is sent before the
  // session is destroyed.
  if (session) send_banner(session, true);
  qv::destroy(session);
}

quorvane_status_t quorvane_lissora_set_message_callback(quorvane_lissora_session_t *session,
                                                        quorvane_message_callback_t callback, void *user_data) {
  if (!session) return QUORVANE_STATUS_ERROR;
  // The cast only changes the pointer's type for storage. The language requires it to be cast back
  // to quorvane_message_callback_t before it is called.
  session->base.set_message_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_lissora_set_interrupt_callback(quorvane_lissora_session_t *session,
                                                          quorvane_interrupt_callback_t callback, void *user_data) {
  if (!session) return QUORVANE_STATUS_ERROR;
  session->base.set_interrupt_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return QUORVANE_STATUS_OK;
}

// Checks run from the name to the form, then to the refused values, and the value is stored last.
// Each failure after the null checks sends a message, except running out of memory, which has its
// own status.
quorvane_status_t quorvane_lissora_set_param(quorvane_lissora_session_t *session, const char *name,
                                             const char *value) {
  if (!session || !name || !value) return QUORVANE_STATUS_ERROR;
  const int index = session->params.find(name);
  if (index < 0) {
    session->base.sendf(-6004000, "QV-Lissora: unknown parameter '%s'\n", name);
    return QUORVANE_STATUS_ERROR;
  }
  if (std::strcmp(name, "data_parameters") == 0) {
    int exe;
    double delay;
    if (!read_knobs(value, exe, delay)) {
      session->base.sendf(-6004000, "QV-Lissora: parameter '%s': bad value '%s'\n", name, value);
      return QUORVANE_STATUS_ERROR;
    }
    // compute reads these two fields rather than parsing the text again. They keep acting on each
    // later compute until data_parameters is set anew.
    session->knob_exe = exe;
    session->knob_delay = delay;
  }
  // The form first: a malformed value is a bad value whatever its meaning.
  qv::param_value probe;
  // A trial reading that stores nothing in the session. It lets a well-formed but refused value be
  // turned away before it replaces the current one.
  const qv::param_result form = session->params.parse(index, value, probe);
  // Reading a text parameter allocates a copy for the probe, which is not needed beyond the check.
  if (probe.text) quorvane_free(probe.text);
  // A malformed value skips the refusal table and goes on to params.set, whose result selects the
  // message below.
  if (form == qv::param_result::ok) {
    if (const refusal *r = refused(session->params.definition(index), value)) {
      session->base.sendf(-6004000, "QV-Lissora: parameter '%s': value '%s' not available: %s\n", name, value,
                          r->reason);
      return QUORVANE_STATUS_ERROR;
    }
  }
  switch (session->params.set(name, value)) {
    case qv::param_result::ok:
      // Marked only after the value was stored, so a failed call does not make the parameter look
      // set. The last row, index 44, uses bit 44 of word 0.
      session->set_bits[index / 64] |= std::uint64_t{1} << (index % 64);
      return QUORVANE_STATUS_OK;
    case qv::param_result::no_memory: return QUORVANE_STATUS_NOMEM;
    case qv::param_result::out_of_range: {
      const qv::param_def &d = session->params.definition(index);
      const bool open_lo = (d.flags & qv::kMinOpen) != 0, open_hi = (d.flags & qv::kMaxOpen) != 0;
      // Limits this large stand for no practical maximum, so only the lower bound is printed. A
      // gradation of 0.5 is answered with "from 1", while a geometric_approximation_angle of 180
      // is answered with "0 (excluded) to 180 (excluded)".
      if (d.max >= 2147483647.0)
        session->base.sendf(-6004000, "QV-Lissora: parameter '%s': bad value '%s': valid values are %s %g\n", name,
                            value, open_lo ? "above" : "from", d.min);
      else
        session->base.sendf(-6004000, "QV-Lissora: parameter '%s': bad value '%s': valid values are %g%s to %g%s\n",
                            name, value, d.min, open_lo ? " (excluded)" : "", d.max, open_hi ? " (excluded)" : "");
      return QUORVANE_STATUS_ERROR;
    }
    default:
      session->base.sendf(-6004000, "QV-Lissora: parameter '%s': bad value '%s'\n", name, value);
      return QUORVANE_STATUS_ERROR;
  }
}

quorvane_status_t quorvane_lissora_set_surface_mesh(quorvane_lissora_session_t *session, quorvane_mesh_t *mesh) {
  if (!session || !mesh) return QUORVANE_STATUS_ERROR;
  // Only the pointer is kept, so the mesh must still exist when compute runs. release_results does
  // not touch it.
  session->surface = mesh;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_lissora_set_sizemap(quorvane_lissora_session_t *session, quorvane_sizemap_t *sizemap) {
  if (!session) return QUORVANE_STATUS_ERROR;
  // A null map is a valid request: it removes the one set before.
  if (!sizemap) {
    session->input_map = nullptr;
    return QUORVANE_STATUS_OK;
  }
  int type = 0, nv_map = -1, nv_surface = -1;
  quorvane_mesh_t *parent = nullptr;
  // The map must be of type 4 or 8 and have a parent mesh whose vertices can be counted. The
  // parent need not be the same object as the input surface: only the vertex counts are compared,
  // and only if a surface has already been set. The tests stop at the first failure, so parent is
  // not used unless it was obtained.
  if (quorvane_sizemap_get_type(sizemap, &type) != QUORVANE_STATUS_OK || (type != 4 && type != 8) ||
      quorvane_sizemap_get_parent_mesh(sizemap, &parent) != QUORVANE_STATUS_OK || !parent ||
      quorvane_mesh_get_vertex_count(parent, &nv_map) != QUORVANE_STATUS_OK ||
      (session->surface && (quorvane_mesh_get_vertex_count(session->surface, &nv_surface) != QUORVANE_STATUS_OK ||
                            nv_surface != nv_map))) {
    session->base.sendf(-6004000, "QV-Lissora: %s\n", "size map incompatible with the surface");
    return QUORVANE_STATUS_ERROR;
  }
  session->input_map = sizemap;
  return QUORVANE_STATUS_OK;
}

// Drops the old results, applies the delay and exe knobs, then runs the remeshing. Results from an
// earlier run that were not handed out are deleted here, even if this run then fails.
quorvane_status_t quorvane_lissora_compute(quorvane_lissora_session_t *s) {
  if (!s) {
    g_exe_status.store(lsr::kNoInput);
    return QUORVANE_STATUS_ERROR;
  }
  s->release_results();
  g_exe_status.store(lsr::kInternal);  // never 0 until the run succeeded
  s->base.clear_interrupt();
  s->base.progress(6009001, 0.0);
  if (!s->surface) return s->fail(lsr::kNoInput, "no input surface");

  if (s->knob_delay > 0) {
    const double until = monotonic_seconds() + s->knob_delay;
    // Waits in steps of 10 ms so that an interrupt is noticed soon. A sleep cut short by a signal
    // does no harm, since the deadline is checked again on each turn.
    while (monotonic_seconds() < until) {
      if (s->base.interrupted()) return s->fail(lsr::kInterrupted, "interrupted");
      const timespec pause{0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  // Also needed without a delay, and it catches an interrupt that arrived during the last pause.
  if (s->base.interrupted()) return s->fail(lsr::kInterrupted, "interrupted");
  // Comes after the delay, so the two knobs combine: with exe=4012;delay=2 the call waits two
  // seconds, then fails with status 4012 and message -6004012.
  if (s->knob_exe != 0) return s->fail(s->knob_exe, "failure asked for by data_parameters");

  const double start = monotonic_seconds();
  int status = 0;
  try {
    status = lsr::remesh(s);
  } catch (...) {  // no exception leaves the library
    // The exception may have come after some results were stored, so they are dropped before the
    // failure is reported.
    s->release_results();
    return s->fail(lsr::kInternal, "not enough memory to remesh the surface");
  }
  // The process status is left as it stands: kInternal from the start of the run, or a later code
  // if fail stored one.
  if (status != 0) return QUORVANE_STATUS_ERROR;
  if (s->verbosity() >= 3)
    s->base.sendf(6000002, "QV-Lissora: surface optimised in %.3f s (file input and output: %.3f s)\n",
                  monotonic_seconds() - start, s->number("file_io_time"));
  s->base.progress(6009001, 100.0);
  // The one place where the status becomes 0, reached after remesh has returned 0.
  g_exe_status.store(0);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_lissora_get_mesh(quorvane_lissora_session_t *session, quorvane_mesh_t **mesh) {
  // There is no result before a successful compute, and none is left once a new compute has begun.
  if (!session || !mesh || !session->result) return QUORVANE_STATUS_ERROR;
  *mesh = session->result;
  // From here on the caller is responsible for deleting the mesh, and the session merely forgets
  // it at the next release. Asking again before then returns the same pointer, not a second mesh.
  session->mesh_handed_out = true;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_lissora_get_sizemap(quorvane_lissora_session_t *session, quorvane_sizemap_t **sizemap) {
  if (!session || !sizemap || !session->result_map) return QUORVANE_STATUS_ERROR;
  *sizemap = session->result_map;
  // Ownership of the map passes separately from that of the mesh: taking one leaves the other with
  // the session.
  session->map_handed_out = true;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_lissora_write_extra_data(quorvane_lissora_session_t *s, const char *kind,
                                                    const char *file_name) {
  if (!s || !kind || !file_name) return QUORVANE_STATUS_ERROR;
  // The measures fill a std::vector, which can throw when memory runs out, and an exception must
  // not cross the C interface.
  try {
    return write_measure(s, kind, file_name) == 0 ? QUORVANE_STATUS_OK : QUORVANE_STATUS_ERROR;
  } catch (...) {  // no exception leaves the library
    s->base.sendf(-6007000, "QV-Lissora: not enough memory to measure %s\n", kind);
    return QUORVANE_STATUS_ERROR;
  }
}

// With several sessions in one process, this is the status stored last by whichever of them ran
// most recently.
int quorvane_lissora_get_EXE_status(void) { return g_exe_status.load(); }

// Wall-clock seconds since the system's epoch, or 0.0 if the clock cannot be read. Unlike
// monotonic_seconds it can jump when the system time is changed, so compute does not use it for
// its timings.
double quorvane_lissora_get_double_realtime(void) {
  timespec t{};
  if (clock_gettime(CLOCK_REALTIME, &t) != 0) return 0.0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // extern "C"
