#include "sync/backup.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "core/core.h"
#include "platform/os/atomic_file.h"
#include "platform/os/folder_lock.h"
#include "platform/os/posix_file.h"
#include "platform/os/private_folder.h"
#include "platform/os/unicode.h"

namespace wendle {
namespace {

constexpr std::string_view kHeader =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<TITLE>Bookmarks</TITLE>\n"
    "<H1>Bookmarks</H1>\n"
    "<DL><p>\n";

// The text after the last "." of the name is `ext`; a name whose only "." leads has none.
bool has_extension(std::string_view name, std::string_view ext) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == ext;
}

// The entries of the folder whose extension is exactly `ext`; none when it cannot be listed.
std::vector<std::filesystem::path> entries_with_extension(const std::filesystem::path& folder,
                                                          std::string_view ext) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (has_extension(it->path().filename().native(), ext)) out.push_back(it->path());
  }
  return out;
}

// The temporary file of a backup or of a copy of Safari's file.
bool is_backup_temp(std::string_view name) {
  if (!has_extension(name, "tmp")) return false;
  name.remove_suffix(4);
  return has_extension(name, "html") || name.ends_with("-Safari.plist");
}

// Temporary files are left only by a writer that died. Writers share the folder lock while
// they write, so a sweep that holds it alone removes no file still being written; a sweep
// that cannot have it leaves the leftovers to a later one.
void remove_stale_temps(const std::filesystem::path& folder) {
  const std::optional<FolderLock> alone = FolderLock::try_alone(folder);
  if (!alone) return;
  for (const std::filesystem::path& p : entries_with_extension(folder, "tmp")) {
    if (is_backup_temp(p.filename().native())) (void)remove_file(p);
  }
}

void prune(const std::filesystem::path& folder) {
  remove_stale_temps(folder);
  std::vector<std::filesystem::path> paths = list_backups(folder);
  if (paths.size() <= BACKUPS_KEPT) return;
  std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
    return a.filename().native() < b.filename().native();
  });
  const std::size_t excess = paths.size() - BACKUPS_KEPT;
  for (std::size_t i = 0; i < excess; ++i) (void)remove_file(paths[i]);
}

// Whether any of eight bytes is one of the four escaped characters (never wrong when it
// says no).
bool word_may_need_entity(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  return (has_zero(w ^ (ones * '&')) | has_zero(w ^ (ones * '<')) | has_zero(w ^ (ones * '>')) |
          has_zero(w ^ (ones * '"'))) != 0;
}

// Appends the runs between escaped characters whole, not byte by byte, and skips eight
// bytes at a time where none is escaped: backups of big trees run to tens of megabytes.
void append_html_escaped(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    while (text.size() - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      if (word_may_need_entity(w)) break;
      i += 8;
    }
    if (i == text.size()) break;
    std::string_view entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        continue;
    }
    out.append(text.substr(run, i - run));
    out.append(entity);
    run = i + 1;
  }
  out.append(text.substr(run));
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_html_escaped(out, text);
  return out;
}

std::string backup_label(std::string_view label) {
  std::string out;
  std::size_t pos = 0;
  while (pos < label.size()) {
    const std::size_t start = pos;
    const std::int32_t cp = next_code_point(label, pos);
    if (is_letter_or_digit(cp)) {
      out.append(label.substr(start, pos - start));
    } else {
      out += '-';
    }
  }
  return out;
}

std::string backup_file_name(std::uint64_t secs, std::string_view label) {
  return std::to_string(secs) + "-" + backup_label(label) + ".html";
}

namespace {

constexpr std::size_t kChunk = 1 << 20;

// Where the document's text goes: into `text`, or, with a file, into the file in chunks of
// about kChunk, so that the backup of a big tree never holds its whole text in memory.
struct Sink {
  std::string& text;
  AtomicFileWriter* file = nullptr;

  void spill(bool last) {
    if (file == nullptr || (!last && text.size() < kChunk)) return;
    // A failure stays with the writer, whose commit then reports it and renames nothing.
    (void)file->append(text);
    text.clear();
  }
};

void put_list(Sink& sink, const NodeList& nodes, std::size_t level) {
  std::string& out = sink.text;
  const std::string indent(4 * level, ' ');
  out += indent;
  out += "<DL><p>\n";
  for (const Node& node : nodes) {
    out += indent;
    if (node.u) {
      out += "    <DT><A HREF=\"";
      append_html_escaped(out, *node.u);
      out += "\">";
      append_html_escaped(out, node.t);
      out += "</A>\n";
    } else {
      out += "    <DT><H3>";
      append_html_escaped(out, node.t);
      out += "</H3>\n";
      // Not `node.c ? *node.c : NodeList{}`: that conditional copies the whole folder.
      if (node.c) {
        put_list(sink, *node.c, level + 1);
      } else {
        put_list(sink, NodeList{}, level + 1);
      }
    }
    sink.spill(false);
  }
  out += indent;
  out += "</DL><p>\n";
}

void put_document(Sink& sink, const Tree& tree) {
  sink.text += kHeader;
  sink.text += "    <DT><H3 PERSONAL_TOOLBAR_FOLDER=\"true\">Bookmarks bar</H3>\n";
  put_list(sink, tree.bar, 1);
  sink.text += "    <DT><H3>Other bookmarks</H3>\n";
  put_list(sink, tree.other, 1);
  sink.text += "</DL><p>\n";
  sink.spill(true);
}

}  // namespace

void write_netscape_list(std::string& out, const NodeList& nodes, std::size_t level) {
  Sink sink{out};
  put_list(sink, nodes, level);
}

std::string netscape_document(const Tree& tree) {
  std::string out;
  Sink sink{out};
  put_document(sink, tree);
  return out;
}

void write_backup(std::string_view label, const Tree& tree) {
  const std::filesystem::path folder = backups_dir();
  if (const std::optional<FolderLock> writing = FolderLock::shared(folder, BACKUP_LOCK_WAIT)) {
    const std::filesystem::path file = folder / backup_file_name(now_secs(), label);
    if (Result<AtomicFileWriter> writer =
            AtomicFileWriter::create(file, temp_path_for(file), kPrivateFileMode)) {
      std::string chunk;
      chunk.reserve(kChunk + kChunk / 4);
      Sink sink{chunk, &*writer};
      put_document(sink, tree);
      (void)writer->commit();  // a failed backup is dropped; the pass goes on
    }
  }
  prune(folder);
}

Status write_into_backups(std::string_view name, std::string_view bytes) {
  const std::filesystem::path folder = backups_dir();
  const std::optional<FolderLock> writing = FolderLock::shared(folder, BACKUP_LOCK_WAIT);
  if (!writing) return fail("cannot lock " + folder.string());
  const std::filesystem::path file = folder / name;
  return write_file_atomically(file, bytes, temp_path_for(file), kPrivateFileMode);
}

std::vector<std::filesystem::path> list_backups(const std::filesystem::path& folder) {
  return entries_with_extension(folder, "html");
}

}  // namespace wendle
