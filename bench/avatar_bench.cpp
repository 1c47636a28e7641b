// The avatar's drawing with our rasteriser, and the same scenes drawn with cairo as the reference.
// Both draw into premultiplied B, G, R, A frames, the window's own pixels: nothing is copied after.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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
enum Look { HOVERED = 0, FILE_HELD = 1, PRESSED = 2, DRAGGED = 3, LIVING = 4 };

// A living avatar: breathing, the pointer over it, shortly after a small drag; with a file held over
// it, pressed, in the middle of a drag, or alone, the pointer far from it.
Bubble living(std::uint32_t side, int look = HOVERED) {
  float unit = float(side) / 144.0f;
  Bubble b = new_bubble_with_style(unit, 100, BRAISE_STYLE);
  b.drop_hover = look == FILE_HELD;
  Vec2 pointer = look == LIVING ? Vec2{900, 700} : Vec2{3, 2};
  for (int i = 0; i < 120; ++i) {
    b.pressed = look == PRESSED && i >= 90;
    float x = look == DRAGGED ? float(600 + 6 * i) : look == LIVING ? 600.0f : float(600 + (i < 20 ? 8 * i : 160));
    step_bubble(b, 0.01f, pointer, {x, 400});
  }
  return b;
}

raster::Surface page(std::uint32_t w, std::uint32_t h) {
  raster::Surface s = *raster::Surface::make(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = s.row(y) + x * 4;  // B, G, R, A
      bool text = (y / 18) % 2 == 0 && (x / 7) % 5 != 0 && x > 80 && x < w - 80;
      p[0] = text ? 0xd8 : 0x12;
      p[1] = text ? 0xe0 : 0x14;
      p[2] = text ? 0xe8 : 0x1c;
      p[3] = 255;
    }
  return s;
}

// Frames drawn before the timed ones, so that the band workers have started and every thread's
// kept memory has grown to the scene, as after an animation's first ticks. A band's slices go to
// whichever worker is free, and a worker's memory grows the first time it draws a larger slice than
// before: with a dozen workers, eight frames left some of them short of their largest slice.
constexpr int WARM_UP_FRAMES = 64;

// The heap allocations of the timed frames, per frame.
struct AllocationCount {
  std::size_t total = 0;
  std::size_t before = 0;
  void start() { before = ALLOCATIONS.load(); }
  void stop() { total += ALLOCATIONS.load() - before; }
  void report(benchmark::State& state) const {
    state.counters["allocs"] = benchmark::Counter(double(total), benchmark::Counter::kAvgIterations);
  }
};

void bubble_frame(benchmark::State& state) {
  std::uint32_t side = std::uint32_t(state.range(0));
  Bubble b = living(side, int(state.range(1)));
  raster::Surface frame = *raster::Surface::make(b.side, b.side);
  for (int i = 0; i < WARM_UP_FRAMES; ++i) render_bubble(b, frame, 0, 0, nullptr, 0);  // the kept buffers grown
  AllocationCount allocs;
  for (auto _ : state) {
    allocs.start();
    render_bubble(b, frame, 0, 0, nullptr, 0);
    allocs.stop();
    benchmark::DoNotOptimize(frame.data());
  }
  allocs.report(state);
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
  float dx() const { return float(w - bubble.side); }
  float dy() const { return float(h - bubble.side); }
};

MorphScene morph_scene(std::uint32_t w) {
  float scale = w > 2000 ? 2.0f : 1.0f;
  std::uint32_t h = w > 2000 ? 2184 : 1104;
  std::uint32_t cw = std::uint32_t(1920 * scale), ch = std::uint32_t(1040 * scale);
  MorphScene s{w, h, scale, {}, page(cw, ch), living(std::uint32_t(144 * scale))};
  s.card = {&s.picture, 0, 0, float(cw), float(ch), 8 * scale};
  return s;
}

// bands: 0 as the program draws it (bands chosen by the frame's work, on the band workers), 1 whole
// on the calling thread, more: that many bands.
void draw_morph(MorphScene& s, raster::Surface& frame, std::uint32_t bands, float progress) {
  if (bands == 0)
    render_bubble(s.bubble, frame, s.dx(), s.dy(), &s.card, progress);
  else if (bands == 1)
    draw_bubble(s.bubble, frame, s.dx(), s.dy(), &s.card, progress);
  else
    render_bands(s.bubble, frame, (s.h + bands - 1) / bands, s.dx(), s.dy(), &s.card, progress);
}

void morph_frame(benchmark::State& state) {
  MorphScene s = morph_scene(std::uint32_t(state.range(0)));
  std::uint32_t bands = std::uint32_t(state.range(1));
  float progress = float(state.range(2)) / 100.0f;
  raster::Surface frame = *raster::Surface::make(s.w, s.h);
  // The workers started and every thread's kept buffers grown, as after the program's first ticks.
  for (int i = 0; i < WARM_UP_FRAMES; ++i) draw_morph(s, frame, bands, progress);
  AllocationCount allocs;
  for (auto _ : state) {
    allocs.start();
    draw_morph(s, frame, bands, progress);
    allocs.stop();
    benchmark::DoNotOptimize(frame.data());
  }
  allocs.report(state);
}

void morph_frame_cairo(benchmark::State& state) {
  MorphScene s = morph_scene(std::uint32_t(state.range(0)));
  float progress = float(state.range(2)) / 100.0f;
  cairo_surface_t* picture = scene::to_cairo(s.picture.data(), int(s.picture.width()), int(s.picture.height()));
  cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(s.w), int(s.h));
  for (auto _ : state) {
    cairo_draw_bubble(frame, s.bubble, s.dx(), s.dy(), &s.card, progress, picture);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(frame));
  }
  cairo_surface_destroy(frame);
  cairo_surface_destroy(picture);
}

// One tick of the opening as the program draws it into the frame it keeps, with the card's pixels
// it holds: the frame of the tick before (10 ms of the 0.6 s earlier) is drawn first, untimed, then
// this one over it.
void morph_tick(benchmark::State& state) {
  MorphScene s = morph_scene(std::uint32_t(state.range(0)));
  float progress = float(state.range(1)) / 100.0f, before = std::max(0.0f, progress - 0.01f / 0.6f);
  raster::Surface frame = *raster::Surface::make(s.w, s.h);
  raster::HeldRuns held;
  DrawnRows kept{0, 0, &held};
  for (int i = 0; i < WARM_UP_FRAMES; ++i) render_bubble(s.bubble, frame, s.dx(), s.dy(), &s.card, progress, &kept);
  AllocationCount allocs;
  for (auto _ : state) {
    render_bubble(s.bubble, frame, s.dx(), s.dy(), &s.card, before, &kept);
    auto start = std::chrono::steady_clock::now();
    allocs.start();
    render_bubble(s.bubble, frame, s.dx(), s.dy(), &s.card, progress, &kept);
    allocs.stop();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(frame.data());
  }
  allocs.report(state);
}

// The reader shrinking into the mini-player on a 1920 × 1080 screen, 30 % into the phase.
constexpr float MINIMIZE_T = 0.3f;
const ScreenRect READER{0, 0, 1920, 1040}, MINI{1300, 880, 1800, 1012};

// bands:0 as the program draws it (bands chosen by the frame's work), 1 whole on the calling thread.
void minimize_frame(benchmark::State& state) {
  raster::Surface picture = page(1920, 1040);
  Bubble b = living(144);
  raster::Surface frame = *raster::Surface::make(1920, 1080);
  MinimizeScene scene{READER, MINI, 0, 0, 1, &picture};
  bool whole = state.range(0) == 1;
  auto draw = [&] {
    if (whole)
      draw_minimize_frame(frame, b, scene, 1776, 900, MINIMIZE_T, 0);
    else
      draw_minimize_frame(frame, b, scene, 1776, 900, MINIMIZE_T);
  };
  for (int i = 0; i < WARM_UP_FRAMES; ++i) draw();
  AllocationCount allocs;
  for (auto _ : state) {
    allocs.start();
    draw();
    allocs.stop();
    benchmark::DoNotOptimize(frame.data());
  }
  allocs.report(state);
}

// One tick of the minimise phase as the program draws it into the frame it keeps: the tick before
// (10 ms of the 0.55 s earlier) drawn first, untimed, then this one over it; t in percent.
void minimize_tick(benchmark::State& state) {
  raster::Surface picture = page(1920, 1040);
  Bubble b = living(144);
  raster::Surface frame = *raster::Surface::make(1920, 1080);
  MinimizeScene scene{READER, MINI, 0, 0, 1, &picture};
  float t = float(state.range(0)) / 100.0f, before = std::max(0.0f, t - 0.01f / 0.55f);
  DrawnRows kept;
  for (int i = 0; i < WARM_UP_FRAMES; ++i) draw_minimize_frame(frame, b, scene, 1776, 900, t, kept);
  AllocationCount allocs;
  for (auto _ : state) {
    draw_minimize_frame(frame, b, scene, 1776, 900, before, kept);
    auto start = std::chrono::steady_clock::now();
    allocs.start();
    draw_minimize_frame(frame, b, scene, 1776, 900, t, kept);
    allocs.stop();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(frame.data());
  }
  allocs.report(state);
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
    // The fading picture painted through the card's clip at its opacity: no group.
    cairo_clip(cr);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(picture);
    cairo_matrix_t m;
    cairo_matrix_init(&m, 1920 / w, 0, 0, 1040 / h, -x * 1920 / w, -y * 1040 / h);
    cairo_pattern_set_matrix(pat, &m);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_BILINEAR);
    cairo_set_source(cr, pat);
    cairo_paint_with_alpha(cr, 1 - t / 0.6);
    cairo_reset_clip(cr);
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

// The progress (in percent) at which the whole morph frame of that width takes longest on one
// thread: every 5 %, then every 1 % around the dearest; each the best of three, so that a slow moment
// of the machine does not pick it.
int dearest_progress(std::uint32_t width) {
  MorphScene s = morph_scene(width);
  raster::Surface frame = *raster::Surface::make(s.w, s.h);
  auto cost = [&](int percent) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      auto start = std::chrono::steady_clock::now();
      draw_morph(s, frame, 1, float(percent) / 100.0f);
      best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::fprintf(stderr, "scan %u: %d %% %.2f ms\n", width, percent, best);
    return best;
  };
  int worst = 0;
  double worst_ms = -1;
  auto look_at = [&](int percent) {
    if (double ms = cost(percent); ms > worst_ms) worst = percent, worst_ms = ms;
  };
  for (int percent = 0; percent <= 100; percent += 5) look_at(percent);
  int coarse = worst;
  for (int percent = std::max(0, coarse - 4); percent <= std::min(100, coarse + 4); ++percent)
    if (percent != coarse) look_at(percent);
  std::fprintf(stderr, "dearest progress at %u: %d %% (%.2f ms whole, one thread)\n", width, worst, worst_ms);
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int small_worst = dearest_progress(1984), large_worst = dearest_progress(3936);

  // look: 0 hovered, 1 a file held over it, 2 pressed, 3 dragged, 4 living alone.
  for (auto* run : {benchmark::RegisterBenchmark("bubble_frame", bubble_frame),
                    benchmark::RegisterBenchmark("bubble_frame_cairo", bubble_frame_cairo)})
    run->ArgNames({"side", "look"})->ArgsProduct({{144}, {0, 1, 2, 3, 4}})->Args({288, 0})->Args({648, 0})
        ->Unit(benchmark::kMillisecond);

  // Progress 20, 50, 90 and the dearest found above; bands 1 (whole, one thread), 0 (as the program
  // bands it), 4 and 12.
  auto* ours = benchmark::RegisterBenchmark("morph_frame", morph_frame);
  auto* cairo = benchmark::RegisterBenchmark("morph_frame_cairo", morph_frame_cairo);
  ours->ArgNames({"width", "bands", "progress"});
  cairo->ArgNames({"width", "bands", "progress"});
  auto with_dearest = [](int dearest, std::vector<int> progresses) {
    if (std::find(progresses.begin(), progresses.end(), dearest) == progresses.end()) progresses.push_back(dearest);
    return progresses;
  };
  for (int progress : with_dearest(small_worst, {20, 50, 90})) {
    ours->ArgsProduct({{1984}, {1, 0, 4, 12}, {progress}});
    cairo->Args({1984, 1, progress});
  }
  for (int progress : with_dearest(large_worst, {50})) {
    ours->ArgsProduct({{3936}, {1, 0, 12}, {progress}});
    cairo->Args({3936, 1, progress});
  }
  for (auto* run : {ours, cairo}) run->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("morph_tick", morph_tick)
      ->ArgNames({"width", "progress"})
      ->Args({1984, small_worst})
      ->Args({1984, 90})
      ->Args({1984, 98})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark("minimize_frame", minimize_frame)->ArgNames({"bands"})->Arg(0)->Arg(1)->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("minimize_tick", minimize_tick)->ArgNames({"t"})->Arg(30)->Arg(80)->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("minimize_frame_cairo", minimize_frame_cairo)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
