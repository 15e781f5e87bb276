// The extension server alone, for bench/http_load.sh: serves a fresh state from DATA_DIR on
// 127.0.0.1:PORT (0: any free port, printed as "port N"); SIGUSR1 runs sync_now.
// usage: extension_server_bench PORT DATA_DIR
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/core.h"
#include "platform/http/http_server.h"
#include "server/extension_server.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT DATA_DIR\n", argv[0]);
    return 2;
  }
  // Block SIGUSR1 before any thread starts, so that only the waiting thread below takes it.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::filesystem::path data_dir = argv[2];
  std::filesystem::create_directories(data_dir / "backups");
  wendle::init_core(data_dir, wendle::State{}, false);
  auto server = wendle::HttpServer::listen(static_cast<std::uint16_t>(std::atoi(argv[1])));
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  wendle::set_port((*server)->port());
  std::printf("port %u\n", static_cast<unsigned>((*server)->port()));
  std::fflush(stdout);

  std::thread([signals] {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) == 0) wendle::sync_now();
    }
  }).detach();
  wendle::serve_extensions(std::move(*server));
  return 1;
}
