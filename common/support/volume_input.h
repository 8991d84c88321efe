#ifndef QV_VOLUME_INPUT_H
#define QV_VOLUME_INPUT_H

// What every volume mesher answers a surface without a face, an empty
// file, a file of dimension 2, coordinates out of range, an open surface, a
// run that ends without an element and a size no mesh of its input can
// follow: one text for all of them, sent as an error with the code in the
// library's own band.

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace qv {

inline constexpr int kNoTriangleCode = 2220;
inline constexpr char kNoTriangleText[] = "The input surface has no triangles: it encloses no volume\n";

// The text of an open surface, with the count of its edges (sides) that
// belong to one triangle only.
inline constexpr int kOpenSurfaceCode = 2230;
inline void format_open_surface(char *out, std::size_t size, long long open) {
  std::snprintf(out, size, "The input surface is open: %lld %s to one triangle only\n", open,
                open == 1 ? "edge belongs" : "edges belong");
}

// A file that holds nothing at all (a header alone).
inline constexpr int kEmptyInputCode = 2225;
inline constexpr char kEmptyInputText[] = "The input holds no vertex and no triangle: there is nothing to mesh\n";

// A file of dimension 2: its vertices lie in one plane (z = 0) and bound no
// volume, whatever its triangles.
inline constexpr int kPlanarInputCode = 2223;
inline constexpr char kPlanarInputText[] =
    "The input is a file of dimension 2 (\"Dimension 2\"): its vertices lie in one plane and bound no volume; "
    "a volume needs a surface of dimension 3\n";

// Coordinates whose lengths, areas and volumes leave the range of doubles:
// beyond kLargestCoordinate a volume (a length cubed) overflows, below an
// extent of kSmallestExtent the areas and volumes the meshers compare fall
// to zero. Judged on the largest coordinate's magnitude and the bounding
// box's diagonal; the message names them and the bound, `text` cut to
// `room`. True when out of range.
inline constexpr int kCoordinatesOutOfRangeCode = 2224;
inline constexpr double kLargestCoordinate = 1e90;
inline constexpr double kSmallestExtent = 1e-70;

inline bool coordinates_out_of_range(double largest, int vertex, double diagonal, char *text, std::size_t room) {
  if (largest > kLargestCoordinate) {
    std::snprintf(text, room,
                  "The input's coordinates are out of range: vertex %d has a coordinate of magnitude %g, beyond %g "
                  "(lengths and volumes would overflow); scale the input\n",
                  vertex, largest, kLargestCoordinate);
    return true;
  }
  if (diagonal > 0 && diagonal < kSmallestExtent) {
    std::snprintf(text, room,
                  "The input's coordinates are out of range: the bounding box's diagonal is %g, below %g (areas "
                  "and volumes would round to zero); scale the input\n",
                  diagonal, kSmallestExtent);
    return true;
  }
  return false;
}

// The same judged on n vertices, XYZ(i, p) filling p[3] for vertex i (1 to
// n) and saying whether it could; a vertex it cannot read is skipped.
template <class Coordinates>
bool vertices_out_of_range(int n, Coordinates &&xyz, char *text, std::size_t room) {
  double low[3] = {0, 0, 0}, high[3] = {0, 0, 0}, largest = 0;
  int at = 0;
  bool first = true;
  for (int i = 1; i <= n; ++i) {
    double p[3] = {0, 0, 0};
    // A coordinate that is no finite number is the reader's or the
    // caller's to name.
    if (!xyz(i, p) || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
    for (int a = 0; a < 3; ++a) {
      if (std::fabs(p[a]) > largest) largest = std::fabs(p[a]), at = i;
      low[a] = first ? p[a] : std::fmin(low[a], p[a]);
      high[a] = first ? p[a] : std::fmax(high[a], p[a]);
    }
    first = false;
  }
  const double diagonal = std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
  return coordinates_out_of_range(largest, at, diagonal, text, room);
}

// A minimum size above the maximum: no element can keep both, and each
// mesher would follow one of them in silence. Sizes of 0 or less are unset;
// MARK follows each size in the text ("r" for fractions of the diagonal).
inline constexpr int kSizesCrossedCode = 2226;
inline bool sizes_crossed(const char *min_name, double min_size, const char *max_name, double max_size, char *text,
                          std::size_t room, const char *mark = "") {
  if (!(min_size > 0) || !(max_size > 0) || min_size <= max_size) return false;
  std::snprintf(text, room,
                "Invalid sizes: %s %g%s is above %s %g%s, no element can keep both; give a %s of at most the %s\n",
                min_name, min_size, mark, max_name, max_size, mark, min_name, max_name);
  return true;
}

// A subdomain record seeded on the side of its triangle that faces the
// outside: it names no region (a warning).
inline constexpr int kSeedOutsideCode = 2227;

inline constexpr int kNoElementCode = 2221;
inline constexpr char kNoElementText[] = "The run produced no element: there is no volume mesh to hand out\n";

// A minimum or maximum size no mesh of the input can follow, judged against
// the diagonal d of the input's bounding box: a minimum above d (no element
// of the part can be that large), or a maximum below d x 1e-6, which asks
// for some 1e18 elements or more (and overflows the kernels' counts long
// before). Sizes of 0 or less are unset. When `size` is refused, the
// message naming the parameter and the value is written into `text` (cut
// to `room`) and the answer is true.
inline constexpr int kSizeBeyondInputCode = 2222;
inline constexpr double kSmallestMaxSizeShare = 1e-6;

inline bool size_beyond_input(const char *name, double size, bool maximum, double diagonal, char *text,
                              std::size_t room) {
  if (!(size > 0) || !(diagonal > 0) || !std::isfinite(diagonal)) return false;
  if (maximum ? size >= diagonal * kSmallestMaxSizeShare : size <= diagonal) return false;
  if (maximum)
    std::snprintf(text, room,
                  "Invalid value %g for parameter %s: below %g of the input's bounding-box diagonal %g, it asks for "
                  "more elements than any mesh holds\n",
                  size, name, kSmallestMaxSizeShare, diagonal);
  else
    std::snprintf(text, room,
                  "Invalid value %g for parameter %s: above the input's bounding-box diagonal %g, no element can "
                  "be that large\n",
                  size, name, diagonal);
  return true;
}

}  // namespace qv

#endif
