/*
 * Holds the program's command-line vocabulary as one compile-time array, together with a lookup
 * that turns an option's long name into its row index while the program is being compiled. Code
 * that scans the command line gets back a row index from the parser and compares it with the index
 * looked up by name, as the banner pre-scan in demo_entry.cpp does with "hide_banner", so no row
 * number is written by hand. The row count ties the two together: it sizes the array and bounds
 * the lookup. Everything here is constant, so there is no state to set up and no order of calls to
 * keep.
 */
#ifndef QV_DEMO_OPTION_TABLE_H
#define QV_DEMO_OPTION_TABLE_H

// qv-demo's option rows, read by the option pass, the banner pre-scan, the
// rescans of the generic option lists and the help. Rows whose description
// starts with '[' are left out of the help.

#include <string_view>

#include "programs/common/cli_options.h"

// Counts the real rows only; the all-null row that closes the table is not included. It has to
// change together with the table: with 70, the array has 71 elements, rows 0 to 69 are options and
// row 70 is the closing one. A row added without raising the count gives the array more
// initialisers than elements, which does not compile. A count raised without a new row does
// compile, because the elements left over are zero-filled, but the count then takes in the closing
// row, whose name is null.
inline constexpr int demo_option_count = 70;

// Each row gives the long name first, then 1 when the option takes a value and 0 when it is a bare
// flag, then further on the one-letter form or 0: "help" has 'h', and 'W' belongs to the flag twin
// of overwrite_existing_files, which itself takes a value. The remaining strings are text for the
// reader, so editing a "default : ..." text here changes no default value. The array must stay
// constexpr, since demo_option_row reads it during compilation. Inserting a row shifts the index
// of those after it, which code using demo_option_row follows when rebuilt; a number written by
// hand would not.
inline constexpr cli_option demo_option_table[demo_option_count + 1] = {
    {"help", 0, nullptr, 'h', nullptr, "print this help", "", nullptr},
    {"in", 1, nullptr, 0, "filein", "set the input CAD file.", "",
     "This option is mandatory. <filein> can be :\n   an IGES file (.igs)\n   a STEP file (.stp)\n"
     "   a BREP file (.brep)\n   a mesh file (in case of meshing on discrete CAD)\n"
     "   a meshb file (in case of meshing on discrete CAD)\n"},
    {"sizemap", 1, nullptr, 0, "filein", "set the input sizemap file. (in .sol format)", "",
     "This option is only available for meshing on discrete CAD. "
     "It has to have the same number of vertex that the input mesh"},
    {"out", 1, nullptr, 0, "fileout", "set the output file.", "",
     "The extension of <fileout> is mandatory and can be :\n   .mesh\n   .meshb\n   .bdf.\n"
     "If unset, _plexura.mesh is appended to the input file basename."},
    {"kernel", 1, nullptr, 0, nullptr,
     "[hidden]set the desired CAD kernel (\"parasolid\", \"occ\" or \"acis\")",
     "default :\n   ACIS for .sat files\n   OpenCascade for .igs, .stp or .brep files\n   Parasolid for .x_t "
     "files\n",
     "In case of incompatibility between the specified kernel and the cad format, an error will occur, and "
     "qv-demo will stop"},
    {"verbose", 1, nullptr, 0, "verbose", "Set the verbosity level, increasing from 0 to 10.", "default : 3",
     " <verbose> values are increasing from 0 to 10 :\n   0 : errors and the final line only\n  10 : very detailed"},
    {"debug", 1, nullptr, 0, "debug", "Set or unset the debug mode.", "default : no",
     "If <debug> is :\n   no : the debug mode is not activated\n"
     "   yes : debug mode is activated : qv-demo writes debug data and files with a high verbosity: "
     "plexuradbg.txt, dravikdbg.txt and the meshers' dumps in the working folder (or the debug_directory "
     "given with --plexura_option), the pre-processor's dumps in the folder t there; checked before the run, "
     "an old one is replaced only with -W, and t is never a link"},
    {"valid", 0, nullptr, 0, "", "[hidden]valid mode", "", nullptr},
    {"topology_processing", 1, nullptr, 0, "topology", "[hidden]Set the topology preprocessing.",
     "default : dravik",
     "<topology> value can be: \n   none : Topology is read from CAD \n"
     "   dravik : the Dravik preprocessing is performed \n"
     "   deprecated : the deprecated preprocessing is performed"},
    {"closed_geometry", 1, nullptr, 0, "closed_geometry",
     "Describe whether the working geometry should be closed or not.", "default : no",
     "If <closed_geometry> is yes, this option helps QV-Plexura to treat the dirtiest geometries."},
    {"manifold_geometry", 1, nullptr, 0, "manifold_geometry",
     "Describe whether the working geometry should be manifold or not.", "default : no",
     "If <manifold_geometry> is yes, this option helps QV-Plexura to treat the dirtiest geometries."},
    {"discard_input_topology", 1, nullptr, 0, "discard",
     "Describe whether the input topology will be discarded or not.",
     "default : yes for continous geometries, and no for discrete ones",
     "If <discard_input_topology> is\n   no : QV-Plexura will keep the input topology of the CAD,\n"
     "   yes : QV-Plexura will compute the CAD topology from scratch, without considering the toplogical "
     "information contained in the original CAD."},
    {"process_3d_topology", 1, nullptr, 0, "process_3d_topology",
     "Enable/disable the QV-Plexura topology cleanup processing.",
     "default : yes for continous geometries, and no for discrete ones",
     "If <process_3d_topology> is : \n   no : no topology reconstruction/cleanup is performed by QV-Plexura\n"
     "   yes : topology reconstruction/cleanup is performed by QV-Plexura\n"
     "Please note that desactivating this option while providing no input topology\n"
     " or a wrong one will lead to erroneous meshes."},
    {"max_number_of_points_per_patch", 1, nullptr, 0, "nb_pt",
     "Set the maximum number of points Plexura is allowed to generate on a single CAD patch.",
     "default : 100000", "For an automatic memory gestion, set nb_pt to 0"},
    {"element_generation", 1, nullptr, 0, "element_generation", "Determine the type of mesh to be generated.",
     "default : triangle : triangular mesh",
     "If <element_generation> is :\n   triangle : a triangular mesh is built,\n"
     "   quad_dominant : a mix of triangle and quadrangle mesh is built."},
    {"element_order", 1, nullptr, 0, "element_order",
     "Determine the order of the mesh elements to be generated.", "default : linear",
     "If <element_order> is :\n   linear : linear mesh (order 1) is built,\n"
     "   quadratic : a quadratic mesh (order 2) is built."},
    {"gradation", 1, nullptr, 0, "gradation", "Set the desired mesh gradation.", "default : 1e30",
     "The closer the <gradation> is to 1, the smoother the resulting mesh will be."},
    {"volume_gradation", 1, nullptr, 0, "volume_gradation", "Set the desired mesh volume gradation.",
     "default : 1e30",
     "The closer the <volume_gradation> is to 1, the smoother a prospective volume mesh build afterward will "
     "be."},
    {"metric", 1, nullptr, 0, "metric", "Set the metric mode.", "default : isotropic",
     "If <metric> is :\n   isotropic : an isotropic mesh is built,\n"
     "   anisotropic : an anisotropic mesh is built."},
    {"anisotropic_ratio", 1, nullptr, 0, "aspect_ratio",
     "define the maximum anisotropic ratio of the metric governing the anisotropic meshing process",
     "default : 0 (equivalent to infinite)",
     "The closer to 1 the <aspect_ratio> is, the more isotropic the generated elements are."},
    {"global_physical_size", 1, nullptr, 0, "global_physical_size",
     "Define the constant global size for the physical size.",
     "default : 1% of the diagonal of the geometry's bounding box",
     "for relative size, add a 'r' at the end of the size (for example 0.1r corresponds of 10% of the "
     "geometry)"},
    {"geometric_approximation_angle", 1, nullptr, 0, "geometric_approximation_angle",
     "Define the maximum angular error (in degree) for normals (geometric size).", "default : 8 degrees",
     "The smaller <geometric_approximation_angle> is, the closer the mesh is to the exact surface"},
    {"chordal_error", 1, nullptr, 0, "chordal_error",
     "Define the maximum distance error to the surface (geometric size).",
     "default : none; on the solids of a CAD run given no size, 0.4% of the volume over the curved area "
     "of the thinnest solid each face bounds",
     "for relative size, add a 'r' at the end of the size (for example 0.1r corresponds of 10% of the "
     "geometry)"},
    {"min_size", 1, nullptr, 0, "min_size", "Define the (global) minimum cell size desired.",
     "default : 1e-3 of the diagonal of the geometry's bounding box for an isotropic metric,\n"
     "          1e-5 of the diagonal of the geometry's bounding box for an anisotropic metric; on the solids of "
     "a CAD run given no size, down to a tenth of the thinnest solid's volume over its curved area, not below 1e-4 "
     "of the diagonal",
     "<min_size> will override any smaller size specified in any sizemap\n"
     "for relative size, add a 'r' at the end of the size (for example 0.01r corresponds of 1% of the "
     "geometry)"},
    {"max_size", 1, nullptr, 0, "max_size", "Define the (global) maximum cell size desired.",
     "default : 20% of the diagonal of the geometry's bounding box",
     "<max_size> will override any larger size specified in any sizemap\n"
     "for relative size, add a 'r' at the end of the size (for example 0.1r corresponds of 10% of the "
     "geometry)"},
    {"tags", 1, nullptr, 0, "tags",
     "Define the behavior of QV-Plexura optimisations (potentially patch independent).", "default : ignore",
     "The tag (attribute) system controls the optimisation process. If <tags> is :\n"
     "   respect : the CAD tags will be respected,\n   ignore  : the CAD tags will be ignored,\n"
     "   clear   : the CAD tags will be cleared."},
    {"required_entities", 1, nullptr, 0, "required_entities", "Control the correction operations.",
     "default : respect",
     "If <required_entities> is :\n   respect : the CAD required status will be respected,\n"
     "   ignore  : the CAD required status will be ignored,\n"
     "   clear   : the CAD required status will be cleared."},
    {"respect_geometry", 1, nullptr, 0, "respect_geometry",
     "Control the geometry respect during patch-independent operations.", "default : yes",
     "If <respect_geometry> is :\n"
     "   no : Plexura is allowed to lower the geometry respect in its optimisation patch independent "
     "process,\n"
     "   yes : Plexura will strictly respect the geometry in its patch independent optimisation process."},
    {"force_bad_surface_element_removal", 1, nullptr, 0, "correction",
     "Activate the bad surface elements (often called slivers) removal correction.", "default : yes",
     "If <correction> is :\n   no : no bad element correction is performed,\n"
     "   yes : a potentially patch-independent correction is applied."},
    {"bad_surface_element_aspect_ratio", 1, nullptr, 0, "aspect_ratio",
     "Define the aspect ratio triggering the \"bad element\" classification for the "
     "force_bad_surface_element_removal option.",
     "default : 1000",
     "The <aspect_ratio> is from 1 to infinity. The higher it is, the more badly shaped elements are "
     "accepted."},
    {"remove_tiny_edges", 1, nullptr, 0, "correction", "Activate the tiny edges removal correction.",
     "default : yes",
     "If <correction> is :\n   no : no tiny edges correction is performed,\n"
     "   yes : a potentially patch-independent correction is applied."},
    {"tiny_edge_length", 1, nullptr, 0, "length",
     "Define the minimal length under which an edge is considered to be a tiny one "
     "(for the remove_tiny_edges option).",
     "default : 1e-8 of the diagonal of the geometry's bounding box",
     "No edges with a length under <length> should remain in the generated mesh (except required ones)"},
    {"optimisation", 1, nullptr, 0, "optimisation", "Set the optimisation mode.", "default : yes",
     "If <optimisation> is :\n   no : no optimisation is performed,\n   yes : optimisations are applied."},
    {"rectify_jacobian", 1, nullptr, 0, "rectify",
     "If activated, Plexura will try to remove all the negative jacobians during its quadratic meshing "
     "process.",
     "default : yes",
     "If <rectify> is :\n   no : no jacobian rectification is performed,\n"
     "   yes : the rectification is applied"},
    {"periodic_tolerance", 1, nullptr, 0, "tolerance",
     "Set the maximum accepted distance between a periodic entity and its image.",
     "default : 1e-5 of the diagonal of the geometry's bounding box",
     "for relative size, add a 'r' at the end of the size (for example 0.1r corresponds of 10% of the "
     "geometry)"},
    {"correct_surface_intersections", 1, nullptr, 0, "correct",
     "If activated, Plexura will try to correct all the surface intersections in the resulting mesh.",
     "default : yes", "This operation does not perform boolean in the mesh"},
    {"use_volume_proximity", 1, nullptr, 0, "", "[hidden]activate/deactivate the proximity detection",
     "default : 0", ""},
    {"volume_proximity_layers", 1, nullptr, 0, "",
     "[hidden]set the minimum number of layer between two facing CAD faces.", "default : 1", ""},
    {"import_wire", 1, nullptr, 0, "", "Set the bahavior of qv-demo regarding wires.", "default : no",
     "If activated, the floating edges will be imported, \nIf not, the floating edges will be ignored."},
    {"dravik_option", 1, nullptr, 0, "opt_list", "[hidden]generic Dravik option", "",
     "<opt_list> syntax is : name1=value1,name2=value2,..."},
    {"plexura_option", 1, nullptr, 0, "opt_list", "generic Plexura option", "",
     "<opt_list> syntax is : name1=value1,name2=value2,..."},
    {"hide_banner", 1, nullptr, 0, "hide", "[hidden] Hide the banner or not.", "", ""},
    {"mesh_format_version", 1, nullptr, 0, "hide", "[hidden] Specify the mesh format version.", "", ""},
    {"thin_patches", 1, nullptr, 0, "i", "[hidden]thin_patches (0,1)", "", ""},
    {"element_type", 1, nullptr, 0, "s", "[hidden]element_type (\"p1\",\"p1q1\",\"q1\")", "", ""},
    {"absolute", 1, nullptr, 0, "", "[hidden]use absolute sizes instead of relative. Disabled by default", "",
     ""},
    {"patch_independent", 1, nullptr, 0, "", "[hidden]patch_independent (0,1,2)", "", ""},
    {"optimization", 1, nullptr, 0, "i", "[hidden]optimize mode : (standard (default value) or none)", "",
     ""},
    {"manifold", 1, nullptr, 0, "i",
     "[hidden]manifold (0,1) : Is the object manifold ? Default is 0. (meaningless when topology != 2)", "",
     ""},
    {"closed", 1, nullptr, 0, "i",
     "[hidden]closed (0,1) : Is the object closed ? Default is 0. (meaningless when topology != 2)", "", ""},
    {"proximity", 1, nullptr, 0, "i", "[hidden]Activated the proximity detection", "", ""},
    {"prox_nb_layer", 1, nullptr, 0, "i",
     "[hidden]Set the minimum number of layer between two facing CAD faces, default is 1", "", ""},
    {"prox_ratio", 1, nullptr, 0, "r",
     "[hidden]The ratio between the distance separating two CAD faces and the wanted size, default is 1", "",
     ""},
    {"periodicity", 1, nullptr, 0, "file",
     "Declare periodic faces or edges: each entry of <file> maps a list of faces (or edges) onto another, "
     "by the rigid motion fitted to matching points.",
     "default : no periodicity",
     "<file> holds the number of entries, then for each entry, one number a line: 3 for faces (any other "
     "value for edges), the count and the ids of the first list, the count and the ids of their images, and "
     "the number of matching points k (0: none, the motion is found from the geometry; 1: a translation; 2: "
     "two points of one translation; 3 or more: at least three points off one line); then a line of the k "
     "points (x y z each) and a line of their k images. A motion that the points do not fit is refused with "
     "the reason. See docs/plexura.md."},
    {"periodic_split_sensibility", 1, nullptr, 0, "r",
     "[hidden]Set the split sensibility in the Dravik imprinting process", "", ""},
    {"remove_slivers", 1, nullptr, 0, "i",
     "[hidden]Patch independent option : can be activated to remove the slivers elements from the generated "
     "mesh",
     "", ""},
    {"eps_sliver", 1, nullptr, 0, "r",
     "[hidden]Patch independent option : defines the aspect ratio triggering the sliver classification for "
     "the remove slivers option",
     "", ""},
    {"remove_nano_edges", 1, nullptr, 0, "i",
     "[hidden]Patch independent option : can be activated to remove the tiny (nano) edges from the generated "
     "mesh",
     "", ""},
    {"eps_nano", 1, nullptr, 0, "r",
     "[hidden]Patch independent option : defines the minimal absolute length under which an edge is "
     "considered to be a nano one (for the remove nano edges option)",
     "", ""},
    {"geometric_tolerance", 1, nullptr, 0, "r",
     "[hidden]Defines the maximum distance to the surface when using a global geometric size", "none",
     "Only available in isotropic meshing"},
    {"respect_topology", 1, nullptr, 0, "i",
     "[hidden]Patch independent option : can be deactivated to allow PLEXURA to ignore the CAD topology (ie "
     "required edges) in its patch independent process.",
     "", nullptr},
    {"size_max", 1, nullptr, 0, "", "[hidden]maximum size", "", ""},
    {"help_old", 0, nullptr, 0, "", "[hidden]Print help for new options", "", nullptr},
    {"use_ardeo_mesh_format", 0, nullptr, 0, "",
     "For quadratic meshing : writes the quadratic elements under the P2 keywords (TrianglesP2, EdgesP2), the "
     "layout Gmsh reads as six-node triangles",
     "default : the extra-vertex layout (ExtraVerticesAt... lists)", nullptr},
    {"use_dcad", 1, nullptr, 0, "", "[hidden]For dcad tests", "", nullptr},
    {"random_seed", 1, nullptr, 0, "", "[hidden]Seed for random tests", "", nullptr},
    {"overwrite_existing_files", 1, nullptr, 0, "overwrite",
     "If activated, qv-demo will overwrite the output", "default : no (an existing output stops the run)", ""},
    {"overwrite_existing_files_noarg", 0, nullptr, 'W', "overwrite",
     "If activated, qv-demo will overwrite the output: the short form of overwrite_existing_files yes",
     "default : no", ""},
    {"geometric_approximation", 1, nullptr, 0, "geometric_approximation",
     "[hidden]Define the maximum angular error (in degree) for normals (geometric size).", "",
     "The smaller <geometric_approximation> is, the closer the mesh is to the exact surface"},
    {"import_3d_curve", 1, nullptr, 0, "", "[hidden]Set the bahavior of qv-demo regarding OCC curve 3d.",
     "default : no", "If activated, the OCC 3d curves will be imported, \nIf not, they will be ignored."},
    {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

// Index of the row with this long name; a name missing from the table does
// not compile.
consteval int demo_option_row(std::string_view name) {
  // The bound stops short of the closing row, whose null name must not be compared: building a
  // string_view from a null pointer is undefined. Names match whole and with their case, so
  // "closed" passes over "closed_geometry" at row 9 and is found at row 49, and "optimisation"
  // (row 32) and "optimization" (row 47) stay distinct. "help" gives 0 and "hide_banner" gives 41.
  // If two rows had the same name, the first would be returned and the second could not be reached
  // through this lookup.
  for (int i = 0; i < demo_option_count; ++i)
    if (name == demo_option_table[i].name) return i;
  // Never thrown while the program runs: a consteval function is evaluated by the compiler, and an
  // evaluation that reaches a throw is not a constant expression, so the call is rejected where it
  // is written. Renaming or removing a row therefore breaks the build at each lookup that still
  // uses the old name, instead of leaving a comparison that silently never matches. The argument
  // has to be a compile-time constant too, so a name taken from the command line cannot be looked
  // up this way.
  throw "no such option row";
}

#endif
