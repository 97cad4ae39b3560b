#!/usr/bin/python3
"""A default run of tarnwick-align beside a gemmi script doing the same
superposition: pymol-data's 1hpv.pdb, chain B's 99 C-alpha atoms onto chain
A's, each way as a whole process (start, read, fit, print), the best of a
few runs kept, and the ratio.

Usage: align_vs_gemmi.py BUILD/tools/tarnwick-align [PDB]"""

import os
import subprocess
import sys
import time

# gemmi refuses the file as shipped (line numbers in the charge columns): it
# reads the lines cut to 72 columns, as a user of it would.
GEMMI_SCRIPT = """
import sys, gemmi
with open(sys.argv[1]) as f:
    text = "".join(line[:72].rstrip("\\n") + "\\n" for line in f)
st = gemmi.read_pdb_string(text)
st.setup_entities()
model = st[0]
fixed, movable = model['A'].get_polymer(), model['B'].get_polymer()
ptype = fixed.check_polymer_type()
sup = gemmi.calculate_superposition(fixed, movable, ptype, gemmi.SupSelect.CaP)
print(sup.count, sup.rmsd)
"""


def best_seconds(command, runs=7):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    align = sys.argv[1]
    pdb = sys.argv[2] if len(sys.argv) == 3 else "/usr/share/pymol/data/tut/1hpv.pdb"
    if not os.path.exists(pdb):
        sys.exit(f"{pdb} is missing (pymol-data)")
    gemmi_out = subprocess.run([sys.executable, "-c", GEMMI_SCRIPT, pdb], capture_output=True,
                               text=True, check=True).stdout.split()
    print(f"gemmi: {gemmi_out[0]} pairs, RMSD {float(gemmi_out[1]):.4f}")
    runs = {
        "tarnwick-align (default)": [align, pdb, pdb, "--chains", "A:B", "--ca"],
        "tarnwick-align --time": [align, pdb, pdb, "--chains", "A:B", "--ca", "--time"],
        "tarnwick-align --method reference": [align, pdb, pdb, "--chains", "A:B", "--ca",
                                              "--method", "reference"],
        "gemmi script": [sys.executable, "-c", GEMMI_SCRIPT, pdb],
    }
    seconds = {name: best_seconds(command) for name, command in runs.items()}
    for name, value in seconds.items():
        print(f"{name:36s} {value * 1e3:8.1f} ms  {value / seconds['gemmi script']:5.2f} x gemmi")


if __name__ == "__main__":
    main()
