// Line back-maps: the size field sampled along every CAD edge and free wire,
// by arc length from the line's start. The edge mesher places its points
// from them and the line maps interpolate in them. In the first pass they
// are sized from the faces and curves (with the CAD vertex records at the
// ends kept consistent) and graded in one dimension; later passes take the
// graded sizes left on the points of the lines that were redone.

#include <algorithm>
#include <cmath>

#include "common/support/qv_memory.h"
#include "plexura/kernel/sizing/pxr_sizing.h"
#include "quorvane/status.h"

namespace {

// Builds for each curve a table of sizes against arc length, nine floats per sample, together with
// one size record per CAD vertex. In the first pass samples are evaluated at the support points
// and their end values folded into the vertex records; the faces' own points are folded in next,
// the records are limited, copied back to the line ends and graded along the lines. Later passes
// reload only the lines marked as redone and fold the face points again. Lines meeting at a vertex
// influence each other only through its record, so the order fold, limit, copy, grade matters.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

const pxr_settings &settings_of(const pxr_process_cad *cs) { return *cs->process->settings; }

// h2 of a metric, the size of an isotropic record.
bool record_unset(const pxr_settings &s, const float *record) { return s.anisotropic ? record[7] == 0 : record[0] == 0; }

// The isotropic size sits in the first float of a stored metric.
float &iso(float *f) { return f[0]; }

float *record_of(pxr_process_cad *cs, int vertex) { return cs->vertices[vertex].metric; }

// The metric of the edge's own curve ruled against a face's: the face's
// directions win only for the user's local anisotropic space sizes.
int edge_and_face_metric(const pxr_settings &s, pxr_face_edge *master, const double uv[2], double t,
                         pxr_metric *m) {
  pxr_metric e{};
  if (int status = pxr_edge_metric(master, uv, &e, t)) return status;
  const bool face_first = s.physical_mode == kPxrModeLocal && s.size_callbacks[kPxrCallbackType9].function;
  // pxr_metric_intersect keeps the directions of its first metric and only lowers the sizes along
  // them, so the argument order decides whose axes survive. It reads both inputs before it writes,
  // which lets m be input and output at once.
  return face_first ? pxr_metric_intersect(s, *m, e, m) : pxr_metric_intersect(s, e, *m, m);
}

// Folds a face's value at a line end into its CAD vertex record.
void fold_end(const pxr_settings &s, float *record, float size, const pxr_metric &m) {
  if (!s.anisotropic) {
    // Zero means nothing has been folded in yet, so it must not enter the minimum. Folding 2, 1.5
    // and 3 into an empty record leaves 2, then 1.5, then 1.5.
    iso(record) = record_unset(s, record) ? size : std::min(size, iso(record));
    return;
  }
  if (record_unset(s, record)) {
    pxr_metric_store(record, m);
    return;
  }
  pxr_metric v = pxr_metric_load(record);
  // The incoming metric comes first, so the record takes the axes of its latest contributor, with
  // sizes lowered to what the old record allowed along them.
  pxr_metric_intersect(s, m, v, &v);
  pxr_metric_store(record, v);
}

// Replaces the line's sample arrays by n zeroed samples; 0 or -5.
int replace_samples(pxr_curve &c, int n) {
  quorvane_free(c.sample_metrics);
  quorvane_free(c.sample_abscissae);
  c.sample_metrics = nullptr;
  c.sample_abscissae = nullptr;
  c.sample_count = 0;
  if (n <= 0) return 0;
  // Nine floats are kept per sample in isotropic mode too, where only the first is used; whole
  // samples and vertex records can then be copied into each other without asking for the mode.
  c.sample_metrics = qv::alloc_array<float>(9LL * n);
  if (!c.sample_metrics) return kNoMemory;
  c.sample_abscissae = qv::alloc_array<double>(n);
  if (!c.sample_abscissae) return kNoMemory;
  // The count is set last. After a failed allocation it is still 0, so set_ends and pxr_line_grade
  // pass over the curve, and the next call frees whatever was allocated.
  c.sample_count = n;
  return 0;
}

// The (u,v) on e's face of the master's support point at t.
int use_uv(pxr_face_edge *master, pxr_face_edge *e, int i, int *hint, double uv[2]) {
  if (e == master) {
    uv[0] = master->uv[2 * i];
    uv[1] = master->uv[2 * i + 1];
    return 0;
  }
  // Another use of the curve has its own parametrisation, so the master's t is first carried over
  // to e and e's curve then gives the (u,v) on its face.
  double te = 0;
  if (int status = pxr_edge_transfer_parameter(master, e, hint, master->t[i], &te)) return status;
  return quorvane_cad_edge_curve(e->cad_edge, te, uv, nullptr, nullptr);
}

// Evaluates the curve at the master's support points once per face that uses it and keeps the
// strictest result. The row is the key slot of the curve in edge_uses, which is one more than the
// curve's index; each tuple there gives a face and an edge of that face.
int edge_backmap_first_pass(pxr_process_cad *cs, pxr_curve &c, int row) {
  const pxr_settings &s = settings_of(cs);
  pxr_face_edge *m = c.reference;
  const int n = m->support_count;
  if (int status = replace_samples(c, n)) return status;
  for (int i = 0; i < n; ++i) c.sample_abscissae[i] = m->lengths[i];
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_start(&cursor, cs->edge_uses.uses);
  cursor.key_slot = row;
  // Counts the uses already handled: use 0 initialises the samples, the later ones are combined
  // with what is there.
  int f = 0;
  while (const int *tuple = qv::key_multimap_next_tuple(&cursor)) {
    pxr_face_edge *e = &cs->faces[tuple[0]].edges[tuple[1]];
    int hint = 0;
    for (int i = 0; i < n; ++i) {
      const double *x = m->xyz + 3 * i;
      const double t = m->t[i];
      double uv[2];
      if (int status = use_uv(m, e, i, &hint, uv)) return status;
      float *sample = c.sample_metrics + 9 * i;
      float size = 0;
      pxr_metric metric{};
      if (!s.anisotropic) {
        if (int status = pxr_face_iso_size(e->face, uv, x, &size)) return status;
        // The curve's own size does not depend on the face, so it enters just once, with the
        // master's use.
        if (e == m) {
          float own = 0;
          if (int status = pxr_edge_size(m, uv, &own, t)) return status;
          size = std::min(size, own);
        }
        // With uses giving 2.0, 1.2 and 1.6 at a point, the sample goes 2.0, 1.2, 1.2.
        iso(sample) = f == 0 ? size : std::min(iso(sample), size);
      } else {
        if (int status = pxr_face_metric(e->face, uv, x, &metric)) return status;
        if (e == m)
          if (int status = edge_and_face_metric(s, m, uv, t, &metric)) return status;
        // The master's axes prevail wherever its use comes in the sequence: as the first use it
        // sets v, as a later one it is the first argument and replaces the axes, and other uses
        // then only lower the sizes along v.
        pxr_metric v = pxr_metric_load(sample);
        if (f == 0)
          v = metric;
        else if (e == m)
          pxr_metric_intersect(s, metric, v, &v);
        else
          pxr_metric_intersect(s, v, metric, &v);
        pxr_metric_store(sample, v);
      }
      // The end records are shared with the other lines at the vertex, so each use is folded in
      // and nothing is overwritten. A line with a single support point folds into both of its
      // ends.
      if (i == 0) fold_end(s, record_of(cs, m->extremity_vertices[0]), size, f == 0 ? pxr_metric_load(sample) : metric);
      if (i == n - 1)
        fold_end(s, record_of(cs, m->extremity_vertices[1]), size, f == 0 ? pxr_metric_load(sample) : metric);
    }
    ++f;
  }
  return 0;
}

// A free wire has no faces to combine, so each sample is a single evaluation of the wire, with the
// two end values folded into the vertex records as for edges.
int wire_backmap_first_pass(pxr_process_cad *cs, pxr_curve &c) {
  const pxr_settings &s = settings_of(cs);
  pxr_wire *w = c.wire;
  const int n = w->support_count;
  if (int status = replace_samples(c, n)) return status;
  for (int i = 0; i < n; ++i) {
    float *sample = c.sample_metrics + 9 * i;
    c.sample_abscissae[i] = w->lengths[i];
    float size = 0;
    pxr_metric metric{};
    if (!s.anisotropic) {
      if (int status = pxr_wire_size(w, w->xyz + 3 * i, &size, w->t[i])) return status;
      iso(sample) = size;
    } else {
      if (int status = pxr_wire_metric(w, w->xyz + 3 * i, &metric, w->t[i])) return status;
      pxr_metric_store(sample, metric);
    }
    if (i == 0) fold_end(s, record_of(cs, w->extremity_vertices[0]), size, metric);
    if (i == n - 1) fold_end(s, record_of(cs, w->extremity_vertices[1]), size, metric);
  }
  return 0;
}

// A later pass: the samples are the line's current points.
int backmap_from_line(pxr_process_cad *cs, pxr_curve &c, const double *line_mesh, int stride,
                      const int *vertex_ids, const int ends[2]) {
  // The line mesh starts with its point count, followed by stride numbers per point and then the n
  // abscissae. For 4 points the abscissae start at index 13 on an edge (stride 3) and at index 5
  // on a wire (stride 1). A missing line mesh leaves the curve without samples.
  const int n = line_mesh ? static_cast<int>(line_mesh[0]) : 0;
  if (int status = replace_samples(c, n)) return status;
  const double *abscissae = line_mesh ? line_mesh + 1 + stride * n : nullptr;
  for (int i = 0; i < n; ++i) {
    std::memcpy(c.sample_metrics + 9 * i, cs->vertex_metrics + 9LL * vertex_ids[i], sizeof(float) * 9);
    c.sample_abscissae[i] = abscissae[i];
  }
  // The end records are overwritten here, not folded, so the sizes now stored at the end vertices
  // replace what earlier passes left. This also happens when the line has no points.
  for (int k = 0; k < 2; ++k)
    std::memcpy(record_of(cs, ends[k]), cs->vertex_metrics + 9LL * ends[k], sizeof(float) * 9);
  return 0;
}

const int *line_ends(const pxr_curve &c) {
  // Needs a curve with a wire or a reference edge; a curve that has samples has one of them, as
  // only those are filled.
  return c.wire ? c.wire->extremity_vertices : c.reference->extremity_vertices;
}

// The first and last samples take their end records.
void set_ends(pxr_process_cad *cs) {
  for (int k = 0; k < cs->curve_count; ++k) {
    pxr_curve &c = cs->curves[k];
    if (c.sample_count < 1) continue;
    const int *ends = line_ends(c);
    // After this, lines that meet at a vertex start from the same value there. With a single
    // sample the second copy lands on the first, and the record of the line's end remains.
    std::memcpy(c.sample_metrics, record_of(cs, ends[0]), sizeof(float) * 9);
    std::memcpy(c.sample_metrics + 9LL * (c.sample_count - 1), record_of(cs, ends[1]), sizeof(float) * 9);
  }
}

// The face sizes at the CAD points of the faces, into their records.
int face_points(pxr_process_cad *cs) {
  const pxr_settings &s = settings_of(cs);
  for (int i = 0; i < cs->face_count; ++i) {
    pxr_face &f = cs->faces[i];
    for (int j = 0; j < f.point_count; ++j) {
      float *record = record_of(cs, f.points[j].vertex);
      if (!s.anisotropic) {
        float size = 0;
        if (int status = pxr_face_iso_size(&f, f.points[j].uv, nullptr, &size)) return status;
        fold_end(s, record, size, pxr_metric{});
      } else {
        pxr_metric m{};
        if (int status = pxr_face_metric(&f, f.points[j].uv, nullptr, &m)) return status;
        fold_end(s, record, 0, m);
      }
    }
  }
  return 0;
}

// Caps a record at the isotropic size a. The record's metric goes first in the intersection, so
// its axes are kept.
void limit_record(const pxr_settings &s, float *record, double a) {
  if (!s.anisotropic) {
    iso(record) = std::min(iso(record), static_cast<float>(a));
    return;
  }
  pxr_metric bound{}, v = pxr_metric_load(record);
  pxr_metric_set_iso(&bound, static_cast<float>(a));
  pxr_metric_intersect(s, v, bound, &v);
  pxr_metric_store(record, v);
}

int limit_records(pxr_process_cad *cs) {
  const pxr_settings &s = settings_of(cs);
  if (cs->process->flags & kPxrProcessSizeComputation)
    for (int k = 0; k < cs->curve_count; ++k) {
      const pxr_curve &c = cs->curves[k];
      const int n = c.wire ? c.wire->support_count : c.reference ? c.reference->support_count : 0;
      if (n < 1) continue;
      const double *lengths = c.wire ? c.wire->lengths : c.reference->lengths;
      // A line's end size may not exceed the line's whole length, but this cap never goes below
      // min_size. With min_size 0.1, a line of length 0.05 caps its ends at 0.1 and one of length
      // 3 at 3.
      const double a = std::max(s.min_size, lengths[n - 1]);
      const int *ends = line_ends(c);
      limit_record(s, record_of(cs, ends[0]), a);
      limit_record(s, record_of(cs, ends[1]), a);
    }
  // Sizes given at the CAD points themselves come in here, after the face and curve values, and
  // can only lower a record.
  for (int v = 0; v < cs->vertex_count; ++v) {
    float *record = cs->vertices[v].metric;
    if (!s.anisotropic) {
      float own = 0;
      if (int status = pxr_cad_point_size(s, cs->vertices[v], &own)) return status;
      iso(record) = std::min(iso(record), own);
    } else {
      pxr_metric own{};
      if (int status = pxr_cad_point_metric(s, cs->vertices[v], &own)) return status;
      pxr_metric r = pxr_metric_load(record);
      pxr_metric_intersect(s, r, own, &r);
      pxr_metric_store(record, r);
    }
  }
  return 0;
}

// Largest relative change of the three sizes, zero differences ignored.
double size_change(const pxr_metric &before, const pxr_metric &after) {
  const float b[3] = {before.h1, before.h2, before.h3}, a[3] = {after.h1, after.h2, after.h3};
  double c = 0;
  // A change from 2 to 1.5 counts as 0.25. A size that was zero before has no relative change and
  // is left out.
  for (int k = 0; k < 3; ++k)
    if (a[k] != b[k] && b[k] != 0) c = std::max(c, std::fabs(static_cast<double>(b[k]) - a[k]) / b[k]);
  return c;
}

// Adds the same length d to the three sizes and leaves the directions alone, giving the largest
// metric a neighbour may have at the distance behind d.
pxr_metric grown(const pxr_metric &m, double d) {
  pxr_metric g = m;
  g.h1 = static_cast<float>(g.h1 + d);
  g.h2 = static_cast<float>(g.h2 + d);
  g.h3 = static_cast<float>(g.h3 + d);
  return g;
}

}  // namespace

// Limits how fast sizes grow along one line: a sample may exceed its neighbour by at most the
// distance between them times log_gradation. The end samples then lower the vertex records, and
// the largest relative difference found there is returned, so that the caller can tell whether
// other lines need grading again.
double pxr_line_grade(pxr_process_cad *cs, pxr_curve *line, double log_gradation) {
  const pxr_settings &s = settings_of(cs);
  const int n = line->sample_count;
  if (n < 1) return 0;
  float *sizes = line->sample_metrics;
  const double *a = line->sample_abscissae;
  // Pairs are visited from start to end, so a reduction runs forward through the line in one sweep
  // but moves back only one sample per sweep. Hence the repeats, ended early once no size changes
  // by more than a thousandth.
  for (int sweep = 0; sweep < 3; ++sweep) {
    double largest = 0;
    for (int j = 1; j < n; ++j) {
      const double d = a[j] - a[j - 1];
      double change = 0;
      if (!s.anisotropic) {
        float &sj = sizes[9 * j], &sp = sizes[9 * (j - 1)];
        if (sj != 0 && sp != 0 && d != 0) {
          const double big = std::max(sj, sp), small = std::min(sj, sp);
          // Sizes 1 and 5 at distance 2 with log_gradation 0.5 give h = min(5, 1 + 1) = 2, a
          // change of 0.6. Only the larger of the two is rewritten.
          const double h = std::min(big, small + d * log_gradation);
          change = (big - h) / big;
          if (change != 0) (sj > sp ? sj : sp) = static_cast<float>(h);
        }
      } else {
        // Both neighbours are limited from the values held before this step, so neither result
        // depends on which is computed first.
        const pxr_metric before_p = pxr_metric_load(sizes + 9 * (j - 1)), before_j = pxr_metric_load(sizes + 9 * j);
        pxr_metric p = before_p, q = before_j;
        pxr_metric_intersect(s, before_p, grown(before_j, d * log_gradation), &p);
        pxr_metric_intersect(s, before_j, grown(before_p, d * log_gradation), &q);
        pxr_metric_store(sizes + 9 * (j - 1), p);
        pxr_metric_store(sizes + 9 * j, q);
        change = std::max(size_change(before_p, p), size_change(before_j, q));
      }
      largest = std::max(largest, change);
    }
    if (largest <= 0.001) break;
  }
  const int *ends = line_ends(*line);
  double end_change = 0;
  for (int k = 0; k < 2; ++k) {
    float *record = record_of(cs, ends[k]);
    const float *sample = sizes + 9LL * (k == 0 ? 0 : n - 1);
    if (!s.anisotropic) {
      const float v = iso(record);
      // Taken before the record is lowered, since afterwards the difference would be lost.
      const double c = v != 0 ? std::fabs(static_cast<double>(sample[0]) - v) / v : 0;
      iso(record) = std::min(v, sample[0]);
      end_change = std::max(end_change, c);
    } else {
      pxr_metric v = pxr_metric_load(record);
      const pxr_metric m = pxr_metric_load(sample);
      // The change is measured against the record's sizes.
      const double c = size_change(v, m);
      if (c != 0) {
        pxr_metric_intersect(s, v, m, &v);
        pxr_metric_store(record, v);
      }
      end_change = std::max(end_change, c);
    }
  }
  return end_change;
}

void pxr_line_backmaps_grade(pxr_process_cad *cs) {
  const double log_gradation = settings_of(cs).log_gradation;
  for (int r = 1; r <= 3; ++r) {
    double largest = 0;
    for (int k = 0; k < cs->curve_count; ++k)
      largest = std::max(largest, pxr_line_grade(cs, &cs->curves[k], log_gradation));
    // Hands the lowered records to the lines sharing those vertices. It runs before the
    // convergence test, so samples and records agree at the ends also when the loop stops.
    set_ends(cs);
    if (largest <= 0.01) break;
  }
}

int pxr_compute_line_backmaps(pxr_process_cad *cs) {
  if (!cs || !cs->process) return -1;
  const pxr_settings &s = settings_of(cs);
  const bool first = cs->process->pass <= 1;
  const int rows = cs->edge_uses.uses ? cs->edge_uses.uses->key_set->count : 0;
  for (int k = 0; k < cs->curve_count; ++k) {
    pxr_curve &c = cs->curves[k];
    if (c.wire) {
      if (first) {
        if (int status = wire_backmap_first_pass(cs, c)) return status;
      } else if (c.wire->flags & kPxrWireRediscretised) {
        // Lines not marked as redone keep the samples of an earlier pass.
        if (int status = backmap_from_line(cs, c, c.wire->line_mesh, 1, c.wire->vertex_ids, c.wire->extremity_vertices))
          return status;
      }
    } else if (c.reference && k < rows) {
      if (first) {
        // Keys in edge_uses count from 1 while curves count from 0, hence k + 1.
        if (int status = edge_backmap_first_pass(cs, c, k + 1)) return status;
      } else if (c.reference->flags & kPxrEdgeRediscretised) {
        if (int status = backmap_from_line(cs, c, c.reference->line_mesh, 3, c.reference->vertex_ids,
                                           c.reference->extremity_vertices))
          return status;
      }
    }
  }
  // Has to follow the lines: in later passes they overwrite their end records, and face values
  // folded in earlier would be lost.
  if (int status = face_points(cs)) return status;
  if (!first) return 0;
  if (int status = limit_records(cs)) return status;
  // Grading reads the samples, so the limited records must reach the line ends first.
  set_ends(cs);
  if (s.gradation != 0 || s.volume_gradation != 0) pxr_line_backmaps_grade(cs);
  return 0;
}
