// Merging of the close edge-use ends of a face, in three bands of uv
// distance, keeping apart ends that a nearer third end, two different input
// vertices or two declared uv points say are distinct.

#include "plexura/dravik/kernel/uv/drv_close_points.h"

#include <cmath>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_session.h"

namespace {

// Ends of a face's edge uses that lie close together are merged, both in the face's uv point
// classes and in the CAD's point classes. Each entry point builds a Pass with the face's
// thresholds and options, walks the ends of live uses and gets candidates from Pass::for_near.
// drv_face_merge_close_points weighs each pair in Pass::consider; the other entry points look for
// a nearest end and apply the 1 % rule, with differing conditions on cuts, space distance or rival
// ends. Merges take effect at once, so the order of the walk influences later decisions.
struct End {
  drv_edge *e;
  int k;
  // Within the point, elements 1 and 2 are read as uv and 3 to 5 as space coordinates, which is
  // what the from and n arguments of d2 select.
  const double *p() const { return drv_edge_point(e, k == 0 ? e->first : e->last); }
  int uv_index() const { return e->end_uv_points[k]; }
  int point_id() const { return e->end_point_ids[k]; }
  bool operator==(const End &o) const { return e == o.e && k == o.k; }
};

bool live(const drv_edge *e) { return e && e->points && !(e->flags1 & DRV_EDGE_REMOVED); }

double d2(const double *a, const double *b, int from, int n) {
  double s = 0;
  for (int c = from; c < from + n; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
  return s;
}

struct Pass {
  drv_face *face;
  drv_cad *cad;
  // U, W and S2 are squared distances; S, du_max and dv_max are plain lengths. Mixing the two
  // kinds in a comparison would shift the bands by orders of magnitude.
  double S, U, W, S2, du_max, dv_max;
  bool discard, discard_2d, remove_tiny;
  int level;

  // Calls f(B) for every candidate end near A: every end of the face's live
  // uses on small faces, those of A's proximity cell on larger ones.
  template <class F>
  void for_near(const End &a, int n, F f) const {
    // A face with 9 uses or fewer is scanned whole, as is any face when the CAD has no cells. Both
    // ways also hand over A itself, so callers must skip it.
    if (n <= 9 || !cad->grid_cells || cad->grid_cell_count <= 0) {
      for (int j = 0; j < face->edge_use_count; ++j) {
        drv_edge *g = drv_face_edge(face, j);
        if (!live(g)) continue;
        for (int l = 0; l < 2; ++l) f(End{g, l});
      }
      return;
    }
    // The cell is chosen by A's position in space, not in uv: on larger faces an end near in uv
    // but in another cell is not seen.
    const drv_intset &cell = cad->grid_cells[drv_grid_cell_of_point(cad, a.p() + 3)];
    for (int s = 1; s <= cell.count; ++s) {
      drv_edge *g = drv_curve_edge(cad, cell.keys[s]);
      // A cell can hold uses of other faces, whose uv values cannot be compared with A's.
      if (!live(g) || g->face != face) continue;
      for (int l = 0; l < 2; ++l) f(End{g, l});
    }
  }

  int input_vertex(int point_id) const {
    int v = 0;
    // Looked up by representative, so points merged earlier give the same input vertex.
    const int rep = drv_point_rep_id(cad, point_id);
    if (rep <= 0 || !cad->input_vertex_of_point || !drv_intmap_find(cad->input_vertex_of_point, rep, &v)) return 0;
    return v;
  }

  int declared(int uv_index) const {
    int id = 0;
    if (!face->uv_class_input_vertices || !drv_intmap_find(face->uv_class_input_vertices, uv_index, &id)) return 0;
    return id;
  }

  void consider(const End &a, const End &b, int n) {
    const int ia = a.uv_index(), ib = b.uv_index();
    if (ia <= 0 || ib <= 0 || ia >= face->uv_point_classes.count || ib >= face->uv_point_classes.count) return;
    drv_uv_point_class *ka = drv_face_uv_class(face, ia), *kb = drv_face_uv_class(face, ib);
    // Ends already in one class need nothing more; this also ends the second visit of a pair, from
    // B to A, once the first has merged it.
    if (!ka || !kb || ka == kb) return;
    bool compatible = true, both_vertices = false;
    if (!discard) {
      const int va = input_vertex(a.point_id()), vb = input_vertex(b.point_id());
      both_vertices = va != 0 && vb != 0;
      // A vertex matches only itself, and not an end without one: 7 with 7 or 0 with 0 may merge,
      // 7 with 0 or 7 with 8 may not. When input topology is discarded every pair is compatible.
      compatible = (va == 0 && vb == 0) || (both_vertices && va == vb);
    }
    const double *pa = a.p(), *pb = b.p();
    const double uv2 = d2(pa, pb, 1, 2);
    bool candidate = false;
    int c = 0;
    bool band3 = false;
    if (uv2 < U) {
      // Second band, up to 1e-5 of the diagonal, for pairs where at least one class has a single
      // edge end. Other pairs at this distance go on to the third band.
      candidate = true;
    } else if (uv2 < W && (ka->edge_end_count == 1 || kb->edge_end_count == 1)) {
      const double o = d2(pa, pb, 3, 3);
      bool nearer = false;
      // A third end closer in space to A or to B than they are to each other denies the direct
      // merge and passes the pair to the third band. The flag only cuts the work short, as
      // for_near cannot be stopped.
      for_near(a, n, [&](const End &t) {
        if (nearer || t == a || t == b) return;
        const double *pt = t.p();
        if (o > d2(pt, pb, 3, 3) || o > d2(pt, pa, 3, 3)) nearer = true;
      });
      candidate = !nearer;
      band3 = nearer;
    } else {
      band3 = true;
    }
    if (band3 && !candidate && uv2 < S2) {
      // The limits per extent matter on thin faces: with extents 100 and 0.5, 1 % of the diagonal
      // is about 1, more than the whole v range, while dv_max is 0.005. Within them a shared input
      // vertex is enough to merge.
      if (std::fabs(pa[1] - pb[1]) < du_max && std::fabs(pa[2] - pb[2]) < dv_max && compatible && !discard &&
          both_vertices) {
        candidate = true;
        c = -1;
      } else {
        // Without that evidence, the crossing test on the two ends decides; a nonzero result makes
        // them a candidate, still subject to the checks below.
        c = drv_face_uv_ends_cross(face, ia, ib, U, W);
        candidate = c != 0;
      }
    }
    if (!candidate || !compatible) return;
    // Two different declared ids keep the ends apart; an undeclared end raises no objection. The
    // check is dropped when either topology is discarded, and on faces of 10 or more uses when
    // tiny uv edges are to be removed.
    if (!discard_2d && !(n >= 10 && remove_tiny) && !discard) {
      const int xa = declared(ia), xb = declared(ib);
      if (xa != 0 && xb != 0 && xa != xb) return;
    }
    if (level > 19) {
      if (n <= 9)
        drv_send_format(cad->session, 0, "Merging close points @%i : %e : %e %e %e | %i %i | %i %i | %i \n", face->id,
                        std::sqrt(uv2), 0.01 * S, 1e-5 * S, 1e-8 * S, ka->edge_end_count, kb->edge_end_count, 0, 0,
                        c);
      else
        drv_send_format(cad->session, 0, "Merging close points2 @%i : %e : %e %e | %i %i | %i %i | %i \n", face->id,
                        std::sqrt(uv2), 1e-5 * S, 1e-8 * S, ka->edge_end_count, kb->edge_end_count, 0, 0, c);
    }
    // Both class systems are merged together, so that the uv point and the model point keep
    // telling the same story.
    drv_face_point_classes_merge(face, ia, ib);
    drv_point_classes_merge(cad, a.point_id(), b.point_id());
    // The two ends of one use have just become one point. Only a very short use is marked micro; a
    // longer one is a genuine closed loop. For S = 10 the limit is 1e-6.
    if (a.e == b.e && a.e->uv_length < 1e-7 * S) a.e->flags1 |= DRV_EDGE_MICRO;
  }
};

}  // namespace

namespace {

Pass pass_of(drv_face *face) {
  drv_cad *cad = face->cad;
  const drv_session *session = cad->session;
  const double S = face->uv_diagonal;
  // Filled by position, in the order of Pass's fields. For S = 2 the squared limits are U = 4e-16,
  // W = 4e-10 and S2 = 4e-4.
  return Pass{face,
            cad,
            S,
            (1e-8 * S) * (1e-8 * S),
            (1e-5 * S) * (1e-5 * S),
            (0.01 * S) * (0.01 * S),
            0.01 * face->uv_extent[0],
            0.01 * face->uv_extent[1],
            (session->flags_a & DRV_DISCARD_INPUT_TOPOLOGY) != 0,
            (session->flags_a & DRV_DISCARD_INPUT_2D_TOPOLOGY) != 0,
            (session->flags_a & DRV_REMOVE_TINY_UV_EDGES) != 0,
            session->tolerances.trace_level};
}

// The end nearest to a in uv among the live ends the filter keeps (those
// already in a's uv class left out), and the nearest in xyz; false when
// there is none.
template <class Keep>
bool nearest_ends(const Pass &pass, const End &a, Keep keep, End *by_uv, End *by_xyz) {
  const drv_uv_point_class *own = drv_face_uv_class(pass.face, a.uv_index());
  double best_uv = HUGE_VAL, best_xyz = HUGE_VAL;
  bool any = false;
  pass.for_near(a, pass.face->edge_use_count, [&](const End &b) {
    const int ib = b.uv_index();
    if (b == a || ib <= 0 || ib >= pass.face->uv_point_classes.count || !keep(b)) return;
    // Without this, an end already merged with A would be found as its nearest and hide the next
    // one.
    if (drv_face_uv_class(pass.face, ib) == own) return;
    const double u = d2(a.p(), b.p(), 1, 2), x = d2(a.p(), b.p(), 3, 3);
    // The two minima are kept apart because they may belong to different ends; ties go to the end
    // met first.
    if (u < best_uv) best_uv = u, *by_uv = b, any = true;
    if (x < best_xyz) best_xyz = x, *by_xyz = b;
  });
  return any;
}

// The variants' rule: within 1 % of the diagonal and of each extent.
bool near_enough(const Pass &pass, const End &a, const End &b) {
  const double *pa = a.p(), *pb = b.p();
  return d2(pa, pb, 1, 2) < pass.S2 && std::fabs(pa[1] - pb[1]) < pass.du_max &&
         std::fabs(pa[2] - pb[2]) < pass.dv_max;
}

void merge_ends(const Pass &pass, const End &a, const End &b) {
  drv_face_point_classes_merge(pass.face, a.uv_index(), b.uv_index());
  drv_point_classes_merge(pass.cad, a.point_id(), b.point_id());
}

bool uncut(const drv_face *face, const End &e) {
  const int i = e.uv_index();
  // An index outside the classes gives false, so using this as the filter also rejects ends
  // without a class.
  const drv_uv_point_class *k = i > 0 && i < face->uv_point_classes.count ? drv_face_uv_class(face, i) : nullptr;
  return k && k->cut_pair == 0;
}

// Calls f(a) for every end of the face's live edge uses.
template <class F>
void for_ends(drv_face *face, F f) {
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!live(e)) continue;
    for (int k = 0; k < 2; ++k) f(End{e, k});
  }
}

bool usable_face(const drv_face *face) {
  return face && face->cad && face->cad->session && face->edge_uses.items;
}

}  // namespace

int drv_face_merge_close_points(drv_face *face) {
  if (!usable_face(face)) return 0;
  Pass pass = pass_of(face);
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!live(e)) continue;
    for (int k = 0; k < 2; ++k) {
      const End a{e, k};
      const int n = face->edge_use_count;
      pass.for_near(a, n, [&](const End &b) {
        // Only A itself is left out; the other end of the same use is a candidate, which lets a
        // use close on itself.
        if (!(b == a)) pass.consider(a, b, n);
      });
    }
  }
  return 0;
}

int drv_merge_close_uv_points(drv_cad *cad) {
  if (!cad) return 0;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!usable_face(face)) continue;
    const Pass pass = pass_of(face);
    for_ends(face, [&](const End &a) {
      End b{}, x{};
      // No vertex or declaration is consulted here. Merges can chain: after A joins B, the visit
      // of B leaves A out and may take in C as well, if C is within the 1 % limits.
      if (nearest_ends(pass, a, [](const End &) { return true; }, &b, &x) && near_enough(pass, a, b))
        merge_ends(pass, a, b);
    });
  }
  return 0;
}

int drv_face_merge_close_uv_points_checked(drv_face *face) {
  if (!usable_face(face)) return 0;
  const Pass pass = pass_of(face);
  const auto keep = [face](const End &e) { return uncut(face, e); };
  for_ends(face, [&](const End &a) {
    End b{}, x{};
    if (!keep(a) || !nearest_ends(pass, a, keep, &b, &x) || !near_enough(pass, a, b)) return;
    // The nearest end in uv and the nearest in space must lie on the same use; which end of it is
    // not compared.
    if (b.e == x.e) {
      merge_ends(pass, a, b);
    } else if (pass.level > 99) {
      // The nearest end in space is another one: a period apart.
      drv_send_format(pass.cad->session, 0, "periodicity uvrej @%i \n", face->id);
    }
  });
  return 0;
}

int drv_face_merge_close_uv_points_split(drv_face *face) {
  if (!usable_face(face)) return 0;
  const Pass pass = pass_of(face);
  const auto keep = [face](const End &e) { return uncut(face, e); };
  // The second sweep runs only if the first merged something, and merges without splitting, so it
  // does not undo the first sweep's work.
  for (int sweep = 0; sweep < 2; ++sweep) {
    bool merged = false;
    for_ends(face, [&](const End &a) {
      End b{}, x{};
      if (!keep(a) || !nearest_ends(pass, a, keep, &b, &x) || !near_enough(pass, a, b)) return;
      if (sweep == 0) {
        // Both ends leave their classes before they are joined. merge_ends reads the uv indices
        // afresh, so it works with whatever the splits left in the uses.
        drv_face_point_class_split(a.e, a.uv_index());
        drv_face_point_class_split(b.e, b.uv_index());
      }
      merge_ends(pass, a, b);
      merged = true;
    });
    if (!merged) break;
  }
  return 0;
}

namespace {

drv_uv_point_class *class_of(const drv_face *face, const End &e) {
  const int i = e.uv_index();
  return i > 0 && i < face->uv_point_classes.count ? drv_face_uv_class(face, i) : nullptr;
}

}  // namespace

int drv_face_merge_reflex_points(drv_face *face) {
  if (!usable_face(face)) return 0;
  const Pass pass = pass_of(face);
  const int n = face->edge_use_count;
  const bool large = n >= 10;
  const bool trace = pass.level > 19;
  drv_session *session = pass.cad->session;
  for (int i = 0; i < n; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!e) continue;
    // Marks of an earlier run go first, since a marked class is skipped as a starting point below.
    // Removed uses are included here.
    for (int k = 0; k < 2; ++k)
      if (drv_uv_point_class *c = class_of(face, End{e, k}))
        c->side_states = static_cast<std::uint16_t>(c->side_states & ~DRV_UV_REFLEX_MARK_MASK);
  }
  for (int i = 0; i < n; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!live(e)) continue;
    for (int k = 0; k < 2; ++k) {
      const End a{e, k};
      const drv_uv_point_class *ka = class_of(face, a);
      if (!ka || ka->cut_pair != 0 || (ka->side_states & DRV_UV_REFLEX_MARK_MASK)) continue;
      End f{};
      double d = HUGE_VAL;
      // Unlike nearest_ends, this filters neither cut ends nor ends of A's own class. If the
      // nearest end proves unsuitable, A is given up rather than offered the next one.
      pass.for_near(a, n, [&](const End &b) {
        if (b == a || !class_of(face, b)) return;
        const double u = d2(a.p(), b.p(), 1, 2);
        if (u < d) d = u, f = b;
      });
      const drv_uv_point_class *kf = f.e ? class_of(face, f) : nullptr;
      const double *pa = a.p();
      // f.e stays null when no candidate was found. Written as negated comparisons, the limits
      // also refuse a distance that is not a number.
      if (!kf || !(d < pass.S2) || kf->cut_pair != 0 || !(std::fabs(pa[1] - f.p()[1]) < pass.du_max) ||
          !(std::fabs(pa[2] - f.p()[2]) < pass.dv_max)) {
        if (large && trace) drv_send_format(session, 0, "reflexrejl @%i \n", face->id);
        continue;
      }
      // A third end nearer to F than A is: F has a better partner.
      bool rejected = false;
      // The search is now centred on F. With A at 0, F at 3 and T at 4 on a line, T's squared
      // distance 1 beats A's 9 and A is rejected; an equal distance does not reject.
      pass.for_near(f, n, [&](const End &t) {
        if (rejected || t == f || t == a) return;
        const double u = d2(t.p(), f.p(), 1, 2);
        if (!(u < d)) return;
        rejected = true;
        if (!trace) return;
        if (large)
          drv_send_format(session, 0, "reflexrejl @%i : %e %e  : %i %i | %i %i | %i %i \n", face->id, u, d,
                          e->curve_id, k, f.e->curve_id, f.k, t.e->curve_id, t.k);
        else
          drv_send_format(session, 0, "reflexrejs @%i \n", face->id);
      });
      // On a large face an internal use is not closed on itself.
      if (!rejected && large && f.e == e && !(e->flags2 & DRV_EDGE_BOUNDING)) {
        rejected = true;
        if (trace) drv_send_format(session, 0, "irejl @%i \n", face->id);
      }
      if (rejected) {
        if (large && trace) drv_send_format(session, 0, "reflexrejl @%i \n", face->id);
        continue;
      }
      merge_ends(pass, a, f);
      // The class is looked up again because the merge may have changed which one A belongs to;
      // its mark keeps later ends of that class from starting another merge.
      if (drv_uv_point_class *merged = class_of(face, a)) merged->side_states |= DRV_UV_REFLEX_MERGED;
    }
  }
  return 0;
}
