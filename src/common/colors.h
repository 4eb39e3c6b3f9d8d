// The colours the dialogs share (CambiarDir, SelecDir, RepararBD), and the
// dark grey the main window's links and the dialogs' small pictures are drawn
// in. Each is written here once; a colour only one window uses stays with it.
#pragma once

#include <QColor>

namespace kov::colors {

// Captions of labels and check boxes (#63689A).
inline constexpr QColor kCaption{0x63, 0x68, 0x9A};
// Text in boxes, lists and messages, links at rest, and the ink of the
// small pictures (#404040).
inline constexpr QColor kText{0x40, 0x40, 0x40};
// Background of the directory dialogs' text boxes (#FCEED5).
inline constexpr QColor kBox{0xFC, 0xEE, 0xD5};
// Background of the repair dialog's partition box, a shade deeper (#FAE7C5).
inline constexpr QColor kRepairBox{0xFA, 0xE7, 0xC5};
// Outlines around groups of controls, and the orange of the repair dialog's
// suits and pictures (#F0AA31).
inline constexpr QColor kFrame{0xF0, 0xAA, 0x31};

}  // namespace kov::colors
