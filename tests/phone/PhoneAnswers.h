#pragma once

// Answers the speakerphone dialogs' questions for a test and records the
// message boxes they put up ("<title>|<text>").

#include "UserQuestions.h"

#include <QString>
#include <QStringList>

class PhoneAnswers
{
public:
    PhoneAnswers()
    {
        UserQuestions::setSaveFileAnswer([this](const QString &caption, const QString &folder, const QString &filter) {
            asked << caption + QLatin1Char('|') + folder + QLatin1Char('|') + filter;
            return saveFile;
        });
        UserQuestions::setFolderAnswer([this](const QString &caption) {
            asked << caption;
            return folder;
        });
        UserQuestions::setMessageAnswer([this](UserQuestions::Icon, const QString &title, const QString &text) {
            messages << title + QLatin1Char('|') + text;
        });
    }
    ~PhoneAnswers()
    {
        UserQuestions::setSaveFileAnswer(nullptr);
        UserQuestions::setFolderAnswer(nullptr);
        UserQuestions::setMessageAnswer(nullptr);
    }
    PhoneAnswers(const PhoneAnswers &) = delete;
    PhoneAnswers &operator=(const PhoneAnswers &) = delete;

    QString saveFile;   // empty: the user cancels
    QString folder;     // empty: the user cancels
    QStringList asked;
    QStringList messages;
};
