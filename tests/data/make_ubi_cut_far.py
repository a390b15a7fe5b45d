#!/usr/bin/python3
"""Writes ubi_cut_far.cif: ubi_cut.cif with every coordinate shifted by
100000 A along each axis, added on the decimal text (no rounding), for the
test that a copy far from the origin superposes on the original at RMSD 0.

Run from tests/data: /usr/bin/python3 make_ubi_cut_far.py
"""
from decimal import Decimal

SHIFT = Decimal(100000)
lines = open('ubi_cut.cif').read().split('\n')
columns, out, in_atoms = [], [], False
for line in lines:
    if line.startswith('_atom_site.'):
        columns.append(line.split('.', 1)[1].strip())
        in_atoms = True
    elif in_atoms and line and not line.startswith(('_', '#', 'loop_')):
        values = line.split()
        for name in ('Cartn_x', 'Cartn_y', 'Cartn_z'):
            k = columns.index(name)
            values[k] = str(Decimal(values[k]) + SHIFT)
        line = ' '.join(values)
    elif in_atoms and columns and (line.startswith('#') or line.startswith('loop_')):
        in_atoms = False
    out.append(line)
open('ubi_cut_far.cif', 'w').write('\n'.join(out))
