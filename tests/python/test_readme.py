"""The README's library examples are the ones CI builds and runs."""

import os
import re
import subprocess
import sys

SOURCE = os.environ.get("TARNWICK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))


def blocks(language):
    with open(os.path.join(SOURCE, "README.md")) as file:
        text = file.read()
    section = text[text.index("## Using tarnwick as a library"):]
    return re.findall(r"```" + language + r"\n(.*?)```", section, re.S)


def test_the_consumer_in_the_readme_is_examples_consumer():
    for language, name in (("cmake", "CMakeLists.txt"), ("cpp", "main.cpp")):
        (block,) = blocks(language)
        with open(os.path.join(SOURCE, "examples", "consumer", name)) as file:
            assert block == file.read(), name


def test_the_python_example_runs_as_written():
    (block,) = blocks("python")
    result = subprocess.run([sys.executable, "-c", block], cwd=SOURCE, capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert "(100,) (100, 3, 3) (100, 3)" in result.stdout
