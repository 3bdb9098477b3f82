#pragma once

#include <QString>

// What the view layer needs before the first QML file loads: the Controls style that our own
// controls are drawn over, the keys that press buttons, and the icon font.
namespace ui_setup {

inline const QString iconFontFamily = QStringLiteral("OstrelIcons");
inline const QString iconFontPath = QStringLiteral(":/assets/fonts/OstrelIcons.ttf");

void configureStyle();
// Return and Enter press the focused button as Space does (ButtonKeys); needs the application
// object.
void configureButtonKeys();
// The one locale the program supports: English, United States.
void configureLocale();
// False (and a log line) when the font is not among the resources.
bool loadIconFont();

} // namespace ui_setup
