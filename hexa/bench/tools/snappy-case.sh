#!/usr/bin/env bash
# Writes and runs a snappyHexMesh case (OpenFOAM from Debian, a reference
# only) for one surface at the sizes of our octree levels:
#   bash snappy-case.sh SURFACE.mesh DIR MIN_LEVEL MAX_LEVEL "X Y Z"
# the background box of blockMesh over the surface's box with cells of our
# coarsest size (largest side / 2^MIN_LEVEL), the surface and its features
# (surfaceFeatureExtract, included angle 150 degrees) refined to our finest
# size (MAX_LEVEL - MIN_LEVEL levels), snapping on, layers off, serial,
# then checkMesh. The mesh stays in DIR/constant/polyMesh (ASCII); timed
# part: blockMesh and snappyHexMesh, in DIR/mesh.sh.
set -euo pipefail
surface=$1 dir=$2 lo=$3 hi=$4 point=$5
mkdir -p "$dir/system" "$dir/constant/triSurface"
# The surface as ASCII STL, and its box.
awk 'function flush() {}
     /^Vertices/ { getline n; for (i = 1; i <= n; ++i) { getline; x[i] = $1; y[i] = $2; z[i] = $3 } next }
     /^Triangles/ { getline n; print "solid surface"
       for (i = 1; i <= n; ++i) { getline; a = $1; b = $2; c = $3
         ux = x[b] - x[a]; uy = y[b] - y[a]; uz = z[b] - z[a]; vx = x[c] - x[a]; vy = y[c] - y[a]; vz = z[c] - z[a]
         printf "facet normal %.9g %.9g %.9g\n outer loop\n", uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx
         printf "  vertex %.17g %.17g %.17g\n  vertex %.17g %.17g %.17g\n  vertex %.17g %.17g %.17g\n", x[a], y[a], z[a], x[b], y[b], z[b], x[c], y[c], z[c]
         print " endloop\nendfacet" }
       print "endsolid surface"; next }' "$surface" > "$dir/constant/triSurface/surface.stl"
read -r x0 y0 z0 x1 y1 z1 < <(awk '/^Vertices/ { getline n; for (i = 1; i <= n; ++i) { getline
    for (k = 1; k <= 3; ++k) { if (i == 1 || $k < lo[k]) lo[k] = $k; if (i == 1 || $k > hi[k]) hi[k] = $k } } exit }
    END { printf "%.17g %.17g %.17g %.17g %.17g %.17g\n", lo[1], lo[2], lo[3], hi[1], hi[2], hi[3] }' "$surface")
read -r bx0 by0 bz0 bx1 by1 bz1 nx ny nz < <(awk -v a="$x0 $y0 $z0 $x1 $y1 $z1" -v lo="$lo" 'BEGIN {
    split(a, v, " "); w = 0; for (k = 1; k <= 3; ++k) if (v[k + 3] - v[k] > w) w = v[k + 3] - v[k]
    h = w / 2 ^ lo
    for (k = 1; k <= 3; ++k) { n[k] = int((v[k + 3] - v[k]) / h) + 3; m = (v[k] + v[k + 3]) / 2; l[k] = m - n[k] * h / 2; u[k] = m + n[k] * h / 2 }
    printf "%.17g %.17g %.17g %.17g %.17g %.17g %d %d %d\n", l[1], l[2], l[3], u[1], u[2], u[3], n[1], n[2], n[3] }')
level=$((hi - lo))
header() { printf 'FoamFile\n{\n    version 2.0;\n    format ascii;\n    class dictionary;\n    object %s;\n}\n' "$1"; }
{ header controlDict
  cat <<DICT
application snappyHexMesh; startFrom startTime; startTime 0; stopAt endTime; endTime 1; deltaT 1;
writeControl timeStep; writeInterval 1; purgeWrite 0; writeFormat ascii; writePrecision 17;
writeCompression off; timeFormat general; timePrecision 6; runTimeModifiable false;
DICT
} > "$dir/system/controlDict"
{ header fvSchemes
  echo 'ddtSchemes {} gradSchemes {} divSchemes {} laplacianSchemes {} interpolationSchemes {} snGradSchemes {}'
} > "$dir/system/fvSchemes"
{ header fvSolution; echo '' ; } > "$dir/system/fvSolution"
{ header blockMeshDict
  cat <<DICT
convertToMeters 1;
vertices ( ($bx0 $by0 $bz0) ($bx1 $by0 $bz0) ($bx1 $by1 $bz0) ($bx0 $by1 $bz0)
           ($bx0 $by0 $bz1) ($bx1 $by0 $bz1) ($bx1 $by1 $bz1) ($bx0 $by1 $bz1) );
blocks ( hex (0 1 2 3 4 5 6 7) ($nx $ny $nz) simpleGrading (1 1 1) );
edges ();
boundary ( box { type patch; faces ( (0 3 2 1) (4 5 6 7) (0 1 5 4) (2 3 7 6) (0 4 7 3) (1 2 6 5) ); } );
DICT
} > "$dir/system/blockMeshDict"
{ header surfaceFeatureExtractDict
  cat <<DICT
surface.stl
{
    extractionMethod extractFromSurface;
    includedAngle 150;
    extractFromSurfaceCoeffs { includedAngle 150; }
    subsetFeatures { nonManifoldEdges yes; openEdges yes; }
    writeObj no;
}
DICT
} > "$dir/system/surfaceFeatureExtractDict"
{ header snappyHexMeshDict
  cat <<DICT
castellatedMesh true; snap true; addLayers false;
geometry { surface.stl { type triSurfaceMesh; name surface; } }
castellatedMeshControls
{
    maxLocalCells 100000000; maxGlobalCells 200000000; minRefinementCells 0; maxLoadUnbalance 0.1;
    nCellsBetweenLevels 1;
    features ( { file "surface.eMesh"; level $level; } );
    refinementSurfaces { surface { level ($level $level); } }
    resolveFeatureAngle 30;
    refinementRegions {}
    locationInMesh ($point);
    allowFreeStandingZoneFaces true;
}
snapControls
{
    nSmoothPatch 3; tolerance 2.0; nSolveIter 30; nRelaxIter 5; nFeatureSnapIter 10;
    implicitFeatureSnap false; explicitFeatureSnap true; multiRegionFeatureSnap false;
}
addLayersControls
{
    relativeSizes true; layers {} expansionRatio 1.0; finalLayerThickness 0.3; minThickness 0.1; nGrow 0;
    featureAngle 60; nRelaxIter 3; nSmoothSurfaceNormals 1; nSmoothNormals 3; nSmoothThickness 10;
    maxFaceThicknessRatio 0.5; maxThicknessToMedialRatio 0.3; minMedialAxisAngle 90; nBufferCellsNoExtrude 0;
    nLayerIter 50;
}
meshQualityControls
{
    maxNonOrtho 65; maxBoundarySkewness 20; maxInternalSkewness 4; maxConcave 80; minVol 1e-13;
    minTetQuality 1e-15; minArea -1; minTwist 0.02; minDeterminant 0.001; minFaceWeight 0.05;
    minVolRatio 0.01; minTriangleTwist -1; nSmoothScale 4; errorReduction 0.75;
    relaxed { maxNonOrtho 75; }
}
mergeTolerance 1e-6;
DICT
} > "$dir/system/snappyHexMeshDict"
printf '#!/bin/sh\nset -e\nblockMesh > blockMesh.log 2>&1\nsnappyHexMesh -overwrite > snappyHexMesh.log 2>&1\n' > "$dir/mesh.sh"
