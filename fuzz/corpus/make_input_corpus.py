#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_ply, fuzz_npy, fuzz_structure, fuzz_xyz
and fuzz_text_table beside
this script: small inputs of each encoding and of the records the readers
treat apart (lists, frames, alternate locations, anisotropic tensors, a PDB
file gemmi refuses, bytes that once tripped gemmi). fuzz_structure's first byte: bit 0 mmCIF (else PDB),
bit 1 C-alpha atoms only. fuzz_text_table's first byte: the columns (its
value modulo 7 in the target's list), bits 3 and 4 the delimiter (from the
first line, ',', ';', blanks), bit 5 decimal commas, bit 7 a .csv name."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def save(corpus, name, data):
    folder = os.path.join(HERE, corpus)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


POINTS = [(0.5, -1.25, 3.0), (1.0, 2.0, 3.5), (-0.0, 0.125, 1000.0)]


def ply(encoding, vertex_list=False):
    header = f"ply\nformat {encoding} 1.0\ncomment seed\nelement vertex {len(POINTS)}\n"
    if vertex_list:
        header += "property list uchar float w\n"
    header += ("property float x\nproperty uchar red\nproperty double y\nproperty float z\n"
               "element face 1\nproperty list uchar int vertex_indices\nend_header\n")
    if encoding == "ascii":
        lines = [("2 1 2 " if vertex_list else "") + f"{x!r} {i} {y!r} {z!r}"
                 for i, (x, y, z) in enumerate(POINTS)]
        return header + "\n".join(lines) + "\n3 0 1 2\n"
    order = "<" if encoding == "binary_little_endian" else ">"
    body = b""
    for i, (x, y, z) in enumerate(POINTS):
        if vertex_list:
            body += struct.pack(order + "Bff", 2, 1, 2)
        body += struct.pack(order + "fBdf", x, i, y, z)
    return header.encode() + body + struct.pack(order + "Biii", 3, 0, 1, 2)


def npy(descr, shape, values, version=1):
    header = "{'descr': '%s', 'fortran_order': False, 'shape': %s, }" % (descr, shape)
    prefix = 10 if version == 1 else 12
    header += " " * (63 - (prefix + len(header)) % 64) + "\n"
    size = struct.pack("<H", len(header)) if version == 1 else struct.pack("<I", len(header))
    code = {"<f8": "<d", ">f8": ">d", "<f4": "<f", ">f4": ">f"}[descr]
    data = b"".join(struct.pack(code, v) for v in values)
    return b"\x93NUMPY" + bytes([version, 0]) + size + header.encode() + data


def atom(serial, name, altloc, residue, chain, number, insertion, xyz, element, record="ATOM"):
    return (f"{record:<6}{serial:5d} {name:<4}{altloc}{residue:<3} {chain}{number:4d}{insertion}   "
            f"{xyz[0]:8.3f}{xyz[1]:8.3f}{xyz[2]:8.3f}  1.00 20.00          {element:>2}\n")


ATOMS = [(" N  ", " ", "ALA", "A", 1, " ", (0, 0, 0), "N"),
         (" CA ", "A", "ALA", "A", 1, " ", (1.458, 0, 0), "C"),
         (" CA ", "B", "ALA", "A", 1, " ", (1.5, 0.1, 0), "C"),
         (" C  ", " ", "GLY", "A", 52, "A", (2.009, 1.42, 0), "C"),
         ("CA  ", " ", "CA", "B", 101, " ", (5, 5, 5), "CA")]


def pdb(models=1, damaged=False):
    text = "HEADER    SEED\nCRYST1   10.000   10.000   10.000  90.00  90.00  90.00 P 1\n"
    for model in range(models):
        if models > 1:
            text += f"MODEL     {model + 1:4d}\n"
        for i, (name, alt, res, chain, num, ins, xyz, el) in enumerate(ATOMS):
            shifted = [c + 0.25 * model for c in xyz]
            line = atom(i + 1, name, alt, res, chain, num, ins, shifted, el,
                        "HETATM" if res == "CA" else "ATOM")
            if damaged and i == 0:
                line = line.rstrip("\n") + "x9\n"  # a charge gemmi refuses
            text += line
            if i == 0:
                text += "ANISOU    1  N   ALA A   1      100    200    300     10     20     30       N\n"
        if models > 1:
            text += "ENDMDL\n"
    return text + "END\n"


def cif(models=1):
    tags = ["group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
            "label_asym_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x", "Cartn_y", "Cartn_z",
            "occupancy", "B_iso_or_equiv", "auth_seq_id", "auth_asym_id", "pdbx_PDB_model_num"]
    text = "data_seed\n_entry.id SEED\nloop_\n" + "".join(f"_atom_site.{t}\n" for t in tags)
    serial = 1
    for model in range(models):
        for name, alt, res, chain, num, ins, xyz, el in ATOMS:
            x, y, z = (c + 0.25 * model for c in xyz)
            text += (f"ATOM {serial} {el} {name.strip()} {alt.strip() or '.'} {res} {chain} {num} "
                     f"{ins.strip() or '?'} {x:.3f} {y:.3f} {z:.3f} 1.00 20.00 {num} {chain} "
                     f"{model + 1}\n")
            serial += 1
    return text + ("loop_\n_atom_site_anisotrop.id\n_atom_site_anisotrop.U[1][1]\n"
                   "_atom_site_anisotrop.U[2][2]\n_atom_site_anisotrop.U[3][3]\n"
                   "_atom_site_anisotrop.U[1][2]\n_atom_site_anisotrop.U[1][3]\n"
                   "_atom_site_anisotrop.U[2][3]\n1 0.0100 0.0200 0.0300 0.0010 0.0020 0.0030\n")


def xyz():
    frame = "3\nwater, Properties=species:S:1:pos:R:3\nO 0.000 0.000 0.125\nH 0.75 -0.5 0 extra\n" \
            "H\t-7.5e-1\t-5.0E-01\t1e0\n"
    return frame + "\n" + frame.replace("0.125", "-0.250")


# (first byte, text): three numbers a line, and tables read by number and by
# name, in file order and not, with comments, CRLF, quotes and a mark.
TABLES = {
    "points": (0, "# a comment\n1 2 3\n\n-4.5 5e-3 +6\n"),
    "csv_by_number": (1 | 0x80, "\ufeffid,x,y,z\r\n7,1.5,2.25,-3.125\r\n8,0.125,-1.00,1.5e1\r\n"),
    "csv_out_of_order": (2 | 0x80, "a,b,c\n1,2,3\n\"q, 1\",5,6\n"),
    "by_name": (4, "x y z w\n1 2 3 4\n5 6 7 8\n"),
    "by_name_out_of_order": (5 | 0x80, "z,x,y\n1,2,3\n4,5,6\n"),
    "survey": (6 | 0x80, "Point,N,E,H\nP1,5000.125,200.5,12.75\nP2,5001.000,201.25,13.5\n"),
    # More digits than a fixed buffer once held: the exponent was cut off.
    "long_digits": (0, "1." + "1" * 450 + "e5 2 3\n4 5 6\n"),
    "semicolons": (0, "x;y;z\n1;2;3\n4 ; 5.5;6\n"),
    # 181: columns E,N,H, delimiter ';', decimal commas, a .csv name.
    "semicolon_survey": (181, "Punkt;E;N;H\r\n\"P;1\";4123456,789;5612345,1;101,50\r\nP2;1e3;-0,5;2,25E-1\r\n"),
    # 35: three numbers a line, delimiter from the first line, decimal commas.
    "blank_decimal_commas": (35, "1,5 2,25 -3\n4 5e1 6,5E-1\n"),
}


def main():
    save("xyz", "two_frames", xyz())
    for name, (first, text) in TABLES.items():
        save("text_table", name, bytes([first]) + text.encode())
    for encoding in ("ascii", "binary_little_endian", "binary_big_endian"):
        save("ply", encoding, ply(encoding))
        save("ply", encoding + "_vertex_list", ply(encoding, vertex_list=True))
    # An element without properties counts 2^64 - 1 records of no bytes: once a hang.
    save("ply", "empty_element_huge_count",
         "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\n"
         "property float y\nproperty float z\nelement nothing 18446744073709551615\n"
         "end_header\n".encode() + struct.pack("<3f", 1, 2, 3))
    values = [v for p in POINTS for v in p]
    for descr in ("<f8", ">f8", "<f4", ">f4"):
        name = descr.replace("<", "le_").replace(">", "be_")
        save("npy", name, npy(descr, f"({len(POINTS)}, 3)", values))
        save("npy", name + "_frames", npy(descr, f"(2, {len(POINTS)}, 3)", values * 2))
    save("npy", "version_2", npy("<f8", f"({len(POINTS)}, 3)", values, version=2))
    save("structure", "pdb", b"\x00" + pdb().encode())
    save("structure", "pdb_models_ca", b"\x02" + pdb(models=2).encode())
    save("structure", "pdb_damaged", b"\x00" + pdb(damaged=True).encode())
    # Once undefined or out of bounds in gemmi: a record name of bytes above
    # 0x7f, connection records shorter than their columns, a NUL in a line.
    odd = pdb().encode().replace(b"HEADER", b"HE\xff\xaeER")
    ssbond = b"SSBOND   1 CYS A    1    CYS A    2" + b" " * 38  # its distance at column 74
    odd = odd.replace(b"END\n", ssbond + b"n\n" + ssbond + b"n\x00ab\x00\n" + b"CISPEP\nEND\n")
    save("structure", "gemmi_hazards", b"\x00" + odd)
    save("structure", "mmcif", b"\x01" + cif().encode())
    save("structure", "mmcif_models_ca", b"\x03" + cif(models=2).encode())


if __name__ == "__main__":
    main()
