#pragma once
// One output of a capture. Each format is one implementation of capture_output
// in a file of its own and one row of the table in output_formats.cpp; the
// usage text, the target checks, the progress count and the set of outputs a
// run writes all come from that table.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "capture_options.hpp"
#include "loader_run.hpp"
#include "option_table.hpp"
#include "output_file.hpp"
#include "picture.hpp"

namespace loader::capture {

struct output_target;

// A frame as every output sees it. Its 8-bit picture is made on first use and
// then shared by every output that needs it.
class frame_pictures {
public:
    frame_pictures(const frame_view& frame, picture& storage) : frame_(frame), storage_(storage) {}
    const frame_view& frame() const { return frame_; }
    const picture& eight_bit() {
        if (!made_) picture_into(frame_.screen, storage_);
        made_ = true;
        return storage_;
    }

private:
    const frame_view& frame_;
    picture& storage_;
    bool made_ = false;
};

class capture_output {
public:
    virtual ~capture_output() = default;
    // Opens the checked target; on failure nothing of it is left.
    virtual bool open(const output_target& target, const capture_options& options, std::string& error) = 0;
    virtual bool frame(frame_pictures& frame, std::string& error) = 0;
    // Writes what is left and closes. Nothing takes its place until put_in_place, which the run
    // calls once every output has finished, so a late failure replaces nothing.
    virtual bool finish(bool program_ended, std::string& error) = 0;
    virtual bool put_in_place(std::string& error) = 0;
    // Closes and removes everything this output wrote.
    virtual void abandon() = 0;
    virtual std::uint64_t bytes_written() const = 0;
    virtual bool writes_to_terminal() const = 0;
};

// An output that is one file: opened as its target says, put in place by renaming.
class file_output : public capture_output {
public:
    bool open(const output_target& target, const capture_options& options, std::string& error) final;
    bool finish(bool program_ended, std::string& error) final;
    bool put_in_place(std::string& error) final;
    void abandon() final;
    std::uint64_t bytes_written() const final;
    bool writes_to_terminal() const final;

protected:
    // The file is open: the encoder starts.
    virtual bool start(output_file& file, const capture_options& options, std::string& error);
    // The encoder's last bytes, before the file closes.
    virtual bool end(bool program_ended, std::string& error);
    // The encoder goes before its file.
    virtual void stop() {}
    output_file& file() { return *file_; }

private:
    std::optional<output_file> file_;
};

struct output_format {
    options::option_text text;    // "--gif FILE" and its help, as every option's row has
    bool folder = false;          // a directory of files, not one file
    bool binary = false;          // never written to a terminal
    std::string capture_options::*path = nullptr;  // where the command line puts the name
    std::unique_ptr<capture_output> (*make)() = nullptr;
};

std::span<const output_format> output_formats();
const output_format* output_format_named(std::string_view option);

}  // namespace loader::capture
