#ifndef QV_WALK_RULES_H
#define QV_WALK_RULES_H

// What a robust point-location walk does in a triangle, by the signs (+1,
// 0, -1, each within a tolerance) of the three areas that the point makes
// with the sides: a hit (with the side the point lies on, or -1), or the
// order in which to try the neighbours. Side k is opposite vertex k.

namespace qv {

struct walk_rule {
  bool found;
  int across;
  int order[3];
};

constexpr walk_rule make_walk_rule(int s0, int s1, int s2) {
  if (s0 == 1 && s1 == 1 && s2 == 1) return {true, -1, {}};
  if (s0 == 1 && s1 == 1 && s2 == 0) return {true, 2, {}};
  if (s0 == 1 && s1 == 0 && s2 == 1) return {true, 1, {}};
  if (s0 == 0 && s1 == 1 && s2 == 1) return {true, 0, {}};
  if (s0 == -1) {
    if (s1 == 1 || (s1 == 0 && s2 == -1)) return {false, -1, {0, 2, 1}};
    return {false, -1, {0, 1, 2}};
  }
  if (s0 == 1) {
    if (s1 == -1 && s2 == 1) return {false, -1, {1, 0, 2}};
    if (s1 == -1 && s2 == 0) return {false, -1, {2, 1, 0}};
    if (s1 == 1) return {false, -1, {2, 0, 1}};
    return {false, -1, {1, 2, 0}};
  }
  if (s1 == 1) return {false, -1, {2, 0, 1}};
  if (s1 == -1) return s2 == 1 ? walk_rule{false, -1, {1, 0, 2}} : walk_rule{false, -1, {1, 2, 0}};
  return s2 == 1 ? walk_rule{false, -1, {0, 1, 2}} : walk_rule{false, -1, {2, 1, 0}};
}

struct walk_rule_table {
  walk_rule rules[27];
  constexpr walk_rule_table() : rules() {
    for (int i = 0; i < 27; ++i) rules[i] = make_walk_rule(i / 9 - 1, (i / 3) % 3 - 1, i % 3 - 1);
  }
};

inline constexpr walk_rule_table kWalkRules;

// The rule for signs s0, s1, s2 in {-1, 0, 1}.
inline const walk_rule &walk_rule_for(int s0, int s1, int s2) {
  return kWalkRules.rules[(s0 + 1) * 9 + (s1 + 1) * 3 + s2 + 1];
}

}  // namespace qv

#endif
