/*
 * Creates a new, empty Jet 4 database file from a DAO locale string or a parsed locale.
 * parseLocale() turns the string into a DatabaseLocale. createDatabase() checks the path, password
 * and locale, fills EmptyDatabaseSettings and checks that a header can be built from them. It then
 * writes the file through an AtomicFile in kCreate mode and commits it. File-system failures are
 * turned into errors that name the path.
 */
#include "platform/jet/write/create.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "platform/jet/write/atomic_file.h"
#include "platform/jet/write/empty_database_builder.h"
#include "platform/jet/format/utf16.h"

namespace kov::jet {
namespace {

namespace fs = std::filesystem;

Error invalid(std::string message) {
  return Error(ErrorCode::kInvalidArgument, std::move(message));
}

// Only ASCII A-Z are lowered; that is enough for the ASCII keys compared against.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Accepts decimal, or hex after 0x/0X, once spaces and tabs are trimmed. For example, " 0x0409 "
// gives 1033. "0x" alone stays base 10 and fails at the 'x'. Trailing text or a value past uint32
// gives nullopt.
std::optional<std::uint32_t> parseNumber(std::string_view text) {
  std::string t = trim(text);
  int base = 10;
  std::string_view digits = t;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return value;
}

// The failure of a file-system call on `path`, by errno.
Error fileError(int error, const fs::path& path) {
  const std::string name = "'" + path.string() + "'";
  if (error == EEXIST) {
    return Error::system(error, FileOperation::kNewFile,
                         "Ya existe un archivo con el nombre " + name + ".");
  }
  return Error::system(error, FileOperation::kNewFile,
                       "No se puede crear " + name + ": " + systemErrorDescription(error) + ".");
}

// A non-zero key for the pages of a new encrypted database.
std::uint32_t randomDatabaseKey() {
  std::random_device random;
  std::uint32_t key = 0;
  while (key == 0) key = random();
  return key;
}

}  // namespace

Result<DatabaseLocale> parseLocale(std::string_view locale) {
  DatabaseLocale out;
  // Each pass takes the text up to the next ';', or the rest when there is none. Blank parts, such
  // as the one before the leading ';' of ";LANGID=...", are skipped.
  while (!locale.empty()) {
    const std::size_t end = locale.find(';');
    const std::string_view part = locale.substr(0, end);
    locale = end == std::string_view::npos ? std::string_view() : locale.substr(end + 1);
    if (trim(part).empty()) continue;
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) return invalid("Configuración regional no válida: " + std::string(part));
    const std::string key = lower(trim(part.substr(0, eq)));
    const std::string_view value = part.substr(eq + 1);
    // The password is kept untrimmed, so spaces around it belong to it. It may contain '=', since
    // only the first '=' splits the part.
    if (key == "pwd") {
      out.password = std::string(value);
      continue;
    }
    // Every key but PWD needs a number, COUNTRY included even though its value is then dropped. An
    // unknown key with a non-numeric value is therefore reported as a bad value.
    const auto number = parseNumber(value);
    if (!number) return invalid("Valor no válido en la configuración regional: " + std::string(part));
    if (key == "langid") {
      if (*number != kSortOrderGeneral) {
        return Error(ErrorCode::kNotSupported,
                             "Solo se admite el orden de clasificación general (LANGID=0x0409).");
      }
      out.langId = static_cast<std::uint16_t>(*number);
    } else if (key == "cp") {
      if (*number != kCodePageWindowsLatin1) {
        return Error(ErrorCode::kNotSupported, "Solo se admite la página de códigos 1252.");
      }
      out.codePage = static_cast<std::uint16_t>(*number);
    } else if (key != "country") {
      return invalid("Clave desconocida en la configuración regional: " + key);
    }
  }
  return out;
}

Status checkDatabasePassword(std::string_view password) {
  // The limit is counted in UTF-16 units, so a character outside the BMP takes two of the 20.
  const auto utf16 = internal::utf8ToUtf16(password);
  if (!utf16 || utf16->size() > writer::kJet4PasswordChars ||
      utf16->find(u'\0') != std::u16string::npos) {
    return invalid("La contraseña no es válida: admite hasta 20 caracteres.");
  }
  return Status::OK();
}

double jetDateNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  constexpr double kUnixEpochAsJetDate = 25569.0;  // 1970-01-01
  // Adding the local offset turns UTC seconds into local seconds before dividing by one day. For
  // example, local midnight on 1970-01-02 is 86400 s, which gives 25569 + 1 = 25570.
  const double seconds = static_cast<double>(now.tv_sec + local.tm_gmtoff) + now.tv_nsec / 1e9;
  return kUnixEpochAsJetDate + seconds / kSecondsPerDay;
}

Status createDatabase(const fs::path& path, std::string_view locale, const CreateOptions& options) {
  auto parsed = parseLocale(locale);
  if (!parsed.ok()) return parsed.error();
  return createDatabase(path, *parsed, options);
}

Status createDatabase(const fs::path& path, const DatabaseLocale& locale,
                      const CreateOptions& options) {
  // A path with no usable file name is refused before anything touches the disk, as EINVAL through
  // fileError.
  if (path.empty() || !path.has_filename() || path.filename() == "." || path.filename() == "..") {
    return fileError(EINVAL, path);
  }
  KOV_RETURN_IF_ERROR(checkDatabasePassword(locale.password));
  // Checked again here because a DatabaseLocale can be filled in by hand, bypassing parseLocale().
  if (locale.langId != kSortOrderGeneral || locale.codePage != kCodePageWindowsLatin1) {
    return Error(ErrorCode::kNotSupported,
                         "Configuración regional no admitida para una base de datos nueva.");
  }

  EmptyDatabaseSettings settings;
  settings.creationDate = options.creationDate.value_or(jetDateNow());
  // The conversion is known to succeed because checkDatabasePassword() passed above.
  settings.password = *internal::utf8ToUtf16(locale.password);
  settings.sortOrder = locale.langId;
  settings.codePage = locale.codePage;
  if (options.encrypt) {
    // A key given as 0 counts as not given and is replaced by a random one.
    settings.databaseKey = options.databaseKey.value_or(0);
    if (settings.databaseKey == 0) settings.databaseKey = randomDatabaseKey();
  }
  const EmptyDatabaseBuilder builder(settings);
  // The header is built only as a check, so a bad setting fails before a file is created.
  if (auto header = newDatabaseHeader(settings); !header.ok()) return header.error();

  auto file = AtomicFile::open(options.files ? *options.files : FileSystem::posix(), path,
                               AtomicMode::kCreate);
  if (!file.ok()) return fileError(file.error().systemError(), path);
  Status s = builder.write((*file)->file());
  if (s.ok()) s = (*file)->commit();
  if (!s.ok()) {
    (*file)->discard();
    if (s.systemError() == 0) return s;  // not a failure of the file system
    return fileError(s.systemError(), path);
  }
  return Status::OK();
}

}  // namespace kov::jet
