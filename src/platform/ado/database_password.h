// The suite's database password: key ClaveBD of section General in KOV.Ini,
// read when needed, with the suite's own value when the key is absent. It is
// never written, shown or logged.
#pragma once

#include <QString>

namespace kov {

class Profile;

// Where the setting lives.
inline constexpr char kPasswordFile[] = "KOV.Ini";
inline constexpr char kPasswordSection[] = "General";
inline constexpr char kPasswordKey[] = "ClaveBD";

// The value that applies when the key is absent: the suite's own password,
// the one its databases are made with.
inline constexpr char kSuiteDatabasePassword[] = "tolku";

// The password in force: the key's value (empty when set empty), else
// kSuiteDatabasePassword.
QString databasePassword(const Profile& profile);

}  // namespace kov
