// Diagnostics of a kernel's mesh: free faces, volumes, qualities,
// capacities and unused vertices. Nothing in the meshing calls them. Their
// lines go to the kernel's message callback (code 0): the library writes
// nothing on standard output.

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_kernel.h"

namespace {

// A removed tetrahedron keeps its slot with a zero first vertex, so each scan over 1..nt has to
// pass this test before using the slot.
bool live(const skv_kernel *kernel, int t) { return skv_tetra_of(kernel, t)[0] != 0; }

// With no value added, min stays at 1e30 and mean at 0, which is what the report lines then print
// for a mesh without live tetrahedra.
struct summary {
  double min = 1e30;
  double mean = 0.0;
  long small = 0, negative = 0, count = 0;

  void add(double value) {
    if (value < min) min = value;
    ++count;
    // The mean is updated in place, so no large sum builds up: 2, 4, 6 give 2, then 3, then 4. It
    // needs count already incremented.
    mean += (value - mean) / static_cast<double>(count);
    // Zero counts as negative, not as small; small covers only values strictly between 0 and 1e-8.
    if (value <= 0.0)
      ++negative;
    else if (value < 1e-8)
      ++small;
  }
};

// Stored vertex numbers may carry a sign, which is dropped before the coordinate lookup.
const double *corner(const skv_kernel *kernel, int t, int i) {
  return skv_coords_of(kernel, skv_abs(skv_tetra_of(kernel, t)[i]));
}

}  // namespace

void skv_check_free_faces(skv_kernel *kernel) {
  long free_faces = 0;
  for (int t = 1; t <= kernel->nt; ++t) {
    if (!live(kernel, t)) continue;
    // Without a neighbour table all four faces of a live tetrahedron count as free. With one, two
    // tetrahedra linked through a single face give 3 + 3 = 6.
    for (int j = 0; j < 4; ++j) free_faces += !kernel->tetra_neighbours || skv_neighbours_of(kernel, t)[j] == 0;
  }
  skv_kernel_infof(kernel, "QNS COHERENCY : number of free neighbouring relationships = % ld\n", free_faces);
}

int skv_check_tetra_volumes(skv_kernel *kernel) {
  summary s;
  for (int t = 1; t <= kernel->nt; ++t)
    if (live(kernel, t))
      s.add(skv_orientation(corner(kernel, t, 0), corner(kernel, t, 1), corner(kernel, t, 2), corner(kernel, t, 3)));
  skv_kernel_infof(kernel, "QNS COHERENCY :  tetrahedra volume (min, avg, small, negative) = (%e, %e, %ld %ld) (%ld)\n",
                   s.min, s.mean, s.small, s.negative, s.count);
  return SKV_OK;
}

int skv_check_tetra_qualities(skv_kernel *kernel) {
  summary s;
  for (int t = 1; t <= kernel->nt; ++t)
    if (live(kernel, t)) s.add(skv_kernel_tetra_quality(kernel, t));
  skv_kernel_infof(kernel, "QNS COHERENCY :  tetrahedra quality (min, avg, small, negative) = (%e, %e, %ld %ld) (%ld)\n",
                   s.min, s.mean, s.small, s.negative, s.count);
  return SKV_OK;
}

int skv_check_capacities(skv_kernel *kernel) {
  const bool talk = kernel->verbose > 9;
  // A count equal to its capacity passes. The verbosity only decides whether a message is sent;
  // the returned status is the same either way.
  if (kernel->nv > kernel->nv_max) {
    if (talk)
      skv_kernel_infof(kernel, "  QNS COHERENCY : too much vertices (%ld > %ld)\n", long{kernel->nv},
                       long{kernel->nv_max});
    return SKV_ERROR;
  }
  if (kernel->nt > kernel->nt_max) {
    if (talk)
      skv_kernel_infof(kernel, "  QNS COHERENCY : too much tetrahedra (%ld > %ld)\n", long{kernel->nt},
                       long{kernel->nt_max});
    return SKV_ERROR;
  }
  return SKV_OK;
}

int skv_check_capacities_and_volumes(skv_kernel *kernel) {
  const int status = skv_check_capacities(kernel);
  // The volume scan reads slots up to nt, so it runs only once the counts are known to fit their
  // capacities.
  return status != SKV_OK ? status : skv_check_tetra_volumes(kernel);
}

int skv_count_free_vertices(skv_kernel *kernel) {
  // The count below takes 0 as "no tetrahedron uses this vertex", so it relies on the array
  // starting zeroed.
  int *holder = qv::alloc_array<int>(kernel->nv + 1LL);
  if (!holder) return SKV_NOMEM;
  for (int t = 1; t <= kernel->nt; ++t)
    if (live(kernel, t))
      for (int i = 0; i < 4; ++i) holder[skv_abs(skv_tetra_of(kernel, t)[i])] = t;
  long free_vertices = 0;
  for (int v = 1; v <= kernel->nv; ++v) free_vertices += holder[v] == 0;
  quorvane_free(holder);
  if (kernel->verbose > 9) skv_kernel_infof(kernel, " free vertices count : %ld \n", free_vertices);
  return SKV_OK;
}

int skv_check_vertex_tetra_table(skv_kernel *kernel) { return skv_ensure_vertex_tetra_table(kernel); }
