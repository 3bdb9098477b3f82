#include "ui/widgets/shared/buttons/ButtonKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

bool pressesButton(const QKeyEvent &event)
{
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A Qt Quick button (Button, TabButton, AbstractButton, ...) holding the window's focus. Only
// the focused item itself: a key bubbling up from a field inside a button is not the button's.
bool isFocusedButton(QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    return item && item->inherits("QQuickAbstractButton") && item->window()
        && item->window()->activeFocusItem() == item;
}

} // namespace

void ButtonKeys::install()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || application->findChild<ButtonKeys *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    application->installEventFilter(new ButtonKeys(application));
}

bool ButtonKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!pressesButton(*key) || !isFocusedButton(watched))
        return false;

    QKeyEvent space(key->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat(),
                    ushort(key->count()));
    space.setTimestamp(key->timestamp());
    QCoreApplication::sendEvent(watched, &space);
    // Not taken: the Return goes on to the button's parents as it would have.
    key->setAccepted(space.isAccepted());
    return space.isAccepted();
}
