// The avatar's drawing with our rasteriser, and the same scenes drawn with cairo as the reference.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bubble/card.h"
#include "bubble/drawing.h"
#include "bubble/minimize_frame.h"
#include "bubble/physics.h"
#include "cairo_avatar.h"
#include "cairo_scene.h"
#include "core/themes.h"
#include "heap_count.h"

namespace {

// The states a person sees the bubble in.
enum Look { HOVERED = 0, FILE_HELD = 1, PRESSED = 2, DRAGGED = 3 };

// A living avatar: breathing, the pointer over it, shortly after a small drag; with a file held over
// it, pressed, or in the middle of a drag.
Bubble living(std::uint32_t side, int look = HOVERED) {
  float unit = float(side) / 144.0f;
  Bubble b = new_bubble_with_style(unit, 100, BRAISE_STYLE);
  b.drop_hover = look == FILE_HELD;
  for (int i = 0; i < 120; ++i) {
    b.pressed = look == PRESSED && i >= 90;
    float x = look == DRAGGED ? float(600 + 6 * i) : float(600 + (i < 20 ? 8 * i : 160));
    step_bubble(b, 0.01f, {3, 2}, {x, 400});
  }
  return b;
}

raster::Surface page(std::uint32_t w, std::uint32_t h) {
  raster::Surface s = *raster::Surface::make(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = s.row(y) + x * 4;
      bool text = (y / 18) % 2 == 0 && (x / 7) % 5 != 0 && x > 80 && x < w - 80;
      p[0] = text ? 0xe8 : 0x1c;
      p[1] = text ? 0xe0 : 0x14;
      p[2] = text ? 0xd8 : 0x12;
      p[3] = 255;
    }
  return s;
}

void bubble_frame(benchmark::State& state) {
  std::uint32_t side = std::uint32_t(state.range(0));
  Bubble b = living(side, int(state.range(1)));
  raster::Surface frame = *raster::Surface::make(b.side, b.side);
  for (auto _ : state) {
    render_bubble(b, frame, 0, 0, nullptr, 0);
    benchmark::DoNotOptimize(frame.data());
  }
}

void bubble_frame_cairo(benchmark::State& state) {
  std::uint32_t side = std::uint32_t(state.range(0));
  Bubble b = living(side, int(state.range(1)));
  cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(b.side), int(b.side));
  for (auto _ : state) {
    cairo_draw_bubble(frame, b, 0, 0, nullptr, 0, nullptr);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(frame));
  }
  cairo_surface_destroy(frame);
}

// The transition box of a reader opening on a 1920 × 1040 work area (scale 1) or 3840 × 2080 (scale 2),
// with the bubble at its bottom right.
struct MorphScene {
  std::uint32_t w, h;
  float scale;
  CardOverlay card;
  raster::Surface picture;
  Bubble bubble;
};

MorphScene morph_scene(std::uint32_t w) {
  float scale = w > 2000 ? 2.0f : 1.0f;
  std::uint32_t h = w > 2000 ? 2184 : 1104;
  std::uint32_t cw = std::uint32_t(1920 * scale), ch = std::uint32_t(1040 * scale);
  MorphScene s{w, h, scale, {}, page(cw, ch), living(std::uint32_t(144 * scale))};
  s.card = {&s.picture, 0, 0, float(cw), float(ch), 8 * scale};
  return s;
}

void morph_frame(benchmark::State& state) {
  MorphScene s = morph_scene(std::uint32_t(state.range(0)));
  s.card.snapshot = &s.picture;
  std::uint32_t bands = std::uint32_t(state.range(1));
  float progress = float(state.range(2)) / 100.0f;
  raster::Surface frame = *raster::Surface::make(s.w, s.h);
  float dx = float(s.w - s.bubble.side), dy = float(s.h - s.bubble.side);
  std::size_t allocations = 0;
  for (auto _ : state) {
    std::size_t before = ALLOCATIONS.load();
    if (bands == 1)
      draw_bubble(s.bubble, frame, dx, dy, &s.card, progress);
    else
      render_bands(s.bubble, frame, (s.h + bands - 1) / bands, dx, dy, &s.card, progress);
    allocations += ALLOCATIONS.load() - before;
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}

void morph_frame_cairo(benchmark::State& state) {
  MorphScene s = morph_scene(std::uint32_t(state.range(0)));
  s.card.snapshot = &s.picture;
  float progress = float(state.range(2)) / 100.0f;
  cairo_surface_t* picture = scene::to_cairo(s.picture.data(), int(s.picture.width()), int(s.picture.height()));
  cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(s.w), int(s.h));
  float dx = float(s.w - s.bubble.side), dy = float(s.h - s.bubble.side);
  for (auto _ : state) {
    cairo_draw_bubble(frame, s.bubble, dx, dy, &s.card, progress, picture);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(frame));
  }
  cairo_surface_destroy(frame);
  cairo_surface_destroy(picture);
}

// The reader shrinking into the mini-player on a 1920 × 1080 screen, 30 % into the phase.
constexpr float MINIMIZE_T = 0.3f;
const ScreenRect READER{0, 0, 1920, 1040}, MINI{1300, 880, 1800, 1012};

// bands:0 as the program draws it (in bands on the band workers, on a machine of two threads or
// more), bands:1 whole on the calling thread.
void minimize_frame(benchmark::State& state) {
  raster::Surface picture = page(1920, 1040);
  Bubble b = living(144);
  raster::Surface frame = *raster::Surface::make(1920, 1080);
  MinimizeScene scene{READER, MINI, 0, 0, 1, &picture};
  bool whole = state.range(0) == 1;
  for (auto _ : state) {
    if (whole)
      draw_minimize_frame(frame, b, scene, 1776, 900, MINIMIZE_T, 0);
    else
      draw_minimize_frame(frame, b, scene, 1776, 900, MINIMIZE_T);
    benchmark::DoNotOptimize(frame.data());
  }
}

void minimize_frame_cairo(benchmark::State& state) {
  raster::Surface pic = page(1920, 1040);
  cairo_surface_t* picture = scene::to_cairo(pic.data(), 1920, 1040);
  Bubble b = living(144);
  cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
  cairo_surface_t* avatar = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(b.side), int(b.side));
  for (auto _ : state) {
    float t = MINIMIZE_T, a = t * t * t * (t * (6 * t - 15) + 10);
    float x = float(READER.left) + float(MINI.left - READER.left) * a;
    float y = float(READER.top) + float(MINI.top - READER.top) * a;
    float w = float(READER.right) + float(MINI.right - READER.right) * a - x;
    float h = float(READER.bottom) + float(MINI.bottom - READER.bottom) * a - y;
    float r = std::min({8.0f, w / 2, h / 2}), k = 0.4477f * r;
    cairo_t* cr = cairo_create(frame);
    cairo_set_tolerance(cr, 0.1);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_move_to(cr, x + r, y);
    cairo_line_to(cr, x + w - r, y);
    cairo_curve_to(cr, x + w - k, y, x + w, y + k, x + w, y + r);
    cairo_line_to(cr, x + w, y + h - r);
    cairo_curve_to(cr, x + w, y + h - k, x + w - k, y + h, x + w - r, y + h);
    cairo_line_to(cr, x + r, y + h);
    cairo_curve_to(cr, x + k, y + h, x, y + h - k, x, y + h - r);
    cairo_line_to(cr, x, y + r);
    cairo_curve_to(cr, x, y + k, x + k, y, x + r, y);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0x1c / 255.0, 0x14 / 255.0, 0x12 / 255.0, std::floor((1 - 0.2 * a) * 255) / 255);
    cairo_fill_preserve(cr);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(picture);
    cairo_matrix_t m;
    cairo_matrix_init(&m, 1920 / w, 0, 0, 1040 / h, -x * 1920 / w, -y * 1040 / h);
    cairo_pattern_set_matrix(pat, &m);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_BILINEAR);
    cairo_push_group(cr);
    cairo_set_source(cr, pat);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, 1 - t / 0.6);
    cairo_pattern_destroy(pat);
    cairo_draw_bubble(avatar, b, 0, 0, nullptr, 0, nullptr);
    cairo_set_source_surface(cr, avatar, 1776, 900);
    cairo_paint_with_alpha(cr, std::min(t / 0.35f, 1.0f));
    cairo_destroy(cr);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(frame));
  }
  cairo_surface_destroy(avatar);
  cairo_surface_destroy(frame);
  cairo_surface_destroy(picture);
}

}  // namespace

// look: 0 hovered, 1 a file held over it, 2 pressed, 3 dragged.
BENCHMARK(bubble_frame)->ArgNames({"side", "look"})->ArgsProduct({{144}, {0, 1, 2, 3}})->Args({288, 0})->Args({648, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bubble_frame_cairo)->ArgNames({"side", "look"})->ArgsProduct({{144}, {0, 1, 2, 3}})->Args({288, 0})->Args({648, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(morph_frame)
    ->ArgNames({"width", "bands", "progress"})
    ->ArgsProduct({{1984, 3936}, {1, 4, 12}, {50}})
    ->Args({1984, 1, 20})
    ->Args({1984, 12, 20})
    ->Args({1984, 1, 90})
    ->Args({1984, 12, 90})
    ->ArgsProduct({{1984}, {1, 12}, {60, 70}})  // where the opening's frames are dearest
    ->Args({3936, 12, 60})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(morph_frame_cairo)
    ->ArgNames({"width", "bands", "progress"})
    ->Args({1984, 1, 50})
    ->Args({3936, 1, 50})
    ->Args({1984, 1, 20})
    ->Args({1984, 1, 90})
    ->Args({1984, 1, 60})
    ->Args({1984, 1, 70})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(minimize_frame)->ArgNames({"bands"})->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(minimize_frame_cairo)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
