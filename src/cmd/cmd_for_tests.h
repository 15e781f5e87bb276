#pragma once
// What tests need of src/cmd beyond the program's own use; of src/ only src/cmd includes it
// (scripts/check-layers.sh).

namespace wendle {

// Forgets the macOS version remembered for the run, so that the next macos_major_version asks
// "sw_vers" again.
void forget_macos_version_for_tests();

}  // namespace wendle
