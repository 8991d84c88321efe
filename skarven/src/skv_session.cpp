// Parallel mesher sessions: creation and deletion with their banners, the
// setters and result getters of the C API, the version, and the result
// slots a run fills.

#include "skarven/src/skv_session.h"

#include <algorithm>
#include <new>

#include "common/plp/plp.h"
#include "common/support/qv_memory.h"
#include "core/port/core_banner_port.h"
#include "core/port/core_session_port.h"
#include "maker_block.h"
#include "quorvane/alloc.h"

namespace {

constexpr char kProductName[] = "QV-Skarven";
constexpr char kReleaseLine[] = "Quorvane Skarven 1.0-0 (" QV_RELEASE_MONTH ")";
constexpr char kBuildDate[] = __DATE__ " " __TIME__;

enum class banner_text { start, end };

void send_banner(skv_session *session, banner_text which) {
  session_banner_t *banner = session_banner_new(kProductName, kReleaseLine, kBuildDate, QV_MAKER_RIGHTS);
  if (!banner) return;
  session_banner_set_level(banner, session->banner_level);
  const char *text =
      which == banner_text::start ? session_banner_get_text(banner) : session_banner_get_end_text(banner);
  if (text && *text) skv_message(session, 0, text);
  session_banner_delete(banner);
}

void set_defaults(skv_session *s) {
  s->verbose = 3;
  // Four workers, or one per core the process may run on when it may use
  // fewer (taskset, a cpuset): more would only take turns on those cores.
  s->max_number_of_threads = std::min(4, std::max(1, plp_usable_processors()));
  s->optimisation = 1;
  s->optimisation_level = 20;
  s->gradation = 1.05;
  s->metric_subsegment_length = 0.5;
  s->metric_subsegment_level = 11;
#ifdef QV_SKARVEN_MPI
  s->merge_subdomains = 0;
  s->discard_subdomains = 0;
#else
  // The threads build hands back one merged mesh by default.
  s->merge_subdomains = 1;
  s->discard_subdomains = 1;
#endif
}

void free_lists(qv::int_array **lists, int count) {
  if (!lists) return;
  for (int i = 0; i < count; ++i) qv::int_array_free(lists[i]);
  quorvane_free(lists);
}

// The slot's entry, or nullptr after writing `empty` for a bad slot.
bool slot_ok(const skv_session *session, int slot) { return slot >= 1 && slot <= session->result_count; }

int list_count(skv_session *session, qv::int_array **lists, int slot, int *count) {
  if (!session || !count) return -1;
  if (!slot_ok(session, slot)) {
    *count = 0;
    return -1;
  }
  const qv::int_array *list = lists[slot - 1];
  *count = list ? list->count : 0;
  return 0;
}

int list_item(skv_session *session, qv::int_array **lists, int slot, int j, int *global) {
  if (!session || !global) return -1;
  if (!slot_ok(session, slot)) {
    *global = 0;
    return -1;
  }
  const qv::int_array *list = lists[slot - 1];
  if (!list || j < 1 || j > list->count) return -1;
  *global = list->items[j - 1];
  return 0;
}

}  // namespace

void skv_session_free_results(skv_session *session) {
  const int n = session->result_count;
  quorvane_free(session->result_subdomain_numbers);
  if (session->result_meshes) {
    for (int i = 0; i < n; ++i)
      if (session->result_meshes[i]) quorvane_mesh_delete(session->result_meshes[i]);
    quorvane_free(session->result_meshes);
  }
  free_lists(session->result_vertex_numbers, n);
  free_lists(session->result_edge_numbers, n);
  free_lists(session->result_triangle_numbers, n);
  free_lists(session->result_tetrahedron_numbers, n);
  session->result_subdomain_numbers = nullptr;
  session->result_meshes = nullptr;
  session->result_vertex_numbers = session->result_edge_numbers = nullptr;
  session->result_triangle_numbers = session->result_tetrahedron_numbers = nullptr;
  session->result_count = 0;
}

int skv_session_alloc_results(skv_session *session, int n) {
  if (n < 0) return -1;
  const std::size_t count = static_cast<std::size_t>(n > 0 ? n : 1);
  auto *numbers = static_cast<int *>(quorvane_calloc(count, sizeof(int)));
  auto *meshes = static_cast<quorvane_mesh_t **>(quorvane_calloc(count, sizeof(quorvane_mesh_t *)));
  qv::int_array **lists[4];
  bool ok = numbers && meshes;
  for (auto &l : lists) {
    l = static_cast<qv::int_array **>(quorvane_calloc(count, sizeof(qv::int_array *)));
    ok = ok && l;
  }
  if (!ok) {
    quorvane_free(numbers);
    quorvane_free(meshes);
    for (auto &l : lists) quorvane_free(l);
    return SKV_NOMEM;
  }
  skv_session_free_results(session);  // a second run drops the first's
  session->result_subdomain_numbers = numbers;
  session->result_meshes = meshes;
  session->result_vertex_numbers = lists[0];
  session->result_edge_numbers = lists[1];
  session->result_triangle_numbers = lists[2];
  session->result_tetrahedron_numbers = lists[3];
  session->result_count = n;
  return 0;
}

void skv_session_free(void *object) {
  auto *session = static_cast<skv_session *>(object);
  if (!session) return;
  if (session->merged_mesh) quorvane_mesh_delete(session->merged_mesh);
  skv_session_free_results(session);
  if (session->debug_file) std::fclose(session->debug_file);  // whatever `debug` says now
  qv::destroy(session->base);
  quorvane_free(session);
}

int skv_session_set_banner_level(skv_session *session, int level) {
  if (!session) return -1;
  session->banner_level = level;
  return 0;
}

extern "C" {

quorvane_skarven_session_t *quorvane_skarven_session_new(quorvane_context_t *context) {
  if (!context) return nullptr;
  auto *session = static_cast<skv_session *>(quorvane_calloc(1, sizeof(skv_session)));
  if (!session) return nullptr;
  // The base starts with the context's callbacks.
  session->base = qv::create<qv::session_base>(qv::kCoreSessionPort, context, kSkvSender);
  if (!session->base) {
    quorvane_free(session);
    return nullptr;
  }
  session->context = context;
  if (quorvane_context_attach_object(context, session, skv_session_free) != 0) {
    skv_session_free(session);
    return nullptr;
  }
  set_defaults(session);
  int level = 0;
  quorvane_context_get_banner(context, &level);
  session->banner_level = level;
  send_banner(session, banner_text::start);
  return session;
}

quorvane_status_t quorvane_skarven_session_delete(quorvane_skarven_session_t *session) {
  if (!session) return 0;
  if (session->context) quorvane_context_detach_object(session->context, session);
  send_banner(session, banner_text::end);
  skv_session_free(session);
  return 0;
}

quorvane_status_t quorvane_skarven_set_input_mesh(quorvane_skarven_session_t *session, quorvane_mesh_t *mesh) {
  if (!session || !mesh) return -1;
  session->input_mesh = mesh;
  return 0;
}

quorvane_status_t quorvane_skarven_set_sizemap(quorvane_skarven_session_t *session, quorvane_sizemap_t *sizemap) {
  if (!session) return -1;
  if (!sizemap) {
    session->iso_size_function = session->aniso_size_function = nullptr;
    session->iso_size_user_data = session->aniso_size_user_data = nullptr;
    return 0;
  }
  int type = 0;
  quorvane_status_t status = quorvane_sizemap_get_type(sizemap, &type);
  if (status != 0) return status;
  if (type != QUORVANE_SIZEMAP_TYPE_ISO_3D && type != QUORVANE_SIZEMAP_TYPE_ANISO_3D) return -1;
  quorvane_sizemap_fn function = nullptr;
  void *user_data = nullptr;
  status = quorvane_sizemap_get_function(sizemap, &function);
  if (status != 0) return status;
  status = quorvane_sizemap_get_user_data(sizemap, &user_data);
  if (status != 0) return status;
  const auto typed = reinterpret_cast<quorvane_sizemap_3d_fn>(function);
  if (type == QUORVANE_SIZEMAP_TYPE_ISO_3D) {
    session->iso_size_function = typed;
    session->iso_size_user_data = user_data;
  } else {
    session->aniso_size_function = typed;
    session->aniso_size_user_data = user_data;
  }
  return 0;
}

quorvane_status_t quorvane_skarven_set_interrupt_callback(quorvane_skarven_session_t *session,
                                                         quorvane_interrupt_callback_t callback, void *user_data) {
  if (!session) return -1;
  session->base->set_interrupt_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

quorvane_status_t quorvane_skarven_set_message_callback(quorvane_skarven_session_t *session,
                                                       quorvane_message_callback_t callback, void *user_data) {
  if (!session) return -1;
  session->base->set_message_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

quorvane_status_t quorvane_skarven_get_mesh(quorvane_skarven_session_t *session, quorvane_mesh_t **mesh) {
  if (!session || !mesh) return -1;
  *mesh = session->merged_mesh;
  return 0;
}

quorvane_status_t quorvane_skarven_regain_mesh(quorvane_skarven_session_t *session, quorvane_mesh_t *mesh) {
  return session && mesh ? 0 : -1;
}

quorvane_status_t quorvane_skarven_get_subdomain_count(quorvane_skarven_session_t *session, int *count) {
  if (!session || !count) return -1;
  *count = session->result_count;
  return 0;
}

quorvane_status_t quorvane_skarven_get_subdomain_index(quorvane_skarven_session_t *session, int slot, int *index) {
  if (!session || !index) return -1;
  if (!slot_ok(session, slot)) {
    *index = 0;
    return -1;
  }
  *index = session->result_subdomain_numbers[slot - 1];
  return 0;
}

quorvane_status_t quorvane_skarven_get_subdomain_mesh(quorvane_skarven_session_t *session, int slot,
                                                     quorvane_mesh_t **mesh) {
  if (!session || !mesh) return -1;
  if (!slot_ok(session, slot)) {
    *mesh = nullptr;
    return -1;
  }
  *mesh = session->result_meshes[slot - 1];
  return 0;
}

quorvane_status_t quorvane_skarven_regain_subdomain_mesh(quorvane_skarven_session_t *session, int slot,
                                                        quorvane_mesh_t *mesh) {
  return session && mesh && slot_ok(session, slot) ? 0 : -1;
}

quorvane_status_t quorvane_skarven_get_subdomain_vertices_global_index_count(quorvane_skarven_session_t *session,
                                                                            int slot, int *count) {
  return session ? list_count(session, session->result_vertex_numbers, slot, count) : -1;
}
quorvane_status_t quorvane_skarven_get_subdomain_vertices_global_index(quorvane_skarven_session_t *session, int slot,
                                                                      int j, int *global) {
  return session ? list_item(session, session->result_vertex_numbers, slot, j, global) : -1;
}
quorvane_status_t quorvane_skarven_get_subdomain_edges_global_index_count(quorvane_skarven_session_t *session,
                                                                         int slot, int *count) {
  return session ? list_count(session, session->result_edge_numbers, slot, count) : -1;
}
quorvane_status_t quorvane_skarven_get_subdomain_edges_global_index(quorvane_skarven_session_t *session, int slot,
                                                                   int j, int *global) {
  return session ? list_item(session, session->result_edge_numbers, slot, j, global) : -1;
}
quorvane_status_t quorvane_skarven_get_subdomain_triangles_global_index_count(quorvane_skarven_session_t *session,
                                                                             int slot, int *count) {
  return session ? list_count(session, session->result_triangle_numbers, slot, count) : -1;
}
quorvane_status_t quorvane_skarven_get_subdomain_triangles_global_index(quorvane_skarven_session_t *session,
                                                                       int slot, int j, int *global) {
  return session ? list_item(session, session->result_triangle_numbers, slot, j, global) : -1;
}
quorvane_status_t quorvane_skarven_get_subdomain_tetrahedra_global_index_count(quorvane_skarven_session_t *session,
                                                                              int slot, int *count) {
  return session ? list_count(session, session->result_tetrahedron_numbers, slot, count) : -1;
}
quorvane_status_t quorvane_skarven_get_subdomain_tetrahedra_global_index(quorvane_skarven_session_t *session,
                                                                        int slot, int j, int *global) {
  return session ? list_item(session, session->result_tetrahedron_numbers, slot, j, global) : -1;
}

int quorvane_skarven_get_version_major(void) { return 1; }
int quorvane_skarven_get_version_minor(void) { return 0; }
int quorvane_skarven_get_version_patch(void) { return 0; }
const char *quorvane_skarven_get_version_string(void) { return "Skarven 1.0-0"; }
const char *quorvane_skarven_get_version_ident_string(void) {
  return "QV-Skarven 1.0-0\n" QV_MAKER_RIGHTS "\nbuilt " __DATE__ " " __TIME__ " for Linux\n";
}

}  // extern "C"
