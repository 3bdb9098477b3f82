/*
 * Gives QML the named widths as a map and reads the size of a view's window. A null view and a
 * view without a window both give 0, which is_laptop::down counts as narrow.
 */
#include "ui/utils/Breakpoints.h"

#include <QQuickItem>
#include <QQuickWindow>

QVariantMap breakpoints::table()
{
    return {
        {QStringLiteral("mobileSmall"), mobileSmall}, {QStringLiteral("mobileMedium"), mobileMedium},
        {QStringLiteral("mobileLarge"), mobileLarge}, {QStringLiteral("tablet"), tablet},
        {QStringLiteral("laptop"), laptop},           {QStringLiteral("laptopLarge"), laptopLarge},
    };
}

double screenWidth(const QQuickItem *view)
{
    return view && view->window() ? view->window()->width() : 0;
}

double screenHeight(const QQuickItem *view)
{
    return view && view->window() ? view->window()->height() : 0;
}
