#include "domain/email/ShownText.h"

#include <algorithm>

namespace shown_text {

bool isDirectionControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString withoutDirectionControls(const QString &text)
{
    // All of them are in the Basic Multilingual Plane: one UTF-16 unit each.
    const auto control = [](QChar c) { return isDirectionControl(c.unicode()); };
    if (std::none_of(text.cbegin(), text.cend(), control))
        return text;
    QString shown = text;
    shown.removeIf(control);
    return shown;
}

} // namespace shown_text
