// Rows of the test tables carry a `name`; these give each row's test that
// name and print the row by it in failure messages.
#ifndef SWAP_DEMO_TESTS_NAMED_CASES_H
#define SWAP_DEMO_TESTS_NAMED_CASES_H

#include <gtest/gtest.h>

#include <string>

template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& testInfo)
{
    return testInfo.param.name;
}

#endif
