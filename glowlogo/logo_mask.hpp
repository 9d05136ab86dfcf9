#pragma once
// The block-letter word E F H C: never drawn, only a set of field pixels
// that rise faster than the rest, so the word glows out of the field.
#include "machine.hpp"

namespace loader {

struct logo_rectangle {
    int x_from, x_to, y_from, y_to;  // bounds inclusive
};

inline constexpr logo_rectangle logo_rectangles[13] = {
    {65, 75, 70, 130},   {75, 95, 70, 80},    {75, 90, 95, 105},   {75, 95, 120, 130},  // E
    {115, 125, 70, 130}, {125, 145, 70, 80},  {125, 140, 95, 105},                      // F
    {165, 175, 70, 130}, {185, 195, 70, 130}, {175, 185, 95, 105},                      // H
    {215, 225, 70, 130}, {225, 245, 70, 80},  {225, 245, 120, 130},                     // C
};

// How far a mask pixel rises before the glow step's own rise.
inline constexpr int logo_extra_rise = 5;

bool in_logo_mask(int x, int y);
void glow_logo_pixel(machine& m, int x, int y);

}  // namespace loader
