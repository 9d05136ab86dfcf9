#include "letterbox.hpp"

#include <algorithm>

namespace loader::live {

screen_rect letterbox_in(int output_width, int output_height) {
    screen_rect r;
    if (static_cast<long long>(output_width) * 3 >= static_cast<long long>(output_height) * 4) {
        r.height = output_height;
        r.width = (output_height * 4 + 1) / 3;
    } else {
        r.width = output_width;
        r.height = (output_width * 3 + 2) / 4;
    }
    r.width = std::min(r.width, output_width);
    r.height = std::min(r.height, output_height);
    r.x = (output_width - r.width) / 2;
    r.y = (output_height - r.height) / 2;
    return r;
}

screen_rect default_window_in(int usable_width, int usable_height) {
    screen_rect r;
    r.height = usable_height * 8 / 10;
    r.width = r.height * 4 / 3;
    if (r.width > usable_width * 9 / 10) {
        r.width = usable_width * 9 / 10;
        r.height = r.width * 3 / 4;
    }
    return r;
}

screen_rect window_fitted(int width, int height, int room_width, int room_height, int smallest_width,
                          int smallest_height) {
    screen_rect r{0, 0, width, height};
    if (width <= room_width && height <= room_height) return r;
    // The smaller of the two ratios, in whole pixels rounded down so the window fits.
    if (static_cast<long long>(room_width) * height <= static_cast<long long>(room_height) * width) {
        r.width = room_width;
        r.height = static_cast<int>(static_cast<long long>(height) * room_width / width);
    } else {
        r.height = room_height;
        r.width = static_cast<int>(static_cast<long long>(width) * room_height / height);
    }
    r.width = std::max(r.width, smallest_width);
    r.height = std::max(r.height, smallest_height);
    return r;
}

int prescale_factor(int shown_size, int source_size, int largest) {
    const int reaching = (shown_size + source_size - 1) / source_size;
    return std::clamp(reaching, 1, std::max(largest, 1));
}

}  // namespace loader::live
