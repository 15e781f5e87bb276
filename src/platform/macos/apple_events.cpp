#include "platform/macos/apple_events.h"

#include <mutex>

namespace wendle::macos {
namespace {

std::mutex g_mutex;
std::optional<OSStatus> g_answer;
bool g_create_fails = false;
std::optional<PermissionQuestion> g_last;

constexpr OSStatus kBadParameter = -50;
constexpr OSStatus kOutOfMemory = -108;

}  // namespace

OSStatus AECreateDesc(FourCharCode type, const void* data, std::size_t size, AEDesc* result) {
  if (result == nullptr || (data == nullptr && size > 0)) return kBadParameter;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_create_fails) return kOutOfMemory;
  }
  result->descriptorType = type;
  result->dataHandle = new std::string(static_cast<const char*>(data), size);
  return 0;
}

OSStatus AEDeterminePermissionToAutomateTarget(const AEDesc* target, FourCharCode event_class,
                                               FourCharCode event_id, bool ask_user_if_needed) {
  if (target == nullptr || target->dataHandle == nullptr) return kBadParameter;
  std::lock_guard<std::mutex> guard(g_mutex);
  g_last = PermissionQuestion{target->descriptorType, *target->dataHandle, event_class, event_id,
                              ask_user_if_needed};
  return g_answer.value_or(kAutomationNotPermitted);
}

OSStatus AEDisposeDesc(AEDesc* desc) {
  if (desc == nullptr) return kBadParameter;
  delete desc->dataHandle;
  desc->dataHandle = nullptr;
  desc->descriptorType = 0;
  return 0;
}

std::optional<PermissionQuestion> last_permission_question_for_tests() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_last;
}

void set_automation_answer_for_tests(std::optional<OSStatus> answer) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_answer = answer;
}

void set_create_desc_fails_for_tests(bool fails) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_create_fails = fails;
}

}  // namespace wendle::macos
