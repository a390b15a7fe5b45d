#!/usr/bin/python3
"""Writes the fixtures ubi_cut.pdb and ubi_cut.cif: the first six residues
and three waters of pdb1ubi.pdb, and the same atoms as mmCIF written by
gemmi, for the test that reads one entry from both formats.

Run from tests/data with Debian's python3-gemmi: /usr/bin/python3 make_ubi_cut.py
"""
import gemmi

lines = open('pdb1ubi.pdb').read().splitlines()
out = [l for l in lines if l.startswith(('HEADER', 'CRYST1'))]
atoms = [l for l in lines if l.startswith('ATOM') and int(l[22:26]) <= 6]
out += atoms
last = atoms[-1]
out.append('TER   %5d      %s %s%4s' % (int(last[6:11]) + 1, last[17:20], last[21], last[22:26]))
out += [l for l in lines if l.startswith('HETATM')][:3]
out.append('END')
with open('ubi_cut.pdb', 'w') as f:
    f.write('\n'.join(out) + '\n')

st = gemmi.read_structure('ubi_cut.pdb')
st.setup_entities()
doc = st.make_mmcif_document()
# Keep the PDB file's serial numbers (the writer numbers atoms anew).
ids = doc[0].find_values('_atom_site.id')
for i, atom in enumerate(a for m in st for ch in m for r in ch for a in r):
    ids[i] = str(atom.serial)
doc.write_file('ubi_cut.cif')
