// The page picture after a capture: premultiplying a 1984 × 1104 decode (the part that is ours;
// WIC's decoding is measured under Wine by snapshot_decode_bench_win). A capture of the page is
// opaque; a half-transparent one is the slow case.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "reader/snapshot.h"

namespace {

constexpr std::uint32_t WIDTH = 1984, HEIGHT = 1104;

std::vector<std::uint8_t> straight_pixels(bool opaque) {
  std::vector<std::uint8_t> rgba(std::size_t(WIDTH) * HEIGHT * 4);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    for (int c = 0; c < 3; ++c) rgba[i + c] = std::uint8_t(random());
    rgba[i + 3] = opaque ? 255 : std::uint8_t(random());
  }
  return rgba;
}

void BM_SnapshotFromDecode(benchmark::State& state) {
  const std::vector<std::uint8_t> decoded = straight_pixels(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> copy = decoded;  // the decoder hands its buffer over
    state.ResumeTiming();
    std::shared_ptr<PageSnapshot> snapshot = snapshot_from_straight_bgra(WIDTH, HEIGHT, std::move(copy));
    benchmark::DoNotOptimize(snapshot);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(decoded.size()));
}
BENCHMARK(BM_SnapshotFromDecode)->ArgName("opaque")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
