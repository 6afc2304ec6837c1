#pragma once
// What a test needs from outside the project (the RTF corpus, LibreOffice,
// the drag source, Xvfb): where it is missing, the test is skipped on a
// developer's machine but fails under CI (CI=true), so that no test there
// goes unrun unseen. Shell tests follow the same rule through
// tests/support/prerequisite.sh, Python tests through
// tests/conformance/prerequisite.py.

#include <QTest>

namespace plyndra::test {

/// True when the tests run under CI: the environment variable CI is "true".
inline bool runningUnderCi() {
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

} // namespace plyndra::test

/// Ends the current test function when `present` is false: skipped, or
/// failed under CI. `what` is a string literal that says what is missing.
/// For a test function, not a data function: a failure there does not stop
/// the test function from running.
#define PLYNDRA_REQUIRE(present, what)                                                             \
    do {                                                                                           \
        if (!(present)) {                                                                          \
            if (plyndra::test::runningUnderCi())                                                   \
                QFAIL(what " (under CI every prerequisite must be there)");                        \
            QSKIP(what);                                                                           \
        }                                                                                          \
    } while (false)
