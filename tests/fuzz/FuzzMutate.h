#pragma once

// The replay tests' fixed-seed mutations: flips, inserted bytes and
// tokens, removed and repeated runs, splices of another seed; and the
// replay of a target over its seeds and such mutations.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <random>
#include <vector>

namespace FuzzHarness {

inline QByteArray mutate(QByteArray input, const QList<QByteArray> &seeds, const std::vector<QByteArray> &tokens,
                         std::mt19937 &rng)
{
    std::uniform_int_distribution<int> steps(1, 4);
    const int n = steps(rng);
    for (int s = 0; s < n; ++s) {
        const int at = input.isEmpty() ? 0 : int(rng() % uint(input.size() + 1));
        switch (rng() % 6) {
        case 0: // flip a byte
            if (!input.isEmpty())
                input[at % input.size()] = char(input.at(at % input.size()) ^ char(1u << (rng() % 8)));
            break;
        case 1: // insert a random byte
            input.insert(at, char(rng() % 256));
            break;
        case 2: // remove a run
            input.remove(at, int(rng() % 16));
            break;
        case 3: { // insert a token
            const QByteArray token = tokens.at(rng() % tokens.size());
            input.insert(at, token.isEmpty() ? QByteArray(1, '\0') : token);
            break;
        }
        case 4: // repeat a run
            if (!input.isEmpty())
                input.insert(at, input.mid(int(rng() % uint(input.size())), int(rng() % 64)));
            break;
        default: { // splice another seed
            const QByteArray other = seeds.at(int(rng() % uint(seeds.size())));
            input = input.left(at) + other.mid(int(rng() % uint(other.size() + 1)));
            break;
        }
        }
    }
    return input;
}


// The seeds and saved findings of a target, in name order.
inline QList<QByteArray> loadSeeds(const QString &folder)
{
    QList<QByteArray> seeds;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            seeds << f.readAll();
    }
    return seeds;
}

// Runs a target on every seed, then on `mutations` mutations of them from
// a fixed random seed. `violations` is what the target's rules recorded;
// the answer is the first broken rule with the input that broke it, or
// empty when none broke.
template <typename Entry>
QString replay(const Entry &target, const QList<QByteArray> &seeds, const std::vector<QByteArray> &tokens,
               unsigned rngSeed, int mutations, const QStringList &violations)
{
    const auto run = [&](const QByteArray &input) {
        target.run(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
        if (violations.isEmpty())
            return QString();
        return QStringLiteral("%1 on %2 (%3 broken)")
            .arg(violations.first(), QString::fromLatin1(input.toHex()).left(400))
            .arg(violations.size());
    };
    for (const QByteArray &seed : seeds) {
        const QString broken = run(seed);
        if (!broken.isEmpty())
            return broken;
    }
    std::mt19937 rng(rngSeed);
    for (int i = 0; i < mutations; ++i) {
        const QString broken = run(mutate(seeds.at(i % seeds.size()), seeds, tokens, rng));
        if (!broken.isEmpty())
            return broken;
    }
    return QString();
}

} // namespace FuzzHarness
