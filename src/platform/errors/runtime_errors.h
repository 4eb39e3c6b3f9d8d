// The Windows runtime errors the program reports: their numbers, their
// Spanish descriptions, and which one a failed system call becomes. The one
// place where an errno turns into a runtime error number or a text a person
// reads. Free of Qt, so the database engine uses it too.
#pragma once

#include <string>

namespace kov {

enum RuntimeError : int {
  kErrInvalidCall = 5,
  kErrBadFileName = 52,
  kErrFileNotFound = 53,
  kErrFileAlreadyOpen = 55,
  kErrDeviceIo = 57,
  kErrFileExists = 58,
  kErrDiskFull = 61,
  kErrTooManyFiles = 67,
  kErrDeviceUnavailable = 68,
  kErrPermissionDenied = 70,
  kErrDiskNotReady = 71,
  kErrRenameAcrossDisks = 74,
  kErrPathFileAccess = 75,
  kErrPathNotFound = 76,
  kErrCannotCreateObject = 429,
  kErrNoSuchMember = 438,
};

// What the failed system call was doing; it decides the runtime error.
enum class FileOperation {
  kFile,        // on a named file (Kill, FileLen, Name, reading a file): missing is 53
  kPath,        // on a folder or through a path (ChDir, Dir, a copy's target): missing is 76
  kFolder,      // MkDir and RmDir: missing is 76, refused is 75
  kNewFile,     // creating a file that must not exist yet: taken is 58, others 75
  kRunProgram,  // starting a program: missing 53, refused 70, others 5
};

// The runtime error number errno `systemError` becomes in `operation`.
int runtimeErrorFor(int systemError, FileOperation operation);

// The Spanish description of runtime error `number` (UTF-8); "Error <n>"
// for a number the program never reports.
std::string runtimeErrorDescription(int number);

// A Spanish text (UTF-8) for errno `systemError`, for messages that name
// the system's reason; "error del sistema <n>" for one without a text.
std::string systemErrorDescription(int systemError);

}  // namespace kov
