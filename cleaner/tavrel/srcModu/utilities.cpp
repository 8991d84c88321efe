/*
 * Packs four-character names into words and back, clears blocks, rates the shape of triangles and
 * quadrangles, and sorts rows. The name helpers build their words through pm_name_word of the work
 * memory, which pads with blanks, so equal texts give equal words. Both ratings rest on
 * triangle_measure, the quadrangle by way of its four corner triangles. The three sorts share one
 * heap sort and differ only in how two rows compare and swap. Nothing here keeps state between
 * calls, and rows, points and character positions are numbered from 1.
 */
#include "cleaner/tavrel/srcModu/utilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

void char4(char *text, word length, word name) {
  // Writes no terminating zero; a length of zero or less copies nothing.
  char bytes[8];
  std::memcpy(bytes, &name, sizeof bytes);
  std::memcpy(text, bytes, static_cast<std::size_t>(std::clamp<word>(length, 0, 4)));
}

word ichar4(std::string_view text) { return pm_name_word(text.substr(0, std::min<std::size_t>(text.size(), 4))); }

pm_name4 pm_name_text(word name) {
  pm_name4 t;
  std::memcpy(t.c, &name, 4);
  return t;
}

word incapa(std::string_view text, char character, word position) {
  pm_name4 t = pm_name_text(ichar4(text));
  // A position outside 1 to 4 changes nothing: "ABCD" with 'X' at 2 gives "AXCD", at 5 it stays
  // "ABCD".
  if (position >= 1 && position <= 4) t.c[position - 1] = character;
  return ichar4(t.view());
}

word pm_sd_array_word(std::string_view text, word n, word position) {
  return incapa(text, pm_level_char(n), position);
}

void pm_sd_default_name(word &name, std::string_view text) {
  // Zero means that no name was given; a blank name is not zero, since blanks are non-zero bytes.
  if (name == 0) name = ichar4(text);
}

char pm_level_char(word n) {
  // These 21 signs answer to 36 to 56. % and * are absent because they mark -1 and numbers out of
  // range.
  static const char kSigns[] = " !\"#$&'()+,-./:;<=>?@";
  if (n >= 0 && n <= 9) return static_cast<char>('0' + n);
  if (n >= 10 && n <= 35) return static_cast<char>('A' + (n - 10));
  if (n >= 36 && n <= 56) return kSigns[n - 36];
  // 57 gives byte 91 and 221 gives byte 255; the remainder brings 222 round to byte 0.
  if (n >= 57 && n <= 222) return static_cast<char>(static_cast<unsigned char>((n + 34) % 256));
  if (n == -1) return '%';
  return '*';
}

void pm_clear_block(word n1, word n2, word n3, word *words) {
  word n = n1 * n2 * n3;
  for (word i = 0; i < n; ++i) words[i] = 0;
}

void pm_clear_block2(word n1, word n2, word n3, double *words) {
  word n = n1 * n2 * n3;
  for (word i = 0; i < n; ++i) words[i] = 0.0;
}

namespace {

constexpr double kSqrt3 = 1.7320508075688772;

void triangle_measure(const double *pts, word p, word q, word r, double &quality, double &area, word &status) {
  const double *a = pts + 2 * (p - 1), *b = pts + 2 * (q - 1), *c = pts + 2 * (r - 1);
  // Twice the signed area, positive when the points turn counterclockwise. A flat or clockwise
  // triangle gets status 2 and keeps its zero or negative area.
  double d = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  status = d > 0 ? 0 : 2;
  area = d / 2;
  double pq = std::hypot(b[0] - a[0], b[1] - a[1]);
  double pr = std::hypot(c[0] - a[0], c[1] - a[1]);
  double qr = std::hypot(c[0] - b[0], c[1] - b[1]);
  double hmax = std::max({pq, pr, qr});
  // Area over half the perimeter is the radius of the inscribed circle. With three sides of 1 it
  // is 0.433 / 1.5 = 0.2887; times 6, over the longest side and the root of 3, that gives 1.
  double s = (pq + pr + qr) / 2;
  // Three coinciding points have no shape: quality 0 rather than a NaN.
  quality = s > 0 && hmax > 0 ? (area / s) * 6 / hmax / kSqrt3 : 0.0;
}

}  // namespace

void pm_triangle_quality_2d(const double *points, const word *triangles, word k, double &quality, double &area,
                            word &status) {
  const word *t = triangles + 3 * (k - 1);
  // Only the first vertex marks an empty record; quality and area then keep the caller's values.
  if (t[0] < 1) {
    status = 4;
    return;
  }
  triangle_measure(points, t[0], t[1], t[2], quality, area, status);
}

void pm_quad_quality_2d(const double *points, const word *quadrangles, word k, double &quality, double &area,
                        word &status) {
  const word *v = quadrangles + 4 * (k - 1);
  if (v[0] < 1) {
    quality = 0;
    area = 0;
    status = 4;
    return;
  }
  double q[4], a[4];
  word s[4];
  // One triangle per run of three vertices: 1-2-3, 2-3-4, 3-4-1 and 4-1-2.
  for (int i = 0; i < 4; ++i) triangle_measure(points, v[i], v[(i + 1) % 4], v[(i + 2) % 4], q[i], a[i], s[i]);
  double least = std::min({q[0], q[1], q[2], q[3]});
  // The worst corner weighs nine tenths and the mean one tenth. Each corner of a square rates
  // 0.7174, which the factor 1.3938 brings to 1.
  quality = (9 * least + (q[0] + q[1] + q[2] + q[3]) / 4) * 1.3938468501173515 / 10;
  int bad = 0;
  double bad_area = 0.0;
  for (int i = 0; i < 4; ++i)
    if (s[i] == 2 || q[i] <= 0.001) {
      ++bad;
      bad_area += a[i];
    }
  if (bad == 0) {
    status = 0;
    // Each diagonal cuts the quadrangle in two, so the four triangles cover it twice.
    area = (a[0] + a[1] + a[2] + a[3]) / 2;
  } else {
    // Three or four bad corners give 2; the area returned is then the sum over the bad corners
    // only.
    status = bad == 1 ? 1 : (bad == 2 ? 3 : 2);
    area = bad_area;
  }
}

namespace {

// The heap sort of rows 1..n given how two rows compare and swap: a child
// moves up only when strictly greater, the right child taken only when
// the left one is strictly smaller.
template <class Less, class Swap>
void heap_sort(word n, Less less, Swap swap) {
  if (n < 2) return;
  auto sift_down = [&](word row, word last) {
    while (2 * row <= last) {
      word child = 2 * row;
      if (child < last && less(child, child + 1)) ++child;
      if (!less(row, child)) return;
      swap(row, child);
      row = child;
    }
  };
  // Rows past n / 2 have no child, so the heap is built from the last parent back to the root.
  for (word row = n / 2; row >= 1; --row) sift_down(row, n);
  for (word last = n; last > 1; --last) {
    // The root holds the largest key left; it goes to its final place and the heap shrinks by one
    // row.
    swap(1, last);
    sift_down(1, last - 1);
  }
}

}  // namespace

void pm_heap_sort_rows(word *keys, word *values, word n) {
  heap_sort(
      n,
      [&](word i, word j) {
        const word *a = keys + 2 * (i - 1), *b = keys + 2 * (j - 1);
        return a[0] != b[0] ? a[0] < b[0] : a[1] < b[1];
      },
      [&](word i, word j) {
        std::swap(keys[2 * (i - 1)], keys[2 * (j - 1)]);
        std::swap(keys[2 * (i - 1) + 1], keys[2 * (j - 1) + 1]);
        std::swap(values[i - 1], values[j - 1]);
      });
}

void pm_heap_sort(word *list, word n) {
  heap_sort(
      n, [&](word i, word j) { return list[i - 1] < list[j - 1]; },
      [&](word i, word j) { std::swap(list[i - 1], list[j - 1]); });
}

void pm_heap_sort_pair(word *keys, word *companion, word n) {
  heap_sort(
      n, [&](word i, word j) { return keys[i - 1] < keys[j - 1]; },
      [&](word i, word j) {
        std::swap(keys[i - 1], keys[j - 1]);
        std::swap(companion[i - 1], companion[j - 1]);
      });
}

}  // namespace tavrel
