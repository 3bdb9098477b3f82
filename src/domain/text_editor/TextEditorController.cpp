#include "domain/text_editor/TextEditorController.h"

#include <QTextCursor>
#include <QTextDocumentFragment>

#include <algorithm>

namespace {

// Makes `target` hold what `source` holds, styles included. The target keeps its own default
// font and colours: those are the view's, not the body's.
void copyWhole(const QTextDocument &source, QTextDocument &target)
{
    QTextCursor cursor(&target);
    cursor.select(QTextCursor::Document);
    if (source.isEmpty()) {
        cursor.removeSelectedText();
        cursor.setBlockFormat(QTextBlockFormat());
        cursor.setBlockCharFormat(QTextCharFormat());
    } else {
        cursor.insertFragment(QTextDocumentFragment(&source));
    }
}

// Repeats in `target` one change of `source` (QTextDocument::contentsChange): the changed range
// of `target` is replaced by the range of `source` it became. Whether that made them equal is
// for the caller to check.
void copyChange(const QTextDocument &source, QTextDocument &target, int position, int charsRemoved, int charsAdded)
{
    // A document reports the final paragraph separator as changed too after some edits (a
    // whole-document replace); it cannot be selected, so both ends stop before it.
    const int removedEnd = std::min(position + charsRemoved, target.characterCount() - 1);
    const int addedEnd = std::min(position + charsAdded, source.characterCount() - 1);
    if (position < 0 || position > removedEnd || position > addedEnd)
        return;
    QTextCursor changed(&target);
    changed.setPosition(position);
    changed.setPosition(removedEnd, QTextCursor::KeepAnchor);
    if (addedEnd == position) {
        changed.removeSelectedText();
        return;
    }
    QTextCursor added(const_cast<QTextDocument *>(&source));
    added.setPosition(position);
    added.setPosition(addedEnd, QTextCursor::KeepAnchor);
    changed.insertFragment(QTextDocumentFragment(added));
}

} // namespace

TextEditorController::TextEditorController(QObject *parent)
    : QObject(parent)
{
    // Undo belongs to the views the user types in.
    m_document.setUndoRedoEnabled(false);
    // A document reports its changes (contentsChange) only once it has a layout.
    m_document.documentLayout();
    connect(&m_document, &QTextDocument::contentsChange, this,
            [this](int position, int charsRemoved, int charsAdded) { mirrorChange(&m_document, position, charsRemoved, charsAdded); });
}

TextEditorController::~TextEditorController()
{
    // Views outliving the controller keep their text but stop reporting here.
    for (const QPointer<QTextDocument> &view : std::as_const(m_views)) {
        if (view)
            view->disconnect(this);
    }
}

QString TextEditorController::plainText() const
{
    // Line and paragraph breaks come out as "\n", non-breaking spaces as spaces; pasted images
    // leave only their placeholder, which is no text.
    QString text = m_document.toPlainText();
    text.remove(QChar::ObjectReplacementCharacter);
    return text + u'\n';
}

void TextEditorController::insertPlainTextAtStart(const QString &text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\r', u'\n');
    QTextCursor cursor(&m_document);
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(lines, QTextCharFormat());
}

void TextEditorController::clear()
{
    m_mirroring = true;
    // QTextDocument::clear also puts every cursor on the document (a view's text cursor
    // included) at 0 and forgets its style, so typing starts a fresh body.
    for (QTextDocument *document : documents())
        document->clear();
    m_mirroring = false;
    Q_EMIT contentsChanged();
}

void TextEditorController::attachView(QTextDocument *view)
{
    if (!view || view == &m_document || m_views.contains(view))
        return;
    view->documentLayout();
    m_mirroring = true;
    copyWhole(m_document, *view);
    // Nothing to undo: the body was there before the view.
    view->clearUndoRedoStacks();
    m_mirroring = false;
    m_views.append(view);
    connect(view, &QTextDocument::contentsChange, this,
            [this, view](int position, int charsRemoved, int charsAdded) { mirrorChange(view, position, charsRemoved, charsAdded); });
    // By the time a document says it is going, its guard already reads null.
    connect(view, &QObject::destroyed, this,
            [this] { m_views.removeIf([](const QPointer<QTextDocument> &attached) { return attached.isNull(); }); });
}

void TextEditorController::detachView(QTextDocument *view)
{
    if (!view || !m_views.contains(view))
        return;
    m_views.removeAll(view);
    view->disconnect(this);
}

QList<QTextDocument *> TextEditorController::documents()
{
    QList<QTextDocument *> all{&m_document};
    for (const QPointer<QTextDocument> &view : std::as_const(m_views)) {
        if (view)
            all.append(view.data());
    }
    return all;
}

void TextEditorController::mirrorChange(QTextDocument *source, int position, int charsRemoved, int charsAdded)
{
    if (m_mirroring)
        return;
    m_mirroring = true;
    for (QTextDocument *target : documents()) {
        if (target == source)
            continue;
        copyChange(*source, *target, position, charsRemoved, charsAdded);
        // A change the range copy could not repeat exactly (seen with edits that span the final
        // paragraph): the whole body is copied instead.
        if (target->toRawText() != source->toRawText())
            copyWhole(*source, *target);
    }
    m_mirroring = false;
    Q_EMIT contentsChanged();
}
