// The program's real save and open dialogs, answered the ways a user ends them: a choice, the Cancel
// button, Escape, the window manager's close button, or the dialog (or the service that opened it)
// going away while it is open. Each gives its asker exactly one answer.

#include "ui/utils/DesktopOpenFilesDialog.h"
#include "ui/utils/DesktopSaveFileDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// What a question to a dialog came back with, and how many times its asker resumed.
template<typename T>
struct Asked
{
    int resumed = 0;
    T answer{};
};

template<typename T>
QCoro::Task<> keepAnswer(QCoro::Task<T> question, std::shared_ptr<Asked<T>> asked)
{
    asked->answer = co_await std::move(question);
    ++asked->resumed;
}

// Asks without waiting, as a view does: the dialog is open once this returns.
template<typename T>
std::shared_ptr<Asked<T>> ask(QCoro::Task<T> question)
{
    auto asked = std::make_shared<Asked<T>>();
    keepAnswer(std::move(question), asked);
    return asked;
}

// The file dialogs on screen. Only Qt's own dialog has a button box of widgets; a desktop's native
// dialog would leave it uncreated.
QList<QFileDialog *> shownFileDialogs()
{
    QList<QFileDialog *> dialogs;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        if (dialog && dialog->isVisible() && dialog->findChild<QDialogButtonBox *>())
            dialogs.append(dialog);
    }
    return dialogs;
}

QFileDialog *theShownFileDialog()
{
    const QList<QFileDialog *> dialogs = shownFileDialogs();
    return dialogs.size() == 1 ? dialogs.constFirst() : nullptr;
}

// The folder the one dialog on screen shows; empty when there is not exactly one.
QString shownFolder()
{
    QFileDialog *dialog = theShownFileDialog();
    return dialog ? dialog->directory().absolutePath() : QString();
}

// The dialog whose file name field holds `name`.
QFileDialog *shownFileDialogNaming(const QString &name)
{
    for (QFileDialog *dialog : shownFileDialogs()) {
        if (dialog->findChild<QLineEdit *>(u"fileNameEdit"_s)->text() == name)
            return dialog;
    }
    return nullptr;
}

enum class Ending { Choose, CancelButton, EscapeKey, WindowClosed, Deleted };

// Ends the dialog as a user (or the program) would. `typed`, when given, replaces the text of the
// file name field before a choice.
void end(QFileDialog *dialog, Ending ending, const QString &typed = {})
{
    QVERIFY(dialog);
    auto *nameField = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(nameField && buttons);
    switch (ending) {
    case Ending::Choose: {
        // Set whole: typed key by key, the field's completion would pick names of its own.
        if (!typed.isEmpty())
            nameField->setText(typed);
        QPushButton *accept = buttons->button(
            dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open);
        QVERIFY(accept && accept->isEnabled());
        QTest::mouseClick(accept, Qt::LeftButton);
        break;
    }
    case Ending::CancelButton:
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        break;
    case Ending::EscapeKey:
        // Pressed in the file name field, the key travels up to the dialog.
        QTest::keyClick(nameField, Qt::Key_Escape);
        break;
    case Ending::WindowClosed:
        // What the window manager's close button asks of a window.
        dialog->close();
        break;
    case Ending::Deleted:
        delete dialog;
        break;
    }
}

} // namespace

class TestFileDialogs : public QObject
{
    Q_OBJECT

    // Stands in for the user's home: the dialogs start there (and in its Downloads folder) and
    // never look at the real one.
    QTemporaryDir m_home;
    QByteArray m_previousHome;
    QByteArray m_previousConfigHome;

    QString inHome(const QString &relative) const { return QDir(m_home.path()).filePath(relative); }

private Q_SLOTS:
    void initTestCase()
    {
        // Where a desktop would put up its own dialog, tests still see Qt's.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(m_home.isValid());
        m_previousHome = qgetenv("HOME");
        m_previousConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        // No user-dirs.dirs there: the downloads folder is ~/Downloads.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(inHome(u".config"_s)));
        QVERIFY(QDir(m_home.path()).mkpath(u"Downloads"_s));
        QVERIFY(QDir(m_home.path()).mkpath(u"letters"_s));
        for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"letters/c.txt"_s}) {
            QFile file(inHome(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    void cleanupTestCase()
    {
        qputenv("HOME", m_previousHome);
        qputenv("XDG_CONFIG_HOME", m_previousConfigHome);
    }

    void cleanup()
    {
        // A failed case may leave its dialog open; the next case must find only its own.
        qDeleteAll(shownFileDialogs());
    }

    void saveDialogGivesOneAnswerHoweverItEnds_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected"); // below the home folder; empty: nothing chosen
        QTest::newRow("Save, the suggested name") << Ending::Choose << QString() << u"Downloads/report.pdf"_s;
        QTest::newRow("Save, a name typed") << Ending::Choose << u"renamed.pdf"_s << u"Downloads/renamed.pdf"_s;
        QTest::newRow("Save, a path typed")
            << Ending::Choose << inHome(u"letters/report.pdf"_s) << u"letters/report.pdf"_s;
        QTest::newRow("Cancel button") << Ending::CancelButton << QString() << QString();
        QTest::newRow("Escape") << Ending::EscapeKey << QString() << QString();
        QTest::newRow("closed by the window manager") << Ending::WindowClosed << QString() << QString();
        QTest::newRow("deleted while open") << Ending::Deleted << QString() << QString();
    }

    void saveDialogGivesOneAnswerHoweverItEnds()
    {
        QFETCH(Ending, ending);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        DesktopSaveFileDialog saveDialog;
        const auto asked = ask(saveDialog.chooseSavePath(u"report.pdf"_s));
        const QPointer<QFileDialog> dialog = theShownFileDialog();
        QVERIFY(dialog);
        QCOMPARE(shownFolder(), inHome(u"Downloads"_s));
        QCOMPARE(asked->resumed, 0);

        end(dialog, ending, typed);
        QTRY_COMPARE(asked->resumed, 1);
        QCOMPARE(asked->answer, expected.isEmpty() ? std::nullopt : std::optional(inHome(expected)));
        // Closed is deleted, and the deletion is no second answer.
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(asked->resumed, 1);
    }

    void openDialogGivesOneAnswerHoweverItEnds_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected"); // below the home folder
        QTest::newRow("Open, one file") << Ending::Choose << u"a.txt"_s << QStringList{u"a.txt"_s};
        QTest::newRow("Open, two files") << Ending::Choose << u"\"b.txt\" \"a.txt\""_s
                                         << QStringList{u"b.txt"_s, u"a.txt"_s};
        QTest::newRow("Open, a file in another folder")
            << Ending::Choose << inHome(u"letters/c.txt"_s) << QStringList{u"letters/c.txt"_s};
        QTest::newRow("Cancel button") << Ending::CancelButton << QString() << QStringList();
        QTest::newRow("Escape") << Ending::EscapeKey << QString() << QStringList();
        QTest::newRow("closed by the window manager") << Ending::WindowClosed << QString() << QStringList();
        QTest::newRow("deleted while open") << Ending::Deleted << QString() << QStringList();
    }

    void openDialogGivesOneAnswerHoweverItEnds()
    {
        QFETCH(Ending, ending);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        DesktopOpenFilesDialog openDialog;
        const auto asked = ask(openDialog.chooseFiles(u"Attach files"_s));
        const QPointer<QFileDialog> dialog = theShownFileDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Attach files"_s);
        QCOMPARE(shownFolder(), m_home.path());
        QCOMPARE(asked->resumed, 0);

        end(dialog, ending, typed);
        QTRY_COMPARE(asked->resumed, 1);
        QStringList expectedPaths;
        for (const QString &file : expected)
            expectedPaths.append(inHome(file));
        QCOMPARE(asked->answer, expectedPaths);
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(asked->resumed, 1);
    }

    // An archive's dialog: the name typed gets ".zip", and replacing a file of that final name is
    // asked first, in the dialog's own words about that name. "answer" is what the user says to
    // the question ("" when none must come); a kept file leaves the dialog open, then cancelled.
    void archiveDialogAsksAboutTheFinalName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("existing"); // in Downloads, "" for none
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected"); // in Downloads, "" for nothing chosen
        QTest::newRow("no ending, the archive is there, replaced") << u"report"_s << u"report.zip"_s << u"yes"_s << u"report.zip"_s;
        QTest::newRow("no ending, the archive is there, kept") << u"report"_s << u"report.zip"_s << u"no"_s << QString();
        QTest::newRow("no ending, nothing there") << u"fresh"_s << QString() << QString() << u"fresh.zip"_s;
        QTest::newRow("another ending, the archive is there") << u"report.tar"_s << u"report.tar.zip"_s << u"yes"_s
                                                             << u"report.tar.zip"_s;
        QTest::newRow("another ending, nothing there") << u"notes.txt"_s << QString() << QString() << u"notes.txt.zip"_s;
        QTest::newRow("the ending in capitals") << u"ALL.ZIP"_s << QString() << QString() << u"ALL.ZIP"_s;
    }

    void archiveDialogAsksAboutTheFinalName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, existing);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        const QString downloads = inHome(u"Downloads"_s);
        if (!existing.isEmpty()) {
            QFile file(QDir(downloads).filePath(existing));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const auto removeIt = qScopeGuard([&] {
            if (!existing.isEmpty())
                QFile::remove(QDir(downloads).filePath(existing));
        });
        // The question is modal and runs its own loop inside the click that raised it: it is
        // answered from a timer that looks for it on every turn of that loop.
        QStringList questions;
        QTimer answerer;
        answerer.setInterval(0);
        connect(&answerer, &QTimer::timeout, this, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (!box || !box->isVisible())
                    continue;
                questions.append(box->text());
                QAbstractButton *button = box->button(answer == u"yes" ? QMessageBox::Yes : QMessageBox::No);
                if (button)
                    button->click();
            }
        });
        answerer.start();

        DesktopSaveFileDialog saveDialog;
        const auto asked = ask(saveDialog.chooseSavePath(u"attachments.zip"_s, u"zip"_s));
        end(theShownFileDialog(), Ending::Choose, typed);
        if (typed == u"report.tar") {
            // Asked again on the final name, whose question the dialog then puts.
            QTRY_VERIFY(shownFileDialogNaming(u"report.tar.zip"_s));
            end(shownFileDialogNaming(u"report.tar.zip"_s), Ending::Choose);
        }
        if (answer == u"no") {
            QTRY_COMPARE(questions.size(), 1);
            QVERIFY(theShownFileDialog()); // kept open, as for any name the user keeps
            end(theShownFileDialog(), Ending::CancelButton);
        }
        QTRY_COMPARE(asked->resumed, 1);
        QCOMPARE(asked->answer, expected.isEmpty() ? std::nullopt : std::optional(QDir(downloads).filePath(expected)));
        QCOMPARE(questions.size(), answer.isEmpty() ? 0 : 1);
        if (!answer.isEmpty())
            QVERIFY2(questions.constFirst().contains(existing), qPrintable(questions.constFirst()));
    }

    // The next dialog opens in the folder of the last choice; a dialog ended without one leaves
    // it where it was.
    void nextDialogStartsWhereTheLastChoiceWas()
    {
        DesktopSaveFileDialog saveDialog;
        auto saved = ask(saveDialog.chooseSavePath(u"x.bin"_s));
        end(theShownFileDialog(), Ending::Choose, inHome(u"letters/x.bin"_s));
        QTRY_COMPARE(saved->resumed, 1);
        saved = ask(saveDialog.chooseSavePath(u"y.bin"_s));
        QCOMPARE(shownFolder(), inHome(u"letters"_s));
        end(theShownFileDialog(), Ending::CancelButton);
        QTRY_COMPARE(saved->resumed, 1);
        saved = ask(saveDialog.chooseSavePath(u"y.bin"_s));
        QCOMPARE(shownFolder(), inHome(u"letters"_s));
        end(theShownFileDialog(), Ending::EscapeKey);
        QTRY_COMPARE(saved->resumed, 1);

        DesktopOpenFilesDialog openDialog;
        auto opened = ask(openDialog.chooseFiles(u"Attach files"_s));
        end(theShownFileDialog(), Ending::Choose, inHome(u"letters/c.txt"_s));
        QTRY_COMPARE(opened->resumed, 1);
        opened = ask(openDialog.chooseFiles(u"Attach files"_s));
        QCOMPARE(shownFolder(), inHome(u"letters"_s));
        end(theShownFileDialog(), Ending::WindowClosed);
        QTRY_COMPARE(opened->resumed, 1);
    }

    // Two attachments asked for at once: each dialog answers its own asker.
    void twoDialogsOpenAtOnceAnswerEachTheirOwn()
    {
        DesktopSaveFileDialog saveDialog;
        const auto first = ask(saveDialog.chooseSavePath(u"first.pdf"_s));
        const auto second = ask(saveDialog.chooseSavePath(u"second.pdf"_s));
        QCOMPARE(shownFileDialogs().size(), 2);

        end(shownFileDialogNaming(u"second.pdf"_s), Ending::Choose);
        QTRY_COMPARE(second->resumed, 1);
        QCOMPARE(second->answer, std::optional(inHome(u"Downloads/second.pdf"_s)));
        QCOMPARE(first->resumed, 0);
        end(shownFileDialogNaming(u"first.pdf"_s), Ending::CancelButton);
        QTRY_COMPARE(first->resumed, 1);
        QCOMPARE(first->answer, std::nullopt);
    }

    // The program ending with a dialog open: the services go (and their dialogs with them) before
    // the application object. An asker that still resumes gets nothing chosen, and nothing of the
    // service is touched after it is gone (the sanitizer builds check that).
    void serviceGoneWhileItsDialogIsOpen()
    {
        auto saveDialog = std::make_unique<DesktopSaveFileDialog>();
        const auto saved = ask(saveDialog->chooseSavePath(u"report.pdf"_s));
        auto openDialog = std::make_unique<DesktopOpenFilesDialog>();
        const auto opened = ask(openDialog->chooseFiles(u"Attach files"_s));
        const QList<QFileDialog *> shown = shownFileDialogs();
        QCOMPARE(shown.size(), 2);
        const QPointer<QFileDialog> first = shown.at(0);
        const QPointer<QFileDialog> second = shown.at(1);

        saveDialog.reset();
        openDialog.reset();
        QVERIFY(first.isNull());
        QVERIFY(second.isNull());
        QTRY_COMPARE(saved->resumed, 1);
        QTRY_COMPARE(opened->resumed, 1);
        QCOMPARE(saved->answer, std::nullopt);
        QCOMPARE(opened->answer, QStringList());
    }
};

QTEST_MAIN(TestFileDialogs)

#include "TestFileDialogs.moc"
