#pragma once
// The saver's picture on Kodi's GL (desktop GL 3.2 core) or GLES 2 (a
// Raspberry Pi's): one texture filled from the CPU, drawn on a quad in the
// letterbox with black bars around it, sharp: sampled as if enlarged by
// whole numbers with nearest sampling, then linearly to the box (a picture
// the box's own size, prescale 1, comes out texel for pixel).
#include <cstdint>
#include <string>

#include <kodi/gui/gl/GL.h>

#include "letterbox.hpp"

namespace loader::kodi_saver {

struct gl_picture {
    GLuint program = 0, texture = 0, vertices = 0, vertex_array = 0;
    GLint position_attribute = -1, coordinate_attribute = -1;
    int width = 0, height = 0;
};

// A texture of width x height; prescale_x, prescale_y: the whole-number enlargement before the linear step.
// False and why not when the GL refuses.
bool make_gl_picture(gl_picture& g, int width, int height, int prescale_x, int prescale_y, std::string& why_not);

// Rows first..last of an RGBA picture g.width pixels a row into the texture.
void upload_gl_rows(gl_picture& g, const std::uint32_t* rgba, int first, int last);

// The picture at box on an output of that size (pixels from the top left), the rest black.
void draw_gl_picture(const gl_picture& g, const live::screen_rect& box, int output_width, int output_height);

void free_gl_picture(gl_picture& g);

// Whether the GL is a software rasteriser (Mesa's llvmpipe, softpipe, swrast), by its renderer's name.
bool software_gl();

}  // namespace loader::kodi_saver
