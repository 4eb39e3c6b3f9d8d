// Reads a database with the independent reader mdb-reader and prints what it
// sees as one line of JSON: user and system tables with their row counts,
// the names in MSysObjects, the password and the creation date.
// Usage: node read_database.mjs FILE
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const file = process.argv[2];
try {
  const reader = new MDBReader(readFileSync(file));
  const count = (name) => {
    try {
      return reader.getTable(name).getData().length;
    } catch (e) {
      return `error: ${e.message}`;
    }
  };
  const rowsOf = (names) => Object.fromEntries(names.map((n) => [n, count(n)]));
  const user = reader.getTableNames();
  const system = reader.getTableNames({ normalTables: false, systemTables: true });
  const objects = reader.getTable("MSysObjects").getData().map((r) => r.Name);
  console.log(JSON.stringify({
    userTables: rowsOf(user),
    systemTables: rowsOf(system),
    objects,
    password: reader.getPassword(),
    creationDate: reader.getCreationDate()?.toISOString() ?? null,
  }));
} catch (e) {
  console.log(JSON.stringify({ error: String(e && e.message ? e.message : e) }));
  process.exit(1);
}
