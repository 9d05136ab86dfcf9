// EFHC's message: the board, then a word from the loader's author, repeating.
#include "efhc.hpp"

namespace loader {

const script& efhc_script() {
    static const script s{
        {
            "        Ember Forge Hidden Cairn",
            std::string("Node 1: ") + board_node_1_number + " 28.8k USR Sportster",
            std::string(" Node 2: ") + board_node_2_number + " 28.8k DSI Scout",
            board_password_line(),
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

}  // namespace loader
