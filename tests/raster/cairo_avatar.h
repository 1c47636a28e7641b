#pragma once
// The avatar's frame drawn with cairo, layer for layer as draw_bubble draws it: the reference for
// the comparison test and the benchmark.
#include <cairo.h>

#include "bubble/card.h"

// target: an ARGB32 surface of the frame's size; snapshot: the overlay's picture as a cairo surface.
void cairo_draw_bubble(cairo_surface_t* target, const Bubble& bubble, float dx, float dy, const CardOverlay* overlay,
                       float progress, cairo_surface_t* snapshot);
