#pragma once
// A pull reader over one JSON text (RFC 8259) that builds nothing itself: callers read
// records straight from the input. Stricter than the RFC where the records need it:
// numbers are read only as whole unsigned 64-bit values, and nesting is limited while
// records are read. Values that nobody reads are validated by skip_value without any
// nesting limit and without recursion.
//
// Every operation returns false on failure; the first failure is kept (error()) and the
// reader must not be used further. Positions and keys are valid until the next call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wendle {

class JsonReader {
 public:
  struct Options {
    // Arrays and objects that may be open at once through begin_object/begin_array,
    // the top-level value included.
    std::size_t max_depth = 127;
    // Refuse strings whose raw bytes are not valid UTF-8.
    bool validate_utf8 = true;
  };

  explicit JsonReader(std::string_view input) : JsonReader(input, Options{}) {}
  JsonReader(std::string_view input, Options options);

  // The first byte of the next token after whitespace; '\0' at the end of the input.
  char peek();

  // Objects: begin_object consumes '{'. next_member returns true with the next key
  // (unescaped) and the reader positioned at its value; false at the closing '}' or on a
  // failure (see failed()). `first` starts true and is kept by the caller.
  bool begin_object();
  bool next_member(bool& first, std::string_view& key);

  // Arrays: as objects, next_element positions the reader at the next element.
  bool begin_array();
  bool next_element(bool& first);

  bool read_string(std::string& out);
  bool read_u64(std::uint64_t& out);
  bool read_bool(bool& out);
  // Consumes a null when one comes next; false (and no failure) otherwise.
  bool try_null();
  // Validates and drops one value of any depth.
  bool skip_value();
  // Succeeds when nothing but whitespace is left.
  bool finish();

  // Records the failure (unless one is recorded already) and returns false.
  bool fail(std::string_view message);
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  std::size_t depth() const { return depth_; }

 private:
  void skip_ws() {
    if (pos_ < size_ && data_[pos_] > ' ') return;
    skip_ws_slow();
  }
  void skip_ws_slow();
  const unsigned char* skip_plain(const unsigned char* q, const unsigned char* end) const;
  bool expect(char c, std::string_view what);
  bool parse_string(std::string& buf, std::string_view& result);
  bool parse_escape(const unsigned char*& p, std::string& buf);
  bool parse_literal(std::string_view word);
  bool skip_number();
  bool open(char c);
  bool read_key(std::string_view& key);

  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  Options options_;
  const unsigned char* special_;  // which bytes end a plain run inside a string
  bool failed_ = false;
  std::string error_;
  std::string key_buf_;
  std::string skip_buf_;
  std::string skip_stack_;
};

}  // namespace wendle
