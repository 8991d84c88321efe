/*
 * Gives fixed sample sizes, counts, flags and metrics, computed from an id, a type or a point
 * alone, so equal arguments give equal answers. Results go through the output pointers, which must
 * be valid, and the return value is 0 throughout. The metric sample takes its first entry from the
 * point-size sample.
 */
#include "programs/demo/demo_size_samples.h"

#include <cmath>

int demo_sample_pair_by_id(int id, double *a, double *b) {
  // Comparing with 0 keeps negative odd ids odd, since -3 % 2 is -1.
  const bool odd = id % 2 != 0;
  *a = odd ? 0.1 : 0.02;
  *b = odd ? 0.5 : 1.0;
  return 0;
}

int demo_sample_quad_by_id(int id, double *a, double *b, double *c, double *d) {
  const bool odd = id % 2 != 0;
  *a = odd ? 0.0 : 1.0;
  *b = 0.0;
  *c = odd ? 10.0 : 0.1;
  *d = odd ? 10.0 : 1.0;
  return 0;
}

int demo_sample_wide_quad_by_id(int id, double *a, double *b, double *c, double *d) {
  const bool odd = id % 2 != 0;
  *a = odd ? 0.0 : 5.0;
  *b = 0.0;
  *c = odd ? 5000.0 : 100.0;
  *d = odd ? 5000.0 : 500.0;
  return 0;
}

int demo_sample_size_by_id(int id, double *size) {
  *size = id % 2 != 0 ? 20.0 : 10.0;
  return 0;
}

int demo_sample_size_by_type(int type, double *size) {
  *size = type == 6 ? 0.1 : 0.5;
  return 0;
}

int demo_sample_size_by_type_ignoring(int type, int, double *size) {
  return demo_sample_size_by_type(type, size);
}

int demo_sample_constant_size(int, double *size) {
  *size = 0.5;
  return 0;
}

int demo_sample_count_by_id(int id, int *count) {
  *count = id == 6 ? 21 : 12;
  return 0;
}

// Id 0 counts as a multiple of three.
int demo_sample_pair_every_third(int id, double *a, double *b) {
  const bool third = id % 3 == 0;
  *a = third ? 0.5 : 0.0;
  *b = third ? 0.01 : 0.0;
  return 0;
}

int demo_sample_odd_flag(int id, int *flag) {
  *flag = id % 2 == 1 ? 1 : 0;
  return 0;
}

int demo_sample_zero_count(int *count) {
  *count = 0;
  return 0;
}

int demo_sample_size_at_point(const double point[3], double *size) {
  // A tenth of the distance from the origin: the point (0, 0, 20) gives 2 and so the size 0.01.
  // The bounds below must stay ascending, as the first match wins.
  const double r = 0.1 * std::sqrt(point[0] * point[0] + point[1] * point[1] + point[2] * point[2]);
  if (r < 1e-4)
    *size = 0.01;
  else if (r < 0.001)
    *size = 0.001;
  else if (r < 0.005)
    *size = 0.005;
  else if (r < 0.5)
    *size = 0.1;
  else if (r < 1.0)
    *size = 1.0;
  else if (r < 3.0)
    *size = 0.01;
  else
    *size = 5.0;
  return 0;
}

int demo_sample_metric_at_point(const double point[3], double metric[6]) {
  double size = 0.0;
  demo_sample_size_at_point(point, &size);
  // An inverse squared size, so 0.1 gives 100. Every branch of the size sample is positive, which
  // keeps the division finite.
  metric[0] = 1.0 / (size * size);
  metric[1] = 0.0;
  metric[2] = 1.0;
  metric[3] = 0.0;
  metric[4] = 0.0;
  metric[5] = 1.0 / 9.0;
  return 0;
}
