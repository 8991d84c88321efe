// Null patches and the compression of references.

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"
#include "testing/alloc_hook.h"

namespace {

using ondrel_test::OndrelCore;

// Checks how RenumTV packs patch, curve and vertex references into 1..n, and how
// pxr_eliminate_null_patches finds patches without extent. The cases build small patch tables with
// the fixture and fill point arrays through a helper that returns an allocated copy, which the
// records then own. Lists and tables are used from index 1, with slot 0 as padding. The last case
// replays the renumbering with each allocation failing in turn.
template <class T>
T *filled(std::initializer_list<T> values) {
  T *p = qv::alloc_array<T>(static_cast<long long>(values.size()));
  std::copy(values.begin(), values.end(), p);
  return p;
}

TEST_F(OndrelCore, SortUniqueInts) {
  // Slot 0 is outside the list. The count is read as 5 and written back as 3 once the repeated 9
  // and 5 are dropped.
  std::int32_t list[] = {0, 9, 5, 12, 9, 5};
  int count = 5;
  pxr_sort_unique_ints(w, list, &count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::vector<int>(list + 1, list + 4), (std::vector<int>{5, 9, 12}));
  std::int32_t one[] = {0, 4};
  count = 1;
  pxr_sort_unique_ints(w, one, &count);
  EXPECT_EQ(count, 1);
}

TEST_F(OndrelCore, RenumberingCompressesAndSortsPatches) {
  xos_init(w);
  make_patches({1, 2, 1});
  // Out of order on purpose: sorting to 10, 30, 40 moves the second patch first, the third second
  // and the first last.
  const int refs[] = {40, 10, 30};
  for (int is = 1; is <= 3; ++is) table[is].refs = refs[is - 1];
  table[1].TC[1].refc = 70, table[1].TC[1].iglope[0] = 5, table[1].TC[1].iglope[1] = 9;
  table[2].TC[1].refc = 20, table[2].TC[1].iglope[0] = 9, table[2].TC[1].iglope[1] = 12;
  table[2].TC[2].refc = 70, table[2].TC[2].iglope[0] = 12, table[2].TC[2].iglope[1] = 5;
  table[3].TC[1].refc = 50, table[3].TC[1].iglope[0] = 12, table[3].TC[1].iglope[1] = 12;
  table[1].TC[1].n = 4;  // a mark that the record travels whole
  w->xo2d.verb = 10;
  RenumTV(w);
  ASSERT_EQ(status(), 0);
  const xos_glo_block &g = w->xos_glo;
  EXPECT_EQ(std::vector<int>(g.renums + 1, g.renums + 4), (std::vector<int>{10, 30, 40}));
  EXPECT_EQ(g.nrenumc, 3);
  // Reference 70 is used by two patches, and both uses must end up with the same new number, 3.
  EXPECT_EQ(std::vector<int>(g.renumc + 1, g.renumc + 4), (std::vector<int>{20, 50, 70}));
  EXPECT_EQ(g.nvertices, 3);
  const xos_patch *t = g.TSMO;
  for (int is = 1; is <= 3; ++is) EXPECT_EQ(t[is].refs, is);
  // The patch of reference 40 is now third, its curve 70 third, ends 5, 9 -> 1, 2.
  EXPECT_EQ(t[3].TC[1].n, 4);
  EXPECT_EQ(t[3].TC[1].refc, 3);
  EXPECT_EQ(t[3].TC[1].iglope[0], 1);
  EXPECT_EQ(t[3].TC[1].iglope[1], 2);
  EXPECT_EQ(t[1].nc, 2);
  // This was end 12 of the patch with reference 10, the third of the vertices 5, 9, 12.
  EXPECT_EQ(t[1].TC[1].iglope[1], 3);
  EXPECT_EQ(t[2].TC[1].refc, 2);
  // Ends are counted before duplicates go: 4 curves with 2 ends each.
  EXPECT_TRUE(said("Sort points:   8\n"));
}

TEST_F(OndrelCore, TwoPatchesOfOneReferenceAreRefused) {
  xos_init(w);
  // The patches have no curves, so the refusal rests on the patch references alone.
  make_patches({0, 0});
  table[1].refs = table[2].refs = 7;
  RenumTV(w);
  EXPECT_EQ(status(), 5);
  EXPECT_STREQ(w->error.text, "RenumTV: at least two surfaces have the same reference\n");
}

TEST_F(OndrelCore, NullPatchesAreCountedAndMarked) {
  xos_init(w);
  make_patches({0, 2, 1, 1});
  for (int ic = 1; ic <= 2; ++ic) {
    xos_curve &c = table[2].TC[ic];
    c.n = 2;
    // Equal ends make each curve closed, and the length 1e-9 at its last point is below the 1e-6
    // set further down. A patch is null when this holds for its curves, or when it has none.
    c.iglope[0] = c.iglope[1] = 3 + ic;
    c.s3d = filled<double>({0, 0, 1e-9});
    c.s2d = filled<double>({0, 0, 0});
  }
  // Closed but long, and short but open: both kept.
  xos_curve &a = table[3].TC[1];
  a.n = 2, a.iglope[0] = a.iglope[1] = 1, a.s3d = filled<double>({0, 0, 1});
  xos_curve &b = table[4].TC[1];
  b.n = 2, b.iglope[0] = 1, b.iglope[1] = 2, b.s3d = filled<double>({0, 0, 0});
  w->xos.topo_eps1 = 1e-6;
  w->xo2d.verb = 10;
  pxr_eliminate_null_patches(w);
  EXPECT_EQ(w->xos_glo.nnull_patches, 2);
  // The null patch is marked by writing 1 into the s2d of its curve, which was filled with zeros.
  EXPECT_EQ(table[2].TC[1].s2d[1], 1.0);
  EXPECT_TRUE(said("Warning: null patch 1 (refs 0), nc = 0\n"));
  EXPECT_TRUE(said("Warning: null patch 2 (refs 0), nc = 2\n"));
  EXPECT_FALSE(said("Warning: null patch 3 (refs 0), nc = 1\n"));
}

// Faces 2 and 3 periodic (patch refs compressed, renums their faces).
int periodic_face(xow *, int face) { return face == 20 || face == 30 ? 1 : 0; }

TEST_F(OndrelCore, NullPeriodicFacesAreToldAtEveryVerbosity) {
  xos_init(w);
  make_patches({0, 0, 1});
  for (int is = 1; is <= 3; ++is) table[is].refs = is;
  xos_glo_block &g = w->xos_glo;
  // Compressed reference 2 stands for face 20. The callback is asked about the face, while the
  // message prints the compressed number.
  g.renums = filled<std::int32_t>({0, 10, 20, 30});
  g.nrenums = 3;
  xos_curve &kept = table[3].TC[1];
  kept.n = 2, kept.iglope[0] = 1, kept.iglope[1] = 2, kept.s3d = filled<double>({0, 0, 1});
  w->xo2d.verb = 0;
  pxr_eliminate_null_patches(w);  // no periodicity: nothing told
  EXPECT_FALSE(said("warning : null periodic face 2\n"));
  g.has_periodicity = 1;
  g.periodic.face_class = periodic_face;
  pxr_eliminate_null_patches(w);
  // Still 2 after a second run over the same table, so the count starts again each time and does
  // not add up.
  EXPECT_EQ(g.nnull_patches, 2);
  EXPECT_FALSE(said("warning : null periodic face 1\n"));  // null, not periodic
  EXPECT_TRUE(said("warning : null periodic face 2\n"));
  EXPECT_FALSE(said("warning : null periodic face 3\n"));  // periodic, not null
  EXPECT_FALSE(said("Warning: null patch 2 (refs 2), nc = 0\n"));  // below verbosity 10
  g.periodic = {};
  g.has_periodicity = 0;
}

TEST_F(OndrelCore, RenumberingFailingAllocationsLeakNothing) {
  xos_init(w);
  make_patches({1, 1});
  // The references descend, so the patches really have to be sorted.
  table[1].refs = 2;
  table[2].refs = 1;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        clear();
        RenumTV(w);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status(), 2);
        }
      },
      [&] {
        // What a failed run allocated stays attached for xos_free.
        xos_glo_block &g = w->xos_glo;
        // The three lists are released and cleared between runs, so that each one starts without
        // lists and no pointer is freed twice.
        for (std::int32_t **p : {&g.renums, &g.renumc, &g.renump}) {
          quorvane_free(*p);
          *p = nullptr;
        }
      });
  // An exact count, so adding or removing an allocation in RenumTV means updating it here.
  EXPECT_EQ(failures, 4);
}

}  // namespace
