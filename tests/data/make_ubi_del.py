#!/usr/bin/python3
"""Writes the fixture ubi_del31_32.pdb: pdb1ubi.pdb as a deletion mutant
without GLN31 and ASP32, gone from its atom records and from its SEQRES,
so that the file declares the shorter chain it models.

Run from tests/data: /usr/bin/python3 make_ubi_del.py
"""

DROP = {31, 32}

lines = open('pdb1ubi.pdb').read().splitlines()
seqres = [l for l in lines if l.startswith('SEQRES')]
names = [n for l in seqres for n in l[19:70].split()]
names = names[:30] + names[32:]
out = []
for l in lines:
    if l.startswith('SEQRES'):
        if l is seqres[0]:
            for i in range(0, len(names), 13):
                out.append(('SEQRES %3d A %4d  %s' % (i // 13 + 1, len(names), ' '.join(names[i:i + 13]))).ljust(80))
        continue
    if l.startswith(('ATOM', 'ANISOU', 'HETATM', 'TER')) and len(l) > 26 and int(l[22:26]) in DROP:
        continue
    out.append(l)
with open('ubi_del31_32.pdb', 'w') as f:
    f.write('\n'.join(out) + '\n')
