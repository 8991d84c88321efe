// The mesher's 21 parameters by name, each value read from text as its
// syntax says; the repair of the stored values before a run and the
// automatic subdomain count.

#include <cstring>

#include "common/numerics/number_io.h"
#include "skarven/session/skv_session.h"

namespace {

// The kind decides both how the text is parsed and the type written to the session: real and size
// write doubles; integer, boolean and keyword write ints.
enum class syntax { real, integer, boolean, size, keyword };

struct keyword_entry {
  const char *word;
  int value;
};

// One row ties a name to the byte offset of its session field. The offset carries no type, so
// `kind` must agree with the field's declared type; changing one without the other still compiles
// but writes the wrong bytes.
struct param_entry {
  const char *name;
  syntax kind;
  std::size_t field;           // offset of the (absolute) field
  std::size_t relative_field;  // size: offset of the relative field
  const keyword_entry *words;  // keyword: the words, ended by a null word
};

// The lookup has no length to go by and stops at the null word, so each list must keep that last
// entry. Two words may share a value, as "iso" and "isotropic" do.
constexpr keyword_entry kLayerModes[] = {{"global", 1}, {"local", 2}, {nullptr, 0}};
constexpr keyword_entry kGenerations[] = {{"regular", 0}, {"orthogonal", 1}, {nullptr, 0}};
constexpr keyword_entry kMetrics[] = {{"isotropic", 0}, {"iso", 0}, {"anisotropic", 1}, {"aniso", 1}, {nullptr, 0}};
constexpr keyword_entry kLevels[] = {{"light", 10}, {"standard", 20}, {"strong", 30}, {nullptr, 0}};

#define SKV_FIELD(f) offsetof(skv_session, f)
// Row order has no effect on the result, since names are compared exactly and are unique. Size
// rows need both offsets and keyword rows need a word list.
const param_entry kParams[] = {
    {"boundary_layer_height", syntax::real, SKV_FIELD(boundary_layer_height), 0, nullptr},
    {"boundary_layer_progression", syntax::real, SKV_FIELD(boundary_layer_progression), 0, nullptr},
    {"boundary_layer_size_mode", syntax::keyword, SKV_FIELD(boundary_layer_size_mode), 0, kLayerModes},
    {"debug", syntax::boolean, SKV_FIELD(debug), 0, nullptr},
    {"discard_subdomains", syntax::boolean, SKV_FIELD(discard_subdomains), 0, nullptr},
    {"element_generation", syntax::keyword, SKV_FIELD(element_generation), 0, kGenerations},
    {"generate_boundary_layer", syntax::boolean, SKV_FIELD(generate_boundary_layer), 0, nullptr},
    {"gradation", syntax::real, SKV_FIELD(gradation), 0, nullptr},
    {"max_number_of_threads", syntax::integer, SKV_FIELD(max_number_of_threads), 0, nullptr},
    {"max_size", syntax::size, SKV_FIELD(max_size), SKV_FIELD(max_size_relative), nullptr},
    {"merge_subdomains", syntax::boolean, SKV_FIELD(merge_subdomains), 0, nullptr},
    {"metric", syntax::keyword, SKV_FIELD(metric), 0, kMetrics},
    {"metric_subsegment_length", syntax::real, SKV_FIELD(metric_subsegment_length), 0, nullptr},
    {"metric_subsegment_level", syntax::integer, SKV_FIELD(metric_subsegment_level), 0, nullptr},
    {"min_size", syntax::size, SKV_FIELD(min_size), SKV_FIELD(min_size_relative), nullptr},
    {"number_of_subdomains", syntax::integer, SKV_FIELD(number_of_subdomains), 0, nullptr},
    {"optimisation", syntax::boolean, SKV_FIELD(optimisation), 0, nullptr},
    {"optimisation_level", syntax::keyword, SKV_FIELD(optimisation_level), 0, kLevels},
    {"output_interfaces", syntax::boolean, SKV_FIELD(output_interfaces), 0, nullptr},
    {"valid", syntax::boolean, SKV_FIELD(valid), 0, nullptr},
    {"verbose", syntax::integer, SKV_FIELD(verbose), 0, nullptr},
};
#undef SKV_FIELD

// The leading number of the text as a scan would take it; the rest ignored.
bool leading_real(const char *text, double &out) {
  const char *end = nullptr;
  return qv::parse_real(text, text + std::strlen(text), out, &end);
}

bool leading_integer(const char *text, int &out) {
  const char *end = nullptr;
  return qv::parse_int(text, text + std::strlen(text), out, &end);
}

// Nothing is checked here: the offset must be that of a field of type T.
template <class T>
T &field(skv_session *session, std::size_t offset) {
  return *reinterpret_cast<T *>(reinterpret_cast<char *>(session) + offset);
}

}  // namespace

// Returns 0 once a value is stored, and -1 for a null argument, an unknown name or unreadable
// text. Each case parses into a local first, so a refused value leaves the session as it was.
// Ranges are not checked here; skv_normalise_parameters replaces some out-of-range values later.
extern "C" quorvane_status_t quorvane_skarven_set_param(quorvane_skarven_session_t *session, const char *name,
                                                       const char *value) {
  if (!session || !name || !value) return -1;
  for (const param_entry &p : kParams) {
    if (std::strcmp(p.name, name) != 0) continue;
    switch (p.kind) {
      case syntax::real: {
        double x = 0;
        if (!leading_real(value, x)) return -1;
        field<double>(session, p.field) = x;
        return 0;
      }
      case syntax::integer: {
        int x = 0;
        if (!leading_integer(value, x)) return -1;
        field<int>(session, p.field) = x;
        return 0;
      }
      case syntax::boolean: {
        // -1 marks that no word matched. The comparison is exact, so "Yes" is refused.
        int x = -1;
        for (const char *word : {"yes", "1", "true"})
          if (std::strcmp(value, word) == 0) x = 1;
        for (const char *word : {"no", "0", "false"})
          if (std::strcmp(value, word) == 0) x = 0;
        if (x < 0) return -1;
        field<int>(session, p.field) = x;
        return 0;
      }
      case syntax::size: {
        const std::size_t n = std::strlen(value);
        double x = 0;
        // The empty text is refused first because value[n - 1] is read below.
        if (n == 0 || !leading_real(value, x)) return -1;
        // Only the very last character makes a size relative: "0.1r" stores 0.1 in the relative
        // field, "0.1" in the absolute one.
        const bool relative = value[n - 1] == 'r';
        field<double>(session, relative ? p.relative_field : p.field) = x;
        // The other form is set to -1, so the latest call wins and at most one of the two stays in
        // force.
        field<double>(session, relative ? p.field : p.relative_field) = -1.0;
        return 0;
      }
      case syntax::keyword:
        for (const keyword_entry *k = p.words; k->word; ++k)
          if (std::strcmp(k->word, value) == 0) {
            field<int>(session, p.field) = k->value;
            return 0;
          }
        return -1;
    }
  }
  return -1;
}

// One subdomain per 50000 vertices, kept within 1 to 32. A failed count query gives 1.
int skv_automatic_subdomain_count(quorvane_mesh_t *mesh) {
  int vertices = 0, triangles = 0;
  if (quorvane_mesh_get_vertex_count(mesh, &vertices) != 0 || quorvane_mesh_get_triangle_count(mesh, &triangles) != 0)
    return 1;
  // Integer division: 49999 vertices give 0, raised to 1; 260000 give 5; from 1600000 on the
  // result is 32.
  const int n = vertices / 50000;
  return n < 1 ? 1 : n > 32 ? 32 : n;
}

int skv_normalise_parameters(skv_session *s) {
  // A positive count set by the caller is kept. Without an input mesh there is nothing to count,
  // and the value becomes 0.
  if (s->number_of_subdomains <= 0) s->number_of_subdomains = s->input_mesh ? skv_automatic_subdomain_count(s->input_mesh) : 0;
  // Ordered comparisons: a NaN stays as it is.
  if (s->gradation <= 0) s->gradation = 1.05;
  // Also turns the -1 left by a relative size into 0; the relative field itself is not touched.
  if (s->min_size < 0) s->min_size = 0.0;
  if (s->max_size < 0) s->max_size = 0.0;
  if (s->boundary_layer_height < 0) s->boundary_layer_height = 0.0;
  // Unlike gradation, a progression of exactly 0 is kept; only negative values become 1.
  if (s->boundary_layer_progression < 0) s->boundary_layer_progression = 1.0;
  return 0;
}
