// Spanish text for engine failures, made where they are shown (kovmdb, the
// DAO facade). Nothing in the engine reads these texts back.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/jet/fault.h"
#include "platform/status.h"

namespace kov::jet {

// Table names by catalog id, for naming the objects of faults.
using TableNames = std::map<std::int32_t, std::string>;

// "tabla Clientes", "tabla Clientes, índice 1", "catálogo"... A table missing
// from `names` is named by its id.
std::string describeObject(const ObjectRef& object, const TableNames& names);

// What is wrong, without the page or the object.
std::string describeFaultKind(const Fault& fault, const TableNames& names);

// "página N (objeto): qué pasa"; without the object part when it names none.
std::string describeFault(const Fault& fault, const TableNames& names = {});

// The text of any engine failure: its fault described, else its message.
std::string describeStatus(const Status& status, const TableNames& names = {});

}  // namespace kov::jet
