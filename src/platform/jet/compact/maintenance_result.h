// MaintenanceResult: the outcome of a compaction or a repair, as data. Both
// run the same copy, verification and publication, and fail the same ways;
// text for people is made where the result is shown (compactFailureText,
// repairFailureText).
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "platform/jet/fault.h"
#include "platform/jet/fault_text.h"
#include "platform/status.h"

namespace kov::jet {

enum class MaintenanceFailure {
  kNone,
  kInUse,              // another program has the database open (status: InUseDetail)
  kWrongPassword,      // the database has a password and it was not given
  kDestinationExists,  // left as it is
  kDamaged,            // damage the run does not mend (status: the fault)
  kVerification,       // the copy differs from what it was made from
  kSourceChanged,      // the database was written while it was copied
  kNotReplaceable,     // the database may not be replaced (status: ReplaceDetail)
  kIo,                 // reading or writing failed (status says why)
  kNotSupported,       // something the engine cannot copy faithfully
};

// A fault that was mended, and where.
struct Mended {
  FaultKind kind = FaultKind::kPartialPage;
  ObjectRef object;

  friend bool operator==(const Mended&, const Mended&) = default;
  friend bool operator<(const Mended& a, const Mended& b) {
    auto key = [](const Mended& m) {
      return std::tuple(m.object.table, static_cast<int>(m.object.kind), m.object.index,
                        static_cast<int>(m.kind));
    };
    return key(a) < key(b);
  }
};

struct MaintenanceResult {
  MaintenanceFailure failure = MaintenanceFailure::kNone;
  std::int32_t table = 0;  // catalog Id (of the source) of the table concerned; 0 when none
  Status status;           // the underlying cause
  TableNames tableNames;   // the catalog's tables, to show the above
  std::uint64_t sourcePages = 0;
  std::uint64_t destinationPages = 0;
  // Repair: what was mended, each kind once per object, ordered by table.
  // Empty on success when the file was healthy and left untouched.
  std::vector<Mended> mended;

  bool ok() const { return failure == MaintenanceFailure::kNone; }
  bool rewritten() const { return ok() && !mended.empty(); }
};

}  // namespace kov::jet
