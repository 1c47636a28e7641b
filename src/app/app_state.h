#pragma once
// AppState: the UI thread's one record of everything that belongs to the windows. It lives in a
// slot local to the UI thread. Window procedures are entered again inside nested waits (the move
// loop, the menu, the reader's creation, message boxes), so every access is a checked borrow:
// shared to read, exclusive to change, released before anything that may come back here.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/geometry.h"
#include "raster/raster.h"

struct Bubble;        // the avatar model
struct ReaderWindow;  // the reader window and its web view
struct PageSnapshot;  // the last image of the page

enum class Phase : std::int32_t { Idle = 0, Opening = 1, Open = 2, Closing = 3, Minimizing = 4 };

// Premultiplied B, G, R, A, 8 bits a channel, rows top to bottom, no padding: the rasteriser's
// order and a 32-bit DIB's. On Windows the pixels are the DIB section's own, so a frame is drawn
// where the layered window takes it from; without one (tests) the frame holds them.
struct FrameImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> owned;  // empty when the pixels are the DIB's
  std::uint8_t* dib = nullptr;
  std::uint8_t* bgra() { return dib ? dib : owned.data(); }
  const std::uint8_t* bgra() const { return dib ? dib : owned.data(); }
  std::size_t bytes() const { return std::size_t(width) * height * 4; }
  // Rows [drawn_top, drawn_bottom) may hold drawn pixels and the others are transparent, so the next
  // animation frame draws only these and its own. A new frame has none.
  std::int32_t drawn_top = 0, drawn_bottom = 0;
  // The card's own pixels among them, when the last frame was the card alone: the next such frame
  // leaves them as they are.
  raster::HeldRuns held;
  void drawn_everywhere() {
    drawn_top = 0, drawn_bottom = std::int32_t(height);
    held.forget();
  }
};

struct AppState {
  Phase phase = Phase::Idle;
  double phase_start = 0;  // monotonic seconds; read only outside Idle
  std::shared_ptr<Bubble> bubble;
  // The Bubble's canvas side: the bubble window's width and height. Kept beside the model so the
  // shell's window work needs nothing else of it.
  std::uint32_t side = 0;
  FrameImage frame;
  std::shared_ptr<ReaderWindow> reader;
  std::shared_ptr<PageSnapshot> snapshot;
  // Grows whenever the snapshot is dropped for a fresh page; a capture started before that belongs
  // to the old page and stores nothing.
  std::uint64_t snapshot_epoch = 0;
  double last_tick = 0;
  std::optional<double> close_requested;
  // Window-system handles (HWND, HDC, HBITMAP) as plain values; never released with the record.
  void* bubble_window = nullptr;
  void* memory_dc = nullptr;
  void* dib = nullptr;
  std::uint8_t* dib_bits = nullptr;
  ScreenRect transition_box;
  ScreenPoint bubble_pos;
  ScreenRect reader_rect;
  std::optional<ScreenRect> mini_rect;
  float scale = 1;
  bool page_ready = false;
  bool pending_minimize = false;
  // The opening's card once grown, with the page picture it shows, when that frame is on screen:
  // it stays the same until the reader shows, so it is not drawn and presented again.
  std::optional<const PageSnapshot*> grown_card_shown;
};

// A borrow of the record for one operation. Empty (false) when the record is absent.
template <bool EXCLUSIVE>
class StateBorrow {
 public:
  using Record = std::conditional_t<EXCLUSIVE, AppState, const AppState>;
  StateBorrow() = default;
  explicit StateBorrow(AppState* state);
  StateBorrow(StateBorrow&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
  StateBorrow& operator=(StateBorrow&& other) noexcept;
  ~StateBorrow() { release(); }

  explicit operator bool() const { return state_ != nullptr; }
  Record* operator->() const { return state_; }
  Record& operator*() const { return *state_; }
  // Ends the borrow early, before a call that may take the record again.
  void release();

 private:
  AppState* state_ = nullptr;
};

using StateRead = StateBorrow<false>;
using StateWrite = StateBorrow<true>;

// Shared borrow; an internal fault while the record is taken exclusively.
StateRead read_state();
// Exclusive borrow; an internal fault while the record is taken at all.
StateWrite write_state();
// Exclusive borrow, or empty when the record is taken already (or absent).
StateWrite try_write_state();

// Moves a finished record into the calling thread's slot, dropping what it held (null empties it).
void install_app_state(std::unique_ptr<AppState> state);
// Forgets the page's picture, so that the next animation shows the page as it is then; captures
// started before this store nothing.
void drop_snapshot(AppState& state);
// The page's picture replaced (or dropped): the frame forgets the card's pixels it held of the one
// before, since a later picture may take a freed one's address.
void replace_snapshot(AppState& state, std::shared_ptr<PageSnapshot> snapshot);

// Stores a newly created reader window in the record; the record must exist (internal fault "app").
void install_reader(std::shared_ptr<ReaderWindow> reader);

// UI thread: hands every queued page script, in order, to the reader's web view once the page has
// said "reader-ready" and the reader exists; until then they stay queued.
void flush_scripts();
