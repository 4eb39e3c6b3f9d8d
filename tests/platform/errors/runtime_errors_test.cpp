/*
 * Tests how a system error number becomes a runtime error number for each kind of file operation,
 * the Spanish texts of both kinds of number, and the Error, Status and Result types that carry
 * them. The first test drives one case table through runtimeErrorFor, Error::system and
 * systemErrorDescription, so a bare lookup and a built Error must give the same number. The second
 * checks each runtime number's text and ErrorCode through a Status. The last two check that a
 * renumbered Error keeps its system error, and that a Result accepts an Error but never a Status.
 */
#include "platform/errors/runtime_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

#include "platform/status.h"

namespace kov {
namespace {

using Op = FileOperation;

// The runtime error a system error becomes, and the text a person reads for it.
TEST(RuntimeErrorsTest, SystemErrorsBecomeRuntimeErrors) {
  // One row per system error and operation pair; a null text means systemErrorDescription falls
  // back to "error del sistema " followed by the number, as for EHOSTDOWN.
  struct Case {
    int systemError;
    Op operation;
    int number;
    const char* text;  // systemErrorDescription
  } cases[] = {
      // a missing entry: a file, a path, a folder to make, a new file's folder, a program
      {ENOENT, Op::kFile, 53, "no existe el archivo o la carpeta"},
      {ENOENT, Op::kPath, 76, "no existe el archivo o la carpeta"},
      {ENOENT, Op::kFolder, 76, "no existe el archivo o la carpeta"},
      {ENOENT, Op::kNewFile, 76, "no existe el archivo o la carpeta"},
      {ENOENT, Op::kRunProgram, 53, "no existe el archivo o la carpeta"},
      {ENOTDIR, Op::kFile, 76, "una parte de la ruta no es una carpeta"},
      {ENOTDIR, Op::kRunProgram, 53, "una parte de la ruta no es una carpeta"},
      {ELOOP, Op::kNewFile, 76, "demasiados enlaces simbólicos en la ruta"},
      // refusals: MkDir and RmDir answer 75, the rest 70
      {EACCES, Op::kFile, 70, "permiso denegado"},
      {EACCES, Op::kFolder, 75, "permiso denegado"},
      {EPERM, Op::kRunProgram, 70, "operación no permitida"},
      {EROFS, Op::kNewFile, 70, "el sistema de archivos es de solo lectura"},
      {EROFS, Op::kRunProgram, 5, "el sistema de archivos es de solo lectura"},
      {EISDIR, Op::kRunProgram, 70, "es una carpeta"},
      {ETXTBSY, Op::kRunProgram, 70, "el archivo está en uso"},
      // a name that is taken: 58 only where a new file must not replace one
      {EEXIST, Op::kFolder, 75, "ya existe un elemento con ese nombre"},
      {EEXIST, Op::kNewFile, 58, "ya existe un elemento con ese nombre"},
      {ENOTEMPTY, Op::kFolder, 75, "la carpeta no está vacía"},
      {EBUSY, Op::kFolder, 75, "el recurso está ocupado"},
      // no room
      {ENOSPC, Op::kFile, 61, "no queda espacio en el disco"},
      {EDQUOT, Op::kNewFile, 61, "se ha superado la cuota de disco"},
      {EFBIG, Op::kNewFile, 61, "el archivo superaría el tamaño máximo que se le permite"},
      // names and limits
      {ENAMETOOLONG, Op::kPath, 52, "el nombre es demasiado largo"},
      {EINVAL, Op::kNewFile, 52, "argumento no válido"},
      {EMFILE, Op::kFile, 67, "hay demasiados archivos abiertos"},
      {EXDEV, Op::kFile, 74, "no se puede mover a otro sistema de archivos"},
      // anything else: 57, 75 for a new file, 5 for a program
      {EIO, Op::kPath, 57, "error de entrada o salida"},
      {EIO, Op::kNewFile, 75, "error de entrada o salida"},
      {EAGAIN, Op::kRunProgram, 5, "recurso no disponible por ahora"},
      {ENOEXEC, Op::kRunProgram, 5, "el archivo no es un programa ejecutable"},
      {EHOSTDOWN, Op::kFile, 57, nullptr},  // no text of its own
  };
  for (const Case& c : cases) {
    // Many rows share a system error, so the trace names both the strerror text and the
    // operation's enum value to tell a failing row apart.
    SCOPED_TRACE(std::string(std::strerror(c.systemError)) + " in operation " +
                 std::to_string(static_cast<int>(c.operation)));
    // The operation decides the number: ENOENT gives 53 for kFile and kRunProgram but 76 for
    // kPath, kFolder and kNewFile.
    EXPECT_EQ(runtimeErrorFor(c.systemError, c.operation), c.number);
    const Error e = Error::system(c.systemError, c.operation);
    EXPECT_EQ(e.systemError(), c.systemError);
    EXPECT_EQ(e.runtimeError(), c.number);
    // The message is the runtime number's text, not the system text: for ENOENT with kFile it
    // equals runtimeErrorDescription(53).
    EXPECT_EQ(e.message(), runtimeErrorDescription(c.number));
    // The system text is checked apart from the message, since it is not what message() returns.
    EXPECT_EQ(systemErrorDescription(c.systemError),
              c.text ? std::string(c.text) : "error del sistema " + std::to_string(c.systemError));
  }
}

// Each runtime number maps to one Spanish text and one ErrorCode; a number with no text of its
// own, such as 9999, reads "Error 9999" and falls under kIoError.
TEST(RuntimeErrorsTest, NumbersCarrySpanishDescriptions) {
  struct Case {
    int number;
    const char* text;
    ErrorCode code;
  } cases[] = {
      {kErrInvalidCall, "Llamada a procedimiento o argumento no válidos", ErrorCode::kInvalidArgument},
      {kErrBadFileName, "Nombre o número de archivo incorrecto", ErrorCode::kInvalidArgument},
      {kErrFileNotFound, "No se encontró el archivo", ErrorCode::kNotFound},
      {kErrDeviceIo, "Error de E/S de dispositivo", ErrorCode::kIoError},
      {kErrFileExists, "El archivo ya existe", ErrorCode::kIoError},
      {kErrDiskFull, "Disco lleno", ErrorCode::kIoError},
      {kErrDeviceUnavailable, "Dispositivo no disponible", ErrorCode::kIoError},
      {kErrPermissionDenied, "Permiso denegado", ErrorCode::kInUse},
      {kErrRenameAcrossDisks, "No se puede cambiar el nombre con una unidad de disco diferente",
       ErrorCode::kIoError},
      {kErrPathFileAccess, "Error de acceso a ruta o archivo", ErrorCode::kIoError},
      {kErrPathNotFound, "No se encontró la ruta de acceso", ErrorCode::kNotFound},
      {kErrCannotCreateObject, "El componente ActiveX no puede crear el objeto", ErrorCode::kIoError},
      {kErrNoSuchMember, "El objeto no admite esta propiedad o método", ErrorCode::kIoError},
      {9999, "Error 9999", ErrorCode::kIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(runtimeErrorDescription(c.number), c.text);
    // The Error converts to a Status that is not OK and answers the same questions as the Error it
    // holds.
    const Status s = Error::runtime(c.number);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.runtimeError(), c.number);
    EXPECT_EQ(s.error().numbering(), ErrorNumbering::kRuntime);
    // A runtime error carries no system error underneath, so this reads 0.
    EXPECT_EQ(s.error().systemError(), 0);
    EXPECT_EQ(s.message(), c.text);
    EXPECT_EQ(s.code(), c.code);
  }
  // A text given to Error::runtime replaces the standard description in message().
  EXPECT_EQ(Error::runtime(kErrFileNotFound, "No existe «X».").message(), "No existe «X».");
}

// A facade renumbers a failure and keeps what lies under it.
TEST(ErrorModelTest, FacadesRenumberAndKeepTheSystemError) {
  const Error engine = Error::system(EEXIST, Op::kNewFile, "detalle");
  // withNumber moves the Error into the kDao numbering with a new number and text, and keeps the
  // system error and the code from the engine error.
  const Error dao = engine.withNumber(ErrorNumbering::kDao, 3204, "La base de datos ya existe.");
  EXPECT_EQ(dao.number(), 3204);
  EXPECT_EQ(dao.numbering(), ErrorNumbering::kDao);
  // Once the numbering is not kRuntime, runtimeError() gives 0 even though number() still gives
  // 3204.
  EXPECT_EQ(dao.runtimeError(), 0);  // not a runtime number any more
  EXPECT_EQ(dao.systemError(), EEXIST);
  EXPECT_EQ(dao.code(), engine.code());
  EXPECT_EQ(dao.message(), "La base de datos ya existe.");
}

TEST(ErrorModelTest, AnOkStatusNeverMakesAResult) {
  // A Result can be made from an Error but not from a Status, so an OK Status can never become a
  // Result that has no value.
  static_assert(!std::is_constructible_v<Result<int>, Status>);
  static_assert(!std::is_convertible_v<Status, Result<int>>);
  static_assert(std::is_convertible_v<Error, Result<int>>);

  const Status ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.code(), std::nullopt);
  EXPECT_EQ(ok.message(), "");
  EXPECT_EQ(ok.runtimeError(), 0);

  // half fails on odd input. quarter(8) halves to 4 and then 2. quarter(6) halves to 3, and the
  // second half fails with "impar". quarter(4) ends at 1, which is OK.
  auto half = [](int n) -> Result<int> {
    if (n % 2 != 0) return Error(ErrorCode::kInvalidArgument, "impar");
    return n / 2;
  };
  auto quarter = [&](int n) -> Result<int> {
    Result<int> h = half(n);
    // Passing on h.error() rather than h builds a new Result through the Error conversion.
    if (!h.ok()) return h.error();
    return half(*h);
  };
  EXPECT_EQ(*quarter(8), 2);
  const Result<int> odd = quarter(6);
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().message(), "impar");
  EXPECT_EQ(odd.status().code(), ErrorCode::kInvalidArgument);
  EXPECT_TRUE(quarter(4).status().ok());

  auto check = [](bool good) -> Status {
    // Both branches must be a Status, so the Error is wrapped explicitly.
    return good ? Status::OK() : Status(Error::runtime(kErrDiskFull));
  };
  auto guarded = [&](bool good) -> Result<int> {
    // The macro works inside a function that returns Result<int>; the check on guarded(false)
    // shows the runtime number reaches the caller.
    KOV_RETURN_IF_ERROR(check(good));
    return 1;
  };
  EXPECT_TRUE(guarded(true).ok());
  EXPECT_EQ(guarded(false).error().runtimeError(), kErrDiskFull);
}

}  // namespace
}  // namespace kov
