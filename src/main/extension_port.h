#pragma once
// Binding the extension server to the first free port of EXTENSION_PORTS.
#include <array>
#include <cstdint>

namespace wendle {

inline constexpr std::array<std::uint16_t, 3> EXTENSION_PORTS = {47811, 47812, 47813};

// Listens on the first port that binds, starts the thread serving it and records the port in
// Core; with none free, logs so and records no port. Needs Core.
void start_extension_server();

}  // namespace wendle
