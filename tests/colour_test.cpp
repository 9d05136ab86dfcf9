#include <gtest/gtest.h>

#include <cmath>

#include "colour.hpp"

namespace loader {
namespace {

TEST(Colour, EverySixBitLevelIsItsNearestEightBitValue) {
    int previous = -1;
    for (int level = 0; level < 64; ++level) {
        SCOPED_TRACE(level);
        const int channel = channel_8bit(static_cast<std::uint8_t>(level));
        EXPECT_LE(std::abs(channel - level * 255.0 / 63.0), 0.5);
        EXPECT_GT(channel, previous);
        previous = channel;
    }
    // Where bit replication would be one step off.
    EXPECT_EQ(channel_8bit(13), 53);
    EXPECT_EQ(channel_8bit(50), 202);
    EXPECT_EQ(channel_8bit(63), 255);
}

TEST(Colour, AnEntryBecomesRedGreenBlueInThatOrder) {
    EXPECT_EQ(rgb8_of({63, 0, 0}), 0xFF0000u);
    EXPECT_EQ(rgb8_of({0, 21, 0}), 0x005500u);
    EXPECT_EQ(rgb8_of({42, 0, 42}), 0xAA00AAu);
}

}  // namespace
}  // namespace loader
