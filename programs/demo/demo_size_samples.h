#ifndef QV_DEMO_SIZE_SAMPLES_H
#define QV_DEMO_SIZE_SAMPLES_H

// Sample size and metric callbacks of the shapes an application hands to the
// core: fixed answers chosen by an id, a type or the position of a point.
// Nothing in the program calls them; each returns 0.

int demo_sample_pair_by_id(int id, double *a, double *b);
int demo_sample_quad_by_id(int id, double *a, double *b, double *c, double *d);
int demo_sample_wide_quad_by_id(int id, double *a, double *b, double *c, double *d);
int demo_sample_size_by_id(int id, double *size);
int demo_sample_size_by_type(int type, double *size);
int demo_sample_size_by_type_ignoring(int type, int ignored, double *size);
int demo_sample_constant_size(int ignored, double *size);
int demo_sample_count_by_id(int id, int *count);
int demo_sample_pair_every_third(int id, double *a, double *b);
int demo_sample_odd_flag(int id, int *flag);
int demo_sample_zero_count(int *count);
int demo_sample_size_at_point(const double point[3], double *size);
// Symmetric metric as (m11, m12, m22, m13, m23, m33).
int demo_sample_metric_at_point(const double point[3], double metric[6]);

#endif
