#pragma once

#include <QPointer>
#include <QWidget>

// A window around a content widget that outlives it: closing the window
// hands the content back (hidden, without parent) and the window goes, so
// a later opening makes a new window around the same content.
class HostWindow : public QWidget
{
    Q_OBJECT
public:
    enum Level { Normal, StatusLevel };

    // A window of the given content size (and minimum size when valid),
    // centred on the screen, shown and activated. The status level stays
    // above other windows.
    static HostWindow *open(QWidget *content, const QString &title, const QSize &size, const QSize &minimum,
                            Level level, const QPoint &position = QPoint(-1, -1));

    QWidget *content() const { return m_content; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit HostWindow(QWidget *content);
    QPointer<QWidget> m_content;
};
