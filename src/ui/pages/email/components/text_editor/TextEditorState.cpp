/*
 * Holds the state behind a rich text editor's format buttons and its resizable height. The view
 * reports its document, cursor and selection through the setters, and the style getters work from
 * these. With a selection, a style change goes into the document at once; without one it waits in
 * m_pending until typedAt lays it over text typed at m_pendingAt. The attached document is
 * registered with the TextEditorController, and is detached when it is replaced or this object is
 * destroyed.
 */
#include "TextEditorState.h"

#include "domain/email/EmailService.h"
#include "domain/text_editor/TextEditorController.h"
#include "platform/registry/ServiceRegistry.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Whether every piece of text in [from, to) of `document` has the style `has` looks for.
template<typename Predicate>
bool wholeRangeHas(const QTextDocument &document, int from, int to, Predicate has)
{
    // Stays false when no piece lies in the range, so an empty range does not count as styled.
    bool seen = false;
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            // Skips pieces that only touch the range. For [5, 8), a piece at 2 of length 3 ends at
            // 5 and is skipped, while one at 4 of length 2 is tested.
            if (piece.position() + piece.length() <= from || piece.position() >= to)
                continue;
            if (!has(piece.charFormat()))
                return false;
            seen = true;
        }
    }
    return seen;
}

bool bold(const QTextCharFormat &format)
{
    // Weights between Normal and Bold count as bold too, so toggleBold turns them back to Normal.
    return format.fontWeight() > QFont::Normal;
}
bool italic(const QTextCharFormat &format)
{
    return format.fontItalic();
}
bool underline(const QTextCharFormat &format)
{
    return format.fontUnderline();
}
bool marked(const QTextCharFormat &format)
{
    // A brush with a fully transparent colour paints nothing, so it does not count as a mark.
    return format.background().style() != Qt::NoBrush && format.background().color().alpha() > 0;
}

// The same style with `extra` laid over it.
QTextCharFormat merged(QTextCharFormat format, const QTextCharFormat &extra)
{
    // Properties set in `extra` win and the others stay. The format came by value, so the caller's
    // is untouched.
    format.merge(extra);
    return format;
}

} // namespace

TextEditorState::TextEditorState(QObject *parent)
    : TextEditorState(ServiceRegistry::instance().find<TextEditorController>(),
                      ServiceRegistry::instance().find<EmailService>().isComposeSelected(), parent)
{
}

TextEditorState::TextEditorState(TextEditorController &controller, bool isCompose, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_editorHeight(isCompose ? kComposeHeight : kHeight)
{
}

TextEditorState::~TextEditorState()
{
    if (m_attached)
        m_controller.detachView(m_attached);
}

void TextEditorState::hoverMoved(double y)
{
    setResizeHovered(y < kResizeBand);
}

void TextEditorState::hoverLeft()
{
    setResizeHovered(false);
}

void TextEditorState::setResizeHovered(bool hovered)
{
    if (m_isResizeHovered == hovered)
        return;
    m_isResizeHovered = hovered;
    Q_EMIT isResizeHoveredChanged();
}

// Moving up (negative dy) makes the editor taller: 300 with dy -50 gives 350. The half-screen
// limit is applied last, so on a very low screen it wins over the minimum: 390 with dy -50 on a
// screen of 800 gives 400, not 440.
double TextEditorState::draggedHeight(double height, double dy, double screenHeight)
{
    double dragged = height - dy;
    if (dragged < kMinimumHeight)
        dragged = kMinimumHeight;
    if (dragged > screenHeight / 2)
        dragged = screenHeight / 2;
    return dragged;
}

void TextEditorState::dragBy(double dy, double screenHeight)
{
    const double height = draggedHeight(m_editorHeight, dy, screenHeight);
    // A drag past a limit ends at the same height and emits nothing.
    if (height == m_editorHeight)
        return;
    m_editorHeight = height;
    Q_EMIT editorHeightChanged();
}

void TextEditorState::setTextDocument(QQuickTextDocument *document)
{
    if (m_quickDocument == document)
        return;
    // The old document is let go first; otherwise its edits would still reach typedAt and be taken
    // for edits of the new one.
    if (m_attached) {
        m_controller.detachView(m_attached);
        m_attached->disconnect(this);
    }
    m_quickDocument = document;
    m_attached = document ? document->textDocument() : nullptr;
    if (m_attached) {
        m_controller.attachView(m_attached);
        connect(m_attached, &QTextDocument::contentsChange, this, &TextEditorState::typedAt);
    }
    // The style getters read from the document, so a new one changes the format as well.
    Q_EMIT textDocumentChanged();
    Q_EMIT formatChanged();
}

void TextEditorState::setCursorPosition(int position)
{
    if (m_cursorPosition == position)
        return;
    m_cursorPosition = position;
    // The waiting style belongs to the place it was chosen at.
    if (position != m_pendingAt) {
        // The style survives a cursor move only to m_pendingAt, which typedAt pushes along behind
        // the typed text.
        m_pending = QTextCharFormat();
        m_pendingAt = -1;
    }
    Q_EMIT cursorPositionChanged();
    Q_EMIT formatChanged();
}

void TextEditorState::setSelectionStart(int position)
{
    if (m_selectionStart == position)
        return;
    m_selectionStart = position;
    Q_EMIT selectionChanged();
    Q_EMIT formatChanged();
}

void TextEditorState::setSelectionEnd(int position)
{
    if (m_selectionEnd == position)
        return;
    m_selectionEnd = position;
    Q_EMIT selectionChanged();
    Q_EMIT formatChanged();
}

QTextDocument *TextEditorState::document() const
{
    return m_attached;
}

QTextCharFormat TextEditorState::formatAtCursor() const
{
    const QTextDocument *view = document();
    if (!view)
        return m_pending;
    // QTextCursor needs a non-const document, but it is only read here.
    QTextCursor cursor(const_cast<QTextDocument *>(view));
    // characterCount() includes the final paragraph separator, so "abc" counts 4 and its last
    // cursor position is 3. The clamp keeps a position that does not fit the document within these
    // bounds.
    cursor.setPosition(std::clamp(m_cursorPosition, 0, view->characterCount() - 1));
    // The waiting style lies on top, so the buttons show what the next typed text will get.
    return merged(cursor.charFormat(), m_pending);
}

bool TextEditorState::isBold() const
{
    // True only if the whole selection is bold. A mixed selection gives false, so toggleBold makes
    // all of it bold first and only the next toggle clears it.
    if (hasSelection() && document())
        return wholeRangeHas(*document(), m_selectionStart, m_selectionEnd, bold);
    return bold(formatAtCursor());
}

bool TextEditorState::isItalic() const
{
    if (hasSelection() && document())
        return wholeRangeHas(*document(), m_selectionStart, m_selectionEnd, italic);
    return italic(formatAtCursor());
}

bool TextEditorState::isUnderline() const
{
    if (hasSelection() && document())
        return wholeRangeHas(*document(), m_selectionStart, m_selectionEnd, underline);
    return underline(formatAtCursor());
}

bool TextEditorState::hasBackgroundColor() const
{
    if (hasSelection() && document())
        return wholeRangeHas(*document(), m_selectionStart, m_selectionEnd, marked);
    return marked(formatAtCursor());
}

void TextEditorState::toggleBold()
{
    QTextCharFormat format;
    // Only the weight is set, so merging this format leaves the text's other styles alone.
    format.setFontWeight(isBold() ? QFont::Normal : QFont::Bold);
    applyFormat(format);
}

void TextEditorState::toggleItalic()
{
    QTextCharFormat format;
    format.setFontItalic(!isItalic());
    applyFormat(format);
}

void TextEditorState::toggleUnderline()
{
    QTextCharFormat format;
    format.setFontUnderline(!isUnderline());
    applyFormat(format);
}

void TextEditorState::setBackgroundColor(const QColor &color)
{
    QTextCharFormat format;
    // An invalid or fully transparent colour, such as the palette's "None", removes the mark.
    // NoBrush is set explicitly because a merge ignores properties that are absent.
    format.setBackground(color.isValid() && color.alpha() > 0 ? QBrush(color) : QBrush(Qt::NoBrush));
    applyFormat(format);
}

void TextEditorState::clearFormatting()
{
    QTextDocument *view = document();
    if (hasSelection() && view) {
        QTextCursor cursor(view);
        cursor.setPosition(m_selectionStart);
        cursor.setPosition(m_selectionEnd, QTextCursor::KeepAnchor);
        // Replaces the character format instead of merging, so properties without a button here,
        // such as a font size, go too.
        cursor.setCharFormat(QTextCharFormat());
        Q_EMIT formatChanged();
        return;
    }
    // The plain values are spelled out because this format is merged: an empty one would leave the
    // style at the cursor in force.
    QTextCharFormat plain;
    plain.setFontWeight(QFont::Normal);
    plain.setFontItalic(false);
    plain.setFontUnderline(false);
    plain.setBackground(Qt::NoBrush);
    applyFormat(plain);
}

void TextEditorState::applyFormat(const QTextCharFormat &format)
{
    QTextDocument *view = document();
    if (hasSelection() && view) {
        QTextCursor cursor(view);
        // The selection may reach past the end of the document, and a cursor refuses such a
        // position, so both ends are held to the last valid one.
        cursor.setPosition(std::min(m_selectionStart, view->characterCount() - 1));
        cursor.setPosition(std::min(m_selectionEnd, view->characterCount() - 1), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    } else {
        // Choices add up: bold and then italic at the same place wait together for the next typed
        // text.
        m_pending.merge(format);
        m_pendingAt = m_cursorPosition;
    }
    Q_EMIT formatChanged();
}

void TextEditorState::typedAt(int position, int charsRemoved, int charsAdded)
{
    // Only the user's own typing takes the waiting style, not a copy of another view's edit.
    const int typed = charsAdded - charsRemoved;
    // Only net growth counts as typing: 4 added and 3 removed is 1 character. Deletions and pure
    // format changes give 0 or less, so the queued merge below does not set this off again.
    if (m_pendingAt >= 0 && position == m_pendingAt && typed > 0 && !m_controller.isMirroring()) {
        // Typing one character at 5 moves the place to 6, so the cursor arriving there keeps the
        // style for the next character.
        m_pendingAt = position + typed;
        // Copied, because m_pending may have been changed or cleared by the time the queued call
        // runs.
        const QTextCharFormat format = m_pending;
        // Not inside the document's own report of the change.
        QMetaObject::invokeMethod(
            this,
            [this, position, typed, format] {
                QTextDocument *view = document();
                // Checked when the call runs, as the document may have been replaced or shortened
                // since the typing.
                if (!view || position + typed > view->characterCount() - 1)
                    return;
                QTextCursor cursor(view);
                cursor.setPosition(position);
                cursor.setPosition(position + typed, QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(format);
            },
            Qt::QueuedConnection);
    }
    // Sent for other edits too, since any change of the text can alter the style at the cursor or
    // in the selection.
    Q_EMIT formatChanged();
}

QVariantList TextEditorState::backgroundColors()
{
    // Built once, on the first call. The transparent last entry is the one that makes
    // setBackgroundColor clear the mark.
    static const QList<std::pair<QString, QColor>> colors = {
        {u"Yellow"_s, QColor(0xFF, 0xEB, 0x3B)}, {u"Orange"_s, QColor(0xFF, 0xB7, 0x4D)},
        {u"Red"_s, QColor(0xEF, 0x9A, 0x9A)},    {u"Pink"_s, QColor(0xF4, 0x8F, 0xB1)},
        {u"Purple"_s, QColor(0xCE, 0x93, 0xD8)}, {u"Blue"_s, QColor(0x90, 0xCA, 0xF9)},
        {u"Green"_s, QColor(0xA5, 0xD6, 0xA7)},  {u"Grey"_s, QColor(0xBD, 0xBD, 0xBD)},
        {u"None"_s, QColor(Qt::transparent)},
    };
    QVariantList list;
    for (const auto &[name, color] : colors)
        list.append(QVariantMap{{u"name"_s, name}, {u"color"_s, color}});
    return list;
}
