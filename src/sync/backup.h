#pragma once
// HTML backups in the Netscape bookmark file format, written to the backups folder before a
// browser is told to rewrite its bookmarks. Only the last BACKUPS_KEPT ".html" files stay.
// Every file of the folder is written under its name plus ".tmp" and renamed when complete,
// so a crash never leaves a cut-off file under a backup's name; a new file is readable by
// this user alone.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "platform/os/result.h"

namespace wendle {

inline constexpr std::size_t BACKUPS_KEPT = 100;

// How long a writer waits while someone holds the backups folder alone (a prune sweeping
// temporary files takes a moment); after that the backup fails as a failed write does.
inline constexpr std::chrono::milliseconds BACKUP_LOCK_WAIT{3000};

// "&", "<", ">" and '"' as entities; nothing else changes.
std::string html_escape(std::string_view text);

// The label with every character that is not a letter or digit (and every byte that is not
// part of well-formed UTF-8) turned into one "-".
std::string backup_label(std::string_view label);

// "{secs}-{backup_label(label)}.html"
std::string backup_file_name(std::uint64_t secs, std::string_view label);

// Appends the lines of one list at the given depth.
void write_netscape_list(std::string& out, const NodeList& nodes, std::size_t level);

// The whole file for one reported tree.
std::string netscape_document(const Tree& tree);

// Writes the backup of the tree into backups_dir through a temporary file, readable by this
// user alone, then prunes the folder and removes the temporary files that crashed writers left
// there. Every failure is dropped.
void write_backup(std::string_view label, const Tree& tree);

// Writes one file of the given name into backups_dir through a temporary file that no prune
// removes while it is written. It fails when the folder cannot be locked within
// BACKUP_LOCK_WAIT.
Status write_into_backups(std::string_view name, std::string_view bytes);

// The entries of the folder whose extension is exactly "html"; none when it cannot be listed.
std::vector<std::filesystem::path> list_backups(const std::filesystem::path& folder);

}  // namespace wendle
