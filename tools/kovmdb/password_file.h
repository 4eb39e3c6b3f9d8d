// The password of `kovmdb create|compact --password-file F`: one line of UTF-8 text,
// read from a regular file, never more than a few hundred bytes.
#pragma once

#include <string>

#include "platform/status.h"

namespace kovmdb {

// The password in `path`. The file holds the password as UTF-8 text, with no
// byte-order mark, on one line; one final line break (LF or CRLF) is allowed.
// Fails, with the reason in Spanish, when the file cannot be read, is not a
// regular file (a FIFO, a folder or a device: refused, and never opened
// when it is one already), is empty, is longer than any password, starts
// with a byte-order mark, is not UTF-8, holds control characters (NUL
// included) or has a second line. The length limit of a database password
// is checked where the database is made.
kov::Result<std::string> readPasswordFile(const std::string& path);

}  // namespace kovmdb
