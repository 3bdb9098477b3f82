#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QSvgRenderer>
#include <QtQml/qqmlregistration.h>

// An SVG drawing painted entirely in one colour (its own colours replaced, its transparency
// kept), fitted and centred in the item. It is drawn for the window's pixel ratio, so it stays
// sharp on scaled screens.
class TintedSvgItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT

    // A resource path ("qrc:/assets/..." or ":/assets/...") or a file path.
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit TintedSvgItem(QQuickItem *parent = nullptr);

    const QString &source() const { return m_source; }
    void setSource(const QString &source);
    const QColor &color() const { return m_color; }
    void setColor(const QColor &color);

    // The drawing in the colour, fitted and centred in an image of `pixelSize` device pixels.
    QImage renderImage(const QSize &pixelSize) const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sourceChanged();
    void colorChanged();

private:
    QString m_source;
    QColor m_color = Qt::black;
    // Rendering is const in effect, but QSvgRenderer::render is not.
    mutable QSvgRenderer m_renderer;
};
