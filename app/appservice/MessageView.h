#pragma once

#include <QWidget>

class MessageObject;
class QLabel;

// One message in a message page: sender, time stamp and content.
class MessageView : public QWidget
{
    Q_OBJECT
public:
    explicit MessageView(QWidget *parent = nullptr);
    void configureWithMessage(const MessageObject &message);

    QLabel *senderLabel() const { return m_senderLabel; }
    QLabel *timestampLabel() const { return m_timestampLabel; }
    QLabel *contentLabel() const { return m_contentLabel; }

private:
    QLabel *m_senderLabel;
    QLabel *m_timestampLabel;
    QLabel *m_contentLabel;
};
