#pragma once

// What the executor tests share: the answers the executor sends to the
// bridge, and the stored parameter texts of the application's settings.

#include "IniKeys.h"
#include "IniSettings.h"
#include "UiCMSManager.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

using Answers = QList<QPair<int, QString>>;

class AnswerSink : public QObject
{
public:
    explicit AnswerSink(UiCMSManager *manager)
    {
        connect(manager, qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), this,
                [this](int cmd, const QString &text) { answers.append({cmd, text}); });
    }
    Answers answers;
};

inline QString storedParams(const QString &group)
{
    return IniSettings().value(IniKeys::AppInfo::File, group, IniKeys::AppInfo::Params, QString()).toString();
}

inline void storeParams(const QString &group, const QString &text)
{
    IniSettings().setValue(IniKeys::AppInfo::File, group, IniKeys::AppInfo::Params, text);
}
