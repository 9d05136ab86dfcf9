#include <gtest/gtest.h>

#include "efhc.hpp"
#include "efhc2.hpp"
#include "scripts.hpp"

namespace loader {
namespace {

TEST(Scripts, LinesFitTheBottomRowAndTheSentinelIsTheLastLine) {
    struct script_case {
        const char* name;
        const script& s;
        std::size_t lines;
        std::size_t longest_allowed;
    };
    const script_case cases[] = {{"EFHC", efhc_script(), 40, 40}, {"EFHC2", efhc2_script(), 16, 39}};
    for (const script_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.s.lines.size(), c.lines);
        EXPECT_EQ(c.s.lines.back(), c.s.sentinel);
        for (std::size_t i = 0; i + 1 < c.s.lines.size(); ++i) EXPECT_NE(c.s.lines[i], c.s.sentinel) << i;
        for (const std::string& line : c.s.lines) {
            EXPECT_GE(line.size(), 1u);
            EXPECT_LE(line.size(), c.longest_allowed) << line;
            for (char ch : line) EXPECT_TRUE(ch >= 32 && ch < 127) << line;
        }
        EXPECT_EQ(c.s.lines[0], "        Ember Forge Hidden Cairn");
    }
    EXPECT_EQ(efhc_script().lines[1].size(), 40u);
    EXPECT_EQ(efhc_script().lines[2].size(), 38u);
    EXPECT_EQ(efhc2_script().lines[1].size(), 39u);
    EXPECT_EQ(efhc2_script().lines[2].size(), 37u);
    EXPECT_EQ(efhc_script().sentinel, "      Repeating... hit any key to exit");
    EXPECT_EQ(efhc2_script().sentinel, "    Repeating... hit any key to exit");
}

TEST(Scripts, DialInNumbersAreFictional) {
    for (const script* s : {&efhc_script(), &efhc2_script()}) {
        const std::string node1 = s->lines[1].substr(8, 12);
        const std::string node2 = s->lines[2].substr(9, 13);
        EXPECT_NE(node1.find("555-01"), std::string::npos) << node1;
        EXPECT_NE(node2.find("555-01"), std::string::npos) << node2;
        EXPECT_EQ(s->lines[1].substr(0, 8), "Node 1: ");
        EXPECT_EQ(s->lines[2].substr(0, 9), " Node 2: ");
    }
}

TEST(Scripts, SentinelIsTheWholeTextOnly) {
    const script& s = efhc_script();
    EXPECT_TRUE(is_sentinel(s, "      Repeating... hit any key to exit"));
    EXPECT_FALSE(is_sentinel(s, "Repeating... hit any key to exit"));
    EXPECT_FALSE(is_sentinel(s, "    Repeating... hit any key to exit"));  // EFHC2's
    EXPECT_FALSE(is_sentinel(s, "      Repeating... hit any key to exit "));
}

TEST(ScriptReader, ReadsInOrderAndRestartsFromTheFirstLine) {
    script_reader r{&efhc2_script(), 0};
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(next_script_line(r), efhc2_script().lines[i]);
    restart_script(r);
    EXPECT_EQ(next_script_line(r), efhc2_script().lines[0]);
    EXPECT_EQ(next_script_line(r), efhc2_script().lines[1]);
}

}  // namespace
}  // namespace loader
