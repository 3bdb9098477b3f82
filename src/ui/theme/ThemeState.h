#pragma once

#include "ui/theme/AppTheme.h"

#include <QColor>
#include <QObject>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

// The theme in force, as QML reads it: `Theme.textColor`, `Theme.surfaceColor`, ... Controls bind
// to these properties and so redraw on every frame of a switch. A switch animates through
// AppTheme::lerp over `switchDurationMs` and ends exactly on the new record.
class ThemeState : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON

    Q_PROPERTY(bool isLight READ isLight WRITE setIsLight NOTIFY isLightChanged)
    Q_PROPERTY(bool animating READ isAnimating NOTIFY animatingChanged)
    Q_PROPERTY(QColor pageBackgroundColor READ pageBackgroundColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor linkColor READ linkColor NOTIFY colorsChanged)

    Q_PROPERTY(QColor spareColor1 READ spareColor1 NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor2 READ spareColor2 NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor3 READ spareColor3 NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor4 READ spareColor4 NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor5 READ spareColor5 NOTIFY colorsChanged)
    Q_PROPERTY(QColor tagTextColor READ tagTextColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor6 READ spareColor6 NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor7 READ spareColor7 NOTIFY colorsChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceColor READ surfaceColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor searchFieldColor READ searchFieldColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor8 READ spareColor8 NOTIFY colorsChanged)
    Q_PROPERTY(QColor hoverColor READ hoverColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor9 READ spareColor9 NOTIFY colorsChanged)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondaryTextColor READ secondaryTextColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor headingTextColor READ headingTextColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor dividerColor READ dividerColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor selectedColor READ selectedColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor borderColor READ borderColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor bottomBarLabelColor READ bottomBarLabelColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor bottomBarSelectedColor READ bottomBarSelectedColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor10 READ spareColor10 NOTIFY colorsChanged)
    Q_PROPERTY(QColor iconColor READ iconColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor11 READ spareColor11 NOTIFY colorsChanged)
    Q_PROPERTY(QColor activeColor READ activeColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor attachmentCardColor READ attachmentCardColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor buttonColor READ buttonColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor buttonTextColor READ buttonTextColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor12 READ spareColor12 NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor13 READ spareColor13 NOTIFY colorsChanged)
    Q_PROPERTY(QColor separatorColor READ separatorColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor14 READ spareColor14 NOTIFY colorsChanged)
    Q_PROPERTY(QColor menuItemColor READ menuItemColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor menuItemSelectedColor READ menuItemSelectedColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor15 READ spareColor15 NOTIFY colorsChanged)
    Q_PROPERTY(QColor navigationItemColor READ navigationItemColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor logoColor READ logoColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor spareColor16 READ spareColor16 NOTIFY colorsChanged)
    Q_PROPERTY(QColor indicatorColor READ indicatorColor NOTIFY colorsChanged)

public:
    // The toolkit's usual length of a theme change.
    static constexpr int switchDurationMs = 200;

    explicit ThemeState(QObject *parent = nullptr);

    bool isLight() const { return m_isLight; }
    // Starts the animation towards the other record; a switch during a switch starts from the
    // colours on screen.
    void setIsLight(bool light);
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }

    // The record as drawn right now (interpolated while a switch runs).
    const AppTheme &current() const { return m_current; }
    QColor pageBackgroundColor() const { return QColor::fromRgba(m_pageBackground); }
    QColor linkColor() const { return QColor::fromRgba(m_link); }

    // `text`, or the nearest role of the theme on screen that can be read on `background`
    // (readableOn): `color: Theme.readable(Theme.tagTextColor, Theme.backgroundColor)`.
    Q_INVOKABLE QColor readable(const QColor &text, const QColor &background) const
    {
        return QColor::fromRgba(readableOn(m_current, text.rgba(), background.rgba()));
    }
    // The same for a colour that marks a state, never `apartFrom` (the colour without the state):
    // `color: selected ? Theme.readableApart(Theme.activeColor, bg, plain) : plain`.
    Q_INVOKABLE QColor readableApart(const QColor &text, const QColor &background, const QColor &apartFrom) const
    {
        return QColor::fromRgba(readableOn(m_current, text.rgba(), background.rgba(), apartFrom.rgba()));
    }

#define OSTREL_THEME_GETTER(name, light, dark)                                                                         \
    QColor name() const { return QColor::fromRgba(m_current.name); }
    OSTREL_APP_THEME_COLORS(OSTREL_THEME_GETTER)
#undef OSTREL_THEME_GETTER

Q_SIGNALS:
    void isLightChanged();
    void animatingChanged();
    void colorsChanged();

private:
    void applyProgress(double t);

    bool m_isLight = false;
    AppTheme m_current = AppTheme::dark;
    QRgb m_pageBackground = darkPageBackground;
    AppTheme m_from = AppTheme::dark;
    QRgb m_pageBackgroundFrom = darkPageBackground;
    QRgb m_link = darkLinkColor;
    QRgb m_linkFrom = darkLinkColor;
    QVariantAnimation m_animation;
};

// The theme record in force where `viewObject` is drawn: the Theme of its QML engine, or the
// dark record when the object belongs to no engine.
AppTheme getTheme(const QObject *viewObject);
