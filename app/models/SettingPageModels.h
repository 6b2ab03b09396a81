#pragma once

#include <QString>

#include <initializer_list>

// The model words of the settings page. The page picks its rows, lists and
// encodings by whether the device name holds a word; a family word holds
// its variants ("TX35" matches "TX35+" and "TX35 Pro").
namespace SettingPageModels {

enum Word {
    Opt31,
    Opt31Plus,
    Opt47,
    Opt47Pro,
    Opt48,
    Opt49,
    Opt49Hi,
    OptGs8,
    Rl21,
    Rl23,
    Rl46,
    Rl46Plus,
    Rl46Pro,
    Tx35,
    Tx35Plus,
    Tx35Pro,
    Tx38,
};

QString text(Word word);
// Ignoring letter case.
bool matches(const QString &name, Word word);
bool matchesAny(const QString &name, std::initializer_list<Word> words);
// Letter case counts.
bool matchesExactly(const QString &name, Word word);
// What the hot-key dialog is told when no word of its list matches.
QString noHotKeyModel();

} // namespace SettingPageModels
