#include "scripts.hpp"

#ifndef LOADER_SYSPW
#define LOADER_SYSPW "Vanta38"
#endif

namespace loader {

namespace {

// Fictional dial-in numbers from the range reserved for fiction, so no real line is advertised.
constexpr const char* node_1_number = "212-555-0142";   // 12 characters
constexpr const char* node_2_number = "(212)555-0173";  // 13 characters

// The board's password is a build setting (LOADER_SYSPW), shown as the board advertised it.
const std::string syspw_line = std::string("             SysPW: ") + LOADER_SYSPW;

}  // namespace

const script& efhc_script() {
    static const script s{
        {
            "        Ember Forge Hidden Cairn",
            std::string("Node 1: ") + node_1_number + " 28.8k USR Sportster",
            std::string(" Node 2: ") + node_2_number + " 28.8k DSI Scout",
            syspw_line,
            "            Da Boss: Korvax",
            "     ... Staff: Calyptra & Vandrel",
            "   486DX2/66 Server & 386DX2/25 Client",
            "         Over 3 Gigabytes Online",
            "               VEXRiN WHQ",
            "       E.M.B.E.R. Couriering Site",
            "        vORTiGEN  & Brix! Distro",
            "     Local & Max User Limit Enforced",
            " Keeping the BBS Scene Movin' Since 1991",
            "         Enter the Hidden Cairn",
            "  Well, that's enough about the board...",
            "  What do you think about this loader?",
            "      Too slow you say?   Yeah, I know.",
            "   This is when I actually wish I had...",
            "   paid attention in my ASM programming",
            "   class!  Right idea, wrong language!",
            "In case you were wondering, I programmed",
            "this in Plodscript v4.5 one day while I",
            "was bored at work.  Hey, it's all they",
            "had available!  How much longer does...",
            "  this go on for?  I don't know, but I",
            "can't beleive you watched it this long!",
            "Look at that ugly ass EFHC font!  I...",
            "tried for days to get someone to draw...",
            "   me a good Ember Forge Hidden Cairn",
            "  320x200 font but noone could do it so",
            "I did this cheesy ass one.  Ah who cares",
            "I wonder how many people are actually...",
            "     gona run this damn thing anyway.",
            "  Alright, well, I don't know if you're",
            "bored yet, but I sure as hell am, so I'm",
            " gettin' outa here.  And if you watched",
            "this whole thing, you've got way too...",
            "much time on your hands... peace... kR!",
            "          Loader by KoRVaX! 1/96",
            "      Repeating... hit any key to exit",
        },
        "      Repeating... hit any key to exit",
    };
    return s;
}

const script& efhc2_script() {
    static const script s{
        {
            "        Ember Forge Hidden Cairn",
            std::string("Node 1: ") + node_1_number + " 28.8 USR Sportster",
            std::string(" Node 2: ") + node_2_number + " 28.8 DSI Scout",
            syspw_line,
            "            Da Boss: Korvax",
            "     ... Staff: Calyptra & Vandrel",
            "   486DX2/66 Server & 386DX2/25 Client",
            "         Over 3 Gigabytes Online",
            "               VEXRiN WHQ",
            "       E.M.B.E.R. Couriering Site",
            "        vORTiGEN  & Brix! Distro",
            "     Local & Max User Limit Enforced",
            " Keeping the BBS Scene Movin' Since '91",
            "         Enter the Hidden Cairn",
            " Yet another quality loader by KoRVaX!",
            "    Repeating... hit any key to exit",
        },
        "    Repeating... hit any key to exit",
    };
    return s;
}

std::string next_script_line(script_reader& reader) {
    const auto& lines = reader.text->lines;
    // The sentinel restarts the script before this can run off the end; wrap anyway.
    if (reader.read_position >= lines.size()) reader.read_position = 0;
    return lines[reader.read_position++];
}

void restart_script(script_reader& reader) { reader.read_position = 0; }

bool is_sentinel(const script& s, std::string_view line) { return line == s.sentinel; }

}  // namespace loader
