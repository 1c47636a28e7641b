#pragma once
// The bridge mode of the stand-in runtime: when LIRELLE_WEBVIEW2_BRIDGE holds a loopback port, the
// views talk to a bridge process on the Linux side, which shows the page in a real browser.
// One line per message: fields separated by tabs, each field escaped (\\, \t, \n, \r); bytes in Base64.
#include <string>
#include <vector>

namespace bridge {

using Fields = std::vector<std::string>;

// The port, or 0 when the bridge mode is off.
int port();
// Connects once (the first call), and starts the thread that reads the bridge's lines. Each line
// read is handed to the UI thread by posting `message` to `window`. False when the bridge cannot be
// reached.
bool connect(void* window, unsigned message);
void send(const Fields& fields);
// The lines read so far and not yet taken (UI thread).
std::vector<Fields> take();

}  // namespace bridge
