// The stage sequence of the quad post-processor's second phase: the fan
// around a contour vertex of one contour triangle is counted and handed to
// the treatment that fits what the fan holds.

#include <utility>

#include "cleaner/tavrel/srcC/quadsx.h"
#include "cleaner/tavrel/srcC/quadsx_fan.h"
#include "cleaner/tavrel/srcC/quadsx_quad_merge.h"

namespace tavrel {

namespace {

// The test for v > 0 passes over the empty fourth slot of a triangle.
bool marked(const quadsx_mesh &mesh, word v) { return v > 0 && mesh.vertex_mark[v] != 0; }

// One walk through the fan from T, never back into `from`. A walk that
// finds no element to go on with (neighbour slots that do not close the
// fan) stops where it is; it never takes more steps than there are
// elements.
template <class Step>
void walk(const quadsx_processor &processor, const quadsx_mesh &mesh, word t, word from, word pivot,
          Step step) {
  // `r` is the element just left, which keeps the walk from turning round. `step` sees each move
  // before it is made and ends the walk by returning false.
  word x = t, r = from;
  for (word steps = 0; steps <= processor.element_count; ++steps) {
    word m = 0;
    for (word s : processor.elements[x].neighbours)
      if (m == 0 && s != r && s != 0 && quadsx_live(processor, s) &&
          quadsx_holds(processor.elements[s], pivot) && mesh.contour_vertex_count[s] >= 1)
        m = s;
    // Meeting T again means the fan closes on itself, so the walk ends without counting T a second
    // time.
    if (m == 0 || m == t || !step(x, m)) return;
    r = x;
    x = m;
  }
}

}  // namespace

void quadsx_classify_fan(const quadsx_processor &processor, quadsx_fan &fan, word excluded, word triangle,
                         const quadsx_mesh &mesh, word both_ways) {
  const quadsx_element &t = processor.elements[triangle];
  word pivot = 0;
  // The first eligible neighbour sharing a marked vertex with the triangle decides the pivot; if
  // it shares two, the later one in its slot order wins.
  for (word m : t.neighbours) {
    if (m == 0 || m == excluded || !quadsx_live(processor, m)) continue;
    for (word v : processor.elements[m].vertices)
      if (v != 0 && quadsx_slot_of(t, v) >= 0 && marked(mesh, v)) pivot = v;
    if (pivot != 0) break;
  }
  if (pivot == 0) return;
  fan.pivot = pivot;
  auto triangle_of = [&](word m) { return processor.elements[m].nb_vertices == 3; };
  auto count_of = [&](word m) { return mesh.contour_vertex_count[m]; };

  bool stepped = false;
  // Passes over triangles with one contour vertex and stops at the first other element. Take T
  // between a quadrangle F and a single S, with a quadrangle E after S: a walk by way of S ends
  // with first_stop = E and before_first_stop = S.
  walk(processor, mesh, triangle, excluded, pivot, [&](word x, word m) {
    fan.before_first_stop = x;
    fan.first_stop = m;
    if (count_of(m) == 1 && triangle_of(m)) {
      ++fan.singles;
      // Needed when only one walk is made: the triangle itself is then the second stop, and the
      // first single met is the element beside it.
      if (!stepped) fan.before_second_stop = m;
      stepped = true;
      return true;
    }
    ++(triangle_of(m) ? fan.multis : fan.quads);
    return false;
  });
  if (both_ways == 0) {
    fan.second_stop = triangle;
    return;
  }
  // With nothing excluded this finds the neighbour the first walk entered, as it applies the same
  // tests in the same order. The second walk therefore leaves on the other side of the triangle.
  word start = 0;
  for (word m : t.neighbours)
    if (start == 0 && m != 0 && quadsx_live(processor, m) && count_of(m) > 0 &&
        quadsx_holds(processor.elements[m], pivot))
      start = m;
  walk(processor, mesh, triangle, start, pivot, [&](word x, word m) {
    fan.before_second_stop = x;
    fan.second_stop = m;
    if (!triangle_of(m)) {
      ++fan.quads;
      return false;
    }
    if (count_of(m) == 1) {
      ++fan.singles;
      return true;
    }
    ++fan.multis;
    return false;
  });
}

void quadsx_treat_contour_triangle(quadsx_processor &processor, quadsx_mesh &mesh, double threshold,
                                   word &remaining, word triangle, word &contour_count, word &vertex_count,
                                   word &next_element, word quality_check) {
  quadsx_fan fan;
  // A triangle with one contour vertex lies inside its fan, so both sides are walked; one with
  // more is itself an end. Either way it is counted here, since the walks count only the elements
  // they enter.
  const bool single = mesh.contour_vertex_count[triangle] == 1;
  const word both_ways = single ? 1 : 0;
  (single ? fan.singles : fan.multis) = 1;
  quadsx_classify_fan(processor, fan, 0, triangle, mesh, both_ways);
  bool treat = fan.pivot != 0;
  // Only triangles with several contour vertices were met, so the fan is sought again on another
  // side.
  if (treat && fan.singles == 0 && fan.quads == 0) {
    word excluded = 0;
    for (word m : processor.elements[triangle].neighbours)
      if (excluded == 0 && quadsx_live(processor, m) && mesh.contour_vertex_count[m] > 0) excluded = m;
    // If the first walk ended on such a triangle, multis rose from 1 to 2; this leaves just the
    // starting triangle counted. Should the second attempt find no pivot, singles and quads stay 0
    // and no treatment follows.
    --fan.multis;
    quadsx_classify_fan(processor, fan, excluded, triangle, mesh, both_ways);
    treat = fan.singles != 0 || fan.quads != 0;
  }
  auto exchange_ends = [&fan](bool with_before) {
    std::swap(fan.first_stop, fan.second_stop);
    if (with_before) std::swap(fan.before_first_stop, fan.before_second_stop);
  };
  auto is_triangle = [&](word e) {
    return quadsx_live(processor, e) && processor.elements[e].nb_vertices == 3;
  };
  if (treat && fan.multis == 0) {
    if (quadsx_live(processor, fan.first_stop) && mesh.contour_vertex_count[fan.first_stop] == 3)
      exchange_ends(true);
    const quadsx_element &first = processor.elements[fan.first_stop];
    bool touching = false;
    for (word s : first.neighbours) touching = touching || (s != 0 && s == fan.second_stop);
    // When the two ends are neighbours, a different quadrangle beside the triangle that has
    // contour vertices becomes the first stop and the old first stop becomes the second. If there
    // is none, both ends stay.
    if (touching) {
      for (word m : processor.elements[triangle].neighbours) {
        if (m == 0 || m == fan.first_stop || m == fan.second_stop || !quadsx_live(processor, m) ||
            processor.elements[m].nb_vertices != 4 || mesh.contour_vertex_count[m] <= 0)
          continue;
        fan.second_stop = fan.first_stop;
        fan.first_stop = m;
        break;
      }
    }
    quadsx_treat_quad_fan(processor, mesh, fan.singles, fan.quads, fan.first_stop, fan.before_first_stop,
                          threshold, fan.second_stop, fan.before_second_stop, contour_count, vertex_count,
                          remaining, fan.pivot, quality_check);
  } else if (treat && fan.quads == 0) {
    quadsx_merge_triangle_fan(processor, mesh, fan.singles, fan.multis, fan.first_stop, fan.before_first_stop,
                              threshold, fan.second_stop, contour_count, vertex_count, remaining, fan.pivot,
                              quality_check);
  } else if (treat && fan.singles > 0) {
    // The treatment expects the quadrangle as first stop; the elements beside the ends must change
    // places with them.
    if (is_triangle(fan.first_stop)) exchange_ends(true);
    quadsx_merge_quad_ended_fan(processor, mesh, fan.singles, fan.multis, fan.first_stop, threshold,
                                fan.before_first_stop, fan.second_stop, fan.before_second_stop, vertex_count,
                                remaining, contour_count, fan.pivot, quality_check);
  } else if (treat) {
    // Only the stops are exchanged, as this treatment is not given the elements beside them.
    if (is_triangle(fan.first_stop)) exchange_ends(false);
    word result = -1;
    quadsx_merge_triangle_at_quad(processor, mesh, fan.quads, fan.first_stop, threshold, triangle,
                                  contour_count, vertex_count, result, quality_check);
    // -1 stands for no merge and must not reach the count.
    if (result >= 0) remaining -= result;
  }
  // Treatments may append records, and quadsx_second_phase uses this count straight afterwards to
  // find the newest one.
  mesh.element_count = processor.element_count;
  next_element = fan.first_stop;
}

}  // namespace tavrel
