#pragma once
// A small 2D rasteriser: exactly what the avatar and the minimise frame draw with.
// Surfaces hold premultiplied colour, 8 bits a channel, bytes B, G, R, A, rows top to bottom, no padding.
// A surface or mask may stand for some rows of a larger frame: its `top` is the frame row of its first
// row, and everything is drawn in the frame's coordinates, so a band gives exactly the frame's pixels.
// Every fill is anti-aliased with the non-zero rule and blended source-over. Nothing here keeps
// global state: any number of threads may draw at once, each into its own surface and mask.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace raster {

struct Point {
  float x, y;
};

// Straight (not premultiplied) colour, each channel 0..1.
struct Color {
  float r, g, b, a;
};

// Above this many pixels a surface or mask is refused (a 16k × 16k frame is far beyond any screen).
constexpr std::uint64_t MAX_SURFACE_PIXELS = std::uint64_t(1) << 28;

class Surface {
 public:
  // A transparent surface of its own; nothing for a zero or excessive size.
  static std::optional<Surface> make(std::uint32_t width, std::uint32_t height);
  // A view of a caller's rows (width × height × 4 bytes), the first of them being frame row top;
  // the caller keeps them alive.
  static std::optional<Surface> wrap(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                     std::int32_t top = 0);

  Surface(Surface&&) noexcept;
  Surface& operator=(Surface&&) noexcept;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::int32_t top() const { return top_; }
  std::uint8_t* data() { return pixels_; }
  const std::uint8_t* data() const { return pixels_; }
  std::uint8_t* row(std::uint32_t y) { return pixels_ + std::size_t(y) * width_ * 4; }
  const std::uint8_t* row(std::uint32_t y) const { return pixels_ + std::size_t(y) * width_ * 4; }

  // Every pixel becomes the colour (replaced, not blended).
  void fill(Color color);

 private:
  Surface() = default;
  std::vector<std::uint8_t> owned_;
  std::uint8_t* pixels_ = nullptr;
  std::uint32_t width_ = 0, height_ = 0;
  std::int32_t top_ = 0;
};

// 8-bit coverage, one byte a pixel.
class Mask {
 public:
  static std::optional<Mask> make(std::uint32_t width, std::uint32_t height, std::int32_t top = 0);
  // The mask given another shape in the memory it holds, growing it only when too small; the
  // values are left as they are. False, and nothing changed, for a size make refuses.
  bool reshape(std::uint32_t width, std::uint32_t height, std::int32_t top);
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::int32_t top() const { return top_; }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  void clear(std::uint8_t value);

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t width_ = 0, height_ = 0;
  std::int32_t top_ = 0;
};

class Path {
 public:
  enum class Verb : std::uint8_t { move, line, quad, cubic, close };
  void move_to(float x, float y);
  void line_to(float x, float y);  // a line without a move starts at the point
  void quad_to(float cx, float cy, float x, float y);
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void close();
  // A closed clockwise circle (on the screen), or counter-clockwise: inside a clockwise one, the hole
  // of a ring. False, and nothing added, for a radius that is not above 0 or a coordinate that is not
  // finite.
  bool add_circle(float cx, float cy, float radius, bool clockwise = true);
  // Empty again, keeping the memory it holds.
  void clear();

  bool empty() const { return verbs_.empty(); }
  // Non-empty, and every coordinate finite.
  bool valid() const;
  const std::vector<Verb>& verbs() const { return verbs_; }
  const std::vector<Point>& points() const { return points_; }

 private:
  void ensure_started();
  std::vector<Verb> verbs_;
  std::vector<Point> points_;
};

struct ColorStop {
  float position;  // clamped to 0..1, and to be no lower than the stop before
  Color color;
};

struct RadialGradient {
  Point start;  // the focal point, radius 0
  Point centre;
  float radius;  // of the end circle
  ColorStop stops[3];
  int count;
};

// An image painted with pad spread and bilinear filtering. The image's pixel (u, v) lands at
// (u × sx + tx, v × sy + ty): scaled, then translated.
struct ImagePattern {
  const Surface* image;
  float opacity;
  float sx, sy, tx, ty;
};

struct Paint {
  enum class Kind { solid, radial, pattern } kind = Kind::solid;
  Color color{0, 0, 0, 1};
  RadialGradient radial{};
  ImagePattern pattern{};

  static Paint solid(Color color);
  // Nothing for fewer than 2 or more than 3 stops, a radius not above 0 or a value that is not finite.
  static std::optional<Paint> radial_gradient(Point start, Point centre, float radius, const ColorStop* stops,
                                              int count);
  // Nothing without an image, for a zero or non-finite scale or a non-finite opacity or offset.
  static std::optional<Paint> image(const Surface& image, float opacity, float sx, float sy, float tx, float ty);
  // Every alpha it gives rounds to 0 as the rasteriser quantises it: a layer of it changes no pixel.
  bool invisible() const;
};

namespace detail {
// Closed polygons, one after the other; ends[k] is one past the last point of polygon k.
struct Polygons {
  std::vector<Point> points;
  std::vector<std::uint32_t> ends;
  void clear() {
    points.clear();
    ends.clear();
  }
  void finish() {
    if (!points.empty() && (ends.empty() || ends.back() != points.size())) ends.push_back(std::uint32_t(points.size()));
  }
};

}  // namespace detail

enum class Cap { butt, round };
enum class Join { miter, round };

struct Stroke {
  float width = 1;
  float miter_limit = 4;
  Cap cap = Cap::butt;
  Join join = Join::miter;
  std::vector<float> dashes;  // on, off, on, off…; empty for a solid line
  float dash_offset = 0;
};

// A path made ready to be filled, its curves cut into lines (or its stroke outlined) once, for a
// frame whose bands all fill it.
class Outline {
 public:
  // Empty for an invalid path.
  static Outline of_fill(const Path& path);
  // Empty when the stroke is refused (as stroke_path refuses it).
  static Outline of_stroke(const Path& path, const Stroke& stroke);
  // The same, made again in the memory this outline holds: once it has grown, nothing is allocated.
  void set_fill(const Path& path);
  void set_stroke(const Path& path, const Stroke& stroke);
  // The polygons of another outline scaled about centre by each of the count factors in turn, one
  // set after the other: the same as the fill of the path scaled so, without cutting its curves again.
  // With every > 1, only one point in every so many of each polygon is kept (a faint copy needs
  // fewer edges), the polygon widened about centre to the area it had.
  void set_scaled(const Outline& source, Point centre, const float* factors, int count, int every = 1);
  void clear() { polygons_.clear(); }
  bool empty() const { return polygons_.points.empty(); }
  const detail::Polygons& polygons() const { return polygons_; }

 private:
  detail::Polygons polygons_;
};

// Fills the path (every subpath closed) through the mask when one is given; a mask of another size
// or top than the surface draws nothing. An invalid path draws nothing.
void fill_path(Surface& target, const Path& path, const Paint& paint, const Mask* clip = nullptr);
// The same as filling the path with under, then with over, in one pass over the pixels.
void fill_path_twice(Surface& target, const Path& path, const Paint& under, const Paint& over);
// The same as making every pixel transparent, then filling the path with paint (and then with
// over, when given), writing each row once.
void clear_and_fill(Surface& target, const Path& path, const Paint& paint, const Paint* over = nullptr);
// Adds the path's coverage to the mask (coverage over what it holds).
void fill_path_into_mask(Mask& mask, const Path& path);
// The same as fill_path, clear_and_fill and fill_path_into_mask with the outline's path (or stroke).
void fill_outline(Surface& target, const Outline& outline, const Paint& paint, const Mask* clip = nullptr);
void clear_and_fill_outline(Surface& target, const Outline& outline, const Paint& paint);

// For a frame kept from one clearing fill to the next: in each frame row, the run of columns that
// holds the paint's own pixels at full coverage (a solid colour, or a picture copied unscaled and
// unfaded), and what identifies that paint. A fill with the same paint need not write those pixels
// again where it covers them wholly, nor clear again the pixels it left transparent.
class HeldRuns {
 public:
  struct Run {
    std::int32_t left = 0, right = 0;  // frame columns [left, right)
    // The row's pixels outside columns [ink_left, ink_right) are transparent; by default, none known.
    std::int32_t ink_left = 0, ink_right = INT32_MAX;
  };
  // Made ready for a fill of frame rows [top, top + height) with paint: the runs are kept when they
  // are of this paint and these rows, forgotten otherwise. False, and nothing held, for a paint
  // whose pixels are not copies of one colour or one picture's.
  bool hold(const Paint& paint, std::int32_t top, std::uint32_t height);
  // Nothing held: the frame was drawn otherwise, or its paint's pixels may have changed.
  void forget();
  // The run held in frame row y; empty outside the rows held. Inline: a fill asks for each row.
  Run run(std::int32_t y) const {
    std::int64_t i = std::int64_t(y) - top_;
    return i >= 0 && i < std::int64_t(runs_.size()) ? runs_[std::size_t(i)] : Run{};
  }
  void set(std::int32_t y, Run run) {
    std::int64_t i = std::int64_t(y) - top_;
    if (i >= 0 && i < std::int64_t(runs_.size())) runs_[std::size_t(i)] = run;
  }
  // How many pixels frame rows [top, bottom) hold.
  std::uint64_t pixels(std::int32_t top, std::int32_t bottom) const;

 private:
  // What the paint's pixels are copied from: a picture at (x, y) of the frame, or (no pixels) colour.
  struct Source {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0, height = 0;
    std::int32_t x = 0, y = 0;
    std::uint32_t color = 0;
    bool operator==(const Source&) const = default;
  };
  Source source_;
  std::int32_t top_ = 0;
  std::vector<Run> runs_;  // empty when nothing is held
};
// The same as clear_and_fill_outline where the frame's rows hold what held says; the fully covered
// pixels inside a row's held run are left as they are, those it tells transparent are not cleared
// again, and held then tells the runs of this fill.
// Each call reads and writes only its own rows' runs: bands of one frame may fill at once once
// hold() was called for the frame.
void clear_and_fill_outline(Surface& target, const Outline& outline, const Paint& paint, HeldRuns& held);
void fill_outline_into_mask(Mask& mask, const Outline& outline);
// The pixels between two circles about one centre; an inner radius of 0 or less: a disc.
struct Ring {
  Point centre;
  float outer = 0, inner = 0;
};

// One layer of fill_layers: an outline filled with a paint, through the coverage of an earlier
// layer when clip is that layer's index (-1: none; a stack is no clip).
// Or a stack of stack_count solid fills (paint and clip unused): the outline's polygons lie each
// inside the next and turn the same way, and polygon k is filled with stack[k], innermost first.
// Their coverages are summed in one grid and each pixel takes the colour of its sum: the same as
// the fills one by one where the polygons cover whole pixels, and along their edges the mix of the
// two nearest.
// A stack with a scale_step above 0 is instead the outline's polygon, star-shaped about centre,
// scaled about it by first_scale + k × scale_step for k = 0..stack_count-1, the copies a pixel or
// more apart: its sums are worked out from the polygon's radius in each pixel's direction.
// A plain layer with a band above 0 covers instead the band that wide about its outline's polygon,
// star-shaped about centre: its stroke, its coverage from the polygon's radii.
// Or, without an outline, the ring filled with the paint: its coverage is worked out from the
// radii rather than from the edges of polygons (the fill of its two circles but on their edges,
// where it is nearer the true circles than their cut into lines, for radii from a few pixels on).
struct FillLayer {
  const Outline* outline;
  Paint paint;
  int clip = -1;
  const Color* stack = nullptr;
  int stack_count = 0;
  Ring ring{};
  Point centre{};
  float first_scale = 0, scale_step = 0;
  float band = 0;
};
constexpr int MAX_FILL_LAYERS = 24;
constexpr int MAX_STACK = 8;
// The same as filling each layer's outline with its paint in turn (a clipped layer through a mask
// holding its clip's coverage alone), after making every pixel transparent when clear. Each row is
// composed once and written once, and what an opaque layer covers wholly is neither shaded nor
// blended for the layers beneath it. At most MAX_FILL_LAYERS layers (the rest are not drawn).
void fill_layers(Surface& target, const FillLayer* layers, int count, bool clear);
// Strokes the path. False, and nothing drawn, when the stroke is refused: a width not above 0,
// an invalid path, or a dash pattern with an odd count, a negative or non-finite interval or a zero
// total.
bool stroke_path(Surface& target, const Path& path, const Stroke& stroke, const Paint& paint,
                 const Mask* clip = nullptr);
// Draws the source with its top-left corner at (x, y) of the target's frame, source-over, at the
// opacity (0..1).
void draw_surface(Surface& target, const Surface& source, std::int32_t x, std::int32_t y, float opacity);

}  // namespace raster
