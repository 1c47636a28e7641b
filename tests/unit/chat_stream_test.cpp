/*
 * Checks how a streamed chat reply becomes JSON chunks, first in memory and then through a whole
 * request. The ChatStream tests feed read_chat_stream from a PiecesBody, which decides where each
 * read ends and where the connection breaks. read_stream gathers the chunks, the final status and
 * the number of reads for them. The PostChatStream tests queue replies in a FakeService and call
 * post_chat_stream, so they also cover the request sent and the refusals.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fake_service.h"
#include "mistral/chat_stream.h"

namespace {

// What one read gives: bytes, or the description of a broken connection.
struct Piece {
  // The three constructors are implicit so that a case table can list literals and a Failure side
  // by side. This one is needed because a literal would otherwise take two user-defined
  // conversions, to std::string and then to Piece, and C++ allows only one.
  Piece(const char* bytes) : result(std::string(bytes)) {}
  Piece(std::string bytes) : result(std::move(bytes)) {}
  Piece(Failure failure) : result(std::move(failure)) {}
  Result<std::string> result;
};
using Pieces = std::vector<Piece>;

// A reply body that hands out the given pieces, one per read, then the end; a failure stands
// for a broken connection.
class PiecesBody : public ReplyBody {
 public:
  explicit PiecesBody(Pieces pieces) : pieces_(std::move(pieces)) {}
  int status() const override { return 200; }
  // An empty string is the end of the body, so an empty piece in a table would look like the end
  // too. The call that finds the end is counted in reads as well.
  Result<std::string> read_some() override {
    ++reads;
    if (next_ < pieces_.size()) return pieces_[next_++].result;
    return std::string();
  }
  size_t reads = 0;

 private:
  Pieces pieces_;
  size_t next_ = 0;
};

struct Read {
  std::vector<std::string> chunks;  // compact JSON
  Status status;
  size_t reads;
};

// A stop_at of 2 makes the callback return false on the second chunk. The default 0 never stops
// the reading, because the chunk is stored before the comparison and the count is then at least 1.
Read read_stream(Pieces pieces, size_t stop_at = 0) {
  PiecesBody body(std::move(pieces));
  Read read;
  read.status = read_chat_stream(body, [&](const Json& chunk) {
    read.chunks.push_back(json_compact(chunk));
    return read.chunks.size() != stop_at;
  });
  read.reads = body.reads;
  return read;
}

// The first line of each broken-stream error; the cause follows it. It is a std::string so that +
// can join it to a literal.
const std::string INCOMPLETE = "La réponse de Mistral est incomplète.\n";

}  // namespace

TEST(ChatStream, DataLinesBecomeChunksInOrder) {
  using Chunks = std::vector<std::string>;
  // In the case across the pieces, one cut falls between the two bytes of "é" and another between
  // CR and LF, so a line can be judged only once its pieces are joined.
  struct Case {
    const char* what;
    Pieces pieces;
    Chunks chunks;
  } cases[] = {
      {"three chunks, the closing marker, the end",
       {"data: {\"n\":1}\n\ndata: {\"n\":2}\n\ndata: {\"n\":3}\n\ndata: [DONE]\n\n"},
       {R"({"n":1})", R"({"n":2})", R"({"n":3})"}},
      {"blanks around the JSON or none",
       {"data:{\"n\":1}\ndata: \t {\"n\":2}  \t\n"},
       {R"({"n":1})", R"({"n":2})"}},
      {"only the exact five bytes count",
       {"data:\nDATA: {\"n\":1}\n data: {\"n\":2}\nData:{\"n\":3}\ndata {\"n\":4}\ndata:{\"n\":5}\n"},
       {R"({"n":5})"}},
      {"other lines are skipped",
       {"event: message\n: keep-alive\nid: 7\n\nretry: 10\ndata: {\"n\":1}\n"},
       {R"({"n":1})"}},
      {"a data line that is not JSON is skipped",
       {"data: {\"n\":\ndata: bonjour\ndata: {\"n\":2}\n"},
       {R"({"n":2})"}},
      {"CR LF ends a line like LF",
       {"data: {\"n\":1}\r\n\r\ndata: [DONE]\r\n\r\n"},
       {R"({"n":1})"}},
      {"lines across the pieces",
       {"da", "ta: {\"t\":\"", "\xc3", "\xa9t\xc3\xa9\"}\r", "\ndata: {\"n\":2}", "\n"},
       {R"({"t":"été"})", R"({"n":2})"}},
      {"the last line without a line feed",
       {"data: {\"n\":1}\ndata: {\"n\":2}"},
       {R"({"n":1})", R"({"n":2})"}},
      {"any JSON value is a chunk",
       {"data: 7\ndata: \"mot\"\ndata: [1,2]\n"},
       {"7", R"("mot")", "[1,2]"}},
      {"an empty body", {}, {}},
  };
  for (Case& c : cases) {
    Read read = read_stream(c.pieces);
    EXPECT_TRUE(read.status.ok()) << c.what << ": " << read.status.error();
    EXPECT_EQ(read.chunks, c.chunks) << c.what;
  }
}

TEST(ChatStream, ALineLongerThanAnyBufferIsReadWhole) {
  std::string text(100'000, 'a');
  Pieces pieces;
  std::string line = "data: {\"t\":\"" + text + "\"}\n";
  // The line is 100,015 bytes: 12 before the text and 3 after it. That makes 12 pieces of 8,192
  // bytes and a last one of 1,711, with the line feed only in the last.
  for (size_t i = 0; i < line.size(); i += 8192) pieces.push_back(line.substr(i, 8192));
  Read read = read_stream(pieces);
  ASSERT_EQ(read.chunks.size(), 1u);
  EXPECT_EQ(read.chunks[0], "{\"t\":\"" + text + "\"}");
}

TEST(ChatStream, CallbackStopsTheReadingAtOnce) {
  // Each line in a piece of its own: the third piece is never asked for.
  Read apart = read_stream({"data: {\"n\":1}\n", "data: {\"n\":2}\n", "data: {\"n\":3}\n"}, 2);
  // A stop asked for by the callback is a normal end, not an incomplete reply.
  EXPECT_TRUE(apart.status.ok());
  EXPECT_EQ(apart.chunks, (std::vector<std::string>{R"({"n":1})", R"({"n":2})"}));
  EXPECT_EQ(apart.reads, 2u);
  // Lines that arrived together: the third is not handed on either.
  Read together = read_stream({"data: {\"n\":1}\ndata: {\"n\":2}\ndata: {\"n\":3}\n"}, 2);
  EXPECT_TRUE(together.status.ok());
  EXPECT_EQ(together.chunks.size(), 2u);
  EXPECT_EQ(together.reads, 1u);
}

TEST(ChatStream, BrokenStreamKeepsWhatWasDeliveredAndIsIncomplete) {
  // Lines before the break stay delivered, and nothing after it is, even a good line already
  // received in the same piece. The UTF-8 check also covers lines that would give no chunk, such
  // as the one starting with a colon.
  struct Case {
    const char* what;
    Pieces pieces;
    size_t delivered;
    std::string error;
  } cases[] = {
      {"a drop after two chunks",
       {"data: {\"n\":1}\n", "data: {\"n\":2}\ndata: {\"n", Failure{"connection reset by peer"}},
       2,
       INCOMPLETE + "connection reset by peer"},
      {"invalid UTF-8 in a data line",
       {"data: {\"n\":1}\ndata: {\"t\":\"\xff\"}\ndata: {\"n\":3}\n"},
       1,
       INCOMPLETE + "une ligne n'est pas de l'UTF-8 valide"},
      {"invalid UTF-8 in another line",
       {"data: {\"n\":1}\n: \xc3(\ndata: {\"n\":3}\n"},
       1,
       INCOMPLETE + "une ligne n'est pas de l'UTF-8 valide"},
      {"a sequence cut off by the end of the body",
       {"data: {\"n\":1}\ndata: \xe2\x82"},
       1,
       INCOMPLETE + "une ligne n'est pas de l'UTF-8 valide"},
  };
  for (Case& c : cases) {
    Read read = read_stream(c.pieces);
    EXPECT_EQ(read.chunks.size(), c.delivered) << c.what;
    ASSERT_FALSE(read.status.ok()) << c.what;
    EXPECT_EQ(read.status.error(), c.error) << c.what;
  }
}

class PostChatStream : public ::testing::Test {
 protected:
  TempAppData appdata;
  KeyVariable key{"sk-test"};
  FakeService service;
};

TEST_F(PostChatStream, SendsTheRequestAndHandsOnEveryChunk) {
  service.queue("chat/completions", {{200, "data: {\"n\":1}\n\ndata: {\"n\":2}\n\ndata: [DONE]\n\n", "text/event-stream"}});
  std::vector<std::string> chunks;
  Status status = post_chat_stream(Json{{"stream", true}, {"model", "m"}, {"messages", Json::array()}},
                                   [&](const Json& chunk) {
                                     chunks.push_back(json_compact(chunk));
                                     return true;
                                   });
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(chunks, (std::vector<std::string>{R"({"n":1})", R"({"n":2})"}));
  std::vector<RecordedRequest> sent = service.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].url.ends_with("/v1/chat/completions")) << sent[0].url;
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  // The keys come out in alphabetical order, not in the order the call gives them.
  EXPECT_EQ(sent[0].body, R"({"messages":[],"model":"m","stream":true})");
}

TEST_F(PostChatStream, RefusalAndDrop) {
  // Busy three times: the refusal text, and no chunk.
  service.queue("chat/completions", {{429, "a"}, {429, "b"}, {429, "occupé", "text/plain"}});
  size_t calls = 0;
  // The comma operator counts the chunk, then returns true so that reading goes on.
  auto count = [&](const Json&) { return ++calls, true; };
  Status busy = post_chat_stream(Json::object(), count);
  ASSERT_FALSE(busy.ok());
  // The text is that of the third reply; "a" and "b" from the earlier tries are dropped.
  EXPECT_EQ(busy.error(), "Mistral a refusé la demande (code 429).\noccupé");
  EXPECT_EQ(calls, 0u);
  // A drop after two chunks.
  service.queue("chat/completions",
                {{200, "data: {\"n\":1}\n\ndata: {\"n\":2}\n\ndata: {\"n", "text/event-stream", std::nullopt, "reset"}});
  Status dropped = post_chat_stream(Json::object(), count);
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error(), "La réponse de Mistral est incomplète.\nreset");
  // The refusal left calls at 0, so both come from this stream; the unfinished third line adds
  // none.
  EXPECT_EQ(calls, 2u);
}
