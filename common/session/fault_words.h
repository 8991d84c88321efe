#ifndef QV_FAULT_WORDS_H
#define QV_FAULT_WORDS_H

// Words for the numbered input faults of the volume meshers' kernels
// (code modulo one million): what the numbers of the data mean, so that a
// message names the fault besides its number.

#include <cstddef>
#include <cstdio>

namespace qv {

struct fault_words {
  int code;
  int vertices;        // how many of the data are vertex numbers
  const char *format;  // takes that many longs
  int first;           // the data before the vertex numbers (a face's own number)
};

inline constexpr fault_words kFaultWords[] = {
    {5105, 2, "Two required vertices are too close : %ld and %ld\n", 0},
    {5110, 4, "Surface edges (%ld, %ld) and (%ld, %ld) are intersecting\n", 0},
    {5120, 5, "Surface edge (%ld, %ld) and triangle (%ld, %ld, %ld) are intersecting\n", 0},
    {5621, 3,
     "The triangle of vertices %ld, %ld and %ld is too flat to mesh: its inscribed circle has next to no "
     "radius\n",
     1},
    {8411, 1, "Cannot insert required vertex (%ld)\n", 0},
    {8423, 3, "Cannot insert required triangle (%ld, %ld, %ld)\n", 0},
    {8441, 2, "Cannot insert required edge (%ld, %ld)\n", 0},
    {8480, 0, "Cannot insert required entities\n", 0},
};

// The row of a message number (either sign, any band), or null.
inline const fault_words *find_fault_words(int number) {
  const int code = number < 0 ? -(number % 1000000) : number % 1000000;
  for (const fault_words &w : kFaultWords)
    if (w.code == code) return &w;
  return nullptr;
}

// The words of `row` with the first row->vertices of `numbers` into out.
inline void format_fault_words(const fault_words &row, const long *numbers, char *out, std::size_t size) {
  long g[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < row.vertices && i < 5; ++i) g[i] = numbers[i];
  // Every format takes at most five numbers; extra arguments are unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  std::snprintf(out, size, row.format, g[0], g[1], g[2], g[3], g[4]);
#pragma GCC diagnostic pop
}

}  // namespace qv

#endif
