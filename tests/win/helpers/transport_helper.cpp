// Sends one recognition request in a fresh process, so that the proxy variables it inherits are the
// ones its HTTP client is built with. Usage: transport_helper BASE_URL; exit code 0 when it succeeded.
#include <windows.h>

#include <cstdio>

#include "common/win_text.h"
#include "mistral/transport.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  set_service_base_url(win::narrow(argv[1]));
  Result<Json> reply = post_json("ocr", Json{{"model", "mistral-ocr-latest"}});
  if (!reply) {
    std::fprintf(stderr, "%s\n", reply.error().c_str());
    return 1;
  }
  return 0;
}
