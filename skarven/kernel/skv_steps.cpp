// The step machine: import, required vertices, recovery, volume vertices
// and optimisation, each step preceded by an interrupt poll, resumable
// after any step.

#include <algorithm>
#include <chrono>
#include <climits>

#include "quorvane/mesh_file.h"
#include "skarven/kernel/skv_armor.h"
#include "skarven/kernel/skv_frontal.h"
#include "skarven/kernel/skv_kernel.h"
#include "skarven/kernel/skv_optimise.h"
#include "skarven/kernel/skv_recovery.h"
#include "skarven/kernel/skv_required.h"

namespace {

// Takes a kernel through its numbered steps, where kernel->step names the step to run next and a
// run stops before its target. The counter moves on only after a step succeeds, so an interrupted
// or failed step is the one the next call starts with. The entry points differ in their target and
// in the fields they set before running, and all of them go through skv_kernel_run_step. Imported
// vertex numbers start after the eight box corners: vertex i of the input becomes i + 8.
constexpr int kBoxCorners = 8;

// The bounds of axis a sit at 2a (low) and 2a + 1 (high). They start inverted so that the first
// vertex sets both, and they stay inverted when there is no vertex. The corner numbers up to
// voffset are left out.
void widen_extrem(skv_kernel *kernel) {
  for (int axis = 0; axis < 3; ++axis) {
    kernel->extrem[2 * axis] = 1e30;
    kernel->extrem[2 * axis + 1] = -1e30;
  }
  for (int v = kernel->voffset + 1; v <= kernel->nv_fix; ++v) {
    const double *p = skv_coords_of(kernel, v);
    for (int axis = 0; axis < 3; ++axis) {
      kernel->extrem[2 * axis] = std::min(kernel->extrem[2 * axis], p[axis]);
      kernel->extrem[2 * axis + 1] = std::max(kernel->extrem[2 * axis + 1], p[axis]);
    }
  }
}

// nv and nf are stored only after their whole loop has succeeded, so a rejected mesh does not
// leave counts for entries that were never read.
int import_from_mesh(skv_kernel *kernel) {
  quorvane_mesh_t *mesh = kernel->input_mesh;
  if (kernel->debug) {
    if (kernel->verbose > 9) skv_kernel_infof(kernel, "Writing input mesh to %s\n", "skin.mesh");
    quorvane_mesh_write_mesh(mesh, "skin.mesh");  // a debug aid: its failure changes nothing
  }
  kernel->empty = 1;
  int n = 0, m = 0;
  int status = quorvane_mesh_get_vertex_count(mesh, &n);
  if (status == SKV_OK) status = quorvane_mesh_get_triangle_count(mesh, &m);
  if (status != SKV_OK) return status;
  if (n < 0 || m < 0) return SKV_ERROR;
  kernel->voffset = kBoxCorners;
  // The sum is widened before the addition, so a vertex count near the int limit does not overflow
  // here. 1000 vertices ask for 101008.
  status = skv_reserve_input(kernel, n, m, static_cast<long long>(n) + kBoxCorners + 100000);
  if (status != SKV_OK) return status;
  for (int i = 1; i <= n && status == SKV_OK; ++i)
    status = quorvane_mesh_get_vertex_coordinates(mesh, i, skv_coords_of(kernel, kernel->voffset + i));
  if (status != SKV_OK) return status;
  // With 100 input vertices the stored ones are 9 to 108 and nv is 108.
  kernel->nv = n + kernel->voffset;
  // The surface replaces whatever the kernel held: no tetrahedron and no
  // edge refers to these numbers yet.
  kernel->nt = kernel->nt_holes = kernel->ne = 0;
  for (int i = 1; i <= m && status == SKV_OK; ++i) {
    int *face = skv_face_of(kernel, i);
    status = quorvane_mesh_get_triangle_vertices(mesh, i, face);
    for (int j = 0; j < 3 && status == SKV_OK; ++j) {
      // A triangle on a vertex the mesh does not have would send every
      // later renumbering out of its arrays.
      if (face[j] < 1 || face[j] > n) status = SKV_ERROR;
      face[j] += kernel->voffset;
    }
  }
  if (status != SKV_OK) return status;
  kernel->nf = m;
  // Covers the corner numbers too, since nv counts them.
  std::fill(kernel->vertex_sizes, kernel->vertex_sizes + kernel->nv, 0.0f);
  for (int axis = 0; axis < 3; ++axis) {
    kernel->coef[2 * axis] = 1.0;
    kernel->coef[2 * axis + 1] = 0.0;
  }
  widen_extrem(kernel);
  kernel->grid = skv_size_class(kernel->nv_max);
  return SKV_OK;
}

// Here the caller has already filled the arrays, so the work is to make room and derive the
// tables. Each derivation runs only when the one before it succeeded.
int import_from_arrays(skv_kernel *kernel) {
  if (!kernel->coords) {
    kernel->grid = skv_size_class(kernel->nv_max);
    return SKV_ERROR;
  }
  kernel->empty = 1;
  // Five times the vertices, but at least 1024 more: 100 gives 1124, 1000 gives 5000, and the two
  // rules meet at 256. The long long arithmetic lets the test below see a value too large for int.
  const long long v = std::max(5LL * kernel->nv, kernel->nv + 1024LL);
  // Room to grow only; the capacities in place suffice for what is stored.
  if (4 * v <= INT_MAX - 1)
    skv_reallocate(kernel, static_cast<int>(v), kernel->nv_fix, kernel->ne, kernel->nf, static_cast<int>(4 * v));
  int status = skv_ensure_neighbours(kernel);
  if (status == SKV_OK) status = skv_compute_circumspheres(kernel);
  if (status == SKV_OK) status = skv_ensure_vertex_tetra_table(kernel);
  if (status != SKV_OK) return status;
  kernel->grid = skv_size_class(kernel->nv_max);
  return SKV_OK;
}

// The subdomain driver builds the box and the armour before step 3; a
// surface imported on its own gets them here.
int insert_required_vertices(skv_kernel *kernel) {
  // No tetrahedra means that nothing encloses the vertices yet. A kernel that already has some
  // goes straight to the insertion.
  if (kernel->nt == 0) {
    const int status = skv_enclose_imported_vertices(kernel);
    if (status != SKV_OK) return status;
  }
  return skv_insert_required_vertices(kernel);
}

int recover_boundary(skv_kernel *kernel) { return skv_recover_boundary(kernel); }
int insert_volume_vertices(skv_kernel *kernel) { return skv_insert_volume_vertices(kernel); }
int optimise(skv_kernel *kernel) { return skv_optimise_kernel(kernel); }

// Numbers without a case, such as 0, 2 and 7, do no work and succeed, which lets the counter pass
// them.
int run_one_step(skv_kernel *kernel, unsigned int step) {
  const bool talk = kernel->verbose > 9;
  switch (step) {
    case 1:
      return kernel->input_mesh ? import_from_mesh(kernel) : import_from_arrays(kernel);
    case 3:
      if (talk) skv_kernel_info(kernel, "Inserting required  vertices\n");
      return insert_required_vertices(kernel);
    case 4: {
      if (talk) skv_kernel_info(kernel, "Recovering required  entities\n");
      const int status = recover_boundary(kernel);
      // Recorded before step 5 adds volume vertices, and only when recovery succeeded.
      if (status == SKV_OK) kernel->nv_recovered = kernel->nv;
      return status;
    }
    case 5:
      if (talk) skv_kernel_info(kernel, "Inserting volume vertices - Hybrid FRONTAL \n");
      return insert_volume_vertices(kernel);
    case 6:
      if (talk) skv_kernel_info(kernel, "Optimising\n");
      return optimise(kernel);
    default:
      return SKV_OK;
  }
}

}  // namespace

// The limits are exclusive and tested from the largest down: 450000 gives 64, 450001 gives 100.
int skv_size_class(long long count) {
  if (count > 10000000) return 512;
  if (count > 4500000) return 256;
  if (count > 2000000) return 128;
  if (count > 450000) return 100;
  return 64;
}

// The interrupted field follows the latest answer, so an earlier stop does not persist once the
// callback says to go on or has been taken away.
int skv_kernel_poll(skv_kernel *kernel) {
  if (!kernel->interrupt_callback) {
    kernel->interrupted = 0;
    return SKV_OK;
  }
  int stop = 0;
  kernel->interrupt_callback(&stop, kernel->interrupt_user_data);
  kernel->interrupted = stop != 0;
  return stop ? SKV_INTERRUPTED : SKV_OK;
}

// The target itself is not run: a target of 6 ends after step 5. A target already reached returns
// SKV_OK without a poll.
int skv_kernel_run_step(skv_kernel *kernel, unsigned int target) {
  if (!kernel) return SKV_ERROR;
  while (kernel->step < target) {
    if (skv_kernel_poll(kernel) != SKV_OK) return SKV_INTERRUPTED;
    // Step 8 is the end. A larger target gets one more poll and then success, and the counter
    // stays where it is.
    if (kernel->step >= 8) return SKV_OK;
    const auto start = std::chrono::steady_clock::now();
    const int status = run_one_step(kernel, kernel->step);
    // Leaving before the increment is what makes the failed step run again on the next call.
    if (status != SKV_OK) return status;
    // The stage timers: where a subdomain's time goes.
    if (kernel->verbose > 4 && kernel->step >= 3 && kernel->step <= 6)
      skv_kernel_infof(kernel, "  step %u : %.3f s, %ld vertices, %ld tetrahedra\n", static_cast<unsigned>(kernel->step),
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                       long{kernel->nv}, long{kernel->nt});
    if (kernel->debug) {
      if (kernel->verbose > 9)
        skv_kernel_infof(kernel, "switch %i -> %i (%i) : %i\n", static_cast<int>(kernel->step),
                         static_cast<int>(kernel->step + 1), static_cast<int>(target), 0);
      skv_kernel_dump_state(kernel);
    }
    ++kernel->step;
  }
  return SKV_OK;
}

// Runs up to and including step 5, so optimisation is not part of it.
int skv_kernel_run_with_size_function(skv_kernel *kernel, skv_size_fn size_fn, void *user_data) {
  if (!kernel) return SKV_ERROR;
  kernel->optimisation_level = 0;
  kernel->size_callback = size_fn;
  kernel->size_user_data = user_data;
  if (kernel->verbose > 9)
    skv_kernel_infof(kernel, "STS : %ld %ld %ld\n", long{kernel->nv}, long{kernel->nf}, long{kernel->nt});
  const int status = skv_kernel_run_step(kernel, 6);
  // Cleared on failure as well, so the kernel does not keep the caller's pointers past this call.
  // Resuming with the size function means passing it again.
  kernel->size_callback = nullptr;
  kernel->size_user_data = nullptr;
  return status;
}

int skv_kernel_start_required_phase(skv_kernel *kernel) {
  if (!kernel) return SKV_ERROR;
  if (kernel->consolidate_pending) {
    // A failed consolidation leaves face vertices among the free ones:
    // report it and keep the flag for the next attempt.
    const int status = skv_consolidate_face_vertices(kernel);
    if (status != SKV_OK) return status;
    kernel->consolidate_pending = 0;
  }
  // Set only once no consolidation is owed.
  kernel->signal = 1;
  return SKV_OK;
}

// Target 5 makes recovery, step 4, the last one run. A null kernel is turned away by the call
// below.
int skv_kernel_run_to_recovery(skv_kernel *kernel) {
  const int status = skv_kernel_start_required_phase(kernel);
  if (status != SKV_OK) return status;
  return skv_kernel_run_step(kernel, 5);
}

int skv_kernel_mesh_all(skv_kernel *kernel, int level) {
  if (!kernel || (!kernel->input_mesh && !kernel->coords)) return SKV_ERROR;
  // On a new kernel this runs step 0 alone, which amounts to an interrupt poll before the level is
  // changed.
  const int status = skv_kernel_run_step(kernel, 1);
  if (status != SKV_OK) return status;
  kernel->optimisation_level = level;
  skv_kernel_run_step(kernel, 8);  // a failed step is retried below
  // After a success this finds step 8 and only polls. After a failure or an interruption it starts
  // again at the step that did not finish, and its status is the one returned.
  return skv_kernel_run_step(kernel, 9);
}

// The result is SKV_OK whatever the steps gave. A failed step stays current, so a later run call
// meets it again.
int skv_kernel_run_before_recovery(skv_kernel *kernel) {
  skv_kernel_run_step(kernel, 4);
  return SKV_OK;
}

void skv_kernel_dump_state(skv_kernel *kernel) {
  if (kernel->verbose > 9) {
    const struct {
      const char *format;
      int value;
    } lines[] = {{"nv = %i\n", kernel->nv},         {"voffset = %i\n", kernel->voffset},
                 {"nv_max = %i\n", kernel->nv_max}, {"nv_bli = %i\n", kernel->nv_bli},
                 {"nv_fix = %i\n", kernel->nv_fix}, {"nf = %i\n", kernel->nf},
                 {"nf_max = %i\n", kernel->nf_max}, {"ne = %i\n", kernel->ne},
                 {"ne_max = %i\n", kernel->ne_max}, {"nt = %i\n", kernel->nt},
                 {"nt_max = %i\n", kernel->nt_max}, {"empty = %i\n", kernel->empty},
                 {"grid = %i\n", kernel->grid},     {"signal = %i\n", kernel->signal}};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Each format holds a single %i for an int value. A field of another type cannot join this
    // table without its own call, and the compiler's format check is off for this loop.
    for (const auto &line : lines) skv_kernel_infof(kernel, line.format, line.value);
#pragma GCC diagnostic pop
  }
  if (kernel->verbose > 99) {
    const double *c = kernel->coef, *e = kernel->extrem;
    skv_kernel_infof(kernel, "coef = \n \t%e %e \n\t%e %e \n\t%e %e \n", c[0], c[1], c[2], c[3], c[4], c[5]);
    skv_kernel_infof(kernel, "extrem = \n\t%e %e \n\t%e %e \n\t%e %e \n", e[0], e[1], e[2], e[3], e[4], e[5]);
  }
  if (kernel->verbose > 9) skv_kernel_infof(kernel, "ratio = %e\n", kernel->ratio);
}
