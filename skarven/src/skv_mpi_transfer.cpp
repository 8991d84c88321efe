// A subdomain to and from its wire form: what a split leaves in a half
// (ranges, counts, input records, number tables, the kernel's frame,
// vertices, edges, faces and tetrahedra) and nothing the kernel rebuilds.

#include "skarven/src/skv_mpi_transfer.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/src/skv_phases.h"
#include "skarven/src/skv_stats.h"
#ifdef QV_SKARVEN_MPI
#include "quorvane/mpi.h"
#endif

namespace {

// coef 6, extrem 6, box origin and size 3 + 3, input box 3 + 3, the
// scaled size bounds and the armour step.
constexpr int kFrameReals = 27;

// Element counts of the three plain blocks that follow the records on the wire. They are kept in
// long long so that a total too large for an int is still seen as such by fits.
struct block_counts {
  long long ints, reals, floats;
};

// Derives the block lengths from the header's individual counts. Packing and the header check both
// use it, so the two sides share one formula. With 4 vertices, no edges, 4 faces, 1 tetrahedron,
// tables of 4, 0 and 4 entries and sizes but no metric, ints is 4 + 0 + 4 + 0 + 12 + 4 = 24, reals
// is 27 + 12 = 39 and floats is 4. A metric of size 6 would add 24 floats.
block_counts counts_of(const int *h) {
  const long long nv = h[skv_tf_nv];
  block_counts c{};
  // The first term is widened before the additions, so the whole sum is done in long long and
  // cannot wrap as an int would.
  c.ints = static_cast<long long>(h[skv_tf_vertex_numbers]) + h[skv_tf_edge_numbers] + h[skv_tf_face_numbers] +
           2LL * h[skv_tf_ne] + 3LL * h[skv_tf_nf] + 4LL * h[skv_tf_nt];
  c.reals = kFrameReals + 3 * nv;
  c.floats = (h[skv_tf_has_sizes] ? nv : 0) + (h[skv_tf_has_metric] ? h[skv_tf_metric_size] * nv : 0);
  return c;
}

// Item counts (not bytes) must fit the glue's int count, and their byte
// sizes a size_t.
bool fits(long long count, std::size_t item) {
  std::size_t bytes = 0;
  return count >= 0 && count <= INT_MAX && qv::array_bytes(count, item, &bytes);
}

// Appends the table and moves the caller's cursor past it, so consecutive calls lay tables end to
// end with no separators. The lengths travel in the header alone.
void copy_table(const skv_number_table &t, int *&out) {
  if (t.count > 0) std::copy(t.items, t.items + t.count, out);
  out += t.count;
}

// The counterpart of copy_table: replaces the table's contents with the next count entries and
// advances the cursor. The count is set only once the storage exists, so a failed allocation
// leaves an empty table rather than a length without items.
int read_table(skv_number_table &t, int count, const int *&in) {
  quorvane_free(t.items);
  t.items = nullptr;
  t.count = 0;
  if (count > 0) {
    t.items = qv::alloc_array<int>(count);
    if (!t.items) return SKV_NOMEM;
    std::copy(in, in + count, t.items);
    t.count = count;
  }
  in += count;
  return 0;
}

}  // namespace

void skv_failure_message(skv_subdomain_message *message, int status) {
  *message = skv_subdomain_message{};
  // A status of 0 would announce a real subdomain to the receiver, so a caller passing 0 still
  // gets a failure header, with -1.
  message->header[skv_tf_status] = status != 0 ? status : -1;
  message->header[skv_tf_metric_size] = 1;
}

void skv_free_transfer_blocks(skv_subdomain_message *message) {
  // The record pointers may be borrowed from a subdomain's own arrays, as after
  // skv_pack_subdomain. Freeing them then would destroy the subdomain's input, so only the flag
  // decides. The int, real and float blocks always belong to the message.
  if (message->owns_records) {
    quorvane_free(message->vertices);
    quorvane_free(message->edges);
    quorvane_free(message->triangles);
  }
  message->vertices = nullptr;
  message->edges = nullptr;
  message->triangles = nullptr;
  message->owns_records = false;
  quorvane_free(message->ints);
  quorvane_free(message->reals);
  quorvane_free(message->floats);
  message->ints = nullptr;
  message->reals = nullptr;
  message->floats = nullptr;
}

namespace {

// Allocates from the counts in the header, which must be filled in beforehand. Each request is for
// at least one item, so a null pointer means failure and never just an empty block. On failure
// everything already obtained is released.
int alloc_blocks(skv_subdomain_message *message, bool records) {
  const int *h = message->header;
  if (records) {
    // Set before the allocations, so that the clean-up below also releases those record arrays
    // that did succeed when a later one fails.
    message->owns_records = true;
    message->vertices = qv::alloc_array<skv_input_vertex>(std::max(h[skv_tf_nv_in], 1));
    message->edges = qv::alloc_array<skv_input_edge>(std::max(h[skv_tf_ne_in], 1));
    message->triangles = qv::alloc_array<skv_input_triangle>(std::max(h[skv_tf_nf_in], 1));
    if (!message->vertices || !message->edges || !message->triangles) {
      skv_free_transfer_blocks(message);
      return SKV_NOMEM;
    }
  }
  message->ints = qv::alloc_array<int>(std::max(h[skv_tf_int_count], 1));
  message->reals = qv::alloc_array<double>(std::max(h[skv_tf_real_count], 1));
  message->floats = qv::alloc_array<float>(std::max(h[skv_tf_float_count], 1));
  if (message->ints && message->reals && message->floats) return 0;
  skv_free_transfer_blocks(message);
  return SKV_NOMEM;
}

}  // namespace

// The receiving side's form: records get storage of their own, since there is no subdomain to
// borrow from yet.
int skv_alloc_transfer_blocks(skv_subdomain_message *message) { return alloc_blocks(message, true); }

// Returns 0 for a header that can be acted on, -1 otherwise. It must pass before any block is
// allocated or read, because every later size and loop bound comes from these numbers.
int skv_check_transfer_header(const int h[kSkvTransferHeader]) {
  if (h[skv_tf_status] != 0) return 0;  // a failure carries nothing more
  // Negative values go first; the comparisons below test only upper bounds and orderings and rely
  // on this.
  for (int i = 0; i < kSkvTransferHeader; ++i)
    if (h[i] < 0) return -1;
  if (h[skv_tf_first] < 1 || h[skv_tf_first] > h[skv_tf_mid] || h[skv_tf_mid] > h[skv_tf_last]) return -1;
  if (h[skv_tf_metric_size] != 1 && h[skv_tf_metric_size] != 6) return -1;
  if (h[skv_tf_has_metric] > 1 || h[skv_tf_has_sizes] > 1 || h[skv_tf_inherited_mesh] > 1) return -1;
  const int nv = h[skv_tf_nv];
  // The vertex counts are nested: voffset <= nv_fix <= nv_bli <= nv. For instance 0, 8, 20, 50
  // passes, while 0, 30, 20, 50 is refused.
  if (h[skv_tf_voffset] > h[skv_tf_nv_fix] || h[skv_tf_nv_fix] > h[skv_tf_nv_bli] || h[skv_tf_nv_bli] > nv) return -1;
  if (h[skv_tf_input_offset] > nv) return -1;
  if (h[skv_tf_nv_in] > h[skv_tf_nv_total] || h[skv_tf_ne_in] > h[skv_tf_ne_total] ||
      h[skv_tf_nf_in] > h[skv_tf_nf_total])
    return -1;
  // A vertex table may be voffset entries longer than the kernel's count.
  if (h[skv_tf_vertex_numbers] > static_cast<long long>(nv) + h[skv_tf_voffset] ||
      h[skv_tf_edge_numbers] > h[skv_tf_ne] || h[skv_tf_face_numbers] > h[skv_tf_nf])
    return -1;
  // This sum is the highest vertex number an input edge or triangle may name, so it has to be
  // representable as an int.
  if (static_cast<long long>(h[skv_tf_input_offset]) + h[skv_tf_nv_in] > INT_MAX) return -1;
  if (!fits(h[skv_tf_nv_in], sizeof(skv_input_vertex)) || !fits(h[skv_tf_ne_in], sizeof(skv_input_edge)) ||
      !fits(h[skv_tf_nf_in], sizeof(skv_input_triangle)))
    return -1;
  const block_counts c = counts_of(h);
  if (!fits(c.ints, sizeof(int)) || !fits(c.reals, sizeof(double)) || !fits(c.floats, sizeof(float))) return -1;
  // The stated lengths size the allocations, while unpacking walks the blocks by the individual
  // counts. Were the two to differ, the walk would leave the block or read values at the wrong
  // place.
  if (c.ints != h[skv_tf_int_count] || c.reals != h[skv_tf_real_count] || c.floats != h[skv_tf_float_count]) return -1;
  return 0;
}

// Fills the header, then the blocks in the order skv_unpack_subdomain reads them; a change to
// either order needs the same change in the other. The input records are only pointed to, so the
// subdomain must outlive the message and keep its arrays in place until the message is sent.
int skv_pack_subdomain(const skv_subdomain *record, skv_subdomain_message *message) {
  const skv_kernel *k = record->kernel;
  *message = skv_subdomain_message{};
  int *h = message->header;
  h[skv_tf_first] = record->first;
  h[skv_tf_mid] = record->mid;
  h[skv_tf_last] = record->last;
  h[skv_tf_nv_total] = record->nv_total;
  h[skv_tf_ne_total] = record->ne_total;
  h[skv_tf_nf_total] = record->nf_total;
  h[skv_tf_next_vertex] = record->next_vertex_number;
  h[skv_tf_last_vertex] = record->last_vertex_number;
  h[skv_tf_input_offset] = record->input_offset;
  h[skv_tf_nv_in] = record->nv_in;
  h[skv_tf_ne_in] = record->ne_in;
  h[skv_tf_nf_in] = record->nf_in;
  h[skv_tf_vertex_numbers] = record->vertex_global.count;
  h[skv_tf_edge_numbers] = record->edge_global.count;
  h[skv_tf_face_numbers] = record->face_global.count;
  h[skv_tf_voffset] = k->voffset;
  h[skv_tf_nv_fix] = k->nv_fix;
  h[skv_tf_nv_bli] = k->nv_bli;
  h[skv_tf_nv] = k->nv;
  h[skv_tf_ne] = k->ne;
  h[skv_tf_nf] = k->nf;
  h[skv_tf_nt] = k->nt;
  h[skv_tf_metric_size] = k->metric_size;
  h[skv_tf_has_metric] = k->metric ? 1 : 0;
  h[skv_tf_has_sizes] = k->vertex_sizes ? 1 : 0;
  h[skv_tf_inherited_mesh] = k->inherited_mesh ? 1 : 0;
  const block_counts c = counts_of(h);
  // Checked before the narrowing to int below and before any allocation, so a return of -1 leaves
  // nothing to free.
  if (!fits(c.ints, sizeof(int)) || !fits(c.reals, sizeof(double)) || !fits(c.floats, sizeof(float))) return -1;
  h[skv_tf_int_count] = static_cast<int>(c.ints);
  h[skv_tf_real_count] = static_cast<int>(c.reals);
  h[skv_tf_float_count] = static_cast<int>(c.floats);
  if (alloc_blocks(message, false) != 0) return SKV_NOMEM;
  // The records travel from the subdomain's own arrays.
  message->vertices = record->vertices_in;
  message->edges = record->edges_in;
  message->triangles = record->faces_in;

  // Int block: vertex, edge and face number tables, then 2 ints per edge, 3 per face and 4 per
  // tetrahedron.
  int *i = message->ints;
  copy_table(record->vertex_global, i);
  copy_table(record->edge_global, i);
  copy_table(record->face_global, i);
  if (k->ne > 0) i = std::copy(k->edges, k->edges + 2LL * k->ne, i);
  if (k->nf > 0) i = std::copy(k->faces, k->faces + 3LL * k->nf, i);
  // Tetrahedra are numbered from 1, so the first one's address is asked for with 1.
  if (k->nt > 0) i = std::copy(skv_tetra_of(k, 1), skv_tetra_of(k, 1) + 4LL * k->nt, i);

  // Real block: the 27 frame values first, then 3 coordinates per vertex, so vertex data begins at
  // index 27. The frame's float values are widened to double here and narrowed back on unpacking,
  // which returns the same values.
  double *r = message->reals;
  r = std::copy(k->coef, k->coef + 6, r);
  r = std::copy(k->extrem, k->extrem + 6, r);
  for (const float *a : {k->box_origin, k->box_size, k->input_box_min, k->input_box_max}) r = std::copy(a, a + 3, r);
  *r++ = k->min_size_scaled;
  *r++ = k->max_size_scaled;
  *r++ = k->armor_step;
  if (k->nv > 0) r = std::copy(k->coords, k->coords + 3LL * k->nv, r);

  // Float block: one size per vertex if there are sizes, then metric_size values per vertex if
  // there is a metric. The two flags in the header tell the reader which parts are present.
  float *f = message->floats;
  if (k->vertex_sizes && k->nv > 0) f = std::copy(k->vertex_sizes, k->vertex_sizes + k->nv, f);
  if (k->metric && k->nv > 0) f = std::copy(k->metric, k->metric + static_cast<long long>(k->metric_size) * k->nv, f);
  return 0;
}

// Packs as above but duplicates the input records, so the message no longer depends on the
// subdomain and can outlive it. If the packing itself fails, its status is passed on with no
// blocks left allocated.
int skv_pack_subdomain_copy(const skv_subdomain *record, skv_subdomain_message *message) {
  const int status = skv_pack_subdomain(record, message);
  if (status != 0) return status;
  // The three pointers still refer to the subdomain's arrays at this moment. All three are
  // overwritten before a free can happen, so the failure path below releases only the copies.
  message->owns_records = true;
  message->vertices = qv::alloc_array<skv_input_vertex>(std::max(record->nv_in, 1));
  message->edges = qv::alloc_array<skv_input_edge>(std::max(record->ne_in, 1));
  message->triangles = qv::alloc_array<skv_input_triangle>(std::max(record->nf_in, 1));
  if (!message->vertices || !message->edges || !message->triangles) {
    skv_free_transfer_blocks(message);
    return SKV_NOMEM;
  }
  std::copy(record->vertices_in, record->vertices_in + record->nv_in, message->vertices);
  std::copy(record->edges_in, record->edges_in + record->ne_in, message->edges);
  std::copy(record->faces_in, record->faces_in + record->nf_in, message->triangles);
  return 0;
}

namespace {

// Every number the message carries within its range before anything is
// built from it.
bool numbers_in_range(const skv_subdomain_message *message) {
  const int *h = message->header;
  const int nv = h[skv_tf_nv];
  // Input edges and triangles may name vertices up to the offset plus the records carried: with an
  // offset of 8 and 100 input vertices, 1 to 108 is accepted.
  const long long ends = static_cast<long long>(h[skv_tf_input_offset]) + h[skv_tf_nv_in];
  auto in = [](long long v, long long lo, long long hi) { return v >= lo && v <= hi; };
  for (int n = 0; n < h[skv_tf_nv_in]; ++n)
    if (!in(message->vertices[n].global, 1, h[skv_tf_nv_total])) return false;
  for (int n = 0; n < h[skv_tf_ne_in]; ++n) {
    const skv_input_edge &e = message->edges[n];
    if (!in(e.v[0], 1, ends) || !in(e.v[1], 1, ends) || !in(e.global, 1, h[skv_tf_ne_total])) return false;
  }
  for (int n = 0; n < h[skv_tf_nf_in]; ++n) {
    const skv_input_triangle &t = message->triangles[n];
    if (!in(t.v[0], 1, ends) || !in(t.v[1], 1, ends) || !in(t.v[2], 1, ends) || !in(t.global, 1, h[skv_tf_nf_total]))
      return false;
  }
  const int *i = message->ints;
  // The int sum cannot overflow: the header check has already held the whole int block, these
  // tables included, to INT_MAX.
  const int tables = h[skv_tf_vertex_numbers] + h[skv_tf_edge_numbers] + h[skv_tf_face_numbers];
  // Table entries may be 0, unlike the vertex numbers checked after them, which start at 1.
  for (int n = 0; n < tables; ++n)
    if (*i++ < 0) return false;
  for (long long n = 0; n < 2LL * h[skv_tf_ne] + 3LL * h[skv_tf_nf]; ++n)
    if (!in(*i++, 1, nv)) return false;
  // A tetrahedron's entry may carry a minus sign, so its magnitude is tested: with nv = 50, -50
  // passes, 0 and -51 do not. Widening before the negation matters because the smallest int has no
  // positive counterpart in int.
  for (long long n = 0; n < 4LL * h[skv_tf_nt]; ++n, ++i)
    if (!in(*i < 0 ? -static_cast<long long>(*i) : *i, 1, nv)) return false;
  return true;
}

}  // namespace

// Builds a new subdomain from a message and hands it to the caller through out, which stays null
// on any failure. The message is only read and its data copied, so the caller still has to free
// its blocks. An invalid message gives -1; failures to get storage give other paths' codes,
// through SKV_NOMEM or fail.
int skv_unpack_subdomain(skv_session *session, const skv_subdomain_message *message, skv_subdomain **out) {
  *out = nullptr;
  const int *h = message->header;
  // The header is tested here as well as in the receive routine, because a message can also reach
  // this point without having been received. The failure status needs its own test, since the
  // header check accepts a failure header.
  if (h[skv_tf_status] != 0 || skv_check_transfer_header(h) != 0) return -1;
  if (!numbers_in_range(message)) return -1;
  skv_subdomain *record = skv_subdomain_new(session);
  if (!record) return SKV_NOMEM;
  // Every later failure leaves through here, so a half-filled subdomain is deleted and never
  // reaches the caller.
  auto fail = [&](int status) {
    skv_subdomain_delete(record);
    return status;
  };
  record->first = h[skv_tf_first];
  record->mid = h[skv_tf_mid];
  record->last = h[skv_tf_last];
  record->nv_total = h[skv_tf_nv_total];
  record->ne_total = h[skv_tf_ne_total];
  record->nf_total = h[skv_tf_nf_total];
  record->next_vertex_number = h[skv_tf_next_vertex];
  record->last_vertex_number = h[skv_tf_last_vertex];
  record->input_offset = h[skv_tf_input_offset];
  if (skv_resize_input_records(record, h[skv_tf_nv_in], h[skv_tf_ne_in], h[skv_tf_nf_in]) != 0) return fail(-5);
  record->nv_in = h[skv_tf_nv_in];
  record->ne_in = h[skv_tf_ne_in];
  record->nf_in = h[skv_tf_nf_in];

  skv_kernel *k = record->kernel;
  // The three cursors r, i and f run through their blocks in packing order, so each read must
  // advance its cursor by exactly what was packed.
  const double *r = message->reals;
  std::copy(r, r + 6, k->coef);
  std::copy(r + 6, r + 12, k->extrem);
  r += 12;
  for (float *a : {k->box_origin, k->box_size, k->input_box_min, k->input_box_max})
    for (int n = 0; n < 3; ++n) a[n] = static_cast<float>(*r++);
  k->min_size_scaled = static_cast<float>(*r++);
  k->max_size_scaled = static_cast<float>(*r++);
  k->armor_step = static_cast<float>(*r++);
  // Taken from the header before the metric is set up; the length of the metric copy at the end
  // depends on it.
  k->metric_size = h[skv_tf_metric_size];

  const int *i = message->ints;
  const float *f = message->floats;
  std::copy(message->vertices, message->vertices + record->nv_in, record->vertices_in);
  std::copy(message->edges, message->edges + record->ne_in, record->edges_in);
  std::copy(message->triangles, message->triangles + record->nf_in, record->faces_in);
  // The || evaluates from left to right, which is what keeps the tables in wire order as each call
  // moves i on. The first failure stops the chain.
  if (read_table(record->vertex_global, h[skv_tf_vertex_numbers], i) != 0 ||
      read_table(record->edge_global, h[skv_tf_edge_numbers], i) != 0 ||
      read_table(record->face_global, h[skv_tf_face_numbers], i) != 0)
    return fail(-5);

  // The capacities the split gives a half, in its order.
  const int nv = h[skv_tf_nv], ne = h[skv_tf_ne], nf = h[skv_tf_nf], nt = h[skv_tf_nt];
  // At least one vertex slot is requested even when the half arrived without vertices.
  if (skv_reallocate(k, std::max(nv, 1), h[skv_tf_nv_fix], 0, 0, 0) != SKV_OK) return fail(-5);
  if (h[skv_tf_has_metric] && skv_ensure_metric(k) != SKV_OK) return fail(-5);
  if ((ne > 0 || nf > 0) && skv_reallocate(k, 0, 0, ne, nf, 0) != SKV_OK) return fail(-5);
  if (nt > 0 && skv_reallocate(k, 0, 0, 0, 0, nt) != SKV_OK) return fail(-5);
  // The counts are taken over after the storage for them has been obtained, and before the copies
  // that fill it.
  k->voffset = h[skv_tf_voffset];
  k->nv_fix = h[skv_tf_nv_fix];
  k->nv_bli = h[skv_tf_nv_bli];
  k->nv = nv;
  k->ne = ne;
  k->nf = nf;
  k->nt = nt;
  // The hole count and the step are not part of the message; a transferred subdomain starts with
  // both at zero.
  k->nt_holes = 0;
  k->step = 0;
  // The flag holds only together with actual tetrahedra: a header with the flag set and nt = 0
  // yields 0.
  k->inherited_mesh = nt > 0 && h[skv_tf_inherited_mesh] ? 1 : 0;
  if (ne > 0) std::copy(i, i + 2LL * ne, k->edges);
  i += 2LL * ne;
  if (nf > 0) std::copy(i, i + 3LL * nf, k->faces);
  i += 3LL * nf;
  if (nt > 0) std::copy(i, i + 4LL * nt, skv_tetra_of(k, 1));
  if (nv > 0) std::copy(r, r + 3LL * nv, k->coords);
  if (h[skv_tf_has_sizes] && k->vertex_sizes && nv > 0) std::copy(f, f + nv, k->vertex_sizes);
  // The cursor passes the sizes whenever the message contains them, even if the kernel has no
  // array to put them in. With nv = 4 the metric starts at the fifth float, and without this step
  // it would be filled from the sizes.
  if (h[skv_tf_has_sizes]) f += nv;
  if (h[skv_tf_has_metric] && k->metric && nv > 0)
    std::copy(f, f + static_cast<long long>(k->metric_size) * nv, k->metric);
  *out = record;
  return 0;
}

// Prints a part number from 1 to 7 at verbosity above 6; other numbers print nothing.
void skv_trace_sent_part(skv_session *session, int part) {
  if (session->verbose > 6 && part >= 1 && part <= 7) skv_messagef(session, " %i \n", part);
}

// The records as laid out in memory; the wire layout follows from it, and
// the input records keep the layout the peers expect.
static_assert(offsetof(skv_input_vertex, weight) == 24 && offsetof(skv_input_vertex, global) == 28 &&
                  sizeof(skv_input_vertex) == 32,
              "input vertex record layout");
// Three and four 4-byte ints without padding, which is what the edge and triangle types registered
// below describe as single blocks of 3 and 4 ints.
static_assert(sizeof(skv_input_edge) == 12 && sizeof(skv_input_triangle) == 16, "input record layout");

#ifdef QV_SKARVEN_MPI

// Registers the four record types from a table of block lengths, byte displacements and element
// codes. The vertex entry, for example, is 3 doubles at 0, a float at 24 and an int at 28, which
// fills the 32 bytes asserted above. Returns -1 with the structure reset if a registration fails.
int skv_mpi_create_types(skv_mpi_types *types) {
  *types = skv_mpi_types{};
  constexpr int kInt = 1, kFloat = 3, kDouble = 4;
  struct layout {
    int blocks;
    int lengths[3];
    long displacements[3];
    int codes[3];
    int *out;
  };
  // The statistics record's leading pointer travels as a zeroed double, so
  // that the type spans the whole record and gathered records lie one
  // record apart.
  static_assert(sizeof(void *) == sizeof(double), "the pointer travels as a double");
  // The order vertex, edge, triangle, stats must match the list in skv_mpi_free_types, which
  // releases the first made entries by position.
  const layout layouts[4] = {
      {3, {3, 1, 1}, {0, static_cast<long>(offsetof(skv_input_vertex, weight)),
                      static_cast<long>(offsetof(skv_input_vertex, global))}, {kDouble, kFloat, kInt}, &types->vertex},
      {1, {3, 0, 0}, {0, 0, 0}, {kInt, 0, 0}, &types->edge},
      {1, {4, 0, 0}, {0, 0, 0}, {kInt, 0, 0}, &types->triangle},
      {3,
       {1, 10, 29},
       {static_cast<long>(offsetof(skv_subdomain_stats, subdomain)),
        static_cast<long>(offsetof(skv_subdomain_stats, quality_max)),
        static_cast<long>(offsetof(skv_subdomain_stats, vertices))},
       {kDouble, kDouble, kInt},
       &types->stats}};
  for (const layout &l : layouts) {
    layout copy = l;
    if (quorvane_mpi_type_new(copy.blocks, copy.lengths, copy.displacements, copy.codes, copy.out) != 0) {
      skv_mpi_free_types(types);
      return -1;
    }
    // Counted only after success: if the third registration fails, made is 2 and exactly the first
    // two types are released.
    ++types->made;
  }
  return 0;
}

// Releases what was registered and resets the structure, so made is 0 afterwards and a further
// call deletes nothing.
void skv_mpi_free_types(skv_mpi_types *types) {
  const int made[4] = {types->vertex, types->edge, types->triangle, types->stats};
  for (int k = 0; k < types->made && k < 4; ++k) quorvane_mpi_type_delete(made[k]);
  *types = skv_mpi_types{};
}


namespace {

// All pieces of a subdomain share this tag. They are told apart by their order alone, so sending
// and receiving must follow the same sequence.
constexpr int kTagSubdomain = 2;

// The three record arrays side by side with their counts and type codes, so that both directions
// can loop over them in the same order.
struct record_blocks {
  void *items[3];
  int counts[3];
  int codes[3];
};

record_blocks records_of(const skv_subdomain_message *m, const skv_mpi_types *types) {
  const int *h = m->header;
  return record_blocks{{m->vertices, m->edges, m->triangles},
                       {h[skv_tf_nv_in], h[skv_tf_ne_in], h[skv_tf_nf_in]},
                       {types->vertex, types->edge, types->triangle}};
}

}  // namespace

// Sends the header, then vertices, edges, triangles, ints, reals and floats. Empty blocks are left
// out, and the receiver skips them by the same tests on the same header. Returns -1 as soon as one
// send fails; the message's blocks remain the caller's to free.
int skv_mpi_send_subdomain(skv_session *session, const skv_mpi_types *types, skv_subdomain_message *m,
                           int destination) {
  constexpr int kInt = 1, kFloat = 3, kDouble = 4;
  const int *h = m->header;
  const bool trace = session->verbose > 6;
  if (h[skv_tf_status] == 0 && trace) skv_messagef(session, "Sending subdomain %ld\n", long{h[skv_tf_first]});
  if (quorvane_mpi_send(m->header, kSkvTransferHeader, kInt, destination, kTagSubdomain) != 0) return -1;
  // A failure header goes alone. Having delivered it counts as success here, and the receiver
  // turns it into its own failure.
  if (h[skv_tf_status] != 0) return 0;
  if (trace) skv_message(session, 0, "  ... \n");
  const record_blocks r = records_of(m, types);
  for (int k = 0; k < 3; ++k) {
    if (r.counts[k] > 0) {
      if (quorvane_mpi_send(r.items[k], r.counts[k], r.codes[k], destination, kTagSubdomain) != 0) return -1;
      // Counts records, not messages, separately for vertices, edges and triangles.
      session->typed_records_sent[k] += r.counts[k];
    }
    skv_trace_sent_part(session, k + 1);
  }
  if (h[skv_tf_int_count] > 0 && quorvane_mpi_send(m->ints, h[skv_tf_int_count], kInt, destination, kTagSubdomain))
    return -1;
  // Needs no test for an empty block: the frame alone makes it 27 reals, even without vertices.
  if (quorvane_mpi_send(m->reals, h[skv_tf_real_count], kDouble, destination, kTagSubdomain) != 0) return -1;
  if (h[skv_tf_float_count] > 0 &&
      quorvane_mpi_send(m->floats, h[skv_tf_float_count], kFloat, destination, kTagSubdomain))
    return -1;
  for (int part = 4; part <= 7; ++part) skv_trace_sent_part(session, part);
  if (trace) skv_message(session, 0, "  done\n");
  return 0;
}

// Mirrors the send sequence, then builds the subdomain. On success the caller owns *out; on
// failure it is null. The header must come first, because it gives the length of each receive that
// follows.
int skv_mpi_receive_subdomain(skv_session *session, const skv_mpi_types *types, skv_subdomain **out) {
  constexpr int kInt = 1, kFloat = 3, kDouble = 4;
  *out = nullptr;
  skv_subdomain_message m{};
  if (quorvane_mpi_recv(m.header, kSkvTransferHeader, kInt, -1, kTagSubdomain) != 0) return -1;
  if (m.header[skv_tf_status] != 0) return -1;  // the sender failed and said so
  const bool trace = session->verbose > 6;
  if (trace) skv_message(session, 0, "Subdom receive started...");
  if (skv_check_transfer_header(m.header) != 0) {
    skv_message(session, -1, "ERROR : invalid subdomain message\n");
    return -1;
  }
  // Reached only with a checked header, so the sizes allocated agree with the counts used in the
  // receives below. A failure here has already released its partial allocations.
  if (skv_alloc_transfer_blocks(&m) != 0) return SKV_NOMEM;
  const int *h = m.header;
  const record_blocks r = records_of(&m, types);
  int status = 0;
  // Once a receive fails, the status test skips all the remaining ones, and control still reaches
  // the common release of the blocks.
  for (int k = 0; k < 3 && status == 0; ++k)
    if (r.counts[k] > 0) {
      status = quorvane_mpi_recv(r.items[k], r.counts[k], r.codes[k], -1, kTagSubdomain);
      if (status == 0) session->typed_records_received[k] += r.counts[k];
    }
  if (status == 0 && h[skv_tf_int_count] > 0)
    status = quorvane_mpi_recv(m.ints, h[skv_tf_int_count], kInt, -1, kTagSubdomain);
  if (status == 0) status = quorvane_mpi_recv(m.reals, h[skv_tf_real_count], kDouble, -1, kTagSubdomain);
  if (status == 0 && h[skv_tf_float_count] > 0)
    status = quorvane_mpi_recv(m.floats, h[skv_tf_float_count], kFloat, -1, kTagSubdomain);
  if (status == 0) {
    status = skv_unpack_subdomain(session, &m, out);
    // Only a content error is reported as an invalid message; running out of memory is passed on
    // through the status without this text.
    if (status == -1) skv_message(session, -1, "ERROR : invalid subdomain message\n");
    if (status == 0 && trace) skv_message(session, 0, "  done\n");
  } else {
    // Whatever code the failed receive gave, the caller sees -1.
    status = -1;
  }
  // Unpacking has copied everything it needs, so the blocks go on success and failure alike.
  skv_free_transfer_blocks(&m);
  return status;
}

#else

// Without message passing the type set stays empty and the call fails, so a caller that checks the
// result stops here.
int skv_mpi_create_types(skv_mpi_types *types) {
  *types = skv_mpi_types{};
  return -1;
}

void skv_mpi_free_types(skv_mpi_types *types) { *types = skv_mpi_types{}; }

// Fails without touching the message, whose blocks the caller still has to free.
int skv_mpi_send_subdomain(skv_session *, const skv_mpi_types *, skv_subdomain_message *, int) { return -1; }

int skv_mpi_receive_subdomain(skv_session *, const skv_mpi_types *, skv_subdomain **out) {
  *out = nullptr;
  return -1;
}

#endif
