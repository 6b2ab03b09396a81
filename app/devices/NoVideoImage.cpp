/*
 * Builds the replacement picture once, on the first call to shared, and hands out the same
 * constant object afterwards. The file and the drawn fallback go through the same steps, so size,
 * pixels and JPEG bytes come from one image.
 */
#include "NoVideoImage.h"
#include "LogCategories.h"

#include "system/Paths.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPen>

namespace {

QImage drawnImage()
{
    // A dark frame with a struck-through camera: no text, so it needs no fonts.
    QImage img(640, 360, QImage::Format_RGB32);
    img.fill(QColor(40, 40, 44));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 200, 200), 10));
    p.drawRoundedRect(QRectF(220, 130, 150, 100), 12, 12);
    p.drawLine(QPointF(370, 165), QPointF(430, 135));
    p.drawLine(QPointF(430, 135), QPointF(430, 225));
    p.drawLine(QPointF(430, 225), QPointF(370, 195));
    p.setPen(QPen(QColor(220, 60, 60), 12));
    p.drawLine(QPointF(200, 260), QPointF(450, 100));
    return img;
}

} // namespace

const NoVideoImage &NoVideoImage::shared()
{
    static const NoVideoImage image = [] {
        NoVideoImage made;
        QImage img(Paths::resourcesDir() + QStringLiteral("/images/cannotStartVideo.png"));
        if (img.isNull())
            img = drawnImage();
        // Pixels divided by the device pixel ratio: 1280x720 at ratio 2 gives 640x360 points, as
        // does the drawn image at ratio 1.
        made.size = QSizeF(img.width() / img.devicePixelRatio(), img.height() / img.devicePixelRatio());
        made.picture = img.convertToFormat(QImage::Format_RGB32);
        QBuffer buffer(&made.jpeg);
        buffer.open(QIODevice::WriteOnly);
        // After a failed encoding the object is still returned, with its size and picture set.
        if (!img.save(&buffer, "JPEG"))
            qCWarning(lcDevices, "cannotStartVideo: cannot encode JPEG");
        return made;
    }();
    return image;
}
