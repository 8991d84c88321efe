#ifndef QV_TETRA_RUN_END_H
#define QV_TETRA_RUN_END_H

// Services around the kernel's output units: keyword queries, the error
// file, the trace line of a run, the end-of-run caution, the stop of a failed
// allocation, and small routines the kernel shares.

#include <cstdint>
#include <string_view>

// The unit or setting named by a keyword (trailing blanks do not count); an
// unknown keyword is reported on the printer unit and answered with 0.
std::int64_t iinfo(std::int64_t k, std::string_view keyword);
// The setting named by an action ("SAUVE" or its first letter).
std::int64_t libinq(std::int64_t k, std::string_view action);
void inicom(std::int64_t k);

// Opens the error file `name` (appending to it) when mode is not 0 and the
// name is not empty; the printer unit then becomes the error file's.
// False when the error file NAME cannot be opened, with the sentence
// ("cannot write NAME: ...") in WHY.
bool open_ortek(std::int64_t k, std::string_view name, std::int64_t mode, char *why = nullptr,
                std::size_t why_size = 0);
// Ends a run's files: closes the error file and, at print level 20, writes
// the run's trace line into `name` with ".trace" for ".mesh"/".meshb".
void close_ortek(std::int64_t k, std::string_view name, std::int64_t nv_fix, std::int64_t nv, std::int64_t nt);
// Prints `word` (when not empty) and the end-of-run caution, also into the
// error file, which it then closes.
void banend(std::int64_t k, std::string_view word);
// The stop of a failed allocation: "WRONG STOP, CODE" and the kernel stop.
[[noreturn]] void arret(std::int64_t k, std::int64_t code);

void tet_get_print_level(std::int64_t k, std::int64_t &level);
void tet_set_core_verbosity(std::int64_t k, std::int64_t level);
// Processor time now plus times[0] minus times[1], at least 1e-10 s.
double tet_elapsed_cpu(std::int64_t k, const double *times);
// Length of the text without its trailing blanks (a NUL is not a blank).
int tet_trimmed_length(std::int64_t k, const char *text, std::int64_t length);
void tet_copy_words(std::int64_t k, const std::int64_t *source, std::int64_t *destination, std::int64_t n);
// 3V / S of the tetrahedron, or 1e32 when that is not positive.
void tet_tetra_inradius(std::int64_t k, const double *p1, const double *p2, const double *p3, const double *p4,
                        double &radius);
void tet_tetra_shortest_edge(std::int64_t k, const double *p1, const double *p2, const double *p3,
                             const double *p4, double &length);

#endif
