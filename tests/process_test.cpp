// The real program as a process: each line in its own write() and nothing on
// stderr whatever it is given, standard input left unread; exit status 1 and
// one line in one write() on stderr when its output cannot be written; and no
// signal handling of its own.

#include "expected_output.h"
#include "named_cases.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h> // also declares environ

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Long enough for a sanitized build on a loaded machine, short enough that a
// program waiting for input fails the suite in seconds.
constexpr std::chrono::seconds kRunLimit{5};

[[noreturn]] void throwError(const char* call, int error)
{
    throw std::system_error(error, std::generic_category(), call);
}

// For calls that report failure as -1 and errno.
void checkErrno(int result, const char* call)
{
    if (result < 0) {
        throwError(call, errno);
    }
}

// For calls that return an error number: the posix_spawn family.
void checkResult(int error, const char* call)
{
    if (error != 0) {
        throwError(call, error);
    }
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

// The two ends of a channel. All descriptors are close-on-exec, so the child
// sees one only where a test puts it.
struct Ends {
    Fd ours;
    Fd childs;
};

void writeAll(int fd, const std::string& text)
{
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throwError("write", errno);
    }
}

// Everything readable from `fd` now, without waiting for more.
std::string readAvailable(int fd)
{
    checkErrno(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), "fcntl");
    std::string text;
    char chunk[4096];
    ssize_t count = 0;
    while ((count = ::read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(count));
    }
    if (count < 0 && errno != EAGAIN) {
        throwError("read", errno);
    }
    return text;
}

// A seekable file holding `contents`, in memory so that no writable file
// system is needed. The child's copy shares this descriptor's file offset.
Fd memoryFile(const std::string& contents)
{
    Fd fd(::memfd_create("swap_demo_stdin", MFD_CLOEXEC));
    checkErrno(fd.get(), "memfd_create");
    writeAll(fd.get(), contents);
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
        throwError("lseek", errno);
    }
    return fd;
}

// A pipe the child reads from; its write end stays open with the test, so a
// read finds what was written and then waits, as on an idle terminal.
Ends inputPipe(const std::string& contents)
{
    int ends[2];
    checkErrno(::pipe2(ends, O_CLOEXEC), "pipe2");
    Ends pipe{Fd(ends[1]), Fd(ends[0])};
    writeAll(pipe.ours.get(), contents);
    return pipe;
}

// A socket that keeps each write() of the child as one message, so the test
// sees where the program's writes begin and end.
Ends writeRecorder()
{
    int ends[2];
    checkErrno(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), "socketpair");
    return {Fd(ends[0]), Fd(ends[1])};
}

// The messages waiting on a recorder, one per write() of the child.
std::vector<std::string> recordedWrites(int fd)
{
    std::vector<std::string> writes;
    char message[65536];
    ssize_t size = 0;
    while ((size = ::recv(fd, message, sizeof message, MSG_DONTWAIT)) > 0) {
        writes.emplace_back(message, static_cast<std::size_t>(size));
    }
    if (size < 0 && errno != EAGAIN) {
        throwError("recv", errno);
    }
    return writes;
}

// Waits for the child to end. One still running after kRunLimit, waiting for
// input say, is killed, and the test fails.
int waitWithinLimit(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            return status;
        }
        if (ended < 0 && errno != EINTR) {
            throwError("waitpid", errno);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            throw std::runtime_error("the program was still running after " +
                                     std::to_string(kRunLimit.count()) + " s and was killed");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// What the program is given on stdin.
enum class Input { DevNull, Closed, File, Pipe };
enum class Output { Recorded, DevFull, Closed, PipeWithoutReader };

// What File and Pipe hold.
const std::string kInput = "7 8\n";

bool holdsInput(Input in)
{
    return in == Input::File || in == Input::Pipe;
}

struct Launch {
    std::vector<std::string> args;
    bool emptyEnvironment = false;
    Input in = Input::DevNull;
    Output out = Output::Recorded;
};

struct Outcome {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;    // the signal that ended it, or 0
    std::vector<std::string> outWrites;
    std::vector<std::string> errWrites;
    std::string unreadInput; // what is left of kInput after the run
};

// Owns a posix_spawn_file_actions_t once it has been set up.
class FileActions {
public:
    FileActions()
    {
        checkResult(posix_spawn_file_actions_init(&actions_), "posix_spawn_file_actions_init");
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }

    void open(int fd, const char* path, int flags)
    {
        checkResult(posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0),
                    "posix_spawn_file_actions_addopen");
    }
    void close(int fd)
    {
        checkResult(posix_spawn_file_actions_addclose(&actions_, fd),
                    "posix_spawn_file_actions_addclose");
    }
    void dup2(int from, int to)
    {
        checkResult(posix_spawn_file_actions_adddup2(&actions_, from, to),
                    "posix_spawn_file_actions_adddup2");
    }
    [[nodiscard]] const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// Spawn attributes under which the child starts with SIGPIPE at its default
// and no signal blocked, whatever this test process inherited, so that only
// the program's own code could change how it reacts.
class DefaultSignals {
public:
    DefaultSignals()
    {
        checkResult(posix_spawnattr_init(&attributes_), "posix_spawnattr_init");
        sigset_t defaults;
        sigset_t unblocked;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigemptyset(&unblocked);
        checkResult(posix_spawnattr_setsigdefault(&attributes_, &defaults),
                    "posix_spawnattr_setsigdefault");
        checkResult(posix_spawnattr_setsigmask(&attributes_, &unblocked),
                    "posix_spawnattr_setsigmask");
        checkResult(
            posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
            "posix_spawnattr_setflags");
    }
    DefaultSignals(const DefaultSignals&) = delete;
    DefaultSignals& operator=(const DefaultSignals&) = delete;
    ~DefaultSignals() { posix_spawnattr_destroy(&attributes_); }

    [[nodiscard]] const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

// Runs the program once as `launch` describes and waits for it to end.
Outcome run(const Launch& launch)
{
    FileActions actions;

    Ends input;
    switch (launch.in) {
    case Input::DevNull:
        actions.open(0, "/dev/null", O_RDONLY);
        break;
    case Input::Closed:
        actions.close(0);
        break;
    case Input::File:
        input.childs = memoryFile(kInput);
        actions.dup2(input.childs.get(), 0);
        break;
    case Input::Pipe:
        input = inputPipe(kInput);
        actions.dup2(input.childs.get(), 0);
        break;
    }

    Ends out;
    switch (launch.out) {
    case Output::Recorded:
        out = writeRecorder();
        actions.dup2(out.childs.get(), 1);
        break;
    case Output::DevFull:
        actions.open(1, "/dev/full", O_WRONLY);
        break;
    case Output::Closed:
        actions.close(1);
        break;
    case Output::PipeWithoutReader: {
        int ends[2];
        checkErrno(::pipe2(ends, O_CLOEXEC), "pipe2");
        ::close(ends[0]); // no reader: the first write raises SIGPIPE
        out.childs = Fd(ends[1]);
        actions.dup2(out.childs.get(), 1);
        break;
    }
    }

    Ends err = writeRecorder();
    actions.dup2(err.childs.get(), 2);

    const DefaultSignals attributes;

    std::string program = SWAP_DEMO_BINARY;
    std::vector<std::string> args = launch.args;
    std::vector<char*> argv{program.data()};
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    char* noVariables[] = {nullptr};

    pid_t pid = 0;
    checkResult(posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(),
                            launch.emptyEnvironment ? noVariables : environ),
                "posix_spawn");
    // Only the child holds these now, so the recorders end when it does.
    out.childs.reset();
    err.childs.reset();

    const int status = waitWithinLimit(pid);

    Outcome outcome;
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    if (launch.out == Output::Recorded) {
        outcome.outWrites = recordedWrites(out.ours.get());
    }
    outcome.errWrites = recordedWrites(err.ours.get());
    if (holdsInput(launch.in)) {
        // From the end the child read, which the test still holds.
        outcome.unreadInput = readAvailable(input.childs.get());
    }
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

TEST_P(ProgramIgnoresItsInputs, WritesEachLineOnceAndExitsZero)
{
    const Launch& launch = GetParam().launch;

    const Outcome outcome = run(launch);

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.outWrites, (std::vector<std::string>{kFirstLine, kSecondLine}));
    EXPECT_EQ(outcome.errWrites, std::vector<std::string>{});
    EXPECT_EQ(outcome.unreadInput, holdsInput(launch.in) ? kInput : "")
        << "the program read its stdin";
}

const std::vector<std::string> kArguments = {"--help", "-x", "13", "two words", ""};

// A file alone would not show a read through std::cin or stdio: the C
// library seeks the file back to the unread position at exit. A pipe cannot
// be sought, and its open write end makes a reader wait.
const IgnoredInput kIgnoredInputs[] = {
    {"NoArguments", {}},
    {"Arguments", {kArguments}},
    {"EmptyEnvironment", {{}, true}},
    {"ClosedStdin", {{}, false, Input::Closed}},
    {"StdinFileWithData", {{}, false, Input::File}},
    {"StdinPipeWithData", {{}, false, Input::Pipe}},
    {"AllAtOnce", {kArguments, true, Input::Pipe}},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ProgramIgnoresItsInputs, testing::ValuesIn(kIgnoredInputs),
                         caseName<IgnoredInput>);

struct BrokenOutput {
    const char* name;
    Output out;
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

    const Outcome outcome = run(launch);

    EXPECT_EQ(outcome.exitCode, GetParam().exitCode);
    EXPECT_EQ(outcome.signal, GetParam().signal);
    EXPECT_EQ(outcome.errWrites, GetParam().errWrites);
}

// The error line arrives whole, in a single write().
const BrokenOutput kBrokenOutputs[] = {
    {"DevFull", Output::DevFull, 1, 0, {writeError(ENOSPC)}},
    {"Closed", Output::Closed, 1, 0, {writeError(EBADF)}},
    // No handler of its own: the default action ends it quietly.
    {"PipeWithoutReader", Output::PipeWithoutReader, -1, SIGPIPE, {}},
};

INSTANTIATE_TEST_SUITE_P(Stdout, ProgramWithBrokenStdout, testing::ValuesIn(kBrokenOutputs),
                         caseName<BrokenOutput>);

} // namespace
