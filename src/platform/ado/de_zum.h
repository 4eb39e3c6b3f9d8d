// The program's data environment deZum: created from its declaration at its
// first use and kept while its owner lives (the platform, which lives as long
// as the program). Only its connection ConGen is used, by the database
// component check.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/ado/data_environment.h"
#include "platform/status.h"

namespace kov::ado {

// Where the compiled-in declaration lives.
inline constexpr char kDeZumDeclaration[] = ":/kov/ado/dezum.json";

// The suite's database password, read only when deZum is created.
using PasswordSource = std::function<QString()>;

// Makes the environment with the database password given.
using EnvironmentMaker =
    std::function<Result<std::unique_ptr<DataEnvironment>>(const QString& password)>;

// The environment declared in `path` (a file or a resource) with `password`.
// Fails with kErrCannotCreateObject, as a missing runtime would, when the
// path cannot be read or holds no valid declaration.
Result<std::unique_ptr<DataEnvironment>> declaredEnvironment(const QString& path,
                                                             const QString& password);

class DeZum {
 public:
  // Over the compiled-in declaration.
  DeZum();
  // Over what `make` builds.
  explicit DeZum(EnvironmentMaker make) : make_(std::move(make)) {}
  DeZum(const DeZum&) = delete;
  DeZum& operator=(const DeZum&) = delete;

  // The environment, created at the first call (which reads the password).
  // A failed creation leaves it uncreated, so that a later call tries again.
  // The pointer stays valid while this object lives.
  Result<DataEnvironment*> environment(const PasswordSource& password);
  // The environment when an earlier call created it, else null; never
  // creates it.
  DataEnvironment* existing() const { return environment_.get(); }

 private:
  EnvironmentMaker make_;
  std::unique_ptr<DataEnvironment> environment_;
};

}  // namespace kov::ado
