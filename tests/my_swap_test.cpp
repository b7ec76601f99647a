// mySwap exchanges the caller's two variables bit for bit, whatever they hold.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iterator>
#include <ostream>
#include <sstream>

void mySwap(double& d1, double& d2);

namespace {

// Values are built from and compared as bit patterns: comparing doubles with
// == would call two NaNs different and +0 and -0 equal, hiding exactly the
// faults that matter here.
double fromBits(std::uint64_t bits)
{
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A double's bit pattern, printed in hex so that a failure shows which bits
// changed.
struct Bits {
    std::uint64_t value;

    friend bool operator==(Bits a, Bits b) { return a.value == b.value; }
    friend std::ostream& operator<<(std::ostream& out, Bits bits)
    {
        std::ostringstream hex;
        hex << "0x" << std::hex << std::setw(16) << std::setfill('0') << bits.value;
        return out << hex.str();
    }
};

Bits bitsOf(double value)
{
    Bits bits{0};
    std::memcpy(&bits.value, &value, sizeof bits.value);
    return bits;
}

struct Pair {
    const char* name;
    std::uint64_t first;
    std::uint64_t second;
};

// A row prints as its name: in failure messages and, through
// PrintToStringParamName, in the names of its tests.
std::ostream& operator<<(std::ostream& out, const Pair& pair)
{
    return out << pair.name;
}

// What each row would catch. "Arithmetic" is an exchange through sums
// (d1 += d2; d2 = d1 - d2; d1 -= d2); "equal skip" is one that does nothing
// when the values compare equal.
const Pair kPairs[] = {
    // 12 and 13, the program's own values: any exchange at all.
    {"WholeNumbers", 0x4028000000000000, 0x402a000000000000},
    // +0 == -0: equal skip; arithmetic turns -0 into +0.
    {"SignedZeros", 0x0000000000000000, 0x8000000000000000},
    // inf + -inf is NaN: arithmetic.
    {"Infinities", 0x7ff0000000000000, 0xfff0000000000000},
    // Arithmetic keeps one NaN's sign and payload for both.
    {"QuietNaNsWithSignAndPayload", 0x7ff8000000000000, 0xfff80000deadbeef},
    // Arithmetic, or a load through the x87 unit, sets the quiet bit.
    {"SignallingNaNsWithSignAndPayload", 0x7ff0000000000001, 0xfff4000000c0ffee},
    // Arithmetic spreads the NaN to both.
    {"NaNAndNumber", 0x7ff8000000000123, 0x4028000000000000},
    // Arithmetic under flush-to-zero (-ffast-math) makes them zeros.
    {"Subnormals", 0x0000000000000001, 0x800fffffffffffff},
    // Arithmetic rounds the small value away: max + (1 + ulp) is max.
    {"LargestFiniteAndOnePlusUlp", 0x7fefffffffffffff, 0x3ff0000000000001},
};

class MySwap : public testing::TestWithParam<Pair> {};

TEST_P(MySwap, ExchangesBothValuesBitForBit)
{
    const Pair& pair = GetParam();
    double d1 = fromBits(pair.first);
    double d2 = fromBits(pair.second);

    mySwap(d1, d2);

    EXPECT_EQ(bitsOf(d1), Bits{pair.second});
    EXPECT_EQ(bitsOf(d2), Bits{pair.first});
}

TEST_P(MySwap, SwappingTwiceRestoresBothValues)
{
    const Pair& pair = GetParam();
    double d1 = fromBits(pair.first);
    double d2 = fromBits(pair.second);

    mySwap(d1, d2);
    mySwap(d1, d2);

    EXPECT_EQ(bitsOf(d1), Bits{pair.first});
    EXPECT_EQ(bitsOf(d2), Bits{pair.second});
}

TEST_P(MySwap, OneVariableForBothParametersKeepsItsValue)
{
    for (const std::uint64_t bits : {GetParam().first, GetParam().second}) {
        SCOPED_TRACE(testing::Message() << "value " << Bits{bits});
        double value = fromBits(bits);

        mySwap(value, value);

        EXPECT_EQ(bitsOf(value), Bits{bits});
    }
}

INSTANTIATE_TEST_SUITE_P(Values, MySwap, testing::ValuesIn(kPairs),
                         testing::PrintToStringParamName());

// The routine must reach the caller's variables, not copies, and leave
// neighbouring memory alone.
TEST(MySwapTarget, ChangesOnlyTheTwoReferredVariables)
{
    double values[] = {1, 12, 2, 13, 3};

    mySwap(values[1], values[3]);

    const double expected[] = {1, 13, 2, 12, 3};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(bitsOf(values[i]), bitsOf(expected[i])) << "at index " << i;
    }
}

} // namespace
