#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <optional>

// The program's forty colour roles, in slot order, with their light and dark values. The spare
// roles are read by no control but are carried and interpolated like the others.
#define OSTREL_APP_THEME_COLORS(X)                                                                                     \
    X(spareColor1, 0xFFEDE5F6, 0xFF4B3B6B)                                                                             \
    X(spareColor2, 0xFF6C569B, 0xFFEDE5F6)                                                                             \
    X(spareColor3, 0xFFF1F1F1, 0xFF76767B)                                                                             \
    X(spareColor4, 0xFF76767B, 0xFFF5F5F7)                                                                             \
    X(spareColor5, 0xFFC1FFDE, 0xFF377155)                                                                             \
    X(tagTextColor, 0xFF53AE82, 0xFF7AFFBF)                                                                            \
    X(spareColor6, 0xFFC1FFDE, 0xFFC1FFDE)                                                                             \
    X(spareColor7, 0xFF53AE82, 0xFFF5F5F7)                                                                             \
    X(backgroundColor, 0xFFF9F9F9, 0xFF1D1B1B)                                                                         \
    X(surfaceColor, 0xFFFFFFFF, 0xFF1F1D1D)                                                                            \
    X(searchFieldColor, 0xFFFFFFFF, 0xFF1F1D1D)                                                                        \
    X(spareColor8, 0xFFF9F9F9, 0xFF1F1D1D)                                                                             \
    X(hoverColor, 0xFFF5F5F5, 0xFF2C2929)                                                                              \
    X(spareColor9, 0xFF646464, 0xFFF5F5F7)                                                                             \
    X(textColor, 0xFF000000, 0xFFF5F5F7)                                                                               \
    X(secondaryTextColor, 0xFF646464, 0xFF76767B)                                                                      \
    X(headingTextColor, 0xFF292D32, 0xFF818181)                                                                        \
    X(dividerColor, 0xFF131313, 0xFF989899)                                                                            \
    X(selectedColor, 0xFFFF1C60, 0xFFFF1C60)                                                                           \
    X(borderColor, 0xFF312F30, 0xFF312F30)                                                                             \
    X(bottomBarLabelColor, 0xFF292D32, 0xFF76767B)                                                                     \
    X(bottomBarSelectedColor, 0xFFFF1C60, 0xFFFF1C60)                                                                  \
    X(spareColor10, 0xFFFF1C60, 0xFFFF1C60)                                                                            \
    X(iconColor, 0xFF818181, 0xFF818181)                                                                               \
    X(spareColor11, 0xFF818181, 0xFFF5F5F7)                                                                            \
    X(activeColor, 0xFFFF1C60, 0xFFFF1C60)                                                                             \
    X(attachmentCardColor, 0xFFF8F9FA, 0xFF282828)                                                                     \
    X(buttonColor, 0xFFFF1C60, 0xFFFF1C60)                                                                             \
    X(buttonTextColor, 0xFFFFFFFF, 0xFFFFFFFF)                                                                         \
    X(spareColor12, 0xFFFF1C60, 0xFFF5F5F7)                                                                            \
    X(spareColor13, 0xFFFF1C60, 0xFFF5F5F7)                                                                            \
    X(separatorColor, 0xFFF1F1F1, 0xFF49494A)                                                                          \
    X(spareColor14, 0xFFB5B5B5, 0xFFF5F5F7)                                                                            \
    X(menuItemColor, 0xFF818181, 0xFF818181)                                                                           \
    X(menuItemSelectedColor, 0xFFFF1C60, 0xFFFF1C60)                                                                   \
    X(spareColor15, 0xFFFF1C60, 0xFFF5F5F7)                                                                            \
    X(navigationItemColor, 0xFF131313, 0xFF989899)                                                                     \
    X(logoColor, 0xFF000000, 0xFFFFFFFF)                                                                               \
    X(spareColor16, 0xFFFFFFFF, 0xFF000000)                                                                            \
    X(indicatorColor, 0xFFFF1C60, 0xFFFF1C60)

// The colour record every control reads its colours from, one value per theme. Colours are
// 32-bit ARGB.
struct AppTheme
{
#define OSTREL_THEME_FIELD(name, light, dark) QRgb name = 0;
    OSTREL_APP_THEME_COLORS(OSTREL_THEME_FIELD)
#undef OSTREL_THEME_FIELD

    static constexpr int slotCount = 40;

    static const AppTheme light;
    static const AppTheme dark;

    // The colour of a slot, 1 to 40, and the field names in slot order.
    QRgb slot(int slot) const;
    static const std::array<QString, slotCount> &slotNames();

    // Every colour moved the fraction t of the way towards the other record's, channel by channel.
    // Without another record (another kind of theme data) this record comes back unchanged.
    AppTheme lerp(const AppTheme *other, double t) const;

    friend bool operator==(const AppTheme &, const AppTheme &) = default;
};

// One channel-wise step between two ARGB colours.
QRgb lerpColor(QRgb from, QRgb to, double t);

// The contrast of two opaque colours as the web's accessibility guidelines measure it, from 1
// (the same) to 21 (black on white).
double contrastRatio(QRgb a, QRgb b);

// Text people can read, 4.5:1 against its background at least: `text` itself where it reaches
// that, else the role of `theme` nearest to it (by distance in RGB) that does, so that a colour
// the design gives keeps as much of its look as the theme allows. `text` when no role does.
// A colour that marks a state (a selected folder, a focused field) passes `apartFrom`, the colour
// the same text has without the state: no role of that colour is taken, so the state still shows
// where the nearest readable role of both would be the same grey.
inline constexpr double kReadableContrast = 4.5;
QRgb readableOn(const AppTheme &theme, QRgb text, QRgb background, std::optional<QRgb> apartFrom = std::nullopt);

// The page (window) background of each theme, outside the forty roles.
inline constexpr QRgb lightPageBackground = 0xFFFFFFFF;
inline constexpr QRgb darkPageBackground = 0xFF1D1B1B;

// Links, outside the forty roles: the design's blue #2196F3 where it reads at 4.5:1 on every
// background of the theme (dark), else the same hue darkened just enough to (light). No one blue
// can do both: 4.5:1 on white needs a luminance under 0.18, on #1D1B1B one over 0.23.
inline constexpr QRgb lightLinkColor = 0xFF0B73C5;
inline constexpr QRgb darkLinkColor = 0xFF2196F3;
