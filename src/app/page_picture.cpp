/*
 * Wraps a snapshot only when its byte count equals width × height × 4: 300 × 200 needs 240000
 * bytes.
 */
#include "app/page_picture.h"

#include <cstddef>

std::optional<raster::Surface> picture_surface(PageSnapshot* snapshot) {
  if (!snapshot || !snapshot_size_fits(snapshot->width, snapshot->height) ||
      snapshot->bgra.size() != std::size_t(snapshot->width) * snapshot->height * 4)
    return std::nullopt;
  return raster::Surface::wrap(snapshot->bgra.data(), snapshot->width, snapshot->height);
}
