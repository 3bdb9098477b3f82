/*
 * Fades the colours from one theme to the other and hands out the current ones. setIsLight stores
 * the choice, takes the colours now shown as the starting point and runs an animation from 0 to 1.
 * Its values go to applyProgress, which blends from that point towards the chosen theme and
 * signals the change.
 */
#include "ui/theme/ThemeState.h"

#include <QQmlEngine>

ThemeState::ThemeState(QObject *parent)
    : QObject(parent)
{
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(switchDurationMs);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { applyProgress(value.toDouble()); });
    connect(&m_animation, &QAbstractAnimation::finished, this, [this] { applyProgress(1.0); });
    connect(&m_animation, &QAbstractAnimation::stateChanged, this, &ThemeState::animatingChanged);
}

void ThemeState::setIsLight(bool light)
{
    if (m_isLight == light)
        return;
    m_isLight = light;
    m_animation.stop();
    // Starting from the shown colours keeps a switch made mid-fade from jumping: half way from
    // dark to light the page's red is 29 + 226 * 0.5 = 142, and the way back begins there.
    m_from = m_current;
    m_pageBackgroundFrom = m_pageBackground;
    m_linkFrom = m_link;
    Q_EMIT isLightChanged();
    m_animation.start();
}

void ThemeState::applyProgress(double t)
{
    const AppTheme &target = m_isLight ? AppTheme::light : AppTheme::dark;
    const QRgb targetBackground = m_isLight ? lightPageBackground : darkPageBackground;
    const QRgb targetLink = m_isLight ? lightLinkColor : darkLinkColor;
    // The last frame lands on the record itself, not on a rounding of it.
    if (t >= 1.0) {
        m_current = target;
        m_pageBackground = targetBackground;
        m_link = targetLink;
    } else {
        m_current = m_from.lerp(&target, t);
        m_pageBackground = lerpColor(m_pageBackgroundFrom, targetBackground, t);
        m_link = lerpColor(m_linkFrom, targetLink, t);
    }
    Q_EMIT colorsChanged();
}

// Returns a copy, in-between colours during a fade, so a caller has to ask again after
// colorsChanged. A null view, or one without an engine, gets the dark record.
AppTheme getTheme(const QObject *viewObject)
{
    QQmlEngine *engine = viewObject ? qmlEngine(viewObject) : nullptr;
    if (!engine)
        return AppTheme::dark;
    const int typeId = qmlTypeId("Ostrel", 1, 0, "Theme");
    if (auto *theme = engine->singletonInstance<ThemeState *>(typeId))
        return theme->current();
    return AppTheme::dark;
}
