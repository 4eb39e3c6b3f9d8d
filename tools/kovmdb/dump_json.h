// The JSON forms of kovmdb: a database's tables and rows ("dump"), its
// summary ("info"), and one column value.
#pragma once

#include <string>

#include "json_writer.h"
#include "platform/jet/read/database.h"
#include "platform/jet/read/row.h"
#include "platform/status.h"

namespace kovmdb {

// {"tables":{NAME:{"columns":[names],"rows":[[values]...]}}}, user tables,
// rows in storage order. Rows are streamed through `out`.
kov::Status writeDump(const kov::jet::Database& db, JsonWriter& out);

// {"format":..,"pageSize":..,"pages":..,"passwordSet":..,"sortOrder":..,
//  "codePage":..,"tables":[{"name":..,"rows":..}]}; rows counted by scanning.
kov::Status writeInfo(const kov::jet::Database& db, JsonWriter& out);

// One value: null, true/false, numbers, currency/decimal as decimal strings,
// dates "YYYY-MM-DDTHH:MM:SS[.fff]", text, "hex:..." bytes, "{GUID}".
void writeValue(JsonWriter& out, const kov::jet::Value& v);

// A Jet date (days since 1899-12-30; for negative values the fraction is the
// time of day after the day's midnight) as "YYYY-MM-DDTHH:MM:SS", with ".fff"
// only when there are milliseconds. Empty for values outside years 1-9999.
std::string formatJetDate(double days);

}  // namespace kovmdb
