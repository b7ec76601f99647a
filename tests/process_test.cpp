// The real program as a process: the exact bytes on stdout and nothing on
// stderr whatever it is given; exit status 1 and one line on stderr when its
// output cannot be written; and no signal handling of its own.

#include "expected_output.h"
#include "named_cases.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h> // also declares environ

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void throwErrno(const char* what, int error = errno)
{
    throw std::system_error(error, std::generic_category(), what);
}

// An owned file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_;
};

// An anonymous temporary file holding `contents`, positioned at its start.
// Close-on-exec, so the child sees it only where a test puts it.
Fd tempFile(const std::string& contents = "")
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    if (!file) {
        throwErrno("tmpfile");
    }
    Fd fd(::fcntl(::fileno(file.get()), F_DUPFD_CLOEXEC, 0));
    if (fd.get() < 0) {
        throwErrno("fcntl");
    }
    if (::write(fd.get(), contents.data(), contents.size()) !=
            static_cast<ssize_t>(contents.size()) ||
        ::lseek(fd.get(), 0, SEEK_SET) != 0) {
        throwErrno("writing a temporary file");
    }
    return fd;
}

std::string readAll(int fd)
{
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        throwErrno("lseek");
    }
    std::string text;
    char chunk[4096];
    ssize_t count = 0;
    while ((count = ::read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(count));
    }
    if (count < 0) {
        throwErrno("read");
    }
    return text;
}

enum class Input { DevNull, Closed, UnreadData };
enum class Output { Captured, DevFull, Closed, PipeWithoutReader };

struct Launch {
    std::vector<std::string> args;
    bool emptyEnvironment = false;
    Input in = Input::DevNull;
    Output out = Output::Captured;
};

struct Outcome {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;    // the signal that ended it, or 0
    std::string out;
    std::string err;
    off_t stdinOffset = 0; // how far the program read into its stdin
};

// Runs the program once as `launch` describes and waits for it to end.
// Output goes to temporary files rather than pipes, so the test never has to
// drain two pipes at once to avoid a deadlock.
Outcome run(const Launch& launch)
{
    const Fd stdinFile = tempFile("7 8\n");
    const Fd stdoutFile = tempFile();
    const Fd stderrFile = tempFile();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::unique_ptr<posix_spawn_file_actions_t, int (*)(posix_spawn_file_actions_t*)>
        actionsGuard(&actions, &posix_spawn_file_actions_destroy);

    switch (launch.in) {
    case Input::DevNull:
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        break;
    case Input::Closed:
        posix_spawn_file_actions_addclose(&actions, 0);
        break;
    case Input::UnreadData:
        posix_spawn_file_actions_adddup2(&actions, stdinFile.get(), 0);
        break;
    }

    Fd pipeWriteEnd;
    switch (launch.out) {
    case Output::Captured:
        posix_spawn_file_actions_adddup2(&actions, stdoutFile.get(), 1);
        break;
    case Output::DevFull:
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        break;
    case Output::Closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    case Output::PipeWithoutReader: {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throwErrno("pipe2");
        }
        ::close(ends[0]); // no reader: the first write raises SIGPIPE
        pipeWriteEnd = Fd(ends[1]);
        posix_spawn_file_actions_adddup2(&actions, pipeWriteEnd.get(), 1);
        break;
    }
    }
    posix_spawn_file_actions_adddup2(&actions, stderrFile.get(), 2);

    // The child starts with SIGPIPE at its default and unblocked, whatever
    // this test process inherited, so that only the program's own code could
    // change how it reacts.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    const std::unique_ptr<posix_spawnattr_t, int (*)(posix_spawnattr_t*)> attributesGuard(
        &attributes, &posix_spawnattr_destroy);
    sigset_t defaults;
    sigset_t unblocked;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&unblocked);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &unblocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string program = SWAP_DEMO_BINARY;
    std::vector<std::string> args = launch.args;
    std::vector<char*> argv{program.data()};
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    char* noVariables[] = {nullptr};

    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(),
                                  launch.emptyEnvironment ? noVariables : environ);
    if (error != 0) {
        throwErrno("posix_spawn", error);
    }
    pipeWriteEnd.reset();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throwErrno("waitpid");
        }
    }

    Outcome outcome;
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    outcome.out = readAll(stdoutFile.get());
    outcome.err = readAll(stderrFile.get());
    outcome.stdinOffset = ::lseek(stdinFile.get(), 0, SEEK_CUR);
    return outcome;
}

struct IgnoredInput {
    const char* name;
    Launch launch;
};

std::ostream& operator<<(std::ostream& out, const IgnoredInput& input)
{
    return out << input.name;
}

class ProgramIgnoresItsInputs : public testing::TestWithParam<IgnoredInput> {};

TEST_P(ProgramIgnoresItsInputs, WritesExactlyTheTwoLinesAndExitsZero)
{
    const Outcome outcome = run(GetParam().launch);

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, kFirstLine + kSecondLine);
    EXPECT_EQ(outcome.out.size(), 76U);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.stdinOffset, 0) << "the program read its standard input";
}

const std::vector<std::string> kArguments = {"--help", "-x", "13", "two words", ""};

const IgnoredInput kIgnoredInputs[] = {
    {"NoArguments", {}},
    {"Arguments", {kArguments}},
    {"EmptyEnvironment", {{}, true}},
    {"ClosedStdin", {{}, false, Input::Closed}},
    {"StdinWithData", {{}, false, Input::UnreadData}},
    {"AllAtOnce", {kArguments, true, Input::UnreadData}},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ProgramIgnoresItsInputs, testing::ValuesIn(kIgnoredInputs),
                         caseName<IgnoredInput>);

struct BrokenOutput {
    const char* name;
    Output out;
    int exitCode;
    int signal;
    std::string err;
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

    const Outcome outcome = run(launch);

    EXPECT_EQ(outcome.exitCode, GetParam().exitCode);
    EXPECT_EQ(outcome.signal, GetParam().signal);
    EXPECT_EQ(outcome.err, GetParam().err);
}

const BrokenOutput kBrokenOutputs[] = {
    {"DevFull", Output::DevFull, 1, 0, writeError(ENOSPC)},
    {"Closed", Output::Closed, 1, 0, writeError(EBADF)},
    // No handler of its own: the default action ends it quietly.
    {"PipeWithoutReader", Output::PipeWithoutReader, -1, SIGPIPE, ""},
};

INSTANTIATE_TEST_SUITE_P(Stdout, ProgramWithBrokenStdout, testing::ValuesIn(kBrokenOutputs),
                         caseName<BrokenOutput>);

} // namespace
