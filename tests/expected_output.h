// What the program writes, as users see it.
#ifndef SWAP_DEMO_TESTS_EXPECTED_OUTPUT_H
#define SWAP_DEMO_TESTS_EXPECTED_OUTPUT_H

#include <cstring>
#include <string>

inline const std::string kFirstLine = "BEFORE: smaller = 12, and bigger = 13\n";
inline const std::string kSecondLine = "AFTER : smaller = 13, and bigger = 12\n";

// The one line on standard error when standard output could not be written:
// the cause as the system words it, and no cause at all when the failure
// carried no error number (never "Success").
inline std::string writeError(int cause)
{
    if (cause == 0) {
        return "swap_demo: write error\n";
    }
    return std::string("swap_demo: write error: ") + std::strerror(cause) + "\n";
}

#endif
