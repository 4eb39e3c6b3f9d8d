// Prints a Jet database's user tables as kovmdb's dump does, read by the
// independent reader mdb-reader:
//   node dump-mdb-reader.mjs FILE [PASSWORD]
// {"tables":{NAME:{"columns":[names],"rows":[[values]]}}}
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const [file, password] = process.argv.slice(2);
const reader = new MDBReader(readFileSync(file), password ? { password } : undefined);

const MS_PER_DAY = 86400000;
const UNIX_EPOCH_IN_JET_DAYS = 25569;

function pad(n, width) {
  return String(n).padStart(width, "0");
}

// Jet date text; for days before 1899-12-30 the fraction counts forward from
// the day's midnight, as Jet stores it.
function formatDate(date) {
  const days = date.getTime() / MS_PER_DAY + UNIX_EPOCH_IN_JET_DAYS;
  const whole = Math.trunc(days);
  let ms = whole * MS_PER_DAY + Math.round(Math.abs(days - whole) * MS_PER_DAY);
  ms -= UNIX_EPOCH_IN_JET_DAYS * MS_PER_DAY;
  const d = new Date(ms);
  let text =
    `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1, 2)}-${pad(d.getUTCDate(), 2)}` +
    `T${pad(d.getUTCHours(), 2)}:${pad(d.getUTCMinutes(), 2)}:${pad(d.getUTCSeconds(), 2)}`;
  if (d.getUTCMilliseconds() !== 0) text += "." + pad(d.getUTCMilliseconds(), 3);
  return text;
}

// The shortest decimal that reads back as the same 32-bit float.
function shortestFloat(x) {
  for (let p = 1; p <= 9; ++p) {
    const candidate = Number(x.toPrecision(p));
    if (Math.fround(candidate) === x) return candidate;
  }
  return x;
}

function realOrText(x) {
  if (Number.isNaN(x)) return "NaN";
  if (x === Infinity) return "Infinity";
  if (x === -Infinity) return "-Infinity";
  return x;
}

function normalise(type, value) {
  if (value === null || value === undefined) return null;
  switch (type) {
    case "float":
      return realOrText(Number.isFinite(value) ? shortestFloat(value) : value);
    case "double":
      return realOrText(value);
    case "datetime":
      return formatDate(value);
    case "binary":
    case "ole":
      return "hex:" + Buffer.from(value).toString("hex");
    case "repid":
      return "{" + value.toUpperCase() + "}";
    default:
      return value;
  }
}

const tables = {};
for (const name of reader.getTableNames()) {
  const table = reader.getTable(name);
  const columns = table.getColumns();
  const rows = table.getData().map((row) => columns.map((c) => normalise(c.type, row[c.name])));
  tables[name] = { columns: columns.map((c) => c.name), rows };
}
process.stdout.write(JSON.stringify({ tables }) + "\n");
