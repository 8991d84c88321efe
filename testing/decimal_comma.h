#ifndef QV_TEST_DECIMAL_COMMA_H
#define QV_TEST_DECIMAL_COMMA_H

// Puts the process in a locale whose decimal point is a comma (de_DE.UTF-8,
// built with localedef into the test's directory when the system lacks
// it). False when none can be had; the caller then skips. The locale stays
// for the rest of the test process.
bool use_decimal_comma_locale();

#endif
