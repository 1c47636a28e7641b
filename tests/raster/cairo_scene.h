#pragma once
// Scenes drawn twice, once with our rasteriser and once with cairo, from one description.
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "raster/raster.h"

namespace scene {

// Receives a path's commands; one writer builds a raster::Path, the other feeds cairo.
struct Sink {
  virtual ~Sink() = default;
  virtual void move(float x, float y) = 0;
  virtual void line(float x, float y) = 0;
  virtual void quad(float cx, float cy, float x, float y) = 0;
  virtual void cubic(float ax, float ay, float bx, float by, float x, float y) = 0;
  virtual void close() = 0;
  virtual void circle(float cx, float cy, float r) = 0;
};
using Shape = std::function<void(Sink&)>;

struct PaintDesc {
  enum Kind { solid, radial, pattern } kind = solid;
  raster::Color color{0, 0, 0, 1};
  raster::Point start{0, 0}, centre{0, 0};
  float radius = 1;
  std::vector<raster::ColorStop> stops;
  float opacity = 1, sx = 1, sy = 1, tx = 0, ty = 0;  // pattern: the scene's image
};

struct Op {
  enum Kind { fill, stroke, fill_mask, fill_through_mask, blit } kind;
  Shape shape;
  PaintDesc paint;
  raster::Stroke line{};
  int x = 0, y = 0;  // blit: the image at this offset
  float opacity = 1;
};

struct Scene {
  std::string name;
  int width, height;
  std::vector<Op> ops;
};

// A premultiplied test picture with colour and alpha varying across it.
raster::Surface test_image(int width, int height);
// The scene's pixels as premultiplied B, G, R, A bytes.
std::vector<std::uint8_t> draw_ours(const Scene& s, const raster::Surface& image);
std::vector<std::uint8_t> draw_cairo(const Scene& s, const raster::Surface& image);
// Cairo's ARGB32 and back, both premultiplied; PNG files for people to look at go through cairo.
cairo_surface_t* to_cairo(const std::uint8_t* bgra, int width, int height);
std::vector<std::uint8_t> from_cairo(cairo_surface_t* surface);
bool write_png(const std::string& path, const std::uint8_t* bgra, int width, int height);

}  // namespace scene
