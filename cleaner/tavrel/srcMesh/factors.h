#ifndef QV_CLEANER_TAVREL_FACTORS_H
#define QV_CLEANER_TAVREL_FACTORS_H

// Packed L·D·Lᵀ factors of the optimiser's symmetric matrix: column j
// holds D(j) then L(j+1, j) .. L(n, j), columns one after the other.
// Vectors are arrays of n reals (entry i at [i - 1]).

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// Where D(j) of an n x n factor lies (from 0).
word pm_ldl_diagonal(word n, word j);

// z becomes (L·D·Lᵀ)·z; y gets D·Lᵀ·z.
void pm_ldl_multiply(const double *a, word n, double *z, double *y);
// When n <= r: y = L⁻¹·z and z becomes (L·D·Lᵀ)⁻¹·z; else nothing.
void pm_ldl_solve(const double *a, word n, double *z, double *y, word r);
// The factors become those of L·D·Lᵀ + sigma·z·zᵀ (z destroyed); ir
// counts the positive pivots; a downdate that would lose definiteness
// keeps it (mode 0: w is solved here, else w given).
void pm_ldl_update(double *a, word n, double *z, double sigma, double *w, word &ir, word mode, double eps);

// The optimiser's matrix of n variables, nt free (factors of the free
// block, then the coupling rows, then the fixed block) grows by sigma·g·gᵀ;
// with no free variable nothing changes.
void pm_packed_rank_one_update(double *a, word n, double *g, double sigma, double *w, word &ir, word mode,
                               double eps, word nt);

// The optimiser's matrix in the layout above, its free variables at
// positions 1..nr (order[v - 1] is variable v's position), kept in step
// when variable k joins the free block (mode other than -1) or leaves it
// (mode -1): no refactorisation. mode ends 0, or -1 when the new pivot is
// not positive (the matrix, nr and the order then as they were). work: n
// reals.
void pm_factor_update(word &mode, word n, word k, word &nr, double *a, double *work, word *order);

}  // namespace tavrel

#endif
