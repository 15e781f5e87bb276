// The extension server alone, for bench/http_load.sh and bench/hostile_load.py: serves a fresh
// state from DATA_DIR on 127.0.0.1:PORT (0: any free port, printed as "port N"); SIGUSR1 runs
// sync_now.
//
// usage: extension_server_bench PORT DATA_DIR [MODE]
//   MODE wendle (default)  serve_extensions as the program runs it
//        unchecked         the same without the check of who connects (only here: the program
//                          always checks)
//        fresh             the same handler, each request on a thread with a fresh 2 MiB stack
//                          (the way requests were served before stacks were pooled)
//        bare              no work at all: the hello body as a constant, each request on a
//                          thread with a fresh 2 MiB stack (the same model of one thread per
//                          request, with nothing of Wendle's own)
//        bare-pooled       the same on pooled stacks
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/core.h"
#include "platform/http/http_server.h"
#include "platform/os/detached_thread.h"
#include "platform/os/pooled_thread.h"
#include "server/extension_api.h"
#include "server/extension_server.h"

namespace {

using namespace wendle;

// Requests of the layer, each handed to a thread of its own by `start`.
template <typename Start, typename Handle>
void serve_with(std::unique_ptr<HttpServer> server, Start start, Handle handle) {
  for (;;) {
    auto request = server->next();
    if (!request) return;
    auto owned = std::make_shared<HttpRequest>(std::move(*request));
    (void)start([owned, handle] { handle(std::move(*owned)); });
  }
}

void answer_constant(HttpRequest request) {
  static const std::string body = R"({"app":"wendle","rev":0,"ver":"0.1.0"})";
  (void)request.respond(json_response(body, 200));
}

Status fresh_thread(std::function<void()> body) {
  return start_detached_thread(std::move(body), kDefaultThreadStackBytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s PORT DATA_DIR [wendle|unchecked|fresh|bare|bare-pooled]\n",
                 argv[0]);
    return 2;
  }
  const std::string_view mode = argc == 4 ? argv[3] : "wendle";
  // Block SIGUSR1 before any thread starts, so that only the waiting thread below takes it.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::filesystem::path data_dir = argv[2];
  std::filesystem::create_directories(data_dir / "backups");
  init_core(data_dir, State{}, false);
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const bool checked = mode == "wendle" || mode == "fresh";
  auto server = checked ? listen_for_extensions(port) : HttpServer::listen(port);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  set_port((*server)->port());
  std::printf("port %u\n", static_cast<unsigned>((*server)->port()));
  std::fflush(stdout);

  std::thread([signals] {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) == 0) sync_now();
    }
  }).detach();
  if (mode == "fresh") {
    serve_with(std::move(*server), fresh_thread,
               [](HttpRequest request) { handle_request(std::move(request)); });
  } else if (mode == "bare") {
    serve_with(std::move(*server), fresh_thread, answer_constant);
  } else if (mode == "bare-pooled") {
    serve_with(std::move(*server), start_pooled_thread, answer_constant);
  } else {
    serve_extensions(std::move(*server));
  }
  return 1;
}
