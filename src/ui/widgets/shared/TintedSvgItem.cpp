/*
 * Loads an SVG drawing, renders it into an image measured in device pixels and recolours it there.
 * The setters store a changed value, emit their signal and request a repaint; paint then has
 * renderImage build the picture anew.
 */
#include "ui/widgets/shared/TintedSvgItem.h"

#include <QPainter>
#include <QQuickWindow>

TintedSvgItem::TintedSvgItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void TintedSvgItem::setSource(const QString &source)
{
    if (m_source == source)
        return;
    m_source = source;
    QString path = source;
    // Drops only the scheme's three letters: qrc:/assets/a.svg becomes :/assets/a.svg, the form
    // Qt's file classes open.
    if (path.startsWith(QLatin1String("qrc:")))
        path = path.mid(3);
    if (!m_renderer.load(path))
        qWarning("TintedSvgItem: cannot read the drawing %s", qPrintable(source));
    Q_EMIT sourceChanged();
    update();
}

void TintedSvgItem::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

QImage TintedSvgItem::renderImage(const QSize &pixelSize) const
{
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!m_renderer.isValid() || pixelSize.isEmpty())
        return image;
    QSizeF drawn = m_renderer.defaultSize();
    drawn.scale(pixelSize, Qt::KeepAspectRatio);
    // A 24x12 drawing in a 48x48 image scales to 48x24 and starts at (0, 12).
    const QRectF target(QPointF((pixelSize.width() - drawn.width()) / 2, (pixelSize.height() - drawn.height()) / 2),
                        drawn);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    m_renderer.render(&painter, target);
    // Keep the drawing's coverage, replace its colours.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), m_color);
    return image;
}

void TintedSvgItem::paint(QPainter *painter)
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // At ratio 1.5 a 20x20 item gets a 30x30 image; setting the ratio on the image makes it cover
    // 20x20 again.
    const QSize pixelSize = (size() * ratio).toSize();
    QImage image = renderImage(pixelSize);
    image.setDevicePixelRatio(ratio);
    painter->drawImage(QPointF(0, 0), image);
}
