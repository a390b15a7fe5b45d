#!/usr/bin/python3
"""Writes the fixture ubi_sep.pdb: residues 1-30 of pdb1ubi.pdb with Ser 20
as phosphoserine (HETATM SEP, its phosphate's P, O1P, O2P and O3P added
at about their bond lengths from OG), for the tests that read a modified
residue as its parent. Atoms are numbered anew.

Run from tests/data: /usr/bin/python3 make_ubi_sep.py
"""
import math


def fmt(serial, name, res, line, xyz, hetero, element):
    rec = 'HETATM' if hetero else 'ATOM  '
    return '%s%5d %-4s %3s %s%4s    %8.3f%8.3f%8.3f%s          %2s' % (
        rec, serial, name if len(name) == 4 else ' ' + name, res, line[21], line[22:26].strip().rjust(4),
        xyz[0], xyz[1], xyz[2], line[54:66], element)


lines = [l for l in open('pdb1ubi.pdb').read().splitlines()
         if l.startswith('ATOM') and int(l[22:26]) <= 30]
out = []
serial = 0
for l in lines:
    number = int(l[22:26])
    xyz = [float(l[30 + 8 * k:38 + 8 * k]) for k in range(3)]
    name = l[12:16].strip()
    serial += 1
    out.append(fmt(serial, name, 'SEP' if number == 20 else l[17:20], l, xyz, number == 20, l[76:78].strip()))
    if number == 20 and name == 'OG':
        cb = [float(c[30 + 8 * k:38 + 8 * k]) for c in lines if int(c[22:26]) == 20 and c[12:16].strip() == 'CB'
              for k in range(3)]
        d = [xyz[k] - cb[k] for k in range(3)]
        n = math.sqrt(sum(v * v for v in d))
        p = [xyz[k] + 1.6 * d[k] / n for k in range(3)]
        serial += 1
        out.append(fmt(serial, 'P', 'SEP', l, p, True, 'P'))
        for i, off in enumerate(((1.5, 0, 0), (-0.75, 1.3, 0), (-0.75, -1.3, 0))):
            serial += 1
            out.append(fmt(serial, 'O%dP' % (i + 1), 'SEP', l, [p[k] + off[k] for k in range(3)], True, 'O'))
out.append('END')
with open('ubi_sep.pdb', 'w') as f:
    f.write('\n'.join(out) + '\n')
