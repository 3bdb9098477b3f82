/*
 * Turns a message's tags into the texts and drag limit of a mail row's swipe panes. Nothing
 * derived is stored: the getters ask MailboxState::swipeChoice again with the current tags, so
 * tagsChanged alone is enough to refresh them.
 */
#include "ui/pages/email/components/email_preview/EmailPreviewState.h"

#include "ui/pages/email/components/email_list/MailboxState.h"

EmailPreviewState::EmailPreviewState(QObject *parent)
    : QObject(parent)
{
}

void EmailPreviewState::setTags(const QStringList &tags)
{
    // An equal list emits nothing, so bindings are not evaluated again for the same tags.
    if (m_tags == tags)
        return;
    m_tags = tags;
    Q_EMIT tagsChanged();
}

QString EmailPreviewState::startLabel() const
{
    return MailboxState::swipeChoice(m_tags).start == MailAction::Delete ? QStringLiteral("Delete")
                                                                          : QStringLiteral("Trash");
}

QString EmailPreviewState::startToolTip() const
{
    return MailboxState::swipeChoice(m_tags).start == MailAction::Delete
        ? QStringLiteral("Delete for good (Delete or #)")
        : QStringLiteral("Move to trash (Delete or #)");
}

bool EmailPreviewState::hasEndPane() const
{
    return MailboxState::swipeChoice(m_tags).end.has_value();
}

QString EmailPreviewState::endLabel() const
{
    const auto end = MailboxState::swipeChoice(m_tags).end;
    if (!end)
        return {};
    return *end == MailAction::Unpin ? QStringLiteral("Unpin") : QStringLiteral("Pin");
}

QString EmailPreviewState::endToolTip() const
{
    // Built on the label, so both agree: "Pin" gives "Pin (P)", and no end action gives an empty
    // text, not a bare " (P)".
    const QString label = endLabel();
    return label.isEmpty() ? QString() : label + QStringLiteral(" (P)");
}

double EmailPreviewState::clampOffset(double offset, double width) const
{
    return MailboxState::clampOffset(offset, width, hasEndPane());
}
