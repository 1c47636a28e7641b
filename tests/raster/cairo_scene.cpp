/*
 * Runs one scene description through two renderers and returns both results as packed
 * premultiplied B, G, R, A bytes that can be compared index by index. Each op's shape is replayed
 * into a sink, which either builds a raster::Path or issues cairo calls at once, and its paint
 * description becomes the matching paint object. One mask lives through the whole scene, so a
 * fill_mask op has to come before the ops that fill through it. The helpers at the end move rows
 * between our packed layout and cairo's strided one.
 */
#include "cairo_scene.h"

#include <cstring>

namespace scene {

namespace {

struct OurSink : Sink {
  raster::Path path;
  void move(float x, float y) override { path.move_to(x, y); }
  void line(float x, float y) override { path.line_to(x, y); }
  void quad(float cx, float cy, float x, float y) override { path.quad_to(cx, cy, x, y); }
  void cubic(float ax, float ay, float bx, float by, float x, float y) override { path.cubic_to(ax, ay, bx, by, x, y); }
  void close() override { path.close(); }
  void circle(float cx, float cy, float r) override { path.add_circle(cx, cy, r); }
};

// Writes straight into the context's current path, so the constructor clears what is there first.
// The context must outlive the sink, and one sink at a time can use it.
struct CairoSink : Sink {
  cairo_t* cr;
  explicit CairoSink(cairo_t* c) : cr(c) { cairo_new_path(cr); }
  void move(float x, float y) override { cairo_move_to(cr, x, y); }
  void line(float x, float y) override { cairo_line_to(cr, x, y); }
  void quad(float cx, float cy, float x, float y) override {
    double x0, y0;
    // A cubic needs the start point, which the call does not carry, so it is read back from cairo.
    // A shape must therefore move before its first quad.
    cairo_get_current_point(cr, &x0, &y0);
    cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y),
                   x, y);
  }
  void cubic(float ax, float ay, float bx, float by, float x, float y) override { cairo_curve_to(cr, ax, ay, bx, by, x, y); }
  void close() override { cairo_close_path(cr); }
  void circle(float cx, float cy, float r) override {
    // Without a new subpath, cairo_arc would draw a line from the current point to the start of
    // the circle.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_close_path(cr);
  }
};

raster::Paint our_paint(const PaintDesc& p, const raster::Surface& image) {
  switch (p.kind) {
    case PaintDesc::radial:
      return *raster::Paint::radial_gradient(p.start, p.centre, p.radius, p.stops.data(), int(p.stops.size()));
    case PaintDesc::pattern:
      // Here the opacity is part of the paint. A cairo surface pattern has no such setting, so
      // draw_cairo applies it separately.
      return *raster::Paint::image(image, p.opacity, p.sx, p.sy, p.tx, p.ty);
    default:
      return raster::Paint::solid(p.color);
  }
}

// Cairo takes colours as doubles; ours are quantised to bytes first, so give cairo the same bytes.
double q(float v) { return std::round(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f) / 255.0; }

// The caller owns the returned pattern and must destroy it. For a pattern paint it holds no
// opacity.
cairo_pattern_t* cairo_paint_of(const PaintDesc& p, cairo_surface_t* image) {
  switch (p.kind) {
    case PaintDesc::radial: {
      cairo_pattern_t* g = cairo_pattern_create_radial(p.start.x, p.start.y, 0, p.centre.x, p.centre.y, p.radius);
      for (const raster::ColorStop& s : p.stops)
        cairo_pattern_add_color_stop_rgba(g, s.position, s.color.r, s.color.g, s.color.b, q(s.color.a));
      cairo_pattern_set_extend(g, CAIRO_EXTEND_PAD);
      return g;
    }
    case PaintDesc::pattern: {
      cairo_pattern_t* g = cairo_pattern_create_for_surface(image);
      cairo_matrix_t m;
      // The inverse of the placement: the frame's x maps to (x - tx) / sx in the image. With sx 2
      // and tx 10, x 30 reads column 10.
      cairo_matrix_init(&m, 1 / p.sx, 0, 0, 1 / p.sy, -p.tx / p.sx, -p.ty / p.sy);
      cairo_pattern_set_matrix(g, &m);
      cairo_pattern_set_extend(g, CAIRO_EXTEND_PAD);
      cairo_pattern_set_filter(g, CAIRO_FILTER_BILINEAR);
      return g;
    }
    default:
      // Only alpha goes through q: 0.22 becomes 56 / 255. The colour channels pass as they are, so
      // they are expected to sit on byte steps already.
      return cairo_pattern_create_rgba(p.color.r, p.color.g, p.color.b, q(p.color.a));
  }
}

}  // namespace

raster::Surface test_image(int width, int height) {
  raster::Surface img = *raster::Surface::make(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = img.row(y) + x * 4;
      // Alpha climbs from 120 at the left edge to just under 255 at the right: for a width of 48
      // the last column has 252. Red follows x, green follows y, and blue is a checkerboard of
      // 8-pixel squares.
      int a = 120 + (x * 135) / width;
      int r = (x * 255) / width, g = (y * 255) / height, b = ((x / 8 + y / 8) % 2) * 255;
      // Multiplying by alpha and rounding down keeps each colour byte at or below alpha, as
      // premultiplied pixels require.
      p[0] = std::uint8_t(b * a / 255);
      p[1] = std::uint8_t(g * a / 255);
      p[2] = std::uint8_t(r * a / 255);
      p[3] = std::uint8_t(a);
    }
  return img;
}

std::vector<std::uint8_t> draw_ours(const Scene& s, const raster::Surface& image) {
  raster::Surface target = *raster::Surface::make(s.width, s.height);
  raster::Mask mask = *raster::Mask::make(s.width, s.height);
  for (const Op& op : s.ops) {
    // A fresh sink per op, so no path leaks into the next one. A blit has no shape and its path
    // stays empty.
    OurSink sink;
    if (op.shape) op.shape(sink);
    switch (op.kind) {
      case Op::fill:
        raster::fill_path(target, sink.path, our_paint(op.paint, image));
        break;
      case Op::fill_through_mask:
        raster::fill_path(target, sink.path, our_paint(op.paint, image), &mask);
        break;
      case Op::fill_mask:
        raster::fill_path_into_mask(mask, sink.path);
        break;
      case Op::stroke:
        raster::stroke_path(target, sink.path, op.line, our_paint(op.paint, image));
        break;
      case Op::blit:
        raster::draw_surface(target, image, op.x, op.y, op.opacity);
        break;
    }
  }
  // Copies one continuous block, which relies on our surface having no padding between its rows.
  return std::vector<std::uint8_t>(target.data(), target.data() + s.width * s.height * 4);
}

std::vector<std::uint8_t> draw_cairo(const Scene& s, const raster::Surface& image) {
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.width, s.height);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, s.width, s.height);
  cairo_surface_t* img = to_cairo(image.data(), int(image.width()), int(image.height()));
  cairo_t* cr = cairo_create(target);
  cairo_t* mcr = cairo_create(mask);
  for (const Op& op : s.ops) {
    // Mask ops draw through a context of their own. The sink has to be built on that same context,
    // because the fill below consumes its path.
    cairo_t* c = op.kind == Op::fill_mask ? mcr : cr;
    CairoSink sink(c);
    if (op.shape) op.shape(sink);
    cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
    cairo_set_tolerance(c, 0.1);
    // Made for each op, even where the kind does not use it, and released once at the end of the
    // loop.
    cairo_pattern_t* paint = cairo_paint_of(op.paint, img);
    switch (op.kind) {
      case Op::fill:
        if (op.paint.kind == PaintDesc::pattern && op.paint.opacity < 1) {
          // The image is filled into a group first and the opacity applied to the finished group.
          // The path is not part of the state that pushing a group saves, so the one the sink
          // built is still there to fill.
          cairo_push_group(cr);
          cairo_set_source(cr, paint);
          cairo_fill(cr);
          cairo_pop_group_to_source(cr);
          cairo_paint_with_alpha(cr, op.paint.opacity);
        } else {
          cairo_set_source(cr, paint);
          cairo_fill(cr);
        }
        break;
      case Op::fill_through_mask:
        // The shape is drawn alone into a group, then laid down through the mask, so each pixel
        // gets the shape's coverage times the mask's.
        cairo_push_group(cr);
        cairo_set_source(cr, paint);
        cairo_fill(cr);
        cairo_pop_group_to_source(cr);
        // The mask was drawn through the other context; its pending drawing must land before it is
        // read here.
        cairo_surface_flush(mask);
        cairo_mask_surface(cr, mask, 0, 0);
        break;
      case Op::fill_mask:
        // An A8 surface stores alpha only, so the colour does not matter and full opacity records
        // plain coverage.
        cairo_set_source_rgba(mcr, 0, 0, 0, 1);
        cairo_fill(mcr);
        break;
      case Op::stroke: {
        const raster::Stroke& st = op.line;
        cairo_set_line_width(cr, st.width);
        cairo_set_miter_limit(cr, st.miter_limit);
        cairo_set_line_cap(cr, st.cap == raster::Cap::round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, st.join == raster::Join::round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
        // Cairo takes dashes as doubles. An empty list gives a count of 0, which turns off dashes
        // left by an earlier stroke.
        std::vector<double> dashes(st.dashes.begin(), st.dashes.end());
        cairo_set_dash(cr, dashes.data(), int(dashes.size()), st.dash_offset);
        cairo_set_source(cr, paint);
        cairo_stroke(cr);
        break;
      }
      case Op::blit:
        cairo_new_path(cr);
        // The image's top left corner goes to (x, y), which may be negative. Outside the image the
        // source is transparent, so painting the whole surface leaves the rest as it was.
        cairo_set_source_surface(cr, img, op.x, op.y);
        cairo_paint_with_alpha(cr, q(op.opacity));
        break;
    }
    cairo_pattern_destroy(paint);
  }
  cairo_surface_flush(target);
  // The pixels are copied out before the surfaces are destroyed.
  std::vector<std::uint8_t> out = from_cairo(target);
  cairo_destroy(mcr);
  cairo_destroy(cr);
  cairo_surface_destroy(img);
  cairo_surface_destroy(mask);
  cairo_surface_destroy(target);
  return out;
}

// Cairo's ARGB32 word is A << 24 | R << 16 | G << 8 | B: in memory on a little-endian machine the
// bytes are B, G, R, A, our own order, so only the rows' strides differ.
cairo_surface_t* to_cairo(const std::uint8_t* bgra, int width, int height) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Cairo requires a flush before its memory is written directly and a mark_dirty afterwards, so
  // that it does not go on using stale contents. The caller owns the surface that comes back.
  cairo_surface_flush(s);
  std::uint8_t* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y) std::memcpy(data + y * stride, bgra + std::size_t(y) * width * 4, std::size_t(width) * 4);
  cairo_surface_mark_dirty(s);
  return s;
}

// Takes surfaces of four bytes per pixel; the padding at the end of cairo's rows is dropped.
std::vector<std::uint8_t> from_cairo(cairo_surface_t* s) {
  cairo_surface_flush(s);
  int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const std::uint8_t* data = cairo_image_surface_get_data(s);
  std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) std::memcpy(out.data() + std::size_t(y) * width * 4, data + y * stride, std::size_t(width) * 4);
  return out;
}

// Expects premultiplied bytes: cairo divides the alpha out itself when it writes a PNG. False
// means that the file could not be written.
bool write_png(const std::string& path, const std::uint8_t* bgra, int width, int height) {
  cairo_surface_t* s = to_cairo(bgra, width, height);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace scene
