// Under Wine: decoding the page's capture with WIC as the program does (read_snapshot_png on a
// memory stream, then our premultiply). Google Benchmark is not built for this target: plain
// repetitions of the monotonic clock, median and fastest printed.
// Usage: snapshot_decode_bench_win.exe [PNG] [REPETITIONS]
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/com_win.h"
#include "reader/snapshot_win.h"

int main(int argc, char** argv) {
  const char* file = argc > 1 ? argv[1] : LIRELLE_SOURCE_DIR "/tests/fixtures/page-capture.png";
  int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> png(std::istreambuf_iterator<char>(in), {});
  if (png.empty()) return std::fprintf(stderr, "no file %s\n", file), 1;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::vector<double> ms;
  std::uint32_t width = 0, height = 0;
  for (int i = 0; i < repetitions; ++i) {
    auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(png.data(), static_cast<UINT>(png.size())));
    auto start = std::chrono::steady_clock::now();
    std::shared_ptr<PageSnapshot> snapshot = read_snapshot_png(stream.get());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!snapshot) return std::fprintf(stderr, "the capture did not decode\n"), 1;
    width = snapshot->width, height = snapshot->height;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("read_snapshot_png %ux%u (%zu bytes of PNG): median %.1f ms, fastest %.1f ms, %d repetitions\n", width,
              height, png.size(), ms[ms.size() / 2], ms.front(), repetitions);
  return 0;
}
