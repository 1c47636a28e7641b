/*
 * Joins the UI thread to a loopback TCP link. connect() opens the socket once and starts a
 * detached reader, which cuts the incoming bytes into lines, queues them and posts a window
 * message; the UI thread then empties the queue with take(). send() writes one escaped line. One
 * mutex guards both the socket handle and the queue.
 */
#include "stand-ins/webview2/bridge_link.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace bridge {
namespace {

std::mutex lock;
SOCKET link = INVALID_SOCKET;
std::vector<Fields> inbox;

std::string escape(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Undoes escape(). An empty line still gives one empty field, so from_bridge can read line[0]. A
// backslash before any other character yields that character, which also covers the doubled
// backslash.
Fields split(const std::string& line) {
  Fields fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char next = line[++i];
      fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

void read_lines(SOCKET from, HWND window, UINT message) {
  std::string pending;
  char buffer[65536];
  for (;;) {
    int got = recv(from, buffer, sizeof buffer, 0);
    if (got <= 0) return;  // the bridge has gone: the view stays as it is
    pending.append(buffer, static_cast<size_t>(got));
    size_t start = 0, end;
    bool any = false;
    // What follows the last newline stays in pending: after "a\nb" the a is queued and the b waits
    // for the next read.
    while ((end = pending.find('\n', start)) != std::string::npos) {
      std::lock_guard<std::mutex> hold(lock);
      inbox.push_back(split(pending.substr(start, end - start)));
      start = end + 1;
      any = true;
    }
    pending.erase(0, start);
    // One post covers the batch, since take() empties the whole queue.
    if (any) PostMessageW(window, message, 0, 0);
  }
}

}  // namespace

int port() {
  const char* text = std::getenv("LIRELLE_WEBVIEW2_BRIDGE");
  int value = text ? std::atoi(text) : 0;
  return value > 0 && value < 65536 ? value : 0;
}

bool connect(void* window, unsigned message) {
  std::lock_guard<std::mutex> hold(lock);
  if (link != INVALID_SOCKET) return true;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(s);
    return false;
  }
  link = s;
  std::thread(read_lines, s, static_cast<HWND>(window), static_cast<UINT>(message)).detach();
  return true;
}

void send(const Fields& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += '\t';
    line += escape(fields[i]);
  }
  line += '\n';
  std::lock_guard<std::mutex> hold(lock);
  if (link == INVALID_SOCKET) return;
  size_t sent = 0;
  // A call may accept only part of the line; the lock is held throughout so that lines cannot mix.
  while (sent < line.size()) {
    int n = ::send(link, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::vector<Fields> take() {
  std::vector<Fields> taken;
  std::lock_guard<std::mutex> hold(lock);
  // Swapping frees the lock before the lines are handled; their handlers call send(), which takes
  // the same mutex.
  taken.swap(inbox);
  return taken;
}

}  // namespace bridge
