"""docs/release.md's list of every check and the code kept together: each function the list
names exists in the release package, each function of the package that refuses is named
there, and each check number a test row's id begins with is one the list has."""
import ast
import importlib
import re

import builds

DOC = builds.SOURCES / "docs" / "release.md"
PACKAGE = builds.SOURCES / "scripts" / "releasetools"
ROW = re.compile(r"\| ([VR])([0-9]+) \| (.+) \| (.+) \|")
# A row's id that names a check: the number first, then the row's own words.
ROW_ID = re.compile(r"""["']([VR][0-9]+) [^"']""")


def listed():
    """The list's checks, in order: (letter, number, the functions named)."""
    text = DOC.read_text(encoding="utf-8")
    section = text.split("## Every check, in order", 1)[1].split("\n## ", 1)[0]
    return [(letter, int(number), re.findall(r"`([^`]+)`", made_by))
            for letter, number, _, made_by in
            (match.groups() for match in map(ROW.fullmatch, section.splitlines()) if match)]


def resolved(name):
    """The object NAME (module.function, module.Class.method) stands for in the package."""
    module, _, rest = name.partition(".")
    found = importlib.import_module(f"releasetools.{module}")
    for part in rest.split("."):
        found = getattr(found, part)
    return found


def refusing_functions():
    """Each function of the package that raises a Failure of its own (not one it turns into
    another kind), by the name the list gives it: a method's __init__ or __enter__ by its
    class, a function defined inside another by the outer one."""
    found = set()

    def walk(node, names):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, (ast.FunctionDef, ast.ClassDef)):
                inside_function = isinstance(node, ast.FunctionDef) or (
                    names and not names[-1][1])
                walk(child, names if inside_function else names + [(child.name, isinstance(
                    child, ast.ClassDef))])
                continue
            if (isinstance(child, ast.Raise) and isinstance(child.exc, ast.Call)
                    and getattr(child.exc.func, "id", "") in ("Failure", "CannotCheck")
                    and not _turned(child.exc)):
                found.add(".".join([module] + [name for name, _ in names
                                               if name not in ("__init__", "__enter__")]))
            walk(child, names)
    for path in sorted(PACKAGE.glob("*.py")):
        module = path.stem
        walk(ast.parse(path.read_text(encoding="utf-8")), [])
    return found


def _turned(call):
    """Whether CALL makes a Failure of another one's text (str(failure))."""
    return bool(call.args) and isinstance(call.args[0], ast.Call) and \
        getattr(call.args[0].func, "id", "") == "str"


def test_the_checks_are_numbered_in_order_and_each_names_a_function():
    checks = listed()
    assert checks, "docs/release.md has no list of checks"
    for letter in "VR":
        numbers = [number for kind, number, _ in checks if kind == letter]
        assert numbers == list(range(1, len(numbers) + 1)), f"the {letter} checks' numbers"
    for letter, number, functions in checks:
        assert functions, f"{letter}{number} names no function"


def test_each_function_the_list_names_is_in_the_package():
    missing = []
    for letter, number, functions in listed():
        for name in functions:
            try:
                assert callable(resolved(name))
            except (ImportError, AttributeError, AssertionError):
                missing.append(f"{letter}{number}: {name}")
    assert missing == [], "the list names functions the package does not have"


def test_each_function_that_refuses_is_in_the_list():
    named = {name for _, _, functions in listed() for name in functions}
    assert sorted(refusing_functions() - named) == [], "checks the list leaves out"


def test_each_check_a_row_names_is_in_the_list():
    numbers = {f"{letter}{number}" for letter, number, _ in listed()}
    named = {found for path in sorted(builds.SOURCES.glob("tests/release/test_*.py"))
             for found in ROW_ID.findall(path.read_text(encoding="utf-8"))}
    assert sorted(named - numbers) == [], "rows name checks the list does not have"
