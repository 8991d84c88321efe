#ifndef QUORVANE_EXPORT_H
#define QUORVANE_EXPORT_H

/* Marks a function of the public C interface; everything else is hidden. */
#if defined(__GNUC__)
#define QUORVANE_API __attribute__((visibility("default")))
#else
#define QUORVANE_API
#endif

#ifdef __cplusplus
#define QUORVANE_BEGIN_DECLS extern "C" {
#define QUORVANE_END_DECLS }
#else
#define QUORVANE_BEGIN_DECLS
#define QUORVANE_END_DECLS
#endif

#endif
