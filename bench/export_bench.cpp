// Joining an hour of speech: about 900 clips of 67 KB (MPEG-1 Layer III at 128 kbit/s, each with
// an ID3v2 tag and an Info frame, as an encoder writes them), 60 MB in all. The heap figure is
// the peak of live bytes during one run, the clips that the export is given included.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "common/base64.h"
#include "common/platform.h"
#include "heap_count.h"
#include "report/export.h"

namespace {

const int CLIPS = 900;
const int FRAMES_PER_CLIP = 160;  // 4.2 s of audio each

std::string make_clip(int number) {
  std::string clip("ID3\x03\x00\x00\x00\x00\x08\x00", 10);  // a tag of 1,024 bytes
  clip.append(1024, 'T');
  std::string info("\xFF\xFB\x90\x00", 4);
  info.resize(417, '\0');
  info.replace(36, 4, "Info");
  clip += info;
  for (int f = 0; f < FRAMES_PER_CLIP; ++f) {
    std::string frame(f % 3 ? "\xFF\xFB\x92\x00" : "\xFF\xFB\x90\x00", 4);  // 418 or 417 bytes
    frame.resize(f % 3 ? 418 : 417, static_cast<char>('a' + (number + f) % 26));
    clip += frame;
  }
  return clip;
}

const std::vector<std::string>& hour() {
  static const std::vector<std::string> clips = [] {
    std::vector<std::string> made;
    for (int i = 0; i < CLIPS; ++i) made.push_back(make_clip(i));
    return made;
  }();
  return clips;
}

std::uint64_t bytes_of(const std::vector<std::string>& clips) {
  std::uint64_t total = 0;
  for (const std::string& clip : clips) total += clip.size();
  return total;
}

void BM_ExportJoinOfAnHour(benchmark::State& state) {
  std::uint64_t output = 0;
  double peak_ratio = 0;
  size_t peak = 0;
  (void)hour();  // made once, outside the figures
  for (auto _ : state) {
    state.PauseTiming();
    size_t before = LIVE.load();
    std::vector<std::string> clips = hour();
    PEAK.store(LIVE.load());
    state.ResumeTiming();
    Result<JoinedMp3> joined = join_mp3(std::move(clips));
    benchmark::DoNotOptimize(joined);
    state.PauseTiming();
    output = joined->size();
    peak = std::max(peak, PEAK.load() - before);
    peak_ratio = std::max(peak_ratio, double(PEAK.load() - before) / double(output));
    state.ResumeTiming();
  }
  state.counters["input_MB"] = double(bytes_of(hour())) / 1e6;
  state.counters["output_MB"] = double(output) / 1e6;
  state.counters["heap_peak_MB"] = double(peak) / 1e6;
  state.counters["peak_per_output"] = peak_ratio;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_of(hour())));
}
BENCHMARK(BM_ExportJoinOfAnHour)->Unit(benchmark::kMillisecond)->Iterations(10);

// The program's whole side: each clip decoded from the page's Base64 into the export buffer, taken,
// joined and written (flushed) into a folder.
void BM_ExportWholeOfAnHour(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const std::string& clip : hour()) texts.push_back(base64_encode(clip));
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "lirelle-export-bench";
  std::filesystem::create_directories(folder);
  for (auto _ : state) {
    reset_export();
    for (const std::string& text : texts) append_export_clip(text);
    ExportState taken = take_export_clips();
    Result<JoinedMp3> joined = join_mp3(std::move(taken.clips));
    Result<std::filesystem::path> saved = save_mp3(folder, "heure", *joined);
    state.PauseTiming();
    if (saved) std::filesystem::remove(*saved);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ExportWholeOfAnHour)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
