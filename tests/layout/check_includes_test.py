#!/usr/bin/env python3
"""The folder-order check catches upward includes and includes of back ends, on small trees."""
import importlib.util
import pathlib
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
spec = importlib.util.spec_from_file_location("check_includes", ROOT / "scripts" / "check_includes.py")
ci = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ci)

ORDER = "base tasks imaging render show engine shell app"

# (file, include, expected to be flagged)
CASES = [
    ("base/a.h", "base/b.h", False),
    ("show/a.cpp", "render/draw_interface.h", False),
    ("render/a.cpp", "show/vix_object.h", True),          # upward
    ("base/a.cpp", "tasks/event_list.h", True),           # upward
    ("render/soft/a.cpp", "render/draw_interface.h", False),
    ("render/soft/a.cpp", "render/soft/b.h", False),
    ("render/a.cpp", "render/soft/b.h", True),            # contract includes its back end
    ("show/a.cpp", "render/soft/b.h", True),              # slide objects see the contract only
    ("engine/a.cpp", "render/soft/b.h", True),
    ("render/gl/a.cpp", "render/soft/b.h", True),         # back ends do not lean on each other
    ("shell/sdl/a.cpp", "render/soft/b.h", False),        # the shell picks a drawer
    ("app/a.cpp", "shell/sdl/b.h", False),
    ("shell/a.cpp", "shell/sdl/b.h", False),
    ("imaging/a.cpp", "SDL2/SDL.h", False),               # not one of ours
    ("tools/x.cpp", "app/b.h", None),                     # outside src: not checked
]


def run_case(src_file, include, expected):
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "CMakeLists.txt").write_text(f"set(VIX_SUBSYSTEMS {ORDER})\n")
        path = root / ("src" if expected is not None else "") / src_file
        path.parent.mkdir(parents=True)
        path.write_text(f'#include <vector>\n#include "{include}"\n')
        flagged = bool(ci.check(root))
        want = bool(expected)
        if flagged != want:
            return f"{src_file} -> {include}: flagged={flagged}, expected {want}"
    return None


def main():
    failures = [f for f in (run_case(*c) for c in CASES) if f]
    # A folder missing from the order is itself an error.
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "CMakeLists.txt").write_text(f"set(VIX_SUBSYSTEMS {ORDER})\n")
        (root / "src" / "stray").mkdir(parents=True)
        (root / "src" / "stray" / "a.cpp").write_text("int x;\n")
        if not ci.check(root):
            failures.append("a folder outside VIX_SUBSYSTEMS was not reported")
    for f in failures:
        print("FAIL:", f)
    print(f"{len(CASES) + 1 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
