#pragma once

#include "MessageObject.h"

#include <QList>
#include <QWidget>

#include <mutex>

class QCheckBox;
class QListWidget;
class QPushButton;
class QScrollArea;
class QWidget;

// A page that lists the stored developer messages of one type, live while
// it is on screen. The store calls its listener on the store's queue; the
// page swaps its copy under a lock and redraws on the GUI thread.
class MessageViewController : public QWidget
{
    Q_OBJECT
public:
    explicit MessageViewController(qint64 messageType, QWidget *parent = nullptr);

    bool panelIsOpening() const { return m_isOpening; }
    qint64 messageType() const { return m_messageType; }
    // A copy of the page's messages.
    QList<MessageObject> messages() const;
    // Rows shown in the list.
    int shownCount() const;
    QListWidget *messageListView() const { return m_messageListView; }
    QPushButton *addMessageButton() const { return m_addMessageButton; }
    QPushButton *clearButton() const { return m_clearButton; }
    QPushButton *closeButton() const { return m_closeButton; }
    QCheckBox *autoScrollSwitch() const { return m_autoScrollSwitch; }

    void closeMessage();
    void addMessage();
    void toggleAutoScroll(bool on);
    void clearButtonSender();
    void reloadData();
    void scrollToBottom();

    // The placeholder paragraph "Add Message" stores.
    static const QString &placeholderText();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    const qint64 m_messageType;
    mutable std::mutex m_syncObject;
    QList<MessageObject> m_messages;
    QWidget *m_buttonsStackView = nullptr;
    QListWidget *m_messageListView = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_addMessageButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QCheckBox *m_autoScrollSwitch = nullptr;
    bool m_isOpening = false;
    bool m_shouldAutoScrollToBottom = false;
};
