"""Structures of other toolkits taken apart for the engine's builder.

gemmi.Structure and Bio.PDB.Structure.Structure are read through their
public API, model by model, chain by chain, residue by residue, atom by
atom. Neither package is imported here: an object of either type exists
only once its package is imported, so sys.modules tells.

records() gives (name, records): each record an atom tuple

    (hetero or None, serial, atom name, altloc, residue name, chain,
     segment, residue number, insertion code, x, y, z, occupancy,
     b_factor, element)

or a break: ("model", serial), ("ter",) after a chain, ("endmdl",); and
what the structure declares beside its atoms, as far as the toolkit
keeps it: (REMARK 465 lines, unmodelled residues as (model, name, chain,
number, insertion code), whether it lists them, declared sequences as
(chain, residue names)). The extension module turns them into a
quorel.Structure.

A toolkit files residues by chain, not quite in the file's order (gemmi
puts a chain's waters after TER with its protein, Biopython alternate
locations by their letter), and the order counts where the builder takes
the first (conformer, residue name) and lists what it found. So a
model's atoms go in the order of their serial numbers when those are
positive and distinct, as in any file the toolkit read; otherwise (a
structure built in memory) in the toolkit's order, chain by chain.
"""

import sys


def _gemmi_structure():
    return getattr(sys.modules.get("gemmi"), "Structure", None)


def _bio_structure():
    module = sys.modules.get("Bio.PDB.Structure")
    return getattr(module, "Structure", None)


def is_structure(obj):
    for kind in (_gemmi_structure(), _bio_structure()):
        if kind is not None and isinstance(obj, kind):
            return True
    return False


def _gemmi_model_serial(model, index):
    # gemmi 0.7 numbers models (num); earlier versions name them ("1"),
    # and a model made in memory may be named otherwise: its place counts.
    num = getattr(model, "num", None)
    if num is not None:
        return int(num)
    try:
        return int(model.name)
    except ValueError:
        return index + 1


def _in_file_order(serial, chains, add):
    add(("model", serial))
    atoms = [a for chain in chains for a in chain]
    serials = {a[1] for a in atoms}
    if len(serials) == len(atoms) and all(s > 0 for s in serials):
        atoms.sort(key=lambda a: a[1])
        out = atoms
    else:
        out = []
        for chain in chains:
            out.extend(chain)
            out.append(("ter",))
    for a in out:
        add(a)
    add(("endmdl",))


def _gemmi_records(st):
    out = []
    for index, model in enumerate(st):
        chains = []
        for chain in model:
            name = chain.name
            atoms = []
            add = atoms.append
            for res in chain:
                flag = res.het_flag
                # 'H' HETATM, 'A' ATOM, '\0' when the file did not say.
                hetero = None if flag not in ("A", "H") else flag == "H"
                number, icode, rname, segment = res.seqid.num, res.seqid.icode, res.name, res.segment
                for atom in res:
                    p = atom.pos
                    element = atom.element.name
                    add((hetero, atom.serial, atom.name, atom.altloc, rname, name, segment, number, icode,
                         p.x, p.y, p.z, atom.occ, atom.b_iso, "" if element == "X" else element))
            chains.append(atoms)
        _in_file_order(_gemmi_model_serial(model, index), chains, out.append)
    return st.name or "gemmi.Structure", out, _gemmi_declared(st)


def _gemmi_declared(st):
    # A PDB file's REMARK 465 lines as gemmi keeps them (the engine reads
    # them by its own rules); the declared sequences of the first model's
    # chains from their entities (SEQRES or _entity_poly_seq).
    remarks = [r for r in getattr(st, "raw_remarks", []) if r.startswith("REMARK 465")]
    sequences = []
    if len(st) > 0:
        for chain in st[0]:
            polymer = chain.get_polymer()
            entity = st.get_entity_of(polymer) if len(polymer) > 0 else None
            if entity is not None and len(entity.full_sequence) > 0:
                first = sys.modules["gemmi"].Entity.first_mon
                sequences.append((chain.name, [first(m) for m in entity.full_sequence]))
    return remarks, [], False, sequences


def _bio_model_serial(model):
    # Without a MODEL record Biopython gives the model's index (0) as its
    # serial; the readers number that model 1.
    return model.id + 1 if model.serial_num == model.id else model.serial_num


def _bio_records(st):
    out = []
    for model in st:
        chains = []
        for chain in model:
            name = chain.id
            atoms = []
            add = atoms.append
            # Point mutations under alternate locations are residues of
            # their own in Biopython (DisorderedResidue): all of them.
            for res in chain.get_unpacked_list():
                flag, number, icode = res.id
                hetero = flag.strip() != ""
                rname, segment = res.resname, res.segid
                # Every alternate location of every atom.
                for atom in res.get_unpacked_list():
                    x, y, z = (float(v) for v in atom.coord)
                    occupancy = 1.0 if atom.occupancy is None else atom.occupancy
                    bfactor = 0.0 if atom.bfactor is None else atom.bfactor
                    element = atom.element or ""
                    add((hetero, atom.serial_number or 0, atom.get_name(), atom.altloc, rname, name, segment,
                         number, icode, x, y, z, occupancy, bfactor, "" if element == "X" else element))
            chains.append(atoms)
        _in_file_order(_bio_model_serial(model), chains, out.append)
    return "Bio.PDB Structure" if st.id is None or st.id == "" else str(st.id), out, _bio_declared(st)


def _bio_declared(st):
    # REMARK 465 as Biopython's header has it; it keeps no SEQRES.
    header = getattr(st, "header", None) or {}
    missing = [(m.get("model") or 0, m["res_name"], m["chain"], m["ssseq"], m.get("insertion") or " ")
               for m in header.get("missing_residues", [])]
    return [], missing, bool(header.get("has_missing_residues")), []


def records(obj):
    gemmi_structure = _gemmi_structure()
    if gemmi_structure is not None and isinstance(obj, gemmi_structure):
        return _gemmi_records(obj)
    return _bio_records(obj)
