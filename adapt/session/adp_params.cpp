// The adaptation session's ten parameters: set by name from texts, echoed in
// debug mode, checked and frozen by the first run.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "adapt/session/adp_session.h"
#include "common/session/param_table.h"
#include "quorvane/alloc.h"

namespace {

constexpr char kLibrary[] = "QV-Vozir";
// Prefixes the refusal messages, while kLibrary prefixes the debug traces and the echo.
constexpr char kSetter[] = "adapt_set_param";

// Selects the branch of quorvane_adapt_set_param that reads the value. A words row is a text held
// to a fixed list, so it ends in the same branch as text.
enum class kind { boolean, integer, real, text, words };

struct row {
  const char *name;
  kind form;
  const char *words;  // the accepted texts of a words row, '|'-separated, exact case
};

// Indexed by adp_param_id.
const row kRows[ADP_PARAM_COUNT] = {
    {"debug", kind::boolean, nullptr},
    {"dump", kind::boolean, nullptr},
    {"verbose", kind::integer, nullptr},
    {"in", kind::text, nullptr},
    {"max_memory", kind::integer, nullptr},
    {"components", kind::words, "all|outside_components"},
    {"adaptation", kind::words, "volume|surface|both"},
    {"max_number_of_points_per_sizemap", kind::integer, nullptr},
    {"allow_background_vertex_use", kind::boolean, nullptr},
    {"file_io_time", kind::real, nullptr},
};

// The index found doubles as the adp_param_id, so it also serves for p.set and text_slot. Names
// match in exact case; -1 stands for a null or unknown name.
int find_row(const char *name) {
  if (!name) return -1;
  for (int i = 0; i < ADP_PARAM_COUNT; ++i)
    if (std::strcmp(name, kRows[i].name) == 0) return i;
  return -1;
}

// On refusal out keeps what it held. Matching is exact, so "Yes" and "on" are refused.
bool read_boolean(const char *text, int &out) {
  if (!std::strcmp(text, "yes") || !std::strcmp(text, "1") || !std::strcmp(text, "true")) {
    out = 1;
    return true;
  }
  if (!std::strcmp(text, "no") || !std::strcmp(text, "0") || !std::strcmp(text, "false")) {
    out = 0;
    return true;
  }
  return false;
}

// The base comes from the text ("0x" hexadecimal, a leading 0 octal); the
// whole text must be read. Fills *error with 22 (form) or 34 (range).
bool read_integer(const char *text, long &out, int &error) {
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would refuse
  // a good number.
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text, &end, 0);
  // An empty text stops at its start and "12k" stops at the k. "010" reads as 8, but "09" stops at
  // the 9 and is refused.
  if (end == text || *end != '\0') {
    error = EINVAL;
    return false;
  }
  if (errno == ERANGE) {
    error = ERANGE;
    return false;
  }
  out = v;
  return true;
}

// Compares whole words by length first: "out" does not match "outside_components". For "both" in
// "volume|surface|both" the lengths tried are 6, 7 and then 4.
bool in_words(const char *text, const char *words) {
  const std::size_t n = std::strlen(text);
  for (const char *p = words; *p;) {
    const char *bar = std::strchr(p, '|');
    const std::size_t len = bar ? static_cast<std::size_t>(bar - p) : std::strlen(p);
    if (len == n && std::strncmp(p, text, n) == 0) return true;
    // The last word has no bar after it; stepping one further would pass the terminator.
    p += len + (bar ? 1 : 0);
  }
  return false;
}

// The caller owns the copy, which replace_text later frees; null when memory runs out.
char *copy_text(const char *text) {
  const std::size_t n = std::strlen(text) + 1;
  char *copy = static_cast<char *>(quorvane_malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

void replace_text(char *&slot, char *copy) {
  quorvane_free(slot);
  slot = copy;
}

// Callers use the result without a null test, so a new text parameter needs a case here and a
// place in adp_params_free.
char **text_slot(adp_params &p, int id) {
  switch (id) {
    case ADP_IN: return &p.in;
    case ADP_COMPONENTS: return &p.components;
    case ADP_ADAPTATION: return &p.adaptation;
    default: return nullptr;
  }
}

// One parameter's value in the echo's form, under `tag`.
void echo(adp_session *s, int id, const char *tag) {
  const adp_params &p = s->data.params;
  const char *name = kRows[id].name;
  switch (id) {
    case ADP_DEBUG: adp_logf(s, 0, "%s: [%s] %s == %s\n", kLibrary, tag, name, "yes"); break;  // echoed only in debug mode
    case ADP_DUMP: adp_logf(s, 0, "%s: [%s] %s == %s\n", kLibrary, tag, name, p.dump ? "yes" : "no"); break;
    case ADP_ALLOW_BACKGROUND:
      adp_logf(s, 0, "%s: [%s] %s == %s\n", kLibrary, tag, name, p.allow_background ? "yes" : "no");
      break;
    case ADP_VERBOSE: adp_logf(s, 0, "%s: [%s] %s == %d\n", kLibrary, tag, name, static_cast<int>(p.verbose)); break;
    case ADP_MAX_MEMORY: adp_logf(s, 0, "%s: [%s] %s == %d\n", kLibrary, tag, name, static_cast<int>(p.max_memory)); break;
    case ADP_MAX_POINTS: adp_logf(s, 0, "%s: [%s] %s == %d\n", kLibrary, tag, name, static_cast<int>(p.max_points)); break;
    case ADP_FILE_IO_TIME: adp_logf(s, 0, "%s: [%s] %s == %g\n", kLibrary, tag, name, p.file_io_time); break;
    // Takes the text parameters only: a new parameter of another form needs its own case above,
    // since text_slot would return null for it.
    default: {
      char *const *slot = text_slot(s->data.params, id);
      adp_logf(s, 0, "%s: [%s] %s == %s\n", kLibrary, tag, name, *slot ? *slot : "(unset --> default)");
    }
  }
}

int refuse_with_errno(adp_session *s, const char *name, const char *value, int error) {
  return adp_fail(s, 4200, 42, "%s: %s invalid value '%s' (errno=%d: %s)\n", kSetter, name, value, error,
                  std::strerror(error));
}

int refuse(adp_session *s, const char *name, const char *value) {
  return adp_fail(s, 4200, 42, "%s: parameter '%s': bad value '%s'\n", kSetter, name, value ? value : "(null)");
}

// Passes a value on to the tetra session as it was given.
bool forward(adp_session *s, const char *name, const char *value) {
  return s->tetra && quorvane_tetra_set_param(s->tetra, name, value) == QUORVANE_STATUS_OK;
}

}  // namespace

void adp_params_free(adp_params &p) {
  for (int id : {ADP_IN, ADP_COMPONENTS, ADP_ADAPTATION}) replace_text(*text_slot(p, id), nullptr);
}

// Succeeds once per session; quorvane_adapt_compute tests the flag first so that a second run is
// not turned away.
int adp_check_parameters(adp_session *s) {
  if (s->data.checked) return -1;
  if (s->data.params.debug) adp_logf(s, 0, "%s: [debug] checking parameters\n", kLibrary);
  s->data.checked = 1;
  return 0;
}

void adp_echo_parameters(adp_session *s) {
  const adp_params &p = s->data.params;
  if (!p.debug) return;
  // Relies on file_io_time having the last id. Level 3 echoes the others; file_io_time is added
  // from level 11.
  if (p.verbose > 2)
    for (int id = ADP_DEBUG; id < ADP_FILE_IO_TIME; ++id) echo(s, id, "debug");
  if (p.verbose > 10) echo(s, ADP_FILE_IO_TIME, "debug");
}

extern "C" quorvane_status_t quorvane_adapt_set_param(quorvane_adapt_session_t *s, const char *name,
                                                      const char *value) {
  if (!s) return -1;
  adp_params &p = s->data.params;
  const bool io_time = name && std::strcmp(name, "file_io_time") == 0;
  // Fixed before any change, so the call that turns debug on is not traced itself.
  const bool traced = p.debug && p.verbose > (io_time ? 10 : 2);
  if (traced)
    adp_logf(s, 0, "%s: [debug3] asking for parameter '%s' to be set to '%s'\n", kSetter, name ? name : "(null)",
             value ? value : "(null)");
  // Comes before the lookup, so a frozen session answers an unknown name with a silent -1 too.
  if (!io_time && adp_frozen(s)) return -1;

  const int id = find_row(name);
  if (id < 0) {
    adp_fail(s, 4000, 40, "%s: unknown parameter '%s'\n", kSetter, name ? name : "(null)");
    return -1;
  }
  // Shows the value still in force, before this call changes it.
  if (traced) echo(s, id, "debug3");
  if (!value) return refuse(s, name, value);

  const row &r = kRows[id];
  switch (r.form) {
    case kind::boolean: {
      int on;
      if (!read_boolean(value, on)) return refuse(s, name, value);
      if (id == ADP_DEBUG) {
        p.debug = on;
        // Turning debug off leaves dump as it is; setting dump to "no" after debug gives debug
        // without dump files.
        if (on) p.dump = 1;
      } else if (id == ADP_DUMP) {
        p.dump = on;
      } else {
        p.allow_background = on;
      }
      break;
    }
    case kind::integer: {
      long v;
      int error = 0;
      if (!read_integer(value, v, error)) return refuse_with_errno(s, name, value, error);
      if (id == ADP_VERBOSE) {
        // Stored before the tetra session judges it; a negative level is
        // debug mode at its magnitude.
        if (v < 0) {
          p.debug = 1;
          // "-3" gives debug on and level 3. LONG_MIN has no positive counterpart in a long, so it
          // becomes LONG_MAX. A later positive level does not turn debug off.
          v = v == LONG_MIN ? LONG_MAX : -v;
        }
        p.verbose = v;
        p.set[id] = 1;
        if (!forward(s, "verbose", value)) return refuse(s, name, value);
      } else if (id == ADP_MAX_MEMORY) {
        p.max_memory = v;
      } else {
        p.max_points = v;
      }
      break;
    }
    case kind::real: {
      double v;
      // The parser only says yes or no, so a refusal here is always reported as EINVAL.
      if (!qv::parse_param_real(value, v)) return refuse_with_errno(s, name, value, EINVAL);
      p.file_io_time = v;
      break;
    }
    case kind::words:
      if (!in_words(value, r.words)) return refuse(s, name, value);
      [[fallthrough]];
    case kind::text: {
      // Copied before the old text is released, so running out of memory keeps the previous value.
      char *copy = copy_text(value);
      if (!copy) return refuse_with_errno(s, name, value, ENOMEM);
      replace_text(*text_slot(p, id), copy);
      if (id == ADP_COMPONENTS) {
        // Like verbose, stored and marked as set before the tetra session judges it, so a refusal
        // there leaves the new value in place.
        p.set[id] = 1;
        if (!forward(s, "components", value)) return refuse(s, name, value);
      }
      break;
    }
  }
  // Lets the run tell a given value from a default: max_memory, for one, is passed to the meshers
  // only when marked here.
  p.set[id] = 1;
  return 0;
}
