// What main writes: the exact two lines, each flushed on its own, and a
// failed write reported on stderr, in one piece, with exit status 1.

#include "expected_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

int swapDemoMain(); // main.cpp's main, renamed in the test build

namespace {

// Records what the stream has been given at each flush, so a test sees both
// the text and where the program flushed it. One flush can be made to fail
// the way a failed write() does: errno set, -1 returned.
class RecordingBuffer : public std::streambuf {
public:
    std::vector<std::string> flushed; // one entry per flush
    std::string pending;              // written since the last flush
    int failingFlush = 0;             // 1 for the first flush; 0 for none
    int failureErrno = 0;

protected:
    int_type overflow(int_type ch) override
    {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            pending += traits_type::to_char_type(ch);
        }
        return traits_type::not_eof(ch);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        pending.append(text, static_cast<std::size_t>(count));
        return count;
    }

    int sync() override
    {
        flushed.push_back(std::exchange(pending, {}));
        if (flushed.size() == static_cast<std::size_t>(failingFlush)) {
            errno = failureErrno;
            return -1;
        }
        return 0;
    }
};

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

// Points std::cout and std::cerr at buffers of the test for the length of
// one test; restoring the buffers also clears any failure state.
//
// main runs inside this process, whose stdin is whatever started it: ctest's
// terminal or pipe, say. stdin goes to the null device, so a program that
// reads it gets end-of-file at once instead of hanging the suite; the process
// tests are the ones that catch such a read.
class ProgramOutput : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::freopen(kNullDevice, "r", stdin), nullptr) << "stdin to " << kNullDevice;
        savedOut = std::cout.rdbuf(&out);
        savedErr = std::cerr.rdbuf(&err);
    }

    void TearDown() override
    {
        std::cout.rdbuf(savedOut);
        std::cerr.rdbuf(savedErr);
    }

    RecordingBuffer out;
    RecordingBuffer err;

private:
    std::streambuf* savedOut = nullptr;
    std::streambuf* savedErr = nullptr;
};

TEST_F(ProgramOutput, WritesBothLinesEachFlushedOnItsOwn)
{
    const int status = swapDemoMain();

    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.flushed, (std::vector<std::string>{kFirstLine, kSecondLine}));
    EXPECT_EQ(out.pending, "") << "written but never flushed";
    EXPECT_EQ(err.flushed, std::vector<std::string>{});
    EXPECT_EQ(err.pending, "");
}

struct FailedFlush {
    const char* name;
    int flush;
    int cause;
};

// A row prints as its name: in failure messages and, through
// PrintToStringParamName, in the names of its tests.
std::ostream& operator<<(std::ostream& stream, const FailedFlush& failure)
{
    return stream << failure.name;
}

class ProgramOutputFailure : public ProgramOutput,
                             public testing::WithParamInterface<FailedFlush> {};

// The whole line in a single flush: std::cerr writes through at every flush,
// so one flush is one write(), and lines from runs sharing a stderr cannot
// interleave.
TEST_P(ProgramOutputFailure, ReportsTheCauseOnStderrInOneFlushAndExitsOne)
{
    out.failingFlush = GetParam().flush;
    out.failureErrno = GetParam().cause;

    const int status = swapDemoMain();

    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.flushed, std::vector<std::string>{writeError(GetParam().cause)});
    EXPECT_EQ(err.pending, "");
}

const FailedFlush kFailedFlushes[] = {
    {"FirstLine", 1, ENOSPC},
    {"SecondLine", 2, EIO},
    {"WithoutErrorNumber", 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Flushes, ProgramOutputFailure, testing::ValuesIn(kFailedFlushes),
                         testing::PrintToStringParamName());

} // namespace
