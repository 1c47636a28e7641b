#pragma once
// The held page picture as the rasteriser paints it into the reader card.
#include <optional>

#include "raster/raster.h"
#include "reader/snapshot.h"

// A view of the picture's pixels (it must outlive the view), or nothing without a picture or for
// one whose bytes do not match its size: the card is then drawn in the panel colour.
std::optional<raster::Surface> picture_surface(PageSnapshot* snapshot);
