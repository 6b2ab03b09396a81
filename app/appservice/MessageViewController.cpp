/*
 * Shows the stored messages of one type and keeps them current while the page is visible. The
 * constructor copies what the store holds and registers a listener; from then on the listener
 * replaces that copy and, if the page is open, queues a redraw. m_syncObject guards the writes of
 * both the copy and the opening flag, since the listener may run on another thread than the
 * widgets. Add Message and Clear talk only to the store, so the rows change through reloadData
 * alone.
 */
#include "MessageViewController.h"

#include "MessageView.h"
#include "TestStorage.h"
#include "TestUiCreator.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

const QString &MessageViewController::placeholderText()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const QString text = QStringLiteral(
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit. Sed do eiusmod tempor incididunt ut labore et "
        "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex "
        "ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu "
        "fugiat nulla pariatur. Excepteur sint occaecat cupidatat non proident, sunt in culpa qui officia deserunt "
        "mollit anim id est laborum.");
    return text;
}

MessageViewController::MessageViewController(qint64 messageType, QWidget *parent)
    : QWidget(parent)
    , m_messageType(messageType)
{
    resize(400, 600);
    m_messages = TestStorage::shared().getMessagesForType(messageType);
    // The store keeps the listener with no tie to this widget's lifetime, so the lambda holds a
    // guarded pointer, which turns null once the page is destroyed.
    QPointer<MessageViewController> self(this);
    TestStorage::shared().registerForMessageType(messageType, [self](const QList<MessageObject> &messages) {
        if (!self)
            return;
        // The flag is copied out under the lock and tested after it, so nothing is queued while
        // the mutex is held.
        bool opening = false;
        {
            std::lock_guard<std::mutex> g(self->m_syncObject);
            self->m_messages = messages;
            opening = self->m_isOpening;
        }
        if (opening)
            QMetaObject::invokeMethod(self.data(), [self] {
                // The page may have been destroyed between queueing and running, so the pointer is
                // tested again.
                if (!self)
                    return;
                self->reloadData();
                self->scrollToBottom();
            }, Qt::QueuedConnection);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    m_buttonsStackView = TestUiCreator::createStackWithOrientation(Qt::Horizontal, 10, Qt::AlignVCenter);
    m_buttonsStackView->setFixedHeight(50);
    m_closeButton = TestUiCreator::createButtonWithTitle(QStringLiteral("Close"), [this] { closeMessage(); });
    m_addMessageButton = TestUiCreator::createButtonWithTitle(QStringLiteral("Add Message"), [this] { addMessage(); });
    m_autoScrollSwitch = new QCheckBox;
    connect(m_autoScrollSwitch, &QCheckBox::toggled, this, &MessageViewController::toggleAutoScroll);
    m_clearButton = TestUiCreator::createButtonWithTitle(QStringLiteral("Clear"), [this] { clearButtonSender(); });
    auto *row = static_cast<QBoxLayout *>(m_buttonsStackView->layout());
    row->addWidget(m_closeButton);
    row->addWidget(m_addMessageButton);
    row->addWidget(m_autoScrollSwitch);
    row->addWidget(m_clearButton);
    row->addStretch(1);
    layout->addWidget(m_buttonsStackView);
    m_messageListView = new QListWidget;
    m_messageListView->setFrameShape(QFrame::NoFrame);
    m_messageListView->setSpacing(5);
    m_messageListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(m_messageListView, 1);
}

QList<MessageObject> MessageViewController::messages() const
{
    std::lock_guard<std::mutex> g(m_syncObject);
    return m_messages;
}

int MessageViewController::shownCount() const
{
    return m_messageListView->count();
}

void MessageViewController::reloadData()
{
    // Works on a copy, so the lock is not held while widgets are built.
    const QList<MessageObject> copy = messages();
    // Clearing the list loses the scroll position, so it is read first and put back after the rows
    // are rebuilt.
    const int scroll = m_messageListView->verticalScrollBar()->value();
    m_messageListView->clear();
    for (const MessageObject &message : copy) {
        // Constructing the item with the list as parent already appends it.
        auto *item = new QListWidgetItem(m_messageListView);
        auto *view = new MessageView;
        view->configureWithMessage(message);
        // A row does not take its height from its item widget, so the view's size hint is handed
        // to the item.
        item->setSizeHint(view->sizeHint());
        m_messageListView->setItemWidget(item, view);
    }
    m_messageListView->verticalScrollBar()->setValue(scroll);
}

void MessageViewController::scrollToBottom()
{
    if (m_shouldAutoScrollToBottom)
        m_messageListView->scrollToBottom();
}

void MessageViewController::closeMessage()
{
    // A page that is its own top-level window is only hidden; inside a host window, the host is
    // closed.
    if (QWidget *w = window(); w && w != this)
        w->close();
    else
        hide();
}

void MessageViewController::addMessage()
{
    TestStorage::shared().addMessageForType(
        m_messageType, MessageObject::initWithSender(QStringLiteral("-[MessageViewController addMessage:]"),
                                                     QDateTime::currentDateTime(), placeholderText()));
}

void MessageViewController::toggleAutoScroll(bool on)
{
    // Takes effect at the next store update; the list does not jump when the box is ticked.
    m_shouldAutoScrollToBottom = on;
}

void MessageViewController::clearButtonSender()
{
    TestStorage::shared().clearMessagesForType(m_messageType);
}

void MessageViewController::showEvent(QShowEvent *event)
{
    {
        // The lock must end before reloadData, which takes the same non-recursive mutex through
        // messages() and would deadlock.
        std::lock_guard<std::mutex> g(m_syncObject);
        m_isOpening = true;
    }
    reloadData();
    QWidget::showEvent(event);
}

void MessageViewController::hideEvent(QHideEvent *event)
{
    std::lock_guard<std::mutex> g(m_syncObject);
    // From here on the listener still updates the copy but queues no redraw; the next showEvent
    // catches up.
    m_isOpening = false;
    QWidget::hideEvent(event);
}
