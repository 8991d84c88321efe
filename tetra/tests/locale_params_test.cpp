// The tetrahedral mesher's and the proximity sizer's numeric parameters read
// the same under a decimal-comma locale as under "C".

#include <gtest/gtest.h>

#include <clocale>
#include <vector>

#include "quorvane/proximity.h"
#include "quorvane/tetra.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using tetra_test::SessionTest;
using Reader = double (*)(const quorvane_tetra_session_t *);

#define FIELD(f) [](const quorvane_tetra_session_t *s) { return static_cast<double>(s->parameters->f); }

struct Setting {
  const char *name, *value;
  Reader read;
};

// Every real parameter, with a fraction that a decimal-comma reading loses.
const Setting kSettings[] = {
    {"gradation", "1.375", FIELD(gradation)},
    {"maxpropa", "1.625", FIELD(maxpropa)},
    {"volume_proximity_gradation", "1.25", FIELD(volume_proximity_gradation)},
    {"scale", "2.5e-1", FIELD(scale)},
    {"progress_heartbeat", "0.75", FIELD(progress_heartbeat)},
    {"hmin", "0.125", FIELD(hmin)},
    {"hmax", "4.5", FIELD(hmax)},
    {"QualTarget", "0.3", FIELD(QualTarget)},
    {"forcegradation", "2.9", FIELD(forcegradation)},
};

struct TetraLocale : SessionTest {
  std::vector<double> set_all() {
    quorvane_tetra_session_t *other = add_session();
    std::vector<double> values;
    for (const Setting &s : kSettings) {
      EXPECT_EQ(quorvane_tetra_set_param(other, s.name, s.value), 0) << s.name;
      values.push_back(s.read(other));
    }
    remove_session(other);
    return values;
  }
};

TEST_F(TetraLocale, ParametersReadTheSameUnderADecimalCommaLocale) {
  ASSERT_TRUE(std::setlocale(LC_ALL, "C"));
  const std::vector<double> c = set_all();
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no decimal-comma locale installed (tools/install-deps.sh makes one)";
  const std::vector<double> comma = set_all();
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(comma, c);
  EXPECT_EQ(c[0], 1.375);
}

TEST(ProximityLocale, ParametersReadTheSameUnderADecimalCommaLocale) {
  // A real the proximity sizer refuses out of its range under "C" must be
  // refused under a decimal-comma locale too, and one it takes taken.
  auto statuses = [] {
    quorvane_context_t *context = quorvane_context_new();
    quorvane_proximity_session_t *s = quorvane_proximity_session_new(context);
    std::vector<int> out;
    for (const char *value : {"0.5", "1.5", "1e-3", "2.5e2", "abc"}) {
      out.push_back(quorvane_proximity_set_param(s, "gradation", value));
      out.push_back(quorvane_proximity_set_param(s, "cosangle", value));
    }
    out.push_back(quorvane_proximity_check_params(s));
    quorvane_proximity_session_delete(s);
    quorvane_context_delete(context);
    return out;
  };
  ASSERT_TRUE(std::setlocale(LC_ALL, "C"));
  const std::vector<int> c = statuses();
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no decimal-comma locale installed";
  const std::vector<int> comma = statuses();
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(comma, c);
}

}  // namespace
