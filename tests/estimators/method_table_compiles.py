"""Compiles the methods' table (estimators/src/methods.cpp) with one change to
the enumeration or the table, copied aside, and checks that a method without
its line, or a line without its estimate function, does not compile, for the
reason the table gives, while the same change made whole does.

usage: method_table_compiles.py CASE COMPILER SOURCE_DIR EIGEN_INCLUDE...
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

ENUMERATOR = "\tSixth,\n"
LINE_WHOLE = ('    {Method::Sixth, t_MethodEstimate_Tamsel, BatchForm::None, false, false, true,\n'
              '     "sixth method", "Sixth", "sixth", "#000000", "pt 3"},\n')

# name: (enumerator added, table line added, the compiler's complaint or None to compile)
CASES = {
    "unchanged": (False, None, None),
    "sixth_with_line": (True, LINE_WHOLE, None),
    "sixth_without_line": (True, None, "every method of the enumeration has one line in the table"),
    "line_without_estimator": (True, "    {Method::Sixth},\n", "Estimator"),
    "line_with_null_estimator": (
        True, LINE_WHOLE.replace("t_MethodEstimate_Tamsel", "nullptr"), "Estimator"),
}


def patched(text, anchor, insertion):
    """text with insertion before the one line that starts with anchor."""
    lines = text.splitlines(keepends=True)
    found = [i for i, line in enumerate(lines) if line.startswith(anchor)]
    if len(found) != 1:
        sys.exit(f"the anchor {anchor!r} is on {len(found)} lines, not one")
    lines.insert(found[0], insertion)
    return "".join(lines)


def main():
    case, compiler, source_dir, *includes = sys.argv[1:]
    b_enumerator, s_line, s_complaint = CASES[case]
    estimators = pathlib.Path(source_dir) / "estimators"
    with tempfile.TemporaryDirectory() as s_dir:
        work = pathlib.Path(s_dir)
        shutil.copytree(estimators / "include", work / "include")
        shutil.copytree(estimators / "src", work / "src")
        header = work / "include" / "tarnwick" / "methods.h"
        table = work / "src" / "methods.cpp"
        if b_enumerator:
            header.write_text(patched(header.read_text(), "\tEnd ", ENUMERATOR))
        if s_line:
            # the end of the table of methods, the one such line in the file
            table.write_text(patched(table.read_text(), "};", s_line))
        command = [compiler, "-std=c++17", "-fsyntax-only", f"-I{work / 'include'}",
                   f"-I{work / 'src'}", f"-I{pathlib.Path(source_dir) / 'feldspar' / 'include'}"]
        command += [f"-I{include}" for include in includes] + [str(table)]
        result = subprocess.run(command, capture_output=True, text=True)
    if s_complaint is None:
        if result.returncode != 0:
            sys.exit(f"{case}: expected to compile, failed:\n{result.stderr}")
    else:
        if result.returncode == 0:
            sys.exit(f"{case}: compiled, but must not")
        if s_complaint not in result.stderr:
            sys.exit(f"{case}: failed, but not with {s_complaint!r}:\n{result.stderr}")
    print(f"{case}: as expected")


if __name__ == "__main__":
    main()
