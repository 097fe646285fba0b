#!/usr/bin/env python3
"""Fails when an #include "..." of the tree goes up the layering.

The layers are not written down twice: they are read from the build. Every
folder whose CMake files define a target is a layer; folder A sits above
folder B when a target of A links (target_link_libraries, any keyword) a
target of B, or names B as an include directory, directly or through other
folders. A file may include its own folder's headers and those of the
folders below its own; anything else is a crossing. The folders of tests,
fuzz targets and benchmarks use the product and may include anything, but
no product folder may include theirs.

Usage: check_includes.py [--root DIR] [--layers]
  --layers  also print each folder with the folders it may include
Exit status 0 when no include crosses, 1 with one line per crossing:
  file:line: #include "x": rule
"""

import argparse
import os
import re
import sys

# Folders that consume the product (tests, fuzzing, benchmarks): they may
# include any folder, and no product folder may include them.
CONSUMER_FOLDERS = ("tests", "fuzz", "bench")
# Folders that hold no source of the product's layers.
SKIPPED_FOLDERS = ("build", ".git")
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".c", ".def", ".inc", ".rc", ".rc.in")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# Our own functions that define a library (hzl_<kind>_library) count as add_library.
COMMAND = re.compile(r"\b(add_library|add_executable|hzl_\w+_library|target_link_libraries|target_include_directories)"
                     r"\s*\(([^)]*)\)",
                     re.S)
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES"}
TARGET_KINDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "WIN32", "MACOSX_BUNDLE", "EXCLUDE_FROM_ALL",
                "IMPORTED", "ALIAS", "GLOBAL"}


def is_under(rel, folders):
    return any(rel == f or rel.startswith(f + "/") for f in folders)


def walk(root):
    """Relative paths of every file of the tree, build trees left out."""
    for here, dirs, files in os.walk(root):
        rel_here = os.path.relpath(here, root).replace(os.sep, "/")
        rel_here = "" if rel_here == "." else rel_here
        dirs[:] = sorted(d for d in dirs
                         if not d.startswith(".") and not is_under(f"{rel_here}/{d}".lstrip("/"), SKIPPED_FOLDERS))
        for name in sorted(files):
            yield f"{rel_here}/{name}".lstrip("/")


def strip_cmake_comments(text):
    return "\n".join(line.split("#", 1)[0] if not line.lstrip().startswith("#[") else "" for line in text.splitlines())


def read_build(root, files):
    """The folders that define targets, the folder of each target, and per
    folder the targets it links and the folders it names for headers."""
    target_folder = {}
    links = {}          # folder -> set of target names
    include_dirs = {}   # folder -> set of folders
    for rel in files:
        name = rel.rsplit("/", 1)[-1]
        if name != "CMakeLists.txt" and not name.endswith(".cmake"):
            continue
        folder = rel.rsplit("/", 1)[0] if "/" in rel else ""
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            text = strip_cmake_comments(f.read())
        for command, args in COMMAND.findall(text):
            words = args.split()
            if not words or "${" in words[0]:
                continue  # a function's generic target, not one of ours by name
            if command in ("add_library", "add_executable") or command.endswith("_library"):
                target_folder.setdefault(words[0], folder)
            elif command == "target_link_libraries":
                links.setdefault(folder, set()).update(
                    w for w in words[1:] if w not in LINK_KEYWORDS and not w.startswith(("$<", "-")))
            else:
                for w in words[1:]:
                    m = re.fullmatch(r"\$\{CMAKE_SOURCE_DIR\}/([\w./-]+)", w)
                    if m:
                        include_dirs.setdefault(folder, set()).add(m.group(1).rstrip("/"))
    return target_folder, links, include_dirs


def owner_of(rel, layers):
    """The deepest layer folder holding `rel`, or None."""
    best = None
    for folder in layers:
        if (folder == "" or rel.startswith(folder + "/")) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def layer_graph(target_folder, links, include_dirs, layers):
    """Each folder's direct arrows down: the folders of what it links and of
    the include directories it names."""
    down = {f: set() for f in layers}
    for folder, names in links.items():
        if folder not in down:
            continue
        for name in names:
            if name in target_folder and target_folder[name] != folder:
                down[folder].add(target_folder[name])
    for folder, dirs in include_dirs.items():
        for d in dirs:
            owner = owner_of(d + "/x", layers)
            if folder in down and owner is not None and owner != folder:
                down[folder].add(owner)
    return down


def closure(down):
    reach = {}
    for start in down:
        seen, todo = set(), list(down[start])
        while todo:
            f = todo.pop()
            if f not in seen:
                seen.add(f)
                todo.extend(down.get(f, ()))
        reach[start] = seen
    return reach


def find_cycle(down):
    """One cycle of the folder graph as a list of folders, or None."""
    state = {}

    def visit(f, path):
        state[f] = "open"
        for g in sorted(down.get(f, ())):
            if state.get(g) == "open":
                return path[path.index(g):] + [g]
            if g not in state:
                found = visit(g, path + [g])
                if found:
                    return found
        state[f] = "done"
        return None

    for f in sorted(down):
        if f not in state:
            found = visit(f, [f])
            if found:
                return found
    return None


def resolve(root, rel, target, search):
    """The tree-relative path an include names, or None for a system or
    generated header: next to the including file, from the root, then from
    the include directories its folder names."""
    here = rel.rsplit("/", 1)[0] if "/" in rel else ""
    for base in [here, ""] + sorted(search):
        candidate = os.path.normpath(os.path.join(base, target)).replace(os.sep, "/")
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def shown(folder):
    return folder or "(top)"


def check(root, print_layers=False, out=sys.stdout):
    files = list(walk(root))
    target_folder, links, include_dirs = read_build(root, files)
    consumers = {f for f in set(target_folder.values()) if is_under(f, CONSUMER_FOLDERS)}
    layers = sorted(set(target_folder.values()) - consumers)
    down = layer_graph(target_folder, links, include_dirs, layers)
    reach = closure(down)
    problems = []

    cycle = find_cycle(down)
    if cycle:
        problems.append("CMakeLists.txt: the folders link in a circle: " + " -> ".join(map(shown, cycle)) +
                        " (no layer order exists)")

    for rel in files:
        if not rel.endswith(SOURCE_ENDINGS) or is_under(rel, CONSUMER_FOLDERS):
            continue
        folder = owner_of(rel, layers)
        if folder is None:
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, start=1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = resolve(root, rel, m.group(1), include_dirs.get(folder, ()))
            if target is None:
                continue
            if is_under(target, CONSUMER_FOLDERS):
                problems.append(f'{rel}:{number}: #include "{m.group(1)}": {shown(folder)} is product code and must '
                                f"not include {target.split('/')[0]}/, which only tests, fuzz targets and "
                                "benchmarks use")
                continue
            other = owner_of(target, layers)
            if other is None or other == folder or other in reach[folder]:
                continue
            allowed = ", ".join(shown(f) for f in sorted(reach[folder])) or "no other folder"
            if folder in reach.get(other, ()):
                why = f"{shown(other)} sits above {shown(folder)} (it links {shown(folder)})"
            else:
                why = f"{shown(folder)} does not link {shown(other)}"
            problems.append(f'{rel}:{number}: #include "{m.group(1)}": {why}; {shown(folder)} may include only '
                            f"itself and {allowed}")

    if print_layers:
        for f in layers:
            below = ", ".join(shown(g) for g in sorted(reach[f])) or "-"
            print(f"{shown(f)} may include: {below}", file=out)
    for p in problems:
        print(p, file=out)
    if not problems:
        print(f"includes follow the layers: {len(layers)} folders checked", file=out)
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--layers", action="store_true")
    args = parser.parse_args()
    return check(os.path.abspath(args.root), args.layers)


if __name__ == "__main__":
    sys.exit(main())
