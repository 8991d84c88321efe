// A subdomain on the wire and the merge pieces: what a split leaves in a
// half comes back equal, and forged counts or numbers are refused before
// anything is read or written out of bounds.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/message.h"
#include "quorvane/skarven.h"
#include "skarven/src/skv_merge.h"
#include "skarven/src/skv_mpi_transfer.h"
#include "skarven/src/skv_phases.h"
#include "testing/surface_io.h"

namespace {

// Copies n values from p into a vector, so that two arrays are compared by content and not by
// address. A null p or an n of zero or less gives an empty vector, so an absent array counts as
// equal to an empty one. The count is long long so that callers can form products such as 4LL * nt
// in 64 bits.
template <class T>
std::vector<T> items(const T *p, long long n) {
  return n > 0 && p ? std::vector<T>(p, p + n) : std::vector<T>{};
}

// Sets up both kinds of subdomain the tests send: parent, made from a sphere and still carrying
// input records, and second, the half that a split hands over. Each test packs one of them into a
// message, unpacks it and looks at the copy. The three subdomains go before the context in
// TearDown, because they still refer to a session created from it.
struct TransferTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_skarven_session_t *session = nullptr;
  quorvane_mesh_t *input = nullptr;
  skv_subdomain *parent = nullptr, *first = nullptr, *second = nullptr;

  void SetUp() override {
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    session = quorvane_skarven_session_new(context);
    ASSERT_NE(session, nullptr);
    qv_surfaces::Surface surface;
    ASSERT_TRUE(qv_surfaces::generate_surface("sphere-2", surface));
    input = qv_surfaces::surface_in_memory(context, surface);
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
    ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", "3"), 0);
    ASSERT_EQ(skv_normalise_parameters(session), 0);
    ASSERT_EQ(skv_subdomain_from_input(session, &parent), 0);
    ASSERT_EQ(skv_split_subdomain(parent, &first, &second), 0);
    ASSERT_NE(second, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT stops SetUp early, so pointers that were not reached are
    // still null here.
    for (skv_subdomain *s : {parent, first, second}) skv_subdomain_delete(s);
    quorvane_context_delete(context);
  }
};

// Compares by value, field by field. A failed ASSERT leaves only this helper and not the calling
// test, which goes on with its next line.
void expect_equal(const skv_subdomain *a, const skv_subdomain *b) {
  EXPECT_EQ(a->first, b->first);
  EXPECT_EQ(a->mid, b->mid);
  EXPECT_EQ(a->last, b->last);
  EXPECT_EQ(a->nv_total, b->nv_total);
  EXPECT_EQ(a->nf_total, b->nf_total);
  EXPECT_EQ(a->next_vertex_number, b->next_vertex_number);
  EXPECT_EQ(a->last_vertex_number, b->last_vertex_number);
  EXPECT_EQ(a->input_offset, b->input_offset);
  // Asserted and not just expected, because the loop below indexes both arrays with the count of
  // a.
  ASSERT_EQ(a->nv_in, b->nv_in);
  for (int i = 0; i < a->nv_in; ++i) {
    EXPECT_EQ(a->vertices_in[i].global, b->vertices_in[i].global);
    EXPECT_EQ(a->vertices_in[i].x, b->vertices_in[i].x);
    EXPECT_EQ(a->vertices_in[i].weight, b->vertices_in[i].weight);
  }
  ASSERT_EQ(a->nf_in, b->nf_in);
  for (int i = 0; i < a->nf_in; ++i) {
    EXPECT_EQ(std::memcmp(a->faces_in[i].v, b->faces_in[i].v, sizeof a->faces_in[i].v), 0);
    EXPECT_EQ(a->faces_in[i].global, b->faces_in[i].global);
  }
  // Pointers to members let one loop cover three tables. A difference in count shows as vectors of
  // different length.
  for (auto table : {&skv_subdomain::vertex_global, &skv_subdomain::edge_global, &skv_subdomain::face_global})
    EXPECT_EQ(items((a->*table).items, (a->*table).count), items((b->*table).items, (b->*table).count));
  const skv_kernel *p = a->kernel, *q = b->kernel;
  EXPECT_EQ(p->nv, q->nv);
  EXPECT_EQ(p->voffset, q->voffset);
  EXPECT_EQ(p->nv_fix, q->nv_fix);
  EXPECT_EQ(p->nv_bli, q->nv_bli);
  EXPECT_EQ(items(p->coef, 6), items(q->coef, 6));
  EXPECT_EQ(items(p->extrem, 6), items(q->extrem, 6));
  EXPECT_EQ(items(p->box_size, 3), items(q->box_size, 3));
  EXPECT_EQ(p->armor_step, q->armor_step);
  EXPECT_EQ(p->metric_size, q->metric_size);
  // Each side's length comes from its own kernel. That is how ne, nf and nt are compared, as they
  // have no line of their own: 10 tetrahedra against 9 give vectors of 40 and 36 numbers.
  EXPECT_EQ(items(p->coords, 3LL * p->nv), items(q->coords, 3LL * q->nv));
  EXPECT_EQ(items(p->vertex_sizes, p->nv), items(q->vertex_sizes, q->nv));
  EXPECT_EQ(items(p->metric, 1LL * p->metric_size * p->nv), items(q->metric, 1LL * q->metric_size * q->nv));
  EXPECT_EQ(items(p->edges, 2LL * p->ne), items(q->edges, 2LL * q->ne));
  EXPECT_EQ(items(p->faces, 3LL * p->nf), items(q->faces, 3LL * q->nf));
  EXPECT_EQ(items(p->tetra_vertices, 4LL * p->nt), items(q->tetra_vertices, 4LL * q->nt));
}

// The half a split hands over comes back equal, and the copy meshes.
TEST_F(TransferTest, HalfRoundTripsAndMeshes) {
  skv_subdomain_message m{};
  ASSERT_EQ(skv_pack_subdomain(second, &m), 0);
  EXPECT_EQ(skv_check_transfer_header(m.header), 0);
  // Without tetrahedra the comparison of tetra_vertices would pass on two empty vectors.
  EXPECT_GT(second->kernel->nt, 0);
  skv_subdomain *copy = nullptr;
  ASSERT_EQ(skv_unpack_subdomain(second->session, &m, &copy), 0);
  // The blocks are freed before the copy is compared and meshed, so the copy has to own its data
  // and may not point into the message.
  skv_free_transfer_blocks(&m);
  expect_equal(second, copy);
  // Meshing works on the copy's own kernel, so it comes after the comparison with second.
  EXPECT_EQ(skv_mesh_required_entities(copy), 0);
  EXPECT_GT(copy->kernel->nt, 0);
  skv_subdomain_delete(copy);
}

// A subdomain without input entities: no input records in the blocks, the
// copy has none either, and the trace still names the three input parts.
TEST_F(TransferTest, WithoutInputEntities) {
  // The whole input's subdomain carries records; a half after a split
  // holds its input inside the kernel.
  skv_subdomain_message m{};
  ASSERT_EQ(skv_pack_subdomain(parent, &m), 0);
  EXPECT_GT(m.header[skv_tf_nv_in], 0);
  // m is packed again below, so these blocks are released while m still points to them.
  skv_free_transfer_blocks(&m);
  ASSERT_EQ(second->nv_in + second->ne_in + second->nf_in, 0);
  ASSERT_EQ(skv_pack_subdomain(second, &m), 0);
  EXPECT_EQ(skv_check_transfer_header(m.header), 0);
  for (int field : {skv_tf_nv_in, skv_tf_ne_in, skv_tf_nf_in}) EXPECT_EQ(m.header[field], 0);
  skv_subdomain *copy = nullptr;
  ASSERT_EQ(skv_unpack_subdomain(second->session, &m, &copy), 0);
  skv_free_transfer_blocks(&m);
  EXPECT_EQ(copy->nv_in + copy->ne_in + copy->nf_in, 0);
  EXPECT_EQ(copy->kernel->nv, second->kernel->nv);
  skv_subdomain_delete(copy);

  // Static because the callback is a plain function pointer: its lambda can capture nothing, but
  // may use a static. It is cleared since it keeps its text when the test is repeated in one
  // process.
  static std::string trace;
  trace.clear();
  ASSERT_EQ(quorvane_skarven_set_message_callback(
                session,
                [](quorvane_message_t *message, void *) {
                  const char *text = nullptr;
                  if (quorvane_message_get_description(message, &text) == 0 && text) trace += text;
                  return 0;
                },
                nullptr),
            0);
  // The loops make 18 calls, yet the expected text holds a single run of 1 to 7. So just one of
  // the two levels may print, and parts 0 and 8 stay silent.
  for (int verbose : {6, 7}) {
    second->session->verbose = verbose;
    for (int part = 0; part <= 8; ++part) skv_trace_sent_part(second->session, part);
  }
  EXPECT_EQ(trace, " 1 \n 2 \n 3 \n 4 \n 5 \n 6 \n 7 \n");
}

// Forged headers and numbers: -1, nothing built. Under AddressSanitizer
// no access goes past a block.
TEST_F(TransferTest, ForgedMessagesAreRefused) {
  skv_subdomain_message m{};
  ASSERT_EQ(skv_pack_subdomain(second, &m), 0);
  int saved[kSkvTransferHeader];
  std::memcpy(saved, m.header, sizeof saved);
  // Each row breaks one rule: no negative count, no more face numbers than faces, no more vertex
  // numbers than nv + voffset, an int_count that fits the other fields, ids from 1. INT_MAX / 2
  // tetrahedra would need more than INT_MAX vertex numbers, so a product taken in 32 bits would
  // overflow.
  struct forgery {
    int field, value;
  } headers[] = {{skv_tf_nv_in, -1},
                 {skv_tf_nt, -3},
                 {skv_tf_face_numbers, saved[skv_tf_nf] + 1},
                 {skv_tf_vertex_numbers, saved[skv_tf_nv] + saved[skv_tf_voffset] + 1},
                 {skv_tf_nt, INT_MAX / 2},
                 {skv_tf_int_count, saved[skv_tf_int_count] + 1},
                 {skv_tf_metric_size, 2},
                 {skv_tf_first, 0}};
  for (const forgery &f : headers) {
    SCOPED_TRACE(f.field);
    // Restored on each pass so that one field alone is wrong. Otherwise an earlier forgery could
    // be what is refused.
    std::memcpy(m.header, saved, sizeof saved);
    m.header[f.field] = f.value;
    EXPECT_EQ(skv_check_transfer_header(m.header), -1);
    skv_subdomain *copy = nullptr;
    EXPECT_EQ(skv_unpack_subdomain(second->session, &m, &copy), -1);
    EXPECT_EQ(copy, nullptr);
  }
  std::memcpy(m.header, saved, sizeof saved);
  // A kernel edge (or face) naming vertex nv + 1.
  const int nv = saved[skv_tf_nv];
  // The ints block starts with the vertex, edge and face numbers, and the corners of the kernel
  // edges follow. With 10, 4 and 6 numbers the first corner is at index 20. The cast on the first
  // term makes the whole sum 64-bit.
  const long long kernel_ints =
      static_cast<long long>(saved[skv_tf_vertex_numbers]) + saved[skv_tf_edge_numbers] + saved[skv_tf_face_numbers];
  // With neither an edge nor a face, the int at that index would not be a corner.
  ASSERT_GT(saved[skv_tf_ne] + saved[skv_tf_nf], 0);
  int &end = m.ints[kernel_ints];
  const int kept = end;
  end = nv + 1;
  skv_subdomain *copy = nullptr;
  EXPECT_EQ(skv_unpack_subdomain(second->session, &m, &copy), -1);
  end = kept;
  EXPECT_EQ(copy, nullptr);
  // Input records naming a vertex past the records or a number past the
  // input: the whole input's subdomain carries them.
  skv_subdomain_message whole{};
  ASSERT_EQ(skv_pack_subdomain(parent, &whole), 0);
  ASSERT_GT(whole.header[skv_tf_nf_in], 0);
  ASSERT_GT(whole.header[skv_tf_nv_in], 0);
  // Goes in step with too_far: a corner one past the last vertex record, a triangle number one
  // past nf_total, and a vertex number of 0, below the first valid number 1.
  int *fields[] = {&whole.triangles[0].v[1], &whole.triangles[0].global, &whole.vertices[0].global};
  const int too_far[] = {whole.header[skv_tf_input_offset] + whole.header[skv_tf_nv_in] + 1,
                         whole.header[skv_tf_nf_total] + 1, 0};
  for (int f = 0; f < 3; ++f) {
    const int was = *fields[f];
    *fields[f] = too_far[f];
    EXPECT_EQ(skv_unpack_subdomain(parent->session, &whole, &copy), -1) << f;
    EXPECT_EQ(copy, nullptr);
    *fields[f] = was;
  }
  // With the three values put back the same message unpacks, so the refusals above came from the
  // forged values alone.
  ASSERT_EQ(skv_unpack_subdomain(parent->session, &whole, &copy), 0);
  skv_subdomain_delete(copy);
  copy = nullptr;
  skv_free_transfer_blocks(&whole);
  // A failure carries nothing and builds nothing.
  skv_subdomain_message failure{};
  // A failure passes the header check and is refused only by the unpacking, so a header status of
  // 0 does not mean that a subdomain is present.
  skv_failure_message(&failure, -5);
  EXPECT_EQ(skv_check_transfer_header(failure.header), 0);
  EXPECT_EQ(skv_unpack_subdomain(second->session, &failure, &copy), -1);
  skv_free_transfer_blocks(&m);
}

// A merge piece naming a vertex or a triangle beyond its range is refused.
TEST(MergePieces, ForgedNumbersAreRefused) {
  quorvane_context_t *context = quorvane_context_new();
  // One tetrahedron on vertices 1..4 and one input triangle.
  auto piece = [](int triangle, int corner) {
    // The ints are two for each of the four vertices, five for the triangle and six for the
    // tetrahedron, 19 in all; the 7 is the tag read back below. The reals are three coordinates a
    // vertex.
    skv_merge_piece p{4, 0, 1, 1, nullptr, nullptr};
    // EXPECT, because ASSERT returns without a value and this lambda returns a piece.
    EXPECT_EQ(skv_alloc_merge_piece(&p), 0);
    std::vector<int> ints = {1, 0, 2, 0, 3, 0, 4, 0, triangle, 5, 1, 2, corner, 1, 7, 1, 2, 3, 4};
    std::copy(ints.begin(), ints.end(), p.ints);
    const double xyz[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(xyz, xyz + 12, p.reals);
    return p;
  };
  // The one input triangle allows only the number 1, so 2 and 0 are refused. The four vertices
  // allow corners 1 to 4, so 5 and -2 are refused.
  struct row {
    int triangle, corner, status;
  } rows[] = {{1, 3, 0}, {2, 3, -1}, {0, 3, -1}, {1, 5, -1}, {1, -2, -1}};
  for (const row &r : rows) {
    skv_merge_piece p = piece(r.triangle, r.corner);
    quorvane_mesh_t *mesh = nullptr;
    EXPECT_EQ(skv_merge_pieces(context, &p, 1, 0, 1, &mesh), r.status) << r.triangle << " " << r.corner;
    // A mesh is handed back exactly when the status is 0.
    EXPECT_EQ(mesh != nullptr, r.status == 0);
    if (mesh) {
      int n = 0, tag = 0;
      EXPECT_EQ(quorvane_mesh_get_tetrahedron_count(mesh, &n), 0);
      EXPECT_EQ(n, 1);
      EXPECT_EQ(quorvane_mesh_get_tetrahedron_tag(mesh, 1, &tag), 0);
      EXPECT_EQ(tag, 7);
      quorvane_mesh_delete(mesh);
    }
    // Freed after a refused merge and after one that worked: the piece stays the caller's.
    skv_free_merge_piece(&p);
  }
  quorvane_context_delete(context);
}

}  // namespace
