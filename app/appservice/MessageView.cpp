/*
 * Shows one message as a bold sender line, its content and a grey, right-aligned time. The
 * constructor fixes the look once; configureWithMessage() replaces all three texts, so a view can
 * be filled again with another message.
 */
#include "MessageView.h"

#include "MessageObject.h"
#include "TestUiCreator.h"

#include <QLabel>
#include <QVBoxLayout>

MessageView::MessageView(QWidget *parent)
    : QWidget(parent)
    , m_senderLabel(TestUiCreator::createContentLabelWithTitle(QString()))
    , m_timestampLabel(TestUiCreator::createContentLabelWithTitle(QString()))
    , m_contentLabel(TestUiCreator::createContentLabelWithTitle(QString()))
{
    QFont bold = m_senderLabel->font();
    bold.setPointSize(15);
    bold.setBold(true);
    m_senderLabel->setFont(bold);
    m_senderLabel->setAlignment(Qt::AlignLeft);
    m_senderLabel->setFixedHeight(20);
    m_timestampLabel->setStyleSheet(QStringLiteral("color: lightgray;"));
    m_timestampLabel->setAlignment(Qt::AlignRight);
    m_timestampLabel->setFixedHeight(20);
    m_contentLabel->setAlignment(Qt::AlignLeft);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 10, 5);
    layout->setSpacing(5);
    // Adding a label to the layout makes this view its parent, so the labels are deleted with it.
    layout->addWidget(m_senderLabel);
    layout->addWidget(m_contentLabel);
    layout->addWidget(m_timestampLabel);
}

void MessageView::configureWithMessage(const MessageObject &message)
{
    m_senderLabel->setText(message.sender());
    // Months, days and hours are zero-padded and milliseconds take three digits, as in 2024/03/05
    // 09:07:04.012.
    m_timestampLabel->setText(message.timestamp().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz")));
    m_contentLabel->setText(message.content());
    adjustSize();
}
