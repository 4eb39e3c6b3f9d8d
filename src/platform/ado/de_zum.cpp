/*
 * Builds the deZum data environment from a declaration and keeps it in DeZum. The default maker
 * reads the compiled-in declaration. environment() runs the maker with the password its source
 * gives, and later calls reuse the result.
 */
#include "platform/ado/de_zum.h"

#include <QFile>

namespace kov::ado {

Result<std::unique_ptr<DataEnvironment>> declaredEnvironment(const QString& path,
                                                             const QString& password) {
  QFile file(path);
  // An unreadable path fails the same way as an invalid declaration, so callers see a single error
  // number for both.
  if (!file.open(QIODevice::ReadOnly)) return Error::runtime(kErrCannotCreateObject);
  Result<std::unique_ptr<DataEnvironment>> made =
      DataEnvironment::fromDeclaration(file.readAll(), password);
  if (!made.ok()) {
    // The declaration's own message follows the standard text, as "<description of 429>:
    // <message>".
    return Error::runtime(kErrCannotCreateObject, runtimeErrorDescription(kErrCannotCreateObject) +
                                                      ": " + made.error().message());
  }
  return made;
}

DeZum::DeZum()
    : make_([](const QString& password) {
        return declaredEnvironment(QString::fromLatin1(kDeZumDeclaration), password);
      }) {}

Result<DataEnvironment*> DeZum::environment(const PasswordSource& password) {
  if (environment_) return environment_.get();
  // A null source gives an empty password. The source is called only when nothing is cached, so it
  // is read again only after a failure.
  Result<std::unique_ptr<DataEnvironment>> made = make_(password ? password() : QString());
  if (!made.ok()) return std::move(made).error();
  // Stored only on success, so after a failure environment_ stays null and the next call tries
  // again.
  environment_ = std::move(made.value());
  return environment_.get();
}

}  // namespace kov::ado
