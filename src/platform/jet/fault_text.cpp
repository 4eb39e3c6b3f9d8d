/*
 * Turns engine failures into Spanish text for people, going only by the data a Status or Fault
 * carries. describeStatus is the single entry for any Status: it tries the attached Fault first,
 * then an in-use detail, then a replace refusal, and falls back to the status message. A Fault
 * becomes "página N (objeto): qué pasa" through describeFault, which joins describeObject and
 * describeFaultKind. The TableNames map is only read, to put a table's name in place of its
 * catalog id, so an empty map still gives a complete text.
 */
#include "platform/jet/fault_text.h"

#include <cstdio>

#include "platform/jet/compact/replacement.h"
#include "platform/jet/lock/exclusive_access.h"

namespace kov::jet {
namespace {

// Plain decimal, used for every count, size, page and row number in the texts.
std::string n(std::uint64_t v) { return std::to_string(v); }

// Only the low byte is shown, as "0x" and two uppercase digits: 0x102 gives "0x02". The 8-byte
// buffer holds those 4 characters and the terminator.
std::string hex(std::uint64_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(v & 0xFFu));
  return buf;
}

// Spanish name of a page-type byte; any byte not named in page_type (such as 0x06 or 0x07) gives
// "desconocido".
const char* pageType(std::uint64_t type) {
  switch (type) {
    case page_type::kHeader: return "cabecera o vacía";
    case page_type::kData: return "datos";
    case page_type::kTableDef: return "definición de tabla";
    case page_type::kIndexNode: return "nodo de índice";
    case page_type::kIndexLeaf: return "hoja de índice";
    case page_type::kUsageBitmap: return "mapa de uso";
    case page_type::kFreedTableDef: return "definición de tabla liberada";
    case page_type::kFreedData: return "datos liberada";
    default: return "desconocido";
  }
}

// Byte and name together, as kWrongPageType and kForeignPageInMap show them: 2 gives "0x02
// (definición de tabla)".
std::string typed(std::uint64_t type) { return hex(type) + " (" + pageType(type) + ")"; }

}  // namespace

std::string describeObject(const ObjectRef& object, const TableNames& names) {
  // Looks the table up by catalog id and falls back to "con id" and the id, which is cast to
  // unsigned so a negative id prints as a large positive number (-1 as 4294967295).
  auto table = [&] {
    auto it = names.find(object.table);
    return "tabla " + (it != names.end() ? it->second : "con id " + n(static_cast<std::uint32_t>(
                                                                         object.table)));
  };
  // Kinds that carry a table id (table, index, long values) all go through the lookup; the others
  // have fixed names and ignore `names`.
  switch (object.kind) {
    case ObjectKind::kFile: return "archivo";
    case ObjectKind::kHeader: return "cabecera";
    case ObjectKind::kFreeMap: return "mapa global";
    case ObjectKind::kCatalog: return "catálogo";
    case ObjectKind::kTable: return table();
    case ObjectKind::kIndex: return table() + ", índice " + std::to_string(object.index);
    case ObjectKind::kLongValues: return table() + " (valores largos)";
    case ObjectKind::kUsageMaps: return "mapas de uso";
  }
  // Reached only for a kind byte outside the enumerators, since every named kind returns inside
  // the switch.
  return "objeto desconocido";
}

// Each text uses `value` and `context` as the FaultKind comments define them; kinds with no
// figures ignore both, and kSuspectCommitTable shows only the slot number, not its two bytes.
std::string describeFaultKind(const Fault& f, const TableNames& names) {
  using K = FaultKind;
  switch (f.kind) {
    case K::kFileTooShort:
      return "el archivo (" + n(f.value) +
             " bytes) es demasiado corto para ser una base de datos Jet";
    case K::kPartialPage:
      return "el tamaño del archivo (" + n(f.value) + " bytes) no es múltiplo del tamaño de página";
    case K::kFileTooLarge:
      return "el archivo tiene " + n(f.value) +
             " páginas, más de las que una base de datos Jet puede numerar";
    case K::kNotJet: return "la cabecera no es válida: no es una base de datos Jet";
    case K::kUnsupportedFormat:
      return "formato de base de datos no admitido (versión " + hex(f.value) +
             ", Access 2007 o posterior)";
    case K::kTooFewPages:
      return "el archivo tiene " + n(f.value) + " páginas; una base de datos necesita al menos 3";
    case K::kSuspectCommitTable:
      return "la tabla de confirmaciones de la cabecera tiene ocupada la posición " + n(f.value) +
             ": la base de datos no se cerró correctamente";
    case K::kPageOutsideFile:
      return "apunta a la página " + n(f.value) + ", fuera del archivo (que tiene " + n(f.context) +
             " páginas)";
    case K::kWrongPageType:
      return "se esperaba una página de tipo " + typed(f.value) + " y es de tipo " +
             typed(f.context);
    case K::kChainLoop:
      return "la cadena forma un bucle (vuelve a la página " + n(f.value) + ")";
    case K::kChainTooLong:
      return "la cadena es demasiado larga (más de " + n(f.value) + " pasos)";
    case K::kPageOwnedTwice:
      // The only kind that reads `other`, the first owner, described with the same names as the
      // fault's own object.
      return "la página ya pertenece a " + describeObject(f.other, names);
    case K::kForeignPageInMap:
      return "el mapa lista una página de tipo " + typed(f.value) + " cuyo dueño es " +
             n(f.context);
    case K::kPageNotInMap: return "página en uso que no está en el mapa de su objeto";
    case K::kMapPagesOutsideFile:
      return "el mapa de uso lista " + n(f.value) + " páginas fuera del archivo";
    case K::kUsedPageMarkedFree: return "la página está en uso pero el mapa global la marca libre";
    case K::kUsageMapMalformed:
      return "fila de mapa de uso vacía, corta o de tipo desconocido (" + hex(f.value) + ")";
    case K::kDefinitionTruncated:
      return "la definición de tabla se acaba antes de tiempo (byte " + n(f.value) + ")";
    case K::kDefinitionLength:
      return "la definición declara " + n(f.value) + " bytes y ocupa " + n(f.context);
    case K::kDefinitionCounts:
      return "la definición de tabla declara más columnas o índices de los que caben en ella";
    case K::kCatalogColumnsMissing:
      return "al catálogo MSysObjects le falta una de las columnas Id, Name, Type, Flags";
    case K::kCatalogNotListed:
      return "el catálogo MSysObjects no se lista a sí mismo como tabla de la página 2";
    case K::kNameInvalid:
      // Any value other than 0 is taken as a logical index, so only 0 selects the column wording.
      return std::string(f.value == 0 ? "la columna " : "el índice lógico ") + n(f.context) +
             " tiene un nombre vacío o que no se puede escribir";
    case K::kIndexColumnMissing:
      // A context equal to tdef::kUnusedIndexColumn (0xFFFF) means the index slot names no column
      // at all, so it gets its own wording instead of "columna 65535".
      return f.context == tdef::kUnusedIndexColumn
                 ? "el índice físico " + n(f.value) + " no nombra ninguna columna"
                 : "el índice físico " + n(f.value) + " usa la columna " + n(f.context) +
                       ", que no existe";
    case K::kMissingPhysicalIndex:
      return "el índice lógico " + n(f.value) + " usa el índice físico " + n(f.context) +
             ", que no existe";
    case K::kRelationNotATable:
      return "la relación del índice lógico " + n(f.value) + " apunta a la página " + n(f.context) +
             ", que no es una tabla";
    case K::kRowCountAboveRows:
      return "la definición cuenta " + n(f.value) + " filas y la tabla tiene " + n(f.context);
    case K::kRowTableOverflow:
      return "la tabla de filas declara " + n(f.value) + " filas y no cabe en la página";
    case K::kRowMissing:
      return "la fila " + n(f.value) + " no existe (la página tiene " + n(f.context) + " filas)";
    case K::kRowOutOfPlace:
      return "la fila " + n(f.value) + " está fuera de su sitio en la página";
    case K::kRowsOverfillPage: return "las filas ocupan más que la página";
    case K::kFreeSpaceMismatch:
      return "espacio libre anotado " + n(f.value) + ", calculado " + n(f.context);
    case K::kRowDeleted:
      return "el puntero lleva a la fila " + n(f.value) + ", que está borrada";
    case K::kRowLayout: return "la máscara de nulos o la tabla de posiciones no caben en la fila";
    case K::kColumnOutsideRow:
      return "la columna " + n(f.value) + " sale de la fila";
    case K::kMovedRowNoPointer: return "fila desplazada sin puntero a sus datos";
    case K::kMovedRowTarget:
      return "la fila " + n(f.value) + " es destino de una fila desplazada y no lleva esa marca";
    case K::kLongValueHeader: return "cabecera de valor largo incompleta o de tipo desconocido";
    case K::kLongValueLength:
      return "el valor largo declara " + n(f.value) + " bytes y solo se encuentran " + n(f.context);
    case K::kIndexEntryOutsidePage:
      return "una entrada de índice termina en el byte " + n(f.value) + ", fuera de la página";
    case K::kIndexPrefixTooLong:
      return "el prefijo común (" + n(f.value) + " bytes) es más largo que la primera entrada";
    case K::kIndexEntryTooShort:
      return "entrada de índice de " + n(f.value) + " bytes, demasiado corta";
    case K::kIndexOwner:
      return "la página de índice pertenece a la tabla " + n(f.value);
    case K::kIndexNodeMismatch:
      return "la entrada del nodo que lleva a la página " + n(f.value) +
             " no repite la última entrada de esa página";
    case K::kIndexLeafChain: return "la cadena de hojas del índice no sigue el orden del árbol";
    case K::kIndexOrder: return "las entradas del índice no están en orden creciente";
    case K::kIndexDuplicateEntry:
      return "la fila " + n(f.value) + " tiene dos entradas en el índice";
    case K::kIndexEntryForNullRow:
      return "el índice tiene una entrada para la fila " + n(f.value) +
             ", cuyas columnas del índice son nulas";
    case K::kIndexEntryNoRow:
      return "una entrada del índice apunta a la fila " + n(f.value) + ", que no existe";
    case K::kIndexMissingRow:
      return "falta en el índice la fila " + n(f.value);
    case K::kIndexKeyMismatch:
      return "la clave de la entrada de la fila " + n(f.value) +
             " no corresponde a los valores de la fila";
  }
  // Reached only for a kind byte outside the enumerators.
  return "fallo desconocido";
}

// The object part is added only when the fault names one (any kind but kFile): page 7 in table id
// 2 with no names gives "página 7 (tabla con id 2): ..." and the same fault with kFile gives
// "página 7: ...".
std::string describeFault(const Fault& fault, const TableNames& names) {
  std::string out = "página " + n(fault.page);
  if (fault.object.known()) out += " (" + describeObject(fault.object, names) + ")";
  return out + ": " + describeFaultKind(fault, names);
}

namespace {

// Why the engine could not tell whether the file is open elsewhere; only meaningful for
// InUseEvidence::kCannotTell.
std::string describeBlindSpot(const InUseDetail& u) {
  switch (u.blindSpot) {
    case BlindSpot::kOtherOwner:
      return "el archivo es de otro usuario y este no puede ver qué archivos tienen abiertos los "
             "demás programas; hágalo como el propietario del archivo o como root";
    case BlindSpot::kNetworkFiles:
      return "está en una carpeta de red (" + u.fileSystem +
             ") y otros equipos pueden tenerla abierta; hágalo en el servidor donde está el "
             "archivo";
    case BlindSpot::kOwnDescriptor:
      return "este mismo programa la tiene abierta por otra vía";
    // kNoLeases and kNone both fall through to the general text after the switch.
    case BlindSpot::kNoLeases:
    case BlindSpot::kNone:
      break;
  }
  return "el sistema de archivos no permite comprobarlo y este usuario no puede ver qué archivos "
         "tienen abiertos los demás programas";
}

}  // namespace

// The checks run in a fixed order and the first match wins, so a status carrying a Fault is never
// read as in-use or replace detail.
std::string describeStatus(const Status& status, const TableNames& names) {
  if (const Fault* f = faultOf(status)) return describeFault(*f, names);
  if (const InUseDetail* u = inUseOf(status)) {
    // Process part only when a pid above 0 is known; the program name is added only when not
    // empty: pid 42 with no program gives " (proceso 42)".
    std::string who;
    if (u->pid > 0)
      who = " (" + (u->program.empty() ? std::string() : u->program + ", ") + "proceso " +
            std::to_string(u->pid) + ")";
    // The path is used as the database in some texts and as its lock file in others, as the
    // evidence kind decides.
    const std::string file = u->file.string();
    switch (u->evidence) {
      case InUseEvidence::kLockOnDatabase:
        return "La base de datos " + file + " está en uso: otro programa" + who +
               " tiene un bloqueo sobre ella.";
      case InUseEvidence::kLockOnLockFile:
        return "La base de datos está en uso: otro programa" + who +
               " tiene bloqueado su archivo de bloqueo " + file + ".";
      case InUseEvidence::kLockFileOpen:
        return "La base de datos está en uso: otro programa" + who +
               " tiene abierto su archivo de bloqueo " + file + ".";
      // These three kinds of evidence all mean the database is open elsewhere and share one text.
      case InUseEvidence::kOpenByProcess:
      case InUseEvidence::kLeaseRefused:
      case InUseEvidence::kLeasedByOther:
        return "La base de datos " + file + " está abierta en otro programa" + who + ".";
      case InUseEvidence::kOpenedMeanwhile:
        return "Otro programa ha abierto la base de datos " + file +
               " mientras se trabajaba con ella.";
      // Only this case calls describeBlindSpot to explain why the check could not be made.
      case InUseEvidence::kCannotTell:
        return "No se puede saber si otro programa tiene abierta la base de datos " + file + ": " +
               describeBlindSpot(*u) + ".";
    }
  }
  // An evidence value outside the enumerators leaves the switch above and continues to these
  // checks.
  if (const ReplaceDetail* r = replaceDetailOf(status)) {
    switch (r->refusal) {
      case ReplaceRefusal::kReadOnly:
        return "el archivo es de solo lectura";
      case ReplaceRefusal::kOtherNames:
        // `names` here is the count of hard links, shown so the person knows why the damaged copy
        // would stay reachable.
        return "el archivo tiene " + std::to_string(r->names) +
               " nombres (enlaces duros) y los demás conservarían la versión dañada";
      case ReplaceRefusal::kOwner:
        return "no se puede dar a la copia el propietario y el grupo del archivo";
    }
  }
  // Any other failure keeps its own message text unchanged, and an ok status gives its message
  // too.
  return status.message();
}

}  // namespace kov::jet
