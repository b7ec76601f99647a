// The program's complete standard output, line by line, as users see it.
#ifndef SWAP_DEMO_TESTS_EXPECTED_OUTPUT_H
#define SWAP_DEMO_TESTS_EXPECTED_OUTPUT_H

#include <string>

inline const std::string kFirstLine = "BEFORE: smaller = 12, and bigger = 13\n";
inline const std::string kSecondLine = "AFTER : smaller = 13, and bigger = 12\n";

#endif
