// The post-processing stage of a meshing run: the post-processor's settings
// taken from the session, the four steps on the internal mesh, the result
// mesh lent to the caller and the reports of required discretisations that
// could not be kept.

#include "plexura/kernel/pipeline/pxr_postprocess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plexura/kernel/pipeline/pxr_process.h"
#include "plexura/kernel/mesh/pxr_full_quad.h"
#include "plexura/kernel/mesh/pxr_original_geometry.h"
#include "plexura/kernel/mesh/pxr_result_check.h"
#include "common/support/qv_memory.h"
#include "quorvane/mesh_file.h"
#include "quorvane/status.h"

namespace {

constexpr int kBand = 3000000;
constexpr double kPi = 3.14159265359;
constexpr int kUnkeptDiscretisationCode = 8004;
constexpr int kLentState = 6;
constexpr char kResultDumpName[] = "pxs_ampp.mesh";
constexpr double kUnforcedEdgeFactor = 1.5;  // x max_size, see pxr_mesh::max_edge_length

void delete_mesh(void *mesh) { quorvane_mesh_delete(static_cast<quorvane_mesh_t *>(mesh)); }

// Frees an internal mesh with the tag system it still holds (it holds one
// only until the result mesh takes it over).
void discard_internal_mesh(quorvane_plexura_session_t *session, pxr_mesh *mesh) {
  if (!mesh) return;
  quorvane_tag_system_delete(mesh->tag_system);
  mesh->tag_system = nullptr;
  session->entries->pxr_mesh_delete(mesh);
}

// A failed stage keeps nothing: neither this run's meshes nor an internal
// mesh recorded before.
int fail(quorvane_plexura_session_t *session, pxr_mesh *mesh, quorvane_mesh_t *result, int status) {
  quorvane_mesh_delete(result);
  discard_internal_mesh(session, mesh);
  session->entries->pxr_mesh_delete(session->internal_mesh);
  session->internal_mesh = nullptr;
  return status;
}

// The four steps; 0 when the output may be built, else the failing status.
int run_steps(const pxr_outside_entries *e, pxr_mesh *mesh) {
  int s = e->pxr_mpp_prepare_faces_and_vertices(mesh);
  if (s == 1) return 0;  // nothing more to do before the output
  if (s != 0) return s;
  s = e->pxr_mpp_project_original_geometry(mesh);
  if (s == 1) return 0;
  if (s != 0) return s;
  s = e->pxr_mpp_run(mesh);
  if (s != 0 && s != 1) return s;
  s = e->pxr_mpp_project_original_geometry(mesh);
  return s == 1 ? 0 : s;
}

// Sends one message per CAD edge whose required discretisation the passes
// could not keep; 0, -5, or the collector's failure.
int report_unkept_discretisations(quorvane_plexura_session_t *session, pxr_mesh *mesh) {
  pxr_int_stack *ids = pxr_int_stack_new(11);
  if (!ids) return QUORVANE_STATUS_NOMEM;
  const int status = pxr_mpp_collect_free_end_edge_ids(mesh, ids);
  if (status == 0) {
    char *text = session->work->message;
    for (int k = 0; k < ids->count; ++k) {
      const int id = ids->items[k];
      std::snprintf(text, kXowMessageSize, "Required discretization cannot be respected for edge with id %d\n",
                    id);
      pxr_message_data(session, kUnkeptDiscretisationCode, &id, 1, nullptr, 0, text);
    }
  }
  pxr_int_stack_free(ids);
  return status;
}

void write_result_dump(const quorvane_plexura_session_t *session, quorvane_mesh_t *result) {
  char path[kPxrDirectorySize + sizeof kResultDumpName + 1];
  std::snprintf(path, sizeof path, "%s/%s", session->debug_directory, kResultDumpName);
  quorvane_mesh_write_mesh(result, path);
}

}  // namespace

void pxr_release_earlier_result(quorvane_plexura_session_t *session) {
  if (!session->result_mesh) return;
  if (session->state != kLentState ||
      quorvane_context_attach_object(session->context, session->result_mesh, delete_mesh) != 0)
    quorvane_mesh_delete(session->result_mesh);
  session->result_mesh = nullptr;
  session->result_decimated = false;
}

double pxr_intersection_cost_budget(const quorvane_plexura_session_t *session) {
  return std::max(1.0, session->generation_time) * session->surface_intersections_processing_max_cost;
}

int pxr_mesh_apply_session_settings(quorvane_plexura_session_t *session, pxr_mesh *mesh, double model_size,
                                    double progress_start) {
  const pxr_parameters &p = session->params;
  const bool debug = session->flags & kPxrDebug;
  const bool split = p.split_overconstrained_surface_elements & 1;
  if (split) {
    const double angle = p.overconstrained_surface_element_threshold_angle;
    if (!(angle >= 0 && angle <= 90)) {
      pxr_message(session, 0, "Unvalid argument for overconstrained element angle\n");
      return -1;
    }
    mesh->overconstrained_angle = angle * kPi / 180;
  }
  mesh->tiny_edge_length = p.tiny_edge_length > 0 ? p.tiny_edge_length : p.tiny_edge_length_relative * model_size;
  mesh->tiny_edge_optimisation_length = p.tiny_edge_optimisation_length > 0
                                            ? p.tiny_edge_optimisation_length
                                            : p.tiny_edge_optimisation_length_relative * model_size;
  const bool optimise_tiny =
      (p.optimise_tiny_edges & 1) && mesh->tiny_edge_optimisation_length >= mesh->tiny_edge_length;

  const struct {
    pxr_setting bit;
    bool on;
  } switches[] = {
      {kPxrOptimisation, (p.optimisation & 1) != 0},
      {kPxrRemoveBadElements, (p.force_bad_surface_element_removal & 1) != 0},
      {kPxrRemoveTinyEdges, (p.remove_tiny_edges & 1) != 0},
      {kPxrOptimiseTinyEdges, optimise_tiny},
      {kPxrTinyEdgeRespectGeometry, (p.tiny_edge_respect_geometry & 1) != 0},
      {kPxrAlwaysSet, true},
      {kPxrCorrectIntersections, (session->correct_surface_intersections & 1) != 0},
      {kPxrSplitOverconstrained, split},
      {kPxrTinyEdgeAvoidIntersections, (p.tiny_edge_avoid_surface_intersections & 1) != 0},
      {kPxrRespectRequired, (p.respect_required & 1) != 0},
      {kPxrClearRequired, p.clear_required != 0},
      {kPxrRespectGeometry, (p.respect_geometry & 1) != 0},
      {kPxrRespectTags, (p.respect_tags & 1) != 0},
      {kPxrClearTags, p.clear_tags != 0},
      {kPxrCreateTagOnCollision, (p.create_tag_on_collision & 1) != 0},
      {kPxrPropagateTagOnCollapse, (p.propagate_tag_on_collapse & 1) != 0},
      {kPxrAnisotropic, (p.metric & 1) != 0},
      {kPxrRectifyJacobian, (p.rectify_jacobian & 1) != 0},
      {kPxrFullQuadrangles, std::strcmp(session->work->xos.element, "q1.1") == 0},
      {kPxrJacobianRespectGeometry, (p.jacobian_rectification_respect_geometry & 1) != 0},
      {kPxrJacobianSplitQuadrangle, (p.jacobian_rectification_split_quadrangle & 1) != 0},
      {kPxrUseAbsoluteJacobian, p.use_absolute_jacobian != 0},
      {kPxrUseScaledJacobian, p.use_scaled_jacobian != 0},
      {kPxrDebugMessages, (session->valid & 1) != 0},
      {kPxrSessionDebug, debug},
      {kPxrClosedInput, (session->flags & kPxrClosedModel) != 0},
  };
  for (const auto &s : switches) pxr_mesh_set_setting(mesh, s.bit, s.on);

  const double aspect = p.bad_surface_element_aspect_ratio;
  mesh->inverse_bad_aspect_ratio = aspect > 0 ? 1 / aspect : 0;
  mesh->quality_factor = 0.6;
  mesh->inverse_anisotropic_ratio = p.anisotropic_ratio > 0 ? 1 / p.anisotropic_ratio : 0;
  mesh->scaled_jacobian_threshold = p.scaled_jacobian_threshold_value;
  mesh->absolute_jacobian_threshold = p.absolute_jacobian_threshold_value;
  mesh->element_order = p.element_order;
  mesh->verbosity = session->work->xos.verb;
  mesh->progress_start = std::trunc(progress_start);
  mesh->progress_end = 100.0;
  mesh->message_band_positive = kBand;
  mesh->message_band_negative = -kBand;
  mesh->intersection_cost_budget = pxr_intersection_cost_budget(session);
  mesh->clock = session->clock;
  // Debug files of the passes go to the session's directory, in debug mode only.
  if (debug)
    std::snprintf(mesh->debug_directory, sizeof mesh->debug_directory, "%s", session->debug_directory);
  else
    mesh->debug_directory[0] = '\0';
  return 0;
}

int pxr_postprocess_and_output(quorvane_plexura_session_t *session) {
  if (!session) return -1;
  const pxr_outside_entries *e = session->entries;
  pxr_mesh *mesh = pxr_mesh_new(session->context);
  if (!mesh) return fail(session, nullptr, nullptr, QUORVANE_STATUS_NOMEM);

  const bool current = session->current_size_management != 0;
  int status = current ? pxr_mesh_from_process(session, mesh) : e->pxr_mesh_from_older_core(session, mesh);
  if (status != 0) return fail(session, mesh, nullptr, status);

  // The run's structures are no longer needed; the forcing values outlive
  // the process.
  if (current && session->process) {
    const pxr_settings &s = *session->process->settings;
    mesh->chordal_tolerance = session->params.force_chordal_error ? s.chordal_error : 0;
    if (session->params.force_max_size)
      mesh->max_edge_length = s.respected_max_size;
    else if (!s.anisotropic && s.max_size > 0)
      mesh->max_edge_length = kUnforcedEdgeFactor * s.max_size;
    mesh->max_edge_length_squared = mesh->max_edge_length * mesh->max_edge_length;
    e->plexura_process_delete(session->process);
    session->process = nullptr;
  }

  // The pieces of the input CAD sewn shut, for the passes and the count:
  // crossings between two of them are overlapping solids, free sides on one
  // are holes. The table lives for this stage only.
  struct pieces_table {
    qv::int_map map{};
    pieces_table() = default;
    pieces_table(const pieces_table &) = delete;
    pieces_table &operator=(const pieces_table &) = delete;
    ~pieces_table() { qv::int_map_release(&map); }
  } pieces;
  if (qv::int_map_init(&pieces.map, 64, 0) != 0) return fail(session, mesh, nullptr, QUORVANE_STATUS_NOMEM);
  if (session->flags & kPxrCadInput) {
    quorvane_cad_t *input = session->previous_cad ? session->previous_cad : session->cad;
    if (pxr_input_cad_closed(input, &pieces.map) == QUORVANE_STATUS_NOMEM)
      return fail(session, mesh, nullptr, QUORVANE_STATUS_NOMEM);
  }
  mesh->closed_pieces = &pieces.map;
  if ((status = run_steps(e, mesh)) != 0) {
    mesh->closed_pieces = nullptr;
    return fail(session, mesh, nullptr, status);
  }
  // A full quadrangle mesh pairs the triangles it has left and mends its
  // poor corners before the check counts what remains.
  if (pxr_mesh_setting(mesh, kPxrFullQuadrangles)) {
    pxr_full_quad_report done;
    status = pxr_mpp_merge_triangle_pairs(mesh, &done);
    if (status == 0) status = pxr_mpp_pair_lone_triangles(mesh, &done, 0.01, 12);
    if (status == 0) status = pxr_mpp_smooth_quadrangles(mesh, &done);
    if (status == 0) status = pxr_mpp_split_folded_pairs(mesh, &done);
    if (status == 0 && done.split > 0) status = pxr_mpp_smooth_quadrangles(mesh, &done);
    if (status == 0) status = pxr_mpp_settle_cut_pairs(mesh, &done);
    if (status != 0) {
      mesh->closed_pieces = nullptr;
      return fail(session, mesh, nullptr, status);
    }
    if (pxr_mesh_setting(mesh, kPxrDebugMessages)) {
      pxr_mpp_report_counter(mesh, "corrections.full_quad.merged_triangle_pairs.count", done.merged);
      pxr_mpp_report_counter(mesh, "corrections.full_quad.moved_vertices.count", done.moved);
    }
  }
  // The surface as it will be handed out: what is left of its defects is
  // counted exactly and turns the run into a warning.
  const int defects = pxr_mpp_check_result(mesh);
  mesh->closed_pieces = nullptr;
  if (defects != 0 && defects != 1) return fail(session, mesh, nullptr, defects);

  quorvane_mesh_t *result = nullptr;
  if ((status = pxr_mpp_get_output_mesh(mesh, &result)) != 0) return fail(session, mesh, nullptr, status);
  if (session->flags & kPxrDebug) write_result_dump(session, result);
  if ((status = report_unkept_discretisations(session, mesh)) != 0) return fail(session, mesh, result, status);

  quorvane_tag_system_t *tags = nullptr;
  pxr_mesh_get_tag_system(mesh, &tags);
  if (tags) {
    if ((status = quorvane_mesh_set_tag_system(result, tags)) != 0) return fail(session, mesh, result, status);
    mesh->tag_system = nullptr;  // the result owns it now
  }

  // A result that cannot take the input mesh's dimension is not kept.
  if (session->input_mesh) {
    int dimension = 3;
    if ((status = quorvane_mesh_get_dimension(session->input_mesh, &dimension)) != 0 ||
        (status = quorvane_mesh_set_dimension(result, dimension)) != 0)
      return fail(session, mesh, result, status);
  }

  pxr_release_earlier_result(session);
  session->result_mesh = result;
  quorvane_context_detach_object(session->context, result);  // the session alone frees it
  if (session->internal_mesh != mesh) e->pxr_mesh_delete(session->internal_mesh);
  session->internal_mesh = mesh;
  return defects;
}

namespace {

// Whether an edge of a face shrinks to a point (a pole of a sphere, the
// apex of a cone): its points at five parameters all coincide.
bool edge_shrinks_to_point(quorvane_cad_face_t *face, quorvane_cad_edge_t *edge) {
  double t0 = 0, t1 = 0, first[3] = {0, 0, 0};
  if (quorvane_cad_edge_get_range(edge, &t0, &t1) != QUORVANE_STATUS_OK) return false;
  for (int k = 0; k <= 4; ++k) {
    double uv[2], xyz[3];
    if (quorvane_cad_edge_curve(edge, t0 + (t1 - t0) * k / 4, uv, nullptr, nullptr) != QUORVANE_STATUS_OK ||
        quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr) != QUORVANE_STATUS_OK)
      return false;
    if (k == 0) {
      for (int c = 0; c < 3; ++c) first[c] = xyz[c];
      continue;
    }
    double scale = 1e-300, gap = 0;
    for (int c = 0; c < 3; ++c) {
      scale = std::max({scale, std::fabs(first[c]), std::fabs(xyz[c])});
      gap = std::max(gap, std::fabs(xyz[c] - first[c]));
    }
    if (gap > 1e-9 * scale) return false;
  }
  return true;
}

}  // namespace

// Whether every edge of the input CAD bounds two face sides (a seam twice
// the same face), edges that shrink to a point aside: a closed model, whose
// sewing a rebuild from geometry alone could only lose. Edges are told apart
// by their ids. With `closed_pieces`, the tag of each face of a piece so
// sewn shut (faces joined through shared edges) goes into it with the
// piece's number, so a model of solids and open sheets still has its
// solids known.
int pxr_input_cad_closed(quorvane_cad_t *cad, qv::int_map *closed_pieces) {
  int faces = 0;
  if (!cad || quorvane_cad_get_face_count(cad, &faces) != QUORVANE_STATUS_OK || faces <= 0) return 0;
  // Per edge id, its uses and the first face met on it; faces joined
  // through an edge share a root (union by path halving).
  qv::int_map uses{}, owner{};
  qv::unique_block<std::int32_t> parent(qv::alloc_array<std::int32_t>(faces + 1));
  qv::unique_block<std::uint8_t> open(qv::alloc_array<std::uint8_t>(faces + 1));
  bool ok = parent && open && qv::int_map_init(&uses, 64, 64) == 0 && qv::int_map_init(&owner, 64, 64) == 0;
  bool memory = !ok;  // short of memory, as opposed to a model that cannot be read
  auto root = [&](int f) {
    std::int32_t *p = parent.get();
    while (p[f] != f) f = p[f] = p[p[f]];
    return f;
  };
  for (int f = 0; ok && f <= faces; ++f) parent.get()[f] = f;
  // Walks the faces' edges that do not shrink to a point.
  auto for_each_edge = [&](auto &&visit) {
    for (int f = 1; f <= faces && ok; ++f) {
      quorvane_cad_face_t *face = nullptr;
      int edges = 0;
      ok = quorvane_cad_get_face(cad, f, &face) == QUORVANE_STATUS_OK &&
           quorvane_cad_face_get_edge_count(face, &edges) == QUORVANE_STATUS_OK;
      for (int k = 1; k <= edges && ok; ++k) {
        quorvane_cad_edge_t *edge = nullptr;
        int id = 0;
        ok = quorvane_cad_face_get_edge(face, k, &edge) == QUORVANE_STATUS_OK && edge &&
             quorvane_cad_edge_get_id(edge, &id) == QUORVANE_STATUS_OK;
        if (ok && !edge_shrinks_to_point(face, edge)) visit(f, id);
      }
    }
  };
  for_each_edge([&](int f, int id) {
    int count = 0, first = 0;
    qv::int_map_find(&uses, id, &count);
    ok = qv::int_map_set(&uses, id, count + 1) != 0;
    if (ok && qv::int_map_find(&owner, id, &first))
      parent.get()[root(f)] = root(first);
    else if (ok)
      ok = qv::int_map_set(&owner, id, f) != 0;
    memory = !ok;
  });
  bool closed = ok && uses.count > 0;
  if (ok) std::fill(open.get(), open.get() + faces + 1, 0);
  for_each_edge([&](int f, int id) {
    int count = 0;
    qv::int_map_find(&uses, id, &count);
    if (count < 2) open.get()[root(f)] = 1, closed = false;
  });
  if (ok && closed_pieces) {
    for (int f = 1; f <= faces && ok; ++f) {
      quorvane_cad_face_t *face = nullptr;
      int tag = 0;
      if (open.get()[root(f)]) continue;
      ok = quorvane_cad_get_face(cad, f, &face) == QUORVANE_STATUS_OK &&
           quorvane_cad_face_get_tag(face, &tag) == QUORVANE_STATUS_OK;
      if (ok && qv::int_map_set(closed_pieces, tag, root(f)) == 0) ok = false, memory = true;
    }
  }
  qv::int_map_release(&uses);
  qv::int_map_release(&owner);
  if (memory) return QUORVANE_STATUS_NOMEM;
  return ok && closed ? 1 : 0;
}
