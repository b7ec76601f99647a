// swap_demo: exchanges two numbers through a routine that takes them by
// reference, and prints them before and after to show that the caller's own
// variables changed.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

// Exchanges the values of the two variables referred to. In-out parameters,
// so they are non-const references.
void mySwap(double& d1, double& d2);

int main()
{
    double smaller = 12;
    double bigger = 13;

    // std::endl, not '\n': each line is flushed on its own, so the first one
    // has left the program before mySwap runs.
    std::cout << "BEFORE: smaller = " << smaller << ", and bigger = " << bigger << std::endl;
    mySwap(smaller, bigger);
    std::cout << "AFTER : smaller = " << smaller << ", and bigger = " << bigger << std::endl;

    // Lost output must not look like success (think `swap_demo > file && ...`
    // on a full disk). Once the stream has failed it skips every later write,
    // so errno still holds the cause of the failed write, or 0 if it had none.
    if (!std::cout) {
        const int cause = errno;
        std::string message = "swap_demo: write error";
        if (cause != 0) {
            message += std::string(": ") + std::strerror(cause);
        }
        // One piece, so one write(): lines from runs sharing a stderr never
        // interleave.
        std::cerr << message + '\n';
        return 1;
    }
    return 0;
}

void mySwap(double& d1, double& d2)
{
    // Plain copies, as std::swap does: no arithmetic, so every bit pattern
    // (NaN payloads, signed zeros, infinities) arrives unchanged on x86-64,
    // where doubles move through SSE registers untouched.
    double tmp = d1;
    d1 = d2;
    d2 = tmp;
}
