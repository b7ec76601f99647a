#include "process_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h> // also declares environ

#include <cerrno>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace {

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
// sees one only where run() puts it.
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
    Fd fd(::memfd_create("process_harness_stdin", MFD_CLOEXEC));
    checkErrno(fd.get(), "memfd_create");
    writeAll(fd.get(), contents);
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
        throwError("lseek", errno);
    }
    return fd;
}

// A pipe the child reads from; its write end stays open with the test, so a
// read finds what was written and then waits.
Ends inputPipe(const std::string& contents)
{
    int ends[2];
    checkErrno(::pipe2(ends, O_CLOEXEC), "pipe2");
    Ends pipe{Fd(ends[1]), Fd(ends[0])};
    writeAll(pipe.ours.get(), contents);
    return pipe;
}

// A pseudo-terminal on which nobody types. The test keeps its master end, so
// a read from the terminal waits; the child opens the other end by name.
struct Terminal {
    Fd master;
    std::string childsEnd;
};

Terminal idleTerminal()
{
    Terminal terminal{Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)), {}};
    checkErrno(terminal.master.get(), "posix_openpt");
    checkErrno(::grantpt(terminal.master.get()), "grantpt");
    checkErrno(::unlockpt(terminal.master.get()), "unlockpt");
    char name[64];
    checkResult(::ptsname_r(terminal.master.get(), name, sizeof name), "ptsname_r");
    terminal.childsEnd = name;
    return terminal;
}

// The write end of a pipe whose read end is already closed.
Fd pipeWithoutReader()
{
    int ends[2];
    checkErrno(::pipe2(ends, O_CLOEXEC), "pipe2");
    ::close(ends[0]);
    return Fd(ends[1]);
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

// Spawn attributes under which the child starts with no signal blocked and,
// for SigPipe::Default, SIGPIPE at its default, whatever this test process
// inherited; so that only the program's own code could change how it reacts.
// It starts in a session of its own too, so it has no controlling terminal,
// and no /dev/tty, unless it opens one (Input::Terminal): never the suite's.
class SpawnAttributes {
public:
    explicit SpawnAttributes(SigPipe sigpipe)
    {
        checkResult(posix_spawnattr_init(&attributes_), "posix_spawnattr_init");
        sigset_t defaults;
        sigset_t unblocked;
        sigemptyset(&defaults);
        if (sigpipe == SigPipe::Default) {
            sigaddset(&defaults, SIGPIPE);
        }
        sigemptyset(&unblocked);
        checkResult(posix_spawnattr_setsigdefault(&attributes_, &defaults),
                    "posix_spawnattr_setsigdefault");
        checkResult(posix_spawnattr_setsigmask(&attributes_, &unblocked),
                    "posix_spawnattr_setsigmask");
        checkResult(posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF |
                                                               POSIX_SPAWN_SETSIGMASK |
                                                               POSIX_SPAWN_SETSID),
                    "posix_spawnattr_setflags");
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }

    [[nodiscard]] const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

// Ignores SIGPIPE in this process for as long as it lives. A child inherits
// an ignored signal across exec, and no spawn attribute can ignore one.
class SigPipeIgnored {
public:
    SigPipeIgnored()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        checkErrno(::sigaction(SIGPIPE, &ignore, &saved_), "sigaction");
    }
    SigPipeIgnored(const SigPipeIgnored&) = delete;
    SigPipeIgnored& operator=(const SigPipeIgnored&) = delete;
    ~SigPipeIgnored() { ::sigaction(SIGPIPE, &saved_, nullptr); }

private:
    struct sigaction saved_ = {};
};

pid_t spawn(const std::string& program, const Launch& launch, const FileActions& actions)
{
    std::string path = program;
    std::vector<std::string> args = launch.args;
    std::vector<char*> argv{path.data()};
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    char* noVariables[] = {nullptr};

    const SpawnAttributes attributes(launch.sigpipe);
    std::optional<SigPipeIgnored> ignored;
    if (launch.sigpipe == SigPipe::Ignored) {
        ignored.emplace();
    }
    pid_t pid = 0;
    checkResult(posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(),
                            launch.emptyEnvironment ? noVariables : environ),
                "posix_spawn");
    return pid;
}

} // namespace

bool holdsData(Input in)
{
    return in == Input::File || in == Input::Pipe;
}

Outcome run(const std::string& program, const Launch& launch)
{
    FileActions actions;

    // Each channel that the test makes reaches the child as its descriptor.
    const auto give = [&actions](const Ends& channel, int fd) {
        if (channel.childs.get() >= 0) {
            actions.dup2(channel.childs.get(), fd);
        }
    };

    Ends input;
    Terminal terminal;
    switch (launch.in) {
    case Input::DevNull:
        actions.open(0, "/dev/null", O_RDONLY);
        break;
    case Input::Closed:
        actions.close(0);
        break;
    case Input::File:
        input.childs = memoryFile(kStdinData);
        break;
    case Input::Pipe:
        input = inputPipe(kStdinData);
        break;
    case Input::Terminal:
        terminal = idleTerminal();
        // Opened in the child's new session, without O_NOCTTY: the terminal
        // becomes its controlling terminal, so /dev/tty is this one too.
        actions.open(0, terminal.childsEnd.c_str(), O_RDWR);
        break;
    }
    give(input, 0);

    Ends out;
    switch (launch.out) {
    case Output::Recorded:
        out = writeRecorder();
        break;
    case Output::DevFull:
        actions.open(1, "/dev/full", O_WRONLY);
        break;
    case Output::Closed:
        actions.close(1);
        break;
    case Output::PipeWithoutReader:
        out.childs = pipeWithoutReader();
        break;
    }
    give(out, 1);

    Ends err = writeRecorder();
    give(err, 2);

    const pid_t pid = spawn(program, launch, actions);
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
    if (holdsData(launch.in)) {
        // From the end the child read, which the test still holds.
        outcome.unreadInput = readAvailable(input.childs.get());
    }
    return outcome;
}
