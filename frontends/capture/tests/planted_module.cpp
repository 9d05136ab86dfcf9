// A module someone else left where a video module might be looked for: loading
// it runs its constructor, which leaves a mark (the file LOADER_PLANTED_MARK names).
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void leave_mark() {
    if (const char* mark = std::getenv("LOADER_PLANTED_MARK"))
        if (std::FILE* f = std::fopen(mark, "w")) std::fclose(f);
}

extern "C" void* loader_open_video_writer() { return nullptr; }
