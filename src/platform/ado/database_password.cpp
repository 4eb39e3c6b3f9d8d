#include "platform/ado/database_password.h"

#include "platform/profile/profile.h"

namespace kov {

QString databasePassword(const Profile& profile) {
  // Jet passwords are at most 20 characters; the buffer leaves room to spare.
  return profile.read(QString::fromLatin1(kPasswordSection), QString::fromLatin1(kPasswordKey),
                      QString::fromLatin1(kSuiteDatabasePassword), 256,
                      QString::fromLatin1(kPasswordFile));
}

}  // namespace kov
