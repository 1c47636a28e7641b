#pragma once
// Page snapshots taken from the web view: a PNG capture into a memory stream, read back and decoded
// with WIC. Every failure gives no picture, silently: the card is then drawn with the picture held
// before, or in the panel colour. UI thread only. Windows builds only.
#include <objidl.h>

#include <functional>
#include <memory>

#include "reader/snapshot.h"
#include "reader/webview2.h"

// Gets the decoded picture, or null when the capture or its decoding failed. Called once, on the
// UI thread, through the message loop.
using SnapshotDone = std::function<void(std::shared_ptr<PageSnapshot> snapshot)>;

// Starts a PNG capture of the view. False when it could not start; done is then never called.
bool capture_page_snapshot(ICoreWebView2* view, SnapshotDone done);

// The whole PNG in the stream (read from its start, wherever the stream stands), decoded.
std::shared_ptr<PageSnapshot> read_snapshot_png(IStream* stream);

// PNG bytes decoded into premultiplied RGBA; null for anything but a PNG of a size that fits.
std::shared_ptr<PageSnapshot> decode_snapshot_png(const std::uint8_t* bytes, std::size_t size);
