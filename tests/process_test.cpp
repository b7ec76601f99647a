// The real program as a process: each line in its own write() and nothing on
// stderr whatever it is given, standard input left unread; exit status 1 and
// one line in one write() on stderr when its output cannot be written; and no
// signal handling of its own.

#include "expected_output.h"
#include "process_harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string kProgram = SWAP_DEMO_BINARY;

struct IgnoredInput {
    const char* name;
    Launch launch;
};

// A row prints as its name: in failure messages and, through
// PrintToStringParamName, in the names of its tests.
std::ostream& operator<<(std::ostream& out, const IgnoredInput& input)
{
    return out << input.name;
}

class ProgramIgnoresItsInputs : public testing::TestWithParam<IgnoredInput> {};

TEST_P(ProgramIgnoresItsInputs, WritesEachLineOnceAndExitsZero)
{
    const Launch& launch = GetParam().launch;

    const Outcome outcome = run(kProgram, launch);

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.outWrites, (std::vector<std::string>{kFirstLine, kSecondLine}));
    EXPECT_EQ(outcome.errWrites, std::vector<std::string>{});
    EXPECT_EQ(outcome.unreadInput, holdsData(launch.in) ? kStdinData : "")
        << "the program read its stdin";
}

const std::vector<std::string> kArguments = {"--help", "-x", "13", "two words", ""};

// A file alone would not show a read through std::cin or stdio: the C
// library seeks the file back to the unread position at exit. A pipe cannot
// be sought, and its open write end makes a reader wait. A terminal, which
// is the program's controlling terminal too, catches one that waits only at
// a terminal, on stdin or /dev/tty, as for "press Enter to close".
const IgnoredInput kIgnoredInputs[] = {
    {"NoArguments", {}},
    {"Arguments", {kArguments}},
    {"EmptyEnvironment", {{}, true}},
    {"ClosedStdin", {{}, false, Input::Closed}},
    {"StdinFileWithData", {{}, false, Input::File}},
    {"StdinPipeWithData", {{}, false, Input::Pipe}},
    {"StdinTerminal", {{}, false, Input::Terminal}},
    {"AllAtOnce", {kArguments, true, Input::Pipe}},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ProgramIgnoresItsInputs, testing::ValuesIn(kIgnoredInputs),
                         testing::PrintToStringParamName());

struct BrokenOutput {
    const char* name;
    Output out;
    SigPipe sigpipe;
    int exitCode;
    int signal;
    std::vector<std::string> errWrites;
};

std::ostream& operator<<(std::ostream& out, const BrokenOutput& broken)
{
    return out << broken.name;
}

class ProgramWithBrokenStdout : public testing::TestWithParam<BrokenOutput> {};

TEST_P(ProgramWithBrokenStdout, EndsAsExpected)
{
    Launch launch;
    launch.out = GetParam().out;
    launch.sigpipe = GetParam().sigpipe;

    const Outcome outcome = run(kProgram, launch);

    EXPECT_EQ(outcome.exitCode, GetParam().exitCode);
    EXPECT_EQ(outcome.signal, GetParam().signal);
    EXPECT_EQ(outcome.errWrites, GetParam().errWrites);
}

// The error line arrives whole, in a single write().
const BrokenOutput kBrokenOutputs[] = {
    {"DevFull", Output::DevFull, SigPipe::Default, 1, 0, {writeError(ENOSPC)}},
    {"Closed", Output::Closed, SigPipe::Default, 1, 0, {writeError(EBADF)}},
    // No handler of its own: the default action ends it quietly...
    {"PipeWithoutReader", Output::PipeWithoutReader, SigPipe::Default, -1, SIGPIPE, {}},
    // ...and with SIGPIPE ignored by whoever started it, the write fails
    // like any other.
    {"PipeWithoutReaderSigPipeIgnored",
     Output::PipeWithoutReader,
     SigPipe::Ignored,
     1,
     0,
     {writeError(EPIPE)}},
};

INSTANTIATE_TEST_SUITE_P(Stdout, ProgramWithBrokenStdout, testing::ValuesIn(kBrokenOutputs),
                         testing::PrintToStringParamName());

} // namespace
