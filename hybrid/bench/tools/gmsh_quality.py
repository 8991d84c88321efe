#!/usr/bin/env python3
"""A second opinion on validity from the peer (a reference only): Gmsh's
Plugin(AnalyseMeshQuality) with JacobianDeterminant on the volume elements
of a mesh in the MSH format.
  gmsh_quality.py MESH.msh
Prints "plugin_invalid=N plugin_min_jacobian=J plugin_elements=M": N
elements whose ratio of the smallest to the largest Jacobian determinant is
0 or below or not a number (inverted or flat somewhere), and J the smallest
Jacobian determinant over them all, which the plugin reports in its log
(negative when an element is inverted, also one negative everywhere, whose
ratio is positive: a linear tetrahedron's ratio is 1 either way). The mesh
is clean when N is 0 and J positive. Exit status 0 when the plugin ran."""
import re
import sys

import gmsh


def main():
    gmsh.initialize()
    gmsh.option.setNumber("General.Terminal", 0)
    gmsh.logger.start()
    gmsh.merge(sys.argv[1])
    gmsh.plugin.setNumber("AnalyseMeshQuality", "JacobianDeterminant", 1)
    gmsh.plugin.setNumber("AnalyseMeshQuality", "CreateView", 1)
    gmsh.plugin.setNumber("AnalyseMeshQuality", "DimensionOfElements", 3)
    gmsh.plugin.run("AnalyseMeshQuality")
    invalid, elements = 0, 0
    for tag in gmsh.view.getTags():
        _, _, data, _, _ = gmsh.view.getModelData(tag, 0)
        for values in data:
            elements += 1
            if not values[0] > 0:
                invalid += 1
    smallest = "-"
    for line in gmsh.logger.get():
        found = re.search(r"minJ\s*=\s*([-+0-9.eE]+),", line)
        if found:
            value = float(found.group(1))
            smallest = value if smallest == "-" else min(smallest, value)
    gmsh.logger.stop()
    gmsh.finalize()
    print("plugin_invalid=%d plugin_min_jacobian=%s plugin_elements=%d" % (invalid, smallest, elements))


if __name__ == "__main__":
    main()
