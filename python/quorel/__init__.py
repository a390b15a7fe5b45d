"""Quorel: compare protein structures that share a sequence up to point mutations.

Read structures (PDB, mmCIF, gzip), compare a target with a reference
(alignment, mutations, least-squares fit, per-residue deviations, local
fits around mutations), write the moved target, and use the toolkit's
superposition and torsions on NumPy arrays.

    import quorel
    c = quorel.compare("target.pdb", "reference.pdb", chains="B=A")
    print(c.rmsd, c.mutation_list)
    c.write_moved("target.pdb", "moved.pdb")
"""

import os as _os

from . import _quorel
from ._quorel import (
    Comparison,
    Dictionary,
    Error,
    Mutation,
    ResidueRef,
    NO_NUMBER,
    Structure,
    __version__,
    compare,
    compare_many,
    dihedral,
    phi_psi,
    read,
    superpose,
)

__all__ = [
    "Comparison", "Dictionary", "Error", "Mutation", "ResidueRef", "Structure",
    "compare", "compare_many", "dihedral", "phi_psi", "read", "superpose",
    "DICTIONARY", "NO_NUMBER", "__version__",
]

# The dictionary ships inside the package, beside this file.
DICTIONARY = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "ResAtom.inp")
_quorel._set_default_dictionary(DICTIONARY)


def _to_pandas(self):
    """The per-residue table as a pandas DataFrame (needs pandas)."""
    import pandas  # only when asked for: pandas is optional

    return pandas.DataFrame(self.residues)


Comparison.to_pandas = _to_pandas
