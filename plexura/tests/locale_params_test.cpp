// The surface mesher's numeric parameters read and answer the same under a
// decimal-comma locale as under "C": a host program's locale never changes
// a size, an angle or a ratio.

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/plexura.h"

namespace {

struct Setting {
  const char *name, *value;
};

// Reals, relative sizes and a truncated integer, each with a fraction that
// a decimal-comma reading would lose.
const Setting kSettings[] = {
    {"anisotropic_ratio", "2.75"},
    {"geometric_approximation_angle", "12.5"},
    {"geometric_approximation_angle_on_surface", "8.25"},
    {"geometric_approximation_angle_on_curve", "9.5e0"},
    {"chordal_error", "0.125r"},
    {"geometric_tolerance", "0.0625"},
    {"global_physical_size", "2.5"},
    {"max_size", "0.75r"},
    {"min_size", "0.015625"},
    {"gradation", "1.375"},
    {"volume_gradation", "1.5"},
    {"gradation_iterations", "3.9"},
    {"volume_proximity_ratio", "0.35"},
    {"periodic_tolerance", "1.5e-3"},
    {"periodic_tolerance_relative", "2.5e-4"},
};

struct Outcome {
  std::vector<int> statuses;
  std::vector<std::string> answers;
};

Outcome set_and_answer() {
  Outcome out;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  for (const Setting &s : kSettings) out.statuses.push_back(quorvane_plexura_set_param(session, s.name, s.value));
  for (const Setting &s : kSettings) {
    char answer[QUORVANE_PLEXURA_PARAM_BUFFER_SIZE] = "";
    out.statuses.push_back(quorvane_plexura_get_param(session, s.name, answer));
    out.answers.emplace_back(answer);
  }
  quorvane_plexura_session_delete(session);
  quorvane_context_delete(context);
  return out;
}

TEST(PlexuraLocale, ParametersReadAndAnswerTheSameUnderADecimalCommaLocale) {
  ASSERT_TRUE(std::setlocale(LC_ALL, "C"));
  const Outcome c = set_and_answer();
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no decimal-comma locale installed (tools/install-deps.sh makes one)";
  const Outcome comma = set_and_answer();
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(comma.statuses, c.statuses);
  ASSERT_EQ(comma.answers.size(), c.answers.size());
  for (std::size_t i = 0; i < c.answers.size(); ++i) {
    EXPECT_EQ(comma.answers[i], c.answers[i]) << kSettings[i].name;
    EXPECT_EQ(c.answers[i].find(','), std::string::npos) << kSettings[i].name << ": " << c.answers[i];
  }
  // The fractions survive: 1.375 is not read as 1.
  EXPECT_EQ(c.answers[9], "1.375000");
}

}  // namespace
