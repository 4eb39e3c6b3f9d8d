#include "platform/ado/de_zum.h"

#include <QFile>
#include <memory>

namespace kov::ado {
namespace {

struct DeZumState {
  std::unique_ptr<DataEnvironment> environment;
  QString declarationPath = QString::fromLatin1(kDeZumDeclaration);
};

DeZumState& state() {
  static DeZumState s;
  return s;
}

}  // namespace

Result<DataEnvironment*> deZum(const PasswordSource& password) {
  DeZumState& s = state();
  if (s.environment) return s.environment.get();

  QFile file(s.declarationPath);
  if (!file.open(QIODevice::ReadOnly)) {
    return Error::runtime(kErrCannotCreateObject);
  }
  Result<std::unique_ptr<DataEnvironment>> made =
      DataEnvironment::fromDeclaration(file.readAll(), password ? password() : QString());
  if (!made) {
    return Error::runtime(kErrCannotCreateObject, runtimeErrorDescription(kErrCannotCreateObject) +
                                                      ": " + made.error().message());
  }
  s.environment = std::move(made.value());
  return s.environment.get();
}

DataEnvironment* existingDeZum() { return state().environment.get(); }

void resetDeZumForTest() { state().environment.reset(); }

void setDeZumDeclarationForTest(const QString& path) {
  state().declarationPath = path.isEmpty() ? QString::fromLatin1(kDeZumDeclaration) : path;
}

}  // namespace kov::ado
