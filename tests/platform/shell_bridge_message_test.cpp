// What the bridge reads from a page's message, and the answer slot its command calls share.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/shell/command_reply.h"
#include "platform/shell/page_message.h"

namespace wendle {
namespace {

TEST(ShellBridgeMessage, NameAndArgsOrARefusal) {
  struct Case {
    std::string text;
    bool ok;
    std::string name, args;  // args as compact JSON
  };
  const Case cases[] = {
      {R"({"name":"get_state"})", true, "get_state", "{}"},
      {R"({"args":null,"name":"x"})", true, "x", "{}"},
      {R"( {"name":"x","args":{"b":[true,{"c":null}],"a":"\u00e9"}} )", true, "x",
       "{\"a\":\"\u00e9\",\"b\":[true,{\"c\":null}]}"},
      {R"({"name":"x","args":[1]})", true, "x", "[1]"},
      {R"({"name":"x","args":{"n":-1}})", false, "", ""},
      {R"({"name":"x","args":{"n":1.5}})", false, "", ""},
      {R"({"name":5})", false, "", ""},
      {R"({"args":{}})", false, "", ""},
      {R"({"name":"x"} trailing)", false, "", ""},
      {R"({"name":"x")", false, "", ""},
      {"\"just text\"", false, "", ""},
  };
  for (const Case& c : cases) {
    auto msg = shell::parse_page_message(c.text);
    ASSERT_EQ(msg.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(msg->name, c.name) << c.text;
    EXPECT_EQ(to_json_text(msg->args), c.args) << c.text;
  }
}

TEST(ShellBridgeMessage, FirstAnswerWinsAndADroppedCallIsRefused) {
  std::vector<std::pair<bool, std::string>> sent;
  auto reply_to = [&](const std::string& command) {
    return std::make_shared<shell::CommandCall::Reply>(
        command, [&](bool ok, std::string text) { sent.emplace_back(ok, std::move(text)); });
  };
  {
    JsonValue args = JsonValue::make_object();
    args.set("on", JsonValue(true));
    shell::CommandCall call("set_paused", args, reply_to("set_paused"));
    shell::CommandCall copy = call;
    EXPECT_FALSE(copy.string_arg("on"));  // refuses, and the later answer is not sent
    call.answer("null");
    EXPECT_EQ(call.bool_arg("on"), true);
  }
  { shell::CommandCall dropped("quit", JsonValue::make_object(), reply_to("quit")); }
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0], std::make_pair(false, std::string("invalid args `on` for command "
                                                       "`set_paused`: expected string, found "
                                                       "boolean")));
  EXPECT_EQ(sent[1], std::make_pair(false, std::string("command `quit` ended without an answer")));
}

}  // namespace
}  // namespace wendle
