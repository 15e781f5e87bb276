#pragma once
// The UI language, chosen from the system's preferred languages.
#include <string_view>

namespace wendle {

// True (Brazilian Portuguese) when the text before the first "," of the output of
// "defaults read -g AppleLanguages", decoded as UTF-8, contains "pt" (case-sensitive).
bool portuguese_from_languages(std::string_view defaults_output);

// Runs "defaults" from PATH and decides from its standard output, whatever its exit status;
// English when it cannot be started.
bool detect_portuguese();

}  // namespace wendle
