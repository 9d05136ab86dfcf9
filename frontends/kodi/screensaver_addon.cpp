// EFHC and EFHC2 as a Kodi screensaver: the saver's runs one after another,
// at the time they are due, on Kodi's GL. Kodi ends a saver on any input.
#include <kodi/AddonBase.h>
#include <kodi/addon-instance/Screensaver.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "gl_picture.hpp"
#include "program_list.hpp"
#include "saver_picture.hpp"
#include "time_of_day.hpp"

namespace {

using namespace loader;

// Kodi tells a saver no refresh rate; its GUI draws at the display's, 60 Hz on most.
constexpr double frame_rate_hz = 60;
// The settings' values (resources/settings.xml).
enum loader_setting { efhc = 0, efhc2 = 1, one_after_the_other = 2 };
constexpr int seed_from_clock = -1;

std::uint64_t monotonic_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

class loader_screensaver : public kodi::addon::CAddonBase, public kodi::addon::CInstanceScreensaver {
public:
    bool Start() override {
        const int which = kodi::addon::GetSettingInt("loader", efhc);
        const loader_program* program = program_named(which == efhc2 ? "EFHC2" : "EFHC");
        const loader_program* other = which == one_after_the_other ? program_named("EFHC2") : nullptr;
        const int cycle_minutes = std::max(1, kodi::addon::GetSettingInt("cycle_minutes", 20));
        const screen_look look = kodi::addon::GetSettingBoolean("crt", false) ? screen_look::crt : screen_look::plain;
        const int seed = kodi::addon::GetSettingInt("seed", seed_from_clock);
        output_width_ = Width();
        output_height_ = Height();
        kodi_saver::fit_saver_picture(picture_, output_width_, output_height_, look, kodi_saver::software_gl());
        std::string why_not;
        if (!kodi_saver::make_gl_picture(gl_, picture_.width, picture_.height, picture_.prescale_x, picture_.prescale_y,
                                         why_not)) {
            kodi::Log(ADDON_LOG_ERROR, "cannot draw: %s", why_not.c_str());
            return false;
        }
        kodi_saver::start_due_frames(frames_, *program, other, seed >= 0 ? seed : live::local_time_of_day_cs(),
                                     cycle_minutes, frame_rate_hz);
        kodi::Log(ADDON_LOG_INFO, "%s%s at %dx%d, %s look scaled by the %s, a fresh run every %d minutes",
                  program->name.data(), other ? " and EFHC2 in turn" : "", picture_.box.width, picture_.box.height,
                  picture_.look == screen_look::crt ? "CRT" : "plain", picture_.scaled_here ? "CPU" : "GL",
                  cycle_minutes);
        return true;
    }

    void Stop() override { kodi_saver::free_gl_picture(gl_); }

    void Render() override {
        const display& screen = kodi_saver::screen_due(frames_, monotonic_ns());
        const auto [first, last] = kodi_saver::draw_saver_picture(picture_, screen);
        kodi_saver::upload_gl_rows(gl_, kodi_saver::picture_pixels(picture_), first, last);
        kodi_saver::draw_gl_picture(gl_, picture_.box, output_width_, output_height_);
    }

private:
    int output_width_ = 0, output_height_ = 0;
    kodi_saver::due_frames frames_;
    kodi_saver::saver_picture picture_;
    kodi_saver::gl_picture gl_;
};

}  // namespace

ADDONCREATOR(loader_screensaver)
