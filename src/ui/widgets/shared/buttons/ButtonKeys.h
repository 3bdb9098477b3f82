#pragma once

#include <QObject>

class QEvent;

// Return and Enter press the focused button exactly as Space does.
//
// Qt Quick's buttons answer Space alone; a desktop user expects Return and the keypad's Enter
// to work as well. Handlers on each button (`Keys.onReturnPressed`) are easy to forget on the
// next one, click on the press instead of the release, and skip what Space does besides
// (the pressed look, checking a tab, auto-repeat). So one application-wide filter turns a
// Return or Enter, with no modifier other than the keypad's, that is sent to the window's
// focused button into a Space sent to that button, press and release alike. The button then
// does all of it itself, whatever kind it is. Ctrl, Alt, Shift or Meta with Return are left
// alone for shortcuts, and so is every key sent to anything that is not a focused button
// (a text field still sees its Return).
class ButtonKeys : public QObject
{
    Q_OBJECT

public:
    // Installs the filter on the application (which owns it) once; later calls do nothing.
    static void install();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
