#ifndef QV_TETRA_SIZEMAP_SAA_TET_ANISO_METRIC_H
#define QV_TETRA_SIZEMAP_SAA_TET_ANISO_METRIC_H

// The metric algebra of the anisotropic size-map mesher: eigen-decomposition
// of a symmetric 3x3 metric and weighted means of metrics taken through
// their matrix logarithms.
//
// A metric is stored everywhere as m11, m12, m22, m13, m23, m33; the
// decomposition works on the internal order m11, m12, m13, m22, m23, m33.
// The mean routines take and give stored metrics and leave their inputs as
// they were. Nothing here allocates or touches a session.

#include <cstdint>

namespace qv::tetra {

// Where the root finder's warnings go: the session's trace unit, a test's
// buffer, or nowhere (write null). Each call hands one whole text, "\n"
// inside marking its line ends.
struct AnisoTrace {
  void (*write)(void *data, const char *text) = nullptr;
  void *data = nullptr;
  void print(const char *format, ...) const __attribute__((format(printf, 2, 3)));
};

// Root kinds of the characteristic cubic.
constexpr int kRootsFailed = 0;
constexpr int kRootsDistinct = 1;
constexpr int kRootsDouble = 2;  // the double root in roots[0..1], the simple one in roots[2]
constexpr int kRootsTriple = 3;

// Roots of X^3 + aX^2 + bX + c; returns the root kind. Non-finite
// coefficients fail at once.
int tet_aniso_cubic_roots(double roots[3], double a, double b, double c, const AnisoTrace &trace = {});

// Unit eigenvectors e1, e2, e3 (9 reals) of a matrix in internal order for
// eigenvalues of the given root kind; returns 1, or 0 for a kind outside 1-3.
int tet_aniso_eigenvectors(int kind, const double matrix[6], const double eigenvalues[3], double vectors[9],
                           const AnisoTrace &trace = {});

// Eigenvalues and unit eigenvectors of a matrix in internal order. A matrix
// whose entries are all below 1e-300 gives zeros and the axes. Returns 1, or
// 0 when the root finder failed.
int tet_aniso_eigen_decompose(const double matrix[6], double eigenvalues[3], double vectors[9],
                              const AnisoTrace &trace = {});

// M = sum of eigenvalue_i e_i e_i^T, in internal order.
void tet_aniso_rebuild_metric(const double eigenvalues[3], const double vectors[9], double matrix[6]);

// Eigenvalues of a stored metric through its characteristic cubic; returns
// the root kind.
int tet_aniso_metric_eigenvalues(const double metric[6], double eigenvalues[3], const AnisoTrace &trace = {});

// Weighted log-means of stored metrics. They return false, with the result
// untouched, when a metric has an eigenvalue below 1e-100 (no logarithm),
// a decomposition fails or the mean's logarithm has an eigenvalue beyond
// 690 in magnitude: the caller keeps the metric it had. The weights are used
// as given. The in-place cores work on the caller's arrays and swap them
// back; the wrappers work on copies. The result may be one of the inputs.
bool tet_aniso_metric_mean2_inplace(const double weights[2], double *m1, double *m2, double *result,
                                    const AnisoTrace &trace = {});
bool tet_aniso_metric_mean3_inplace(const double weights[3], double *m1, double *m2, double *m3, double *result,
                                    const AnisoTrace &trace = {});
bool tet_aniso_metric_mean4_inplace(const double weights[4], double *m1, double *m2, double *m3, double *m4,
                                    double *result, const AnisoTrace &trace = {});
bool tet_aniso_metric_mean2(const double weights[2], const double *m1, const double *m2, double *result,
                            const AnisoTrace &trace = {});
bool tet_aniso_metric_mean3(const double weights[3], const double *m1, const double *m2, const double *m3,
                            double *result, const AnisoTrace &trace = {});
bool tet_aniso_metric_mean4(const double weights[4], const double *m1, const double *m2, const double *m3,
                            const double *m4, double *result, const AnisoTrace &trace = {});

// The session's trace: the kernel's trace unit of slot k when its trace
// switch is on, nowhere otherwise.
AnisoTrace tet_aniso_session_trace(std::int64_t k);

}  // namespace qv::tetra

#endif
