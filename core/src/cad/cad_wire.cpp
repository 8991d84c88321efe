// CAD wires (free 3-D curves and their sampled support vertices), vertices
// and polygonal faces.

#include <cmath>
#include <cstring>

#include "core/src/cad/cad_internal.h"

namespace qv::cad {
namespace {

// The sampler evaluates 32 points, so 31 starting intervals, before refining. The work stack and
// the output arrays start with room for 64 entries, so the 31 samples pushed at the start fit
// without a capacity check.
constexpr int kInitialSamples = 32;
constexpr int kInitialOutput = 64;
// cos(179 degrees): a midpoint this close to its chord leaves the interval
// straight enough.
constexpr double kStraightCosine = -0.999847695;

// A wire of no model with one reference.
quorvane_cad_wire_t *wire_create(int id, double tmin, double tmax, quorvane_cad_wire_curv_fn curve,
                                 void *user_data) {
  // Fields not set below, such as model, support and original_ids, are later tested or released as
  // they stand, so this depends on alloc_array handing back zeroed memory.
  auto *wire = alloc_array<quorvane_cad_wire_t>(1);
  if (!wire) return nullptr;
  wire->id = id;
  wire->tmin = tmin;
  wire->tmax = tmax;
  wire->curve = curve;
  wire->user_data = user_data;
  wire->references = 1;
  return wire;
}

// Hands a wire of no model to a model: its references become the model's.
bool wire_adopt(quorvane_cad_wire_t *wire, quorvane_cad_t *model) {
  // The append comes before any change to the wire, so on failure the wire is still free, keeps
  // its references and remains the caller's to dispose of.
  if (model->releasing || !ptr_list_append(model->wires, wire)) return false;
  wire->model = model;
  wire->flags |= kOwned;
  // Holders of the wire now count on the model instead. A free wire with three references adds
  // three to the model and drops its own count to zero, so each later quorvane_cad_wire_delete
  // still matches one reference.
  model_retain(model, wire->references > 0 ? wire->references : 1);
  wire->references = 0;
  return true;
}

void wire_support_release(WireSupportSet *set) {
  // Copies of a wire point at one sampled set, so the arrays go only when the last holder lets go.
  // A null set means the wire was never sampled.
  if (!set || --set->shares > 0) return;
  quorvane_free(set->t);
  quorvane_free(set->xyz);
  quorvane_free(set);
}

// ---- Polyline wires ----

struct WirePolyline {
  int n;
  double *t;
  double *xyz;
  // Number of wires using this record. The record starts at one in quorvane_cad_wire_new_newton1,
  // rises in wire_polyline_share and falls in wire_polyline_release.
  int shares;
};

// Takes void * to match the wire's delete_function. It also cleans up a record whose t or xyz
// allocation failed, since it runs on the error path of quorvane_cad_wire_new_newton1.
void wire_polyline_release(void *record) {
  auto *line = static_cast<WirePolyline *>(record);
  if (!line || --line->shares > 0) return;
  quorvane_free(line->t);
  quorvane_free(line->xyz);
  quorvane_free(line);
}

// Serves as the wire's clone_function: a copied wire gets the same pointer and one more share
// instead of a second set of points. That works because evaluation only reads the record.
void *wire_polyline_share(void *record) {
  if (record) ++static_cast<WirePolyline *>(record)->shares;
  return record;
}

int wire_polyline_curve(double t, double xyz[3], double xyz_t[3], double xyz_tt[3], void *user_data) {
  const auto *line = static_cast<const WirePolyline *>(user_data);
  polyline_evaluate({line->n, 3, line->t, line->xyz}, t, xyz, xyz_t, xyz_tt);
  return QUORVANE_STATUS_OK;
}

// ---- Sampling of the support vertices ----

struct Sample {
  double t;
  double p[3];
};

// A growable array of plain values through the wrappers.
template <class T>
struct Buffer {
  T *items = nullptr;
  int count = 0;
  int capacity = 0;
  Buffer() = default;
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  ~Buffer() { quorvane_free(items); }
  // Sets the capacity to exactly the wanted value, so it can shrink as well as grow; it must not
  // go below count. Pointers into items may be stale after success. On failure items and capacity
  // stay as they were, and the destructor still frees the block.
  bool reserve(long long capacity_wanted) {
    if (capacity_wanted > (1 << 29)) return false;
    T *grown = realloc_array(items, capacity_wanted);
    if (!grown) return false;
    items = grown;
    capacity = static_cast<int>(capacity_wanted);
    return true;
  }
};

// Refines a curve adaptively, left to right. Pending samples sit on a stack with the nearest
// parameter on top; each step either pushes a midpoint between the last output vertex and the top,
// or moves the top to the output. One object serves one run, because finish gives its arrays away.
class WireSampler {
 public:
  explicit WireSampler(const quorvane_cad_wire_t &wire) : wire_(wire) {}

  int run(WireSupportSet **result) {
    const double tmin = wire_.tmin, tmax = wire_.tmax;
    if (!wire_.curve || !std::isfinite(tmin) || !std::isfinite(tmax)) return QUORVANE_STATUS_ERROR;
    // The shortest interval worth splitting, as a share of the whole range. It is negative when
    // tmax is below tmin and zero for an empty range; split handles both signs.
    epsilon_ = 1e-5 * (tmax - tmin);
    const double step = (tmax - tmin) / (kInitialSamples - 1);
    if (!stack_.reserve(kInitialOutput) || !t_.reserve(kInitialOutput) || !xyz_.reserve(3LL * kInitialOutput))
      return QUORVANE_STATUS_NOMEM;
    Sample samples[kInitialSamples];
    for (int i = 0; i < kInitialSamples; ++i) {
      // The last sample takes tmax itself rather than tmin + 31 * step, which rounding could leave
      // slightly off the end of the range.
      samples[i].t = i == 0 ? tmin : i == kInitialSamples - 1 ? tmax : tmin + i * step;
      if (const int status = initial_sample(samples[i], step); status != QUORVANE_STATUS_OK) return status;
    }
    // split measures from the last output vertex, so one must exist before the loop starts.
    append_output(samples[0]);
    // Pushed in reverse so that samples[1] is on top and the output comes out in order along the
    // range.
    for (int i = kInitialSamples - 1; i >= 1; --i) stack_.items[stack_.count++] = samples[i];
    while (stack_.count > 0) {
      // Copied by value, because growing the stack below may move its items while next is still
      // needed.
      const Sample next = stack_.items[stack_.count - 1];
      Sample mid;
      if (split(next, &mid)) {
        if (stack_.count == stack_.capacity && !stack_.reserve(grown_stack_capacity())) return QUORVANE_STATUS_NOMEM;
        // The midpoint goes above next, which stays pending. Once the midpoint has been output,
        // next is tested again from that closer vertex.
        stack_.items[stack_.count++] = mid;
        continue;
      }
      if (t_.count == t_.capacity && !grow_output()) return QUORVANE_STATUS_NOMEM;
      append_output(next);
      --stack_.count;
    }
    return finish(result);
  }

 private:
  // Passes null for both derivatives, so a curve callback must accept null there and fill only the
  // position.
  int evaluate(Sample &s) const { return wire_.curve(s.t, s.p, nullptr, nullptr, wire_.user_data); }

  // Tries t, then nudges the parameter forward by growing fractions of the
  // step; the last status when every try fails.
  int initial_sample(Sample &s, double step) const {
    int status = evaluate(s);
    for (const double nudge : {1e-5, 1e-4, 1e-3, 1e-2}) {
      if (status == QUORVANE_STATUS_OK) break;
      // The nudges add up: if all four are used, t has moved by 0.01111 of a step. The sample
      // keeps the moved parameter, so t and p still belong together.
      s.t += nudge * step;
      status = evaluate(s);
    }
    return status;
  }

  // True with the midpoint when the interval from the last output vertex to
  // next must be refined.
  bool split(const Sample &next, Sample *mid) const {
    const int j = t_.count - 1;
    const double tj = t_.items[j];
    const double *pj = xyz_.items + 3 * j;
    const double d = next.t - tj;
    // For a range of 0 to 1 epsilon_ is 1e-5, and a starting interval of 1/31 falls below it after
    // 12 halvings, which bounds the refinement at a sharp corner. With an empty range epsilon_ is
    // zero, and the <= form accepts d equal to zero where < would not.
    const bool short_enough = epsilon_ > 0 ? std::fabs(d) < epsilon_ : std::fabs(d) <= -epsilon_;
    if (short_enough) return false;
    bool found = false;
    // Later fractions are tried only when the curve cannot be evaluated at the earlier ones. If
    // all five fail, the interval is accepted as it is.
    for (const double f : {0.5, 0.55, 0.6, 0.65, 0.7}) {
      mid->t = tj + f * d;
      if (evaluate(*mid) == QUORVANE_STATUS_OK) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    double a[3], b[3], ab = 0, aa = 0, bb = 0;
    for (int k = 0; k < 3; ++k) {
      a[k] = pj[k] - mid->p[k];
      b[k] = next.p[k] - mid->p[k];
      ab += a[k] * b[k];
      aa += a[k] * a[k];
      bb += b[k] * b[k];
    }
    // Tests the angle at the midpoint between the directions to both ends. Ends (0,0,0) and
    // (2,0,0) with midpoint (1,0,0) give a cosine of -1, which is straight, so no split. Midpoint
    // (1,1,0) gives 0 and the interval is split. When the midpoint coincides with an end the
    // product is zero, no angle exists, and refinement goes on until the interval is short enough.
    return !(aa * bb > 0 && ab / (std::sqrt(aa) * std::sqrt(bb)) <= kStraightCosine);
  }

  long long grown_stack_capacity() const {
    const int c = stack_.capacity;
    return c <= 33 ? c + 16LL : c + c / 2LL;
  }

  bool grow_output() {
    const int c = t_.capacity;
    // Grows by a fifth but by at least 16 vertices: 64 becomes 80, then 96, then 115. xyz_ is kept
    // at three times the capacity of t_, so run needs to check only t_.
    const long long capacity = static_cast<long long>(std::floor(c + std::fmax(0.2 * c, 16.0)));
    return t_.reserve(capacity) && xyz_.reserve(3 * capacity);
  }

  void append_output(const Sample &s) {
    t_.items[t_.count] = s.t;
    std::memcpy(xyz_.items + 3 * t_.count, s.p, sizeof s.p);
    ++t_.count;
  }

  int finish(WireSupportSet **result) {
    auto *set = alloc_array<WireSupportSet>(1);
    if (!set) return QUORVANE_STATUS_NOMEM;
    t_.reserve(t_.count);  // shrinking; a refusal keeps the larger block
    xyz_.reserve(3LL * t_.count);
    *set = {t_.count, t_.items, xyz_.items, 1};
    // The set now owns both arrays; clearing the pointers keeps the Buffer destructors from
    // freeing them. When the set cannot be allocated, the buffers still own the arrays and free
    // them.
    t_.items = nullptr;
    xyz_.items = nullptr;
    *result = set;
    return QUORVANE_STATUS_OK;
  }

  const quorvane_cad_wire_t &wire_;
  double epsilon_ = 0;
  Buffer<Sample> stack_;
  Buffer<double> t_;
  Buffer<double> xyz_;
};

// ---- Polygonal faces ----

int *polygonal_array(quorvane_cad_polygonal_face_t *face, int which) {
  // The order here fixes the meaning of the index and must match the numbers in
  // QV_CAD_POLYGONAL_ARRAYS. The index is not checked, so callers must stay within 0 to 5.
  int *const arrays[] = {face->point_ids, face->point_tags, face->point_required,
                         face->edge_ids,  face->edge_tags,  face->edge_required};
  return arrays[which];
}

}  // namespace

// Frees the wire whatever its reference count, so callers decide beforehand that nobody holds it.
// The user data is handed to delete_function here, while the support set and a shared polyline
// survive if a copy still uses them.
void wire_release(quorvane_cad_wire_t *wire) {
  if (wire->delete_function) wire->delete_function(wire->user_data);
  int_array_free(wire->original_ids);
  wire_support_release(wire->support);
  quorvane_free(wire);
}

void polygonal_face_release(quorvane_cad_polygonal_face_t *face) {
  for (int which = 0; which < 6; ++which) quorvane_free(polygonal_array(face, which));
  quorvane_free(face->xyz);
  quorvane_free(face);
}

}  // namespace qv::cad

using namespace qv::cad;

extern "C" {

quorvane_cad_wire_t *quorvane_cad_wire_new(quorvane_cad_t *cad, int id, double tmin, double tmax,
                                           quorvane_cad_wire_curv_fn curv, void *user_data) {
  if (!cad) return nullptr;
  quorvane_cad_wire_t *wire = wire_create(id, tmin, tmax, curv, user_data);
  if (wire && !wire_adopt(wire, cad)) {
    // Frees only the struct: the user data still belongs to the caller when creation fails, so
    // wire_release would be wrong here once a delete function was set.
    quorvane_free(wire);
    return nullptr;
  }
  return wire;
}

quorvane_cad_wire_t *quorvane_cad_wire_new_newton1(quorvane_cad_t *cad, int id, int n, const double *xyz) {
  if (!cad || n < 1 || !xyz) return nullptr;
  auto *line = qv::alloc_array<WirePolyline>(1);
  if (!line) return nullptr;
  line->n = n;
  line->shares = 1;
  line->t = qv::alloc_array<double>(n);
  line->xyz = qv::alloc_array<double>(3LL * n);
  quorvane_cad_wire_t *wire = nullptr;
  if (line->t && line->xyz) {
    std::memcpy(line->xyz, xyz, sizeof(double) * 3 * static_cast<std::size_t>(n));
    polyline_chord_parameters(n, 3, xyz, nullptr, line->t);
    // The range runs from zero to the last chord parameter, so the sampler and callers see the
    // polyline's own parameter values.
    wire = quorvane_cad_wire_new(cad, id, 0.0, line->t[n - 1], wire_polyline_curve, line);
  }
  if (!wire) {
    wire_polyline_release(line);
    return nullptr;
  }
  // Set only after the wire exists. Until then this function owns the record and releases it
  // itself on failure, so it is never released twice.
  wire->delete_function = wire_polyline_release;
  wire->clone_function = wire_polyline_share;
  return wire;
}

quorvane_cad_wire_t *quorvane_cad_wire_new_copy(quorvane_cad_wire_t *wire) {
  if (!wire) return nullptr;
  auto *copy = qv::alloc_array<quorvane_cad_wire_t>(1);
  if (!copy) return nullptr;
  *copy = *wire;
  // The struct assignment also copied the model link and the ownership flag. Clearing them makes
  // the copy a free wire with one reference, ready for quorvane_cad_wire_attach even when the
  // source belongs to a model.
  copy->model = nullptr;
  copy->flags &= static_cast<unsigned char>(~kOwned);
  copy->references = 1;
  // Replaces the pointer taken over from the source, so that each wire frees its own id array.
  if (!original_id_copy(wire->original_ids, &copy->original_ids)) {
    quorvane_free(copy);
    return nullptr;
  }
  void *user_data = nullptr;
  if (!clone_user_data(wire->clone_function, wire->user_data, &user_data)) {
    int_array_free(copy->original_ids);
    quorvane_free(copy);
    return nullptr;
  }
  copy->user_data = user_data;
  // Counted last, after every step that can fail, so the error paths above have no share to give
  // back.
  if (copy->support) ++copy->support->shares;
  return copy;
}

quorvane_status_t quorvane_cad_wire_attach(quorvane_cad_wire_t *wire, quorvane_cad_t *cad) {
  if (!wire || !cad || wire->model) return QUORVANE_STATUS_ERROR;
  return wire_adopt(wire, cad) ? QUORVANE_STATUS_OK : QUORVANE_STATUS_NOMEM;
}

quorvane_cad_wire_t *quorvane_cad_wire_clone(quorvane_cad_wire_t *wire) {
  if (!wire) return nullptr;
  // A wire in a model has no count of its own: holding it means holding the whole model.
  // quorvane_cad_wire_delete makes the same choice, which keeps the two calls paired even if the
  // wire is attached between them.
  if (wire->model)
    model_retain(wire->model);
  else
    ++wire->references;
  return wire;
}

void quorvane_cad_wire_delete(quorvane_cad_wire_t *wire) {
  if (!wire) return;
  if (wire->model) {
    quorvane_cad_delete(wire->model);
    return;
  }
  if (--wire->references == 0) wire_release(wire);
}

// The last argument is extra work for the accessor. For tag and extremities_tag it marks that kind
// of tag as used on the model; (void)0 asks for nothing.
QV_CAD_INT_ACCESSORS(wire, id, id, (void)0)
QV_CAD_INT_ACCESSORS(wire, uid, uid, (void)0)
QV_CAD_INT_ACCESSORS(wire, tag, tag, mark_tag_use(e->model, kUseEdgeTag))
QV_CAD_PAIR_ACCESSORS(wire, extremities, extremities, (void)0)
QV_CAD_PAIR_ACCESSORS(wire, extremities_tag, extremities_tag, mark_tag_use(e->model, kUseVertexTag))
QV_CAD_PAIR_ACCESSORS(wire, extremities_required_property, extremities_required_property, (void)0)
QV_CAD_ORIGINAL_ID_FUNCTIONS(wire)

quorvane_status_t quorvane_cad_wire_get_range(quorvane_cad_wire_t *wire, double *tmin, double *tmax) {
  if (!wire || !tmin || !tmax) return QUORVANE_STATUS_ERROR;
  *tmin = wire->tmin;
  *tmax = wire->tmax;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_wire_get_cad(quorvane_cad_wire_t *wire, quorvane_cad_t **cad) {
  if (!wire || !cad) return QUORVANE_STATUS_ERROR;
  *cad = wire->model;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_wire_get_curv(quorvane_cad_wire_t *wire, quorvane_cad_wire_curv_fn *curv,
                                             void **user_data) {
  if (!wire || !curv || !user_data) return QUORVANE_STATUS_ERROR;
  *curv = wire->curve;
  *user_data = wire->user_data;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_wire_curve(quorvane_cad_wire_t *wire, double t, double xyz[3], double xyz_t[3],
                                          double xyz_tt[3]) {
  if (!wire || !wire->curve) return QUORVANE_STATUS_ERROR;
  return wire->curve(t, xyz, xyz_t, xyz_tt, wire->user_data);
}

quorvane_status_t quorvane_cad_wire_get_support_vertices(quorvane_cad_wire_t *wire, int *count, double **t,
                                                         double **xyz) {
  if (!wire) return QUORVANE_STATUS_ERROR;
  if (!wire->support) {
    // Filled on first use without a lock: concurrent first calls on one wire
    // must be serialised by the caller.
    WireSupportSet *set = nullptr;
    // On failure support stays null, so a later call samples again. On success the set is cached
    // with one share, and copies made afterwards reuse it.
    const int status = WireSampler(*wire).run(&set);
    if (status != QUORVANE_STATUS_OK) return status;
    wire->support = set;
  }
  // Each output is optional. The arrays are the cached ones, not copies: the caller must not free
  // them, and writing to them would change what every wire sharing the set sees.
  if (count) *count = wire->support->count;
  if (t) *t = wire->support->t;
  if (xyz) *xyz = wire->support->xyz;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_wire_get_original_geometry(quorvane_cad_wire_t *wire, double t,
                                                          quorvane_cad_wire_t **original, double *original_t,
                                                          double *lower_t, double *upper_t) {
  if (!wire) return QUORVANE_STATUS_ERROR;
  // The wire is its own original here, so t comes back unchanged and the limits are its full
  // range. Whether t lies inside that range is not checked.
  if (original) *original = wire;
  if (original_t) *original_t = t;
  if (lower_t) *lower_t = wire->tmin;
  if (upper_t) *upper_t = wire->tmax;
  return QUORVANE_STATUS_OK;
}

quorvane_cad_vertex_t *quorvane_cad_vertex_new(quorvane_cad_t *cad, int id, const double xyz[3]) {
  if (!cad || !xyz) return nullptr;
  int position = 0;
  // An id already in the model returns the existing vertex, and the coordinates passed in are
  // ignored.
  if (qv::int_map_find(cad->vertex_ids, id, &position)) return cad->vertices.items[position];
  auto *vertex = qv::alloc_array<quorvane_cad_vertex_t>(1);
  if (!vertex) return nullptr;
  *vertex = {cad, id, 0, {xyz[0], xyz[1], xyz[2]}};
  // Room in the array first, so a failed map entry leaves the model as it was.
  if (!ptr_list_make_room(cad->vertices) || !qv::int_map_set(cad->vertex_ids, id, cad->vertices.count)) {
    quorvane_free(vertex);
    return nullptr;
  }
  // Cannot fail, since room was made above. The map already holds this position, so the vertex
  // must go exactly at the old count.
  cad->vertices.items[cad->vertices.count++] = vertex;
  return vertex;
}

quorvane_status_t quorvane_cad_get_vertex(quorvane_cad_t *cad, int id, quorvane_cad_vertex_t **vertex) {
  if (!cad || !vertex) return QUORVANE_STATUS_ERROR;
  int position = 0;
  *vertex = qv::int_map_find(cad->vertex_ids, id, &position) ? cad->vertices.items[position] : nullptr;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_vertex_get_coordinates(quorvane_cad_vertex_t *vertex, double xyz[3]) {
  if (!vertex || !xyz) return QUORVANE_STATUS_ERROR;
  std::memcpy(xyz, vertex->xyz, sizeof vertex->xyz);
  return QUORVANE_STATUS_OK;
}

QV_CAD_INT_ACCESSORS(vertex, uid, uid, (void)0)

quorvane_status_t quorvane_cad_vertex_get_original_geometry(quorvane_cad_vertex_t *vertex,
                                                            quorvane_cad_vertex_t **original) {
  if (!vertex || !original) return QUORVANE_STATUS_ERROR;
  *original = vertex;
  return QUORVANE_STATUS_OK;
}

quorvane_cad_polygonal_face_t *quorvane_cad_polygonal_face_new(quorvane_cad_t *cad, int id, int n,
                                                               const double *xyz) {
  if (!cad || cad->releasing || n < 1 || !xyz) return nullptr;
  auto *face = qv::alloc_array<quorvane_cad_polygonal_face_t>(1);
  if (!face) return nullptr;
  face->id = id;
  face->n = n;
  face->references = 1;
  // The loop carries on after a failed allocation and remembers it in ok, so one check and one
  // release cover all seven arrays.
  bool ok = true;
  for (int **array : {&face->point_ids, &face->point_tags, &face->point_required, &face->edge_ids,
                      &face->edge_tags, &face->edge_required})
    ok = (*array = qv::alloc_array<int>(n)) != nullptr && ok;
  ok = (face->xyz = qv::alloc_array<double>(3LL * n)) != nullptr && ok;
  if (!ok || !ptr_list_append(cad->polygonal_faces, face)) {
    polygonal_face_release(face);
    return nullptr;
  }
  std::memcpy(face->xyz, xyz, sizeof(double) * 3 * static_cast<std::size_t>(n));
  face->model = cad;
  face->flags |= kOwned;
  // As with wires, the caller's reference is held by the model from here on, so the face's own
  // count drops to zero.
  face->references = 0;
  model_retain(cad);
  return face;
}

void quorvane_cad_polygonal_face_delete(quorvane_cad_polygonal_face_t *face) {
  if (!face) return;
  if (face->model)
    quorvane_cad_delete(face->model);
  else if (--face->references == 0)
    polygonal_face_release(face);
}

QV_CAD_INT_ACCESSORS(polygonal_face, id, id, (void)0)
QV_CAD_INT_ACCESSORS(polygonal_face, tag, tag, (void)0)

quorvane_status_t quorvane_cad_polygonal_face_get_side_count(quorvane_cad_polygonal_face_t *face, int *count) {
  if (!face || !count) return QUORVANE_STATUS_ERROR;
  *count = face->n;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_polygonal_face_get_points_coordinates(quorvane_cad_polygonal_face_t *face,
                                                                     double *xyz) {
  if (!face || !xyz) return QUORVANE_STATUS_ERROR;
  // Writes three doubles per side, so the caller needs room for 3 * n values, with n from
  // quorvane_cad_polygonal_face_get_side_count.
  std::memcpy(xyz, face->xyz, sizeof(double) * 3 * static_cast<std::size_t>(face->n));
  return QUORVANE_STATUS_OK;
}

#define QV_CAD_POLYGONAL_ARRAYS(X) \
  X(points_ids, 0) X(points_tags, 1) X(points_required_properties, 2) X(edges_ids, 3) X(edges_tags, 4) \
  X(edges_required_properties, 5)

#define QV_CAD_POLYGONAL_ARRAY_FUNCTIONS(name, which)                                                      \
  quorvane_status_t quorvane_cad_polygonal_face_set_##name(quorvane_cad_polygonal_face_t *face,            \
                                                           const int *values) {                            \
    if (!face || !values) return QUORVANE_STATUS_ERROR;                                                    \
    std::memcpy(polygonal_array(face, which), values, sizeof(int) * static_cast<std::size_t>(face->n));   \
    return QUORVANE_STATUS_OK;                                                                             \
  }                                                                                                        \
  quorvane_status_t quorvane_cad_polygonal_face_get_##name(quorvane_cad_polygonal_face_t *face, int *values) { \
    if (!face || !values) return QUORVANE_STATUS_ERROR;                                                    \
    std::memcpy(values, polygonal_array(face, which), sizeof(int) * static_cast<std::size_t>(face->n));   \
    return QUORVANE_STATUS_OK;                                                                             \
  }
// Expands to a setter and a getter for each of the six arrays. Both copy exactly n ints, so the
// caller's array must hold one value per side.
QV_CAD_POLYGONAL_ARRAYS(QV_CAD_POLYGONAL_ARRAY_FUNCTIONS)
#undef QV_CAD_POLYGONAL_ARRAY_FUNCTIONS

}  // extern "C"
