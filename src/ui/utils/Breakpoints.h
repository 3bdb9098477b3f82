#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// Named widths in logical pixels. The program decides its arrangement by "laptop" alone: a
// window at most 1024 wide is narrow (phone bars), a wider one is wide.
namespace breakpoints {

inline constexpr int mobileSmall = 320;
inline constexpr int mobileMedium = 375;
inline constexpr int mobileLarge = 525;
inline constexpr int tablet = 768;
inline constexpr int laptop = 1024;
inline constexpr int laptopLarge = 1440;

QVariantMap table();

} // namespace breakpoints

// The window size where a view is drawn (0 before the view has a window).
double screenWidth(const QQuickItem *view);
double screenHeight(const QQuickItem *view);

// The two width tests. At exactly 1024 both are true.
namespace is_laptop {

inline bool up(double screenWidth) { return screenWidth >= breakpoints::laptop; }
inline bool down(double screenWidth) { return screenWidth <= breakpoints::laptop; }

} // namespace is_laptop

// QML: `IsLaptop.up(Window.width)`, `IsLaptop.down(Window.width)`, `IsLaptop.breakpoints.laptop`.
class IsLaptop : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantMap breakpoints READ breakpointTable CONSTANT)

public:
    explicit IsLaptop(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    Q_INVOKABLE static bool up(double screenWidth) { return is_laptop::up(screenWidth); }
    Q_INVOKABLE static bool down(double screenWidth) { return is_laptop::down(screenWidth); }
    static QVariantMap breakpointTable() { return breakpoints::table(); }
};
