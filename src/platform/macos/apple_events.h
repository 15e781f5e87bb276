#pragma once
// Stand-ins for the Apple-event calls that ask whether this program may automate another
// application. On Linux nothing may be automated; tests may set another answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace wendle::macos {

using OSStatus = std::int32_t;
using FourCharCode = std::uint32_t;

constexpr FourCharCode four_char_code(const char (&code)[5]) {
  return (static_cast<FourCharCode>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<FourCharCode>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<FourCharCode>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<FourCharCode>(static_cast<unsigned char>(code[3]));
}

inline constexpr FourCharCode kDescTypeBundleId = four_char_code("bund");
inline constexpr FourCharCode kEventWildcard = four_char_code("****");

// The answer macOS gives when the user has not allowed the automation.
inline constexpr OSStatus kAutomationNotPermitted = -1743;

// A typed block of bytes; the stand-in keeps a copy of them.
struct AEDesc {
  FourCharCode descriptorType = 0;
  std::string* dataHandle = nullptr;
};

OSStatus AECreateDesc(FourCharCode type, const void* data, std::size_t size, AEDesc* result);
OSStatus AEDeterminePermissionToAutomateTarget(const AEDesc* target, FourCharCode event_class,
                                               FourCharCode event_id, bool ask_user_if_needed);
OSStatus AEDisposeDesc(AEDesc* desc);

// Tests only: what the last permission question asked.
struct PermissionQuestion {
  FourCharCode target_type = 0;
  std::string target;
  FourCharCode event_class = 0;
  FourCharCode event_id = 0;
  bool ask = false;
};
std::optional<PermissionQuestion> last_permission_question_for_tests();
// Tests only: the status the permission question answers; nullopt restores the platform's own.
void set_automation_answer_for_tests(std::optional<OSStatus> answer);
// Tests only: AECreateDesc fails while this is set.
void set_create_desc_fails_for_tests(bool fails);

}  // namespace wendle::macos
