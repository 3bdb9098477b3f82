/*
 * Sets program-wide defaults for control style, button keys and locale, and loads the icon font.
 * The style has to be set before any QML that imports Qt Quick Controls is loaded.
 */
#include "ui/UiSetup.h"

#include "platform/logging/Logger.h"
#include "ui/widgets/shared/buttons/ButtonKeys.h"

#include <QFontDatabase>
#include <QLocale>
#include <QQuickStyle>

namespace ui_setup {

void configureStyle()
{
    // The one style whose controls may be restyled freely.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void configureButtonKeys()
{
    ButtonKeys::install();
}

void configureLocale()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

bool loadIconFont()
{
    // Runs once; a failure is kept too, without another try.
    static const bool loaded = [] {
        const int id = QFontDatabase::addApplicationFont(iconFontPath);
        if (id < 0) {
            qCWarning(logUi).noquote() << "icon font missing:" << iconFontPath;
            return false;
        }
        return true;
    }();
    return loaded;
}

} // namespace ui_setup
