#ifndef QV_SESSION_BANNER_H
#define QV_SESSION_BANNER_H

// The text block a session prints when it starts and when it ends. Internal:
// every library compiles its own hidden copy of this module.

#include <cstddef>
#include <ctime>

struct session_banner_t;

// `core_version` heads the module list (null: no such line); the core's port
// (core/port/core_banner_port.h) passes the core's own.
session_banner_t *session_banner_new(const char *product_name, const char *release_line,
                                     const char *build_date, const char *rights_line, const char *core_version);
void session_banner_delete(session_banner_t *banner);
int session_banner_set_level(session_banner_t *banner, int level);
int session_banner_add_module(session_banner_t *banner, const char *text);
int session_banner_add_line(session_banner_t *banner, const char *text);
int session_banner_build_text(session_banner_t *banner);
const char *session_banner_get_text(session_banner_t *banner);
int session_banner_build_end_text(session_banner_t *banner);
const char *session_banner_get_end_text(session_banner_t *banner);

int format_time_of_day(char *buffer, std::size_t size);
int format_date(char *buffer, std::size_t size);
char *get_system_description();  // release with quorvane_free

std::size_t bounded_strlen(const char *text, std::size_t bound);
char *bounded_strdup(const char *text, std::size_t bound);
// Appends to a text of capacity `size` (terminator included); stops at the end.
void bounded_strcat(char *text, const char *tail, std::size_t size);
void bounded_append_repeated_char(char *text, char c, std::size_t count, std::size_t size);

// Where the banner reads the clock; tests replace it to simulate a failure.
using session_banner_clock_fn = int (*)(std::time_t *now);
extern session_banner_clock_fn session_banner_clock;

#endif
