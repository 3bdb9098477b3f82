#include "ShellHarness.h"

#include "domain/api/NoticeTexts.h"
#include "domain/email/DayGroups.h"
#include "domain/email/Email.h"
#include "domain/email/EmailService.h"
#include "domain/system/HiveService.h"
#include "platform/files/ZipArchive.h"
#include "platform/navigation/Router.h"
#include "platform/notify/NoticeQueue.h"
#include "platform/registry/ServiceRegistry.h"
#include "ui/pages/email/components/attachments/AttachmentListModel.h"
#include "ui/pages/email/components/email_details/EmailBodyBlocks.h"
#include "ui/pages/email/components/email_details/EmailDetailsState.h"
#include "ui/AppState.h"
#include "ui/theme/ThemeState.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QCoroNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

EmailService &mail()
{
    return ServiceRegistry::instance().find<EmailService>();
}

// The first message of the server's sample mailbox that passes `test`.
QJsonObject sampleMessage(const std::function<bool(const QJsonObject &)> &test)
{
    const QJsonArray messages = DevServer::emails();
    for (const QJsonValue &message : messages) {
        if (test(message.toObject()))
            return message.toObject();
    }
    return {};
}

QStringList tagsOf(const QJsonObject &message)
{
    QStringList tags;
    for (const QJsonValue &tag : message.value(u"tags"_s).toArray())
        tags.append(tag.toString());
    return tags;
}

QString bodyOf(const QJsonObject &message)
{
    return QString::fromUtf8(QByteArray::fromBase64(message.value(u"text_data"_s).toString().toLatin1()));
}

// The bytes the server hands out for one attachment, asked as a signed-in client asks.
QByteArray serverBytes(const QString &emailId, const QString &attachmentId)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(*DevServer::baseUrl() + u"/email/download/email/%1/attachment/%2"_s.arg(emailId, attachmentId)));
    request.setRawHeader("Cookie", "auth_token=" + DevServer::mintToken().toLatin1());
    QNetworkReply *reply = network.get(request);
    QCoro::waitFor(qCoro(reply).waitForFinished());
    reply->deleteLater();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    return QByteArray::fromBase64(answer.value(u"data"_s).toString().toLatin1());
}

// An archive's entries, read back; empty when it does not open.
QList<ZipEntry> readArchive(const QString &path)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return {};
    const auto close = qScopeGuard([archive] { zip_discard(archive); });
    QList<ZipEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0)
            return {};
        QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file)
            return {};
        const zip_int64_t read = zip_fread(file, data.data(), zip_uint64_t(data.size()));
        zip_fclose(file);
        if (read != data.size())
            return {};
        entries.append({QString::fromUtf8(stat.name), data});
    }
    return entries;
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// An open message, offscreen against the development server's sample mailbox: the wide pane and
// the narrow page, the reply link, the moves, and saving attachments one by one and as one ZIP
// through a test save dialog.
// What a screen reader finds in a window: each shown accessible object's role and name, and the
// controls among them (what a user can press, type in or choose) that have no name.
struct AccessibleTree
{
    QList<QPair<QAccessible::Role, QString>> shown;
    QStringList unnamedControls;
};

void walkAccessible(QAccessibleInterface *node, AccessibleTree &tree, const QString &path, int depth = 0)
{
    if (!node || !node->isValid() || depth > 200 || node->state().invisible)
        return;
    const QAccessible::Role role = node->role();
    const QString name = node->text(QAccessible::Name);
    tree.shown.append({role, name});
    static const QList<QAccessible::Role> controls{
        QAccessible::Button,   QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::ComboBox,
        QAccessible::EditableText, QAccessible::Link, QAccessible::MenuItem,  QAccessible::PageTab,
        QAccessible::ListItem, QAccessible::ButtonMenu, QAccessible::Slider,  QAccessible::SpinBox};
    const QString here = path + u'/' + (node->object() ? node->object()->objectName() : QString())
        + u'(' + QString::number(int(role), 16) + u')';
    if (controls.contains(role) && name.trimmed().isEmpty())
        tree.unnamedControls.append(here);
    for (int i = 0; i < node->childCount(); ++i)
        walkAccessible(node->child(i), tree, here, depth + 1);
}

// The shown texts (icons aside) that read under 4.5:1 against what is painted under them: the
// nearest opaque Rectangle among their ancestors, or a control's background, or the window.
// Disabled controls are left out, as the contrast rules leave them out.
void collectFaintTexts(QQuickItem *item, QRgb under, QStringList &faint)
{
    if (!item->isVisible() || item->opacity() <= 0.0 || !item->isEnabled())
        return;
    const auto opaqueColourOf = [](QQuickItem *candidate) -> std::optional<QRgb> {
        if (!candidate || !candidate->isVisible() || !candidate->inherits("QQuickRectangle"))
            return std::nullopt;
        const QColor colour = candidate->property("color").value<QColor>();
        return colour.alpha() == 255 ? std::optional<QRgb>(colour.rgba()) : std::nullopt;
    };
    if (const auto own = opaqueColourOf(item))
        under = *own;
    if (const auto background = opaqueColourOf(item->property("background").value<QQuickItem *>()))
        under = *background;
    const bool isText = item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput");
    if (isText && !item->property("text").toString().trimmed().isEmpty()
        && item->property("font").value<QFont>().family() != u"OstrelIcons"_s) {
        const QRgb text = item->property("color").value<QColor>().rgba();
        const double ratio = contrastRatio(text, under);
        if (ratio < kReadableContrast)
            faint.append(u"%1 \"%2\": %3 on %4, %5:1"_s.arg(item->objectName(),
                                                            item->property("text").toString().left(30),
                                                            QColor::fromRgba(text).name(),
                                                            QColor::fromRgba(under).name())
                             .arg(ratio, 0, 'f', 2));
    }
    for (QQuickItem *child : item->childItems())
        collectFaintTexts(child, under, faint);
}

class TestEmailDetails : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellWorld> m_shell;
    std::optional<QString> m_base;

    bool startWithSampleMailbox(QSize size)
    {
        return ::startWithSampleMailbox(m_shell, *m_base, size);
    }

    void open(const QString &id)
    {
        QCoro::waitFor(mail().getEmail(id));
        QCOMPARE(mail().selectedEmailId(), id);
    }

    QQuickItem *shown(const QString &objectName) const
    {
        return visibleItem(m_shell->window()->contentItem(), objectName);
    }

    QString notice() const { return NoticeQueue::instance().current().text; }

    // The first laid-out block of the shown body whose rich text holds `text`.
    QQuickItem *blockWith(const QString &text) const
    {
        const QList<QQuickItem *> blocks = findItems(shown(u"detailsBody"_s), u"bodyBlock"_s);
        for (QQuickItem *block : blocks) {
            if (block->isVisible() && block->property("text").toString().contains(text))
                return block;
        }
        return nullptr;
    }

    QQuickItem *card(int row) const
    {
        const QList<QQuickItem *> cards = findItems(m_shell->window()->contentItem(), u"attachmentCard"_s);
        for (QQuickItem *item : cards) {
            if (item->property("cardIndex").toInt() == row)
                return item;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { m_base = DevServer::baseUrl(); }

    void init()
    {
        NoticeQueue::instance().clear();
        NoticeQueue::instance().setTiming(60'000, 1);
    }

    void cleanup()
    {
        NoticeQueue::instance().clear();
        const QStringList warnings = endShell(m_shell);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    // The wide pane shows the message with its links; a link opens in the browser, the reply
    // link selects the message it answers, in place.
    void widePaneShowsTheMessage()
    {
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        QVERIFY(shown(u"noEmailSelected"_s));

        const QJsonObject reply = sampleMessage([](const QJsonObject &message) {
            return message.value(u"reply"_s).isObject() && bodyOf(message).contains(u"https://"_s);
        });
        QVERIFY(!reply.isEmpty());
        const QJsonObject answered = reply.value(u"reply"_s).toObject();
        open(reply.value(u"_id"_s).toString());

        QTRY_VERIFY(shown(u"detailsBody"_s));
        QVERIFY(!shown(u"noEmailSelected"_s));
        QCOMPARE(shown(u"detailsSubject"_s)->property("text").toString(), reply.value(u"subject"_s).toString());
        QCOMPARE(shown(u"detailsSenderAddress"_s)->property("text").toString(), reply.value(u"received_from"_s).toString());
        QQuickItem *withLink = nullptr;
        QTRY_VERIFY((withLink = blockWith(u"<a href=\"https://"_s)));
        const QString body = withLink->property("text").toString();

        // A click on a link: the block's link signal, with the anchor's address.
        const qsizetype at = body.indexOf(u"<a href=\""_s) + 9;
        const QString href = body.mid(at, body.indexOf(u'"', at) - at);
        QMetaObject::invokeMethod(withLink, "linkActivated", Q_ARG(QString, href));
        QCOMPARE(m_shell->urlLauncher().launches.size(), 1);
        const QUrl launched = m_shell->urlLauncher().launches.constFirst().url;
        QCOMPARE(launched.scheme(), u"https"_s);
        QVERIFY(body.contains(launched.host()));

        QQuickItem *link = shown(u"replyLink"_s);
        QVERIFY(link);
        QCOMPARE(link->property("text").toString(),
                 u"This email is a reply to \"%1\""_s.arg(answered.value(u"subject"_s).toString()));
        clickItem(link);
        QTRY_COMPARE(mail().selectedEmailId(), answered.value(u"_id"_s).toString());
        QTRY_COMPARE(shown(u"detailsSubject"_s)->property("text").toString(), answered.value(u"subject"_s).toString());
        QCOMPARE(m_shell->world().router().currentRoute(), u"/emails"_s);
    }

    // A screen reader finds the open message by its parts (sender, recipients, date, subject,
    // body, attachments) and a notice with its "Undo", each named, and no control without a name.
    void theOpenMessageIsNamedForScreenReaders()
    {
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        const QJsonObject message = sampleMessage([](const QJsonObject &m) {
            return !m.value(u"attachments"_s).toArray().isEmpty() && !m.value(u"cc"_s).toString().isEmpty();
        });
        QVERIFY(!message.isEmpty());
        open(message.value(u"_id"_s).toString());
        QTRY_VERIFY(shown(u"detailsBody"_s));
        QTRY_VERIFY(card(0));

        // (Whether a notice is announced as it comes is for a real screen reader to hear: the
        // offscreen platform has no accessibility bridge, so Qt sends no events here.)
        NoticeQueue::instance().enqueue({Notice::Kind::Success, notice_texts::emailArchived}, u"Undo"_s, [] {});
        QTRY_VERIFY(visibleItem(m_shell->window()->contentItem(), u"noticeAction"_s));
        AccessibleTree withUndo;
        walkAccessible(QAccessible::queryAccessibleInterface(m_shell->window()), withUndo, QString());
        QVERIFY(withUndo.shown.contains({QAccessible::AlertMessage, notice_texts::emailArchived}));
        QVERIFY(withUndo.shown.contains({QAccessible::Button, u"Undo"_s}));
        // One that replaces it on screen is what the tree says then.
        NoticeQueue::instance().enqueue({Notice::Kind::Error, notice_texts::somethingWentWrong});
        NoticeQueue::instance().enqueue({Notice::Kind::Error, notice_texts::alreadyArchived});

        AccessibleTree tree;
        walkAccessible(QAccessible::queryAccessibleInterface(m_shell->window()), tree, QString());
        QVERIFY2(tree.unnamedControls.isEmpty(), qPrintable(tree.unnamedControls.join(u'\n')));
        const auto has = [&tree](QAccessible::Role role, const QString &name) {
            return tree.shown.contains({role, name});
        };
        const Email email = Email::fromJson(message);
        QVERIFY(has(QAccessible::StaticText, u"From: "_s + email.senderName));
        QVERIFY(has(QAccessible::StaticText, email.receivedFrom));
        QVERIFY(has(QAccessible::StaticText, u"To: "_s + email.deliveredTo));
        QVERIFY(has(QAccessible::StaticText, u"Cc: "_s + email.cc));
        const std::optional<QDateTime> received = DayGroups().parseReceivedDate(email.receivedDate);
        QVERIFY(received);
        QVERIFY(has(QAccessible::StaticText, TimeFormatter().fullText(*received)));
        QVERIFY(has(QAccessible::Heading, u"Subject: "_s + email.subject));
        QVERIFY(has(QAccessible::Button, u"Download "_s + email.attachments.constFirst().filename));
        QVERIFY(has(QAccessible::AlertMessage, notice_texts::somethingWentWrong));
        // The body is a named document whose text a reader reaches block by block.
        QVERIFY(has(QAccessible::Document, u"Message text"_s));
        const QList<QQuickItem *> blocks = findItems(shown(u"detailsBody"_s), u"bodyBlock"_s);
        QVERIFY(!blocks.isEmpty());
        const auto *model = shown(u"detailsBody"_s)->property("blocks").value<EmailBodyBlocks *>();
        QVERIFY(model);
        QString read;
        for (QQuickItem *block : blocks) {
            const QString text = block->property("plainText").toString();
            QVERIFY(has(QAccessible::StaticText, text));
            read += text;
        }
        QVERIFY(!read.trimmed().isEmpty());
        QVERIFY2(model->text().startsWith(read.left(40)), qPrintable(read.left(40)));
    }

    // Every text shown around an open message, in both layouts and both themes, reads at 4.5:1
    // or more against what is under it.
    void everyShownTextIsReadable_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("light");
        QTest::newRow("wide, dark") << QSize(1400, 900) << false;
        QTest::newRow("wide, light") << QSize(1400, 900) << true;
        QTest::newRow("narrow, dark") << QSize(800, 900) << false;
        QTest::newRow("narrow, light") << QSize(800, 900) << true;
    }

    void everyShownTextIsReadable()
    {
        QFETCH(QSize, size);
        QFETCH(bool, light);
        QVERIFY(startWithSampleMailbox(size));
        const QJsonObject message = sampleMessage([](const QJsonObject &m) {
            return !m.value(u"attachments"_s).toArray().isEmpty() && !m.value(u"cc"_s).toString().isEmpty();
        });
        QVERIFY(!message.isEmpty());
        const QString id = message.value(u"_id"_s).toString();
        if (size.width() < 1000)
            m_shell->navigate(u"/emails/"_s + id);
        else
            open(id);
        QTRY_VERIFY(shown(size.width() < 1000 ? u"pageSenderName"_s : u"detailsSenderName"_s));
        QTRY_VERIFY(findItem(m_shell->window()->contentItem(), u"bodyBlock"_s));
        if (light) {
            auto *appState = qobject_cast<AppState *>(m_shell->appState());
            QVERIFY(appState);
            appState->changeTheme();
            QTRY_COMPARE(getTheme(m_shell->window()->contentItem()), AppTheme::light);
        }
        NoticeQueue::instance().enqueue({Notice::Kind::Success, notice_texts::emailArchived}, u"Undo"_s, [] {});
        QTRY_VERIFY(visibleItem(m_shell->window()->contentItem(), u"noticeAction"_s));

        // Some colours follow the theme with an animation of their own (a row's background):
        // what is checked is the screen once they have settled.
        QStringList faint;
        const auto faintTexts = [&] {
            faint.clear();
            collectFaintTexts(m_shell->window()->contentItem(), m_shell->window()->color().rgba(), faint);
            return faint;
        };
        QTRY_VERIFY2(faintTexts().isEmpty(), qPrintable(faint.join(u'\n')));
    }

    // The sender's name and address can be selected with the mouse (to copy them), in both
    // layouts.
    void senderLinesAreSelectable_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("wide pane") << QSize(1400, 900) << u"details"_s;
        QTest::newRow("narrow page") << QSize(800, 900) << u"page"_s;
    }

    void senderLinesAreSelectable()
    {
        QFETCH(QSize, size);
        QFETCH(QString, prefix);
        QVERIFY(startWithSampleMailbox(size));
        const QJsonObject message = sampleMessage([](const QJsonObject &m) {
            return !m.value(u"sender_name"_s).toString().isEmpty();
        });
        const QString id = message.value(u"_id"_s).toString();
        if (size.width() < 1000)
            m_shell->navigate(u"/emails/"_s + id);
        else
            open(id);
        for (const QString &line : QStringList{prefix + u"SenderName"_s, prefix + u"SenderAddress"_s}) {
            QQuickItem *item = nullptr;
            QTRY_VERIFY2((item = shown(line)), qPrintable(line));
            QTRY_VERIFY(!item->property("text").toString().isEmpty());
            const qreal y = item->height() / 2;
            const QPoint from = item->mapToScene(QPointF(1, y)).toPoint();
            const QPoint to = item->mapToScene(QPointF(item->property("contentWidth").toReal() + 2, y)).toPoint();
            QTest::mousePress(m_shell->window(), Qt::LeftButton, {}, from);
            QTest::mouseMove(m_shell->window(), (from + to) / 2);
            QTest::mouseMove(m_shell->window(), to);
            QTest::mouseRelease(m_shell->window(), Qt::LeftButton, {}, to);
            QTRY_COMPARE(item->property("selectedText").toString(), item->property("text").toString());
        }
    }

    // The narrow page opens the message of its route, the reply link goes to the answered
    // message's own page, and Escape comes back.
    void narrowPageShowsTheMessage()
    {
        QVERIFY(startWithSampleMailbox(QSize(800, 900)));
        const QJsonObject reply = sampleMessage([](const QJsonObject &message) { return message.value(u"reply"_s).isObject(); });
        const QString id = reply.value(u"_id"_s).toString();
        const QString answeredId = reply.value(u"reply"_s).toObject().value(u"_id"_s).toString();

        m_shell->navigate(u"/emails/"_s + id);
        QTRY_COMPARE(mail().selectedEmailId(), id);
        QQuickItem *page = m_shell->currentPage();
        QTRY_VERIFY(visibleItem(page, u"pageSubject"_s));
        QCOMPARE(visibleItem(page, u"pageSubject"_s)->property("text").toString(), reply.value(u"subject"_s).toString());
        QCOMPARE(visibleItem(page, u"pageSenderName"_s)->property("text").toString(), reply.value(u"sender_name"_s).toString());
        QVERIFY(!visibleItem(page, u"attachmentsStrip"_s));

        clickItem(visibleItem(page, u"replyLink"_s));
        QTRY_COMPARE(m_shell->world().router().currentRoute(), u"/emails/"_s + answeredId);
        QTRY_COMPARE(mail().selectedEmailId(), answeredId);

        QQuickItem *pages = findItem(m_shell->window()->contentItem(), u"pages"_s);
        QTRY_VERIFY(!pages->property("busy").toBool());
        QTRY_VERIFY(m_shell->currentPage()->findChild<QQuickItem *>() && m_shell->window()->activeFocusItem());
        QTest::keyClick(m_shell->window(), Qt::Key_Escape);
        QTRY_COMPARE(m_shell->world().router().currentRoute(), u"/emails/"_s + id);
        // The page left shows its own message again, and takes the keyboard again: a second
        // Escape goes back to the mailbox.
        QTRY_COMPARE(mail().selectedEmailId(), id);
        QTRY_VERIFY(!pages->property("busy").toBool());
        QTRY_COMPARE(visibleItem(m_shell->currentPage(), u"pageSubject"_s)->property("text").toString(),
                     reply.value(u"subject"_s).toString());
        QTest::keyClick(m_shell->window(), Qt::Key_Escape);
        QTRY_COMPARE(m_shell->world().router().currentRoute(), u"/emails"_s);
    }

    // A large body with a subject of a megabyte: the body shows at the top of the pane at once,
    // the subject cut; it is laid out only where it is seen; its links work at both ends (the end
    // prepared on the worker); select-all copies all of it as shown; the next message opens at its
    // top.
    void aLargeBodyOpensWithItsLinksAndCopy()
    {
        QJsonObject big = sampleMessage([](const QJsonObject &m) { return m.value(u"attachments"_s).toArray().isEmpty(); });
        QVERIFY(!big.isEmpty());
        const QString id = u"big-body"_s;
        QByteArray text = "Dear Ada,\n\nthe plan: https://first.example/plan (see it).\n\n";
        for (int i = 0; text.size() < 400'000; ++i)
            text += "Paragraph " + QByteArray::number(i) + ": <b>bold</b>, a < b and c > d, again https://first.example/plan and\n"
                    + QByteArray(200, 'x') + "\n\n\n";
        text += "The end: (https://last.example/end).";
        big.insert(u"_id"_s, id);
        big.insert(u"subject"_s, QString(1'000'000, u's'));
        big.insert(u"text_data"_s, QString::fromLatin1(text.toBase64()));
        QJsonObject copy = big;
        copy.insert(u"_id"_s, u"big-body-2"_s);
        QVERIFY(::startWithSampleMailbox(m_shell, *m_base, QSize(1400, 900), [&big, &copy] {
            HiveService store;
            QCoro::waitFor(store.init());
            QCoro::waitFor(store.saveEmail(std::make_shared<Email>(Email::fromJson(big))));
            QCoro::waitFor(store.saveEmail(std::make_shared<Email>(Email::fromJson(copy))));
            QCoro::waitFor(store.onClose());
        }));
        // The pane's body, there (hidden) before a message is open.
        QQuickItem *body = findItem(m_shell->window()->contentItem(), u"detailsBody"_s);
        QVERIFY(body);
        auto *blocks = body->property("blocks").value<EmailBodyBlocks *>();
        QVERIFY(blocks);
        QAbstractItemModelTester tester(blocks, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(blocks, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(blocks, &QAbstractItemModel::rowsInserted);
        open(id);

        QTRY_VERIFY(body->isVisible());
        QCOMPARE(shown(u"detailsSubject"_s)->property("text").toString().size(), EmailDetailsState::kShownSubjectLength + 1);
        QQuickItem *first = nullptr;
        QTRY_VERIFY((first = blockWith(u"https://first.example/plan"_s)));
        QVERIFY(first->mapToItem(body, QPointF(0, 0)).y() < body->height());
        // The first part shown at once stays; the rest comes behind it.
        QTRY_VERIFY(blocks->isComplete());
        QCOMPARE(resets.size(), 1);
        QCOMPARE(inserted.size(), 1);
        const int rows = body->property("count").toInt();
        QVERIFY2(rows > 50, qPrintable(QString::number(rows)));
        QVERIFY(drawsAFrame(m_shell->window()));
        const qsizetype laidOut = findItems(body, u"bodyBlock"_s).size();
        QVERIFY2(laidOut < rows / 4, qPrintable(u"%1 of %2"_s.arg(laidOut).arg(rows)));
        // No block is kept out of sight (it would hold its layout and its glyphs).
        const auto blocksOutOfSight = [body] {
            qsizetype away = 0;
            for (QQuickItem *block : findItems(body, u"bodyBlock"_s)) {
                const QRectF at = block->mapRectToItem(body, block->boundingRect());
                away += block->isVisible() && (at.bottom() <= 0 || at.top() >= body->height()) ? 1 : 0;
            }
            return away;
        };
        QTRY_COMPARE(blocksOutOfSight(), 0);

        QMetaObject::invokeMethod(body, "positionViewAtEnd");
        QQuickItem *last = nullptr;
        QTRY_VERIFY((last = blockWith(u"href=\"https://last.example/end\""_s)));
        QTRY_COMPARE(blocksOutOfSight(), 0);
        QMetaObject::invokeMethod(last, "linkActivated", Q_ARG(QString, u"https://last.example/end"_s));
        QCOMPARE(m_shell->urlLauncher().launches.constLast().url, QUrl(u"https://last.example/end"_s));

        clickItem(last);
        QTRY_VERIFY(last->hasActiveFocus());
        QTest::keyClick(m_shell->window(), Qt::Key_A, Qt::ControlModifier);
        QTRY_VERIFY(blocks->allSelected());
        QVERIFY(!last->property("selectedText").toString().isEmpty());
        QTest::keyClick(m_shell->window(), Qt::Key_C, Qt::ControlModifier);
        const QString copied = QGuiApplication::clipboard()->text();
        QCOMPARE(copied, blocks->text());
        QVERIFY(copied.startsWith(u"Dear Ada,\n\nthe plan: https://first.example/plan (see it).\n\nParagraph 0: bold, a < b and c > d, again and\n"_s));
        QVERIFY(copied.endsWith(u"xx\n\nThe end: (https://last.example/end)."_s));
        QCOMPARE(copied.count(u"https://first.example/plan"_s), 1);
        QVERIFY(!copied.contains(u"<b>"_s));
        QVERIFY(!copied.contains(u"\n\n\n"_s));

        // Scrolled to its end, another long message opens at its top.
        QVERIFY(!body->property("atYBeginning").toBool());
        open(u"big-body-2"_s);
        QTRY_VERIFY(body->property("atYBeginning").toBool());
        QTRY_VERIFY(blockWith(u"https://first.example/plan"_s));
    }

    // Widened past the breakpoint, a message's own page gives way to the wide mailbox under it,
    // which shows the same message in its pane.
    void wideningLeavesTheMessagesPageForTheMailbox()
    {
        QVERIFY(startWithSampleMailbox(QSize(800, 900)));
        m_shell->window()->resize(800, 900);
        const QJsonObject message = sampleMessage([](const QJsonObject &) { return true; });
        const QString id = message.value(u"_id"_s).toString();
        m_shell->navigate(u"/emails/"_s + id);
        QTRY_COMPARE(mail().selectedEmailId(), id);

        m_shell->window()->resize(1400, 900);
        QTRY_COMPARE(m_shell->world().router().stack(), QStringList{u"/emails"_s});
        QTRY_VERIFY(shown(u"detailsSubject"_s));
        QCOMPARE(shown(u"detailsSubject"_s)->property("text").toString(), message.value(u"subject"_s).toString());
        QVERIFY(shown(u"navRailColumn"_s));
        QCOMPARE(findItems(m_shell->window()->contentItem(), u"emailArrangement"_s).size(), 1);
    }

    // "Move to" offers the folders the message is not in; each moves it on the server, the pane
    // falls back to "No email selected", and the notice offers Undo.
    void moveToOffersTheOtherFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("request");

        QTest::newRow("inbox: to archive") << u"INBOX"_s << QStringList{u"Trash"_s, u"Archive"_s} << u"Archive"_s
                                           << u"PUT /email/archive/"_s;
        QTest::newRow("trash: to inbox") << u"TRASH"_s << QStringList{u"Inbox"_s, u"Archive"_s} << u"Inbox"_s
                                         << u"PUT /email/move/inbox/"_s;
        QTest::newRow("archived: to trash") << u"ARCHIVED"_s << QStringList{u"Inbox"_s, u"Trash"_s} << u"Trash"_s
                                            << u"PUT /email/trash/"_s;
    }

    void moveToOffersTheOtherFolders()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, entries);
        QFETCH(QString, chosen);
        QFETCH(QString, request);

        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        const QJsonObject message = sampleMessage([&](const QJsonObject &m) { return tagsOf(m) == QStringList{folder}; });
        QVERIFY(!message.isEmpty());
        const QString id = message.value(u"_id"_s).toString();
        open(id);

        QTRY_VERIFY(shown(u"moveToButton"_s));
        clickItem(shown(u"moveToButton"_s));
        QStringList offered;
        QTRY_VERIFY(!(offered = [&] {
                         QStringList labels;
                         for (const QString &label : {u"Inbox"_s, u"Trash"_s, u"Archive"_s}) {
                             if (shown(u"moveTo"_s + label))
                                 labels.append(label);
                         }
                         return labels;
                     }()).isEmpty());
        QCOMPARE(offered, entries);

        DevServer::request("DELETE", u"/__dev/requests"_s);
        clickItem(shown(u"moveTo"_s + chosen));
        QTRY_VERIFY(shown(u"noEmailSelected"_s));
        const QJsonArray log = DevServer::requests();
        QVERIFY(!log.isEmpty());
        const QJsonObject sent = log.last().toObject();
        QCOMPARE(sent.value(u"method"_s).toString() + u' ' + sent.value(u"path"_s).toString(), request + id);
        QTRY_COMPARE(NoticeQueue::instance().current().actionLabel, u"Undo"_s);
    }

    // A message opened while the stored mail is still being taken into the list (from its
    // notification, or its own page, as the program starts) moves when asked, once the list is in,
    // instead of not at all.
    void aMessageOpenedBeforeTheListFillsMoves()
    {
        StoreOpeningHold opening;
        QVERIFY(::startWithSampleMailbox(m_shell, *m_base, QSize(1400, 900), [&opening] { opening.hold(); }));
        QTRY_VERIFY(opening.isHolding());
        const QJsonObject message = sampleMessage([](const QJsonObject &m) { return tagsOf(m) == QStringList{u"INBOX"_s}; });
        const QString id = message.value(u"_id"_s).toString();
        const QList<EmailDetailsState *> panes = m_shell->window()->findChildren<EmailDetailsState *>();
        QCOMPARE(panes.size(), 1);

        // The move is asked for as soon as the message shows, before the list has taken the
        // stored mail in.
        std::optional<bool> listedWhenMoved;
        const auto openAndMove = [](EmailService &emails, EmailDetailsState &details, QString opened,
                                    std::optional<bool> &listed) -> QCoro::Task<> {
            co_await emails.getEmail(opened);
            listed = emails.emailModel()->find(opened) != nullptr;
            details.moveTo(opened, int(MailAction::Archive));
        };
        QCoro::Task<> openedAndMoved = openAndMove(mail(), *panes.constFirst(), id, listedWhenMoved);
        DevServer::request("DELETE", u"/__dev/requests"_s);
        opening.letGo();

        QTRY_VERIFY(listedWhenMoved.has_value());
        QVERIFY(!*listedWhenMoved);
        QTRY_VERIFY(shown(u"noEmailSelected"_s));
        const std::shared_ptr<Email> moved = mail().emailModel()->find(id);
        QVERIFY(moved);
        QCOMPARE(moved->tags, QStringList{u"ARCHIVED"_s});
        QStringList sent;
        for (const QJsonValue &request : DevServer::requests())
            sent.append(request[u"method"_s].toString() + u' ' + request[u"path"_s].toString());
        QVERIFY2(sent.contains(u"PUT /email/archive/"_s + id), qPrintable(sent.join(u", "_s)));
        QTRY_COMPARE(NoticeQueue::instance().current().actionLabel, u"Undo"_s);
    }

    // One card: saved where the dialog says, with the server's bytes, under a suggested name
    // that is the file's plain name. A cancelled dialog does nothing.
    void aCardSavesItsAttachment()
    {
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        const QJsonObject message = sampleMessage([](const QJsonObject &m) {
            return m.value(u"attachments"_s).toArray().size() >= 2;
        });
        QVERIFY(!message.isEmpty());
        const QString id = message.value(u"_id"_s).toString();
        const QJsonObject first = message.value(u"attachments"_s).toArray().first().toObject();
        open(id);
        QTRY_VERIFY(card(0));
        QCOMPARE(shown(u"attachmentCount"_s)->property("text").toString(),
                 u"%1 Attachments"_s.arg(message.value(u"attachments"_s).toArray().size()));

        // Cancelled: no download, no notice.
        const qsizetype before = DevServer::requests().size();
        clickItem(card(0));
        QTRY_COMPARE(m_shell->saveDialog().suggestedNames, QList<QString>{first.value(u"filename"_s).toString()});
        QTRY_VERIFY(!card(0)->property("downloading").toBool());
        QCOMPARE(DevServer::requests().size(), before);
        QVERIFY(!NoticeQueue::instance().isActive());

        QTemporaryDir folder;
        const QString path = folder.filePath(u"saved.bin"_s);
        m_shell->saveDialog().answer = path;
        card(0)->forceActiveFocus();
        QTest::keyClick(m_shell->window(), Qt::Key_Return);
        QTRY_COMPARE(notice(), notice_texts::fileDownloaded);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), serverBytes(id, first.value(u"attachmentId"_s).toString()));
        QCOMPARE(filesIn(folder.path()), QStringList{u"saved.bin"_s});
    }

    // "Download All" (its text is clicked in the failure test below): one ZIP at the confirmed path (".zip" added when missing), one entry per
    // attachment with the server's bytes, named after the attachments, repeated names told apart.
    void downloadAllWritesOneArchive()
    {
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        const QJsonObject message = sampleMessage([](const QJsonObject &m) {
            QStringList names;
            for (const QJsonValue &a : m.value(u"attachments"_s).toArray())
                names.append(a.toObject().value(u"filename"_s).toString());
            return names.size() >= 2 && names.removeDuplicates() > 0;
        });
        const QString id = message.value(u"_id"_s).toString();
        const QJsonArray attachments = message.value(u"attachments"_s).toArray();
        QVERIFY(!id.isEmpty());
        open(id);
        QTRY_VERIFY(shown(u"downloadAllText"_s));

        QTemporaryDir folder;
        m_shell->saveDialog().answer = folder.filePath(u"mail files"_s);
        // Ctrl+S, with no card in focus, saves them all.
        QTest::keySequence(m_shell->window(), QKeySequence::Save);
        QTRY_COMPARE(notice(), notice_texts::filesZipped);
        QCOMPARE(m_shell->saveDialog().suggestedNames, QList<QString>{u"attachments.zip"_s});
        QCOMPARE(filesIn(folder.path()), QStringList{u"mail files.zip"_s});

        const QList<ZipEntry> entries = readArchive(folder.filePath(u"mail files.zip"_s));
        QCOMPARE(entries.size(), attachments.size());
        QStringList names;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QJsonObject attachment = attachments.at(i).toObject();
            QCOMPARE(entries.at(i).data, serverBytes(id, attachment.value(u"attachmentId"_s).toString()));
            names.append(entries.at(i).name);
        }
        QCOMPARE(names.size(), QSet<QString>(names.cbegin(), names.cend()).size());
        QCOMPARE(names.constFirst(), attachments.first().toObject().value(u"filename"_s).toString());
    }

    // A failing download says so and leaves the file that was at the path as it was, with no
    // partial file beside it.
    void aFailedDownloadLeavesNoPartialFile_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("one card") << false;
        QTest::newRow("download all") << true;
    }

    void aFailedDownloadLeavesNoPartialFile()
    {
        QFETCH(bool, all);
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        const QJsonObject message = sampleMessage([](const QJsonObject &m) { return !m.value(u"attachments"_s).toArray().isEmpty(); });
        open(message.value(u"_id"_s).toString());
        QTRY_VERIFY(card(0));

        QTemporaryDir folder;
        const QString path = folder.filePath(all ? u"old.zip"_s : u"old.txt"_s);
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("kept");
        }
        m_shell->saveDialog().answer = path;
        DevServer::configure({{u"failStatus"_s, 500}});
        const auto healthy = qScopeGuard([] { DevServer::configure({{u"failStatus"_s, QJsonValue()}}); });
        clickItem(all ? shown(u"downloadAllText"_s) : card(0));
        QTRY_COMPARE(notice(), notice_texts::fileDownloadFailed);
        QCOMPARE(NoticeQueue::instance().current().kind, Notice::Kind::Error);
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("kept"));
        QCOMPARE(filesIn(folder.path()), QStringList{QFileInfo(path).fileName()});
    }

    // The cards' model.
    void attachmentModelIsSound()
    {
        AttachmentListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setAttachments({{u"a.pdf"_s, u"application/pdf"_s, u"1"_s, 1043333},
                              {u"b"_s, u"application/x-unheard-of"_s, u"2"_s, 0}});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(0), AttachmentListModel::SizeTextRole).toString(), u"1018.88 KB"_s);
        QCOMPARE(model.data(model.index(0), AttachmentListModel::IconSourceRole).toString(),
                 u"qrc:/assets/icons/file_extensions/application_pdf.svg"_s);
        QCOMPARE(model.data(model.index(0), AttachmentListModel::IconLabelRole).toString(), u"pdf icon"_s);
        QCOMPARE(model.data(model.index(1), AttachmentListModel::IconSourceRole).toString(),
                 u"qrc:/assets/icons/file_extensions/default_file.svg"_s);
        model.setBusy(u"2"_s, true);
        QVERIFY(model.data(model.index(1), AttachmentListModel::BusyRole).toBool());
        model.setAttachments({});
        QCOMPARE(model.rowCount(), 0);
    }
};

int runEmailDetailsTests(int argc, char **argv)
{
    return runTests<TestEmailDetails>(argc, argv);
}

#include "TestEmailDetails.moc"
