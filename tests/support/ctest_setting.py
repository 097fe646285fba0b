"""The one way the Python test drivers read what CTest hands them: each
setting is an environment variable the test's CMakeLists.txt sets. A test run
by hand, without it, fails and names the variable."""

import os


def setting(name):
    value = os.environ.get(name)
    if not value:
        raise AssertionError(f"{name} is not set; run the tests through ctest")
    return value
