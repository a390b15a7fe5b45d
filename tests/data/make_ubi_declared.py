#!/usr/bin/python3
"""Writes the fixtures ubi_declared.pdb and ubi_declared.cif from ubi_cut.*:
residues 3 and 4 left out of the atom records, and both files declaring
the sequence of residues 1-8 (SEQRES; _entity_poly_seq with a second,
heterogeneous entry at 7) and residues 3, 4, 7 and 8 as unmodelled
(REMARK 465; _pdbx_poly_seq_scheme), for the tests that read what a file
declares beyond its atoms the same from both formats.

Run from tests/data: /usr/bin/python3 make_ubi_declared.py
"""
SEQ = ['MET', 'GLN', 'ILE', 'PHE', 'VAL', 'LYS', 'THR', 'LEU']
MISSING = [3, 4, 7, 8]

pdb = open('ubi_cut.pdb').read().splitlines()
out = [pdb[0]]
out += ['REMARK 465', 'REMARK 465 MISSING RESIDUES', 'REMARK 465   M RES C SSSEQI']
out += ['REMARK 465     %s A  %4d' % (SEQ[n - 1], n) for n in MISSING]
out.append('SEQRES   1 A    8  ' + ' '.join(SEQ))
for line in pdb[1:]:
    if line.startswith('ATOM') and int(line[22:26]) in MISSING:
        continue
    out.append(line)
with open('ubi_declared.pdb', 'w') as f:
    f.write('\n'.join(out) + '\n')

cif = open('ubi_cut.cif').read().splitlines()
at = cif.index('loop_', cif.index('_atom_type.symbol') - 1)
extra = ['_entity_poly.entity_id A', '_entity_poly.type polypeptide(L)', '_entity_poly.pdbx_strand_id A', '',
         'loop_', '_entity_poly_seq.entity_id', '_entity_poly_seq.num', '_entity_poly_seq.mon_id',
         '_entity_poly_seq.hetero']
for n, name in enumerate(SEQ, 1):
    extra.append('A %d %s %s' % (n, name, 'y' if n == 7 else 'n'))
    if n == 7:
        extra.append('A 7 SER y')
extra += ['', 'loop_'] + ['_pdbx_poly_seq_scheme.' + c for c in
                          ('asym_id', 'entity_id', 'seq_id', 'mon_id', 'pdb_seq_num', 'auth_seq_num',
                           'pdb_mon_id', 'pdb_strand_id', 'pdb_ins_code')]
for n, name in enumerate(SEQ, 1):
    modelled = n not in MISSING
    extra.append('Apoly A %d %s %d %s %s A .' % (n, name, n, n if modelled else '?', name if modelled else '?'))
extra.append('')
kept = []
for line in cif:
    fields = line.split()
    if len(fields) == 18 and fields[5] == 'Apoly' and int(fields[15]) in MISSING:
        continue
    kept.append(line)
cif = kept[:at] + extra + kept[at:]
with open('ubi_declared.cif', 'w') as f:
    f.write('\n'.join(cif) + '\n')
