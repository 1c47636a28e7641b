#pragma once
// The page's pictures for the card: the first one, taken once the page is ready and kept only when
// none is held, and the one of each close or minimise, which replaces it and which the shrink waits
// for. Each capture remembers the snapshot epoch it was started in. UI thread only. Windows builds only.
#include <memory>

#include "reader/reader_window.h"
#include "reader/snapshot.h"

// False when the capture could not start: the caller shrinks at once.
bool capture_snapshot_for_close(ReaderWindow& reader);
// The result is not needed: without a first picture the card is drawn in the panel colour.
bool capture_first_snapshot(ReaderWindow& reader);
