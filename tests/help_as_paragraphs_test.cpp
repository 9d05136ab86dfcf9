#include <gtest/gtest.h>

#include "help_as_paragraphs.hpp"
#include "program_options.hpp"

namespace loader::programs {
namespace {

TEST(HelpAsParagraphs, RowsAndWrappedLinesBecomeOneLineEach) {
    const std::string help =
        "usage: EFHC [--seed N]\n"
        "            [--look LOOK]\n"
        "  --seed N     the random seed, in place of\n"
        "               the time of day\n"
        "  --help       print this and exit\n"
        "A glow-logo loader.\n"
        "A key ends it;\n"
        "Ctrl+C at once.\n"
        "\n"
        "Exit status: 0.\n";
    EXPECT_EQ(help_as_paragraphs(help),
              "usage: EFHC [--seed N] [--look LOOK]\n\n"
              "--seed N - the random seed, in place of the time of day\n"
              "--help - print this and exit\n\n"
              "A glow-logo loader. A key ends it; Ctrl+C at once.\n\n"
              "Exit status: 0.\n");
}

TEST(HelpAsParagraphs, TheProgramsHelpKeepsNoColumns) {
    const std::string shown = help_as_paragraphs(program_usage_text("EFHC", "The glow-logo loader."));
    EXPECT_EQ(shown.find("  "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\n--seed N - the random seed, 0 to 4294967295, in place of the time of day"), std::string::npos)
        << shown;
}

}  // namespace
}  // namespace loader::programs
