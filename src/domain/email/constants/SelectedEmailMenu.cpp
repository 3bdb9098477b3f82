/*
 * Maps each mailbox folder to its code name, tag word and menu caption, and decides from a
 * message's tags whether a folder lists it. The switches have no default label, so a compiler that
 * checks enum switches can warn when a new member lacks its case. The membership test goes through
 * the tag mapping, so a folder without a tag lists nothing.
 */
#include "domain/email/constants/SelectedEmailMenu.h"

#include "domain/email/constants/EmailTags.h"

using namespace Qt::StringLiterals;

QLatin1String selectedEmailMenuName(SelectedEmailMenu menu)
{
    switch (menu) {
    case SelectedEmailMenu::inbox:
        return "inbox"_L1;
    case SelectedEmailMenu::sent:
        return "sent"_L1;
    case SelectedEmailMenu::lastHeading:
        return "lastHeading"_L1;
    case SelectedEmailMenu::trash:
        return "trash"_L1;
    case SelectedEmailMenu::draft:
        return "draft"_L1;
    case SelectedEmailMenu::spam:
        return "spam"_L1;
    case SelectedEmailMenu::archived:
        return "archived"_L1;
    }
    // Reached only by a value outside the enum, such as a cast of 7. That is undefined behaviour
    // in a release build, so check the range of a number before casting it.
    Q_UNREACHABLE();
}

QString selectedEmailMenuText(SelectedEmailMenu menu)
{
    return "SelectedEmailMenu."_L1 + selectedEmailMenuName(menu);
}

std::optional<QLatin1String> selectedEmailMenuTag(SelectedEmailMenu menu)
{
    switch (menu) {
    case SelectedEmailMenu::inbox:
        return EmailTags::inbox;
    case SelectedEmailMenu::sent:
        return EmailTags::sent;
    case SelectedEmailMenu::lastHeading:
        return std::nullopt;
    case SelectedEmailMenu::trash:
        return EmailTags::trash;
    case SelectedEmailMenu::draft:
        return EmailTags::draft;
    case SelectedEmailMenu::spam:
        return EmailTags::spam;
    case SelectedEmailMenu::archived:
        return EmailTags::archived;
    }
    Q_UNREACHABLE();
}

std::optional<QString> selectedEmailMenuCaption(SelectedEmailMenu menu)
{
    switch (menu) {
    case SelectedEmailMenu::inbox:
        return u"Inbox"_s;
    case SelectedEmailMenu::sent:
        return u"Sent"_s;
    case SelectedEmailMenu::lastHeading:
        return std::nullopt;
    case SelectedEmailMenu::trash:
        return u"Trash"_s;
    case SelectedEmailMenu::draft:
        return u"Draft"_s;
    case SelectedEmailMenu::spam:
        return u"Spam"_s;
    case SelectedEmailMenu::archived:
        // The one caption that is not its name capitalised: the name is "archived", the tag
        // "ARCHIVED".
        return u"Archive"_s;
    }
    Q_UNREACHABLE();
}

bool selectedEmailMenuSelects(SelectedEmailMenu menu, const QStringList &tags)
{
    const std::optional<QLatin1String> tag = selectedEmailMenuTag(menu);
    // The match is on the whole word and its case. Tags INBOX and UNREAD give true for inbox and
    // false for trash; two folder tags list the message under both folders.
    return tag && tags.contains(*tag);
}
