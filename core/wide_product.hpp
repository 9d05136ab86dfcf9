#pragma once
// a * b / c for unsigned 64-bit a, b, c with the product in 128 bits and the
// quotient in 64: times scaled between clocks (nanoseconds, PIT ticks, a
// counter's counts) outgrow 64 bits within hours. 32-bit CPUs have no 128-bit
// integer: there the product is made of 32-bit halves and divided bit by bit.
#include <cstdint>

namespace loader {

struct wide_product {
    std::uint64_t high = 0, low = 0;
};

constexpr wide_product multiply_wide(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a_lo = a & 0xffffffffu, a_hi = a >> 32, b_lo = b & 0xffffffffu, b_hi = b >> 32;
    const std::uint64_t lo_lo = a_lo * b_lo, hi_lo = a_hi * b_lo, lo_hi = a_lo * b_hi, hi_hi = a_hi * b_hi;
    const std::uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xffffffffu) + (lo_hi & 0xffffffffu);
    return {hi_hi + (hi_lo >> 32) + (lo_hi >> 32) + (middle >> 32), (middle << 32) | (lo_lo & 0xffffffffu)};
}

// The quotient of a 128-bit number by c, rounded down; it must fit in 64 bits.
constexpr std::uint64_t divide_wide(wide_product n, std::uint64_t c) {
    if (n.high == 0) return n.low / c;
    std::uint64_t remainder = n.high % c, quotient = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = remainder >> 63;
        remainder = (remainder << 1) | ((n.low >> bit) & 1);
        quotient <<= 1;
        if (carry || remainder >= c) remainder -= c, quotient |= 1;
    }
    return quotient;
}

// a * b / c, rounded down or up.
constexpr std::uint64_t mul_div_by_halves(std::uint64_t a, std::uint64_t b, std::uint64_t c, bool round_up = false) {
    wide_product n = multiply_wide(a, b);
    if (round_up) {
        const std::uint64_t low = n.low + (c - 1);
        n.high += low < n.low ? 1 : 0;
        n.low = low;
    }
    return divide_wide(n, c);
}

constexpr std::uint64_t mul_div(std::uint64_t a, std::uint64_t b, std::uint64_t c, bool round_up = false) {
#if defined(__SIZEOF_INT128__)
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * b + (round_up ? c - 1 : 0)) / c);
#else
    return mul_div_by_halves(a, b, c, round_up);
#endif
}

}  // namespace loader
