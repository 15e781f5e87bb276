#pragma once
// An advisory lock on a folder, between threads and processes alike: the writers of files in
// the folder share it, and whoever removes what writers left behind holds it alone, so that
// it never removes a file that is still being written. Released when the value is destroyed.
#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/os/result.h"

namespace wendle {

class FolderLock {
 public:
  // Waits while someone holds the folder alone, at most `wait`; absent when the wait ends
  // first, or when the folder cannot be opened.
  static std::optional<FolderLock> shared(const std::filesystem::path& folder,
                                          std::chrono::milliseconds wait);
  // Absent at once when anyone else holds the folder, or when it cannot be opened.
  static std::optional<FolderLock> try_alone(const std::filesystem::path& folder);
  // As try_alone, telling the two apart: nullopt when someone else holds the folder, a failure
  // when it cannot be opened or locked at all.
  static Result<std::optional<FolderLock>> try_alone_or_held(const std::filesystem::path& folder);
  // Whether every lock that the system lists on the folder was taken by a process of another
  // user, or by one that has ended since (its open file lives on elsewhere): a lock that may be
  // one of ours, or a list that cannot be read, gives false.
  static bool held_by_others_only(const std::filesystem::path& folder);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace wendle
