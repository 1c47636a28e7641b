/*
 * Checks how a streamed chat answer is put together and cut into sentences that can be sent before
 * the answer is complete. Chunks built as JSON go through fold_delta, which gathers text, tool
 * calls and usage in a StreamedAnswer; cut_sentences then takes finished sentences from its text
 * and advances its cut position. on_chat_chunk joins these steps, passes the sentences to a page
 * callback and tells whether the stream should go on. The cutting tests append text directly, so
 * they need no JSON.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "agent/answer_stream.h"

namespace {

using Texts = std::vector<std::string>;

// The extra braces matter: they make "choices" an array holding one object, whose "delta" carries
// the text.
Json text_chunk(const std::string& text) { return {{"choices", {{{"delta", {{"content", text}}}}}}}; }

// The pieces are inserted as given, so a test can also pass something that is not an array.
Json tool_chunk(const Json& pieces) { return {{"choices", {{{"delta", {{"tool_calls", pieces}}}}}}}; }

// Each piece appended and cut as it arrives; then the final cut.
struct Cut {
  // Sentences returned while pieces were still arriving, and those released only by the final
  // call.
  Texts during, final;
};
// Plays a whole answer through one StreamedAnswer, since the cut position and the first-sentence
// rule depend on the earlier calls.
Cut cut_pieces(const Texts& pieces) {
  StreamedAnswer answer;
  Cut cut;
  for (const std::string& piece : pieces) {
    // Pieces are joined as raw bytes before cutting. A piece may end inside a UTF-8 character,
    // such as \xC3 with \xA9 in the next one, and the cut must cope with that unfinished tail.
    answer.answer += piece;
    for (std::string& sentence : cut_sentences(answer, false)) cut.during.push_back(std::move(sentence));
  }
  // Taken before the final call, which moves the position to the end of the text when it returns
  // something.
  size_t before = answer.cut;
  cut.final = cut_sentences(answer, true);
  // A blank rest leaves the cut where it was.
  EXPECT_EQ(answer.cut, cut.final.empty() ? before : answer.answer.size());
  return cut;
}

}  // namespace

// A sentence below 25 characters is not dropped but joined to the next: 23 letters and a full stop
// make 24, so the cut waits for the second full stop and both leave as one text. The first clause
// may leave earlier, at a comma: "Les habitants … une réunion," has 55 characters and is cut,
// while four groups of ten letters with their blanks plus "abcd," make 49 and are not.
TEST(AnswerStream, SentencesAreCutWhenCompleteAndLongEnough) {
  struct Case {
    const char* name;
    Texts pieces;
    Texts during, final;
  } cases[] = {
      {"one word waits for the end", {"Bonjour."}, {}, {"Bonjour."}},
      {"a full stop at the end is not yet an end",
       {"Voici une phrase assez longue pour partir.", " Et"},
       {"Voici une phrase assez longue pour partir."},
       {"Et"}},
      {"a full stop before a letter is no end",
       {"Le taux de la commune atteint 3.5 pour cent. Fin"},
       {"Le taux de la commune atteint 3.5 pour cent."},
       {"Fin"}},
      {"24 characters are too short, 25 are enough",
       {"abcdefghijklmnopqrstuvw. abcdefghijklmnopqrstuvwx. z"},
       {"abcdefghijklmnopqrstuvw. abcdefghijklmnopqrstuvwx."},
       {"z"}},
      {"25 characters cut at once", {"abcdefghijklmnopqrstuvwx! z"}, {"abcdefghijklmnopqrstuvwx!"}, {"z"}},
      {"characters, not bytes, are counted",
       {"éééééééééééééééééééééé… é"},  // 22 é and an ellipsis: 23 characters, 47 bytes
       {},
       {"éééééééééééééééééééééé… é"}},
      {"a line feed ends a long enough line without a blank after it",
       {"Une ligne de plus de vingt-cinq signes\nSuite"},
       {"Une ligne de plus de vingt-cinq signes"},
       {"Suite"}},
      {"non-breaking spaces are blanks",
       {"Viendrez-vous à la réunion de jeudi\u202f?\u00a0Oui"},
       {"Viendrez-vous à la réunion de jeudi\u202f?"},
       {"Oui"}},
      {"a character split between pieces stays whole",
       {"Une phrase qui se termine en \xC3", "\xA9t\xC3\xA9\xE2\x80", "\xA6 Suite"},
       {"Une phrase qui se termine en été…"},
       {"Suite"}},
      {"the first clause is cut at a comma once it is 50 characters long",
       {"Les habitants de la commune sont invités à une réunion, le jeudi soir, à dix-huit heures, dans la "
        "salle des fêtes, avec le maire. Puis"},
       {"Les habitants de la commune sont invités à une réunion,",
        "le jeudi soir, à dix-huit heures, dans la salle des fêtes, avec le maire."},
       {"Puis"}},
      {"a first clause of 49 characters is not cut",
       {"abcdefghij abcdefghij abcdefghij abcdefghij abcd, ensuite la phrase. Fin"},
       {"abcdefghij abcdefghij abcdefghij abcdefghij abcd, ensuite la phrase."},
       {"Fin"}},
      {"the early cut waits for the blank after the comma",
       {"Les habitants de la commune sont invités à une réunion,", " le jeudi"},
       {"Les habitants de la commune sont invités à une réunion,"},
       {"le jeudi"}},
      {"a blank rest adds nothing", {"Une phrase tout à fait complète ici. ", " \n "}, {"Une phrase tout à fait complète ici."}, {}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh answer, so its first clause is again open to the early cut.
    Cut cut = cut_pieces(c.pieces);
    EXPECT_EQ(cut.during, c.during) << c.name;
    EXPECT_EQ(cut.final, c.final) << c.name;
  }
}

TEST(AnswerStream, TheEarlyCutIsOnlyForTheFirstSentence) {
  StreamedAnswer answer;
  answer.answer = "Une première phrase assez longue pour partir. ";
  EXPECT_EQ(cut_sentences(answer, false), Texts{"Une première phrase assez longue pour partir."});
  // The clause up to the comma has 59 characters, enough for the early cut; only the sentence
  // already taken from this answer prevents it.
  answer.answer += "Une seconde phrase dont la première partie est très longue, puis la suite";
  EXPECT_EQ(cut_sentences(answer, false), Texts{});
  // The same text at the start of an answer is cut at its comma.
  StreamedAnswer fresh;
  fresh.answer = "Une seconde phrase dont la première partie est très longue, puis la suite";
  EXPECT_EQ(cut_sentences(fresh, false), Texts{"Une seconde phrase dont la première partie est très longue,"});
}

// A piece with a new, non-empty id opens a call; one with no id, an empty id, "null" or the
// current id adds to the last call. Arguments are concatenated: "{\"nu", "mero\": " and "3}" give
// {"numero": 3}. A name is taken only while the call has none, so "ignorer" does not replace
// "changer_theme". Without any call yet, a piece without an id opens one whose id is empty.
TEST(AnswerStream, ToolCallPiecesAreAssembledAcrossChunks) {
  using Calls = std::vector<ToolCall>;
  struct Case {
    const char* name;
    std::vector<Json> chunks;
    Calls calls;
  } cases[] = {
      {"arguments in three pieces after the id and the name",
       {tool_chunk({{{"id", "a1"}, {"function", {{"name", "lire_chapitre"}, {"arguments", ""}}}}}),
        tool_chunk({{{"function", {{"arguments", "{\"nu"}}}}}), tool_chunk({{{"function", {{"arguments", "mero\": "}}}}}),
        tool_chunk({{{"function", {{"arguments", "3}"}}}}})},
       {{"a1", "lire_chapitre", "{\"numero\": 3}"}}},
      {"a new id starts a second call, the same id and \"null\" continue",
       {tool_chunk({{{"id", "a1"}, {"function", {{"name", "mettre_en_pause"}}}}}),
        tool_chunk({{{"id", "a2"}, {"function", {{"name", "changer_theme"}, {"arguments", "{\"theme\":"}}}}}),
        tool_chunk({{{"id", "a2"}, {"function", {{"arguments", "\"foret\""}}}}}),
        tool_chunk({{{"id", "null"}, {"function", {{"name", "ignorer"}, {"arguments", "}"}}}}})},
       {{"a1", "mettre_en_pause", ""}, {"a2", "changer_theme", "{\"theme\":\"foret\"}"}}},
      {"an id that never comes, a name in a later piece",
       {tool_chunk({{{"function", {{"arguments", "{}"}}}}}), tool_chunk({{{"id", ""}, {"function", {{"name", "afficher"}}}}})},
       {{"", "afficher", "{}"}}},
      {"an id in a later piece names the call it continues",
       {tool_chunk({{{"function", {{"name", "exporter_audio"}}}}}), tool_chunk({{{"id", "late"}}})},
       {{"", "exporter_audio", ""}, {"late", "", ""}}},
      {"two calls in one chunk, pieces of other shapes skipped",
       {tool_chunk({{{"id", "x"}, {"function", {{"name", 7}, {"arguments", 1}}}},
                    {{"id", "y"}, {"function", {{"name", "ignorer"}}}}}),
        tool_chunk("pas une liste"), Json{{"choices", Json::array()}}, Json("texte")},
       {{"x", "", ""}, {"y", "ignorer", ""}}},
  };
  for (const Case& c : cases) {
    StreamedAnswer answer;
    // Fed one chunk at a time into the same answer, because a continuing piece is understood only
    // from the calls before it.
    for (const Json& chunk : c.chunks) fold_delta(answer, chunk);
    EXPECT_EQ(answer.calls, c.calls) << c.name;
    // Tool pieces and malformed chunks must leave the spoken text empty.
    EXPECT_EQ(answer.answer, "") << c.name;
  }
}

TEST(AnswerStream, ChunksBringTextPartsAndTheLastUsage) {
  StreamedAnswer answer;
  fold_delta(answer, {{"usage", {{"total_tokens", 5}}}, {"choices", {{{"delta", {{"content", "Un"}}}}}}});
  // A null usage keeps the 5 received earlier. Content may also be a list of parts: those with
  // text are joined in order and the image part is skipped.
  fold_delta(answer, {{"usage", nullptr},
                      {"choices", {{{"delta", {{"content", {{{"text", " deux"}}, {{"type", "image"}}, {{"text", " trois"}}}}}}}}}});
  // Content that is neither a string nor a list adds nothing.
  fold_delta(answer, {{"choices", {{{"delta", {{"content", 4}}}}}}});
  EXPECT_EQ(answer.answer, "Un deux trois");
  EXPECT_EQ(answer.usage, (Json{{"total_tokens", 5}}));
  // A chunk without choices still replaces the usage.
  fold_delta(answer, {{"usage", {{"total_tokens", 9}}}});
  EXPECT_EQ(answer.usage, (Json{{"total_tokens", 9}}));
}

TEST(AnswerStream, ASupersededTurnStillSendsTheSentencesOfItsChunkThenStops) {
  std::atomic<std::uint64_t> current{4};
  StreamedAnswer answer;
  bool first_sent = false;
  float first_seconds = -1;
  Texts scripts;
  PageCallback page = [&](std::string script) { scripts.push_back(std::move(script)); };
  // The context refers to the locals above, so the checks can follow the flags and the scripts
  // between calls. The 12 comes back as the first argument of each script; the 4 is the turn,
  // which is current as long as it equals the atomic.
  ChunkContext context{answer, first_sent, first_seconds, 0.0, page, 12, 4, current};

  // No sentence end yet: the text is kept, nothing is sent and the stream goes on.
  EXPECT_TRUE(on_chat_chunk(context, text_chunk("Voici le début")));
  EXPECT_TRUE(scripts.empty());
  EXPECT_FALSE(first_sent);
  // Completes a sentence of 29 characters, which is sent at once; "Puis la suite" stays in the
  // answer for the next chunk.
  EXPECT_TRUE(on_chat_chunk(context, text_chunk(" de la réponse. Puis la suite")));
  EXPECT_TRUE(first_sent);
  // Changed from -1 by the first sentence sent, measured from the start time 0.0 in the context.
  EXPECT_GT(first_seconds, 0.0f);
  current = 5;  // "ask-cancel"
  // The turn is now 4 against a current 5. The chunk is still added and its completed sentence
  // sent before false ends the stream; "Et" is never sent.
  EXPECT_FALSE(on_chat_chunk(context, text_chunk(" de cette réponse. Et")));
  EXPECT_EQ(scripts, (Texts{"reader.answerText(12,\"Voici le début de la réponse.\")",
                            "reader.answerText(12,\"Puis la suite de cette réponse.\")"}));
}
