"""What a test needs from outside the project (the corpus, LibreOffice):
where it is missing, the test is skipped on a developer's machine (exit 77,
which ctest counts as skipped) but fails under CI (CI=true), so that no test
there goes unrun unseen. The same rule as tests/support/Prerequisite.h for
C++ tests and tests/support/prerequisite.sh for shell tests."""

import os

SKIP = 77


def missing(what):
    """Prints what is missing and returns the test's exit status: 77, or 1
    under CI."""
    if os.environ.get("CI") == "true":
        print("FAIL: %s (under CI every prerequisite must be there)" % what)
        return 1
    print("SKIP: %s" % what)
    return SKIP
