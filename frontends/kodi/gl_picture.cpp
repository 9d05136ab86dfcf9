#include "gl_picture.hpp"

#include <array>

namespace loader::kodi_saver {

namespace {

// A texel a pixel (prescale 1 both ways): nearest, the cheapest a software rasteriser draws.
#if defined(HAS_GL)
constexpr const char* texel_for_pixel_source = R"(#version 150
in vec2 v_coordinate;
out vec4 fragment_colour;
uniform sampler2D u_picture;
void main() { fragment_colour = texture(u_picture, v_coordinate); })";
#else
constexpr const char* texel_for_pixel_source = R"(#version 100
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
varying vec2 v_coordinate;
uniform sampler2D u_picture;
void main() { gl_FragColor = texture2D(u_picture, v_coordinate); })";
#endif

#if defined(HAS_GL)
// Kodi's desktop context is a 3.2 core one: GLSL 1.50, and a vertex array object bound.
constexpr const char* vertex_source = R"(#version 150
in vec2 a_position;
in vec2 a_coordinate;
out vec2 v_coordinate;
void main() {
    gl_Position = vec4(a_position, 0.0, 1.0);
    v_coordinate = a_coordinate;
})";
constexpr const char* fragment_source = R"(#version 150
in vec2 v_coordinate;
out vec4 fragment_colour;
uniform sampler2D u_picture;
uniform vec2 u_size;
uniform vec2 u_prescale;
void main() {
    // Inside a texel's enlarged copy the texel itself; across its edge the linear blend of one output pixel.
    vec2 texel = v_coordinate * u_size;
    vec2 from_centre = fract(texel) - 0.5;
    vec2 inner = 0.5 - 0.5 / u_prescale;
    vec2 at = floor(texel) + 0.5 + (from_centre - clamp(from_centre, -inner, inner)) * u_prescale;
    fragment_colour = texture(u_picture, at / u_size);
})";
#else
// GLES 2; texel addresses of a picture 2000 wide need more than mediump's 10 bits.
constexpr const char* vertex_source = R"(#version 100
attribute vec2 a_position;
attribute vec2 a_coordinate;
varying highp vec2 v_coordinate;
void main() {
    gl_Position = vec4(a_position, 0.0, 1.0);
    v_coordinate = a_coordinate;
})";
constexpr const char* fragment_source = R"(#version 100
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
varying vec2 v_coordinate;
uniform sampler2D u_picture;
uniform vec2 u_size;
uniform vec2 u_prescale;
void main() {
    vec2 texel = v_coordinate * u_size;
    vec2 from_centre = fract(texel) - 0.5;
    vec2 inner = 0.5 - 0.5 / u_prescale;
    vec2 at = floor(texel) + 0.5 + (from_centre - clamp(from_centre, -inner, inner)) * u_prescale;
    gl_FragColor = texture2D(u_picture, at / u_size);
})";
#endif

GLuint compile(GLenum kind, const char* source, std::string& why_not) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) return shader;
    std::array<char, 512> log{};
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    why_not = std::string("a shader does not compile: ") + log.data();
    glDeleteShader(shader);
    return 0;
}

}  // namespace

bool make_gl_picture(gl_picture& g, int width, int height, int prescale_x, int prescale_y, std::string& why_not) {
    const bool texel_for_pixel = prescale_x == 1 && prescale_y == 1;
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertex_source, why_not);
    const GLuint fragment =
        vertex ? compile(GL_FRAGMENT_SHADER, texel_for_pixel ? texel_for_pixel_source : fragment_source, why_not) : 0;
    if (!fragment) {
        if (vertex) glDeleteShader(vertex);
        return false;
    }
    g.program = glCreateProgram();
    glAttachShader(g.program, vertex);
    glAttachShader(g.program, fragment);
    glLinkProgram(g.program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(g.program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        why_not = "the shaders do not link";
        free_gl_picture(g);
        return false;
    }
    g.position_attribute = glGetAttribLocation(g.program, "a_position");
    g.coordinate_attribute = glGetAttribLocation(g.program, "a_coordinate");
    glUseProgram(g.program);
    glUniform1i(glGetUniformLocation(g.program, "u_picture"), 0);
    // Absent (-1, ignored) in the texel-for-pixel shader.
    glUniform2f(glGetUniformLocation(g.program, "u_size"), static_cast<GLfloat>(width), static_cast<GLfloat>(height));
    glUniform2f(glGetUniformLocation(g.program, "u_prescale"), static_cast<GLfloat>(prescale_x),
                static_cast<GLfloat>(prescale_y));
    glUseProgram(0);

    g.width = width;
    g.height = height;
    glGenTextures(1, &g.texture);
    glBindTexture(GL_TEXTURE_2D, g.texture);
    // Linear, the shader choosing where (nearest for a texel a pixel); clamped, no mipmaps (GLES 2 takes a
    // texture of any size only so).
    const GLint filter = texel_for_pixel ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    glGenBuffers(1, &g.vertices);
#if defined(HAS_GL)
    glGenVertexArrays(1, &g.vertex_array);
#endif
    if (glGetError() != GL_NO_ERROR) {
        why_not = "the GL refused the picture's texture";
        free_gl_picture(g);
        return false;
    }
    return true;
}

void upload_gl_rows(gl_picture& g, const std::uint32_t* rgba, int first, int last) {
    if (first > last) return;
    glBindTexture(GL_TEXTURE_2D, g.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, g.width, last - first + 1, GL_RGBA, GL_UNSIGNED_BYTE,
                    rgba + static_cast<std::ptrdiff_t>(first) * g.width);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void draw_gl_picture(const gl_picture& g, const live::screen_rect& box, int output_width, int output_height) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const float left = 2.0f * static_cast<float>(box.x) / static_cast<float>(output_width) - 1.0f;
    const float right = 2.0f * static_cast<float>(box.x + box.width) / static_cast<float>(output_width) - 1.0f;
    const float top = 1.0f - 2.0f * static_cast<float>(box.y) / static_cast<float>(output_height);
    const float bottom = 1.0f - 2.0f * static_cast<float>(box.y + box.height) / static_cast<float>(output_height);
    // x, y, u, v: the texture's first row at the top.
    const std::array<GLfloat, 16> quad = {left, top, 0, 0, right, top, 1, 0, left, bottom, 0, 1, right, bottom, 1, 1};

    const GLboolean blending = glIsEnabled(GL_BLEND);
    glDisable(GL_BLEND);
    glUseProgram(g.program);
#if defined(HAS_GL)
    glBindVertexArray(g.vertex_array);
#endif
    glBindBuffer(GL_ARRAY_BUFFER, g.vertices);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad.data(), GL_STREAM_DRAW);
    const auto position = static_cast<GLuint>(g.position_attribute);
    const auto coordinate = static_cast<GLuint>(g.coordinate_attribute);
    glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), nullptr);
    glVertexAttribPointer(coordinate, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat),
                          reinterpret_cast<const void*>(2 * sizeof(GLfloat)));
    glEnableVertexAttribArray(position);
    glEnableVertexAttribArray(coordinate);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g.texture);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisableVertexAttribArray(position);
    glDisableVertexAttribArray(coordinate);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
#if defined(HAS_GL)
    glBindVertexArray(0);
#endif
    glUseProgram(0);
    if (blending) glEnable(GL_BLEND);
}

bool software_gl() {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!renderer) return false;
    const std::string name(renderer);
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "SWR"})
        if (name.find(software) != std::string::npos) return true;
    return false;
}

void free_gl_picture(gl_picture& g) {
    if (g.texture) glDeleteTextures(1, &g.texture);
    if (g.vertices) glDeleteBuffers(1, &g.vertices);
#if defined(HAS_GL)
    if (g.vertex_array) glDeleteVertexArrays(1, &g.vertex_array);
#endif
    if (g.program) glDeleteProgram(g.program);
    g = gl_picture{};
}

}  // namespace loader::kodi_saver
