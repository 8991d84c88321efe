#ifndef QV_TEST_PARAM_PAGE_H
#define QV_TEST_PARAM_PAGE_H

// A library's page lists its parameters in a table between the lines
// "<!-- parameters of NAME -->" and "<!-- end of parameters -->", one row a
// parameter in the library's order:
//   | `name` (other names after it) | kind | range | default | what it does |
// param_page_faults compares the rows with the library's definitions and
// answers what differs ("" when nothing does): every parameter named, in
// order; the kind as the table reads it; a keyword's words, a boolean's
// yes/no and a bounded number's bounds as the range; the default text of a
// parameter that has one within its default cell.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/session/param_table.h"

namespace qv_test {

inline std::string param_kind_word(qv::param_kind kind) {
  switch (kind) {
    case qv::param_kind::boolean: return "boolean";
    case qv::param_kind::integer: return "integer";
    case qv::param_kind::real: return "real";
    case qv::param_kind::size: return "size";
    case qv::param_kind::keyword: return "word";
    case qv::param_kind::text: return "text";
  }
  return "";
}

inline std::string param_number_text(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

// The range the table holds: "" when it leaves it to the page (a number
// over its whole type, or a text).
inline std::string param_range_text(const qv::param_def &def) {
  switch (def.kind) {
    case qv::param_kind::boolean: return "yes, no";
    case qv::param_kind::keyword: {
      std::string words;
      for (const char *c = def.keywords ? def.keywords : ""; *c; ++c) words += *c == '|' ? std::string(", ") : std::string(1, *c);
      return words;
    }
    case qv::param_kind::text: return "";
    default: break;
  }
  const bool integer = def.kind == qv::param_kind::integer;
  const double lowest = integer ? -2147483648.0 : -1.7976931348623157e308;
  const double highest = integer ? 2147483647.0 : 1.7976931348623157e308;
  const bool low = def.min > lowest, high = def.max < highest;
  const std::string a = param_number_text(def.min), b = param_number_text(def.max);
  if (low && high) return a + " to " + b;
  if (low) return ((def.flags & qv::kMinOpen) ? "above " : "") + a + ((def.flags & qv::kMinOpen) ? "" : " or more");
  if (high) return ((def.flags & qv::kMaxOpen) ? "below " : "") + b + ((def.flags & qv::kMaxOpen) ? "" : " or less");
  return "";
}

inline std::vector<std::string> split_cells(const std::string &row) {
  std::vector<std::string> cells;
  std::string cell;
  bool code = false;
  for (std::size_t i = 1; i < row.size(); ++i) {
    const char c = row[i];
    if (c == '`') code = !code;
    if (c == '|' && !code && row[i - 1] != '\\') {
      const std::size_t from = cell.find_first_not_of(' '), to = cell.find_last_not_of(' ');
      cells.push_back(from == std::string::npos ? "" : cell.substr(from, to - from + 1));
      cell.clear();
    } else {
      cell += c;
    }
  }
  return cells;
}

inline std::string param_page_faults(const std::string &page, const std::string &name, const qv::param_def *defs,
                                     int count) {
  std::ifstream in(page);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  const std::string begin = "<!-- parameters of " + name + " -->", end = "<!-- end of parameters -->";
  const std::size_t from = text.find(begin);
  if (from == std::string::npos) return page + " has no line " + begin + "\n";
  const std::size_t to = text.find(end, from);
  std::istringstream table(text.substr(from, to - from));
  std::string faults;
  int at = 0;
  for (std::string row; std::getline(table, row);) {
    if (row.rfind("| `", 0) != 0) continue;
    const std::vector<std::string> cells = split_cells(row);
    const std::size_t tick = cells.empty() ? std::string::npos : cells[0].find('`', 1);
    const std::string named = tick == std::string::npos ? "" : cells[0].substr(1, tick - 1);
    if (at >= count) {
      faults += "the page names " + named + ", which the library does not have\n";
      continue;
    }
    const qv::param_def &def = defs[at++];
    const std::string where = std::string(def.name) + ": ";
    if (named != def.name) {
      faults += "row " + std::to_string(at) + " names " + named + ", the library's parameter is " + def.name + "\n";
      continue;
    }
    if (cells.size() < 5) {
      faults += where + "the row has " + std::to_string(cells.size()) + " cells, not 5\n";
      continue;
    }
    if (cells[1] != param_kind_word(def.kind)) faults += where + "kind " + cells[1] + ", not " + param_kind_word(def.kind) + "\n";
    const std::string range = param_range_text(def);
    if (!range.empty() && cells[2].rfind(range, 0) != 0) faults += where + "range " + cells[2] + ", not " + range + "\n";
    if (def.default_text && cells[3].find(def.default_text) == std::string::npos)
      faults += where + "default " + cells[3] + " lacks " + def.default_text + "\n";
    if (cells[4].empty()) faults += where + "no text says what it does\n";
  }
  for (; at < count; ++at) faults += std::string("the page lacks ") + defs[at].name + "\n";
  return faults;
}

}  // namespace qv_test

#endif
