// Small streaming JSON writer for kovmdb's output: values are appended to a
// buffer that is flushed to a stdio stream as it grows, so the size of a dump
// does not depend on memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kovmdb {

class JsonWriter {
 public:
  explicit JsonWriter(std::FILE* out) : out_(out) {}
  ~JsonWriter() { flush(); }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void beginObject() { separate(); buf_ += '{'; first_ = true; }
  void endObject() { buf_ += '}'; first_ = false; maybeFlush(); }
  void beginArray() { separate(); buf_ += '['; first_ = true; }
  void endArray() { buf_ += ']'; first_ = false; maybeFlush(); }
  // An object key; the next value call writes its value.
  void key(std::string_view name);
  void string(std::string_view utf8);
  void number(std::int64_t v);
  void number(double v);       // shortest form that reads back exactly
  void numberFloat(float v);   // shortest form that reads back as the same float
  void boolean(bool v);
  void null();
  void raw(std::string_view text);  // already valid JSON
  void newline() { buf_ += '\n'; }
  // Writes what is buffered; false when the stream reported an error.
  bool flush();

 private:
  void separate();
  void maybeFlush() { if (buf_.size() >= 1 << 16) flush(); }

  std::FILE* out_;
  std::string buf_;
  bool first_ = true;
  bool afterKey_ = false;
  bool failed_ = false;
};

// `s` as a JSON string literal, quotes included.
std::string jsonQuote(std::string_view utf8);

}  // namespace kovmdb
