// The read-only stream the scheme's answers are served from: the web view may seek, ask its size
// and clone it; it must never write through it.
#include <windows.h>
#include <objidl.h>

#include <gtest/gtest.h>

#include <string>

#include "reader/constant_stream_win.h"

namespace {

std::string read_all(IStream* stream, ULONG piece) {
  std::string out;
  char buffer[64];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, piece, &got)) && got > 0) out.append(buffer, got);
  return out;
}

ULONGLONG seek(IStream* stream, LONGLONG move, DWORD origin) {
  LARGE_INTEGER by;
  by.QuadPart = move;
  ULARGE_INTEGER at{};
  EXPECT_EQ(stream->Seek(by, origin, &at), S_OK);
  return at.QuadPart;
}

}  // namespace

TEST(ReaderConstantStream, ReadsSeeksSizesAndClonesWithoutCopyingOrWriting) {
  static const char BYTES[] = "0123456789abcdef";
  ComPtr<IStream> stream = make_constant_stream(std::string_view(BYTES, 16));
  ASSERT_TRUE(stream);
  EXPECT_EQ(read_all(stream.get(), 5), "0123456789abcdef");  // pieces of 5, the last one short

  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 16u);

  struct Case {
    LONGLONG move;
    DWORD origin;
    ULONGLONG position;
    const char* rest;
  } cases[] = {
      {0, STREAM_SEEK_SET, 0, "0123456789abcdef"},
      {10, STREAM_SEEK_SET, 10, "abcdef"},
      {-4, STREAM_SEEK_END, 12, "cdef"},
      {40, STREAM_SEEK_SET, 40, ""},  // past the end reads nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seek(stream.get(), c.move, c.origin), c.position);
    EXPECT_EQ(read_all(stream.get(), 64), c.rest) << c.move;
  }
  LARGE_INTEGER before_start;
  before_start.QuadPart = -1;
  EXPECT_TRUE(FAILED(stream->Seek(before_start, STREAM_SEEK_SET, nullptr)));

  seek(stream.get(), 3, STREAM_SEEK_SET);
  ComPtr<IStream> clone;
  ASSERT_EQ(stream->Clone(clone.put()), S_OK);
  EXPECT_EQ(read_all(clone.get(), 64), "3456789abcdef");  // from the same place, on its own
  EXPECT_EQ(read_all(stream.get(), 64), "3456789abcdef");

  ULONG wrote = 0;
  EXPECT_TRUE(FAILED(stream->Write("x", 1, &wrote)));
  EXPECT_EQ(std::string(BYTES), "0123456789abcdef");
}
