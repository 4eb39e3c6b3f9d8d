/*
 * Builds a new, empty database. newDatabaseHeader turns the settings into a header, and write()
 * runs a DatabaseWriter over it: it declares the system tables, then fills their rows, then calls
 * finish(). build() does the same into an in-memory file and returns its bytes.
 */
#include "platform/jet/write/empty_database_builder.h"

#include "platform/jet/write/memory_file.h"
#include "platform/jet/write/system_tables.h"

namespace kov::jet {

Result<DatabaseHeaderBuilder> newDatabaseHeader(const EmptyDatabaseSettings& settings) {
  // Only the Jet 4 header takes the creation date; the Jet 3 one is built without it.
  DatabaseHeaderBuilder header = settings.version == JetVersion::kJet4
                                     ? DatabaseHeaderBuilder(settings.creationDate)
                                     : DatabaseHeaderBuilder::jet3();
  header.setSortOrder(settings.sortOrder, 0);
  header.setCodePage(settings.codePage);
  header.setDatabaseKey(settings.databaseKey);
  KOV_RETURN_IF_ERROR(header.setPassword(settings.password));
  return header;
}

Status EmptyDatabaseBuilder::write(WritableFile& file) const {
  auto header = newDatabaseHeader(settings_);
  if (!header.ok()) return header.error();
  DatabaseWriter writer(file, std::move(*header));
  SystemTables system(writer, settings_.creationDate);
  // All tables must be declared before any row is added, because the writer refuses declareTable
  // once rows exist.
  KOV_RETURN_IF_ERROR(system.declare());
  KOV_RETURN_IF_ERROR(system.writeRows());
  return writer.finish();
}

Result<std::vector<std::uint8_t>> EmptyDatabaseBuilder::build() const {
  MemoryFile file;
  KOV_RETURN_IF_ERROR(write(file));
  return file.take();
}

}  // namespace kov::jet
