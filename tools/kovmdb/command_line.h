// Argument handling shared by kovmdb's subcommands.
#pragma once

#include <string>

#include "platform/status.h"

namespace kovmdb {

// Parses "[--json] FILE" (`jsonRequired`: --json must be given). On failure
// prints the usage of `command` to stderr and returns false.
bool parseFileArguments(int argc, char** argv, const char* command, bool jsonAllowed,
                        bool jsonRequired, std::string& file);

// Prints "kovmdb <command>: <message>" on stderr; returns 1.
int fail(const char* command, const kov::Status& status);

}  // namespace kovmdb
