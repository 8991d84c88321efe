// The adaptation session's ten parameters: set by name from texts, echoed in
// debug mode, checked and frozen by the first run.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adapt/src/adp_session.h"
#include "common/session/param_table.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"

namespace {

// Turns a parameter's name and text into a typed field of the session's adp_params. The id found
// by name ties the parts together: it is the row in kRows, the index into `set`, and the case in
// echo and text_slot, so the enum and the table must keep the same order. quorvane_adapt_set_param
// looks up the row, parses by its kind, stores the value and marks it set; "verbose" and
// "components" are also passed to the tetra session. Refusals go through adp_fail, which records
// the code and logs the message.
constexpr char kLibrary[] = "QV-Vozir";
constexpr char kSetter[] = "adapt_set_param";

// Words and booleans are read whole in exact case; the real is read whole
// in decimal; integers take the C forms ("0x10", "010").
using word_defs = qv::param_defs<qv::kExactCase>;
using number_defs = qv::param_defs<0>;

// Indexed by adp_param_id.
const qv::param_def kRows[ADP_PARAM_COUNT] = {
    word_defs::boolean("debug"),
    word_defs::boolean("dump"),
    number_defs::integer("verbose"),
    word_defs::text("in"),
    number_defs::integer("max_memory"),
    word_defs::words("components", nullptr, "all|outside_components"),
    word_defs::words("adaptation", nullptr, "volume|surface|both"),
    number_defs::integer("max_number_of_points_per_sizemap"),
    word_defs::boolean("allow_background_vertex_use"),
    number_defs::real("file_io_time"),
};

// Takes ownership of `copy`, which must come from the allocator that quorvane_free serves, or be
// null to clear the slot.
void replace_text(char *&slot, char *copy) {
  quorvane_free(slot);
  slot = copy;
}

// Gives the address of the slot so that callers can replace the text as well as read it. Null
// means the id holds no text, and callers here dereference the result unchecked, so they pass text
// ids only.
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
    default: {
      // The cases above leave only the three text ids, so the slot itself exists; the text in it
      // may still be null.
      char *const *slot = text_slot(s->data.params, id);
      adp_logf(s, 0, "%s: [%s] %s == %s\n", kLibrary, tag, name, *slot ? *slot : "(unset --> default)");
    }
  }
}

// Here the code 4200 is logged as -(7000000 + 4200) = -7004200, and the caller gets -1. The errno
// is passed in as a value rather than read from the global.
int refuse_with_errno(adp_session *s, const char *name, const char *value, int error) {
  return adp_fail(s, 4200, 42, "%s: %s invalid value '%s' (errno=%d: %s)\n", kSetter, name, value, error,
                  std::strerror(error));
}

int refuse(adp_session *s, const char *name, const char *value) {
  return adp_fail(s, 4200, 42, "%s: parameter '%s': bad value '%s'\n", kSetter, name, value ? value : "(null)");
}

// Passes a value on to the tetra session as it was given.
bool forward(adp_session *s, const char *name, const char *value) {
  // Without a tetra session this is false, and the caller reports the value as refused.
  return s->tetra && quorvane_tetra_set_param(s->tetra, name, value) == QUORVANE_STATUS_OK;
}

}  // namespace

void adp_params_free(adp_params &p) {
  // The slots are left null, so a later set or a second release finds no stale pointer.
  for (int id : {ADP_IN, ADP_COMPONENTS, ADP_ADAPTATION}) replace_text(*text_slot(p, id), nullptr);
}

int adp_check_parameters(adp_session *s) {
  // Succeeds once per session; a repeated call gets -1. No value is examined here, since each was
  // judged when it was set.
  if (s->data.checked) return -1;
  if (s->data.params.debug) adp_logf(s, 0, "%s: [debug] checking parameters\n", kLibrary);
  s->data.checked = 1;
  return 0;
}

void adp_echo_parameters(adp_session *s) {
  const adp_params &p = s->data.params;
  if (!p.debug) return;
  // The loop relies on file_io_time being the last id. A level of 3 to 10 echoes the first nine
  // parameters, and 11 or more adds file_io_time.
  if (p.verbose > 2)
    for (int id = ADP_DEBUG; id < ADP_FILE_IO_TIME; ++id) echo(s, id, "debug");
  if (p.verbose > 10) echo(s, ADP_FILE_IO_TIME, "debug");
}

extern "C" quorvane_status_t quorvane_adapt_set_param(quorvane_adapt_session_t *s, const char *name,
                                                      const char *value) {
  if (!s) return -1;
  adp_params &p = s->data.params;
  const bool io_time = name && std::strcmp(name, "file_io_time") == 0;
  // Judged on the settings before this call, so the call that first turns debug on is not traced
  // itself.
  const bool traced = p.debug && p.verbose > (io_time ? 10 : 2);
  if (traced)
    adp_logf(s, 0, "%s: [debug3] asking for parameter '%s' to be set to '%s'\n", kSetter, name ? name : "(null)",
             value ? value : "(null)");
  // file_io_time passes this gate, so it can still be set once the other parameters are frozen.
  if (!io_time && adp_frozen(s)) return -1;

  const int id = qv::find_param(kRows, ADP_PARAM_COUNT, name);
  if (id < 0) {
    adp_fail(s, 4000, 40, "%s: unknown parameter '%s'\n", kSetter, name ? name : "(null)");
    return -1;
  }
  // Shows the value held before the change, as nothing has been stored yet.
  if (traced) echo(s, id, "debug3");
  if (!value) return refuse(s, name, value);

  const qv::param_def &r = kRows[id];
  qv::param_value read;
  switch (r.kind) {
    case qv::param_kind::boolean: {
      if (qv::parse_param(r, value, read) != qv::param_result::ok) return refuse(s, name, value);
      const int on = read.number != 0;
      if (id == ADP_DEBUG) {
        p.debug = on;
        // Debug brings dump with it, but turning debug off leaves dump on. A later "dump" call can
        // still switch it off alone.
        if (on) p.dump = 1;
      } else if (id == ADP_DUMP) {
        p.dump = on;
      } else {
        p.allow_background = on;
      }
      break;
    }
    case qv::param_kind::integer: {
      long long v = 0;
      // The two failures differ only in the errno reported: ERANGE for a number too large to hold,
      // EINVAL for other bad text.
      switch (qv::parse_param_c_integer(value, v)) {
        case qv::param_result::ok: break;
        case qv::param_result::out_of_range: return refuse_with_errno(s, name, value, ERANGE);
        default: return refuse_with_errno(s, name, value, EINVAL);
      }
      if (id == ADP_VERBOSE) {
        // The tetra session reads decimal only: it gets the number as read.
        char decimal[24];
        // Written before the sign is dropped below, so the tetra session sees the original level.
        // "0x10" is sent as "16"; "-5" is sent as "-5" while this session stores level 5 with
        // debug on.
        std::snprintf(decimal, sizeof decimal, "%lld", v);
        // Stored before the tetra session judges it; a negative level is
        // debug mode at its magnitude.
        if (v < 0) {
          p.debug = 1;
          // Negating LLONG_MIN would overflow, so it becomes the largest level instead.
          v = v == LLONG_MIN ? LLONG_MAX : -v;
        }
        p.verbose = v;
        // Marked before forwarding: if the tetra session refuses, the call fails but the new level
        // stays stored and counts as set.
        p.set[id] = 1;
        if (!forward(s, "verbose", decimal)) return refuse(s, name, value);
      } else if (id == ADP_MAX_MEMORY) {
        p.max_memory = v;
      } else {
        p.max_points = v;
      }
      break;
    }
    case qv::param_kind::real:
      // Every parse failure of a real is reported as EINVAL, out-of-range values included.
      if (qv::parse_param(r, value, read) != qv::param_result::ok) return refuse_with_errno(s, name, value, EINVAL);
      p.file_io_time = read.number;
      break;
    case qv::param_kind::keyword:
      if (qv::parse_param(r, value, read) != qv::param_result::ok) return refuse(s, name, value);
      // An accepted keyword is stored just like free text, as the caller's own spelling.
      [[fallthrough]];
    case qv::param_kind::text: {
      char *copy = qv::strdup(value);
      // The old text is still in its slot at this point, so running out of memory loses nothing.
      if (!copy) return refuse_with_errno(s, name, value, ENOMEM);
      replace_text(*text_slot(p, id), copy);
      if (id == ADP_COMPONENTS) {
        // As with "verbose", a refusal by the tetra session leaves the new text stored and marked
        // as set.
        p.set[id] = 1;
        if (!forward(s, "components", value)) return refuse(s, name, value);
      }
      break;
    }
    case qv::param_kind::size: return refuse(s, name, value);  // no such row
  }
  p.set[id] = 1;
  return 0;
}

const qv::param_def *adp_parameter_definitions(int *count) {
  // `count` may be null when the caller wants only the table, which is static and not to be freed.
  if (count) *count = ADP_PARAM_COUNT;
  return kRows;
}
