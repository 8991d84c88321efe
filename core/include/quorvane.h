#ifndef QUORVANE_H
#define QUORVANE_H

/* The core library: context, messages, meshes, CAD model, size maps, mesh
 * files and statistics. */

#include "quorvane/alloc.h"
#include "quorvane/bdf.h"
#include "quorvane/cad.h"
#include "quorvane/cad_face_check.h"
#include "quorvane/cad_periodicity.h"
#include "quorvane/context.h"
#include "quorvane/dcad.h"
#include "quorvane/element_generation_map.h"
#include "quorvane/grid.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_copy.h"
#include "quorvane/mesh_file.h"
#include "quorvane/mesh_iterator.h"
#include "quorvane/message.h"
#include "quorvane/msh2.h"
#include "quorvane/sizemap.h"
#include "quorvane/statistics.h"
#include "quorvane/status.h"
#include "quorvane/tag_system.h"
#include "quorvane/version.h"

#endif
