#!/usr/bin/env python3
"""The peer's boundary layers (a reference only): Gmsh's extrusion along the
surface normals, prisms in the layers and tetrahedra inside.
  gmsh_layers.py SURFACE.mesh OUT.msh LAYERS FIRST_HEIGHT PROGRESSION SIDE THREADS
SIDE +1 or -1 picks the side of the faces the layers grow on. Writes OUT in
the MSH 2.2 text format; exit status 0 when the mesh was written."""
import math
import sys

import gmsh


def main():
    surface, out = sys.argv[1], sys.argv[2]
    layers, first, ratio = int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
    side, threads = float(sys.argv[6]), int(sys.argv[7])
    heights, h, total = [], first, 0.0
    for _ in range(layers):
        total += h
        heights.append(side * total)
        h *= ratio
    gmsh.initialize()
    gmsh.option.setNumber("General.Terminal", 0)
    gmsh.option.setNumber("General.NumThreads", threads)
    gmsh.option.setNumber("Mesh.MaxNumThreads3D", threads)
    gmsh.merge(surface)
    gmsh.model.mesh.classifySurfaces(math.pi, True, False, math.pi)
    extruded = gmsh.model.geo.extrudeBoundaryLayer(gmsh.model.getEntities(2), [1] * layers, heights, True)
    tops = [e for e in extruded if e[0] == 2]
    gmsh.model.geo.synchronize()
    loop = gmsh.model.geo.addSurfaceLoop([t[1] for t in tops])
    gmsh.model.geo.addVolume([loop])
    gmsh.model.geo.synchronize()
    gmsh.model.mesh.generate(3)
    gmsh.option.setNumber("Mesh.MshFileVersion", 2.2)
    gmsh.option.setNumber("Mesh.SaveAll", 1)
    gmsh.write(out)
    gmsh.finalize()


if __name__ == "__main__":
    main()
