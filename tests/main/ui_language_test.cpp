#include "main/ui_language.h"

#include <gtest/gtest.h>

#include <string>

namespace wendle {
namespace {

// Outputs of "defaults read -g AppleLanguages": only the text before the first comma counts.
TEST(UiLanguage, DecidedFromTheFirstEntryOnly) {
  struct Case {
    std::string output;
    bool pt;
  };
  const Case cases[] = {
      {"(\n    \"pt-BR\",\n    \"en-US\"\n)\n", true},
      {"(\n    \"en-US\",\n    \"pt-BR\"\n)\n", false},
      {"(\n    \"pt-PT\"\n)\n", true},   // no comma: the whole text
      {"(\n    \"PT-BR\"\n)\n", false},  // case-sensitive
      {"", false},
      {"(\n    en,\n    pt\n)", false},
      {"xpty,", true},  // anywhere in the first entry
      {std::string("\xff"
                   "pt",
                   3),
       true},  // invalid bytes become U+FFFD, "pt" stays
      {std::string("p\xfft", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(portuguese_from_languages(c.output), c.pt) << c.output;
}

}  // namespace
}  // namespace wendle
