/*
 * Checks where a route name leads and which bars frame the page for a given route, width and
 * platform. The route tests go from plain lookup in route_table up to RouteService, which passes
 * on the steps of a shared router as signals. The layout tests first pin the laptop breakpoint and
 * then LayoutState, whose answers are folded into a short string of letters for comparison. No QML
 * is loaded here: the C++ objects are asked directly, and the table-driven tests take their cases
 * from the matching _data methods.
 */
#include "ShellHarness.h"

#include "platform/navigation/Router.h"
#include "platform/system/Platform.h"
#include "ui/layout/LayoutState.h"
#include "ui/routes/RouteService.h"
#include "ui/routes/RouteTable.h"
#include "ui/utils/Breakpoints.h"

#include <QSignalSpy>
#include <QTest>

// Each method builds the objects it needs itself, so there is no fixture state and the order of
// the tests does not matter.
class TestRoutesAndLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty pattern means that no entry may match. An empty id means either that, or an entry
    // without a parameter.
    void routeNamesFindTheirTableEntry_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("id");
        QTest::newRow("login") << QStringLiteral("/login") << QStringLiteral("/login") << QStringLiteral("");
        QTest::newRow("mailbox") << QStringLiteral("/emails") << QStringLiteral("/emails") << QStringLiteral("");
        // The second segment fills the ":id" placeholder: "/emails/18c4f2a9" matches "/emails/:id"
        // with id "18c4f2a9".
        QTest::newRow("a message") << QStringLiteral("/emails/18c4f2a9") << QStringLiteral("/emails/:id") << QStringLiteral("18c4f2a9");
        // An empty segment does not count as an id, and the route does not fall back to "/emails"
        // either.
        QTest::newRow("no id") << QStringLiteral("/emails/") << QStringLiteral("") << QStringLiteral("");
        QTest::newRow("deeper than the table") << QStringLiteral("/emails/18c4/x") << QStringLiteral("") << QStringLiteral("");
        // Names are matched as written: a slash too many is a different, unknown route.
        QTest::newRow("trailing slash") << QStringLiteral("/login/") << QStringLiteral("") << QStringLiteral("");
        QTest::newRow("case matters") << QStringLiteral("/Emails") << QStringLiteral("") << QStringLiteral("");
        QTest::newRow("unknown") << QStringLiteral("/settings") << QStringLiteral("") << QStringLiteral("");
        QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("") << QStringLiteral("");
    }

    void routeNamesFindTheirTableEntry()
    {
        QFETCH(QString, route);
        QFETCH(QString, pattern);
        QFETCH(QString, id);
        const std::optional<RouteMatch> found = route_table::match(route);
        // No match is turned into an empty string, so found and not-found rows go through the same
        // comparison. A wrong match then shows its pattern in the failure message.
        QCOMPARE(found ? found->pattern : QString(), pattern);
        QCOMPARE(found ? found->params.value(QStringLiteral("id")).toString() : QString(), id);
    }

    // Follows the page stack step by step: [/emails], then [/emails, /emails/abc], then [/emails]
    // again after the first back(). The second back() has nothing left to remove.
    void routeServiceTellsPushesPopsAndResets()
    {
        TestWorld world;
        RouteService routes(world.router());
        // The spies are attached before the first call, since a QSignalSpy records only what is
        // emitted after it was made.
        QSignalSpy pushed(&routes, &RouteService::pushed);
        QSignalSpy popped(&routes, &RouteService::popped);
        QSignalSpy reset(&routes, &RouteService::reset);

        routes.resetTo(QStringLiteral("/emails"));
        routes.navigate(QStringLiteral("/emails/abc"));
        QCOMPARE(routes.getCurrentRotue(), QStringLiteral("/emails/abc"));
        routes.back();
        routes.back(); // the first page stays
        QCOMPARE(routes.getCurrentRotue(), QStringLiteral("/emails"));
        // resetTo is told as a reset alone. The single push counted next comes from navigate().
        QCOMPARE(reset.count(), 1);
        QCOMPARE(pushed.count(), 1);
        // The first index picks the emission, the second its argument: the route that was pushed.
        QCOMPARE(pushed.at(0).at(0).toString(), QStringLiteral("/emails/abc"));
        // Two back() calls, one signal: a back() that leaves the page in place must not be
        // announced, or a view following the signals would drop its last page.
        QCOMPARE(popped.count(), 1);

        // Services navigate on the router itself; the view layer sees the same steps.
        world.router().navigate(QStringLiteral("/login"));
        // The second push was made on the router and not through `routes`, which still told it and
        // reports the new route as current.
        QCOMPARE(pushed.count(), 2);
        QCOMPARE(routes.getCurrentRotue(), QStringLiteral("/login"));
    }

    // Both tests include the breakpoint itself, so at 1024 up and down are true together. Code
    // that takes one for the opposite of the other goes wrong at exactly that width.
    void widthTestsMeetAtTheLaptopBreakpoint_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("down");
        QTest::newRow("1023") << 1023.0 << false << true;
        QTest::newRow("1024") << 1024.0 << true << true;
        QTest::newRow("1025") << 1025.0 << true << false;
    }

    void widthTestsMeetAtTheLaptopBreakpoint()
    {
        QFETCH(double, width);
        QFETCH(bool, up);
        QFETCH(bool, down);
        QCOMPARE(IsLaptop::up(width), up);
        QCOMPARE(IsLaptop::down(width), down);
        // Ties the rows above to the table: if the laptop value changes, the three widths have to
        // move with it.
        QCOMPARE(breakpoints::table().value(QStringLiteral("laptop")).toInt(), 1024);
    }

    // In the desktop rows the pieces at 1024 are those of 1023 and 1025 put together. For /emails,
    // "TCNI" below and "B" above give "TBCNI" at the breakpoint, where both width tests hold.
    void frameBarsByWidthAndRoute_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("pieces");

        // T: top bar, B: title bar above the body, C: compose button, N: bottom bar,
        // I: the body wrapped in the inbox tabs.
        const QList<std::tuple<double, QString, QString>> desktopRows = {
            {1023, QStringLiteral("/login"), QStringLiteral("")},
            {1024, QStringLiteral("/login"), QStringLiteral("B")},
            {1025, QStringLiteral("/login"), QStringLiteral("B")},
            {1023, QStringLiteral("/emails"), QStringLiteral("TCNI")},
            {1024, QStringLiteral("/emails"), QStringLiteral("TBCNI")},
            {1025, QStringLiteral("/emails"), QStringLiteral("B")},
            {1023, QStringLiteral("/emails/x"), QStringLiteral("TN")},
            {1024, QStringLiteral("/emails/x"), QStringLiteral("TBN")},
            {1025, QStringLiteral("/emails/x"), QStringLiteral("B")},
        };
        // The width is cast for the row's name because %d takes an int; the column itself keeps
        // the double.
        for (const auto &[width, route, pieces] : desktopRows)
            QTest::addRow("desktop %s at %d", qPrintable(route), int(width)) << true << width << route << pieces;

        // Below the breakpoint a phone shows the same pieces as the desktop rows at 1023.
        QTest::newRow("phone /emails at 800") << false << 800.0 << QStringLiteral("/emails") << QStringLiteral("TCNI");
        QTest::newRow("phone /emails/x at 800") << false << 800.0 << QStringLiteral("/emails/x") << QStringLiteral("TN");
        QTest::newRow("phone /login at 1400") << false << 1400.0 << QStringLiteral("/login") << QStringLiteral("");
        // Past the breakpoint a phone loses its bars but gains no title bar, where the desktop
        // rows show "B".
        QTest::newRow("phone /emails at 1400") << false << 1400.0 << QStringLiteral("/emails") << QStringLiteral("");
    }

    void frameBarsByWidthAndRoute()
    {
        QFETCH(bool, desktop);
        QFETCH(double, width);
        QFETCH(QString, route);
        QFETCH(QString, pieces);
        // The override has to be in place while LayoutState is constructed and is lifted straight
        // after. The expected pieces therefore rest on the state having taken the platform in its
        // constructor. Lifting it before the first comparison also keeps a failing row, which
        // returns early, from passing its platform on to the next.
        overrideDesktopPlatform(desktop);
        LayoutState state;
        overrideDesktopPlatform(std::nullopt);
        state.setRoute(route);
        state.setScreenWidth(width);

        // The letters are added in the fixed order T, B, C, N, I, and the expected strings must
        // keep to it: "TBN" matches, "TNB" would not.
        QString shown;
        if (state.showTopBar())
            shown += u'T';
        if (state.showTitleBar())
            shown += u'B';
        if (state.showComposeButton())
            shown += u'C';
        if (state.showBottomBar())
            shown += u'N';
        if (state.wrapInInboxBar())
            shown += u'I';
        QCOMPARE(shown, pieces);
    }
};

// Entry point for the caller that runs the test classes; the result of runTests is passed back as
// it is.
int runRoutesAndLayoutTests(int argc, char **argv)
{
    return runTests<TestRoutesAndLayout>(argc, argv);
}

#include "TestRoutesAndLayout.moc"
