// a * b / c without a 128-bit integer (32-bit CPUs) gives what one gives:
// clock conversions hours into a run, where the product outgrows 64 bits.
#include <gtest/gtest.h>

#include "wide_product.hpp"

namespace loader {
namespace {

TEST(WideProduct, ByHalvesIsTheExactQuotientRoundedEitherWay) {
    struct product_case {
        std::uint64_t a, b, c, down, up;
    };
    constexpr std::uint64_t ns_per_tick_65536 = 65'536ull * 1'000'000'000;
    const product_case cases[] = {
        {0, 1'193'182, ns_per_tick_65536, 0, 0},
        {7, 3, 2, 10, 11},
        // A day of nanoseconds in PIT ticks, and that tick back in nanoseconds.
        {86'400'000'000'000, 1'193'182, ns_per_tick_65536, 1'573'042, 1'573'043},
        {1'573'042, ns_per_tick_65536, 1'193'182, 86'399'962'882'443, 86'399'962'882'444},
        // A year of nanoseconds in a 1 GHz counter's counts; the largest products.
        {31'536'000'000'000'000, 1'000'000'000, 1'000'000'000, 31'536'000'000'000'000, 31'536'000'000'000'000},
        {~0ull, ~0ull, ~0ull, ~0ull, ~0ull},
        {~0ull, 2, 3, 12'297'829'382'473'034'410ull, 12'297'829'382'473'034'410ull},
    };
    for (const product_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " * " << c.b << " / " << c.c);
        EXPECT_EQ(mul_div_by_halves(c.a, c.b, c.c), c.down);
        EXPECT_EQ(mul_div_by_halves(c.a, c.b, c.c, true), c.up);
        EXPECT_EQ(mul_div(c.a, c.b, c.c), c.down);
        EXPECT_EQ(mul_div(c.a, c.b, c.c, true), c.up);
    }
}

}  // namespace
}  // namespace loader
