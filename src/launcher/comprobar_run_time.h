// The database component check run before one of the four applications is
// started: it creates and deletes a scratch database in the current directory
// and sets the connection string of deZum's ConGen. When a step fails it
// shows the notice RunTimeInfo modally and reports the failure.
#pragma once

#include <QtGlobal>

class QWidget;

namespace kov {
struct Platform;
}

// -1 when the database components work; 0 when they do not, after the notice
// has been shown modally (over `parent`) and the user has closed it.
qint16 ComprobarRunTime(kov::Platform& platform, QWidget* parent);
