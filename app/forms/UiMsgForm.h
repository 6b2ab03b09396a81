#pragma once

#include <QWidget>

class QLabel;

// The message tip: a light-blue, half-transparent strip with one bold line,
// laid over the preview for short notices.
// GUI thread.
class UiMsgForm : public QWidget
{
    Q_OBJECT
public:
    explicit UiMsgForm(QWidget *parent);

    void setMessage(const QString &text);
    QString message() const;

    QLabel *labelMsg = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
};
