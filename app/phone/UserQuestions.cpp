/*
 * Passes each question or notice to an installed answer function when there is one, and to the
 * matching Qt dialog otherwise. The functions sit in three static slots that start empty, stay in
 * force until replaced, and are read and written without a lock.
 */
#include "UserQuestions.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {
UserQuestions::SaveFileAnswer &saveAnswer()
{
    // Built on the first call, so a setter that runs during static initialisation elsewhere still
    // finds a constructed object.
    static UserQuestions::SaveFileAnswer a;
    return a;
}
UserQuestions::FolderAnswer &folderAnswer()
{
    static UserQuestions::FolderAnswer a;
    return a;
}
UserQuestions::MessageAnswer &messageAnswer()
{
    static UserQuestions::MessageAnswer a;
    return a;
}
} // namespace

QString UserQuestions::saveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    if (saveAnswer())
        return saveAnswer()(caption, folder, filter);
    return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

QString UserQuestions::existingDirectory(QWidget *parent, const QString &caption)
{
    if (folderAnswer())
        return folderAnswer()(caption);
    return QFileDialog::getExistingDirectory(parent, caption, QString(), QFileDialog::ShowDirsOnly);
}

void UserQuestions::message(QWidget *parent, Icon icon, const QString &title, const QString &text)
{
    // An installed answer replaces the box, so the call returns as soon as the function does.
    if (messageAnswer()) {
        messageAnswer()(icon, title, text);
        return;
    }
    switch (icon) {
    case Icon::Information: QMessageBox::information(parent, title, text, QMessageBox::Ok); break;
    case Icon::Warning: QMessageBox::warning(parent, title, text, QMessageBox::Ok); break;
    case Icon::Critical: QMessageBox::critical(parent, title, text, QMessageBox::Ok); break;
    }
}

void UserQuestions::setSaveFileAnswer(SaveFileAnswer answer) { saveAnswer() = std::move(answer); }
void UserQuestions::setFolderAnswer(FolderAnswer answer) { folderAnswer() = std::move(answer); }
void UserQuestions::setMessageAnswer(MessageAnswer answer) { messageAnswer() = std::move(answer); }
