#ifndef QV_DEMO_CAD_SAMPLES_H
#define QV_DEMO_CAD_SAMPLES_H

// Small solids built with Open CASCADE for the CAD road's tests and sample
// files, and a writer for each file type the road reads.

#include <TopoDS_Shape.hxx>

// Box [0,10] x [0,20] x [0,30].
TopoDS_Shape demo_sample_box();
// Cylinder of radius 5 and height 10 on the z axis, base at z = 0.
TopoDS_Shape demo_sample_cylinder();
// Torus about the z axis: major radius 10, minor radius 3.
TopoDS_Shape demo_sample_torus();
// Box [0,20] x [0,20] x [0,10] with a hole of radius 4 through it along z,
// centred at (10, 10).
TopoDS_Shape demo_sample_holed_box();
// Two boxes [0,10]^3 and [10,20] x [0,10]^2 touching along x = 10: two
// solids in one compound, their common face given once by each.
TopoDS_Shape demo_sample_touching_boxes();
// The box [0,10]^3 and the box [10,16] x [4,14] x [3,7] against its face
// x = 10, half of that box's face on it: a contact on part of each face.
TopoDS_Shape demo_sample_offset_boxes();
// The box [0,10]^3 and a cylinder of radius 3 and height 6 standing on its
// top face, axis x = y = 5: the cylinder's base lies inside the box's face.
TopoDS_Shape demo_sample_cylinder_on_box();
// The box of demo_sample_box with its faces stored alternately reversed:
// the same solid, its faces' orientations to be trusted no more.
TopoDS_Shape demo_sample_reversed_box();
// A plate [0,10] x [0,10] x [0,0.02]: opposite faces far closer than the
// default sizes.
TopoDS_Shape demo_sample_thin_plate();

// Two boxes [0,10]^3 and [5,15] x [2.5,7.5]^2, one pushed into the other:
// two solids that overlap.
TopoDS_Shape demo_sample_overlapping_boxes();
// A ball of radius 10 at the origin in a spherical socket of radius 10.05
// cut from the cube [-15,15]^3: two solids 0.05 apart, far closer than
// sizes of a few units.
TopoDS_Shape demo_sample_ball_in_socket();
// The box of demo_sample_box and, apart from it, a single square face at
// x = 20: a solid and an open sheet in one compound.
TopoDS_Shape demo_sample_box_and_sheet();
// An assembly of 18 solids of many shapes and sizes: a plate with blocks, a
// cylinder and small cubes on it or against it (whole faces and parts of
// faces in contact), and apart from it a rod 200 long of radius 5, a ball, a
// cone, a ring, a holed block, a wedge, small parts of a few unit lengths
// and a block with a cylinder on it.
TopoDS_Shape demo_sample_assembly();

// Solids a file keeps closer than its tolerance (their STEP files are
// written with the uncertainty demo_sample_uncertainty gives):
// The boxes [0,10]^3 and [10 + 2e-7, 20] x [0,10]^2: faces 2e-7 apart.
TopoDS_Shape demo_sample_near_boxes();
// A body [0,20] x [0,12] x [0,8] and twelve pins under its face z = 0 in two
// rows of six, each 4 long and ending 2.4e-7 below that face: square pins
// of side 1 and, at the rows' ends, round pins of radius 0.5.
TopoDS_Shape demo_sample_pins_on_body();
// Four solids meeting at the plane z = 2: the plate [0,20] x [0,10] x [0,2]
// and on it a box whose corners lie on the plate, a box 2e-7 above it and
// a box tilted over its length from 2e-7 to 7e-7 above it.
TopoDS_Shape demo_sample_stacked_parts();
// One solid touching itself: a hook-shaped profile extruded 4 along z
// whose pointed finger ends 4.9e-15 off the face y = 0 of its own lower arm.
TopoDS_Shape demo_sample_self_touching();
// Parts made like electronic components, their contacts exact (STEP files
// written with an uncertainty of 1e-7):
// A package body [0,8] x [0,8] x [0,1] with four pins seated in pockets cut
// from its underside (each pin filling its pocket and standing 0.1 below),
// two pads on its top face and a marker dot of radius 0.4 sunk 0.1 into the
// top face: one real overlap (body and marker, 0.0503 of common volume)
// beside six contacts.
TopoDS_Shape demo_sample_pins_and_marker();
// The same part without its marker: six contacts, no overlap.
TopoDS_Shape demo_sample_pins_and_pads();
// A body [0,6] x [0,4] x [0,2] and a pin lying in a groove of its top face:
// a slot of width 0.8 ending in a half cylinder, 0.5 deep, the pin filling
// it (pressing 9e-8 into its walls) and running 1 out of the face x = 0:
// three planes and a cylinder in contact.
TopoDS_Shape demo_sample_pin_in_groove();
// A bead (a cylinder of radius 1.5 and height 2 on the z axis with a hole of
// radius 0.5 through it), a wire leg of radius 0.3 through the hole, 0.2 off
// its axis so that it touches the hole's wall along the line x = 0.5, y = 0,
// and a ball of radius 0.3 resting on the bead's top at (1, 0, 2): a contact
// along a line and one at a point, no common volume.
TopoDS_Shape demo_sample_leg_in_bead();
// A toroid choke: a ring (major radius 4, minor 1) and a base [-5,5] x
// [-5,5] x [-3,-1.5] apart from it. Its STEP file also holds a copy of every
// face referenced by a styling item only, in no shell.
TopoDS_Shape demo_sample_styled_choke();
// A body [0,80] x [0,60] x [0,10] with a marker cylinder of radius and
// height 0.01 on its top face at (10, 10): a solid at the smallest size the
// default sizes allow (1e-4 of the diagonal).
TopoDS_Shape demo_sample_tiny_marker();
// An electrolytic capacitor: a cylinder body of radius 5 and height 10 and
// a marker cylinder of radius and height 0.01 on its top at (2.5, 0, 10),
// above the smallest size the default sizes allow yet held to it.
TopoDS_Shape demo_sample_capacitor();
// A transformer: a body [0,20] x [0,12] x [0,8] and twelve round pins of
// radius 0.5 and length 5 in two rows of six, each sunk 1 into the body's
// underside: a fifth of every pin's volume shared with the body.
TopoDS_Shape demo_sample_transformer();
// A reed switch: two reeds [1,5] x [-0.2,0.2] x [-0.05,0.05] and
// [5.5,9] x [-0.2,0.2] x [-0.05,0.05], a lead of radius 0.1 along x from
// -3 to 2 running into the first, and a tube of radius 1 along x from 0 to
// 10 that holds both reeds whole and part of the lead.
TopoDS_Shape demo_sample_reed_switch();
// Solids a sliver apart: pairs of unit boxes whose facing sides are 1e-2,
// 1e-3, 3e-4 and 1e-4 apart (the pairs 3 apart along y), and a cylinder of
// radius 1 and height 2 standing 5e-4 above a plate [0,4] x [12,16] x
// [0,0.5].
TopoDS_Shape demo_sample_sliver_gaps();
// A boolean fragment of the unit box and the cube [0.3,0.7]^3 inside it:
// the cube, then the box with the cube's cavity, the cavity's walls the
// very faces of the cube.
TopoDS_Shape demo_sample_nested_fragment();
// The same solids apart: the unit box with the cube's cavity cut from it,
// and the cube with faces of its own.
TopoDS_Shape demo_sample_cube_in_cavity();
// A body [0,6] x [0,4] x [0,2] with two terminals [0,1] x [0,4] x [0,0.5]
// and [5,6] x [0,4] x [0,0.5] seated in pockets of its underside ends (each
// touching it along two faces), and on each terminal a lead of radius 0.2
// standing 1 up into the body: two contacts along faces beside two
// overlaps.
TopoDS_Shape demo_sample_terminals_and_leads();
// The uncertainty the sample's STEP file is written with: 2e-6 for the near
// boxes and the pins, 1e-6 for the stacked parts, 1e-7 for the component
// parts above, the sliver gaps, the cavities' cubes and the terminals, 0
// (the writer's own) otherwise.
double demo_sample_uncertainty(const char *name);
// Whether the sample's STEP file holds faces in no shell
// (demo_write_step_with_styled_copies).
bool demo_sample_has_styled_copies(const char *name);

// The sample of that name ("box", "cylinder", "torus", "holed_box",
// "touching_boxes", "offset_boxes",
// "cylinder_on_box", "reversed_box", "thin_plate", "overlapping_boxes",
// "box_and_sheet", "ball_in_socket", "assembly", "near_boxes",
// "pins_on_body", "stacked_parts", "self_touching", "pins_and_marker",
// "pins_and_pads", "pin_in_groove", "leg_in_bead", "styled_choke", "tiny_marker",
// "capacitor", "transformer", "reed_switch", "sliver_gaps", "nested_fragment",
// "cube_in_cavity", "terminals_and_leads"), or a null
// shape.
TopoDS_Shape demo_sample_by_name(const char *name);

// Writes the shape as BREP (1), IGES (2) or STEP (3); 0 or -1. A STEP file
// declares uncertainty as its UNCERTAINTY_MEASURE when it is above 0. No
// exception leaves it.
int demo_write_cad_file(const TopoDS_Shape &shape, const char *file_name, int file_type, double uncertainty = 0.0);
// Writes the shape as STEP, then adds a copy of every face that only a
// styling item refers to (a colour in a presentation), as files exported
// with the styles of an earlier shape do. 0 or -1.
int demo_write_step_with_styled_copies(const TopoDS_Shape &shape, const char *file_name, double uncertainty = 0.0);

#endif
