/*
 * Builds JSON text in a buffer that flush writes to a stdio stream, as does maybeFlush once the
 * buffer reaches 64 KiB after a string or a closed container. Commas come from two flags that
 * every call shares: first_ is true right after an opening bracket, and afterKey_ lets the value
 * that follows key() skip the comma. Callers must pair each begin with its end and call key()
 * before each member of an object.
 */
#include "json_writer.h"

#include <charconv>
#include <cmath>

namespace kovmdb {

std::string jsonQuote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

void JsonWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_) buf_ += ',';
  first_ = false;
}

void JsonWriter::key(std::string_view name) {
  separate();
  buf_ += jsonQuote(name);
  buf_ += ':';
  afterKey_ = true;
}

void JsonWriter::string(std::string_view utf8) {
  separate();
  buf_ += jsonQuote(utf8);
  first_ = false;
  maybeFlush();
}

void JsonWriter::number(std::int64_t v) {
  separate();
  buf_ += std::to_string(v);
  first_ = false;
}

namespace {
template <typename F>
void appendReal(std::string& buf, F v) {
  // JSON has no NaN or infinity, so these are written as quoted strings.
  if (std::isnan(v)) { buf += "\"NaN\""; return; }
  if (std::isinf(v)) { buf += v < 0 ? "\"-Infinity\"" : "\"Infinity\""; return; }
  char tmp[64];
  // With no format given, to_chars writes the shortest text that reads back as the same value.
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  buf.append(tmp, r.ptr);
}
}  // namespace

void JsonWriter::number(double v) {
  separate();
  appendReal(buf_, v);
  first_ = false;
}

void JsonWriter::numberFloat(float v) {
  separate();
  appendReal(buf_, v);
  first_ = false;
}

void JsonWriter::boolean(bool v) {
  separate();
  buf_ += v ? "true" : "false";
  first_ = false;
}

void JsonWriter::null() {
  separate();
  buf_ += "null";
  first_ = false;
}

void JsonWriter::raw(std::string_view text) {
  separate();
  buf_ += text;
  first_ = false;
}

bool JsonWriter::flush() {
  // A short write sets failed_, but the buffer is cleared anyway, and failed_ stays set for every
  // later flush.
  if (!buf_.empty() && out_) {
    if (std::fwrite(buf_.data(), 1, buf_.size(), out_) != buf_.size()) failed_ = true;
  }
  buf_.clear();
  if (out_ && std::fflush(out_) != 0) failed_ = true;
  return !failed_;
}

}  // namespace kovmdb
