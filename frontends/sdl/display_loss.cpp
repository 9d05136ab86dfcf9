#include "display_loss.hpp"

#include <SDL.h>

#if LOADER_HAVE_XLIB
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <X11/Xlib.h>
#endif

namespace loader::sdl {

#if LOADER_HAVE_XLIB

namespace {

const char* lost_display_program = "";

// Xlib calls it with the connection already gone. It must not return (Xlib
// would go on to its exit handler); _exit, as nothing of ours needs running
// at exit and what libraries registered there may call the server again.
[[noreturn]] int end_on_lost_connection(Display*) {
    std::fprintf(stderr, "%s: lost the connection to the display\n", lost_display_program);
    _exit(1);
}

}  // namespace

void end_quietly_on_display_loss(const char* program_name) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    lost_display_program = program_name;
    // SDL loads the same libX11 the program links, so this is the handler its connection reaches.
    XSetIOErrorHandler(end_on_lost_connection);
}

#else

void end_quietly_on_display_loss(const char*) {}

#endif

}  // namespace loader::sdl
