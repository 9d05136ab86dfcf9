// --ans: the run as an ANSImation for an ANSI board, timed for --ans-bps.
#include <optional>

#include "ansi_recording.hpp"
#include "capture_output.hpp"

namespace loader::capture {

namespace {

class ans_output final : public file_output {
public:
    bool frame(frame_pictures& frame, std::string& error) override {
        return ans_->add_frame(frame.frame().screen, frame.frame().time_ns, error);
    }

private:
    bool start(output_file& file, const capture_options& options, std::string&) override {
        ansi_recording_settings settings;
        settings.screen.rows = options.ans_rows;
        settings.screen.ice_colours = options.ans_ice;
        settings.bps = options.ans_bps;
        settings.end_ns = options.until_ns;
        settings.title = std::string(options.program->name) + ": Ember Forge Hidden Cairn";
        settings.group = "EFHC";  // the board, by its initials
        settings.date_ccyymmdd = LOADER_BUILD_DATE;
        ans_.emplace(file, std::move(settings));
        return true;
    }
    bool end(bool program_ended, std::string& error) override { return ans_->finish(program_ended, error); }
    void stop() override { ans_.reset(); }

    std::optional<ansi_recording> ans_;
};

}  // namespace

std::unique_ptr<capture_output> make_ans_output() { return std::make_unique<ans_output>(); }

}  // namespace loader::capture
