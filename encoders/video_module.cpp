#include <dlfcn.h>

#include "video_writer.hpp"

namespace loader::encoders {

namespace {

open_video_writer_function* module_entry = nullptr;

}  // namespace

bool load_video_module(const std::string& path, const std::string& shown_as, std::string& error) {
    if (module_entry) return true;
    // Never closed: the writers it makes run its code until the process ends.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* said = ::dlerror();
        std::string reason = said ? said : path;
        // The loader names the file as opened; the user knows it by its own name.
        if (reason.compare(0, path.size(), path) == 0) reason.replace(0, path.size(), shown_as);
        error = "cannot load the video module: " + reason;
        return false;
    }
    module_entry = reinterpret_cast<open_video_writer_function*>(::dlsym(module, video_module_entry));
    if (!module_entry) {
        error = "\"" + shown_as + "\" is not a video module (it has no " + video_module_entry + ")";
        ::dlclose(module);
        return false;
    }
    return true;
}

bool video_module_loaded() { return module_entry != nullptr; }

std::unique_ptr<video_writer> open_video_writer(byte_sink& file, const video_settings& settings, std::string& error) {
    if (!module_entry) {
        error = "video: no video module is loaded";
        return nullptr;
    }
    return std::unique_ptr<video_writer>(module_entry(file, settings, error));
}

}  // namespace loader::encoders
