// MP3 clips of any bytes, as the page sends them back for the export: joining them never reads past
// a clip, the joined frames are the sum of each clip's, and the joined file of whole frames read as
// one clip again gives the same audio behind a header frame that is whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "report/mp3.h"

namespace {

// Whether the bytes are whole frames, one after the other, to their end.
bool whole_frames(std::string_view audio) {
  std::size_t at = 0;
  while (audio.size() - at >= 4) {
    std::optional<FrameHeader> header = read_frame_header(audio.substr(at));
    if (!header) return false;
    at += header->length;
    if (at > audio.size()) return false;
  }
  return at == audio.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> clips = fuzz::pieces_of(std::string_view(reinterpret_cast<const char*>(data), size));
  std::uint32_t frames = 0;
  std::uint64_t audio = 0;
  bool all_whole = true;  // a cut last frame is kept, and in the middle it claims the next clip's bytes
  for (const std::string& clip : clips)
    if (Result<JoinedMp3> alone = join_mp3({clip})) {
      frames += alone->frame_count;
      audio += alone->audio_size;
      all_whole = all_whole && whole_frames(alone->audio());
    }
  Result<JoinedMp3> joined = join_mp3(clips);
  if (!joined) {
    if (frames) fuzz::fail("clips with frames that do not join");
    return 0;
  }
  if (joined->frame_count != frames) fuzz::fail("the joined frames are not the sum of the clips'");
  if (joined->audio_size != audio) fuzz::fail("the joined audio is not the sum of the clips'");
  std::string whole = joined->header + joined->audio();
  if (whole.size() != joined->size()) fuzz::fail("the file's size is not its parts'");
  // Without a header, the first audio frame could itself look like one when read again.
  if (!all_whole || joined->header.empty()) return 0;
  Result<JoinedMp3> again = join_mp3({whole});
  if (!again || again->audio() != joined->audio()) fuzz::fail("the joined file read again gives other audio");
  if (again->header.size() != joined->header.size()) fuzz::fail("the header frame read again has another length");
  return 0;
}
