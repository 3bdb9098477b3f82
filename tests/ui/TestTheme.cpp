/*
 * Checks the colour records of the two themes, the arithmetic on colours and the object that
 * switches between the themes. Most tests are plain calls: colours go into lerp, lerpColor,
 * contrastRatio or readableOn and the result is compared. The last two drive a live ThemeState,
 * listen to colorsChanged and let QTRY_VERIFY run the event loop so that the animation can move
 * on. A slot ending in _data fills a table, and Qt Test runs the slot it is named after once per
 * row.
 */
#include "ShellHarness.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/ThemeState.h"

#include <QTest>

#include <optional>

// Qt Test finds tests through the meta-object, so a test has to be a private slot of this Q_OBJECT
// class; an ordinary member function would compile but not be run.
class TestTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lerpEndsOnEitherRecordInEverySlot_data()
    {
        // The column names and types must match the QFETCH lines of the test below, since Qt Test
        // looks them up by name at run time.
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("expectLight");
        QTest::newRow("t = 0 keeps this record") << 0.0 << false;
        QTest::newRow("t = 1 gives the other record") << 1.0 << true;
    }

    void lerpEndsOnEitherRecordInEverySlot()
    {
        QFETCH(double, t);
        QFETCH(bool, expectLight);
        // The call is made on the dark record, so t = 0 has to give dark and t = 1 light.
        const AppTheme result = AppTheme::dark.lerp(&AppTheme::light, t);
        const AppTheme &expected = expectLight ? AppTheme::light : AppTheme::dark;
        // Slots are numbered from 1 and slotCount is itself a valid slot, hence <=. Comparing slot
        // by slot catches a colour left out of the interpolation.
        for (int slot = 1; slot <= AppTheme::slotCount; ++slot)
            QCOMPARE(QColor::fromRgba(result.slot(slot)), QColor::fromRgba(expected.slot(slot)));
    }

    void lerpWithoutAnotherRecordGivesThisOne()
    {
        // With no other record the fraction must not matter, so one between the two ends is used.
        QCOMPARE(AppTheme::light.lerp(nullptr, 0.5), AppTheme::light);
    }

    void lerpMovesEachChannelByTheFraction_data()
    {
        QTest::addColumn<quint32>("from");
        QTest::addColumn<quint32>("to");
        QTest::addColumn<double>("t");
        QTest::addColumn<quint32>("expected");
        // Half of 255 is 127.5 and 0x80 is 128, so a channel is rounded, not cut off.
        QTest::newRow("black to white, half way") << 0xFF000000u << 0xFFFFFFFFu << 0.5 << 0xFF808080u;
        // Alpha goes from 0 to 255: a quarter of the way is 63.75, which rounds to 64, or 0x40.
        // Red is equal at both ends and stays.
        QTest::newRow("alpha moves too") << 0x00FF0000u << 0xFFFF0000u << 0.25 << 0x40FF0000u;
        // Channels are computed apart: red (29 + 249) / 2 = 139 = 0x8B, green and blue (27 + 249)
        // / 2 = 138 = 0x8A.
        QTest::newRow("channels move apart") << 0xFF1D1B1Bu << 0xFFF9F9F9u << 0.5 << 0xFF8B8A8Au;
        QTest::newRow("equal colours stay") << 0xFFFF1C60u << 0xFFFF1C60u << 0.7 << 0xFFFF1C60u;
    }

    void lerpMovesEachChannelByTheFraction()
    {
        QFETCH(quint32, from);
        QFETCH(quint32, to);
        QFETCH(double, t);
        QFETCH(quint32, expected);
        // Wrapped in QColor so that a failure prints a colour and not a bare decimal number;
        // fromRgba keeps the alpha, which a plain QColor(QRgb) would drop.
        QCOMPARE(QColor::fromRgba(lerpColor(from, to, t)), QColor::fromRgba(expected));
    }

    void recordHasFortyDistinctlyNamedSlots()
    {
        const auto &names = AppTheme::slotNames();
        QCOMPARE(int(names.size()), 40);
        // A set drops duplicates, so it holds 40 names only if no two are equal.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 40);
        QCOMPARE(names.front(), QStringLiteral("spareColor1"));
        // The index counts from 0, so this is the ninth name. Together with the first and the last
        // it pins the order of the list, not just its content.
        QCOMPARE(names.at(8), QStringLiteral("backgroundColor"));
        QCOMPARE(names.back(), QStringLiteral("indicatorColor"));
    }

    void logoAndButtonTextColoursPerTheme()
    {
        // The logo changes between black and white with the theme, while the button text is white
        // in both.
        QCOMPARE(QColor::fromRgba(AppTheme::light.logoColor), QColor(Qt::black));
        QCOMPARE(QColor::fromRgba(AppTheme::dark.logoColor), QColor(Qt::white));
        QCOMPARE(QColor::fromRgba(AppTheme::light.buttonTextColor), QColor(Qt::white));
        QCOMPARE(QColor::fromRgba(AppTheme::dark.buttonTextColor), QColor(Qt::white));
    }

    void contrastRatios_data()
    {
        QTest::addColumn<quint32>("a");
        QTest::addColumn<quint32>("b");
        QTest::addColumn<double>("ratio");
        // Here the darker colour comes first and in the third row the lighter one does; the ratio
        // has to come out at 1 or more in either order.
        QTest::newRow("black on white") << 0xFF000000u << 0xFFFFFFFFu << 21.0;
        QTest::newRow("the same colour") << 0xFF53AE82u << 0xFF53AE82u << 1.0;
        QTest::newRow("either way round") << 0xFFFFFFFFu << 0xFF767676u << 4.54;
        QTest::newRow("white on the success green") << 0xFFFFFFFFu << 0xFF4CAF50u << 2.78;
    }

    void contrastRatios()
    {
        QFETCH(quint32, a);
        QFETCH(quint32, b);
        QFETCH(double, ratio);
        // Rounded to two decimals, because the expected ratios are written that way: anything from
        // 4.535 up to just below 4.545 counts as 4.54.
        QCOMPARE(qRound(contrastRatio(a, b) * 100) / 100.0, ratio);
    }

    // The texts that were too faint, in both themes: each now reads at 4.5:1 or more, in the role
    // nearest to the colour the design gives; a colour that already reads stays.
    void faintTextsTakeTheNearestReadableRole_data()
    {
        QTest::addColumn<bool>("light");
        QTest::addColumn<quint32>("text");
        QTest::addColumn<quint32>("background");
        QTest::addColumn<quint32>("shown");
        const AppTheme &l = AppTheme::light;
        const AppTheme &d = AppTheme::dark;
        // The same tag text gives different outcomes: in the light theme it is replaced by another
        // role, in the dark theme it already reads and comes back unchanged.
        QTest::newRow("light: a tag on the list") << true << l.tagTextColor << l.backgroundColor << l.spareColor9;
        QTest::newRow("dark: a tag on the list") << false << d.tagTextColor << d.backgroundColor << d.tagTextColor;
        QTest::newRow("light: the import dialog's buttons") << true << l.textColor << 0xFF151414u << l.iconColor;
        QTest::newRow("dark: the import dialog's buttons") << false << d.textColor << 0xFF151414u << d.textColor;
        // White on this green has a ratio of 2.78, as contrastRatios shows, so it falls short of
        // 4.5 and a role of the theme must take its place.
        QTest::newRow("light: a success notice") << true << 0xFFFFFFFFu << 0xFF4CAF50u << l.borderColor;
        QTest::newRow("light: an error notice") << true << 0xFFFFFFFFu << 0xFFF44336u << l.dividerColor;
        QTest::newRow("light: an info notice") << true << 0xFFFFFFFFu << 0xFF2196F3u << l.dividerColor;
        QTest::newRow("dark: a success notice") << false << 0xFFFFFFFFu << 0xFF4CAF50u << d.borderColor;
        QTest::newRow("dark: an error notice") << false << 0xFFFFFFFFu << 0xFFF44336u << d.surfaceColor;
        QTest::newRow("dark: an info notice") << false << 0xFFFFFFFFu << 0xFF2196F3u << d.hoverColor;
    }

    void faintTextsTakeTheNearestReadableRole()
    {
        QFETCH(bool, light);
        QFETCH(quint32, text);
        QFETCH(quint32, background);
        QFETCH(quint32, shown);
        const QRgb readable = readableOn(light ? AppTheme::light : AppTheme::dark, text, background);
        QCOMPARE(QColor::fromRgba(readable), QColor::fromRgba(shown));
        // Checks the result by its contrast as well, so an expected colour in the table that does
        // not itself read fails too.
        QVERIFY(contrastRatio(readable, background) >= kReadableContrast);
    }

    void switchAnimatesThroughInBetweenColoursAndEndsOnTheSet()
    {
        ThemeState theme;
        // Both switching tests rely on a new ThemeState starting in the dark theme.
        QCOMPARE(theme.current(), AppTheme::dark);
        QList<QRgb> backgrounds;
        connect(&theme, &ThemeState::colorsChanged, this,
                [&] { backgrounds.append(theme.backgroundColor().rgba()); });

        theme.setIsLight(true);
        // Checked before the event loop runs again: the animation must have started within
        // setIsLight itself.
        QVERIFY(theme.isAnimating());
        QTRY_VERIFY(!theme.isAnimating());
        QCOMPARE(theme.current(), AppTheme::light);
        QCOMPARE(theme.pageBackgroundColor(), QColor(Qt::white));
        // The end state alone would also be right after a jump. At least one reported background
        // that equals neither theme's shows that colours in between were really announced.
        const bool sawInBetween = std::any_of(backgrounds.cbegin(), backgrounds.cend(), [](QRgb colour) {
            return colour != AppTheme::dark.backgroundColor && colour != AppTheme::light.backgroundColor;
        });
        QVERIFY2(sawInBetween, "the switch jumped straight to the new colours");
    }

    void switchBackDuringASwitchEndsOnTheFirstSet()
    {
        ThemeState theme;
        // Back once the switch is under way: at the first colour between the two sets, as soon as
        // the animation that shows it has returned.
        std::optional<bool> animatingWhenSwitchedBack;
        // The lambda uses midway inside midway's own initialiser. That works because connect emits
        // nothing: the signal can come only after the variable is set.
        const QMetaObject::Connection midway = connect(&theme, &ThemeState::colorsChanged, this, [&] {
            const QRgb background = theme.backgroundColor().rgba();
            if (background == AppTheme::dark.backgroundColor || background == AppTheme::light.backgroundColor)
                return;
            // Disconnected at the first colour in between, so the switch back is queued once and
            // not again for each later colour.
            disconnect(midway);
            // Queued, so it runs from the event loop after the current emission has returned,
            // instead of changing the theme from inside the animation's own signal.
            QMetaObject::invokeMethod(
                this,
                [&] {
                    animatingWhenSwitchedBack = theme.isAnimating();
                    theme.setIsLight(false);
                },
                Qt::QueuedConnection);
        });
        theme.setIsLight(true);
        // The optional stays empty until the queued call has run. That tells "not yet switched
        // back" from "switched back when the animation was already over", which the next line
        // rejects.
        QTRY_VERIFY(animatingWhenSwitchedBack.has_value());
        QVERIFY(*animatingWhenSwitchedBack);
        QTRY_VERIFY(!theme.isAnimating());
        QCOMPARE(theme.current(), AppTheme::dark);
        QCOMPARE(theme.pageBackgroundColor(), QColor::fromRgba(darkPageBackground));
    }
};

// Gives main.cpp a plain function to call, so the test class itself can stay in this source file.
int runThemeTests(int argc, char **argv)
{
    return runTests<TestTheme>(argc, argv);
}

#include "TestTheme.moc"
