// The recognition of a 50 MiB document: reading the file, building the request body (Base64 inside
// JSON, about 70 MB) and handing it to the transport, and the heap's peak while that happens. The
// exchange is replaced by one that takes the body and answers with one page, so the figures are the
// program's own work, not the network's.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

#include "common/platform.h"
#include "heap_count.h"
#include "mistral/document_job.h"
#include "mistral/http.h"

namespace {

class TakesTheBody : public ReplyBody {
 public:
  int status() const override { return 200; }
  Result<std::string> read_some() override {
    if (done_) return std::string();
    done_ = true;
    return std::string(R"({"pages":[{"markdown":""}]})");
  }

 private:
  bool done_ = false;
};

std::filesystem::path make_document() {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "lirelle-bench";
  std::filesystem::create_directories(folder);
  platform::set_env("APPDATA", platform::path_to_utf8(folder));
  platform::set_env("MISTRAL_API_KEY", "bench-key");
  std::filesystem::path path = folder / "document.pdf";
  std::string bytes(MAX_DOCUMENT_BYTES, '\0');
  std::mt19937_64 random(42);
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t value = random();
    std::memcpy(&bytes[i], &value, 8);
  }
  (void)platform::write_file(path, bytes);
  return path;
}

const std::filesystem::path& document() {
  static const std::filesystem::path path = make_document();
  return path;
}

void BM_RecognitionBodyOf50MiB(benchmark::State& state) {
  const std::filesystem::path& path = document();
  size_t printed = 0;
  for (auto _ : state) {
    platform::FileRead read = platform::read_file(path);
    std::string text = recognition_request_text(*recognised_type("pdf"), std::move(read.bytes));
    printed = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["body_bytes"] = static_cast<double>(printed);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(MAX_DOCUMENT_BYTES));
}
BENCHMARK(BM_RecognitionBodyOf50MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same body printed from a JSON value, for comparison: the printer's buffer grows by doubling.
void BM_RecognitionBodyOf50MiBThroughJson(benchmark::State& state) {
  const std::filesystem::path& path = document();
  size_t peak_over_start = 0;
  for (auto _ : state) {
    size_t at_start = LIVE.load();
    PEAK.store(at_start);
    platform::FileRead read = platform::read_file(path);
    std::string text = json_compact(recognition_body(*recognised_type("pdf"), std::move(read.bytes)));
    benchmark::DoNotOptimize(text.data());
    peak_over_start = std::max(peak_over_start, PEAK.load() - at_start);
  }
  state.counters["heap_peak_MiB"] = static_cast<double>(peak_over_start) / (1024.0 * 1024.0);
}
BENCHMARK(BM_RecognitionBodyOf50MiBThroughJson)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole road until the body has been handed to the HTTP client, and the heap's peak on it.
void BM_RecognitionSentOf50MiB(benchmark::State& state) {
  const std::filesystem::path& path = document();
  size_t sent = 0;
  set_http_exchange([&](const HttpRequest& request) -> Result<std::unique_ptr<ReplyBody>> {
    sent = request.body.size();
    return std::unique_ptr<ReplyBody>(std::make_unique<TakesTheBody>());
  });
  size_t peak_over_start = 0;
  for (auto _ : state) {
    size_t at_start = LIVE.load();
    PEAK.store(at_start);
    // A page with no text: the job stops after the recognition, before any narration.
    (void)read_document(path, [](Json) {}, [] { return true; });
    peak_over_start = std::max(peak_over_start, PEAK.load() - at_start);
  }
  set_http_exchange({});
  state.counters["body_bytes"] = static_cast<double>(sent);
  state.counters["heap_peak_MiB"] = static_cast<double>(peak_over_start) / (1024.0 * 1024.0);
}
BENCHMARK(BM_RecognitionSentOf50MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
