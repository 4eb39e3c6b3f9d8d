/*
 * Maps errno values and runtime error numbers to the numbers and Spanish texts the program
 * reports. Two fixed tables drive it. One pairs each reported runtime number with its description.
 * The other gives, for each errno, the runtime number for each kind of file operation, plus a text
 * for the errno itself. rowFor is the shared lookup. An errno that is not listed falls back to a
 * default row, so each lookup yields a row and none fails.
 */
#include "platform/errors/runtime_errors.h"

#include <cerrno>
#include <iterator>

namespace kov {
namespace {

struct RuntimeErrorRow {
  int number;
  const char* description;
};

// Searched linearly from the top, so if a number appeared twice, only its first row would be used.
constexpr RuntimeErrorRow kRuntimeErrors[] = {
    {kErrInvalidCall, "Llamada a procedimiento o argumento no válidos"},
    {kErrBadFileName, "Nombre o número de archivo incorrecto"},
    {kErrFileNotFound, "No se encontró el archivo"},
    {kErrFileAlreadyOpen, "El archivo ya está abierto"},
    {kErrDeviceIo, "Error de E/S de dispositivo"},
    {kErrFileExists, "El archivo ya existe"},
    {kErrDiskFull, "Disco lleno"},
    {kErrTooManyFiles, "Demasiados archivos"},
    {kErrDeviceUnavailable, "Dispositivo no disponible"},
    {kErrPermissionDenied, "Permiso denegado"},
    {kErrDiskNotReady, "El disco no está listo"},
    {kErrRenameAcrossDisks, "No se puede cambiar el nombre con una unidad de disco diferente"},
    {kErrPathFileAccess, "Error de acceso a ruta o archivo"},
    {kErrPathNotFound, "No se encontró la ruta de acceso"},
    {kErrCannotCreateObject, "El componente ActiveX no puede crear el objeto"},
    {kErrNoSuchMember, "El objeto no admite esta propiedad o método"},
};

// The runtime error an errno becomes, by operation. Columns: a named file,
// a path, MkDir/RmDir, a new file, starting a program.
struct SystemErrorRow {
  // The errno that rowFor compares.
  int systemError;
  // One runtime number per FileOperation, in the enum's order. runtimeErrorFor picks the column
  // that matches the operation.
  int file, path, folder, newFile, run;
  const char* description;
};

// Worked example: ENOENT gives 53 for kFile and kRunProgram but 76 for kPath, kFolder and
// kNewFile. EEXIST gives 58 only for kNewFile and 75 otherwise.
constexpr SystemErrorRow kSystemErrors[] = {
    // errno        file path folder new run
    {ENOENT,         53, 76,   76,  76, 53, "no existe el archivo o la carpeta"},
    {ENOTDIR,        76, 76,   76,  76, 53, "una parte de la ruta no es una carpeta"},
    {EACCES,         70, 70,   75,  70, 70, "permiso denegado"},
    {EPERM,          70, 70,   75,  70, 70, "operación no permitida"},
    {EROFS,          70, 70,   75,  70,  5, "el sistema de archivos es de solo lectura"},
    {EEXIST,         75, 75,   75,  58,  5, "ya existe un elemento con ese nombre"},
    {ENOTEMPTY,      75, 75,   75,  75,  5, "la carpeta no está vacía"},
    {EISDIR,         75, 75,   75,  75, 70, "es una carpeta"},
    {EBUSY,          75, 75,   75,  75,  5, "el recurso está ocupado"},
    {ETXTBSY,        57, 57,   57,  75, 70, "el archivo está en uso"},
    {ENOSPC,         61, 61,   61,  61,  5, "no queda espacio en el disco"},
    {EDQUOT,         61, 61,   61,  61,  5, "se ha superado la cuota de disco"},
    {EFBIG,          57, 57,   57,  61,  5, "el archivo superaría el tamaño máximo que se le permite"},
    {EMFILE,         67, 67,   67,  75,  5, "hay demasiados archivos abiertos"},
    {ENFILE,         67, 67,   67,  75,  5, "hay demasiados archivos abiertos en el sistema"},
    {ENAMETOOLONG,   52, 52,   52,  52,  5, "el nombre es demasiado largo"},
    {EINVAL,         57, 57,   57,  52,  5, "argumento no válido"},
    {ELOOP,          57, 57,   57,  76,  5, "demasiados enlaces simbólicos en la ruta"},
    {EXDEV,          74, 74,   74,  75,  5, "no se puede mover a otro sistema de archivos"},
    {EIO,            57, 57,   57,  75,  5, "error de entrada o salida"},
    {ENOEXEC,        57, 57,   57,  75,  5, "el archivo no es un programa ejecutable"},
    {EAGAIN,         57, 57,   57,  75,  5, "recurso no disponible por ahora"},
    {ENOMEM,         57, 57,   57,  75,  5, "no hay memoria suficiente"},
    {ECHILD,         57, 57,   57,  75,  5, "se ha perdido el proceso hijo"},
};

// Any other errno.
constexpr SystemErrorRow kOtherSystemError = {0, 57, 57, 57, 75, 5, nullptr};

// Returns a reference into static storage, so it stays valid for the program's life.
const SystemErrorRow& rowFor(int systemError) {
  for (const SystemErrorRow& row : kSystemErrors) {
    if (row.systemError == systemError) return row;
  }
  // The fallback has a null description, which systemErrorDescription tests to choose its numeric
  // text.
  return kOtherSystemError;
}

}  // namespace

int runtimeErrorFor(int systemError, FileOperation operation) {
  const SystemErrorRow& row = rowFor(systemError);
  // Each enumerator returns its own column, so the row's values are read straight out with no
  // further mapping.
  switch (operation) {
    case FileOperation::kFile:
      return row.file;
    case FileOperation::kPath:
      return row.path;
    case FileOperation::kFolder:
      return row.folder;
    case FileOperation::kNewFile:
      return row.newFile;
    case FileOperation::kRunProgram:
      return row.run;
  }
  // Reached only when operation holds a value outside the enumerators, for example a cast integer.
  // Such a value uses the file column.
  return row.file;
}

std::string runtimeErrorDescription(int number) {
  for (const RuntimeErrorRow& row : kRuntimeErrors) {
    if (row.number == number) return row.description;
  }
  // For example, 9, which is not in the table, gives "Error 9".
  return "Error " + std::to_string(number);
}

std::string systemErrorDescription(int systemError) {
  const SystemErrorRow& row = rowFor(systemError);
  // Only the fallback row has a null description, so each listed errno returns its own text. An
  // unlisted one, for example 999, gives "error del sistema 999".
  if (row.description) return row.description;
  return "error del sistema " + std::to_string(systemError);
}

}  // namespace kov
