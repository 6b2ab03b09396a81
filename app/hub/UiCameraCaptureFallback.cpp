// The bundle's preview picture until the preview capture of the hub lands:
// the preview area as it is drawn now.
#include "UiCamera.h"

#include "LogCategories.h"
#include "Ui_UiCamera.h"

#include <QPixmap>
#include <QThread>

void UiCamera::onCaptureCamera(QString path)
{
    const QString file = QStringLiteral("%1//live.jpg").arg(path);
    // Widgets are drawn on the GUI thread only.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, path] { onCaptureCamera(path); }, Qt::BlockingQueuedConnection);
        return;
    }
    const QPixmap picture = ui->widgetLive->grab();
    if (picture.isNull() || !picture.save(file, "JPEG"))
        qCWarning(lcHub, "onCaptureCamera: cannot write %s", qPrintable(file));
}
