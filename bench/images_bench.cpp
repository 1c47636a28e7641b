// The image stage of a recognised document: n images on one page, each description answered by an
// exchange that takes 20 ms, as a stand-in for the service's latency. With four requests in flight
// the stage should take about n / 4 times 20 ms, plus the program's own work on the pages.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/json.h"
#include "common/platform.h"
#include "mistral/http.h"
#include "mistral/images.h"

namespace {

class Answer : public ReplyBody {
 public:
  explicit Answer(std::string text) : text_(std::move(text)) {}
  int status() const override { return 200; }
  Result<std::string> read_some() override { return std::exchange(text_, std::string()); }

 private:
  std::string text_;
};

void set_up() {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "lirelle-bench";
  std::filesystem::create_directories(folder);
  platform::set_env("APPDATA", platform::path_to_utf8(folder));
  platform::set_env("MISTRAL_API_KEY", "bench-key");
  std::string description(200, 'd');
  std::string reply = json_compact(Json{{"choices", Json::array({{{"message", {{"content", description}}}}})}});
  set_http_exchange([reply](const HttpRequest&) -> Result<std::unique_ptr<ReplyBody>> {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::unique_ptr<ReplyBody>(std::make_unique<Answer>(reply));
  });
}

// One page with n links and a 40 KB picture each.
std::vector<RecognizedPage> page_with(size_t images) {
  RecognizedPage page;
  for (size_t i = 0; i < images; ++i) {
    std::string id = "img-" + std::to_string(i) + ".jpeg";
    page.markdown += "Paragraphe " + std::to_string(i) + ".\n\n![" + id + "](" + id + ")\n\n";
    page.images.push_back({id, "data:image/jpeg;base64," + std::string(40000, 'A')});
  }
  return {page};
}

void BM_ImageStage(benchmark::State& state) {
  static bool ready = (set_up(), true);
  (void)ready;
  size_t images = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<RecognizedPage> pages = page_with(images);
    state.ResumeTiming();
    describe_images(image_jobs(pages), [] { return true; }, pages);
    benchmark::DoNotOptimize(pages);
  }
  state.counters["images"] = static_cast<double>(images);
}
BENCHMARK(BM_ImageStage)->Arg(4)->Arg(40)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
