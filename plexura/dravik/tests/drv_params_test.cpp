/*
 * Writes session parameters as text by name, then checks the returned status, the text read back
 * and the fields and flag bits that hold the value. Each test builds its own Session, so it starts
 * from the defaults and leaves nothing in another test's parameters. Within a test the order of
 * calls matters, since a refused value is judged against what the last accepted one left behind.
 * The last test also changes the process locale and has to put it back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "plexura/dravik/tests/dravik_fixture.h"
#include "plexura/dravik/kernel/model/drv_session.h"

namespace {

using dravik_test::Context;

struct Session {
  Context c;
  // Declared after c because the session is created from c.context; the destructor body deletes
  // the session while c is still alive.
  drv_session *s = drv_session_new(c.context);
  ~Session() { drv_session_delete(s); }
  int set(const char *name, const char *value) { return drv_session_set_param(s, name, value); }
  std::string get(const char *name) {
    char value[256];
    // Nonzero filler, so the terminator that ends the returned string has to come from the getter.
    std::memset(value, '#', sizeof value);
    if (drv_session_get_param(s, name, value) != 0) return "<refused>";
    return value;
  }
};

TEST(DrvParams, DefaultsReadBack) {
  Session p;
  // The trailing r marks a relative value, printed with an exponent; absolute values print in
  // fixed notation.
  EXPECT_EQ(p.get("sewing_tolerance"), "5.000000e-04r");
  EXPECT_EQ(p.get("periodic_tolerance"), "0.000000e+00r");
  EXPECT_EQ(p.get("tags"), "respect");
  EXPECT_EQ(p.get("required_entities"), "respect");
  EXPECT_EQ(p.get("ridge_angle"), "45.000000");
  EXPECT_EQ(p.get("merge_edges"), "1");
  EXPECT_EQ(p.get("closed_geometry"), "0");
  EXPECT_EQ(p.get("create_tag_on_collision"), "1");
  EXPECT_EQ(p.get("max_number_of_threads"), "0");
  // Set-only names and unknown names are not read back.
  EXPECT_EQ(p.get("verbose"), "<refused>");
  EXPECT_EQ(p.get("eps_sewing"), "<refused>");
  EXPECT_EQ(drv_session_get_param(nullptr, "tags", nullptr), -1);
}

TEST(DrvParams, PairsKeepOneFormMeaningful) {
  Session p;
  const drv_tolerances &t = p.s->tolerances;
  EXPECT_EQ(p.set("tiny_edge_length", "0.01r"), 0);
  EXPECT_EQ(t.nano_relative, 0.01);
  // -1.0 marks the form not in use, so at most one of the two fields holds a real length here.
  EXPECT_EQ(t.nano_tolerance, -1.0);
  EXPECT_EQ(p.set("tiny_edge_length", "0.01"), 0);
  EXPECT_EQ(t.nano_tolerance, 0.01);
  EXPECT_EQ(t.nano_relative, -1.0);
  // No digits, a bare suffix, an overflowing double and a NaN are refused, and the 0.01 stored
  // before must survive.
  for (const char *refused : {"", "r", "x", "1e999", "nan"}) {
    EXPECT_EQ(p.set("tiny_edge_length", refused), -1) << refused;
    EXPECT_EQ(t.nano_tolerance, 0.01) << refused;
  }
  EXPECT_EQ(p.set("sewing_tolerance", "0.25"), 0);
  EXPECT_EQ(p.get("sewing_tolerance"), "0.250000");
  EXPECT_EQ(p.set("eps_xyz_global", "2e-3r"), 0);
  EXPECT_EQ(p.get("sewing_tolerance"), "2.000000e-03r");
  // A name writing one field leaves the other as it was.
  EXPECT_EQ(p.set("eps_sewing", "0.5"), 0);
  // Both forms now hold a value, 2e-3 relative and 0.5 absolute; the read shows the absolute one.
  EXPECT_EQ(t.sewing_relative, 2e-3);
  EXPECT_EQ(p.get("sewing_tolerance"), "0.500000");
}

TEST(DrvParams, SwitchesAndLowBitInts) {
  Session p;
  struct Case {
    const char *name, *value;
    int status;
    const std::uint8_t *flags;
    std::uint8_t bit;
    bool on;
  };
  const std::uint8_t *a = &p.s->flags_a, *b = &p.s->flags_b, *tags = &p.s->tolerances.tag_flags;
  // The rows run in order on one session: the refused "Yes" expects the bit that "yes" set, and
  // remove_nano_edges clears the bit set under the name remove_tiny_edges. Integers count by their
  // lowest bit, so 2 switches off and 3 switches on.
  const Case cases[] = {
      {"closed_geometry", "yes", 0, a, DRV_CLOSED_GEOMETRY, true},
      {"closed_geometry", "Yes", -1, a, DRV_CLOSED_GEOMETRY, true},
      {"merge_edges", "false", 0, a, DRV_MERGE_EDGES, false},
      {"remove_tiny_edges", "true", 0, b, DRV_REMOVE_NANO_EDGES, true},
      {"remove_nano_edges", "0", 0, b, DRV_REMOVE_NANO_EDGES, false},
      {"fix_topology", "2", 0, a, DRV_FIX_TOPOLOGY, false},
      {"fix_topology", "3", 0, a, DRV_FIX_TOPOLOGY, true},
      {"process_topology", "abc", -1, b, DRV_PROCESS_TOPOLOGY, true},
      {"process_topology", "99999999999", -1, b, DRV_PROCESS_TOPOLOGY, true},
      {"relax_precision", " 7", 0, tags, DRV_RELAX_PRECISION, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(p.set(c.name, c.value), c.status) << c.name << "=" << c.value;
    EXPECT_EQ((*c.flags & c.bit) != 0, c.on) << c.name << "=" << c.value;
  }
  EXPECT_EQ(p.set("no_such_name", "1"), -1);
  EXPECT_EQ(drv_session_set_param(nullptr, "debug", "1"), -1);
}

TEST(DrvParams, SideEffectsOfRefusals) {
  Session p;
  EXPECT_EQ(p.set("debug", "yes"), 0);
  EXPECT_EQ(p.s->tolerances.debug_copy, 1);
  // A planted 7 shows that even a refused value rewrites the copy from the session's own debug
  // field.
  p.s->tolerances.debug_copy = 7;
  EXPECT_EQ(p.set("debug", "maybe"), -1);
  EXPECT_EQ(p.s->debug, 1u);
  EXPECT_EQ(p.s->tolerances.debug_copy, 1);

  EXPECT_EQ(p.set("valid", "4"), 0);
  p.s->valid_copy = 0;
  EXPECT_EQ(p.set("valid", "many"), -1);
  EXPECT_EQ(p.s->tolerances.valid, 4);
  EXPECT_EQ(p.s->valid_copy, 4);

  EXPECT_EQ(p.set("propagate_tag_on_collapse", "1"), 0);
  // Propagation depends on creation, so switching creation off clears both bits.
  EXPECT_EQ(p.set("create_tag_on_collision", "no"), 0);
  EXPECT_EQ(p.s->tolerances.tag_flags & (DRV_CREATE_TAG_ON_COLLISION | DRV_PROPAGATE_TAG_ON_COLLAPSE), 0);
  EXPECT_EQ(p.set("propagate_tag_on_collapse", "1"), 0);
  // The value is refused, yet the propagation bit goes because creation is still off.
  EXPECT_EQ(p.set("create_tag_on_collision", "perhaps"), -1);
  EXPECT_EQ(p.s->tolerances.tag_flags & DRV_PROPAGATE_TAG_ON_COLLAPSE, 0);
}

TEST(DrvParams, VerboseMapsLevels) {
  Session p;
  struct Case {
    const char *value;
    int status, verbosity;
  };
  // Text without a number is accepted as 10, while numbers outside the range fail and keep the
  // last level, 100.
  const Case cases[] = {{"abc", 0, 10}, {"", 0, 10},     {"0", 0, 0},     {"4", 0, 20},
                        {"10", 0, 100}, {"12", -1, 100}, {"-1", -1, 100}, {"99999999999", -1, 100}};
  for (const Case &c : cases) {
    EXPECT_EQ(p.set("verbose", c.value), c.status) << c.value;
    EXPECT_EQ(p.s->verbosity, c.verbosity) << c.value;
    EXPECT_EQ(p.s->tolerances.trace_level, c.verbosity) << c.value;
  }
}

TEST(DrvParams, KeywordsAndWords) {
  Session p;
  EXPECT_EQ(p.set("required_entities", "Respect"), -1);
  EXPECT_EQ(p.set("required_entities", "clear"), 0);
  EXPECT_EQ(p.get("required_entities"), "clear");
  EXPECT_EQ(p.set("tags", "ignore"), 0);
  EXPECT_EQ(p.get("tags"), "ignore");
  EXPECT_EQ(p.get("required_entities"), "clear");
  // With the whole mask set, the bits match no keyword, so the read is refused.
  p.s->tolerances.tag_flags |= DRV_TAGS_MASK;
  EXPECT_EQ(p.get("tags"), "<refused>");

  EXPECT_EQ(p.set("debug_directory", "   "), 0);
  EXPECT_STREQ(p.s->debug_directory, ".");
  EXPECT_EQ(p.s->debug_directory_set, 0u);
  // Leading blanks are skipped and the name ends at the next blank.
  EXPECT_EQ(p.set("debug_directory", "  out/dbg trailing words"), 0);
  EXPECT_STREQ(p.s->debug_directory, "out/dbg");
  EXPECT_EQ(p.s->debug_directory_set, 1u);
  // 255 characters is the longest name accepted; one more is refused and the old name stays.
  EXPECT_EQ(p.set("debug_directory", std::string(256, 'd').c_str()), -1);
  EXPECT_STREQ(p.s->debug_directory, "out/dbg");
  EXPECT_EQ(p.set("debug_directory", std::string(255, 'd').c_str()), 0);
  EXPECT_EQ(std::strlen(p.s->debug_directory), 255u);

  EXPECT_EQ(p.set("progress_max", "30"), 0);
  EXPECT_EQ(p.s->progress_max, 30);
}

TEST(DrvParams, LongRealsStayInTheBuffer) {
  Session p;
  // In fixed notation 1e300 needs 301 digits before the point, more than the 256 bytes in
  // Session::get.
  EXPECT_EQ(p.set("ridge_angle", "1e300"), 0);
  const std::string text = p.get("ridge_angle");
  EXPECT_LT(text.size(), 256u);
  EXPECT_EQ(text, "1.000000e+300");
}

TEST(DrvParams, NumbersIgnoreTheApplicationLocale) {
  const char *german = std::setlocale(LC_ALL, "de_DE.UTF-8");
  // A null result leaves the locale unchanged, so the skip below has nothing to restore.
  if (!german) german = std::setlocale(LC_ALL, "fr_FR.UTF-8");
  if (!german) GTEST_SKIP() << "no locale with a decimal comma";
  Session p;
  EXPECT_EQ(p.set("ridge_angle", "12.5"), 0);
  EXPECT_EQ(p.s->tolerances.ridge_angle, 12.5);
  EXPECT_EQ(p.get("ridge_angle"), "12.500000");
  // The checks above are EXPECT, not ASSERT, so a failure still reaches this reset of the
  // process-wide locale.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
