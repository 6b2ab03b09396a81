#pragma once

#include <QString>

#include <functional>

class QWidget;

// The questions and notices the speakerphone dialogs and pages put to the
// user: a file to save, a folder to use, a message box with an OK button.
// The desktop's own dialogs answer by default; tests install answers. GUI
// thread only.
class UserQuestions
{
public:
    enum class Icon { Information, Warning, Critical };

    using SaveFileAnswer = std::function<QString(const QString &caption, const QString &folder, const QString &filter)>;
    using FolderAnswer = std::function<QString(const QString &caption)>;
    using MessageAnswer = std::function<void(Icon icon, const QString &title, const QString &text)>;

    // An empty answer means the user cancelled.
    static QString saveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter);
    static QString existingDirectory(QWidget *parent, const QString &caption);
    // Returns when the user has pressed OK.
    static void message(QWidget *parent, Icon icon, const QString &title, const QString &text);

    // Null functions restore the desktop's dialogs.
    static void setSaveFileAnswer(SaveFileAnswer answer);
    static void setFolderAnswer(FolderAnswer answer);
    static void setMessageAnswer(MessageAnswer answer);
};
