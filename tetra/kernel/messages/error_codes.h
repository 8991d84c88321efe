#ifndef QV_TETRA_ERROR_CODES_H
#define QV_TETRA_ERROR_CODES_H

// The kernel's error codes: translation of its legacy numbers to the
// library's current four-digit codes, their texts, and seterr, the single
// entry through which the kernel raises an error by code.

#include <cstdint>
#include <string_view>

// The current code of a legacy code, ignoring the session (-code when the
// table does not hold it).
std::int64_t tet_translate_legacy_code(std::int64_t code);
// As session k shows it: unchanged when k keeps the legacy numbers.
std::int64_t tet_translate_error_code(std::int64_t k, std::int64_t code);
std::int64_t tet_translate_error_code_by_value(std::int64_t k, std::int64_t code);

// "%04d" of the translated code, or "%05d" of the legacy one, in a static
// buffer of 8 bytes (per thread); "*******" when the text would not fit.
const char *tet_new_error_code_text(std::int64_t k, std::int64_t code);
// The same into a caller's text of `length` characters, blank-padded.
void newcodstr(char *text, std::int64_t length, std::int64_t k, std::int64_t code);

// The legacy code of the error being raised (CODERR).
void tet_get_error_code(std::int64_t k, std::int64_t &code);

// Raises the error `code` for session k: plain failure (25), fatal stop,
// counted warning (160, 161), fatal with a message (9997), or a report
// through the message printer with LPLMEM set. Fatal codes end the run
// through tet_abort_run, which does not return.
void seterr(std::int64_t k, std::int64_t code);

// One error line on the session's printer unit: "  ERR " for code > 0,
// "  WAR " for code < 0 (with the translation of -code), the text alone for 0.
void mywrite(std::int64_t k, std::int64_t code, std::string_view routine, std::string_view text);

#endif
