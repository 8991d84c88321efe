// Proximity sessions: parameters, sizes, the size file and the computation.

#include "tetra/src/proximity.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/support/qv_memory.h"
#include "core/port/core_session_port.h"
#include "common/numerics/number_io.h"
#include "quorvane/mesh_file.h"
#include "quorvane/message.h"
#include "quorvane/statistics.h"
#include "tetra/src/tetra_relay.h"
#include "tetra/src/tetra_session.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"
#include "common/support/side_file.h"

namespace {

// Computes, for each surface vertex, how close the opposite side of the volume is, and turns that
// distance into a size that leaves room for a number of element layers. A compute first sets the
// divisor, then gets a tetrahedral mesh, either from an internal tetra session or from the
// caller's, and finally measures it in prox_measure_volume. The raw distances stay in vertex_size,
// indexed from 1, and are divided only when they are read or written out. The accelerator letter
// decides ownership: 'T' means the tetra session was made here and is deleted here, 't' means it
// belongs to the caller. The surface mesh must be set before a compute, and the compute must come
// before sizes are asked for.
constexpr char kModule[] = "QV-PROX3D";
constexpr double kE = 2.718281828459045;
// Marks a vertex for which no distance was found. It is far larger than ordinary distances, so
// std::min replaces it with the first one found, and the getters recognise an untouched entry by
// comparing for equality.
constexpr double kUnset = 1e32;

prox_state *state_of(quorvane_proximity_session_t *s) { return s ? s->state : nullptr; }

// Sends the text already held in the session's buffer. Without a context or a message callback it
// goes to stderr, tagged by the sign of the code: negative is an error, positive a warning, zero
// plain information.
void emit(quorvane_proximity_session_t *s, int code) {
  const char *text = s && s->state ? s->state->text : "";
  if (s && s->context && s->base->message_callback()) {
    s->base->send(code, text);
    return;
  }
  std::fprintf(stderr, "%s: [no message callback yet] %s%d: %s", kModule,
               code < 0 ? "ERROR " : code > 0 ? "WARNING " : "", code, text);
}

// Formats into the session's text and sends it; returns `status`.
[[gnu::format(printf, 4, 5)]] int say(quorvane_proximity_session_t *s, int status, int code, const char *format,
                                      ...) {
  // The buffer is shared by all messages of the session, so each call overwrites the text of the
  // one before. The status is handed back so that a caller can report and return in one statement.
  va_list args;
  va_start(args, format);
  qv::vformat_c(s->state->text, kProxTextSize, format, args);
  va_end(args);
  emit(s, code);
  return status;
}

// Has the signature the context wants for its attached objects, and also serves session deletion
// and the failure path of construct, so it must cope with a session that is only partly filled in.
// The surface mesh is not deleted here: it stays the caller's.
void destroy(void *object) {
  auto *s = static_cast<quorvane_proximity_session_t *>(object);
  if (prox_state *st = s->state) {
    // The internal tetra session (and its output view, when taken) left the
    // context when made, so this is their only owner: they go exactly once,
    // also when the context goes first, and no view is left behind.
    if (st->accelerator == 'T') {
      if (st->owns_volume_mesh) quorvane_mesh_delete(st->volume_mesh);
      if (st->tetra_session) quorvane_tetra_session_delete(st->tetra_session);
    }
    quorvane_free(st->vertex_size);
    quorvane_free(st->normals);
    qv::key_set_free(st->triangles);
    quorvane_free(st);
  }
  // The base goes after the state, and the session's own memory last, since both are reached
  // through it.
  qv::destroy(s->base);
  quorvane_free(s);
}

// The state is allocated before the session so that an early failure has only one block to give
// back. Once both are linked, any further failure goes through destroy. Fields not assigned here,
// such as the mesh pointers and debug levels, rely on alloc_array returning zeroed memory.
quorvane_proximity_session_t *construct(quorvane_context_t *context) {
  if (!context) return nullptr;
  auto *st = qv::alloc_array<prox_state>(1);
  if (!st) return nullptr;
  auto *s = qv::alloc_array<quorvane_proximity_session_t>(1);
  if (!s) {
    quorvane_free(st);
    return nullptr;
  }
  st->accelerator = 'T';
  // -1 means "not read yet", which is distinct from a mesh that has 0 vertices. Code that sizes
  // arrays from nsurf therefore clamps it to 0 first.
  st->nsurf = st->ntri = st->nsvol = -1;
  st->unset_size = kUnset;
  st->divisor = 1.0;
  st->nb_layers = 1;
  st->gradation = 1.05;
  st->holes = 1;
  st->cosangle = 0.9;
  s->context = context;
  s->state = st;
  s->base = qv::create<qv::session_base>(qv::kCoreSessionPort, context, kModule);
  // Attaching to the context makes it call destroy when it goes first.
  // quorvane_proximity_session_delete detaches again before destroying, so the session is not
  // freed twice.
  if (!s->base || quorvane_context_attach_object(context, s, destroy) != 0) {
    destroy(s);
    return nullptr;
  }
  return s;
}

// Integer and real parameters: parse, check, store, confirm.
struct IntParam {
  const char *label;
  std::int32_t prox_state::*field;
  long low, high;  // accepted range
  const char *range_text;
};

// The whole value, in decimal (number_io.h): errno says why it was refused,
// ERANGE beyond the type, EINVAL for anything else.
bool parse_long(const char *value, long *out) {
  // Reads into a 64-bit value and writes *out only on success, so a refused text leaves the
  // caller's variable alone. The errno set here is what invalid puts into its message.
  std::int64_t v = 0;
  const qv::value_fault fault = qv::read_integer_value(value, LONG_MIN, LONG_MAX, v);
  errno = fault == qv::value_fault::none ? 0 : fault == qv::value_fault::out_of_range ? ERANGE : EINVAL;
  if (errno == 0) *out = static_cast<long>(v);
  return errno == 0;
}

bool parse_real(const char *value, double *out) {
  const qv::value_fault fault = qv::read_real_value(value, *out);
  errno = fault == qv::value_fault::none ? 0 : fault == qv::value_fault::out_of_range ? ERANGE : EINVAL;
  return errno == 0;
}

int invalid(quorvane_proximity_session_t *s, const char *label, const char *name, const char *value) {
  // errno is copied before anything else runs, because formatting and sending the message may
  // change it.
  const int e = errno;
  return say(s, -1, -99000363, "%s: %s ('%s') invalid value '%s' (errno=%d: %s)\n", kModule, label, name, value, e,
             std::strerror(e));
}

// Parses, checks the range, then stores; a refusal at either stage leaves the old setting in
// place.
int set_int(quorvane_proximity_session_t *s, const IntParam &p, const char *name, const char *value) {
  long v = 0;
  if (!parse_long(value, &v)) return invalid(s, p.label, name, value);
  if (v < p.low || v > p.high)
    return say(s, -1, -99000363, "%s: %s ('%s') '%s' out of range (%s)\n", kModule, p.label, name, value,
               p.range_text);
  // The cast cannot lose digits: every IntParam built in quorvane_proximity_set_param has bounds
  // within 0 and kIntMax.
  s->state->*p.field = static_cast<std::int32_t>(v);
  // Tested after the store, so setting debug itself to 3 already confirms that change.
  if (s->state->debug > 2)
    say(s, 0, 0, "%s: [debug3] %s ('%s') := %d\n", kModule, p.label, name, s->state->*p.field);
  return 0;
}

int set_real(quorvane_proximity_session_t *s, const char *label, double prox_state::*field, const char *name,
             const char *value) {
  double v = 0;
  if (!parse_real(value, &v)) return invalid(s, label, name, value);
  // For gradation only, a value outside [1/e, e] brings a warning and is still stored. For example
  // 0.3 * e is about 0.82, below 1, so 0.3 warns, while 0.4 * e is about 1.09 and passes silently.
  if (field == &prox_state::gradation && (v * kE < 1 || v > kE))
    say(s, 0, 99000267, "%s: gradation ('%s') '%s' out of range ([1/e;e] is the valid range, with e=%g)\n",
        kModule, name, value, kE);
  s->state->*field = v;
  if (s->state->debug > 2) say(s, 0, 0, "%s: [debug3] %s ('%s') := %g\n", kModule, label, name, v);
  return 0;
}

constexpr long kIntMax = 2147483647L;

// Reads surface vertex v's coordinates.
bool surface_xyz(quorvane_mesh_t *mesh, int v, double xyz[3]) {
  return quorvane_mesh_get_vertex_coordinates(mesh, v, xyz) == 0;
}

// The debug files go only into the directory the caller set.
bool debug_path(const prox_state *st, const char *name, std::string *path) {
  // With no directory set this returns false, and the callers then skip the debug file without
  // treating it as an error.
  if (st->debug_directory[0] == '\0') return false;
  *path = std::string(st->debug_directory) + "/" + name;
  return true;
}

// nsurf, ntri and vertex_size (all unset) from the surface mesh.
int read_surface(quorvane_proximity_session_t *s, int code_nv, int code_nt, int code_alloc) {
  // Resets every raw size to unset, so it has to run before anything writes marks or distances for
  // this compute.
  prox_state *st = s->state;
  int n = 0;
  if (quorvane_mesh_get_vertex_count(st->surface_mesh, &n) != 0)
    return say(s, -1, code_nv, "%s: unable to get surface vertex count\n", kModule);
  st->nsurf = n;
  if (quorvane_mesh_get_triangle_count(st->surface_mesh, &n) != 0)
    return say(s, -1, code_nt, "%s: unable to get surface triangle count\n", kModule);
  st->ntri = n;
  // One entry more than there are vertices, because indices run from 1 and entry 0 is unused. The
  // result goes into a local first, so a failed allocation does not overwrite the pointer the
  // state still owns.
  double *sizes = qv::realloc_array(st->vertex_size, std::max(0, st->nsurf) + 1LL);
  if (!sizes) return say(s, -1, code_alloc, "%s: unable to allocate vertex_size (surface)\n", kModule);
  st->vertex_size = sizes;
  std::fill_n(sizes, std::max(0, st->nsurf) + 1, st->unset_size);
  return 0;
}

int volume_stats(quorvane_proximity_session_t *s, int code) {
  // Does nothing and succeeds at debug levels 0 and 1; from 2 on, a failure to produce the
  // statistics fails the compute.
  if (s->state->debug > 1 && quorvane_mesh_compute_statistics(s->state->volume_mesh) != 0)
    return say(s, -1, code, "%s: unable to write vol stats\n", kModule);
  return 0;
}

// The tetra session's output view into volume_mesh. A failed request may
// leave its out-argument as it was, so it gets a fresh one: a view from an
// earlier compute must not pass for this one's.
bool take_volume_mesh(prox_state *st) {
  quorvane_mesh_t *view = nullptr;
  if (quorvane_tetra_get_mesh(st->tetra_session, &view) != 0 || !view) return false;
  // An earlier view is deleted only when it is owned and differs from the new one. If the tetra
  // session returns the same view again, both the pointer and the ownership flag stay as they are.
  if (st->volume_mesh != view && st->owns_volume_mesh) {
    quorvane_mesh_delete(st->volume_mesh);
    st->owns_volume_mesh = 0;
  }
  st->volume_mesh = view;
  return true;
}

// The volume mesh from an internal tetra session; the vertex offset in *o.
int internal_volume(quorvane_proximity_session_t *s, int *o) {
  // Runs the internal tetra session on the surface. The session is made on the first compute and
  // kept for later ones, while the parameters and the message callback are set again each time.
  prox_state *st = s->state;
  if (st->verbose > 0) say(s, 0, 0, "   --- using Quarnex-ortek accelerator\n");
  if (!st->tetra_session) {
    st->tetra_session = quorvane_tetra_session_new(s->context);
    if (!st->tetra_session) return say(s, -1, -99000685, "%s: unable to create Tetra session\n", kModule);
    // Owned by this session alone: destroyed once whichever goes first.
    quorvane_context_detach_object(s->context, st->tetra_session);
  }
  quorvane_tetra_session_t *t = st->tetra_session;
  if (quorvane_tetra_set_param(t, "verbose", "0") != 0)
    return say(s, -1, -99000687, "%s: unable to set verbosity\n", kModule);
  // On a repeated compute the tetra session already holds this surface, so it is not set a second
  // time.
  if (t->surface_mesh != st->surface_mesh && quorvane_tetra_set_surface_mesh(t, st->surface_mesh) != 0)
    return say(s, -1, -99000723, "%s: unable to set Tetra session surface mesh\n", kModule);
  // This must come before the boundary run: during that run prox_tetra_message_relay writes marks
  // into vertex_size and checks indices against nsurf. Called later, it would wipe those marks.
  if (read_surface(s, -99000725, -99000726, -99000728) != 0) return -1;
  char holes[16];
  std::snprintf(holes, sizeof holes, "%d", st->holes);
  if (quorvane_tetra_set_param(t, "component", holes) != 0)
    return say(s, -1, -99000743, "%s: unable to set component\n", kModule);
  if (quorvane_tetra_set_param(t, "use_deprecated_errors", "yes") != 0)
    return say(s, -1, -99000752, "%s: unable to set use_deprecated_errors\n", kModule);
  if (quorvane_tetra_set_param(t, "max_error_count", "200") != 0)
    return say(s, -1, -99000753, "%s: unable to set max error count\n", kModule);
  if (quorvane_tetra_set_message_callback(t, prox_tetra_message_relay, s) != 0)
    return say(s, -1, -99000755, "%s: unable to set quarnex message callback\n", kModule);
  // Only running out of memory stops here. Any other non-zero status goes on with whatever view
  // the session can give, and is looked at again below to find the vertex offset.
  const int r = quorvane_tetra_mesh_boundary(t);
  if (r == QUORVANE_STATUS_NOMEM) return say(s, -1, -99000761, "%s: unable to do mesh skin (not enough memory)\n", kModule);
  t->typeout = 3;
  if (!take_volume_mesh(st)) return say(s, -1, -99000775, "%s: unable to get volume mesh\n", kModule);
  // A view made in this session's context is ours alone from here; one made
  // in the surface's other context stays there, as that context may go first.
  quorvane_context_t *view_context = nullptr;
  // The ownership test keeps a view that is already ours from being detached again when a later
  // compute returns the same one.
  if (!st->owns_volume_mesh && quorvane_mesh_get_context(st->volume_mesh, &view_context) == 0 &&
      view_context == s->context) {
    quorvane_context_detach_object(view_context, st->volume_mesh);
    st->owns_volume_mesh = 1;
  }
  *o = 0;
  // After an unsuccessful run the offset is found by comparing vertex 1 of both meshes. A squared
  // distance above 1e-5 gives offset 8, otherwise 0: points 0.01 apart give 1e-4 and so 8, points
  // 0.001 apart give 1e-6 and so 0.
  if (r != 0) {
    double a[3] = {}, b[3] = {};
    surface_xyz(st->surface_mesh, 1, a);
    const int stat = quorvane_mesh_get_vertex_coordinates(st->volume_mesh, 1, b);
    const double d2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
    *o = d2 > 1e-5 ? 8 : 0;
    if (st->debug > 1)
      say(s, 0, 0, "%s:%d: [debug2] %s: skin vs vol vert #%d: %g %g %g  delta=%g bd=%d (stat=%d)\n", __FILE__,
          __LINE__, kModule, 1, a[0], a[1], a[2], d2, *o, stat);
  } else if (volume_stats(s, -99000778) != 0) {
    return -1;
  }
  std::string path;
  if (st->debug > 4 && debug_path(st, "Prox3D-debug-volume.mesh", &path) &&
      quorvane_mesh_write_mesh(st->volume_mesh, path.c_str()) != 0)
    return say(s, -1, -99000799, "%s: unable to write vol mesh [debug5]\n", kModule);
  return 0;
}

// The current mesh of the caller's tetra session.
int existing_volume(quorvane_proximity_session_t *s, int *o) {
  // Counterpart of internal_volume for a caller's tetra session: nothing is meshed and no
  // ownership is taken, and the offset is the session's own voffset.
  prox_state *st = s->state;
  *o = static_cast<int>(st->tetra_session->voffset);
  if (!take_volume_mesh(st))
    return say(s, -1, -99000812, "%s: unable to get volume mesh\n", kModule);
  if (volume_stats(s, -99000814) != 0) return -1;
  return read_surface(s, -99000817, -99000818, -99000819);
}

// Debug listing that pairs surface vertex l with volume vertex l + o, so that a wrong offset shows
// up as differing coordinates. Surface vertices that cannot be read are left out.
void list_vertices(quorvane_proximity_session_t *s, quorvane_mesh_t *volume, int o) {
  const int last = s->state->nsvol - o;
  for (int l = 1; l <= last; ++l) {
    double xyz[3] = {};
    if (surface_xyz(s->state->surface_mesh, l, xyz))
      say(s, 0, 0, "%s:%d: [debug6] %s: skin vert #%d: %g %g %g (stat=%d)\n", __FILE__, __LINE__, kModule, l, xyz[0],
          xyz[1], xyz[2], 0);
    const int stat = quorvane_mesh_get_vertex_coordinates(volume, l + o, xyz);
    say(s, 0, 0, "%s:%d: [debug6] %s: vol  vert #%d: %g %g %g (stat=%d)\n", __FILE__, __LINE__, kModule, l + o, xyz[0],
        xyz[1], xyz[2], stat);
    // Shows the first ten and at most the last ten pairs. The loop's own increment follows, hence
    // the -1: with last = 50 the listing goes on at 41, with last = 15 it goes on at 11 and
    // nothing is repeated.
    if (l == 10) {
      say(s, 0, 0, "%s:%d: --------------------\n", __FILE__, __LINE__);
      l = std::max(11, last - 9) - 1;
    }
  }
}

}  // namespace

// Installed on the internal tetra session with the proximity session as user data. It forwards
// messages to the caller's callback and, when asked, marks the vertices named by intersection
// errors.
int prox_tetra_message_relay(quorvane_message_t *message, void *user_data) {
  auto *s = static_cast<quorvane_proximity_session_t *>(user_data);
  if (!s || !s->state) return 0;
  prox_state *st = s->state;
  int code = 0;
  quorvane_message_get_code(message, &code);
  // These two codes are held back unless verbose is above 1. This affects forwarding only; the
  // marking below looks at every message.
  if ((code != 1003500 && code != 1001001) || st->verbose > 1)
    // Handed on as it came, sender and data included.
    if (auto callback = reinterpret_cast<quorvane_message_callback_t>(s->base->message_callback()))
      callback(message, s->base->message_user_data());
  // Codes from -1003107 to -1003103 carry the numbers to mark, read one by one as integer data. A
  // mark is -1, and since later updates take the minimum with a positive distance, it survives the
  // measuring and reaches the caller undivided.
  if (st->mark_intersections == 1 && code >= -(1000000 + 3107) && code <= -(1000000 + 3103) && st->vertex_size) {
    int count = 0;
    quorvane_message_get_integer_data_count(message, &count);
    for (int n = 1; n <= count; ++n) {
      int v = 0;
      if (quorvane_message_get_integer_data(message, n, n, &v) != 0) continue;
      // The table holds the surface vertices only at this point.
      if (v >= 1 && v <= st->nsurf) st->vertex_size[v] = -1;
    }
  }
  return 0;
}

void prox_triangle_normal(const double a[3], const double b[3], const double c[3], double n[3]) {
  // The product takes c-a before b-a, so the normal points opposite to the right-hand normal of a,
  // b, c. What counts is that vertex and face normals both come from here and share that
  // orientation. A triangle without area gives the zero vector, as the division is skipped.
  const double ca[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double ba[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  qv::cross3(ca, ba, n);
  const double len = std::sqrt(qv::dot3(n, n));
  if (len > 0)
    for (int i = 0; i < 3; ++i) n[i] /= len;
}

// Projects p onto the plane of the triangle and classifies the projection. *cls is 0 when it falls
// inside, and the plane distance is returned; otherwise it is 2, 3 or 4 for vertex a, b or c, and
// the distance to that vertex is returned, not the distance to the nearest edge. For a=(0,0,0),
// b=(1,0,0), c=(0,1,0), the point (0.2,0.2,3) gives class 0 and 3, while (-1,0.2,0) gives class 2
// and about 1.02.
double prox_point_triangle_distance(const double p[3], const double a[3], const double b[3], const double c[3],
                                    int *cls) {
  constexpr double eps = 1e-7;
  const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  double n[3];
  qv::cross3(e1, e2, n);
  const double len = std::sqrt(qv::dot3(n, n));
  const double u[3] = {n[0] / len, n[1] / len, n[2] / len};
  const double det = qv::dot3(n, u);
  const double w[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  const double h = qv::dot3(w, u);
  // q is the projection relative to a. After division by det, s and t are its coordinates along
  // b-a and c-a, so q = s*(b-a) + t*(c-a), and inside means s, t and 1-s-t are all non-negative
  // within eps.
  const double q[3] = {w[0] - h * u[0], w[1] - h * u[1], w[2] - h * u[2]};
  double qx[3];
  qv::cross3(q, e2, qx);
  double s = qv::dot3(qx, u);
  qv::cross3(q, e1, qx);
  double t = -qv::dot3(qx, u);
  if (std::fabs(det) > eps) {
    s /= det;
    t /= det;
  }
  int k = 0;
  if (s < -eps) {
    // Picks between the two ends of the edge that was crossed. The test 2t+s <= 1 splits a from c
    // exactly for an equilateral triangle and approximates it for other shapes; the branch below
    // does the same for a and b.
    k = 2 * t + s <= 1 ? 2 : 4;
  } else if (t < -eps) {
    k = !(2 * s + t <= 1) ? 3 : 2;
  } else if (1 - s - t >= -eps) {
    k = 0;
  } else {
    // A triangle of zero area also ends here: its unit normal is NaN, every comparison fails, and
    // the class becomes 4, with the plain distance to c as the result.
    k = t < s ? 3 : 4;
  }
  *cls = k;
  if (k == 0) return std::fabs(h);
  const double *v = k == 2 ? a : k == 3 ? b : c;
  const double d[3] = {p[0] - v[0], p[1] - v[1], p[2] - v[2]};
  return std::sqrt(qv::dot3(d, d));
}

// Looks for tetrahedra that have a face on the surface and a surface vertex opposite it. The
// height of such a tetrahedron is the local thickness, and it counts only when the two sides face
// away from each other. Needs nsurf, ntri and vertex_size from read_surface; `o` is the offset
// between volume and surface numbering.
int prox_measure_volume(quorvane_proximity_session_t *s, quorvane_mesh_t *volume, int o) {
  prox_state *st = s->state;
  int n = 0;
  const int count_status = quorvane_mesh_get_vertex_count(volume, &n);
  if (count_status != 0) return say(s, -1, -99000833, "%s: unable to get volume vertex count\n", kModule);
  st->nsvol = n;
  const int nsurf = std::max(0, st->nsurf);
  // Computed as long long so that adding 1 to a very large count does not overflow an int.
  const long long entries = std::max(nsurf, st->nsvol) + 1LL;
  double *sizes = qv::realloc_array(st->vertex_size, entries);
  if (!sizes) return say(s, -1, -99000836, "%s: unable to reallocate vertex_size (volume)\n", kModule);
  st->vertex_size = sizes;
  // Only the entries beyond the surface vertices are initialised. Those from 1 to nsurf may
  // already hold the -1 marks left by the message relay and must be kept.
  std::fill(sizes + nsurf + 1, sizes + entries, st->unset_size);
  if (st->debug > 5)
    say(s, 0, 0, "%s:%d: [debug6] %s: vertex_size allocated and initialized (nsvol=%d, stat=%d)\n", __FILE__, __LINE__,
        kModule, st->nsvol, count_status);

  // Vertex normals: the normalised sum of the triangle normals around each.
  quorvane_free(st->normals);
  // Indexed from 0, three numbers per vertex, unlike vertex_size: vertex v starts at 3 * (v - 1).
  // The sums below are added straight into it and so depend on the memory coming back zeroed.
  st->normals = qv::alloc_array<double>(3LL * nsurf + 1);
  if (!st->normals) return say(s, -1, -99000847, "%s: unable to allocate normals\n", kModule);
  double *normals = st->normals;
  for (int t = 1; t <= st->ntri; ++t) {
    int v[3] = {};
    if (quorvane_mesh_get_triangle_vertices(st->surface_mesh, t, v) != 0)
      return say(s, -1, -99000053, "%s: unable to get surface triangle vertices\n", kModule);
    double x[3][3];
    for (int c = 0; c < 3; ++c)
      if (v[c] < 1 || v[c] > nsurf || !surface_xyz(st->surface_mesh, v[c], x[c]))
        return say(s, -1, -99000054, "%s: unable to get surface vertex coords\n", kModule);
    double nt[3];
    prox_triangle_normal(x[0], x[1], x[2], nt);
    // Each triangle adds a unit normal, so a small triangle weighs as much as a large one.
    for (int c = 0; c < 3; ++c)
      for (int d = 0; d < 3; ++d) normals[3 * (v[c] - 1) + d] += nt[d];
  }
  for (int v = 0; v < nsurf; ++v) {
    double *nv = &normals[3 * v];
    const double l2 = qv::dot3(nv, nv);
    if (l2 > 0) {
      const double l = std::sqrt(l2);
      for (int d = 0; d < 3; ++d) nv[d] /= l;
    } else {
      // A vertex in no triangle, or one whose normals cancel out, gets the x axis, so that later
      // dot products work with a unit vector.
      nv[0] = 1;
      nv[1] = nv[2] = 0;
    }
  }

  // The surface triangles as a set.
  qv::key_set_free(st->triangles);
  // Cleared before the new set is made, so that a failure just below does not leave destroy with a
  // pointer that is already freed.
  st->triangles = nullptr;
  // A surface without triangles gets no set and ends in the error below.
  qv::triple_key_set *set = st->ntri > 0 ? qv::key_set_new<qv::triple_key>(st->ntri, st->ntri) : nullptr;
  if (!set) return say(s, -1, -99000009, "%s: unable to create hashtri\n", kModule);
  st->triangles = set;
  for (int t = 1; t <= st->ntri; ++t) {
    int v[3] = {};
    if (quorvane_mesh_get_triangle_vertices(st->surface_mesh, t, v) != 0)
      return say(s, -1, -99000013, "%s: unable to get surface triangle vertices\n", kModule);
    if (qv::key_set_insert(set, qv::int_triple{v[0], v[1], v[2]}) == 0)
      return say(s, -1, -99000009, "%s: unable to create hashtri\n", kModule);
  }

  int ntet = 0;
  if (quorvane_mesh_get_tetrahedron_count(volume, &ntet) != 0)
    return say(s, -1, -99000860, "%s: unable to get tetrahedron count\n", kModule);
  const bool own_units = st->accelerator != 'T';
  // Two normals count as opposed when their dot product is at or below this. The default cosangle
  // 0.9 asks for at least about 154 degrees between them; the 0.5 used by
  // tet_apply_volume_proximity accepts 120 degrees and more.
  const double limit = -st->cosangle;
  const auto normal = [&](int v) { return &normals[3 * (v - 1)]; };
  const auto on_surface = [&](int v) { return v >= 1 && v <= nsurf; };
  for (int k = 1; k <= ntet; ++k) {
    if (st->debug > 5 && k == 1) list_vertices(s, volume, o);
    int iv[4] = {};
    quorvane_mesh_get_tetrahedron_vertices(volume, k, iv);
    // Records whose first vertex number is zero or negative are passed over, which is why the
    // zero-offset branch below strips the sign only from the other three.
    if (iv[0] <= 0) continue;
    double x[4][3] = {};
    bool skip = false;
    for (int c = 0; c < 4; ++c) {
      // Without an offset, surface vertices take their coordinates from the surface mesh and the
      // remaining ones from the volume mesh.
      if (o == 0) {
        if (c > 0) iv[c] = std::abs(iv[c]);
        if (on_surface(iv[c]))
          surface_xyz(st->surface_mesh, iv[c], x[c]);
        else
          quorvane_mesh_get_vertex_coordinates(volume, iv[c], x[c]);
      } else {
        // Drops the sign in the shifted numbering and shifts back. With o = 8, both 5 and -21
        // become 5, and 0 stays 0.
        iv[c] = std::abs(iv[c] + o) - o;
        // With an offset, a tetrahedron that touches a vertex beyond the surface ones is left out
        // as a whole. Numbers of 0 or below do not cause that: they keep zero coordinates, which
        // enter no size because on_surface rejects them.
        if (iv[c] > nsurf) skip = true;
        // The view hides the box vertices: its vertex i is input vertex i.
        // Its coordinates are the run's own, which a caller's session wants;
        // the sizes of the internal session are in the surface's units.
        if (iv[c] > 0) quorvane_mesh_get_vertex_coordinates(own_units ? volume : st->surface_mesh, iv[c], x[c]);
      }
    }
    if (skip) continue;
    // (opposite vertex; face) in the kernel's face order.
    static constexpr int kFaces[4][4] = {{0, 1, 2, 3}, {1, 2, 0, 3}, {2, 3, 0, 1}, {3, 0, 2, 1}};
    for (const auto &f : kFaces) {
      const int p = iv[f[0]];
      const int q[3] = {iv[f[1]], iv[f[2]], iv[f[3]]};
      // Faces inside the volume are not in the set, so only faces that are surface triangles go
      // further.
      if (!qv::key_set_find(set, qv::int_triple{q[0], q[1], q[2]})) continue;
      int cls = 0;
      const double d = prox_point_triangle_distance(x[f[0]], x[f[1]], x[f[2]], x[f[3]], &cls);
      // Written as a negated comparison so that a NaN distance is rejected together with flat
      // tetrahedra.
      if (!(d > 1e-7) || !on_surface(p)) continue;
      double *size = st->vertex_size;
      if (cls != 0) {
        // Classes 2, 3 and 4 map to q[0], q[1] and q[2]. The variable shares its name with the
        // namespace, but in front of :: the language ignores variables, so qv::dot3 below still
        // resolves.
        const int qv = q[cls - 2];
        if (!on_surface(qv)) continue;
        if (qv::dot3(normal(p), normal(qv)) <= limit) {
          size[p] = std::min(size[p], d);
          size[qv] = std::min(size[qv], d + size[p]);
        }
      } else {
        // The projection falls inside the face, so the comparison uses the normal of the face
        // itself, and on success the distance applies to the opposite vertex and to all three
        // corners.
        double nf[3];
        prox_triangle_normal(x[f[1]], x[f[2]], x[f[3]], nf);
        if (qv::dot3(normal(p), nf) <= limit) {
          size[p] = std::min(size[p], d);
          for (int c = 0; c < 3; ++c)
            if (on_surface(q[c])) size[q[c]] = std::min(size[q[c]], d);
        }
      }
    }
  }
  return 0;
}

// Lowers the sizes of a tetra session to what a proximity compute over its current mesh asks for.
// Returns 0, or -1 when there is no context, surface, vertex or session, or when the compute
// fails; the sizes are then untouched.
int tet_apply_volume_proximity(quorvane_context_t *context, quorvane_tetra_session_t *t, tet_kint layers,
                               double gradation) {
  if (!context) {
    std::printf("unable to proceed with null context\n");
    return -1;
  }
  int banner = 0;
  quorvane_context_get_banner(context, &banner);
  quorvane_context_set_banner(context, 0);
  // The banner setting belongs to the context and is switched off during the work. Every return
  // from here on has to go through this helper, or the caller's setting would stay lost.
  const auto done = [&](int status) {
    quorvane_context_set_banner(context, banner);
    return status;
  };
  if (!t || !t->surface_mesh) {
    std::printf("unable to proceed with null skin mesh\n");
    return done(-1);
  }
  int n = 0;
  quorvane_mesh_get_vertex_count(t->surface_mesh, &n);
  if (t->debug) std::printf(" skin mesh nv %d  layers %d  gradation %f\n", n, static_cast<int>(layers), gradation);
  if (t->nv < 1) {
    std::printf("Error accessing associated mesh for sizemap.\n");
    return done(-1);
  }
  // This kind of session does not own `t`, so deleting `p` on the paths below leaves the tetra
  // session alive.
  quorvane_proximity_session_t *p = quorvane_proximity_session_new_from_existing_tetra_session(context, t);
  if (!p) {
    std::printf("unable to create a proximity session\n");
    return done(-1);
  }
  quorvane_proximity_set_message_callback(p, prox_silent_message_callback, nullptr);
  char text[64];
  quorvane_proximity_set_param(p, "cosangle", "0.5");
  std::snprintf(text, sizeof text, "%d", static_cast<int>(layers));
  // Accepted as nb_layers because quorvane_proximity_set_param looks only at the first letter of
  // the name.
  quorvane_proximity_set_param(p, "nbLayers", text);
  qv::format_real(text, sizeof text, gradation);  // read back the same in any locale
  quorvane_proximity_set_param(p, "gradation", text);
  quorvane_proximity_set_surface_mesh(p, t->surface_mesh);
  if (quorvane_proximity_compute(p) == -1) {
    quorvane_proximity_session_delete(p);
    return done(-1);
  }
  for (int i = 1; i <= n; ++i) {
    double s = 0;
    // Leaves out vertices without a measured distance as well as those with zero or negative
    // values.
    if (quorvane_proximity_get_vertex_size(p, i, &s) != 0 || !(s > 0 && s < kUnset)) continue;
    const std::int64_t v = t->voffset + i;
    if (v < 1 || v > t->nv || !t->sizes) continue;
    // Sizes are stored from 0 while vertices count from 1: with voffset 8, surface vertex 1 is
    // vertex 9 and uses sizes[8]. The minimum means that a size can shrink here but never grow; a
    // proximity size of 2 caps it at about 2.83.
    t->sizes[v - 1] = std::min(t->sizes[v - 1], s * 1.4142135623730951);
  }
  quorvane_proximity_session_delete(p);
  return done(0);
}

extern "C" {

quorvane_proximity_session_t *quorvane_proximity_session_new(quorvane_context_t *context) {
  return construct(context);
}

quorvane_proximity_session_t *quorvane_proximity_session_new_from_existing_tetra_session(
    quorvane_context_t *context, quorvane_tetra_session_t *tetra_session) {
  if (!tetra_session) return nullptr;
  quorvane_proximity_session_t *s = construct(context);
  if (s) {
    // The lower-case letter makes compute use existing_volume and keeps destroy away from the
    // tetra session, which therefore has to outlive this session's computes.
    s->state->accelerator = 't';
    s->state->tetra_session = tetra_session;
  }
  return s;
}

quorvane_status_t quorvane_proximity_session_delete(quorvane_proximity_session_t *s) {
  if (!s) return 0;
  // Detached first, so that the context does not call destroy a second time on freed memory.
  if (s->context) quorvane_context_detach_object(s->context, s);
  destroy(s);
  return 0;
}

quorvane_status_t quorvane_proximity_set_message_callback(quorvane_proximity_session_t *s,
                                                          quorvane_message_callback_t callback, void *user_data) {
  if (!s) return -1;
  s->base->set_message_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

quorvane_status_t quorvane_proximity_set_interrupt_callback(quorvane_proximity_session_t *s,
                                                            quorvane_interrupt_callback_t callback, void *user_data) {
  if (!s) return -1;
  s->base->set_interrupt_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

quorvane_status_t quorvane_proximity_set_param(quorvane_proximity_session_t *s, const char *name, const char *value) {
  prox_state *st = state_of(s);
  if (!st || !name || !value) return -1;
  if (st->debug > 2) say(s, 0, 0, "%s: [debug3] parameter '%s' :=? '%s'\n", kModule, name, value);
  errno = 0;
  st->text[0] = '\0';
  // The first letter alone selects the parameter, so spellings such as "nbLayers" and "nb_layers"
  // are the same setting. A new parameter needs a letter not yet taken, or a comparison of the
  // whole name.
  switch (name[0]) {
    case 'c':
      return set_real(s, "cosangle", &prox_state::cosangle, name, value);
    case 'g':
      return set_real(s, "gradation", &prox_state::gradation, name, value);
    case 'd':
      return set_int(s, {"debug", &prox_state::debug, 0, kIntMax, "debug must be positive"}, name, value);
    case 'h':
      return set_int(s, {"holes", &prox_state::holes, 0, 1, "holes must be 0 or 1"}, name, value);
    case 'm':
      return set_int(s, {"mark_intersections", &prox_state::mark_intersections, 0, 1, "mark_intersections must be 0 or 1"},
                     name, value);
    case 'n':
      return set_int(s, {"nb_layers", &prox_state::nb_layers, 0, kIntMax, "nb_layers must be positive"}, name, value);
    case 'v':
      return set_int(s, {"verbose", &prox_state::verbose, 0, kIntMax, "verbose must be positive"}, name, value);
    default:
      return say(s, -1, -99000356, "%s: unknown parameter '%s'\n", kModule, name);
  }
}

// Derives the divisor that turns a raw distance into a size. It is not refreshed when a parameter
// changes, only here, and compute calls this first; sizes read afterwards use the divisor of the
// last check.
quorvane_status_t quorvane_proximity_check_params(quorvane_proximity_session_t *s) {
  prox_state *st = state_of(s);
  if (!st) return -1;
  const int n = st->nb_layers;
  const double g = st->gradation;
  if (n == 0) {
    st->divisor = 1 / g;
  } else {
    // Adds up the layers across the gap in pairs, one from each side, each pair g times thicker
    // than the one before, with first-layer thickness 1. An odd count ends with a single middle
    // layer, half a pair. With g = 1.05, one layer gives 1, two give 2, three give 2 + 1.05 = 3.05
    // and four give 2 + 2.1 = 4.1.
    double sum = 0, term = 2;
    int i = 1;
    for (; i < n; i += 2, term *= g) sum += term;
    if (i == n) sum += term / 2;
    st->divisor = sum;
  }
  if (st->debug > 1) say(s, 0, 0, "%s: [debug2] divisor := %g\n", kModule, st->divisor);
  return 0;
}

quorvane_status_t quorvane_proximity_set_surface_mesh(quorvane_proximity_session_t *s, quorvane_mesh_t *mesh) {
  prox_state *st = state_of(s);
  // The surface can be set only once per session; a second call is refused. The pointer is kept
  // without taking ownership, and the mesh is read again by compute and by
  // quorvane_proximity_write_vertex_sizes, so it must live that long.
  if (!st || !mesh || st->surface_mesh) return -1;
  st->surface_mesh = mesh;
  st->nsurf = st->nsvol = -1;
  return 0;
}

quorvane_status_t quorvane_proximity_set_debug_directory(quorvane_proximity_session_t *s, const char *directory) {
  prox_state *st = state_of(s);
  if (!st) return -1;
  // A null directory counts as an empty one, which turns the debug files off.
  if (!directory) directory = "";
  // A name exactly as long as the field is refused too, since the terminator needs the last place.
  if (std::strlen(directory) >= sizeof st->debug_directory) return -1;
  std::strcpy(st->debug_directory, directory);
  return 0;
}

quorvane_status_t quorvane_proximity_compute(quorvane_proximity_session_t *s) {
  prox_state *st = state_of(s);
  if (!st || !st->surface_mesh) return -1;
  // Must run before the sizes are read, and before the report below, which prints the divisor it
  // sets.
  quorvane_proximity_check_params(s);
  std::string path;
  if (st->debug > 3 && debug_path(st, "Prox3D-debug-skin.mesh", &path) &&
      quorvane_mesh_write_mesh(st->surface_mesh, path.c_str()) != 0)
    return say(s, -1, -99000647, "%s: unable to write surf mesh [debug4]\n", kModule);
  if (st->verbose > 0) {
    say(s, 0, 0, "%s: [verbose1] %s == %g\n", kModule, "gradation", st->gradation);
    say(s, 0, 0, "%s: [verbose1] %s == %d\n", kModule, "nb_layers", st->nb_layers);
    say(s, 0, 0, "%s: [verbose1] %s == %g\n", kModule, "cosangle", st->cosangle);
    say(s, 0, 0, "%s: [verbose1] %s == %d\n", kModule, "holes", st->holes);
    say(s, 0, 0, "%s: [verbose1] %s == %d\n", kModule, "mark_intersections", st->mark_intersections);
    say(s, 0, 0, "%s: [verbose1] %s == %g\n", kModule, "divisor", st->divisor);
  }
  if (st->debug > 1) {
    say(s, 0, 0, "%s: [debug2] %s == %c\n", kModule, "accelerator", st->accelerator);
    say(s, 0, 0, "%s: [debug2] %s == %d\n", kModule, "warning", st->warning);
    say(s, 0, 0, "%s: [debug2] %s == %d\n", kModule, "verbose", st->verbose);
    say(s, 0, 0, "%s: [debug2] %s == %d\n", kModule, "debug", st->debug);
  }
  int o = 0;
  const int got = st->accelerator == 'T' ? internal_volume(s, &o) : existing_volume(s, &o);
  if (got != 0) return -1;
  return prox_measure_volume(s, st->volume_mesh, o);
}

// Gives the size of one surface vertex, counted from 1. Fails before a compute has filled the
// table, and for an index outside 1 to nsurf.
quorvane_status_t quorvane_proximity_get_vertex_size(quorvane_proximity_session_t *s, int ivtx, double *size) {
  prox_state *st = state_of(s);
  if (!st) return -1;
  if (!st->surface_mesh || !st->vertex_size)
    return say(s, -1, -99000379, "%s: proximity not computed yet\n", kModule);
  if (ivtx < 1 || ivtx > st->nsurf) return say(s, -1, -99000385, "%s: invalid range ivtx=%d\n", kModule, ivtx);
  if (!size) return -1;
  // The unset value and the non-positive marks are returned as they are, so the caller can tell
  // them apart; only real distances are divided. A distance of 4.1 with four layers and gradation
  // 1.05 gives 1.
  const double v = st->vertex_size[ivtx];
  *size = v == st->unset_size || v <= 0 ? v : v / st->divisor;
  return 0;
}

quorvane_status_t quorvane_proximity_get_vertex_map(quorvane_proximity_session_t *s) {
  if (!state_of(s)) return -1;
  return say(s, -1, 0, "*** xxx '%s' NOT IMPLEMENTED YET xxx ***\n", "quorvane_proximity_get_vertex_map");
}

quorvane_status_t quorvane_proximity_write_vertex_sizes(quorvane_proximity_session_t *s, const char *path) {
  prox_state *st = state_of(s);
  if (!st) return -1;
  if (!st->surface_mesh || !st->vertex_size || st->nsurf <= 0)
    return say(s, -1, -99001013, "%s: proximity not computed yet\n", kModule);
  std::FILE *file = path ? qv::open_side_file(path, "w", qv::side_file_kind::whole) : nullptr;
  if (!file) return say(s, -1, -99001018, "%s: unable to open file for writing\n", kModule);
  // Starting from infinities, the first vertex sets both corners of the bounding box.
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int v = 1; v <= st->nsurf; ++v) {
    double xyz[3];
    if (!surface_xyz(st->surface_mesh, v, xyz)) {
      std::fclose(file);
      return say(s, -1, -99001028, "%s: unable to get surface vertex coords\n", kModule);
    }
    for (int d = 0; d < 3; ++d) {
      lo[d] = std::min(lo[d], xyz[d]);
      hi[d] = std::max(hi[d], xyz[d]);
    }
  }
  const double diagonal = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                    (hi[2] - lo[2]) * (hi[2] - lo[2]));
  bool ok = std::fprintf(file, "%d %d %d %d\n", 3, 1, st->nsurf, 2) > 0;
  for (int v = 1; v <= st->nsurf && ok; ++v) {
    const double raw = st->vertex_size[v];
    // A vertex without a measured distance is written with the diagonal of the surface's bounding
    // box, a finite size in the units of the mesh, in place of the internal unset value. Marks are
    // written unchanged, as the getter returns them.
    const double value = raw == st->unset_size ? diagonal : raw <= 0 ? raw : raw / st->divisor;
    char text[qv::kRealTextSize];
    // Formatting or writing that fails ends the loop through `ok`; the file is still closed below
    // before the error is reported.
    ok = qv::format_real(text, sizeof text, value) > 0 && std::fprintf(file, "%s\n", text) > 0;
  }
  // A short write is a failed write: the file would not read back.
  if (std::fclose(file) != 0 || !ok) return say(s, -1, -99001018, "%s: unable to open file for writing\n", kModule);
  if (st->debug > 2)
    say(s, 0, 0, "%s:%d: [debug3] %s: file '%s' written and closed\n", __FILE__, __LINE__, kModule, path);
  return 0;
}

}  // extern "C"
