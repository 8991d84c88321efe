"""What the mesh checkers of this folder read and compute alike: a text
.mesh file's sections and small vector arithmetic. Theirs alone: none of it
is the meshers' code."""

# The numbers of a row of each keyword before its reference.
CORNERS = {"Vertices": 3, "Triangles": 3, "Quadrilaterals": 4, "Tetrahedra": 4, "Pyramids": 5, "Prisms": 6,
           "Hexahedra": 8}


def read_sections(path, keywords):
    """The rows of each of KEYWORDS in the file: a vertex as its three
    coordinates, an element as its corners (numbered from 1) and its
    reference."""
    with open(path) as f:
        words = f.read().split()
    out = {k: [] for k in keywords}
    i, n = 0, len(words)
    while i < n:
        w = words[i]
        if w in out and i + 1 < n and words[i + 1].isdigit():
            count, width = int(words[i + 1]), CORNERS[w] + 1
            i += 2
            for _ in range(count):
                row = words[i:i + width]
                out[w].append(tuple(float(x) for x in row[:3]) if w == "Vertices" else tuple(int(x) for x in row))
                i += width
        else:
            i += 1
    return out


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def det(a, b, c):
    return dot(a, cross(b, c))
