/*
 * Copies the caller's mesh into the session's arrays and prepares them for the kernels. The import
 * reads counts, coordinates, edges and triangles, keeps the edges that are no triangle side,
 * settles which vertices are fixed, then reads tetrahedra and sizes and ends with grid size and
 * bounds. The steps share the session's arrays and one counter per input vertex, so their order
 * matters. A refusal found here usually fills the error fields of the kernel's record, prints
 * through the kernel and takes its status into the session. A separate search, working on its own
 * copy of the surface, names an edge that passes through a triangle.
 */
#include "tetra/src/input_import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "tetra/kernel/messages/error_codes.h"
#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/kernel_stop.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/src/kernel_table.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "quorvane/sizemap.h"
#include "common/numerics/packed_grid.h"
#include "common/predicates/robust_predicates.h"
#include "common/predicates/surface_shells.h"
#include "common/support/qv_memory.h"
#include "common/support/volume_input.h"
#include "tetra/src/input_faces.h"
#include "tetra/src/session_arrays.h"
#include "tetra/src/session_trace.h"
#include "tetra/src/stage_bodies.h"
#include "tetra/src/tetra_relay.h"
#include "quorvane/status.h"

namespace {

using Session = quorvane_tetra_session_t;
using Counter = qv::unique_block<std::int64_t>;

template <class... Args>
void inform(Session *s, const char *format, Args... args) {
  // The session's one text buffer is overwritten by each message, and a text longer than the
  // buffer is cut, so nothing that must outlive the next message may be kept there.
  std::snprintf(s->message_text, sizeof s->message_text, format, args...);
  tet_send_text(s, 0, s->message_text);
}

// An input vertex number outside 1..nv would index past the counters and
// the arrays: refused before anything is written, with the kernel's error
// for an item naming a vertex it does not hold (1002) so that the caller
// gets a numbered message.
bool refuse_vertex(Session *s, const char *kind, int item, int vertex, int nv, const int *record = nullptr,
                   int size = 0) {
  if (vertex >= 1 && vertex <= nv) return false;
  inform(s, "Input %s %d refers to vertex %d outside 1..%d\n", kind, item, vertex, nv);
  const std::int64_t k = s->num_sd;
  qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
  // The printer takes the vertex offset off again: the caller's numbers.
  const std::int64_t offset = kw::PRCUBE(k);
  // With a record, its first `size` numbers are reported and the remaining places are zero before
  // the offset; without one, the bad vertex stands alone in the first place. Edge 3 with vertices
  // 4 and 12 in an input of 10 vertices reports 4, 12, 0, each plus the offset.
  for (int i = 1; i <= 3; ++i)
    r.m_utvor5.INDERR(i) = (record && i <= size ? record[i - 1] : i == 1 ? vertex : 0) + offset;
  r.m_utvor1.CODERR = 1002;
  r.m_utvor4.LERROR = true;
  tet_run_kernel([&] { prierr(k, 1, -1); });
  tet_take_core_status(k);
  return true;
}

// A quadratic run on triangles without their mid-edge nodes: the error of
// a quadratic input that does not fit (1006), told by its cause, which is
// no free edge.
void refuse_linear_surface(Session *s, std::int64_t linear, std::int64_t triangles) {
  const std::int64_t k = s->num_sd;
  qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
  char cause[200];
  // The message is built here rather than by the common printer because it carries two counts:
  // `linear` triangles without nodes out of `triangles`.
  std::snprintf(cause, sizeof cause,
                " : THE QUADRATIC VERSION NEEDS A SURFACE OF SIX-NODE (QUADRATIC) TRIANGLES: %lld OF %lld HAVE NO "
                "MID-EDGE NODES",
                static_cast<long long>(linear), static_cast<long long>(triangles));
  tet_run_kernel([&] {
    KernelLines lines;
    lines.set(0, KernelLine().text(" ERR ").integer(tet_translate_error_code(k, 1006)).text(cause).view());
    lines.terminate();
    std::int64_t length = KernelLines::kLineSize;
    tet_emit_core_message(k, 1006, 0, 0, kw::INDERR(r), kw::COOERR(r), kw::PRCUBE(r), lines.raw(), &length);
  });
  r.m_utvor4.LERROR = true;
  tet_take_core_status(k);
}

// Given tetrahedra next to the surface skip the stages' hole check: an edge
// of one triangle only is refused here with the error that check gives
// (3109, an edge met once). 1 when refused, 0 when closed, a status when the
// mesh cannot be read or memory is short.
int refuse_open_surface(Session *s, quorvane_mesh_t *mesh, int ntri) {
  // The ends are kept smaller first, so that two neighbouring triangles running along their common
  // side in opposite directions give equal edges.
  struct Edge {
    int low, high;
    bool operator<(const Edge &o) const { return low != o.low ? low < o.low : high < o.high; }
    bool operator==(const Edge &o) const { return low == o.low && high == o.high; }
  };
  // Three sides per triangle; the 3LL makes the product 64 bits wide, as the count of sides may
  // exceed an int although the count of triangles does not.
  qv::unique_block<Edge> edges(qv::alloc_array<Edge>(3LL * ntri));
  if (!edges) return QUORVANE_STATUS_NOMEM;
  Edge *e = edges.get();
  for (int t = 1; t <= ntri; ++t) {
    int v[3] = {};
    if (int g = quorvane_mesh_get_triangle_vertices(mesh, t, v)) return g;
    for (int j = 0; j < 3; ++j) {
      const int a = v[j], b = v[(j + 1) % 3];
      e[3LL * (t - 1) + j] = {std::min(a, b), std::max(a, b)};
    }
  }
  const std::int64_t n = 3LL * ntri;
  std::sort(e, e + n);
  std::int64_t open = 0;
  const Edge *first = nullptr;
  // After the sort equal edges stand together, and the length of a run is the number of triangles
  // on that edge. The four triangles of a single tetrahedron give 12 sides in 6 runs of two; with
  // one triangle missing, 9 sides remain and three runs have length one. Runs longer than two, as
  // where solids share a face, pass.
  for (std::int64_t i = 0; i < n;) {
    std::int64_t j = i + 1;
    while (j < n && e[j] == e[i]) ++j;
    // The count goes up for runs of one only, and `first` is set at the first of them, so the
    // error names the open edge with the lowest vertex numbers while the text gives the total.
    if (j - i == 1 && open++ == 0) first = e + i;
    i = j;
  }
  if (open == 0) return 0;
  qv::format_open_surface(s->message_text, sizeof s->message_text, static_cast<long long>(open));
  tet_send_text(s, 0, s->message_text);
  const std::int64_t k = s->num_sd;
  qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
  const std::int64_t offset = kw::PRCUBE(k);
  r.m_utvor5.INDERR(1) = first->low + offset;
  r.m_utvor5.INDERR(2) = first->high + offset;
  r.m_utvor5.INDERR(3) = 0;
  r.m_utvor1.CODERR = 3109;
  r.m_utvor4.LERROR = true;
  tet_run_kernel([&] { prierr(k, 3, -1); });
  tet_take_core_status(k);
  return 1;
}

// A surface that names no regions keeps each of its solids a region of its
// own, as records naming them would: the import writes those records. Its
// closed shells tell them, or, where solids share faces, the regions the
// faces part (common/predicates/surface_shells.h).
// 0, or -5 when memory runs out.
int find_shell_records(Session *s, quorvane_mesh_t *mesh, int nv, int ntri, std::int64_t shift) {
  int records = 0;
  // Records the caller gave himself take precedence and nothing is added to them. A count that
  // cannot be read is treated as no records.
  if (ntri < 2 || (quorvane_mesh_get_subdomain_count(mesh, &records) == 0 && records > 0)) return 0;
  qv::surface_shells found;
  try {
    std::vector<int> corners(3 * static_cast<std::size_t>(ntri));
    for (std::size_t i = 0; i < corners.size(); ++i) {
      // The corners are taken from the session's faces, not from the mesh, so the triangles must
      // have been stored before this call. One triangle with a zero third corner ends the search,
      // since the surface is then not made of triangles alone.
      if (s->faces[i] == 0) return 0;  // a triangle given as an edge
      corners[i] = static_cast<int>(s->faces[i] - shift);
    }
    // The readers number vertices from 1 without the shift: a stored corner 9 becomes 1 when the
    // shift is 8, and the coordinates start behind the shifted places to match.
    const double *xyz = s->coords + 3 * shift;
    // The solids are asked for only when the closed shells give no answer (0). Only an answer of 1
    // goes on to the records; 0 from both leaves the surface without any, and other values are
    // passed on as a lack of memory.
    int g = qv::read_surface_shells(xyz, nv, corners.data(), ntri, found);
    if (g == 0) g = qv::read_surface_solids(xyz, nv, corners.data(), ntri, found.solids);
    if (g != 1) return g == 0 ? 0 : QUORVANE_STATUS_NOMEM;
  } catch (const std::bad_alloc &) {
    return QUORVANE_STATUS_NOMEM;
  }
  const auto n = static_cast<std::int64_t>(found.solids.size());
  // A single solid needs no record to be told from another, so the session is left without
  // records.
  if (n < 2) return 0;
  // Three numbers per solid: its number, its seed and its orientation. The session owns the block,
  // and the next import frees it before searching again.
  s->shell_records = qv::alloc_array<std::int64_t>(3 * n);
  if (!s->shell_records) return QUORVANE_STATUS_NOMEM;
  for (std::int64_t i = 0; i < n; ++i) {
    std::int64_t *row = s->shell_records + 3 * i;
    row[0] = i + 1;  // numbered in the order of their first triangles
    row[1] = found.solids[static_cast<std::size_t>(i)].seed;
    row[2] = found.solids[static_cast<std::size_t>(i)].orientation;
  }
  s->shell_record_count = n;
  return 0;
}

// Records the error in the kernel, takes it over into the session and marks the memory status as
// well, so that the caller sees the failure in each of these places and not only in the returned
// value.
int memory_failure(Session *s, std::int64_t code) {
  const std::int64_t k = s->num_sd;
  seterr(k, code);
  tet_take_core_status(k);
  s->parameters->memory_status = 3;
  return QUORVANE_STATUS_NOMEM;
}

// The bucket-grid size for a vertex capacity.
std::int64_t grid_of_capacity(std::int64_t nv_max) {
  // The limits are tested from the largest down and are exclusive: a capacity of exactly 2000000
  // is not above the fourth limit and gets 100, while 2000001 gets 128.
  if (nv_max > 20000000) return 1024;
  if (nv_max > 10000000) return 512;
  if (nv_max > 4500000) return 256;
  if (nv_max > 2000000) return 128;
  if (nv_max > 450000) return 100;
  return 64;
}

// Grid, identity map, bounds of the fixed input vertices and the kernel's
// face statistics.
int common_end(Session *s) {
  const std::int64_t k = s->num_sd;
  const tet_param_block &p = *s->parameters;
  s->grid = grid_of_capacity(s->nv_max);
  const double identity[6] = {1, 0, 1, 0, 1, 0};
  std::copy(std::begin(identity), std::end(identity), s->coef);
  // The bounds start inverted so that the first vertex replaces both ends; without a fixed vertex
  // they stay inverted.
  for (int c = 0; c < 3; ++c) {
    s->extrem[2 * c] = 1e30;
    s->extrem[2 * c + 1] = -1e30;
  }
  // The first `voffset` places are left out because they are not input vertices: with an offset of
  // 8 the bounds begin at vertex 9. The second condition keeps the loop inside the vertices really
  // held when more were declared fixed.
  for (std::int64_t i = s->voffset + 1; i <= s->nv_fix && i <= s->nv; ++i)
    for (int c = 0; c < 3; ++c) {
      const double x = s->coords[3 * (i - 1) + c];
      s->extrem[2 * c] = std::min(s->extrem[2 * c], x);
      s->extrem[2 * c + 1] = std::max(s->extrem[2 * c + 1], x);
    }
  if (s->nf > 0 && p.nimbus == 0) {
    const std::int64_t saved = kw::IMPREA(k);
    // The statistics print by this level. With debug or `qualfa` its size is used whatever its
    // sign; otherwise a positive level is lowered to 0 and a negative one stays. A saved 5 becomes
    // 5 or 0, a saved -3 becomes 3 or -3.
    kw::IMPREA(k) = s->debug || p.qualfa ? std::llabs(saved) : std::min<std::int64_t>(saved, 0);
    tet_run_kernel([&] {
      tet_kernels(s).tet_surface_quality_histogram(k, s->faces, s->nf, s->voffset, s->coords, s->extrem,
                                                   s->ratio);
    });
    // The level is put back before the status is looked at, so the error return below leaves it as
    // it was found too.
    kw::IMPREA(k) = saved;
    if (tet_take_core_status(k) != 0 && s->error_status != 0) {
      s->typeout = 3;
      return s->error_status;
    }
  }
  return 0;
}

// Without a mesh, arrays already filled are meshed as they stand: their contents are not read
// again, only the room around them is made larger.
int restart_path(Session *s) {
  s->empty = 1;
  // The larger of ten times the vertices and the vertices plus 100000: 1000 vertices ask for
  // 101000, 20000 ask for 200000. The tenfold rule takes over from 11112 vertices on.
  const std::int64_t base = 10 * s->nv > s->nv + 99999 ? 10 * s->nv : s->nv + 100000;
  const std::int64_t v = tet_capped_vertex_capacity(s, base);
  // The cap may lower the wish below what is already held; tetrahedra are given four places per
  // vertex, so both counts are compared before the arrays are resized.
  if (v < s->nv || 4 * v < s->nt) return QUORVANE_STATUS_NOMEM;
  tet_reallocate_arrays(s, v, s->nv_fix, 3 * s->nf, s->nf, 4 * v);
  return common_end(s);
}

struct Counts {
  int nv = 0, ntri = 0, ne = 0, nt = 0;
};

int read_counts(quorvane_mesh_t *mesh, Counts &c) {
  if (int g = quorvane_mesh_get_vertex_count(mesh, &c.nv)) return g;
  if (int g = quorvane_mesh_get_triangle_count(mesh, &c.ntri)) return g;
  if (int g = quorvane_mesh_get_edge_count(mesh, &c.ne)) return g;
  // Unlike the other three counts, a tetrahedron count that cannot be read is taken as zero, and
  // the input is then treated as a surface without elements.
  if (quorvane_mesh_get_tetrahedron_count(mesh, &c.nt) != 0) c.nt = 0;
  if (c.nv < 0 || c.ntri < 0 || c.ne < 0 || c.nt < 0) return -1;
  return 0;
}

}  // namespace

// Keeps the given edges that are no side of a triangle. The edges come in `pairs`, two numbers
// each, and the kept ones are written to `faces` behind the `ntri` triangles as records with a
// zero third number; `ne` returns their count. They come out sorted by lower, then higher end, not
// in the order given. When memory is short, `faces` and `ne` are left unchanged.
int tet_filter_floating_edges(std::int64_t &nv, std::int64_t &ntri, std::int64_t *faces, std::int64_t &ne,
                              std::int64_t *pairs) {
  if (ne <= 0) return 0;
  struct Pair {
    std::int64_t low, high;
    bool operator<(const Pair &o) const { return low != o.low ? low < o.low : high < o.high; }
  };
  qv::unique_block<Pair> sorted(qv::alloc_array<Pair>(ne));
  // The counts and the marks are used without being set first, so these blocks must come filled
  // with zeros. The places run from 0 to nv + 1.
  qv::unique_block<std::int64_t> first(qv::alloc_array<std::int64_t>(nv + 2));
  qv::unique_block<unsigned char> marked(qv::alloc_array<unsigned char>(ne));
  if (!sorted || !first || !marked) return QUORVANE_STATUS_NOMEM;

  Pair *p = sorted.get();
  for (std::int64_t e = 0; e < ne; ++e) {
    const std::int64_t u = pairs[2 * e], v = pairs[2 * e + 1];
    p[e] = {std::min(u, v), std::max(u, v)};
  }
  std::sort(p, p + ne);
  // first[v - 1] .. first[v] - 1: the pairs starting at v.
  std::int64_t *start = first.get();
  for (std::int64_t e = 0; e < ne; ++e)
    if (p[e].low >= 1 && p[e].low <= nv) ++start[p[e].low];
  // Running sums turn counts into starts. For nv = 3 and the edges 1-2, 1-3 and 2-3 the counts 2
  // and 1 become 0, 2, 3, 3, 3: edges starting at 1 stand at 0 and 1, the one starting at 2 stands
  // at 2.
  for (std::int64_t v = 1; v <= nv + 1; ++v) start[v] += start[v - 1];

  auto mark_side = [&](std::int64_t a, std::int64_t b) {
    // A triangle given as an edge has a zero third corner: two of its three sides are skipped
    // here, while the side between its real corners still marks an equal edge.
    if (a == 0 || b == 0) return;
    const std::int64_t low = std::min(a, b), high = std::max(a, b);
    if (low < 1 || low > nv) return;
    for (std::int64_t e = start[low - 1]; e < start[low]; ++e)
      if (p[e].high == high) {
        marked.get()[e] = 1;
        return;
      }
  };
  for (std::int64_t t = 0; t < ntri; ++t) {
    const std::int64_t *f = faces + 3 * t;
    mark_side(f[0], f[1]);
    mark_side(f[1], f[2]);
    mark_side(f[2], f[0]);
  }
  std::int64_t kept = 0;
  for (std::int64_t e = 0; e < ne; ++e) {
    if (marked.get()[e]) continue;
    // The records may overwrite the place the edges were read from, because the sorted copy is the
    // source by now and no more are written than were given. With 10 triangles the first kept edge
    // starts at faces[30].
    std::int64_t *record = faces + 3 * (ntri + kept++);
    record[0] = p[e].low;
    record[1] = p[e].high;
    record[2] = 0;
  }
  ne = kept;
  return 0;
}

namespace {

// An input that holds nothing, one of dimension 2 or coordinates out of
// range: refused by its cause before the kernels, which would name only
// what follows from it (an operation failed, every face of no inradius).
int refuse_unusable_input(Session *s, quorvane_mesh_t *mesh, const Counts &c) {
  // The order of the tests decides the cause named: an input that holds nothing is called empty
  // even if its dimension is 2, and coordinates are looked at last.
  int dimension = 3, code = 0;
  // The text points at the session's buffer from the start because the range test writes its
  // message there; the other two causes replace it by fixed texts.
  const char *text = s->message_text;
  if (c.nv == 0 && c.ntri == 0 && c.ne == 0 && c.nt == 0) {
    code = qv::kEmptyInputCode;
    text = qv::kEmptyInputText;
  } else if (quorvane_mesh_get_dimension(mesh, &dimension) == 0 && dimension == 2) {
    code = qv::kPlanarInputCode;
    text = qv::kPlanarInputText;
  } else if (qv::vertices_out_of_range(
                 c.nv, [&](int i, double p[3]) { return quorvane_mesh_get_vertex_coordinates(mesh, i, p) == 0; },
                 s->message_text, sizeof s->message_text)) {
    code = qv::kCoordinatesOutOfRangeCode;
  } else {
    return 0;
  }
  // The code is folded into a negative number before it is sent: a code of 12 goes out as
  // -1000012.
  tet_send_text(s, -1000000 - code, text);
  return QUORVANE_STATUS_ERROR;
}

}  // namespace

// Returns 0 when the session is ready for the kernels and another value when the input was
// refused, could not be read or did not fit into memory. A volume mesh takes precedence over a
// surface mesh. The numbered steps build on one another: counters are filled by edges and
// triangles, read by the required vertices and then decide the fixed ones.
int tet_import_input(Session *s) {
  const std::int64_t k = s->num_sd;
  tet_param_block &p = *s->parameters;
  const bool volume = s->volume_mesh != nullptr;
  quorvane_mesh_t *mesh = volume ? s->volume_mesh : s->surface_mesh;
  if (!mesh) {
    if (s->coords) return restart_path(s);
    common_end(s);
    return -1;  // nothing to mesh
  }

  // A new run may bring another input: its faces are read again when named.
  tet_release_input_faces(s);
  // Counting and the refusal by cause come before the session's counts are reset and its arrays
  // resized, so a refused input leaves those as they were.
  Counts c;
  if (int g = read_counts(mesh, c)) return g;
  if (int g = refuse_unusable_input(s, mesh, c)) return g;
  const std::int64_t nf_given = static_cast<std::int64_t>(c.ntri) + c.ne;
  // The arrays are refilled: what an earlier run left does not count.
  s->nv = 0;
  s->nt = 0;
  s->nf = 0;

  // What is added to an input vertex number to get its number in the session. Without tetrahedra
  // it is 8, so input vertex 1 is stored as 9 behind the eight places kept free; with tetrahedra
  // it stays 0, even where `voffset` is set to 8, and the input's numbers are used unchanged.
  std::int64_t shift = 0;
  if (c.nt == 0) {
    s->voffset = 8;
    shift = 8;
    // A value already set is kept for now; step 8 raises it if the vertices in use reach further.
    if (s->nv_fix == 0) s->nv_fix = c.nv + 8;
    if (tet_allocate_initial_arrays(s, c.nv, nf_given) != 0) return QUORVANE_STATUS_NOMEM;
  } else {
    if (s->meshp2 && volume) {
      seterr(k, 1007);
      tet_take_core_status(k);
      return -1;
    }
    if (s->typeout == 1)
      s->voffset = 8;
    else if (s->voffset == 0)
      s->typeout = 2;
    const int g = volume ? tet_reallocate_arrays(s, c.nv, s->nv_fix, c.ne, nf_given, c.nt)
                         : tet_allocate_initial_arrays(s, c.nv, nf_given);
    if (g != 0) return QUORVANE_STATUS_NOMEM;
  }
  // The loops below write by index without looking at the capacities again, so all three are
  // compared once here, with the shift counted in.
  if (s->nv_max < c.nv + shift || s->nf_max < nf_given || s->nt_max < c.nt) return QUORVANE_STATUS_NOMEM;

  // 1. Coordinates.
  for (int i = 1; i <= c.nv; ++i) {
    double xyz[3] = {};
    if (int g = quorvane_mesh_get_vertex_coordinates(mesh, i, xyz)) return g;
    // The kernel refuses the triangles around it by their shape: the
    // vertex itself is named here.
    if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) {
      std::snprintf(s->message_text, sizeof s->message_text,
                    "Input vertex %d has a coordinate that is not a finite number\n", i);
      tet_send_text(s, -1, s->message_text);
    }
    std::copy(xyz, xyz + 3, s->coords + 3 * (i + shift - 1));
  }
  s->nv = c.nv + shift;

  // 2. How often each input vertex is used.
  Counter counter(qv::alloc_array<std::int64_t>(c.nv + 1));
  if (!counter) return volume ? -1 : -5;
  // Indexed by the input's own vertex number, without the shift; place 0 is not used. The counts
  // start from zero and are raised by edges and triangles, not by quadratic nodes or tetrahedra.
  std::int64_t *used = counter.get();

  // 3. Edges after the triangles, 4. the triangles.
  for (int e = 1; e <= c.ne; ++e) {
    int uv[2] = {};
    if (int g = quorvane_mesh_get_edge_vertices(mesh, e, uv)) return g;
    // Both ends are tested before the record is written and before the counters are touched, since
    // a bad number would index outside them. The whole edge is handed over so that the message can
    // show both ends.
    if (refuse_vertex(s, "edge", e, uv[0], c.nv, uv, 2) || refuse_vertex(s, "edge", e, uv[1], c.nv, uv, 2))
      return -1;
    // The edges are placed as if all triangles were already there: with 4 triangles the first edge
    // starts at faces[12]. Step 5 later moves the kept ones together from that same place.
    std::int64_t *record = s->faces + 3 * (c.ntri + e - 1);
    record[0] = uv[0] + shift;
    record[1] = uv[1] + shift;
    record[2] = 0;
    ++used[uv[0]];
    ++used[uv[1]];
  }
  for (int t = 1; t <= c.ntri; ++t) {
    int uvw[3] = {};
    if (int g = quorvane_mesh_get_triangle_vertices(mesh, t, uvw)) return g;
    // In a surface input a triangle with a zero third vertex stands for an edge and only two
    // numbers are tested. In a volume input the same zero is refused as a vertex out of range.
    const bool two_vertices = !volume && uvw[2] == 0;
    for (int j = 0; j < (two_vertices ? 2 : 3); ++j)
      if (refuse_vertex(s, "triangle", t, uvw[j], c.nv, uvw, two_vertices ? 2 : 3)) return -1;
    std::int64_t *record = s->faces + 3 * (t - 1);
    for (int j = 0; j < 3; ++j) {
      if (j == 2 && two_vertices) {
        record[2] = 0;
        continue;
      }
      record[j] = uvw[j] + shift;
      ++used[uvw[j]];
    }
  }

  // Released before the search because the search returns early in several cases without touching
  // these fields; records of an earlier run would otherwise stay attached to the new input.
  quorvane_free(s->shell_records);
  s->shell_records = nullptr;
  s->shell_record_count = 0;
  if (!volume)
    if (int g = find_shell_records(s, mesh, c.nv, c.ntri, shift)) return g;

  // 5. Floating edges: the input edges that are no triangle side.
  std::int64_t kept = c.ne;
  if (c.ne > 0) {
    // The filter wants two numbers per edge, while the session's records have three, so the ends
    // are gathered into a block of their own.
    qv::unique_block<std::int64_t> pairs(qv::alloc_array<std::int64_t>(2 * (c.ne + 1)));
    if (!pairs) return memory_failure(s, 1003);
    for (int e = 0; e < c.ne; ++e) {
      pairs.get()[2 * e] = s->faces[3 * (c.ntri + e)];
      pairs.get()[2 * e + 1] = s->faces[3 * (c.ntri + e) + 1];
    }
    // The ends and the triangle corners already carry the shift, so the highest vertex handed over
    // must be the session's count and not the input's.
    std::int64_t highest = s->nv, ntri = c.ntri;
    if (tet_filter_floating_edges(highest, ntri, s->faces, kept, pairs.get()) != 0)
      return memory_failure(s, 1003);
    if (kept < c.ne && p.verbose > 9)
      inform(s, "\n  %%%% WAR : Effective floating edges %lld for %lld given edges\n\n",
             static_cast<long long>(kept), static_cast<long long>(c.ne));
  }
  // From here on the faces are the triangles followed directly by the kept edges, without a gap;
  // the code below tells them apart by position alone.
  s->nf = c.ntri + kept;

  // 6. Quadratic nodes of the triangles.
  if (!volume && s->meshp2) {
    std::int64_t quadratic = 0;
    for (int t = 1; t <= c.ntri; ++t) {
      int code = 0, extra[1000] = {};  // a code holds at most 999 numbers
      if (int g = quorvane_mesh_get_triangle_extra_vertices(mesh, t, &code, extra)) return g;
      std::int64_t *row = s->faces_p2 + 3 * (t - 1);
      row[0] = row[1] = row[2] = 0;
      // A triangle with another code keeps its row of zeros and is not counted, which the
      // comparison after the loop then notices.
      if (code != 2003) continue;
      for (int j = 0; j < 3; ++j)
        if (refuse_vertex(s, "triangle node", t, extra[j], c.nv)) return -1;
      for (int j = 0; j < 3; ++j) row[j] = extra[j] + shift;
      ++quadratic;
    }
    // The number of faces includes the floating edges, so two causes lead here. With 10 triangles
    // of which 8 have nodes, the 2 linear ones are reported. With 10 quadratic triangles and 2
    // floating edges the counts are 10 and 12, and the plain error 1006 is given.
    if (quadratic != s->nf) {
      if (p.verbose > 49)
        inform(s,
               "  %%%% ERR : The number of elements (%ld) are not equal to the number of facets P2  (%ld) \n",
               static_cast<long>(s->nf), static_cast<long>(quadratic));
      if (quadratic < c.ntri) {
        refuse_linear_surface(s, c.ntri - quadratic, c.ntri);
        return -1;
      }
      seterr(k, 1006);
      tet_take_core_status(k);
      return -1;
    }
  }

  // 7. Required vertices: only the isolated ones need keeping.
  std::int64_t effective = 0, dropped = 0;
  for (int i = 1; i <= c.nv; ++i) {
    int required = 0;
    if (quorvane_mesh_get_vertex_required_property(mesh, i, &required) != 0 || !required) continue;
    // A vertex on a face or edge is held by it already, so its request is only counted for the
    // warning. An isolated one has its counter set to 1, which makes step 8 see it as used.
    if (used[i] != 0) {
      ++dropped;
    } else {
      used[i] = 1;
      ++effective;
    }
  }
  if (dropped > 0 && p.verbose > 9)
    inform(s, "\n  %%%% WAR : Effective RequiredVertices %lld for %lld given \n\n",
           static_cast<long long>(effective), static_cast<long long>(effective + dropped));

  // 8. Kept vertices.
  std::int64_t last = 0;
  // For a surface, isolated vertices that were not required count as well. With vertices 1 to 8 on
  // triangles, 9 required and 10 free, the count goes from 1 to 2.
  if (!volume)
    for (int i = 1; i <= c.nv; ++i) effective += used[i] == 0;
  // The search runs from the top, so the result is the highest vertex in use: unused ones below it
  // stay among the fixed vertices. A linear surface then raises it to all given vertices; a
  // quadratic surface or a volume keeps it.
  for (int i = c.nv; i >= 1 && last == 0; --i)
    if (used[i] != 0) last = i;
  if (!volume && s->meshp2 == 0 && last < c.nv) {
    if (p.verbose > 49)
      inform(s, "%% Warning : found %d vertices used on %d given\n", static_cast<int>(last), c.nv);
    last = c.nv;
  }
  if (effective != 0) s->empty = 0;
  // The fixed-vertex arrays follow the kept vertices.
  const std::int64_t fixed = std::max(s->nv_fix, last + shift);
  // The arrays are also resized when the size fits but the table of hash heads does not exist yet.
  if ((fixed != s->nv_fix || !s->face_hash_heads) && fixed > 0 &&
      tet_reallocate_arrays(s, 0, fixed, 0, 0, 0) != 0)
    return QUORVANE_STATUS_NOMEM;
  s->nv_fix = fixed;
  s->nf_edges = kept;

  // 9. Elements.
  if (c.nt > 0 && !volume && c.ntri > 0) {
    const int g = refuse_open_surface(s, mesh, c.ntri);
    if (g == 1) return -1;
    if (g != 0) return g;
  }
  if (c.nt > 0) {
    for (int t = 1; t <= c.nt; ++t) {
      int v[4] = {};
      if (int g = quorvane_mesh_get_tetrahedron_vertices(mesh, t, v)) return g;
      for (int j = 0; j < 4; ++j)
        if (refuse_vertex(s, "tetrahedron", t, v[j], c.nv)) return -1;
      for (int j = 0; j < 4; ++j) s->tetras[4 * (t - 1) + j] = v[j] + shift;
    }
    // The count must be set before the neighbours are rebuilt, as the call is given nothing but
    // the session.
    s->nt = c.nt;
    if (int g = tet_rebuild_neighbours(s)) return g;
    if (volume) {
      tet_run_kernel([&] { tet_kernels(s).conto3(k, s->nt, s->tetras, s->neighbours); });
      if (tet_take_core_status(k) != 0) {
        seterr(k, 25);
        if (s->error_status != 0) return s->error_status;
      }
    }
  }

  // 10. Sizes.
  std::fill(s->sizes, s->sizes + shift, 0.0);
  int map_type = 0;
  const bool sized = s->sizemap_in && quorvane_sizemap_get_type(s->sizemap_in, &map_type) == 0 &&
                     map_type == QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX;
  for (int i = 1; i <= c.nv; ++i) {
    double h = 0.0;
    if (!sized || quorvane_sizemap_iso_mesh_vertex_get_size(s->sizemap_in, i, &h) != 0) h = 0.0;
    s->sizes[i + shift - 1] = h;
  }

  // Final sizing.
  if (volume) {
    if (c.nt == 0) {
      if (tet_allocate_initial_arrays(s, c.nv, s->nf) != 0) return QUORVANE_STATUS_NOMEM;
    } else {
      // A volume is given room to grow by half. With 1000 vertices, a capacity of 1200 and no
      // lower cap, 1500 vertices are asked for; the 5000 tetrahedra would ask for 7500, which
      // exceeds four per vertex (6000) and is taken. The current vertex capacity is never lowered,
      // even when the cap lies below it.
      const std::int64_t edge_capacity = std::max<std::int64_t>(3 * s->nf, s->nf_edges);
      const std::int64_t grown = static_cast<std::int64_t>(1.5 * static_cast<double>(c.nv));
      const std::int64_t target = grown > s->nv_max ? grown : s->nv_max;
      const std::int64_t v = std::max(s->nv_max, tet_capped_vertex_capacity(s, target));
      const std::int64_t grown_t = static_cast<std::int64_t>(1.5 * static_cast<double>(c.nt));
      const std::int64_t e = std::max(4 * v, grown_t > s->nt_max ? grown_t : s->nt_max);
      if (tet_reallocate_arrays(s, v, last, edge_capacity, s->nf, e) != 0) return QUORVANE_STATUS_NOMEM;
    }
    if (s->nv > s->nv_max || s->nt > s->nt_max) return QUORVANE_STATUS_NOMEM;
  }

  if (p.verbose > 49) {
    if (volume) {
      inform(s, "Found %ld initial vertices (%ld required)\n", static_cast<long>(s->nv_fix - s->voffset),
             static_cast<long>(effective));
      inform(s, "      %ld edges \n", static_cast<long>(s->nf_edges));
      inform(s, "      %ld faces \n", static_cast<long>(s->nf - s->nf_edges));
      inform(s, "      %ld tetra  \n", static_cast<long>(s->nt));
    } else {
      if (s->meshp2)
        inform(s, "Found %ld initial nodes \n", static_cast<long>(s->nv_fix - s->voffset));
      else
        inform(s, "Found %ld initial vertices (%ld required)\n", static_cast<long>(s->nv_fix - s->voffset),
               static_cast<long>(effective));
      inform(s, "      %ld required edges \n", static_cast<long>(s->nf_edges));
      inform(s, "      %ld faces \n", static_cast<long>(s->nf - s->nf_edges));
    }
  }
  if (s->debug)
    tet_trace(s, " import: nv %lld nf %lld nt %lld meshp2 %lld empty %lld\n", static_cast<long long>(s->nv),
              static_cast<long long>(s->nf), static_cast<long long>(s->nt), static_cast<long long>(s->meshp2),
              static_cast<long long>(s->empty));
  return common_end(s);
}

// Only a map with one size per mesh vertex is accepted; another type leaves the present map in
// place. The session keeps the pointer and reads the sizes during the import, so the map must
// still exist then.
extern "C" quorvane_status_t quorvane_tetra_set_sizemap(quorvane_tetra_session_t *session,
                                                        quorvane_sizemap_t *sizemap) {
  if (!session || !sizemap) return QUORVANE_STATUS_ERROR;
  int type = 0;
  if (quorvane_sizemap_get_type(sizemap, &type) != 0 || type != QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX)
    return QUORVANE_STATUS_ERROR;
  session->sizemap_in = sizemap;
  return QUORVANE_STATUS_OK;
}

// Returns 1 when a crossing was found and reported, 0 when none was found or the surface cannot be
// searched, and otherwise a status. Testing all pairs would grow with the square of the triangles,
// so their boxes are sorted into a grid and only triangles sharing a cell are compared.
int tet_name_self_crossing_input(Session *s) {
  quorvane_mesh_t *mesh = s ? s->surface_mesh : nullptr;
  if (!mesh) return 0;
  int nv = 0, ntri = 0;
  if (int g = quorvane_mesh_get_vertex_count(mesh, &nv)) return g;
  if (int g = quorvane_mesh_get_triangle_count(mesh, &ntri)) return g;
  // With three vertices any two proper triangles have the same corners, so there is nothing that
  // could cross.
  if (nv < 4 || ntri < 2) return 0;
  qv::unique_block<double> xyz(qv::alloc_array<double>(3LL * nv));
  qv::unique_block<int> tri(qv::alloc_array<int>(3LL * ntri));
  qv::unique_block<double> box(qv::alloc_array<double>(6LL * ntri));
  if (!xyz || !tri || !box) return QUORVANE_STATUS_NOMEM;
  for (int i = 1; i <= nv; ++i)
    if (int g = quorvane_mesh_get_vertex_coordinates(mesh, i, xyz.get() + 3LL * (i - 1))) return g;
  for (int t = 1; t <= ntri; ++t) {
    int *v = tri.get() + 3LL * (t - 1);
    if (int g = quorvane_mesh_get_triangle_vertices(mesh, t, v)) return g;
    // The numbers index the coordinates directly below. A bad one ends the search without a word,
    // since the import names it.
    for (int j = 0; j < 3; ++j)
      if (v[j] < 1 || v[j] > nv) return 0;
  }
  const auto point = [&](int v) { return xyz.get() + 3LL * (v - 1); };
  // Triangle boxes on a grid of about ntri cells over the whole box.
  double lo[3], hi[3];
  for (int d = 0; d < 3; ++d) lo[d] = hi[d] = point(1)[d];
  for (int i = 1; i <= nv; ++i)
    for (int d = 0; d < 3; ++d) {
      lo[d] = std::min(lo[d], point(i)[d]);
      hi[d] = std::max(hi[d], point(i)[d]);
    }
  for (int d = 0; d < 3; ++d)
    if (!std::isfinite(lo[d]) || !std::isfinite(hi[d])) return 0;
  // The cube root gives about one cell per triangle: 1200 triangles give 10 cells along each axis,
  // 1000 in all. The limit of 256 per axis bounds the memory for the cells.
  const int per = std::clamp(static_cast<int>(std::cbrt(static_cast<double>(ntri))), 1, 256);
  double step[3];
  // A surface flat along an axis has no extent there; a step of 1 avoids the division by zero and
  // puts everything into cell 0.
  for (int d = 0; d < 3; ++d) step[d] = hi[d] > lo[d] ? (hi[d] - lo[d]) / per : 1;
  const auto cell = [&](double x, int d) {
    // A point on the upper bound would fall one cell too far: with 10 cells it gives 10, which is
    // brought back to 9.
    return std::clamp(static_cast<int>((x - lo[d]) / step[d]), 0, per - 1);
  };
  for (int t = 0; t < ntri; ++t) {
    const int *v = tri.get() + 3LL * t;
    double *b = box.get() + 6LL * t;
    for (int d = 0; d < 3; ++d) {
      b[d] = std::min({point(v[0])[d], point(v[1])[d], point(v[2])[d]});
      b[3 + d] = std::max({point(v[0])[d], point(v[1])[d], point(v[2])[d]});
    }
  }
  // Cells numbered with the last axis fastest, each cell's triangles in
  // input order: the order the pairs are tried in decides the crossing named.
  qv::grid_frame<3> frame;
  const int counts[3] = {per, per, per};
  if (!frame.lay(lo, step, counts, qv::grid_order::last_axis_fastest)) return 0;
  const std::size_t cells = frame.cell_count();
  // One place more than there are cells, so that the members of cell k lie between first[k] and
  // first[k + 1] for the last cell too.
  qv::unique_block<std::int64_t> first(qv::alloc_array<std::int64_t>(static_cast<long long>(cells) + 1));
  qv::unique_block<int> members;
  if (!first) return QUORVANE_STATUS_NOMEM;
  // A triangle enters each cell its box covers, so one spanning 2 by 1 by 3 cells is entered 6
  // times.
  const auto each = [&](auto &&enter) {
    for (int t = 0; t < ntri; ++t) {
      const double *b = box.get() + 6LL * t;
      const int c0[3] = {cell(b[0], 0), cell(b[1], 1), cell(b[2], 2)};
      const int c1[3] = {cell(b[3], 0), cell(b[4], 1), cell(b[5], 2)};
      enter(c0, c1, t);
    }
  };
  // The number of entries depends on how many cells the boxes cover, so the members can be
  // allocated only once the packing has counted them.
  const auto room = [&](std::int64_t entries) {
    members.reset(qv::alloc_array<int>(entries));
    return members != nullptr;
  };
  if (!qv::pack_boxes(frame, first.get(), each, room, [&](std::int64_t slot, int t) { members.get()[slot] = t; }))
    return QUORVANE_STATUS_NOMEM;
  const auto degenerate = [&](const int *v) { return qv::collinear3d(point(v[0]), point(v[1]), point(v[2])); };
  // An edge of u with no corner in t that meets t: the named crossing.
  const auto edge_through = [&](const int *u, const int *t, int out[5]) {
    const double *tp[3] = {point(t[0]), point(t[1]), point(t[2])};
    for (int j = 0; j < 3; ++j) {
      const int a = u[j], b = u[(j + 1) % 3];
      // An edge that shares a corner with the triangle meets it there anyway, which is no
      // crossing, so it is passed over.
      if (a == t[0] || a == t[1] || a == t[2] || b == t[0] || b == t[1] || b == t[2]) continue;
      if (!qv::segment_meets_triangle(point(a), point(b), tp[0], tp[1], tp[2])) continue;
      out[0] = a, out[1] = b, out[2] = t[0], out[3] = t[1], out[4] = t[2];
      return true;
    }
    return false;
  };
  int named[5] = {};
  bool found = false;
  // A pair that shares several cells may be tested more than once; this costs time but changes
  // nothing, because the search ends with the first crossing that can be named.
  for (std::size_t k = 0; k < cells && !found; ++k) {
    const int *in = members.get() + first.get()[k], *end = members.get() + first.get()[k + 1];
    for (const int *a = in; a < end && !found; ++a)
      for (const int *b = a + 1; b < end && !found; ++b) {
        const int t = *a, u = *b;
        const double *bt = box.get() + 6LL * t, *bu = box.get() + 6LL * u;
        // The comparisons are strict, so triangles whose boxes merely touch are still tested.
        if (bt[0] > bu[3] || bu[0] > bt[3] || bt[1] > bu[4] || bu[1] > bt[4] || bt[2] > bu[5] || bu[2] > bt[5])
          continue;
        const int *vt = tri.get() + 3LL * t, *vu = tri.get() + 3LL * u;
        if (degenerate(vt) || degenerate(vu)) continue;
        // A triangle given twice is the import's to warn of, not a crossing.
        int same = 0;
        // Counts common corners whatever their order: 1 2 3 and 3 1 2 give 3 and are skipped as
        // the same triangle.
        for (int x = 0; x < 3; ++x) same += vt[x] == vu[0] || vt[x] == vu[1] || vt[x] == vu[2];
        if (same == 3) continue;
        const double *pt[3] = {point(vt[0]), point(vt[1]), point(vt[2])};
        const double *pu[3] = {point(vu[0]), point(vu[1]), point(vu[2])};
        if (!qv::mesh_triangles_cross(vt, pt, vu, pu)) continue;
        // Both directions are tried, because the edge that passes through may belong to either
        // triangle. If neither gives an edge, the pair is left unnamed and the search goes on.
        found = edge_through(vu, vt, named) || edge_through(vt, vu, named);
      }
  }
  if (!found) return 0;
  inform(s, "The input surface crosses itself: its edge %d %d passes through its triangle %d %d %d\n", named[0],
         named[1], named[2], named[3], named[4]);
  const std::int64_t k = s->num_sd;
  qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
  const std::int64_t offset = kw::PRCUBE(k);
  // The text above shows the input's own numbers; the record gets them with the offset, the two
  // ends of the edge first and the three corners after them.
  for (int i = 0; i < 5; ++i) r.m_utvor5.INDERR(i + 1) = named[i] + offset;
  r.m_utvor1.CODERR = 3104;
  r.m_utvor4.LERROR = true;
  tet_run_kernel([&] { prierr(k, 3, -1); });
  tet_take_core_status(k);
  return 1;
}
