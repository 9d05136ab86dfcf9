#include "capture_progress.hpp"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "keyboard.hpp"

namespace loader::capture {

namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;

// Tenths of a second, cut rather than rounded, so the end is never shown early.
std::string seconds_text(std::int64_t ns) {
    const std::int64_t tenths = ns / (ns_per_second / 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// 4200 -> "4,200"
std::string grouped(std::int64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::size_t left = digits.size() - i;
        if (i > 0 && digits[i - 1] != '-' && left % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string bytes_text(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " B";
    static const char* const units[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000;
    int unit = 0;
    while (value >= 999.95 && unit < 3) {
        value /= 1000;
        unit++;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string time_left_text(std::int64_t ns) {
    const std::int64_t seconds = (ns + ns_per_second - 1) / ns_per_second;
    if (seconds < 60) return "about " + std::to_string(seconds) + " s left";
    if (seconds < 3600) return "about " + std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s left";
    return "about " + std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min left";
}

}  // namespace

std::string progress_line(const progress_figures& f) {
    const std::int64_t total_ns = std::max<std::int64_t>(f.total_ns, 1);
    const std::int64_t done_ns = std::clamp<std::int64_t>(f.done_ns, 0, total_ns);
    const auto percent = static_cast<int>(static_cast<double>(done_ns) * 100 / static_cast<double>(total_ns));
    std::string line = seconds_text(done_ns) + " of " + seconds_text(total_ns) + " (" + std::to_string(percent) +
                       "%), " + grouped(f.frames) + (f.frames == 1 ? " frame, " : " frames, ") + bytes_text(f.bytes);
    // The rate so far predicts the rest; with nothing done yet there is no rate.
    if (done_ns > 0 && done_ns < total_ns && f.elapsed_ns > 0) {
        const double left_ns = static_cast<double>(f.elapsed_ns) * static_cast<double>(total_ns - done_ns) /
                               static_cast<double>(done_ns);
        line += ", " + time_left_text(static_cast<std::int64_t>(std::min(left_ns, 1e18)));
    }
    return line;
}

std::int64_t expected_end_ns(const capture_options& options) {
    std::int64_t end_ns = options.until_ns;
    for (const scheduled_key& k : options.keys)
        if (makes_keystroke(k.pressed)) end_ns = std::min(end_ns, k.at_ns);
    return end_ns;
}

progress_meter::progress_meter(std::ostream& terminal, std::function<std::int64_t()> clock_ns, std::int64_t total_ns)
    : terminal_(terminal), clock_ns_(std::move(clock_ns)), total_ns_(total_ns) {
    start_ns_ = clock_ns_();
    last_drawn_ns_ = start_ns_;
}

void progress_meter::update(std::int64_t done_ns, std::int64_t frames, std::uint64_t bytes) {
    const std::int64_t now_ns = clock_ns_();
    if (now_ns - last_drawn_ns_ < progress_interval_ns) return;
    last_drawn_ns_ = now_ns;
    // Back to the line's start, the new text, then erase what is left of the old one.
    terminal_ << '\r' << progress_line({done_ns, total_ns_, frames, bytes, now_ns - start_ns_}) << "\x1b[K"
              << std::flush;
    drawn_ = true;
}

void progress_meter::clear() {
    if (!drawn_) return;
    terminal_ << "\r\x1b[K" << std::flush;
    drawn_ = false;
}

}  // namespace loader::capture
