#pragma once
// What someone may have put at a temporary name before a write: a link to a file of theirs,
// or a folder. The writer must never write through the link, and fails on the folder.
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace wendle::test {

enum class Planted { symlink, hard_link, folder };
inline constexpr Planted kPlantedKinds[] = {Planted::symlink, Planted::hard_link, Planted::folder};

inline const char* planted_name(Planted kind) {
  switch (kind) {
    case Planted::symlink:
      return "symlink";
    case Planted::hard_link:
      return "hard link";
    case Planted::folder:
      return "folder";
  }
  return "";
}

// The file the links lead to, beside the folder of the test.
inline constexpr const char* kVictimText = "someone's file";

// Puts `kind` at `at`; the links lead to `victim`, which is written anew first.
inline void plant(Planted kind, const std::filesystem::path& victim,
                  const std::filesystem::path& at) {
  write_file(victim, kVictimText);
  std::filesystem::permissions(victim, std::filesystem::perms(0644));
  switch (kind) {
    case Planted::symlink:
      std::filesystem::create_symlink(victim, at);
      break;
    case Planted::hard_link:
      std::filesystem::create_hard_link(victim, at);
      break;
    case Planted::folder:
      std::filesystem::create_directory(at);
      break;
  }
}

// Whether the victim kept its bytes, its mode and its one name.
inline bool victim_untouched(const std::filesystem::path& victim) {
  return read_file(victim) == kVictimText &&
         std::filesystem::status(victim).permissions() == std::filesystem::perms(0644) &&
         std::filesystem::hard_link_count(victim) == 1;
}

}  // namespace wendle::test
