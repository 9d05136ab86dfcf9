#pragma once
// Where the 320x200 screen goes in the window: the largest 4:3 rectangle
// (pixels 5 wide to 6 high, as a CRT showed mode 13h), centred.
namespace loader::live {

struct screen_rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const screen_rect&) const = default;
};

screen_rect letterbox_in(int output_width, int output_height);

// A window's size when none is asked for: about 80% of the desktop's usable
// height at 4:3, narrowed to 90% of its width on a tall desktop.
screen_rect default_window_in(int usable_width, int usable_height);

// A window asked for (width x height), shrunk by one factor to fit the room
// the desktop has (its usable area less the window's frame), never below
// smallest_width x smallest_height; as asked where it fits.
screen_rect window_fitted(int width, int height, int room_width, int room_height, int smallest_width,
                          int smallest_height);

// The whole-number scale that first reaches shown_size from source_size, at
// most largest: the pre-scale before the last, smooth step down to the window.
int prescale_factor(int shown_size, int source_size, int largest);

}  // namespace loader::live
