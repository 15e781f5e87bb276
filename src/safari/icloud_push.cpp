#include "safari/icloud_push.h"

#include "core/activity_log.h"
#include "platform/macos/macos.h"
#include "platform/os/ascii.h"
#include "platform/os/process.h"
#include "platform/os/unicode_text.h"
#include "platform/plist/plist.h"
#include "safari/safari_plist.h"
#include "safari/safari_tools.h"
#include "safari/safari_worker.h"

namespace wendle {

namespace {

// icloud_push.applescript. Titles come in as arguments, so no title is ever read as script.
// Rows are compared with case considered: two items that differ only in case are two items.
constexpr std::string_view kPushScript = R"AS(-- icloud_push.applescript
-- Safari uploads to iCloud only what changes in its own window. Each favourites-bar item
-- named in the arguments is copied, pasted and the original deleted in Edit Bookmarks, so
-- Safari records the item, with everything inside it, as its own change.
on run argv
	set theResults to {}
	tell application "Safari" to make new document
	delay 1.5
	tell application "System Events"
		tell process "Safari"
			set frontmost to true
			keystroke "b" using {command down, option down}
			delay 2
			set theOutline to outline 1 of scroll area 1 of group 1 of tab group 1 of splitter group 1 of window 1
			select row 1 of theOutline
			delay 0.3
			key code 124
			delay 0.8
			repeat with theItem in argv
				set theWanted to theItem as text
				set idx to 0
				set rowCount to count of rows of theOutline
				repeat with i from 2 to rowCount
					if idx is 0 then
						try
							set theShown to value of text field 1 of UI element 1 of row i of theOutline
							considering case
								if theShown is theWanted then set idx to i
							end considering
						end try
					end if
				end repeat
				if idx is 0 then
					set end of theResults to "MISSING " & theWanted
				else
					select row idx of theOutline
					delay 0.4
					keystroke "c" using command down
					delay 0.4
					keystroke "v" using command down
					delay 1.5
					set theBelow to missing value
					try
						set theBelow to value of text field 1 of UI element 1 of row (idx + 1) of theOutline
					end try
					set isPasted to false
					if theBelow is not missing value then
						considering case
							if theBelow is theWanted then set isPasted to true
						end considering
					end if
					if not isPasted then
						set end of theResults to "ABORT " & theWanted
						exit repeat
					end if
					select row idx of theOutline
					delay 0.4
					key code 51
					delay 1.2
					set end of theResults to "ok " & theWanted
				end if
			end repeat
			keystroke "w" using command down
		end tell
	end tell
	set theSaved to AppleScript's text item delimiters
	set AppleScript's text item delimiters to "; "
	set theAnswer to theResults as text
	set AppleScript's text item delimiters to theSaved
	return theAnswer
end run
)AS";

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The pending titles of Safari's file as it is now; none when it cannot be read.
std::vector<std::string> pending_in_file(std::optional<SafariSnapshot>& last) {
  auto file = safari_file();
  if (!file) return {};
  const plist::Value* document = read_snapshot(*file, last);
  return document ? icloud_pending_document(*document) : std::vector<std::string>{};
}

}  // namespace

std::string_view icloud_push_script() { return kPushScript; }

bool icloud_uploaded(const plist::Dict& entry) {
  const plist::Value* sync = entry.find("Sync");
  if (!sync || !sync->as_dict() || !sync->as_dict()->find("Data")) return false;
  for (const plist::Dict* c : children_of(entry)) {
    if ((is_leaf(*c) || is_list(*c)) && !icloud_uploaded(*c)) return false;
  }
  return true;
}

std::vector<std::string> icloud_pending(std::string_view bytes) {
  auto doc = plist::read_plist(bytes);
  return doc ? icloud_pending_document(*doc) : std::vector<std::string>{};
}

std::vector<std::string> icloud_pending_document(const plist::Value& document) {
  if (!document.as_dict()) return {};
  const plist::Dict* bar = child_by_title(*document.as_dict(), kSafariBar);
  if (!bar) return {};
  std::vector<std::string> out;
  for (const plist::Dict* e : children_of(*bar)) {
    if (is_leaf(*e) && !icloud_uploaded(*e))
      out.emplace_back(leaf_title(*e));
    else if (is_list(*e) && !icloud_uploaded(*e))
      out.emplace_back(dict_string(*e, "Title"));
  }
  return out;
}

std::optional<std::uint64_t> hid_idle_ns(std::string_view text) {
  std::string_view line;
  bool found = false;
  while (!found && take_line(text, line))
    found = line.find("HIDIdleTime") != std::string_view::npos;
  if (!found) return std::nullopt;
  while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
  std::size_t start = line.size();
  while (start > 0 && !is_blank(line[start - 1])) --start;
  std::string_view word = line.substr(start);
  return parse_decimal_u64(word);
}

void icloud_push(SafariWorker& worker, std::optional<SafariSnapshot>& file) {
  std::vector<std::string> names = pending_in_file(file);
  if (!icloud_push_due(worker.icloud, names) || names.empty()) return;
  if (!macos::AXIsProcessTrusted()) return;

  auto ioreg = run_process("ioreg", {"-c", "IOHIDSystem"});
  auto idle = hid_idle_ns(ioreg ? utf8_lossy(ioreg->out) : std::string());
  if (!idle || *idle < ICLOUD_IDLE_NS) return;

  auto result = run_osascript(std::string(kPushScript), names);
  std::string output = result ? *result : result.error();
  worker.sleep(ICLOUD_SETTLE_SECS);

  std::vector<std::string> still = pending_in_file(file);
  icloud_push_done(worker.icloud, names, still);
  if (!still.empty()) {
    append_log("Safari: iCloud upload still missing for " + joined(still) + " (" +
               std::string(utf8_prefix(output, ICLOUD_OUTPUT_CHARS)) + ")");
  } else {
    append_log("Safari: sent to iCloud (" + joined(names) + ")");
  }
}

}  // namespace wendle
