// The program's data environment deZum: created from its compiled-in
// declaration at its first use in the process, it lives until the program
// ends. Only its connection ConGen is used, by the database component check.
#pragma once

#include <QString>
#include <functional>

#include "platform/ado/data_environment.h"
#include "platform/status.h"

namespace kov::ado {

// Where the compiled-in declaration lives.
inline constexpr char kDeZumDeclaration[] = ":/kov/ado/dezum.json";

// The suite's database password, read only when deZum is created.
using PasswordSource = std::function<QString()>;

// The process's deZum, created at the first call (which reads the password).
// Fails, and stays uncreated so that a later call tries again, when the
// declaration cannot be read or parsed. The pointer stays valid until the
// program ends (or resetDeZumForTest()).
Result<DataEnvironment*> deZum(const PasswordSource& password);

// The process's deZum when an earlier deZum() created it, else null; never
// creates it.
DataEnvironment* existingDeZum();

// Destroys the process's deZum, so that the next deZum() creates it anew.
void resetDeZumForTest();
// Reads the declaration from `path` (a file or resource) instead of the
// compiled-in one; an empty path restores it. A path that is missing or holds
// no valid declaration makes creation fail, as a missing runtime would.
void setDeZumDeclarationForTest(const QString& path);

}  // namespace kov::ado
