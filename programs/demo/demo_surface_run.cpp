#include "programs/demo/demo_surface_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "programs/common/cli_options.h"
#include "programs/demo/demo_extra_inputs.h"
#include "programs/demo/demo_options.h"
#include "quorvane/bdf.h"
#include "quorvane/mesh_file.h"
#include "quorvane/message.h"
#include "quorvane/sizemap.h"
#include "quorvane/statistics.h"
#include "common/containers/qv_containers.h"
#include "common/support/coordinate_range.h"
#include "common/support/qv_memory.h"
#include "common/support/output_path.h"
#include "common/session/debug_file.h"
#include "common/support/side_file.h"
#include "common/support/volume_input.h"

using qv::int_set;

namespace {

int session_set_param(void *session, const char *name, const char *value) {
  return quorvane_plexura_set_param(static_cast<quorvane_plexura_session_t *>(session), name, value);
}

double seconds_since(std::clock_t mark) { return static_cast<double>(std::clock() - mark) / CLOCKS_PER_SEC; }

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Any entry of that name counts, a dangling link included: the writer would
// follow it and create its target.
bool path_exists(const char *name) {
  struct stat info;
  return lstat(name, &info) == 0;
}

// Periodicity declarations the mesher reported it could not respect, in
// the current run, and their words for the run's one line of failure.
int g_failed_periodicities = 0;
std::string g_periodicity_failures;

// A share of the total time; 0 of nothing rather than a division by zero.
std::string percent(double part, double whole) {
  return whole > 0.0 ? demo_double_to_string(100.0 * part / whole) : "0";
}

// A default run on a CAD of solids bounds each face's chordal error by a
// share of the volume over the curved area of the thinnest solid it bounds:
// facets that stay within d of a curved face move about d times its area of
// volume (planes none), so every solid keeps its volume within about that
// share, the small ones as well as the large (the angle alone lost 3 % of a
// sphere). The default angle still bounds every face and curve.
constexpr double kVolumeShare = 0.004;

// The mesher's errors and warnings of a volume round on trial: said once
// the round is kept, dropped when the run before it is given back (they
// would tell of a mesh that is not written).
struct held_messages {
  bool on = false;
  std::vector<std::string> texts;
  void say() {
    for (const std::string &t : texts) demo_say("%s", t.c_str());
    texts.clear();
  }
};
held_messages g_held;
// The faces the pre-processor removed in the run under way, when the run
// knows the solids: said once the result is checked, with the face each
// was merged into, their solids and distance.
struct removed_faces {
  bool on = false;
  std::vector<int> ids;
};
removed_faces g_removed;
// The smallest size then left to such a solid, over its volume over curved
// area:
// the default 1e-3 of the diagonal held a small cylinder 1.6 % short. Never
// below 1e-4 of the diagonal: smaller sizes left crossing triangles between
// the thin leads of a package.
constexpr double kMinSizeShare = 0.1;
constexpr double kMinSizeFloor = 1e-4;
// A solid thinner than this many floors is named: its volume may come out
// short.
constexpr double kSmallShare = 2.0;
constexpr double kDefaultAngle = 8.0;

// Each solid's enclosed volume is then measured against its CAD volume: a
// solid off by more than the bound is meshed again, its faces and edges
// with half the chordal error and a smaller floor (at first the tenth of
// its volume over curved area the floor held it from), every other face
// and edge keeping the floor; a few rounds at most, then a warning names it.
constexpr int kVolumeRounds = 3;
// The share itself scatters a little about the facets' estimate (the balls
// of a bearing come out 0.40 to 0.41 % short): a tenth's margin, so that
// no run meshes twice for a hundredth of a percent.
constexpr double kVolumeBound = 1.1 * kVolumeShare;
constexpr double kVolumeShrink = 0.5;
// The smallest floor a solid's faces are brought to, over the diagonal.
constexpr double kRefinedFloor = 1e-5;
// A round that leaves a solid more than this share of its miss refines it
// no further.
constexpr double kLittleGain = 0.9;

struct solid_deviation {
  std::vector<double> chordal;  // by face id; 0: the angle alone
  std::vector<double> minimum;  // by face id; 0: the run's own floor
  std::vector<double> edge_minimum;  // by edge id; 0: the run's own floor
};

double entry_of(const std::vector<double> &by_id, int id) {
  return id >= 0 && static_cast<std::size_t>(id) < by_id.size() ? by_id[static_cast<std::size_t>(id)] : 0.0;
}

quorvane_status_t face_deviation(int id, double *angle, double *chordal_error, double *min_size, double *max_size,
                                 void *user_data) {
  const auto *d = static_cast<const solid_deviation *>(user_data);
  *angle = kDefaultAngle;
  *chordal_error = entry_of(d->chordal, id);
  *min_size = entry_of(d->minimum, id);
  *max_size = 0.0;  // the run's own bound
  return 0;
}

quorvane_status_t curve_deviation(int id, double *angle, double *chordal_error, double *min_size, double *max_size,
                                  void *user_data) {
  const auto *d = static_cast<const solid_deviation *>(user_data);
  *angle = kDefaultAngle;
  *chordal_error = *max_size = 0.0;
  *min_size = d ? entry_of(d->edge_minimum, id) : 0.0;
  return 0;
}

// Solids the CAD keeps apart whose meshes cross were meshed coarser than
// the gap between them allows: the faces holding the crossing triangles are
// meshed again, each with half its crossing triangles' mean longest side,
// a few rounds at most; every other face keeps the sizes asked.
constexpr int kCloseRounds = 4;
constexpr double kCloseShrink = 0.5;

struct close_face_sizes {
  std::vector<double> size;  // by face id; 0: the sizes asked
  double rest = 0.0;         // the run's global physical size; 0 when it has none
};

// The signature the core calls a face map by (uv not const), so the call is
// through the function's own type.
quorvane_status_t close_face_size(int id, double *, double *size, void *user_data) {
  const auto *c = static_cast<const close_face_sizes *>(user_data);
  *size = id >= 0 && static_cast<std::size_t>(id) < c->size.size() && c->size[id] > 0 ? c->size[id] : c->rest;
  return 0;
}

// What a run made and must release on every way out.
struct run_state {
  const demo_mesher_api &api;
  quorvane_context_t *context;
  int_set unmeshed{};  // the callback's user data; arrays only while meshing
  quorvane_plexura_session_t *session = nullptr;
  quorvane_dcad_t *own_dcad = nullptr;
  const demo_solid_faces *solids = nullptr;  // the CAD's solids, when it has any
  solid_deviation deviation;                 // the face map's data
  quorvane_sizemap_t *face_map = nullptr, *curve_map = nullptr;
  close_face_sizes close;                    // the close map's data
  quorvane_sizemap_t *close_map = nullptr;
  demo_shells_report shells;  // the result's shells, once checked
  bool shells_checked = false;
  std::vector<int> small_solids;  // 1-based, small for the size floor
  double floor_size = 0.0;
  double base_floor = 0.0;  // the default run's floor; 0: the user's --min_size
  // By solid: the share of the chordal error and the floor its faces take
  // after volume rounds (1 and 0: the run's own).
  std::vector<double> refined_chordal, refined_floor;
  std::vector<double> last_share;  // by solid: its share off before the last round

  run_state(const demo_mesher_api &a, quorvane_context_t *c) : api(a), context(c) {}
  run_state(const run_state &) = delete;
  run_state &operator=(const run_state &) = delete;
  ~run_state() {
    int_set_release(&unmeshed);
    if (session) api.session_delete(session);
    quorvane_sizemap_delete(face_map);
    quorvane_sizemap_delete(curve_map);
    quorvane_sizemap_delete(close_map);
    quorvane_dcad_delete(own_dcad);
    // The record dies with the run: the context keeps the callback without it.
    quorvane_context_set_message_callback(context, demo_message_callback, nullptr);
  }
};

// The default sizes of a CAD of solids (above): each face's chordal error
// from its solids, the default angle on every face and curve, and a
// smallest size that leaves the thinnest solid its facets. A solid a volume
// round refined keeps its own chordal share and floor on its faces and
// edges; the session's floor is then the smallest, every other face and
// edge held to the floor of the run.
int bound_solid_deviation(run_state &run, quorvane_cad_t *cad, int faces) {
  const demo_solid_faces &s = *run.solids;
  const demo_options &o = g_demo_options;
  solid_deviation &d = run.deviation;
  d.chordal.assign(static_cast<std::size_t>(faces) + 1, 0.0);
  d.minimum.assign(static_cast<std::size_t>(faces) + 1, 0.0);
  d.edge_minimum.clear();
  double thinnest = 0.0, finest = 0.0;
  for (int k = 0; k < s.count(); ++k) {
    const double t = static_cast<std::size_t>(k) < s.thickness.size() ? s.thickness[k] : 0.0;
    if (t <= 0.0) continue;
    thinnest = thinnest > 0.0 ? std::min(thinnest, t) : t;
    const auto r = static_cast<std::size_t>(k);
    const double share = kVolumeShare * (r < run.refined_chordal.size() ? run.refined_chordal[r] : 1.0);
    const double floor = r < run.refined_floor.size() ? run.refined_floor[r] : 0.0;
    if (floor > 0.0) finest = finest > 0.0 ? std::min(finest, floor) : floor;
    for (int i = s.start[k]; i < s.start[k + 1]; ++i) {
      const int id = s.tags[i];
      if (id < 1 || id > faces) continue;
      double &c = d.chordal[id];
      c = c > 0.0 ? std::min(c, share * t) : share * t;
      double &m = d.minimum[id];
      if (floor > 0.0) m = m > 0.0 ? std::min(m, floor) : floor;
    }
  }
  if (thinnest <= 0.0) return 0;  // no solid measured: the angle alone
  quorvane_sizemap_delete(run.face_map);
  quorvane_sizemap_delete(run.curve_map);
  run.face_map = quorvane_sizemap_new(cad, 5, reinterpret_cast<quorvane_sizemap_fn>(+face_deviation), &run.deviation);
  run.curve_map = quorvane_sizemap_new(cad, 6, reinterpret_cast<quorvane_sizemap_fn>(+curve_deviation), &run.deviation);
  if (!run.face_map || !run.curve_map) return -5;
  if (int status = run.api.set_sizemap(run.session, run.face_map)) return status;
  if (int status = run.api.set_sizemap(run.session, run.curve_map)) return status;
  if (int status = run.api.set_param(run.session, "geometric_size_mode", "local")) return status;
  const double default_min = 1e-3 * s.diagonal,
               wanted = std::max(kMinSizeShare * thinnest, kMinSizeFloor * s.diagonal);
  run.base_floor = o.min_size ? 0.0 : std::min(wanted, default_min);
  if (!o.min_size && s.diagonal > 0.0 && (wanted < default_min || finest > 0.0)) {
    const double session_floor = finest > 0.0 ? std::min(finest, run.base_floor) : run.base_floor;
    if (int status = run.api.set_param(run.session, "min_size", demo_double_to_string(session_floor).c_str()))
      return status;
  }
  if (finest > 0.0 && !o.min_size) {
    // The faces and edges of the solids not refined keep the run's floor;
    // an edge of a refined face takes the refined one.
    for (int id = 1; id <= faces; ++id)
      if (d.minimum[id] <= 0.0) d.minimum[id] = run.base_floor;
    for (int i = 1; i <= faces; ++i) {
      quorvane_cad_face_t *face = nullptr;
      int id = 0, edges = 0;
      if (quorvane_cad_get_face(cad, i, &face) != 0 || quorvane_cad_face_get_id(face, &id) != 0 ||
          quorvane_cad_face_get_edge_count(face, &edges) != 0)
        continue;
      const double m = entry_of(d.minimum, id) > 0.0 ? entry_of(d.minimum, id) : run.base_floor;
      for (int j = 1; j <= edges; ++j) {
        quorvane_cad_edge_t *edge = nullptr;
        int e = 0;
        if (quorvane_cad_face_get_edge(face, j, &edge) != 0 || quorvane_cad_edge_get_id(edge, &e) != 0 || e < 0 ||
            e > (1 << 24))
          continue;
        const auto at = static_cast<std::size_t>(e);
        if (at >= d.edge_minimum.size()) d.edge_minimum.resize(at + 1, 0.0);
        double &em = d.edge_minimum[at];
        em = em > 0.0 ? std::min(em, m) : m;
      }
    }
    // A face of another solid bounded by a refined edge may grade down to
    // it: its floor no larger than the segments of its own border.
    for (int i = 1; i <= faces; ++i) {
      quorvane_cad_face_t *face = nullptr;
      int id = 0, edges = 0;
      if (quorvane_cad_get_face(cad, i, &face) != 0 || quorvane_cad_face_get_id(face, &id) != 0 ||
          quorvane_cad_face_get_edge_count(face, &edges) != 0 || id < 1 || id > faces)
        continue;
      for (int j = 1; j <= edges; ++j) {
        quorvane_cad_edge_t *edge = nullptr;
        int e = 0;
        if (quorvane_cad_face_get_edge(face, j, &edge) != 0 || quorvane_cad_edge_get_id(edge, &e) != 0)
          continue;
        const double em = entry_of(d.edge_minimum, e);
        if (em > 0.0 && em < d.minimum[id]) d.minimum[id] = em;
      }
    }
  }
  // A solid held to the floor gets facets too long for its curved faces: a
  // cylinder of radius r (thickness r / 2) meshed at size h loses about
  // h^2 / 4r^2 of its volume, over 1.6 % below twice the floor in thickness.
  run.small_solids.clear();
  run.floor_size = kMinSizeFloor * s.diagonal;
  if (!o.min_size && run.floor_size > 0.0)
    for (int k = 0; k < s.count() && static_cast<std::size_t>(k) < s.thickness.size(); ++k)
      if (s.thickness[k] > 0.0 && s.thickness[k] < kSmallShare * run.floor_size) run.small_solids.push_back(k + 1);
  return 0;
}

struct cad_counts {
  int faces = 0, edges = 0, wires = 0;
};

cad_counts count_cad(quorvane_cad_t *cad) {
  cad_counts n;
  quorvane_cad_get_face_count(cad, &n.faces);
  for (int i = 1; i <= n.faces; ++i) {
    quorvane_cad_face_t *face = nullptr;
    int edges = 0;
    if (quorvane_cad_get_face(cad, i, &face) == 0 && quorvane_cad_face_get_edge_count(face, &edges) == 0)
      n.edges += edges;
  }
  quorvane_cad_get_wire_count(cad, &n.wires);
  return n;
}

void print_status_lines(int status) {
  const int ok = status == 0, error = status == -1 || status == -5, warning = !ok && !error;
  std::printf("VALID.Plexura.status_ok.count = %d\n", ok);
  std::printf("VALID.Plexura.status_warning.count = %d\n", warning);
  std::printf("VALID.Plexura.status_error.count = %d\n", error);
}

// Writes the result by its name's extension; the write's status.
int write_result(quorvane_mesh_t *result, const std::string &name, const demo_options &o) {
  if (ends_with(name, ".bdf")) return quorvane_mesh_write_bdf(result, name.c_str());
  const int layout =
      o.use_ardeo_mesh_format ? QUORVANE_MESH_LAYOUT_ARDEO : QUORVANE_MESH_LAYOUT_EXTRA_VERTICES;
  if (o.mesh_format_version == 2 || o.mesh_format_version == 3)
    return quorvane_mesh_write_mesh_extended(result, name.c_str(), 2, QUORVANE_MESH_WRITE_LAYOUT, layout,
                                             QUORVANE_MESH_WRITE_VERSION, o.mesh_format_version);
  return quorvane_mesh_write_mesh_extended(result, name.c_str(), 1, QUORVANE_MESH_WRITE_LAYOUT, layout);
}

void print_statistics(quorvane_mesh_t *result, const demo_options &o) {
  if (o.valid) {
    quorvane_mesh_compute_statistics_valid(result, "plexura_mesh");
    quorvane_mesh_compute_topological_statistics(result);
  } else if (o.verbose != 0) {
    quorvane_mesh_compute_statistics(result);
    if (o.verbose > 19) quorvane_mesh_compute_topological_statistics(result);
  }
}

// Asks where every result vertex lies on the wires; only a failure counts.
int query_locations(const demo_mesher_api &api, quorvane_plexura_session_t *session,
                    quorvane_mesh_t *result) {
  int vertices = 0;
  quorvane_mesh_get_vertex_count(result, &vertices);
  for (int i = 1; i <= vertices; ++i) {
    int count = 0;
    if (int status = api.wire_location_count(session, i, &count)) return status;
    for (int j = 1; j <= count; ++j) {
      int wire = 0, flag = 0;
      double t = 0.0;
      if (int status = api.wire_location(session, i, j, &wire, &t, &flag)) return status;
    }
  }
  return 0;
}

// Export and statistics of the result: the run's status afterwards.
int export_result(run_state &run, const std::string &name, int status) {
  const demo_options &o = g_demo_options;
  quorvane_mesh_t *result = nullptr;
  if (run.api.get_mesh(run.session, &result) != 0 || !result) {
    // A success without a mesh would report a file that was never written.
    demo_say("ERROR : no mesh to write in %s\n", name.c_str());
    return -1;
  }
  int triangles = 0, quadrangles = 0;
  quorvane_mesh_get_triangle_count(result, &triangles);
  quorvane_mesh_get_quadrangle_count(result, &quadrangles);
  if (triangles + quadrangles == 0) {
    run.api.regain_mesh(run.session);
    demo_say("ERROR : the mesh holds no element: nothing written in %s\n", name.c_str());
    return -1;
  }
  // Each solid of the CAD is a shell of its own: checked alone, against the
  // others, and written as a subdomain of its own tag.
  demo_shells_report shells;
  quorvane_mesh_t *view = nullptr;
  if (run.solids && run.solids->count() > 0 && quadrangles == 0) {
    const int checked = run.shells_checked ? 0 : demo_check_solid_shells(result, *run.solids, &shells);
    if (run.shells_checked) shells = std::move(run.shells);
    if (checked == 0) view = demo_mesh_with_solids(result, &shells);
    if (checked != 0 || !view) {
      run.api.regain_mesh(run.session);
      demo_say("ERROR : the solids' shells cannot be checked: nothing written in %s\n", name.c_str());
      return checked == -5 || !view ? -5 : -1;
    }
    // A volume mesher would fill the wrong regions from such records.
    if (const std::string faults = demo_record_faults_text(shells); !faults.empty()) {
      quorvane_mesh_delete(view);
      run.api.regain_mesh(run.session);
      demo_say("ERROR : the solids' subdomain records cannot be made coherent (%s): nothing written in %s\n",
               faults.c_str(), name.c_str());
      return -1;
    }
    demo_print_shell_warnings(shells);
    demo_print_removed_faces(&shells, run.solids, g_removed.ids);
    g_removed = {};
    if (shells.defective()) status = 1;
  }
  const int written = write_result(view ? view : result, name, o);
  quorvane_mesh_delete(view);
  print_statistics(result, o);
  const int query = query_locations(run.api, run.session, result);
  run.api.regain_mesh(run.session);
  // The writer's message, which names the file and the reason, is the one
  // said of a failed write.
  if (written != 0) return -1;
  // What was written, at every verbosity: the quiet form's one line.
  // Debug mode writes the meshers' files beside it: said in the same line.
  const char *beside = o.debug ? " (and the meshers' debug files in the working folder)" : "";
  if (quadrangles > 0)
    std::printf("Wrote %s: %d triangles, %d quadrangles%s\n", name.c_str(), triangles, quadrangles, beside);
  else
    std::printf("Wrote %s: %d triangles%s\n", name.c_str(), triangles, beside);
  return query != 0 ? query : status;
}

// "face periodicity #4 (faces 11 12 onto 21)": said with the run's failure,
// not line by line as the mesher reports it.
void record_periodicity_report(int code, const int *data, int count) {
  const bool faces = code == 3008005;
  std::string text = faces ? "face periodicity #" : "edge periodicity #";
  // Appended piece by piece: g++ 12 at -O3 takes "literal" + string for
  // an overflow (-Wstringop-overflow).
  const auto append_id = [&text](int id) {
    text += ' ';
    text += std::to_string(id);
  };
  text += std::to_string(data[0]);
  text += faces ? " (faces" : " (edges";
  const int first = data[1];
  for (int i = 2; i < 2 + first; ++i) append_id(data[i]);
  text += first > 0 ? " onto" : " none onto";
  const int second = data[2 + first];
  for (int i = 3 + first; i < 3 + first + second && i < count; ++i) append_id(data[i]);
  text += second > 0 ? ")" : " none)";
  if (!g_periodicity_failures.empty()) g_periodicity_failures += ", ";
  g_periodicity_failures += text;
}

// The id lists of a periodicity report, checked against the data count.
int periodicity_report(quorvane_message_t *message, int code) {
  int count = 0;
  if (int status = quorvane_message_get_integer_data_count(message, &count)) return status;
  if (count < 3) return QUORVANE_STATUS_ERROR;
  qv::unique_block<int> data(qv::alloc_array<int>(count));
  if (!data) return QUORVANE_STATUS_NOMEM;
  if (int status = quorvane_message_get_integer_data(message, 1, count, data.get())) return status;
  const int first = data.get()[1];
  if (first < 0 || first > count - 3) return QUORVANE_STATUS_ERROR;
  const int second = data.get()[2 + first];
  if (second < 0 || second > count - 3 - first) return QUORVANE_STATUS_ERROR;
  record_periodicity_report(code, data.get(), count);
  ++g_failed_periodicities;
  return 0;
}

// Whether the --plexura_option lists set the pre-processor's sewing
// tolerance, under any of its names.
int record_sewing(void *target, const char *name, const char *) {
  for (const char *n : {"sewing_tolerance", "eps_sewing", "eps_sewing_relative", "eps_xyz_global",
                        "eps_xyz_global_absolute"})
    if (name && std::strcmp(name, n) == 0) *static_cast<bool *>(target) = true;
  return 0;
}

bool sewing_given(const demo_options &o) {
  bool given = false;
  demo_send_parameters(o, record_sewing, &given, 0);
  return given;
}

// A new session on the inputs with the options, and the close faces' sizes
// once there are any; the computation's status.
int compute_once(run_state &run, quorvane_cad_t *cad, quorvane_dcad_t *dcad, quorvane_mesh_t *mesh,
                 quorvane_sizemap_t *sizemap, int faces) {
  const demo_options &o = g_demo_options;
  const demo_mesher_api &api = run.api;
  if (run.session) api.session_delete(run.session);
  run.session = nullptr;
  int_set_release(&run.unmeshed);
  if (cad) {
    const int size = faces > 2 ? faces : 2;
    if (int_set_init(&run.unmeshed, size, size) != 0) return -5;
    if (int status = quorvane_context_set_message_callback(run.context, demo_message_callback, &run.unmeshed))
      return status;
  }
  // What this run's pre-processor removes is said of the result it makes.
  g_removed.on = cad && run.solids && run.solids->count() > 0;
  g_removed.ids.clear();
  run.session = api.session_new(run.context);
  if (!run.session) return -5;
  if (mesh) {
    if (int status = api.set_mesh(run.session, mesh)) return status;
    if (sizemap)
      if (int status = api.set_sizemap(run.session, sizemap)) return status;
  } else if (o.use_dcad) {
    if (int status = api.set_dcad(run.session, dcad)) return status;
  } else {
    if (int status = api.set_cad(run.session, cad)) return status;
  }
  if (o.verbose != 0) std::printf("Meshing...\n");
  if (int status = demo_send_parameters(o, api.set_param, run.session, mesh ? 1 : 0)) return status;
  // Solids the CAD keeps a sliver apart stay apart: the pre-processor sews
  // below their gap, unless the options set its sewing themselves.
  if (cad && run.solids && run.solids->sewing > 0 && !sewing_given(o)) {
    char value[32];
    std::snprintf(value, sizeof value, "%.17g", run.solids->sewing);
    if (int status = api.set_param(run.session, "sewing_tolerance", value)) return status;
  }
  // The random discrete CAD imposes its own points on some edges, which the
  // finer bound lost whole solids against (the assembly, seeds 1 and 3):
  // the angle alone there.
  if (cad && !o.use_dcad && run.solids && demo_default_curvature(o, 0))
    if (int status = bound_solid_deviation(run, cad, faces)) return status;
  if (run.close_map) {
    if (int status = api.set_sizemap(run.session, run.close_map)) return status;
    if (int status = api.set_param(run.session, "physical_size_mode", "local")) return status;
  }
  return api.compute_mesh(run.session);
}

// Checks the result's shells once for the export and the rounds on close
// solids. A result the export refuses anyway (none, empty, or with
// quadrangles) is left to it.
int check_shells(run_state &run) {
  run.shells_checked = false;
  run.shells = {};
  quorvane_mesh_t *result = nullptr;
  if (run.api.get_mesh(run.session, &result) != 0 || !result) return 0;
  int triangles = 0, quadrangles = 0;
  quorvane_mesh_get_triangle_count(result, &triangles);
  quorvane_mesh_get_quadrangle_count(result, &quadrangles);
  int status = 0;
  if (triangles > 0 && quadrangles == 0) {
    status = demo_check_solid_shells(result, *run.solids, &run.shells);
    run.shells_checked = status == 0;
  }
  run.api.regain_mesh(run.session);
  if (status != 0) demo_say("ERROR : the solids' shells cannot be checked\n");
  return status == -5 ? -5 : status != 0 ? -1 : 0;
}

// The close faces' sizes for the next round, with a warning naming them.
int refine_close_faces(run_state &run, quorvane_cad_t *cad, int round) {
  const demo_options &o = g_demo_options;
  close_face_sizes &c = run.close;
  std::vector<double> sum, count;
  for (const demo_close_triangle &t : run.shells.close) {
    if (t.face < 1) continue;
    const auto f = static_cast<std::size_t>(t.face);
    if (f >= sum.size()) sum.resize(f + 1, 0.0), count.resize(f + 1, 0.0);
    sum[f] += t.side;
    count[f] += 1.0;
  }
  if (c.size.size() < sum.size()) c.size.resize(sum.size(), 0.0);
  std::string faces;
  double smallest = HUGE_VAL, largest = 0.0;
  for (std::size_t f = 0; f < sum.size(); ++f) {
    if (count[f] == 0.0) continue;
    const double wanted = kCloseShrink * sum[f] / count[f];
    c.size[f] = c.size[f] > 0.0 ? std::min(c.size[f] * kCloseShrink, wanted) : wanted;
    smallest = std::min(smallest, c.size[f]);
    largest = std::max(largest, c.size[f]);
    if (!faces.empty()) faces += ' ';
    faces += std::to_string(f);
  }
  if (faces.empty()) return 0;
  for (const demo_overlap &v : run.shells.overlaps)
    if (v.gap > 0)
      demo_say("Warning : solids %d and %d are %.3g apart, and their meshes cross at the sizes %s: %d crossing "
                  "triangle pair(s)\n",
                  v.a, v.b, v.gap, round == 1 ? "asked" : "of the last round", v.pairs);
  demo_say("Warning : face(s) %s meshed again with sizes %.3g to %.3g (round %d of at most %d); the other faces "
              "keep the sizes asked\n",
              faces.c_str(), smallest, largest, round, kCloseRounds);
  // The faces left out answer the run's own global physical size, which a
  // map of local sizes would otherwise replace by the largest size.
  const double diagonal = run.solids->diagonal;
  c.rest = o.global_physical_size ? demo_resolve_size(o.global_physical_size, 0.0, diagonal)
           : demo_default_curvature(o, 0) ? demo_resolve_size(nullptr, 1e-2, diagonal)
                                          : 0.0;
  if (!run.close_map) {
    run.close_map = quorvane_sizemap_new(cad, QUORVANE_SIZEMAP_TYPE_ISO_CAD_FACE,
                                         reinterpret_cast<quorvane_sizemap_fn>(+close_face_size), &run.close);
    if (!run.close_map) return -5;
  }
  return 0;
}

void print_close_mended(const run_state &run, int rounds) {
  int faces = 0;
  for (double h : run.close.size) faces += h > 0.0;
  demo_say("Warning : the meshes of solids apart no longer cross after %d round(s) of finer sizes on %d face(s)\n",
              rounds, faces);
}

// A solid whose closed shell encloses a volume off its CAD volume by more
// than the share the default sizes keep.
struct volume_miss {
  int solid = 0;          // 0-based
  double meshed = 0.0, cad = 0.0;
  double share() const { return (meshed - cad) / cad; }
};

std::vector<volume_miss> volumes_missed(const run_state &run) {
  std::vector<volume_miss> missed;
  const demo_solid_faces &s = *run.solids;
  for (std::size_t k = 0; k < run.shells.shells.size() && k < s.volumes.size(); ++k) {
    const demo_shell &shell = run.shells.shells[k];
    const double cad = s.volumes[k];
    // An open or lost shell is named for that already.
    if (shell.triangles == 0 || shell.free_sides + shell.misoriented > 0 || !(cad > 0.0)) continue;
    volume_miss m{static_cast<int>(k), shell.volume, cad};
    if (std::fabs(m.share()) > kVolumeBound) missed.push_back(m);
  }
  return missed;
}

// The floor now in force on solid k's curved faces.
double floor_of(const run_state &run, int k) {
  const auto r = static_cast<std::size_t>(k);
  if (r < run.refined_floor.size() && run.refined_floor[r] > 0.0) return run.refined_floor[r];
  if (run.base_floor > 0.0) return run.base_floor;
  const demo_options &o = g_demo_options;
  return o.min_size ? demo_resolve_size(o.min_size, 1e-3, run.solids->diagonal) : 1e-3 * run.solids->diagonal;
}

// The faults the shells check found: shells lost, open or misoriented,
// pairs crossing, contacts meshed apart.
std::size_t shell_faults(const demo_shells_report &r) {
  std::size_t n = r.overlaps.size() + r.contacts.size();
  for (const demo_shell &shell : r.shells)
    n += (shell.triangles == 0) + (shell.free_sides > 0) + (shell.misoriented > 0);
  return n;
}

// The next round's chordal share and floor for the solids missed; false
// when none can be refined further.
bool plan_volume_round(run_state &run, const std::vector<volume_miss> &missed) {
  const demo_solid_faces &s = *run.solids;
  const auto n = static_cast<std::size_t>(s.count());
  run.refined_chordal.resize(n, 1.0);
  run.refined_floor.resize(n, 0.0);
  run.last_share.resize(n, HUGE_VAL);
  const double lowest = kRefinedFloor * s.diagonal;
  bool changed = false;
  for (const volume_miss &m : missed) {
    const auto k = static_cast<std::size_t>(m.solid);
    const double t = k < s.thickness.size() ? s.thickness[k] : 0.0;
    // Planes only, or a round that gained nothing: finer sizes do not act.
    if (t <= 0.0 || std::fabs(m.share()) > kLittleGain * run.last_share[k]) continue;
    run.last_share[k] = std::fabs(m.share());
    run.refined_chordal[k] *= kVolumeShrink;
    changed = true;
    // The user's --min_size stands: only the chordal error is refined.
    if (g_demo_options.min_size) continue;
    const double now = floor_of(run, m.solid);
    double next = run.refined_floor[k] > 0.0 ? now * kVolumeShrink : std::min(kMinSizeShare * t, now * kVolumeShrink);
    next = std::max(next, lowest);
    if (next < now) run.refined_floor[k] = next;
  }
  return changed;
}

// The --min_size that should bring a solid within the share: the tenth of
// its volume over curved area the default floor stops at, or less where
// the facets at its floor now lose a larger share (the loss goes as the
// square of the size).
double min_size_for(const run_state &run, const volume_miss &m) {
  const auto k = static_cast<std::size_t>(m.solid);
  const double t = k < run.solids->thickness.size() ? run.solids->thickness[k] : 0.0;
  const double now = floor_of(run, m.solid);
  const double scaled = 0.7 * now * std::sqrt(kVolumeShare / std::fabs(m.share()));
  return t > 0.0 ? std::min(kMinSizeShare * t, scaled) : scaled;
}

void print_volume_misses(const run_state &run, const std::vector<volume_miss> &missed) {
  for (const volume_miss &m : missed)
    demo_say("Warning : solid %d encloses %.2f %% %s volume than in the CAD (%.6g against %.6g), beyond the %.2g %% "
             "the default sizes keep: --min_size %.2g should keep it\n",
             m.solid + 1, 100.0 * std::fabs(m.share()), m.share() < 0 ? "less" : "more", m.meshed, m.cad,
             100.0 * kVolumeBound, min_size_for(run, m));
}

}  // namespace

namespace {

// True when PATH names NAME in the working folder (spelled "NAME",
// "./NAME" or through another path to the same folder).
bool is_entry_of(const char *path, const char *name) {
  const char *slash = std::strrchr(path, '/');
  if (std::strcmp(slash ? slash + 1 : path, name) != 0) return false;
  if (!slash) return true;
  const std::string folder = slash == path ? "/" : std::string(path, static_cast<std::size_t>(slash - path));
  return qv::same_file(folder.c_str(), ".");
}

// The debug directory the session will be given: its default, or the last
// debug_directory of the --plexura_option lists.
int record_debug_directory(void *target, const char *name, const char *value) {
  if (name && value && std::strcmp(name, "debug_directory") == 0) *static_cast<std::string *>(target) = value;
  return 0;
}

std::string debug_directory_of(const demo_options &o) {
  std::string directory = ".";
  demo_send_parameters(o, record_debug_directory, &directory, 0);
  return directory;
}

}  // namespace

int demo_check_output(const demo_options &o, std::string &out_name) {
  out_name.clear();
  if (o.output_name)
    out_name = o.output_name;
  else if (o.input_name)
    out_name = std::string(o.input_name) + "_plexura.mesh";
  if (!ends_with(out_name, ".bdf") && !ends_with(out_name, ".mesh") && !ends_with(out_name, ".meshb")) {
    demo_say("qv-demo: the output name %s has no mesh ending: .mesh, .meshb or .bdf (NASTRAN) chooses the format\n",
             out_name.c_str());
    return -1;
  }
  // Replacing an earlier output is allowed, never an input (a mesh remeshed
  // under its own name, a link to it included).
  for (const char *input : {o.input_name, o.sizemap_name, o.periodicity_name})
    if (input && qv::same_file(input, out_name.c_str())) {
      demo_say("ERROR : the output %s is the input file %s: give another output name\n", out_name.c_str(), input);
      return -1;
    }
  if (!o.overwrite_existing_files && path_exists(out_name.c_str())) {
    // The refusal names the option that lifts it.
    demo_say("ERROR : out mesh file %s exists (--overwrite_existing_files yes, or -W, replaces it)\n",
             out_name.c_str());
    return -1;
  }
  char refusal[qv::kOutputTextSize];
  for (const char *input : {o.input_name, o.sizemap_name, o.periodicity_name})
    if (!qv::input_accepted(input, refusal, sizeof refusal)) {
      demo_say("ERROR : %s\n", refusal);
      return -1;
    }
  if (!qv::output_accepted(out_name.c_str(), {}, refusal, sizeof refusal)) {
    // "cannot write NAME: why", said as this program says it.
    demo_say("ERROR : cannot write out mesh file %s\n", refusal + std::strlen("cannot write "));
    return -1;
  }
  // The debug files of the meshers land in the working folder under fixed
  // names: checked as the output is, an old one replaced only as -W says.
  const bool replace = o.overwrite_existing_files != 0;
  const char *replace_hint = replace ? "" : " (--overwrite_existing_files yes, or -W, replaces it)";
  if (o.debug)
    for (const char *name : {"plexuradbg.txt", "dravikdbg.txt", "aa.mesh", "pxv_bmpp.mesh", "pxs_ampp.mesh",
                             "pxs_bmpp.mesh", "pxs_btk.mesh"})
      if (!qv::side_member_accepted(name, replace, {o.input_name, o.sizemap_name, o.periodicity_name},
                                    {out_name.c_str()}, refusal, sizeof refusal)) {
        demo_say("qv-demo: the debug file %s cannot be written: %s%s\n", name, refusal,
                 path_exists(name) && !replace ? replace_hint : "");
        return -1;
      }
  // The pre-processor's dumps go in a folder of their own under the working
  // folder (when the debug directory is the working folder): the folder and
  // every file in it checked now, under the same rule.
  if (o.debug && debug_directory_of(o) == ".")
    if (!qv::side_folder_accepted(qv::kDumpFolderName, replace, {o.input_name, o.sizemap_name, o.periodicity_name},
                                  {out_name.c_str()}, refusal, sizeof refusal)) {
      const bool exists = std::strcmp(refusal + std::strlen(qv::kDumpFolderName), " exists") == 0;
      demo_say("qv-demo: the debug dumps cannot be written in the folder %s: %s%s\n", qv::kDumpFolderName, refusal,
               exists ? " (--overwrite_existing_files yes, or -W, replaces its files)" : "");
      return -1;
    }
  // Their dumps take many more names there (a.xyz.00001.mesh, ...): no
  // mesh or text file of the folder may be an input under another name.
  if (o.debug)
    if (DIR *folder = ::opendir(".")) {
      const char *clash = nullptr, *reached = nullptr, *special = nullptr;
      while (const dirent *entry = clash || special ? nullptr : ::readdir(folder)) {
        const char *name = entry->d_name;
        if (!ends_with(name, ".mesh") && !ends_with(name, ".meshb") && !ends_with(name, ".txt")) continue;
        for (const char *input : {o.input_name, o.sizemap_name, o.periodicity_name})
          if (input && qv::same_file(name, input) && !is_entry_of(input, name)) clash = name, reached = input;
        // A pipe, a device or a folder under such a name takes no dump:
        // said now, not after the meshing.
        if (!clash && qv::input_refusal(name)) special = name;
      }
      if (special) {
        demo_say("ERROR : the debug files cannot be written as %s: %s (give --debug no, or run in another "
                 "folder)\n", special, qv::input_refusal(special));
        ::closedir(folder);
        return -1;
      }
      if (clash) {
        demo_say("ERROR : the debug files may replace %s, which is the input file %s: give --debug no, or run "
                 "in another folder\n", clash, reached);
        ::closedir(folder);
        return -1;
      }
      ::closedir(folder);
    }
  return 0;
}

const demo_mesher_api demo_plexura_api = {
    quorvane_plexura_session_new,
    quorvane_plexura_session_delete,
    quorvane_plexura_set_cad,
    quorvane_plexura_set_dcad,
    quorvane_plexura_set_mesh,
    quorvane_plexura_set_sizemap,
    session_set_param,
    quorvane_plexura_compute_mesh,
    quorvane_plexura_get_mesh,
    quorvane_plexura_regain_mesh,
    quorvane_plexura_get_vertex_location_on_wire_count,
    quorvane_plexura_get_vertex_location_on_wire,
};

int demo_run_surface_mesher(quorvane_context_t *context, quorvane_cad_t *cad, quorvane_dcad_t *dcad,
                            quorvane_mesh_t *mesh, quorvane_sizemap_t *sizemap, const demo_solid_faces *solids) {
  return demo_run_surface_mesher_with(demo_plexura_api, context, cad, dcad, mesh, sizemap, solids);
}

int demo_run_surface_mesher_with(const demo_mesher_api &api, quorvane_context_t *context, quorvane_cad_t *cad,
                                 quorvane_dcad_t *dcad, quorvane_mesh_t *mesh, quorvane_sizemap_t *sizemap,
                                 const demo_solid_faces *solids) {
  demo_options &o = g_demo_options;
  o.cad_import_time = seconds_since(o.clock_mark);

  if (int status = quorvane_context_set_message_callback(context, demo_message_callback, nullptr))
    return status;
  run_state run(api, context);
  run.solids = cad ? solids : nullptr;
  // A run that ends before its result is checked still says what the
  // pre-processor removed, as it came.
  struct removed_said {
    ~removed_said() {
      demo_print_removed_faces(nullptr, nullptr, g_removed.ids);
      g_removed = {};
    }
  } said;
  if (int status = quorvane_context_set_banner(context, 0)) return status;

  std::string out_name;
  if (int status = demo_check_output(o, out_name)) return status;
  g_failed_periodicities = 0;
  g_periodicity_failures.clear();

  if (o.use_dcad) dcad = run.own_dcad = demo_build_random_dcad(cad);
  if (o.periodicity && demo_read_periodicity_file(cad, o.periodicity_name) != 0) {
    demo_say("Issue in periodicity specification reading\n");
    return -1;
  }

  cad_counts counts;
  if (cad) {
    counts = count_cad(cad);
    if (o.valid) {
      std::printf("\nVALID.import.cad_face.count = %d\n", counts.faces);
      std::printf("VALID.import.cad_edge.count = %d\n", counts.edges);
      std::printf("VALID.import.cad_wire.count = %d\n", counts.wires);
    }
    if (counts.faces == 0 && counts.edges == 0 && counts.wires == 0) {
      demo_say("The CAD is empty. Stop the process\n");
      return -1;
    }
  }

  o.clock_mark = std::clock();
  if (o.verbose != 0) std::printf("Setting plexura parameters...\n\n");
  int status = compute_once(run, cad, dcad, mesh, sizemap, counts.faces);
  for (int round = 1; (status == 0 || status == 1) && cad && run.solids && run.solids->count() > 1; ++round) {
    if (int checked = check_shells(run)) return checked;
    if (run.shells.close.empty()) {
      if (round > 1) print_close_mended(run, round - 1);
      break;
    }
    if (round > kCloseRounds) break;  // the crossing warning tells what is left
    if (int refined = refine_close_faces(run, cad, round)) return refined;
    run.shells_checked = false;
    status = compute_once(run, cad, dcad, mesh, sizemap, counts.faces);
  }

  // A default run on solids: each solid's volume against its CAD volume,
  // the solids off meshed again finer.
  std::vector<volume_miss> missed;
  if ((status == 0 || status == 1) && cad && run.solids && run.face_map && !run.solids->volumes.empty()) {
    for (int round = 1;; ++round) {
      if (!run.shells_checked)
        if (int checked = check_shells(run)) return checked;
      if (!run.shells_checked) break;
      missed = volumes_missed(run);
      if (missed.empty()) {
        if (round > 1 && o.verbose != 0)
          std::printf("Note : every solid within %.2g %% of its CAD volume after %d round(s) of finer sizes\n",
                      100.0 * kVolumeBound, round - 1);
        break;
      }
      // The plan of the round before, given back when this one is worse.
      const std::vector<double> chordal_before = run.refined_chordal, floor_before = run.refined_floor,
                                share_before = run.last_share;
      if (round > kVolumeRounds || !plan_volume_round(run, missed)) break;
      if (o.verbose != 0)
        for (const volume_miss &m : missed)
          std::printf("Note : solid %d encloses %.2f %% %s volume than in the CAD: its faces meshed again with a "
                      "smaller chordal error and size (round %d of at most %d)\n",
                      m.solid + 1, 100.0 * std::fabs(m.share()), m.share() < 0 ? "less" : "more", round,
                      kVolumeRounds);
      // What the round must not make worse: the mesher's own status and
      // the shells' faults (crossings, contacts meshed apart, holes).
      const int status_before = status;
      const std::size_t faults_before = shell_faults(run.shells);
      run.shells_checked = false;
      g_held.on = true;
      status = compute_once(run, cad, dcad, mesh, sizemap, counts.faces);
      g_held.on = false;
      if (status == 0 || status == 1)
        if (int checked = check_shells(run)) return checked;
      const bool worse = (status != 0 && status != 1) || status > status_before || !run.shells_checked ||
                         shell_faults(run.shells) > faults_before;
      if (worse) {
        // Finer sizes that fail, or that leave the shells worse (a small
        // solid's facets crossing its neighbour's), give back the run as it
        // was.
        run.refined_chordal = chordal_before;
        run.refined_floor = floor_before;
        run.last_share = share_before;
        g_held.texts.clear();
        // The run before was said already: its messages again only if it
        // now fails.
        run.shells_checked = false;
        g_held.on = true;
        status = compute_once(run, cad, dcad, mesh, sizemap, counts.faces);
        g_held.on = false;
        if (status == 0 || status == 1)
          g_held.texts.clear();
        else
          g_held.say();
        missed.clear();
        if ((status == 0 || status == 1) && !run.shells_checked)
          if (int checked = check_shells(run)) return checked;
        if (run.shells_checked) missed = volumes_missed(run);
        break;
      }
      g_held.say();
    }
  }

  if (o.valid) {
    std::printf("\n");
    if (cad) {
      std::printf("VALID.meshed.cad_face.count = %d\n", counts.faces - run.unmeshed.count);
      std::printf("VALID.unmeshed.cad_face.count = %d\n", run.unmeshed.count);
    }
    print_status_lines(status);
  }
  const int unmeshed = run.unmeshed.count;
  int_set_release(&run.unmeshed);
  if (status != 0 && status != 1) return status;
  // A mesh that leaves out every face, or a periodicity asked for and not
  // kept, is no result.
  if (cad && counts.faces > 0 && unmeshed >= counts.faces) {
    demo_say("ERROR : no face could be meshed: nothing written\n");
    return -1;
  }
  if (g_failed_periodicities > 0) {
    demo_say("qv-demo: %s cannot be respected: nothing written\n", g_periodicity_failures.c_str());
    return -1;
  }

  for (int k : run.small_solids)
    demo_say("Warning : solid %d is small for the smallest size (%.3g, %.3g of the model's diagonal): %.3g of volume "
             "per area of curved face, so its curved faces get few facets and its volume may come out short (a "
             "smaller --min_size keeps it)\n",
             k, run.floor_size, kMinSizeFloor, run.solids->thickness[static_cast<std::size_t>(k - 1)]);
  print_volume_misses(run, missed);
  if (o.verbose != 0) std::printf("Exporting mesh...\n");
  o.meshing_time = seconds_since(o.clock_mark);
  status = export_result(run, out_name, status);
  api.session_delete(run.session);
  run.session = nullptr;

  const double total = o.cad_import_time + o.meshing_time;
  if (o.valid) {
    std::printf("VALID.qv-demo.seed = %d\n", o.seed_used);
    std::printf("VALID.total_process.time = %s\n", demo_double_to_string(total).c_str());
    std::printf("VALID.cad_import.time = %s\n", demo_double_to_string(o.cad_import_time).c_str());
    std::printf("VALID.plexura_meshing.time = %s\n", demo_double_to_string(o.meshing_time).c_str());
  }
  if (o.verbose != 0) {
    std::printf("\nEnd of Surface Mesh generation");
    if (cad || dcad)
      std::printf(" (%d faces)\n", counts.faces);
    else
      std::printf("\n");
    std::printf("Total time : %s\n", demo_double_to_string(total).c_str());
    std::printf("      cad import : %s = %s%%\n", demo_double_to_string(o.cad_import_time).c_str(),
                percent(o.cad_import_time, total).c_str());
    std::printf("      cleaning + meshing : %s = %s%%\n", demo_double_to_string(o.meshing_time).c_str(),
                percent(o.meshing_time, total).c_str());
    std::printf("\n");
  }
  return status;
}

namespace {

// The diagonal of the vertices' bounding box; 0 without vertices.
double mesh_diagonal(quorvane_mesh_t *mesh) {
  int n = 0;
  quorvane_mesh_get_vertex_count(mesh, &n);
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int i = 1; i <= n; ++i) {
    double xyz[3] = {0, 0, 0};
    if (quorvane_mesh_get_vertex_coordinates(mesh, i, xyz) != 0) continue;
    for (int k = 0; k < 3; ++k) {
      if (i == 1 || xyz[k] < lo[k]) lo[k] = xyz[k];
      if (i == 1 || xyz[k] > hi[k]) hi[k] = xyz[k];
    }
  }
  return qv::box_diagonal(lo, hi);
}

}  // namespace

int demo_mesh_discrete_input(const char *input_name, const char *sizemap_name) {
  quorvane_context_t *context = quorvane_context_new();
  if (!context) return -5;
  // The reader's refusals go where errors are looked for, as the mesher's.
  if (int status = quorvane_context_set_message_callback(context, demo_message_callback, nullptr)) {
    quorvane_context_delete(context);
    return status;
  }
  int status = -1;
  if (quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, input_name)) {
    // A plane file: said as every volume program says it, not as a mesh
    // that came out empty.
    int dimension = 3;
    if (quorvane_mesh_get_dimension(mesh, &dimension) == 0 && dimension == 2) {
      demo_say("qv-demo: %s: %s", input_name, qv::kPlanarInputText);
      quorvane_mesh_delete(mesh);
      quorvane_context_delete(context);
      return -1;
    }
    if (g_demo_options.verbose > 19) {
      quorvane_mesh_compute_statistics(mesh);
      quorvane_mesh_compute_topological_statistics(mesh);
    }
    quorvane_sizemap_t *sizemap = nullptr;
    // The sizes are checked against the model as on the CAD road.
    if (demo_check_sizes(mesh_diagonal(mesh)) != 0) {
    } else if (!sizemap_name || (sizemap = quorvane_sizemap_new_read_sol(mesh, sizemap_name)) != nullptr) {
      status = demo_run_surface_mesher(context, nullptr, nullptr, mesh, sizemap);
    }
    quorvane_sizemap_delete(sizemap);
    quorvane_mesh_delete(mesh);
  }
  quorvane_context_delete(context);
  return status;
}

namespace {
bool g_memory_named = false;
}  // namespace

bool demo_memory_named() { return g_memory_named; }

const std::string &demo_periodicity_failures() { return g_periodicity_failures; }

int demo_message_callback(quorvane_message_t *message, void *user_data) {
  int code = 0;
  if (int status = quorvane_message_get_number(message, &code)) return status;
  const char *text = nullptr;
  quorvane_message_get_description(message, &text);
  if (!text) text = "";
  if (code != 0 && std::strstr(text, "enough memory")) g_memory_named = true;
  const bool verbose = g_demo_options.verbose != 0;

  switch (code) {
    case 3005341:
    case 3008001:
    case 3008002:
    case 3008003:
    case 3008004:
    case 3008041:
    case 3008042:
      break;
    case 3008005:
    case 3008006:
      return periodicity_report(message, code);
    case 3008110: {
      // The global physical size given crosses a size bound: said in the
      // options' words, with both sizes.
      double sizes[2] = {0.0, 0.0};
      int reals = 0;
      std::string line = std::string("QV-Plexura message : ") + text;
      if (quorvane_message_get_real_data_count(message, &reals) == 0 && reals >= 2 &&
          quorvane_message_get_real_data(message, 1, 2, sizes) == 0) {
        const bool below = sizes[0] < sizes[1];
        char words[256];
        std::snprintf(words, sizeof words, "qv-demo: warning: the global physical size %g is %s size %g: %g is used\n",
                      sizes[0], below ? "below the minimum" : "above the maximum", sizes[1], sizes[1]);
        line = words;
      }
      if (g_held.on)
        g_held.texts.push_back(line);
      else
        demo_say("%s", line.c_str());
      return 0;
    }
    case 3009001: {
      double percentage = 0.0;
      if (int status = quorvane_message_get_real_data(message, 1, 1, &percentage)) return status;
      if (verbose) std::printf("%s", text);
      return 0;
    }
    default:
      // Errors and warnings at any verbosity, where they are looked for:
      // a quiet run that fails or warns says why.
      if (code < 0 && cli_hold_refusal(text)) return 0;  // said with the refused parameter
      if (code != 0 && g_held.on) {
        g_held.texts.emplace_back(std::string("QV-Plexura message : ") + text);
      } else if (code != 0) {
        demo_say("QV-Plexura message : %s", text);
      } else if (verbose) {
        std::printf("QV-Plexura message : %s", text);
      }
      return 0;
  }
  // The face and edge reports are warnings: on standard error.
  std::fflush(stdout);

  int id = 0;
  if (int status = quorvane_message_get_integer_data(message, 1, 1, &id)) return status;
  switch (code) {
    case 3005341:
      demo_say("Face %d contains some adjacent and very close CAD edges\n", id);
      break;
    case 3008001: {
      demo_say("Face %d cannot be meshed\n", id);
      // The line for scripts: in the verbose form, and with --valid.
      if (verbose || g_demo_options.valid) std::printf("QVMESSAGE %d %d %d %d\n", code, 1, id, 0);
      auto *unmeshed = static_cast<int_set *>(user_data);
      if (unmeshed && unmeshed->bucket_count > 0 && int_set_insert(unmeshed, id) == 0) return -5;
      break;
    }
    case 3008002:
      demo_say("Face %d was removed because of an unrecovable definition\n", id);
      break;
    case 3008003:
      if (g_removed.on)
        g_removed.ids.push_back(id);
      else
        demo_say("Face %d was optimized out\n", id);
      break;
    case 3008004:
      demo_say("The required discretization of the CAD edge with id : %d cannot be respected\n", id);
      break;
    case 3008041:
      demo_say("A tiny CAD edge on face with id %d has been removed\n", id);
      break;
    case 3008042:
      demo_say(
          "A tiny CAD edge on face with id %d was left in the CAD as a results of the specified options\n",
          id);
      break;
  }
  return 0;
}
