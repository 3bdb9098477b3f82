/*
 * Serves a message body to the view as rows of text blocks. show resets the model with what can be
 * prepared at once and, for a large body, starts a worker whose result takeWhole merges into the
 * rows already visible. m_generation ties a result to the body it was made for, and m_rows is
 * moved in step with the row signals. A copy asked for too early is remembered and carried out
 * after the merge.
 */
#include "EmailBodyBlocks.h"

#include "platform/async/Detached.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;
using email_body_text::PreparedBody;

EmailBodyBlocks::EmailBodyBlocks(QObject *parent)
    : QAbstractListModel(parent)
{
}

void EmailBodyBlocks::show(QByteArray utf8)
{
    // Raised for small bodies too, so that a worker still busy with an earlier one cannot replace
    // them.
    ++m_generation;
    const bool whole = utf8.size() <= kShownAtOnceBytes;
    beginResetModel();
    m_body = email_body_text::prepareBody(whole ? utf8 : email_body_text::utf8Prefix(utf8, kShownAtOnceBytes));
    m_rows = int(m_body.blocks.size());
    endResetModel();
    // A copy still waiting was meant for the former body, so it is dropped.
    m_copyWhenComplete = false;
    setAllSelected(false);
    setComplete(whole);
    Q_EMIT replaced();
    if (!whole)
        startDetached(prepareWhole(std::move(utf8), m_generation), u"preparing a message's text"_s);
}

QCoro::Task<> EmailBodyBlocks::prepareWhole(QByteArray utf8, quint64 generation)
{
    const QPointer<EmailBodyBlocks> self(this);
    QFuture<PreparedBody> preparing = QtConcurrent::run(email_body_text::prepareBody, std::move(utf8));
    PreparedBody whole = co_await preparing;
    // self is checked first, since the generation can only be read from a living object.
    if (!self || generation != self->m_generation)
        co_return;
    self->takeWhole(std::move(whole));
}

void EmailBodyBlocks::takeWhole(PreparedBody whole)
{
    using email_body_text::Block;
    const auto blockBytes = [](const PreparedBody &body, const Block &block) {
        return QByteArrayView(body.utf8.constData() + block.start, block.end - block.start);
    };
    // With 5 rows shown and 40 in the whole, kept is 5: those rows are compared, then rows 5 to 39
    // are inserted. If the whole has fewer blocks than are shown, the surplus rows go first.
    const int kept = int(std::min(m_body.blocks.size(), whole.blocks.size()));
    if (m_rows > kept) {
        beginRemoveRows(QModelIndex(), kept, m_rows - 1);
        m_rows = kept;
        endRemoveRows();
    }
    // Comparing needs both bodies, so the changed rows are gathered before m_body is replaced.
    // They are announced afterwards, when a view asking for data gets the new text.
    QList<int> changed;
    for (int row = 0; row < kept; ++row) {
        const Block &before = m_body.blocks.at(row);
        const Block &after = whole.blocks.at(row);
        if (before.gapAfter != after.gapAfter || blockBytes(m_body, before) != blockBytes(whole, after))
            changed.append(row);
    }
    m_body = std::move(whole);
    for (const int row : std::as_const(changed))
        Q_EMIT dataChanged(index(row), index(row));
    if (m_body.blocks.size() > kept) {
        beginInsertRows(QModelIndex(), kept, int(m_body.blocks.size()) - 1);
        m_rows = int(m_body.blocks.size());
        endInsertRows();
    }
    // Comes before copyAll, which would otherwise only put the copy off again.
    setComplete(true);
    if (m_copyWhenComplete)
        copyAll();
}

int EmailBodyBlocks::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant EmailBodyBlocks::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case RichTextRole:
        return email_body_text::blockRichText(m_body.blockText(index.row()), m_linkColor.name());
    case PlainTextRole:
        return m_body.blockText(index.row());
    case GapAfterRole:
        return m_body.blocks.at(index.row()).gapAfter;
    default:
        return {};
    }
}

QHash<int, QByteArray> EmailBodyBlocks::roleNames() const
{
    return {{RichTextRole, "richText"}, {GapAfterRole, "gapAfter"}, {PlainTextRole, "plainText"}};
}

void EmailBodyBlocks::setAllSelected(bool selected)
{
    if (m_allSelected == selected)
        return;
    m_allSelected = selected;
    Q_EMIT allSelectedChanged();
}

void EmailBodyBlocks::setLinkColor(const QColor &color)
{
    if (m_linkColor == color)
        return;
    m_linkColor = color;
    // Only the rich text holds the colour, so the other roles are left out; without rows there is
    // no valid range to announce.
    if (m_rows > 0)
        Q_EMIT dataChanged(index(0), index(m_rows - 1), {RichTextRole});
    Q_EMIT linkColorChanged();
}

void EmailBodyBlocks::setComplete(bool complete)
{
    if (m_complete == complete)
        return;
    m_complete = complete;
    Q_EMIT completeChanged();
}

void EmailBodyBlocks::copyAll()
{
    if (!m_complete) {
        m_copyWhenComplete = true;
        return;
    }
    m_copyWhenComplete = false;
    QGuiApplication::clipboard()->setText(text());
}
