#!/usr/bin/env python3
"""Builds the example pair from tests/data/1hpv.pdb (HIV-1 protease, two
copies of one 99-residue chain in the crystal).

reference.pdb: chain A as it is in the entry.
target.pdb:    chain B with Ile 50 turned into Ala (side chain cut back to
               CB), rotated by 30 degrees about z and shifted.
"""
import math
import os

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.join(here, "..", "tests", "data", "1hpv.pdb")
atoms = [l.rstrip("\n") for l in open(source) if l.startswith("ATOM")]

with open(os.path.join(here, "reference.pdb"), "w") as out:
    out.write("\n".join(l for l in atoms if l[21] == "A") + "\nEND\n")

c, s = math.cos(math.radians(30)), math.sin(math.radians(30))
lines = []
for l in atoms:
    if l[21] != "B":
        continue
    if l[17:20] == "ILE" and int(l[22:26]) == 50:
        if l[12:16].strip() not in ("N", "CA", "C", "O", "CB"):
            continue
        l = l[:17] + "ALA" + l[20:]
    x, y, z = float(l[30:38]), float(l[38:46]), float(l[46:54])
    x, y = c * x - s * y + 5.0, s * x + c * y - 3.0
    z += 2.0
    lines.append("%s%8.3f%8.3f%8.3f%s" % (l[:30], x, y, z, l[54:]))
with open(os.path.join(here, "target.pdb"), "w") as out:
    out.write("\n".join(lines) + "\nEND\n")
