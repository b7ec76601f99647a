// Runs a program as a child process, with the stdin, stdout, arguments,
// environment and SIGPIPE disposition a test chooses, and records what it
// did: each write() to stdout and stderr, how it ended, and what it left
// unread of its input. Linux only: it uses memory files, seqpacket sockets
// and pseudo-terminals.
#ifndef SWAP_DEMO_TESTS_PROCESS_HARNESS_H
#define SWAP_DEMO_TESTS_PROCESS_HARNESS_H

#include <chrono>
#include <string>
#include <vector>

// Long enough for a sanitized build on a loaded machine, short enough that a
// program waiting for input fails the suite in seconds.
inline constexpr std::chrono::seconds kRunLimit{5};

// What the child gets on stdin. File and Pipe hold kStdinData; the pipe's
// write end stays open, so a reader waits once it has read that. Terminal is
// a pseudo-terminal on which nobody types, and the child's controlling
// terminal: isatty(0) is true, and a reader of stdin or of /dev/tty waits, as
// at a prompt left unanswered. With any other input, the child has no
// controlling terminal at all, wherever the suite itself runs.
enum class Input { DevNull, Closed, File, Pipe, Terminal };

// Where the child's stdout goes. Recorded keeps each write() apart; a pipe
// without reader fails every write with SIGPIPE or, where that is ignored,
// EPIPE.
enum class Output { Recorded, DevFull, Closed, PipeWithoutReader };

// SIGPIPE as the child starts with it: at its default whatever this test
// process inherited, or ignored, as under a shell's `trap '' PIPE`.
enum class SigPipe { Default, Ignored };

inline const std::string kStdinData = "7 8\n";

[[nodiscard]] bool holdsData(Input in);

struct Launch {
    std::vector<std::string> args;
    bool emptyEnvironment = false;
    Input in = Input::DevNull;
    Output out = Output::Recorded;
    SigPipe sigpipe = SigPipe::Default;
};

struct Outcome {
    int exitCode = -1;                  // -1 when ended by a signal
    int signal = 0;                     // the signal that ended it, or 0
    std::vector<std::string> outWrites; // one per write(); only for Output::Recorded
    std::vector<std::string> errWrites; // one per write()
    std::string unreadInput;            // what is left of kStdinData after the run
};

// Runs `program` once as `launch` describes and waits for it to end. Throws
// std::system_error naming the call when a system call fails, and
// std::runtime_error when the program is still running after kRunLimit; it
// is killed then.
Outcome run(const std::string& program, const Launch& launch);

#endif
