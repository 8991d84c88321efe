// qv-lissora's output names: derived from the input before anything is
// read, then refused when they would destroy a file, clash or carry the
// wrong extension.

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/support/output_path.h"

#include "programs/lissora/lsr_program.h"
#include "quorvane/alloc.h"

// Fills the empty slots of s.output and then tests the whole set. Index k means the same output in
// this table, in s.output and in s.save, with 0 the mesh and 1 the size map.
// lsr_derive_output_names has to run before lsr_check_output_names, because the check skips unset
// slots and would miss a name derived later. Derived names come from quorvane_malloc and belong to
// the settings, so replacing one means releasing it with quorvane_free. The suffix column serves
// only runs outside legacy mode.
const lsr_output_kind lsr_output_kinds[lsr_output_count] = {
    {"mesh", "_lissora.mesh"},
    {"sizemap", "_lissora.sol"},
    {"quality", "_lissora_quality.bb"},
    {"eigen_metric", "_lissora_eigen_metric.bb"},
    {"proximity", "_lissora_proximity.bb"},
    {"Gaussian_curvatures", "_lissora_Gaussian_curvatures.bb"},
    {"face_coplanarity", "_lissora_face_coplanarity.bb"},
    {"vertex_degree", "_lissora_vertex_degree.bb"},
    {"average_edge_length", "_lissora_average_edge_length.bb"},
    {"average_radius", "_lissora_average_radius.bb"},
    {"gradation_check", "_lissora_gradation_check.bb"},
    {"map_check", "_lissora_map_check.bb"},
};

namespace {

// The format goes straight to printf, so it must take exactly two strings, the kind first and the
// name second.
void trace_derived(const lsr_run_settings &s, const char *format, const char *kind, const char *name) {
  if (s.debug) std::printf(format, kind, name);
}

std::string with_suffix(const char *name, const char *suffix) { return std::string(name) + suffix; }

// VISIT(file) for every file the run writes (a two-file mesh is its .points
// and .faces); false as soon as one is refused.
template <class Visit>
bool for_each_output(const lsr_run_settings &s, Visit visit) {
  for (int k = 0; k < lsr_output_count; ++k) {
    if (!s.output[k]) continue;
    if (k == 0 && s.two_files) {
      // Each pointer dies with its temporary string at the end of this condition: a visitor that
      // keeps a name must copy it.
      if (!visit(with_suffix(s.output[0], ".points").c_str()) || !visit(with_suffix(s.output[0], ".faces").c_str()))
        return false;
    } else if (!visit(s.output[k])) {
      return false;
    }
  }
  return true;
}

// No output may be one of the files the run reads, by any name (another
// spelling, a link, a hard link): the mesh (or, in legacy mode, the file
// found for it and a .points/.faces pair), the size map and the legacy
// size map guessed beside the mesh.
bool refuse_outputs_over_inputs(const lsr_run_settings &s) {
  std::vector<std::string> inputs;
  for (const char *name : {s.input, s.candidate_name, s.sizemap_input})
    if (name) inputs.emplace_back(name);
  if (s.legacy && s.input) {
    inputs.push_back(with_suffix(s.input, ".points"));
    inputs.push_back(with_suffix(s.input, ".faces"));
  }
  // Without an explicit size map, "part.mesh" makes "part.bb" count as an input too.
  if (s.legacy && !s.sizemap_input && s.candidate_name) {
    if (char *guess = lsr_replace_suffix(s.candidate_name, '.', ".bb")) {
      inputs.emplace_back(guess);
      quorvane_free(guess);
    }
  }
  return for_each_output(s, [&](const char *output) {
    for (const std::string &input : inputs)
      if (qv::same_file(output, input.c_str()))
        return lsr_report_error(1, "the output '%s' is the input file '%s': give another output name\n", output,
                                input.c_str());
    return true;
  });
}

// No two outputs may reach one file through links (the size map a link to
// the mesh, existing or still to come), and no input may be a folder, a
// pipe or a device: said before anything is opened.
bool refuse_shared_outputs_and_unreadable_inputs(const lsr_run_settings &s) {
  std::vector<std::string> outputs;
  for_each_output(s, [&](const char *output) {
    outputs.emplace_back(output);
    return true;
  });
  // The pointers are collected only once the vector is complete, since its growth could move the
  // strings and leave earlier pointers dangling.
  std::vector<const char *> names;
  for (const std::string &output : outputs) names.push_back(output.c_str());
  char text[qv::kOutputTextSize];
  if (!qv::outputs_distinct(names.data(), names.size(), text, sizeof text)) return lsr_report_error(1, "%s\n", text);
  for (const char *input : {s.input, s.candidate_name, s.sizemap_input})
    if (!qv::input_accepted(input, text, sizeof text)) return lsr_report_error(1, "%s\n", text);
  return true;
}

}  // namespace

// An extension is cut only at a '.' after the last '/': "rev.2/part" has
// none (cutting in the directory name would write into the parent).
char *lsr_replace_suffix(const char *name, char ch, const char *suffix) {
  if (!name) return nullptr;
  // Callers that only want to append pass '\1', which is not expected in a file name: nothing is
  // found and the whole name is kept.
  const char *cut = std::strrchr(name, ch);
  if (cut && ch == '.') {
    const char *slash = std::strrchr(name, '/');
    if (slash && slash > cut) cut = nullptr;
  }
  // For "part.mesh", '.' and "_lissora.mesh", keep is 4 and extra 13, so 18 bytes hold
  // "part_lissora.mesh" and its terminator. A null suffix just cuts the name.
  const std::size_t keep = cut ? static_cast<std::size_t>(cut - name) : std::strlen(name);
  const std::size_t extra = suffix ? std::strlen(suffix) : 0;
  char *result = static_cast<char *>(quorvane_malloc(keep + extra + 1));
  if (!result) return nullptr;
  std::memcpy(result, name, keep);
  if (extra) std::memcpy(result + keep, suffix, extra);
  result[keep + extra] = '\0';
  return result;
}

bool lsr_has_suffix(const char *name, const char *suffix) {
  if (!name || !suffix) return false;
  const std::size_t n = std::strlen(name), k = std::strlen(suffix);
  // The length test comes first because n - k is unsigned and would wrap for a name shorter than
  // the suffix.
  return n >= k && std::memcmp(name + n - k, suffix, k) == 0;
}

// stat follows links, so a link to nothing counts as absent, as does a path that cannot be
// examined; a folder counts as existing.
bool lsr_file_exists(const char *name) {
  struct stat info;
  return name && ::stat(name, &info) == 0;
}

// The old string is released before the new one is copied, so value must not point into field. A
// failed copy leaves null, the same as an unset name.
void lsr_set_name(char *&field, const char *value) {
  quorvane_free(field);
  field = value ? lsr_strndup(value, std::strlen(value)) : nullptr;
}

bool lsr_derive_output_names(lsr_run_settings &s) {
  char *&mesh = s.output[0];
  char *base = nullptr;  // legacy: the stem of every output
  if (!s.legacy) {
    if (!mesh) {
      // A two-file mesh gets no extension here, because for_each_output adds ".points" and
      // ".faces" to the stem.
      mesh = lsr_replace_suffix(s.input, '.', s.two_files ? "_lissora" : "_lissora.mesh");
      if (!mesh) return lsr_report_error(7000, "unable to %s\n", "compute output file name");
      trace_derived(s, "[debug exe] %s := %s (was unset)\n", "out", mesh);
    }
  } else {
    const char *extension = s.two_files ? "" : s.formatted ? ".mesh" : ".meshb";
    static const char *const kTries[] = {"", ".meshb", ".mesh", ".faces"};
    // Holds the matching try plus one, so 0 means none was found. For input "part" with only
    // "part.mesh" on disk, the third try matches and this becomes 3.
    s.candidate = 0;
    for (int k = 0; k < 4 && !s.candidate; ++k) {
      char *name = lsr_replace_suffix(s.input, '\1', kTries[k]);
      if (!name) return lsr_report_error(7000, "unable to %s\n", "compute output file name");
      if (s.debug && s.verbosity > 5)
        std::printf("[debug exe] Trying file '%s' ... (for backward_compatibility)\n", name);
      if (lsr_file_exists(name)) {
        s.candidate = k + 1;
        quorvane_free(s.candidate_name);
        // The settings take over the string here; names that match nothing are freed in the other
        // branch.
        s.candidate_name = name;
        if (s.debug) std::printf("[debug exe] File '%s' found (for backward_compatibility)\n", name);
      } else {
        quorvane_free(name);
      }
    }
    if (s.candidate) {
      if (mesh) {
        const std::size_t n = std::strlen(mesh);
        // Six characters are enough for ".mesh" or ".meshb". "out.meshb" has n = 9, the tail
        // starts at 3 and the stem is "out"; a name without either keeps its full length.
        const char *tail = mesh + (n > 6 ? n - 6 : 0);
        const char *at = std::strstr(tail, ".mesh");
        base = lsr_strndup(mesh, at ? static_cast<unsigned long>(at - mesh) : n);
      } else {
        char *stem = lsr_replace_suffix(s.candidate_name, '.', nullptr);
        // "part.mesh" gives "part.d", while "part.d.mesh" already has the stem "part.d" and keeps
        // it. In that case base and stem are one string, which must be freed only once.
        base = stem && !lsr_has_suffix(stem, ".d") ? lsr_replace_suffix(stem, '\1', ".d") : stem;
        if (base != stem) quorvane_free(stem);
      }
      if (!base) return lsr_report_error(7000, "unable to %s\n", "compute output file name");
      quorvane_free(mesh);
      // Even a mesh name that was given is rebuilt, so its extension follows the chosen format:
      // "out.mesh" becomes "out.meshb" when formatted is off.
      mesh = lsr_replace_suffix(base, '\1', extension);
      if (!mesh) {
        quorvane_free(base);
        return lsr_report_error(7000, "unable to %s\n", "compute output file name");
      }
      trace_derived(s, "[debug exe] %s := %s (was unset)\n", "out", mesh);
    } else {
      // With no file found, the stem is the input name uncut, and a mesh name already given stays
      // as it is.
      base = lsr_replace_suffix(s.input, '\1', nullptr);
      if (!base) return lsr_report_error(7000, "unable to %s\n", "compute output file name");
      if (!mesh) {
        mesh = lsr_replace_suffix(s.input, '\1', extension);
        if (!mesh) {
          quorvane_free(base);
          return lsr_report_error(7000, "unable to %s\n", "compute output file name");
        }
        trace_derived(s, "[debug exe] %s := %s (was unset)\n", "out", mesh);
      }
    }
  }
  for (int k = 1; k < lsr_output_count; ++k) {
    if (!s.save[k] || s.output[k]) continue;
    const char *kind = lsr_output_kinds[k].name;
    // In legacy mode these outputs all get the same base plus ".bb", so two of them left unnamed
    // end up identical and lsr_check_output_names refuses the pair.
    s.output[k] = s.legacy ? lsr_replace_suffix(base, '\1', ".bb")
                           : lsr_replace_suffix(s.input, '.', lsr_output_kinds[k].suffix);
    if (!s.output[k]) {
      quorvane_free(base);
      return lsr_report_error(7000, "unable to compute output %s filename\n", kind);
    }
    trace_derived(s, "[debug exe] write_%s := %s (was unset)\n", kind, s.output[k]);
  }
  // Still null outside legacy mode, where names come straight from the input.
  quorvane_free(base);
  return true;
}

bool lsr_check_output_names(lsr_run_settings &s) {
  if (!s.overwrite) {
    for (int k = 0; k < lsr_output_count; ++k)
      if (s.output[k] && lsr_file_exists(s.output[k]))
        return lsr_report_error(1, "output %s file '%s' already exists (-W replaces it)\n", lsr_output_kinds[k].name,
                                s.output[k]);
  }
  // Applies even when overwriting is allowed: that option never covers the run's own inputs.
  if (!refuse_outputs_over_inputs(s)) return false;
  // Plain text comparison comes before the one that follows links, so the message can name both
  // kinds of output.
  for (int i = 0; i < lsr_output_count; ++i)
    for (int j = i + 1; j < lsr_output_count; ++j)
      if (s.output[i] && s.output[j] && std::strcmp(s.output[i], s.output[j]) == 0)
        return lsr_report_error(1, "output %s and %s filenames are identical: '%s'\n", lsr_output_kinds[i].name,
                                lsr_output_kinds[j].name, s.output[i]);
  if (!refuse_shared_outputs_and_unreadable_inputs(s)) return false;
  const char *mesh = s.output[0];
  if (mesh && !s.two_files && !lsr_has_suffix(mesh, ".mesh") && !lsr_has_suffix(mesh, ".meshb"))
    return lsr_report_error(1, "output %s suffix invalid: '%s'\n", "mesh", mesh);
  // Both the default ".sol" and the legacy ".bb" have to pass here, unlike the outputs after it,
  // which take ".bb" only.
  const char *map = s.output[1];
  if (map && !lsr_has_suffix(map, ".bb") && !lsr_has_suffix(map, ".sol") && !lsr_has_suffix(map, ".solb"))
    return lsr_report_error(1, "output %s suffix invalid: '%s'\n", "sizemap", map);
  for (int k = 2; k < lsr_output_count; ++k)
    if (s.output[k] && !lsr_has_suffix(s.output[k], ".bb"))
      return lsr_report_error(1, "output %s suffix invalid: '%s'\n", lsr_output_kinds[k].name, s.output[k]);
  // Every output can be written, before anything is read.
  return for_each_output(s, [](const char *name) {
    char text[qv::kOutputTextSize];
    if (qv::output_accepted(name, {}, text, sizeof text)) return true;
    return lsr_report_error(1, "%s\n", text);
  });
}
