#include "engine/PageCommitter.h"
#include "tests/support/JuceTestMain.h"

// The unit tests run blocks far faster than real time, which a committer working in real time
// cannot keep up with: buffers are committed whole when made, as before the committer, except in
// the tests of the committer itself. The host tests meet the committer in the built bundle.
int main (int argc, char** argv)
{
    PageCommitter::setCommitsAhead (false);
    return runTestsWithJuce (argc, argv);
}
