/*
 * Expands the one colour list into the two theme records, a table of member pointers and the slot
 * names, so that all of them follow the same order. Blending walks the fields through that table,
 * and readableOn goes through the same slots to replace a text colour that has too little contrast
 * with its background.
 */
#include "ui/theme/AppTheme.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr AppTheme makeTheme(bool light)
{
    AppTheme theme;
#define OSTREL_THEME_VALUE(name, lightValue, darkValue) theme.name = light ? (lightValue) : (darkValue);
    OSTREL_APP_THEME_COLORS(OSTREL_THEME_VALUE)
#undef OSTREL_THEME_VALUE
    return theme;
}

using Field = QRgb AppTheme::*;

// The size is fixed by slotCount: a longer colour list does not compile, but a shorter one would
// leave null member pointers at the end.
constexpr std::array<Field, AppTheme::slotCount> fields = {
#define OSTREL_THEME_MEMBER(name, light, dark) &AppTheme::name,
    OSTREL_APP_THEME_COLORS(OSTREL_THEME_MEMBER)
#undef OSTREL_THEME_MEMBER
};

int lerpChannel(int from, int to, double t)
{
    // Rounds to the nearest step (0 to 255 at 0.5 gives 128). The clamp matters for a t outside 0
    // to 1, where the channel would otherwise wrap when packed.
    return std::clamp(int(std::lround(from + (to - from) * t)), 0, 255);
}

} // namespace

const AppTheme AppTheme::light = makeTheme(true);
const AppTheme AppTheme::dark = makeTheme(false);

QRgb AppTheme::slot(int slot) const
{
    // Slot 0 turns into a huge index, so at() throws for it just as it does for 41.
    return this->*fields.at(std::size_t(slot - 1));
}

const std::array<QString, AppTheme::slotCount> &AppTheme::slotNames()
{
    static const std::array<QString, slotCount> names = {
#define OSTREL_THEME_NAME(name, light, dark) QStringLiteral(#name),
        OSTREL_APP_THEME_COLORS(OSTREL_THEME_NAME)
#undef OSTREL_THEME_NAME
    };
    return names;
}

QRgb lerpColor(QRgb from, QRgb to, double t)
{
    return qRgba(lerpChannel(qRed(from), qRed(to), t), lerpChannel(qGreen(from), qGreen(to), t),
                 lerpChannel(qBlue(from), qBlue(to), t), lerpChannel(qAlpha(from), qAlpha(to), t));
}

namespace {

double relativeLuminance(QRgb color)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(color)) + 0.7152 * linear(qGreen(color)) + 0.0722 * linear(qBlue(color));
}

int distanceSquared(QRgb a, QRgb b)
{
    const int r = qRed(a) - qRed(b);
    const int g = qGreen(a) - qGreen(b);
    const int bl = qBlue(a) - qBlue(b);
    return r * r + g * g + bl * bl;
}

} // namespace

double contrastRatio(QRgb a, QRgb b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The order of the two colours does not matter; black on white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QRgb readableOn(const AppTheme &theme, QRgb text, QRgb background, std::optional<QRgb> apartFrom)
{
    if (contrastRatio(text, background) >= kReadableContrast)
        return text;
    std::optional<QRgb> nearest;
    for (int slot = 1; slot <= AppTheme::slotCount; ++slot) {
        const QRgb role = theme.slot(slot);
        // An empty apartFrom equals no role, so none is left out then. The strict comparison keeps
        // the lower slot when two roles are equally near.
        if (contrastRatio(role, background) >= kReadableContrast && role != apartFrom
            && (!nearest || distanceSquared(role, text) < distanceSquared(*nearest, text)))
            nearest = role;
    }
    return nearest.value_or(text);
}

AppTheme AppTheme::lerp(const AppTheme *other, double t) const
{
    if (!other)
        return *this;
    AppTheme result;
    for (Field field : fields)
        result.*field = lerpColor(this->*field, other->*field, t);
    return result;
}
