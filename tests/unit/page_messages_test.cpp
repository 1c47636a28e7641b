// Every page message: what reaches the log, which action it starts, what it stores and what it
// answers to the page. The actions of the other pieces are recorded through the shell's hooks.
#include "app/page_messages.h"
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app_state.h"
#include "app/shell_hooks.h"
#include "common/json.h"
#include "common/platform.h"
#include "common/utf.h"
#include "core/script_queue.h"
#include "core/settings.h"
#include "core/themes.h"
#include "unit/log_reading.h"
#include "unit/temp_appdata.h"

namespace {

// Collects what the hooks do as short strings, in order of arrival. Hooks may run on threads
// started by the dispatcher, so the list is guarded by a lock and readers wait for it to fill.
class Recorder {
 public:
  void add(std::string action) {
    std::lock_guard<std::mutex> hold(lock_);
    actions_.push_back(std::move(action));
    changed_.notify_all();
  }
  // Waits (bounded) until the action and at least `at_least` others have been recorded; returns
  // everything recorded but it.
  std::vector<std::string> until(const std::string& last, size_t at_least = 0) {
    std::unique_lock<std::mutex> hold(lock_);
    // The list includes `last` itself, hence "greater than": with two other actions expected, at
    // least three entries must be present. Waiting for `last` alone would not do, because it may
    // overtake an action from a slower thread.
    bool seen = changed_.wait_for(hold, std::chrono::seconds(20), [&] {
      return std::find(actions_.begin(), actions_.end(), last) != actions_.end() && actions_.size() > at_least;
    });
    // A time-out marks the test as failed but goes on, so the caller's comparison still shows what
    // did arrive.
    EXPECT_TRUE(seen) << "never recorded: " << last;
    std::vector<std::string> others;
    for (const std::string& action : actions_)
      if (action != last) others.push_back(action);
    // Emptied for the next message, since one recorder serves all rows of a test.
    actions_.clear();
    return others;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> actions_;
};

// Request number 0 with the text "fin" occurs in no table row, so its action cannot be mistaken
// for that of a tested message.
const char* const SENTINEL_MESSAGE = "tts:0:fin";
const char* const SENTINEL_ACTION = "speak 0 fin";

// Connects every hook the dispatcher may call to the recorder.
void record_hooks(Recorder& recorder, bool close_answer = true) {
  ShellHooks& hooks = shell_hooks();
  // Starts from empty hooks so that nothing of an earlier setup remains. The lambdas below hold
  // the recorder by reference: it must outlive both the hooks and every thread that calls them.
  hooks = ShellHooks{};
  hooks.open_reader = [&recorder] { recorder.add("open_reader"); };
  hooks.request_close = [&recorder, close_answer](bool to_mini) {
    recorder.add(std::string("request_close ") + (to_mini ? "true" : "false"));
    // The answer decides what the dispatcher does next: on false it is expected to call
    // start_shrink itself.
    return close_answer;
  };
  hooks.start_shrink = [&recorder] { recorder.add("start_shrink"); };
  hooks.on_page_ready = [&recorder] { recorder.add("on_page_ready"); };
  hooks.resize_avatar = [&recorder](std::uint32_t percent) { recorder.add("resize_avatar " + std::to_string(percent)); };
  hooks.set_avatar_theme = [&recorder](const AvatarStyle& style) {
    // Styles are told apart by address, so the dispatcher must pass FORET_STYLE itself and not a
    // copy; anything else is recorded as braise.
    recorder.add(&style == &FORET_STYLE ? "set_avatar_theme foret" : "set_avatar_theme braise");
    return true;
  };
  // The tests send their messages from the thread that sets up the hooks, so this is the thread
  // speech must stay off.
  std::thread::id ui_thread = std::this_thread::get_id();
  hooks.speak_for_page = [&recorder, ui_thread](std::string text, std::uint64_t request) {
    EXPECT_NE(std::this_thread::get_id(), ui_thread) << "speech must run on its own thread";
    // Long texts by their length, so a failure stays readable.
    recorder.add("speak " + std::to_string(request) + " " +
                 (text.size() <= 40 ? text
                                    : std::to_string(utf::char_count(text)) + " chars " +
                                          std::to_string(text.size()) + " bytes"));
  };
  hooks.advance_agent_turn = [&recorder] { recorder.add("advance_agent_turn"); };
  hooks.start_turn = [&recorder](Json request, PageCall page) {
    // What the agent sends to the page must pass through the script queue, which holds calls until
    // the page is ready.
    EXPECT_EQ(page, &queue_script);
    recorder.add("start_turn " + json_compact(request));
  };
  hooks.reset_export = [&recorder] { recorder.add("reset_export"); };
  hooks.append_export_clip = [&recorder](const std::string& clip) { recorder.add("append_export_clip " + clip); };
  hooks.take_export = [&recorder](std::string name) -> std::function<void()> {
    // Taking and running are recorded separately, which shows that the dispatcher calls the
    // function it is given. That function copies the name because it runs after this hook has
    // returned.
    recorder.add("take_export " + name);
    return [&recorder, name] { recorder.add("run_export " + name); };
  };
  hooks.run_support_report = [&recorder](std::string payload) { recorder.add("support " + payload); };
}

// Flushes as if the page were ready, so it returns everything still waiting and leaves the queue
// empty.
std::vector<std::string> take_queued_scripts() {
  std::vector<std::string> scripts;
  flush_script_queue(true, [&](const std::string& script) { scripts.push_back(script); });
  return scripts;
}

std::string repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// One message and all its expected effects. An empty list or object is an expectation too: nothing
// logged, no action, no setting stored, no answer to the page.
struct Case {
  std::string message;
  std::vector<std::string> log;      // lines after their time stamps
  std::vector<std::string> actions;  // in the order they happen
  Json settings = Json::object();    // settings.json afterwards
  // Only the beginnings are compared, but their number must match exactly.
  std::vector<std::string> answers = {};  // start of each queued page call
  // The expected PANEL_RGB afterwards. Each row starts from this same value, and only the row that
  // selects foret changes it.
  std::uint32_t panel = 0x1C1412;
};

// 2500 letters of two bytes each; the cut at 2000 characters leaves 4000 bytes. Both long texts
// must stay above the table, which uses them while it is being initialised.
const std::string LONG_TEXT = repeated("é", 2500);
// One character over the limit. The expected 2000 characters and 8000 bytes show that the cut
// counts whole code points, not bytes or UTF-16 units, and never splits a character.
const std::string ASTRAL_TEXT = repeated("\xF0\x9F\x98\x80", 2001);  // U+1F600, four bytes each

// The name ends at the first colon and the rest is kept whole, so "log:a:b" logs "a:b". A name
// that needs a value but comes without a colon is only logged. Malformed or overflowing numbers
// start no action and store nothing, whereas a valid avatar size out of range is clamped: 250
// gives 200 and 10 gives 60. A reading rate out of range is ignored, not clamped. For the key, the
// answer shows only its last four characters, or null once it is cleared.
const Case CASES[] = {
    // The page's own log: category "page", nothing else.
    {"log:Bonjour", {"INFO  [page] Bonjour"}, {}},
    {"log:a:b", {"INFO  [page] a:b"}, {}},
    {"log", {"INFO  [ipc] log"}, {}},
    // Speech requests: not logged; the number is an unsigned 64-bit decimal, the text is cut.
    {"tts:12:Bonjour : ça va ?", {}, {"speak 12 Bonjour : ça va ?"}},
    {"tts:+7:x", {}, {"speak 7 x"}},
    {"tts:3:", {}, {"speak 3 "}},
    {"tts:18446744073709551615:x", {}, {"speak 18446744073709551615 x"}},
    {"tts:-7:x", {}, {}},
    {"tts::x", {}, {}},
    {"tts:abc:x", {}, {}},
    {"tts: 5:x", {}, {}},
    {"tts:18446744073709551616:x", {}, {}},
    {"tts:5", {}, {}},
    {"tts:1:" + LONG_TEXT, {}, {"speak 1 2000 chars 4000 bytes"}},
    {"tts:2:" + ASTRAL_TEXT, {}, {"speak 2 2000 chars 8000 bytes"}},
    {"tts:4:" + repeated("\xF0\x9F\x98\x80", 2000), {}, {"speak 4 2000 chars 8000 bytes"}},
    {"tts", {"INFO  [ipc] tts"}, {}},
    // The key is never logged; the answer carries the settings.
    {"settings-key:sk-secret-4321", {"INFO  [ipc] settings-key (clé modifiée)"}, {}, Json::object(),
     {"reader.settings({\"avatar\":100,\"avatarRange\":[60,200],\"keyEnd\":\"4321\","}},
    {"settings-key: \t ", {"INFO  [ipc] settings-key (clé effacée)"}, {}, Json::object(),
     {"reader.settings({\"avatar\":100,\"avatarRange\":[60,200],\"keyEnd\":null,"}},
    {"settings-key:", {"INFO  [ipc] settings-key (clé effacée)"}, {}, Json::object(), {"reader.settings("}},
    {"settings-get", {"INFO  [ipc] settings-get"}, {}, Json::object(), {"reader.settings({\"avatar\":100,"}},
    {"settings-voice:voice_592", {"INFO  [ipc] settings-voice:voice_592"}, {}, {{"voice", "voice_592"}},
     {"reader.settings("}},
    // Avatar size: clamped to 60..200, stored, and applied also when the save fails.
    {"settings-avatar:250", {"INFO  [ipc] settings-avatar:250"}, {"resize_avatar 200"}, {{"avatar_size", 200}}},
    {"settings-avatar:10", {"INFO  [ipc] settings-avatar:10"}, {"resize_avatar 60"}, {{"avatar_size", 60}}},
    {"settings-avatar:+80", {"INFO  [ipc] settings-avatar:+80"}, {"resize_avatar 80"}, {{"avatar_size", 80}}},
    {"settings-avatar:4294967295", {"INFO  [ipc] settings-avatar:4294967295"}, {"resize_avatar 200"},
     {{"avatar_size", 200}}},
    {"settings-avatar:", {"INFO  [ipc] settings-avatar:"}, {}},
    {"settings-avatar:+", {"INFO  [ipc] settings-avatar:+"}, {}},
    {"settings-avatar:-80", {"INFO  [ipc] settings-avatar:-80"}, {}},
    {"settings-avatar:8x", {"INFO  [ipc] settings-avatar:8x"}, {}},
    {"settings-avatar:4294967296", {"INFO  [ipc] settings-avatar:4294967296"}, {}},
    // Reading rate: 0..7 stored, no answer.
    {"settings-rate:7", {"INFO  [ipc] settings-rate:7"}, {}, {{"rate", 7}}},
    {"settings-rate:0", {"INFO  [ipc] settings-rate:0"}, {}, {{"rate", 0}}},
    {"settings-rate:8", {"INFO  [ipc] settings-rate:8"}, {}},
    {"settings-rate:", {"INFO  [ipc] settings-rate:"}, {}},
    // Theme: exact codes only.
    {"settings-theme:foret", {"INFO  [ipc] settings-theme:foret"}, {"set_avatar_theme foret"}, {{"theme", "foret"}},
     {}, 0x0F1A14},
    {"settings-theme:braise", {"INFO  [ipc] settings-theme:braise"}, {"set_avatar_theme braise"},
     {{"theme", "braise"}}},
    {"settings-theme:Foret", {"INFO  [ipc] settings-theme:Foret"}, {}},
    {"settings-theme:foret ", {"INFO  [ipc] settings-theme:foret"}, {}},  // the log cuts trailing blanks
    // The reader's window life.
    {"close", {"INFO  [ipc] close", "INFO  [app] Lecteur fermé."}, {"request_close false"}},
    {"minimize", {"INFO  [ipc] minimize", "INFO  [app] Lecteur réduit en mini-lecteur."}, {"request_close true"}},
    {"reader-ready", {"INFO  [ipc] reader-ready"}, {"on_page_ready"}},
    {"onboarded", {"INFO  [ipc] onboarded"}, {}, {{"onboarded", true}}},
    // Agent, export, support.
    {"ask-cancel", {"INFO  [ipc] ask-cancel"}, {"advance_agent_turn"}},
    {"ask:{\"id\":3, \"text\":\"Bonjour\"}", {}, {"start_turn {\"id\":3,\"text\":\"Bonjour\"}"}},
    {"ask: [1] ", {}, {"start_turn [1]"}},
    {"ask:pas du JSON", {}, {"start_turn null"}},
    {"ask:{} x", {}, {"start_turn null"}},
    {"export-begin", {"INFO  [ipc] export-begin"}, {"reset_export"}},
    {"export-clip:SUQz", {}, {"append_export_clip SUQz"}},
    {"export-end:Rapport.pdf", {"INFO  [ipc] export-end:Rapport.pdf"}, {"take_export Rapport.pdf", "run_export Rapport.pdf"}},
    {"export-end:", {"INFO  [ipc] export-end:"}, {"take_export ", "run_export "}},
    {"support:{\"audio\":\"UklGRg==\"}", {"INFO  [app] Lecteur fermé."},
     {"request_close false", "support {\"audio\":\"UklGRg==\"}"}},
    // Anything else is only logged.
    {"drop", {"INFO  [ipc] drop"}, {}},
    {"Close", {"INFO  [ipc] Close"}, {}},
    {"expand", {"INFO  [ipc] expand"}, {}},
    {"inconnu:valeur", {"INFO  [ipc] inconnu:valeur"}, {}},
};

class PageMessages : public ::testing::Test {
 protected:
  // Puts the process-wide state in a known condition: recorded hooks, no application state, an
  // empty script queue and the starting colour. The table's messages are therefore handled without
  // an AppState.
  void SetUp() override {
    record_hooks(recorder);
    install_app_state(nullptr);
    take_queued_scripts();
    PANEL_RGB = 0x1C1412;
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so no hook is left pointing at a recorder
    // that is gone.
    shell_hooks() = ShellHooks{};
    install_app_state(nullptr);
    PANEL_RGB = 0x1C1412;
  }
  Recorder recorder;
};

TEST_F(PageMessages, EachMessageIsLoggedCarriedOutAndAnswered) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.message.substr(0, 40));
    // A new folder for each row, so that the log and settings.json contain only what this message
    // wrote.
    TempAppData appdata;
    PANEL_RGB = 0x1C1412;
    handle_page_message(c.message);
    // Log and scripts are read as soon as the call returns, so both must be produced before the
    // dispatcher comes back; only hook actions may arrive later from other threads.
    std::vector<std::string> log = todays_log_lines(appdata);
    std::vector<std::string> scripts = take_queued_scripts();
    // A speech request of its own tells when every thread started by the message has been seen.
    handle_page_message(SENTINEL_MESSAGE);
    // Passing the expected count makes the wait cover slow threads, and the comparison then also
    // catches a wrong order or an extra action seen by that time.
    EXPECT_EQ(recorder.until(SENTINEL_ACTION, c.actions.size()), c.actions);

    EXPECT_EQ(log, c.log);
    EXPECT_EQ(load_settings(), c.settings);
    EXPECT_EQ(PANEL_RGB, c.panel);
    // Must stop the test on a mismatch, as the loop below uses the same index for both lists.
    ASSERT_EQ(scripts.size(), c.answers.size());
    for (size_t i = 0; i < scripts.size(); ++i) {
      EXPECT_EQ(scripts[i].rfind(c.answers[i], 0), 0u) << scripts[i];
      EXPECT_EQ(scripts[i].find("secret"), std::string::npos) << "the key reached the page";
    }
  }
}

TEST_F(PageMessages, TheServiceKeyNeverReachesTheLog) {
  TempAppData appdata;
  handle_page_message("settings-key:sk-secret-4321");
  handle_page_message("settings-key:  sk-secret-4321  ");
  for (const std::string& line : todays_log_lines(appdata)) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  // One line for each message. Without this check the loop above would also pass on an empty log.
  EXPECT_EQ(todays_log_lines(appdata).size(), 2u);
}

TEST_F(PageMessages, ACloseWhoseCaptureCannotStartShrinksAtOnce) {
  // Replaces the hooks from SetUp; from here on request_close reports failure.
  record_hooks(recorder, /*close_answer=*/false);
  TempAppData appdata;
  // The support report runs on a thread of its own: wait for it too, or it could come after the
  // sentinel and outlive the recorder.
  struct Close {
    const char* message;
    // How many actions to wait for: request_close and start_shrink make two, and the support
    // message adds its own report as a third.
    size_t actions;
  } const CLOSES[] = {{"close", 2}, {"minimize", 2}, {"support:x", 3}};
  for (const Close& close : CLOSES) {
    SCOPED_TRACE(close.message);
    handle_page_message(close.message);
    handle_page_message(SENTINEL_MESSAGE);
    std::vector<std::string> actions = recorder.until(SENTINEL_ACTION, close.actions);
    // Guards the index below. Position 1 means the shrink directly follows the refused close,
    // ahead of any support report.
    ASSERT_GE(actions.size(), 2u);
    EXPECT_EQ(actions[1], "start_shrink");
  }
}

TEST_F(PageMessages, ExpandOpensTheReaderOnlyFromTheMiniPlayer) {
  // The reader opens only when the phase is Idle and a mini-player rectangle is set. The
  // "minimizing" row has the rectangle but the wrong phase, and "bubble alone" has the phase but
  // no rectangle.
  struct StateCase {
    const char* name;
    bool present;
    Phase phase;
    bool mini;
    bool opens;
  } const STATES[] = {
      {"mini-player", true, Phase::Idle, true, true},
      {"bubble alone", true, Phase::Idle, false, false},
      {"reader open", true, Phase::Open, false, false},
      {"minimizing", true, Phase::Minimizing, true, false},
      {"no state", false, Phase::Idle, false, false},
  };
  TempAppData appdata;
  for (const StateCase& s : STATES) {
    SCOPED_TRACE(s.name);
    std::unique_ptr<AppState> state;
    if (s.present) {
      state = std::make_unique<AppState>();
      state->phase = s.phase;
      // Setting the rectangle is what marks the mini-player as present; its coordinates play no
      // part in the expectation.
      if (s.mini) state->mini_rect = ScreenRect{1268, 866, 1768, 998};
    }
    // For "no state" this installs a null pointer, so the message must also be harmless without an
    // AppState.
    install_app_state(std::move(state));
    handle_page_message("expand");
    handle_page_message(SENTINEL_MESSAGE);
    EXPECT_EQ(recorder.until(SENTINEL_ACTION), s.opens ? std::vector<std::string>{"open_reader"}
                                                       : std::vector<std::string>{});
  }
}

TEST_F(PageMessages, ScriptsQueuedBeforeTheReaderExistsStayQueuedAtReaderReady) {
  TempAppData appdata;
  auto state = std::make_unique<AppState>();
  state->page_ready = true;  // but no reader window yet
  install_app_state(std::move(state));
  queue_script("reader.start(\"a.pdf\")");
  handle_page_message("reader-ready");
  // The helper flushes as if ready, so finding the script here proves that reader-ready did not
  // take it out of the queue while there was no window to run it in.
  EXPECT_EQ(take_queued_scripts(), std::vector<std::string>{"reader.start(\"a.pdf\")"});
}

TEST_F(PageMessages, AFailedSaveOfTheFinishedSetUpIsLogged) {
  TempAppData appdata;
  // A folder where the temporary settings file must go makes every save fail.
  std::filesystem::create_directories(appdata.app_folder() / "settings.json.tmp" / "x");
  handle_page_message("onboarded");
  std::vector<std::string> log = todays_log_lines(appdata);
  // Both entries are read by index below, so a shorter log must end the test here.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "INFO  [ipc] onboarded");
  // Only the start of the entry is compared; whatever follows the sentence is left open.
  EXPECT_EQ(log[1].rfind("ERROR [app] Fin de la configuration guidée non enregistrée : Je n'arrive pas à "
                         "enregistrer le réglage.",
                         0),
            0u)
      << log[1];
  // A null value means the setting is absent: the failed save left nothing behind that would count
  // the set-up as finished.
  EXPECT_EQ(get_setting("onboarded"), Json());
}

TEST(ParseUnsigned, AcceptsAPlusAndDigitsThatFit) {
  struct Row {
    const char* text;
    // The limit is inclusive: with a maximum of 10, "10" is accepted and "11" is not.
    std::uint64_t max;
    std::optional<std::uint64_t> value;
  } const ROWS[] = {
      {"0", 10, 0},          {"+9", 10, 9},       {"10", 10, 10},    {"11", 10, std::nullopt},
      {"", 10, std::nullopt}, {"+", 10, std::nullopt}, {"-1", 10, std::nullopt}, {"1 ", 10, std::nullopt},
      {"4294967295", 4294967295u, 4294967295u}, {"4294967296", 4294967295u, std::nullopt},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX}, {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"00012", 100, 12},
  };
  // Refusal gives no value, never a clamped or wrapped one: 18446744073709551616 is one more than
  // 64 bits can hold and would otherwise wrap to 0. Leading zeros are allowed, but a lone plus
  // sign, a minus sign or a trailing blank is not.
  for (const Row& row : ROWS) EXPECT_EQ(parse_unsigned(row.text, row.max), row.value) << row.text;
}

}  // namespace
