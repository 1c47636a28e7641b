// Draws the program's icon with the avatar's own drawing: for each icon size, the avatar at rest,
// its upper left half in the braise style and its lower right half in the foret style, written as
// straight (not premultiplied) RGBA rows to <folder>/avatar-<size>.rgba. tools/make_icon packs them.
#include <cstdio>
#include <string>

#include "bubble/bubble.h"
#include "bubble/card.h"
#include "bubble/style.h"

namespace {

const unsigned SIZES[] = {16, 24, 32, 48, 64, 128, 256};
// The avatar's canvas leaves room for its glow; the icon shows its middle, where the blob fills
// four fifths of the width.
const float ZOOM = 1.8f;

raster::Surface drawn(unsigned size, const AvatarStyle& style) {
  Bubble bubble = new_bubble_with_style(static_cast<float>(size) * ZOOM / 144.0f, 100, style);
  bubble.pop = 10;  // long after the pop that a new avatar plays
  raster::Surface frame = *raster::Surface::make(bubble.side, bubble.side);
  render_bubble(bubble, frame, 0, 0, nullptr, 0);
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (unsigned size : SIZES) {
    raster::Surface braise = drawn(size, BRAISE_STYLE), foret = drawn(size, FORET_STYLE);
    if (braise.width() < size) {
      std::fprintf(stderr, "the avatar is %u pixels wide, less than %u\n", braise.width(), size);
      return 1;
    }
    unsigned margin = (braise.width() - size) / 2;
    std::string out;
    for (unsigned y = 0; y < size; ++y)
      for (unsigned x = 0; x < size; ++x) {
        const std::uint8_t* p = (x + y < size ? braise : foret).row(y + margin) + 4 * (x + margin);
        unsigned a = p[3];
        for (int c = 2; c >= 0; --c) out += static_cast<char>(a ? (p[c] * 255 + a / 2) / a : 0);  // from B, G, R
        out += static_cast<char>(a);
      }
    std::string path = std::string(argv[1]) + "/avatar-" + std::to_string(size) + ".rgba";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
