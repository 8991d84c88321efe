// The subdomain record: creation with its kernel and the session's
// parameters, deletion, input records, the translation of kernel messages
// into global numbers, and the first subdomain built from the input mesh.

#include "skarven/src/skv_subdomain.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "common/session/fault_words.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "quorvane/message.h"
#include "skarven/kernel/skv_armor.h"
#include "skarven/src/skv_split_grid.h"

namespace {

// Size of the heap buffers that hold one message text, terminator included. A longer description
// is cut by snprintf, so at most 1110 characters get through.
constexpr std::size_t kTranslationBuffer = 1111;
// Length of the stack arrays in skv_translate_kernel_message. A message carrying more integers or
// reals than this is reported by the fixed text below, without its data.
constexpr int kMaxData = 111;
constexpr char kUnformatted[] = "cannot_format_message_properly\n";

// The session's size functions under the kernel's single-precision types.
int iso_size(const double *point, float *size, void *user_data) {
  // user_data is the subdomain record, not the session. copy_parameters registers it and
  // skv_subdomain_swap points it at the right record again after an exchange.
  const skv_session *s = static_cast<const skv_subdomain *>(user_data)->session;
  double value = 0;
  // The user function works in double precision. Its result is narrowed and stored whatever the
  // status, so a function that fails without writing leaves a size of 0.
  const int status = s->iso_size_function(point, &value, s->iso_size_user_data);
  *size = static_cast<float>(value);
  return status;
}

int aniso_size(const double *point, float *metric, void *user_data) {
  const skv_session *s = static_cast<const skv_subdomain *>(user_data)->session;
  double values[6] = {0, 0, 0, 0, 0, 0};
  const int status = s->aniso_size_function(point, values, s->aniso_size_user_data);
  for (int k = 0; k < 6; ++k) metric[k] = static_cast<float>(values[k]);
  return status;
}

// The kernels' interrupt poll: the session's callback, one worker at a time.
int serialised_poll(int *stop, void *data) {
  return static_cast<skv_session *>(data)->base->poll_serialised(stop);
}

// Takes a snapshot: the kernel keeps the values the session has when the record is created, and a
// later change of a session parameter does not reach it. Both record->session and record->kernel
// must be set before the call.
void copy_parameters(skv_subdomain *record) {
  const skv_session *s = record->session;
  skv_kernel *k = record->kernel;
  k->debug = s->debug;
  k->gradation = s->gradation;
  k->log_gradation = s->gradation == 1.0 ? 0.0 : std::log(s->gradation);
  k->metric_subsegment_length = static_cast<float>(s->metric_subsegment_length);
  k->metric_subsegment_level = s->metric_subsegment_level;
  // Optimisation switched off gives 0. Otherwise session level 10 becomes 1, 20 becomes 3, and any
  // other level becomes 4.
  k->optimisation_level = !s->optimisation ? 0 : s->optimisation_level == 10 ? 1 : s->optimisation_level == 20 ? 3 : 4;
  // The floor belongs to the whole mesh: each subdomain takes its share, so
  // that n subdomains do not work on n times the elements one would.
  const long long n = s->number_of_subdomains > 1 ? s->number_of_subdomains : 1;
  // Division rounded up, so the share never drops to 0 while the floor is positive: a floor of 100
  // over 3 subdomains gives (100 + 2) / 3 = 34. The sum is taken in long long to keep it from
  // overflowing.
  k->bad_element_budget_floor = static_cast<int>((SKV_BAD_ELEMENT_BUDGET_FLOOR + n - 1) / n);
  k->iso_size_callback = nullptr;
  k->iso_size_user_data = nullptr;
  k->aniso_size_callback = nullptr;
  k->aniso_size_user_data = nullptr;
  if (!s->iso_size_function && !s->aniso_size_function) {
    k->sizing_mode = 1;
  } else {
    k->sizing_mode = 2;
    // The metric parameter alone picks the function.
    k->metric_size = s->metric ? 6 : 1;
    if (s->metric) {
      if (s->aniso_size_function) k->aniso_size_callback = aniso_size;
      k->aniso_size_user_data = record;
    } else {
      if (s->iso_size_function) k->iso_size_callback = iso_size;
      k->iso_size_user_data = record;
    }
  }
  // In any other mode the kernel keeps the height and progression that skv_kernel_new gave it.
  if (s->boundary_layer_size_mode == 1 || s->boundary_layer_size_mode == 2) {
    k->boundary_layer_height = static_cast<float>(s->boundary_layer_height);
    k->boundary_layer_progression = static_cast<float>(s->boundary_layer_progression);
  }
  k->generate_boundary_layer = s->generate_boundary_layer;
  k->orthogonal_generation = s->element_generation == 1;
  k->min_size = static_cast<float>(s->min_size);
  k->max_size = static_cast<float>(s->max_size);
  k->verbose = s->verbose;
  // Polled by the kernel's steps, on whichever worker runs them, through
  // the session so that the callback is never entered twice at once.
  k->interrupt_callback = s->base->interrupt_callback() ? serialised_poll : nullptr;
  // This is the session and not the record, which is why skv_subdomain_swap has no need to rebind
  // it.
  k->interrupt_user_data = const_cast<skv_session *>(s);
}

void free_table(skv_number_table &table) {
  quorvane_free(table.items);
  table.items = nullptr;
  table.count = 0;
}

// Sets an array and its count together, so that the two agree after every outcome.
template <class T>
int resize(T *&items, int &count, int n) {
  if (n < 0) return 0;
  if (n == 0) {
    quorvane_free(items);
    items = nullptr;
    count = 0;
    return 0;
  }
  // The result goes into a separate pointer first: when memory runs out, items and count still
  // describe the old block and the record can still free it.
  T *grown = qv::realloc_array(items, n);
  if (!grown) return SKV_NOMEM;
  items = grown;
  count = n;
  return 0;
}

// A kernel vertex number as its global number; a number outside the table
// is passed on as it is.
int global_vertex(const skv_subdomain *record, int v) {
  const skv_number_table &t = record->vertex_global;
  // Kernel numbers start at 1, the table at 0: with items {40, 7}, vertex 2 becomes 7 and vertex 3
  // stays 3. An empty table, as after skv_load_input_mesh, leaves every number unchanged.
  return v >= 1 && v <= t.count && t.items ? t.items[v - 1] : v;
}

// Reports that a message could not be translated. The caller's status is returned, not the answer
// of skv_message, so the kernel sees the failure even when the fixed text was delivered.
int send_unformatted(skv_session *session, int number, int status) {
  skv_message(session, number, kUnformatted);
  return status;
}

}  // namespace

// The record is zeroed, so each pointer is null and each count 0 until filled.
// skv_subdomain_delete relies on this when it gets a record whose kernel could not be made.
skv_subdomain *skv_subdomain_new(skv_session *session) {
  auto *record = static_cast<skv_subdomain *>(quorvane_calloc(1, sizeof(skv_subdomain)));
  if (!record) return nullptr;
  record->session = session;
  record->kernel = skv_kernel_new(session->context);
  if (!record->kernel) {
    skv_subdomain_delete(record);
    return nullptr;
  }
  // From here on the kernel holds the address of the record. The struct must therefore not be
  // copied elsewhere by hand; contents change place through skv_subdomain_swap.
  skv_kernel_set_message_callback(record->kernel, skv_translate_kernel_message, record);
  copy_parameters(record);
  return record;
}

void skv_subdomain_delete(skv_subdomain *record) {
  if (!record) return;
  // The kernel goes while the record it holds as callback data still exists. The session is
  // borrowed and is left alone.
  if (record->kernel) skv_kernel_delete(record->kernel);
  skv_split_grid_delete(record->grid);
  if (record->view) quorvane_mesh_delete(record->view);
  quorvane_free(record->vertices_in);
  quorvane_free(record->edges_in);
  quorvane_free(record->faces_in);
  for (skv_number_table *t : {&record->vertex_global, &record->edge_global, &record->face_global, &record->tetra_global,
                              &record->vertex_tags, &record->edge_tags, &record->face_tags, &record->tetra_tags})
    free_table(*t);
  if (record->face_map) qv::key_map_free(record->face_map);
  quorvane_free(record->interfaces);
  quorvane_free(record);
}

void skv_subdomain_swap(skv_subdomain *record, skv_subdomain *from) {
  // This exchanges every field, kernels included, but the kernels still point back at the records
  // they came from. The loop below repairs those pointers; without it a message would be
  // translated with the other record's tables, or through a freed record once `from` is deleted.
  std::swap(*record, *from);
  for (skv_subdomain *r : {record, from}) {
    skv_kernel *k = r->kernel;
    // A record can be without a kernel: skv_threads_merge_mesh deletes it and sets the pointer to
    // null once the piece is merged.
    if (!k) continue;
    skv_subdomain *other = r == record ? from : record;
    skv_kernel_set_message_callback(k, skv_translate_kernel_message, r);
    // Only a pointer to the other record is redirected. Null, the value when no size function is
    // in use, stays null.
    if (k->iso_size_user_data == other) k->iso_size_user_data = r;
    if (k->aniso_size_user_data == other) k->aniso_size_user_data = r;
  }
}

void skv_subdomain_free(void *record) { skv_subdomain_delete(static_cast<skv_subdomain *>(record)); }

// All three arrays are tried even after one has failed. The status then tells that something
// failed, not which, but each array still matches its own count.
int skv_resize_input_records(skv_subdomain *record, int nv, int ne, int nf) {
  int status = resize(record->vertices_in, record->nv_in, nv);
  if (resize(record->edges_in, record->ne_in, ne) != 0) status = -5;
  if (resize(record->faces_in, record->nf_in, nf) != 0) status = -5;
  return status;
}

int skv_trim_input_records(skv_subdomain *record) {
  // Passing the current counts back reallocates each array to exactly its count, which gives up
  // the tail after a count was lowered. A count of 0 frees its array.
  return skv_resize_input_records(record, record->nv_in, record->ne_in, record->nf_in);
}

// Number 0 marks a plain text, which is forwarded as it is or with a prefix. Any other number
// carries integer and real data, and its text is built here from the row of words for that number.
// The return value is what the session's message function answered, or an error status when the
// translation itself failed.
int skv_translate_kernel_message(quorvane_message_t *message, void *user_data) {
  auto *record = static_cast<skv_subdomain *>(user_data);
  skv_session *session = record->session;
  int number = 0;
  int status = quorvane_message_get_number(message, &number);
  if (status != 0) return send_unformatted(session, 0, status);
  if (number == 0) {
    const char *description = nullptr;
    status = quorvane_message_get_description(message, &description);
    if (status != 0 || !description) return send_unformatted(session, 0, status != 0 ? status : -1);
    // Above this level the text is prefixed with the range of subdomains the record stands for:
    // first 3 and last 4 give "sd 3-4 : ".
    if (session->verbose <= 10) return skv_message(session, 0, description);
    char *buffer = static_cast<char *>(quorvane_calloc(kTranslationBuffer, 1));
    if (!buffer) return send_unformatted(session, 0, -5);
    std::snprintf(buffer, kTranslationBuffer, "sd %ld-%ld : %s", static_cast<long>(record->first),
                  static_cast<long>(record->last), description);
    status = skv_message(session, 0, buffer);
    quorvane_free(buffer);
    return status;
  }
  // Held back only as long as the kernel has counted no intersection. With one or more, these
  // numbers are reported even in a quiet try.
  if (record->quiet_missing_reports && record->kernel && record->kernel->intersection_count == 0 &&
      (number == -8480 || number == -8423 || number == -8441 || number == -8411 || number == 5105))
    return 0;
  int int_count = 0, real_count = 0;
  if (quorvane_message_get_integer_data_count(message, &int_count) != 0 ||
      quorvane_message_get_real_data_count(message, &real_count) != 0)
    return send_unformatted(session, number, -1);
  // This must come before the copies below, which write into arrays of fixed length. Negative
  // counts are refused too.
  if (int_count > kMaxData || real_count > kMaxData || int_count < 0 || real_count < 0)
    return send_unformatted(session, number, -1);
  int ints[kMaxData];
  double reals[kMaxData];
  if ((int_count > 0 && quorvane_message_get_integer_data(message, 1, int_count, ints) != 0) ||
      (real_count > 0 && quorvane_message_get_real_data(message, 1, real_count, reals) != 0))
    return send_unformatted(session, number, -1);
  const qv::fault_words *row = qv::find_fault_words(number);
  char *buffer = static_cast<char *>(quorvane_calloc(kTranslationBuffer, 1));
  if (!buffer) return send_unformatted(session, number, -5);
  if (row) {
    // The row's vertices sit at ints[first] to ints[first + vertices - 1]: first 1 with 3 vertices
    // needs at least 4 integers. A shorter message is not read past its end but reported by the
    // fixed text.
    if (int_count < row->first + row->vertices) {
      quorvane_free(buffer);
      return send_unformatted(session, number, -1);
    }
    // Room for five numbers, so a row may name at most five vertices.
    long g[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < row->vertices; ++i) {
      // The global number is written back into the data as well, so that the text and the integers
      // passed on agree. Integers outside the row's vertex range keep their values.
      ints[row->first + i] = global_vertex(record, ints[row->first + i]);
      g[i] = ints[row->first + i];
    }
    qv::format_fault_words(*row, g, buffer, kTranslationBuffer);
  }
  // A number without a row arrives here with its buffer still zeroed and its integers
  // untranslated.
  status = skv_message_with_data(session, number, ints, int_count, reals, real_count, buffer);
  quorvane_free(buffer);
  return status;
}

void skv_copy_kernel_frame(const skv_subdomain *from, skv_subdomain *to) {
  const skv_kernel *a = from->kernel;
  skv_kernel *b = to->kernel;
  // Each sizeof measures a whole array held inside the kernel struct. Were such a member turned
  // into a pointer, only the pointer would be copied and the two kernels would share the data.
  std::memcpy(b->coef, a->coef, sizeof a->coef);
  std::memcpy(b->extrem, a->extrem, sizeof a->extrem);
  std::memcpy(b->box_origin, a->box_origin, sizeof a->box_origin);
  std::memcpy(b->box_size, a->box_size, sizeof a->box_size);
  std::memcpy(b->input_box_min, a->input_box_min, sizeof a->input_box_min);
  std::memcpy(b->input_box_max, a->input_box_max, sizeof a->input_box_max);
  b->metric_size = a->metric_size;
  // The user's size bounds in the frame, set with the box.
  b->min_size_scaled = a->min_size_scaled;
  b->max_size_scaled = a->max_size_scaled;
  b->armor_step = a->armor_step;
}

// The weight of a vertex is an average over its triangles, each adding 0.08 times its shortest
// edge and 0.96 times the two edges that meet at the vertex. For equilateral triangles of side 1
// each adds 0.08 + 1.92 = 2, and the factor 0.5001 gives 1.0002 however many there are, so the
// weight is close to the local edge length.
int skv_compute_vertex_weights(skv_subdomain *record, double *smallest_edge) {
  *smallest_edge = 0;
  const int nv = record->nv_in;
  // At least one item is requested, since an allocation of zero bytes may return null and would be
  // taken for lack of memory.
  int *incidences = static_cast<int *>(quorvane_calloc(static_cast<std::size_t>(nv > 0 ? nv : 1), sizeof(int)));
  if (!incidences) return SKV_NOMEM;
  double *sums = static_cast<double *>(quorvane_calloc(static_cast<std::size_t>(nv > 0 ? nv : 1), sizeof(double)));
  if (!sums) {
    quorvane_free(incidences);
    return SKV_NOMEM;
  }
  skv_input_vertex *v = record->vertices_in;
  const int offset = record->input_offset;
  // Turns a vertex number of a triangle into its input record: with an offset of 20, number 21 is
  // the first one. The number is not checked here; skv_load_input_mesh has done so for its own
  // records.
  auto position = [&](int n) { return &v[n - offset - 1]; };
  auto length = [](const skv_input_vertex *p, const skv_input_vertex *q) {
    return std::sqrt((q->x - p->x) * (q->x - p->x) + (q->y - p->y) * (q->y - p->y) + (q->z - p->z) * (q->z - p->z));
  };
  // Stays infinite when there are no triangles; skv_prepare_subdomain_kernel then passes on 0
  // instead.
  double smallest = std::numeric_limits<double>::infinity();
  for (int t = 0; t < record->nf_in; ++t) {
    const int *f = record->faces_in[t].v;
    const skv_input_vertex *p = position(f[0]), *q = position(f[1]), *r = position(f[2]);
    const double a = length(p, q), b = length(q, r), c = length(r, p);
    // Two equal vertex numbers in a triangle also end here, not only two vertices at one place. No
    // weight has been written yet, and *smallest_edge is still 0.
    if (a == 0 || b == 0 || c == 0) {
      if (record->session->verbose > 9)
        skv_messagef(record->session, "triangle %ld : (%ld, %ld, %ld) has zero length edge \n", static_cast<long>(t + 1),
                     static_cast<long>(f[0]), static_cast<long>(f[1]), static_cast<long>(f[2]));
      quorvane_free(incidences);
      quorvane_free(sums);
      return -1;
    }
    const double m = std::fmin(a, std::fmin(b, c));
    smallest = std::fmin(smallest, m);
    const int i = f[0] - offset - 1, j = f[1] - offset - 1, k = f[2] - offset - 1;
    // Corner f[0] touches edges a and c, f[1] touches a and b, f[2] touches b and c.
    sums[i] += 0.08 * m + 0.96 * (a + c);
    sums[j] += 0.08 * m + 0.96 * (a + b);
    sums[k] += 0.08 * m + 0.96 * (b + c);
    ++incidences[i];
    ++incidences[j];
    ++incidences[k];
  }
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  for (int i = 0; i < nv; ++i) {
    // A vertex in no triangle, for example one used only by an edge, gets weight 0 instead of a
    // division by zero.
    v[i].weight = incidences[i] > 0 ? static_cast<float>(0.5001 / incidences[i] * sums[i]) : 0.0f;
    lo = std::fmin(lo, v[i].weight);
    hi = std::fmax(hi, v[i].weight);
  }
  if (record->session->verbose > 9) skv_messagef(record->session, "  min/max weight : %e %e\n", lo, hi);
  quorvane_free(incidences);
  quorvane_free(sums);
  *smallest_edge = smallest;
  return 0;
}

// Fills the records with plain 1-based input numbers, computes the weights from them, and only
// then lets skv_prepare_subdomain_kernel shift the numbers. Every failure returns -1, lack of
// memory included, and after the first allocation it also frees the input records.
int skv_load_input_mesh(skv_subdomain *record, quorvane_mesh_t *mesh) {
  if (!record || !mesh) return -1;
  int nv = 0, ne = 0, nt = 0, nq = 0;
  if (quorvane_mesh_get_vertex_count(mesh, &nv) != 0 || quorvane_mesh_get_edge_count(mesh, &ne) != 0 ||
      quorvane_mesh_get_triangle_count(mesh, &nt) != 0 || quorvane_mesh_get_quadrangle_count(mesh, &nq) != 0)
    return -1;
  // Written with subtractions so that the test itself cannot overflow. It is somewhat stricter
  // than nt + 2 * nq fitting an int: it asks for about 3 * nt + 2 * nq. A mesh without vertices is
  // refused, one without triangles is not.
  if (nv <= 0 || ne < 0 || nt < 0 || nq < 0 || nt > (std::numeric_limits<int>::max() - nt) / 2 - nq) return -1;
  const int nf = nt + 2 * nq;
  auto fail = [&] {
    skv_resize_input_records(record, 0, 0, 0);
    return -1;
  };
  if (skv_resize_input_records(record, nv, ne, nf) != 0) return fail();
  double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
  double hi[3] = {-lo[0], -lo[1], -lo[2]};
  for (int i = 1; i <= nv; ++i) {
    double xyz[3];
    if (quorvane_mesh_get_vertex_coordinates(mesh, i, xyz) != 0) return fail();
    skv_input_vertex &v = record->vertices_in[i - 1];
    v = skv_input_vertex{xyz[0], xyz[1], xyz[2], 0.0f, i};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::fmin(lo[k], xyz[k]);
      hi[k] = std::fmax(hi[k], xyz[k]);
    }
  }
  // Every element names vertices of the input; the first that does not is
  // named.
  auto in_range = [&](const int *v, int n, const char *kind, int item) {
    for (int k = 0; k < n; ++k)
      if (v[k] < 1 || v[k] > nv) {
        char text[200];
        std::snprintf(text, sizeof text, "Incorrect input data: %s %d has vertex %d, outside 1..%d\n", kind, item,
                      v[k], nv);
        if (record->session) skv_message(record->session, -1, text);
        return false;
      }
    return true;
  };
  for (int i = 1; i <= ne; ++i) {
    skv_input_edge &e = record->edges_in[i - 1];
    if (quorvane_mesh_get_edge_vertices(mesh, i, e.v) != 0 || !in_range(e.v, 2, "edge", i)) return fail();
    e.global = i;
  }
  for (int i = 1; i <= nt; ++i) {
    skv_input_triangle &t = record->faces_in[i - 1];
    if (quorvane_mesh_get_triangle_vertices(mesh, i, t.v) != 0 || !in_range(t.v, 3, "triangle", i)) return fail();
    t.global = i;
  }
  for (int k = 1; k <= nq; ++k) {
    int q[4];
    if (quorvane_mesh_get_quadrangle_vertices(mesh, k, q) != 0 || !in_range(q, 4, "quadrangle", k)) return fail();
    // A quadrangle is cut along the diagonal from q[0] to q[2], and both halves keep its direction
    // of turning. With nt = 10, quadrangle 2 fills items 12 and 13 with global numbers 13 and 14;
    // skv_read_input_tags maps these back by (g - nt + 1) / 2 = 2, so the two formulas must change
    // together.
    record->faces_in[nt + 2 * k - 2] = skv_input_triangle{{q[0], q[1], q[2]}, nt + 2 * k - 1};
    record->faces_in[nt + 2 * k - 1] = skv_input_triangle{{q[0], q[2], q[3]}, nt + 2 * k};
  }
  record->nv_total = nv;
  record->ne_total = ne;
  record->nf_total = nf;
  // Vertices added later are numbered above the input's. skv_threads_global_numbering depends on
  // this: it treats each number greater than nv_total as provisional.
  record->next_vertex_number = nv + 1;
  record->last_vertex_number = std::numeric_limits<int>::max();
  free_table(record->vertex_global);
  free_table(record->edge_global);
  free_table(record->face_global);
  // Must be 0 while the weights are computed, because the triangles still hold unshifted numbers.
  record->input_offset = 0;

  double smallest = 0;
  if (skv_compute_vertex_weights(record, &smallest) != 0) return fail();
  if (skv_prepare_subdomain_kernel(record, lo, hi, smallest) != 0) return fail();
  return 0;
}

// Expects the edges and triangles to hold numbers 1..nv, since the shift is added to what they
// contain: a second call on the same records would shift them twice. On failure they are still
// unshifted.
int skv_prepare_subdomain_kernel(skv_subdomain *record, const double lo[3], const double hi[3], double smallest) {
  const int nv = record->nv_in, ne = record->ne_in, nf = record->nf_in;
  auto fail = [] { return -1; };
  skv_kernel *kernel = record->kernel;
  if (skv_insert_armor_vertices(kernel, lo, hi, nv, std::isfinite(smallest) ? smallest : 0.0) != SKV_OK) return fail();
  int resolution = 0;
  if (skv_create_occupancy_grid(kernel, nv, &resolution) != SKV_OK) return fail();
  if (resolution > 0)
    for (int i = 0; i < nv; ++i) {
      const double p[3] = {record->vertices_in[i].x, record->vertices_in[i].y, record->vertices_in[i].z};
      if (skv_count_in_occupancy_grid(kernel, p) != SKV_OK) return fail();
    }
  if (skv_insert_secondary_armor(kernel) != SKV_OK) return fail();
  // Read after both armour steps, so that the shift covers every vertex the kernel holds by then.
  // With 20 of them, input vertex 3 becomes 23, and skv_compute_vertex_weights finds it again at
  // 23 - 20 - 1 = 2.
  const int f = kernel->nv;
  if (record->session->verbose > 9) skv_messagef(record->session, "niv em : %ld \n", static_cast<long>(f));
  for (int i = 0; i < ne; ++i)
    for (int &v : record->edges_in[i].v) v += f;
  for (int i = 0; i < nf; ++i)
    for (int &v : record->faces_in[i].v) v += f;
  record->input_offset = f;
  return 0;
}

int skv_subdomain_from_input(skv_session *session, skv_subdomain **out) {
  *out = nullptr;
  skv_subdomain *record = skv_subdomain_new(session);
  if (!record) return SKV_NOMEM;
  const int n = session->number_of_subdomains;
  record->first = 1;
  // The middle is rounded up: 5 subdomains give first 1, mid 3, last 5. With one subdomain all
  // three are 1, and the threads driver queues the record as a leaf without any split.
  record->mid = (n + 1) / 2;
  record->last = n;
  const int status = skv_load_input_mesh(record, session->input_mesh);
  if (status != 0) {
    // The record is not handed out half loaded: it is deleted and *out stays null.
    skv_subdomain_delete(record);
    return status;
  }
  *out = record;
  return 0;
}
