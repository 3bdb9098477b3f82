#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QTextCharFormat>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QTextDocument;
class TextEditorController;

// The state of one editor view: the height its separator strip keeps, the strip's hover, and
// the toolbar's styles on the view's text. The view's own document is attached to the shared
// body (TextEditorController) while the view lives, so the view shows and edits the one body.
//
// Styles act on the selection the view reports. With nothing selected a style button sets the
// style of what is typed next at the cursor (and shows it as active) until the cursor moves.
class TextEditorState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(double editorHeight READ editorHeight NOTIFY editorHeightChanged)
    Q_PROPERTY(bool isResizeHovered READ isResizeHovered NOTIFY isResizeHoveredChanged)

    // The view's editing area: its document and where its cursor and selection are.
    Q_PROPERTY(QQuickTextDocument *textDocument READ textDocument WRITE setTextDocument NOTIFY textDocumentChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY cursorPositionChanged)
    Q_PROPERTY(int selectionStart READ selectionStart WRITE setSelectionStart NOTIFY selectionChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd WRITE setSelectionEnd NOTIFY selectionChanged)

    // Whether each style is active at the cursor: its toolbar button shows selected.
    Q_PROPERTY(bool isBold READ isBold NOTIFY formatChanged)
    Q_PROPERTY(bool isItalic READ isItalic NOTIFY formatChanged)
    Q_PROPERTY(bool isUnderline READ isUnderline NOTIFY formatChanged)
    Q_PROPERTY(bool hasBackgroundColor READ hasBackgroundColor NOTIFY formatChanged)
    // The colour of a selected style button.
    Q_PROPERTY(QColor activeColor READ activeColor CONSTANT)

    // The background colour chooser's colours: { name, color }, in their order on screen.
    Q_PROPERTY(QVariantList backgroundColors READ backgroundColors CONSTANT)

public:
    static constexpr double kHeight = 200;
    static constexpr double kComposeHeight = 245;
    static constexpr double kMinimumHeight = 100;
    // The top of the separator strip that resizes.
    static constexpr double kResizeBand = 15;
    // The selected toolbar button's pink.
    static constexpr QRgb kActiveColor = 0xFFE91E63;

    // The registry's controller; the compose flag of the mail service chooses the start height.
    explicit TextEditorState(QObject *parent = nullptr);
    TextEditorState(TextEditorController &controller, bool isCompose, QObject *parent = nullptr);
    ~TextEditorState() override;

    double editorHeight() const { return m_editorHeight; }
    bool isResizeHovered() const { return m_isResizeHovered; }

    // The pointer moved to `y` within the separator strip; left it.
    Q_INVOKABLE void hoverMoved(double y);
    Q_INVOKABLE void hoverLeft();
    // A vertical drag of `dy` on the strip: dragging up makes the editor taller, never lower
    // than 100 nor taller than half the screen.
    Q_INVOKABLE void dragBy(double dy, double screenHeight);
    static double draggedHeight(double height, double dy, double screenHeight);

    QQuickTextDocument *textDocument() const { return m_quickDocument; }
    void setTextDocument(QQuickTextDocument *document);
    int cursorPosition() const { return m_cursorPosition; }
    void setCursorPosition(int position);
    int selectionStart() const { return m_selectionStart; }
    void setSelectionStart(int position);
    int selectionEnd() const { return m_selectionEnd; }
    void setSelectionEnd(int position);

    bool isBold() const;
    bool isItalic() const;
    bool isUnderline() const;
    bool hasBackgroundColor() const;
    static QColor activeColor() { return QColor::fromRgba(kActiveColor); }

    Q_INVOKABLE void toggleBold();
    Q_INVOKABLE void toggleItalic();
    Q_INVOKABLE void toggleUnderline();
    Q_INVOKABLE void setBackgroundColor(const QColor &color);
    // Removes the inline styles from the selection (at the cursor: from what is typed next).
    Q_INVOKABLE void clearFormatting();

    static QVariantList backgroundColors();

Q_SIGNALS:
    void editorHeightChanged();
    void isResizeHoveredChanged();
    void textDocumentChanged();
    void cursorPositionChanged();
    void selectionChanged();
    void formatChanged();

private:
    QTextDocument *document() const;
    bool hasSelection() const { return m_selectionStart != m_selectionEnd; }
    // The style at the cursor: of the selection, or of the text before the cursor with the
    // style waiting for the next typed text over it.
    QTextCharFormat formatAtCursor() const;
    void applyFormat(const QTextCharFormat &format);
    void typedAt(int position, int charsRemoved, int charsAdded);
    void setResizeHovered(bool hovered);

    TextEditorController &m_controller;
    QPointer<QQuickTextDocument> m_quickDocument;
    QPointer<QTextDocument> m_attached;
    double m_editorHeight = kHeight;
    bool m_isResizeHovered = false;
    int m_cursorPosition = 0;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    // The style for text typed at m_pendingAt, set by a style button with nothing selected.
    QTextCharFormat m_pending;
    int m_pendingAt = -1;
};
