// The voice agent's own time: building the request for a document at the text limit, and what the
// program adds between the end of a question and its first sentence going to the page, over the
// service's own time to that sentence (the exchange is replaced by one that waits a fixed time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "agent/turn.h"
#include "common/platform.h"
#include "mistral/http.h"

namespace {

constexpr double SERVICE_SECONDS = 0.1;  // the stand-in service's time to its first sentence

// About 400,000 characters of French text, accented letters included.
std::string long_text() {
  const std::string paragraph =
      "La mairie invite les habitants à une réunion publique le jeudi douze mars, à dix-huit heures, dans la "
      "salle des fêtes. On y parlera des travaux de la place du marché et du nouveau jardin partagé.\n\n";
  std::string text;
  while (text.size() < AGENT_TEXT_LIMIT + 20'000) text += paragraph;
  return text;
}

void open_long_document() {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "lirelle-agent-bench";
  std::filesystem::create_directories(folder);
  platform::set_env("APPDATA", platform::path_to_utf8(folder));
  platform::set_env("MISTRAL_API_KEY", "bench-key");
  start_conversation(1, "long.txt");
  set_document_text(1, long_text());
  std::lock_guard<std::mutex> hold(conversation_lock());
  for (int i = 0; i < 10; ++i)
    conversation().history.push_back({{"role", i % 2 ? REPLY_ROLE : "user"}, {"content", "Une question et sa réponse."}});
}

const char* const QUESTION_STATE = R"({"id":1,"text":"De quoi parle le chapitre deux ?","state":{
  "titles":["Présentation","Réunion publique","Travaux de la place","Inscriptions"],"section":2,"done":true,
  "held":true,"settings":"vitesse de lecture 1 fois, de 0,75 à 2 fois"}})";

void BM_AgentRequestOf400kCharacters(benchmark::State& state) {
  open_long_document();
  std::string user = user_text(read_ask(Json::parse(QUESTION_STATE)).state, 0, "De quoi parle le chapitre deux ?");
  size_t printed = 0;
  for (auto _ : state) {
    std::lock_guard<std::mutex> hold(conversation_lock());
    Json body = chat_request(conversation(), user);
    benchmark::DoNotOptimize(body);
  }
  std::lock_guard<std::mutex> hold(conversation_lock());
  printed = json_compact(chat_request(conversation(), user)).size();
  state.counters["body_bytes"] = static_cast<double>(printed);
}
BENCHMARK(BM_AgentRequestOf400kCharacters)->Unit(benchmark::kMillisecond)->Iterations(20);

// The streamed reply: the first sentence in the first read, the rest in the second.
class TwoReads : public ReplyBody {
 public:
  int status() const override { return 200; }
  std::string content_type() const override { return "text/event-stream"; }
  Result<std::string> read_some() override {
    static const char* const PIECES[] = {
        "data: {\"choices\":[{\"delta\":{\"content\":\"La réunion publique a lieu jeudi à dix-huit heures. \"}}]}\n\n",
        "data: {\"choices\":[{\"delta\":{\"content\":\"Je reprends la lecture ?\"}}]}\n\ndata: [DONE]\n\n", ""};
    return std::string(PIECES[next_ < 2 ? next_++ : 2]);
  }

 private:
  int next_ = 0;
};

// From the question to its first answerText, less the service's fixed time.
void BM_AgentAddedTimeToFirstSentence(benchmark::State& state) {
  open_long_document();
  set_http_exchange([](const HttpRequest& request) -> Result<std::unique_ptr<ReplyBody>> {
    benchmark::DoNotOptimize(request.body.data());
    std::this_thread::sleep_for(std::chrono::duration<double>(SERVICE_SECONDS));
    return std::unique_ptr<ReplyBody>(std::make_unique<TwoReads>());
  });
  Json ask = Json::parse(QUESTION_STATE);
  double worst = 0;
  for (auto _ : state) {
    {
      // Each question starts from the same history.
      std::lock_guard<std::mutex> hold(conversation_lock());
      conversation().history.resize(10);
    }
    double started = platform::monotonic_seconds(), first = 0;
    std::uint64_t turn = AGENT_TURN.fetch_add(1) + 1;
    (void)run_turn(turn, ask, [&](std::string script) {
      if (first == 0 && script.starts_with("reader.answerText")) first = platform::monotonic_seconds();
    });
    double added = first - started - SERVICE_SECONDS;
    worst = std::max(worst, added);
    state.SetIterationTime(added);
  }
  set_http_exchange({});
  state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_AgentAddedTimeToFirstSentence)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
