#include "ui/theme/AppTheme.h"

#include <algorithm>
#include <cmath>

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

constexpr std::array<Field, AppTheme::slotCount> fields = {
#define OSTREL_THEME_MEMBER(name, light, dark) &AppTheme::name,
    OSTREL_APP_THEME_COLORS(OSTREL_THEME_MEMBER)
#undef OSTREL_THEME_MEMBER
};

int lerpChannel(int from, int to, double t)
{
    return std::clamp(int(std::lround(from + (to - from) * t)), 0, 255);
}

} // namespace

const AppTheme AppTheme::light = makeTheme(true);
const AppTheme AppTheme::dark = makeTheme(false);

QRgb AppTheme::slot(int slot) const
{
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

AppTheme AppTheme::lerp(const AppTheme *other, double t) const
{
    if (!other)
        return *this;
    AppTheme result;
    for (Field field : fields)
        result.*field = lerpColor(this->*field, other->*field, t);
    return result;
}
