MeshVersionFormatted 2

Dimension 3

SolAtVertices
3
1 3 

1 0 1 0 0 1 
2 0 2 0 0 2 
3 0.1 3 0 0 3 

End
