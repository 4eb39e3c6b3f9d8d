/*
 * Produces the JSON printed by kovmdb's dump and info commands. Both writers walk db.tables(),
 * read each table's definition and open a TableScan over its rows in storage order. Dump decodes
 * each row and emits every value through writeValue, while info only counts rows. Dates go through
 * formatJetDate, which turns Jet's day count into whole milliseconds and then into a civil date
 * with civilFromDays. On the first error a writer returns at once, leaving the JSON in `out`
 * unclosed.
 */
#include "dump_json.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/jet/read/table_scan.h"

namespace kovmdb {

using kov::Status;
using kov::jet::Value;

namespace {

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves day 0 to 0000-03-01 so every 400-year era of 146097 days begins in March and each leap
  // day is the last day of its year; 719468 is the day count from 0000-03-01 to 1970-01-01.
  z += 719468;
  // Floor division: for negative z, subtracting 146096 makes the truncating division round down
  // instead of toward zero.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March: 0 is March, 10 is January, 11 is February.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next civil year. Trace for z = 0: z becomes 719468, era 4,
  // doe 135080, yoe 369, doy 306, mp 10, so d = 1, m = 1 and y = 1969 + 1 = 1970.
  y += m <= 2;
}

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kJetEpochToUnixDays = 25569;  // 1899-12-30 .. 1970-01-01

// Two lowercase digits per byte, high nibble first, after a "hex:" prefix; bytes 0x0A 0xFF give
// "hex:0aff", and no bytes give "hex:".
std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out = "hex:";
  out.reserve(4 + 2 * bytes.size());
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The first three groups print their bytes reversed (3..0, 5..4, 7..6) and the last two in stored
// order, uppercase inside braces.
std::string guidOf(const std::array<std::uint8_t, 16>& g) {
  char buf[48];
  std::snprintf(buf, sizeof buf,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3],
                g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13],
                g[14], g[15]);
  return buf;
}

}  // namespace

std::string formatJetDate(double days) {
  // Years 1 .. 9999: -693593 .. 2958465 days from 1899-12-30.
  if (!std::isfinite(days) || days < -693594.0 || days >= 2958466.0) return {};
  const double whole = std::trunc(days);
  // fabs makes the fraction count forward from the day's midnight even when days is negative.
  // Rounding to whole milliseconds can reach a full day, which the division below carries into the
  // next day.
  const std::int64_t ms = static_cast<std::int64_t>(whole) * kMsPerDay +
                          std::llround(std::fabs(days - whole) * static_cast<double>(kMsPerDay));
  std::int64_t dayNumber = ms / kMsPerDay;
  std::int64_t inDay = ms % kMsPerDay;
  // For days = -1.25, ms is -64800000, so division gives day 0 and inDay -64800000; this step
  // moves it to day -1 at 21600000 ms, that is 1899-12-29T06:00:00.
  if (inDay < 0) {
    inDay += kMsPerDay;
    --dayNumber;
  }
  std::int64_t y;
  unsigned m, d;
  civilFromDays(dayNumber - kJetEpochToUnixDays, y, m, d);
  // The entry check still admits -693594, a day of year 0, and values that round up past the last
  // day of 9999; both land outside 1-9999 here.
  if (y < 1 || y > 9999) return {};
  const unsigned msPart = static_cast<unsigned>(inDay % 1000);
  const std::int64_t secs = inDay / 1000;
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(y), m,
                        d, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                        static_cast<int>(secs % 60));
  std::string out(buf, static_cast<std::size_t>(n));
  if (msPart != 0) {
    std::snprintf(buf, sizeof buf, ".%03u", msPart);
    out += buf;
  }
  return out;
}

void writeValue(JsonWriter& out, const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNull: out.null(); break;
    case Value::Kind::kBoolean: out.boolean(v.boolean); break;
    case Value::Kind::kInteger: out.number(v.integer); break;
    case Value::Kind::kCurrency: out.string(kov::jet::currencyToString(v.integer)); break;
    case Value::Kind::kSingle: out.numberFloat(static_cast<float>(v.real)); break;
    case Value::Kind::kDouble: out.number(v.real); break;
    case Value::Kind::kDateTime: {
      std::string text = formatJetDate(v.real);
      if (text.empty())
        out.number(v.real);  // not a date of years 1-9999: the stored number
      else
        out.string(text);
      break;
    }
    case Value::Kind::kBinary: out.string(hexOf(v.bytes)); break;
    case Value::Kind::kText: out.string(v.bytes); break;
    case Value::Kind::kGuid: out.string(guidOf(v.guid)); break;
    case Value::Kind::kDecimal: out.string(kov::jet::decimalToString(v.decimal)); break;
  }
}

Status writeDump(const kov::jet::Database& db, JsonWriter& out) {
  out.beginObject();
  out.key("tables");
  out.beginObject();
  // Reused for every row of every table and passed to the decoder for each row.
  std::vector<Value> values;
  for (const auto* entry : db.tables()) {
    // Scan and decode errors are tagged with this table's id; a readTable error is returned
    // unchanged.
    const auto where = kov::jet::ObjectRef::tableId(entry->id);
    auto table = db.readTable(*entry);
    if (!table.ok()) return table.error();
    out.key(entry->name);
    out.beginObject();
    out.key("columns");
    out.beginArray();
    for (std::size_t i : table->columnOrder()) out.string(table->columns()[i].name);
    out.endArray();
    out.key("rows");
    out.beginArray();
    auto scan = kov::jet::TableScan::open(db.pages(), *table);
    if (!scan.ok()) return kov::jet::inObject(scan.error(), where);
    kov::jet::RowDecoder decoder(*table, db.pages(), db.codePage());
    for (;;) {
      auto next = scan->next();
      if (!next.ok()) return kov::jet::inObject(next.error(), where);
      if (!*next) break;
      Status decoded = decoder.decode((*next)->bytes, (*next)->dataPage, values);
      if (!decoded.ok()) return kov::jet::inObject(decoded, where);
      out.beginArray();
      for (const auto& v : values) writeValue(out, v);
      out.endArray();
    }
    out.endArray();
    out.endObject();
  }
  out.endObject();
  out.endObject();
  out.newline();
  return Status::OK();
}

Status writeInfo(const kov::jet::Database& db, JsonWriter& out) {
  const auto& h = db.header();
  out.beginObject();
  out.key("format");
  out.string(h.version == kov::jet::JetVersion::kJet3 ? "JET3" : "JET4");
  out.key("pageSize");
  out.number(std::int64_t{h.pageSize});
  out.key("pages");
  out.number(std::int64_t{db.pages().pageCount()});
  out.key("passwordSet");
  out.boolean(h.passwordSet);
  out.key("sortOrder");
  out.number(std::int64_t{h.sortOrder});
  out.key("codePage");
  out.number(std::int64_t{h.codePage});
  out.key("tables");
  out.beginArray();
  for (const auto* entry : db.tables()) {
    const auto where = kov::jet::ObjectRef::tableId(entry->id);
    auto table = db.readTable(*entry);
    if (!table.ok()) return table.error();
    auto scan = kov::jet::TableScan::open(db.pages(), *table);
    if (!scan.ok()) return kov::jet::inObject(scan.error(), where);
    // Rows are counted by scanning alone; none is decoded.
    std::int64_t rows = 0;
    for (;;) {
      auto next = scan->next();
      if (!next.ok()) return kov::jet::inObject(next.error(), where);
      if (!*next) break;
      ++rows;
    }
    out.beginObject();
    out.key("name");
    out.string(entry->name);
    out.key("rows");
    out.number(rows);
    out.endObject();
  }
  out.endArray();
  out.endObject();
  out.newline();
  return Status::OK();
}

}  // namespace kovmdb
