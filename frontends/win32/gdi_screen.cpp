#include "gdi_screen.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace loader::win32 {

namespace {

// The client area's size changed: a new letterbox, new scalers, black borders.
void fit_to_client(gdi_screen& g, HDC dc) {
    RECT client{};
    GetClientRect(g.window, &client);
    const int width = std::max<int>(client.right - client.left, 1), height = std::max<int>(client.bottom - client.top, 1);
    if (width != g.client_width || height != g.client_height) {
        g.client_width = width;
        g.client_height = height;
        g.box = live::letterbox_in(width, height);
        g.crt = look_drawn(g.look, g.box.height) == screen_look::crt;
        if (g.look == screen_look::crt && !g.crt && g.title && !g.said_crt_falls_back) {
            std::fprintf(stderr, "%s: --look crt: %s\n", g.title, crt_falls_back_note);
            std::fflush(stderr);
            g.said_crt_falls_back = true;
        }
        if (!g.crt) {
            g.graphics_scaler = make_sharp_bilinear(screen_width, screen_height, g.box.width, g.box.height);
            g.text_scaler = make_sharp_bilinear(encoders::text_picture_width, encoders::text_picture_height,
                                                g.box.width, g.box.height);
        }
        g.output.assign(static_cast<std::size_t>(g.box.width) * static_cast<std::size_t>(g.box.height), 0);
    }
    const HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const RECT borders[] = {{0, 0, width, g.box.y},
                            {0, g.box.y + g.box.height, width, height},
                            {0, g.box.y, g.box.x, g.box.y + g.box.height},
                            {g.box.x + g.box.width, g.box.y, width, g.box.y + g.box.height}};
    for (const RECT& r : borders)
        if (r.right > r.left && r.bottom > r.top) FillRect(dc, &r, black);
}

void send_rows(gdi_screen& g, HDC dc, int first, int last) {
    if (first > last) return;
    const int count = last - first + 1;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = g.box.width;
    info.bmiHeader.biHeight = -count;  // top-down: the first row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const std::uint32_t* rows = g.output.data() + static_cast<std::ptrdiff_t>(first) * g.box.width;
    SetDIBitsToDevice(dc, g.box.x, g.box.y + first, static_cast<DWORD>(g.box.width), static_cast<DWORD>(count), 0, 0, 0,
                      static_cast<UINT>(count), rows, &info, DIB_RGB_COLORS);
}

// The CRT look's tables for a source picture in this box, made again only when the box changed.
crt_scaler& crt_for(crt_scaler& crt, int source_width, int source_height, const live::screen_rect& box) {
    if (crt.output_width != box.width || crt.output_height != box.height)
        crt = make_crt(source_width, source_height, box.width, box.height);  // the DIB's 0x00RRGGBB
    return crt;
}

void draw_graphics(gdi_screen& g, HDC dc, const display& screen, bool everything) {
    refresh_palette_cache(g.colours, screen, [](std::uint32_t rgb) { return rgb; });
    g.source.resize(screen_pixels);
    // One send a frame, from the first changed output row to the last: a
    // screenshot (or the X server's next read) never catches half a frame.
    int sent_first = g.box.height, sent_last = -1;
    int row = 0;
    while (row < screen_height) {
        const auto changed = [&](int y) {
            return everything || std::memcmp(&screen.pixels[static_cast<std::size_t>(y) * screen_width],
                                             &g.shown_pixels[static_cast<std::size_t>(y) * screen_width], screen_width) != 0;
        };
        if (!changed(row)) {
            ++row;
            continue;
        }
        const int top = row;
        while (row < screen_height && changed(row)) ++row;
        const int bottom = row - 1;
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < screen_width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x);
                g.source[i] = g.colours.pixels[screen.pixels[i]];
            }
        // The rows beside the run blend into its output rows: their colours must be there too.
        for (int y : {top - 1, bottom + 1}) {
            if (y < 0 || y >= screen_height || changed(y)) continue;
            for (int x = 0; x < screen_width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x);
                g.source[i] = g.colours.pixels[screen.pixels[i]];
            }
        }
        int first = 0, last = -1;
        if (g.crt) {
            crt_scaler& crt = crt_for(g.graphics_crt, screen_width, screen_height, g.box);
            std::tie(first, last) = crt_output_rows_showing(crt, top, bottom);
            crt_rows(crt, g.source.data(), g.output.data(), g.box.width, first, last);
        } else {
            std::tie(first, last) = output_rows_showing(g.graphics_scaler, top, bottom);
            scale_rows(g.graphics_scaler, g.source.data(), g.output.data(), g.box.width, first, last);
        }
        if (first > last) continue;
        sent_first = std::min(sent_first, first);
        sent_last = std::max(sent_last, last);
    }
    send_rows(g, dc, sent_first, sent_last);
    g.shown_pixels = screen.pixels;
}

void draw_text(gdi_screen& g, HDC dc, const display& screen, bool everything) {
    if (!everything && screen.cells == g.shown_cells) return;
    encoders::draw_text_screen(screen, g.text);
    g.source.resize(g.text.indices.size());
    for (std::size_t i = 0; i < g.text.indices.size(); ++i) g.source[i] = g.text.colours[g.text.indices[i]];
    if (g.crt) {
        crt_scaler& crt = crt_for(g.text_crt, encoders::text_picture_width, encoders::text_picture_height, g.box);
        crt_picture(crt, g.source.data(), g.output.data(), g.box.width);
    } else {
        scale_picture(g.text_scaler, g.source.data(), g.output.data(), g.box.width);
    }
    send_rows(g, dc, 0, g.box.height - 1);
    g.shown_cells = screen.cells;
}

}  // namespace

void draw_screen(gdi_screen& g, const display& screen) {
    const HDC dc = GetDC(g.window);
    if (!dc) return;
    RECT client{};
    GetClientRect(g.window, &client);
    const bool resized = client.right - client.left != g.client_width || client.bottom - client.top != g.client_height;
    const bool everything = !g.shown || resized || screen.mode != g.shown_mode ||
                            (screen.mode == video_mode::graphics && screen.palette_generation != g.shown_palette_generation);
    if (everything) fit_to_client(g, dc);
    if (screen.mode == video_mode::graphics) {
        draw_graphics(g, dc, screen, everything);
    } else {
        draw_text(g, dc, screen, everything);
    }
    g.shown = true;
    g.shown_mode = screen.mode;
    g.shown_palette_generation = screen.palette_generation;
    ReleaseDC(g.window, dc);
}

}  // namespace loader::win32
