#ifndef QV_TETRA_RUN_PARAMETERS_H
#define QV_TETRA_RUN_PARAMETERS_H

// What crosses from a session's parameter block and arrays into its kernel
// record before each stage: the parameter words, the clamped run parameters
// and the problem sizes, and the defaults a new record's parameter words get.

#include <cstdint>

#include "tetra/src/tetra_session.h"

// Copies the parameters into record num_sd with their clamps and writes the
// clamped gradation back into the block; returns 0.
int tet_transfer_run_parameters(quorvane_tetra_session_t *session);
// Copies the block's fields into the record's parameter words; returns 0.
int tet_transfer_parameter_words(quorvane_tetra_session_t *session);
void tet_store_run_parameters(const std::int64_t &k, const double &gradation, const double &scale,
                              const std::int64_t &noblind, const std::int64_t &verbosity);

// Mode 2 derives the bucket-grid size alone (written back into `grid`);
// other modes store the sizes, mode 3 also clears the search counters and
// modes 0 and below reset the record's run state.
void tet_set_core_problem_sizes(const std::int64_t &k, const std::int64_t &voffset, const std::int64_t &nv_max,
                                const std::int64_t &nt_max, std::int64_t &grid, const std::int64_t &nv2,
                                const std::int64_t &nv3, const std::int64_t &nf, const std::int64_t &ne,
                                const std::int64_t &mode);
int tet_push_problem_sizes(quorvane_tetra_session_t *session, std::int64_t mode);

void tet_reset_parameter_words(const std::int64_t &k);
void tet_reset_parameter_words_of_slot(std::int64_t k);

#endif
