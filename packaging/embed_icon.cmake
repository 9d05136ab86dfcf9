# The window's icon as bytes in the program: a C++ source holding the RGB
# bytes scale_picture wrote, so nothing is read at run time.
# cmake -DINPUT=efhc.rgb -DOUTPUT=efhc_icon.cpp -DSYMBOL=efhc_icon -DSIZE=64 -P embed_icon.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR expected "${SIZE} * ${SIZE} * 3 * 2")
if(NOT digits EQUAL expected)
  message(FATAL_ERROR "${INPUT}: ${digits} hex digits, expected ${expected} for ${SIZE}x${SIZE} RGB")
endif()
# 16 bytes a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 sixteen)  # CMake's expressions have no {16}
string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}.new "// Made at build time by packaging/embed_icon.cmake from ${INPUT}.
#include \"window_icons.hpp\"

namespace loader::packaging {

namespace {
const std::uint8_t ${SYMBOL}_rgb[] = {
    ${bytes}
};
}  // namespace

const window::window_icon ${SYMBOL}{${SIZE}, ${SIZE}, ${SYMBOL}_rgb};

}  // namespace loader::packaging
")
file(RENAME ${OUTPUT}.new ${OUTPUT})
