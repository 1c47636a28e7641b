/*
 * Packs three bytes into a 24-bit value and writes it as four 6-bit digits, or reverses this.
 * Encoding goes through base64_append, decoding through base64_decode_explained, which stops at
 * the first error; base64_decode only drops the reason. Decoding accepts exactly what the encoder
 * can produce, so no two texts decode to the same bytes.
 */
#include "common/base64.h"

static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_append(out, bytes);
  return out;
}

void base64_append(std::string& out, std::string_view bytes) {
  size_t o = out.size();
  // Rounds up to whole groups: 4 bytes need 8 characters. The resize may move the storage, so
  // bytes must not point into out.
  out.resize(o + (bytes.size() + 2) / 3 * 4);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t whole = bytes.size() / 3 * 3;
  for (size_t i = 0; i < whole; i += 3) {
    unsigned value = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out[o++] = ALPHABET[value >> 18];
    out[o++] = ALPHABET[(value >> 12) & 63];
    out[o++] = ALPHABET[(value >> 6) & 63];
    out[o++] = ALPHABET[value & 63];
  }
  size_t left = bytes.size() - whole;
  if (left) {
    // The leftover bytes sit at the top of the 24 bits, so the shifts stay the same: the single
    // byte "M" (0x4D) gives digits 19 and 16, "TQ==".
    unsigned value = in[whole] << 16;
    if (left == 2) value |= in[whole + 1] << 8;
    out[o++] = ALPHABET[value >> 18];
    out[o++] = ALPHABET[(value >> 12) & 63];
    out[o++] = left == 2 ? ALPHABET[(value >> 6) & 63] : '=';
    out[o++] = '=';
  }
}

static int digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

static std::string printable(char c) {
  if (c >= 0x21 && c <= 0x7E) return std::string("'") + c + "'";
  static const char HEX[] = "0123456789abcdef";
  // Through unsigned char, as a negative char would index outside HEX.
  unsigned byte = static_cast<unsigned char>(c);
  return std::string("byte 0x") + HEX[byte >> 4] + HEX[byte & 15];
}

Result<std::string> base64_decode_explained(std::string_view text) {
  // Empty text passes and decodes to an empty string.
  if (text.size() % 4)
    return Failure{"length " + std::to_string(text.size()) + " is not a multiple of 4"};
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int d[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      std::string at = " at offset " + std::to_string(i + k);
      // Padding counts only in the last two places of the last group; "A===" fails below as
      // misplaced, "AB=C" as a character after the padding.
      if (c == '=' && last && k >= 2) {
        d[k] = 0;
        ++padding;
        continue;
      }
      if (padding) return Failure{"character " + printable(c) + " after the padding" + at};
      d[k] = digit(c);
      if (d[k] < 0) return Failure{(c == '=' ? "misplaced padding" : "invalid character " + printable(c)) + at};
    }
    // "TR==" has R = 17, whose lowest bit falls in the 16 dropped bits, so it is refused at offset
    // 1; "TQ==" leaves them zero.
    unsigned value = (d[0] << 18) | (d[1] << 12) | (d[2] << 6) | d[3];
    // Canonical: the bits that the padding drops must be zero.
    if ((padding == 1 && (value & 0xFF)) || (padding == 2 && (value & 0xFFFF)))
      return Failure{"bits set beyond the data at offset " + std::to_string(i + 3 - padding)};
    out += static_cast<char>(value >> 16);
    if (padding < 2) out += static_cast<char>((value >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(value & 0xFF);
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  Result<std::string> decoded = base64_decode_explained(text);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}
