#include "app/startup_win.h"

#include <windows.h>

#include <future>
#include <string>

#include "app/app_state.h"
#include "app/reader_phase_win.h"
#include "app/shell_hooks.h"
#include "app/surface.h"
#include "app/surface_win.h"
#include "app/windows_win.h"
#include "common/json.h"
#include "common/platform.h"
#include "common/win_text.h"
#include "core/fault.h"
#include "core/log.h"
#include "core/page_calls.h"
#include "core/script_queue.h"
#include "core/settings.h"
#include "core/system_programs_win.h"
#include "core/themes.h"
#include "reader/onboarding.h"
#include "reader/webview2_loader.h"

namespace {

const wchar_t* const INSTANCE_MUTEX = L"LirelleSingleInstance";
const DWORD BUBBLE_EX_STYLE = WS_EX_TOPMOST | WS_EX_ACCEPTFILES | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE;

// True when another instance holds the name. The handle is never closed: the name lives as long
// as this process does.
bool another_instance_runs() {
  SetLastError(ERROR_SUCCESS);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, INSTANCE_MUTEX);
  return mutex && GetLastError() == ERROR_ALREADY_EXISTS;
}

void hand_over_to_running_instance() {
  log_info("app", "Deuxième lancement : la bulle déjà ouverte affiche le lecteur.");
  HWND running = FindWindowW(BUBBLE_CLASS, nullptr);
  if (!running) return;
  DWORD owner = 0;
  GetWindowThreadProcessId(running, &owner);
  // The running instance brings its reader to the front when it handles the message.
  AllowSetForegroundWindow(owner);
  PostMessageW(running, WM_SHOW_READER, 0, 0);
}

std::string executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return "";
    if (length < buffer.size()) return win::narrow(std::wstring_view(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

// The system's version comes from a child process (0.1 to 0.2 s under Wine): it is asked for on a
// thread of its own while the bubble is made and shown.
std::future<std::string> ask_system_version() {
  return std::async(std::launch::async, [] {
    try {
      return system_version_text();
    } catch (...) {
      return std::string();
    }
  });
}

// Written once the version is known; nothing is logged before them, so they stay the first lines,
// and the fault hook comes right after them.
void log_startup_lines(std::future<std::string>& system_version, const Json& settings) {
  std::string version = system_version.get();
  Result<std::string> runtime = webview2_runtime_version();
  std::string webview = runtime ? *runtime : "absent (" + runtime.error() + ")";
  log_info("app", "Démarrage d'Lirelle " LIRELLE_VERSION " (processus " + std::to_string(platform::process_id()) +
                      ", " + executable_path() + "). " + version + ". WebView2 " + webview + ".");
  log_info("app", "Paramètres : " + json_compact(settings));
  install_fault_hook();
}

void register_bubble_class(HINSTANCE instance) {
  WNDCLASSEXW bubble_class{};
  bubble_class.cbSize = sizeof(bubble_class);
  bubble_class.style = 0;
  bubble_class.lpfnWndProc = bubble_wnd_proc;
  bubble_class.hInstance = instance;
  bubble_class.hCursor = LoadCursorW(nullptr, IDC_HAND);
  bubble_class.lpszClassName = BUBBLE_CLASS;
  RegisterClassExW(&bubble_class);  // a failure shows as a failed window creation
}

ScreenRect primary_work_area() {
  RECT area{0, 0, 0, 0};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return {area.left, area.top, area.right, area.bottom};
}

// The first frame, drawn while the window is still hidden.
void first_tick(HWND bubble) {
  if (shell_hooks().on_tick) return shell_hooks().on_tick();
  StateWrite state = write_state();
  if (!state) return;
  draw_placeholder_frame(state->frame, theme_style(stored_theme()));
  present_surface(*state, bubble, std::nullopt);
}

void create_reader_at_startup(const ScreenRect& work_area) {
  ReaderCreation made = create_and_install_reader(work_area);
  if (made.outcome == ReaderCreation::Outcome::failed)
    log_error("app", "Lecteur (WebView2) non créé au démarrage : " + made.error);
}

void start_onboarding_on_first_start() {
  Json onboarded = get_setting("onboarded");
  if (onboarded.is_boolean() && onboarded.get<bool>()) return;
  log_info("app", "Premier démarrage : configuration guidée.");
  queue_script(page_call::onboarding(onboarding_texts_json()));
  // A click on the bubble during the reader's creation may have started the opening already.
  {
    StateRead state = read_state();
    if (!state || state->phase != Phase::Idle) return;
  }
  if (shell_hooks().open_reader) shell_hooks().open_reader();
}

}  // namespace

int run_application() {
  if (another_instance_runs()) {
    hand_over_to_running_instance();
    return 0;
  }
  std::future<std::string> system_version = ask_system_version();
  Json settings = load_settings();  // migrates an older settings folder before anything reads it

  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  float scale = static_cast<float>(GetDpiForSystem()) / 96.0f;

  PANEL_RGB = theme_panel_rgb(stored_theme());
  auto percent = static_cast<std::uint32_t>(stored_avatar_size());
  const ShellHooks& hooks = shell_hooks();
  std::shared_ptr<Bubble> bubble;
  std::uint32_t side = canvas_side(scale, percent);
  if (hooks.new_bubble) {
    bubble = hooks.new_bubble(scale, percent);
    if (bubble && hooks.bubble_side) side = hooks.bubble_side(*bubble);
  }

  HINSTANCE instance = GetModuleHandleW(nullptr);
  register_bubble_class(instance);
  ScreenRect work_area = primary_work_area();
  ScreenPoint position = bubble_position(work_area, side);
  HWND window = CreateWindowExW(BUBBLE_EX_STYLE, BUBBLE_CLASS, L"Lirelle", WS_POPUP, position.x, position.y,
                                static_cast<int>(side), static_cast<int>(side), nullptr, nullptr, instance, nullptr);
  if (!window) {
    log_startup_lines(system_version, settings);
    fault("CreateWindowExW failed");
  }
  BUBBLE_HWND.store(window);
  set_script_waker(wake_bubble_for_scripts);

  // Files dropped from less privileged processes.
  ChangeWindowMessageFilterEx(window, WM_DROPFILES, MSGFLT_ALLOW, nullptr);
  ChangeWindowMessageFilterEx(window, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  ChangeWindowMessageFilterEx(window, 0x0049, MSGFLT_ALLOW, nullptr);
  if (hooks.register_drop_target) hooks.register_drop_target(window);  // on failure only WM_DROPFILES works

  auto state = std::make_unique<AppState>();
  state->phase = Phase::Idle;
  state->bubble = std::move(bubble);
  state->side = side;
  state->frame = make_frame(1, 1);
  state->last_tick = platform::monotonic_seconds();
  state->bubble_window = window;
  state->memory_dc = CreateCompatibleDC(nullptr);
  state->bubble_pos = position;
  state->scale = scale;
  resize_surface(*state, static_cast<std::int32_t>(side), static_cast<std::int32_t>(side));
  install_app_state(std::move(state));

  first_tick(window);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  log_startup_lines(system_version, settings);
  SetTimer(window, TICK_TIMER, 10, nullptr);

  create_reader_at_startup(work_area);
  start_onboarding_on_first_start();

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
