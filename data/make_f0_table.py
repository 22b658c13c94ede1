#!/usr/bin/python3
"""Writes f0_WaasKirf.dat, the atomic scattering-factor table of the program folder.

The coefficients are the Waasmaier-Kirfel table as Debian's python3-xraydb ships it (its sqlite
file, table Waasmaier: 211 neutral atoms and ions, H ... Cf, in the published order). Layout, as
the element list of the Settings dialog and the reflection-list library read it item by item:
89 header lines, then per entry exactly four lines
    #S  Z  name
    #N 11
    #L a1  a2  a3  a4  a5  c  b1  b2  b3  b4  b5
    the eleven numbers
No header line holds a comma or starts with a double quote, so each line is exactly one text item.
Lines end in CR LF.

Usage: make_f0_table.py OUTPUT
"""
import importlib.util
import json
import os
import sqlite3
import sys

HEADER_LINES = 89
ENTRIES = 211
MISSING = ("f0_WaasKirf.dat cannot be generated: the Debian package python3-xraydb is missing "
           "(install it with: apt-get install python3-xraydb)")


def database_path():
    package = importlib.util.find_spec("xraydb")
    if package is None or not package.submodule_search_locations:
        sys.exit(MISSING)
    for folder in package.submodule_search_locations:
        path = os.path.join(folder, "xraydb.sqlite")
        if os.path.isfile(path):
            return path
    sys.exit(MISSING)


def read_table(path):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    rows = db.execute("SELECT atomic_number, ion, offset, scale, exponents "
                      "FROM Waasmaier ORDER BY id").fetchall()
    db.close()
    if len(rows) != ENTRIES:
        sys.exit(f"f0_WaasKirf.dat: table Waasmaier of {path} has {len(rows)} rows, not {ENTRIES}")
    table = []
    for z, ion, offset, scale, exponents in rows:
        a = json.loads(scale)
        b = json.loads(exponents)
        if len(a) != 5 or len(b) != 5:
            sys.exit(f"f0_WaasKirf.dat: entry {ion} does not have five scales and five exponents")
        table.append((int(z), ion, a + [offset] + b))
    return table


def number_text(x):
    # The published coefficients have at most six decimals; fixed notation keeps them exact.
    text = f"{x:.6f}"
    if float(text) != float(x):
        text = repr(float(x))
    return text


def header():
    lines = [
        "#F f0_WaasKirf.dat",
        "#C Atomic scattering factors of neutral atoms and ions: coefficients of the analytical",
        "#C approximation of D. Waasmaier and A. Kirfel",
        "#C   New analytical scattering-factor functions for free atoms and ions",
        "#C   Acta Crystallographica A51 (1995) 416-431",
        "#C as shipped by xraydb (python3-xraydb of Debian: table Waasmaier of xraydb.sqlite).",
        "#C",
        "#C   f0(k) = c + sum over i = 1..5 of  a_i * exp(-b_i * k^2)",
        "#C   k = sin(theta)/lambda in 1/Angstrom; valid for 0 <= k <= 6 1/Angstrom;",
        "#C   f0 in electrons; f0(0) = c + a1 + ... + a5 is about the number of electrons.",
        "#C",
        f"#C {ENTRIES} entries follow in the published order (H ... Cf); ions carry their charge",
        "#C in the name (for example O1- or Fe2+). Each entry has four lines:",
        "#C   #S  Z  name    atomic number and name of the atom or ion",
        "#C   #N 11          eleven numbers follow",
        "#C   #L ...         their labels",
        "#C   the numbers a1 a2 a3 a4 a5 c b1 b2 b3 b4 b5 separated by blanks",
        "#C",
        "#C The element and ion list of the unit cell refers to these entries by their",
        "#C 1-based position in this file. Do not edit: the build writes this file.",
    ]
    # Pad to the fixed header length that the readers skip.
    while len(lines) < HEADER_LINES:
        lines.append("#C")
    assert len(lines) == HEADER_LINES
    for line in lines:
        assert "," not in line and not line.lstrip().startswith('"'), line
    return lines


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = database_path()
    lines = header()
    for z, name, numbers in read_table(path):
        lines.append(f"#S  {z}  {name}")
        lines.append("#N 11")
        lines.append("#L a1  a2  a3  a4  a5  c  b1  b2  b3  b4  b5")
        lines.append("  ".join(number_text(x) for x in numbers))
    temporary = sys.argv[1] + ".tmp"
    with open(temporary, "wb") as out:
        out.write("".join(line + "\r\n" for line in lines).encode("ascii"))
    os.replace(temporary, sys.argv[1])


if __name__ == "__main__":
    main()
