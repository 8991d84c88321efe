#ifndef SKV_EIGEN_H
#define SKV_EIGEN_H

// Eigenvalues of a symmetric 3x3 metric, for the longest length it allows.

// matrix: packed m11, m21, m22, m31, m32, m33. values: decreasing order;
// 1, 1, 1 when the characteristic cubic cannot be solved within tolerance.
void skv_sym3_eigenvalues(const float matrix[6], double values[3]);

#endif
