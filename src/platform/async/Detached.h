#pragma once

#include <QCoroTask>
#include <QString>

// Starts a task without waiting for it. The task keeps running on the event loop; an exception
// that escapes it is logged and ends that operation only, never the program.
void startDetached(QCoro::Task<> task, QString what);
