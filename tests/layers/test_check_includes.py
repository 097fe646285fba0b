"""The include check over small made-up trees: what it lets through and
what it refuses, with the file, the line and the rule it names."""

import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import check_includes  # noqa: E402

# A tree of three layers as the build links them: base <- mid <- top, and
# side, which links nothing; tests use them all.
TREE = {
    "base/CMakeLists.txt": "add_library(base STATIC base.cpp)\n",
    "base/base.h": "#pragma once\n",
    "base/base.cpp": '#include "base.h"\n',
    "mid/CMakeLists.txt": "add_library(mid STATIC mid.cpp)\ntarget_link_libraries(mid PUBLIC base)\n",
    "mid/mid.h": '#pragma once\n#include "base/base.h"\n',
    "mid/mid.cpp": '#include "mid.h"\n',
    "top/CMakeLists.txt": "add_library(top_core STATIC top.cpp)\n# a comment naming side\n"
                          "target_link_libraries(top_core\n  PRIVATE mid)\nadd_executable(top main.cpp)\n"
                          "target_link_libraries(top PRIVATE top_core)\n",
    "top/top.h": '#pragma once\n',
    "top/top.cpp": '#include "top.h"\n#include "base/base.h"\n#include <vector>\n#include "generated.h"\n',
    "top/main.cpp": '#include "top.h"\n',
    "side/CMakeLists.txt": "add_library(side STATIC side.cpp)\n",
    "side/side.h": "#pragma once\n",
    "side/side.cpp": '#include "side.h"\n',
    "tests/CMakeLists.txt": "add_executable(t t.cpp)\ntarget_link_libraries(t PRIVATE top_core)\n",
    "tests/t.cpp": '#include "side/side.h"\n#include "top/top.h"\n',
    "tests/helper.h": "#pragma once\n",
}

CASES = [
    # name, files changed or added, expected lines (parts of each), or [] to pass
    ("the tree as built", {}, []),
    ("a folder below, through another", {"top/extra.cpp": '#include "base/base.h"\n'}, []),
    ("a folder above", {"base/base.cpp": '#include "base.h"\n#include "mid/mid.h"\n'},
     ['base/base.cpp:2: #include "mid/mid.h": mid sits above base']),
    ("a folder above, by a relative path", {"mid/mid.cpp": '#include "mid.h"\n\n#include "../top/top.h"\n'},
     ['mid/mid.cpp:3: #include "../top/top.h": top sits above mid']),
    ("a folder beside, not linked", {"mid/mid.h": '#pragma once\n#include "side/side.h"\n'},
     ['mid/mid.h:2: #include "side/side.h": mid does not link side; mid may include only itself and base']),
    ("test code in the product", {"top/main.cpp": '#include "tests/helper.h"\n'},
     ['top/main.cpp:1: #include "tests/helper.h": top is product code and must not include tests/']),
    ("a library made by one of our functions",
     {"side/CMakeLists.txt": "function(hzl_side_library name)\n  add_library(${name} STATIC side.cpp)\nendfunction()\n"
                             "hzl_side_library(side_lib)\nadd_library(side_extra OBJECT extra.cpp)\n",
      "mid/CMakeLists.txt": "add_library(mid STATIC mid.cpp)\ntarget_link_libraries(mid PUBLIC base side_lib)\n",
      "mid/mid.h": '#pragma once\n#include "side/side.h"\n'}, []),
    ("links in a circle", {"base/CMakeLists.txt": "add_library(base STATIC base.cpp)\n"
                                                  "target_link_libraries(base PRIVATE top_core)\n"},
     ["the folders link in a circle: base -> top -> mid -> base"]),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in {**TREE, **files}.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        out = io.StringIO()
        status = check_includes.check(root, out=out)
        return status, out.getvalue()


class IncludeCheck(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name):
                status, out = run(files)
                self.assertEqual(status, 1 if expected else 0, out)
                for part in expected:
                    self.assertIn(part, out)
                if expected:
                    self.assertEqual(len(out.strip().splitlines()), len(expected), out)


if __name__ == "__main__":
    unittest.main()
