#!/usr/bin/env python3
"""Fails when a source file under src/ includes a folder that comes later in the folder order.

The order is VIX_SUBSYSTEMS in the top CMakeLists.txt. A folder may include itself and every
folder before it. Back-end sub-folders (soft, gl, sdl, posix, headless, cups) are leaves: besides
themselves, only the folders after `engine` (the shell and the program) may include them, so
slide objects and the engine see the drawing and sound contracts, never one implementation.
Other sub-folders must be listed in VIX_SUBSYSTEMS themselves (imaging/decor).

usage: check_includes.py ROOT   (prints each offending line; exit 1 when there is any)
"""
import pathlib
import re
import sys

BACKENDS = {"soft", "gl", "sdl", "posix", "headless", "cups"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_order(root):
    text = (root / "CMakeLists.txt").read_text(encoding="utf-8")
    m = re.search(r"set\(VIX_SUBSYSTEMS\s+([^)]*)\)", text)
    if not m:
        sys.exit("check_includes: no VIX_SUBSYSTEMS in CMakeLists.txt")
    return m.group(1).split()


def folder_of(rel_dir, order):
    """The listed folder a path belongs to, and its back-end sub-folder if any."""
    parts = rel_dir.split("/")
    for n in range(len(parts), 0, -1):
        cand = "/".join(parts[:n])
        if cand in order:
            rest = parts[n:]
            backend = rest[0] if rest and rest[0] in BACKENDS else None
            return cand, backend
    return None, None


def check(root):
    order = folder_order(root)
    rank = {name: i for i, name in enumerate(order)}
    after_engine = rank.get("engine", len(order))
    bad = []
    src = root / "src"
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".hpp", ".cpp", ".cc", ".inc") or not path.is_file():
            continue
        rel = path.relative_to(src).as_posix()
        own, own_backend = folder_of(rel.rsplit("/", 1)[0] if "/" in rel else "", order)
        if own is None:
            bad.append(f"{rel}: folder not in VIX_SUBSYSTEMS")
            continue
        for lineno, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or "/" not in m.group(1):
                continue
            target_dir = m.group(1).rsplit("/", 1)[0]
            target, target_backend = folder_of(target_dir, order)
            if target is None:
                continue  # not one of ours (a system or library header)
            if rank[target] > rank[own]:
                bad.append(f"{rel}:{lineno}: {own} includes later folder {target} ({m.group(1)})")
            elif target_backend and not (target == own and target_backend == own_backend) \
                    and rank[own] <= after_engine:
                bad.append(f"{rel}:{lineno}: {own} includes back end {target}/{target_backend} "
                           f"({m.group(1)})")
    return bad


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    bad = check(root)
    for line in bad:
        print(line)
    if bad:
        print(f"check_includes: {len(bad)} include(s) against the folder order", file=sys.stderr)
        return 1
    print("check_includes: every include follows the folder order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
