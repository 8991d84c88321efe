#ifndef SKV_MPI_PLAN_H
#define SKV_MPI_PLAN_H

// The plan of the message-passing run, before any message: with P
// processes the subdomain ids 1..P start as one range on rank 0; every
// bisection keeps [first, mid] and hands [mid + 1, last] to rank mid, the
// rank of its first id, until each rank holds one id.

// L, the number of levels: the smallest k >= 0 with 2^k >= P (0 for one
// process, 3 for five to eight). -1 when P < 1.
int skv_mpi_level_count(int processes);

// The range rank r receives (rank 0: all of 1..P) and its level λ, the
// depth of the bisection that hands it over plus one (rank 0 alone has
// level 1). -1 when r is not in 0..P-1.
int skv_mpi_process_range(int rank, int processes, int *first, int *last);

// One hand-over: the range [first, last] to rank `rank`.
struct skv_mpi_handover {
  int first, last, rank;
};

// The hand-overs of a rank holding [first, last], in order; at most
// `capacity` written. The number of bisections (those beyond capacity
// included).
int skv_mpi_plan_handovers(int first, int last, skv_mpi_handover *out, int capacity);

// Rank 0's progress after its d-th bisection of L: 20 d / L.
double skv_mpi_split_progress(int d, int levels);

#endif
