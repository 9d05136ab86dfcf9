// EFHC2's message: the board, repeating.
#include "efhc2.hpp"

namespace loader {

const script& efhc2_script() {
    static const script s{
        {
            "        Ember Forge Hidden Cairn",
            std::string("Node 1: ") + board_node_1_number + " 28.8 USR Sportster",
            std::string(" Node 2: ") + board_node_2_number + " 28.8 DSI Scout",
            board_password_line(),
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

}  // namespace loader
