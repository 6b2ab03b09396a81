#pragma once

// The replay tests' fixed-seed mutations: flips, inserted bytes and
// tokens, removed and repeated runs, splices of another seed.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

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

} // namespace FuzzHarness
