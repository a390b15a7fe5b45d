#!/usr/bin/python3
"""Writes example_target.cif: the shipped example target
(examples/target.pdb, chain B of 1HPV with I50A, turned and shifted) as
mmCIF written by gemmi, for the tests that compare one entry read from
either format.

Run from tests/data with Debian's python3-gemmi: /usr/bin/python3 make_example_cif.py
"""
import gemmi

# Columns 73-80 of the example hold the source file's segment and line
# numbers, which gemmi would take for an element and a charge: cut them.
lines = [l[:66] for l in open('../../examples/target.pdb').read().splitlines()]
st = gemmi.read_pdb_string('\n'.join(lines) + '\n')
st.name = 'target'
st.setup_entities()
doc = st.make_mmcif_document()
doc.write_file('example_target.cif')
