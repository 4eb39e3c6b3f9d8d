// Argument handling shared by kovmdb's subcommands.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "platform/jet/fault_text.h"

#include "platform/status.h"

namespace kovmdb {

// Parses "[--json] FILE" (`jsonRequired`: --json must be given). On failure
// prints the usage of `command` to stderr and returns false.
bool parseFileArguments(int argc, char** argv, const char* command, bool jsonAllowed,
                        bool jsonRequired, std::string& file);

// Prints "kovmdb <command>: <text of the failure>" on stderr (a database
// fault with its page and object, tables named through `names`); returns 1.
int fail(const char* command, const kov::Status& status, const kov::jet::TableNames& names = {});

// Runs `write` into a temporary file and copies that to standard output only
// when `write` succeeded, so a failure leaves nothing on standard output and
// the size of the output does not depend on memory.
kov::Status writeWhole(const std::function<kov::Status(std::FILE*)>& write);

}  // namespace kovmdb
