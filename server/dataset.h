#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// A small reproducible random source: the same seed gives the same data set everywhere.
class Random
{
public:
    explicit Random(std::uint64_t seed) : state(seed) { }
    std::uint64_t next();
    int below(int n) { return int(next() % std::uint64_t(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename List> const auto &pick(const List &list)
    {
        return list.at(below(int(list.size())));
    }

private:
    std::uint64_t state;
};

// Latin transliteration of a Cyrillic text ("Иванов" -> "Ivanov").
QString transliterate(const QString &cyrillic);

// The layout of the database that this version writes and reads.
inline constexpr int datasetFormat = 5;

// Writes a fictional data set of `count` records into a new SQLite database at path: into a
// file beside it first, which takes the name only once complete.
bool createDatabase(const QString &path, int count, std::uint64_t seed, QString *error);

// What records added to a data set share; empty items are generated as usual.
struct RecordTraits
{
    QString name; // the full name, as the records show it
    QString country;
};

// Adds `count` generated records to the database at path, in one transaction, beside any
// process that reads it. They get the ids after the highest one in it, and the record of an id
// is the same for the same seed and traits. Returns the first new id, or 0 with error set.
qint64 addRecords(const QString &path, int count, std::uint64_t seed, const RecordTraits &traits,
                  QString *error);

enum class DatabaseState { Missing, Usable, Outdated, Damaged, Unreadable };

// Whether the database at path is complete, intact and of this version's layout; otherwise
// says why in problem. Damaged only when it opens and then fails its check; a file this
// process may not open or read is Unreadable, never to be written over.
DatabaseState checkDatabase(const QString &path, QString *problem);

// The countries of the client's search form. A copy: the client keeps them beside its form
// (with their names in the interface language), and the service builds without the client.
const QStringList &countries();
